#pragma once
// Byte images that make the target create its interface and its node and take its
// device parameters. The target remembers each one itself; the host only sends
// them, interface first, then node, then device.

#include <array>
#include <cstddef>
#include <cstdint>

namespace zel {

inline constexpr size_t targetVapRecordSize = 44;
inline constexpr size_t targetNodeRecordSize = 68;
inline constexpr size_t targetIcRecordSize = 20;

// The device record with the 11n transmit chain mask in its place.
std::array<uint8_t, targetIcRecordSize> targetIcRecord(uint8_t txChainMask);
const std::array<uint8_t, targetVapRecordSize>& targetVapRecord();
const std::array<uint8_t, targetNodeRecordSize>& targetNodeRecord();

} // namespace zel
