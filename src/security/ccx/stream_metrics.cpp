// CCX traffic-stream metrics: while a stream is admitted and the access point
// asked for them, every completed data frame adds its queue and media delay to
// a report that goes to the access point at the interval it set, with the
// roams and the delay of the last one.

#include <cstring>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "ndis/adapter.h"
#include "ndis/os/nbuf.h"
#include "ndis/os/os_memory.h"
#include "security/ccx/ccx_info.h"
#include "security/ccx/ccx_station.h"
#include "security/ccx/iapp.h"
#include "wlan/elements/info_element.h"
#include "wlan/node/sib.h"
#include "wlan/rates/bss_context.h"
#include "wlan/scan/bss_descr.h"

namespace zel {
namespace {

// The report payload, accumulated in place (fields little-endian).
namespace report {
constexpr size_t Id = 2;
constexpr size_t Length = 4;
constexpr size_t Type = 9;
constexpr size_t QueueDelay = 10;     // sum, then average (ms)
constexpr size_t Bins = 12;           // four u16 counts
constexpr size_t MediaDelay = 20;     // u32 sum (ms), then average (us)
constexpr size_t PacketCount = 26;
constexpr size_t RoamCount = 28;
constexpr size_t RoamDelay = 29;
constexpr size_t LastMediaDelay = 31;
constexpr size_t Priority = 33;
constexpr uint16_t MeasurementReportId = 39;
constexpr uint16_t BodyLength = 28;
constexpr uint8_t TrafficStreamMetrics = 8;
} // namespace report

// Queue-delay bins: up to 10, 20, 40 ms, and above.
constexpr uint16_t binBounds[] = {10, 20, 40};
constexpr uint32_t binCount = 4;

// The metrics element (Cisco type 7): enable byte, then the interval in TU.
constexpr size_t metricsOnAt = 7;
constexpr size_t metricsIntervalAt = 8;
// The connection poll ticks every 100 ms.
constexpr uint16_t pollTickMs = 100;

// The report goes as an IAPP radio-measurement report.
constexpr uint8_t reportType = 0x32;
constexpr uint8_t reportSubtype = 0x81;
constexpr uint8_t noAddress[6] = {};

// Previous-AP reasons that are roams the metrics count.
constexpr uint8_t roamReasonUnspecified = 1;
constexpr uint8_t roamReasonBetterAp = 8;

uint16_t get16(const uint8_t* report, size_t at) { return static_cast<uint16_t>(report[at] | report[at + 1] << 8); }
void put16(uint8_t* report, size_t at, uint16_t v) { ByteWriter{report + at, 2}.le16(v); }
uint32_t get32(const uint8_t* report, size_t at)
{
    ByteReader r{report + at, 4};
    return r.le32();
}
void put32(uint8_t* report, size_t at, uint32_t v) { ByteWriter{report + at, 4}.le32(v); }
void add16(uint8_t* report, size_t at, uint16_t v) { put16(report, at, static_cast<uint16_t>(get16(report, at) + v)); }

bool metricsRunning(const WLAN_DEV_INFO& adapter)
{
    return adapter.pCcxInfo != nullptr && adapter.tsStreamAdmitted && adapter.tsmMetricsEnabled;
}

// The later of two up-times.
uint32_t later(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0 ? a : b; }

const uint8_t* currentBssid(WLAN_DEV_INFO& adapter)
{
    if (const BSSDESCR* current = wlanCurrentBss(adapter))
        return current->bssid;
    return adapter.vportBaseBss ? adapter.vportBaseBss->bssid : nullptr;
}

} // namespace

void ccxTsmIntervalSet(WLAN_DEV_INFO& adapter, const INFO_ELEMENT_SET& elements)
{
    CCX_INFO* ccx = adapter.pCcxInfo;
    const uint8_t* metrics = elements[IeSlot::CiscoType7];
    if (ccx == nullptr || metrics == nullptr || metrics[metricsOnAt] == 0)
        return;
    ccx->tsmInterval = static_cast<uint16_t>(get16(metrics, metricsIntervalAt) / pollTickMs);
    adapter.tsmMetricsEnabled = 1;
}

void ccxTsmTick(WLAN_DEV_INFO& adapter)
{
    if (CCX_INFO* ccx = adapter.pCcxInfo)
        ++ccx->tsmTicks;
}

bool ccxTsmTickDue(const WLAN_DEV_INFO& adapter)
{
    const CCX_INFO* ccx = adapter.pCcxInfo;
    return ccx != nullptr && ccx->tsmTicks == ccx->tsmInterval;
}

void ccxTsmTickReset(WLAN_DEV_INFO& adapter)
{
    if (CCX_INFO* ccx = adapter.pCcxInfo)
        ccx->tsmTicks = 0;
}

void ccxTsmReset(WLAN_DEV_INFO& adapter)
{
    CCX_INFO* ccx = adapter.pCcxInfo;
    if (ccx == nullptr)
        return;
    // The admitted priority stays: it names the stream, not this interval.
    std::memset(ccx->tsmReport + report::QueueDelay, 0, report::Priority - report::QueueDelay);
    ccx->roamInProgress = 0;
    ccx->lastTxTime = 0;
}

void ccxTsmReportSend(WLAN_DEV_INFO& adapter)
{
    CCX_INFO* ccx = adapter.pCcxInfo;
    const SIB* own = adapter.pOwnSib;
    const uint8_t* bssid = currentBssid(adapter);
    if (ccx == nullptr || own == nullptr || bssid == nullptr ||
        !own->flags.all(NodeFlag::Authenticated | NodeFlag::Associated | NodeFlag::Joined))
        return;
    uint8_t* r = ccx->tsmReport;
    std::memset(r, 0, report::QueueDelay);
    put16(r, report::Id, report::MeasurementReportId);
    put16(r, report::Length, report::BodyLength);
    r[report::Type] = report::TrafficStreamMetrics;
    if (const uint16_t packets = get16(r, report::PacketCount); packets != 0) {
        put16(r, report::QueueDelay, static_cast<uint16_t>(get16(r, report::QueueDelay) / packets));
        put32(r, report::MediaDelay, get32(r, report::MediaDelay) * 1000 / packets);
    }
    constexpr uint16_t protocolId = 0;
    constexpr uint32_t ethernetForm = 0;
    ccxFrameSend(adapter, own->mac, reportType, r, ccxTsmReportBytes, reportSubtype, bssid, own->mac, noAddress,
                 protocolId, ethernetForm);
}

void ccxTsmPollTick(WLAN_DEV_INFO& adapter)
{
    if (!metricsRunning(adapter))
        return;
    ccxTsmTick(adapter);
    if (!ccxTsmTickDue(adapter))
        return;
    ccxTsmReportSend(adapter);
    ccxTsmTickReset(adapter);
    ccxTsmReset(adapter);
}

void ccxTxDelayRecord(WLAN_DEV_INFO& adapter, NBUF_DESC* frame)
{
    if (frame == nullptr || !metricsRunning(adapter))
        return;
    CCX_INFO& ccx = *adapter.pCcxInfo;
    uint8_t* r = ccx.tsmReport;
    const uint32_t nowMs = osGetSystemUpTime();
    const auto now = static_cast<uint16_t>(nowMs);
    const auto queueDelay = static_cast<uint16_t>(now - static_cast<uint16_t>(frame->timeStampMs));

    // Frames complete in the order they were queued: this one became the head of
    // the queue when the one before it completed, or when it was queued into an
    // empty queue; the next one is the head from now on.
    const auto mediaStart = static_cast<uint16_t>(later(frame->timeStampMs, ccx.tsmMediaStart));
    ccx.tsmMediaStart = nowMs;

    uint32_t bin = 0;
    while (bin < binCount - 1 && queueDelay > binBounds[bin])
        ++bin;
    add16(r, report::Bins + 2 * bin, 1);
    add16(r, report::PacketCount, 1);

    const auto mediaDelay = static_cast<int16_t>(now - mediaStart) >= 0 ? static_cast<uint16_t>(now - mediaStart) : 0;
    put32(r, report::MediaDelay, get32(r, report::MediaDelay) + mediaDelay);
    add16(r, report::QueueDelay, queueDelay);
    put16(r, report::LastMediaDelay, mediaDelay);

    if (ccx.roamInProgress) {
        put16(r, report::RoamDelay, static_cast<uint16_t>(now - static_cast<uint16_t>(ccx.lastTxTime)));
        ccx.roamInProgress = 0;
    } else {
        ccx.lastTxTime = now;
    }
}

void ccxRoamCountUpdate(WLAN_DEV_INFO& adapter, uint32_t count)
{
    CCX_INFO* ccx = adapter.pCcxInfo;
    if (ccx == nullptr)
        return;
    const uint8_t* bssid = currentBssid(adapter);
    SIB* node = bssid ? wlanSibFind(adapter, bssid) : nullptr;
    const bool metrics = adapter.tsmMetricsEnabled != 0;
    const bool roamed = ccx->prevApReason == roamReasonUnspecified || ccx->prevApReason == roamReasonBetterAp;
    if (metrics && roamed && ccx->roamNode != nullptr && ccx->roamNode != node) {
        ccx->roamInProgress = 1;
        ++ccx->tsmReport[report::RoamCount];
    }
    if (metrics && count == 0)
        ccx->roamInProgress = 0;
    ccx->roamNode = node;
}

} // namespace zel
