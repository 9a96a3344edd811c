// The receive path of a live adapter, from the target's receive record to the
// NDIS indication: the record's header, the device's status, the glue, the
// station's filter, duplicates, keys, reassembly, the data path and the packet
// filter. The station is associated to one access point, so that data frames
// reach the data path, and may hold a key of any cipher.
//
// Input: byte 0 picks the station's security (bits 0-1: none, WEP, TKIP, CCMP)
// and whether the packet filter takes everything (bit 2); the rest is the
// receive record, the 40-byte header and the frame behind it.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/lmac/device/core/device.h"
#include "common/lmac/device/rx/htc_rx.h"
#include "common/lmac/htc/osl/winxp/nbuf/osl_nbuf.h"
#include "sim/kernel/bench.h"
#include "tests/fuzz/live_adapter.h"
#include "wlan/keys/key_table.h"
#include "wlan/node/sib.h"
#include "wlan/rates/bss_context.h"
#include "wlan/scan/bss_descr.h"

using namespace zel;

extern "C" const char* __asan_default_options() { return "detect_leaks=0:malloc_context_size=0"; }

namespace {

constexpr uint8_t apMac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
constexpr uint16_t keyIndex = 0;
constexpr uint16_t keySlot = 0;

struct Station {
    BSSDESCR bss{};
    CipherId installed = CipherId::Wep;
    bool keyed = false;
};

// Associated to the access point, with its node in the table.
void associate(WLAN_DEV_INFO& adapter, Station& station)
{
    std::memcpy(station.bss.bssid, apMac, sizeof apMac);
    adapter.pOwnBss = &station.bss;
    if (adapter.vportBaseBss != nullptr)
        std::memcpy(adapter.vportBaseBss->bssid, apMac, sizeof apMac);
    adapter.activeConfig.bssType = static_cast<uint32_t>(BssType::Infrastructure);
    if (adapter.pOwnSib != nullptr)
        adapter.pOwnSib->flags.set(NodeFlag::Authenticated | NodeFlag::Associated);
}

// A key of the cipher in the first entry and the first slot, as the key plumbing
// installs one; its bytes are the table's mask, so that they unmask to zeroes.
void installKey(WLAN_DEV_INFO& adapter, Station& station, CipherId cipher)
{
    if (station.keyed && station.installed == cipher)
        return;
    zelsim::runOnNdisThread([&] {
        keyTableRemoveAll(adapter);
        uint8_t masked[32];
        std::memset(masked, adapter.keyTable.mask, sizeof masked);
        const uint16_t bits = cipher == CipherId::Wep ? 104 : cipher == CipherId::Tkip ? 256 : 128;
        if (KEY_ENTRY* entry = wlanKeyTableAdd(adapter, keyIndex, cipher, bits, masked))
            wlanKeyCacheSet(adapter, keySlot, nullptr, nullptr, entry);
    });
    zelsim::runUntilIdle();
    station.installed = cipher;
    station.keyed = true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Station* station = new Station;
    fuzz::LiveAdapter& live = fuzz::liveAdapter();
    WLAN_DEV_INFO& adapter = *live.adapter;
    ZelDevice* device = live.os->device;
    if (size < 1 || size - 1 > receiveSegLen || device == nullptr)
        return 0;
    const uint8_t settings = data[0];
    associate(adapter, *station);
    constexpr CipherId ciphers[] = {CipherId::Wep, CipherId::Wep, CipherId::Tkip, CipherId::AesCcmp};
    adapter.activeConfig.privacyInvoked = (settings & 0x03) != 0;
    if (adapter.activeConfig.privacyInvoked)
        installKey(adapter, *station, ciphers[settings & 0x03]);
    adapter.packetFilter = (settings & 0x04) ? 0x2F : 0x09;

    fuzz::onCompletionPath([&] {
        NBUF_DESC* record = osl_nbuf_alloc(*live.os, OslNbufPool::Receive, static_cast<uint16_t>(size - 1));
        if (record == nullptr)
            return;
        std::memcpy(record->data, data + 1, size - 1);
        nbuf::setSegLen(*record, static_cast<uint32_t>(size - 1));
        zel_htc_wmi_event(device, record);
    });
    // Whatever went up goes back, as a protocol returns what it was given.
    live.host->returnAllPackets(*live.ndis);
    return 0;
}
