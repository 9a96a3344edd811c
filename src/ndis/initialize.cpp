// The NDIS initialise handler: brings one adapter up in a fixed order, each step
// reading what the earlier ones left in the adapter context. A failing step writes
// its error-log entry, frees what was built and fails the call.

#include <cstring>
#include <iterator>

#include "base/rules.h"
#include "base/scope_guard.h"
#include "common/lmac/device/glue/glue.h"
#include "common/lmac/device/glue/channel_list.h"
#include "ndis/adapter.h"
#include "ndis/config/config_files.h"
#include "ndis/config/registry_table.h"
#include "ndis/error_log.h"
#include "ndis/miniport.h"
#include "ndis/os/buffer_pool.h"
#include "ndis/os/os_memory.h"
#include "ndis/os/os_timer.h"
#include "ndis/os/packets.h"
#include "ndis/startup.h"
#include "ndis/station_start.h"
#include "ndis/teardown.h"
#include "security/ccx/ccx.h"
#include "usb/bringup.h"
#include "usb/driver_threads.h"
#include "usb/recovery.h"
#include "wlan/channel/channel_list.h"
#include "wlan/channel/cwm.h"
#include "wlan/power/power_caps.h"
#include "wlan/rates/rate_tables.h"

namespace zel {
namespace {

// Location numbers of the error-log entries, one per failing step.
enum class InitLocation : uint32_t {
    NoEthernetMedium = 0,
    AdapterTableFull = 1,
    AdapterContext = 5,
    OsContext = 10,
    OpenConfiguration = 15,
    ReadRegistry = 20,
    AttachTarget = 25,
    SharedMemory = 35,
    AddRegArray = 36,
    Timers = 30,  // a timer's NDIS object could not be had
    ChannelWidth = 40,
    ChannelList = 45,
    RateTables = 54,
    PacketPools = 55,
};

// "NdisVersion" of an NDIS 5.0 installation, also assumed when the value is absent.
constexpr uint32_t ndisVersion50 = 0x50000;
constexpr ULONG checkForHangSeconds = 2;
constexpr uint16_t ndisMajorVersion = 5;
constexpr uint16_t ndisMinorVersion50 = 0;
constexpr uint16_t ndisMinorVersion51 = 1;
constexpr ULONG millisecondsPerSecond = 1000;

// An RTS threshold in 1..255 is not a usable setting; it means "off".
constexpr uint32_t rtsThresholdOff = 2346;
constexpr uint32_t rtsThresholdUnusableMax = 255;

// The station's HT capabilities (IEEE 802.11n HT Capabilities Info).
namespace HtCap {
constexpr uint16_t base = 0x100C;  // SM power save disabled, max A-MSDU 7935 bytes
constexpr uint16_t width40 = 0x0002;
constexpr uint16_t shortGi20 = 0x0020;
constexpr uint16_t shortGi40 = 0x0040;
constexpr uint16_t txStbc = 0x0080;
constexpr unsigned rxStbcShift = 8;
constexpr uint16_t rxStbcMask = 0x3;
} // namespace HtCap
constexpr uint16_t htAmpduParamsDefault = 6;
constexpr uint8_t htMaxAmpduExpDefault = 3;
constexpr uint8_t htDensityDefault = 6;

constexpr uint16_t txPowerLimitMax = 63;
constexpr uint8_t ctsModeOn = 1;
constexpr uint32_t bssTypeIbss = 2;
constexpr PowerPresets powerPresetsAtStart{{3, 1, 3, 2, 2, 3}};
// The set handler's authentication and encryption-change states before any OID.
constexpr uint32_t oidAuthStateAtStart = 0;
constexpr uint32_t oidCipherStateAtStart = 6;

// The stretches of the start-up, in their order. Each is announced as it begins,
// so that a trace of the start-up can be read by step. The announcement is an
// informational print, which the kernel's default filter keeps off the debugger;
// opening the filter for the vendor-driver component shows it.
enum class StartupStep : uint8_t {
    Contexts,
    Configuration,
    Target,
    DriverBuffers,
    RegisterOverrides,
    RateTables,
    PacketPools,
    DeviceAttach,
    Country,
    Capabilities,
    ChannelWidth,
    Timers,
    HalView,
    ChannelList,
    Ccx,
    RecoveryThread,
    StationStart,
    WakeCapabilities,
};
constexpr const char* startupStepNames[] = {
    "contexts",          "configuration", "USB device and firmware", "driver buffers", "register overrides",
    "rate tables",       "packet pools",  "device attach",           "country",        "capabilities",
    "channel width",     "timers",        "HAL view",                "channel list",   "CCX",
    "recovery thread",   "station start", "wake capabilities",
};
static_assert(std::size(startupStepNames) == static_cast<size_t>(StartupStep::WakeCapabilities) + 1);

void announce(StartupStep step)
{
    DbgPrintEx(DPFLTR_IHVDRIVER_ID, DPFLTR_INFO_LEVEL, "zel: start-up %s\n", startupStepNames[static_cast<size_t>(step)]);
}

// An integer value of the adapter's key, or `fallback` when it cannot be read.
uint32_t readIntegerValue(NDIS_HANDLE configuration, NDIS_STRING key, uint32_t fallback)
{
    NDIS_STATUS status = NDIS_STATUS_FAILURE;
    NDIS_CONFIGURATION_PARAMETER* value = nullptr;
    NdisReadConfiguration(&status, &value, configuration, &key, NdisParameterInteger);
    if (status != NDIS_STATUS_SUCCESS || !value || value->ParameterType != NdisParameterInteger)
        return fallback;
    return value->ParameterData.IntegerData;
}

class Initializer {
public:
    Initializer(NDIS_HANDLE handle, NDIS_HANDLE wrapperConfiguration)
        : handle_(handle), wrapperConfiguration_(wrapperConfiguration)
    {
    }

    NDIS_STATUS run(NDIS_MEDIUM* mediums, UINT mediumCount, UINT* selectedMedium);

private:
    NDIS_STATUS selectMedium(NDIS_MEDIUM* mediums, UINT mediumCount, UINT* selectedMedium);
    NDIS_STATUS createContexts();
    NDIS_STATUS readConfiguration();
    void settleActiveConfiguration();
    void setAttributes();
    NDIS_STATUS bringUpTarget();
    NDIS_STATUS attachDevice();
    void adoptCountry();
    void settleCapabilities();
    NDIS_STATUS attachChannelWidth();
    NDIS_STATUS startStationLayer();
    void finish();

    // Writes the entry and returns what initialise returns.
    NDIS_STATUS fail(uint32_t code, InitLocation location, NDIS_STATUS returned, bool withAdapter = true)
    {
        logInitFailure(handle_, code, static_cast<uint32_t>(location), withAdapter ? adapter_ : nullptr);
        return returned;
    }
    NDIS_STATUS fail(ErrorCode code, InitLocation location, NDIS_STATUS returned, bool withAdapter = true)
    {
        return fail(static_cast<uint32_t>(code), location, returned, withAdapter);
    }

    WLAN_CONFIG& active() { return adapter_->activeConfig; }

    NDIS_HANDLE handle_;
    NDIS_HANDLE wrapperConfiguration_;
    WLAN_DEV_INFO* adapter_ = nullptr;
};

NDIS_STATUS Initializer::run(NDIS_MEDIUM* mediums, UINT mediumCount, UINT* selectedMedium)
{
    announce(StartupStep::Contexts);
    if (const NDIS_STATUS s = selectMedium(mediums, mediumCount, selectedMedium); s != NDIS_STATUS_SUCCESS)
        return s;
    if (const NDIS_STATUS s = createContexts(); s != NDIS_STATUS_SUCCESS)
        return s;

    // From here on a failure frees everything built so far, threads first.
    ScopeGuard undo{[this] {
        stopDriverThreads(*adapter_);
        freeResources(adapter_);
    }};

    for (auto step : {&Initializer::readConfiguration, &Initializer::bringUpTarget, &Initializer::attachDevice,
                      &Initializer::attachChannelWidth, &Initializer::startStationLayer}) {
        if (const NDIS_STATUS s = (this->*step)(); s != NDIS_STATUS_SUCCESS)
            return s;
    }
    finish();
    undo.dismiss();
    return NDIS_STATUS_SUCCESS;
}

// The driver speaks 802.3 to NDIS.
NDIS_STATUS Initializer::selectMedium(NDIS_MEDIUM* mediums, UINT mediumCount, UINT* selectedMedium)
{
    for (UINT i = 0; i < mediumCount; ++i) {
        if (mediums[i] == NdisMedium802_3) {
            *selectedMedium = i;
            return NDIS_STATUS_SUCCESS;
        }
    }
    return fail(ErrorCode::UnsupportedConfiguration, InitLocation::NoEthernetMedium, NDIS_STATUS_UNSUPPORTED_MEDIA,
                false);
}

// The adapter-table entry, the two contexts and the USB locks.
NDIS_STATUS Initializer::createContexts()
{
    if (adapterCount >= adapterTableSize)
        return fail(ErrorCode::UnsupportedConfiguration, InitLocation::AdapterTableFull, NDIS_STATUS_FAILURE, false);

    // A full table is refused outright: without an entry of its own, the adapter's
    // teardown would release another adapter's entry.
    uint32_t slot = 0;
    while (slot < adapterTableSize && adapterTable[slot] != nullptr)
        ++slot;
    if (slot == adapterTableSize)
        return fail(ErrorCode::UnsupportedConfiguration, InitLocation::AdapterTableFull, NDIS_STATUS_FAILURE, false);

    auto* adapter = static_cast<WLAN_DEV_INFO*>(osMemAlloc(sizeof(WLAN_DEV_INFO)));
    if (!adapter)
        return fail(ErrorCode::OutOfResources, InitLocation::AdapterContext, NDIS_STATUS_RESOURCES, false);
    std::memset(static_cast<void*>(adapter), 0, sizeof(*adapter));
    adapterTable[slot] = adapter;
    adapter->adapterSlot = slot;
    ++adapterCount;
    adapter_ = adapter;

    auto* os = static_cast<OS_DEV_INFO*>(osMemAlloc(sizeof(OS_DEV_INFO)));
    if (!os) {
        freeResources(adapter_);
        return fail(ErrorCode::OutOfResources, InitLocation::OsContext, NDIS_STATUS_RESOURCES, false);
    }
    std::memset(static_cast<void*>(os), 0, sizeof(*os));
    adapter->pOsDevInfo = os;
    os->pWlanDevInfo = adapter;
    os->miniportAdapterHandle = handle_;

    adapterLocksInit(*adapter);
    // The power settings are in place before any thread can vote: zeroed ones
    // would read as "hibernate requested" to the first vote of a deferred call.
    adapter->powerPresets = powerPresetsAtStart;
    return NDIS_STATUS_SUCCESS;
}

// The registry, the OEM flags file and the active copy.
NDIS_STATUS Initializer::readConfiguration()
{
    announce(StartupStep::Configuration);
    OS_DEV_INFO& os = *adapter_->pOsDevInfo;
    NDIS_STATUS status = NDIS_STATUS_FAILURE;
    NDIS_HANDLE configuration = nullptr;
    NdisOpenConfiguration(&status, &configuration, wrapperConfiguration_);
    if (status != NDIS_STATUS_SUCCESS)
        return fail(static_cast<uint32_t>(status), InitLocation::OpenConfiguration, NDIS_STATUS_FAILURE);

    os.environment = readIntegerValue(configuration, NDIS_STRING_CONST("Environment"), 1);
    os.ndisMajor = ndisMajorVersion;
    os.ndisMinor = readIntegerValue(configuration, NDIS_STRING_CONST("NdisVersion"), ndisVersion50) == ndisVersion50
                       ? ndisMinorVersion50
                       : ndisMinorVersion51;

    applyExtendedFlags(handle_, configuration);
    status = ParseRegistryParameters(*adapter_, configuration, adapter_->config);
    NdisCloseConfiguration(configuration);
    if (status != NDIS_STATUS_SUCCESS)
        return fail(static_cast<uint32_t>(status), InitLocation::ReadRegistry, NDIS_STATUS_FAILURE);
    adapter_->built.set(Built::Configuration);

    WLAN_CONFIG& config = adapter_->config;
    if (config.RTSThreshold >= 1 && config.RTSThreshold <= rtsThresholdUnusableMax)
        config.RTSThreshold = rtsThresholdOff;

    settleActiveConfiguration();
    setAttributes();
    return NDIS_STATUS_SUCCESS;
}

// The copy in force, and what it decides before the station exists.
void Initializer::settleActiveConfiguration()
{
    WLAN_CONFIG& config = adapter_->config;
    config.savedFenix = config.fenix;
    adapter_->activeConfig = config;

    if (active().bssType == bssTypeIbss) {
        active().fenix = 0;
        active().SleepMode = 0;
    }
    adapter_->promiscAllowed = static_cast<uint8_t>(active().PSPXLinkMode);
    adapter_->oidAuthState = oidAuthStateAtStart;
    adapter_->oidCipherState = oidCipherStateAtStart;
}

// How NDIS is to treat the adapter.
void Initializer::setAttributes()
{
    ULONG flags = NDIS_ATTRIBUTE_DESERIALIZE;
    if (active().wowEnable == 0)
        flags |= NDIS_ATTRIBUTE_NO_HALT_ON_SUSPEND;
    if (active().surpriseRemovalOk != 0)
        flags |= NDIS_ATTRIBUTE_SURPRISE_REMOVE_OK;
    NdisMSetAttributesEx(handle_, adapter_, checkForHangSeconds, flags, NdisInterfaceInternal);
}

// The USB device and its firmware, the driver buffers, the
// register overrides, the rate tables and the receive packet pools.
NDIS_STATUS Initializer::bringUpTarget()
{
    announce(StartupStep::Target);
    if (const NDIS_STATUS s = hwAttachTarget(*adapter_, wrapperConfiguration_); s != NDIS_STATUS_SUCCESS)
        return fail(static_cast<uint32_t>(s), InitLocation::AttachTarget, NDIS_STATUS_ADAPTER_NOT_FOUND);
    announce(StartupStep::DriverBuffers);
    if (const NDIS_STATUS s = hwAllocateSharedMemory(*adapter_); s != NDIS_STATUS_SUCCESS)
        return fail(static_cast<uint32_t>(s), InitLocation::SharedMemory, NDIS_STATUS_RESOURCES);
    announce(StartupStep::RegisterOverrides);
    if (const NDIS_STATUS s = readAdditiveRegArray(*adapter_, handle_); s != NDIS_STATUS_SUCCESS)
        return fail(static_cast<uint32_t>(s), InitLocation::AddRegArray, NDIS_STATUS_RESOURCES);

    announce(StartupStep::RateTables);
    if (const Status rates = wlanRateTablesCreate(*adapter_); !succeeded(rates))
        return fail(static_cast<uint32_t>(toInt(rates)), InitLocation::RateTables, NDIS_STATUS_RESOURCES);
    adapter_->built.set(Built::RateTables);

    announce(StartupStep::PacketPools);
    const NDIS_STATUS pools = osAllocPacketPools(*adapter_);
    adapter_->built.set(Built::PacketPools);  // freed in part as far as it got
    if (pools != NDIS_STATUS_SUCCESS)
        return fail(static_cast<uint32_t>(pools), InitLocation::PacketPools, NDIS_STATUS_RESOURCES);
    return NDIS_STATUS_SUCCESS;
}

// The device layer and what the adapter takes from it.
NDIS_STATUS Initializer::attachDevice()
{
    announce(StartupStep::DeviceAttach);
    adapter_->devId = usbChipDeviceId(*adapter_);
    adapter_->glue = glueAttach(adapter_->devId, 0, adapter_, adapter_->pOsDevInfo);
    if (!adapter_->glue)
        return fail(ErrorCode::OutOfResources, InitLocation::OsContext, NDIS_STATUS_RESOURCES, false);
    adapter_->chanChangeInProgress = 0;

    announce(StartupStep::Country);
    adoptCountry();
    active().wirelessModes = active().NetBand;
    announce(StartupStep::Capabilities);
    settleCapabilities();
    return NDIS_STATUS_SUCCESS;
}

// A configured country is handed to a device that has none (or always,
// with `cclevel`); the device's answer becomes the adapter's current country.
void Initializer::adoptCountry()
{
    DevGlueHandle* glue = adapter_->glue;
    const RegistryString& ccode = adapter_->pOsDevInfo->ccode;
    if ((!devCountryIsSet(glue) || active().cclevel != 0) && !ccode.empty())
        devSetCountry(glue, ccode.counted.buffer, 0);

    DevCountry country{};
    devGetCurrentCountry(glue, country);
    if (country.bytes[DevCountry::setFlagOffset] != 0)
        std::memcpy(adapter_->config.currentCountry, &country.bytes[DevCountry::recordOffset],
                    sizeof(adapter_->config.currentCountry));
    std::memcpy(active().currentCountry, adapter_->config.currentCountry, sizeof(active().currentCountry));
}

// Features the hardware lacks are switched off in both copies.
void Initializer::settleCapabilities()
{
    DevGlueHandle* glue = adapter_->glue;
    if (!devHasCapability(glue, DevCapability::Ht)) {
        adapter_->config.aggrEnable = 0;
        active().aggrEnable = 0;
    }
    if (devHasCapability(glue, DevCapability::ShortGi20))
        active().sgi20Capable = 1;

    adapter_->ctsMode = active().modeCTS == ctsModeOn ? 1 : 0;
    adapter_->shortSlotState = 0;
    devTxTunableSet(glue, adapter_->ctsMode, active().protectionType);
    active().protectionTypeSpare = 0;

    for (WLAN_CONFIG* c : {&adapter_->config, &active()}) {
        c->txPowerLimit = txPowerLimitMax;
        c->txPowerLimit2 = txPowerLimitMax;
    }
    active().privOidEnable = 1;
}

// The HT capability word and the channel-width manager.
NDIS_STATUS Initializer::attachChannelWidth()
{
    announce(StartupStep::ChannelWidth);
    DevGlueHandle* glue = adapter_->glue;
    if (!devHasCapability(glue, DevCapability::Ht))
        return NDIS_STATUS_SUCCESS;

    uint16_t cap = HtCap::base;
    cap |= static_cast<uint16_t>((devHasCapability(glue, DevCapability::RxStbcStreams) & HtCap::rxStbcMask)
                                 << HtCap::rxStbcShift);
    if (devHasCapability(glue, DevCapability::TxStbc))
        cap |= HtCap::txStbc;
    if (active().cwmMode != 0)
        cap |= HtCap::width40;
    if (active().shortGI)
        cap |= HtCap::shortGi40;
    if (active().sgi20Capable)
        cap |= HtCap::shortGi20;
    adapter_->htCapInfo = cap;
    adapter_->htAmpduParams = htAmpduParamsDefault;
    adapter_->htMaxAmpduExp = htMaxAmpduExpDefault;
    adapter_->htDensity = htDensityDefault;

    if (!succeeded(cwm_attach(*adapter_)))
        return fail(ErrorCode::OutOfResources, InitLocation::ChannelWidth, NDIS_STATUS_RESOURCES);
    adapter_->built.set(Built::Cwm);

    adapter_->cwmSettings = CwmSettings{
        .mode = static_cast<CwmMode>(active().cwmMode),
        .extOffset = static_cast<ExtChannelOffset>(active().cwmExtOffset),
        .extProtMode = active().cwmExtProtMode,
        .extProtSpacing = active().cwmExtProtSpacing,
        .enable = active().cwmEnable,
        .extBusyThreshold = active().cwmExtBusyThreshold,
    };
    if (active().htVendorIeEnable) {
        const uint32_t oui = active().htOui;
        adapter_->htVendorOui = {static_cast<uint8_t>(oui >> 16), static_cast<uint8_t>(oui >> 8), static_cast<uint8_t>(oui)};
    }
    return NDIS_STATUS_SUCCESS;
}

// Radio state, timers, the HAL view of the hardware, the channel
// list, the Cisco extensions, the recovery thread and the station.
NDIS_STATUS Initializer::startStationLayer()
{
    WLAN_DEV_INFO& adapter = *adapter_;
    OS_DEV_INFO& os = *adapter.pOsDevInfo;

    announce(StartupStep::Timers);
    devSwRadioOffSet(adapter.glue, active().radioEnable);
    active().radioEnable = 1;

    // A timer without its NDIS object could never be armed; the adapter would run
    // without its station poll.
    adapter.built.set(Built::Timers);
    if (initNdisTimers(adapter) != 0)
        return fail(ErrorCode::OutOfResources, InitLocation::Timers, NDIS_STATUS_RESOURCES);
    os.stateFlags.set(AdapterState::TimersMayRun);

    announce(StartupStep::HalView);
    if (const NDIS_STATUS s = initializeHal(adapter); s != NDIS_STATUS_SUCCESS)
        return s;  // initializeHal wrote its own entry
    announce(StartupStep::ChannelList);
    // Whatever kept the list from being built, NDIS hears a failure.
    if (!succeeded(wlanChanListBuild(adapter, adapter.config, glueWirelessModesGet(adapter.glue))))
        return fail(ErrorCode::HardwareFailure, InitLocation::ChannelList, NDIS_STATUS_FAILURE);

    if (!devHasCapability(adapter.glue, DevCapability::Ht))
        active().forcePpm = 0;

    if (os.ndisMajor == ndisMajorVersion && os.ndisMinor == ndisMinorVersion50) {
        NdisMRegisterAdapterShutdownHandler(handle_, adapter_, zelShutdownHandler);
        os.shutdownHandlerRegistered = 1;
    }
    adapter.powerPresets = powerPresetsAtStart;

    announce(StartupStep::Ccx);
    if (ccxAttach(adapter) != 0)
        return NDIS_STATUS_FAILURE;
    adapter.built.set(Built::Ccx);
    announce(StartupStep::RecoveryThread);
    if (usbRecoveryThreadStart(adapter) != 0)
        return NDIS_STATUS_FAILURE;
    announce(StartupStep::StationStart);
    if (const NDIS_STATUS s = startStation(adapter); s != NDIS_STATUS_SUCCESS)
        return s;  // startStation wrote its own entry

    announce(StartupStep::WakeCapabilities);
    active().wowCapable = 0;
    if (active().wowEnable && powerWowCapsInit(adapter) == -1)
        return NDIS_STATUS_FAILURE;
    return NDIS_STATUS_SUCCESS;
}

// What the running adapter reports of its start.
void Initializer::finish()
{
    OS_DEV_INFO& os = *adapter_->pOsDevInfo;
    ULONG upTimeMs = 0;
    NdisGetSystemUpTime(&upTimeMs);
    os.startTimeSec = upTimeMs / millisecondsPerSecond;
    adapter_->chanSetDepth = 0;
    os.forceLinkIndication = 1;
    os.linkSpeedCapOnce = 1;
}

} // namespace

NDIS_STATUS NTAPI zelInitialize(NDIS_STATUS* openErrorStatus, UINT* selectedMediumIndex, NDIS_MEDIUM* mediumArray,
                                  UINT mediumArraySize, NDIS_HANDLE miniportAdapterHandle,
                                  NDIS_HANDLE wrapperConfigurationContext)
{
    assertPassiveLevel(ZEL_HERE);
    Initializer initializer{miniportAdapterHandle, wrapperConfigurationContext};
    return initializer.run(mediumArray, mediumArraySize, selectedMediumIndex);
}

} // namespace zel
