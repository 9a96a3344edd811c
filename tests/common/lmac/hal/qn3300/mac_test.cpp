// The MAC, timing, counter and capability methods against the register file.

#include <gtest/gtest.h>

#include "sim/kernel/bench.h"
#include "src/common/lmac/hal/mib_stats.h"
#include "src/common/lmac/hal/qn3300/mac.h"
#include "src/common/lmac/hal/rate_table.h"
#include "tests/common/lmac/hal/qn3300/mac_rig.h"

namespace zel::test {
namespace {

class Mac : public MacBench {
protected:
    HalState* hal = nullptr;
    void SetUp() override
    {
        MacBench::SetUp();
        hal = chip(qnmac::VC0);
    }
};

TEST_F(Mac, AddressesAndAssociationReachTheirRegisters)
{
    const uint8_t address[6] = {0x02, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e};
    ASSERT_EQ(qn3300SetMacAddress(hal, address), 1u);
    uint8_t back[6] = {};
    qn3300GetMacAddress(hal, back);
    EXPECT_TRUE(std::equal(std::begin(address), std::end(address), back));
    EXPECT_TRUE(regs.writes().empty());   // the next reset writes it

    const uint8_t mask[6] = {0xff, 0xff, 0xff, 0xff, 0xf0, 0xff};
    ASSERT_EQ(qn3300SetBssIdMask(hal, mask), 1u);
    EXPECT_EQ(regs.peek(0x80e0), 0xffffffffu);
    EXPECT_EQ(regs.peek(0x80e4), 0xfff0u);

    const uint8_t bssid[6] = {0x00, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f};
    qn3300WriteAssocId(hal, bssid, 0xc005);
    EXPECT_EQ(regs.peek(0x8008), 0x3d2c1b00u);
    EXPECT_EQ(regs.peek(0x800c), 0x5f4eu | 0x0005u << 16);
    EXPECT_EQ(qn3300(hal)->assocId, 0xc005);
}

TEST_F(Mac, TheTsfIsReadWholeAcrossAWrapOfItsLowWord)
{
    // The TSF a few microseconds before its low word wraps; the high word moves
    // between the first high and the low read.
    constexpr int64_t ticksPerUs = 10;
    zelsim::advance((int64_t{1} << 32) * ticksPerUs - 5 * ticksPerUs - zelsim::now());
    bool moved = false;
    macDoubles.afterRead = [&](uint32_t address) {
        if (address == 0x8050 && !moved) {
            moved = true;
            zelsim::advance(10 * ticksPerUs);
        }
    };
    const uint64_t tsf = qn3300GetTsf64(hal);
    EXPECT_GE(tsf, uint64_t{1} << 32);
    EXPECT_LT(tsf, (uint64_t{1} << 32) + 20);
}

TEST_F(Mac, ResetTsfWaitsForTheBeaconLogicThenRestartsIt)
{
    regs.set(0x8244, 1u << 21);
    zelsim::advanceMs(7);
    qn3300ResetTsf(hal);
    EXPECT_EQ(writesTo(0x8020), (std::vector<uint32_t>{0x1000000}));
    EXPECT_LT(regs.tsf(), 200u);   // it restarted, after at most ten 10 us waits
}

TEST_F(Mac, SlotTimeAndTimeoutsAreProgrammedInClocksOfTheChannel)
{
    tune(hal, 5180, macchan::ofdm5GHz);   // 40 MHz MAC clock
    regs.set(0x8014, 0xc000c000);
    ASSERT_EQ(qn3300SetSlotTime(hal, 9), 1u);
    EXPECT_EQ(regs.peek(0x1070), 360u);
    EXPECT_EQ(qn3300GetSlotTime(hal), 9u);
    ASSERT_EQ(qn3300SetTimeoutLo(hal, 25), 1u);
    ASSERT_EQ(qn3300SetTimeoutHi(hal, 100), 1u);
    EXPECT_EQ(regs.peek(0x8014), 0xc000c000u | 4000u << 16 | 1000u);
    EXPECT_EQ(qn3300GetTimeoutLo(hal), 25u);
    EXPECT_EQ(qn3300GetTimeoutHi(hal), 100u);
    const uint32_t* stored = qn3300(hal)->timeoutOverrides;
    EXPECT_EQ(stored[0], 9u);
    EXPECT_EQ(stored[1], 25u);
    EXPECT_EQ(stored[2], 100u);

    // An HT40 channel counts twice the clocks.
    tune(hal, 5180, macchan::ht40At5GHz);
    ASSERT_EQ(qn3300SetSlotTime(hal, 9), 1u);
    EXPECT_EQ(regs.peek(0x1070), 720u);
    EXPECT_EQ(qn3300GetSlotTime(hal), 9u);
}

TEST_F(Mac, RefusedTimesAreForgottenSoTheResetDoesNotApplyThem)
{
    tune(hal, 5180, macchan::ofdm5GHz);
    ASSERT_EQ(qn3300SetSlotTime(hal, 20), 1u);
    ASSERT_EQ(qn3300SetTimeoutLo(hal, 30), 1u);
    regs = {};
    EXPECT_EQ(qn3300SetSlotTime(hal, 8), 0u);
    EXPECT_EQ(qn3300SetSlotTime(hal, 0xffff / 40 + 1), 0u);
    EXPECT_EQ(qn3300SetTimeoutLo(hal, 0x3fff / 40 + 1), 0u);
    EXPECT_TRUE(regs.writes().empty());
    EXPECT_EQ(qn3300(hal)->timeoutOverrides[0], 0xffffffffu);
    EXPECT_EQ(qn3300(hal)->timeoutOverrides[1], 0xffffffffu);
}

TEST_F(Mac, LedStatesFollowTheTableAndIgnoreIndexesPastIt)
{
    regs.set(0x1f04, 0x1);
    const uint32_t expected[] = {0, 2, 2, 2, 2, 1, 1};
    for (uint32_t index = 0; index < 7; ++index) {
        qn3300SetLedState(hal, index);
        EXPECT_EQ(regs.peek(0x1f04), 0x1u | expected[index] << 10) << index;
    }
    const size_t before = regs.writes().size();
    qn3300SetLedState(hal, 7);
    qn3300SetLedState(hal, 0xffffffff);
    EXPECT_EQ(regs.writes().size(), before);

    qn3300SetSwLed1(hal, 1);
    EXPECT_EQ(regs.peek(0x1f04) & 0x380, 0x280u);
    qn3300SetSwLed2(hal, 0);
    EXPECT_EQ(regs.peek(0x1f04) & 0x380, 0x280u & ~0x100u);
}

TEST_F(Mac, BusyPercentagesOfLargeCountsAndAfterACounterReset)
{
    uint32_t busy = 0, rx = 0, tx = 0;
    auto counters = [&](uint32_t cycles, uint32_t b, uint32_t r, uint32_t t) {
        regs.set(0x80f8, cycles);
        regs.set(0x80f4, b);
        regs.set(0x80f0, r);
        regs.set(0x80ec, t);
    };
    counters(1000, 0, 0, 0);
    EXPECT_EQ(qn3300GetMibCyclePercents(hal, &busy, &rx, &tx), 0u);   // nothing to compare yet
    // 100 x 50,000,000 does not fit 32 bits.
    counters(100'001'000, 50'000'000, 25'000'000, 1'000'000);
    ASSERT_EQ(qn3300GetMibCyclePercents(hal, &busy, &rx, &tx), 1u);
    EXPECT_EQ(busy, 50u);
    EXPECT_EQ(rx, 25u);
    EXPECT_EQ(tx, 1u);
    // The counters were cleared: no result, and the new readings are the base.
    counters(500, 10, 10, 10);
    busy = rx = tx = 77;
    EXPECT_EQ(qn3300GetMibCyclePercents(hal, &busy, &rx, &tx), 0u);
    EXPECT_EQ(busy, 77u);
    counters(1500, 510, 10, 10);
    ASSERT_EQ(qn3300GetMibCyclePercents(hal, &busy, &rx, &tx), 1u);
    EXPECT_EQ(busy, 50u);
}

TEST_F(Mac, MibCountersAccumulateAndComeOutInTheirOrder)
{
    const uint32_t registers[] = {0x8090, 0x808c, 0x8094, 0x8088, 0x8098};
    for (uint32_t i = 0; i < 5; ++i)
        regs.set(registers[i], i + 1);
    qn3300UpdateMibCounters(hal, nullptr);
    qn3300UpdateMibCounters(hal, nullptr);
    HalMibStats stats{};
    qn3300GetMibCounters(hal, &stats);
    EXPECT_EQ(std::vector<uint32_t>(std::begin(stats.counters), std::end(stats.counters)),
              (std::vector<uint32_t>{2, 4, 8, 6, 10}));
}

TEST_F(Mac, PpmForceClampsTheEstimate)
{
    struct Case {
        uint32_t estimate;
        uint32_t forced;
    };
    for (const Case c : {Case{0x800, 0xec0}, Case{0x7ff, 0x140}, Case{0x005, 0x005}, Case{0xffb, 0xffb}}) {
        regs.set(0x9cf4, c.estimate);
        regs.set(0x9810, 0xffffe000 | 0x0123);
        EXPECT_EQ(qn3300PpmForce(hal), c.forced);
        EXPECT_EQ(regs.peek(0x9810), 0xffffe000u | 0x1000 | c.forced);
    }
    qn3300PpmUnForce(hal);
    EXPECT_EQ(regs.peek(0x9810) & 0x1000, 0u);
}

TEST_F(Mac, RegulatoryCodeIsWrittenToTheEepromOnlyWhenItChanges)
{
    hal->caps.regDomain = 0x10;
    uint32_t status = 0;
    EXPECT_EQ(qn3300SetRegulatoryDomain(hal, 0x10, &status), 1u);
    EXPECT_TRUE(macDoubles.eepromWrites.empty());
    macDoubles.eepromWriteOk = false;
    EXPECT_EQ(qn3300SetRegulatoryDomain(hal, 0x3a, &status), 0u);
    EXPECT_EQ(status, uint32_t{HAL_EIO});
    EXPECT_EQ(hal->caps.regDomain, 0x10);
    macDoubles.eepromWriteOk = true;
    EXPECT_EQ(qn3300SetRegulatoryDomain(hal, 0x3a, &status), 1u);
    EXPECT_EQ(hal->caps.regDomain, 0x3a);
    EXPECT_EQ(macDoubles.eepromWrites, (std::vector<uint32_t>{5, 5}));
}

TEST_F(Mac, CapabilitySetsAreSeenByTheQueries)
{
    uint32_t status = 0;
    uint32_t value = 0;
    EXPECT_EQ(qn3300GetCapability(hal, HalCap::CipherSetting, 1, &value), 0u);   // split MIC keys by default
    ASSERT_EQ(qn3300SetCapability(hal, HalCap::CipherSetting, 0, 0, &status), 1u);
    EXPECT_EQ(qn3300GetCapability(hal, HalCap::CipherSetting, 1, &value), 1u);
    EXPECT_EQ(qn3300GetCapability(hal, HalCap::Id20, 1, &value), 1u);
    ASSERT_EQ(qn3300SetCapability(hal, HalCap::Id20, 0, 1, &status), 1u);
    EXPECT_EQ(qn3300GetCapability(hal, HalCap::Id20, 1, &value), 0u);
    ASSERT_EQ(qn3300SetCapability(hal, HalCap::Id11, 0, 0xff, &status), 1u);
    EXPECT_EQ(regs.peek(0x8048), 0x6u);
    EXPECT_EQ(qn3300GetCapability(hal, HalCap::RifsDelay, 0, &value), uint32_t{HAL_ENOTSUPP});   // not MAC 0x40
    EXPECT_EQ(qn3300GetCapability(hal, HalCap::Cipher, 3, &value), uint32_t{HAL_ENOTSUPP});
    EXPECT_EQ(qn3300GetCapability(hal, HalCap::Id5, 9, &value), uint32_t{HAL_EINVAL});
    // Ids of the common table go there.
    EXPECT_EQ(qn3300GetCapability(hal, HalCap{97}, 0, &value), uint32_t{HAL_EINVAL});
    EXPECT_FALSE(qn3300SetCapability(hal, HalCap{97}, 0, 1, &status));
}

TEST_F(Mac, RifsSettingsAreUndoneFromTheSavedRegisters)
{
    tune(hal, 2437, macchan::ht20At2GHz);
    hal->caps.wordA &= ~(1u << 31);   // without RIFS of its own
    const uint32_t registers[] = {0x9844, 0x9850, 0x9858, 0x9860, 0x9918, 0x9924,
                                  0x9944, 0x99ac, 0x99bc, 0xa228, 0xa388};
    for (const uint32_t r : registers)
        regs.set(r, 0x12345678);
    ASSERT_EQ(qn3300SetRxRifs(hal, 1), 1u);
    EXPECT_EQ(qn3300GetRxRifsState(hal), 1u);
    EXPECT_EQ(regs.peek(0x9918), 66u);
    EXPECT_EQ(regs.peek(0x9844), (0x12345678u & ~0x295fu) | 0x16a0u);
    ASSERT_EQ(qn3300SetRxRifs(hal, 1), 1u);   // a second call keeps the first saving
    ASSERT_EQ(qn3300SetRxRifs(hal, 0), 1u);
    for (const uint32_t r : registers)
        EXPECT_EQ(regs.peek(r), 0x12345678u) << std::hex << r;
    EXPECT_EQ(qn3300GetRxRifsState(hal), 0u);
}

TEST_F(Mac, RateTablesByModeAreCompleteWhenHandedOut)
{
    struct Case {
        uint32_t mode;
        int32_t rates;
    };
    for (const Case c : {Case{0x1, 8}, Case{0x2, 8}, Case{0x20, 8}, Case{0x4, 4}, Case{0x8, 12}, Case{0x100, 13},
                         Case{0x800, 28}, Case{0x2000, 28}, Case{0x4000, 28}, Case{0x1000, 24}, Case{0x8000, 24},
                         Case{0x10000, 24}}) {
        SCOPED_TRACE(c.mode);
        const HalRateTable* t = qn3300GetRateTable(hal, static_cast<HalMode>(c.mode));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->rateCount, c.rates);
        for (int32_t i = 0; i < t->rateCount; ++i) {
            EXPECT_EQ(t->rateCodeToIndex[t->info[i].rateCode], i);
            EXPECT_LT(t->info[i].controlRate, t->rateCount);
            EXPECT_GT(t->info[i].ackDurationLong, 0u);
        }
    }
    EXPECT_EQ(qn3300GetRateTable(hal, HalMode::HalfRate), nullptr);
}

} // namespace
} // namespace zel::test
