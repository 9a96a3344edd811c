#pragma once
// What the receive path keeps in the adapter and in each node. Receive tasklet
// only, one frame at a time: nothing here is locked.

#include <cstdint>

#include "base/atomic.h"
#include "platform/ndis.h"

namespace zel {

struct NBUF_DESC;
struct KEY_ENTRY;

inline constexpr uint32_t rxBatchCapacity = 80;
inline constexpr uint32_t rxDefragSlotsMax = 3;
// Largest MSDU a reassembly may produce (IEEE 802.11 9.2.4.7).
inline constexpr uint32_t rxReassembledMax = 2312;

// One frame being reassembled from its fragments. Later fragments join it only
// from the same transmitter, with the same sequence number, key and protection,
// and with the packet number one above the last fragment's.
struct RX_DEFRAG_ENTRY {
    uint8_t inUse;
    uint8_t transmitter[6];
    uint16_t sequence;
    uint16_t lastFragment;
    uint16_t payloadLen;  // behind the header and IV, all fragments so far
    uint16_t headerLen;   // the first fragment's header and IV
    uint32_t startMs;
    NBUF_DESC* chain;
    const KEY_ENTRY* key;
    uint8_t protectedFrame;
    uint64_t lastPn;
};

struct RX_STATE {
    NDIS_PACKET* batch[rxBatchCapacity];  // to be indicated when the frame is done
    uint32_t batchCount;
    RX_DEFRAG_ENTRY defrag[rxDefragSlotsMax];
    uint32_t keyEpoch;     // raised by a rekey or a lost link; atomic
    uint32_t defragEpoch;  // the epoch the reassembly table was filled in
};

// Any thread. A rekey or a lost link: fragments received before it never join
// those received after; the receive path drops them at its next frame.
inline void rxDefragInvalidate(RX_STATE& rx) { atomicIncrement(rx.keyEpoch); }

// What a node keeps of the receive side.
struct SIB_RX_PATH {
    NBUF_DESC* pairPending;  // the first half of a paired frame, awaiting its continuation
    int8_t chainRssi[7];     // own node: per-chain RSSI of the last frame
    uint8_t lastRssi;
    uint8_t lastHtRate;      // own node: rate code of the last HT unicast frame, 0 none
};

} // namespace zel
