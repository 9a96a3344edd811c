#pragma once
// The records that create the target's interface and node and set its device
// parameters. The target keeps its own state for each; the host only has to send
// these byte images, in the order interface, node, device.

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
