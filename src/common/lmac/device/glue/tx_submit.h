#pragma once
// The transmit entry of the glue: one frame chain prepared by the station's data
// path becomes one transmit control record per fragment, each handed to the
// device's transmit operation. Send thread, PASSIVE_LEVEL or DISPATCH_LEVEL, no
// lock held.

#include <cstdint>
#include <span>

#include "base/status.h"
#include "common/lmac/device/tx/tx_control.h"
#include "wlan/keys/key_entry.h"

namespace zel {

struct DevGlueHandle;
struct NBUF_DESC;
struct TX_QUEUE;

// Data-path flags of a frame (NBUF_DESC::pathFlags) that the control fill reads.
namespace txpath {
inline constexpr uint32_t ShortPreambleOff = 0x40;  // no RTS for this frame either
inline constexpr uint32_t AggrCandidate = 0x100;
inline constexpr uint32_t QosData = 0x200;
inline constexpr uint32_t NoRateControl = 0x800000;
inline constexpr uint32_t RaisedKeyIndex = 0x1000000;
inline constexpr uint32_t PowerSaveUnicast = 0x2000000;
} // namespace txpath

// What the control fill needs besides the frame's bytes.
struct TxFillFacts {
    uint32_t pathFlags;
    uint32_t totalLength;
    uint32_t queue;            // hardware queue number
    uint16_t keySlot;          // 0x7fff none
    bool hasKey;
    CipherId cipher;           // of the key record
    bool hasNode;              // the frame names its node
    bool aggrAllowed;          // for that node
    bool shortPreambleBss;     // Barker flag clear and the BSS node allows it
    bool btCoexActive;         // devBtCoexActive answered 1
    uint32_t rtsThreshold;
    uint16_t nextFragmentLength;
};

// Any IRQL; pure. Fills the record from the 802.11 header; -1 for a frame of the
// reserved type. `accessCategoryOne` is set when the frame's access category must
// become 1 (null data and no-rate-control frames).
int txControlFill(std::span<const uint8_t> frame, const TxFillFacts& facts, zel_tx_control& out,
                  bool& accessCategoryOne);

// Send thread. Done; NoMemory when the device turned a fragment away for want of
// resources; Failed for any other failure. After a failure the fragments the device
// never took are freed, and those it took stay with it.
Status devTxStart(DevGlueHandle* glue, TX_QUEUE* queue, NBUF_DESC* chain);
// Send thread. 0, or -1 for a frame of the reserved type.
int devTxControlFill(DevGlueHandle* glue, zel_tx_control* control, NBUF_DESC* frame, TX_QUEUE* queue,
                     uint16_t nextFragmentLength);

} // namespace zel
