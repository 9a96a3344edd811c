/*
 * Keeps one simulated station associated and feeds its receive path with frames built to match the
 * key in place. A run first calls rxStationPrepare, which sets association, privacy, key and
 * filter; rxDataFrame then wraps a body in header, IV and trailer, rxRecord puts the receive
 * header in front, and rxStationDeliver pushes the result through the receive entry. A caller may
 * also deliver raw bytes without the two builders. The installed cipher, packet number and
 * sequence counter live in one static Station shared by all runs, so preparing must come before
 * building: a key change restarts the packet number that the next frame takes.
 */
#include "tests/fuzz/rx_station.h"

#include <cstring>

#include "common/lmac/device/core/device.h"
#include "common/lmac/device/rx/htc_rx.h"
#include "common/lmac/htc/osl/winxp/nbuf/osl_nbuf.h"
#include "ndis/os/buffer_pool.h"
#include "sim/kernel/bench.h"
#include "wlan/keys/key_table.h"
#include "wlan/node/sib.h"
#include "wlan/rates/bss_context.h"
#include "wlan/scan/bss_descr.h"

namespace zel::fuzz {
namespace {

constexpr uint16_t keyIndex = 0;
constexpr uint16_t keySlot = 0;
constexpr uint8_t sourceMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0xBB};
constexpr uint8_t broadcastMac[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Receive header fields the fixture fills (big-endian, as the target sends them).
constexpr size_t headerLengthAt = 8;
constexpr size_t headerRssiAt = 12;
constexpr uint8_t headerRssi = 40;
constexpr size_t fcsLength = 4;

// Data frame, from the DS.
constexpr uint8_t fc0Data = 0x08;
constexpr uint8_t fc1FromDs = 0x02;
constexpr uint8_t fc1Protected = 0x40;
constexpr uint8_t extendedIv = 0x20;

struct Station {
    BSSDESCR bss{};
    // Names the key last put in the table, not the security last asked for: a run with Open leaves
    // it alone.
    RxSecurity installed = RxSecurity::Open;
    uint64_t packetNumber = 0;  // of the installed key
    uint16_t sequence = 0;      // never repeats within a window, so no frame is a duplicate
};

// Never destroyed, because the adapter keeps a pointer to its bss between runs.
Station& station()
{
    static Station* made = new Station;
    return *made;
}

CipherId cipherOf(RxSecurity security)
{
    switch (security) {
    case RxSecurity::Tkip: return CipherId::Tkip;
    case RxSecurity::Ccmp: return CipherId::AesCcmp;
    default: return CipherId::Wep;
    }
}

// TKIP's 256 bits are the largest case and exactly fill the 32-byte buffer in installKey.
uint16_t keyBits(RxSecurity security)
{
    return security == RxSecurity::Wep ? 104 : security == RxSecurity::Tkip ? 256 : 128;
}

size_t trailerLength(RxSecurity security)
{
    switch (security) {
    case RxSecurity::Wep: return 4;    // ICV
    case RxSecurity::Tkip: return 12;  // Michael MIC and ICV
    case RxSecurity::Ccmp: return 8;   // MIC
    default: return 0;
    }
}

// Runs on each prepare and rewrites the same values, so a BSS pointer or flag that an earlier run
// changed is put back.
void associate(WLAN_DEV_INFO& adapter, Station& s)
{
    std::memcpy(s.bss.bssid, accessPointMac, sizeof accessPointMac);
    adapter.pOwnBss = &s.bss;
    if (adapter.vportBaseBss != nullptr)
        std::memcpy(adapter.vportBaseBss->bssid, accessPointMac, sizeof accessPointMac);
    adapter.activeConfig.bssType = static_cast<uint32_t>(BssType::Infrastructure);
    if (adapter.pOwnSib != nullptr)
        adapter.pOwnSib->flags.set(NodeFlag::Authenticated | NodeFlag::Associated);
}

// The key's bytes are the table's mask, so that they unmask to zeroes.
void installKey(WLAN_DEV_INFO& adapter, RxSecurity security)
{
    zelsim::runOnNdisThread([&] {
        // Emptying the table first leaves the new key as the only one, so no entry of the previous
        // cipher can match a frame.
        keyTableRemoveAll(adapter);
        uint8_t masked[32];
        std::memset(masked, adapter.keyTable.mask, sizeof masked);
        if (KEY_ENTRY* entry = wlanKeyTableAdd(adapter, keyIndex, cipherOf(security), keyBits(security), masked))
            wlanKeyCacheSet(adapter, keySlot, nullptr, nullptr, entry);
    });
    zelsim::runUntilIdle();
}

// Packet number 0x1234 gives 34 12 00 00 for WEP, 12 32 34 20 00 00 00 00 for TKIP and 34 12 00 20
// 00 00 00 00 for CCMP. TKIP sends the second byte first and derives its middle byte from it. WEP
// carries just the low 24 bits.
void putIv(std::vector<uint8_t>& out, RxSecurity security, uint64_t pn)
{
    const auto b = [pn](int i) { return static_cast<uint8_t>(pn >> (8 * i)); };
    switch (security) {
    case RxSecurity::Wep: out.insert(out.end(), {b(0), b(1), b(2), keyIndex << 6}); break;
    case RxSecurity::Tkip:
        out.insert(out.end(), {b(1), static_cast<uint8_t>((b(1) | 0x20) & 0x7F), b(0),
                               static_cast<uint8_t>(keyIndex << 6 | extendedIv), b(2), b(3), b(4), b(5)});
        break;
    case RxSecurity::Ccmp:
        out.insert(out.end(), {b(0), b(1), 0, static_cast<uint8_t>(keyIndex << 6 | extendedIv), b(2), b(3), b(4),
                               b(5)});
        break;
    default: break;
    }
}

} // namespace

void rxStationPrepare(LiveAdapter& live, RxSecurity security, bool acceptAll)
{
    WLAN_DEV_INFO& adapter = *live.adapter;
    Station& s = station();
    associate(adapter, s);
    adapter.activeConfig.privacyInvoked = security != RxSecurity::Open;
    // TKIP, then Open, then TKIP again keeps both key and packet number. Restarting the number
    // without a new key would make later frames look like replays.
    if (security != RxSecurity::Open && security != s.installed) {
        installKey(adapter, security);
        s.installed = security;
        s.packetNumber = 0;
    }
    adapter.packetFilter = acceptAll ? 0x2F : 0x09;
}

void rxStationDeliver(LiveAdapter& live, std::span<const uint8_t> record)
{
    ZelDevice* device = live.os->device;
    if (device == nullptr || record.size() > receiveSegLen)
        return;
    onCompletionPath([&] {
        NBUF_DESC* buffer = osl_nbuf_alloc(*live.os, OslNbufPool::Receive, static_cast<uint16_t>(record.size()));
        if (buffer == nullptr)
            return;
        // The buffer is filled and its length set before the receive entry takes it; nothing here
        // touches or frees it afterwards.
        std::memcpy(buffer->data, record.data(), record.size());
        nbuf::setSegLen(*buffer, static_cast<uint32_t>(record.size()));
        zel_htc_wmi_event(device, buffer);
    });
    // Whatever went up goes back, as a protocol returns what it was given.
    live.host->returnAllPackets(*live.ndis);
    live.host->forgetReturnedPackets(*live.ndis);
}

std::vector<uint8_t> rxRecord(std::span<const uint8_t> frame)
{
    std::vector<uint8_t> record(htcRxHeaderLength);
    // The length counts the FCS but not the receive header: a 100-byte frame stores 104, as 00 68.
    const size_t length = frame.size() + fcsLength;
    record[headerLengthAt] = static_cast<uint8_t>(length >> 8);
    record[headerLengthAt + 1] = static_cast<uint8_t>(length);
    record[headerRssiAt] = headerRssi;
    record.insert(record.end(), frame.begin(), frame.end());
    record.insert(record.end(), fcsLength, 0);
    return record;
}

// With CCMP a 10-byte body makes 50 bytes: 24 of header, 8 of IV, the body and 8 of trailer.
std::vector<uint8_t> rxDataFrame(LiveAdapter& live, RxSecurity security, bool group, std::span<const uint8_t> body)
{
    const bool keyed = security != RxSecurity::Open;
    std::vector<uint8_t> frame{fc0Data, static_cast<uint8_t>(fc1FromDs | (keyed ? fc1Protected : 0)), 0, 0};
    const SIB* own = live.adapter->pOwnSib;
    const uint8_t* to = group || own == nullptr ? broadcastMac : own->mac;
    frame.insert(frame.end(), to, to + 6);
    frame.insert(frame.end(), accessPointMac, accessPointMac + 6);
    frame.insert(frame.end(), sourceMac, sourceMac + 6);
    Station& s = station();
    ++s.packetNumber;
    // The low four bits are the fragment number, left at zero; counter 0x123 goes out as 30 12.
    // The cast drops the high bits, so the number wraps after 4096 frames.
    const uint16_t sequence = static_cast<uint16_t>(++s.sequence << 4);
    frame.insert(frame.end(), {static_cast<uint8_t>(sequence), static_cast<uint8_t>(sequence >> 8)});
    putIv(frame, security, s.packetNumber);
    frame.insert(frame.end(), body.begin(), body.end());
    frame.insert(frame.end(), trailerLength(security), 0);
    return frame;
}

} // namespace zel::fuzz
