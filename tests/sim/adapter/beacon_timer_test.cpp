// The adapter's beacon timers keep one tick armed, however often the host
// programs them: the chip has one timer, so a write replaces what was armed.

#include <gtest/gtest.h>

#include "sim/adapter/adapter.h"
#include "sim/kernel/bench_fixture.h"

namespace zelsim {
namespace {

// The timer registers, in microseconds, as the host programs them.
constexpr uint32_t nextSwBeacon = 0x8208;
constexpr uint32_t beaconPeriod = 0x8220;
constexpr uint32_t swBeaconPeriod = 0x8228;
constexpr uint32_t timerMode = 0x8240;
constexpr uint32_t timerTbtt = 0x01;
constexpr uint32_t timerSwBeacon = 0x04;
constexpr uint32_t periodUs = 100 * 1024;

using BeaconTimer = BenchTest;

TEST_F(BeaconTimer, RewritingTheTimersLeavesOneTickArmed)
{
    Registers& registers = adapter(0).registers();
    const size_t before = pendingActions();
    registers.write(chip::bssidLow, 0x00332210);
    registers.write(chip::bssidHigh, 0x00005544);
    registers.write(beaconPeriod, periodUs);
    registers.write(swBeaconPeriod, periodUs);
    registers.write(timerMode, timerSwBeacon);
    // The next alert an hour ahead, written again and again: only the last
    // write's tick waits, not one per write.
    const auto anHourAhead = static_cast<uint32_t>(registers.tsf() + 3'600'000'000ull);
    for (uint32_t i = 0; i < 1'000; ++i)
        registers.write(nextSwBeacon, anHourAhead + i);
    EXPECT_EQ(pendingActions(), before + 1);
    // From the alert to the station's timer, and off: each replaces the last.
    registers.write(timerMode, timerTbtt);
    EXPECT_EQ(pendingActions(), before + 1);
    registers.write(timerMode, 0);
    EXPECT_EQ(pendingActions(), before);
}

} // namespace
} // namespace zelsim
