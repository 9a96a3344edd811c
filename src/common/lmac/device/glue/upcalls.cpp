// The upcalls: what the device layer asks of the station, and what it tells it.

#include <cstring>

#include <bit>

#include "base/atomic.h"
#include "base/byte_reader.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/device/glue/calldown.h"
#include "common/lmac/device/glue/channel_list.h"
#include "common/lmac/device/glue/channel_map.h"
#include "common/lmac/device/glue/dev_ops.h"
#include "common/lmac/device/glue/glue.h"
#include "common/lmac/device/glue/rx_indicate.h"
#include "common/lmac/device/glue/upcall.h"
#include "common/lmac/device/rx/rx_status.h"
#include "common/lmac/device/tx/tx_control.h"
#include "ndis/adapter.h"
#include "ndis/os/nbuf.h"
#include "usb/data_out.h"
#include "wlan/channel/channel_list.h"
#include "wlan/channel/cwm.h"
#include "wlan/cserv/cserv.h"
#include "wlan/data/nbuf_queue.h"
#include "wlan/data/rx_data.h"
#include "wlan/data/tx_data.h"
#include "wlan/keys/key_table.h"
#include "wlan/mlme/mlme.h"
#include "wlan/node/sib.h"
#include "wlan/power/power.h"
#include "wlan/power/rx_chain.h"
#include "wlan/scan/bss_descr.h"

namespace zel {
namespace {

// Answers the device layer's upcalls and passes its reports into the station; devUpcallTable at
// the end puts the handlers in their slots. Most reach the station through the glue handle's
// adapter, while block-ack requests and transmit status find it through the device node. A
// received frame gets its fields and key index, passes the filter and usually a sender lookup,
// then goes to the aggregate code or the station's receive path, or is freed. A finished transmit
// becomes a result code for the station, and transmit status feeds the link averages.
const ZelDevOps& ops(DevGlueHandle* glue) { return *glue->ops; }
WLAN_CONFIG& config(DevGlueHandle* glue) { return glue->adapter->activeConfig; }

// Receive-filter flags of the device's filter computation.
namespace rxfilter {
inline constexpr uint32_t Unicast = 0x1;
inline constexpr uint32_t Promiscuous = 0x2;
inline constexpr uint32_t Multicast = 0x4;
inline constexpr uint32_t Beacon = 0x8;
} // namespace rxfilter

// Device capability of the HT MAC mode and the node rate flags.
constexpr uint32_t devCapHtMac = 12;

// These do-nothing handlers keep their slots non-null, so the device can call them without a test,
// unlike the slots that hold nullptr.
void mcastListChanged(DevGlueHandle*, uint32_t) {}
void txDoneNotify(DevGlueHandle*, uint32_t) {}
void rateTablesChanged(DevGlueHandle*, uint32_t, uint32_t, const void*) {}
void rateChanged(DevGlueHandle*, uint32_t) {}
void queueDrained(DevGlueHandle*) {}

// With no current channel the set is empty, so devCbNodeRateInfo then treats the channel as not HT
// instead of dereferencing null.
Flags<ChanFlag> currentChannelFlags(WLAN_DEV_INFO& adapter)
{
    const WLAN_CHANNEL* channel = wlanCurrentChannel(adapter);
    return channel ? wlanChannelFlags(*channel) : Flags<ChanFlag>{};
}

} // namespace

// Builds the mask from the station's request on every call and keeps no state. Multicast is always
// set, beacon and promiscuous reception follow the request bits, and unicast stays on until the
// adapter starts halting.
uint32_t devCbRxFilterFlags(DevGlueHandle* glue)
{
    const WLAN_DEV_INFO& adapter = *glue->adapter;
    const uint32_t request = adapter.devState.rxFilterRequest;
    uint32_t flags = rxfilter::Multicast;
    if (request & rxrequest::BeaconFilter)
        flags |= rxfilter::Beacon;
    if (request & rxrequest::Promiscuous)
        flags |= rxfilter::Promiscuous;
    if (!adapter.halting)
        flags |= rxfilter::Unicast;
    return flags;
}

// Turns the builder's true or false into the 0 or -1 that the device expects; the kind and the
// class list play no part.
int devCbChannelListSetup(DevGlueHandle* glue, uint32_t, const HalChannelSummary* channels, uint32_t count,
                          const uint8_t*, uint32_t, uint16_t countryCode)
{
    return glueChannelListBuild(*glue, channels, count, countryCode) ? 0 : -1;
}

void devCbTxPowerUpdate(DevGlueHandle* glue, uint32_t, uint16_t power) { glue->adapter->devState.txPower = power; }

// Starts from configuration values and replaces them with those of the joined BSS where there is
// one. The record is built locally and copied out whole at the end, so every field is set even
// when nothing is joined.
void devCbBeaconConfigGet(DevGlueHandle* glue, uint32_t, DevBeaconConfig* out)
{
    WLAN_DEV_INFO& adapter = *glue->adapter;
    const WLAN_CONFIG& cfg = config(glue);
    DevBeaconConfig record{};
    record.bmissTimeout = static_cast<uint16_t>(cfg.noBeaconTimeout);
    record.one = 1;
    record.beaconInterval = cfg.beaconInterval;
    record.dtimPeriod = 1;
    if (const BSSDESCR* bss = wlanCurrentBss(adapter)) {
        // A BSS that reports an interval of zero leaves the configured one in place, which also
        // feeds the division below.
        if (bss->beaconInterval != 0)
            record.beaconInterval = bss->beaconInterval;
        record.dtimPeriod = bss->dtimPeriod;
        if (SIB* node = wlanBssSib(adapter)) {
            // The 64-bit beacon timestamp is split into two words; without a BSS node both stay
            // zero.
            const uint64_t tsf = wlanSibBeaconTsf(*node);
            record.tsfLow = static_cast<uint32_t>(tsf);
            record.tsfHigh = static_cast<uint32_t>(tsf >> 32);
        }
    }
    // Rounds up to whole beacons: with a beacon interval of 100, a listen interval of 300 gives 3
    // and 301 gives 4. A zero beacon interval would divide by zero, so the listen interval then
    // stays 0.
    if (record.beaconInterval != 0)
        record.listenInterval = static_cast<uint16_t>(
            (powerListenInterval(adapter) + record.beaconInterval - 1) / record.beaconInterval);
    *out = record;
}

// A null return means there is no beacon to send, and then neither the flag nor the control record
// is written.
NBUF_DESC* devCbBeaconGet(DevGlueHandle* glue, uint32_t, uint32_t* outFlag, zel_tx_control* control)
{
    NBUF_DESC* frame = wlanBeaconSetup(*glue->adapter);
    if (frame) {
        *outFlag = 0;
        // Only this one bit is cleared; the caller's other frame flags survive, so the record must
        // be initialised before the call.
        control->frameFlags &= ~txflag::ShortPreamble;
        control->txPower = txMaxPower;
    }
    return frame;
}

int devCbBeaconUpdate(DevGlueHandle*) { return 0; }

// A miss is reported only while the BSS node is authenticated, associated and joined at once.
// During a join or after a disconnect it is dropped.
void devCbBeaconMiss(DevGlueHandle* glue)
{
    SIB* node = wlanBssSib(*glue->adapter);
    if (node && wlanSibFlags(*node).all(NodeFlag::Authenticated | NodeFlag::Associated | NodeFlag::Joined))
        cservBmissNotify(*glue->adapter);
}

void devCbTimNotify(DevGlueHandle* glue) { powerTimIndication(*glue->adapter, 1, 0); }

namespace {
// The adapter of a node-level upcall: the glue handle the device node was attached
// through. A node without a device node has no adapter to reach.
WLAN_DEV_INFO* nodeAdapter(SIB* node)
{
    // Each link of the path is tested, since a null at any step means that no adapter can be
    // reached. Callers must handle a null result.
    ZelNode* devNode = glueDevNode(node);
    if (!devNode || !devNode->device || !devNode->device->glue)
        return nullptr;
    return devNode->device->glue->adapter;
}
} // namespace

// A node without an adapter and a send that returns nonzero both come back as -1.
int devCbSendBar(SIB* node, uint32_t tid, uint16_t startSeq)
{
    WLAN_DEV_INFO* adapter = nodeAdapter(node);
    return adapter && wlanSendBar(*adapter, node, tid, startSeq) == 0 ? 0 : -1;
}

// RetriesExhausted counts only together with NotDelivered: flags 0 and 2 give 0, 1 gives 1, and 3
// gives 2.
uint32_t glueTxResult(uint8_t completionFlags)
{
    if ((completionFlags & txdone::NotDelivered) == 0)
        return 0;
    return (completionFlags & txdone::RetriesExhausted) ? 2 : 1;
}

// A null completion is treated as a zeroed record, so the frame counts as delivered. The pending
// count and the result fields are settled before txFrameDone, which takes the frame over and reads
// them.
void devCbTxComplete(NBUF_DESC* frame, const DevTxCompletion* completion)
{
    const DevTxCompletion none{};
    const DevTxCompletion& record = completion ? *completion : none;
    if (frame->destNode)
        atomicDecrement(frame->destNode->txPending[0]);
    const uint32_t result = glueTxResult(record.flags);
    if (frame->txContext) {
        frame->txContext->status = record.status;
        frame->txContext->result = result;
    }
    // The station's completion reads the frame's fate from its last segment.
    nbufLastSegment(frame)->rxLength = result;
    txFrameDone(*frame->adapter, frame);
}

// Keeps a running average in units of 1/128, nine parts old to one part new. A first sample of 40
// stores 5120; a following 30 gives (9 * 5120 + 3840) / 10 = 4992, which is 39. Samples below -20
// are ignored, and the sentinel sibNoAckRssi marks an average that has no sample yet, so the first
// one seeds it directly.
void glueLinkAverage(SibLinkAverages& averages, const DevTxRssiStatus& status)
{
    constexpr int32_t scale = 128;
    constexpr int32_t weightOld = 9;
    constexpr int32_t weightAll = 10;
    constexpr int32_t weakestAck = -20;
    if (status.ackRssi >= weakestAck) {
        averages.ackRssi = averages.ackRssi == sibNoAckRssi
                               ? status.ackRssi * scale
                               : (weightOld * averages.ackRssi + scale * status.ackRssi) / weightAll;
    }
}

void devCbTxStatusRssi(SIB* node, const DevTxRssiStatus* status)
{
    WLAN_DEV_INFO* adapter = nodeAdapter(node);
    if (!adapter || !status)
        return;
    // Counted before the BSS test, so frames are seen even when nothing is joined.
    smpsFramesSeen(*adapter, status->frameCount);
    SIB* bss = wlanBssSib(*adapter);
    // Without a joined BSS the averages, the rates and the air time are all left as they are.
    if (!bss)
        return;
    SibLinkAverages* bssAverages = wlanSibLinkAverages(*bss);
    SibLinkAverages* nodeAverages = wlanSibLinkAverages(*node);
    // The joined BSS node first, then the frame's node; a frame to the access
    // point itself weighs in on its average twice.
    if (bssAverages)
        glueLinkAverage(*bssAverages, *status);
    if (nodeAverages)
        glueLinkAverage(*nodeAverages, *status);
    // A rate of 0 means none was reported. Both records are needed because the BSS record takes
    // its smoothed rate from the node's.
    if (status->rateKbps != 0 && nodeAverages && bssAverages) {
        constexpr uint32_t scale = 128;
        constexpr uint8_t mcsMark = 0x80;
        nodeAverages->lastRate = bssAverages->lastRate = status->rateKbps;
        // Same 1/128 scale and nine-to-one weighting, with 0 as the mark for no sample. A first
        // 54000 kbps stores 6912000; then 65000 gives 7052800, or 55100 kbps.
        nodeAverages->rate = nodeAverages->rate == 0 ? scale * status->rateKbps
                                                     : (9 * nodeAverages->rate + scale * status->rateKbps) / 10;
        bssAverages->rate = nodeAverages->rate;
        // Bit 7 marks an MCS code; after a legacy rate the field goes back to 0.
        bssAverages->lastMcs = (status->rateCode & mcsMark) ? status->rateCode : 0;
    }
    adapter->devState.airTime += status->airTime;
}

// Finds the key index of a received frame in one of two ways. For devRxKeyIndexFromFrame it reads
// the key id out of the frame itself, giving 0 to 3; otherwise the device's index is kept or
// folded down by 32. The key lookup comes in as a callback with its own context, so no adapter is
// needed here.
uint32_t glueRxKeyIndex(uint32_t argument, std::span<const uint8_t> frame, uint32_t slotCount,
                        bool (*hasKey)(const void*, uint32_t), const void* context)
{
    constexpr uint32_t upperQuarter = 32;
    if (argument == devRxKeyIndexFromFrame) {
        ByteReader r{frame};
        const uint16_t fc = r.le16();
        constexpr uint16_t typeMask = 0x000c;
        constexpr uint16_t typeData = 0x0008;
        constexpr uint16_t protectedFrame = 0x4000;
        constexpr uint16_t toFromDs = 0x0300;
        constexpr uint16_t qosSubtype = 0x0080;
        // Frames that are too short, not data or not protected carry no key id and get index 0.
        if (!r.ok() || (fc & typeMask) != typeData || (fc & protectedFrame) == 0)
            return 0;
        // The base header is 24 bytes, plus 6 for the fourth address when both DS bits are set,
        // plus 2 for QoS control. A QoS frame with one DS bit has 26, so the key id is at offset
        // 29 and the frame needs at least 30 bytes.
        size_t header = 24;
        if ((fc & toFromDs) == toFromDs)
            header += 6;
        if (fc & qosSubtype)
            header += 2;
        // The key id sits in the fourth byte of the IV; a frame too short for it
        // carries none.
        constexpr size_t keyIdOffset = 3;
        ByteReader iv{frame};
        iv.skip(header + keyIdOffset);
        const uint8_t keyIdByte = iv.u8();
        if (!iv.ok())
            return 0;
        constexpr unsigned keyIdShift = 6;
        // The top two bits are the key id: 0x60 gives 1.
        return keyIdByte >> keyIdShift;
    }
    // An index of 32 or more that has no key of its own refers to the slot 32 below: 37 becomes 5
    // when slot 37 is empty. The bounds test must come first, so that the callback never sees a
    // slot outside the table.
    if (argument >= upperQuarter && (argument >= slotCount || !hasKey(context, argument)))
        return argument - upperQuarter;
    return argument;
}

namespace {
// The context must be the adapter that devCbRxIndicate passes, since the cast cannot check it.
bool adapterSlotHasKey(const void* adapter, uint32_t slot)
{
    return keyTableSlotHasKey(*static_cast<const WLAN_DEV_INFO*>(adapter), slot);
}

void rxFieldsFill(NBUF_DESC& frame, const ZelRxStatus& status, const BSSDESCR* bss)
{
    // The received length of each segment, frame check sequence included, and of
    // the whole frame: what the station's receive path measures the frame by.
    uint32_t total = 0;
    for (NBUF_DESC* d = &frame; d != nullptr; d = nbuf::hasMore(*d) ? d->next : nullptr) {
        d->rxLength = nbuf::segLen(*d);
        total += d->rxLength;
    }
    frame.totalLen = total;

    NbufRxInfo& rx = frame.rx;
    // Clears what an earlier use of the descriptor left, so fields whose valid flag is off hold
    // defaults and not stale readings.
    rx = NbufRxInfo{};
    rx.bss = bss;
    rx.statusWord = static_cast<uint16_t>(status.tsf);
    rx.crcError = (status.flags & rxflag::CrcError) ? 1 : 0;
    rx.errors = static_cast<uint8_t>(((status.flags & rxflag::DecryptError) ? rxstatus::DecryptError : 0) |
                                     ((status.flags & rxflag::MicError) ? rxstatus::MicError : 0));
    rx.timestamp = static_cast<uint32_t>(status.tsf);
    rx.rate = status.rateIndex;
    rx.width40 = (status.flags & rxflag::Width40) ? 1 : 0;
    rx.shortGi = (status.flags & rxflag::ShortGi) ? 1 : 0;
    // The combined value also stands in for chain 0. The per-chain copy has to follow, so that
    // real chain readings replace it.
    if (status.flags & rxflag::RssiValid)
        rx.rssi = rx.rssiChain[0] = status.rssi;
    if (status.flags & rxflag::ChainRssiValid)
        std::memcpy(rx.rssiChain, status.rssiCtl, sizeof(rx.rssiChain));
    if (status.flags & rxflag::ExtChainRssiValid)
        std::memcpy(rx.rssiExt, status.rssiExt, sizeof(rx.rssiExt));
}

// Compares type and subtype together; a frame too short for the frame control field is not a probe
// request.
bool isProbeRequest(std::span<const uint8_t> frame)
{
    ByteReader r{frame};
    constexpr uint16_t typeSubtypeMask = 0x00fc;
    constexpr uint16_t probeRequest = 0x0040;
    const uint16_t fc = r.le16();
    return r.ok() && (fc & typeSubtypeMask) == probeRequest;
}

// Frees the whole chain, so the caller must return at once and not touch the frame again.
int dropFrame(WLAN_DEV_INFO& adapter, NBUF_DESC* frame)
{
    osNbufChainFree(adapter, frame);
    return -1;
}
} // namespace

// Takes ownership of the frame on every path: it is freed with -1, or handed on to the management
// path, the aggregate code or rxProcessFrame. Lengths and the key index are filled in first,
// because the later steps work from them.
int devCbRxIndicate(DevGlueHandle* glue, NBUF_DESC* frame, ZelRxStatus* status, uint32_t keyIndex)
{
    WLAN_DEV_INFO& adapter = *glue->adapter;
    BSSDESCR* bss = wlanCurrentBss(adapter);
    const std::span<const uint8_t> bytes{frame->data, nbuf::segLen(*frame)};
    rxFieldsFill(*frame, *status, bss);
    frame->rxKeyCacheIndex = static_cast<uint16_t>(
        glueRxKeyIndex(keyIndex, bytes, keyTableSlotCount(adapter), adapterSlotHasKey, &adapter));

    if (rxFrameFilter(adapter, frame) != 0)
        return dropFrame(adapter, frame);

    // In an independent BSS a probe request goes straight to the management path, with no sender
    // lookup.
    if (bss && wlanBssType(*bss) == BssType::Independent && isProbeRequest(bytes)) {
        // Header and FCS at the least; the FCS goes before the management path.
        constexpr uint32_t fcsLength = 4;
        constexpr uint32_t shortestProbeRequest = 24 + fcsLength;
        // Both lengths must reach 28 bytes: a long chain whose first segment is shorter than that
        // is dropped too.
        if (frame->totalLen < shortestProbeRequest || nbuf::segLen(*frame) < shortestProbeRequest)
            return dropFrame(adapter, frame);
        frame->totalLen -= fcsLength;
        if (!nbuf::hasMore(*frame))
            nbuf::setSegLen(*frame, nbuf::segLen(*frame) - fcsLength);
        wlanRecvMgtFrame(adapter, frame);
        return 0;
    }

    SIB* node = nullptr;
    if (rxGetSourceSib(adapter, frame, &node) != 0)
        return dropFrame(adapter, frame);
    ZelNode* devNode = glueDevNode(node);
    if (devNode) {
        uint32_t kept = 0;
        const int result = ops(glue).zel_ampdu_input_op(glue->device, devNode,
                                                        wlanHtAggrAllowed(adapter, node) ? 1 : 0, frame, status, &kept);
        // A value of 1 means the aggregate code has kept the frame, which must not be used here
        // any more.
        if (kept == 1)
            return result;
    }
    frame->srcNode = node;
    return rxProcessFrame(adapter, frame);
}

// The device already names the sender, so the filter and the lookup of devCbRxIndicate are not
// repeated.
int devCbRxSubframe(SIB* node, NBUF_DESC* frame, uint32_t)
{
    frame->srcNode = node;
    return rxProcessFrame(*frame->adapter, frame);
}

// Answers 1 only for an HT-capable device whose channel width state is 20/40.
uint32_t devCbChWidthQuery(DevGlueHandle* glue)
{
    if (ops(glue).zel_has_capability(glue->device, devCapHtMac) == 0)
        return 0;
    uint32_t cwm[4] = {};
    cwm_gethwstate(*glue->adapter, cwm);
    return static_cast<ChannelWidth>(cwm[0]) == ChannelWidth::Width2040 ? 1 : 0;
}

// In an independent BSS the station's own node takes its rates from the BSS before being sent
// down; otherwise the node is looked up by BSSID. Nothing happens if that node does not exist.
void devCbBssNodeUpdate(DevGlueHandle* glue, uint32_t)
{
    WLAN_DEV_INFO& adapter = *glue->adapter;
    const BSSDESCR* bss = wlanCurrentBss(adapter);
    if (!bss)
        return;
    if (config(glue).bssType == static_cast<uint32_t>(BssType::Independent)) {
        if (adapter.pOwnSib) {
            wlanSibRatesFromBss(*adapter.pOwnSib, *bss);
            devCbNodeRateInfo(glue, adapter.pOwnSib, 1);
        }
        return;
    }
    if (const uint8_t* bssid = wlanBssId(*bss))
        if (SIB* node = wlanSibFind(adapter, bssid))
            devCbNodeRateInfo(glue, node, 1);
}

// Computes the flags from its inputs alone. Without HT on both the device and the channel the
// result is 0, whatever the node supports.
uint32_t glueNodeRateFlags(const GlueNodeRateInputs& in)
{
    namespace nf = noderate;
    if (!in.htCapable || !in.htChannel)
        return 0;
    constexpr uint16_t sgi20 = 1u << 5;
    constexpr uint16_t sgi40 = 1u << 6;
    constexpr unsigned rxStbcShift = 8;
    constexpr uint16_t rxStbcMask = 0x3;
    uint32_t flags = 0;
    if (in.node.ht)
        flags |= nf::Ht;
    // Two streams need more than one transmit chain as well: mask 0x5 qualifies, 0x1 does not.
    if (in.node.twoStreams && std::popcount(in.txChainMask) > 1)
        flags |= nf::DualStream;
    // Each width has its own capability bit, and only the 20 MHz case also depends on the local
    // setting.
    if (in.channel40 ? (in.node.htCap & sgi40) : (in.sgi20Enabled && (in.node.htCap & sgi20)))
        flags |= nf::ShortGi;
    if (in.node.width40 && in.local40)
        flags |= nf::Width40;
    // Carries over the two-bit receive STBC stream count: capability 0x0120 yields 1.
    flags |= ((in.node.htCap >> rxStbcShift) & rxStbcMask) << nf::RxStbcShift;
    if (in.stbcEnabled)
        flags |= nf::Stbc;
    return flags;
}

void devCbNodeRateInfo(DevGlueHandle* glue, SIB* node, uint32_t newNode)
{
    if (!node)
        return;
    DevNodeHandle* handle = node->devNode;
    if (!handle)
        return;
    WLAN_DEV_INFO& adapter = *glue->adapter;
    const Flags<ChanFlag> channelFlags = currentChannelFlags(adapter);
    GlueNodeRateInputs in{};
    in.htCapable = ops(glue).zel_has_capability(glue->device, devCapHtMac) != 0;
    in.htChannel = staChanIsHt(channelFlags);
    // The other inputs matter only for HT, so the device is not queried when the flags will be 0
    // anyway.
    if (in.htCapable && in.htChannel) {
        in.node = GlueNodeHt{.ht = node->htNode != 0, .twoStreams = node->twoStream != 0,
                             .htCap = node->htCapInfo, .width40 = node->chanWidth40 != 0};
        constexpr uint32_t txChainMaskParam = 1;
        uint32_t mask = 0;
        if (ops(glue).zel_get_config_param(glue->device, txChainMaskParam, &mask) == NDIS_STATUS_SUCCESS)
            in.txChainMask = static_cast<uint8_t>(mask);
        in.channel40 = channelFlags.any(ChanFlag::Ht40Allowed);
        in.sgi20Enabled = config(glue).sgi20Capable != 0;
        in.local40 = zel_cwm_getlocalchwidth(adapter) == ChannelWidth::Width2040;
        in.stbcEnabled = (config(glue).stbcEnable & 0xff) != 0;
    }
    // The device's record holds no more MCS indices than the legacy table.
    if (handle->htCount > devNodeLegacyRates)
        handle->htCount = devNodeLegacyRates;
    // Sent even with flags of 0, so a node on a legacy channel is updated too. The counts go by
    // address, which is why the limit above must be applied first.
    ops(glue).zel_node_wmi_update(glue->device, handle->node, newNode, glueNodeRateFlags(in), &handle->legacyCount,
                                  &handle->htCount);
}

void devCbPause(DevGlueHandle* glue) { usbTxPause(*glue->adapter); }

// Events 3 and 4 switch one power source on and off, and event 5 switches off a second one. Other
// events are ignored.
void devCbPowerState(DevGlueHandle* glue, uint32_t event)
{
    constexpr uint32_t coexSource = 6;
    constexpr uint32_t coexScanSource = 7;
    const auto enable = static_cast<uint32_t>(PowerSourceValue::ENABLE);
    const auto disable = static_cast<uint32_t>(PowerSourceValue::DISABLE);
    WLAN_DEV_INFO& adapter = *glue->adapter;
    switch (event) {
    case 3: powerSet(adapter, coexSource, enable, 1, nullptr); break;
    case 4: powerSet(adapter, coexSource, disable, 1, nullptr); break;
    case 5: powerSet(adapter, coexScanSource, disable, 1, nullptr); break;
    default: break;
    }
}

// Returns true when a poll is to be sent now. Three nonzero calls in a row are held back and the
// fourth goes through, unless a poll is pending, which lets the call through at once. A zero value
// changes nothing.
bool gluePsPollStep(PsPollPacing& pacing, uint32_t value)
{
    constexpr uint8_t heldBack = 3;
    if (value == 0)
        return false;
    // Stored before the pacing test, so the latest value is kept even when the poll is held back.
    pacing.word = value;
    if (!pacing.pending && pacing.counter < heldBack) {
        ++pacing.counter;
        return false;
    }
    pacing.counter = 0;
    pacing.pending = 0;
    pacing.failed = 0;
    return true;
}

void devCbPsPoll(DevGlueHandle* glue, uint32_t value)
{
    if (gluePsPollStep(glue->adapter->devState.psPoll, value))
        powerSendPsPoll(*glue->adapter);
}

// Entries must stay in the order of the struct's fields, as designated initialisers require, and
// that order is the slot numbering the device relies on.
const DevUpcallTable devUpcallTable = {
    .rxFilterFlags = devCbRxFilterFlags,
    .mcastListChanged = mcastListChanged,
    .channelListSetup = devCbChannelListSetup,
    .txPowerUpdate = devCbTxPowerUpdate,
    .beaconConfigGet = devCbBeaconConfigGet,
    .beaconGet = devCbBeaconGet,
    .beaconUpdate = devCbBeaconUpdate,
    .beaconMiss = devCbBeaconMiss,
    .timNotify = devCbTimNotify,
    .sendBar = devCbSendBar,
    .txDoneNotify = txDoneNotify,
    .txComplete = devCbTxComplete,
    .txStatusRssi = devCbTxStatusRssi,
    .rxIndicate = devCbRxIndicate,
    .rxSubframe = devCbRxSubframe,
    .chWidthQuery = devCbChWidthQuery,
    .empty16 = nullptr,
    .empty17 = nullptr,
    .empty18 = nullptr,
    .empty19 = nullptr,
    .empty20 = nullptr,
    .empty21 = nullptr,
    .rateTablesChanged = rateTablesChanged,
    .rateChanged = rateChanged,
    .bssNodeUpdate = devCbBssNodeUpdate,
    .nodeRateInfo = devCbNodeRateInfo,
    .queueDrained = queueDrained,
    .resume = devCbResume,
    .pause = devCbPause,
    .powerState = devCbPowerState,
    .psPoll = devCbPsPoll,
};

} // namespace zel
