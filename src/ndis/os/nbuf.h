#pragma once
// The driver buffer descriptor. Every frame inside the driver lives in a chain of
// these: one descriptor per segment, linked through `next`, bit 14 of `lenFlags`
// set on every segment but the last. A descriptor is bound to its buffer once, at
// initialise, and returns to the list it came from (`list`) when freed.
//
// The data-path fields belong to the transmit and receive paths, which give them
// their meaning; the buffer layer only resets them when a descriptor is handed out
// or taken back.

#include <cstdint>

#include "ndis/receive_status.h"
#include "platform/ndis.h"

namespace zel {

struct WLAN_DEV_INFO;
struct NBUF_QUEUE;
struct SIB;
struct BSS_CONTEXT;
struct KEY_ENTRY;
struct BSSDESCR;

// Where the transmit-completion upcall reports a sent frame's fate, when the data
// path asked for it.
struct NbufTxContext {
    uint8_t status;   // the device's status byte
    uint32_t result;  // 0 delivered, 1 not delivered, 2 not delivered after every retry
};

// What the receive indication records of a received frame, from the device's
// receive status.
struct NbufRxInfo {
    const BSSDESCR* bss;  // the adapter's current BSS when the frame came in
    uint16_t statusWord;
    uint8_t crcError;
    uint8_t errors;       // the receive status byte: rxstatus bits (ndis/receive_status.h)
    uint32_t timestamp;   // low word of the frame's TSF
    uint8_t rate;         // the device's rate index
    uint8_t width40;
    uint8_t shortGi;
    uint8_t rssi;         // combined
    uint8_t rssiChain[3];
    uint8_t rssiExt[3];
};

struct NBUF_DESC {
    uint32_t totalLen;  // length of the whole frame (head descriptor)
    uint32_t lenFlags;  // segment length, more-segments bit, data-path flags
    NBUF_QUEUE* list;   // where the descriptor goes back to
    NBUF_DESC* next;
    uint8_t* data;
    uint8_t* base;      // the bound buffer, null for a descriptor without one
    uint32_t busData;   // bus-address words; nothing is ever mapped on this bus
    uint32_t busBase;
    WLAN_DEV_INFO* adapter;
    NDIS_PACKET* ndisPacket;  // the packet that wraps this chain, or null
    NDIS_BUFFER* ndisBuffer;
    uint32_t mapIndex;
    uint32_t refCount;  // receive descriptors: 1 while on the receive list

    // Data path.
    SIB* destNode;
    NBUF_DESC* lastSeg;
    NBUF_DESC* chainHead;
    uint32_t keyCacheIndex;
    uint32_t pathFlags;
    uint32_t pathFlags2;
    uint16_t classWord;  // access category in bits 0-3, 802.1D user priority in bits 4-6
    void* completion;     // completion callback and its argument, set by the data path
    void* completionArg;
    const uint8_t* protectionElement;
    SIB* srcNode;
    BSS_CONTEXT* bssContext;
    KEY_ENTRY* key;
    uint32_t timeStampMs;
    uint32_t rxLength;  // received segment length; a sent frame's last segment: its completion status
    uint16_t rxKeyCacheIndex;
    uint8_t rxStatus;    // the receive path's marks: rxmark bits (ndis/receive_status.h)
    void* deviceWord;    // kept for the device layer
    uint16_t frameLen;   // frame length the host-target layers record beside the segment length
    uint32_t clearText;  // send this frame unencrypted (the last message of a pairwise handshake)
    NbufTxContext* txContext;  // none unless the data path set one
    NBUF_DESC* parent;  // a descriptor without a buffer: whose buffer it points into, or none
    NbufRxInfo rx;
};

namespace nbuf {

inline constexpr uint32_t segLenMask = 0x3FFF;
inline constexpr uint32_t moreSegments = 1u << 14;
inline constexpr uint32_t noKeyCacheIndex = 0x7FFF;
inline constexpr uint32_t noMapIndex = 0xFFFFFFFF;
// Flag bits of the data path that survive a reset of the descriptor.
inline constexpr uint32_t pathFlagsKept = (1u << 23) | (7u << 29);
inline constexpr uint32_t pathFlags2Kept = 0xFu << 28;

inline uint32_t segLen(const NBUF_DESC& d) { return d.lenFlags & segLenMask; }
inline bool hasMore(const NBUF_DESC& d) { return (d.lenFlags & moreSegments) != 0; }
inline void setSegLen(NBUF_DESC& d, uint32_t length) { d.lenFlags = (d.lenFlags & ~segLenMask) | (length & segLenMask); }
// One-segment frame of `length` bytes.
inline void setSingle(NBUF_DESC& d, uint32_t length)
{
    d.totalLen = length;
    d.lenFlags = (d.lenFlags & ~(segLenMask | moreSegments)) | (length & segLenMask);
}
inline uint32_t busWord(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

} // namespace nbuf

} // namespace zel
