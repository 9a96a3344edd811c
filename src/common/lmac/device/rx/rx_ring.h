#pragma once
// The device's own receive ring: receive buffers linked for the hardware, the
// loop that takes completed ones and the return of buffers. The host-target road
// replaces the ring's initialisation (device operation 46) and feeds frames
// through its tasklet instead; the ring's buffer size, cleanup and chain-mask
// evaluation serve both.
//
// PASSIVE_LEVEL or the common thread. The list, the receive link and the buffers'
// status bits belong to the buffer-list lock, which is dropped before a frame goes up.

#include <cstdint>

#include "base/lock.h"
#include "common/lmac/device/core/descdma.h"
#include "common/lmac/device/rx/htc_rx.h"

namespace zel {

struct ZelDevice;
struct NBUF_DESC;
struct ZelRxStatus;

// Status bits of a receive buffer (zel_buf::filled).
namespace rxbuf {
inline constexpr uint32_t Processed = 0x1;
inline constexpr uint32_t Holding = 0x2;   // completed, still the hardware's link
inline constexpr uint32_t Returned = 0x4;  // may go back to the hardware
} // namespace rxbuf

// Chain-mask evaluation: which receive chains to keep by their RSSI.
struct RxChainEval {
    uint8_t mode;          // 0, 1 or 2: the reference chain; other values keep the mask
    uint8_t minRssi;       // the reference chain below this: no decision (0)
    uint8_t maxDifference; // a chain this much weaker than the reference is dropped
};

// Any IRQL; pure. The chain mask to keep, or 0 for no decision.
uint8_t rxChainMaskEvaluate(const RxChainEval& eval, const uint8_t (&rssi)[3], uint8_t currentMask);

// What the receive completion counts for the current wireless mode.
struct ZelRxModeStats {
    uint64_t continued;  // frames that went on into the next buffer
    uint64_t errors;
    uint64_t crcErrors;
    uint64_t status04Errors;
    uint64_t phyErrors;
    uint64_t decryptErrors;
    uint64_t micErrors;
    uint64_t otherErrors;
    uint64_t phyErrorsByCode[rxPhyErrorCodes];
};

inline constexpr unsigned rxAntennas = 8;
inline constexpr unsigned rxModeCount = 11;  // by devModeIndex, the modes of a channel

// The RSSI of the last frame, and frames and bytes taken.
struct ZelRxCounters {
    int8_t rssi;
    int8_t rssiCtl[3];
    int8_t rssiExt[3];
    uint32_t antennaFrames[rxAntennas];
    uint64_t bytes;
    uint64_t frames;
    ZelRxModeStats mode[rxModeCount];
};

struct ZelRxRing {
    zel_descdma area;          // "rx"; its block is null when none
    zel_buf_list buffers;      // in hardware order
    uint32_t* link;            // link word of the last descriptor given to the hardware
    SpinLock listLock;
    uint8_t noStationBeacons;  // the interface attach asks for beacons outside station mode
    uint8_t otherAntennaCount;
    uint8_t chainMask;
    RxChainEval chainEval[2];  // by the device state bit that selects the pair
    uint8_t chainEvalWanted;
    uint8_t chainEvalPending;  // the next frames decide the receive chain mask
    ZelRxCounters counters;
};

// Device operation 46 before the host-target attach. 0, NDIS_STATUS_RESOURCES
// when a network buffer is missing, or the descriptor area's failure; on failure
// everything is freed.
uint32_t zel_rx_init(ZelDevice* device, uint32_t count);
// Device operation 47: frees the network buffers and the descriptor area.
void zel_rx_cleanup(ZelDevice* device);
void zel_rx_buf_link(ZelDevice* device, zel_buf* buffer);
// Device operation 49.
void zel_rx_buf_return(ZelDevice* device, NBUF_DESC* frame);
uint8_t zel_rx_chainmask_eval(ZelDevice* device, const uint8_t (&rssi)[3]);

} // namespace zel
