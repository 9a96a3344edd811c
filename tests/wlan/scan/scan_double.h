#pragma once
// The scan's cases around the tables double: the connection-services list the
// case gives, and frames built as an access point would send them.

#include <cstdint>
#include <vector>

#include "tests/wlan/tables_double.h"

namespace zel {
struct SCAN_LIST;
}

namespace zel::test {

struct ScanWorld {
    SCAN_LIST* cservList = nullptr;
};
extern ScanWorld scanWorld;

using Bytes = std::vector<uint8_t>;

inline Bytes element(uint8_t id, Bytes body)
{
    body.insert(body.begin(), {id, static_cast<uint8_t>(body.size())});
    return body;
}

inline Bytes vendor(const uint8_t (&oui)[3], uint8_t type, Bytes rest)
{
    Bytes body{oui[0], oui[1], oui[2], type};
    body.insert(body.end(), rest.begin(), rest.end());
    return element(221, body);
}

inline Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

inline Bytes ssid(const char* name)
{
    Bytes body;
    for (const char* c = name; *c; ++c)
        body.push_back(static_cast<uint8_t>(*c));
    return element(0, body);
}

} // namespace zel::test

#include <cstring>

#include "ndis/os/nbuf.h"

namespace zel::test {

// A Beacon or Probe Response from `bssid`, with its elements, as the receive
// path hands it on.
struct AirFrame {
    Bytes bytes;
    NBUF_DESC desc{};

    AirFrame(uint8_t subtype, const uint8_t* bssid, uint16_t interval, uint16_t capability, const Bytes& ies,
             int8_t rssi = 40)
    {
        bytes = {static_cast<uint8_t>(subtype << 4), 0, 0, 0};
        const uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        bytes.insert(bytes.end(), broadcast, broadcast + 6);
        bytes.insert(bytes.end(), bssid, bssid + 6);
        bytes.insert(bytes.end(), bssid, bssid + 6);
        bytes.insert(bytes.end(), {0x10, 0x00});
        bytes.insert(bytes.end(), {1, 2, 3, 4, 5, 6, 7, 8});
        bytes.insert(bytes.end(), {static_cast<uint8_t>(interval), static_cast<uint8_t>(interval >> 8),
                                   static_cast<uint8_t>(capability), static_cast<uint8_t>(capability >> 8)});
        bytes.insert(bytes.end(), ies.begin(), ies.end());
        desc.data = bytes.data();
        nbuf::setSingle(desc, static_cast<uint32_t>(bytes.size()));
        desc.rx.rssi = static_cast<uint8_t>(rssi);
    }
    AirFrame(const AirFrame&) = delete;

    const uint8_t* ies() const { return bytes.data() + 36; }
    uint32_t iesLength() const { return static_cast<uint32_t>(bytes.size() - 36); }
};

inline constexpr uint8_t beaconSubtype = 8;
inline constexpr uint8_t probeResponseSubtype = 5;

} // namespace zel::test
