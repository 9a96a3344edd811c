// The query side of the 802.11 OIDs: one table of cases walked by one routine.

#include "ndis/request/dot11_query.h"

#include <algorithm>
#include <cstring>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "base/dot11.h"
#include "base/rules.h"
#include "common/lmac/device/glue/calldown.h"
#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "ndis/request/oids.h"
#include "security/ie/security_ie.h"
#include "wlan/channel/channel.h"
#include "wlan/channel/channel_list.h"
#include "wlan/channel/cwm.h"
#include "wlan/cserv/cserv.h"
#include "wlan/elements/info_element.h"
#include "wlan/keys/key_table.h"
#include "wlan/node/node_stats.h"
#include "wlan/node/sib.h"
#include "wlan/rates/rate_element.h"
#include "wlan/scan/bss_descr.h"
#include "wlan/scan/scan_list.h"
#include "wlan/scan/scan_table.h"

namespace zel {
namespace {

constexpr ULONG wordLength = sizeof(uint32_t);
constexpr uint32_t fenixQzMode = 0x40;

// NDIS_802_11_NETWORK_TYPE.
enum class NetworkType : uint32_t { Fh = 0, Ds = 1, Ofdm5 = 2, Ofdm24 = 3 };
bool connected(const WLAN_DEV_INFO& adapter) { return adapter.pOsDevInfo->connected != 0; }

NetworkType descrNetworkType(WLAN_DEV_INFO& adapter, const BSSDESCR& d)
{
    const Flags<ChanFlag> mode = wlanChanMode(d.channel ? d.channel->flags : d.flags);
    if (mode == chan::Mode11a || mode == chan::Mode11na)
        return NetworkType::Ofdm5;
    return wlanModeRateSetMatch(adapter, RateTableIndex::G, &d.rateSet, RatePhy::Ofdm) ? NetworkType::Ofdm24
                                                                                       : NetworkType::Ds;
}

// NDIS_802_11_CONFIGURATION: 32 bytes.
constexpr uint32_t configurationLength = 32;
constexpr uint32_t fhConfigLength = 16;
constexpr uint32_t kHzPerMHz = 1000;

void writeConfiguration(ByteWriter& out, uint32_t beaconPeriod, uint32_t atimWindow, uint16_t frequency)
{
    out.le32(configurationLength).le32(beaconPeriod).le32(atimWindow).le32(uint32_t{frequency} * kHzPerMHz);
    out.le32(fhConfigLength).fill(0, fhConfigLength - sizeof(uint32_t));
}

uint32_t atimWindowOf(const BSSDESCR& d)
{
    const auto ibss = ieStored(d.ibssParams, sizeof d.ibssParams);
    return ibss.size() >= elementHeaderLength + 2 ? uint32_t{ibss[2]} | uint32_t{ibss[3]} << 8 : 0;
}

NDIS_STATUS fixedRecord(OidQuery& request, ULONG length)
{
    request.filled();
    if (request.buffer.size() < length)
        return oidBufferTooShort(request.bytesNeeded, length);
    std::memset(request.buffer.data(), 0, length);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryBssid(OidQuery& request)
{
    WLAN_DEV_INFO& adapter = request.adapter;
    if (request.buffer.size() < dot11::addressLength)
        return oidBufferTooShort(request.bytesNeeded, dot11::addressLength);
    if (!connected(adapter))
        return NDIS_STATUS_ADAPTER_NOT_READY;
    const BSSDESCR* d = wlanCurrentBss(adapter);
    if (d == nullptr)
        return NDIS_STATUS_ADAPTER_NOT_READY;
    const bool qz = (adapter.activeConfig.fenix & fenixQzMode) != 0;
    request.answer(std::span<const uint8_t>(qz ? d->qzBaseBssid : d->bssid, dot11::addressLength));
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS querySsid(OidQuery& request)
{
    constexpr ULONG ssidRecordLength = 4 + ssidMaxLength;
    WLAN_DEV_INFO& adapter = request.adapter;
    if (const NDIS_STATUS status = fixedRecord(request, ssidRecordLength); status != NDIS_STATUS_SUCCESS)
        return status;
    const BSSDESCR* d = wlanCurrentBss(adapter);
    const SIB* own = adapter.pOwnSib;
    const bool radioOn = devSwRadioOffGet(adapter.glue) != 0 && devHwRadioOffGet(adapter.glue) != 0;
    ByteWriter out(request.buffer);
    if (d != nullptr && own != nullptr && radioOn && own->flags.any(NodeFlag::Joined)) {
        const uint8_t length = std::min<uint8_t>(d->ssid.length, ssidMaxLength);
        out.le32(length).bytes({d->ssid.ssid, length});
    }
    request.bytesWritten = ssidRecordLength;
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryNetworkTypesSupported(OidQuery& request)
{
    const WlanModes band = request.adapter.activeConfig.NetBand;
    uint32_t types[3];
    uint32_t count = 0;
    if (band.any(WlanMode::A))
        types[count++] = static_cast<uint32_t>(NetworkType::Ofdm5);
    if (band.any(WlanMode::G | WlanMode::KelvoG))
        types[count++] = static_cast<uint32_t>(NetworkType::Ofdm24);
    if (band.any(WlanMode::B))
        types[count++] = static_cast<uint32_t>(NetworkType::Ds);
    const ULONG length = wordLength * (1 + count);
    if (const NDIS_STATUS status = fixedRecord(request, length); status != NDIS_STATUS_SUCCESS)
        return status;
    ByteWriter out(request.buffer);
    out.le32(count);
    for (uint32_t i = 0; i < count; ++i)
        out.le32(types[i]);
    request.bytesWritten = length;
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryNetworkTypeInUse(OidQuery& request)
{
    WLAN_DEV_INFO& adapter = request.adapter;
    NetworkType type = NetworkType::Ofdm5;
    const BSSDESCR* d = wlanCurrentBss(adapter);
    if (connected(adapter) && d != nullptr && d->channel != nullptr) {
        const Flags<ChanFlag> mode = wlanChanMode(d->channel->flags);
        if (mode == chan::Mode11b)
            type = NetworkType::Ds;
        else if (mode == chan::Mode11g || mode == chan::ModeKelvo11g || mode == chan::Mode11ng)
            type = NetworkType::Ofdm24;
    } else {
        const WlanModes band = adapter.activeConfig.NetBand;
        if (band == WlanMode::B)
            type = NetworkType::Ds;
        else if (band == WlanMode::G || band.any(wmode::Ht2GHz))
            type = NetworkType::Ofdm24;
    }
    request.answer(static_cast<uint32_t>(type));
    return NDIS_STATUS_SUCCESS;
}

// floor(10^(p/20) + 0.5) percent for p = 0..40 half-dB steps of the limit.
constexpr uint8_t txPowerPercent[41] = {1,  1,  1,  1,  2,  2,  2,  2,  3,  3,  3,  4,  4,  4,  5,  6,  6,  7,  8,  9, 10,
                                        11, 13, 14, 16, 18, 20, 22, 25, 28, 32, 35, 40, 45, 50, 56, 63, 71, 79, 89, 100};

NDIS_STATUS queryTxPowerLevel(OidQuery& request)
{
    const WLAN_CONFIG& c = request.adapter.activeConfig;
    if (c.ant_pow_ctrl_enable == 0)
        return NDIS_STATUS_NOT_SUPPORTED;
    const WLAN_CHANNEL* current = c.pCurChannel;
    const uint32_t limit = current && wlanChanIs5GHz(current->flags) ? c.txPowerLimit : c.txPowerLimit2;
    request.answer(txPowerPercent[std::min<uint32_t>(limit, 40)]);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryRssi(OidQuery& request)
{
    WLAN_DEV_INFO& adapter = request.adapter;
    const SIB* own = adapter.pOwnSib;
    const int32_t scaled = own && own->link.beaconRssi != sibNoRssi ? own->link.beaconRssi : 0;
    const WLAN_CHANNEL* current = wlanCurrentChannel(adapter);
    request.answer(static_cast<uint32_t>(glueBeaconDbm(scaled, current ? wlanChannelNoiseFloor(*current) : 0)));
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryRssiTrigger(OidQuery& request)
{
    request.answer(static_cast<uint32_t>(request.adapter.devState.rssiTrigger));
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryInfrastructureMode(OidQuery& request)
{
    const bool independent = request.adapter.activeConfig.bssType == static_cast<uint32_t>(BssType::Independent);
    request.answer(independent ? 0u : 1u);
    return NDIS_STATUS_SUCCESS;
}

bool antennasReported(const WLAN_CONFIG& c) { return c.ant_pow_ctrl_enable != 0 && c.isCobble != 1; }

NDIS_STATUS queryAntennaCount(OidQuery& request)
{
    if (!antennasReported(request.adapter.activeConfig))
        return NDIS_STATUS_NOT_SUPPORTED;
    request.answer(2u);
    return NDIS_STATUS_SUCCESS;
}

template <uint32_t which>
NDIS_STATUS queryAntennaSelected(OidQuery& request)
{
    if (!antennasReported(request.adapter.activeConfig))
        return NDIS_STATUS_NOT_SUPPORTED;
    request.answer(static_cast<uint32_t>(devGetLnaConfig(request.adapter.glue, which)));
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryRates(OidQuery& request)
{
    request.answer(std::span<const uint8_t>(request.adapter.desiredRates));
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryConfiguration(OidQuery& request)
{
    WLAN_DEV_INFO& adapter = request.adapter;
    if (const NDIS_STATUS status = fixedRecord(request, configurationLength); status != NDIS_STATUS_SUCCESS)
        return status;
    const WLAN_CONFIG& c = adapter.activeConfig;
    const WLAN_CHANNEL* current = c.pCurChannel;
    uint32_t beacon = 0;
    uint32_t atim = 0;
    uint16_t frequency = current ? current->frequency : 0;
    const BSSDESCR* d = wlanCurrentBss(adapter);
    if (connected(adapter) && d != nullptr) {
        beacon = d->beaconInterval;
        atim = atimWindowOf(*d);
        if (d->channel)
            frequency = d->channel->frequency;
    } else if (c.bssType == static_cast<uint32_t>(BssType::Independent)) {
        beacon = c.beaconInterval;
    }
    ByteWriter out(request.buffer);
    writeConfiguration(out, beacon, atim, frequency);
    request.bytesWritten = configurationLength;
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryStatistics(OidQuery& request)
{
    constexpr ULONG statisticsLength = 200;
    WLAN_DEV_INFO& adapter = request.adapter;
    if (const NDIS_STATUS status = fixedRecord(request, statisticsLength); status != NDIS_STATUS_SUCCESS)
        return status;
    macStatsGather(adapter.glue);
    const SIB* own = adapter.pOwnSib;
    const BSSDESCR* d = wlanCurrentBss(adapter);
    const SIB* ap = d ? wlanSibFind(adapter, d->bssid) : nullptr;
    NODE_STATS none{};
    const NODE_STATS& s = own ? own->stats : none;
    const NODE_STATS& a = ap ? ap->stats : none;
    const auto counter = [](const NODE_STATS& n, size_t index) { return n.counter64(index); };
    const auto word = [](const NODE_STATS& n, size_t index) { return uint64_t{n.word(index)}; };
    const CipherId cipher = ap && ap->keys.key ? ap->keys.key->cipher : CipherId::AesOcb;
    ByteWriter out(request.buffer);
    out.le32(statisticsLength).le32(0);
    out.le64(counter(s, stat::txFragments));
    out.le64(counter(s, stat::txGroup1) + counter(s, stat::txGroup2));
    out.le64(word(s, stat::txFailed));
    out.le64(counter(s, stat::txRetries)).le64(counter(s, stat::txRetries));
    out.le64(counter(s, stat::rtsSuccess)).le64(word(s, stat::rtsFailed)).le64(word(s, stat::ackFailed));
    out.le64(counter(s, stat::rxDuplicates)).le64(counter(s, stat::rxFragments));
    out.le64(counter(s, stat::rxGroup1) + counter(s, stat::rxGroup2));
    out.le64(word(s, stat::rxFcsErrors));
    const bool tkip = cipher == CipherId::Tkip;
    const bool ccmp = cipher == CipherId::AesCcmp;
    out.le64(tkip ? counter(a, stat::rxMicFailures) : 0);   // TKIPLocalMICFailures
    out.le64(tkip ? counter(a, stat::rxDecryptErrors) : 0); // TKIPICVErrorCount
    out.le64(0);                                            // TKIPCounterMeasuresInvoked
    // The receive path counts replays in the station's own node alone.
    out.le64(tkip ? word(s, stat::rxReplays) : 0);          // TKIPReplays
    out.le64(0);                                            // CCMPFormatErrors
    out.le64(ccmp ? word(s, stat::rxReplays) : 0);          // CCMPReplays
    out.le64(ccmp ? counter(a, stat::rxDecryptErrors2) + counter(a, stat::rxDecryptErrors) : 0);
    request.bytesWritten = statisticsLength;
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryPowerMode(OidQuery& request)
{
    const uint32_t mode = request.adapter.activeConfig.SleepMode;
    if (mode > 2)
        return NDIS_STATUS_INVALID_DATA;
    request.answer(mode);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryBssidList(OidQuery& request)
{
    constexpr ULONG walkLimit = 65536;
    WLAN_DEV_INFO& adapter = request.adapter;
    request.filled();
    SCAN_LIST* list = cservScanList(adapter);
    if (request.buffer.size() < wordLength)
        return oidBufferTooShort(request.bytesNeeded, wordLength);
    if (list != nullptr && (devSwRadioOffGet(adapter.glue) == 0 || devHwRadioOffGet(adapter.glue) == 0)) {
        for (uint32_t i = 0; i < list->count && i < scanListCapacity; ++i)
            wlanBssDescrReleaseIes(list->entries[i]);
        list->count = 0;
    }
    const ULONG capacity = static_cast<ULONG>(request.buffer.size());
    uint8_t scratch[bssidEntryCapacity];
    ULONG written = wordLength;
    uint32_t items = 0;
    bool tooShort = false;
    const uint32_t count = list ? std::min<uint32_t>(list->count, scanListCapacity) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        const BSSDESCR& d = list->entries[i];
        if (d.qzPair && d.qzMark)
            continue;
        std::memset(scratch, 0, sizeof scratch);
        const uint32_t length = fillBssidListEntry(adapter, d, scratch);
        if (written + length > capacity) {
            if (capacity >= walkLimit)
                break;
            tooShort = true;
        }
        if (!tooShort)
            std::memcpy(request.buffer.data() + written, scratch, length);
        written += length;
        if (length != 0)
            ++items;
    }
    if (tooShort) {
        request.bytesNeeded = written;
        request.bytesWritten = 0;
        return NDIS_STATUS_BUFFER_TOO_SHORT;
    }
    ByteWriter(request.buffer).le32(items);
    request.bytesWritten = written;
    return NDIS_STATUS_SUCCESS;
}

// NDIS_802_11_AUTHENTICATION_MODE values.
namespace authmode {
constexpr uint32_t Open = 0;
constexpr uint32_t Shared = 1;
constexpr uint32_t Wpa = 3;
constexpr uint32_t WpaPsk = 4;
constexpr uint32_t WpaNone = 5;
constexpr uint32_t Wpa2 = 6;
constexpr uint32_t Wpa2Psk = 7;
constexpr uint32_t WpaCckm = 100;
constexpr uint32_t Wpa2Cckm = 101;
} // namespace authmode

Flags<NodeSecurity> negotiated(const WLAN_DEV_INFO& adapter)
{
    return adapter.pOwnSib ? adapter.pOwnSib->security.flags : Flags<NodeSecurity>{};
}

NDIS_STATUS queryAuthenticationMode(OidQuery& request)
{
    const WLAN_DEV_INFO& adapter = request.adapter;
    const SIB* own = adapter.pOwnSib;
    const Flags<NodeSecurity> security = negotiated(adapter);
    const bool cckm = adapter.cckmRequested && security.any(NodeSecurity::Cckm);
    uint32_t mode;
    switch (adapter.activeConfig.authType) {
    case 1: mode = authmode::Open; break;
    case 2: mode = authmode::Shared; break;
    case 3: mode = own && own->authAlgorithm != 0 ? authmode::Shared : authmode::Open; break;
    case 4: mode = cckm ? authmode::WpaCckm : authmode::Wpa; break;
    case 5: mode = authmode::WpaPsk; break;
    case 6: mode = cckm ? authmode::Wpa2Cckm : authmode::Wpa2; break;
    case 7: mode = authmode::Wpa2Psk; break;
    case 8:
        mode = security.any(NodeSecurity::Wpa)   ? (cckm ? authmode::WpaCckm : authmode::Wpa)
               : security.any(NodeSecurity::Rsn) ? (cckm ? authmode::Wpa2Cckm : authmode::Wpa2)
                                                 : authmode::WpaNone;
        break;
    case 9:
        mode = security.any(NodeSecurity::Wpa)   ? authmode::WpaPsk
               : security.any(NodeSecurity::Rsn) ? authmode::Wpa2Psk
                                                 : authmode::WpaNone;
        break;
    default: return NDIS_STATUS_INVALID_DATA;
    }
    request.answer(mode);
    return NDIS_STATUS_SUCCESS;
}

// NDIS_802_11_ENCRYPTION_STATUS values.
namespace encstatus {
constexpr uint32_t WepEnabled = 0;
constexpr uint32_t Disabled = 1;
constexpr uint32_t KeyAbsent = 2;
constexpr uint32_t Tkip = 4;
constexpr uint32_t TkipKeyAbsent = 5;
constexpr uint32_t Aes = 6;
constexpr uint32_t AesKeyAbsent = 7;
} // namespace encstatus

uint32_t groupStatus(const Suite& group, bool wpa, uint32_t fallback)
{
    constexpr uint8_t wpaOuiSuiteWep40 = 1;
    constexpr uint8_t wpaOuiSuiteTkip = 2;
    constexpr uint8_t wpaOuiSuiteCcmp = 4;
    constexpr uint8_t wpaOuiSuiteWep104 = 5;
    constexpr uint8_t ciscoLastWepSuite = 2;  // the Cisco group suites 0 to 2 are WEP keys
    if (wpa && suiteOuiIs(group, ciscoOui)) {
        if (group.type <= ciscoLastWepSuite)
            return encstatus::WepEnabled;
        if (group.type == wpaOuiSuiteCcmp)
            return encstatus::Aes;
        return fallback;
    }
    if (wpa && suiteOuiIs(group, wifiOui)) {
        if (group.type == wpaOuiSuiteTkip)
            return encstatus::Tkip;
        if (group.type == wpaOuiSuiteCcmp)
            return encstatus::Aes;
        if (group.type == wpaOuiSuiteWep40 || group.type == wpaOuiSuiteWep104)
            return encstatus::WepEnabled;
        return fallback;
    }
    if (!wpa && group.type == wpaOuiSuiteTkip)
        return encstatus::Tkip;
    if (!wpa && group.type == wpaOuiSuiteCcmp)
        return encstatus::Aes;
    return fallback;
}

NDIS_STATUS queryEncryptionStatus(OidQuery& request)
{
    WLAN_DEV_INFO& adapter = request.adapter;
    const bool keyInUse = keyTableTxKeyInstalled(adapter);
    const uint32_t fallback = keyInUse ? encstatus::Disabled : encstatus::KeyAbsent;
    uint32_t result = fallback;
    switch (adapter.activeConfig.EncryptionAlg) {
    case encryption::Wep:
    case encryption::Ckip: result = encstatus::WepEnabled; break;
    case encryption::Aes: result = encstatus::Aes; break;
    case encryption::Tkip: result = encstatus::Tkip; break;
    case encryption::Auto: {
        const SIB* own = adapter.pOwnSib;
        const Flags<NodeSecurity> security = negotiated(adapter);
        if (own && security.any(NodeSecurity::Wpa))
            result = groupStatus(own->security.wpaGroup, true, fallback);
        else if (own && security.any(NodeSecurity::Rsn))
            result = groupStatus(own->security.rsnGroup, false, fallback);
        break;
    }
    default: break;
    }
    if (!keyInUse && result == encstatus::Tkip)
        result = encstatus::TkipKeyAbsent;
    if (!keyInUse && result == encstatus::Aes)
        result = encstatus::AesKeyAbsent;
    request.answer(result);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryPrivacyFilter(OidQuery& request)
{
    request.answer(request.adapter.privacyFilter8021x ? 1u : 0u);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryAssociationInformation(OidQuery& request)
{
    WLAN_DEV_INFO& adapter = request.adapter;
    request.filled();
    const SIB* own = adapter.pOwnSib;
    const BSSDESCR* d = wlanCurrentBss(adapter);
    const SIB* ap = d ? wlanSibFind(adapter, d->bssid) : nullptr;
    if (own == nullptr || ap == nullptr || !own->flags.any(NodeFlag::Associated)) {
        request.bytesWritten = 0;
        return NDIS_STATUS_SUCCESS;
    }
    const AssocFrames frames = wlanNodeAssocFrames(*ap);
    const ULONG needed = frames.requestLength + frames.responseLength + assocInfoHeaderLength;
    if (request.buffer.size() < needed)
        return oidBufferTooShort(request.bytesNeeded, needed);
    getAssociationInfo(adapter, request.buffer.first(needed), *ap);
    request.bytesWritten = needed;
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryMediaStreamMode(OidQuery& request)
{
    request.answer(uint32_t{request.adapter.mediaStreamMode});
    return NDIS_STATUS_SUCCESS;
}

// NDIS_802_11_CAPABILITY: the authentication and encryption pairs the station
// offers, each at its place; the 0xFF00003E form adds the CCKM pairs.
struct AuthEncryptPair {
    uint8_t place;
    uint32_t auth;
    uint32_t encryption;
};
constexpr AuthEncryptPair capabilityPairs[] = {
    {0, authmode::Open, encstatus::Disabled},      {1, authmode::Open, encstatus::WepEnabled},
    {2, authmode::Shared, encstatus::Disabled},    {3, authmode::Shared, encstatus::WepEnabled},
    {4, authmode::Wpa, encstatus::Tkip},           {5, authmode::Wpa, encstatus::Aes},
    {6, authmode::WpaPsk, encstatus::Tkip},        {7, authmode::WpaPsk, encstatus::Aes},
    {10, authmode::Wpa2, encstatus::Tkip},         {11, authmode::Wpa2, encstatus::Aes},
    {12, authmode::Wpa2Psk, encstatus::Tkip},      {13, authmode::Wpa2Psk, encstatus::Aes},
    {14, authmode::WpaCckm, encstatus::Tkip},      {15, authmode::WpaCckm, encstatus::Aes},
    {16, authmode::Wpa2Cckm, encstatus::Tkip},     {17, authmode::Wpa2Cckm, encstatus::Aes},
};

NDIS_STATUS queryCapability(OidQuery& request)
{
    constexpr uint32_t pmkids = 8;
    constexpr uint32_t headerLength = 16;
    constexpr uint32_t pairLength = 8;
    const bool extended = request.requestedOid == OID_ZEL_CAPABILITY_CCKM;
    const uint32_t pairs = extended ? 18 : 14;
    // The record's own size counts one pair beyond the header besides the pairs.
    const ULONG length = headerLength + (pairs + 1) * pairLength;
    // The buffer is cleared first: places 8 and 9 are counted but hold no pair.
    if (const NDIS_STATUS status = fixedRecord(request, length); status != NDIS_STATUS_SUCCESS)
        return status;
    ByteWriter(request.buffer).le32(length).le32(2).le32(pmkids).le32(pairs);
    for (const AuthEncryptPair& pair : capabilityPairs)
        if (pair.place < pairs)
            ByteWriter(request.buffer.subspan(headerLength + pair.place * pairLength)).le32(pair.auth).le32(pair.encryption);
    request.bytesWritten = length;
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryPmkid(OidQuery& request)
{
    constexpr uint32_t entryLength = 22;
    const PMKID_CACHE& cache = request.adapter.pmkidCache;
    const uint32_t count = std::min<uint32_t>(cache.count, pmkidCacheEntries);
    const ULONG length = 8 + entryLength * count;
    if (const NDIS_STATUS status = fixedRecord(request, length); status != NDIS_STATUS_SUCCESS)
        return status;
    ByteWriter out(request.buffer);
    out.le32(length).le32(count);
    for (uint32_t i = 0; i < count; ++i)
        out.bytes(cache.entries[i].bssid).bytes(cache.entries[i].pmkid);
    request.bytesWritten = length;
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS answerEmpty(OidQuery& request)
{
    request.answer(std::span<const uint8_t>{});
    if (request.requestedOid == OID_ZEL_ADD_WEP)
        std::fill(request.buffer.begin(), request.buffer.end(), uint8_t{0});
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS notSupported(OidQuery&) { return NDIS_STATUS_NOT_SUPPORTED; }

struct Dot11QueryCase {
    NDIS_OID oid;
    OidQueryCase handler;
};

constexpr Dot11QueryCase dot11QueryCases[] = {
    {OID_802_11_BSSID, queryBssid},
    {OID_802_11_SSID, querySsid},
    {OID_802_11_NETWORK_TYPES_SUPPORTED, queryNetworkTypesSupported},
    {OID_802_11_NETWORK_TYPE_IN_USE, queryNetworkTypeInUse},
    {OID_802_11_TX_POWER_LEVEL, queryTxPowerLevel},
    {OID_802_11_RSSI, queryRssi},
    {OID_802_11_RSSI_TRIGGER, queryRssiTrigger},
    {OID_802_11_INFRASTRUCTURE_MODE, queryInfrastructureMode},
    {OID_802_11_NUMBER_OF_ANTENNAS, queryAntennaCount},
    {OID_802_11_RX_ANTENNA_SELECTED, queryAntennaSelected<0>},
    {OID_802_11_TX_ANTENNA_SELECTED, queryAntennaSelected<1>},
    {OID_802_11_SUPPORTED_RATES, queryRates},
    {OID_802_11_DESIRED_RATES, queryRates},
    {OID_802_11_CONFIGURATION, queryConfiguration},
    {OID_802_11_STATISTICS, queryStatistics},
    {OID_802_11_POWER_MODE, queryPowerMode},
    {OID_802_11_BSSID_LIST, queryBssidList},
    {OID_802_11_AUTHENTICATION_MODE, queryAuthenticationMode},
    {OID_802_11_ENCRYPTION_STATUS, queryEncryptionStatus},
    {OID_802_11_PRIVACY_FILTER, queryPrivacyFilter},
    {OID_802_11_ASSOCIATION_INFORMATION, queryAssociationInformation},
    {OID_802_11_MEDIA_STREAM_MODE, queryMediaStreamMode},
    {OID_802_11_CAPABILITY, queryCapability},
    {OID_802_11_PMKID, queryPmkid},
    {OID_802_11_ADD_WEP, answerEmpty},
    {OID_802_11_REMOVE_WEP, answerEmpty},
    {OID_802_11_DISASSOCIATE, answerEmpty},
    {OID_802_11_BSSID_LIST_SCAN, answerEmpty},
    {OID_802_11_RELOAD_DEFAULTS, answerEmpty},
    {OID_802_11_ADD_KEY, notSupported},
    {OID_802_11_REMOVE_KEY, notSupported},
    {OID_802_11_TEST, notSupported},
    {OID_802_11_FRAGMENTATION_THRESHOLD, notSupported},
    {OID_802_11_RTS_THRESHOLD, notSupported},
};

// Appends a whole element to the entry unless it would reach the capacity.
struct EntryWriter {
    std::span<uint8_t> scratch;
    size_t length;
    bool overflow = false;

    void element(std::span<const uint8_t> whole)
    {
        if (length + whole.size() >= scratch.size()) {
            overflow = true;
            return;
        }
        std::memcpy(scratch.data() + length, whole.data(), whole.size());
        length += whole.size();
    }
};

} // namespace

uint32_t fillBssidListEntry(WLAN_DEV_INFO& adapter, const BSSDESCR& d, std::span<uint8_t> scratch)
{
    constexpr size_t fixedPartLength = 116;
    constexpr size_t elementsOffset = fixedPartLength + dot11::beaconFixedLength;
    constexpr int32_t rssiOffsetDbm = 95;
    constexpr uint32_t supportedRatesRoom = 16;
    if (scratch.size() < elementsOffset)
        return 0;
    const uint8_t ssidLength = std::min<uint8_t>(d.ssid.length, ssidMaxLength);
    const bool blank = adapter.activeConfig.translateNullSsid && wlanSsidIsHidden(&d.ssid);
    uint8_t ssid[ssidMaxLength] = {};
    if (!blank)
        std::memcpy(ssid, d.ssid.ssid, ssidLength);

    ByteWriter out(scratch.first(elementsOffset));
    out.le32(0).bytes(d.bssid).le16(0).le32(ssidLength).bytes(ssid);
    out.le32((d.capability & static_cast<uint16_t>(dot11::Capability::Privacy)) ? 1 : 0);
    out.le32(static_cast<uint32_t>(d.rssi - rssiOffsetDbm));
    out.le32(static_cast<uint32_t>(descrNetworkType(adapter, d)));
    writeConfiguration(out, d.beaconInterval, atimWindowOf(d), d.channel ? d.channel->frequency : 0);
    out.le32(d.type == BssType::Infrastructure ? 1 : 0);
    const uint8_t rates = std::min<uint8_t>(d.rateSet.count, supportedRatesRoom);
    out.bytes({d.rateSet.rates, rates}).fill(0, supportedRatesRoom - rates);
    out.le32(0);  // IELength, below
    out.bytes(d.timestamp).le16(d.beaconInterval).le16(d.capability);

    EntryWriter entry{scratch, elementsOffset};
    const bool rsnStored = wlanRsnElementValid(d.rsn);
    const bool wpaStored = wlanWpaElementValid(d.wpa);
    bool timInserted = false;
    bool rsnAppended = false;
    bool wpaAppended = false;
    ByteReader saved(d.savedIes, d.savedIesLength);
    while (saved.remaining() >= elementHeaderLength && !entry.overflow) {
        const auto head = saved.peekRest();
        const auto element = saved.bytes(elementHeaderLength + head[1]);
        if (!saved.ok())
            break;
        const uint8_t id = element[0];
        if (id >= toByte(ElementId::IbssParams) && !timInserted) {
            if (const auto tim = ieStored(d.tim, sizeof d.tim); !tim.empty())
                entry.element(tim);
            timInserted = true;
        }
        if (id == toByte(ElementId::Ssid)) {
            uint8_t own[elementHeaderLength + ssidMaxLength] = {toByte(ElementId::Ssid), ssidLength};
            std::memcpy(own + elementHeaderLength, ssid, ssidLength);
            entry.element({own, elementHeaderLength + ssidLength});
        } else if (id == toByte(ElementId::Tim)) {
            if (!timInserted)
                entry.element(element);
            timInserted = true;
        } else if (id == toByte(ElementId::Rsn) && wlanRsnElementValid(element.data()) && rsnStored) {
            entry.element(ieStored(d.rsn, sizeof d.rsn));
            rsnAppended = true;
        } else if (id == vendorElementId && wlanWpaElementValid(element.data()) && wpaStored) {
            entry.element(ieStored(d.wpa, sizeof d.wpa));
            wpaAppended = true;
        } else if (id == vendorElementId && element[1] >= vendorHeaderLength &&
                   std::memcmp(element.data() + elementHeaderLength, wifiOui, sizeof wifiOui) == 0 &&
                   element[5] == static_cast<uint8_t>(WifiType::SsidList)) {
            if (d.ssidListByte)
                entry.element(element);
        } else {
            entry.element(element);
        }
    }
    if (rsnStored && !rsnAppended)
        entry.element(ieStored(d.rsn, sizeof d.rsn));
    if (wpaStored && !wpaAppended)
        entry.element(ieStored(d.wpa, sizeof d.wpa));
    if (entry.overflow)
        return 0;
    const uint32_t length = static_cast<uint32_t>((entry.length + 3) & ~size_t{3});
    if (length > scratch.size())
        return 0;
    ByteWriter(scratch).le32(length);
    ByteWriter(scratch.subspan(fixedPartLength - sizeof(uint32_t))).le32(static_cast<uint32_t>(entry.length - fixedPartLength));
    return length;
}

void assocInfoFill(std::span<uint8_t> buffer, const AssocFrames& frames, const uint8_t* qzBase)
{
    constexpr size_t assocFixed = 28;
    constexpr size_t reassocFixed = 34;
    constexpr size_t responseFixed = 30;
    constexpr uint16_t requestFixedIes = 3;  // capabilities, listen interval
    constexpr uint16_t reassocFixedIes = 7;  // and the current AP
    constexpr uint16_t responseFixedIes = 7;
    std::fill(buffer.begin(), buffer.end(), uint8_t{0});
    ByteWriter head(buffer.first(std::min(buffer.size(), assocInfoHeaderLength)));
    uint32_t requestIes = 0;
    uint8_t currentAp[dot11::addressLength] = {};
    uint16_t capabilities = 0;
    uint16_t listenInterval = 0;
    uint16_t available = 0;
    ByteReader request(frames.request, frames.requestLength);
    if (frames.request != nullptr) {
        const size_t start = frames.reassociation ? reassocFixed : assocFixed;
        request.skip(dot11::managementHeaderLength);
        capabilities = request.le16();
        listenInterval = request.le16();
        available = requestFixedIes;
        if (frames.reassociation) {
            available = reassocFixedIes;
            request.copyTo(currentAp);
            if (qzBase != nullptr)
                std::memcpy(currentAp, qzBase, sizeof currentAp);
        }
        // A stored frame shorter than its fixed fields has no elements.
        requestIes = frames.requestLength > start ? static_cast<uint32_t>(frames.requestLength - start) : 0;
        if (requestIes != 0 && assocInfoHeaderLength + requestIes <= buffer.size())
            std::memcpy(buffer.data() + assocInfoHeaderLength, frames.request + start, requestIes);
    }
    uint32_t responseIes = 0;
    uint16_t responseCaps = 0;
    uint16_t statusCode = 0;
    uint16_t aid = 0;
    uint16_t responseAvailable = 0;
    if (frames.response != nullptr) {
        ByteReader response(frames.response, frames.responseLength);
        response.skip(dot11::managementHeaderLength);
        responseCaps = response.le16();
        statusCode = response.le16();
        aid = response.le16();
        responseAvailable = responseFixedIes;
        responseIes = frames.responseLength > responseFixed ? static_cast<uint32_t>(frames.responseLength - responseFixed) : 0;
        const size_t at = assocInfoHeaderLength + requestIes;
        if (responseIes != 0 && at + responseIes <= buffer.size())
            std::memcpy(buffer.data() + at, frames.response + responseFixed, responseIes);
    }
    head.le32(static_cast<uint32_t>(assocInfoHeaderLength)).le16(available).le16(capabilities).le16(listenInterval);
    head.bytes(currentAp).le32(requestIes).le32(static_cast<uint32_t>(assocInfoHeaderLength));
    head.le16(responseAvailable).le16(responseCaps).le16(statusCode).le16(aid);
    head.le32(responseIes).le32(static_cast<uint32_t>(assocInfoHeaderLength + requestIes));
}

NDIS_STATUS getAssociationInfo(WLAN_DEV_INFO& adapter, std::span<uint8_t> buffer, const SIB& ap)
{
    assertPassiveLevel(ZEL_HERE);
    const BSSDESCR* d = wlanCurrentBss(adapter);
    const bool qz = (adapter.activeConfig.fenix & fenixQzMode) != 0 && d != nullptr;
    assocInfoFill(buffer, wlanNodeAssocFrames(ap), qz ? d->qzBaseBssid : nullptr);
    return NDIS_STATUS_SUCCESS;
}

Flags<ChanFlag> currentChannelFlags(WLAN_DEV_INFO& adapter)
{
    const WLAN_CONFIG& c = adapter.activeConfig;
    if (!connected(adapter))
        return c.pHomeChannel ? c.pHomeChannel->flags : Flags<ChanFlag>{};
    const WLAN_CHANNEL* current = c.pCurChannel;
    Flags<ChanFlag> flags = current ? current->flags : Flags<ChanFlag>{};
    const BSSDESCR* d = wlanCurrentBss(adapter);
    if (flags.any(ChanFlag::Band2GHz) && d != nullptr &&
        !wlanModeRateSetMatch(adapter, RateTableIndex::G, &d->rateSet, RatePhy::Ofdm))
        flags.clear(ChanFlag::Ofdm | ChanFlag::Kelvo);
    constexpr Flags<ChanFlag> width40 = ChanFlag::Ht40Allowed | ChanFlag::HtBit21 | ChanFlag::HtBit22;
    if (d != nullptr && !cwm_is40capable(adapter, *d))
        flags.clear(width40);
    return flags;
}

uint32_t currentCipherAlg(WLAN_DEV_INFO& adapter)
{
    const WLAN_CONFIG& c = adapter.activeConfig;
    if (!c.privacyInvoked || keyTxSlot(adapter) == keyTxSlotNone)
        return encryption::None;
    const KEY_ENTRY* key = keyTableTxEntry(adapter);
    if (key == nullptr || key->keyLength == 0)
        return c.EncryptionAlg;
    switch (key->cipher) {
    case CipherId::Wep: return (key->flags & KeyFlag::Cmic) ? encryption::CmicWep : encryption::Wep;
    case CipherId::AesOcb: return 2;
    case CipherId::AesCcmp: return encryption::Aes;
    case CipherId::Tkip:
    case CipherId::TkipSoftware: return encryption::Tkip;
    case CipherId::Ckip: return encryption::Ckip;
    case CipherId::NoKey: break;
    }
    return static_cast<uint32_t>(key->cipher);
}

NDIS_STATUS dot11QueryInformation(OidQuery& request)
{
    assertPassiveLevel(ZEL_HERE);
    for (const Dot11QueryCase& entry : dot11QueryCases)
        if (entry.oid == request.oid)
            return entry.handler(request);
    return NDIS_STATUS_INVALID_OID;
}

} // namespace zel
