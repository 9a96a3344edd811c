// Forced PPM over a HAL double that records the capture and force calls, fed
// frames the way the receive completion feeds them, with its one-second tick on
// the bench's virtual clock.

#include "common/lmac/device/force_ppm.h"

#include <array>
#include <memory>
#include <vector>

#include "common/lmac/device/core/attach_params.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/hal/hal.h"
#include "common/lmac/hal/rx_desc.h"
#include "ndis/os/nbuf.h"
#include "tests/ndis/os/adapter_bench.h"

namespace zel::test {
namespace {


struct PpmHal {
    HalState state{};  // first: the methods get this address
    bool capability = true;
    uint32_t tsf = 0x1000;
    uint32_t nextTrigger = 0x2000;  // what arming the capture answers
    // Polled through ppmGetTrigger: while it is 0 an armed machine stays Armed whatever frame
    // comes in.
    uint32_t captureDone = 0;
    // One byte per chain with chain 0 lowest, the same packing as Frame::chains, so equal words
    // mean equal values on all three chains.
    uint32_t reading = 0x303030;
    unsigned arms = 0;
    unsigned forces = 0;
    unsigned unforces = 0;
};
PpmHal& of(HalState* hal) { return *reinterpret_cast<PpmHal*>(hal); }

using Mac = std::array<uint8_t, 6>;
// The enabled and the device's BSSID differ on purpose. An armed machine matches addr3 against the
// one the station passed with the enable, a searching one against radio.bssid, and equal addresses
// would hide a mix-up.
constexpr Mac enableBssid{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
constexpr Mac deviceBssid{0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
constexpr Mac otherBssid{0x02, 0x01, 0x01, 0x01, 0x01, 0x01};

// First byte of an 802.11 header: the frame type sits in bits 2 and 3, giving 0x00, 0x04 and 0x08
// with subtype 0.
constexpr uint8_t typeManagement = 0x00;
constexpr uint8_t typeControl = 0x04;
constexpr uint8_t typeData = 0x08;

// One received frame and the status the receive completion hands with it.
struct Frame {
    uint8_t type = typeData;
    Mac addr3 = enableBssid;
    uint32_t flag = 0;
    uint32_t stamp = 0x3000;
    uint32_t chains = 0x303030;
    bool flagged = false;
};

class ForcePpm : public AdapterBench {
protected:
    void SetUp() override
    {
        AdapterBench::SetUp();
        os->stateFlags.set(AdapterState::TimersMayRun | AdapterState::TimersInitialised);
        ASSERT_EQ(zelCommonThreadStart(*adapter), 0);
        hal_ = std::make_unique<PpmHal>();
        HalMethodTable& m = hal_->state.methods;
        // Any capability other than ForcePpm is refused, and a test can withdraw that one too
        // through the capability field.
        m.getCapability = [](HalState* h, HalCap id, uint32_t, uint32_t*) -> uint32_t {
            return id == HalCap::ForcePpm && of(h).capability ? HAL_OK : HAL_ENOTSUPP;
        };
        m.getTsf32 = [](HalState* h) -> uint32_t { return of(h).tsf; };
        // The comma expression counts the call and then returns nextTrigger, which the module
        // keeps as its triggerTime.
        m.ppmArmTrigger = [](HalState* h) -> uint32_t { return ++of(h).arms, of(h).nextTrigger; };
        m.ppmGetTrigger = [](HalState* h) -> uint32_t { return of(h).captureDone; };
        m.getPpmReading = [](HalState* h) -> uint32_t { return of(h).reading; };
        m.ppmForce = [](HalState* h) -> uint32_t { return ++of(h).forces, 1; };
        m.ppmUnForce = [](HalState* h) { ++of(h).unforces; };
        device_ = std::make_unique<ZelDevice>();
        device_->os = os;
        device_->hal = &hal_->state;
        // Mask 7 puts all three chains in use, so by default all three bytes of a reading take
        // part in the comparison.
        device_->radio.rxChainMask = 7;
        device_->radio.txChainMask = 7;
        std::copy(deviceBssid.begin(), deviceBssid.end(), device_->radio.bssid);
        params.forcePpmConfigured = 1;
    }

    void TearDown() override
    {
        // The timer lives inside device_, so it has to be halted before the device is freed. The
        // base teardown runs in between, while the device and the HAL double still exist.
        zel_halt_force_ppm_module(&ppm());
        AdapterBench::TearDown();
        device_.reset();
        hal_.reset();
    }

    void init() { zel_initialize_force_ppm_module(&ppm(), device_.get(), os, &hal_->state, &params); }
    // Initialised, its timer running and switched on by the station for enableBssid.
    void running()
    {
        init();
        zel_force_ppm_timer_start(&ppm());
        zel_force_ppm_notify(&ppm(), forcePpmEnable, enableBssid.data());
    }

    // Feeds one frame through the receive entry point. The header, frame, buffer and status are
    // locals, so they last just for this call, and the return value must be 0 whatever state the
    // machine is in.
    void receive(const Frame& f)
    {
        std::array<uint8_t, 24> header{};
        header[0] = f.type;
        // addr3 starts at byte 16 of the header: two bytes of frame control, two of duration and
        // two addresses of six bytes come before it.
        std::copy(f.addr3.begin(), f.addr3.end(), header.begin() + 16);
        NBUF_DESC frame{};
        frame.data = header.data();
        nbuf::setSegLen(frame, header.size());
        zel_buf buffer{};
        buffer.frame = &frame;
        HalRxStatus status{};
        status.timestamp = f.stamp;
        // Byte n of the word becomes the value of chain n: 0x313030 gives 0x30 on chains 0 and 1
        // and 0x31 on chain 2.
        for (int chain = 0; chain < 3; ++chain)
            status.rssiCtl[chain] = static_cast<int8_t>(f.chains >> (8 * chain));
        // A flagged frame sets both aggregate bits, meaning that more of the same aggregate
        // follows; an unflagged one clears both.
        status.isAggregate = status.moreAggregate = f.flagged ? 1 : 0;
        EXPECT_EQ(zel_force_ppm_logic(&ppm(), &buffer, f.flag, &status), 0u);
    }

    // Straight into the capture window: armed at 0x2000, the capture complete.
    void armedWithCapture()
    {
        running();
        receive({});
        ASSERT_EQ(ppm().state, PpmState::Armed);
        // Set after the first frame, so that frame does nothing but arm and the next one finds the
        // capture complete.
        hal().captureDone = 1;
    }

    ZelForcePpm& ppm() { return device_->ppm; }
    ZelDevice& device() { return *device_; }
    PpmHal& hal() { return *hal_; }
    ZelDevAttachParams params{};

private:
    std::unique_ptr<PpmHal> hal_;
    std::unique_ptr<ZelDevice> device_;
};

TEST_F(ForcePpm, AMatchingFrameOfTheBssForcesTheCorrectionAndTheHoldThenLetsItArmAgain)
{
    armedWithCapture();
    EXPECT_EQ(ppm().triggerTime, 0x2000u);
    // Stamp 0x3000 is past the trigger at 0x2000 and the chains equal the HAL's reading, so this
    // frame forces the correction.
    receive({});
    EXPECT_EQ(ppm().state, PpmState::Next);
    EXPECT_EQ(hal().forces, 1u);
    EXPECT_EQ(ppm().reading, 0x303030u);
    // This is the HAL's TSF at the time of the match, not the frame's own stamp of 0x3000.
    EXPECT_EQ(ppm().captureSeen, 0x1000u);
    // The frame after the forced one moves Next to Idle and starts the hold; it does not force
    // again.
    receive({});
    EXPECT_EQ(ppm().state, PpmState::Idle);
    EXPECT_EQ(ppm().holding, 1);

    // Holding for the 2 s default: frames change nothing until two ticks passed.
    zelsim::advanceMs(1500);
    receive({});
    EXPECT_EQ(ppm().state, PpmState::Idle);
    // The clock now stands at 2.5 s. The ticks at 1 s and 2 s have both run and used up the hold,
    // whereas at 1.5 s just one had.
    zelsim::advanceMs(1000);
    EXPECT_EQ(ppm().holding, 0);
    const unsigned arms = hal().arms;
    receive({});
    EXPECT_EQ(ppm().state, PpmState::Armed);
    EXPECT_EQ(hal().arms, arms + 1);
    EXPECT_EQ(hal().forces, 1u);
}

TEST_F(ForcePpm, TheReceiveStateMachine)
{
    enum class Bss { Enable, Device, Other };
    struct Case {
        const char* what;
        PpmState from;
        uint32_t captureDone;
        bool same;
        uint32_t stamp;       // against a trigger time of 0x2000 and a capture seen at 0x1000
        uint8_t type;
        Bss bss;
        uint32_t flag;
        bool flagged;
        PpmState to;
        unsigned arms;
        unsigned forces;
    } cases[] = {
        {"armed, capture pending", PpmState::Armed, 0, true, 0x3000, typeData, Bss::Enable, 0, false, PpmState::Armed, 0, 0},
        {"armed, data of the BSS", PpmState::Armed, 1, true, 0x3000, typeData, Bss::Enable, 0, false, PpmState::Next, 0, 1},
        {"armed, management of the BSS", PpmState::Armed, 1, true, 0x2000, typeManagement, Bss::Enable, 0, false, PpmState::Next, 0, 1},
        {"armed, another BSS", PpmState::Armed, 1, true, 0x3000, typeData, Bss::Other, 0, false, PpmState::Armed, 1, 0},
        {"armed, the device's BSSID is not the one enabled", PpmState::Armed, 1, true, 0x3000, typeData, Bss::Device, 0, false, PpmState::Armed, 1, 0},
        {"armed, a control frame", PpmState::Armed, 1, true, 0x3000, typeControl, Bss::Enable, 0, false, PpmState::Armed, 1, 0},
        {"armed, a flag", PpmState::Armed, 1, true, 0x3000, typeData, Bss::Enable, 1, false, PpmState::Armed, 1, 0},
        {"armed, other values", PpmState::Armed, 1, false, 0x3000, typeData, Bss::Enable, 0, false, PpmState::Search, 0, 0},
        {"armed, before the trigger", PpmState::Armed, 1, true, 0x1FFF, typeData, Bss::Enable, 0, false, PpmState::Search, 0, 0},
        {"armed, flagged", PpmState::Armed, 1, true, 0x3000, typeData, Bss::Enable, 0, true, PpmState::Search, 0, 0},
        {"search, data of the device's BSS", PpmState::Search, 0, true, 0x3000, typeData, Bss::Device, 0, false, PpmState::Next, 0, 1},
        {"search, the enabled BSSID is not the device's", PpmState::Search, 0, true, 0x3000, typeData, Bss::Enable, 0, false, PpmState::Armed, 1, 0},
        {"search, past the window", PpmState::Search, 0, false, 0x1000 + 0x3000, typeData, Bss::Device, 0, false, PpmState::Armed, 1, 0},
        {"search, inside the window", PpmState::Search, 0, false, 0x1000 + 0x2FFF, typeData, Bss::Device, 0, false, PpmState::Search, 0, 0},
        {"search, past the window but flagged", PpmState::Search, 0, false, 0x8000, typeData, Bss::Device, 0, true, PpmState::Search, 0, 0},
        {"next", PpmState::Next, 0, true, 0x3000, typeData, Bss::Enable, 0, false, PpmState::Idle, 0, 0},
        {"idle, not holding", PpmState::Idle, 0, true, 0x3000, typeData, Bss::Enable, 0, false, PpmState::Armed, 1, 0},
        {"scan", PpmState::Scan, 0, true, 0x3000, typeData, Bss::Enable, 0, false, PpmState::Init, 0, 0},
    };
    // The module is started once for the whole table; the loop below puts back the fields a case
    // depends on, so the order of the rows does not matter.
    running();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ppm().state = c.from;
        // An armed frame counts from the trigger on: stamp 0x2000 matches and 0x1FFF does not. A
        // searching one is measured from captureSeen: 0x4000 is 0x3000 later and arms again,
        // 0x3FFF is 0x2FFF later and keeps searching.
        ppm().triggerTime = 0x2000;
        ppm().captureSeen = 0x1000;
        ppm().reading = 0x303030;
        // The step from Next to Idle starts a hold, which would keep the following "idle, not
        // holding" row from arming.
        ppm().holding = 0;
        hal().captureDone = c.captureDone;
        // Zeroed for each row because the table gives the calls made by one frame, not a running
        // total.
        hal().arms = hal().forces = 0;
        const Mac addr3 = c.bss == Bss::Enable ? enableBssid : c.bss == Bss::Device ? deviceBssid : otherBssid;
        // The differing word 0x313030 is off by one on chain 2 alone, which is enough to count as
        // other values with all chains in use.
        receive({.type = c.type, .addr3 = addr3, .flag = c.flag, .stamp = c.stamp,
                 .chains = c.same ? 0x303030u : 0x313030u, .flagged = c.flagged});
        EXPECT_EQ(ppm().state, c.to);
        EXPECT_EQ(hal().arms, c.arms);
        EXPECT_EQ(hal().forces, c.forces);
    }
}

// A chain counts if either mask has it: with 3/5 and 5/1 the top bytes 0x12 and 0xAB make the
// values differ, although one of the two masks lacks chain 2. The rows 2/2 and 6/7 carry identical
// words and still do not match; in both, the receive mask lacks chain 0.
TEST_F(ForcePpm, ValuesCompareOnlyOnTheChainsInUse)
{
    struct Case {
        uint8_t rx, tx;
        uint32_t chains, reading;
        bool same;
    } cases[] = {
        {1, 1, 0x123456, 0xAB0056, true},  {3, 3, 0x123456, 0xAB0056, false}, {3, 3, 0x123456, 0xAB3456, true},
        {3, 5, 0x123456, 0xAB3456, false}, {5, 1, 0x123456, 0xAB3456, false}, {5, 1, 0x123456, 0x123456, true},
        {7, 7, 0x123456, 0x123456, true},  {7, 7, 0x123456, 0x133456, false}, {2, 2, 0x123456, 0x123456, false},
        {6, 7, 0x123456, 0x123456, false},
    };
    armedWithCapture();
    for (const Case& c : cases) {
        // Each frame leaves the machine in Next or Search, so it is armed again by hand. The
        // completed capture stays set from armedWithCapture.
        ppm().state = PpmState::Armed;
        device().radio.rxChainMask = c.rx;
        device().radio.txChainMask = c.tx;
        // The armed step takes its reading from the HAL, so the case's value goes there and not
        // into ppm().reading.
        hal().reading = c.reading;
        // Type, BSSID and stamp keep their matching defaults, which leaves the chain values alone
        // to decide between Next and Search.
        receive({.chains = c.chains});
        EXPECT_EQ(ppm().state, c.same ? PpmState::Next : PpmState::Search)
            << int(c.rx) << "/" << int(c.tx) << std::hex << " " << c.chains << " " << c.reading;
    }
}

// The order follows the 32-bit difference stamp - trigger: 0x10 - 0xFFFFFFF0 wraps to 0x20 and is
// after, 0x10 - 0x20 gives 0xFFFFFFF0 and is before. The last two rows both give 0x7FFFFFFF, the
// largest difference that still counts as after, and equal stamps count as after too.
TEST_F(ForcePpm, TimeStampsCompareInWrapAroundOrder)
{
    struct Case {
        uint32_t stamp, trigger;
        bool after;
    } cases[] = {
        {0x00000010, 0x00000020, false},
        {0x00000010, 0xFFFFFFF0, true},
        {0xFFFFFFF0, 0x00000010, false},
        {0x00000020, 0x00000020, true},
        {0x8000000F, 0x00000010, true},   // just under half the range ahead
        {0x00000010, 0x80000011, true},   // the same, across the wrap
    };
    armedWithCapture();
    for (const Case& c : cases) {
        ppm().state = PpmState::Armed;
        hal().nextTrigger = c.trigger;
        ppm().triggerTime = c.trigger;
        // The chain values default to the HAL's reading, so a result of Search can come from the
        // time stamp alone.
        receive({.stamp = c.stamp});
        EXPECT_EQ(ppm().state, c.after ? PpmState::Next : PpmState::Search) << std::hex << c.stamp << " " << c.trigger;
    }
}

TEST_F(ForcePpm, TwentySecondsWithoutFramesReleaseTheCorrection)
{
    armedWithCapture();
    receive({});
    ASSERT_EQ(ppm().state, PpmState::Next);
    // Earlier steps may have released the correction as well, so the test compares against this
    // count and not against zero.
    const unsigned released = hal().unforces;
    // A frame in between starts the count again.
    zelsim::advanceMs(10'500);
    receive({});
    // The tick after the frame only takes note of it; twenty more find nothing.
    zelsim::advanceMs(20'000);
    // The clock stands at 30.5 s. The tick at 11 s noted the frame of 10.5 s and those from 12 s
    // to 30 s make nineteen empty ones. Had the frame not restarted the count, the release would
    // have come at 21 s.
    EXPECT_EQ(hal().unforces, released);
    EXPECT_EQ(ppm().state, PpmState::Idle);
    // Brings the tick at 31 s, the twentieth empty one, which releases the correction and forgets
    // the reading.
    zelsim::advanceMs(1'000);
    EXPECT_EQ(hal().unforces, released + 1);
    EXPECT_EQ(ppm().state, PpmState::Init);
    EXPECT_EQ(ppm().reading, forcePpmNoReading);
    EXPECT_EQ(ppm().holding, 0);
}

TEST_F(ForcePpm, TheAttachHoldWordSetsTheHoldInWholeTicks)
{
    // Has to be set before armedWithCapture, which initialises the module from params. 5'000 gives
    // five one-second ticks in place of the default two.
    params.word = 5'000;
    armedWithCapture();
    receive({});
    receive({});
    ASSERT_EQ(ppm().holding, 1);
    // Four ticks have run at 4.5 s, so the hold is still on; the fifth, at 5 s, ends it.
    zelsim::advanceMs(4'500);
    EXPECT_EQ(ppm().holding, 1);
    zelsim::advanceMs(1'000);
    EXPECT_EQ(ppm().holding, 0);
}

TEST_F(ForcePpm, StationEventsSwitchTheMachineOnOffAndAsideForAReset)
{
    running();
    receive({});
    EXPECT_EQ(ppm().state, PpmState::Armed);

    const unsigned released = hal().unforces;
    // Suspending releases the correction at once and returns the machine to Init, where frames arm
    // nothing until the resume. The BSSID is kept, since the resume passes none and the next frame
    // still arms.
    zel_force_ppm_notify(&ppm(), forcePpmSuspend, nullptr);
    EXPECT_EQ(hal().unforces, released + 1);
    EXPECT_EQ(ppm().state, PpmState::Init);
    receive({});
    EXPECT_EQ(ppm().state, PpmState::Init);
    zel_force_ppm_notify(&ppm(), forcePpmResume, nullptr);
    receive({});
    EXPECT_EQ(ppm().state, PpmState::Armed);

    // Unknown events change nothing.
    zel_force_ppm_notify(&ppm(), 9, otherBssid.data());
    EXPECT_EQ(ppm().state, PpmState::Armed);
    EXPECT_TRUE(std::equal(enableBssid.begin(), enableBssid.end(), ppm().bssid));

    zel_force_ppm_notify(&ppm(), forcePpmDisable, nullptr);
    EXPECT_EQ(ppm().state, PpmState::Init);
    EXPECT_EQ(ppm().stationEnabled, 0u);
    // Byte 1 of the enabled BSSID was 0x11, so a zero here shows that the address was wiped.
    EXPECT_EQ(ppm().bssid[1], 0);
    receive({});
    EXPECT_EQ(ppm().state, PpmState::Init);
    // Switched off, no tick ages it either.
    const unsigned after = hal().unforces;
    // 25 s is longer than the twenty empty ticks that would release the correction if the module
    // were still switched on.
    zelsim::advanceMs(25'000);
    EXPECT_EQ(hal().unforces, after);
}

TEST_F(ForcePpm, AFrameThatWaitedForTheLockBehindADisableArmsNothing)
{
    running();
    // The station's disable gets the lock first, while the frame is on its way in.
    zelsim::onSwitchPoint([block = &ppm()] {
        ZelForcePpm* const station = block;  // the observer itself ends with the next line
        // Taken out before the notification, so that a switch point passed inside it does not run
        // the observer again.
        zelsim::onSwitchPoint({});
        zel_force_ppm_notify(station, forcePpmDisable, nullptr);
    });
    receive({});
    // Clears the observer even if the frame reached no switch point, because it holds a pointer
    // into this test's device.
    zelsim::onSwitchPoint({});
    EXPECT_EQ(ppm().stationEnabled, 0u);
    EXPECT_EQ(ppm().state, PpmState::Init);
    // The frame started while the station was still enabled. That no capture was armed shows the
    // decision is taken from the state found once the lock is held.
    EXPECT_EQ(hal().arms, 0u);
}

TEST_F(ForcePpm, AStopHaltsTheTickAndTheNextOpenArmsItAgain)
{
    running();
    zel_halt_force_ppm_module(&ppm());
    // Halting stops the timer but leaves the module enabled, which is what lets the later start
    // arm it again without another initialisation.
    EXPECT_EQ(ppm().enabled, 1);
    EXPECT_FALSE(zel_timer_running(ppm().timer));
    // The station's notifications still count while the device is stopped.
    zel_force_ppm_notify(&ppm(), forcePpmSuspend, nullptr);
    EXPECT_EQ(ppm().suspended, 1u);
    zel_force_ppm_notify(&ppm(), forcePpmResume, nullptr);

    zel_force_ppm_timer_start(&ppm());
    EXPECT_TRUE(zel_timer_running(ppm().timer));
    // What the station enabled before the stop still holds.
    receive({});
    EXPECT_EQ(ppm().state, PpmState::Armed);
    const unsigned released = hal().unforces;
    // The first tick after the restart notes the frame and the next twenty find none, so the
    // release falls at 21 s and happens once.
    zelsim::advanceMs(21'500);
    EXPECT_EQ(hal().unforces, released + 1);

    // A second open does not arm the running timer twice.
    zel_force_ppm_timer_start(&ppm());
    EXPECT_TRUE(zel_timer_running(ppm().timer));
}

TEST_F(ForcePpm, WithoutTheHalCapabilityOrTheAttachSwitchNothingRuns)
{
    struct Case {
        bool configured, capability;
        // With the capability but no attach switch, initialising releases the correction once;
        // without the capability the HAL is not called for it.
        unsigned unforcesAtAttach;
    } cases[] = {{false, true, 1}, {true, false, 0}};
    for (const Case& c : cases) {
        // Starts from a blank record, so nothing the previous case left behind can pass for a
        // result of this one.
        ppm() = {};
        hal().unforces = 0;
        params.forcePpmConfigured = c.configured ? 1 : 0;
        hal().capability = c.capability;
        init();
        EXPECT_EQ(hal().unforces, c.unforcesAtAttach);
        // Start, enable and a matching frame are all tried, since each of them would otherwise
        // leave a mark in the fields checked below.
        zel_force_ppm_timer_start(&ppm());
        zel_force_ppm_notify(&ppm(), forcePpmEnable, enableBssid.data());
        receive({});
        EXPECT_EQ(ppm().enabled, 0);
        EXPECT_EQ(ppm().stationEnabled, 0u);
        EXPECT_FALSE(zel_timer_running(ppm().timer));
        EXPECT_EQ(hal().arms, 0u);
    }
}

} // namespace
} // namespace zel::test
