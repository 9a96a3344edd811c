// The set side of the 802.11 OIDs: how the supplicant configures the station.
// One table of cases, each with the length it needs, walked by one routine.

#include "ndis/request/dot11_set.h"

#include <algorithm>
#include <cstring>

#include "base/byte_reader.h"
#include "base/dot11.h"
#include "base/rules.h"
#include "common/lmac/device/glue/calldown.h"
#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "ndis/config/stored_keys.h"
#include "ndis/os/os_memory.h"
#include "ndis/radio.h"
#include "ndis/request/awake_vote.h"
#include "ndis/request/oids.h"
#include "ndis/teardown.h"
#include "security/ccx/ccx_station.h"
#include "security/pmkid_candidate.h"
#include "wlan/channel/channel.h"
#include "wlan/channel/channel_change.h"
#include "wlan/channel/channel_list.h"
#include "wlan/cserv/cserv.h"
#include "wlan/cserv/cserv_info.h"
#include "wlan/cserv/cserv_state.h"
#include "wlan/keys/key_plumb.h"
#include "wlan/keys/key_table.h"
#include "wlan/mlme/join.h"
#include "wlan/node/node_stats.h"
#include "wlan/node/sib.h"
#include "wlan/power/power.h"
#include "wlan/rates/rate_tables.h"
#include "wlan/scan/bss_descr.h"
#include "wlan/scan/scan_list.h"
#include "wlan/scan/scan_table.h"
#include "wlan/scan/ssid_list.h"

namespace zel {
namespace {

constexpr ULONG wordLength = sizeof(uint32_t);

// Two power votes: the plain one, and the one held around a connection change.
AwakeVote connectionVote(WLAN_DEV_INFO& adapter)
{
    return AwakeVote{adapter, PowerLevel::SET_PWR_TO_2, PowerLevel::REDUCE_PWR_FROM_2};
}

uint16_t& txKeySlot(WLAN_DEV_INFO& adapter) { return adapter.activeConfig.defaultKeyInUse; }

bool osConnected(const WLAN_DEV_INFO& adapter) { return adapter.pOsDevInfo->connected != 0; }

uint32_t wordOf(const OidSet& request) { return ByteReader{request.buffer}.le32(); }

void indicate(WLAN_DEV_INFO& adapter, NDIS_STATUS status, void* buffer, UINT length)
{
    NDIS_HANDLE miniport = adapter.pOsDevInfo->miniportAdapterHandle;
    NdisMIndicateStatus(miniport, status, buffer, length);
    NdisMIndicateStatusComplete(miniport);
}

// The double-rate mode, when the station runs it with its access point, is
// switched off before the link changes. The station's own marks say so, not the
// access point's element: the beacon-miss handling may have switched the mode
// on while the element says off.
void kelvoOffWhenActive(WLAN_DEV_INFO& adapter)
{
    if (cservStationConnected(adapter) && adapter.kelvoInUse && adapter.kelvoActive)
        wlanKelvoSet(adapter, 0);
}

// ---- Joining ----------------------------------------------------------------

NDIS_STATUS setBssid(OidSet& request)
{
    WLAN_DEV_INFO& adapter = request.adapter;
    request.bytesRead = dot11::addressLength;
    if (!zelDrvRadioIsOn(adapter))
        return NDIS_STATUS_NOT_ACCEPTED;
    const uint8_t* bssid = request.buffer.data();
    const BSSDESCR* current = wlanCurrentBss(adapter);
    if (osConnected(adapter) && current && std::equal(bssid, bssid + dot11::addressLength, current->bssid)) {
        indicate(adapter, NDIS_STATUS_MEDIA_CONNECT, nullptr, 0);
        return NDIS_STATUS_SUCCESS;
    }
    const AwakeVote vote = connectionVote(adapter);
    if (!vote.granted())
        return NDIS_STATUS_NOT_ACCEPTED;
    CSERV_INFO& cs = *adapter.cserv;
    cs.connectMode = CservConnectMode::Bssid;
    const int16_t i = cservSelectBss(adapter, &cs.scanList, adapter.activeConfig.bssType, &cs.connectSsids, bssid,
                                     nullptr);
    if (i >= 0)
        cservJoinBss(adapter, cs.scanList.entries[i]);
    else
        cservLinkDown(adapter, 0, 1, 0);
    return NDIS_STATUS_SUCCESS;
}

// A deferred authentication choice of the private authentication-mode value.
void applyDeferredAuth(WLAN_DEV_INFO& adapter)
{
    struct Deferred {
        uint32_t state;
        uint32_t authType;
        bool wpa2;
    };
    static constexpr Deferred deferred[] = {
        {0x66, authtype::Wpa, false},
        {0x67, authtype::Wpa2, true},
        {0x68, authtype::WpaPsk, false},
        {0x69, authtype::Wpa2Psk, true},
    };
    WLAN_CONFIG& c = adapter.activeConfig;
    for (const Deferred& d : deferred) {
        if (adapter.oidAuthState != d.state)
            continue;
        c.authType = d.authType;
        c.wpaEnabled = d.wpa2 ? 0 : 1;
        c.wpa2Enabled = d.wpa2 ? 1 : 0;
        c.privacyInvoked = 1;
        adapter.cckmRequested = 0;
        adapter.oidAuthState = 0;
        return;
    }
}

NDIS_STATUS setSsid(OidSet& request)
{
    WLAN_DEV_INFO& adapter = request.adapter;
    ByteReader in{request.buffer};
    const uint32_t length = in.le32();
    const std::span<const uint8_t> ssid = in.bytes(ssidMaxLength);
    if (length > ssidMaxLength)
        return NDIS_STATUS_NOT_ACCEPTED;
    if (!zelDrvRadioIsOn(adapter)) {
        if (adapter.radioOffByDisassoc == 0)
            return NDIS_STATUS_SUCCESS;
        zelDrvRadioEnable(adapter);
        adapter.radioOffByDisassoc = 0;
    }
    applyDeferredAuth(adapter);

    // A list of its own for this request: too large for the kernel stack.
    const auto local = OsBlock<SSID_LIST>::allocateZeroed();
    if (!local)
        return NDIS_STATUS_RESOURCES;
    SSID_LIST* list = local.get();
    wlanSsidListAdd(*list, ssid.data(), length);
    const BSSDESCR* current = wlanCurrentBss(adapter);
    const bool same = length != 0 && current && current->ssid.length == length &&
                      std::equal(ssid.begin(), ssid.begin() + length, current->ssid.ssid);
    if (!osConnected(adapter)) {
        const SIB* own = adapter.pOwnSib;
        if (same && wlanBssType(*current) == BssType::Independent && own && own->flags.any(NodeFlag::Joined))
            return NDIS_STATUS_SUCCESS;
        const SSID_LIST& asked = adapter.scanSsidList;
        for (uint32_t i = 0; i < std::min(asked.count, ssidListCapacity); ++i)
            wlanSsidListAdd(*list, asked.ssids[i].ssid, asked.ssids[i].length);
        wlanSsidListAdd(adapter.scanSsidList, ssid.data(), length);
    }
    list->secondCount = 1;
    uint8_t keep = 0;
    if (!same)
        pmkidCandidateListFree(adapter);
    else
        keep = adapter.activeConfig.leapEnabled ? 0 : 1;

    ccxPrevApRecord(adapter, static_cast<uint32_t>(RoamReason::NewBss));
    adapter.cserv->connectMode = CservConnectMode::Profile;
    cservConnect(adapter, *list, 1, keep);
    return NDIS_STATUS_SUCCESS;
}

// ---- Mode, authentication and cipher ----------------------------------------

// NDIS_802_11_NETWORK_INFRASTRUCTURE.
namespace infra {
constexpr uint32_t Independent = 0;
constexpr uint32_t Infrastructure = 1;
constexpr uint32_t Automatic = 2;
} // namespace infra
constexpr uint32_t bssTypeAutomatic = 3;
constexpr uint16_t adhocBand11g = 3;
constexpr uint32_t fenixKeptBits = 0x3C0;
constexpr uint32_t fenixSavedBits = 0x0D;
constexpr uint32_t fenixInfrastructureBits = 0x32;

NDIS_STATUS setInfrastructureMode(OidSet& request)
{
    WLAN_DEV_INFO& adapter = request.adapter;
    WLAN_CONFIG& c = adapter.activeConfig;
    const uint32_t value = wordOf(request);
    const uint32_t previousType = c.bssType;
    adapter.ccxOidByte = 0;
    {
        const AwakeVote vote = connectionVote(adapter);
        kelvoOffWhenActive(adapter);
        cservLinkDown(adapter, 0, 1, 0);
    }
    c.leapEnabled = 0;

    NDIS_STATUS status = NDIS_STATUS_SUCCESS;
    switch (value) {
    case infra::Independent:
        c.bssType = static_cast<uint32_t>(BssType::Independent);
        if (c.AdhocBand == adhocBand11g) {
            adapter.ctsMode = c.adhoc11gProtection;
            wlanRateTableBasicMark(adapter, 1);
            devTxTunableSet(adapter.glue, adapter.ctsMode, c.protectionType);
        }
        c.SleepMode = 0;
        c.fenix = 0;
        wlanBssContextReinit(adapter, 0, BssType::Independent);
        break;
    case infra::Infrastructure:
        c.bssType = static_cast<uint32_t>(BssType::Infrastructure);
        c.SleepMode = adapter.config.SleepMode;
        c.fenix = (((c.savedFenix & fenixSavedBits) | fenixInfrastructureBits) & adapter.config.fenix &
                   ~fenixKeptBits) |
                  (c.fenix & fenixKeptBits);
        wlanHalCapsReset(adapter, 0);
        wlanBssContextReinit(adapter, 0, BssType::Infrastructure);
        break;
    case infra::Automatic:
        c.bssType = bssTypeAutomatic;
        break;
    default:
        status = NDIS_STATUS_INVALID_DATA;
        break;
    }

    adapter.pOsDevInfo->oidPrivacyFlag = 1;
    if (status != NDIS_STATUS_SUCCESS)
        return status;
    adapter.pOsDevInfo->infrastructureMode = value;
    if (c.wpaEnabled || c.wpa2Enabled) {
        if (KEY_ENTRY* tx = keyTableEntry(adapter, txKeySlot(adapter))) {
            {
                const AwakeVote vote{adapter};
                keyCacheClearByKey(adapter, *tx);
            }
            keyEntryClear(*tx);
        }
        c.defaultKey = 0;
        txKeySlot(adapter) = 0;
    }
    if (c.bssType != previousType) {
        const AwakeVote vote{adapter};
        keyTableRemoveAll(adapter);
    }
    return NDIS_STATUS_SUCCESS;
}

// NDIS_802_11_AUTHENTICATION_MODE, and the private values beyond it.
namespace authmode {
constexpr uint32_t Open = 0;
constexpr uint32_t Shared = 1;
constexpr uint32_t AutoSwitch = 2;
constexpr uint32_t Wpa = 3;
constexpr uint32_t WpaPsk = 4;
constexpr uint32_t WpaNone = 5;
constexpr uint32_t Wpa2 = 6;
constexpr uint32_t Wpa2Psk = 7;
constexpr uint32_t WpaCckm = 100;
constexpr uint32_t Wpa2Cckm = 101;
constexpr uint32_t DeferredFirst = 102;
constexpr uint32_t Last = 105;
} // namespace authmode
constexpr uint32_t deferredAuthBase = 0x66;

void selectWpa(WLAN_DEV_INFO& adapter, uint32_t authType, bool wpa2, uint8_t cckm)
{
    WLAN_CONFIG& c = adapter.activeConfig;
    c.authType = authType;
    c.wpaEnabled = wpa2 ? 0 : 1;
    c.wpa2Enabled = wpa2 ? 1 : 0;
    c.privacyInvoked = 1;
    adapter.cckmRequested = cckm;
}

void selectLegacy(WLAN_CONFIG& c, uint32_t authType)
{
    c.authType = authType;
    c.wpaEnabled = 0;
    c.wpa2Enabled = 0;
}

NDIS_STATUS setAuthenticationMode(OidSet& request)
{
    WLAN_DEV_INFO& adapter = request.adapter;
    WLAN_CONFIG& c = adapter.activeConfig;
    const uint32_t value = wordOf(request);
    if (value > authmode::Last)
        return NDIS_STATUS_INVALID_DATA;
    switch (value) {
    case authmode::Open: selectLegacy(c, authtype::Open); return NDIS_STATUS_SUCCESS;
    case authmode::Shared: selectLegacy(c, authtype::Shared); return NDIS_STATUS_SUCCESS;
    case authmode::AutoSwitch: selectLegacy(c, authtype::Auto); return NDIS_STATUS_SUCCESS;
    case authmode::Wpa: selectWpa(adapter, authtype::Wpa, false, 0); return NDIS_STATUS_SUCCESS;
    case authmode::WpaPsk: selectWpa(adapter, authtype::WpaPsk, false, 0); return NDIS_STATUS_SUCCESS;
    case authmode::WpaNone: return NDIS_STATUS_NOT_SUPPORTED;
    case authmode::Wpa2: selectWpa(adapter, authtype::Wpa2, true, 0); return NDIS_STATUS_SUCCESS;
    case authmode::Wpa2Psk: selectWpa(adapter, authtype::Wpa2Psk, true, 0); return NDIS_STATUS_SUCCESS;
    default: break;
    }
    if (value < authmode::WpaCckm)
        return NDIS_STATUS_INVALID_DATA;
    // The standard OID accepts the private values and ignores them.
    if (!request.throughPrivateValue())
        return NDIS_STATUS_SUCCESS;
    if (value == authmode::WpaCckm)
        selectWpa(adapter, authtype::Wpa, false, 1);
    else if (value == authmode::Wpa2Cckm)
        selectWpa(adapter, authtype::Wpa2, true, 1);
    else
        adapter.oidAuthState = deferredAuthBase + (value - authmode::DeferredFirst);
    return NDIS_STATUS_SUCCESS;
}

// NDIS_802_11_ENCRYPTION_STATUS values as they are set.
namespace encstatus {
constexpr uint32_t WepEnabled = 0;
constexpr uint32_t Disabled = 1;
constexpr uint32_t Tkip = 4;
constexpr uint32_t Aes = 6;
constexpr uint32_t CckmTkip = 100;
constexpr uint32_t CckmAes = 101;
} // namespace encstatus

// htEnableWepTkip: which legacy ciphers keep HT.
namespace htlegacy {
constexpr uint32_t WepAndTkip = 1;
constexpr uint32_t TkipOnly = 2;
constexpr uint32_t WepOnly = 3;
} // namespace htlegacy

void htForCipher(WLAN_DEV_INFO& adapter, uint32_t value)
{
    WLAN_CONFIG& c = adapter.activeConfig;
    const WlanModes registryHt = adapter.config.NetBand & wmode::AnyHt;
    const auto restore = [&] { c.NetBand.clear(wmode::AnyHt).set(registryHt); };
    const uint32_t rule = c.htEnableWepTkip;
    bool legacy = false;
    bool allowed = false;
    if (c.privacyInvoked && value == encstatus::WepEnabled) {
        legacy = true;
        allowed = rule == htlegacy::WepAndTkip || rule == htlegacy::WepOnly;
    } else if (value == encstatus::Tkip || value == encstatus::CckmTkip) {
        legacy = true;
        allowed = rule == htlegacy::WepAndTkip || rule == htlegacy::TkipOnly;
    }
    if (!legacy) {
        restore();
        adapter.htLegacyCipherOk = 0;
    } else if (allowed) {
        restore();
        adapter.htLegacyCipherOk = 1;
    } else {
        c.NetBand.clear(wmode::AnyHt);
        adapter.htLegacyCipherOk = 0;
    }
}

NDIS_STATUS setEncryptionStatus(OidSet& request)
{
    WLAN_DEV_INFO& adapter = request.adapter;
    WLAN_CONFIG& c = adapter.activeConfig;
    const uint32_t value = wordOf(request);
    if ((value == encstatus::Tkip || value == encstatus::Aes) && !c.wpaEnabled && !c.wpa2Enabled)
        return NDIS_STATUS_INVALID_DATA;
    NDIS_STATUS status = NDIS_STATUS_SUCCESS;
    switch (value) {
    case encstatus::WepEnabled: c.EncryptionAlg = encryption::Wep; break;
    case encstatus::Disabled: c.EncryptionAlg = encryption::None; break;
    case encstatus::Tkip: c.EncryptionAlg = encryption::Tkip; break;
    case encstatus::Aes: c.EncryptionAlg = encryption::Aes; break;
    case encstatus::CckmTkip:
        adapter.oidCipherState = value;
        c.EncryptionAlg = encryption::Tkip;
        break;
    case encstatus::CckmAes:
        adapter.oidCipherState = value;
        c.EncryptionAlg = encryption::Aes;
        break;
    default: status = NDIS_STATUS_INVALID_DATA; break;
    }
    c.privacyInvoked = c.EncryptionAlg != encryption::None && status == NDIS_STATUS_SUCCESS ? 1 : 0;
    htForCipher(adapter, value);
    return status;
}

// ---- Keys -------------------------------------------------------------------

constexpr uint32_t keyIndexLow31 = 0x7FFFFFFF;
constexpr uint32_t staticKeyIndexLimit = 4;

NDIS_STATUS setAddWep(OidSet& request)
{
    WLAN_DEV_INFO& adapter = request.adapter;
    const AwakeVote vote{adapter};
    if (!vote.granted())
        return NDIS_STATUS_NOT_ACCEPTED;
    const uint32_t keyIndex = ByteReader{request.buffer.subspan(4)}.le32();
    if ((keyIndex & keyIndexLow31) > staticKeyIndexLimit)
        return NDIS_STATUS_NOT_ACCEPTED;
    return zelKeyPlumb(adapter, request.buffer, KeyRecordForm::Wep) == 0 ? NDIS_STATUS_SUCCESS
                                                                         : NDIS_STATUS_NOT_ACCEPTED;
}

NDIS_STATUS setAddKey(OidSet& request)
{
    WLAN_DEV_INFO& adapter = request.adapter;
    const AwakeVote vote{adapter};
    if (!vote.granted())
        return NDIS_STATUS_NOT_ACCEPTED;
    return zelKeyPlumb(adapter, request.buffer, KeyRecordForm::Key) == 0 ? NDIS_STATUS_SUCCESS
                                                                        : NDIS_STATUS_INVALID_DATA;
}

NDIS_STATUS setRemoveWep(OidSet& request)
{
    WLAN_DEV_INFO& adapter = request.adapter;
    WLAN_CONFIG& c = adapter.activeConfig;
    const AwakeVote vote{adapter};
    if (!vote.granted())
        return NDIS_STATUS_NOT_ACCEPTED;
    const uint32_t n = wordOf(request) & keyIndexLow31;
    if (n > staticKeyIndexLimit)
        return NDIS_STATUS_NOT_ACCEPTED;
    keyTableRemove(adapter, n);
    if (n == txKeySlot(adapter)) {
        txKeySlot(adapter) = 0;
        c.defaultKey = 0;
        c.privacyInvoked = 0;
    }
    adapter.pOsDevInfo->keyRemovedFlag = 1;
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS setRemoveKey(OidSet& request)
{
    constexpr uint32_t allowedBits = 0x400000FF;
    WLAN_DEV_INFO& adapter = request.adapter;
    ByteReader in{request.buffer};
    in.skip(sizeof(uint32_t));
    const uint32_t keyIndex = in.le32();
    const uint32_t low = keyIndex & keyindex::IndexMask;
    if ((keyIndex & ~allowedBits) != 0 || low > staticKeyIndexLimit)
        return NDIS_STATUS_INVALID_DATA;
    adapter.pOsDevInfo->keyRemovedFlag = 1;
    const AwakeVote vote{adapter};
    if (!vote.granted())
        return NDIS_STATUS_NOT_ACCEPTED;
    if ((keyIndex & keyindex::Pairwise) && low == adapter.activeConfig.defaultKey)
        keyTableRemove(adapter, txKeySlot(adapter));
    else
        keyTableRemove(adapter, low);
    return NDIS_STATUS_SUCCESS;
}

// The registry's key image of a slot made the active one again, deciphered as
// start-up deciphers it; true when it holds a key.
bool reloadImage(WLAN_DEV_INFO& adapter, uint32_t slot)
{
    KEY_ENTRY* stored = configKeyImage(adapter.config, slot);
    KEY_ENTRY* active = configKeyImage(adapter.activeConfig, slot);
    *active = *stored;
    decipherKeySlot(adapter, *stored, *active);
    return active->keyLength != 0;
}

KEY_ENTRY* reinstall(WLAN_DEV_INFO& adapter, uint16_t slot)
{
    const KEY_ENTRY& image = *configKeyImage(adapter.activeConfig, slot);
    const uint32_t bytes = std::min<uint32_t>(image.keyLength, keyMaterialLength);
    uint8_t masked[keyMaterialLength] = {};
    keyMaskBytes(image.key, masked, adapter.keyTable.mask, bytes);
    KEY_ENTRY* entry = wlanKeyTableAdd(adapter, slot, CipherId::Wep, static_cast<uint16_t>(bytes * 8), masked);
    std::memset(masked, 0, sizeof masked);
    return entry;
}

NDIS_STATUS setReloadDefaults(OidSet& request)
{
    constexpr uint16_t uniqueSlot = 4;
    WLAN_DEV_INFO& adapter = request.adapter;
    WLAN_CONFIG& c = adapter.activeConfig;
    if (wordOf(request) != 0)
        return NDIS_STATUS_INVALID_DATA;
    const AwakeVote vote{adapter};
    if (!vote.granted())
        return NDIS_STATUS_NOT_ACCEPTED;
    cservLinkDown(adapter, 1, 1, 0);
    c.defaultKey = adapter.config.defaultKey;
    txKeySlot(adapter) = adapter.config.defaultKeyInUse;
    NDIS_STATUS status = NDIS_STATUS_SUCCESS;
    for (uint16_t n = 0; n < keyDefaultKeys; ++n) {
        keyTableRemove(adapter, n);
        if (!reloadImage(adapter, n))
            continue;
        KEY_ENTRY* entry = reinstall(adapter, n);
        if (entry == nullptr) {
            status = NDIS_STATUS_NOT_ACCEPTED;
            continue;
        }
        wlanKeyCacheSet(adapter, n, nullptr, nullptr, entry);
    }
    keyTableRemove(adapter, uniqueSlot);
    if (reloadImage(adapter, uniqueSlot) && txKeySlot(adapter) == uniqueSlot && reinstall(adapter, uniqueSlot) == nullptr)
        status = NDIS_STATUS_NOT_ACCEPTED;
    return status;
}

// ---- Connection -------------------------------------------------------------

NDIS_STATUS setDisassociate(OidSet& request)
{
    WLAN_DEV_INFO& adapter = request.adapter;
    if (adapter.radioOffByDisassoc)
        return NDIS_STATUS_SUCCESS;
    if (!zelDrvRadioIsOn(adapter))
        return NDIS_STATUS_NOT_ACCEPTED;
    {
        const AwakeVote vote = connectionVote(adapter);
        kelvoOffWhenActive(adapter);
        cservLinkDown(adapter, 0, 1, 0);
    }
    zelDrvRadioDisable(adapter);
    adapter.radioOffByDisassoc = 1;
    return NDIS_STATUS_SUCCESS;
}

// Interrupt time in 100 ns units, from the system's up-time.
uint64_t interruptTime() { return uint64_t{osGetSystemUpTime()} * 10000; }

NDIS_STATUS setBssidListScan(OidSet& request)
{
    constexpr uint64_t quietFrom = 625000000;  // 62.5 s
    constexpr uint64_t quietTo = 635000000;    // 63.5 s
    constexpr uint32_t scanKindList = 1;
    constexpr uint32_t scanKindPrivate = 2;
    WLAN_DEV_INFO& adapter = request.adapter;
    const WLAN_CONFIG& c = adapter.activeConfig;
    CSERV_INFO& cs = *adapter.cserv;
    uint64_t previous = 0;
    const uint64_t now = interruptTime();
    if (c.bkPeriodicScanEnable == 0) {
        previous = cs.scanRequestTime;
        cs.scanRequestTime = now;
    }
    wlanSsidListClear(adapter.scanSsidList);
    if (!zelDrvRadioIsOn(adapter))
        return NDIS_STATUS_SUCCESS;
    if (c.clearListOnScan)
        wlanScanListAge(cs.scanList, 0, adapter.pOwnBss ? adapter.pOwnBss->bssid : nullptr, osGetSystemUpTime());
    cs.ledScanMark = 1;

    if (cservStationConnected(adapter)) {
        if (request.throughPrivateValue() && adapter.mediaStreamMode)
            return NDIS_STATUS_FAILURE;
        const uint64_t since = now - previous;
        if (c.bkPeriodicScanEnable == 0 && since > quietFrom && since < quietTo)
            return NDIS_STATUS_SUCCESS;
        cservBackgroundScanStart(adapter, request.throughPrivateValue() ? scanKindPrivate : scanKindList);
        return NDIS_STATUS_SUCCESS;
    }
    cservScanStart(adapter, c.scanType, 0, 0);
    return NDIS_STATUS_SUCCESS;
}

// ---- Radio and band ---------------------------------------------------------

NDIS_STATUS setPowerMode(OidSet& request)
{
    constexpr uint32_t msPerListenUnit = 100;
    WLAN_DEV_INFO& adapter = request.adapter;
    WLAN_CONFIG& c = adapter.activeConfig;
    uint32_t listen;
    switch (const uint32_t mode = wordOf(request)) {
    case 0: listen = c.AwakeTimePerf / msPerListenUnit; c.SleepMode = mode; break;
    case 1: listen = c.AwakeTimePwrSave / msPerListenUnit; c.SleepMode = mode; break;
    case 2: listen = c.AwakeTimePerf / msPerListenUnit; c.SleepMode = mode; break;
    default: return NDIS_STATUS_INVALID_DATA;
    }
    adapter.power.inactivityReload = listen;
    adapter.power.inactivityLeft = listen;
    if (adapter.pOwnSib && adapter.pOwnSib->flags.any(NodeFlag::Joined))
        powerWakeForBeacon(adapter);
    return NDIS_STATUS_SUCCESS;
}

// NDIS_802_11_NETWORK_TYPE as set, and the bands it selects.
struct NetworkTypeBands {
    uint32_t type;
    WlanModes netBand;
    uint16_t adhocBand;
};
constexpr NetworkTypeBands networkTypeBands[] = {
    {1, WlanMode::B, 0},                              // DS
    {2, WlanMode::A, 1},                              // OFDM 5 GHz
    {3, WlanMode::G, 3},                              // OFDM 2.4 GHz
    {4, WlanMode::A | WlanMode::B | WlanMode::G, 0},  // automatic
};

NDIS_STATUS setNetworkTypeInUse(OidSet& request)
{
    WLAN_DEV_INFO& adapter = request.adapter;
    WLAN_CONFIG& c = adapter.activeConfig;
    const uint32_t type = wordOf(request);
    const AwakeVote vote{adapter};
    if (!vote.granted())
        return NDIS_STATUS_NOT_ACCEPTED;
    zelShutdownDriver(adapter, ShutdownEvent::Config);
    for (const NetworkTypeBands& row : networkTypeBands) {
        if (row.type == type) {
            c.NetBand = row.netBand;
            c.AdhocBand = row.adhocBand;
        }
    }
    c.wirelessModes = c.NetBand;
    return restartDriver(adapter);
}

NDIS_STATUS setConfiguration(OidSet& request)
{
    constexpr uint32_t beaconPeriodMin = 20;
    constexpr uint32_t beaconPeriodMax = 1000;
    constexpr uint32_t kHzPerMHz = 1000;
    constexpr uint16_t adhocBand11a = 1;
    constexpr uint16_t adhocBand11b = 0;
    WLAN_DEV_INFO& adapter = request.adapter;
    WLAN_CONFIG& c = adapter.activeConfig;
    if (cservStationAssociated(adapter))
        return NDIS_STATUS_NOT_ACCEPTED;
    if (c.bssType != static_cast<uint32_t>(BssType::Independent))
        return NDIS_STATUS_SUCCESS;
    ByteReader in{request.buffer};
    in.skip(sizeof(uint32_t));
    const uint32_t beaconPeriod = in.le32();
    const uint32_t atimWindow = in.le32();
    const uint32_t dsConfig = in.le32();
    if (beaconPeriod < beaconPeriodMin || beaconPeriod > beaconPeriodMax)
        return NDIS_STATUS_INVALID_DATA;
    const uint16_t mhz = static_cast<uint16_t>(dsConfig / kHzPerMHz);
    bool allowed = false;
    if (c.AdhocBand == adhocBand11a)
        allowed = mhz >= 5120 && mhz <= 5825;
    else if (c.AdhocBand == adhocBand11b || c.AdhocBand == adhocBand11g)
        allowed = mhz >= 2412 && mhz <= 2472;
    if (!allowed)
        return NDIS_STATUS_INVALID_DATA;
    c.beaconInterval = static_cast<uint16_t>(beaconPeriod);
    c.atimWindow = static_cast<uint16_t>(atimWindow);
    c.adhocChannel = mhz;
    return NDIS_STATUS_SUCCESS;
}

// floor(20 log10(percent) + 0.5): the limit of a transmit-power percentage.
constexpr uint8_t txPowerOfPercent[101] = {
    0,  0,  6,  10, 12, 14, 16, 17, 18, 19, 20, 21, 22, 22, 23, 24, 24, 25, 25, 26, 26, 26, 27, 27, 28, 28,
    28, 29, 29, 29, 30, 30, 30, 30, 31, 31, 31, 31, 32, 32, 32, 32, 32, 33, 33, 33, 33, 33, 34, 34, 34, 34,
    34, 34, 35, 35, 35, 35, 35, 35, 36, 36, 36, 36, 36, 36, 36, 37, 37, 37, 37, 37, 37, 37, 37, 38, 38, 38,
    38, 38, 38, 38, 38, 38, 38, 39, 39, 39, 39, 39, 39, 39, 39, 39, 39, 40, 40, 40, 40, 40, 40};

NDIS_STATUS setTxPowerLevel(OidSet& request)
{
    WLAN_DEV_INFO& adapter = request.adapter;
    WLAN_CONFIG& c = adapter.activeConfig;
    if (c.ant_pow_ctrl_enable == 0)
        return NDIS_STATUS_NOT_SUPPORTED;
    const uint32_t percent = wordOf(request);
    if (percent == 0 || percent >= std::size(txPowerOfPercent))
        return NDIS_STATUS_INVALID_DATA;
    const uint8_t limit = txPowerOfPercent[percent];
    if (c.pCurChannel && wlanChanIs5GHz(c.pCurChannel->flags))
        c.txPowerLimit = limit;
    else
        c.txPowerLimit2 = limit;
    devTxPowerLimitSet(adapter.glue, limit, 0);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS setRssiTrigger(OidSet& request)
{
    WLAN_DEV_INFO& adapter = request.adapter;
    const SIB* own = adapter.pOwnSib;
    const int32_t scaled = own && own->link.beaconRssi != sibNoRssi ? own->link.beaconRssi : 0;
    const WLAN_CHANNEL* current = wlanCurrentChannel(adapter);
    int32_t dbm = glueBeaconDbm(scaled, current ? wlanChannelNoiseFloor(*current) : 0);
    const auto trigger = static_cast<int32_t>(wordOf(request));
    adapter.devState.rssiTrigger = trigger;
    adapter.devState.rssiLast = dbm;
    if (trigger == dbm)
        indicate(adapter, NDIS_STATUS_MEDIA_SPECIFIC_INDICATION, &dbm, sizeof dbm);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS setThreshold(OidSet& request, uint32_t low, uint32_t high, uint16_t& field)
{
    const uint32_t value = wordOf(request);
    if (value < low || value > high)
        return NDIS_STATUS_INVALID_DATA;
    field = static_cast<uint16_t>(value);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS setFragmentationThreshold(OidSet& request)
{
    return setThreshold(request, 256, 2347, request.adapter.activeConfig.FragThreshold);
}

NDIS_STATUS setRtsThreshold(OidSet& request)
{
    return setThreshold(request, 0, 2347, request.adapter.activeConfig.RTSThreshold);
}

template <uint32_t which>
NDIS_STATUS setAntennaSelected(OidSet& request)
{
    constexpr uint32_t antennaDiversity = 0xFFFFFFFF;
    WLAN_DEV_INFO& adapter = request.adapter;
    const WLAN_CONFIG& c = adapter.activeConfig;
    if (c.ant_pow_ctrl_enable == 0 || c.isCobble == 1)
        return NDIS_STATUS_NOT_SUPPORTED;
    const uint32_t value = wordOf(request);
    if (value != 0 && value != 1 && value != antennaDiversity)
        return NDIS_STATUS_INVALID_DATA;
    devSetLnaConfig(adapter.glue, which, value);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS setDesiredRates(OidSet& request)
{
    ByteReader{request.buffer}.copyTo(request.adapter.desiredRates);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS setPrivacyFilter(OidSet& request)
{
    request.adapter.privacyFilter8021x = wordOf(request) == 1 ? 1 : 0;
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS setMediaStreamMode(OidSet& request)
{
    WLAN_DEV_INFO& adapter = request.adapter;
    const uint32_t value = wordOf(request);
    if (value > 1)
        return NDIS_STATUS_INVALID_DATA;
    if (!cservStationAssociated(adapter))
        return NDIS_STATUS_ADAPTER_NOT_READY;
    adapter.mediaStreamMode = static_cast<uint8_t>(value);
    return NDIS_STATUS_SUCCESS;
}

// NDIS_802_11_PMKID: u32 Length, u32 BSSIDInfoCount, then BSSID and PMKID pairs.
constexpr ULONG pmkidHeaderLength = 8;
constexpr ULONG pmkidEntryLength = 22;

NDIS_STATUS setPmkid(OidSet& request)
{
    WLAN_DEV_INFO& adapter = request.adapter;
    ByteReader in{request.buffer};
    in.skip(sizeof(uint32_t));
    const uint32_t count = in.le32();
    if (count > pmkidCacheEntries)
        return NDIS_STATUS_NOT_ACCEPTED;
    // Every entry the count announces must be in the buffer.
    const ULONG needed = pmkidHeaderLength + pmkidEntryLength * count;
    if (request.buffer.size() < needed)
        return oidBufferTooShort(request.bytesNeeded, needed);
    PMKID_CACHE& cache = adapter.pmkidCache;
    std::memset(&cache, 0, sizeof cache);
    const SIB* own = adapter.pOwnSib;
    if (own && own->security.flags.any(NodeSecurity::Cckm))
        return NDIS_STATUS_SUCCESS;
    cache.count = static_cast<uint16_t>(count);
    for (uint32_t i = 0; i < count; ++i) {
        in.copyTo(cache.entries[i].bssid);
        in.copyTo(cache.entries[i].pmkid);
    }
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS setTest(OidSet& request)
{
    constexpr uint32_t typeAuthenticationEvent = 1;
    constexpr uint32_t typeRssi = 2;
    constexpr size_t dataOffset = 8;
    WLAN_DEV_INFO& adapter = request.adapter;
    ByteReader in{request.buffer};
    in.skip(sizeof(uint32_t));
    const uint32_t type = in.le32();
    const std::span<uint8_t> data = request.buffer.subspan(dataOffset);
    if (type == typeAuthenticationEvent) {
        indicate(adapter, NDIS_STATUS_MEDIA_SPECIFIC_INDICATION, data.data(), static_cast<UINT>(data.size()));
        return NDIS_STATUS_SUCCESS;
    }
    if (type == typeRssi) {
        indicate(adapter, NDIS_STATUS_MEDIA_SPECIFIC_INDICATION, data.data(), wordLength);
        return NDIS_STATUS_SUCCESS;
    }
    return NDIS_STATUS_INVALID_DATA;
}

NDIS_STATUS setAccepted(OidSet&) { return NDIS_STATUS_SUCCESS; }
NDIS_STATUS setRefused(OidSet&) { return NDIS_STATUS_NOT_ACCEPTED; }

struct Dot11SetCase {
    NDIS_OID oid;
    ULONG needs;  // the shortest buffer the case reads
    OidSetCase handler;
};

constexpr Dot11SetCase dot11SetCases[] = {
    {OID_802_11_BSSID, dot11::addressLength, setBssid},
    {OID_802_11_SSID, wordLength + ssidMaxLength, setSsid},
    {OID_802_11_INFRASTRUCTURE_MODE, wordLength, setInfrastructureMode},
    {OID_802_11_AUTHENTICATION_MODE, wordLength, setAuthenticationMode},
    {OID_802_11_ENCRYPTION_STATUS, wordLength, setEncryptionStatus},
    {OID_802_11_ADD_WEP, 17, setAddWep},
    {OID_802_11_ADD_KEY, 37, setAddKey},
    {OID_802_11_REMOVE_WEP, wordLength, setRemoveWep},
    {OID_802_11_REMOVE_KEY, 16, setRemoveKey},
    {OID_802_11_RELOAD_DEFAULTS, wordLength, setReloadDefaults},
    {OID_802_11_DISASSOCIATE, 0, setDisassociate},
    {OID_802_11_BSSID_LIST_SCAN, 0, setBssidListScan},
    {OID_802_11_NETWORK_TYPE_IN_USE, wordLength, setNetworkTypeInUse},
    {OID_802_11_CONFIGURATION, 32, setConfiguration},
    {OID_802_11_POWER_MODE, wordLength, setPowerMode},
    {OID_802_11_TX_POWER_LEVEL, wordLength, setTxPowerLevel},
    {OID_802_11_RSSI_TRIGGER, wordLength, setRssiTrigger},
    {OID_802_11_FRAGMENTATION_THRESHOLD, wordLength, setFragmentationThreshold},
    {OID_802_11_RTS_THRESHOLD, wordLength, setRtsThreshold},
    {OID_802_11_RX_ANTENNA_SELECTED, wordLength, setAntennaSelected<0>},
    {OID_802_11_TX_ANTENNA_SELECTED, wordLength, setAntennaSelected<1>},
    {OID_802_11_DESIRED_RATES, sizeof(WLAN_DEV_INFO::desiredRates), setDesiredRates},
    {OID_802_11_PRIVACY_FILTER, wordLength, setPrivacyFilter},
    {OID_802_11_MEDIA_STREAM_MODE, wordLength, setMediaStreamMode},
    {OID_802_11_PMKID, pmkidHeaderLength, setPmkid},
    {OID_802_11_TEST, 28, setTest},
    {OID_802_11_ASSOCIATION_INFORMATION, 40, setAccepted},
    {OID_802_11_CAPABILITY, 0, setRefused},
};

} // namespace

NDIS_STATUS dot11SetInformation(OidSet& request)
{
    assertPassiveLevel(ZEL_HERE);
    for (const Dot11SetCase& entry : dot11SetCases) {
        if (entry.oid != request.oid)
            continue;
        if (request.buffer.size() < entry.needs)
            return oidBufferTooShort(request.bytesNeeded, entry.needs);
        return entry.handler(request);
    }
    return NDIS_STATUS_INVALID_OID;
}

} // namespace zel
