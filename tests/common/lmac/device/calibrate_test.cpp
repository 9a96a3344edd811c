// The calibration timer: what each run does and how soon it comes back.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/lmac/device/calibrate.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/hal/hal.h"
#include "tests/common/lmac/device/vap_world.h"

namespace zel::test {
namespace {

// Steps the calibration timer by hand and checks what each run asks of the HAL. The fixture fills
// the HAL method table with lambdas that append a name to vapWorld.calls and answer from cal. A
// test starts the timer, moves vapWorld.nowMs forward and calls zel_calibrate itself, then
// compares the order of the calls and the last period armed. The lambdas capture nothing, so their
// state is global, and SetUp must reset both objects or one test's calls would show up in the
// next.
struct CalSeen {
    uint32_t rfGainState = 0;
    uint32_t doneAnswer = 0;
    bool calibrationOk = true;
    uint32_t validAnswer = 1;
};
CalSeen cal;

class Calibration : public ::testing::Test {
protected:
    void SetUp() override
    {
        vapWorld = {};
        cal = {};
        HalMethodTable& m = hal_.methods;
        m.getRfGainState = [](HalState*) -> uint32_t {
            vapWorld.calls.emplace_back("rf gain");
            return cal.rfGainState;
        };
        // The done answer is written even when the method reports failure, so a test can set the
        // two results apart.
        m.perCalibration = [](HalState*, HalChannelSummary*, uint8_t, uint32_t longCal, uint32_t* done) -> uint32_t {
            vapWorld.calls.emplace_back(longCal ? "long cal" : "short cal");
            *done = cal.doneAnswer;
            return cal.calibrationOk ? 1 : 0;
        };
        m.resetCalValid = [](HalState*, HalChannelSummary*, uint32_t* done) {
            vapWorld.calls.emplace_back("validity");
            *done = cal.validAnswer;
        };
        m.aniPoll = [](HalState*, HalNodeStats*, HalChannelSummary*) { vapWorld.calls.emplace_back("ani"); };
        device_ = std::make_unique<ZelDevice>();
        device_->hal = &hal_;
    }

    // One run of the timer `ms` after the stamps were last set.
    void runAfter(uint32_t ms)
    {
        // The clock only adds up: a second runAfter in the same test counts from the time the
        // first one left.
        vapWorld.nowMs += ms;
        zel_calibrate(device_.get());
    }

    ZelDevice& device() { return *device_; }

    HalState hal_{};
    std::unique_ptr<ZelDevice> device_;
};

TEST_F(Calibration, ThePeriodFollowsTheNoiseImmunityAndTheCalibrationState)
{
    struct Case {
        uint32_t ani;
        uint32_t done;
        uint32_t period;
    };
    // A nonzero noise immunity word decides alone, so {1, 1} still gives 100. Without it, the
    // period is 1000 until the calibration is done and 30000 afterwards.
    const Case cases[] = {{1, 0, 100}, {1, 1, 100}, {0, 0, 1000}, {0, 1, 30000}};
    for (const Case& c : cases) {
        vapWorld.aniWord = c.ani;
        device().calibration.done = c.done;
        EXPECT_EQ(zel_calibrate_period(device()), c.period) << c.ani << c.done;
    }
}

TEST_F(Calibration, AGainChangeRunsAFullResetBeforeTheCalibrationOfTheSameRun)
{
    zel_calibrate_start(&device());
    cal.rfGainState = 2;
    cal.doneAnswer = 1;
    runAfter(calLongIntervalMs);
    EXPECT_EQ(vapWorld.calls, (std::vector<std::string>{"rf gain", "full reset", "long cal"}));
    EXPECT_EQ(device().calibration.done, 1u);
    EXPECT_EQ(device().calibration.runs, 1u);
    EXPECT_EQ(device().calibration.rfGainChanges, 1u);
    EXPECT_EQ(device().radio.noiseFloor, -95);  // taken after a long calibration
    EXPECT_EQ(vapWorld.timerPeriods.back(), calLongIntervalMs);
    EXPECT_EQ(vapWorld.wakeDepth, 0u);
}

TEST_F(Calibration, AFailedCalibrationIsCountedAndItsAnswerKept)
{
    zel_calibrate_start(&device());
    // doneAnswer stays 0 from SetUp, so the calibration is still not done and the timer comes back
    // after the short interval.
    cal.calibrationOk = false;
    runAfter(calShortIntervalMs);
    EXPECT_EQ(vapWorld.calls, (std::vector<std::string>{"rf gain", "short cal"}));
    EXPECT_EQ(device().calibration.failures, 1u);
    EXPECT_EQ(vapWorld.timerPeriods.back(), calShortIntervalMs);
}

TEST_F(Calibration, ADoneCalibrationIsOnlyCheckedForValidityEveryTwentyMinutes)
{
    zel_calibrate_start(&device());
    // Marked done by hand: after one short interval no validity check is due yet, so the run
    // reaches none of the recording methods.
    device().calibration.done = 1;
    runAfter(calShortIntervalMs);
    EXPECT_TRUE(vapWorld.calls.empty());
    cal.validAnswer = 0;
    runAfter(calValidityIntervalMs);
    // The check found the calibration stale; the long one is due as well.
    EXPECT_EQ(vapWorld.calls, (std::vector<std::string>{"validity", "rf gain", "long cal"}));
}

TEST_F(Calibration, NothingRunsDuringAScanButTheTimerComesBack)
{
    vapWorld.aniWord = 1;
    zel_calibrate_start(&device());
    device().flags.set(DevFlag::Scanning);
    runAfter(calLongIntervalMs);
    EXPECT_TRUE(vapWorld.calls.empty());
    // The scan is noticed before the chip is woken, not merely before the first HAL call.
    EXPECT_EQ(vapWorld.wakeEntries, 0u);
    EXPECT_EQ(vapWorld.timerPeriods.back(), calAniIntervalMs);
    device().flags.clear(DevFlag::Scanning);
    runAfter(calAniIntervalMs);
    EXPECT_EQ(vapWorld.calls.front(), "ani");
}

} // namespace
} // namespace zel::test
