// What the CCX client does for roaming: the previous AP and why it was left, the
// preferred APs, the AP list the current AP sent (marks, lookup, qualifying a
// candidate, the roam threshold), keep-alives on an idle link, and the frames it
// hands to the host: the frame log, the roam report and the association
// security element.

#include <algorithm>
#include <cstring>

#include "base/byte_writer.h"
#include "base/dot11.h"
#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "ndis/os/buffer_pool.h"
#include "ndis/os/os_memory.h"
#include "ndis/os/packets.h"
#include "security/ccx/ccx.h"
#include "security/ccx/ccx_info.h"
#include "security/ccx/ccx_station.h"
#include "security/ccx/collectors.h"
#include "security/ccx/measurement.h"
#include "wlan/channel/channel.h"
#include "wlan/channel/channel_list.h"
#include "wlan/cserv/cserv_info.h"
#include "wlan/elements/info_element.h"
#include "wlan/node/own_node.h"
#include "wlan/node/sib.h"
#include "wlan/power/power.h"
#include "wlan/rates/bss_context.h"
#include "wlan/scan/bss_descr.h"
#include "wlan/scan/scan_table.h"

namespace zel {

namespace {

constexpr uint32_t macLength = dot11::addressLength;
constexpr int32_t preferredRankTop = 20;
constexpr int32_t roamThresholdNone = -95;
constexpr int32_t rssiScaleOffset = 95;  // dBm to the RSSI scale of the roam check
constexpr uint32_t qualifiedTrace = 5;
constexpr uint32_t beaconLimitUnit = 100;  // TU per unit of the row's limit

// The rate-table indexes a row's band byte names.
constexpr uint32_t rateIndex11a = 0;
constexpr uint32_t rateIndex11g = 2;
constexpr uint32_t rateIndex11gOnly = 3;
constexpr uint8_t band24 = 0;
constexpr uint8_t band5 = 1;

constexpr uint32_t msPerSecond = 1000;
constexpr uint32_t keepAliveLength = 34;

// Host indication frames: Ethernet header, SNAP, the length again.
constexpr uint8_t snapHead[3] = {0xAA, 0xAA, 0x03};
constexpr uint32_t frameLogHead = 38;
constexpr uint32_t frameLogTrailer = 4;
constexpr uint16_t frameLogReceived = 1;
constexpr uint16_t frameLogTransmitted = 0;
constexpr uint32_t roamReportLength = 54;
constexpr uint8_t reportKindRoam = 0;
constexpr uint8_t reportKindSecurityElement = 1;
constexpr uint16_t roamReportFollowing = 25;
constexpr uint32_t securityElementHead = 43;
constexpr uint16_t securityElementFollowing = 16;
constexpr uint32_t selectorWpa = 1;
constexpr uint32_t selectorRsn = 2;
constexpr uint32_t findingBits[] = {1, 2, 4, 8, 16};

CCX_INFO* context(const WLAN_DEV_INFO& adapter) { return adapter.pCcxInfo; }

bool sameMac(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, macLength) == 0; }

bool hasApList(const CCX_INFO* ccx) { return ccx != nullptr && ccx->apList != nullptr && ccx->apListCount != 0; }

const uint8_t* elementOrNull(const uint8_t* element) { return element[1] != 0 ? element : nullptr; }

uint64_t tsf(WLAN_DEV_INFO& adapter)
{
    uint64_t value = 0;
    devGetTsf64(adapter.glue, &value);
    return value;
}

// The start every host indication shares: from and to the station, the maker's
// SNAP header, and the length twice.
void indicationHead(WLAN_DEV_INFO& adapter, ByteWriter& out, uint32_t total)
{
    const auto following = static_cast<uint16_t>(total - ethernetHeaderSize);
    out.bytes(adapter.activeConfig.macAddr).bytes(adapter.activeConfig.macAddr).be16(following);
    out.bytes(snapHead).bytes(makerOui).be16(0).be16(following);
}

// Hands a built indication to the host, which then owns the memory.
uint8_t* indicationAlloc(uint32_t total)
{
    auto* frame = static_cast<uint8_t*>(osMemAlloc(total));
    if (frame != nullptr)
        std::memset(frame, 0, total);
    return frame;
}

bool bandFits(uint8_t band, uint32_t rateTableIndex)
{
    if (band == band24)
        return rateTableIndex == rateIndex11g || rateTableIndex == rateIndex11gOnly;
    if (band == band5)
        return rateTableIndex == rateIndex11a;
    return false;
}

} // namespace

void ccxPrevApRecord(WLAN_DEV_INFO& adapter, uint32_t reason)
{
    CCX_INFO* ccx = context(adapter);
    if (ccx == nullptr)
        return;
    ccx->disconnectTime = osGetSystemUpTime();
    if (adapter.pOwnBss != nullptr)
        std::memcpy(ccx->prevApBssid, adapter.pOwnBss->bssid, macLength);
    ccx->prevApReason = static_cast<uint8_t>(reason);
}

uint32_t ccxPrevApReasonGet(const WLAN_DEV_INFO& adapter)
{
    const CCX_INFO* ccx = context(adapter);
    return ccx != nullptr ? ccx->prevApReason : 0;
}

void ccxDisassocRecord(WLAN_DEV_INFO& adapter)
{
    CCX_INFO* ccx = context(adapter);
    if (ccx == nullptr)
        return;
    // What the association response granted ends with the association.
    if (SIB* own = adapter.pOwnSib) {
        own->ccxMmh = 0;
        own->ccxKeyPermute = 0;
    }
    if (const WLAN_CHANNEL* home = adapter.activeConfig.pHomeChannel)
        ccx->prevApChannel = wlanFreqToChan(home->frequency, home->flags);
    ccx->disassocTime = ccx->disconnectTime = osGetSystemUpTime();
    if (const BSSDESCR* own = adapter.pOwnBss) {
        static_assert(sizeof(ccx->prevApSsid) == sizeof(own->ssid));
        std::memcpy(ccx->prevApSsid, &own->ssid, sizeof(ccx->prevApSsid));
        std::memcpy(ccx->prevApBssid, own->bssid, macLength);
    }
    ccx->prevApReported = 0;
    ccx->offHome = 0;
    if (ccx->activeRequest != nullptr)
        ccxMeasAbort(adapter, ccx->activeRequest);
}

void ccxPreferredApRank(WLAN_DEV_INFO& adapter, SCAN_LIST& list)
{
    const CCX_INFO* ccx = context(adapter);
    if (ccx == nullptr || ccx->preferredApCount == 0)
        return;
    const uint32_t count = std::min<uint32_t>(list.count, scanListCapacity);
    const uint32_t preferred = std::min(ccx->preferredApCount, ccxPreferredApMax);
    for (uint32_t e = 0; e < count; ++e)
        for (uint32_t i = 0; i < preferred; ++i)
            if (sameMac(list.entries[e].bssid, ccx->preferredAps[i]))
                list.entries[e].preference = preferredRankTop - static_cast<int32_t>(i);
}

void ccxApListMark(WLAN_DEV_INFO& adapter, SCAN_LIST& list, const BSSDESCR* current)
{
    if (!hasApList(context(adapter)))
        return;
    const uint32_t count = std::min<uint32_t>(list.count, scanListCapacity);
    for (uint32_t e = 0; e < count; ++e) {
        BSSDESCR& entry = list.entries[e];
        entry.preference = 0;
        if (&entry == current)
            entry.ccxMark = ccxKnownBss;
    }
}

void ccxApListFree(WLAN_DEV_INFO& adapter)
{
    CCX_INFO* ccx = context(adapter);
    if (ccx == nullptr)
        return;
    if (ccx->apList != nullptr)
        osMemFree(ccx->apList, ccx->apListCount * ccxApRowBytes);
    ccx->apList = nullptr;
    ccx->apListCount = 0;
    ccx->roamThreshold = roamThresholdNone;
    if (adapter.cserv == nullptr)
        return;
    SCAN_LIST& list = adapter.cserv->scanList;
    const uint32_t count = std::min<uint32_t>(list.count, scanListCapacity);
    for (uint32_t e = 0; e < count; ++e)
        list.entries[e].ccxMark = 0;
}

const CcxApRow* ccxApListLookup(WLAN_DEV_INFO& adapter, const BSSDESCR& bss)
{
    const CCX_INFO* ccx = context(adapter);
    if (!hasApList(ccx))
        return nullptr;
    const CcxMaskedAddress masked = ccxBssidMask(bss.bssid, elementOrNull(bss.ccxType1), elementOrNull(bss.ccxType5));
    for (uint32_t i = 0; i < ccx->apListCount; ++i) {
        const CcxApRow& row = ccx->apList[i];
        if ((sameMac(row.bssid, bss.bssid) || sameMac(row.bssid, masked.address)) && bandFits(row.band, bss.rateTableIndex))
            return &row;
    }
    return nullptr;
}

bool ccxBssQualify(WLAN_DEV_INFO& adapter, BSSDESCR& entry, const BSSDESCR* current)
{
    const CcxApRow* row = ccxApListLookup(adapter, entry);
    if (row == nullptr)
        return true;
    // Without its thresholds sub-element a row sets no limits: its zero fields
    // would refuse every candidate.
    if (row->thresholds[1] == ccxApThresholdsLength) {
        const int32_t noiseFloor = entry.channel != nullptr ? wlanChannelNoiseFloor(*entry.channel) : 0;
        if (entry.rssi + noiseFloor < row->minSignalDbm())
            return false;
        if (entry.beaconInterval > row->beaconLimit() * beaconLimitUnit)
            return false;
        if (current != nullptr && current != &entry && entry.rssi - current->rssi < row->hysteresisDb())
            return false;
    }
    if (adapter.activeConfig.localSubnetRequired != 0 && row->sameSubnet() == 0)
        return false;
    entry.selectionTrace += qualifiedTrace;
    return true;
}

int32_t ccxRssiThresholdApply(WLAN_DEV_INFO& adapter, int32_t threshold)
{
    const CCX_INFO* ccx = context(adapter);
    if (!hasApList(ccx))
        return threshold;
    return std::max(threshold, ccx->roamThreshold + rssiScaleOffset);
}

void ccxKeepAliveSend(WLAN_DEV_INFO& adapter)
{
    CCX_INFO* ccx = context(adapter);
    const uint16_t refreshSec = adapter.activeConfig.connRefreshTime;
    if (ccx == nullptr || refreshSec == 0 || !wlanOwnNodeConnected(adapter) || adapter.pOwnBss == nullptr ||
        !adapter.pOwnBss->ccxCapable || adapter.cserv == nullptr || adapter.vportBaseBss == nullptr)
        return;
    const uint32_t interval = refreshSec * msPerSecond;
    const uint32_t now = osGetSystemUpTime();
    if (now - adapter.cserv->lastActivity <= interval || now - ccx->keepAliveTime <= interval)
        return;
    NBUF_DESC* frame = nullptr;
    if (osNbufAlloc(adapter, keepAliveLength, frame) != 0 || frame == nullptr)
        return;
    std::memset(frame->data, 0, keepAliveLength);
    buildDataFrameHeader(adapter, frame->data, adapter.vportBaseBss->bssid,
                         static_cast<uint8_t>(dot11::DataSubtype::Null));
    nbuf::setSingle(*frame, dot11::threeAddressHeaderLength);
    if (powerFrameTransmit(adapter, frame) == Status::Done)
        ccx->keepAliveTime = now;
}

void ccxFrameLogIndicate(WLAN_DEV_INFO& adapter, const uint8_t* frame, uint32_t length, uint32_t transmitted)
{
    if (context(adapter) == nullptr || frame == nullptr)
        return;
    // A received frame is logged with room for its FCS, which the caller has
    // already taken off; those bytes go to the host as zeros.
    const uint32_t logged = transmitted ? length : length + frameLogTrailer;
    const uint32_t total = frameLogHead + logged;
    if (total > ethernetFrameMax)
        return;
    uint8_t* log = indicationAlloc(total);
    if (log == nullptr)
        return;
    ByteWriter out{log, total};
    indicationHead(adapter, out, total);
    out.fill(0, 4).le16(transmitted ? frameLogTransmitted : frameLogReceived).le64(tsf(adapter));
    out.bytes({frame, length});
    osIndicateRxFrame(adapter, log, total);
}

void ccxRoamReportIndicate(WLAN_DEV_INFO& adapter)
{
    const CCX_INFO* ccx = context(adapter);
    if (ccx == nullptr || adapter.pOwnBss == nullptr)
        return;
    uint8_t* report = indicationAlloc(roamReportLength);
    if (report == nullptr)
        return;
    ByteWriter out{report, roamReportLength};
    indicationHead(adapter, out, roamReportLength);
    out.u8(0).u8(1).u8(reportKindRoam).le16(roamReportFollowing).le64(tsf(adapter));
    out.bytes(ccx->prevApBssid).bytes(adapter.pOwnBss->bssid);
    out.le16(static_cast<uint16_t>(osGetSystemUpTime() - ccx->disconnectTime));
    out.u8(ccx->prevApReason).le16(ccx->assocStatus);
    osIndicateRxFrame(adapter, report, roamReportLength);
}

void ccxAssocIeIndicate(WLAN_DEV_INFO& adapter, uint32_t selector, uint32_t bit)
{
    const BSSDESCR* own = adapter.pOwnBss;
    if (context(adapter) == nullptr || own == nullptr || (selector != selectorRsn && selector != selectorWpa))
        return;
    const uint8_t* element = selector == selectorRsn ? own->rsn : own->wpa;
    const uint32_t area = selector == selectorRsn ? sizeof(own->rsn) : sizeof(own->wpa);
    const uint32_t elementLength = std::min<uint32_t>(element[1] + 2u, area);
    const uint32_t total = securityElementHead + elementLength + 2;
    uint8_t* indication = indicationAlloc(total);
    if (indication == nullptr)
        return;
    ByteWriter out{indication, total};
    indicationHead(adapter, out, total);
    out.u8(0).u8(1).u8(reportKindSecurityElement);
    out.le16(static_cast<uint16_t>(elementLength + securityElementFollowing)).le64(tsf(adapter));
    out.bytes(own->bssid).bytes({element, elementLength}).u8(static_cast<uint8_t>(bit)).u8(0);
    osIndicateRxFrame(adapter, indication, total);
}

void ccxAssocIeIndicateMask(WLAN_DEV_INFO& adapter, uint32_t selector, uint32_t mask)
{
    for (uint32_t bit : findingBits)
        if (mask & bit)
            ccxAssocIeIndicate(adapter, selector, bit);
}

} // namespace zel
