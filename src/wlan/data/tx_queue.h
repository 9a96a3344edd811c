#pragma once
// The station's transmit queues: one legacy queue and four access-category queues
// in every BSS context, each served by one device transmit queue, and the lists
// of frames the transmit path holds back for pairing, one per access category in
// the adapter. Also the completion of a sent frame and the programming of the
// device queues' EDCA parameters from the BSS's WMM records.
//
// The lists are locked queues (nbuf_queue.h); the rest is changed on the common
// thread (set-up, tear-down, EDCA) or the send thread (queueing), without a lock.

#include <cstdint>

#include "common/lmac/device/glue/glue.h"
#include "wlan/data/nbuf_queue.h"
#include "wlan/rates/rate_tables.h"

namespace zel {

struct WLAN_DEV_INFO;
struct BSS_CONTEXT;
struct WMM_PARAM_BLOCK;
struct SIB;

// Access categories, as the station and the device number them.
enum class AccessCategory : uint32_t { Bk = 0, Be = 1, Vi = 2, Vo = 3 };

// The QoS modes of a BSS context; a context in any other mode keeps its queues as
// they are.
inline constexpr uint32_t txqQosNone = 0;
inline constexpr uint32_t txqQosWmm = 1;

struct TX_QUEUE {
    NBUF_QUEUE list;
    uint32_t hwQueue;   // the device's transmit queue that serves this one
    NBUF_QUEUE* held;   // frames held back for pairing; none while unlinked
};

// What a BSS context keeps of its queues. The legacy queue and the BK queue share
// the first held list.
struct BSS_TX_QUEUES {
    uint32_t qosMode;  // txqQosNone or txqQosWmm
    TX_QUEUE legacy;
    TX_QUEUE ac[acCount];  // by AccessCategory
};

// What the adapter keeps: the held lists, by AccessCategory.
struct TX_HELD_LISTS {
    NBUF_QUEUE ac[acCount];
};

// Common thread. Sets up the context's queues for its QoS mode (the legacy queue
// always, and the four AC queues with WmmEnabled) and links them to the adapter's
// held lists; 0.
int txqInitAll(BSS_CONTEXT& bss);
// Common thread. Unlinks the context's queues and their held lists; their frames
// must have been drained.
void txqDeinitAll(BSS_CONTEXT& bss);

// Any thread that may complete frames. Completes every frame of an initialised
// list as failed (management frames to the MLME, the others to the adapter with
// `status`), counts it as a transmit error of the own and the destination node,
// and frees it; the list is left empty.
void txqDrainList(BSS_CONTEXT* bss, NBUF_QUEUE& list, uint32_t status);
// The same for the frames a node's power-save queue still holds.
void txqDrainList(BSS_CONTEXT* bss, SIB& node, uint32_t status);
// Drains every queue of the adapter's BSS context and its held list, then every
// node's power-save queue. Radio off, driver stop and channel change.
void txqDrainAll(WLAN_DEV_INFO& adapter, uint32_t status);

// Device transmit queue types of devHwqNumber.
inline constexpr uint32_t txqHwTypeData = 1;    // subtype the access category, 0 without WMM
inline constexpr uint32_t txqHwTypeBeacon = 2;  // subtype 0

// One device queue's EDCA parameters.
struct TxqEdcaEntry {
    uint32_t type;
    uint32_t subtype;
    DevTxqParams params;
};

// What the choice of EDCA parameters depends on, gathered from the context, the
// settings, the own node and the device.
struct TxqEdcaFacts {
    const WMM_PARAM_BLOCK* bssSet;  // the BSS's records
    const WMM_PARAM_BLOCK* beSet;   // where the BE record comes from
    bool wmm;                       // WmmEnabled
    bool fenixBurst;                // the feature mask allows bursting
    bool qz;                        // the context uses the extended-range table
    uint32_t burstTime;
    bool ownNode;                   // the station has its own node
    bool ownQos;                    // ... and it is a QoS node
    bool txopIn1024us;              // the device counts TXOP in 1,024 us units
};

// The device queues to program and their parameters, in programming order: the
// data queues (one without WMM, BK, BE, VI, VO with it), then the beacon queue.
struct TxqEdcaPlan {
    uint32_t count;
    TxqEdcaEntry entries[acCount + 1];
};

// Pure. The plan of txqParamsFromWmm.
TxqEdcaPlan txqEdcaPlan(const TxqEdcaFacts& facts);
// Pure. The data queue alone, as txqParamsSetData programs it.
TxqEdcaEntry txqDataPlan(const TxqEdcaFacts& facts);
// Common thread. The facts for a context.
TxqEdcaFacts txqEdcaFacts(WLAN_DEV_INFO& adapter, const BSS_CONTEXT& bss);

// Common thread; the device commands wait for the target. Programs the device
// queues from the context's WMM records and records their numbers in the
// context's queues; 0, or -1 when the device has no glue or names no queue.
int txqParamsFromWmm(BSS_CONTEXT& bss);
// The same for the adapter's BSS context; -1 without one.
int txqParamsFromWmm(WLAN_DEV_INFO& adapter);
// Common thread. Programs the data queue alone from the BE record; 0 or -1 as above.
int txqParamsSetData(WLAN_DEV_INFO& adapter, BSS_CONTEXT& bss);

// The device layer's transmit-completion thread. The counters of a completed data
// frame on the own node and on the destination node.
void wlanTxCompleteStats(WLAN_DEV_INFO& adapter, NBUF_DESC* frame);

} // namespace zel
