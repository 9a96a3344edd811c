#pragma once
// Node entries (SIB) as the adapter core reads them. The node table changes on the
// common thread only; it has no lock.

#include <cstdint>

#include "base/flags.h"

namespace zel {

struct WLAN_DEV_INFO;
struct SIB;
struct NODE_STATS;

enum class NodeFlag : uint16_t {
    Authenticated = 1u << 0,
    Associated = 1u << 1,
    Joined = 1u << 4,  // joined or started
    PeerNode = 0x400,  // the access point's node, or a Qz partner
};
ZEL_FLAGS(NodeFlag)

// Common thread. The node with that MAC address, or none.
SIB* wlanSibFind(WLAN_DEV_INFO& adapter, const uint8_t* mac);
// Common thread. The node's transmit and receive rates in kbit/s.
uint32_t wlanSibTxRate(WLAN_DEV_INFO& adapter, const SIB& node);
uint32_t wlanSibRxRate(WLAN_DEV_INFO& adapter, const SIB& node);

Flags<NodeFlag> wlanSibFlags(const SIB& node);
// Common or recovery thread. Clears flags of the node / its state word.
void wlanSibFlagsClear(SIB& node, Flags<NodeFlag> flags);
void wlanSibStateClear(SIB& node);
// 1 on the node of the access point the station joined, and on the own node while
// the station is itself the access point of a started BSS.
uint32_t wlanSibPeerRole(const SIB& node);
// The node's statistics block; none while the node table is not built.
NODE_STATS* wlanSibStats(SIB& node);
// The capability bits of the node's maker capability element; 0 without a valid one.
uint8_t wlanSibMakerCaps(const SIB& node);

} // namespace zel
