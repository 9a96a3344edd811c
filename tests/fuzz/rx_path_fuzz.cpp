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

#include "tests/fuzz/rx_station.h"

using namespace zel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    fuzz::LiveAdapter& live = fuzz::liveAdapter();
    fuzz::rxStationPrepare(live, static_cast<fuzz::RxSecurity>(data[0] & 0x03), (data[0] & 0x04) != 0);
    fuzz::rxStationDeliver(live, {data + 1, size - 1});
    return 0;
}
