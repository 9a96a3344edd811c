// The station start: the HAL view of the hardware, then the station itself. Both
// run at initialise and again, on the same contexts, after a configuration change.
// A failing step writes its error-log entry and fails the start; what was built
// stays for freeResources or freeStationResources.

#include "ndis/station_start.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "base/byte_writer.h"
#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "ndis/config/stored_keys.h"
#include "ndis/error_log.h"
#include "ndis/os/os_memory.h"
#include "ndis/os/os_random.h"
#include "ndis/os/os_timer.h"
#include "ndis/teardown.h"
#include "security/ccx/ccx.h"
#include "security/crypto/crc32.h"
#include "security/leap/leap.h"
#include "security/pmkid_candidate.h"
#include "wlan/channel/channel_change.h"
#include "wlan/channel/channel_list.h"
#include "wlan/channel/cwm.h"
#include "wlan/cserv/cserv.h"
#include "wlan/cserv/cserv_info.h"
#include "wlan/elements/info_element.h"
#include "wlan/keys/key_table.h"
#include "wlan/keys/negotiation.h"
#include "wlan/mlme/sme_callbacks.h"
#include "wlan/node/sib.h"
#include "wlan/power/power.h"
#include "wlan/rates/bss_context.h"
#include "wlan/rates/rate_tables.h"
#include "wlan/scan/bss_descr.h"

namespace zel {
namespace {

// The configured network type as a number: an independent BSS starts ad hoc, an
// infrastructure network or either kind starts as a station.
BssType startBssType(uint32_t configured)
{
    return configured == static_cast<uint32_t>(BssType::Independent) ? BssType::Independent
                                                                       : BssType::Infrastructure;
}

// Error-log locations of the station start.
enum class StartLocation : uint32_t {
    Hal = 45,  // every failure of the HAL view
    Tables = 10,
    Blowfish = 22,
    SibTable = 56,
    SleepPerf = 57,
    OwnNode = 59,
    Security = 61,
    Power = 64,
};

// initializeHal's answer when the base-BSS block cannot be had.
constexpr NDIS_STATUS baseBssMissing = static_cast<NDIS_STATUS>(0xFFFFFFFF);

constexpr uint32_t bssTypeIbss = 2;
constexpr uint32_t scanTypeUnsupported = 2;

// Ad hoc band numbers, and the number that means "no usable band".
constexpr uint32_t adhocBand11b = 0;
constexpr uint32_t adhocBandA = 1;
constexpr uint32_t adhocBand11g = 3;
constexpr uint32_t adhocBandKelvoG = 4;
constexpr uint32_t adhocBandNone = 5;

// Feature-mask bits the station keeps across a configuration change, and those it
// takes from the saved mask.
constexpr uint32_t fenixSavedBits = 0x0D;
constexpr uint32_t fenixAlwaysBits = 0x32;
constexpr uint32_t fenixKeptBits = 0x3C0;
// Any of these asks for the maker capability element.
constexpr uint32_t fenixAdvertised = 0xCE;

// Device configuration parameters.
constexpr uint32_t configTxChainMask = 1;
constexpr uint32_t configRxChainMask = 2;
constexpr uint32_t configMakerType4Byte = 26;

// The Capability Information field (IEEE 802.11 7.3.1.4).
namespace capinfo {
constexpr uint16_t Ess = 0x0001;
constexpr uint16_t Ibss = 0x0002;
constexpr uint16_t CfPollable = 0x0004;
constexpr uint16_t CfPollRequest = 0x0008;
constexpr uint16_t Privacy = 0x0010;
constexpr uint16_t ShortPreamble = 0x0020;
} // namespace capinfo

constexpr uint16_t ccxReportLimitDefault = 2342;
constexpr uint32_t defragTimeoutDefaultMs = 512;
constexpr uint16_t defragSlotCount = 3;

// The maker's vendor elements of the own node.
constexpr uint8_t makerCapType = 1;
constexpr uint16_t makerCapVersion = 1;
constexpr uint8_t makerCapBodyLength = 9;
constexpr uint8_t makerType4 = 4;
constexpr uint8_t makerType4Subtype = 1;
constexpr uint8_t makerType4BodyLength = 10;
constexpr uint16_t makerWepTkipAggregation = 2;

// The IBSS Parameter Set element (IEEE 802.11 7.3.2.7).
constexpr uint8_t ibssParamsId = 6;
constexpr uint8_t ibssParamsLength = 2;
constexpr uint8_t ownBssDtimPeriod = 1;

// The static key entries: the four default keys and the unique key.
constexpr uint16_t keyStaticEntries = 5;
constexpr uint16_t uniqueKeyIndex = 4;
constexpr uint32_t preferredApCount = 4;

constexpr uint32_t msPerSecond = 1000;
constexpr uint32_t levelSource = static_cast<uint32_t>(PowerSource::Level);
constexpr uint32_t holdAwake = static_cast<uint32_t>(PowerLevel::SET_PWR_TO_2);
constexpr uint32_t releaseAwake = static_cast<uint32_t>(PowerLevel::REDUCE_PWR_FROM_2);

NDIS_STATUS failStart(WLAN_DEV_INFO& adapter, uint32_t code, StartLocation location, NDIS_STATUS returned)
{
    logInitFailure(adapter.pOsDevInfo->miniportAdapterHandle, code, static_cast<uint32_t>(location), &adapter);
    return returned;
}
NDIS_STATUS failStart(WLAN_DEV_INFO& adapter, ErrorCode code, StartLocation location, NDIS_STATUS returned)
{
    return failStart(adapter, static_cast<uint32_t>(code), location, returned);
}
NDIS_STATUS failHal(WLAN_DEV_INFO& adapter, NDIS_STATUS returned)
{
    return failStart(adapter, ErrorCode::HardwareFailure, StartLocation::Hal, returned);
}

bool allZero(std::span<const uint8_t> bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

// Bit `from` of `value` as bit `to`.
constexpr uint8_t bitTo(uint32_t value, unsigned from, unsigned to)
{
    return static_cast<uint8_t>(((value >> from) & 1u) << to);
}

// An ad hoc band the hardware cannot do falls back to one it can.
void fitAdhocBand(WLAN_CONFIG& active, WlanModes hwModes)
{
    uint16_t& band = active.AdhocBand;
    if (band != adhocBand11b && band != adhocBand11g && band != adhocBandKelvoG)
        return;
    if (hwModes.none(WlanMode::B | WlanMode::G))
        band = adhocBandA;
    else if (band == adhocBand11g && hwModes.any(WlanMode::B) && hwModes.none(WlanMode::G))
        band = adhocBand11b;
}

// The enabled wireless modes, cut to what the hardware does; a mode the hardware
// lacks gives way to the next lower one it has.
void fitWirelessModes(WLAN_CONFIG& active, WlanModes hwModes)
{
    WlanModes modes = active.wirelessModes;
    if (modes.any(WlanMode::G) && hwModes.none(WlanMode::G)) {
        modes.clear(WlanMode::G);
        if (hwModes.any(WlanMode::B))
            modes.set(WlanMode::B);
    }
    if (modes.any(WlanMode::KelvoG) && hwModes.none(WlanMode::KelvoG)) {
        modes.clear(WlanMode::KelvoG);
        if (hwModes.any(WlanMode::G))
            modes.set(WlanMode::G);
        else if (hwModes.any(WlanMode::B))
            modes.set(WlanMode::B);
    }
    modes = modes & hwModes;
    WlanModes band = active.NetBand & hwModes;
    if (modes.empty())
        modes = hwModes;
    if (band.empty())
        band = hwModes;
    modes.set(band);
    active.wirelessModes = modes;
    active.NetBand = band;
}

// In an independent BSS the ad hoc band must be among the enabled modes; on
// hardware with 5 GHz only, a 2.4 GHz band means 11a.
void checkAdhocBand(WLAN_CONFIG& active, WlanModes hwModes)
{
    active.fenix = 0;
    WlanModes bit = cservModeToBit(active.AdhocBand);
    const bool only5GHz = hwModes == WlanMode::A || hwModes == (WlanMode::A | WlanMode::KelvoA);
    if (only5GHz && (bit == WlanMode::B || bit == WlanMode::G || bit == WlanMode::KelvoG))
        bit = WlanMode::A;
    if (active.wirelessModes.none(bit))
        active.AdhocBand = adhocBandNone;
}

// A chain selection left at 0 takes the device's mask, in both copies.
void adoptChainMask(uint8_t WLAN_CONFIG::*field, WLAN_DEV_INFO& adapter, uint8_t mask)
{
    if (adapter.config.*field == 0) {
        adapter.config.*field = mask;
        adapter.activeConfig.*field = mask;
    }
}

uint8_t deviceByte(DevGlueHandle* glue, uint32_t id)
{
    uint32_t value = 0;  // the device writes one byte; the rest stays 0
    devGetConfigParam(glue, id, &value);
    return static_cast<uint8_t>(value);
}

// The own node's maker elements: the capability element when the feature mask
// asks for one, and always the type-4 element.
void writeOwnMakerElements(WLAN_DEV_INFO& adapter, SIB& own)
{
    const WLAN_CONFIG& active = adapter.activeConfig;
    std::memset(own.makerCapIe, 0, sizeof own.makerCapIe);
    std::memset(own.makerType4Ie, 0, sizeof own.makerType4Ie);
    own.makerCaps = 0;

    if (active.fenix & fenixAdvertised) {
        const uint32_t f = active.fenix;
        const uint8_t caps = static_cast<uint8_t>(bitTo(f, 1, 0) | bitTo(f, 2, 1) | bitTo(f, 3, 2) | bitTo(f, 7, 4));
        ByteWriter out{std::span<uint8_t>(own.makerCapIe)};
        out.u8(vendorElementId).u8(makerCapBodyLength).bytes(makerOui).u8(makerCapType).le16(makerCapVersion).u8(caps);
        own.makerCaps = caps;
    }

    const uint16_t aggregation =
        active.htEnableWepTkipAgg && devHasCapability(adapter.glue, DevCapability::WepTkipAggregation)
            ? makerWepTkipAggregation
            : 0;
    ByteWriter out{std::span<uint8_t>(own.makerType4Ie)};
    out.u8(vendorElementId).u8(makerType4BodyLength).bytes(makerOui).u8(makerType4).u8(makerType4Subtype).u8(0)
        .le16(aggregation).u8(deviceByte(adapter.glue, configMakerType4Byte));
}

// The descriptor of the BSS the station would start.
bool buildOwnBss(WLAN_DEV_INFO& adapter)
{
    const WLAN_CONFIG& active = adapter.activeConfig;
    auto* bss = static_cast<BSSDESCR*>(osMemAlloc(sizeof(BSSDESCR)));
    if (!bss)
        return false;
    std::memset(static_cast<void*>(bss), 0, sizeof(BSSDESCR));
    if (active.ssidList.count > 0)
        bss->ssid = active.ssidList.ssids[0];
    bss->ssid.id = ssidElementId;
    bss->channel = active.pCurChannel;
    bss->capability = active.capInfo;
    bss->type = static_cast<BssType>(active.bssType);
    bss->beaconInterval = active.beaconInterval;
    bss->dtimPeriod = ownBssDtimPeriod;
    ByteWriter out{std::span<uint8_t>(bss->ibssParams)};
    out.u8(ibssParamsId).u8(ibssParamsLength).le16(active.atimWindow);
    adapter.pOwnBss = bss;
    return true;
}

void clearOwnState(SIB& own)
{
    wlanSibFlagsClear(own, wlanSibFlags(own));
    own.operation = 0;
}

// A default or unique key of the configuration into the key table and its slot.
void installStaticKey(WLAN_DEV_INFO& adapter, uint16_t index, const KEY_ENTRY& slot, CipherId cipher)
{
    if (slot.keyLength == 0)
        return;
    const uint32_t bytes = std::min<uint32_t>(slot.keyLength, keyMaterialLength);
    uint8_t masked[keyMaterialLength] = {};
    keyMaskBytes(slot.key, masked, adapter.keyTable.mask, bytes);
    KEY_ENTRY* entry = wlanKeyTableAdd(adapter, index, cipher, static_cast<uint16_t>(bytes * 8), masked);
    std::memset(masked, 0, sizeof masked);
    if (entry)
        wlanKeyCacheSet(adapter, index, nullptr, nullptr, entry);
}

} // namespace

NDIS_STATUS initializeHal(WLAN_DEV_INFO& adapter)
{
    OS_DEV_INFO& os = *adapter.pOsDevInfo;
    WLAN_CONFIG& config = adapter.config;
    WLAN_CONFIG& active = adapter.activeConfig;
    DevGlueHandle* glue = adapter.glue;
    os.ready = 0;

    const WlanModes hwModes = glueWirelessModesGet(glue);
    if (hwModes.empty())
        return failHal(adapter, NDIS_STATUS_FAILURE);
    if (devCountryIsSet(glue))
        active.countryFromDevice = 1;
    fitAdhocBand(active, hwModes);

    const char* clist = os.clist.counted.buffer ? os.clist.counted.buffer : "";
    if (wlanClistParse(adapter, clist, os.clist.counted.length, active) == Status::Done)
        active.clistParsed = 1;

    if (!active.clistParsed) {
        active.adhocBandUnsupported = 0;
        fitWirelessModes(active, hwModes);
        if (active.bssType == bssTypeIbss) {
            checkAdhocBand(active, hwModes);
        } else {
            active.fenix = (((active.savedFenix & fenixSavedBits) | fenixAlwaysBits) & config.fenix) |
                           (active.fenix & fenixKeptBits);
            wlanHalCapsReset(adapter, 0);
        }
        if (active.pClist)
            wlanChanListFree(adapter, active);
        if (!succeeded(wlanChanListBuild(adapter, active, active.wirelessModes, false)))
            return failHal(adapter, NDIS_STATUS_FAILURE);
    }
    if (active.bssType == bssTypeIbss && active.AdhocBand == adhocBandNone)
        active.adhocBandUnsupported = 1;

    WLAN_CHANNEL* first = wlanChanListFirst(adapter, active.pClist);
    for (WLAN_CONFIG* c : {&config, &active}) {
        c->pCurChannel = first;
        c->pHomeChannel = first;
    }

    if (active.scanType == scanTypeUnsupported)
        active.scanType = 0;
    active.swRetryEnabled = active.SwTxRetryScale != 0 ? 1 : 0;

    devMacAddrGet(glue, active.permAddr);
    if (allZero(active.macAddr)) {
        std::memcpy(active.macAddr, active.permAddr, sizeof active.macAddr);
        std::memcpy(config.macAddr, active.permAddr, sizeof config.macAddr);
    } else {
        std::memcpy(config.macAddr, active.macAddr, sizeof config.macAddr);
        devMacAddrSet(glue, active.macAddr);
    }

    if (!adapter.vportBaseBss) {
        auto* bss = static_cast<BSS_CONTEXT*>(osMemAlloc(sizeof(BSS_CONTEXT)));
        if (!bss)
            return failHal(adapter, baseBssMissing);
        std::memset(static_cast<void*>(bss), 0, sizeof(BSS_CONTEXT));
        bss->adapter = &adapter;
        bss->slot = adapter.adapterSlot;
        bss->mainContext = 1;
        adapter.vportBaseBss = bss;
    }

    zel_cwm_reset(adapter);

    const uint8_t txMask = deviceByte(glue, configTxChainMask);
    const uint8_t rxMask = deviceByte(glue, configRxChainMask);
    adoptChainMask(&WLAN_CONFIG::txChainSelect, adapter, txMask);
    adoptChainMask(&WLAN_CONFIG::txChainSelectLegacy, adapter, txMask);
    adoptChainMask(&WLAN_CONFIG::rxChainSelect, adapter, rxMask);
    adoptChainMask(&WLAN_CONFIG::rxChainSelectLegacy, adapter, rxMask);

    if (wlanBssContextAttach(*adapter.vportBaseBss, 0, startBssType(active.bssType)) != 0)
        return failHal(adapter, NDIS_STATUS_FAILURE);
    return NDIS_STATUS_SUCCESS;
}

int stationInitialize(WLAN_DEV_INFO& adapter)
{
    WLAN_CONFIG& active = adapter.activeConfig;

    uint16_t cap = active.capInfo;
    cap &= static_cast<uint16_t>(~(capinfo::CfPollable | capinfo::CfPollRequest | capinfo::ShortPreamble |
                                   capinfo::Privacy | capinfo::Ess | capinfo::Ibss));
    if (active.shortPreamble)
        cap |= capinfo::ShortPreamble;
    cap |= active.bssType == bssTypeIbss ? capinfo::Ibss : capinfo::Ess;
    active.capInfo = cap;

    if (active.NetBand.any(WlanMode::BasicRatesReset))
        wlanRateTableBasicReset(adapter, 0);
    active.ccxReportLimit = ccxReportLimitDefault;
    active.defragTimeoutMs = defragTimeoutDefaultMs;

    SIB* own = wlanSibAlloc(adapter, active.macAddr, adapter.vportBaseBss);
    if (!own)
        return -1;
    adapter.pOwnSib = own;
    clearOwnState(*own);
    own->capability = active.capInfo;
    std::memcpy(own->mac, active.macAddr, sizeof own->mac);
    wlanHalCapsReset(adapter, 0);
    writeOwnMakerElements(adapter, *own);
    if (wlanSibAdd(own) != Status::Done)
        return -1;

    if (adapter.vportBaseBss && active.pCurChannel)
        wlanBssRatesSetup(*adapter.vportBaseBss, *active.pCurChannel, false);
    if (!buildOwnBss(adapter))
        return -1;
    clearOwnState(*own);
    return 0;
}

NDIS_STATUS securityInitialization(WLAN_DEV_INFO& adapter)
{
    WLAN_CONFIG& active = adapter.activeConfig;
    adapter.keyTable.maskInUse = 1;
    pmkidCandidateListFree(adapter);
    std::memset(&adapter.pmkidCache, 0, sizeof adapter.pmkidCache);

    if (keyTableInit(adapter, keyStaticEntries, 0) != Status::Done)
        return NDIS_STATUS_RESOURCES;
    // The table is new: no node holds a slot yet.
    if (SIB_TABLE* table = adapter.pSibBlock; table && table->pool)
        for (uint32_t i = 0; i < adapter.sibPoolCount; ++i)
            for (uint16_t& slot : table->pool[i].keySlots)
                slot = keySlotNone;

    const KEY_ENTRY* defaults[keyDefaultKeys] = {&active.key0, &active.key1, &active.key2, &active.key3};
    for (uint16_t i = 0; i < keyDefaultKeys; ++i)
        installStaticKey(adapter, i, *defaults[i], CipherId::Wep);
    if (active.defaultKeyInUse == uniqueKeyIndex)
        installStaticKey(adapter, uniqueKeyIndex, active.uniqKey, active.uniqKey.cipher);

    if (BSSDESCR* own = adapter.pOwnBss) {
        std::memset(own->wpa, 0, sizeof own->wpa);
        std::memset(own->rsn, 0, sizeof own->rsn);
    }
    wlanSecurityNegotiate(adapter);
    wepCrcTablesInit();

    if (active.leapEnabled && active.leapCredsFromOid && leapPasswordHash(adapter) != 0)
        return NDIS_STATUS_RESOURCES;
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS startStation(WLAN_DEV_INFO& adapter)
{
    OS_DEV_INFO& os = *adapter.pOsDevInfo;
    WLAN_CONFIG& active = adapter.activeConfig;

    if (!adapter.cserv) {
        auto* cserv = static_cast<CSERV_INFO*>(osMemAlloc(sizeof(CSERV_INFO)));
        if (!cserv)
            return failStart(adapter, ErrorCode::OutOfResources, StartLocation::Tables, NDIS_STATUS_RESOURCES);
        std::memset(static_cast<void*>(cserv), 0, sizeof(CSERV_INFO));
        adapter.cserv = cserv;
    }
    if (!adapter.pSibBlock) {
        auto* table = static_cast<SIB_TABLE*>(osMemAlloc(sizeof(SIB_TABLE)));
        if (!table)
            return failStart(adapter, ErrorCode::OutOfResources, StartLocation::Tables, NDIS_STATUS_RESOURCES);
        std::memset(static_cast<void*>(table), 0, sizeof(SIB_TABLE));
        adapter.pSibBlock = table;
    }

    const bool haveCardId = !os.cardCfgId.empty();
    if (haveCardId) {
        const NDIS_STATUS s = blowfishCtxInit(adapter, os.cardCfgId.view());
        if (s != NDIS_STATUS_SUCCESS)
            return failStart(adapter, static_cast<uint32_t>(s), StartLocation::Blowfish, NDIS_STATUS_RESOURCES);
    }
    if (active.leapEnabled) {
        active.privacyInvoked = 1;
        if (active.leapCredsFromOid == 1)
            decryptLeapPassword(adapter);
    }
    osRandomSeed(adapter);
    cryptoTablesInit();
    ccxPreferredApListSet(adapter, preferredApCount, active.prefBssidList);

    active.authOpen = 1;
    if (active.privacyInvoked) {
        active.authShared = 1;
        active.authOpenFirst = 0;
        if (haveCardId && !active.leapEnabled)
            decryptRegistryKeys(adapter);
    } else {
        active.authShared = 0;
        active.authOpenFirst = 1;
    }
    keyAuthTypeFlagsSet(active, active.authType);

    if (active.SleepLogEnable) {
        os.sleepPerfData.reset();
        os.sleepPerfData = OsBlock<uint32_t>::allocateZeroed(active.RollingAvgPeriod);
        if (!os.sleepPerfData)
            return failStart(adapter, ErrorCode::OutOfResources, StartLocation::SleepPerf, NDIS_STATUS_RESOURCES);
        adapter.sleepSampleRate[0] =
            active.SleepSampleTime ? static_cast<uint16_t>(msPerSecond / active.SleepSampleTime) : 0;
        adapter.sleepSampleRate[1] = 0;
    }

    if (wlanSibTableAlloc(adapter, *adapter.pSibBlock) != Status::Done)
        return failStart(adapter, ErrorCode::OutOfResources, StartLocation::SibTable, NDIS_STATUS_RESOURCES);
    // Without its own node and BSS descriptor the station could neither join nor
    // start a BSS.
    if (stationInitialize(adapter) != 0)
        return failStart(adapter, ErrorCode::OutOfResources, StartLocation::OwnNode, NDIS_STATUS_RESOURCES);

    wlanSmeCallbacksInit(adapter, 0);
    adapter.defragSlots = defragSlotCount;

    if (const NDIS_STATUS s = securityInitialization(adapter); s != NDIS_STATUS_SUCCESS)
        return failStart(adapter, static_cast<uint32_t>(s), StartLocation::Security, s);

    os.connected = 0;
    os.sendResourcesIndicated = 1;
    os.oidPrivacyFlag = 1;
    adapter.txDoneGuard = 0;

    powerInitialization(adapter);
    if (const Status s = powerSet(adapter, levelSource, holdAwake, 0, nullptr); !succeeded(s))
        return failStart(adapter, static_cast<uint32_t>(toInt(s)), StartLocation::Power, NDIS_STATUS_FAILURE);

    cservInitialize(adapter);
    startNdisTimers(adapter);

    const bool radioMayRun = devHwRadioOffGet(adapter.glue) != 0 && devSwRadioOffGet(adapter.glue) != 0 &&
                             active.adhocBandUnsupported == 0;
    if (!radioMayRun)
        zelDrvRadioDisable(adapter);

    powerSet(adapter, levelSource, releaseAwake, 0, nullptr);
    os.ready = 1;
    return NDIS_STATUS_SUCCESS;
}

} // namespace zel
