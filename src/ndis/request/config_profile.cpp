// The configuration profile OID. A set stops the station, writes a whole profile
// into the active configuration and starts the station again on it; when the
// wireless modes stay the same the scan list survives the restart and the station
// connects at once. A query hands the configuration utility an empty record of the
// newest version its buffer holds, with the capability fields filled.
//
// The record carries WEP keys and a LEAP password: they go into the configuration
// and nowhere else, and a query never gives them back.

#include "ndis/request/profile.h"

#include <algorithm>
#include <cstring>

#include "base/byte_writer.h"
#include "base/rules.h"
#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "ndis/os/os_memory.h"
#include "ndis/radio.h"
#include "ndis/request/awake_vote.h"
#include "ndis/request/dot11_query.h"
#include "ndis/request/profile_record.h"
#include "ndis/teardown.h"
#include "security/ccx/ccx.h"
#include "security/ccx/ccx_station.h"
#include "security/ccx/iapp.h"
#include "security/crypto/wipe.h"
#include "wlan/channel/channel.h"
#include "wlan/channel/channel_change.h"
#include "wlan/cserv/cserv.h"
#include "wlan/cserv/cserv_state.h"
#include "wlan/rates/rate_tables.h"
#include "wlan/scan/bss_descr.h"
#include "wlan/scan/scan_list.h"
#include "wlan/scan/scan_table.h"
#include "wlan/scan/ssid_list.h"

namespace zel {

namespace {

// NetBand: 2.4 GHz double rate belongs to the adapter, not the profile; a request
// for an HT40 mode also asks for its HT20 mode.
constexpr WlanModes netBandKept = WlanMode::KelvoG;

constexpr uint16_t adhocBand11g = 3;
constexpr uint32_t maxDefaultKey = 4;
constexpr uint32_t txPowerLimitNone = 63;

// authType and EncryptionAlg values the profile's generic codes turn into.
namespace auth {
constexpr uint32_t open = 3;
constexpr uint32_t wpaPsk = 4;
constexpr uint32_t wpaEnterprise = 5;
constexpr uint32_t wpa2Psk = 6;
constexpr uint32_t wpa2Enterprise = 7;
constexpr uint32_t genericPsk = 8;
constexpr uint32_t genericEnterprise = 9;
} // namespace auth
namespace cipher {
constexpr uint32_t aes = 3;
constexpr uint32_t tkip = 5;
constexpr uint32_t generic = 6;
constexpr uint32_t registryAes = 8;
constexpr uint32_t registryTkip = 9;
} // namespace cipher

// The private authentication and cipher choices the supplicant left.
namespace held {
constexpr uint32_t wpaPsk = 0x66;
constexpr uint32_t wpa2Psk = 0x67;
constexpr uint32_t wpaEnterprise = 0x68;
constexpr uint32_t wpa2Enterprise = 0x69;
constexpr uint32_t cipherTkip = 100;
constexpr uint32_t cipherAes = 101;
constexpr uint32_t cipherNone = 6;
} // namespace held

constexpr uint32_t roamLevelDefault = 3;
constexpr uint32_t roamLevelMin = 1;
constexpr uint32_t roamLevelMax = 5;
constexpr uint32_t prevApReasonProfile = 5;

// htEnableWepTkip: which legacy ciphers keep HT.
constexpr uint32_t htWithWep[] = {1, 3};
constexpr uint32_t htWithTkip[] = {1, 2};

// The device capability reported as feature-mask bit 0x40, and that bit.
constexpr uint32_t capability40MHz = 5;
constexpr uint32_t fenix40MHz = 0x40;

namespace query {
constexpr size_t capabilityWord = 500;
constexpr size_t flag40MHz = 504;
constexpr size_t smpsEnable = 524;
} // namespace query

WlanModes withHtModes(WlanModes request)
{
    WlanModes modes = request;
    if (request.any(WlanMode::Na40))
        modes.set(WlanMode::Na);
    if (request.any(WlanMode::Ng40))
        modes.set(WlanMode::Ng);
    return modes;
}

// The wireless modes the profile leaves in force.
WlanModes wirelessModesOf(const ProfileRecord& r)
{
    return r.has(11) ? r.wirelessModes : withHtModes(r.netBandRequest);
}

bool anyOf(const uint32_t (&values)[2], uint32_t value)
{
    return std::find(std::begin(values), std::end(values), value) != std::end(values);
}

// The scan list kept across the restart, with the channel list its descriptors
// point into.
struct SavedScan {
    OsBlock<SCAN_LIST> list;
    const WLAN_CHANNEL* channels = nullptr;
    uint16_t channelCount = 0;

    ~SavedScan()
    {
        if (list)
            wlanScanListReleaseBuffers(*list);
    }
};

bool saveScanList(WLAN_DEV_INFO& adapter, SavedScan& saved)
{
    saved.list = OsBlock<SCAN_LIST>::allocateZeroed();
    if (!saved.list)
        return false;
    if (const SCAN_LIST* current = cservScanList(adapter)) {
        const uint32_t options = (adapter.activeConfig.fenix & cservFenixPairMode) ? 0 : scanCopySkipQz;
        wlanScanListCopy(*current, *saved.list, options);
    }
    if (const WLAN_CHANNEL_LIST* channels = adapter.activeConfig.pClist) {
        saved.channels = channels->channels;
        saved.channelCount = channels->count;
    }
    return true;
}

// Points each saved descriptor at the same entry of the new channel list. False
// when the list changed shape or a descriptor points outside it.
bool rebaseChannels(const WLAN_DEV_INFO& adapter, SavedScan& saved)
{
    const WLAN_CHANNEL_LIST* channels = adapter.activeConfig.pClist;
    if (!channels || channels->count != saved.channelCount)
        return false;
    const auto oldBase = reinterpret_cast<uintptr_t>(saved.channels);
    for (uint32_t i = 0; i < saved.list->count && i < scanListCapacity; ++i) {
        const auto at = reinterpret_cast<uintptr_t>(saved.list->entries[i].channel);
        if (at < oldBase || (at - oldBase) % sizeof(WLAN_CHANNEL) != 0 ||
            (at - oldBase) / sizeof(WLAN_CHANNEL) >= saved.channelCount)
            return false;
    }
    for (uint32_t i = 0; i < saved.list->count && i < scanListCapacity; ++i) {
        BSSDESCR& entry = saved.list->entries[i];
        entry.channel = channels->channels + (reinterpret_cast<uintptr_t>(entry.channel) - oldBase) / sizeof(WLAN_CHANNEL);
    }
    return true;
}

void restoreScanList(WLAN_DEV_INFO& adapter, SavedScan& saved)
{
    SCAN_LIST* current = cservScanList(adapter);
    if (!current || !rebaseChannels(adapter, saved))
        return;
    wlanScanListCopy(*saved.list, *current, 0);
    cservJoinOrScan(adapter, 0);
}

void setCardCfgId(OS_DEV_INFO& os, const ProfileRecord& r)
{
    RegistryString& id = os.cardCfgId;
    std::memcpy(id.storage, r.cardCfgId.data(), r.cardCfgIdLength);
    id.storage[r.cardCfgIdLength] = '\0';
    id.counted.length = r.cardCfgIdLength;
    id.counted.maximumLength = r.cardCfgIdLength;
    id.counted.buffer = id.storage;
}

void addSsid(WLAN_CONFIG& c, const ProfileSsid& ssid) { wlanSsidListAdd(c.ssidList, ssid.bytes.data(), ssid.length); }

void applyBasics(WLAN_DEV_INFO& adapter, const ProfileRecord& r)
{
    WLAN_CONFIG& c = adapter.activeConfig;
    wlanSsidListClear(c.ssidList);
    addSsid(c, r.ssids[0]);

    c.bssType = r.bssType;
    c.SleepMode = r.bssType == static_cast<uint32_t>(BssType::Independent) ? 0 : r.sleepMode;
    c.privacyInvoked = r.privacyInvoked;
    c.defaultKey = static_cast<uint16_t>(r.defaultKey <= maxDefaultKey ? r.defaultKey : 0);
    c.defaultKeyInUse = c.defaultKey;
    // The key material goes in as the record gives it. With a configuration
    // identifier the station start deciphers the stored keys into the active ones,
    // so the record's bytes replace the stored form as well.
    WLAN_CONFIG& stored = adapter.config;
    KEY_ENTRY* const slots[profile::keyCount] = {&c.key0, &c.key1, &c.key2, &c.key3, &c.uniqKey};
    KEY_ENTRY* const storedSlots[profile::keyCount] = {&stored.key0, &stored.key1, &stored.key2, &stored.key3,
                                                       &stored.uniqKey};
    for (size_t i = 0; i < profile::keyCount; ++i) {
        std::copy(r.keys[i].begin(), r.keys[i].end(), slots[i]->key);
        std::copy(r.keys[i].begin(), r.keys[i].end(), storedSlots[i]->key);
        slots[i]->keyLength = r.keyLengths[i];
    }

    c.leapEnabled = r.leapEnabled;
    if (r.leapEnabled) {
        c.defaultKey = 0;
        c.defaultKeyInUse = 0;
        c.privacyInvoked = 1;
        for (KEY_ENTRY* slot : slots)
            slot->keyLength = 0;
        ccxFailedApListClear(adapter);
    }

    c.scanType = r.scanType;
    c.AdhocBand = r.adhocBand;
    c.adhocChannel = r.adhocChannel;
    WlanModes request = r.netBandRequest & settingModes;
    request.clear(netBandKept);
    c.NetBand = withHtModes(request | (adapter.config.NetBand & netBandKept));
    c.shortPreamble = r.shortPreamble;
    if (c.bssType == static_cast<uint32_t>(BssType::Independent) && c.AdhocBand == adhocBand11g) {
        adapter.ctsMode = c.adhoc11gProtection;
        wlanRateTableBasicMark(adapter, 1);
        devTxTunableSet(adapter.glue, adapter.ctsMode, c.protectionType);
    }

    addSsid(c, r.ssids[1]);
    addSsid(c, r.ssids[2]);
}

// A held private choice of the supplicant makes a generic code concrete.
bool applyHeldAuth(WLAN_DEV_INFO& adapter, uint32_t authType, bool wpa2)
{
    WLAN_CONFIG& c = adapter.activeConfig;
    c.authType = authType;
    c.wpaEnabled = wpa2 ? 0 : 1;
    c.wpa2Enabled = wpa2 ? 1 : 0;
    c.privacyInvoked = 1;
    adapter.cckmRequested = 0;
    adapter.oidAuthState = 0;
    return true;
}

bool heldAuthApplied(WLAN_DEV_INFO& adapter, uint32_t code)
{
    const uint32_t state = adapter.oidAuthState;
    if (code == auth::genericPsk && state == held::wpaPsk)
        return applyHeldAuth(adapter, auth::wpaPsk, false);
    if (code == auth::genericPsk && state == held::wpa2Psk)
        return applyHeldAuth(adapter, auth::wpa2Psk, true);
    if (code == auth::genericEnterprise && state == held::wpaEnterprise)
        return applyHeldAuth(adapter, auth::wpaEnterprise, false);
    if (code == auth::genericEnterprise && state == held::wpa2Enterprise)
        return applyHeldAuth(adapter, auth::wpa2Enterprise, true);
    return false;
}

void applySecurity(WLAN_DEV_INFO& adapter, const ProfileRecord& r)
{
    WLAN_CONFIG& c = adapter.activeConfig;
    if (!r.has(4)) {
        c.wpaEnabled = 0;
        c.wpa2Enabled = 0;
        c.authType = auth::open;
    } else {
        if (!heldAuthApplied(adapter, r.authCode)) {
            const uint32_t a = r.authCode == 0 ? auth::open : r.authCode;
            c.authType = a;
            c.wpaEnabled = static_cast<uint8_t>(r.wpaField);
            const uint32_t code = r.authCode;
            const bool wpa2Code = code == 3 || code == 6 || code == 7 || code == 8 || code == 9;
            c.wpa2Enabled = r.wpaField != 0 && wpa2Code ? 1 : 0;
        }
        if (r.encryptionCode == cipher::generic) {
            if (adapter.oidCipherState == held::cipherAes) {
                c.EncryptionAlg = cipher::aes;
                adapter.oidCipherState = held::cipherNone;
            } else if (adapter.oidCipherState == held::cipherTkip) {
                c.EncryptionAlg = cipher::tkip;
                adapter.oidCipherState = held::cipherNone;
            } else {
                c.EncryptionAlg = cipher::generic;
            }
        } else {
            c.EncryptionAlg = r.encryptionCode;
        }
        if (c.wpaEnabled)
            adapter.cckmRequested = 1;
    }

    if (r.layout() == 4 && c.EncryptionAlg == cipher::aes)
        c.EncryptionAlg = cipher::generic;
    if (adapter.config.EncryptionAlg == cipher::registryAes)
        c.EncryptionAlg = cipher::aes;
    else if (adapter.config.EncryptionAlg == cipher::registryTkip)
        c.EncryptionAlg = cipher::tkip;
}

void applyIdentity(WLAN_DEV_INFO& adapter, const ProfileRecord& r)
{
    WLAN_CONFIG& c = adapter.activeConfig;
    if (r.has(5)) {
        for (size_t i = 0; i < profile::bssidCount; ++i)
            std::copy(r.preferredBssids[i].begin(), r.preferredBssids[i].end(), c.prefBssidList[i]);
        c.leapCredsFromOid = 0;
        ccxModeSet(adapter, r.ccxMode);
        std::fill(std::begin(c.clientName), std::end(c.clientName), '\0');
        std::copy(r.clientName.begin(), r.clientName.end(), c.clientName);
        c.clientNameLen = static_cast<uint32_t>(
            std::find(r.clientName.begin(), r.clientName.end(), '\0') - r.clientName.begin());
        c.txPowerLimit = r.txPower;
        c.txPowerLimit2 = r.txPowerLimit2;
        return;
    }
    std::memset(c.prefBssidList, 0, sizeof c.prefBssidList);
    if (r.carriesLeapCredentials()) {
        c.leapCredsFromOid = 1;
        c.leapUserNameLen = r.leapUserNameLength;
        std::copy(r.leapUserName.begin(), r.leapUserName.end(), c.leapUserName);
        c.leapUserPasswdLen = r.leapUserPasswdLength;
        std::copy(r.leapUserPasswd.begin(), r.leapUserPasswd.end(), c.leapUserPasswd);
        // The station start deciphers the password from its stored form.
        std::copy(r.leapUserPasswd.begin(), r.leapUserPasswd.end(), adapter.config.leapUserPasswd);
    } else {
        c.leapCredsFromOid = 0;
    }
    ccxModeSet(adapter, 0);
    std::fill(std::begin(c.clientName), std::end(c.clientName), '\0');
    c.clientNameLen = 0;
    c.tpc = r.txPower;
    c.txPowerLimit = txPowerLimitNone;
    c.txPowerLimit2 = txPowerLimitNone;
}

void applyLaterFields(WLAN_DEV_INFO& adapter, const ProfileRecord& r)
{
    WLAN_CONFIG& c = adapter.activeConfig;
    c.savedFenix = r.has(6) ? r.savedFenix : adapter.config.fenix;
    adapter.roamLevel =
        r.has(8) && r.roamLevel >= roamLevelMin && r.roamLevel <= roamLevelMax ? r.roamLevel : roamLevelDefault;
    c.smpsEnable = r.has(10) ? r.smpsEnable : adapter.config.smpsEnable;

    // HT with a legacy cipher, as htEnableWepTkip allows it.
    adapter.htLegacyCipherOk = 0;
    if (r.privacyInvoked) {
        const bool wep = !c.wpaEnabled && !c.wpa2Enabled;
        const bool tkip = !wep && c.EncryptionAlg == cipher::tkip;
        if ((wep && anyOf(htWithWep, c.htEnableWepTkip)) || (tkip && anyOf(htWithTkip, c.htEnableWepTkip)))
            adapter.htLegacyCipherOk = 1;
        else if (wep || tkip)
            c.NetBand.clear(wmode::AnyHt);
    }

    if (r.has(9))
        ccxProfileFlagsSet(adapter, r.ccxProfileFlags, r.ccxProfileValue);
    c.wirelessModes = wirelessModesOf(r);
}

} // namespace

NDIS_STATUS configProfileSet(OidSet& request)
{
    WLAN_DEV_INFO& adapter = request.adapter;
    if (!zelDrvRadioIsOn(adapter))
        return NDIS_STATUS_NOT_ACCEPTED;
    ProfileParse parse = parseProfileRecord(request.buffer);
    // The copy of the keys and the LEAP password is not left behind on the stack.
    struct Wipe {
        ProfileRecord& record;
        ~Wipe() { crypto::wipe(&record, sizeof record); }
    } const wipe{parse.record};
    if (parse.refusal == ProfileRefusal::BufferTooShort)
        return oidBufferTooShort(request.bytesNeeded, static_cast<ULONG>(profileRecordSize(profile::oldestVersion)));
    if (parse.refusal != ProfileRefusal::None)
        return profileRefusalStatus(parse.refusal);
    const ProfileRecord& r = parse.record;

    const AwakeVote vote{adapter};
    if (!vote.granted())
        return NDIS_STATUS_NOT_ACCEPTED;

    SavedScan saved;
    const bool keepScanList = wirelessModesOf(r) == adapter.activeConfig.wirelessModes;
    if (keepScanList && !saveScanList(adapter, saved))
        return NDIS_STATUS_RESOURCES;

    zelShutdownDriver(adapter, ShutdownEvent::Config);
    setCardCfgId(*adapter.pOsDevInfo, r);
    applyBasics(adapter, r);
    applySecurity(adapter, r);
    applyIdentity(adapter, r);
    applyLaterFields(adapter, r);

    if (const NDIS_STATUS status = restartDriver(adapter); status != NDIS_STATUS_SUCCESS)
        return status;

    ccxPrevApRecord(adapter, prevApReasonProfile);
    if (!r.has(4))
        adapter.activeConfig.EncryptionAlg = currentCipherAlg(adapter);
    OS_DEV_INFO& os = *adapter.pOsDevInfo;
    os.oidPrivacyFlag = 0;
    os.keyRemovedFlag = 0;

    if (saved.list)
        restoreScanList(adapter, saved);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS configProfileQuery(OidQuery& request)
{
    if (request.buffer.data() == nullptr)
        return NDIS_STATUS_NOT_ACCEPTED;
    const uint32_t version = profileVersionFitting(request.buffer.size());
    if (version == 0)
        return oidBufferTooShort(request.bytesNeeded, static_cast<ULONG>(profileRecordSize(profile::newestVersion)));

    WLAN_DEV_INFO& adapter = request.adapter;
    const size_t size = profileRecordSize(version);
    const std::span<uint8_t> record = request.buffer.first(size);
    std::fill(record.begin(), record.end(), uint8_t{0});
    ByteWriter{record}.le32(version);
    const uint32_t registryFenix = adapter.config.fenix;
    if (size > query::capabilityWord)
        ByteWriter{record.subspan(query::capabilityWord)}.le32(wlanHalCapsQuery(adapter) & registryFenix);
    if (size > query::flag40MHz) {
        const bool wide = devHasCapability(adapter.glue, capability40MHz) != 0 && (registryFenix & fenix40MHz) != 0;
        ByteWriter{record.subspan(query::flag40MHz)}.le32(wide ? 1 : 0);
    }
    if (size > query::smpsEnable)
        ByteWriter{record.subspan(query::smpsEnable)}.u8(adapter.activeConfig.smpsEnable ? 1 : 0);
    request.bytesWritten = static_cast<ULONG>(size);
    request.filled();
    return NDIS_STATUS_SUCCESS;
}

} // namespace zel
