#pragma once
// Rate control: the transmit rates of each frame sent to a known node, learnt from
// each transmit completion. One of two algorithms serves a device for its whole
// life, chosen by the HAL's family: the older family uses the legacy algorithm,
// the qn3300 family the 11n one.
//
// Rate control keeps no lock and never waits. Its callers serialise it: rate finds
// come from the transmit path, updates from transmit completion, and the vap and
// node operations from the station's threads, all inside the device's wake bracket.

#include <cstdint>

#include "common/lmac/device/rate/rate_table.h"
#include "common/lmac/device/tx/tx_control.h"

namespace zel {

struct ZelDevice;
struct ZelVap;
struct ZelNode;

// Tag of rate control's allocations; reads "ratM" in a pool dump. Freed with their size.
inline constexpr uint32_t rateCtrlTag = 'r' | ('a' << 8) | ('t' << 16) | (uint32_t{'M'} << 24);

enum class RcFamily : uint8_t { None, Legacy, Ht };

struct RateCtrlDevice {
    RcFamily family;
    const RcLegacyTable* legacy[rcModeCount];   // the older family's table of each mode
    const Rc11nTable* ht[rcModeCount];          // the qn3300 family's
    int32_t fixedRow;                           // of the current table; -1 none
    uint32_t highestTrigLevel;                  // HAL capability 35
    ZelDevice* device;
};
inline constexpr int32_t rcNoFixedRow = -1;

struct RateCtrlVap {
    const RcLegacyTable* legacyTable;   // the table of the current mode; null until set up
    const Rc11nTable* htTable;
    RateCtrlDevice* device;
    ZelVap* vap;
};

struct RcRowState {
    int8_t rssiThreshold;
    uint8_t per;          // packet-error rate, percent
};

// The node's capability word as the 11n algorithm keeps it.
namespace rccap {
inline constexpr uint16_t DualStream = 0x1;
inline constexpr uint16_t Width40 = 0x2;
inline constexpr uint16_t ShortGi = 0x4;
inline constexpr uint16_t Ht = 0x8;
inline constexpr uint16_t RxStbc = 0x30;        // kept from the given bits 6-7
inline constexpr uint16_t NoHt20Mcs15 = 0x100;
} // namespace rccap

// The capability word the station computes for a node (upcall slot 25).
namespace nodecap {
inline constexpr uint32_t Kept = 0x10f;          // dual stream, 40 MHz, short GI, HT, no HT20 MCS 15
inline constexpr uint32_t RxStbc = 0xc0;
inline constexpr unsigned RxStbcShift = 6;
inline constexpr unsigned KeptStbcShift = 4;
} // namespace nodecap

// Stream flags of an 11n node.
namespace rcstream {
inline constexpr uint8_t SingleStream = 0x1;
inline constexpr uint8_t Stbc = 0x6;
inline constexpr unsigned StbcShift = 1;
} // namespace rcstream

inline constexpr uint8_t rcNode40MHz = 2;

// One per device-layer node. One layout serves both algorithms.
struct RateCtrlNode {
    RcRowState rows[rcRowMax];
    int8_t ackRssi;              // of the newest acknowledgement
    int8_t effectiveRssi;        // what the last rate find used
    int8_t ackRssi2;             // the one before the newest
    int8_t ackRssi3;
    uint32_t rssiSampleCount;    // samples summed for lowering a threshold
    uint32_t rssiSampleRow;
    int32_t rssiSampleSum;
    uint32_t validMask;          // legacy: bit per valid row
    uint8_t rateLimit;           // highest valid row + 1
    uint8_t probeRow;            // 11n: row being probed; 0 none
    uint8_t antennaRun;          // legacy
    uint32_t ackRssiTimeMs;
    uint32_t thresholdAgingMs;
    uint32_t probeTimeMs;        // 11n
    uint8_t lastRaisedRow;       // legacy
    uint8_t cleanSuccesses;      // 11n: sent at the ceiling without retry since the last probe
    uint8_t doubleWish;          // legacy
    uint8_t doubleRun;           // legacy
    uint8_t validCount;
    uint8_t doubleCount;         // legacy
    uint8_t validList[rcRowMax]; // legacy: ascending rows; 11n: by kbps
    uint32_t perDecayMs;
    uint8_t phyCounts[rcPhyCount];            // 11n, while the valid list is built
    uint8_t phyLists[rcPhyCount][rcRowMax];
    uint8_t node40;              // 11n: rcNode40MHz or 0
    uint8_t ceiling;             // 11n: a row
    uint16_t capabilities;       // 11n: rccap
    uint8_t lastAckAntenna;      // legacy
    uint8_t streamFlags;         // 11n: rcstream
    RateCtrlDevice* device;
    RateCtrlVap* vap;
};

// The rate series handed to the transmit path, four per frame.
using zel_rate_series = zel_rate_series_entry;
namespace rcseries {
inline constexpr uint8_t DualStream = 0x01;
inline constexpr uint8_t Width40 = 0x02;
inline constexpr uint8_t ShortGi = 0x04;
inline constexpr uint8_t RtsCts = 0x10;
inline constexpr uint8_t Stbc = 0x20;
} // namespace rcseries

// Flags of a rate find.
namespace rcfind {
inline constexpr uint32_t ProbeAllowed = 0x1;
inline constexpr uint32_t LastToLowest = 0x2;
} // namespace rcfind

// What rate control reads of a frame's transmit status (the HAL's completion
// record of the frame or of an aggregate's last subframe).
struct RateTxStatus {
    uint8_t status;          // rctx bits; 0 acknowledged
    uint8_t rateCode;        // of the final series
    uint8_t finalIndex;      // final series 0-3
    int8_t ackRssi;
    uint8_t longRetries;
    uint8_t antenna;
    uint8_t flags;           // rctxflag bits
};
namespace rctx {
inline constexpr uint8_t ExcessiveRetries = 0x01;
inline constexpr uint8_t Filtered = 0x02;
inline constexpr uint8_t FifoUnderrun = 0x04;
} // namespace rctx
namespace rctxflag {
inline constexpr uint8_t DataUnderrun = 0x08;
inline constexpr uint8_t DelimiterUnderrun = 0x10;
} // namespace rctxflag

// The packet log's view of a rate find and of a rate update.
struct RcFindLogRequest {
    const RateCtrlNode* node;
    uint8_t row;
    uint8_t rateCode;
    uint8_t rssiReduction;
    uint8_t probe;
    uint8_t dynamicDoubleRate;
    uint8_t doubleRateChannel;
    uint8_t priorityClass;
};
struct RcUpdateLogRequest {
    const RateCtrlNode* node;
    uint8_t doubleRateChannel;
    uint8_t dynamicDoubleRate;
    uint8_t row;
    uint8_t rateCode;
    uint8_t status;
    uint8_t tries;
    uint8_t ackRssi;
    uint8_t priorityClass;
};

// Statuses of one series' update.
enum class RcUpdate : uint8_t { Success = 0, Failure = 1, Exhausted = 2 };

// PASSIVE_LEVEL, at device attach and detach.
// The index maps of the rate tables are built with the tables; nothing is left to do.
void zel_rate_tables_init(ZelDevice* device);
// The rate-control device object for the device's HAL, or null.
RateCtrlDevice* zel_rate_attach(ZelDevice* device);
// Null is ignored.
void zel_rate_detach(RateCtrlDevice* rate);

// Device operation: the packet-error rate, percent, at a rate for a node.
uint8_t zel_rate_get_per(ZelDevice* device, ZelNode* node, uint32_t rateKbps);

// The interface and node objects of rate control. PASSIVE_LEVEL, on the station's
// threads.
// The vap's rate-control object, or null.
RateCtrlVap* zel_rate_create_vap(ZelDevice* device, ZelVap* vap);
void zel_rate_free_vap(ZelDevice* device, RateCtrlVap* rate);
// Table and fixed rate for the vap; with `up` set the station is asked to pass the
// BSS node's rates down again.
void zel_rate_setup(ZelDevice* device, ZelVap* vap, uint32_t up);
// The node's rate-control state, allocated from the vap's object and initialised; null on failure.
RateCtrlNode* zel_rate_node_alloc(ZelDevice* device, RateCtrlVap* rate, ZelNode* node);
void zel_rate_node_free(ZelDevice* device, RateCtrlNode* rate);
// A node's rates after an association (nothing while `newNode` is 0). The rate sets
// are counted byte strings; null stands for an empty set.
void zel_rate_newassoc(ZelDevice* device, ZelNode* node, uint32_t newNode, uint32_t capabilities,
                       const uint8_t* legacyRates, const uint8_t* htRates);
// A peer's spatial-multiplexing power save changed (access-point mode): the
// station recomputes the node's capabilities and passes its rates down again.
void zel_rate_sm_pwrsave(ZelDevice* device, ZelNode* node, uint32_t mode);

// The transmit path and transmit completion, serialised by the device's transmit
// code. Neither allocates nor waits.
// Fills the four series of one frame; `probe` (may be null) says whether series 0 probes.
void zel_rate_findrate(ZelDevice* device, ZelNode* node, uint32_t shortPreamble, uint32_t frameLength,
                       uint32_t totalTries, uint32_t findFlags, uint32_t priorityClass,
                       zel_rate_series (&series)[rcSeriesMax], uint32_t* probe, uint32_t lowest);
// Learns from one completed frame or aggregate sent with `series`.
void zel_rate_tx_complete(ZelDevice* device, ZelNode* node, const RateTxStatus& status,
                          const zel_rate_series (&series)[rcSeriesMax], uint32_t priorityClass, uint32_t frameCount,
                          uint32_t unackedCount);
// The first row of the node's current table with this 802.11 rate (basic bit
// ignored); 0 when none has it.
uint8_t zel_rate_index_by_dot11rate(ZelDevice* device, ZelNode* node, uint8_t dot11Rate);

} // namespace zel
