// The private read-outs: single counters of the own node's statistics block, the
// records that gather them, the link figures, the private BSS list, the
// diagnostic buffers and the build strings; and the clearing of the counters.
//
// Each case reads the block as it stands unless it names a refresh of the device's
// counters first. Records that a case fills itself check their length first and
// write nothing into a buffer too short for them.

#include "ndis/request/private_stats.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/byte_writer.h"
#include "common/lmac/device/glue/channel_list.h"
#include "common/lmac/device/glue/glue.h"
#include "common/lmac/device/pktlog/pktlog.h"
#include "common/lmac/hal/hal.h"
#include "ndis/adapter.h"
#include "ndis/os/os_memory.h"
#include "ndis/radio.h"
#include "ndis/request/dot11_query.h"
#include "ndis/request/general.h"
#include "ndis/request/stats_forms.h"
#include "security/ccx/ccx.h"
#include "wlan/channel/channel.h"
#include "wlan/channel/channel_change.h"
#include "wlan/channel/channel_list.h"
#include "wlan/channel/cwm.h"
#include "wlan/cserv/cserv.h"
#include "wlan/elements/info_element.h"
#include "wlan/keys/key_table.h"
#include "wlan/mlme/assoc_common.h"
#include "wlan/node/node_stats.h"
#include "wlan/node/sib.h"
#include "wlan/rates/bss_context.h"
#include "wlan/rates/rate_tables.h"
#include "wlan/scan/bss_descr.h"
#include "wlan/scan/scan_table.h"

namespace zel {

namespace {

// Words of the statistics block these read-outs name.
namespace word {
constexpr size_t ackRssiAvg = 145;  // scaled by 128
constexpr size_t chainSignal = 147;      // seven signed values from the device
constexpr size_t lastFrameSignal = 154;  // seven signed values of the last frame received
constexpr size_t lastHtRate = 260;       // low byte: the last HT transmit rate code, else 0
} // namespace word

constexpr uint32_t reportedBssListFormat6 = 116;
constexpr uint32_t noNoise = static_cast<uint32_t>(-96);

NODE_STATS& ownStats(WLAN_DEV_INFO& adapter) { return adapter.pOwnSib->stats; }

bool ownAssociated(const WLAN_DEV_INFO& adapter)
{
    return adapter.pOwnSib != nullptr &&
           adapter.pOwnSib->flags.all(NodeFlag::Authenticated | NodeFlag::Associated | NodeFlag::Joined);
}

bool connected(const WLAN_DEV_INFO& adapter) { return adapter.pOsDevInfo->connected != 0; }

// The access point's node while associated, else the own node; none when the
// access point's node is not found.
SIB* linkNode(WLAN_DEV_INFO& adapter)
{
    if (!ownAssociated(adapter))
        return adapter.pOwnSib;
    const BSSDESCR* d = wlanCurrentBss(adapter);
    return d ? wlanSibFind(adapter, d->bssid) : nullptr;
}

SIB* apNode(WLAN_DEV_INFO& adapter)
{
    const BSSDESCR* d = wlanCurrentBss(adapter);
    return d ? wlanSibFind(adapter, d->bssid) : nullptr;
}

const WLAN_CHANNEL* reportChannel(const WLAN_DEV_INFO& adapter)
{
    const WLAN_CONFIG& c = adapter.activeConfig;
    return connected(adapter) ? c.pCurChannel : c.pHomeChannel;
}

uint32_t reportFrequency(const WLAN_DEV_INFO& adapter)
{
    const WLAN_CHANNEL* channel = reportChannel(adapter);
    return channel ? channel->frequency : 0;
}

bool onKelvoChannel(const WLAN_DEV_INFO& adapter)
{
    const WLAN_CHANNEL* current = adapter.activeConfig.pCurChannel;
    return current != nullptr && current->flags.any(ChanFlag::Kelvo);
}

int32_t roundedSignal(const NODE_STATS& stats, size_t index)
{
    return signalFromScaled(static_cast<int32_t>(stats.word(index)));
}

uint32_t nodeStateCode(const WLAN_DEV_INFO& adapter)
{
    if (!adapter.pOwnSib)
        return 0;
    const Flags<NodeFlag> flags = adapter.pOwnSib->flags;
    if (flags.any(NodeFlag::Associated))
        return 3;
    if (flags.any(NodeFlag::Authenticated))
        return 2;
    if (flags.any(NodeFlag::Joined))
        return 1;
    return flags.bits() != 0 ? 4 : 0;
}

uint32_t powerCode(const WLAN_DEV_INFO& adapter)
{
    const POWER_INFO& power = adapter.power;
    if (power.powerMode == PowerMode::D0 || power.powerMode == PowerMode::D1)
        return static_cast<uint32_t>(power.psState);
    return 2;
}

uint32_t rateOfLink(WLAN_DEV_INFO& adapter, bool transmit, uint32_t notFound)
{
    const SIB* node = linkNode(adapter);
    if (!node)
        return notFound;
    return statsRateForm(transmit ? wlanSibTxRate(adapter, *node) : wlanSibRxRate(adapter, *node));
}

// The rate the link sends at, halved on a double-rate channel, and how much of
// what goes out at it arrives.
struct LinkRate {
    uint32_t rateKbps;
    uint32_t successPercent;
};
LinkRate linkRate(WLAN_DEV_INFO& adapter, SIB& node)
{
    uint32_t rate = wlanSibTxRate(adapter, node);
    if (onKelvoChannel(adapter))
        rate /= 2;
    return {rate, statsTxSuccessPercent(devRateGetPer(adapter.glue, &node, rate))};
}

uint32_t txSuccessPercent(WLAN_DEV_INFO& adapter)
{
    if (!ownAssociated(adapter))
        return 0;
    SIB* ap = apNode(adapter);
    return ap ? linkRate(adapter, *ap).successPercent : 0;
}

uint32_t sleepPercent(const WLAN_DEV_INFO& adapter)
{
    const WLAN_CONFIG& c = adapter.activeConfig;
    const OS_DEV_INFO& os = *adapter.pOsDevInfo;
    if (!c.SleepLogEnable || c.RollingAvgPeriod == 0 || !os.sleepPerfData)
        return 0;
    const uint32_t entries = std::min<uint32_t>(c.RollingAvgPeriod, os.sleepPerfData.count());
    uint16_t slept = 0;
    uint16_t total = 0;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint32_t sample = os.sleepPerfData[i];
        slept = static_cast<uint16_t>(slept + (sample & 0xFFFF));
        total = static_cast<uint16_t>(total + (sample >> 16));
    }
    return total == 0 ? 0 : uint32_t{slept} * 100 / total;
}

// The unicast key's cipher as the utility numbers it.
uint32_t currentCipherKind(WLAN_DEV_INFO& adapter)
{
    constexpr uint32_t none = 0, aes = 1, cmic = 2, tkip = 3;
    if (!adapter.activeConfig.privacyInvoked || keyTxSlot(adapter) == keyTxSlotNone)
        return none;
    const KEY_ENTRY* key = keyTableTxEntry(adapter);
    if (key == nullptr || key->keyLength == 0)
        return none;
    switch (key->cipher) {
    case CipherId::Wep:
    case CipherId::Ckip: return (key->flags & KeyFlag::Cmic) ? cmic : none;
    case CipherId::AesOcb:
    case CipherId::AesCcmp: return aes;
    case CipherId::Tkip:
    case CipherId::TkipSoftware: return tkip;
    default: return none;
    }
}

uint32_t sharedKeyCode(WLAN_DEV_INFO& adapter)
{
    constexpr uint16_t sharedKey = 1;
    const BSSDESCR* d = wlanCurrentBss(adapter);
    const SIB* own = adapter.pOwnSib;
    const bool infrastructure = d != nullptr && d->type == BssType::Infrastructure;
    return infrastructure && own && own->flags.any(NodeFlag::Authenticated) && own->authAlgorithm == sharedKey ? 2 : 1;
}

uint32_t secondsSinceStart(const WLAN_DEV_INFO& adapter)
{
    constexpr uint32_t msPerSecond = 1000;
    return osGetSystemUpTime() / msPerSecond - adapter.pOsDevInfo->startTimeSec;
}

void clearCounters(WLAN_DEV_INFO& adapter) { std::memset(&ownStats(adapter), 0, sizeof(NODE_STATS)); }

// Counters read straight from the block, after the refresh the row names.
enum class Refresh : uint8_t { None, StatsCopy, MacGather };
struct WordRow {
    NDIS_OID oid;
    size_t word;
    Refresh refresh;
};
constexpr WordRow wordRows[] = {
    {0xFF000000, 100, Refresh::StatsCopy}, {0xFF000002, stat::txRetryFailed, Refresh::None},
    {0xFF000004, stat::ackFailed, Refresh::None}, {0xFF000005, stat::rtsFailed, Refresh::None},
    {0xFF000006, 184, Refresh::None}, {0xFF000007, 185, Refresh::None},
    {0xFF000008, 87, Refresh::StatsCopy}, {0xFF00000B, 24, Refresh::MacGather},
    {0xFF00000C, stat::rxFcsErrors, Refresh::MacGather}, {0xFF00000E, stat::rxDuplicates, Refresh::None},
    {0xFF00000F, 32, Refresh::None}, {0xFF000010, 27, Refresh::MacGather},
    {0xFF000012, stat::rxGroup2, Refresh::None}, {0xFF000053, 88, Refresh::None},
    {0xFF000054, 89, Refresh::None}, {0xFF100000, 181, Refresh::None},
    {0xFF100001, 183, Refresh::None}, {0xFF100002, 182, Refresh::None},
    {0xFF100200, 96, Refresh::None}, {0xFF100201, 97, Refresh::None},
    {0xFF100202, 98, Refresh::None}, {0xFF100203, 99, Refresh::None},
    {0xFF100204, 95, Refresh::None},
};

void refresh(WLAN_DEV_INFO& adapter, Refresh what)
{
    if (what == Refresh::StatsCopy)
        devStatsCopy(adapter.glue);
    else if (what == Refresh::MacGather)
        macStatsGather(adapter.glue);
}

void refreshAll(WLAN_DEV_INFO& adapter)
{
    macStatsGather(adapter.glue);
    // The target's counters go into the block; no copy of them is wanted here.
    devTargetStatsGet(adapter.glue, nullptr);
}

// Answers the single values that are not a plain counter. False for an OID that
// is not one of them.
bool singleValue(OidQuery& request, uint32_t& value)
{
    WLAN_DEV_INFO& adapter = request.adapter;
    NODE_STATS& s = ownStats(adapter);
    switch (request.oid) {
    case 0xFF000003: value = static_cast<uint32_t>(roundedSignal(s, word::ackRssiAvg)); return true;
    case 0xFF000009: value = rateOfLink(adapter, true, 0); return true;
    case 0xFF00000A: value = static_cast<uint32_t>(roundedSignal(s, stat::beaconRssiAvg)); return true;
    case 0xFF00000D: value = s.word(stat::rxDecryptErrors2) + s.word(stat::rxDecryptErrors); return true;
    case 0xFF000011: value = rateOfLink(adapter, false, 0); return true;
    case 0xFF000013: value = currentChannelFlags(adapter).bits() << 16 | reportFrequency(adapter); return true;
    case 0xFF000014: value = onKelvoChannel(adapter) ? 1 : 0; return true;
    case 0xFF000015: value = nodeStateCode(adapter); return true;
    case 0xFF00001A: value = currentCipherAlg(adapter); return true;
    case 0xFF000021: value = secondsSinceStart(adapter); return true;
    case 0xFF00002A: value = txSuccessPercent(adapter); return true;
    case 0xFF00002B:
        adapter.bssListFormat6 = 1;
        value = reportedBssListFormat6;
        return true;
    case 0xFF100003:
        clearCounters(adapter);
        value = 0;
        return true;
    case 0xFF100009: value = adapter.pOsDevInfo->sendCompleteCounter; return true;
    case 0xFF10000A: value = adapter.pOsDevInfo->sendResourcesIndicated; return true;
    case 0xFF10000C: value = currentCipherKind(adapter); return true;
    case 0xFF10000D: value = sharedKeyCode(adapter); return true;
    case 0xFF10000E:
    case 0xFF100011: value = 0; return true;  // nothing sets them
    case 0xFF100012: value = currentChannelFlags(adapter).bits(); return true;
    case 0xFF100100: value = sleepPercent(adapter); return true;
    case 0xFF100101: value = static_cast<uint32_t>(adapter.power.powerMode); return true;
    case 0xFF100104: value = adapter.activeConfig.smpsEnable ? 1 : 0; return true;
    case 0xFF100105: value = adapter.power.rxChain.state; return true;
    case 0xFF100106: value = adapter.activeConfig.rxChainSelect; return true;
    case 0xFF100107: value = adapter.activeConfig.rxChainSelectLegacy; return true;
    default: return false;
    }
}

// A record the case fills itself: the buffer cleared over its length, or
// BytesNeeded when it is shorter.
class Record {
public:
    Record(OidQuery& request, size_t needs) : request_(request), ok_(request.buffer.size() >= needs)
    {
        request.filled();
        if (ok_)
            std::fill_n(request.buffer.begin(), needs, uint8_t{0});
        else
            request.bytesNeeded = static_cast<ULONG>(needs);
    }
    bool ok() const { return ok_; }
    NDIS_STATUS status() const { return ok_ ? NDIS_STATUS_SUCCESS : NDIS_STATUS_BUFFER_TOO_SHORT; }
    ByteWriter at(size_t offset) const { return ByteWriter{request_.buffer.subspan(offset)}; }
    NDIS_STATUS done(size_t written) const
    {
        request_.bytesWritten = static_cast<ULONG>(written);
        return NDIS_STATUS_SUCCESS;
    }

private:
    OidQuery& request_;
    bool ok_;
};

void writeRetryHistogram(ByteWriter out, const NODE_STATS& s)
{
    constexpr size_t buckets = 15;
    for (size_t k = 0; k < buckets; ++k)
        out.le32(s.word(stat::retryHistA + k + 1) + s.word(stat::retryHistB + k + 1));
}

NDIS_STATUS queryRetryHistogram(OidQuery& request)
{
    constexpr size_t length = 60;
    const Record r{request, length};
    if (!r.ok())
        return r.status();
    writeRetryHistogram(r.at(0), ownStats(request.adapter));
    return r.done(length);
}

NDIS_STATUS queryCounterRecord(OidQuery& request)
{
    constexpr size_t length = 168;
    const Record r{request, length};
    if (!r.ok())
        return r.status();
    WLAN_DEV_INFO& adapter = request.adapter;
    refreshAll(adapter);
    const NODE_STATS& s = ownStats(adapter);
    const auto c = [&](size_t low) { return s.counter64(low); };
    const auto w = [&](size_t index) { return uint64_t{s.word(index)}; };
    ByteWriter out = r.at(0);
    out.le64(c(stat::txFrames)).le64(c(stat::txGroup2)).le64(c(stat::txGroup1)).le64(c(stat::txUnicast));
    out.le64(c(stat::txBytes)).le64(0).le64(c(stat::txRetries)).le64(c(stat::txErrors));
    out.le64(w(stat::rtsFailed) + c(stat::rtsSuccess));
    out.le64(c(stat::rxFrames)).le64(c(stat::rxGroup2)).le64(c(stat::rxGroup1)).le64(c(2)).le64(c(10)).le64(c(18));
    out.le64(c(stat::rxDecryptErrors2) + c(stat::rxDecryptErrors)).le64(c(stat::rxDuplicates));
    out.le64(c(stat::rtsSuccess)).le64(w(177)).le64(w(178));
    out.le64(w(stat::rxFcsErrors) + c(54) + c(stat::rxMicFailures) + c(stat::rxDecryptErrors2) +
             c(stat::rxDecryptErrors));
    return r.done(length);
}

NDIS_STATUS queryLinkFeatures(OidQuery& request)
{
    constexpr size_t length = 12;
    request.filled();
    if (request.buffer.size() < length)
        return oidBufferTooShort(request.bytesNeeded, length);
    WLAN_DEV_INFO& adapter = request.adapter;
    const SIB* own = adapter.pOwnSib;
    const BSSDESCR* d = wlanCurrentBss(adapter);
    constexpr uint8_t makerFeatureBits = 0x07;
    uint32_t bits = 0;
    if (own && makerCapsValid(own->makerCapIe) && (makerCapsByte(own->makerCapIe) & makerFeatureBits))
        bits |= 0x1;
    if (d && d->qzMark)
        bits |= 0x2;
    if (own && own->htNode)
        bits |= 0x4;
    ByteWriter{request.buffer.subspan(sizeof(uint32_t))}.le32(bits);
    request.bytesWritten = length;
    return NDIS_STATUS_SUCCESS;
}

constexpr size_t linkStatsMinimum = 40;
constexpr size_t linkStatsFull = 48;

int32_t noiseOf(const WLAN_CHANNEL* channel, size_t which)
{
    return channel && which < chanNoiseValues ? channel->noise[which] : 0;
}

NDIS_STATUS getPrivateStatistics(WLAN_DEV_INFO& adapter, std::span<uint8_t> buffer)
{
    SIB* node = linkNode(adapter);
    if (!node)
        return NDIS_STATUS_FAILURE;
    const size_t length = std::min(buffer.size(), linkStatsFull);
    std::fill_n(buffer.begin(), length, uint8_t{0});
    const WLAN_CHANNEL* current = adapter.activeConfig.pCurChannel;
    constexpr uint64_t ticksPerMs = 10'000;
    const uint64_t sinceStartMs = uint64_t{osGetSystemUpTime()} - uint64_t{adapter.pOsDevInfo->startTimeSec} * 1000;
    const LinkRate link = linkRate(adapter, *node);
    const int32_t third = noiseOf(current, 2);
    const int32_t noise = third < 0 ? third : static_cast<int32_t>(noNoise);
    const int32_t signal = roundedSignal(ownStats(adapter), stat::beaconRssiAvg);

    uint32_t mask = 0x1F;
    ByteWriter out{buffer.first(length)};
    out.le32(linkStatsFull).le64(sinceStartMs * ticksPerMs).le32(ownStats(adapter).word(18));
    out.le32(0).le32(link.successPercent).le32(static_cast<uint32_t>(noise));
    out.le32(statsLinkQuality(noise, signal)).le32(link.rateKbps).le32(wlanSibRxRate(adapter, *node));
    if (length >= 44) {
        out.le32(static_cast<uint32_t>(noiseOf(current, 0)));
        mask |= 0x20;
    }
    if (length >= linkStatsFull) {
        out.le32(static_cast<uint32_t>(noiseOf(current, 1)));
        mask |= 0x40;
    }
    ByteWriter{buffer.subspan(16)}.le32(mask);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryLinkStatistics(OidQuery& request)
{
    request.filled();
    if (request.buffer.size() < linkStatsMinimum)
        return oidBufferTooShort(request.bytesNeeded, linkStatsMinimum);
    const NDIS_STATUS status = getPrivateStatistics(request.adapter, request.buffer);
    if (status == NDIS_STATUS_SUCCESS)
        request.bytesWritten = static_cast<ULONG>(std::min(request.buffer.size(), linkStatsFull));
    return status;
}

NDIS_STATUS queryWords(OidQuery& request, std::initializer_list<size_t> words)
{
    const size_t length = words.size() * sizeof(uint32_t);
    const Record r{request, length};
    if (!r.ok())
        return r.status();
    ByteWriter out = r.at(0);
    for (const size_t w : words)
        out.le32(ownStats(request.adapter).word(w));
    return r.done(length);
}

NDIS_STATUS queryChannelWidth(OidQuery& request)
{
    constexpr size_t length = 40;
    const Record r{request, length};
    if (!r.ok())
        return r.status();
    WLAN_DEV_INFO& adapter = request.adapter;
    const CwmSettings& cwm = adapter.cwmSettings;
    const auto offset = static_cast<int8_t>(cwm.extOffset);
    uint32_t hw[4] = {};
    cwm_gethwstate(adapter, hw);
    ByteWriter out = r.at(0);
    out.le32(static_cast<uint32_t>(cwm.mode)).le32(static_cast<uint32_t>(int32_t{offset}));
    out.le32(cwm.extProtMode).le32(cwm.extProtSpacing);
    out.le32(static_cast<uint32_t>(zel_cwm_getlocalchwidth(adapter))).le32(hw[0]).le32(hw[1]);
    out.le32(cwm.enable).le32(cwm.extBusyThreshold).le32(cwm_getextbusy(adapter));
    return r.done(length);
}

NDIS_STATUS queryPhyReport(OidQuery& request)
{
    constexpr size_t length = devPhyReportWords * sizeof(uint32_t);
    const Record r{request, length};
    if (!r.ok())
        return r.status();
    uint32_t report[devPhyReportWords] = {};
    devPhyStatsReport(request.adapter.glue, report);
    ByteWriter out = r.at(0);
    for (const uint32_t v : report)
        out.le32(v);
    return r.done(length);
}

NDIS_STATUS queryLastHtRate(OidQuery& request)
{
    const auto code = static_cast<uint16_t>(ownStats(request.adapter).word(word::lastHtRate));
    request.answer16(code);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryMicStatistics(OidQuery& request)
{
    constexpr size_t length = 48;
    const Record r{request, length};
    if (!r.ok())
        return r.status();
    WLAN_DEV_INFO& adapter = request.adapter;
    const NODE_STATS& s = ownStats(adapter);
    r.at(0).le32(s.word(167)).le32(s.word(186)).le32(s.word(179)).le32(s.word(180));
    if (ownAssociated(adapter)) {
        const uint64_t frames = s.counter64(stat::rxFrames);
        const auto notBelowZero = [](uint64_t all, uint64_t part) { return all > part ? all - part : 0; };
        if (adapter.pOwnSib->ccxKeyPermute) {
            const uint64_t permuted = s.counter64(54);
            r.at(16).le64(permuted).le64(notBelowZero(frames, permuted));
        }
        const SIB* ap = apNode(adapter);
        if (ap && ap->keys.key && ap->keys.key->cipher == CipherId::Tkip) {
            const uint64_t failures = s.counter64(stat::rxMicFailures);
            r.at(32).le64(failures).le64(notBelowZero(frames, failures));
        }
    }
    return r.done(length);
}

NDIS_STATUS queryDiagBuffer(OidQuery& request)
{
    const Record r{request, halDiagBufferSize};
    if (!r.ok())
        return r.status();
    zel_copy_diag_buffer(request.buffer.data());
    return r.done(halDiagBufferSize);
}

NDIS_STATUS queryRadioSummary(OidQuery& request)
{
    constexpr size_t length = 20;
    const Record r{request, length};
    if (!r.ok())
        return r.status();
    WLAN_DEV_INFO& adapter = request.adapter;
    const uint8_t* country = adapter.activeConfig.currentCountry;
    // The transmit power as the device last reported it.
    const uint32_t txPower = adapter.devState.txPower;
    r.at(0).le32(reportFrequency(adapter)).le32(currentChannelFlags(adapter).bits());
    r.at(8).le32(uint32_t{country[1]} * 256 + country[2]).le32(txPower).le32(powerCode(adapter));
    return r.done(length);
}

NDIS_STATUS queryChainSignals(OidQuery& request)
{
    constexpr size_t length = 56;
    const Record r{request, length};
    if (!r.ok())
        return r.status();
    devStatsCopy(request.adapter.glue);
    const NODE_STATS& s = ownStats(request.adapter);
    // Chains 0-2, the combined value, then the extension chains 0-2, as the device
    // orders them; likewise for the last frame.
    constexpr size_t order[] = {0, 1, 2, 6, 3, 4, 5};
    ByteWriter out = r.at(0);
    for (const size_t i : order)
        out.le32(s.word(word::chainSignal + i));
    for (const size_t i : order)
        out.le32(s.word(word::lastFrameSignal + i));
    return r.done(length);
}

NDIS_STATUS queryTsf(OidQuery& request)
{
    uint64_t tsf = 0;
    devGetTsf64(request.adapter.glue, &tsf);
    request.answer64(tsf);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryApIdentity(OidQuery& request)
{
    constexpr size_t length = 20;
    const Record r{request, length};
    if (!r.ok())
        return r.status();
    WLAN_DEV_INFO& adapter = request.adapter;
    const BSSDESCR* d = wlanCurrentBss(adapter);
    if (!connected(adapter) || d == nullptr)
        return r.done(0);
    uint8_t address[4];
    std::memcpy(address, &d->apIpv4Address, sizeof address);
    r.at(0).le32(ByteReader{address, sizeof address}.be32()).bytes(d->ccxApName);
    return r.done(length);
}

// The build strings: the kit, the build machine, the source root and the build
// directory.
struct BuildString {
    NDIS_OID oid;
    size_t field;
    std::string_view text;
};
constexpr BuildString buildStrings[] = {
    {0xFF100005, 64, "XP DDK"},
    {0xFF100006, 64, "zel-builder"},
    {0xFF100007, 256, "C:\\build\\zel\\source"},
    {0xFF100008, 64, "C:\\build\\zel\\source\\objfre_wxp_i386"},
};

NDIS_STATUS queryBuildString(OidQuery& request, const BuildString& s)
{
    const Record r{request, s.field};
    if (!r.ok())
        return r.status();
    r.at(0).bytes({reinterpret_cast<const uint8_t*>(s.text.data()), s.text.size()}).u8(0);
    return r.done(s.text.size() + 1);
}

NDIS_STATUS queryPacketLog(OidQuery& request)
{
    OS_DEV_INFO* os = request.adapter.pOsDevInfo;
    uint32_t written = 0;
    uint32_t needed = 0;
    const auto length = static_cast<uint32_t>(request.buffer.size());
    const NDIS_STATUS status = request.oid == 0xFF400007
                                   ? pktlogQueryHeader(os, request.buffer.data(), length, &written, &needed)
                                   : pktlogReadForQuery(os, request.buffer.data(), length, &written, &needed);
    request.filled();
    request.bytesWritten = written;
    request.bytesNeeded = needed;
    return status;
}

// The status record: everything above in one block, longer for a newer caller.
NDIS_STATUS queryStatusRecord(OidQuery& request);

// The private BSS list.
NDIS_STATUS queryBssList(OidQuery& request);

} // namespace

NDIS_STATUS privateStatsQuery(OidQuery& request)
{
    WLAN_DEV_INFO& adapter = request.adapter;
    if (!adapter.pOwnSib)
        return NDIS_STATUS_FAILURE;
    for (const WordRow& row : wordRows) {
        if (row.oid != request.oid)
            continue;
        refresh(adapter, row.refresh);
        request.answer(ownStats(adapter).word(row.word));
        return NDIS_STATUS_SUCCESS;
    }
    if (uint32_t value = 0; singleValue(request, value)) {
        request.answer(value);
        return NDIS_STATUS_SUCCESS;
    }
    for (const BuildString& s : buildStrings)
        if (s.oid == request.oid)
            return queryBuildString(request, s);

    switch (request.oid) {
    case 0xFF000001: return queryRetryHistogram(request);
    case 0xFF000019: return queryBssList(request);
    case 0xFF00001E: return queryCounterRecord(request);
    case 0xFF000025:
        // Nothing to say, in a buffer long enough for a word.
        request.filled();
        if (request.buffer.size() < sizeof(uint32_t))
            return oidBufferTooShort(request.bytesNeeded, sizeof(uint32_t));
        return NDIS_STATUS_SUCCESS;
    case 0xFF00002C: return queryLinkFeatures(request);
    case 0xFF000031: return queryLinkStatistics(request);
    case 0xFF000050: return queryWords(request, {197, 198, 199, 196});
    case 0xFF000051: return queryChannelWidth(request);
    case 0xFF000052: return queryPhyReport(request);
    case 0xFF000058: return queryLastHtRate(request);
    case 0xFF100004: return queryStatusRecord(request);
    case 0xFF10000B: return queryMicStatistics(request);
    case 0xFF100015: return queryDiagBuffer(request);
    case 0xFF100017: return queryRadioSummary(request);
    case 0xFF100018: return queryChainSignals(request);
    case 0xFF10001A: return queryTsf(request);
    case 0xFF100205: return queryApIdentity(request);
    case 0xFF400007:
    case 0xFF400008: return queryPacketLog(request);
    default: return NDIS_STATUS_NOT_SUPPORTED;
    }
}

NDIS_STATUS privateStatsSet(OidSet& request)
{
    WLAN_DEV_INFO& adapter = request.adapter;
    if (!zelDrvRadioIsOn(adapter))
        return NDIS_STATUS_NOT_ACCEPTED;
    if (!adapter.pOwnSib)
        return NDIS_STATUS_FAILURE;
    wlanChipReset(adapter, 0, 0);
    clearCounters(adapter);
    return NDIS_STATUS_SUCCESS;
}

namespace {

constexpr uint8_t broadcastAddress[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

// The device capabilities in the bits of the feature mask, capability k giving
// bit capabilityFenixBit[k]; the active mask adds its bits 0x300.
constexpr uint32_t capabilityFenixBit[] = {0x04, 0x10, 0x08, 0x01, 0x02, 0x40, 0x20};
constexpr uint32_t fenixKeptBits = 0x300;

uint32_t capabilityBits(WLAN_DEV_INFO& adapter)
{
    uint32_t bits = adapter.activeConfig.fenix & fenixKeptBits;
    for (uint32_t k = 0; k < std::size(capabilityFenixBit); ++k)
        if (devHasCapability(adapter.glue, k))
            bits |= capabilityFenixBit[k];
    return bits;
}

void writeStatusBssid(WLAN_DEV_INFO& adapter, ByteWriter out)
{
    const SIB* own = adapter.pOwnSib;
    if (own->flags.bits() == 0 || own->bssContext == nullptr) {
        out.bytes(broadcastAddress);
        return;
    }
    uint8_t bssid[6];
    std::memcpy(bssid, own->bssContext->bssid, sizeof bssid);
    const BSSDESCR* d = wlanCurrentBss(adapter);
    if (d && d->type == BssType::Infrastructure) {
        constexpr uint8_t localBit = 0x02;
        const auto b = static_cast<uint8_t>(bssid[0] & ~localBit);
        bssid[0] = b != 0 ? static_cast<uint8_t>(b | localBit) : 0;
    }
    out.bytes(bssid);
}

// The maker's identity, as the device-identity query reports it.
constexpr uint16_t makerVendorId = 0x5A45;
constexpr uint16_t deviceId = 0x3300;
constexpr uint16_t cobbleDeviceId = 0x3301;

NDIS_STATUS queryStatusRecord(OidQuery& request)
{
    const size_t size = statsStatusRecordSize(request.buffer.size());
    request.filled();
    if (size == 0)
        return oidBufferTooShort(request.bytesNeeded, statusRecordSizes[0]);
    WLAN_DEV_INFO& adapter = request.adapter;
    const std::span<uint8_t> record = request.buffer.first(size);
    std::fill(record.begin(), record.end(), uint8_t{0});
    DevGlueHandle* glue = adapter.glue;
    devStatsCopy(glue);
    refreshAll(adapter);
    const NODE_STATS& s = ownStats(adapter);
    const BSSDESCR* d = wlanCurrentBss(adapter);
    const auto at = [&](size_t offset) { return ByteWriter{record.subspan(offset)}; };

    at(0).le32(s.word(100));
    writeRetryHistogram(at(4), s);
    at(64).le32(s.word(stat::txRetryFailed)).le32(static_cast<uint32_t>(roundedSignal(s, word::ackRssiAvg)));
    at(72).le32(s.word(stat::ackFailed)).le32(s.word(stat::rtsFailed)).le32(s.word(184)).le32(s.word(185));
    at(88).le32(s.word(87)).le32(rateOfLink(adapter, true, 0x80000000));
    at(96).le32(static_cast<uint32_t>(roundedSignal(s, stat::beaconRssiAvg))).le32(s.word(24));
    at(104).le32(s.word(stat::rxFcsErrors)).le32(s.word(stat::rxDecryptErrors2) + s.word(stat::rxDecryptErrors));
    at(112).le32(s.word(stat::rxDuplicates)).le32(s.word(32)).le32(s.word(27));
    at(124).le32(rateOfLink(adapter, false, 0x80000000)).le32(s.word(stat::rxGroup2));
    at(132).le32(reportFrequency(adapter)).le32(onKelvoChannel(adapter) ? 1 : 0);
    at(140).le32(nodeStateCode(adapter)).le32(powerCode(adapter));
    writeStatusBssid(adapter, at(148));
    if (adapter.pOwnSib->flags.bits() != 0 && d != nullptr)
        at(154).bytes({d->ssid.ssid, std::min<size_t>(d->ssid.length, ssidMaxLength)});
    at(188).le32(currentCipherAlg(adapter)).le32(d && d->type != BssType::Infrastructure ? 1 : 0);
    at(196).le32(s.word(181)).le32(s.word(183)).le32(s.word(182));
    at(208).le32(s.word(stat::txFrames)).le32(s.word(stat::rxFrames));
    at(216).le32(static_cast<uint32_t>(getMediaConnectStatus(adapter)));
    const uint8_t* country = adapter.activeConfig.currentCountry;
    const uint32_t domain = devGetRegdomain(glue) * 65536;
    constexpr uint32_t japan = 0x4A50;
    at(220).le32(country[1] == 'J' && country[3] != 0 ? domain + japan : domain + country[1] * 256u + country[2]);
    at(224).le32(s.word(78)).le32(s.word(79)).le32(s.word(10)).le32(s.word(11));
    const auto info = [&](uint32_t id) { return static_cast<uint16_t>(devGetDeviceInfo(glue, id)); };
    at(240).le16(makerVendorId).le16(adapter.activeConfig.isCobble ? cobbleDeviceId : deviceId).le16(0).le16(0);
    at(248).le16(static_cast<uint16_t>(info(0) * 16 | info(1))).le16(info(2)).le16(info(3)).le16(info(4));
    const uint32_t modes = glueWirelessModesGet(glue).bits();
    DevCountry deviceCountry{};
    devGetCurrentCountry(glue, deviceCountry);
    at(256).le32(modes).le32(modes).le32(glueWirelessModes2Get(glue).bits());
    at(268).le32(ByteReader{deviceCountry.bytes, sizeof deviceCountry.bytes}.le16());
    if (size >= 280)
        at(272).le32(capabilityBits(adapter));
    if (size >= 292) {
        const WLAN_CHANNEL* current = adapter.activeConfig.pCurChannel;
        Flags<ChanFlag> flags = currentChannelFlags(adapter);
        if (d && d->rateTableIndex == static_cast<uint32_t>(RateTableIndex::Qz) && current)
            flags = (current->flags & ~ChanFlag::Ofdm) | ChanFlag::Qz;
        devStatsCopy(glue);
        at(280).le32(flags.bits()).le32(s.word(90)).le32(s.word(88));
    }
    if (size >= 328) {
        ByteWriter out = at(292);
        out.le32(s.word(89));
        for (size_t w = 253; w <= 259; ++w)
            out.le32(s.word(w));
    }
    request.bytesWritten = static_cast<ULONG>(size);
    return NDIS_STATUS_SUCCESS;
}

Flags<ChanFlag> entryModeFlags(WLAN_DEV_INFO& adapter, const BSSDESCR& d)
{
    const Flags<ChanFlag> flags = d.channel ? d.channel->flags : Flags<ChanFlag>{};
    const auto index = static_cast<RateTableIndex>(d.rateTableIndex);
    const auto wide = [&](Flags<ChanFlag> mode) {
        return cwm_is40capable(adapter, d) ? mode | ChanFlag::Ht40Allowed : mode;
    };
    if (index == RateTableIndex::Qz)
        return ChanFlag::Qz;
    if (flags.any(ChanFlag::Band2GHz) && wlanChanMode(flags) != chan::ModeKelvo11g) {
        if (index == RateTableIndex::G)
            return chan::Mode11g;
        if (index == RateTableIndex::Ng)
            return wide(chan::Mode11ng);
        return chan::Mode11b;
    }
    if (flags.any(ChanFlag::Band5GHz)) {
        if (index == RateTableIndex::A)
            return chan::Mode11a;
        if (index == RateTableIndex::Na)
            return wide(chan::Mode11na);
        return flags;
    }
    return flags;
}

void fillBssEntry(WLAN_DEV_INFO& adapter, const BSSDESCR& d, const BssListLayout& layout, std::span<uint8_t> entry)
{
    const auto at = [&](size_t offset) { return ByteWriter{entry.subspan(offset)}; };
    at(0).bytes(d.bssid);
    at(8).bytes({d.ssid.ssid, std::min<size_t>(d.ssid.length, ssidMaxLength)});
    constexpr uint16_t privacy = 0x10;
    const auto ibss = ieStored(d.ibssParams, sizeof d.ibssParams);
    const uint32_t atim = ibss.size() >= 4 ? uint32_t{ibss[2]} | uint32_t{ibss[3]} << 8 : 0;
    at(40).le32((d.capability & privacy) ? 1 : 0).le32(static_cast<uint32_t>(d.rssi)).le32(d.beaconInterval);
    at(52).le32(atim).le32(d.channel ? d.channel->frequency : 0).le32(d.type != BssType::Infrastructure ? 1 : 0);
    at(64).u8(d.rateSet.count).bytes({d.rateSet.rates, 7});
    if (layout.format < 2)
        return;
    const bool maker = makerCapsValid(d.makerCaps) && (makerCapsByte(d.makerCaps) & 0x07) != 0;
    at(72).le32(layout.format).u8(d.qzPair).u8(d.qzMark);
    at(80).le32(maker ? 1 : 0).le32(entryModeFlags(adapter, d).bits());
    if (layout.format < 3)
        return;
    uint32_t ccxVersion = 0;
    constexpr size_t type20Flags = 6;
    constexpr uint8_t type20Bit = 0x02;
    if (d.ccxType20Ie[type20Flags] & type20Bit)
        ccxVersionValueGet(&ccxVersion);
    at(88).le32(ccxVersion);
    if (layout.format < 4)
        return;
    at(96).u8(d.hasVendorHtCap);
    if (layout.format < 5)
        return;
    const auto country = ieStored(d.country, sizeof d.country);
    if (country.size() >= 5)
        at(104).bytes(country.subspan(2, 3));
    if (layout.format < 6)
        return;
    at(112).u8(d.hasMakerType4);
}

NDIS_STATUS queryBssList(OidQuery& request)
{
    WLAN_DEV_INFO& adapter = request.adapter;
    request.filled();
    const BssListLayout layout = statsBssListLayout(request.buffer.size(), adapter.bssListFormat6 != 0);
    const SCAN_LIST* list = cservScanList(adapter);
    const uint32_t count = list ? std::min<uint32_t>(list->count, scanListCapacity) : 0;
    const size_t needs = size_t{layout.entrySize} * count;
    if (request.buffer.size() < needs)
        return oidBufferTooShort(request.bytesNeeded, static_cast<ULONG>(needs));
    std::fill(request.buffer.begin(), request.buffer.end(), uint8_t{0});
    size_t written = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const BSSDESCR& d = list->entries[i];
        if (d.qzPair && d.qzMark)
            continue;  // the Qz half of a pair
        fillBssEntry(adapter, d, layout, request.buffer.subspan(written, layout.entrySize));
        written += layout.entrySize;
    }
    request.bytesWritten = static_cast<ULONG>(written);
    return NDIS_STATUS_SUCCESS;
}

} // namespace

} // namespace zel
