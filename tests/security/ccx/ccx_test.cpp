// The Cisco extensions' context: attach and detach with what the measurements
// left in it, the CCX timer and its callback, and the settings and accessors.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/lmac/device/glue/glue.h"
#include "common/lmac/device/stats.h"
#include "ndis/adapter.h"
#include "ndis/os/os_memory.h"
#include "security/ccx/ccx.h"
#include "security/ccx/ccx_info.h"
#include "security/ccx/measurement.h"
#include "tests/base/rules_double.h"

namespace zel {
namespace {

// Runs the CCX context against doubles of the allocator, the OS timer, the cycle counter and the
// measurement engine. The doubles take their answers from one shared world and record there what
// the code under test did. A test must therefore reset world before it attaches, since attaching
// already allocates, reads the counter and sets up the timer. The fixture attaches before each
// test and detaches after it, and then expects every block to have been given back. What a test
// hangs on the context has to come from osMemAlloc, or that balance would not hold.
struct CcxWorld {
    int liveAllocations = 0;
    uint32_t failAllocationsFrom = UINT32_MAX;
    uint32_t allocations = 0;
    bool failTimerInit = false;
    std::vector<uint32_t> cycleReads;  // answers of successive reads
    size_t cycleRead = 0;
    OsTimerCallback timerCallback = nullptr;
    int cancels = 0;
    int timerFrees = 0;
    int channelGoResult = 0;
    std::vector<std::string> engine;  // what the timer handed to the measurement engine
};
CcxWorld world;

} // namespace

void* osMemAlloc(uint32_t size)
{
    // Counts attempts from 0, failed ones included: a limit of 0 fails the first allocation and
    // all later ones, and UINT32_MAX lets them through.
    if (world.allocations++ >= world.failAllocationsFrom)
        return nullptr;
    ++world.liveAllocations;
    void* p = std::malloc(size);
    // A non-zero fill exposes code that takes fresh memory to be zeroed.
    std::memset(p, 0xCD, size);
    return p;
}
void osMemFree(void* p, uint32_t)
{
    // Counts down for a null pointer too, so a needless free shows up as a negative balance.
    --world.liveAllocations;
    std::free(p);
}
void devMibCycleCountsGet(DevGlueHandle*, ZelMibCycleCounts* out)
{
    // Once the listed answers are used up, further reads give 0.
    out->cycles = world.cycleRead < world.cycleReads.size() ? world.cycleReads[world.cycleRead++] : 0;
}
int osTimerInit(WLAN_DEV_INFO&, OS_TIMER& timer, OsTimerCallback callback, bool)
{
    world.timerCallback = callback;
    if (world.failTimerInit)
        return -1;
    // Any non-null value marks the timer as set up; osTimerFree tests it, and the doubles never
    // follow it.
    timer.ndisTimer = reinterpret_cast<NDIS_MINIPORT_TIMER*>(&timer);
    return 0;
}
bool osTimerCancel(OS_TIMER&)
{
    ++world.cancels;
    return false;
}
int osTimerFree(OS_TIMER& timer)
{
    // Only a timer that is still set up is counted, so freeing one twice adds 1, not 2.
    if (timer.ndisTimer)
        ++world.timerFrees;
    timer.ndisTimer = nullptr;
    return 0;
}
// Logs resumed as it stands at the call, which shows that the flag was set before the run and not
// after it.
void ccxMeasRun(WLAN_DEV_INFO&, CCX_MEAS_REQUEST* r) { world.engine.push_back("run resumed=" + std::to_string(r->resumed)); }
void ccxMeasCheck(WLAN_DEV_INFO&, CCX_MEAS_REQUEST*, uint32_t abort)
{
    world.engine.push_back("check " + std::to_string(abort));
}
void ccxMeasStep(WLAN_DEV_INFO&) { world.engine.push_back("step"); }
int ccxMeasChannelGo(WLAN_DEV_INFO&, uint16_t channel, uint32_t durationMs)
{
    world.engine.push_back("go " + std::to_string(channel) + "/" + std::to_string(durationMs));
    return world.channelGoResult;
}

namespace {

class Ccx : public testing::Test {
protected:
    void SetUp() override
    {
        world = {};
        // Two different readings make the counter pass as running.
        world.cycleReads = {100, 250};
        ASSERT_EQ(ccxAttach(*adapter), 0);
    }
    void TearDown() override
    {
        // Some tests have detached already, so this relies on a second detach doing nothing.
        ccxDetach(*adapter);
        EXPECT_EQ(world.liveAllocations, 0);
    }
    CCX_INFO& ccx() { return *adapter->pCcxInfo; }

    // An active request with `items` items, as the engine schedules one.
    CCX_MEAS_REQUEST* activeRequest(int items)
    {
        auto* r = static_cast<CCX_MEAS_REQUEST*>(osMemAlloc(sizeof(CCX_MEAS_REQUEST)));
        // The allocator fills with 0xCD, so without this firstItem would be a wild pointer and the
        // list built below would have no end.
        std::memset(r, 0, sizeof(*r));
        r->lastItem = r;
        // Each item goes in at the front, and the first one added keeps the null next that ends
        // the list. lastItem stays at the request itself.
        for (int i = 0; i < items; ++i) {
            auto* item = static_cast<CCX_MEAS_ITEM*>(osMemAlloc(sizeof(CCX_MEAS_ITEM)));
            std::memset(item, 0, sizeof(*item));
            item->next = r->firstItem;
            r->firstItem = item;
        }
        ccx().activeRequest = r;
        return r;
    }

    std::unique_ptr<WLAN_DEV_INFO> adapter = std::make_unique<WLAN_DEV_INFO>();
};

TEST_F(Ccx, AttachAnnouncesVersion5AndTestsTheCycleCounter)
{
    EXPECT_EQ(ccx().version, 5);
    EXPECT_EQ(ccx().cycleCounterRunning, 1);
    EXPECT_EQ(ccx().apListReceived, 0);
    EXPECT_EQ(ccx().activeRequest, nullptr);
    EXPECT_EQ(world.timerCallback, &ccxTimerCb);

    WLAN_DEV_INFO still{};
    // Equal readings stand for a counter that does not move. The read index goes back to 0 so that
    // the new list is read from its start.
    world.cycleReads = {7, 7};
    world.cycleRead = 0;
    ASSERT_EQ(ccxAttach(still), 0);
    EXPECT_EQ(still.pCcxInfo->cycleCounterRunning, 0);
    // The fixture only detaches its own adapter; left attached, this context would upset the
    // balance in TearDown.
    ccxDetach(still);
    EXPECT_EQ(still.pCcxInfo, nullptr);
}

TEST(CcxAttach, FailsCleanlyWithoutMemory)
{
    world = {};
    WLAN_DEV_INFO adapter{};
    world.failAllocationsFrom = 0;
    EXPECT_EQ(ccxAttach(adapter), -1);
    // Now the allocation succeeds and the timer fails, so attach has a context to give back before
    // it returns -1.
    world.failAllocationsFrom = UINT32_MAX;
    world.failTimerInit = true;
    EXPECT_EQ(ccxAttach(adapter), -1);
    EXPECT_EQ(adapter.pCcxInfo, nullptr);
    EXPECT_EQ(world.liveAllocations, 0);

    // Every entry tolerates the missing context.
    EXPECT_EQ(ccxTimerInit(adapter), -1);
    EXPECT_EQ(ccxTimerFree(adapter), -1);
    ccxTimerCancel(adapter);
    ccxDetach(adapter);
    ccxFlagSet(adapter, 1);
    EXPECT_EQ(ccxFlagGet(adapter), 0);
    EXPECT_EQ(ccxProfileFlag1Get(adapter), 0u);
    ccxAssocStatusSet(nullptr, 1);
    // Cancelling without a context must not reach the OS timer.
    EXPECT_EQ(world.cancels, 0);
}

TEST_F(Ccx, DetachFreesTheRequestItsItemsAndBothTablesOnce)
{
    activeRequest(3);
    ccx().frameTable = static_cast<CCX_FRAME_ROW*>(osMemAlloc(sizeof(CCX_FRAME_ROW) * ccxFrameTableRows));
    ccx().frameRowCount = 5;
    ccx().beaconTable = static_cast<CCX_BEACON_ROW*>(osMemAlloc(sizeof(CCX_BEACON_ROW) * ccxBeaconTableRows));
    // Detach looks at rows past the count as well, so each ieCopy must be null or a real block;
    // the 0xCD fill would be taken for a pointer and freed.
    std::memset(ccx().beaconTable, 0, sizeof(CCX_BEACON_ROW) * ccxBeaconTableRows);
    ccx().beaconRowCount = 1;
    ccx().beaconTable[0].ieCopy = static_cast<uint8_t*>(osMemAlloc(ccxBeaconIeCopyBytes));
    // A row beyond the count may still hold its copy.
    ccx().beaconTable[ccxBeaconTableRows - 1].ieCopy = static_cast<uint8_t*>(osMemAlloc(ccxBeaconIeCopyBytes));
    // This flag lives in the adapter and outlasts the context, so detach has to clear it
    // separately.
    adapter->ccxBusy.beaconMeas = 1;

    ccxDetach(*adapter);
    EXPECT_EQ(adapter->pCcxInfo, nullptr);
    EXPECT_EQ(adapter->ccxBusy.beaconMeas, 0);
    // Nine blocks are back: the context, the request, its three items, two tables and two copies.
    EXPECT_EQ(world.liveAllocations, 0);
    EXPECT_EQ(world.timerFrees, 1);  // the timer had not been freed with the adapter's
    ccxDetach(*adapter);             // a second detach finds nothing
}

TEST_F(Ccx, ReportTableFreeLeavesAnEmptyTable)
{
    ccx().beaconTable = static_cast<CCX_BEACON_ROW*>(osMemAlloc(sizeof(CCX_BEACON_ROW) * ccxBeaconTableRows));
    std::memset(ccx().beaconTable, 0, sizeof(CCX_BEACON_ROW) * ccxBeaconTableRows);
    ccx().beaconTable[3].ieCopy = static_cast<uint8_t*>(osMemAlloc(ccxBeaconIeCopyBytes));
    ccx().beaconRowCount = 4;
    ccxReportTableFree(*adapter);
    EXPECT_EQ(ccx().beaconTable, nullptr);
    EXPECT_EQ(ccx().beaconRowCount, 0u);
    EXPECT_EQ(world.liveAllocations, 1);  // only the context
    ccxReportTableFree(*adapter);
}

TEST_F(Ccx, TimerCallbackActsOnTheRequestsTimerState)
{
    ccx().pendingChannel = 36;
    ccx().pendingDuration = 50;
    // For RetryChannel the result of the channel change decides: 0 runs the request at once, a
    // positive value such as 23 calls nothing more, and -1 moves on with a step.
    const struct {
        MeasTimerState state;
        int channelGo;
        std::vector<std::string> engine;
    } cases[] = {
        {MeasTimerState::None, 0, {}},
        {MeasTimerState::Run, 0, {"run resumed=1"}},
        {MeasTimerState::RetryChannel, 0, {"go 36/50", "run resumed=1"}},
        {MeasTimerState::RetryChannel, 23, {"go 36/50"}},
        {MeasTimerState::RetryChannel, -1, {"go 36/50", "step"}},
        {MeasTimerState::Check, 0, {"check 0"}},
    };
    CCX_MEAS_REQUEST* r = activeRequest(0);
    for (const auto& c : cases) {
        world.engine.clear();
        world.channelGoResult = c.channelGo;
        // One request serves all cases, so a flag left at 1 by an earlier pass would hide a
        // callback that fails to set it.
        r->resumed = 0;
        r->timerState = c.state;
        ccxTimerCb(adapter.get());
        EXPECT_EQ(world.engine, c.engine) << static_cast<int>(c.state) << "/" << c.channelGo;
        // The callback uses the state up, whatever the channel change returned.
        EXPECT_EQ(r->timerState, MeasTimerState::None);
    }

    r->timerState = MeasTimerState::Check;
    ccxTimerCancel(*adapter);
    EXPECT_EQ(r->timerState, MeasTimerState::None);
    EXPECT_EQ(world.cancels, 1);
    EXPECT_EQ(ccxTimerFree(*adapter), 0);
    EXPECT_EQ(world.timerFrees, 1);

    // Without a request the callback does nothing.
    ccxDetach(*adapter);
    world.engine.clear();
    ccxTimerCb(adapter.get());
    EXPECT_TRUE(world.engine.empty());
}

TEST_F(Ccx, PreferredAccessPointsKeepTheNonZeroOnesInOrder)
{
    // Entry 0 stays all zero and is skipped. Entries 1 to 4 move up to places 0 to 3, and entry 5
    // is dropped because four are kept.
    uint8_t list[6][6] = {};
    list[1][5] = 1;
    list[2][5] = 2;
    list[3][5] = 3;
    list[4][5] = 4;
    list[5][5] = 5;
    ccxPreferredApListSet(*adapter, 6, list);
    EXPECT_EQ(ccx().preferredApCount, 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ccx().preferredAps[i][5], i + 1);

    // A list of zeroes also wipes the entries stored before, not just their count.
    const uint8_t none[4][6] = {};
    ccxPreferredApListSet(*adapter, 4, none);
    EXPECT_EQ(ccx().preferredApCount, 0u);
    EXPECT_EQ(ccx().preferredAps[0][5], 0);
}

TEST_F(Ccx, SettingsAndAccessors)
{
    ccxModeSet(*adapter, 0);
    EXPECT_EQ(ccxModeCheck(*adapter), -1);
    ccxModeSet(*adapter, 1);
    EXPECT_EQ(ccxModeCheck(*adapter), 0);

    ccxProfileFlagsSet(*adapter, 0x102, 0x77);
    EXPECT_EQ(ccxProfileFlag1Get(*adapter), 1u);
    EXPECT_EQ(ccxFrameLogEnabled(*adapter), 1u);
    EXPECT_EQ(ccx().profileValue, 0x77u);
    // With no flags set the value passed along is not kept: 0x77 goes in and profileValue reads 0.
    ccxProfileFlagsSet(*adapter, 0, 0x77);
    EXPECT_EQ(ccxProfileFlag1Get(*adapter), 0u);
    EXPECT_EQ(ccxFrameLogEnabled(*adapter), 0u);
    EXPECT_EQ(ccx().profileValue, 0u);
    // The frame log can be turned on by itself, after the profile flags have switched it off.
    ccxFrameLogEnable(*adapter, 1);
    EXPECT_EQ(ccxFrameLogEnabled(*adapter), 1u);

    ccxFlagSet(*adapter, 1);
    EXPECT_EQ(ccxFlagGet(*adapter), 1);
    ccxAssocStatusSet(adapter.get(), 17);
    EXPECT_EQ(ccx().assocStatus, 17);
    uint32_t version = 0;
    ccxVersionValueGet(&version);
    // This value is separate from the version 5 that attach puts in the context.
    EXPECT_EQ(version, 2u);
}

TEST(CcxStatusToReason, ByLowByte)
{
    // 199 and 204 sit just outside the range 200 to 203 that gives 3. Higher bits are ignored:
    // 0x100 counts as 0 and gives 5, and 0x1CB counts as 0xCB, which is 203, and gives 3.
    const std::pair<uint32_t, uint8_t> cases[] = {{0, 5},   {1, 19},  {2, 0},   {3, 3},     {4, 0},    {199, 0},
                                                  {200, 3}, {203, 3}, {204, 0}, {0x100, 5}, {0x1CB, 3}};
    for (const auto& [code, reason] : cases)
        EXPECT_EQ(ccxStatusToReason(code), reason) << code;
}

} // namespace
} // namespace zel
