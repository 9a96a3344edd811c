#include "ndis/os/packets.h"

#include <cstring>

#include "base/atomic.h"
#include "base/rules.h"
#include "ndis/adapter.h"
#include "ndis/os/buffer_pool.h"
#include "ndis/os/nbuf.h"
#include "ndis/os/os_memory.h"
#include "wlan/data/nbuf_queue.h"

namespace zel {

namespace {

constexpr uint32_t userPriorityShift = 4;
constexpr uint32_t userPriorityMask = 7;

uintptr_t packetTag(NDIS_PACKET* packet)
{
    uintptr_t tag = 0;
    std::memcpy(&tag, packet->MiniportReserved, sizeof(tag));
    return tag;
}

void setPacketTag(NDIS_PACKET* packet, uintptr_t tag) { std::memcpy(packet->MiniportReserved, &tag, sizeof(tag)); }

void freePacketBuffers(NDIS_PACKET* packet)
{
    for (;;) {
        NDIS_BUFFER* buffer = nullptr;
        NdisUnchainBufferAtFront(packet, &buffer);
        if (!buffer)
            return;
        NdisFreeBuffer(buffer);
    }
}

} // namespace

void osQueryPacket(NDIS_PACKET* packet, UINT* physicalCount, UINT* bufferCount, NDIS_BUFFER** firstBuffer,
                   UINT* totalLength)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    NdisQueryPacket(packet, physicalCount, bufferCount, firstBuffer, totalLength);
}

uint32_t ndisPacketPriority(NDIS_PACKET* packet)
{
    NDIS_PACKET_8021Q_INFO info;
    info.Value = NDIS_PER_PACKET_INFO_FROM_PACKET(packet, Ieee8021QInfo);
    return info.TagHeader.UserPriority;
}

NBUF_DESC* osCopyPacketToNbuf(WLAN_DEV_INFO& adapter, NDIS_PACKET* packet)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    UINT total = 0;
    NDIS_BUFFER* buffer = nullptr;
    osQueryPacket(packet, nullptr, nullptr, &buffer, &total);
    // The copy has room for any Ethernet frame; a longer packet would run past
    // the buffer.
    if (total > ethernetFrameMax) {
        atomicIncrement(adapter.buffers.oversizeDrops);
        return nullptr;
    }

    NBUF_DESC* d = nullptr;
    if (osNbufAlloc(adapter, receiveSegLen, d) != 0)
        return nullptr;
    d->data += sendCopyOffset;
    d->busData += sendCopyOffset;

    uint32_t copied = 0;
    for (; buffer && copied < total; NdisGetNextBuffer(buffer, &buffer)) {
        void* va = nullptr;
        UINT length = 0;
        NdisQueryBufferSafe(buffer, &va, &length, NormalPagePriority);
        if (length == 0)
            continue;
        if (!va) {
            osNbufFree(adapter, d);
            return nullptr;
        }
        const uint32_t n = length < total - copied ? length : total - copied;
        std::memcpy(d->data + copied, va, n);
        copied += n;
    }

    nbuf::setSingle(*d, copied);
    d->mapIndex = nbuf::noMapIndex;
    d->ndisBuffer = nullptr;
    d->ndisPacket = nullptr;
    return d;
}

NDIS_PACKET* osNbufToPacket(WLAN_DEV_INFO& adapter, NBUF_DESC* chain)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    OS_DEV_INFO& os = *adapter.pOsDevInfo;
    NDIS_STATUS status = NDIS_STATUS_SUCCESS;
    NDIS_PACKET* packet = nullptr;
    NdisAllocatePacket(&status, &packet, os.packetPool);
    if (status != NDIS_STATUS_SUCCESS || !packet)
        return nullptr;

    setPacketTag(packet, reinterpret_cast<uintptr_t>(chain));
    chain->ndisPacket = packet;
    NDIS_SET_PACKET_HEADER_SIZE(packet, ethernetHeaderSize);
    if (chain->classWord != 0) {
        NDIS_PACKET_8021Q_INFO info{};
        info.TagHeader.UserPriority = (chain->classWord >> userPriorityShift) & userPriorityMask;
        NDIS_PER_PACKET_INFO_FROM_PACKET(packet, Ieee8021QInfo) = info.Value;
    }

    for (NBUF_DESC* d = chain; d; d = d->next) {
        NDIS_BUFFER* buffer = nullptr;
        NdisAllocateBuffer(&status, &buffer, os.bufferPool, d->data, nbuf::segLen(*d));
        if (status != NDIS_STATUS_SUCCESS || !buffer) {
            // The frame is dropped by the caller; the packet must not keep
            // half a chain.
            freePacketBuffers(packet);
            NdisFreePacket(packet);
            chain->ndisPacket = nullptr;
            return nullptr;
        }
        NdisChainBufferAtBack(packet, buffer);
        if (!nbuf::hasMore(*d))
            break;
    }
    return packet;
}

void osFreePacket(WLAN_DEV_INFO& adapter, NDIS_PACKET* packet)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    const uintptr_t tag = packetTag(packet);
    if (tag == static_cast<uintptr_t>(PacketTag::Nothing))
        return;
    if (tag == static_cast<uintptr_t>(PacketTag::OwnCopy)) {
        NDIS_BUFFER* buffer = nullptr;
        NdisUnchainBufferAtFront(packet, &buffer);
        if (buffer) {
            void* va = nullptr;
            UINT length = 0;
            NdisQueryBufferSafe(buffer, &va, &length, NormalPagePriority);
            osMemFree(va, length);
            NdisFreeBuffer(buffer);
        }
        NdisFreePacket(packet);
        return;
    }
    auto* chain = reinterpret_cast<NBUF_DESC*>(tag);
    freePacketBuffers(packet);
    NdisFreePacket(packet);
    chain->ndisPacket = nullptr;
    osNbufChainFree(adapter, chain);
}

VOID NTAPI zelReturnPacket(NDIS_HANDLE miniportAdapterContext, NDIS_PACKET* packet)
{
    auto& adapter = *static_cast<WLAN_DEV_INFO*>(miniportAdapterContext);
    osFreePacket(adapter, packet);
    atomicDecrement(adapter.packetsHeld);
}

void osIndicateRxFrame(WLAN_DEV_INFO& adapter, uint8_t* data, uint32_t length)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    if (!data)
        return;
    OS_DEV_INFO& os = *adapter.pOsDevInfo;
    NDIS_STATUS status = NDIS_STATUS_SUCCESS;
    NDIS_PACKET* packet = nullptr;
    NdisAllocatePacket(&status, &packet, os.packetPool);
    if (status != NDIS_STATUS_SUCCESS || !packet) {
        osMemFree(data, length);  // the frame was handed over; it must not leak
        return;
    }
    NDIS_BUFFER* buffer = nullptr;
    NdisAllocateBuffer(&status, &buffer, os.bufferPool, data, length);
    if (status != NDIS_STATUS_SUCCESS || !buffer) {
        NdisFreePacket(packet);
        osMemFree(data, length);
        return;
    }
    setPacketTag(packet, static_cast<uintptr_t>(PacketTag::OwnCopy));
    NDIS_SET_PACKET_HEADER_SIZE(packet, ethernetHeaderSize);
    NdisChainBufferAtBack(packet, buffer);
    // With RESOURCES NDIS copies the frame during the call and keeps no reference.
    NDIS_SET_PACKET_STATUS(packet, NDIS_STATUS_RESOURCES);
    NDIS_PACKET* packets[] = {packet};
    NdisMIndicateReceivePacket(os.miniportAdapterHandle, packets, 1);
    osFreePacket(adapter, packet);
}

} // namespace zel
