// Channel-width management: attach and detach, the configured modes, the width
// taken from a BSS at a join, and the state machine driven by its timer, with the
// device, the node table and the power layer played by the case.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "ndis/os/os_memory.h"
#include "wlan/channel/channel.h"
#include "wlan/channel/cwm.h"
#include "wlan/mlme/mlme.h"
#include "wlan/node/sib.h"
#include "wlan/power/power.h"
#include "wlan/scan/bss_descr.h"

namespace zel {
namespace {

// Shared state behind the replaced functions below: a case sets the inputs, such as
// failAllocation, extBusy or sendRequest, and reads back what the calls recorded. Nothing clears
// it between cases on its own, so a case must assign {} before its first attach.
struct CwmWorld {
    int liveAllocations = 0;
    bool failAllocation = false;
    bool failTimerInit = false;
    OsTimerCallback timerCallback = nullptr;
    std::vector<uint32_t> armed;  // periods of osTimerSet
    int cancels = 0;
    int timerFrees = 0;
    uint32_t extBusy = 0;
    bool awake = true;
    Status sendRequest = Status::Done;
    std::vector<uint32_t> macModes;
    std::vector<std::string> notified;
    int rateUpdates = 0;
    BSSDESCR* current = nullptr;
    SIB* ap = nullptr;
    WLAN_DEV_INFO* owner = nullptr;
};
CwmWorld world;

} // namespace

void* osMemAlloc(uint32_t size)
{
    if (world.failAllocation)
        return nullptr;
    // Counted only once the failure switch has been passed, so a refused allocation leaves the
    // balance at 0.
    ++world.liveAllocations;
    void* p = std::malloc(size);
    // The block is filled with a non-zero pattern, so a field that attach forgets to set shows up
    // as garbage and not as a plausible zero.
    std::memset(p, 0xCD, size);
    return p;
}
void osMemFree(void* p, uint32_t)
{
    // The count drops on every call, so a second free of one block, or a free of null, would make
    // it negative and fail the check for 0 in TearDown.
    --world.liveAllocations;
    std::free(p);
}
int osTimerInit(WLAN_DEV_INFO&, OS_TIMER&, OsTimerCallback callback, bool)
{
    // The callback is kept for comparison only. Nothing here calls it; the cases run cwm_timer
    // themselves.
    world.timerCallback = callback;
    return world.failTimerInit ? -1 : 0;
}
int osTimerSet(OS_TIMER&, uint32_t periodMs, void*, uint32_t)
{
    // Arming only records the period and no time passes, so the length of this list is the number
    // of times the timer was armed.
    world.armed.push_back(periodMs);
    return 0;
}
bool osTimerCancel(OS_TIMER&)
{
    ++world.cancels;
    return true;
}
int osTimerFree(OS_TIMER&)
{
    ++world.timerFrees;
    return 0;
}
BSSDESCR* wlanCurrentBss(WLAN_DEV_INFO&) { return world.current; }
SIB* wlanSibFind(WLAN_DEV_INFO&, const uint8_t* mac)
{
    // A node is found only when both pointers are set and the address is that of the current BSS.
    // Until runDynamic sets them, each lookup gives null.
    return world.ap && world.current && std::memcmp(mac, world.current->bssid, 6) == 0 ? world.ap : nullptr;
}
WLAN_DEV_INFO* wlanSibOwnerFind(const SIB*) { return world.owner; }
uint32_t wlanSibPeerRole(const SIB& node) { return node.peerRole; }
void devNodeRateSetUpdate(DevGlueHandle*, SIB*) { ++world.rateUpdates; }
void devSetMacMode(DevGlueHandle*, ChannelWidth width) { world.macModes.push_back(static_cast<uint32_t>(width)); }
uint32_t devExtBusyGet(DevGlueHandle*) { return world.extBusy; }
bool powerIsAwake(const WLAN_DEV_INFO&) { return world.awake; }
Status powerSendRequest(WLAN_DEV_INFO&) { return world.sendRequest; }
int wlanSendNotifyChanWidth(WLAN_DEV_INFO&, const uint8_t* destination)
{
    // Only the last octet of the address is kept, in decimal: the BSSID ending in 0x0B is recorded
    // as "11".
    world.notified.push_back(std::to_string(destination[5]));
    return 0;
}

namespace {

// The capability bits that let the adapter use 40 MHz; with htCapInfo at 0 the same BSS is no
// longer 40 MHz capable.
constexpr uint16_t adapter40 = 0x0002;

// A 20/40 MHz BSS with the extension channel below and 40 MHz stations allowed.
void make40Bss(BSSDESCR& bss, WLAN_CHANNEL& channel)
{
    channel.frequency = 2437;
    channel.flags = chan::Mode11ng | ChanFlag::Ht40Allowed;
    bss.channel = &channel;
    bss.bssid[5] = 0x0B;
    // Both elements are stored with their header: octet 0 is the element ID, octet 1 the length,
    // and the body starts at octet 2. The cases for an absent element only set the ID to 0.
    bss.htCap[0] = 45;
    bss.htCap[1] = 26;
    bss.htCap[2] = 0x02;  // 20/40 MHz supported
    bss.htInfo[0] = 61;
    bss.htInfo[1] = 22;
    bss.htInfo[3] = 0x03 | 0x04;  // secondary below, any width
}

class Cwm : public testing::Test {
protected:
    void SetUp() override
    {
        // GoogleTest builds a new fixture for each case, but world is global, so counts from the
        // last case would carry over without this reset. It must come before cwm_attach, whose
        // allocation is counted.
        world = {};
        world.owner = adapter.get();
        adapter->htCapInfo = adapter40;
        adapter->activeConfig.radioEnable = 1;
        adapter->pOwnSib = own.get();
        make40Bss(*bss, channel);
        ASSERT_EQ(cwm_attach(*adapter), Status::Done);
    }
    void TearDown() override
    {
        // This may be the second detach, as one case has already detached by itself, so cwm_detach
        // has to accept an adapter with nothing attached.
        cwm_detach(*adapter);
        EXPECT_EQ(world.liveAllocations, 0);
    }

    // Start-up's settings for the dynamic mode, the join and the association.
    void runDynamic()
    {
        adapter->cwmSettings = {.mode = CwmMode::Dynamic, .extOffset = ExtChannelOffset::Below, .extProtMode = 0, .extProtSpacing = 0, .enable = 1,
                                .extBusyThreshold = 30};
        // The settings are written straight into the adapter and take effect through the reset.
        // The width and offset of the BSS are taken after it, and before the machine enters Run,
        // where the timer starts.
        zel_cwm_reset(*adapter);
        world.current = bss.get();
        world.ap = ap.get();
        zel_cwm_setlocalchwidth(*adapter, *bss);
        zel_cwm_setlocalextoff(*adapter, *bss);
        zel_cwm_newstate(*adapter, CwmStaState::Join);
        zel_cwm_newstate(*adapter, CwmStaState::Run);
    }
    // Plays one timer period: sets the busy reading the device will report, then calls the timer
    // function directly with the adapter as its context.
    void tick(uint32_t busy)
    {
        world.extBusy = busy;
        cwm_timer(adapter.get());
    }
    CWM_INFO& cwm() { return *adapter->pCwm; }
    std::array<uint32_t, 4> hw()
    {
        // Prefilled with 9, a value no case expects, so an element that cwm_gethwstate leaves
        // unwritten is noticed. In the cases the first element follows the width and the third the
        // extension offset.
        uint32_t s[4] = {9, 9, 9, 9};
        cwm_gethwstate(*adapter, s);
        return {s[0], s[1], s[2], s[3]};
    }

    std::unique_ptr<WLAN_DEV_INFO> adapter = std::make_unique<WLAN_DEV_INFO>();
    std::unique_ptr<SIB> own = std::make_unique<SIB>();
    std::unique_ptr<SIB> ap = std::make_unique<SIB>();
    std::unique_ptr<BSSDESCR> bss = std::make_unique<BSSDESCR>();
    WLAN_CHANNEL channel{};
};

// Uses no fixture, because SetUp would already have attached successfully.
TEST(CwmAttach, NoMemoryLeavesNothing)
{
    world = {};
    WLAN_DEV_INFO adapter{};
    world.failAllocation = true;
    EXPECT_EQ(cwm_attach(adapter), Status::NoMemory);
    world.failAllocation = false;
    // Now the allocation succeeds and the timer fails, so attach has to give the block back;
    // liveAllocations at 0 below proves it. The status is NoMemory for this failure too.
    world.failTimerInit = true;
    EXPECT_EQ(cwm_attach(adapter), Status::NoMemory);
    EXPECT_FALSE(adapter.pCwm);
    EXPECT_EQ(world.liveAllocations, 0);
    cwm_detach(adapter);  // nothing to free
    EXPECT_EQ(world.timerFrees, 0);
}

TEST_F(Cwm, AttachGivesTheWorkingDefaultsAndDetachFreesTheTimer)
{
    const CwmSettings& s = adapter->cwmSettings;
    EXPECT_EQ(s.mode, CwmMode::Static2040);
    EXPECT_EQ(s.extOffset, ExtChannelOffset::Above);
    EXPECT_EQ(s.extProtMode, 0u);
    EXPECT_EQ(s.extProtSpacing, 1u);
    EXPECT_EQ(s.enable, 1u);
    EXPECT_EQ(s.extBusyThreshold, 30u);
    EXPECT_EQ(world.timerCallback, &cwm_timer);
    EXPECT_EQ(cwm().ac_state, CwmState::ExtClear);
    // The default mode is Static2040, yet the width still reads 20 MHz: attach stores the mode
    // without applying it. The last case sees the width change after the Init state.
    EXPECT_EQ(zel_cwm_getlocalchwidth(*adapter), ChannelWidth::Width20);
    cwm_detach(*adapter);
    EXPECT_EQ(world.timerFrees, 1);
    EXPECT_FALSE(adapter->pCwm);
    // With no state attached the getter still answers, with None.
    EXPECT_EQ(zel_cwm_getextoff(*adapter), ExtChannelOffset::None);
}

TEST_F(Cwm, ConfiguredModes)
{
    // Raw numbers let a row hold a mode that the reset does not accept: 7 ends as mode 0, with no
    // offset and enable cleared. Offset 255 stands for Below; it survives in mode 2 but becomes 0
    // in modes 0 and 1, which stay at 20 MHz. Only mode 1 keeps enable at 1.
    const struct {
        uint32_t mode;
        uint8_t offset;
        uint32_t width, offsetAfter, enable, modeAfter;
        std::array<uint32_t, 4> hw;
    } cases[] = {
        {0, 255, 0, 0, 0, 0, {0, 0, 0, 0}},
        {1, 255, 0, 0, 1, 1, {0, 0, 0, 0}},
        {2, 0, 1, 1, 0, 2, {1, 1, 1, 0}},
        {2, 255, 1, 255, 0, 2, {1, 1, 255, 0}},
        {7, 1, 0, 0, 0, 0, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        adapter->cwmSettings = {.mode = static_cast<CwmMode>(c.mode), .extOffset = static_cast<ExtChannelOffset>(c.offset), .extProtMode = 0, .extProtSpacing = 0,
                                .enable = 1, .extBusyThreshold = 30};
        zel_cwm_reset(*adapter);
        EXPECT_EQ(static_cast<uint32_t>(zel_cwm_getlocalchwidth(*adapter)), c.width) << c.mode;
        EXPECT_EQ(static_cast<uint32_t>(zel_cwm_getextoff(*adapter)), c.offsetAfter) << c.mode;
        EXPECT_EQ(adapter->cwmSettings.enable, c.enable) << c.mode;
        EXPECT_EQ(static_cast<uint32_t>(adapter->cwmSettings.mode), c.modeAfter) << c.mode;
        EXPECT_EQ(hw(), c.hw) << c.mode;
    }
}

TEST_F(Cwm, FortyMegahertzNeedsEveryCondition)
{
    // The unspoiled BSS must pass first, or the refusals below would prove nothing.
    EXPECT_TRUE(cwm_is40capable(*adapter, *bss));
    const struct {
        const char* what;
        void (*spoil)(WLAN_DEV_INFO&, BSSDESCR&);
    } cases[] = {
        {"adapter limited to 20 MHz", [](WLAN_DEV_INFO& a, BSSDESCR&) { a.htCapInfo = 0; }},
        {"no HT Information", [](WLAN_DEV_INFO&, BSSDESCR& b) { b.htInfo[0] = 0; }},
        {"no HT Capabilities", [](WLAN_DEV_INFO&, BSSDESCR& b) { b.htCap[0] = 0; }},
        {"20 MHz only peer", [](WLAN_DEV_INFO&, BSSDESCR& b) { b.htCap[2] = 0; }},
        {"no secondary channel", [](WLAN_DEV_INFO&, BSSDESCR& b) { b.htInfo[3] = 0x04; }},
        {"channel without 40 MHz", [](WLAN_DEV_INFO&, BSSDESCR& b) { b.channel->flags.clear(ChanFlag::Ht40Allowed); }},
    };
    for (const auto& c : cases) {
        // Each row spoils one condition on fresh objects, so a refusal has a single cause. The
        // channel is new as well, because the last row clears a flag through the BSS's pointer to
        // it.
        WLAN_DEV_INFO a{};
        a.htCapInfo = adapter40;
        BSSDESCR b{};
        WLAN_CHANNEL ch{};
        make40Bss(b, ch);
        c.spoil(a, b);
        EXPECT_FALSE(cwm_is40capable(a, b)) << c.what;
    }
}

TEST_F(Cwm, JoinTakesWidthAndOffsetFromTheBss)
{
    runDynamic();
    EXPECT_EQ(zel_cwm_getlocalchwidth(*adapter), ChannelWidth::Width2040);
    EXPECT_EQ(zel_cwm_getextoff(*adapter), ExtChannelOffset::Below);
    EXPECT_EQ(hw(), (std::array<uint32_t, 4>{1, 1, 255, 0}));
    EXPECT_EQ(cwm().ac_running, 1);
    EXPECT_EQ(cwm().ac_state, CwmState::ExtClear);
    // Join and Run together arm the timer once, for 1000 ms.
    EXPECT_EQ(world.armed, std::vector<uint32_t>{1000});

    // A BSS that announces the secondary channel above, but only 20 MHz stations.
    bss->htInfo[3] = 0x01;
    // Width and offset are judged separately: the width falls to 20 MHz while the announced offset
    // is still taken.
    zel_cwm_setlocalchwidth(*adapter, *bss);
    zel_cwm_setlocalextoff(*adapter, *bss);
    EXPECT_EQ(zel_cwm_getlocalchwidth(*adapter), ChannelWidth::Width20);
    EXPECT_EQ(zel_cwm_getextoff(*adapter), ExtChannelOffset::Above);
}

TEST_F(Cwm, BusyExtensionChannelSwitchesTo20AndBack)
{
    runDynamic();
    // The threshold is 30 and the comparison is strict, so 30 stays clear and 31 counts as busy.
    tick(30);  // at the threshold: still clear
    EXPECT_TRUE(world.macModes.empty());
    tick(31);
    EXPECT_EQ(world.macModes, std::vector<uint32_t>{0});
    EXPECT_EQ(world.notified, std::vector<std::string>{"11"});
    EXPECT_EQ(cwm().ac_state, CwmState::ExtBusy);
    EXPECT_EQ(zel_cwm_getlocalchwidth(*adapter), ChannelWidth::Width20);
    EXPECT_EQ(hw()[0], 0u);
    EXPECT_EQ(cwm_getextbusy(*adapter), 31u);

    tick(5);
    EXPECT_EQ(world.macModes, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(world.notified.size(), 2u);
    EXPECT_EQ(cwm().ac_state, CwmState::ExtClear);
    EXPECT_EQ(hw()[0], 1u);
    EXPECT_EQ(cwm().counters.switches, 2u);
    EXPECT_EQ(world.armed.size(), 4u);  // the start and every tick
}

TEST_F(Cwm, NoSwitchWhileThePowerLayerHoldsFramesOrTheRadioSleeps)
{
    runDynamic();
    // A reading of 90 is well over the threshold, but when the power layer does not answer Done,
    // neither the MAC mode nor the peer may be touched.
    world.sendRequest = Status::QueueFull;
    tick(90);
    EXPECT_TRUE(world.macModes.empty());
    EXPECT_TRUE(world.notified.empty());

    // A sleeping radio measures nothing: not busy.
    world.sendRequest = Status::Done;
    // Put back by hand, so that the next tick starts from clear whatever state the refused switch
    // left.
    cwm().ac_state = CwmState::ExtClear;
    world.awake = false;
    tick(90);
    EXPECT_TRUE(world.macModes.empty());

    // Radio off or a chip reset: the tick only re-arms.
    world.awake = true;
    adapter->activeConfig.radioEnable = 0;
    const size_t armed = world.armed.size();
    tick(90);
    adapter->activeConfig.radioEnable = 1;
    adapter->chipResetInProgress = 1;
    tick(90);
    EXPECT_TRUE(world.macModes.empty());
    EXPECT_EQ(world.armed.size(), armed + 2);
}

TEST_F(Cwm, UnavailableExtensionChannelResumesAfterTenSettledTicks)
{
    runDynamic();
    cwm().ac_state = CwmState::ExtUnavail;
    // Ten ticks stay in the state and the eleventh leaves it, so a count that is off by one fails
    // one of the two checks. The machine resumes in ExtBusy, not ExtClear; from there a low
    // reading can bring it back to 40 MHz.
    for (int i = 0; i < 10; ++i)
        tick(90);  // not measured here
    EXPECT_EQ(cwm().ac_state, CwmState::ExtUnavail);
    tick(90);
    EXPECT_EQ(cwm().ac_state, CwmState::ExtBusy);
    EXPECT_EQ(cwm().counters.resumes, 1u);
    EXPECT_EQ(hw()[1], 1u);
}

TEST_F(Cwm, PeerWidthAnnouncements)
{
    runDynamic();
    cwm().ac_state = CwmState::ExtUnavail;
    own->peerRole = 1;  // the station is itself the access point
    ap->chanWidth40 = 1;
    const int rates = world.rateUpdates;
    // While the own node has the access point role, the announcement still updates the rates but
    // does not move the machine. The same call with the role cleared does.
    zel_cwm_newchwidth(*ap);
    EXPECT_EQ(cwm().ac_state, CwmState::ExtUnavail);
    own->peerRole = 0;
    zel_cwm_newchwidth(*ap);
    EXPECT_EQ(cwm().ac_state, CwmState::ExtBusy);

    cwm().ac_state = CwmState::ExtClear;
    ap->chanWidth40 = 0;
    zel_cwm_newchwidth(*ap);
    EXPECT_EQ(cwm().counters.destCw20, 1u);
    // Three announcements give three updates, and the last one, to 20 MHz in ExtClear, adds one
    // more: 3 + 1 = 4.
    EXPECT_EQ(world.rateUpdates, rates + 4);  // each announcement, and the destination-20 event
}

TEST_F(Cwm, TestInterface)
{
    // A request is two words, a command and its argument. Command 0 raises the event given by its
    // argument: 2 reports a busy extension channel, while 7 is refused.
    const uint32_t raiseBusy[2] = {0, 2};
    EXPECT_EQ(zel_cwm_ioctl(*adapter, raiseBusy), -1);  // not running
    runDynamic();
    const uint32_t badEvent[2] = {0, 7};
    const uint32_t nothing[2] = {1, 0};
    const uint32_t unknown[2] = {3, 0};
    const uint32_t overrideBusy[2] = {4, 0x101};
    EXPECT_EQ(zel_cwm_ioctl(*adapter, badEvent), -1);
    EXPECT_EQ(zel_cwm_ioctl(*adapter, nothing), 0);
    EXPECT_EQ(zel_cwm_ioctl(*adapter, unknown), -1);
    EXPECT_EQ(zel_cwm_ioctl(*adapter, raiseBusy), 0);
    EXPECT_EQ(cwm().ac_state, CwmState::ExtBusy);
    EXPECT_EQ(zel_cwm_ioctl(*adapter, overrideBusy), 0);
    // Without the override a reading of 0 would take the machine back to ExtClear, so staying in
    // ExtBusy shows that the reading is ignored.
    tick(0);  // the override says busy
    EXPECT_EQ(cwm().ac_state, CwmState::ExtBusy);
}

TEST_F(Cwm, StopScanAndStaticMode)
{
    runDynamic();
    zel_cwm_newstate(*adapter, CwmStaState::Stop);
    EXPECT_EQ(cwm().ac_running, 0);
    EXPECT_EQ(world.cancels, 1);
    const size_t armed = world.armed.size();
    tick(90);  // a tick that finds the machine stopped does not re-arm
    EXPECT_EQ(world.armed.size(), armed);
    zel_cwm_newstate(*adapter, CwmStaState::Stop);
    EXPECT_EQ(world.cancels, 1);  // only a running machine cancels its timer

    zel_cwm_newstate(*adapter, CwmStaState::Run);
    // In monitor mode a scan leaves the machine running; the same request stops it once the mode
    // is off.
    adapter->activeConfig.monitorMode = 1;
    zel_cwm_newstate(*adapter, CwmStaState::Scan);
    EXPECT_EQ(cwm().ac_running, 1);
    adapter->activeConfig.monitorMode = 0;
    zel_cwm_newstate(*adapter, CwmStaState::Scan);
    EXPECT_EQ(cwm().ac_running, 0);
    EXPECT_EQ(hw(), (std::array<uint32_t, 4>{0, 0, 0, 0}));

    // Static 20/40: the width is fixed and the machine never runs.
    adapter->cwmSettings.mode = CwmMode::Static2040;
    // The mode was changed without a reset, so it is the Init state that applies it and fixes the
    // width.
    zel_cwm_newstate(*adapter, CwmStaState::Init);
    zel_cwm_newstate(*adapter, CwmStaState::Run);
    EXPECT_EQ(zel_cwm_getlocalchwidth(*adapter), ChannelWidth::Width2040);
    EXPECT_EQ(cwm().ac_running, 0);
}

} // namespace
} // namespace zel
