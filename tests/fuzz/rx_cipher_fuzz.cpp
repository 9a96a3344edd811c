// The receive data path behind each cipher on a live adapter: a data frame from
// the access point that the device has decrypted with the station's key, as the
// target hands it over (the protected bit, the cipher's IV with a packet number
// that never repeats, the body, the cipher's trailer), so that what the fuzzer
// writes is the body the replay check, the MIC check, the MSDU and A-MSDU
// handling, the LLC and the indication see.
//
// Input: byte 0 picks the security (bits 0-1: none, WEP, TKIP, CCMP), a frame to
// every station rather than to this one (bit 2) and the open packet filter (bit
// 3); the rest is the frame's body.

#include <cstddef>
#include <cstdint>

#include "tests/fuzz/rx_station.h"

using namespace zel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    fuzz::LiveAdapter& live = fuzz::liveAdapter();
    const auto security = static_cast<fuzz::RxSecurity>(data[0] & 0x03);
    fuzz::rxStationPrepare(live, security, (data[0] & 0x08) != 0);
    const auto frame = fuzz::rxDataFrame(live, security, (data[0] & 0x04) != 0, {data + 1, size - 1});
    fuzz::rxStationDeliver(live, fuzz::rxRecord(frame));
    return 0;
}
