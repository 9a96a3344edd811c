// The neighbours of the stop paths and the station start, as the cases play them.

#include "tests/base/rules_double.h"
#include "tests/ndis/station/station_double.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "common/lmac/device/glue/glue.h"
#include "common/lmac/device/glue/htc_client.h"
#include "ndis/config/stored_keys.h"
#include "ndis/indication.h"
#include "ndis/miniport.h"
#include "ndis/os/os_memory.h"
#include "ndis/os/os_random.h"
#include "ndis/os/os_timer.h"
#include "ndis/os/packets.h"
#include "ndis/receive.h"
#include "security/ccx/ccx.h"
#include "security/crypto/crc32.h"
#include "security/leap/leap.h"
#include "security/pmkid_candidate.h"
#include "usb/bringup.h"
#include "usb/driver_threads.h"
#include "usb/pipes.h"
#include "usb/recovery.h"
#include "wlan/channel/channel_change.h"
#include "wlan/channel/channel_list.h"
#include "wlan/channel/cwm.h"
#include "wlan/cserv/cserv.h"
#include "wlan/data/tx_queue.h"
#include "wlan/keys/key_table.h"
#include "wlan/keys/negotiation.h"
#include "wlan/mlme/mlme.h"
#include "wlan/power/power.h"
#include "wlan/rates/rate_tables.h"

namespace zel::test {

Neighbours neighbours;

bool Neighbours::called(const std::string& name) const { return position(name) >= 0; }
int Neighbours::count(const std::string& name) const
{
    return static_cast<int>(std::count(calls.begin(), calls.end(), name));
}
int Neighbours::position(const std::string& name) const
{
    const auto it = std::find(calls.begin(), calls.end(), name);
    return it == calls.end() ? -1 : static_cast<int>(it - calls.begin());
}

} // namespace zel::test

using zel::test::neighbours;

namespace {
void record(std::string name) { neighbours.calls.push_back(std::move(name)); }
std::string withArgs(const char* name, uint32_t a, uint32_t b)
{
    return std::string(name) + " " + std::to_string(a) + " " + std::to_string(b);
}

// One channel list of the double: the header and one channel.
struct OneChannelList {
    zel::WLAN_CHANNEL_LIST header;
    zel::WLAN_CHANNEL channel;
};

zel::WLAN_CHANNEL_LIST* newList(uint16_t frequency)
{
    auto* list = static_cast<OneChannelList*>(zel::osMemAlloc(sizeof(OneChannelList)));
    if (!list)
        return nullptr;
    std::memset(static_cast<void*>(list), 0, sizeof(OneChannelList));
    list->header.count = 1;
    list->header.capacity = 1;
    list->header.channels = &list->channel;
    list->channel.frequency = frequency;
    return &list->header;
}

zel::KEY_ENTRY keyEntries[8];
zel::DevGlueHandle glueObject{};
} // namespace

extern "C" {
ULONG DbgPrint(PCSTR, ...) { return 0; }
VOID NTAPI KeInitializeEvent(PRKEVENT, EVENT_TYPE, BOOLEAN) {}
LONG NTAPI KeSetEvent(PRKEVENT, KPRIORITY, BOOLEAN) { return 0; }
NTSTATUS NTAPI KeWaitForSingleObject(PVOID, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER)
{
    return STATUS_SUCCESS;
}
VOID NTAPI NdisAcquireSpinLock(PNDIS_SPIN_LOCK) {}
VOID NTAPI NdisReleaseSpinLock(PNDIS_SPIN_LOCK) {}
VOID NTAPI NdisMSleep(ULONG us)
{
    neighbours.sleptUs += us;
    ++neighbours.sleeps;
    if (neighbours.onSleep)
        neighbours.onSleep(us);
}
VOID NTAPI NdisMDeregisterAdapterShutdownHandler(NDIS_HANDLE) { record("NdisMDeregisterAdapterShutdownHandler"); }
VOID NTAPI NdisMSetInformationComplete(NDIS_HANDLE, NDIS_STATUS status)
{
    record("NdisMSetInformationComplete");
    neighbours.setCompletions.push_back(status);
}
VOID NdisWriteErrorLogEntry(NDIS_HANDLE, NDIS_ERROR_CODE code, ULONG count, ...)
{
    va_list values;
    va_start(values, count);
    const ULONG handle = va_arg(values, ULONG);
    const ULONG location = va_arg(values, ULONG);
    const ULONG first = va_arg(values, ULONG);
    va_end(values);
    neighbours.errors.push_back({static_cast<uint32_t>(code), location, handle, first});
}
} // extern "C"

namespace zel {

std::array<WLAN_DEV_INFO*, maxAdapters> adapterTable{};
uint32_t adapterTableSize = maxAdapters;
uint32_t adapterCount = 0;

DevGlueHandle* testGlue() { return &glueObject; }

// Memory and time.
void* osMemAlloc(uint32_t size)
{
    ++neighbours.allocations;
    if (neighbours.failAllocation > 0 && --neighbours.failAllocation == 0)
        return nullptr;
    void* p = std::malloc(size ? size : 1);
    std::memset(p, 0x5A, size);  // fresh memory is never zero
    neighbours.live[p] = size;
    return p;
}
void osMemFree(void* p, uint32_t size)
{
    const auto it = neighbours.live.find(p);
    if (it == neighbours.live.end() || it->second != size) {
        ++neighbours.badFrees;
        return;
    }
    neighbours.live.erase(it);
    std::free(p);
}
void osStallExecution(uint32_t us) { neighbours.stalls.push_back(us); }
uint32_t osGetSystemUpTime() { return 5000; }

// Timers and threads.
void stopNdisTimers(WLAN_DEV_INFO&, bool remove) { record(remove ? "stopNdisTimers remove" : "stopNdisTimers"); }
void startNdisTimers(WLAN_DEV_INFO&) { record("startNdisTimers"); }
void waitForTimers(WLAN_DEV_INFO&) { record("waitForTimers"); }
int32_t adapterTimersArmed(const WLAN_DEV_INFO&) { return neighbours.timersArmed; }
int zelCommonThreadStop(WLAN_DEV_INFO&) { record("zelCommonThreadStop"); return 0; }
int usbSendThreadStop(WLAN_DEV_INFO&) { record("usbSendThreadStop"); return 0; }
int usbSendCompleteThreadStop(WLAN_DEV_INFO&) { record("usbSendCompleteThreadStop"); return 0; }
int usbRecoveryThreadStop(WLAN_DEV_INFO&) { record("usbRecoveryThreadStop"); return 0; }

// USB.
int usbRxCancel(WLAN_DEV_INFO&) { record("usbRxCancel"); return 0; }
int usbIntrCancel(WLAN_DEV_INFO&) { record("usbIntrCancel"); return 0; }
int usbTxCancel(WLAN_DEV_INFO&) { record("usbTxCancel"); return 0; }
int usbCmdCancel(WLAN_DEV_INFO&) { record("usbCmdCancel"); return 0; }
int usbTxPipeFree(WLAN_DEV_INFO&) { record("usbTxPipeFree"); return 0; }
int usbRxPipeFree(WLAN_DEV_INFO&) { record("usbRxPipeFree"); return 0; }
int usbIntrPipeFree(WLAN_DEV_INFO&) { record("usbIntrPipeFree"); return 0; }
int usbCmdPipeFree(WLAN_DEV_INFO&) { record("usbCmdPipeFree"); return 0; }
int usbTxQueueDrain(WLAN_DEV_INFO&) { record("usbTxQueueDrain"); return 0; }
int usbCmdQueueDrain(WLAN_DEV_INFO&) { record("usbCmdQueueDrain"); return 0; }
int usbCmdSendTerminator(WLAN_DEV_INFO&) { record("usbCmdSendTerminator"); return 0; }
void usbWaitPipeRecovery(WLAN_DEV_INFO&) { record("usbWaitPipeRecovery"); }
void usbFreeDescriptors(WLAN_DEV_INFO&) { record("usbFreeDescriptors"); }
void freeNdisPools(WLAN_DEV_INFO&) { record("freeNdisPools"); }

// Device.
bool devCardPresentCheck(DevGlueHandle*) { return neighbours.present; }
int devPowerStateSet(DevGlueHandle*, uint32_t state) { record("devPowerStateSet " + std::to_string(state)); return 0; }
int devVapDown(DevGlueHandle*, uint32_t, uint32_t) { record("devVapDown"); return 0; }
int devSuspend(DevGlueHandle*) { record("devSuspend"); return 0; }
void devTxFlush(DevGlueHandle*) { record("devTxFlush"); }
void devDetach(DevGlueHandle*) { record("devDetach"); }
int devHostTargetStop(DevGlueHandle*) { record("devHostTargetStop"); return 0; }
int devMarkTargetReset(DevGlueHandle*) { record("devMarkTargetReset"); return 0; }
void htcClientStop(DevGlueHandle*) { record("htcClientStop"); }
uint32_t devHwRadioOffGet(DevGlueHandle*) { return neighbours.hwRadio; }
uint32_t devSwRadioOffGet(DevGlueHandle*) { return neighbours.swRadio; }
NDIS_STATUS devRadioEnable(DevGlueHandle*) { record("devRadioEnable"); return NDIS_STATUS_SUCCESS; }
NDIS_STATUS devRadioDisable(DevGlueHandle*) { record("devRadioDisable"); return NDIS_STATUS_SUCCESS; }
void devRxFilterFlag8Clear(DevGlueHandle*) { record("devRxFilterFlag8Clear"); }
WlanModes glueWirelessModesGet(DevGlueHandle*) { return neighbours.hwModes; }
uint32_t devCountryIsSet(DevGlueHandle*) { return neighbours.countrySet; }
void devBssidMaskGet(DevGlueHandle*, uint8_t* out) { std::memcpy(out, neighbours.deviceMac, 6); }
void devBssidMaskSet(DevGlueHandle*, const uint8_t* address)
{
    record("devMacAddrSet");
    neighbours.macSet.assign(address, address + 6);
}
int devGetConfigParam(DevGlueHandle*, uint32_t id, void* out)
{
    const auto it = neighbours.configParams.find(id);
    if (it == neighbours.configParams.end())
        return -1;
    *static_cast<uint8_t*>(out) = it->second;
    return 0;
}
uint32_t devHasCapability(DevGlueHandle*, uint32_t id)
{
    const auto it = neighbours.capabilities.find(id);
    return it == neighbours.capabilities.end() ? 0 : it->second;
}

// Station neighbours.
Status powerSet(WLAN_DEV_INFO&, uint32_t source, uint32_t value, uint32_t sendFlag, PowerChangeDone)
{
    record(withArgs("powerSet", source, value) + (sendFlag ? " send" : ""));
    return neighbours.powerAnswer ? neighbours.powerAnswer(source, value) : neighbours.powerResult;
}
void powerInitialization(WLAN_DEV_INFO&) { record("powerInitialization"); }
int wlanSendDeauth(WLAN_DEV_INFO&, BSS_CONTEXT*, const uint8_t* peer, uint16_t reason, uint8_t sendFlag)
{
    record(withArgs("wlanSendDeauth", reason, sendFlag));
    return peer ? neighbours.deauthResult : 1;
}
BSSDESCR* wlanCurrentBss(WLAN_DEV_INFO&) { return neighbours.currentBss; }
const uint8_t* wlanBssId(const BSSDESCR& bss) { return bss.bssid; }
void osIndicateConnectStatus(WLAN_DEV_INFO&, uint32_t connected)
{
    record("osIndicateConnectStatus " + std::to_string(connected));
}
void cservLinkDown(WLAN_DEV_INFO&, uint32_t, uint32_t, uint32_t) { record("cservLinkDown"); }
void cservScanAbort(WLAN_DEV_INFO&) { record("cservScanAbort"); }
void txqDrainAll(WLAN_DEV_INFO&, uint32_t) { record("txqDrainAll"); }
void rxEnable(WLAN_DEV_INFO&) { record("rxEnable"); }
void rxDisable(WLAN_DEV_INFO&) { record("rxDisable"); }
void ccxDetach(WLAN_DEV_INFO&) { record("ccxDetach"); }
void ccxPreferredApListSet(WLAN_DEV_INFO&, uint32_t, const uint8_t (*)[6]) { record("ccxPreferredApListSet"); }
void cwm_detach(WLAN_DEV_INFO&) { record("cwm_detach"); }
void zel_cwm_newstate(WLAN_DEV_INFO&, CwmStaState) { record("zel_cwm_newstate"); }
void zel_cwm_reset(WLAN_DEV_INFO&) { record("zel_cwm_reset"); }
void wlanRateTablesFree(WLAN_DEV_INFO&) { record("wlanRateTablesFree"); }
void wlanRateTableBasicReset(WLAN_DEV_INFO&, uint32_t) { record("wlanRateTableBasicReset"); }
void wlanBssRatesSetup(BSS_CONTEXT&, const WLAN_CHANNEL&, bool) { record("wlanBssRatesSetup"); }
void wlanHalStop(WLAN_DEV_INFO&) { record("wlanHalStop"); }
void wlanBssTxStateClear(WLAN_DEV_INFO&) { record("wlanBssTxStateClear"); }
void wlanHalCapsReset(WLAN_DEV_INFO&, uint32_t) { record("wlanHalCapsReset"); }
int wlanBssContextAttach(BSS_CONTEXT&, uint32_t, BssType) { record("wlanBssContextAttach"); return neighbours.bssAttachResult; }

// Channel lists.
Status wlanClistParse(WLAN_DEV_INFO&, const char*, uint32_t, WLAN_CONFIG& config)
{
    record("wlanClistParse");
    if (neighbours.clistResult != Status::Done)
        return neighbours.clistResult;
    config.pClist = newList(2412);
    config.clistParsed = 1;
    return Status::Done;
}
Status wlanChanListBuild(WLAN_DEV_INFO&, WLAN_CONFIG& config, WlanModes modes, bool)
{
    record("wlanChanListBuild");
    neighbours.chanListModes = modes;
    if (neighbours.chanListResult != Status::Done)
        return neighbours.chanListResult;
    config.pClist = newList(2437);
    return config.pClist ? Status::Done : Status::NoMemory;
}
void wlanChanListFree(WLAN_DEV_INFO&, WLAN_CONFIG& config)
{
    if (config.pClist)
        osMemFree(config.pClist, sizeof(OneChannelList));
    config.pClist = nullptr;
}
WLAN_CHANNEL* wlanChanListFirst(WLAN_DEV_INFO&, WLAN_CHANNEL_LIST* list)
{
    return list && list->count ? &list->channels[0] : nullptr;
}
int32_t wlanChannelNoiseFloor(const WLAN_CHANNEL&) { return neighbours.noiseFloor; }

// Nodes.
Status wlanSibTableAlloc(WLAN_DEV_INFO& adapter, SIB_TABLE& table)
{
    record("wlanSibTableAlloc");
    if (neighbours.sibTableResult != Status::Done)
        return neighbours.sibTableResult;
    constexpr uint32_t poolCount = 2;
    table.pool = static_cast<SIB*>(osMemAlloc(poolCount * sizeof(SIB)));
    std::memset(static_cast<void*>(table.pool), 0, poolCount * sizeof(SIB));
    for (uint32_t i = 0; i < poolCount; ++i)
        table.pool[i].keySlots[0] = table.pool[i].keySlots[1] = 3;  // left from an earlier key table
    adapter.sibPoolCount = poolCount;
    return Status::Done;
}
void wlanSibTableFree(WLAN_DEV_INFO& adapter, SIB_TABLE* table)
{
    record("wlanSibTableFree");
    if (table && table->pool)
        osMemFree(table->pool, adapter.sibPoolCount * sizeof(SIB));
    if (table)
        table->pool = nullptr;
    adapter.sibPoolCount = 0;
}
SIB* wlanSibAlloc(WLAN_DEV_INFO& adapter, const uint8_t* mac, BSS_CONTEXT*)
{
    SIB* node = adapter.pSibBlock && adapter.pSibBlock->pool ? &adapter.pSibBlock->pool[0] : nullptr;
    if (node) {
        std::memcpy(node->mac, mac, 6);
        node->flags = Flags<NodeFlag>{NodeFlag::Associated};
        node->operation = 0x100;
    }
    return node;
}
Status wlanSibAdd(SIB*) { record("wlanSibAdd"); return neighbours.sibAddResult; }
Flags<NodeFlag> wlanSibFlags(const SIB& node) { return node.flags; }
void wlanSibFlagsClear(SIB& node, Flags<NodeFlag> flags) { node.flags.clear(flags); }
SibLinkAverages* wlanSibLinkAverages(SIB&) { return neighbours.haveAverages ? &neighbours.averages : nullptr; }

// Keys and security.
Status keyTableInit(WLAN_DEV_INFO& adapter, uint16_t staticEntries, uint16_t dynamicEntries)
{
    record(withArgs("keyTableInit", staticEntries, dynamicEntries));
    if (neighbours.keyTableResult != Status::Done)
        return neighbours.keyTableResult;
    adapter.keyTable.initialised = 1;
    adapter.keyTable.mask = keyMaskByte;
    return Status::Done;
}
void keyTableFree(WLAN_DEV_INFO& adapter)
{
    record("keyTableFree");
    adapter.keyTable.initialised = 0;
}
void keyMaskBytes(const uint8_t* source, uint8_t* destination, uint8_t mask, uint32_t length)
{
    for (uint32_t i = 0; i < length; ++i)
        destination[i] = source[i] ^ mask;
}
KEY_ENTRY* wlanKeyTableAdd(WLAN_DEV_INFO& adapter, uint16_t index, CipherId cipher, uint16_t bits, const uint8_t* masked)
{
    test::KeyAdd add{index, cipher, bits, {}};
    for (uint32_t i = 0; i < bits / 8u; ++i)
        add.plain.push_back(masked[i] ^ adapter.keyTable.mask);
    neighbours.keysAdded.push_back(add);
    return &keyEntries[index];
}
uint16_t wlanKeyCacheSet(WLAN_DEV_INFO&, uint16_t slot, SIB*, const uint8_t*, KEY_ENTRY*)
{
    neighbours.keySlotsSet.push_back(slot);
    return slot;
}
void keyAuthTypeFlagsSet(WLAN_CONFIG&, uint32_t) { record("keyAuthTypeFlagsSet"); }
Status wlanSecurityNegotiate(WLAN_DEV_INFO&) { record("wlanSecurityNegotiate"); return Status::Done; }
void pmkidCandidateListFree(WLAN_DEV_INFO&) { record("pmkidCandidateListFree"); }
void cryptoTablesInit() {}
void osRandomSeed(WLAN_DEV_INFO&) {}
void wepCrcTablesInit() {}
int leapPasswordHash(WLAN_DEV_INFO&) { record("leapPasswordHash"); return neighbours.leapHashResult; }
void leapHashesClear(WLAN_DEV_INFO&) {}
NDIS_STATUS blowfishCtxInit(WLAN_DEV_INFO&, std::span<const char>)
{
    record("blowfishCtxInit");
    return neighbours.blowfishResult;
}
void decryptRegistryKeys(WLAN_DEV_INFO&) { record("decryptRegistryKeys"); }
void decryptLeapPassword(WLAN_DEV_INFO&) { record("decryptLeapPassword"); }

// The SME callbacks connection services register.
void staSmeAuthCallback(WLAN_DEV_INFO&, const uint8_t*, uint16_t, uint16_t, uint8_t) {}
void staSmeDeauthIndCallback(WLAN_DEV_INFO&, const uint8_t*, uint16_t) {}
void staSmeAssocCallback(WLAN_DEV_INFO&, uint16_t, uint8_t) {}
void staSmeReassocCallback(WLAN_DEV_INFO&, uint16_t, uint8_t) {}
void staSmeDisassocCallback(WLAN_DEV_INFO&, const uint8_t*, uint16_t) {}
void staSmeDisassocIndCallback(WLAN_DEV_INFO&, const uint8_t*, uint16_t) {}
void staSmePowerMgtCallback(WLAN_DEV_INFO&, int, uint32_t) {}
void staSmeScanCallback(WLAN_DEV_INFO&, SCAN_LIST*, uint32_t, uint32_t, uint32_t) {}
void staSmeJoinCallback(WLAN_DEV_INFO&, uint32_t) {}
void staSmeStartCallback(WLAN_DEV_INFO&, uint32_t) {}
void staSmeRssiCallback(WLAN_DEV_INFO&, uint8_t) {}

} // namespace zel
