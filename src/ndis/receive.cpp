// The hand-off of received Ethernet frames to NDIS: the packet filter, the
// counters, and one indication per received 802.11 frame. A frame goes up in the
// buffer it arrived in, wrapped and not copied; NDIS gives it back through the
// return-packet handler.

#include <cstring>

#include "base/atomic.h"
#include "ndis/adapter.h"
#include "ndis/os/packets.h"
#include "ndis/receive.h"
#include "security/ccx/iapp.h"
#include "wlan/data/nbuf_queue.h"
#include "wlan/data/rx_frame.h"
#include "wlan/node/sib.h"
#include "wlan/power/rx_chain.h"
#include "wlan/scan/bss_descr.h"

namespace zel {

namespace {

constexpr uint32_t filterDirected = 0x01;
constexpr uint32_t filterMulticast = 0x02;
constexpr uint32_t filterAllMulticast = 0x04;
constexpr uint32_t filterBroadcast = 0x08;
constexpr uint32_t filterPromiscuous = 0x20;
constexpr uint32_t fenixQzSourceRewrite = 0x40;
constexpr uint8_t broadcastFirstByte = 0xFF;

// While NDIS holds this many of the receive buffers, frames are indicated for
// copying and come straight back, so that receiving never runs dry.
constexpr uint32_t heldBuffersMax = receiveDescCount / 2;

void countOwn(WLAN_DEV_INFO& adapter, size_t word, uint32_t amount = 1)
{
    if (adapter.pOwnSib != nullptr)
        rxCount(adapter.pOwnSib->stats, word, amount);
}

constexpr size_t etherTypeOffset = 12;
constexpr uint16_t etherTypeEapol = 0x888E;

bool isEapol(const NBUF_DESC& frame)
{
    return (frame.data[etherTypeOffset] << 8 | frame.data[etherTypeOffset + 1]) == etherTypeEapol;
}

// Applies the packet filter to the destination; false frees the frame.
bool passesFilter(WLAN_DEV_INFO& adapter, NBUF_DESC& frame)
{
    const uint32_t filter = adapter.packetFilter;
    uint8_t* const destination = frame.data;
    if (destination[0] == broadcastFirstByte) {
        if (!(filter & filterBroadcast))
            return false;
        countOwn(adapter, rxstat::broadcast);
        return true;
    }
    if (group(destination)) {
        if (!(filter & (filterMulticast | filterAllMulticast)) || !osMulticastMatch(adapter, destination))
            return false;
        countOwn(adapter, rxstat::multicast);
        return true;
    }
    if (!(filter & filterDirected))
        return false;
    if (!rxSameMac(destination, adapter.activeConfig.macAddr) && !(filter & filterPromiscuous))
        return false;
    // A Qz partner's frames reach the host as its base BSS's.
    const BSSDESCR* own = adapter.pOwnBss;
    uint8_t* const source = frame.data + dot11::addressLength;
    if ((adapter.activeConfig.fenix & fenixQzSourceRewrite) && own != nullptr &&
        rxSameMac(source, own->qzBssid))
        std::memcpy(source, own->qzBaseBssid, dot11::addressLength);
    countOwn(adapter, rxstat::directed);
    return true;
}

// A frame under the Cisco SNAP header also goes to the CCX client, which sees it
// with the SNAP protocol id in the length field and its data behind the SNAP
// header; it is put back as it was, and the host gets it like any other.
void iappHandOff(WLAN_DEV_INFO& adapter, NBUF_DESC& frame)
{
    constexpr uint32_t typeOffset = 2 * dot11::addressLength;
    constexpr uint32_t snapOffset = ethernetHeaderSize;
    constexpr uint32_t protocolOffset = snapOffset + 6;
    constexpr uint32_t hidden = ethernetHeaderSize + iapp::snapLength;
    constexpr uint16_t lengthMax = 1500;
    constexpr uint8_t ciscoSnap[6] = {0xAA, 0xAA, 0x03, 0x00, 0x40, 0x96};
    uint8_t* const ethernet = frame.data;
    const uint32_t segment = nbuf::segLen(frame);
    if (segment < hidden || frame.totalLen < hidden)
        return;
    if ((ethernet[typeOffset] << 8 | ethernet[typeOffset + 1]) > lengthMax ||
        std::memcmp(ethernet + snapOffset, ciscoSnap, sizeof(ciscoSnap)) != 0)
        return;
    const uint8_t typeLength[2] = {ethernet[typeOffset], ethernet[typeOffset + 1]};
    ethernet[typeOffset] = ethernet[protocolOffset];
    ethernet[typeOffset + 1] = ethernet[protocolOffset + 1];
    frame.data += hidden;
    frame.totalLen -= hidden;
    nbuf::setSegLen(frame, segment - hidden);
    ccxIappRx(adapter, frame, ethernet);
    frame.data = ethernet;
    frame.totalLen += hidden;
    nbuf::setSegLen(frame, segment);
    ethernet[typeOffset] = typeLength[0];
    ethernet[typeOffset + 1] = typeLength[1];
}

} // namespace

void rxEnable(WLAN_DEV_INFO& adapter) { atomicStore(adapter.rxBlocked, uint8_t{0}); }
void rxDisable(WLAN_DEV_INFO& adapter) { atomicStore(adapter.rxBlocked, uint8_t{1}); }

bool osMulticastMatch(const WLAN_DEV_INFO& adapter, const uint8_t* address)
{
    if (adapter.packetFilter & filterAllMulticast)
        return true;
    const uint32_t count = adapter.mcastCount < multicastListCapacity ? adapter.mcastCount : multicastListCapacity;
    for (uint32_t i = 0; i < count; ++i)
        if (rxSameMac(adapter.mcastList + i * macAddressLength, address))
            return true;
    return false;
}

void rxQueueNdisPacket(WLAN_DEV_INFO& adapter, NBUF_DESC* chain)
{
    if (chain->totalLen <= ethernetHeaderSize || nbuf::segLen(*chain) < ethernetHeaderSize) {
        osNbufChainFree(adapter, chain);
        return;
    }
    countOwn(adapter, rxstat::bytes, chain->totalLen);
    // The driver's own LEAP client answers the access point's EAP; the packet
    // filter governs only what goes up to NDIS.
    const WLAN_CONFIG& active = adapter.activeConfig;
    if (active.leapEnabled && active.leapCredsFromOid && isEapol(*chain)) {
        leapRx(adapter, chain);
        return;
    }

    if (!passesFilter(adapter, *chain)) {
        osNbufChainFree(adapter, chain);
        return;
    }
    iappHandOff(adapter, *chain);
    RX_STATE& rx = adapter.rx;
    if (rx.batchCount == rxBatchCapacity) {
        countOwn(adapter, rxstat::batchDrops);
        osNbufChainFree(adapter, chain);
        return;
    }
    NDIS_PACKET* packet = osNbufToPacket(adapter, chain);
    if (packet == nullptr) {
        osNbufChainFree(adapter, chain);
        return;
    }
    NDIS_SET_PACKET_STATUS(packet, NDIS_STATUS_SUCCESS);
    rx.batch[rx.batchCount++] = packet;
    smpsFramesSeen(adapter, 1);
}

void rxIndicateBatch(WLAN_DEV_INFO& adapter)
{
    RX_STATE& rx = adapter.rx;
    const uint32_t count = rx.batchCount;
    rx.batchCount = 0;
    if (count == 0)
        return;
    OS_DEV_INFO* os = adapter.pOsDevInfo;
    if (os == nullptr || os->miniportAdapterHandle == nullptr) {
        for (uint32_t i = 0; i < count; ++i)
            osFreePacket(adapter, rx.batch[i]);
        return;
    }
    // NDIS may keep the packets; it copies them only when the buffers run short.
    const bool copy = atomicLoad(adapter.packetsHeld) + count > heldBuffersMax;
    if (copy) {
        for (uint32_t i = 0; i < count; ++i)
            NDIS_SET_PACKET_STATUS(rx.batch[i], NDIS_STATUS_RESOURCES);
    } else {
        atomicAdd(adapter.packetsHeld, count);
    }
    NdisMIndicateReceivePacket(os->miniportAdapterHandle, rx.batch, count);
    if (copy)
        for (uint32_t i = 0; i < count; ++i)
            osFreePacket(adapter, rx.batch[i]);
}

} // namespace zel
