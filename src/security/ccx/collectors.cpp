// What the radio measurements collect while they run and write into their
// report elements: channel load and the noise histogram from the device's cycle
// counters, the transmitters and BSSs heard, and the station's own counters.

#include "security/ccx/collectors.h"

#include <algorithm>
#include <cstring>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "base/dot11.h"
#include "common/lmac/device/glue/glue.h"
#include "common/lmac/device/stats.h"
#include "ndis/adapter.h"
#include "ndis/os/nbuf.h"
#include "ndis/os/os_memory.h"
#include "security/ccx/ccx.h"
#include "security/ccx/ccx_info.h"
#include "security/ccx/measurement.h"
#include "wlan/channel/channel.h"
#include "wlan/elements/info_element.h"
#include "wlan/mlme/probe.h"
#include "wlan/node/node_stats.h"
#include "wlan/node/sib.h"
#include "wlan/scan/beacon_fields.h"
#include "wlan/scan/bss_descr.h"
#include "wlan/scan/scan_table.h"

namespace zel {
namespace {

constexpr uint8_t ciscoElementMinLength = 6;  // OUI, type and two bytes
constexpr size_t maskByte = 7;
constexpr uint8_t maskBits = 0x07;

constexpr uint32_t measure = 5;
constexpr uint32_t endSilently = 0;
constexpr uint32_t endRefused = 1;
constexpr uint32_t endIncapable = 2;
constexpr uint32_t endAborted = 3;

constexpr uint16_t reportElementId = 39;
constexpr uint32_t elementIdAndLength = 4;
constexpr uint8_t modeParallel = 0x01;

constexpr uint32_t channelLoadBody = 1;
constexpr uint32_t beaconRowBody = 24;
constexpr uint32_t frameRowBytes = sizeof(CCX_FRAME_ROW);
constexpr uint32_t beaconMasksRemembered = 19;

// Above this many cycles the busy count is divided by the cycles / 256, so that
// busy x 256 cannot overflow.
constexpr uint32_t largeCycleCount = 0x800000;
// A bin above this halves the whole histogram.
constexpr uint64_t noiseBinLimit = 0x1FFFFFFF;
constexpr int32_t noiseLevelBias = 92;
constexpr int32_t noiseBinWidth = 5;
constexpr uint32_t densityTotal = 255;
constexpr uint64_t smallHistogram = 65025;  // 255 x 255

// Airtime of received frames: CCK rates in 100 kbit/s by the two low rate bits,
// OFDM rates in Mbit/s by the three low bits.
constexpr uint8_t rateCck = 0x10;
constexpr uint8_t rateShortPreamble = 0x04;
constexpr uint32_t cckRates[4] = {110, 55, 20, 10};
constexpr uint32_t ofdmRates[8] = {48, 24, 12, 6, 54, 36, 18, 9};
constexpr uint32_t cckShortPreambleUs = 96;
constexpr uint32_t cckLongPreambleUs = 192;
constexpr uint32_t ofdmPreambleUs = 20;

constexpr uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr uint8_t anySsid[2] = {toByte(ElementId::Ssid), 0};

// The element copy of a beacon row keeps CF parameters and the TIM short.
constexpr uint8_t cfParamsKept = 6;
constexpr uint8_t timKept = 4;

CCX_INFO* context(const WLAN_DEV_INFO& adapter) { return adapter.pCcxInfo; }

bool present(const uint8_t* element) { return element && element[1] != 0; }

uint8_t maskWidth(const uint8_t* element)
{
    if (!present(element) || element[1] < ciscoElementMinLength)
        return 0;
    return element[maskByte] & maskBits;
}

uint16_t channelNumber(const WLAN_CHANNEL* channel)
{
    return channel ? wlanFreqToChan(channel->frequency, channel->flags) : 0;
}

void rxFilterUserAdd(WLAN_DEV_INFO& adapter, CCX_INFO& ccx)
{
    if (ccx.rxFilterUsers++ == 0)
        devRxFilterFlag2Set(adapter.glue);
}

void rxFilterUserRelease(WLAN_DEV_INFO& adapter, CCX_INFO& ccx)
{
    if (ccx.rxFilterUsers == 0)
        return;
    if (--ccx.rxFilterUsers == 0)
        devRxFilterFlag2Clear(adapter.glue);
}

// --- Noise histogram ---

void noiseBinAdd(CCX_INFO& ccx, uint32_t bin, uint64_t cycles)
{
    uint64_t value = ccx.noiseHist[bin] + cycles;
    // Halving keeps every bin, and the sum of all eight, within 32 bits.
    while (value > noiseBinLimit) {
        for (uint32_t& b : ccx.noiseHist)
            b /= 2;
        value /= 2;
    }
    ccx.noiseHist[bin] = static_cast<uint32_t>(value);
}

void noiseHistAdd(CCX_INFO& ccx, int64_t level, uint64_t cycles)
{
    const int64_t bin = (ccx.noiseFloor + level + noiseLevelBias) / noiseBinWidth;
    noiseBinAdd(ccx, static_cast<uint32_t>(std::clamp<int64_t>(bin, 0, ccxNoiseBins - 1)), cycles);
}

// The bins as densities that add up to 255: the quotients, then the units the
// integer division lost, one to each of the bins with the largest remainders.
void noiseHistNormalise(CCX_INFO& ccx)
{
    uint64_t total = 0;
    for (uint32_t b : ccx.noiseHist)
        total += b;
    if (total == 0)
        return;
    uint64_t quotient[ccxNoiseBins];
    uint64_t remainder[ccxNoiseBins];
    const bool small = total < smallHistogram;
    const uint64_t divisor = small ? total : total / densityTotal;
    uint64_t lost = 0;
    for (uint32_t i = 0; i < ccxNoiseBins; ++i) {
        const uint64_t scaled = small ? uint64_t{ccx.noiseHist[i]} * densityTotal : ccx.noiseHist[i];
        quotient[i] = scaled / divisor;
        remainder[i] = scaled % divisor;
        lost += remainder[i];
    }
    uint64_t owed = lost / divisor;
    uint32_t bins = ccxNoiseBins;
    while (owed > 0 && bins > 0 && lost > 0) {
        const uint64_t average = lost / bins;
        bool handed = false;
        for (uint32_t i = 0; i < ccxNoiseBins && owed > 0 && bins > 0 && lost > 0; ++i) {
            if (remainder[i] <= average)
                continue;
            ++quotient[i];
            lost -= remainder[i];
            remainder[i] = 0;
            --bins;
            --owed;
            handed = true;
        }
        if (!handed) {
            // Every remainder left is equal: the units still owed go to those
            // bins in bin order.
            for (uint32_t i = 0; i < ccxNoiseBins && owed > 0; ++i) {
                if (remainder[i] == 0)
                    continue;
                ++quotient[i];
                remainder[i] = 0;
                --owed;
            }
            break;
        }
    }
    for (uint32_t i = 0; i < ccxNoiseBins; ++i)
        ccx.noiseHist[i] = static_cast<uint32_t>(std::min<uint64_t>(quotient[i], densityTotal));
}

// --- Statistics ---

enum class Source : uint8_t { Word, Counter64, Sum64, Zero, One, CipherWord };
struct StatSource {
    Source kind;
    uint16_t words[3];
};

constexpr uint32_t group0Values = 13;
constexpr uint32_t group1Values = 15;
constexpr size_t cipherWord = 252;

constexpr StatSource group0[group0Values] = {
    {Source::Counter64, {stat::txFragments}},
    {Source::Counter64, {stat::txGroup2}},
    {Source::Word, {stat::txFailed}},
    {Source::Counter64, {stat::txRetries}},
    {Source::Word, {stat::txRetryFailed}},
    {Source::Word, {stat::rxDuplicates}},
    {Source::Counter64, {stat::rtsSuccess}},
    {Source::Word, {stat::rtsFailed}},
    {Source::Word, {stat::ackFailed}},
    {Source::Counter64, {stat::rxFragments}},
    {Source::Counter64, {stat::rxGroup2}},
    {Source::Word, {stat::rxFcsErrors}},
    {Source::Sum64, {stat::txUnicast, stat::txGroup1, stat::txGroup2}},
};

constexpr StatSource group1[group1Values] = {
    {Source::CipherWord, {cipherWord}},
    {Source::Counter64, {36}},
    {Source::Counter64, {stat::rxMicFailures}},
    {Source::Word, {59}},
    {Source::Sum64, {38, stat::rxDecryptErrors2}},
    {Source::Word, {58}},
    {Source::Word, {45}},
    {Source::Word, {44}},
    {Source::Word, {47}},
    {Source::Zero, {}},
    {Source::Word, {47}},
    {Source::Zero, {}},
    {Source::Word, {171}},
    {Source::Word, {175}},
    {Source::One, {}},
};

std::span<const StatSource> groupSources(uint8_t group)
{
    if (group == 0)
        return group0;
    if (group == 1)
        return group1;
    return {};
}

uint32_t width(const StatSource& s) { return s.kind == Source::Counter64 || s.kind == Source::Sum64 ? 8 : 4; }

uint64_t sourceValue(const NODE_STATS* stats, const StatSource& s)
{
    if (!stats)
        return 0;
    switch (s.kind) {
    case Source::Word:
    case Source::CipherWord: return stats->word(s.words[0]);
    case Source::Counter64: return stats->counter64(s.words[0]);
    case Source::Sum64: {
        uint64_t sum = 0;
        for (uint16_t w : s.words)
            if (w)
                sum += stats->counter64(w);
        return sum;
    }
    case Source::Zero: return 0;
    case Source::One: return 1;
    }
    return 0;
}

const NODE_STATS* ownStatsRefreshed(WLAN_DEV_INFO& adapter)
{
    devStatsCopy(adapter.glue);
    return adapter.pOwnSib ? wlanSibStats(*adapter.pOwnSib) : nullptr;
}

uint64_t snapshotLoad(const CCX_INFO& ccx, uint32_t offset, uint32_t bytes)
{
    if (bytes == 8) {
        uint64_t v;
        std::memcpy(&v, ccx.statsSnapshot + offset, 8);
        return v;
    }
    uint32_t v;
    std::memcpy(&v, ccx.statsSnapshot + offset, 4);
    return v;
}

void snapshotStore(CCX_INFO& ccx, uint32_t offset, uint32_t bytes, uint64_t value)
{
    if (bytes == 8) {
        std::memcpy(ccx.statsSnapshot + offset, &value, 8);
        return;
    }
    const auto v = static_cast<uint32_t>(value);
    std::memcpy(ccx.statsSnapshot + offset, &v, 4);
}

// --- Report elements ---

void elementHeaderWrite(ByteWriter& w, const CCX_MEAS_ITEM& item, uint32_t bodyLength, uint8_t channel,
                        uint16_t actualTu)
{
    w.le16(reportElementId)
        .le16(static_cast<uint16_t>(measElementHeaderLength - elementIdAndLength + bodyLength))
        .le16(item.token)
        .u8(static_cast<uint8_t>(item.reportMode | (item.mode & modeParallel)))
        .u8(item.type);
    if (item.type == measType::Statistics)
        w.le16(actualTu).u8(item.param).u8(0);
    else
        w.u8(channel).u8(item.param).le16(actualTu);
}

uint8_t channelLoad(WLAN_DEV_INFO& adapter)
{
    ZelMibCycleCounts counts{};
    devMibCycleCountsGet(adapter.glue, &counts);
    const uint64_t busy = counts.mediumBusy;
    const uint64_t cycles = counts.cycles;
    uint64_t value = 0;
    if (cycles > largeCycleCount)
        value = busy / (cycles >> 8);
    else if (cycles != 0)
        value = busy * 256 / cycles;
    return static_cast<uint8_t>(value);
}

// Whether a passive or active beacon report carries the row: once for all the
// BSSs behind one masked BSSID.
bool beaconRowReported(WLAN_DEV_INFO& adapter, const CCX_BEACON_ROW& row, uint8_t (*remembered)[6],
                       uint32_t& rememberedCount)
{
    if (!row.ieCopy)
        return false;
    INFO_ELEMENT_SET elements{};
    ieWalk(adapter, elements, row.ieCopy, row.ieLength);
    const CcxMaskedAddress masked = ccxBssidMask(row.bssid, elements[IeSlot::CiscoType1], elements[IeSlot::CiscoType5]);
    if (!masked.masked)
        return true;
    for (uint32_t i = 0; i < rememberedCount; ++i)
        if (std::memcmp(remembered[i], masked.address, 6) == 0)
            return false;
    if (rememberedCount < beaconMasksRemembered)
        std::memcpy(remembered[rememberedCount++], masked.address, 6);
    return true;
}

uint32_t beaconElementsWrite(WLAN_DEV_INFO& adapter, CCX_INFO& ccx, const CCX_MEAS_ITEM& item, uint8_t* out,
                             uint32_t space, bool& full)
{
    uint16_t actualTu = item.actualTu;
    if (item.param == measScan::Table) {
        ccxBeaconTableFromScan(adapter);
        actualTu = 0;
    } else {
        adapter.ccxBusy.beaconMeas = 0;
    }
    if (!ccx.beaconTable)
        return 0;
    uint8_t remembered[beaconMasksRemembered][6];
    uint32_t rememberedCount = 0;
    uint32_t written = 0;
    for (uint32_t i = 0; i < ccx.beaconRowCount; ++i) {
        const CCX_BEACON_ROW& row = ccx.beaconTable[i];
        if (item.param != measScan::Table && !beaconRowReported(adapter, row, remembered, rememberedCount))
            continue;
        const uint32_t copy = row.ieCopy ? row.ieLength : 0;
        const uint32_t need = measElementHeaderLength + beaconRowBody + copy;
        if (need > space - written) {
            full = true;
            break;
        }
        ByteWriter w(out + written, need);
        elementHeaderWrite(w, item, beaconRowBody + copy, row.channel, actualTu);
        w.u8(row.phyType)
            .u8(static_cast<uint8_t>(row.signalDbm))
            .bytes(row.bssid)
            .le32(row.parentTsf)
            .bytes(row.timestamp)
            .le16(row.beaconInterval)
            .le16(row.capability);
        if (copy)
            w.bytes({row.ieCopy, copy});
        written += need;
    }
    return written;
}

uint32_t frameElementWrite(WLAN_DEV_INFO& adapter, CCX_INFO& ccx, const CCX_MEAS_ITEM& item, ByteWriter& w,
                           uint32_t space, bool& full)
{
    ccxFrameMeasStop(adapter);
    const uint32_t rows = ccx.frameTable ? std::min(ccx.frameRowCount, ccxFrameTableRows) : 0;
    const uint32_t fit = std::min(rows, space / frameRowBytes);
    if (fit < rows)
        full = true;
    elementHeaderWrite(w, item, fit * frameRowBytes, item.channel, item.actualTu);
    for (uint32_t i = 0; i < fit; ++i) {
        const CCX_FRAME_ROW& row = ccx.frameTable[i];
        w.bytes(row.transmitter).bytes(row.bssid).u8(static_cast<uint8_t>(row.signalDbm)).u8(row.frameCount);
    }
    return static_cast<uint32_t>(w.written());
}

uint32_t statsElementWrite(WLAN_DEV_INFO& adapter, CCX_INFO& ccx, const CCX_MEAS_ITEM& item, ByteWriter& w,
                           uint32_t space, bool& full)
{
    const std::span<const StatSource> sources = groupSources(item.param);
    const uint32_t body = (sources.empty() ? group1Values : static_cast<uint32_t>(sources.size())) * 4;
    if (body > space) {
        full = true;
        return 0;
    }
    if (item.durationMs != 0)
        ccxStatsDelta(adapter, item.param);
    elementHeaderWrite(w, item, body, item.channel, item.actualTu);
    if (sources.empty()) {
        w.fill(0, body);
        return static_cast<uint32_t>(w.written());
    }
    const NODE_STATS* stats = adapter.pOwnSib ? wlanSibStats(*adapter.pOwnSib) : nullptr;
    uint32_t offset = 0;
    for (const StatSource& s : sources) {
        const uint32_t bytes = width(s);
        if (s.kind == Source::CipherWord) {
            w.be32(static_cast<uint32_t>(sourceValue(stats, s)));
        } else {
            const auto low = static_cast<uint32_t>(snapshotLoad(ccx, offset, bytes));
            uint8_t host[4];
            std::memcpy(host, &low, sizeof(host));
            w.bytes(host);
        }
        offset += bytes;
    }
    return static_cast<uint32_t>(w.written());
}

// The DS Parameter Set of the frame names another channel than the radio's.
bool heardOffChannel(WLAN_DEV_INFO& adapter, const INFO_ELEMENT_SET& elements)
{
    const uint8_t* ds = elements[IeSlot::DsParams];
    return present(ds) && ds[elementHeaderLength] != channelNumber(adapter.activeConfig.pCurChannel);
}

// Appends a whole element when it is present and fits, its body cut to `kept`.
void ieAppend(ByteWriter& w, const uint8_t* element, size_t area, uint8_t kept = elementMaxLength)
{
    if (!present(element) || area < elementHeaderLength)
        return;
    const auto length = static_cast<uint8_t>(std::min<size_t>({element[1], area - elementHeaderLength, kept}));
    if (w.remaining() < elementHeaderLength + length)
        return;
    w.u8(element[0]).u8(length).bytes({element + elementHeaderLength, length});
}

uint32_t beaconReportIesCopy(const BSSDESCR& bss, uint8_t* out)
{
    ByteWriter w(out, ccxBeaconIeCopyBytes);
    const uint8_t ssidLength = std::min<uint8_t>(bss.ssid.length, sizeof(bss.ssid.ssid));
    w.u8(toByte(ElementId::Ssid)).u8(ssidLength).bytes({bss.ssid.ssid, ssidLength});
    ieAppend(w, bss.supportedRates, sizeof(bss.supportedRates));
    ieAppend(w, bss.dsParams, sizeof(bss.dsParams));
    ieAppend(w, bss.cfParams, sizeof(bss.cfParams), cfParamsKept);
    ieAppend(w, bss.tim, sizeof(bss.tim), timKept);
    ieAppend(w, bss.ibssParams, sizeof(bss.ibssParams));
    if (bss.type == BssType::Infrastructure)
        ieAppend(w, bss.country, sizeof(bss.country));
    ieAppend(w, bss.ccxType1, sizeof(bss.ccxType1));
    return static_cast<uint32_t>(w.written());
}

bool beaconTableAlloc(CCX_INFO& ccx)
{
    auto* table = static_cast<CCX_BEACON_ROW*>(osMemAlloc(sizeof(CCX_BEACON_ROW) * ccxBeaconTableRows));
    if (!table)
        return false;
    std::memset(table, 0, sizeof(CCX_BEACON_ROW) * ccxBeaconTableRows);
    ccx.beaconTable = table;
    ccx.beaconRowCount = 0;
    return true;
}

} // namespace

CcxMaskedAddress ccxBssidMask(const uint8_t* address, const uint8_t* type1Element, const uint8_t* type5Element)
{
    CcxMaskedAddress out{};
    std::memcpy(out.address, address, sizeof(out.address));
    const uint8_t bits = present(type1Element) ? maskWidth(type1Element) : maskWidth(type5Element);
    const auto cleared = static_cast<uint8_t>(out.address[5] & ~((1u << bits) - 1));
    out.masked = cleared != out.address[5];
    out.address[5] = cleared;
    return out;
}

void ccxChanLoadStart(WLAN_DEV_INFO& adapter)
{
    CCX_INFO* ccx = context(adapter);
    if (!ccx)
        return;
    std::memset(ccx->noiseHist, 0, sizeof(ccx->noiseHist));
    ccx->chanNoise1 = 0;
    ccx->chanNoise2 = 0;
    ccx->noiseFloor = 0;
    ccx->countersValid = 0;
    ccx->observation = 0;
    ccx->mibCounts = {};
    ccx->rxAirtime = 0;
    ccx->ctlFrameCount = 0;
    ccx->ctlSignalSum = 0;
    devClearMibCounters(adapter.glue);
    if (WLAN_CHANNEL* channel = adapter.activeConfig.pCurChannel) {
        DevChanPhyInfo info{};
        devChanPhyInfoGet(adapter.glue, channel, &info);
        ccx->chanNoise1 = info.clockRate;
        ccx->chanNoise2 = info.cca;
        ccx->noiseFloor = info.noiseFloor;
    }
}

void ccxNoiseCountersRead(WLAN_DEV_INFO& adapter)
{
    CCX_INFO* ccx = context(adapter);
    if (!ccx)
        return;
    ZelMibCycleCounts counts{};
    devMibCycleCountsGet(adapter.glue, &counts);
    ccx->mibCounts = {
        counts.txBusy, counts.rxBusy, counts.mediumBusy, counts.cycles, {counts.status[0], counts.status[1]}};
    ccx->countersValid = counts.status[0] == 0 && counts.status[1] == 0 ? 1 : 0;
    ccx->observation = devPhyObservationGet(adapter.glue);
}

void ccxNoiseHistSample(WLAN_DEV_INFO& adapter, uint32_t final)
{
    CCX_INFO* ccx = context(adapter);
    if (!ccx)
        return;
    const CcxMibCounts before = ccx->mibCounts;
    const bool oldValid = ccx->countersValid != 0;
    const int64_t oldLevel = ccx->observation;
    ccxNoiseCountersRead(adapter);
    const bool newValid = ccx->countersValid != 0;
    const int64_t newLevel = ccx->observation;

    const uint32_t dTx = ccx->mibCounts.txBusy - before.txBusy;
    const uint32_t dRx = ccx->mibCounts.rxBusy - before.rxBusy;
    const uint32_t dBusy = ccx->mibCounts.mediumBusy - before.mediumBusy;
    const uint32_t dCycles = ccx->mibCounts.cycles - before.cycles;
    if (!final && dRx > ccx->rxAirtime && ccx->ctlFrameCount != 0)
        noiseHistAdd(*ccx, ccx->ctlSignalSum / ccx->ctlFrameCount, dRx - ccx->rxAirtime);

    const uint64_t idle = dCycles > dBusy ? dCycles - dBusy : 0;
    const uint64_t ours = uint64_t{dTx} + (final ? 0 : dRx);
    const uint64_t other = dBusy > ours ? dBusy - ours : 0;
    const int64_t quiet = ccx->chanNoise2;
    if (oldValid && newValid) {
        if (newLevel <= quiet && oldLevel <= quiet) {
            noiseHistAdd(*ccx, (oldLevel + newLevel) / 2, idle);
            noiseHistAdd(*ccx, quiet, other);
        } else if (newLevel <= quiet) {
            noiseHistAdd(*ccx, newLevel, idle);
            noiseHistAdd(*ccx, oldLevel, other);
        } else if (oldLevel <= quiet) {
            noiseHistAdd(*ccx, oldLevel, idle);
            noiseHistAdd(*ccx, newLevel, other);
        } else {
            noiseBinAdd(*ccx, 0, idle);
            noiseHistAdd(*ccx, (oldLevel + newLevel) / 2, other);
        }
        return;
    }
    const int64_t level = (oldValid ? oldLevel : 0) + (newValid ? newLevel : 0);
    if (level > quiet) {
        noiseBinAdd(*ccx, 0, idle);
        noiseHistAdd(*ccx, level, other);
    } else {
        noiseHistAdd(*ccx, level, idle);
        noiseHistAdd(*ccx, quiet, other);
    }
}

void ccxNoiseHistStop(WLAN_DEV_INFO& adapter)
{
    CCX_INFO* ccx = context(adapter);
    if (!ccx || !adapter.ccxBusy.noiseHist)
        return;
    adapter.ccxBusy.noiseHist = 0;
    rxFilterUserRelease(adapter, *ccx);
    ccxNoiseHistSample(adapter, 1);
    noiseHistNormalise(*ccx);
}

void ccxFrameMeasStop(WLAN_DEV_INFO& adapter)
{
    CCX_INFO* ccx = context(adapter);
    if (!ccx || !adapter.ccxBusy.frameMeas)
        return;
    adapter.ccxBusy.frameMeas = 0;
    rxFilterUserRelease(adapter, *ccx);
}

void ccxRxAirtimeReset(WLAN_DEV_INFO& adapter)
{
    CCX_INFO* ccx = context(adapter);
    if (!ccx)
        return;
    ccx->rxAirtime = 0;
    ccx->ctlFrameCount = 0;
    ccx->ctlSignalSum = 0;
}

void ccxRxAirtimeAccount(WLAN_DEV_INFO& adapter, const CcxRxStatus& status, uint32_t kind)
{
    CCX_INFO* ccx = context(adapter);
    if (!ccx)
        return;
    if (kind == ccxRxKindControl) {
        ++ccx->ctlFrameCount;
        ccx->ctlSignalSum += status.signal;
        return;
    }
    uint32_t airtime;
    if (status.rateFlags & rateCck) {
        airtime = uint32_t{status.length} * 80 / cckRates[status.rateFlags & 0x3] +
                  ((status.rateFlags & rateShortPreamble) ? cckShortPreambleUs : cckLongPreambleUs);
    } else {
        airtime = uint32_t{status.length} * 8 / ofdmRates[status.rateFlags & 0x7] + ofdmPreambleUs;
    }
    ccx->rxAirtime += airtime;
}

void ccxFrameReportCollect(WLAN_DEV_INFO& adapter, const NBUF_DESC& frame)
{
    CCX_INFO* ccx = context(adapter);
    if (!ccx || !adapter.ccxBusy.frameMeas || !ccx->frameTable || !frame.data)
        return;
    ByteReader header(frame.data, nbuf::segLen(frame));
    const uint8_t fc0 = header.u8();
    const uint8_t fc1 = header.u8();
    header.skip(2);
    const auto address1 = header.bytes(dot11::addressLength);
    const auto address2 = header.bytes(dot11::addressLength);
    std::span<const uint8_t> bssid;
    switch (dot11::frameType(fc0)) {
    case dot11::FrameType::Management: bssid = header.bytes(dot11::addressLength); break;
    case dot11::FrameType::Control:
        if (dot11::frameSubtype(fc0) != static_cast<uint8_t>(dot11::ControlSubtype::PsPoll))
            return;
        bssid = address1;
        break;
    case dot11::FrameType::Data:
        if (fc1 & dot11::fc1ToDs)
            bssid = address1;
        else if (fc1 & dot11::fc1FromDs)
            bssid = address2;
        else
            bssid = header.bytes(dot11::addressLength);
        break;
    default: return;
    }
    if (!header.ok())
        return;

    CCX_FRAME_ROW* row = nullptr;
    const uint32_t rows = std::min(ccx->frameRowCount, ccxFrameTableRows);
    for (uint32_t i = 0; i < rows && !row; ++i)
        if (std::memcmp(ccx->frameTable[i].transmitter, address2.data(), 6) == 0)
            row = &ccx->frameTable[i];
    if (!row) {
        if (rows >= ccxFrameTableRows)
            return;
        row = &ccx->frameTable[rows];
        *row = {};
        std::memcpy(row->transmitter, address2.data(), 6);
        std::memcpy(row->bssid, bssid.data(), 6);
        ccx->frameRowCount = rows + 1;
    }
    if (row->frameCount == UINT8_MAX)
        return;
    const int32_t signal = ccx->noiseFloor + frame.rx.rssi;
    row->signalDbm = static_cast<int8_t>((int32_t{row->signalDbm} * row->frameCount + signal) / (row->frameCount + 1));
    ++row->frameCount;
}

void ccxBeaconRowFill(WLAN_DEV_INFO& adapter, CCX_BEACON_ROW& row, const BSSDESCR& bss)
{
    WLAN_CHANNEL* channel = bss.channel;
    row.channel = static_cast<uint8_t>(channelNumber(channel));
    std::memcpy(row.bssid, bss.bssid, sizeof(row.bssid));
    int32_t noiseFloor = 0;
    if (channel && channel->noise[0] < 0) {
        noiseFloor = channel->noise[0];
    } else if (channel) {
        DevChanPhyInfo info{};
        devChanPhyInfoGet(adapter.glue, channel, &info);
        noiseFloor = info.noiseFloor;
    }
    row.signalDbm = static_cast<int8_t>(bss.rssi + noiseFloor);
    row.phyType = static_cast<uint8_t>(bss.phyType);
    row.parentTsf = static_cast<uint32_t>(bss.rxTsf);
    std::memcpy(row.timestamp, bss.timestamp, sizeof(row.timestamp));
    row.beaconInterval = bss.beaconInterval;
    row.capability = bss.capability;
    if (!row.ieCopy)
        row.ieCopy = static_cast<uint8_t*>(osMemAlloc(ccxBeaconIeCopyBytes));
    row.ieLength = row.ieCopy ? beaconReportIesCopy(bss, row.ieCopy) : 0;
}

void ccxBeaconReportCollect(WLAN_DEV_INFO& adapter, const NBUF_DESC& frame)
{
    CCX_INFO* ccx = context(adapter);
    if (!ccx || !adapter.ccxBusy.beaconMeas || !ccx->beaconTable || !frame.data)
        return;
    const std::span<const uint8_t> bytes{frame.data, nbuf::segLen(frame)};
    if (bytes.size() < beaconFixedFieldsEnd)
        return;
    const bool probeResponse = dot11::isManagement(bytes[0], dot11::ManagementSubtype::ProbeResponse);
    if (!probeResponse && !dot11::isManagement(bytes[0], dot11::ManagementSubtype::Beacon))
        return;
    const uint8_t* bssid = bytes.data() + dot11::address3Offset;
    CCX_BEACON_ROW* row = nullptr;
    const uint32_t rows = std::min(ccx->beaconRowCount, ccxBeaconRowsInUse);
    for (uint32_t i = 0; i < rows && !row; ++i)
        if (std::memcmp(ccx->beaconTable[i].bssid, bssid, 6) == 0)
            row = &ccx->beaconTable[i];
    if (!row && rows >= ccxBeaconRowsInUse)
        return;

    INFO_ELEMENT_SET elements{};
    const std::span<const uint8_t> ies = bytes.subspan(beaconFixedFieldsEnd);
    ieWalk(adapter, elements, ies.data(), ies.size());
    if (heardOffChannel(adapter, elements))
        return;
    BssDescrPtr descr = wlanBssDescrFromFrame(adapter, frame, elements, probeResponse, false);
    if (!descr)
        return;
    if (!row) {
        row = &ccx->beaconTable[rows];
        ccx->beaconRowCount = rows + 1;
    }
    ccxBeaconRowFill(adapter, *row, *descr);
}

void ccxBeaconTableFromScan(WLAN_DEV_INFO& adapter)
{
    CCX_INFO* ccx = context(adapter);
    if (!ccx)
        return;
    ccxReportTableFree(adapter);
    if (!beaconTableAlloc(*ccx) || !adapter.scanList)
        return;
    const SCAN_LIST& list = *adapter.scanList;
    const uint32_t entries = std::min<uint32_t>(list.count, scanListCapacity);
    for (uint32_t i = 0; i < entries && ccx->beaconRowCount < ccxBeaconRowsInUse; ++i) {
        const BSSDESCR& bss = list.entries[i];
        if (bss.qzMark)
            continue;
        ccxBeaconRowFill(adapter, ccx->beaconTable[ccx->beaconRowCount++], bss);
    }
}

void ccxStatsSnapshot(WLAN_DEV_INFO& adapter, uint8_t group)
{
    CCX_INFO* ccx = context(adapter);
    if (!ccx)
        return;
    const NODE_STATS* stats = ownStatsRefreshed(adapter);
    uint32_t offset = 0;
    for (const StatSource& s : groupSources(group)) {
        snapshotStore(*ccx, offset, width(s), sourceValue(stats, s));
        offset += width(s);
    }
}

void ccxStatsDelta(WLAN_DEV_INFO& adapter, uint8_t group)
{
    CCX_INFO* ccx = context(adapter);
    if (!ccx)
        return;
    const NODE_STATS* stats = ownStatsRefreshed(adapter);
    uint32_t offset = 0;
    for (const StatSource& s : groupSources(group)) {
        const uint32_t bytes = width(s);
        snapshotStore(*ccx, offset, bytes, sourceValue(stats, s) - snapshotLoad(*ccx, offset, bytes));
        offset += bytes;
    }
}

uint32_t ccxCollectStart(WLAN_DEV_INFO& adapter, CCX_MEAS_ITEM& item)
{
    CCX_INFO* ccx = context(adapter);
    if (!ccx)
        return endAborted;
    CcxBusy& busy = adapter.ccxBusy;
    switch (item.type) {
    case measType::ChannelLoad: return ccx->cycleCounterRunning ? measure : endIncapable;
    case measType::NoiseHistogram:
        if (!ccx->cycleCounterRunning)
            return endIncapable;
        if (busy.noiseHist)
            return endSilently;
        ccxNoiseCountersRead(adapter);
        rxFilterUserAdd(adapter, *ccx);
        busy.noiseHist = 1;
        return measure;
    case measType::Beacon:
        if (busy.beaconMeas)
            return endSilently;
        ccxReportTableFree(adapter);
        if (!beaconTableAlloc(*ccx))
            return endAborted;
        busy.beaconMeas = 1;
        if (item.param == measScan::Active && !item.passiveOnly)
            wlanSendProbeRequest(adapter, broadcast, anySsid);
        return measure;
    case measType::Frame:
        if (busy.frameMeas)
            return endRefused;
        if (!ccx->frameTable) {
            ccx->frameTable = static_cast<CCX_FRAME_ROW*>(osMemAlloc(sizeof(CCX_FRAME_ROW) * ccxFrameTableRows));
            if (!ccx->frameTable)
                return endAborted;
        }
        ccx->frameRowCount = 0;
        rxFilterUserAdd(adapter, *ccx);
        busy.frameMeas = 1;
        return measure;
    case measType::Statistics: ccxStatsSnapshot(adapter, item.param); return measure;
    default: return endAborted;
    }
}

uint32_t ccxReportElementWrite(WLAN_DEV_INFO& adapter, const CCX_MEAS_ITEM& item, uint8_t* out, uint32_t space,
                               bool& full)
{
    CCX_INFO* ccx = context(adapter);
    if (!ccx)
        return 0;
    ByteWriter w(out, space + measElementHeaderLength);
    switch (item.type) {
    case measType::ChannelLoad:
        if (channelLoadBody > space) {
            full = true;
            return 0;
        }
        elementHeaderWrite(w, item, channelLoadBody, item.channel, item.actualTu);
        w.u8(channelLoad(adapter));
        return static_cast<uint32_t>(w.written());
    case measType::NoiseHistogram:
        ccxNoiseHistStop(adapter);
        if (ccxNoiseBins > space) {
            full = true;
            return 0;
        }
        elementHeaderWrite(w, item, ccxNoiseBins, item.channel, item.actualTu);
        for (uint32_t bin : ccx->noiseHist)
            w.u8(static_cast<uint8_t>(bin));
        return static_cast<uint32_t>(w.written());
    case measType::Beacon: return beaconElementsWrite(adapter, *ccx, item, out, space, full);
    case measType::Frame: return frameElementWrite(adapter, *ccx, item, w, space, full);
    case measType::Statistics: return statsElementWrite(adapter, *ccx, item, w, space, full);
    default: return 0;
    }
}

} // namespace zel
