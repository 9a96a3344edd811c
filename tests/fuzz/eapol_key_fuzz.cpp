// EAPOL frames from the access point on a live adapter's receive path: the
// station associated, with or without a key installed, and the frame in the clear
// (as the 4-way handshake's messages come) or under the key (as a group-key
// handshake comes). The receive path tells EAPOL from other data by its LLC,
// lets it through in the clear while a key is installed, looks for the EAP
// identity request and indicates it to the supplicant above.
//
// Input: byte 0 picks the key (bits 0-1: none, WEP, TKIP, CCMP) and whether the
// frame is sent under it (bit 2); the rest is the EAPOL packet behind the LLC
// (version, type, body length, the EAPOL-Key descriptor or EAP packet).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/fuzz/rx_station.h"

using namespace zel;

namespace {
constexpr uint8_t eapolSnap[8] = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x88, 0x8E};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    fuzz::LiveAdapter& live = fuzz::liveAdapter();
    const auto key = static_cast<fuzz::RxSecurity>(data[0] & 0x03);
    fuzz::rxStationPrepare(live, key, false);
    std::vector<uint8_t> body(eapolSnap, eapolSnap + sizeof eapolSnap);
    body.insert(body.end(), data + 1, data + size);
    const bool underKey = (data[0] & 0x04) != 0;
    const auto frame = fuzz::rxDataFrame(live, underKey ? key : fuzz::RxSecurity::Open, false, body);
    fuzz::rxStationDeliver(live, fuzz::rxRecord(frame));
    return 0;
}
