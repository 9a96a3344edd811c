// The qn3300 power modes and wake-on-wireless, judged by the register traffic the
// bench's register file logs and by what its RTC answers.

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "sim/kernel/bench.h"
#include "sim/kernel/bench_fixture.h"
#include "src/common/lmac/hal/qn3300/attach.h"
#include "src/common/lmac/hal/qn3300/power.h"
#include "src/common/lmac/hal/qn3300/reset.h"
#include "tests/common/lmac/hal/qn3300/reset_rig.h"

namespace zel {
// The SerDes programming belongs to the attach; here it is only logged.
void qn3300ConfigPcieSerdes(HalState*, uint32_t) { test::call("configPcieSerdes"); }
} // namespace zel

namespace zel::test {
namespace {

constexpr uint32_t rtcStatus = 0x7044;
constexpr uint32_t rtcReset = 0x7040;
constexpr uint32_t forceWake = 0x704c;
constexpr uint32_t staId1 = 0x8004;
constexpr uint32_t powerSave = 0x40000;
constexpr uint32_t wowControl = 0x825c;

uint32_t answerSmPower(HalState*, HalCap id, uint32_t, uint32_t*) { return id == HalCap::SmPower ? HAL_OK : HAL_ENOTSUPP; }

class QnPower : public zelsim::BenchTest {
protected:
    ResetRig& chip(uint32_t macVersion, uint16_t revision = 1)
    {
        rig_ = std::make_unique<ResetRig>(macVersion, revision);
        rig_->hal->methods.setPowerMode = qn3300SetPowerMode;
        return *rig_;
    }
    void TearDown() override
    {
        rig_.reset();
        BenchTest::TearDown();
    }
    unsigned readsOf(uint32_t address) const
    {
        unsigned n = 0;
        for (uint32_t a : rig_->regs.reads())
            n += a == address ? 1 : 0;
        return n;
    }

    std::unique_ptr<ResetRig> rig_;
};

TEST_F(QnPower, WakesTheChipAndClearsThePowerSaveBit)
{
    struct Case {
        uint32_t mac;
        bool clockGates;    // MAC 0x140's own controls
        bool releasesRtc;   // MAC 0x14 releases the RTC itself
    };
    for (const Case c : {Case{0xc0, false, false}, Case{0x140, true, false}, Case{0x14, false, true}}) {
        SCOPED_TRACE(c.mac);
        ResetRig& r = chip(c.mac);
        r.regs.set(staId1, powerSave | 0x1234);
        r.state->powerMode = 2;
        const int64_t before = zelsim::now();
        EXPECT_EQ(qn3300SetPowerMode(r.hal, 0, 1), 1u);
        EXPECT_EQ(r.state->powerMode, 0u);
        EXPECT_EQ(r.regs.peek(staId1), 0x1234u);
        EXPECT_EQ(r.regs.peek(forceWake) & 1, 1u);
        EXPECT_EQ(r.regs.peek(rtcStatus) & 0xf, 2u);
        // The RTC answers within a few looks; nothing near the 4000-try limit.
        EXPECT_LT(readsOf(rtcStatus), 10u);
        EXPECT_LT(zelsim::now() - before, 10'000);
        EXPECT_EQ(r.writesTo(0x50040) == std::vector<uint32_t>{0x204}, c.clockGates);
        EXPECT_EQ(!r.writesTo(rtcReset).empty(), c.releasesRtc);
        EXPECT_EQ(qn3300GetPowerMode(r.hal), 0u);
    }
}

TEST_F(QnPower, WakeWithoutTheChipOnlyTouchesTheMac)
{
    ResetRig& r = chip(0x140);
    r.regs.set(0x4090, 1);
    r.regs.set(0x50044, 0x40001);
    r.regs.set(staId1, powerSave);
    EXPECT_EQ(qn3300SetPowerMode(r.hal, 0, 0), 1u);
    EXPECT_EQ(r.regs.peek(0x4090), 0u);
    EXPECT_EQ(r.regs.peek(0x50044), 1u);
    EXPECT_EQ(r.regs.peek(staId1), 0u);
    EXPECT_TRUE(r.writesTo(forceWake).empty());
    EXPECT_EQ(readsOf(rtcStatus), 0u);
}

TEST_F(QnPower, AShutDownChipIsResetBeforeItWakes)
{
    ResetRig& r = chip(0xc0);
    r.regs.set(rtcStatus, 1);
    EXPECT_EQ(qn3300SetPowerMode(r.hal, 0, 1), 1u);
    // The power-on reset releases the RTC and resets the chip core on the way.
    EXPECT_EQ(r.writesTo(rtcReset), (std::vector<uint32_t>{0, 1}));
    EXPECT_FALSE(r.writesTo(0x7000).empty());
    EXPECT_EQ(qn3300GetPowerMode(r.hal), 0u);
}

TEST_F(QnPower, AChipThatNeverWakesFailsAfterItsTries)
{
    ResetRig& r = chip(0xc0);
    r.regs.failReads(rtcStatus);
    r.regs.set(staId1, powerSave);
    const int64_t before = zelsim::now();
    EXPECT_EQ(qn3300SetPowerMode(r.hal, 0, 1), 0u);
    EXPECT_EQ(readsOf(rtcStatus), 4001u);   // the shut-down check, then 4000 tries
    EXPECT_GE(zelsim::now() - before, 4000 * 500);   // 50 us apart, in 100 ns ticks
    EXPECT_EQ(r.regs.peek(staId1), powerSave);
}

TEST_F(QnPower, AnUnknownModeIsRefusedAndKeepsTheStoredOne)
{
    ResetRig& r = chip(0xc0);
    r.state->powerMode = 2;
    EXPECT_EQ(qn3300SetPowerMode(r.hal, 3, 1), 0u);
    EXPECT_EQ(r.state->powerMode, 2u);
    EXPECT_TRUE(r.regs.writes().empty());
}

TEST_F(QnPower, FullSleepPowersTheChipDownAndMarksIt)
{
    struct Case {
        uint32_t mac;
        bool hostReset;
        bool rtcHeld;
    };
    for (const Case c : {Case{0xc0, true, true}, Case{0x14, false, true}, Case{0x140, true, false}}) {
        SCOPED_TRACE(c.mac);
        ResetRig& r = chip(c.mac);
        ASSERT_EQ(qn3300SetPowerMode(r.hal, 0, 1), 1u);
        r.clearLogs();
        EXPECT_EQ(qn3300SetPowerMode(r.hal, 1, 1), 1u);
        EXPECT_EQ(r.state->fullSleepMark, 1u);
        EXPECT_EQ(r.state->powerMode, 1u);
        EXPECT_EQ(r.regs.peek(staId1) & powerSave, powerSave);
        EXPECT_EQ(r.regs.peek(forceWake) & 1, 0u);
        EXPECT_EQ(r.writesTo(0x4000) == std::vector<uint32_t>{0x101}, c.hostReset);
        EXPECT_EQ(r.writesTo(rtcReset).size(), c.rtcHeld ? 1u : 0u);
        if (c.rtcHeld) {
            EXPECT_EQ(qn3300GetPowerMode(r.hal), 1u);   // the RTC reports shut down
        }
        if (c.mac == 0x140) {
            EXPECT_EQ(r.writesTo(0x50040), std::vector<uint32_t>{0x206});
            EXPECT_EQ(r.regs.peek(0x4090) & 1, 1u);
        }
        // And back: the shut-down chip gets its power-on reset.
        EXPECT_EQ(qn3300SetPowerMode(r.hal, 0, 1), 1u);
        EXPECT_EQ(qn3300GetPowerMode(r.hal), 0u);
    }
}

TEST_F(QnPower, SleepWithoutTheChipOnlySetsThePowerSaveBitButStillMarks)
{
    ResetRig& r = chip(0xc0);
    EXPECT_EQ(qn3300SetPowerMode(r.hal, 1, 0), 1u);
    EXPECT_EQ(r.state->fullSleepMark, 1u);
    EXPECT_EQ(r.regs.writesTo(staId1), std::vector<uint32_t>{powerSave});
    EXPECT_EQ(r.regs.writes().size(), 1u);
}

TEST_F(QnPower, NetworkSleepFollowsCapabilityBit5)
{
    for (const bool bit5 : {false, true}) {
        SCOPED_TRACE(bit5);
        ResetRig& r = chip(0x140);
        r.hal->caps.wordA = bit5 ? 0x20 : 0;
        r.regs.set(forceWake, 7);
        EXPECT_EQ(qn3300SetPowerMode(r.hal, 2, 1), 1u);
        EXPECT_EQ(r.state->powerMode, 2u);
        EXPECT_EQ(r.state->fullSleepMark, 0u);
        EXPECT_EQ(r.regs.peek(staId1) & powerSave, powerSave);
        EXPECT_EQ(r.regs.peek(forceWake), bit5 ? 6u : 2u);
        EXPECT_EQ(r.writesTo(0x50040).size(), bit5 ? 1u : 0u);
    }
}

TEST_F(QnPower, ReadsTheModeFromTheRtc)
{
    ResetRig& r = chip(0xc0);
    const std::array<std::pair<uint32_t, uint32_t>, 6> cases = {
        {{1, 1}, {2, 0}, {8, 0}, {4, 2}, {0, 3}, {0xf0 | 3, 3}}};
    for (const auto& [status, mode] : cases) {
        r.regs.set(rtcStatus, status);
        EXPECT_EQ(qn3300GetPowerMode(r.hal), mode) << status;
    }
}

TEST_F(QnPower, SpatialMultiplexingPowerSaveByMode)
{
    ResetRig& r = chip(0x80);
    qn3300SetSmPowerMode(r.hal, 2);
    EXPECT_TRUE(r.regs.writes().empty()) << "without capability 61 nothing happens";
    EXPECT_EQ(r.state->smPowerMode, 0u);

    r.hal->methods.getCapability = answerSmPower;
    r.state->resetRxChainMask = 3;
    const std::array<std::pair<uint32_t, std::vector<uint32_t>>, 5> cases = {
        {{0, {0}}, {1, {0x311}}, {2, {0x315}}, {3, {0x313}}, {4, {}}}};
    for (const auto& [mode, written] : cases) {
        r.clearLogs();
        qn3300SetSmPowerMode(r.hal, mode);
        EXPECT_EQ(r.writesTo(0x8070), written) << mode;
        EXPECT_EQ(r.state->smPowerMode, mode);
    }
}

std::array<uint8_t, qn3300WowPatternBytes> patternData()
{
    std::array<uint8_t, qn3300WowPatternBytes> data{};
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i);
    return data;
}

TEST_F(QnPower, LoadsAWakePatternIntoItsSlot)
{
    ResetRig& r = chip(0xc0);
    const auto data = patternData();
    std::array<uint8_t, qn3300WowMaskBytes> mask{};
    mask[0] = 0xff;
    mask[31] = 0x80;
    r.regs.set(wowControl, 0x100);   // bits above the enables do not survive
    r.regs.set(0x8360, 0xaabbccdd);
    for (int twice = 0; twice < 2; ++twice)
        qn3300WowApplyPattern(r.hal, data.data(), mask.data(), 2, 60);
    EXPECT_EQ(r.regs.peek(wowControl), 0x4u);
    EXPECT_EQ(r.regs.peek(0xe300), 0x03020100u);
    EXPECT_EQ(r.regs.peek(0xe3fc), 0xfffefdfcu);
    EXPECT_EQ(r.regs.peek(0xec40), 0xffu);
    EXPECT_EQ(r.regs.peek(0xec5c), 0x80000000u);
    EXPECT_EQ(r.regs.peek(0x8360), 0xaabb3cddu);
    EXPECT_EQ(r.state->wowState, 0x400u);

    qn3300WowApplyPattern(r.hal, data.data(), mask.data(), 4, 0x21);
    EXPECT_EQ(r.regs.peek(0x8364) >> 24, 0x21u);
    EXPECT_EQ(r.state->wowState, 0x1400u);

    r.clearLogs();
    qn3300WowApplyPattern(r.hal, data.data(), mask.data(), 6, 60);
    EXPECT_EQ(r.writeCount(), 0u);
    EXPECT_EQ(r.state->wowState, 0x1400u);
}

TEST_F(QnPower, OlderChipsKeepNoPatternLength)
{
    ResetRig& r = chip(0x80);
    const auto data = patternData();
    const std::array<uint8_t, qn3300WowMaskBytes> mask{};
    qn3300WowApplyPattern(r.hal, data.data(), mask.data(), 0, 60);
    EXPECT_TRUE(r.writesTo(0x8360).empty());
    EXPECT_EQ(r.regs.peek(wowControl), 1u);
}

TEST_F(QnPower, EnableArmsTheWakeAndLeavesAKeepAliveFrame)
{
    ResetRig& r = chip(0xc0);
    const uint8_t bssid[6] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15};
    std::copy(std::begin(bssid), std::end(bssid), r.state->bssid);
    r.state->resetTxChainMask = 1;
    r.hal->channels.current = &r.hal->channels.records[1];   // 2437, OFDM
    EXPECT_EQ(qn3300WowEnable(r.hal, 0x1), 1u);

    // The null data frame: our address (00:03:7f:12:34:56) between two BSSIDs.
    const std::array<uint32_t, 18> frame = {0x23f001c, 0, 0x70000, 0xb, 0, 0, 0, 0x4, 0, 0, 0, 0,
                                            0x3d0148, 0x13121110, 0x03001514, 0x5634127f, 0x13121110, 0x1514};
    for (unsigned i = 0; i < frame.size(); ++i)
        EXPECT_EQ(r.regs.peek(0xe000 + 4 * i), frame[i]) << i;
    EXPECT_EQ(r.regs.peek(wowControl), 0x20050000u);   // magic packet, bit 18, bit 29
    EXPECT_EQ(r.state->wowState, 0x20000u);
    EXPECT_EQ(r.regs.peek(0x8270) & 1, 0u);
    EXPECT_EQ(r.regs.peek(0x827c) & 3, 2u);
    EXPECT_EQ(r.regs.peek(0x8018) & 0xff00, 0x2000u);
    EXPECT_EQ(r.regs.peek(0x8368), 0xffu);
    EXPECT_EQ(r.writesTo(0x8274), std::vector<uint32_t>{0xffffffff});
    // Asleep: receive stopped, the chip in network sleep.
    EXPECT_EQ(r.regs.peek(staId1) & powerSave, powerSave);
    EXPECT_EQ(r.writesTo(0x0008), std::vector<uint32_t>{0x20});
    EXPECT_EQ(r.writesTo(0x000c), std::vector<uint32_t>{0});
    EXPECT_EQ(r.regs.peek(forceWake), 2u);
}

TEST_F(QnPower, EnableConditionsByFlagAndChip)
{
    struct Case {
        uint32_t mac;
        uint32_t flags;
        uint32_t state;      // armed bits of the state word
        uint32_t reg8274;
        uint32_t cond8270;   // bit 0
        uint32_t keepAlive;  // 0x827c bits 0-1
    };
    const Case cases[] = {
        {0xc0, 0xc, 0x300000, 0x40000000, 1, 0},
        {0x80, 0x8, 0x200000, 0x40000000, 1, 2},
        {0x40, 0x8, 0, 0xffffffff, 0, 2},   // bit 3 means nothing to the older chips
        {0x40, 0x4, 0x100000, 0xffffffff, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mac);
        SCOPED_TRACE(c.flags);
        ResetRig& r = chip(c.mac);
        r.regs.set(0x827c, 3);
        r.regs.set(0x8270, 1);
        EXPECT_EQ(qn3300WowEnable(r.hal, c.flags), 1u);
        EXPECT_EQ(r.state->wowState, c.state);
        EXPECT_EQ(r.writesTo(0x8274), std::vector<uint32_t>{c.reg8274});
        EXPECT_EQ(r.regs.peek(0x8270) & 1, c.cond8270);
        EXPECT_EQ(r.regs.peek(0x827c) & 3, c.keepAlive);
        EXPECT_EQ(r.writesTo(0x8368).size(), c.mac >= 0xc0 ? 1u : 0u);
    }
}

TEST_F(QnPower, AReceiveThatDoesNotStopLeavesTheChipAwakeAndFails)
{
    ResetRig& r = chip(0xc0);
    r.regs.settle({0x0008, 0x20, false, 0x0008, 0x4, 0x4, 0});
    EXPECT_EQ(qn3300WowEnable(r.hal, 0x1), 0u);
    EXPECT_EQ(r.state->wowState, 0x20000u);
    EXPECT_TRUE(r.writesTo(0x000c).empty());
    EXPECT_TRUE(r.writesTo(forceWake).empty());
}

TEST_F(QnPower, BusChipsReprogramTheirSerdesAroundTheSleep)
{
    ResetRig& r = chip(0x80, 1);
    r.state->pcieFlag = 1;
    EXPECT_EQ(qn3300WowEnable(r.hal, 0), 1u);
    EXPECT_EQ(r.writesTo(0x4004), std::vector<uint32_t>{0x64073b});
    EXPECT_TRUE(r.writesTo(forceWake).empty()) << "MAC 0x80 revision 1 stays out of network sleep";
    rig.calls.clear();
    qn3300WowWakeUp(r.hal);
    EXPECT_EQ(rig.calls, std::vector<std::string>{"configPcieSerdes"});
}

TEST_F(QnPower, WakeUpReportsWhatWokeTheChipOnce)
{
    ResetRig& r = chip(0xc0);
    const auto data = patternData();
    const std::array<uint8_t, qn3300WowMaskBytes> mask{};
    qn3300WowApplyPattern(r.hal, data.data(), mask.data(), 1, 60);
    ASSERT_EQ(qn3300WowEnable(r.hal, 0x5), 1u);
    ASSERT_EQ(r.state->wowState, 0x120200u);

    // The chip raises the bit of the pattern that matched and of the condition of
    // flag bit 2; the bit of a pattern that was never loaded is not reported.
    r.regs.set(wowControl, r.regs.peek(wowControl) | 0x200 | 0x100000 | 0x800);
    r.regs.set(0x4014, 0x0f000000 | 0x1234);
    r.clearLogs();
    EXPECT_EQ(qn3300WowWakeUp(r.hal), 2u | 4u);
    EXPECT_EQ(r.writesTo(0x4014), (std::vector<uint32_t>{0x201234, 0x1234}));
    EXPECT_EQ(r.writesTo(0x8018), std::vector<uint32_t>{0x700});
    EXPECT_EQ(r.state->wowState, 0u);
    EXPECT_TRUE(rig.calls.empty());
    EXPECT_EQ(qn3300WowWakeUp(r.hal), 0u);
}

} // namespace
} // namespace zel::test
