#pragma once
// Node entries (SIB): one for every peer the station deals with and one for the
// station itself, from a fixed pool allocated at station start and found by MAC
// address through a 256-bucket hash. The node table changes on the common thread
// only; lookups also come from the send thread. It has no lock of its own.

#include <cstdint>

#include "base/flags.h"
#include "base/status.h"
#include "security/ccx/cckm.h"
#include "security/leap/leap.h"
#include "wlan/data/rx_state.h"
#include "wlan/elements/wmm_element.h"
#include "wlan/keys/negotiation.h"
#include "wlan/keys/node_keys.h"
#include "wlan/node/node_assoc.h"
#include "wlan/node/node_stats.h"
#include "wlan/rates/rate_set.h"

namespace zel {

struct WLAN_DEV_INFO;
struct BSS_CONTEXT;
struct BSSDESCR;
struct DevNodeHandle;
struct NBUF_DESC;
enum class PhyClass : uint16_t;

enum class NodeFlag : uint16_t {
    Authenticated = 1u << 0,
    Associated = 1u << 1,
    Joined = 1u << 4,  // joined or started
    PeerNode = 0x400,  // the access point's node, or a Qz partner
};
ZEL_FLAGS(NodeFlag)

// Bits of the node's state word.
namespace sibstate {
inline constexpr uint16_t Allocated = 1u << 0;
inline constexpr uint16_t Hashed = 1u << 1;
inline constexpr uint16_t Permanent = 1u << 2;  // never evicted or released
} // namespace sibstate

inline constexpr uint32_t sibTidCount = 8;
inline constexpr uint32_t sibAcCount = 4;
inline constexpr uint32_t sibRxSeqWords = 17;
inline constexpr uint16_t keySlotNone = 0x7fff;
inline constexpr uint32_t sibTidSeqNone = 0xffffffff;
inline constexpr uint16_t sibSeqNone = 0xffff;
inline constexpr uint32_t sibCwmInitial = 295;
inline constexpr uint32_t sibElementBufferSize = 255;
inline constexpr uint32_t sibHashBuckets = 256;
inline constexpr uint32_t sibMakerCapIeSize = 11;
inline constexpr uint32_t sibMakerType4IeSize = 12;

// Counters of the receive side kept per node.
struct SIB_RX_BLOCK {
    uint32_t psQueueDrops;  // frames dropped from the power-save queue
    uint32_t counters[7];
};

// Frames held for a sleeping peer.
struct SIB_PS_QUEUE {
    NBUF_DESC* head;
    NBUF_DESC* tail;
    uint32_t depth;
    NBUF_DESC* chain;  // a frame chain waiting to go out
    uint32_t pending;
};

// The link averages the transmit status and the beacons keep, scaled by 128.
inline constexpr int32_t sibNoAckRssi = 0x127;  // no acknowledgement RSSI averaged yet
inline constexpr int32_t sibNoRssi = 295;       // no beacon RSSI averaged yet
struct SibLinkAverages {
    int32_t ackRssi;     // sibNoAckRssi until the first value
    uint32_t rate;       // kb/s x 128; 0 none
    uint32_t lastRate;   // kb/s
    uint8_t lastMcs;
    int32_t beaconRssi;  // the own node's beacon RSSI x 128, sibNoRssi until the first
};
// The MAC statistics of the joined BSS node, filled from the device's blocks.
struct SibMacStats {
    uint32_t frames[2];  // both fed from the same device counter
    uint32_t counters[2];
    uint64_t bytes;
};

inline constexpr uint32_t sibCcxTsElement8Bytes = 15;
inline constexpr uint32_t sibCcxTsElement9Bytes = 9;

struct SIB {
    SIB* next;  // hash chain or free list
    uint16_t state;
    uint8_t mac[6];
    BSS_CONTEXT* bssContext;
    DevNodeHandle* devNode;
    uint32_t peerRole;  // 1 for the node of the BSS the station joined
    uint32_t linkState; // 1 while associated and authorised, as the device reads it
    uint16_t capability;
    Flags<NodeFlag> flags;
    uint32_t operation;  // 0x1000 scan in progress, 0x2000 a join waits for a Probe Response
    uint32_t aid;
    PhyClass phyClass;
    uint32_t spare;
    uint8_t* elementBuffer;  // sibElementBufferSize bytes, freed with the node
    uint16_t keySlots[2];
    uint32_t createdMs;
    uint32_t lastActivityMs;
    uint32_t tidSeq[sibTidCount];
    uint16_t seq;
    uint16_t rxSeqA[sibRxSeqWords];
    uint16_t rxSeqB[sibRxSeqWords];
    SIB_RX_BLOCK rx;
    uint32_t cwmInitial[2];
    uint32_t rxRateKbps;
    RATE_SET rateSet;
    uint32_t txRateKbps;
    SIB_PS_QUEUE psQueue;
    McsSet htMcs;       // supported MCS set
    McsSet htBasicMcs;
    uint32_t txPending[2];  // frames handed to the device and not completed
    NBUF_DESC* pairHeld[sibAcCount];  // the frame held for pairing, by access category
    uint8_t rateSetPushed;
    uint32_t ndisSent;  // own node: packets NDIS handed down  // the device has the node's rate set since its first frame
    uint32_t chipResetCount;  // the own node's: chip resets of the station

    // HT capabilities of the peer.
    uint8_t htNode;
    uint8_t twoStream;
    uint16_t htCapInfo;
    uint16_t maxAmpduLength;  // bytes
    uint8_t minStartSpacing;  // us
    uint8_t chanWidth40;
    uint8_t qosNode;  // the node uses WMM (its association or beacons said so)

    uint8_t makerCaps;  // the capability byte of the node's maker capability element
    // The node's copies of the maker's capability element and type-4 element, whole
    // (id and length first); a length byte of 0 means none.
    uint8_t makerCapIe[sibMakerCapIeSize];
    uint8_t makerType4Ie[sibMakerType4IeSize];
    NODE_STATS stats;

    SIB_KEYS keys;           // the key table's
    SIB_SECURITY security;   // what the security negotiation chose
    // The Cisco client's share.
    SIB_CCKM cckm;          // own node: the key request key and the last reassociation code
    uint8_t ccxMmh;         // own node: the association response granted CMIC
    uint8_t ccxKeyPermute;  // own node: the association response granted CKIP
    LEAP_STATE leap;        // the access point's node: the LEAP exchange with it

    // The MAC management's share.
    uint16_t authAlgorithm;          // of the last exchange: 0 open, 1 shared key, 128 network EAP
    uint16_t listenInterval;
    uint8_t beaconSeen;              // own node: a beacon of the BSS since the last power change
    uint64_t beaconCount;            // own node: beacons received from the station's BSS
    uint64_t beaconTsf;              // the timestamp of the node's last beacon
    uint8_t securityPending;         // own node: keys changed that an independent BSS has yet to install
    uint64_t protectedBcastActions;  // own node: protected action frames to the broadcast address
    uint32_t consTxFailures;         // consecutive frames the peer did not acknowledge
    uint8_t mgtProtection;           // the peer's management frames travel protected (set with its keys)
    uint32_t protectedBcastDeauths;     // own node: protected Deauthentications to the broadcast address
    uint32_t protectedBcastDisassocs;   // own node: protected Disassociations to the broadcast address
    SibLinkAverages link;
    SIB_ASSOC assoc;  // the MAC management's record of the association exchange
    SIB_RX_PATH rxPath;  // the receive path's

    // The action frames' share.
    uint16_t baBufferSize;        // of the peer's last accepted ADDBA response
    uint32_t baTimeout;           // TU, of the same response
    uint16_t addbaAsked;          // TIDs whose ADDBA request to the peer awaits its response
    uint8_t addtsPending;         // an ADDTS request to this peer awaits its response
    WMM_TSPEC_RECORD tspec;       // the stream the peer asked the station's BSS for
    uint8_t ccxTsElement8[sibCcxTsElement8Bytes];  // own node: from the last ADDTS response, whole
    uint8_t ccxTsElement9[sibCcxTsElement9Bytes];
    uint32_t addtsUnknownSenders;  // own node: ADDTS requests from senders without a node
    uint32_t actionRefused;        // own node: action frames too short, unasked for or malformed
    SibMacStats macStats;          // the joined BSS node's
};

// The node table, one per adapter; the pool size is the adapter's sibPoolCount.
struct SIB_TABLE {
    SIB* pool;
    SIB* buckets[sibHashBuckets];
    SIB* freeList;
    uint32_t ready;
    uint32_t used;
};

// Common thread. Allocates the pool (61 records, fewer when memory is short);
// Status::Failed when not even one record could be had.
Status wlanSibTableAlloc(WLAN_DEV_INFO& adapter, SIB_TABLE& table);
void wlanSibTableFree(WLAN_DEV_INFO& adapter, SIB_TABLE* table);

// Any thread. The adapter whose node pool holds the node, or none.
WLAN_DEV_INFO* wlanSibOwnerFind(const SIB* node);
// Common or send thread. The node in the hash with that MAC address, or none; a
// node found counts as active now.
SIB* wlanSibFind(WLAN_DEV_INFO& adapter, const uint8_t* mac);
// Common thread. The node of the MAC, else a fresh one (evicting an idle node when
// the pool is in use), not yet in the hash; none when none can be had.
SIB* wlanSibAlloc(WLAN_DEV_INFO& adapter, const uint8_t* mac, BSS_CONTEXT* bss);
// Common thread. Puts an allocated node into the hash of the adapter whose pool
// holds it; 0 also when the MAC is already there.
Status wlanSibAdd(SIB* node);
Status wlanSibHashInsert(WLAN_DEV_INFO& adapter, SIB& node);
// Common thread. Status::Failed for a node neither allocated nor hashed, permanent, or
// with frames in its power-save queue; otherwise frees it.
Status wlanSibRelease(WLAN_DEV_INFO& adapter, SIB& node);
void wlanSibFree(WLAN_DEV_INFO& adapter, SIB_TABLE& table, SIB& node);
// The node that has been idle longest beyond minSibAge, or none.
SIB* wlanSibEvictPick(WLAN_DEV_INFO& adapter, const SIB* own, const BSSDESCR* current);
bool wlanSibIsIdle(WLAN_DEV_INFO& adapter, const SIB& node, uint32_t idleMs);

void wlanSibPsQueueClear(WLAN_DEV_INFO& adapter, SIB& node);
void wlanSibPsQueueClearAll(WLAN_DEV_INFO& adapter, uint32_t status);
// Around the device's virtual interface going away and coming back.
void wlanSibDevNodesRelease(WLAN_DEV_INFO& adapter);
Status wlanSibDevNodesAttach(WLAN_DEV_INFO& adapter);

// Common thread. The node's transmit and receive rates in kbit/s.
uint32_t wlanSibTxRate(WLAN_DEV_INFO& adapter, const SIB& node);
uint32_t wlanSibRxRate(WLAN_DEV_INFO& adapter, const SIB& node);
// A rate in kbit/s fixes the transmit rate and stops rate control; 0 restarts it.
void wlanFixedRateSet(WLAN_DEV_INFO& adapter, uint32_t kbps);

// Common or send thread. The node of the BSS the station joined; none while not joined.
SIB* wlanBssSib(WLAN_DEV_INFO& adapter);
// The capability word's short-preamble bit.
inline constexpr uint16_t sibCapShortPreamble = 0x20;

Flags<NodeFlag> wlanSibFlags(const SIB& node);
// Common or recovery thread. Clears flags of the node / its state word.
void wlanSibFlagsClear(SIB& node, Flags<NodeFlag> flags);
void wlanSibStateClear(SIB& node);
// 1 on the node of the access point the station joined, and on the own node while
// the station is itself the access point of a started BSS.
uint32_t wlanSibPeerRole(const SIB& node);
// The node's statistics block.
NODE_STATS* wlanSibStats(SIB& node);
// The capability bits of the node's maker capability element; 0 without a valid one.
uint8_t wlanSibMakerCaps(const SIB& node);

// What the device side reads and keeps of a node beyond the record above.
SibLinkAverages* wlanSibLinkAverages(SIB& node);
// What the node's ADDBA exchange agreed on: the block-ack buffer size and time-out.
struct SibBaParams {
    uint16_t bufferSize;
    uint32_t timeout;
};
SibBaParams wlanSibBaParams(const SIB& node);
uint64_t wlanSibBeaconTsf(const SIB& node);
// Beacons received from the station's BSS.
uint64_t wlanSibBeaconCount(const SIB& node);
// Bit 1: the peer is the station's access point with QoS in force.
uint8_t wlanSibFlagByte(const SIB& node);
SibMacStats* wlanSibMacStats(SIB& node);
// Gives the node the rate set of the BSS descriptor.
void wlanSibRatesFromBss(SIB& node, const BSSDESCR& bss);

} // namespace zel
