// The radio-measurement engine: the access point's request and its items, when
// the request runs, taking the radio off the home channel and back, the timer
// that drives the run, and the report that goes back to the requester.
//
// Every entry runs on the common thread: the receive tasklet that hands in a
// request is one of the common thread's deferred calls, and timer callbacks and
// the power-change completion run there too, so no two entries overlap and the
// engine needs no lock. An entry may free the active request (a failed channel
// change aborts it), so a caller that goes on afterwards checks it is still
// active.

#include "security/ccx/measurement.h"

#include <algorithm>
#include <cstring>

#include "base/atomic.h"
#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "base/status.h"
#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "ndis/os/nbuf.h"
#include "ndis/os/os_memory.h"
#include "security/ccx/ccx.h"
#include "security/ccx/ccx_info.h"
#include "security/ccx/ccx_station.h"
#include "security/ccx/collectors.h"
#include "security/ccx/iapp.h"
#include "wlan/channel/channel.h"
#include "wlan/channel/channel_change.h"
#include "wlan/channel/channel_list.h"
#include "wlan/cserv/cserv.h"
#include "wlan/cserv/cserv_state.h"
#include "wlan/mlme/mlme.h"
#include "wlan/scan/bss_descr.h"

namespace zel {
namespace {

constexpr int onChannel = 0;
constexpr int waiting = toInt(Status::Pending);
constexpr int failed = -1;

constexpr uint8_t iappTypeMeasurement = 0x32;
constexpr uint8_t subtypeRequest = 0x01;
constexpr uint8_t subtypeReport = 0x81;
constexpr uint16_t snapProtocolIappData = 0;
constexpr uint8_t noAddress[6] = {};

constexpr size_t requestHeaderLength = 4;  // dialog token, activation delay, offset
constexpr size_t elementHeaderLength = 4;  // 16-bit id and length
constexpr size_t elementLeast = 8;  // header, token, mode and type
constexpr uint16_t requestElementId = 38;

// The least total size of a request element, by type.
constexpr size_t locationElementLeast = 24;
constexpr size_t statisticsElementLeast = 11;
constexpr size_t channelElementLeast = 12;

constexpr uint8_t modeParallel = 0x01;
constexpr uint8_t reportModeIncapable = 0x02;
constexpr uint8_t reportModeRefused = 0x04;

// Spreads the replies of the stations a group request reaches.
constexpr uint32_t groupSpreadTu = 40;
// A wait this short starts the run at once.
constexpr uint32_t immediateWaitMs = 10;
// A measurement this close to its end is reported now.
constexpr uint32_t reportSlackMs = 10;
// What the background scan's decision adds to a running measurement's time
// left.
constexpr uint32_t remainingSlackMs = 20;
// A beacon interval of 0 from a broken BSS record is read as the usual 100 TU.
constexpr uint32_t defaultBeaconIntervalTu = 100;

// A power change: mode 0 the level-1 vote, mode 1 the fake sleep.
constexpr uint16_t powerModeVote = 0;
constexpr uint16_t powerModeFakeSleep = 1;

CCX_INFO* context(const WLAN_DEV_INFO& adapter) { return adapter.pCcxInfo; }

void count(CCX_INFO& ccx, MeasCounter counter, uint32_t n = 1)
{
    ccx.measCounters[static_cast<uint32_t>(counter)] += n;
}

uint32_t tuToMs(uint32_t tu) { return tu * 1024 / 1000; }
uint32_t msToTu(uint32_t ms) { return static_cast<uint32_t>(uint64_t{ms} * 1000 / 1024); }

uint16_t channelNumber(const WLAN_CHANNEL* channel)
{
    return channel ? wlanFreqToChan(channel->frequency, channel->flags) : 0;
}

uint16_t homeNumber(const WLAN_DEV_INFO& adapter) { return channelNumber(adapter.activeConfig.pHomeChannel); }
uint16_t radioNumber(const WLAN_DEV_INFO& adapter) { return channelNumber(adapter.activeConfig.pCurChannel); }

bool radioOnHome(const WLAN_DEV_INFO& adapter)
{
    const WLAN_CONFIG& c = adapter.activeConfig;
    return c.pCurChannel != nullptr && c.pCurChannel == c.pHomeChannel;
}

bool scanRunning(const WLAN_DEV_INFO& adapter) { return cservScanType(adapter) != 0; }

bool isActive(const CCX_INFO& ccx, const CCX_MEAS_REQUEST* request)
{
    return request != nullptr && ccx.activeRequest == request;
}

int timerSet(WLAN_DEV_INFO& adapter, CCX_INFO& ccx, CCX_MEAS_REQUEST& request, MeasTimerState state, uint32_t ms)
{
    request.timerState = state;
    const int result = osTimerSet(ccx.measTimer, ms, &adapter, 0);
    if (result != 0)
        request.timerState = MeasTimerState::None;
    return result;
}

// How long the next location burst still waits; 0 when it may go.
uint32_t burstWaitMs(const CCX_INFO& ccx)
{
    if (ccx.locNextBurst == 0)
        return 0;
    const auto left = static_cast<int32_t>(ccx.locNextBurst - osGetSystemUpTime());
    return left > 0 ? static_cast<uint32_t>(left) : 0;
}

bool anyStarted(const CCX_MEAS_REQUEST& request)
{
    for (const CCX_MEAS_ITEM* item = request.firstItem; item; item = item->next)
        if (item->startTime)
            return true;
    return false;
}

// What ends an item, and the answer that lets it run.
enum ItemEnd : uint32_t {
    EndSilently = 0,
    EndRefused = 1,
    EndIncapable = 2,
    EndAborted = 3,
    EndReported = 4,
    Measure = 5,
};

void itemUnlink(CCX_MEAS_REQUEST& request, CCX_MEAS_ITEM& item)
{
    if (item.prev == &request)
        request.firstItem = item.next;
    else
        static_cast<CCX_MEAS_ITEM*>(item.prev)->next = item.next;
    if (item.next)
        item.next->prev = item.prev;
    else
        request.lastItem = item.prev;
}

void itemAppend(CCX_MEAS_REQUEST& request, CCX_MEAS_ITEM& item)
{
    item.next = nullptr;
    item.prev = request.lastItem;
    if (request.lastItem == &request)
        request.firstItem = &item;
    else
        static_cast<CCX_MEAS_ITEM*>(request.lastItem)->next = &item;
    request.lastItem = &item;
}

bool reportHasElements(const CCX_MEAS_REQUEST& request)
{
    return request.reportEnd != nullptr && request.reportEnd > request.report + sizeof(uint16_t);
}

void reportElementWrite(WLAN_DEV_INFO& adapter, CCX_MEAS_ITEM& item, CCX_MEAS_REQUEST& request)
{
    if (!request.reportEnd) {
        ByteWriter(request.report, sizeof(uint16_t)).le16(request.dialogToken);
        request.reportEnd = request.report + sizeof(uint16_t);
    }
    const auto used = static_cast<uint32_t>(request.reportEnd - request.report);
    const uint32_t space = measReportLimit > used ? measReportLimit - used : 0;
    if (space < measElementHeaderLength) {
        ccxMeasItemStop(adapter, item);
        request.reportFull = 1;
        return;
    }
    const uint32_t elapsedTu = msToTu(osGetSystemUpTime() - item.startTime);
    item.actualTu = static_cast<uint16_t>(std::min(elapsedTu, msToTu(item.durationMs) + 5));
    bool full = false;
    const uint32_t written = ccxReportElementWrite(adapter, item, request.reportEnd, space, full);
    request.reportEnd += written;
    if (full)
        request.reportFull = 1;
}

void itemFinish(WLAN_DEV_INFO& adapter, CCX_INFO& ccx, CCX_MEAS_ITEM* item, uint32_t code, CCX_MEAS_REQUEST& request)
{
    switch (code) {
    case EndSilently: count(ccx, MeasCounter::ItemsRefusedSilently); break;
    case EndRefused:
        item->reportMode |= reportModeRefused;
        count(ccx, MeasCounter::ItemsRefused);
        break;
    case EndIncapable:
        item->reportMode |= reportModeIncapable;
        count(ccx, MeasCounter::ItemsIncapable);
        break;
    case EndReported:
        if (item->type == measType::Location) {
            ccxMeasItemStop(adapter, *item);
            break;
        }
        if (!request.reportFull) {
            reportElementWrite(adapter, *item, request);
            break;
        }
        [[fallthrough]];
    default:
        if (item->startTime)
            ccxMeasItemStop(adapter, *item);
        break;
    }
    itemUnlink(request, *item);
    if (item->type == measType::Location)
        ccxLocationItemEnded(adapter, request, *item, code == EndReported);
    osMemFree(item, sizeof(CCX_MEAS_ITEM));
    if (request.reportFull)
        count(ccx, MeasCounter::ReportsFull);
}

// Starts the item's measurement: 5 when it runs, else the code that ends it.
uint32_t itemStart(WLAN_DEV_INFO& adapter, CCX_INFO& ccx, CCX_MEAS_ITEM& item)
{
    if (item.type != measType::Location)
        return ccxCollectStart(adapter, item);
    ccx.locNextBurst = 0;
    return ccxLocationBurstSend(adapter, item) == 0 ? Measure : EndAborted;
}

// 5 to measure, else the code that ends the item.
uint32_t itemCheck(WLAN_DEV_INFO& adapter, CCX_MEAS_ITEM& item)
{
    const WLAN_CONFIG& config = adapter.activeConfig;
    if (item.type == measType::Beacon) {
        if (item.param == measScan::Table)
            return adapter.ccxBusy.beaconMeas ? EndRefused : EndReported;
        if (item.param > measScan::Table)
            return EndSilently;
    }
    if (item.type == measType::Statistics)
        return Measure;
    if (item.durationMs == 0)
        return EndSilently;
    if (item.channel == homeNumber(adapter))
        return Measure;
    const uint32_t tu = msToTu(item.durationMs);
    if (tu > config.rmMaxOffChanTime)
        return EndSilently;
    if (cservRecentTraffic(adapter) && tu > config.rmOffChanTimeWhenBusy)
        return EndSilently;
    const WLAN_CHANNEL* channel = wlanChanFindByNumber(config.pClist, item.channel);
    if (!channel)
        return EndIncapable;
    item.passiveOnly = !wlanChanIsActive(adapter) || channel->flags.any(ChanFlag::NoScan | ChanFlag::Unusable) ? 1 : 0;
    if (channel->flags.any(ChanFlag::Excluded))
        return EndSilently;
    return Measure;
}

void reportSend(WLAN_DEV_INFO& adapter, CCX_INFO& ccx, CCX_MEAS_REQUEST& request)
{
    const uint8_t* own = adapter.activeConfig.macAddr;
    const auto length = static_cast<uint32_t>(request.reportEnd - request.report);
    ccxFrameSend(adapter, own, iappTypeMeasurement, request.report, length, subtypeReport, request.requester, own,
                 noAddress, snapProtocolIappData, 0);
    count(ccx, MeasCounter::ReportsSent);
}

// Back to the home channel and out of power save: 0, 23 while the change
// completes later, or a failure.
int homeReturn(WLAN_DEV_INFO& adapter, CCX_INFO& ccx)
{
    if (!ccx.offHome)
        return onChannel;
    ccx.offHome = 0;
    // Fake sleep is left the way it was entered, even when the radio never left.
    const bool fakeSleep = ccx.offHomeFakeSleep != 0;
    ccx.offHomeFakeSleep = 0;
    if (!fakeSleep && cservStationAssociated(adapter) && radioOnHome(adapter))
        return wlanPowerChangeRequest(adapter, powerModeVote, 0) == Status::WrongState ? failed : onChannel;
    if (const int result = wlanSetChannel(adapter, adapter.activeConfig.pHomeChannel); result != 0)
        return result;
    switch (wlanPowerChangeRequest(adapter, powerModeFakeSleep, 0)) {
    case Status::Accepted: return waiting;
    case Status::Done: return onChannel;
    default: return failed;
    }
}

void channelSet(WLAN_DEV_INFO& adapter, CCX_INFO& ccx, int result, uint32_t resume)
{
    const uint16_t pending = ccx.pendingChannel;
    ccx.pendingChannel = 0;
    CCX_MEAS_REQUEST* active = ccx.activeRequest;
    if (result != 0 || radioNumber(adapter) != pending) {
        if (active)
            ccxMeasAbort(adapter, active);
    } else if (resume == 0 && active) {
        ccxMeasRun(adapter, active);
    }
}

// When the active request should start: 0 at once, 23 on the timer, or the
// failure that refuses it.
int schedule(WLAN_DEV_INFO& adapter, CCX_INFO& ccx, CCX_MEAS_REQUEST& request)
{
    uint64_t tsf = 0;
    devGetTsf64(adapter.glue, &tsf);
    const auto tsfTu = static_cast<uint32_t>(tsf >> 10);
    uint32_t interval = adapter.pOwnBss ? adapter.pOwnBss->beaconInterval : 0;
    if (interval == 0)
        interval = defaultBeaconIntervalTu;
    int64_t wait = int64_t{request.activationDelay} * interval - tsfTu % interval + request.measurementOffset;
    if (request.addressing < measAddressedToStation)
        wait += tsfTu % groupSpreadTu;
    const uint32_t waitMs = wait > 0 ? static_cast<uint32_t>(wait * 1024 / 1000) : 0;

    if (CCX_MEAS_REQUEST* active = ccx.activeRequest) {
        if (request.addressing < active->addressing)
            return failed;
        ccxMeasAbort(adapter, active);
    }
    ccx.activeRequest = &request;
    if (request.activationDelay == 0 || waitMs <= immediateWaitMs)
        return 0;
    const int result = timerSet(adapter, ccx, request, MeasTimerState::Run, waitMs);
    return result == 0 ? waiting : result;
}

// The request elements after the request header; an item that cannot be
// allocated ends the walk with what was parsed.
void elementsParse(CCX_MEAS_REQUEST& request, ByteReader body)
{
    while (body.remaining() > elementHeaderLength) {
        ByteReader peek = body;
        const uint16_t id = peek.le16();
        const size_t total = size_t{peek.le16()} + elementHeaderLength;
        if (total > body.remaining() || total < elementLeast)
            return;
        ByteReader element = body.sub(total);
        element.skip(elementHeaderLength);
        if (id != requestElementId)
            continue;
        const uint16_t token = element.le16();
        const uint8_t mode = element.u8();
        const uint8_t type = element.u8();
        if (type == measType::Location) {
            if (total < locationElementLeast)
                return;
            continue;
        }
        const size_t least = type == measType::Statistics ? statisticsElementLeast : channelElementLeast;
        if (total < least)
            return;
        auto* item = static_cast<CCX_MEAS_ITEM*>(osMemAlloc(sizeof(CCX_MEAS_ITEM)));
        if (!item)
            return;
        std::memset(item, 0, sizeof(*item));
        item->token = token;
        item->mode = mode;
        item->type = type;
        uint16_t durationTu;
        if (type == measType::Statistics) {
            durationTu = element.le16();
            item->param = element.u8();
        } else {
            item->channel = element.u8();
            item->param = element.u8();
            durationTu = element.le16();
        }
        item->durationMs = tuToMs(durationTu);
        itemAppend(request, *item);
        ++request.itemCount;
    }
}

// 2 for the station's own address, 0 broadcast, 1 another group; -1 for another
// station's address.
int32_t addressingOf(const WLAN_DEV_INFO& adapter, const uint8_t* destination)
{
    if (std::memcmp(destination, adapter.activeConfig.macAddr, 6) == 0)
        return measAddressedToStation;
    if (destination[0] == 0xFF)
        return measAddressedToAll;
    if (destination[0] & 0x01)
        return measAddressedToGroup;
    return -1;
}

} // namespace

void ccxMeasItemStop(WLAN_DEV_INFO& adapter, const CCX_MEAS_ITEM& item)
{
    switch (item.type) {
    case measType::NoiseHistogram: ccxNoiseHistStop(adapter); break;
    case measType::Beacon: adapter.ccxBusy.beaconMeas = 0; break;
    case measType::Frame: ccxFrameMeasStop(adapter); break;
    case measType::Location: atomicStore(adapter.ccxBusy.locationBurst, uint8_t{0}); break;
    default: break;
    }
}

void ccxMeasRequestRx(WLAN_DEV_INFO& adapter, const NBUF_DESC& frame, uint8_t subtype, const uint8_t* ethHeader)
{
    CCX_INFO* ccx = context(adapter);
    if (!ccx || !ethHeader || subtype != subtypeRequest || !frame.data)
        return;
    ByteReader payload(frame.data, nbuf::segLen(frame));
    if (payload.remaining() < requestHeaderLength)
        return;
    count(*ccx, MeasCounter::RequestsReceived);

    auto* request = static_cast<CCX_MEAS_REQUEST*>(osMemAlloc(sizeof(CCX_MEAS_REQUEST)));
    if (!request)
        return;
    std::memset(request, 0, sizeof(*request));
    request->lastItem = request;
    request->dialogToken = payload.le16();
    request->activationDelay = payload.u8();
    request->measurementOffset = payload.u8();
    elementsParse(*request, payload);

    const int32_t addressing = addressingOf(adapter, ethHeader);
    if (!request->firstItem || addressing < 0) {
        ccxMeasRequestFree(adapter, request);
        return;
    }
    request->addressing = addressing;
    std::memcpy(request->requester, ethHeader + 6, sizeof(request->requester));

    const int result = schedule(adapter, *ccx, *request);
    if (result != 0 && result != waiting) {
        // An active request is released by its abort; a refused one is ours to
        // free.
        const bool active = isActive(*ccx, request);
        ccxMeasAbort(adapter, request);
        if (!active)
            ccxMeasRequestFree(adapter, request);
        return;
    }
    count(*ccx, MeasCounter::RequestsScheduled);
    count(*ccx, MeasCounter::ItemsRequested, request->itemCount);
    if (result == 0)
        ccxMeasRun(adapter, request);
}

void ccxMeasRun(WLAN_DEV_INFO& adapter, CCX_MEAS_REQUEST* request)
{
    CCX_INFO* ccx = context(adapter);
    if (!ccx || !isActive(*ccx, request))
        return;
    if (request->reportFull) {
        ccxMeasReportSend(adapter, request, 1);
        return;
    }
    uint16_t current = 0;
    uint32_t minDuration = 0;
    for (CCX_MEAS_ITEM* item = request->firstItem; item;) {
        CCX_MEAS_ITEM* const next = item->next;
        if (const uint32_t code = itemCheck(adapter, *item); code != Measure) {
            itemFinish(adapter, *ccx, item, code, *request);
            item = next;
            continue;
        }
        if (item->startTime) {
            item = next;
            continue;
        }
        if (request->reportFull) {
            itemFinish(adapter, *ccx, item, EndSilently, *request);
            item = next;
            continue;
        }
        // The next burst waits for its interval; so does what is queued behind it.
        if (item->type == measType::Location && burstWaitMs(*ccx) != 0)
            break;
        if (item->type != measType::Statistics && !((item->mode & modeParallel) && item->channel == current)) {
            if (current)
                break;
            current = item->channel;
            const int result = ccxMeasChannelGo(adapter, item->channel, item->durationMs);
            if (!isActive(*ccx, request) || result == waiting)
                return;
            if (result != onChannel) {
                itemFinish(adapter, *ccx, item, EndAborted, *request);
                current = 0;
                item = next;
                continue;
            }
        }
        if (minDuration == 0) {
            minDuration = item->durationMs;
            ccxChanLoadStart(adapter);
        }
        item->startTime = std::max<uint32_t>(osGetSystemUpTime(), 1);
        if (const uint32_t code = itemStart(adapter, *ccx, *item); code != Measure) {
            itemFinish(adapter, *ccx, item, code, *request);
            item = next;
            continue;
        }
        if (item->durationMs != 0) {
            if (item->durationMs <= minDuration) {
                minDuration = item->durationMs;
            } else if (item->type != measType::Statistics) {
                const int result = ccxMeasChannelGo(adapter, item->channel, item->durationMs);
                if (!isActive(*ccx, request))
                    return;
                if (result != onChannel)
                    itemFinish(adapter, *ccx, item, EndAborted, *request);
            }
        }
        item = next;
    }

    if (!request->firstItem || request->reportFull) {
        ccxMeasReportSend(adapter, request, 1);
        return;
    }
    if (const uint32_t wait = burstWaitMs(*ccx); wait != 0 && !anyStarted(*request)) {
        timerSet(adapter, *ccx, *request, MeasTimerState::Run, wait);
        return;
    }
    if (request->firstItem->type == measType::Statistics && minDuration == 0) {
        request->timerState = MeasTimerState::Check;
        ccxMeasCheck(adapter, request, 0);
        return;
    }
    timerSet(adapter, *ccx, *request, MeasTimerState::Check, minDuration);
}

void ccxMeasCheck(WLAN_DEV_INFO& adapter, CCX_MEAS_REQUEST* request, uint32_t abort)
{
    CCX_INFO* ccx = context(adapter);
    if (!ccx || !isActive(*ccx, request))
        return;
    const uint32_t now = osGetSystemUpTime();
    bool running = false;
    uint32_t left = 0;
    for (CCX_MEAS_ITEM* item = request->firstItem; item;) {
        CCX_MEAS_ITEM* const next = item->next;
        if (item->startTime) {
            const uint32_t end = item->startTime + item->durationMs;
            const bool burstDone = item->type == measType::Location && !atomicLoad(adapter.ccxBusy.locationBurst);
            if (burstDone || static_cast<int32_t>(end - (now + reportSlackMs)) <= 0) {
                itemFinish(adapter, *ccx, item, EndReported, *request);
            } else if (abort) {
                itemFinish(adapter, *ccx, item, EndAborted, *request);
            } else {
                running = true;
                left = end - now;
            }
        }
        item = next;
    }
    if (!request->firstItem || request->reportFull) {
        ccxMeasReportSend(adapter, request, 1);
        return;
    }
    if (cservScanType(adapter) == cservBkOther)
        ccx->scanInterplay = 1;
    if (running) {
        timerSet(adapter, *ccx, *request, MeasTimerState::Check, left);
        return;
    }
    homeReturn(adapter, *ccx);
    if (const uint32_t rest = std::max<uint32_t>(adapter.activeConfig.minHomeChannelTime, burstWaitMs(*ccx)); rest != 0)
        timerSet(adapter, *ccx, *request, MeasTimerState::Run, rest);
    else
        ccxMeasRun(adapter, request);
}

void ccxMeasStep(WLAN_DEV_INFO& adapter)
{
    CCX_INFO* ccx = context(adapter);
    if (!ccx)
        return;
    ccxTimerCancel(adapter);
    if (ccx->activeRequest)
        ccxMeasCheck(adapter, ccx->activeRequest, 1);
}

void ccxMeasAbort(WLAN_DEV_INFO& adapter, CCX_MEAS_REQUEST* request)
{
    CCX_INFO* ccx = context(adapter);
    if (!ccx || !request)
        return;
    for (CCX_MEAS_ITEM* item = request->firstItem; item;) {
        CCX_MEAS_ITEM* const next = item->next;
        itemFinish(adapter, *ccx, item, item->startTime ? EndAborted : EndSilently, *request);
        item = next;
    }
    if (isActive(*ccx, request))
        ccxMeasReportSend(adapter, request, 0);
}

void ccxMeasReportSend(WLAN_DEV_INFO& adapter, CCX_MEAS_REQUEST* request, uint32_t send)
{
    CCX_INFO* ccx = context(adapter);
    if (!ccx || !request)
        return;
    if (isActive(*ccx, request)) {
        const int home = homeReturn(adapter, *ccx);
        if (send && reportHasElements(*request)) {
            if (home == onChannel) {
                reportSend(adapter, *ccx, *request);
            } else if (home == waiting) {
                ccx->reportAfterHome = 1;
                return;
            }
        }
    }
    ccxMeasRequestFree(adapter, request);
}

void ccxMeasRequestFree(WLAN_DEV_INFO& adapter, CCX_MEAS_REQUEST* request)
{
    CCX_INFO* ccx = context(adapter);
    if (!ccx || !request)
        return;
    // Only the active request owns the timer and the channel-switch state; a
    // request that never became active leaves them to the one that is.
    if (isActive(*ccx, request)) {
        ccxTimerCancel(adapter);
        ccx->activeRequest = nullptr;
        ccx->pendingChannel = 0;
        ccx->pendingDuration = 0;
        ccx->channelChangePending = 0;
        ccx->waitingForScanOrPower = 0;
        ccx->offHome = 0;
        ccx->offHomeFakeSleep = 0;
        ccx->scanInterplay = 0;
        ccx->reportAfterHome = 0;
        ccxLocationRequestFree(adapter);
    }
    for (CCX_MEAS_ITEM* item = request->firstItem; item;) {
        CCX_MEAS_ITEM* const next = item->next;
        osMemFree(item, sizeof(CCX_MEAS_ITEM));
        item = next;
    }
    osMemFree(request, sizeof(CCX_MEAS_REQUEST));
    count(*ccx, MeasCounter::RequestsReleased);
}

uint32_t ccxMeasRemainingTime(const WLAN_DEV_INFO& adapter)
{
    const CCX_INFO* ccx = context(adapter);
    const CCX_MEAS_REQUEST* request = ccx ? ccx->activeRequest : nullptr;
    if (!request || !request->resumed || !request->firstItem)
        return 0;
    const CCX_MEAS_ITEM* longest = nullptr;
    for (const CCX_MEAS_ITEM* item = request->firstItem; item; item = item->next)
        if (item->startTime && item->durationMs > (longest ? longest->durationMs : 0))
            longest = item;
    if (longest) {
        const auto left =
            static_cast<int32_t>(longest->startTime + longest->durationMs - osGetSystemUpTime() + remainingSlackMs);
        // An overdue measurement still holds the radio until the timer reports it.
        return left > 0 ? static_cast<uint32_t>(left) : 1;
    }
    for (const CCX_MEAS_ITEM* item = request->firstItem; item; item = item->next)
        if (item->durationMs)
            return item->durationMs;
    return 0;
}

void ccxMeasTimerArm(WLAN_DEV_INFO& adapter)
{
    CCX_INFO* ccx = context(adapter);
    if (!ccx || !ccx->waitingForScanOrPower)
        return;
    ccx->waitingForScanOrPower = 0;
    CCX_MEAS_REQUEST* request = ccx->activeRequest;
    if (!request) {
        ccx->scanInterplay = 0;
        return;
    }
    MeasTimerState state = MeasTimerState::RetryChannel;
    if (ccx->scanInterplay) {
        ccx->scanInterplay = 0;
        state = MeasTimerState::Run;
    }
    timerSet(adapter, *ccx, *request, state, adapter.activeConfig.minHomeChannelTime);
}

int ccxMeasChannelGo(WLAN_DEV_INFO& adapter, uint16_t channel, uint32_t durationMs)
{
    CCX_INFO* ccx = context(adapter);
    if (!ccx || channel == 0)
        return failed;
    const bool associated = cservStationAssociated(adapter);
    if (channel == radioNumber(adapter)) {
        if (ccx->offHome)
            return cservScanExtend(adapter, durationMs) ? onChannel : failed;
        if (associated && radioOnHome(adapter)) {
            if (ccx->scanInterplay && scanRunning(adapter)) {
                ccx->waitingForScanOrPower = 1;
                return waiting;
            }
            if (!cservScanExtend(adapter, durationMs))
                return failed;
            ccx->offHome = 1;
            ccx->offHomeFakeSleep = 0;
            if (wlanPowerChangeRequest(adapter, powerModeVote, 1) == Status::WrongState) {
                ccx->scanInterplay = 1;
                ccx->waitingForScanOrPower = 1;
                return waiting;
            }
            return onChannel;
        }
        ccx->scanInterplay = 1;
        ccx->waitingForScanOrPower = 1;
        return waiting;
    }

    ccx->pendingChannel = channel;
    ccx->pendingDuration = durationMs;
    if ((ccx->scanInterplay && scanRunning(adapter)) || !associated || !radioOnHome(adapter)) {
        ccx->waitingForScanOrPower = 1;
        return waiting;
    }
    if (!cservScanExtend(adapter, durationMs)) {
        ccx->pendingChannel = 0;
        return failed;
    }
    ccx->offHome = 1;
    ccx->offHomeFakeSleep = 1;
    switch (wlanPowerChangeRequest(adapter, powerModeFakeSleep, 1)) {
    case Status::Done:
        ccx->channelChangePending = 1;
        ccxMeasPowerDone(adapter, 0, 1, 1);
        // The change aborts the request when the radio did not get there.
        return radioNumber(adapter) == channel && ccx->activeRequest ? onChannel : failed;
    case Status::WrongState: ccx->waitingForScanOrPower = 1; return waiting;
    case Status::Accepted: ccx->channelChangePending = 1; return waiting;
    default:
        ccx->pendingChannel = 0;
        ccx->pendingDuration = 0;
        return failed;
    }
}

int ccxMeasTimerSet(WLAN_DEV_INFO& adapter, CCX_MEAS_REQUEST& request, MeasTimerState state, uint32_t ms)
{
    CCX_INFO* ccx = context(adapter);
    return ccx ? timerSet(adapter, *ccx, request, state, ms) : -1;
}

void ccxMeasPowerDone(WLAN_DEV_INFO& adapter, int, uint32_t, uint32_t resume)
{
    CCX_INFO* ccx = context(adapter);
    if (!ccx)
        return;
    if (ccx->reportAfterHome) {
        ccx->reportAfterHome = 0;
        if (CCX_MEAS_REQUEST* request = ccx->activeRequest) {
            if (reportHasElements(*request))
                reportSend(adapter, *ccx, *request);
            ccxMeasRequestFree(adapter, request);
        }
        return;
    }
    if (!ccx->channelChangePending)
        return;
    ccx->channelChangePending = 0;
    if (!ccx->pendingChannel)
        return;
    WLAN_CHANNEL* channel = wlanChanFindByNumber(adapter.activeConfig.pClist, ccx->pendingChannel);
    const int result = channel ? wlanSetChannel(adapter, channel) : failed;
    channelSet(adapter, *ccx, result, resume);
}

} // namespace zel
