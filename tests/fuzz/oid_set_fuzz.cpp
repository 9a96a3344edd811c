// The set handler over whatever a caller hands it: an OID picked from those the
// driver serves, the adapter's state bits, then the buffer, exactly as long as the
// input, so that a read past it is caught. Queries of the tunnel carry sets too.
//
// Input: byte 0 picks the OID, byte 1 the state bits, the rest is the buffer.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "ndis/request/oid_request.h"
#include "ndis/request/oids.h"
#include "tests/ndis/request/station_double.h"

using namespace zel;

namespace {

constexpr NDIS_OID oids[] = {
    OID_GEN_CURRENT_PACKET_FILTER, OID_GEN_CURRENT_LOOKAHEAD, OID_GEN_PROTOCOL_OPTIONS,
    OID_GEN_NETWORK_LAYER_ADDRESSES, OID_802_3_MULTICAST_LIST, OID_PNP_SET_POWER,
    OID_PNP_ADD_WAKE_UP_PATTERN, OID_PNP_REMOVE_WAKE_UP_PATTERN, OID_PNP_ENABLE_WAKE_UP,
    OID_802_11_AUTHENTICATION_MODE, OID_802_11_ENCRYPTION_STATUS, OID_ZEL_AUTHENTICATION_MODE,
    OID_ZEL_OID_TUNNEL, OID_GEN_HARDWARE_STATUS, OID_802_11_SSID, 0xFF000022,
};

enum StateBit : uint8_t {
    WowCapable = 1 << 0,
    PromiscAllowed = 1 << 1,
    PrivacyFlag = 1 << 2,
    KeyRemoved = 1 << 3,
    Ready = 1 << 4,
    VoteRefused = 1 << 5,
};

struct Adapter {
    WLAN_DEV_INFO wlan{};
    OS_DEV_INFO os{};
    SIB ownNode;
    BSSDESCR bss;
    WLAN_CHANNEL channel;
    SCAN_LIST scanList;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const NDIS_OID oid = oids[data[0] % std::size(oids)];
    const uint8_t state = data[1];
    std::vector<uint8_t> buffer(data + 2, data + size);

    test::neighbours = test::Neighbours{};
    test::neighbours.powerSetResult = (state & VoteRefused) ? Status::NotFound : Status::Done;
    auto a = std::make_unique<Adapter>();
    a->wlan.pOsDevInfo = &a->os;
    a->os.pWlanDevInfo = &a->wlan;
    a->wlan.pOwnSib = &a->ownNode;
    a->wlan.pOwnBss = &a->bss;
    a->wlan.activeConfig.pCurChannel = &a->channel;
    test::neighbours.scanList = &a->scanList;
    a->os.ready = (state & Ready) ? 0 : 1;
    a->os.oidPrivacyFlag = (state & PrivacyFlag) ? 0 : 1;
    a->os.keyRemovedFlag = (state & KeyRemoved) ? 1 : 0;
    a->wlan.activeConfig.wowCapable = (state & WowCapable) ? 1 : 0;
    a->wlan.promiscAllowed = (state & PromiscAllowed) ? 1 : 0;

    ULONG done = 0;
    ULONG needed = 0;
    if (oid == OID_ZEL_OID_TUNNEL)
        zelQueryInformation(a->wlan, oid, buffer.data(), static_cast<ULONG>(buffer.size()), &done, &needed);
    else
        zelSetInformation(a->wlan, oid, buffer.data(), static_cast<ULONG>(buffer.size()), &done, &needed);
    if (a->wlan.mcastCount > multicastListCapacity)
        __builtin_trap();
    return 0;
}
