/*
 * Replaces the memory, timer, device, power, channel and scan calls around the measurement engine
 * with doubles that take their answers from one global, world, and record there what they were
 * asked. MeasRig::setUp resets that global, fills an adapter and attaches the CCX context; a test
 * then prepares answers in world, hands in a payload through receive and lets time pass with
 * fireTimer. The clock stands still until a timer is fired or a test changes world.now, so each
 * delay is exact.
 */
#include "tests/security/ccx/meas_rig.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ndis/os/buffer_pool.h"
#include "ndis/os/os_memory.h"
#include "wlan/power/power.h"
#include "security/ccx/iapp.h"
#include "wlan/channel/channel_change.h"
#include "wlan/channel/channel_list.h"
#include "wlan/cserv/cserv.h"
#include "wlan/cserv/cserv_state.h"
#include "wlan/elements/info_element.h"
#include "wlan/mlme/mlme.h"
#include "wlan/mlme/probe.h"
#include "wlan/node/sib.h"

namespace zel {

using test::world;

// The counter goes up on failures too, so failAllocationsFrom is an index into all attempts since
// setUp: with 5, attempts 0 to 4 succeed and the later ones fail. The 0xCD fill keeps code from
// passing by luck on memory that happened to be zero.
void* osMemAlloc(uint32_t size)
{
    if (world.allocations++ >= world.failAllocationsFrom)
        return nullptr;
    ++world.liveAllocations;
    void* p = std::malloc(size);
    std::memset(p, 0xCD, size);
    return p;
}
void osMemFree(void* p, uint32_t)
{
    --world.liveAllocations;
    std::free(p);
}
uint32_t osGetSystemUpTime() { return world.now; }

// The callback is dropped, because fireTimer calls ccxTimerCb directly. The timer's own address
// serves as a non-null handle until osTimerFree clears it.
int osTimerInit(WLAN_DEV_INFO&, OS_TIMER& timer, OsTimerCallback, bool)
{
    timer.ndisTimer = reinterpret_cast<NDIS_MINIPORT_TIMER*>(&timer);
    return 0;
}
int osTimerSet(OS_TIMER&, uint32_t periodMs, void* arg, uint32_t)
{
    if (world.timerSetResult != 0)
        return world.timerSetResult;
    world.timerArmed = true;
    world.timerMs = periodMs;
    world.timerArg = arg;
    return 0;
}
bool osTimerCancel(OS_TIMER&)
{
    const bool was = world.timerArmed;
    world.timerArmed = false;
    return was;
}
int osTimerFree(OS_TIMER& timer)
{
    timer.ndisTimer = nullptr;
    return 0;
}

void devMibCycleCountsGet(DevGlueHandle*, ZelMibCycleCounts* out) { *out = world.cycles; }
void devGetTsf64(DevGlueHandle*, uint64_t* out) { *out = world.tsf; }
void devClearMibCounters(DevGlueHandle*) { ++world.mibClears; }
void devChanPhyInfoGet(DevGlueHandle*, WLAN_CHANNEL*, DevChanPhyInfo* out) { *out = world.phy; }
uint32_t devPhyObservationGet(DevGlueHandle*) { return world.observation; }
void devRxFilterFlag2Set(DevGlueHandle*) { ++world.rxFilterSets; }
void devRxFilterFlag2Clear(DevGlueHandle*) { ++world.rxFilterClears; }
void devStatsCopy(DevGlueHandle*) {}
NODE_STATS* wlanSibStats(SIB&) { return &world.ownStats; }

// Integer division on the channel centre: 2437 gives (2437 - 2407) / 5 = 6 and 5180 gives 180 / 5
// = 36. The flags play no part.
uint16_t wlanFreqToChan(uint16_t frequency, Flags<ChanFlag>)
{
    return static_cast<uint16_t>(frequency >= 5000 ? (frequency - 5000) / 5 : (frequency - 2407) / 5);
}
WLAN_CHANNEL* wlanChanFindByNumber(WLAN_CHANNEL_LIST* list, uint16_t number)
{
    for (uint16_t i = 0; list && i < list->count; ++i)
        if (wlanFreqToChan(list->channels[i].frequency, list->channels[i].flags) == number)
            return &list->channels[i];
    return nullptr;
}
bool wlanChanIsActive(WLAN_DEV_INFO&) { return world.chanActive; }
int wlanSetChannel(WLAN_DEV_INFO& adapter, WLAN_CHANNEL* channel)
{
    if (!channel)
        return -1;
    // The attempt is recorded before it can fail, so channelsSet lists failed changes as well;
    // pCurChannel moves only on success.
    world.channelsSet.push_back(wlanFreqToChan(channel->frequency, channel->flags));
    if (world.setChannelFailures > 0) {
        --world.setChannelFailures;
        return -1;
    }
    adapter.activeConfig.pCurChannel = channel;
    return 0;
}

bool cservRecentTraffic(const WLAN_DEV_INFO&) { return world.recentTraffic; }
uint32_t cservScanType(const WLAN_DEV_INFO&) { return world.scanType; }
bool cservScanExtend(WLAN_DEV_INFO&, uint32_t) { return world.scanExtend; }
bool cservStationAssociated(const WLAN_DEV_INFO&) { return world.associated; }

Status wlanPowerChangeRequest(WLAN_DEV_INFO&, uint16_t mode, uint8_t flag)
{
    world.powerChanges.emplace_back(mode, flag);
    if (world.powerResults.empty())
        return Status::Done;
    const Status s = world.powerResults.front();
    world.powerResults.erase(world.powerResults.begin());
    return s;
}

Status wlanSendProbeRequest(WLAN_DEV_INFO&, const uint8_t*, const uint8_t*)
{
    ++world.probes;
    return Status::Done;
}

int ccxFrameSend(WLAN_DEV_INFO&, const uint8_t*, uint8_t type, const uint8_t* payload, uint32_t payloadLength,
                 uint8_t subtype, const uint8_t* frameDestination, const uint8_t*, const uint8_t*, uint16_t, uint32_t)
{
    // Address and payload are copied, as the pointers belong to the caller and the test looks at
    // them after it has returned. The frame is recorded even when sendResult reports a failure.
    world.sent.push_back({type, subtype, {frameDestination, frameDestination + 6}, {payload, payload + payloadLength}});
    return world.sendResult;
}

uint32_t devTxPowerLimitSet(DevGlueHandle*, int16_t limit, uint32_t)
{
    world.powerLimits.push_back(limit);
    return 0;
}

// Makes two counted allocations, descriptor and data, so a test can fail either one. out is
// written on success only.
int osNbufAlloc(WLAN_DEV_INFO& adapter, uint32_t length, NBUF_DESC*& out)
{
    auto* d = static_cast<NBUF_DESC*>(osMemAlloc(sizeof(NBUF_DESC)));
    if (!d)
        return 2;
    std::memset(d, 0, sizeof(*d));
    d->base = static_cast<uint8_t*>(osMemAlloc(length));
    if (!d->base) {
        osMemFree(d, sizeof(NBUF_DESC));
        return 2;
    }
    d->data = d->base;
    d->adapter = &adapter;
    nbuf::setSingle(*d, length);
    out = d;
    return 0;
}

// The gate records the frame and frees it, sent or not, as the transmit path does.
Status powerFrameTransmit(WLAN_DEV_INFO&, NBUF_DESC* frame)
{
    world.frames.emplace_back(frame->data, frame->data + nbuf::segLen(*frame));
    // base is freed rather than data, since base is the pointer osNbufAlloc got from osMemAlloc.
    // The descriptor goes last because the lines before still read through it.
    osMemFree(frame->base, nbuf::segLen(*frame));
    osMemFree(frame, sizeof(NBUF_DESC));
    return world.frameTransmit;
}

// Infrastructure form: to the access point, the address third.
void buildDataFrameHeader(WLAN_DEV_INFO& adapter, uint8_t* header, const uint8_t* address, uint8_t subtype)
{
    // The shift binds before the or: subtype 8 gives 0x08 | 0x80 = 0x88, a QoS data frame.
    header[0] = static_cast<uint8_t>(0x08 | subtype << 4);
    header[1] = 0x01;
    std::memcpy(header + 4, test::MeasRig::ap, 6);
    std::memcpy(header + 10, adapter.activeConfig.macAddr, 6);
    std::memcpy(header + 16, address, 6);
}

// The scan's descriptor of a received Beacon: what the collectors read of it.
BssDescrPtr wlanBssDescrFromFrame(WLAN_DEV_INFO& adapter, const NBUF_DESC& frame, const INFO_ELEMENT_SET& elements,
                                  bool, bool)
{
    // calloc and not osMemAlloc: BssDescrPtr::reset releases it with std::free, so descriptors
    // stay out of the live count, and fields not set here are zero.
    auto* d = static_cast<BSSDESCR*>(std::calloc(1, sizeof(BSSDESCR)));
    std::memcpy(d->bssid, frame.data + 16, 6);
    d->rssi = static_cast<int8_t>(frame.rx.rssi);
    d->channel = adapter.activeConfig.pCurChannel;
    d->type = BssType::Infrastructure;
    d->beaconInterval = 100;
    if (const uint8_t* ssid = elements[IeSlot::Ssid]) {
        d->ssid.id = 0;
        d->ssid.length = ssid[1];
        std::memcpy(d->ssid.ssid, ssid + 2, ssid[1]);
    }
    // The copy keeps the two header bytes, hence length + 2, and is cut to the size of the field.
    if (const uint8_t* t1 = elements[IeSlot::CiscoType1])
        std::memcpy(d->ccxType1, t1, std::min<size_t>(t1[1] + 2, sizeof(d->ccxType1)));
    return BssDescrPtr(d);
}
BssDescrPtr::~BssDescrPtr() { reset(); }
void BssDescrPtr::reset()
{
    std::free(descr_);
    descr_ = nullptr;
}

} // namespace zel

namespace zel::test {

MeasWorld world;

// Both 16-bit fields go low byte first: token 0x0507 becomes 07 05. The length of 8 leaves out the
// four bytes of id and length.
std::vector<uint8_t> measElement(uint16_t token, uint8_t mode, uint8_t type, uint8_t channel, uint8_t scanMode,
                                 uint16_t durationTu)
{
    return {38,   0,    8,       0,        static_cast<uint8_t>(token),      static_cast<uint8_t>(token >> 8),
            mode, type, channel, scanMode, static_cast<uint8_t>(durationTu), static_cast<uint8_t>(durationTu >> 8)};
}

// No channel or scan mode here: the duration follows the type at offset 8, and the length is 11 -
// 4 = 7.
std::vector<uint8_t> statsElement(uint16_t token, uint16_t durationTu, uint8_t group)
{
    return {38,
            0,
            7,
            0,
            static_cast<uint8_t>(token),
            static_cast<uint8_t>(token >> 8),
            0,
            10,
            static_cast<uint8_t>(durationTu),
            static_cast<uint8_t>(durationTu >> 8),
            group};
}

std::vector<uint8_t> requestPayload(uint16_t dialogToken, uint8_t delay, uint8_t offset,
                                    const std::vector<std::vector<uint8_t>>& elements)
{
    std::vector<uint8_t> p = {static_cast<uint8_t>(dialogToken), static_cast<uint8_t>(dialogToken >> 8), delay, offset};
    for (const auto& e : elements)
        p.insert(p.end(), e.begin(), e.end());
    return p;
}

bool MeasRig::setUp()
{
    // Reset before ccxAttach, so that what attaching allocates stays counted until tearDown.
    world = {};
    const uint16_t frequencies[] = {2412, 2437, 2462, 5180};
    for (size_t i = 0; i < std::size(channels); ++i) {
        channels[i].frequency = frequencies[i];
        channels[i].flags = frequencies[i] > 5000 ? chan::Mode11a : chan::Mode11g;
    }
    channelList = {static_cast<uint16_t>(std::size(channels)), channels, static_cast<uint16_t>(std::size(channels))};
    WLAN_CONFIG& c = adapter->activeConfig;
    c.pClist = &channelList;
    c.pHomeChannel = &channels[0];
    c.pCurChannel = &channels[0];
    std::memcpy(c.macAddr, own, 6);
    c.rmMaxOffChanTime = 250;
    c.rmOffChanTimeWhenBusy = 200;
    c.minHomeChannelTime = 200;
    ownBss->beaconInterval = 100;
    adapter->pOwnBss = ownBss.get();
    // A block of zero bytes takes the node's place; wlanSibStats ignores which SIB it gets and
    // answers with world.ownStats.
    adapter->pOwnSib = reinterpret_cast<SIB*>(ownNode);
    adapter->scanList = scanList.get();

    if (ccxAttach(*adapter) != 0)
        return false;
    // Comes after the attach, as ccx() reads through pCcxInfo, which setUp does not fill itself.
    ccx().cycleCounterRunning = 1;
    return true;
}

void MeasRig::tearDown() { ccxDetach(*adapter); }

void MeasRig::receive(const std::vector<uint8_t>& payload, const uint8_t* destination)
{
    std::vector<uint8_t> data = payload;
    NBUF_DESC frame{};
    frame.data = data.data();
    nbuf::setSingle(frame, static_cast<uint32_t>(data.size()));
    uint8_t eth[14] = {};
    std::memcpy(eth, destination ? destination : own, 6);
    std::memcpy(eth + 6, ap, 6);
    ccxMeasRequestRx(*adapter, frame, 1, eth);
}

bool MeasRig::fireTimer()
{
    if (!world.timerArmed)
        return false;
    // Disarmed and the clock moved before the callback, so that a timer the callback arms survives
    // and the elapsed time equals the period: 1000 + 102 = 1102.
    world.timerArmed = false;
    world.now += world.timerMs;
    ccxTimerCb(world.timerArg);
    return true;
}

WLAN_CHANNEL* MeasRig::channel(uint16_t number) { return wlanChanFindByNumber(&channelList, number); }

} // namespace zel::test
