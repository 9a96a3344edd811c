// The call-down wrappers: each turns station values into device values and calls
// one slot of the device operations table.

#include <algorithm>
#include <array>
#include <cstring>

#include "base/rules.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/device/glue/calldown.h"
#include "common/lmac/device/glue/channel_list.h"
#include "common/lmac/device/glue/channel_map.h"
#include "common/lmac/device/glue/cipher.h"
#include "common/lmac/device/glue/dev_ops.h"
#include "common/lmac/device/glue/glue.h"
#include "common/lmac/device/glue/upcall.h"
#include "common/lmac/device/stats.h"
#include "common/lmac/hal/regdomain/channel.h"
#include "common/lmac/hal/tx_queue.h"
#include "ndis/adapter.h"
#include "ndis/os/nbuf.h"
#include "wlan/channel/channel_list.h"
#include "wlan/channel/cwm.h"
#include "wlan/keys/key_entry.h"
#include "wlan/mlme/mlme.h"
#include "wlan/node/node_stats.h"
#include "wlan/node/sib.h"
#include "wlan/scan/bss_descr.h"

namespace zel {
namespace {

ZelDevice* dev(DevGlueHandle* glue) { return glue->device; }
const ZelDevOps& ops(DevGlueHandle* glue) { return *glue->ops; }
WLAN_CONFIG& config(DevGlueHandle* glue) { return glue->adapter->activeConfig; }
DevAdapterState& state(DevGlueHandle* glue) { return glue->adapter->devState; }

int zeroOrFail(NDIS_STATUS status) { return status == NDIS_STATUS_SUCCESS ? 0 : -1; }

// The station's current channel flags; 0 before the station has a channel.
uint32_t currentChannelFlags(DevGlueHandle* glue)
{
    const WLAN_CHANNEL* channel = wlanCurrentChannel(*glue->adapter);
    return channel ? wlanChannelFlags(*channel) : 0;
}

// The channel argument of open, set-channel and the PHY query: frequency and HAL
// flags only.
HalChannelSummary channelArgument(DevGlueHandle* glue, const WLAN_CHANNEL* channel)
{
    HalChannelSummary summary{};
    if (!channel)
        return summary;
    uint32_t cwm[4] = {};
    const uint32_t flags = wlanChannelFlags(*channel);
    if (staChanIsHt(flags))
        cwm_gethwstate(*glue->adapter, cwm);
    summary.frequency = wlanChannelFreq(*channel);
    summary.channelFlags = chanFlagsToHal(flags, static_cast<ExtChannelOffset>(cwm[2]));
    return summary;
}

// Device capability ids by query id; capabilityNone answers 0 without a call.
constexpr uint32_t capabilityNone = 0xffffffff;
constexpr std::array<uint32_t, devCapabilityQueries> capabilityByQuery{
    2, 1, 0, 3, 3, capabilityNone, 11, 12, 13, capabilityNone, 17, 14, 15, 20, 21};

// Device capabilities the wrappers and upcalls ask themselves.
constexpr uint32_t devCapTkipMic = 10;
constexpr uint32_t devCapKeySplit = 8;

// HalTxQueueInfo keeps the constant-bit-rate pair, then the burst time, in its
// trailing words.
constexpr size_t burstTimeWord = 2;

constexpr uint32_t rxFilterAll = rxrequest::BeaconFilter | rxrequest::Promiscuous;

void rxFilterRequest(DevGlueHandle* glue, uint32_t bit, bool set)
{
    uint32_t& word = state(glue).rxFilterRequest;
    word = set ? (word | bit) : (word & ~bit);
    ops(glue).zel_set_rxfilter(dev(glue));
}

} // namespace

ZelNode* glueDevNode(SIB* node)
{
    if (!node)
        return nullptr;
    return node->devNode ? node->devNode->node : nullptr;
}

uint32_t devGetDeviceInfo(DevGlueHandle* glue, uint32_t id)
{
    constexpr uint32_t deviceInfoIds = 5;
    return id < deviceInfoIds ? ops(glue).zel_get_device_info(dev(glue), id) : 0;
}

uint32_t devHasCapability(DevGlueHandle* glue, uint32_t queryId)
{
    if (queryId >= capabilityByQuery.size() || capabilityByQuery[queryId] == capabilityNone)
        return 0;
    return ops(glue).zel_has_capability(dev(glue), capabilityByQuery[queryId]);
}

uint32_t devHasCipher(DevGlueHandle* glue, CipherId cipher)
{
    switch (cipher) {
    case CipherId::AesCcmp:
    case CipherId::Tkip:
    case CipherId::Ckip: return ops(glue).zel_has_cipher(dev(glue), *halCipherOf(cipher)) != 0 ? 1 : 0;
    case CipherId::TkipSoftware: return 0;
    default: return 1;  // WEP and OCB need not be asked
    }
}

uint32_t devCipherHwMicSupported(DevGlueHandle* glue, CipherId cipher)
{
    switch (cipher) {
    case CipherId::Tkip:
        return config(glue).WmmEnabled ? ops(glue).zel_has_capability(dev(glue), devCapTkipMic) : 1;
    case CipherId::TkipSoftware:
    case CipherId::Ckip: return 0;
    default: return 1;
    }
}

int devOpen(DevGlueHandle* glue, WLAN_CHANNEL* channel)
{
    HalChannelSummary summary = channelArgument(glue, channel);
    return zeroOrFail(ops(glue).zel_open(dev(glue), &summary));
}

int devSuspend(DevGlueHandle* glue) { return zeroOrFail(ops(glue).zel_suspend(dev(glue))); }

int devReset(DevGlueHandle* glue, uint32_t kind)
{
    const uint32_t restart = kind == 1 ? 1 : 0;
    if (ops(glue).zel_reset_start(dev(glue), restart) != 0 || ops(glue).zel_reset(dev(glue)) != 0 ||
        ops(glue).zel_reset_end(dev(glue), restart) != 0)
        return -1;
    return 0;
}

int devMarkTargetReset(DevGlueHandle* glue)
{
    ops(glue).zel_mark_target_reset(dev(glue));
    return 0;
}

int devPowerStateSet(DevGlueHandle* glue, uint32_t state)
{
    switch (static_cast<PowerState>(state)) {
    case PowerState::Awake: ops(glue).zel_pwrsave_awake(dev(glue)); break;
    case PowerState::FullSleep: ops(glue).zel_pwrsave_fullsleep(dev(glue)); break;
    case PowerState::NetworkSleep: ops(glue).zel_pwrsave_netsleep(dev(glue)); break;
    }
    return 0;
}

void devUpdateSmPwrsave(DevGlueHandle* glue) { ops(glue).zel_update_sm_pwrsave(dev(glue), nullptr, 1, 0); }
uint32_t devSwRadioOffGet(DevGlueHandle* glue) { return ops(glue).zel_sw_radio_off_get(dev(glue)); }
uint32_t devHwRadioOffGet(DevGlueHandle* glue) { return ops(glue).zel_hw_radio_off_get(dev(glue)); }
void devSwRadioOffSet(DevGlueHandle* glue, uint32_t value) { ops(glue).zel_sw_radio_off_set(dev(glue), value); }
NDIS_STATUS devRadioEnable(DevGlueHandle* glue) { return ops(glue).zel_radio_enable(dev(glue)); }

NDIS_STATUS devRadioDisable(DevGlueHandle* glue)
{
    state(glue).rxFilterRequest = 0;
    return ops(glue).zel_radio_disable(dev(glue));
}

void devPeriodicPoll(DevGlueHandle* glue) { ops(glue).zel_periodic_poll(dev(glue)); }

bool devCardPresentCheck(DevGlueHandle* glue)
{
    if (ops(glue).zel_card_present(dev(glue)) != 0)
        return true;
    ops(glue).zel_set_invalid(dev(glue));
    return false;
}

int devVapCreate(DevGlueHandle* glue, uint32_t index, uint32_t mode)
{
    if (ops(glue).zel_vap_attach(dev(glue), index, glue, mode, mode, 0) != NDIS_STATUS_SUCCESS)
        return -1;
    return toInt(wlanSibDevNodesAttach(*glue->adapter));
}

int devVapDelete(DevGlueHandle* glue, uint32_t index)
{
    if (ops(glue).zel_vap_detach(dev(glue), index) != NDIS_STATUS_SUCCESS)
        return -1;
    wlanSibDevNodesRelease(*glue->adapter);
    return 0;
}

int devVapConfig(DevGlueHandle* glue, uint32_t index, const uint32_t (&words)[2])
{
    constexpr uint32_t rateControlled = 0xffffffff;
    const uint32_t copy[2] = {config(glue).rateCtrlEnable ? rateControlled : words[0], words[1]};
    return zeroOrFail(ops(glue).zel_vap_config(dev(glue), index, copy));
}

namespace {
// The coexistence logic hears of an interface going down or listening.
constexpr uint32_t coexEventVapState = 1;
void vapCoexNotice(DevGlueHandle* glue)
{
    if (config(glue).btCoexEnable)
        ops(glue).zel_bt_coex_event(dev(glue), coexEventVapState, nullptr);
}
} // namespace

int devVapDown(DevGlueHandle* glue, uint32_t index, uint32_t)
{
    vapCoexNotice(glue);
    return zeroOrFail(ops(glue).zel_vap_down(dev(glue), index, 1));
}

int devVapListen(DevGlueHandle* glue, uint32_t index)
{
    vapCoexNotice(glue);
    return zeroOrFail(ops(glue).zel_vap_listen(dev(glue), index));
}

int devVapJoin(DevGlueHandle* glue, uint32_t index, const uint8_t* bssid, uint32_t flags)
{
    return zeroOrFail(ops(glue).zel_vap_join(dev(glue), index, bssid, flags));
}

int devVapUp(DevGlueHandle* glue, uint32_t index, const uint8_t* bssid, uint16_t assocId, uint32_t flags)
{
    return zeroOrFail(ops(glue).zel_vap_up(dev(glue), index, bssid, assocId, flags));
}

namespace {
constexpr uint32_t handleTag = 'Z' | ('e' << 8) | ('l' << 16) | (uint32_t{'H'} << 24);
} // namespace

DevNodeHandle* devNodeAttach(DevGlueHandle* glue, uint32_t index, SIB* node)
{
    void* memory = nullptr;
    if (NdisAllocateMemoryWithTag(&memory, sizeof(DevNodeHandle), handleTag) != NDIS_STATUS_SUCCESS || !memory)
        return nullptr;
    std::memset(memory, 0, sizeof(DevNodeHandle));
    auto* handle = static_cast<DevNodeHandle*>(memory);
    handle->node = ops(glue).zel_node_attach(dev(glue), index, node);
    if (!handle->node) {
        NdisFreeMemory(handle, 0, 0);
        return nullptr;
    }
    return handle;
}

void devNodeDetach(DevGlueHandle* glue, DevNodeHandle* handle)
{
    if (!handle)
        return;
    ops(glue).zel_node_cleanup(dev(glue), handle->node);
    ops(glue).zel_node_free(dev(glue), handle->node);
    NdisFreeMemory(handle, 0, 0);
}

void devNodeCleanup(DevGlueHandle* glue, DevNodeHandle* handle)
{
    if (handle)
        ops(glue).zel_node_cleanup(dev(glue), handle->node);
}

void devNodeUpdate(DevGlueHandle* glue, SIB* node, uint8_t associated)
{
    devCbNodeRateInfo(glue, node, 1);
    if (ZelNode* devNode = glueDevNode(node))
        ops(glue).zel_node_tid_cleanup(dev(glue), devNode, associated ? 1 : 0, 0);
}

void glueNodeRatesFill(DevNodeHandle& handle, const RATE_SET& legacy, const McsSet& mcs, bool htChannel)
{
    handle.legacyCount = static_cast<uint8_t>(std::min<size_t>(legacy.count, devNodeLegacyRates));
    std::copy_n(legacy.rates, handle.legacyCount, handle.legacyRates);
    uint32_t count = 0;
    if (htChannel) {
        constexpr uint32_t mcsIndices = mcsSetBytes * 8;
        for (uint32_t index = 0; index < mcsIndices && count < devNodeHtRates; ++index)
            if (mcs.has(index))
                handle.htRates[count++] = static_cast<uint8_t>(index);
    }
    handle.htCount = static_cast<uint8_t>(count);
}

void devNodeRateSetUpdate(DevGlueHandle* glue, SIB* node)
{
    DevNodeHandle* handle = node ? node->devNode : nullptr;
    if (!handle)
        return;
    glueNodeRatesFill(*handle, node->rateSet, node->htMcs, staChanIsHt(currentChannelFlags(glue)));
    devCbNodeRateInfo(glue, node, 1);
}

uint8_t devRateGetPer(DevGlueHandle* glue, SIB* node, uint32_t rateKbps)
{
    ZelNode* devNode = glueDevNode(node);
    return devNode ? ops(glue).zel_rate_get_per(dev(glue), devNode, rateKbps) : 0;
}

uint32_t devTxAggrMayStart(DevGlueHandle* glue, SIB* node, uint32_t tid, uint32_t bufferSize)
{
    ZelNode* devNode = glueDevNode(node);
    if (!node || !devNode || state(glue).radioDisabled || !wlanHtAggrAllowed(*glue->adapter, node))
        return 0;
    if (ops(glue).zel_tx_aggr_may_start(dev(glue), devNode, tid) == 0)
        return 0;
    wlanSendAddbaRequest(*glue->adapter, node, tid, bufferSize);
    return 1;
}

void devTxAddbaParamsSet(DevGlueHandle* glue, SIB* node)
{
    if (ZelNode* devNode = glueDevNode(node)) {
        const SibBaParams params = wlanSibBaParams(*node);
        ops(glue).zel_tx_addba_params_set(dev(glue), devNode, params.bufferSize, params.timeout);
    }
}

uint32_t devTxAggrDensity(DevGlueHandle* glue, SIB* node, uint8_t density)
{
    ZelNode* devNode = glueDevNode(node);
    return devNode ? ops(glue).zel_tx_aggr_density_get(dev(glue), devNode, density) : 0;
}

void devAddbaReqBuild(DevGlueHandle* glue, SIB* node, uint32_t tid, uint8_t* paramSet, uint8_t* timeout,
                      uint8_t* startSeq, uint32_t value)
{
    if (ZelNode* devNode = glueDevNode(node))
        ops(glue).zel_addba_req_build(dev(glue), devNode, tid, paramSet, timeout, startSeq, value);
}

void devAddbaRespParamsGet(DevGlueHandle* glue, SIB* node, uint32_t tid, uint8_t* token, uint8_t* status,
                           uint8_t* paramSet, uint8_t* timeout)
{
    if (ZelNode* devNode = glueDevNode(node))
        ops(glue).zel_addba_resp_params_get(dev(glue), devNode, tid, token, status, paramSet, timeout);
}

int devAddbaRequestProcess(DevGlueHandle* glue, SIB* node, uint8_t token, const uint8_t* paramSet,
                           uint16_t timeout, uint16_t startSeqCtl)
{
    ZelNode* devNode = glueDevNode(node);
    if (!devNode)
        return -1;
    return zeroOrFail(ops(glue).zel_addba_requestprocess(dev(glue), devNode, token, paramSet, timeout, startSeqCtl));
}

void devAddbaRespRxHandle(DevGlueHandle* glue, SIB* node, uint16_t status, const uint8_t* paramSet,
                          uint16_t timeout)
{
    if (ZelNode* devNode = glueDevNode(node))
        ops(glue).zel_addba_resp_rx_handle(dev(glue), devNode, status, paramSet, timeout);
}

void devAddbaRespStatusSet(DevGlueHandle* glue, SIB* node, uint32_t tid, uint16_t status)
{
    if (ZelNode* devNode = glueDevNode(node))
        ops(glue).zel_addba_resp_status_set(dev(glue), devNode, tid, status);
}

void devAddbaRespReset(DevGlueHandle* glue, SIB* node)
{
    if (ZelNode* devNode = glueDevNode(node)) {
        ops(glue).zel_tx_node_aggr_reset(dev(glue), devNode);
        ops(glue).zel_addba_resp_status_clear(dev(glue), devNode);
    }
}

void devDelbaDispatch(DevGlueHandle* glue, SIB* node, const uint8_t* paramSet, uint16_t reason)
{
    if (ZelNode* devNode = glueDevNode(node))
        ops(glue).zel_delba_dispatch(dev(glue), devNode, paramSet, reason);
}

int devAggrStop(DevGlueHandle* glue, SIB* node, uint32_t tid, uint32_t direction, uint16_t reason)
{
    if (ZelNode* devNode = glueDevNode(node))
        ops(glue).zel_aggr_stop_by_dir(dev(glue), devNode, tid, direction != 0 ? 1 : 0);
    return wlanSendDelba(*glue->adapter, node, tid, direction, reason);
}

void devTxTidStartSeq(DevGlueHandle* glue, SIB* node, uint32_t tid, uint16_t* out)
{
    ZelNode* devNode = glueDevNode(node);
    *out = devNode ? ops(glue).zel_tx_tid_start_seq(dev(glue), devNode, tid) : 0;
}

NDIS_STATUS devSetChannel(DevGlueHandle* glue, WLAN_CHANNEL* channel)
{
    HalChannelSummary summary = channelArgument(glue, channel);
    return ops(glue).zel_set_channel(dev(glue), &summary);
}

namespace {
constexpr uint32_t ppmScanStart = 2;
constexpr uint32_t ppmAssociated = 1;
constexpr uint32_t ppmJoin = 0;
} // namespace

void devScanStart(DevGlueHandle* glue)
{
    ops(glue).zel_scan_start(dev(glue));
    if (config(glue).forcePpm != 0)
        ops(glue).zel_force_ppm_notify_op(dev(glue), ppmScanStart, nullptr);
}

void devScanEnd(DevGlueHandle* glue) { ops(glue).zel_scan_end(dev(glue)); }

void devForcePpmNotify(DevGlueHandle* glue, uint32_t ppmState, const uint8_t* bssid)
{
    if (config(glue).forcePpm == 0)
        return;
    if (ppmState == ppmAssociated && (currentChannelFlags(glue) & stachan::Band5GHz))
        ppmState = ppmJoin;
    ops(glue).zel_force_ppm_notify_op(dev(glue), ppmState, bssid);
}

void devBeaconSync(DevGlueHandle* glue) { ops(glue).zel_beacon_sync(dev(glue), 0); }

bool glueRssiTriggerCrossed(int32_t trigger, int32_t previous, int32_t dbm)
{
    return dbm == trigger || (previous > trigger && dbm <= trigger) || (previous < trigger && dbm >= trigger);
}

int32_t glueBeaconDbm(int32_t scaledRssi, int32_t noiseFloor)
{
    constexpr int32_t defaultNoiseFloor = -96;
    const int32_t rssi = signalFromScaled(scaledRssi);
    return rssi + (noiseFloor < 0 ? noiseFloor : defaultNoiseFloor);
}

void devBeaconRssiUpdate(DevGlueHandle* glue)
{
    assertPassiveLevel(ZEL_HERE);
    WLAN_DEV_INFO& adapter = *glue->adapter;
    SIB* bss = wlanBssSib(adapter);
    const SibLinkAverages* averages = bss ? wlanSibLinkAverages(*bss) : nullptr;
    const int32_t scaled = averages && averages->beaconRssi != sibNoRssi ? averages->beaconRssi : 0;
    ops(glue).zel_set_bcn_rssi(dev(glue), scaled);

    DevAdapterState& s = state(glue);
    if (s.rssiTrigger == 0)
        return;
    const WLAN_CHANNEL* channel = wlanCurrentChannel(adapter);
    int32_t dbm = glueBeaconDbm(scaled, channel ? wlanChannelNoiseFloor(*channel) : 0);
    if (glueRssiTriggerCrossed(s.rssiTrigger, s.rssiLast, dbm) && adapter.pOsDevInfo) {
        constexpr NDIS_STATUS mediaSpecificIndication = ndisStatus(0x40010012);
        NDIS_HANDLE miniport = adapter.pOsDevInfo->miniportAdapterHandle;
        NdisMIndicateStatus(miniport, mediaSpecificIndication, &dbm, sizeof(dbm));
        NdisMIndicateStatusComplete(miniport);
    }
    s.rssiLast = dbm;
}

void devGetTsf64(DevGlueHandle* glue, uint64_t* out) { *out = ops(glue).zel_get_tsf64(dev(glue)); }

void devUpdateSlot(DevGlueHandle* glue, uint32_t shortSlot)
{
    assertPassiveLevel(ZEL_HERE);
    constexpr uint32_t shortSlotUs = 9;
    constexpr uint32_t longSlotUs = 20;
    const uint32_t kind = currentChannelFlags(glue) & stachan::Kind;
    if (kind == stachan::Ofdm2GHz || kind == stachan::Ht2GHz)
        ops(glue).zel_updateslot(dev(glue), shortSlot ? shortSlotUs : longSlotUs);
}

uint32_t glueTunableValue(uint8_t protectionMode, uint32_t protectionType)
{
    constexpr uint32_t none = 0;
    constexpr uint32_t rtsCts = 2;
    constexpr uint32_t ctsToSelf = 1;
    if (protectionMode == 0)
        return none;
    return protectionType == 0 ? rtsCts : protectionType == 1 ? ctsToSelf : none;
}

uint32_t devTxTunableSet(DevGlueHandle* glue, uint8_t protectionMode, uint32_t protectionType)
{
    assertPassiveLevel(ZEL_HERE);
    return ops(glue).zel_tx_tunable_set(dev(glue), glueTunableValue(protectionMode, protectionType));
}

uint32_t devTxPowerLimitSet(DevGlueHandle* glue, int16_t limit, uint32_t argument)
{
    assertPassiveLevel(ZEL_HERE);
    // txPowerLimit is the 5 GHz limit, txPowerLimit2 the 2.4 GHz one.
    const bool band2GHz = (currentChannelFlags(glue) & stachan::Band2GHz) != 0;
    const auto bandLimit = static_cast<int16_t>(band2GHz ? config(glue).txPowerLimit2 : config(glue).txPowerLimit);
    return ops(glue).zel_txpowlimit_set2(dev(glue), std::min(limit, bandLimit), argument);
}

void devSetMacMode(DevGlueHandle* glue, ChannelWidth width)
{
    ops(glue).zel_set_macmode(dev(glue), width == ChannelWidth::Width2040 ? 1 : 0);
}
uint32_t devExtBusyGet(DevGlueHandle* glue) { return ops(glue).zel_get_ext_busy(dev(glue)); }
void devBssidMaskGet(DevGlueHandle* glue, uint8_t* out) { ops(glue).zel_bssid_mask_get(dev(glue), out); }
void devBssidMaskSet(DevGlueHandle* glue, const uint8_t* mask) { ops(glue).zel_bssid_mask_set(dev(glue), mask); }

int32_t devHwqNumber(DevGlueHandle* glue, uint32_t type, uint32_t subtype)
{
    return ops(glue).zel_hwq_number(dev(glue), type, subtype);
}

uint32_t devHwqDepth(DevGlueHandle* glue, uint32_t queue) { return ops(glue).zel_hwq_depth_get(dev(glue), queue); }

void glueTxqBlockBuild(const DevTxqParams& params, const GlueTxqContext& context, HalTxQueueInfo& block)
{
    std::memset(&block, 0, sizeof(block));
    block.aifs = params.aifs;
    block.cwMin = (1u << params.cwMinExp) - 1;
    block.cwMax = (1u << params.cwMaxExp) - 1;
    block.extra[burstTimeWord] = params.burstTime;
    if (!context.htBestEffortQueue)
        return;
    constexpr uint32_t fenixQuarterCwMin = 0x400;
    constexpr uint32_t fenixTightQueue = 0x10;
    constexpr uint32_t tightAifs = 2;
    constexpr uint32_t tightBurstUs = 2048;
    constexpr uint8_t bssQosPeer = 0x2;
    if (!context.hasBss || (context.vendorCaps == 0 && context.isCobble != 1)) {
        block.cwMin >>= (context.registryFenix & fenixQuarterCwMin) ? 2 : 1;
        if (context.workingFenix & fenixTightQueue) {
            block.cwMax = 2 * block.cwMin + 1;
            block.aifs = tightAifs;
        }
    } else if (context.infrastructure && (context.bssFlagByte & bssQosPeer)) {
        if (context.width40)
            block.cwMin >>= 1;
        if (context.workingFenix & fenixTightQueue) {
            block.cwMax = 2 * block.cwMin + 1;
            block.aifs = tightAifs;
            block.extra[burstTimeWord] = tightBurstUs;
        }
    }
}

int devTxqParamsSet(DevGlueHandle* glue, uint32_t queue, const DevTxqParams& params)
{
    WLAN_DEV_INFO& adapter = *glue->adapter;
    GlueTxqContext context{};
    SIB* bss = wlanBssSib(adapter);
    constexpr uint32_t queueTypeData = 1;
    constexpr uint32_t subtypeBestEffort = 1;
    if (bss && bss->htNode &&
        ops(glue).zel_hwq_number(dev(glue), queueTypeData, subtypeBestEffort) == static_cast<int32_t>(queue)) {
        const BSSDESCR* descr = wlanCurrentBss(adapter);
        context.htBestEffortQueue = true;
        context.hasBss = descr != nullptr;
        context.vendorCaps = descr ? wlanBssVendorCaps(*descr) : 0;
        context.infrastructure = descr && wlanBssType(*descr) == BssType::Infrastructure;
        context.isCobble = adapter.config.isCobble;
        context.registryFenix = adapter.config.fenix;
        context.workingFenix = adapter.activeConfig.fenix;
        context.bssFlagByte = wlanSibFlagByte(*bss);
        context.width40 = (currentChannelFlags(glue) & stachan::Width40) != 0;
    }
    HalTxQueueInfo block;
    glueTxqBlockBuild(params, context, block);
    return zeroOrFail(ops(glue).zel_txq_update(dev(glue), queue, &block));
}

void devTxFlush(DevGlueHandle* glue) { ops(glue).zel_tx_flush(dev(glue)); }
uint32_t devKeyCacheSize(DevGlueHandle* glue) { return ops(glue).zel_keycache_size(dev(glue)); }
uint16_t devLimitNoneGet(DevGlueHandle*, uint16_t, const void*, uint32_t) { return 0x7fff; }

uint32_t devCountryIsSet(DevGlueHandle* glue)
{
    DevCountry country{};
    ops(glue).zel_get_current_country(dev(glue), country.bytes);
    uint16_t eepromCode = 0;
    std::memcpy(&eepromCode, &country.bytes[DevCountry::eepromCodeOffset], sizeof(eepromCode));
    return country.bytes[DevCountry::worldRoamingOffset] != 0 && eepromCode != 0 ? 1 : 0;
}

uint16_t devSetCountry(DevGlueHandle* glue, const char* country, uint32_t flags)
{
    const NDIS_STATUS status = ops(glue).zel_set_country(dev(glue), country, static_cast<uint16_t>(flags));
    // The caller sees the low half of the status; a refusal must stay non-zero there.
    if (status == NDIS_STATUS_SUCCESS)
        return 0;
    const auto low = static_cast<uint16_t>(status);
    constexpr uint16_t refused = 1;
    return low != 0 ? low : refused;
}

void devGetCurrentCountry(DevGlueHandle* glue, DevCountry& out)
{
    std::memset(out.bytes, 0, sizeof(out.bytes));
    ops(glue).zel_get_current_country(dev(glue), out.bytes);
}

int devSetRegdomain(DevGlueHandle* glue, uint16_t code) { return zeroOrFail(ops(glue).zel_set_regdomain(dev(glue), code)); }
uint32_t devGetRegdomain(DevGlueHandle* glue) { return ops(glue).zel_get_regdomain(dev(glue)); }

void devRxFilterFlag8Set(DevGlueHandle* glue) { rxFilterRequest(glue, rxrequest::BeaconFilter, true); }
void devRxFilterFlag8Clear(DevGlueHandle* glue) { rxFilterRequest(glue, rxrequest::BeaconFilter, false); }
void devRxFilterFlag2Set(DevGlueHandle* glue) { rxFilterRequest(glue, rxrequest::Promiscuous, true); }
void devRxFilterFlag2Clear(DevGlueHandle* glue) { rxFilterRequest(glue, rxrequest::Promiscuous, false); }
static_assert(rxFilterAll == 0x3);

void macStatsAccumulate(SibMacStats& totals, const ZelModeStats& block)
{
    totals.frames[0] += block.frames;
    totals.frames[1] += block.frames;
    totals.counters[0] += block.counters[0];
    totals.counters[1] += block.counters[1];
    totals.bytes += block.bytes[0] + block.bytes[1];
}

void macStatsGather(DevGlueHandle* glue)
{
    SIB* bss = wlanBssSib(*glue->adapter);
    SibMacStats* totals = bss ? wlanSibMacStats(*bss) : nullptr;
    if (!totals)
        return;
    *totals = SibMacStats{};
    struct ModeBlocks {
        uint32_t mode;
        uint32_t first;
        uint32_t count;
    };
    constexpr std::array order{
        ModeBlocks{stamode::A, 0, 1},      ModeBlocks{stamode::B, 1, 1},      ModeBlocks{stamode::G, 2, 1},
        ModeBlocks{stamode::DoubleRate5, 3, 1}, ModeBlocks{stamode::DoubleRate2, 4, 1},
        ModeBlocks{stamode::NaHt20, 5, 1}, ModeBlocks{stamode::NgHt20, 6, 1}, ModeBlocks{stamode::NaHt40, 7, 2},
        ModeBlocks{stamode::NgHt40, 9, 2},
    };
    for (const ModeBlocks& row : order) {
        if ((glue->wirelessModes & row.mode) == 0)
            continue;
        for (uint32_t i = 0; i < row.count; ++i)
            if (const ZelModeStats* block = ops(glue).zel_txq_stats_get(dev(glue), row.first + i))
                macStatsAccumulate(*totals, *block);
    }
}

void devStatsCopy(DevGlueHandle* glue)
{
    SIB* own = glue->adapter->pOwnSib;
    NODE_STATS* stats = own ? wlanSibStats(*own) : nullptr;
    const ZelDevStats* device = ops(glue).zel_stats_get(dev(glue));
    if (!stats || !device)
        return;
    constexpr size_t copiedWords[] = {87, 90, 100};
    for (size_t i = 0; i < std::size(copiedWords); ++i)
        stats->words[copiedWords[i]] = device->nodeWords[i];
    // Chains 1 to 6 first, then the combined value.
    constexpr size_t firstSignalWord = 147;
    constexpr size_t signals = 7;
    for (size_t i = 0; i < signals; ++i)
        stats->words[firstSignalWord + i] = static_cast<uint32_t>(static_cast<int32_t>(device->signal[(i + 1) % signals]));
    constexpr size_t firstWowWord = 261;
    for (size_t i = 0; i < std::size(device->wowWords); ++i)
        stats->words[firstWowWord + i] = device->wowWords[i];
}

void devPhyStatsReport(DevGlueHandle* glue, uint32_t (&report)[devPhyReportWords])
{
    std::fill(std::begin(report), std::end(report), 0u);
    const ZelPhyStats* block = ops(glue).zel_phy_stats_get(dev(glue));
    if (!block)
        return;
    std::fill(std::begin(report), std::end(report), devPhyNotAvailable);
    struct Copy {
        uint8_t word;
        uint8_t from;
    };
    constexpr Copy copies[] = {{1, 55},  {2, 76},  {3, 73},  {4, 75},  {5, 77},  {6, 74},  {7, 82},
                               {8, 68},  {9, 70},  {10, 72}, {11, 66}, {12, 71}, {13, 81}, {21, 6},
                               {22, 22}, {24, 20}, {29, 3},  {30, 0},  {32, 92}, {33, 94}, {36, 15},
                               {39, 28}, {40, 12}, {41, 29}, {43, 2}};
    for (const Copy& c : copies)
        report[c.word] = block->words[c.from];
}

void devTargetStatsGet(DevGlueHandle* glue, ZelTargetStats* out)
{
    ZelTargetStats local{};
    if (ops(glue).zel_target_stats_get(dev(glue), &local) == NDIS_STATUS_SUCCESS && out)
        *out = local;
}

uint32_t devUpdateMibMacStats(DevGlueHandle* glue) { return ops(glue).zel_update_mib_macstats(dev(glue)); }

void devMibCycleCountsGet(DevGlueHandle* glue, ZelMibCycleCounts* out)
{
    ZelMibCycleCounts local{};
    if (ops(glue).zel_get_mib_cycle_counts(dev(glue), &local) == NDIS_STATUS_SUCCESS && out)
        *out = local;
}

void devClearMibCounters(DevGlueHandle* glue) { ops(glue).zel_clear_mib_counters(dev(glue)); }

void devChanPhyInfoGet(DevGlueHandle* glue, WLAN_CHANNEL* channel, DevChanPhyInfo* out)
{
    HalChannelSummary summary = channelArgument(glue, channel);
    ZelChanPhyInfo local{};
    if (ops(glue).zel_get_chan_phy_info(dev(glue), &summary, &local) == NDIS_STATUS_SUCCESS && out)
        *out = DevChanPhyInfo{.clockRate = local.clockRate, .noiseFloor = local.noiseFloor, .cca = local.cca};
}

uint32_t devPhyObservationGet(DevGlueHandle* glue) { return ops(glue).zel_get_phy_observation(dev(glue)); }

int devGetConfigParam(DevGlueHandle* glue, uint32_t id, void* out)
{
    return zeroOrFail(ops(glue).zel_get_config_param(dev(glue), id, out));
}

int devSetConfigParam(DevGlueHandle* glue, uint32_t id, const uint32_t* value)
{
    return zeroOrFail(ops(glue).zel_set_config_param(dev(glue), id, value));
}

void devCustomerIdentGet(DevGlueHandle* glue, uint8_t* buffer) { ops(glue).zel_get_customer_ident(dev(glue), buffer); }

bool devPrintReg(DevGlueHandle* glue)
{
    constexpr uint32_t dumpAll = 0x80000000;
    ops(glue).zel_printreg(dev(glue), dumpAll);
    return false;
}

void devLedState(DevGlueHandle* glue, uint32_t ledState) { ops(glue).zel_led_state_op(dev(glue), ledState); }
void devLedScanStart(DevGlueHandle* glue) { ops(glue).zel_led_scan_start_op(dev(glue)); }
void devLedScanEnd(DevGlueHandle* glue) { ops(glue).zel_led_scan_end_op(dev(glue)); }

NDIS_STATUS devLedConfig(DevGlueHandle* glue, uint32_t led, uint32_t flag, uint16_t first, uint16_t second,
                         uint32_t spare)
{
    return ops(glue).zel_led_config_op(dev(glue), led, flag, first, second, spare);
}

NDIS_STATUS devLedPins(DevGlueHandle* glue, uint32_t led, uint32_t* flag, uint16_t* first, uint16_t* second)
{
    return ops(glue).zel_led_pins_op(dev(glue), led, flag, first, second, 0);
}

NDIS_STATUS devRfkillStateGet(DevGlueHandle* glue, uint32_t* out) { return ops(glue).zel_rfkill_state_get(dev(glue), out); }
int32_t devGetLnaConfig(DevGlueHandle* glue, uint32_t which) { return ops(glue).zel_get_lna_config(dev(glue), which); }
void devSetLnaConfig(DevGlueHandle* glue, uint32_t which, uint32_t mode) { ops(glue).zel_set_lna_config(dev(glue), which, mode); }

uint32_t devWowCapable(DevGlueHandle* glue) { return ops(glue).zel_wow_capable(dev(glue)) != 0 ? 1 : 0; }
uint32_t devWowEnable(DevGlueHandle* glue) { return ops(glue).zel_set_wow_enable(dev(glue)); }
uint32_t devWowWakeup(DevGlueHandle* glue) { return ops(glue).zel_wow_wakeup(dev(glue)); }
void devWowEventsSet(DevGlueHandle* glue, uint32_t events) { ops(glue).zel_wow_events_set(dev(glue), events); }
uint32_t devWowEventsGet(DevGlueHandle* glue) { return ops(glue).zel_wow_events_get(dev(glue)); }
uint32_t devWowWakeReasonGet(DevGlueHandle* glue) { return ops(glue).zel_wow_wake_reason_get(dev(glue)); }

uint32_t devWowPatternAdd(DevGlueHandle* glue, const uint8_t* pattern, const uint8_t* mask, uint32_t length)
{
    return ops(glue).zel_wow_pattern_add(dev(glue), pattern, mask, length);
}

uint32_t devWowPatternRemove(DevGlueHandle* glue, const uint8_t* pattern, const uint8_t* mask)
{
    return ops(glue).zel_wow_pattern_remove(dev(glue), pattern, mask);
}

uint32_t devBtCoexActive(DevGlueHandle* glue)
{
    return config(glue).btCoexEnable ? ops(glue).zel_bt_coex_state_get(dev(glue), 0) : 0;
}

uint32_t devBtCoexRequest(DevGlueHandle* glue, uint32_t code)
{
    constexpr uint32_t requestSet = 0;
    constexpr uint32_t requestClear = 1;
    if (code == requestSet)
        state(glue).btCoexRequest = 1;
    else if (code == requestClear)
        state(glue).btCoexRequest = 0;
    return ops(glue).zel_bt_coex_request(dev(glue), code);
}

uint32_t devBtCoexEvent(DevGlueHandle* glue, uint32_t event, void* value)
{
    return config(glue).btCoexEnable ? ops(glue).zel_bt_coex_event(dev(glue), event, value) : 0;
}

uint8_t* wbufDataGet(NBUF_DESC* buffer) { return buffer->data; }

} // namespace zel
