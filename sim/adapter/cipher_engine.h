#pragma once
// The adapter's cipher engine: the key cache as the chip reads it from its
// register file, and the protection of the frames that pass the radio. A frame
// the host hands down naming a key-cache entry leaves sealed under that entry,
// with the cipher header the host wrote in front of its body; a protected frame
// heard on the air is opened with the entry of its transmitter (or, for group
// frames and transmitters without an entry, the entry of its key id) and goes up
// in place, cipher header and trailer kept, with the status the chip reports.
//
// The chip's own reading of an entry: eight words at 0x8800 + 32n. Words 0-4 hold
// the key as 4, 2, 4, 2 and 4 bytes, little-endian; word 5 the key type; words 6
// and 7 the peer's address shifted right by one (its group bit dropped), with
// bit 15 of word 7 marking a unicast entry. When the station-id register's split
// MIC bit is set, the Michael keys of a TKIP entry n lie in entry n + 64 and the
// engine runs Michael itself: the receive key in words 0 and 2 (bytes 0-3 and
// 4-7), the transmit key in words 3, 1 and 4 (bytes 0-1, 2-3 and 4-7). The
// bench's chip is a newer MAC, which always reads the MIC entry that way.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/adapter/register_file.h"
#include "sim/air/frame.h"

namespace zelsim {

namespace chip {
inline constexpr uint32_t miscMode = 0x8120;
inline constexpr uint32_t splitMicKeys = 1u << 27;   // station-id high word
inline constexpr unsigned micEntryOffset = 64;
inline constexpr uint32_t keyEntryUnicast = 0x8000; // word 7
} // namespace chip

// Key types of a key-cache entry.
enum class ChipKeyType : uint8_t { Wep40 = 0, Wep104 = 1, Wep128 = 3, Tkip = 4, AesOcb = 5, AesCcm = 6, Clear = 7 };

struct KeyCacheEntry {
    unsigned index = 0;
    uint32_t type = 0;                  // the raw type word
    std::array<uint8_t, 16> key{};
    air::Mac address{};                 // group bit clear
    bool unicast = false;
    // The entry's Michael keys, with split MIC keys.
    std::optional<std::array<uint8_t, 8>> receiveMichael;
    std::optional<std::array<uint8_t, 8>> transmitMichael;
    bool holdsKey() const;
    size_t keyLength() const;           // 5, 13 or 16 bytes
};

// The entry, read without a read's effects; none past the cache.
std::optional<KeyCacheEntry> readKeyCacheEntry(Registers& registers, unsigned index);

// The key types of the transmit headers.
enum class TxKeyKind : uint8_t { None = 0, Wep = 1, AesCcm = 2, Tkip = 3 };
inline constexpr uint8_t txNoKey = 0xff;

struct Sealed {
    std::vector<uint8_t> frame;
    std::string problem; // what was wrong with the host's request; the frame then goes as it came
};
// The frame (802.11 header without padding, cipher header, plain body) sealed
// under the entry the transmit header names. A TKIP frame of key kind Tkip gets
// its MSDU's Michael MIC appended by the engine when the entry has Michael keys;
// a fragment comes with the key kind of WEP and its MIC already in the body.
Sealed sealForTransmit(Registers& registers, uint8_t keyKind, uint8_t keyIndex, std::span<const uint8_t> frame);

// Receive status bits the engine reports.
namespace rxstatus {
inline constexpr uint8_t decryptFailed = 0x04;
inline constexpr uint8_t micFailed = 0x08;
inline constexpr uint8_t keyMiss = 0x10;
} // namespace rxstatus
inline constexpr uint8_t rxNoKeyIndex = 0xff;

struct Opened {
    std::vector<uint8_t> frame; // in place: the body plain when it opened, as heard when it did not
    uint8_t status = 0;         // rxstatus bits
    uint8_t keyIndex = rxNoKeyIndex;
};
// Opens a protected frame heard on the air (no FCS). An unprotected frame goes
// up as it is, with no key index.
Opened openReceived(Registers& registers, std::span<const uint8_t> frame);

} // namespace zelsim
