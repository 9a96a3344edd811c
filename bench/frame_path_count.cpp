// Instructions per 1,514-byte frame on a WPA2-CCMP link through the driver,
// counted under callgrind (`./dev bench` runs it so), against one copy of the
// frame plus Nettle's CCM of the same bytes:
//
// - transmit: from the NDIS send handler until the bulk-out transfer is handed
//   to the USB stack;
// - receive: from the bulk-in completion of a frame the chip has decrypted (its
//   CCMP header and MIC still in place, and the key-cache slot it found the
//   access point's key in) until the receive indication.
//
// The link is real: the station joins the bench's WPA2 network and the host's
// supplicant runs the 4-way handshake through NDIS and installs the keys. Each
// span is collected alone and dumped under its name (transmit, receive,
// reference); `./dev bench` keeps, of the spans, the instructions of code
// compiled from src/ and of the C library routines it calls. Outside callgrind
// it runs the same spans and only says how many frames went each way.

#include <nettle/ccm.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "ndis/adapter.h"
#include "sim/adapter/adapter.h"
#include "sim/adapter/eeprom_builder.h"
#include "sim/air/access_point.h"
#include "sim/host/host.h"
#include "sim/host/supplicant_ndis.h"
#include "sim/kernel/bench.h"
#include "wlan/node/sib.h"

extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);

namespace {

namespace air = zelsim::air;

constexpr size_t ethernetLength = 1514;
constexpr size_t ethernetHeader = 14;
constexpr int frames = 200;
constexpr int64_t handshakeLimitMs = 10'000;
constexpr int64_t pollMs = 5;
constexpr int64_t frameLimitTicks = 100 * zelsim::ticksPerMs;
constexpr uint16_t serviceBestEffort = 0x107;

constexpr uint8_t wiredHost[6] = {0x02, 0x5a, 0x00, 0x00, 0x00, 0xbb};

std::vector<uint8_t> ethernetFrame(const air::Mac& from, const uint8_t* to)
{
    std::vector<uint8_t> frame(ethernetLength);
    std::copy_n(to, 6, frame.begin());
    std::copy_n(from.begin(), 6, frame.begin() + 6);
    frame[12] = 0x08;  // IPv4
    frame[13] = 0x00;
    for (size_t i = ethernetHeader; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(i * 7);
    return frame;
}

// A data frame from the access point to the station as the chip hands it up
// after decrypting it: protected, its CCMP header, the plain LLC and body, the
// MIC left in place. The access point has sent nothing under the key yet, so
// packet numbers count from 1.
std::vector<uint8_t> decryptedFrame(const air::Mac& ap, const air::Mac& station, uint64_t pn)
{
    std::vector<uint8_t> f = {0x08, 0x42, 0, 0};
    f.insert(f.end(), station.begin(), station.end());
    f.insert(f.end(), ap.begin(), ap.end());
    f.insert(f.end(), wiredHost, wiredHost + 6);
    // Sequence numbers past the handshake's, so that none is taken for a repeat.
    const uint16_t sequence = static_cast<uint16_t>((pn + 0x100) << 4);
    f.insert(f.end(), {static_cast<uint8_t>(sequence), static_cast<uint8_t>(sequence >> 8)});
    const auto b = [pn](int i) { return static_cast<uint8_t>(pn >> (8 * i)); };
    f.insert(f.end(), {b(0), b(1), 0, 0x20, b(2), b(3), b(4), b(5)});
    f.insert(f.end(), {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x08, 0x00});
    for (size_t i = ethernetHeader; i < ethernetLength; ++i)
        f.push_back(static_cast<uint8_t>(i * 7));
    f.insert(f.end(), 8, 0);  // the MIC
    return f;
}

struct Link {
    zelsim::Host host{DriverEntry};
    zelsim::Host::Adapter* adapter = nullptr;
    air::AccessPoint* ap = nullptr;
    air::Mac own{};
    std::unique_ptr<zelsim::NdisSupplicant> supplicant;
    uint8_t keySlot = 0;  // where the chip holds the access point's pairwise key

    bool up()
    {
        zelsim::reset(1);
        zelsim::keepHistory(false);
        ap = &air::addAccessPoint({.ssid = "home", .security = air::Security::Wpa2Psk});
        zelsim::adapter(0).registers().setEeprom(zelsim::EepromBuilder{}.words());
        if (host.driverEntry() != STATUS_SUCCESS)
            return false;
        adapter = &host.initialize({NdisMedium802_3});
        if (adapter->status != NDIS_STATUS_SUCCESS || host.bindProtocol(*adapter) != NDIS_STATUS_SUCCESS)
            return false;
        own = zelsim::adapter(0).stationAddress();
        supplicant = std::make_unique<zelsim::NdisSupplicant>(
            host, *adapter, own,
            zelsim::NdisLink{.protocol = air::KeyProtocol::Wpa2,
                             .wpa = true,
                             .ssid = "home",
                             .passphrase = ap->config().passphrase,
                             .wepKey = {},
                             .bssid = ap->bssid(),
                             .apElement = ap->securityElement()});
        if (supplicant->configure() != NDIS_STATUS_SUCCESS || supplicant->join() != NDIS_STATUS_SUCCESS)
            return false;
        const int64_t end = zelsim::now() + handshakeLimitMs * zelsim::ticksPerMs;
        while (zelsim::now() < end) {
            if (supplicant->keysDone() && ap->authenticator()->state(own) == air::Authenticator::State::Done)
                return findKeySlot();
            zelsim::advanceMs(pollMs);
            supplicant->poll();
        }
        return false;
    }

    bool findKeySlot()
    {
        auto& station = *static_cast<zel::WLAN_DEV_INFO*>(adapter->context());
        bool found = false;
        zelsim::runOnNdisThread([&] {
            const zel::SIB* node = zel::wlanSibFind(station, ap->bssid().data());
            if (node != nullptr && node->keySlots[0] != zel::keySlotNone) {
                keySlot = static_cast<uint8_t>(node->keySlots[0]);
                found = true;
            }
        });
        return found;
    }
};

bool transmit(Link& link, const std::vector<uint8_t>& frame)
{
    zelsim::Adapter& target = zelsim::adapter(0);
    const size_t before = target.transferCount(zelsim::Pipe::DataOut);
    CALLGRIND_TOGGLE_COLLECT;
    const bool sent = link.supplicant->send(frame) == NDIS_STATUS_SUCCESS &&
                      zelsim::runUntil([&] { return target.transferCount(zelsim::Pipe::DataOut) > before; },
                                       frameLimitTicks);
    CALLGRIND_TOGGLE_COLLECT;
    zelsim::advanceMs(1);
    link.host.collectSendCompletions(*link.adapter);
    return sent;
}

bool receive(Link& link, const std::vector<uint8_t>& frame)
{
    auto& received = link.adapter->miniport->received;
    const size_t before = received.size();
    CALLGRIND_TOGGLE_COLLECT;
    const bool up = zelsim::adapter(0).sendReceivedFrame(serviceBestEffort, {.rssi = 40, .keyIndex = link.keySlot}, frame) &&
                    zelsim::runUntil([&] { return received.size() > before; }, frameLimitTicks);
    CALLGRIND_TOGGLE_COLLECT;
    link.host.returnAllPackets(*link.adapter);
    return up;
}

// One copy of the frame and Nettle's CCM of the same bytes.
void reference()
{
    std::vector<uint8_t> frame(ethernetLength, 0x5A);
    std::vector<uint8_t> copy(ethernetLength + 8);
    uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    uint8_t nonce[13] = {};
    uint8_t aad[22] = {};
    ccm_aes128_ctx ctx;
    ccm_aes128_set_key(&ctx, key);
    for (int i = 0; i < frames; ++i) {
        nonce[12] = static_cast<uint8_t>(i);
        CALLGRIND_TOGGLE_COLLECT;
        std::memcpy(copy.data(), frame.data(), ethernetLength);
        ccm_aes128_encrypt_message(&ctx, sizeof nonce, nonce, sizeof aad, aad, 8, ethernetLength + 8, copy.data(),
                                   copy.data());
        CALLGRIND_TOGGLE_COLLECT;
    }
}

} // namespace

int main()
{
    Link link;
    if (!link.up()) {
        std::printf("frame_path_count: the WPA2 link did not come up\n");
        return 1;
    }
    const auto out = ethernetFrame(link.own, wiredHost);
    CALLGRIND_ZERO_STATS;
    int sent = 0;
    for (int i = 0; i < frames; ++i)
        sent += transmit(link, out) ? 1 : 0;
    CALLGRIND_DUMP_STATS_AT("transmit");
    int received = 0;
    for (int i = 0; i < frames; ++i)
        received += receive(link, decryptedFrame(link.ap->bssid(), link.own, 1 + static_cast<uint64_t>(i))) ? 1 : 0;
    CALLGRIND_DUMP_STATS_AT("receive");
    reference();
    CALLGRIND_DUMP_STATS_AT("reference");
    std::printf("frame_path_count: %d of %d frames sent, %d of %d received\n", sent, frames, received, frames);
    link.host.halt(*link.adapter);
    return sent == frames && received == frames ? 0 : 1;
}
