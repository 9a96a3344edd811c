#pragma once
// Conversions between NDIS packets and driver buffer chains. An outgoing packet
// is copied once into a large driver buffer, so NDIS may have it back at once; a
// received chain is wrapped in an NDIS packet without a copy.
//
// The first word of a packet's MiniportReserved area says what the packet wraps.

#include <cstdint>

#include "platform/ndis.h"

namespace zel {

struct WLAN_DEV_INFO;
struct NBUF_DESC;

enum class PacketTag : uintptr_t { Nothing = 0, OwnCopy = 1 };  // any other value: the chain it wraps

// Longest Ethernet frame the driver sends: 14-byte header and 1,500 bytes.
inline constexpr uint32_t ethernetFrameMax = 1514;
inline constexpr uint32_t ethernetHeaderSize = 14;
// A copied frame starts this far behind the data pointer osNbufAlloc gives,
// leaving room for the 802.11 header and cipher fields.
inline constexpr uint32_t sendCopyOffset = 98;

// Any IRQL up to DISPATCH_LEVEL. The packet's counts, computed once and cached.
void osQueryPacket(NDIS_PACKET* packet, UINT* physicalCount, UINT* bufferCount, NDIS_BUFFER** firstBuffer,
                   UINT* totalLength);
// Up to DISPATCH_LEVEL. A one-segment copy of the packet, with no reference to
// it; null when no buffer is free, a buffer cannot be mapped or the packet is
// longer than an Ethernet frame (counted in oversizeDrops).
NBUF_DESC* osCopyPacketToNbuf(WLAN_DEV_INFO& adapter, NDIS_PACKET* packet);
// Up to DISPATCH_LEVEL. Wraps a received chain; null when the packet or one of
// its NDIS buffers cannot be had (nothing is then left allocated and the chain
// is the caller's again).
NDIS_PACKET* osNbufToPacket(WLAN_DEV_INFO& adapter, NBUF_DESC* chain);
// Up to DISPATCH_LEVEL. Frees the packet and what it wraps.
void osFreePacket(WLAN_DEV_INFO& adapter, NDIS_PACKET* packet);
// The NDIS return-packet handler.
VOID NTAPI zelReturnPacket(NDIS_HANDLE miniportAdapterContext, NDIS_PACKET* packet);
// Up to DISPATCH_LEVEL. Indicates one Ethernet frame held in memory from
// osMemAlloc; NDIS copies it during the call and the frame is freed.
void osIndicateRxFrame(WLAN_DEV_INFO& adapter, uint8_t* data, uint32_t length);

// The packet's 802.1p priority from its per-packet information.
uint32_t ndisPacketPriority(NDIS_PACKET* packet);

} // namespace zel
