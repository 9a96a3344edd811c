#pragma once
// The world around the software crypto glue: a device that does the ciphers a
// case says and keeps what the transmit path hands it, one transmit key, memory
// and driver buffers that count, an up-time the case sets, and the MIC-failure
// events indicated.

#include <cstdint>
#include <memory>
#include <vector>

#include "ndis/adapter.h"
#include "ndis/os/nbuf.h"
#include "wlan/keys/key_entry.h"
#include "wlan/node/sib.h"
#include "wlan/scan/bss_descr.h"

namespace zel::test {

// One fragment as it reached the device: its bytes, the total it carries and the
// frame length its transmit control record gives.
struct HandedDown {
    std::vector<uint8_t> bytes;
    uint32_t totalLen = 0;
    uint16_t frameLength = 0;
};

// The key-table slot of the one transmit key.
inline constexpr uint16_t txKeySlot = 2;

struct CryptoWorld {
    bool hwWep = true, hwCcmp = true, hwTkip = true, hwTkipMic = true, hwMfp = false;
    uint32_t nowMs = 1000;
    int32_t liveAllocations = 0;
    int32_t liveBuffers = 0;
    bool failBuffers = false;
    std::vector<uint32_t> micEvents;  // flags of each indicated failure
    BSSDESCR* current = nullptr;
    KEY_ENTRY* txKey = nullptr; // in the table at txKeySlot; none without it
    std::vector<HandedDown> handedDown;
    WLAN_DEV_INFO* adapter = nullptr; // the station's, for the device to free with
};
extern CryptoWorld world;

// A ready adapter with its own node and current BSS.
struct CryptoStation {
    std::unique_ptr<WLAN_DEV_INFO> adapter = std::make_unique<WLAN_DEV_INFO>();
    std::unique_ptr<OS_DEV_INFO> os = std::make_unique<OS_DEV_INFO>();
    std::unique_ptr<SIB> own = std::make_unique<SIB>();
    std::unique_ptr<SIB> peer = std::make_unique<SIB>();
    std::unique_ptr<BSSDESCR> bss = std::make_unique<BSSDESCR>();
    CryptoStation();
    WLAN_DEV_INFO& a() { return *adapter; }
};

// A driver buffer holding `bytes` (at most 4,095), with room behind.
NBUF_DESC* makeFrame(WLAN_DEV_INFO& adapter, const std::vector<uint8_t>& bytes);
void freeFrame(WLAN_DEV_INFO& adapter, NBUF_DESC* frame);

} // namespace zel::test
