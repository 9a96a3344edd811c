#pragma once
// The station's key table.

#include <cstdint>

#include <cstdint>

namespace zel {

struct WLAN_DEV_INFO;
struct SIB;
struct KEY_ENTRY;

// The adapter's two key-cache maps: who owns each hardware slot and which key it
// holds. A slot s of the first row has companions s+32, s+64 and s+96 (a TKIP key
// keeps its MIC keys there). Guarded by the station's key-table lock.
inline constexpr unsigned keyCacheRowSlots = 32;
inline constexpr unsigned keyCacheRows = 4;
inline constexpr unsigned keyCacheMapSlots = keyCacheRowSlots * keyCacheRows;
struct KEY_TABLE {
    uint32_t slotCount;
    SIB* owner[keyCacheMapSlots];
    KEY_ENTRY* key[keyCacheMapSlots];
    uint8_t mask;  // the byte stored keys are masked with
};

// The adapter's key-cache maps; none before the key table exists.
KEY_TABLE* wlanKeyCacheMaps(WLAN_DEV_INFO& adapter);

struct SIB;
// Common thread. Releases the keys of a node being freed: its dynamic entry, or
// else its key-cache slot. Nothing for no node.
void keyNodeRelease(WLAN_DEV_INFO& adapter, SIB* node);

// Any thread. True when the default transmit key is set and installed.
bool keyTableTxKeyInstalled(const WLAN_DEV_INFO& adapter);

// Receive tasklet. The key-cache slots the table maps, and whether one holds a key;
// an index past the slots holds none.
uint32_t keyTableSlotCount(const WLAN_DEV_INFO& adapter);
bool keyTableSlotHasKey(const WLAN_DEV_INFO& adapter, uint32_t slot);

} // namespace zel
