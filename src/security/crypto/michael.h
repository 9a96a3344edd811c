#pragma once
// Michael, the message integrity code of TKIP (IEEE 802.11i), over a whole MSDU.
//
// Any IRQL, no locks.

#include <cstdint>
#include <span>

namespace zel {

inline constexpr uint32_t michaelKeyLength = 8;
inline constexpr uint32_t michaelMicLength = 8;
inline constexpr uint32_t michaelHeaderLength = 12;  // destination address, source address

// Computes the MIC of header and data under key and writes it at data[length].
// The data is padded in its own buffer first, so the buffer needs
// michaelMicLength writable bytes after the data. The header is taken as
// headerLength / 4 little-endian words. One more word holds the priority byte (0
// when none is given), kept whole with priorityOverride and cut to the TID (low
// four bits) without. Returns the padded length plus the MIC length.
uint32_t michaelMic(std::span<const uint8_t, michaelKeyLength> key, uint8_t* data, uint32_t length,
                    const uint8_t* header, uint32_t headerLength, const uint8_t* priority, uint8_t priorityOverride);

// The Michael function over a message alone, padded the same way: what the
// standard's test vectors are given for.
uint32_t michaelBare(std::span<const uint8_t, michaelKeyLength> key, uint8_t* data, uint32_t length);

} // namespace zel
