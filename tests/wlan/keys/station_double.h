#pragma once
// The world around the key table, the security negotiation and the PMKID
// candidates: a device key cache that records what it is asked, memory that
// counts, and the station's current BSS and scan list as the case sets them.

#include <cstdint>
#include <memory>
#include <vector>

#include "ndis/adapter.h"
#include "wlan/node/sib.h"
#include "wlan/scan/bss_descr.h"

namespace zel::test {

struct KeyWrite {
    uint16_t slot;
    bool pairwise;  // an address was given
    uint16_t cipher;
    uint8_t firstKeyByte;  // as the device would see it after removing the mask
    uint32_t masked;
};

struct StationWorld {
    uint32_t cacheSlots = 128;
    bool deviceHasTkip = true;
    bool deviceTkipMic = true;
    int32_t liveAllocations = 0;
    uint32_t failNext = 0;
    std::vector<KeyWrite> writes;
    std::vector<uint16_t> frees;
    uint32_t clearAlls = 0;
    uint32_t newAssocs = 0;
    std::vector<uint32_t> ccxFindings;
    WLAN_DEV_INFO* adapter = nullptr;
    BSSDESCR* current = nullptr;
    std::vector<BSSDESCR*> scan;
    std::vector<std::vector<int32_t>> indicated;  // the signal of each indicated entry
};

extern StationWorld world;

// An adapter with a node pool of a few nodes, node 0 the station's own.
struct Station {
    std::unique_ptr<WLAN_DEV_INFO> adapter = std::make_unique<WLAN_DEV_INFO>();
    std::unique_ptr<SIB[]> pool = std::make_unique<SIB[]>(8);
    std::unique_ptr<SIB_TABLE> table = std::make_unique<SIB_TABLE>();
    std::unique_ptr<BSSDESCR> ownBss = std::make_unique<BSSDESCR>();

    Station();
    ~Station();
    WLAN_DEV_INFO& a() { return *adapter; }
    SIB& own() { return pool[0]; }
    // Node i (1-7), allocated, with address 02:00:00:00:00:i and no slot.
    SIB& node(uint32_t i);
};

} // namespace zel::test
