#pragma once
// The fixed fields that Beacons and Probe Responses share: the BSSID from the
// header, then the beacon interval and capability after the timestamp.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "base/byte_reader.h"
#include "base/dot11.h"
#include "ndis/os/nbuf.h"

namespace zel {

struct BeaconFields {
    std::span<const uint8_t> bytes;
    uint8_t bssid[dot11::addressLength];
    uint16_t interval;
    uint16_t capability;
};

inline constexpr uint32_t beaconFixedFieldsEnd = dot11::managementHeaderLength + dot11::beaconFixedLength;

// Any thread. None when the frame is shorter than `shortest` bytes or than its
// fixed fields.
inline std::optional<BeaconFields> readBeaconFields(const NBUF_DESC& frame, size_t shortest)
{
    BeaconFields f{.bytes = {frame.data, nbuf::segLen(frame)}};
    ByteReader r(f.bytes);
    r.skip(dot11::address3Offset);
    r.copyTo(f.bssid);
    r.skip(dot11::managementHeaderLength - dot11::address3Offset - dot11::addressLength + dot11::timestampLength);
    f.interval = r.le16();
    f.capability = r.le16();
    if (!r.ok() || f.bytes.size() < shortest)
        return std::nullopt;
    return f;
}

} // namespace zel
