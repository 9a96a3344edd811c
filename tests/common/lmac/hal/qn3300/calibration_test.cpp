// The qn3300 calibration and noise floor: the initial calibration of a full reset
// and the periodic steps on the bench's register file, and the corrections and the
// noise-floor filter from sums and readings a test chooses.

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "sim/kernel/bench.h"
#include "sim/kernel/bench_fixture.h"
#include "src/common/lmac/hal/qn3300/calibration.h"
#include "src/common/lmac/hal/qn3300/power.h"
#include "src/common/lmac/hal/qn3300/tx_power.h"
#include "tests/common/lmac/hal/qn3300/reset_rig.h"

namespace zel::test {
namespace {

using namespace rigchan;

constexpr uint32_t agcControl = 0x9860;
constexpr uint32_t calControl = 0x9920;
constexpr uint32_t calKind = 0x99f0;
constexpr uint32_t adcCorr = 0x99b4;
constexpr uint32_t measuring = 0x10000;

// The descriptors and type mask as the attach binds them.
void bindCalibrations(qn3300HalState* s, uint32_t mac)
{
    if (mac == qnmac::V14) {
        s->calDescriptors[0] = &qn3300IqCalMulti;
        s->calTypeMask = 0x8;
        return;
    }
    const bool single = mac >= qnmac::V80;
    s->calDescriptors[0] = &qn3300AdcDcInitCal;
    s->calDescriptors[1] = single ? &qn3300IqCalSingle : &qn3300IqCalMulti;
    s->calDescriptors[2] = single ? &qn3300AdcGainCalSingle : &qn3300AdcGainCalMulti;
    s->calDescriptors[3] = single ? &qn3300AdcDcCalSingle : &qn3300AdcDcCalMulti;
    s->calTypeMask = mac == qnmac::V180 ? 0xc : 0xe;
}

// A 9-bit noise-floor reading where a chip keeps it.
uint32_t nfField(int16_t dbm, unsigned shift) { return (static_cast<uint32_t>(dbm) & 0x1ff) << shift; }

class QnCal : public zelsim::BenchTest {
protected:
    ResetRig& chip(uint32_t macVersion, uint16_t revision = 1)
    {
        rig_ = std::make_unique<ResetRig>(macVersion, revision);
        rig_->hal->methods.setPowerMode = qn3300SetPowerMode;
        bindCalibrations(rig_->state, macVersion);
        return *rig_;
    }
    void TearDown() override
    {
        rig_.reset();
        BenchTest::TearDown();
    }
    HalChannel* record(HalChannelSummary channel)
    {
        for (uint32_t i = 0; i < rig_->hal->channels.count; ++i)
            if (rig_->hal->channels.records[i].frequency == channel.frequency)
                return &rig_->hal->channels.records[i];
        return nullptr;
    }
    unsigned readsOf(uint32_t address) const
    {
        unsigned n = 0;
        for (uint32_t a : rig_->regs.reads())
            n += a == address ? 1 : 0;
        return n;
    }
    // One periodic step a millisecond after the last, as the device's timer runs them.
    uint32_t step(HalChannelSummary& channel, uint8_t rxMask = 1, uint32_t longCal = 0)
    {
        zelsim::advanceMs(1);
        uint32_t done = 7;
        EXPECT_EQ(qn3300PerCalibration(rig_->hal, &channel, rxMask, longCal, &done), 1u);
        return done;
    }

    std::unique_ptr<ResetRig> rig_;
};

TEST_F(QnCal, AFullResetCalibratesAndStartsTheFirstCorrection)
{
    struct Case {
        uint32_t mac;
        HalChannelSummary channel;
        uint32_t firstKind;       // what the head of the list measures; none: no list
        uint32_t logCount;
        unsigned offsetCals;
    };
    const Case cases[] = {
        {0xc0, g2437, 1, 10, 1},       // ADC gain first
        {0x40, g2437, 1, 2, 1},        // multi-round descriptors
        {0x180, g2437, 2, 10, 1},      // no gain calibration: ADC DC first
        {0x80, g2412Ht20, 0, 10, 1},   // 2.4 GHz HT20 takes only IQ
        {0x140, g2412Ht20, 0, 10, 2},  // HT20 on MAC 0x140: a second offset calibration
        {0x140, g2462, 1, 10, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mac);
        SCOPED_TRACE(c.channel.frequency);
        ResetRig& r = chip(c.mac);
        r.clearLogs();
        ASSERT_EQ(r.reset(c.channel), 1u) << "status " << r.lastStatus;
        unsigned calibrations = 0;
        bool noiseFloor = false;
        for (uint32_t v : r.writesTo(agcControl)) {
            calibrations += (v & 1) != 0 && !noiseFloor ? 1 : 0;
            noiseFloor = noiseFloor || (v & 2) != 0;
        }
        EXPECT_EQ(calibrations, c.offsetCals);
        EXPECT_TRUE(noiseFloor);
        // The chip finishes in 200 us: a handful of looks, nowhere near the limit.
        EXPECT_LT(readsOf(agcControl), 60u);
        EXPECT_EQ(r.regs.writesTo(calKind).back(), c.firstKind);
        EXPECT_EQ((r.regs.peek(calControl) >> 12) & 0xf, c.logCount);
        ASSERT_NE(r.state->calCurrent, nullptr);
        EXPECT_EQ(r.state->calCurrent->state, HalCalRun::Running);
        EXPECT_EQ(record(c.channel)->calValidMask, 0u);
    }
}

TEST_F(QnCal, An11bChannelHasNoCalibrationList)
{
    ResetRig& r = chip(0xc0);
    r.hal->channels.records[3].channelFlags = 0xa0;   // 2484 as 11b
    HalChannelSummary channel{.frequency = 2484, .channelFlags = 0xa0};
    ASSERT_EQ(r.reset(channel), 1u) << r.lastStatus;
    EXPECT_EQ(r.state->calCurrent, nullptr);
    EXPECT_TRUE(r.regs.writesTo(calKind).empty());
    r.regs.set(agcControl, 0);
    r.regs.set(0x9864, nfField(-95, 20));
    EXPECT_EQ(step(channel, 1, 1), 1u);
    EXPECT_EQ(record(channel)->nfHistory[0].samples[0], -95);
}

TEST_F(QnCal, AnOffsetCalibrationThatFailsFailsTheInitialCalibration)
{
    ResetRig& r = chip(0xc0);
    ASSERT_EQ(r.reset(g2437), 1u);
    r.regs.failReads(agcControl);
    EXPECT_FALSE(qn3300InitCal(r.hal, &g2437));
    const HalChannelSummary unknown{.frequency = 2442, .channelFlags = 0xc0};
    EXPECT_FALSE(qn3300InitCal(r.hal, &unknown));
}

TEST_F(QnCal, PeriodicStepsWalkTheListOncePerCorrection)
{
    ResetRig& r = chip(0xc0);
    ASSERT_EQ(r.reset(g2437), 1u);
    HalChannelSummary channel = g2437;
    HalChannel* rec = record(channel);

    // A measurement the hardware has not finished is looked at again later.
    zelsim::advanceMs(1);
    r.regs.set(calControl, r.regs.peek(calControl) | measuring);
    r.clearLogs();
    EXPECT_EQ(step(channel), 0u);
    EXPECT_EQ(rec->calValidMask, 0u);
    EXPECT_EQ(readsOf(0x9c10), 0u);
    r.regs.set(calControl, r.regs.peek(calControl) & ~measuring);

    EXPECT_EQ(step(channel), 0u);   // gain done, DC started
    EXPECT_EQ(rec->calValidMask, 0x2u);
    EXPECT_EQ(step(channel), 0u);   // DC done, IQ started
    EXPECT_EQ(step(channel), 1u);   // IQ done: every correction is in
    EXPECT_EQ(rec->calValidMask, 0xeu);
    EXPECT_EQ(r.writesTo(calKind), (std::vector<uint32_t>{2, 0}));
    EXPECT_EQ(r.regs.peek(adcCorr) & 0xc0000000, 0xc0000000u);
    EXPECT_EQ(r.regs.peek(calControl) & 0x800, 0x800u);
    r.clearLogs();
    EXPECT_EQ(step(channel), 1u);
    EXPECT_EQ(r.writeCount(), 0u);

    // Slot 8 restarts the finished one; the next step measures it again.
    uint32_t done = 7;
    qn3300ResetCalValid(r.hal, &channel, &done);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(rec->calValidMask, 0xcu);
    EXPECT_EQ(step(channel), 0u);
    EXPECT_EQ(r.writesTo(calKind), std::vector<uint32_t>{1});
    qn3300ResetCalValid(r.hal, &channel, &done);
    EXPECT_EQ(done, 1u) << "a running calibration is left alone";
}

TEST_F(QnCal, UnknownChannelsAndChipsWithoutAList)
{
    ResetRig& r = chip(0xc0);
    ASSERT_EQ(r.reset(g2437), 1u);
    HalChannelSummary unknown{.frequency = 2442, .channelFlags = 0xc0};
    uint32_t done = 0;
    EXPECT_EQ(qn3300PerCalibration(r.hal, &unknown, 1, 1, &done), 0u);
    EXPECT_EQ(done, 1u);

    ResetRig& old = chip(0x0d);
    done = 0;
    HalChannelSummary channel = g2437;
    qn3300ResetCalValid(old.hal, &channel, &done);
    EXPECT_EQ(done, 1u);
}

TEST_F(QnCal, IqCorrectionFromTheSums)
{
    ResetRig& r = chip(0x80);
    qn3300HalState* s = r.state;
    // Chain 0: a negative correlation and a Q coefficient clamped at 15; chain 1: a
    // positive one and Q at -16; chain 2 has no Q power and keeps its old value.
    const uint32_t sums[3][3] = {{0x14000, 0x10000, 0u - 0x2000}, {0xc000, 0x10000, 0x2000}, {0x10000, 0, 0x100}};
    for (unsigned chain = 0; chain < 3; ++chain)
        for (unsigned a = 0; a < 3; ++a)
            s->calSums[a][chain] = sums[chain][a];
    r.regs.set(calControl + 0x2000, 0xf123);
    qn3300IqCalCorrect(r.hal, 3);
    EXPECT_EQ(r.regs.peek(calControl) & 0x7ff, 0x1cfu);
    EXPECT_EQ(r.regs.peek(calControl + 0x1000) & 0x7ff, 0x5d0u);
    EXPECT_EQ(r.regs.peek(calControl + 0x2000), 0xf123u);
    EXPECT_EQ(r.regs.peek(calControl) & 0x800, 0x800u);
}

TEST_F(QnCal, AdcCorrectionsFromTheSums)
{
    ResetRig& r = chip(0x40);
    qn3300HalState* s = r.state;
    s->calSums[0][0] = 0x100;
    s->calSums[1][0] = 0x180;
    s->calSums[2][0] = 0x80;
    s->calSums[3][0] = 0x100;
    r.regs.set(adcCorr + 0x1000, 0x555);   // chain 1 measured nothing
    qn3300AdcGainCalCorrect(r.hal, 2);
    EXPECT_EQ(r.regs.peek(adcCorr), 0x40000c10u);
    EXPECT_EQ(r.regs.peek(adcCorr + 0x1000), 0x555u);

    // DC over 64 rounds of log count 2: a total of 8192; a negative offset keeps
    // its nine-bit form. Bits 0-11 and 30-31 stay.
    HalCalState entry{&qn3300AdcDcCalMulti, HalCalRun::Running, nullptr};
    s->calCurrent = &entry;
    s->calSums[0][0] = 0;
    s->calSums[1][0] = 3 * 8192;
    s->calSums[2][0] = 0;
    s->calSums[3][0] = 2 * 8192;
    r.regs.set(adcCorr, 0x40000abc);
    qn3300AdcDcCalCorrect(r.hal, 1);
    EXPECT_EQ(r.regs.peek(adcCorr), 0xc0dfcabcu);
    s->calCurrent = nullptr;
}

TEST_F(QnCal, ReceiveChainMaskFiveCorrectsTwoChains)
{
    ResetRig& r = chip(0x40);
    ASSERT_EQ(r.reset(g2437, 0, HalOpMode::Station, 7, 5), 1u);
    HalChannelSummary channel = g2437;
    for (uint32_t chain : {0u, 1u, 2u}) {
        r.regs.set(0x9c10 + 0x1000 * chain, 0x100);
        r.regs.set(0x9c14 + 0x1000 * chain, 0x180);
        r.regs.set(0x9c18 + 0x1000 * chain, 0x80);
        r.regs.set(0x9c1c + 0x1000 * chain, 0x100);
    }
    // 64 rounds of the gain measurement, then its correction.
    uint32_t done = 0;
    for (int i = 0; i < 64 && done == 0; ++i) {
        step(channel, 5);
        done = record(channel)->calValidMask & 0x2;
    }
    ASSERT_NE(done, 0u);
    // 64 rounds sum to 64 times the register: the ratios stay.
    EXPECT_EQ(r.regs.peek(adcCorr) & 0xfff, 0xc10u);
    EXPECT_EQ(r.regs.peek(adcCorr + 0x1000) & 0xfff, 0xc10u);
    EXPECT_TRUE(r.writesTo(adcCorr + 0x2000).empty());
}

TEST_F(QnCal, NoiseFloorReadingsByChip)
{
    struct Case {
        uint32_t mac;
        std::array<int16_t, 6> expected;
    };
    const Case cases[] = {
        {0x40, {-90, -91, -92, -93, -94, -95}},   // old layout, all chains
        {0x80, {-90, -91, 0, -93, -94, 0}},       // new layout, no chain 2
        {0xc0, {-90, 0, 0, -93, 0, 0}},
        {0x140, {-116, 0, 0, -116, 0, 0}},        // -114 and above read as -116
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mac);
        ResetRig& r = chip(c.mac);
        const bool late = c.mac >= 0x80;
        const int16_t base = c.mac == 0x140 ? -60 : -90;
        r.regs.set(0x9864, nfField(base, late ? 20 : 19));
        r.regs.set(0xa864, nfField(-91, late ? 20 : 19));
        r.regs.set(0xb864, nfField(-92, 19));
        r.regs.set(0x99bc, nfField(c.mac == 0x140 ? -114 : -93, late ? 16 : 23));
        r.regs.set(0xa9bc, nfField(-94, late ? 16 : 23));
        r.regs.set(0xb9bc, nfField(-95, 23));
        std::array<int16_t, 6> out{};
        qn3300GetNoiseFloor(r.hal, out.data());
        EXPECT_EQ(out, c.expected);
    }
}

TEST_F(QnCal, NoiseFloorHistoryFiltersOutliers)
{
    ResetRig& r = chip(0xc0);
    HalChannel* rec = record(g2437);
    auto store = [&](int16_t dbm) {
        r.regs.set(0x9864, nfField(dbm, 20));
        qn3300StoreNoiseFloor(r.hal, rec);
    };
    // While readings are still taken one by one: valid ones count down, an
    // outlier starts the count again and changes nothing.
    HalNfHistory& h = rec->nfHistory[0];
    h.invalidCount = 5;
    h.current = -100;
    const std::array<std::tuple<int16_t, int16_t, uint8_t>, 4> singles = {
        {{-139, -139, 4}, {-61, -139, 5}, {-62, -62, 4}, {-140, -140, 3}}};
    for (const auto& [reading, current, count] : singles) {
        store(reading);
        EXPECT_EQ(h.current, current) << reading;
        EXPECT_EQ(h.invalidCount, count) << reading;
    }
    // Then the median of the last five.
    h.invalidCount = 0;
    for (int16_t reading : {-90, -95, -85, -100, -92})
        store(reading);
    EXPECT_EQ(h.current, -92);
    EXPECT_EQ(rec->calibratedNoiseFloor, -92);

    // A measurement still running leaves the history and reports no floor.
    r.regs.set(agcControl, 2);
    store(-50);
    EXPECT_EQ(h.current, -92);
    EXPECT_EQ(rec->calibratedNoiseFloor, 0);
}

TEST_F(QnCal, ALoudChannelIsMarkedForTheCaller)
{
    ResetRig& r = chip(0xc0);
    ASSERT_EQ(r.reset(g2437), 1u);
    rig.eepromParams[1] = static_cast<uint8_t>(-100);   // the 2.4 GHz threshold
    HalChannelSummary channel = g2437;
    r.regs.set(agcControl, 0);
    r.regs.set(0x9864, nfField(-95, 20));
    step(channel, 1, 1);
    EXPECT_EQ(channel.channelFlags & 0x2, 0x2u);
    EXPECT_EQ(record(channel)->channelFlags & 0x2, 0u);

    channel = g2437;
    r.regs.set(agcControl, 0);
    r.regs.set(0x9864, nfField(-105, 20));
    step(channel, 1, 1);
    EXPECT_EQ(channel.channelFlags & 0x2, 0u);
}

TEST_F(QnCal, LoadingTheFilteredFloorWritesTheChipsChains)
{
    for (const auto& [mac, chains] : {std::pair{0xc0u, 0x9u}, std::pair{0x80u, 0x1bu}, std::pair{0x40u, 0x3fu}}) {
        SCOPED_TRACE(mac);
        ResetRig& r = chip(mac);
        HalChannel* rec = record(g2437);
        for (HalNfHistory& h : rec->nfHistory)
            h.current = -100;
        const std::array<uint32_t, 6> regs = {0x9864, 0xa864, 0xb864, 0x99bc, 0xa9bc, 0xb9bc};
        for (uint32_t reg : regs)
            r.regs.set(reg, 0xfffffe00);
        qn3300LoadNf(r.hal, rec);
        for (unsigned i = 0; i < regs.size(); ++i) {
            const auto written = r.writesTo(regs[i]);
            if ((chains & 1u << i) == 0) {
                EXPECT_TRUE(written.empty()) << i;
                continue;
            }
            // -100 doubled, then back to the relaxed floor once the chip took it.
            EXPECT_EQ(written, (std::vector<uint32_t>{0xfffffe00 | 0x138, 0xfffffe00 | 0x19c})) << i;
        }
        EXPECT_EQ(r.regs.peek(agcControl) & 0x2, 0u);
        EXPECT_LT(readsOf(agcControl), 60u);
    }
}

TEST_F(QnCal, AnalogCalibrationBacksOffWhileItsResultHolds)
{
    ResetRig& r = chip(0x140);
    const uint32_t saved[] = {0x786c, 0x7854, 0x7820, 0x7824, 0x7868, 0x783c, 0x7838, 0x7828, 0x782c};
    for (uint32_t reg : saved)
        r.regs.set(reg, reg * 3);
    r.regs.set(0x7840, 1);   // the comparator keeps every bit
    std::vector<uint32_t> countdowns;
    for (int run = 0; run < 5; ++run) {
        qn3300AnalogCalibrate(r.hal);
        countdowns.push_back(r.state->analogCalCountdown);
    }
    EXPECT_EQ(r.state->analogCalResult, 0x7fu);
    EXPECT_EQ(countdowns, (std::vector<uint32_t>{0, 2, 4, 8, 8}));
    for (uint32_t reg : saved)
        EXPECT_EQ(r.regs.peek(reg), reg * 3) << std::hex << reg;
    EXPECT_EQ(r.regs.peek(0x7834) & 0x7f00001, 0x7f00001u);
    EXPECT_EQ(r.regs.peek(0x9808) & 0x8000000, 0u);

    r.regs.set(0x7840, 0);
    qn3300AnalogCalibrate(r.hal);
    EXPECT_EQ(r.state->analogCalResult, 0u);
    EXPECT_EQ(r.state->analogCalCountdown, 0u);
    EXPECT_EQ(r.state->analogCalInterval, 1u);

    rig.eepromParams[20] = 1;
    r.clearLogs();
    qn3300AnalogCalibrate(r.hal);
    EXPECT_EQ(r.writeCount(), 0u);
}

TEST_F(QnCal, TheLongStepArmsThePeriodicAnalogCalibration)
{
    ResetRig& r = chip(0x140);
    ASSERT_EQ(r.reset(g2462), 1u);
    HalChannelSummary channel = g2462;
    r.state->analogCalCountdown = 1;
    step(channel, 1, 1);
    EXPECT_EQ(r.state->analogCalCountdown, 0u);
    EXPECT_EQ(r.state->analogCalPhase, 0u);
    step(channel, 1, 1);
    EXPECT_EQ(r.state->analogCalPhase, 1u);
    EXPECT_EQ(r.regs.peek(0xa270) & 0x3000000, 0x3000000u);

    // Every 40th poll: first the calibration, then the check for its end.
    r.state->txPowerSet = qn3300PowerSetFar;
    r.clearLogs();
    for (int i = 0; i < 39; ++i)
        qn3300AnalogCalPeriodic(r.hal);
    EXPECT_EQ(r.writeCount(), 0u);
    qn3300AnalogCalPeriodic(r.hal);
    EXPECT_EQ(r.state->analogCalPhase, 2u);
    EXPECT_EQ(r.state->txPowerSet, qn3300PowerSetNone);
    for (int i = 0; i < 40; ++i)
        qn3300AnalogCalPeriodic(r.hal);
    EXPECT_EQ(r.state->analogCalPhase, 2u) << "the chip has not reported yet";
    r.regs.set(0xa270, r.regs.peek(0xa270) | 0x8);
    for (int i = 0; i < 40; ++i)
        qn3300AnalogCalPeriodic(r.hal);
    EXPECT_EQ(r.state->analogCalPhase, 0u);
    EXPECT_EQ(r.regs.peek(0xa270) & 0x3000000, 0x1000000u);
}

TEST_F(QnCal, AnIdleAdapterDoesNotHoldBackAnotherOnesAnalogCalibration)
{
    ResetRig& r = chip(0x140);
    ASSERT_EQ(r.reset(g2462), 1u);
    r.state->analogCalPhase = 1;
    auto idle = std::make_unique<qn3300HalState>();
    for (int i = 0; i < 40; ++i) {
        qn3300AnalogCalPeriodic(&idle->head);
        qn3300AnalogCalPeriodic(r.hal);
    }
    EXPECT_EQ(r.state->analogCalPhase, 2u);
}

} // namespace
} // namespace zel::test
