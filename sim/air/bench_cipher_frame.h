#pragma once
// Protection of whole 802.11 data frames on the bench's side of a link: WEP,
// TKIP (with its Michael MIC over the MSDU) and CCMP, each with its own header,
// its counter and the replay check of the receiver. Each frame is one MPDU:
// fragments are made and joined by the access point, each sealed on its own.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "sim/air/bench_cipher.h"

namespace zelsim::air {

enum class CipherSuite : uint8_t { None, Wep40, Wep104, Tkip, Ccmp };
const char* cipherName(CipherSuite suite);

// One key as one end of a link holds it.
struct LinkKey {
    CipherSuite suite = CipherSuite::None;
    Bytes key;                        // WEP key, or the 16-byte temporal key
    std::array<uint8_t, 8> sendMic{}; // TKIP: Michael key of what this end sends
    std::array<uint8_t, 8> receiveMic{};
    uint8_t id = 0;                   // key index on the air
    uint64_t sent = 0;                // the last PN (TSC, IV) sent
    // The last PN taken per traffic identifier; none before the first.
    std::array<std::optional<uint64_t>, 16> received{};
    unsigned replays = 0;
    unsigned micFailures = 0;
    unsigned icvFailures = 0;
    // TKIP: the next this many frames sealed carry a Michael MIC with a bit
    // flipped, their ICV still right, as a forger's frames would.
    unsigned wrongMics = 0;
};

// The number of bytes protection adds: header after the MAC header, then the
// trailer (MIC and ICV).
size_t cipherHeaderSize(CipherSuite suite);
size_t cipherTrailerSize(CipherSuite suite);

// The length of the MAC header of a data frame: 24, the fourth address, QoS
// control and, with QoS and the order bit, HT control; none when the frame is
// too short for it.
std::optional<size_t> dataHeaderSize(std::span<const uint8_t> frame);

// Protects a plain data frame (MAC header and body, no FCS) with the next PN.
Bytes protectFrame(std::span<const uint8_t> frame, LinkKey& key);

enum class Unprotect : uint8_t { Ok, Malformed, WrongKey, Replay, Icv, Mic };
const char* unprotectName(Unprotect result);
struct Unprotected {
    Unprotect result = Unprotect::Malformed;
    Bytes frame; // the plain frame, protected bit cleared, when Ok
};
// Checks and strips the protection of a received data frame. A frame that
// fails is counted in the key and leaves its receive counters as they were.
Unprotected unprotectFrame(std::span<const uint8_t> frame, LinkKey& key);

// The pieces of the data-frame encapsulations, for a sealer that keeps the cipher
// header it finds in the frame: the CCMP additional data and nonce of a data
// frame, and the Michael MIC of its MSDU (`payload` the plain body). None when
// `frame` is no data frame.
std::optional<Bytes> ccmpAdditionalData(std::span<const uint8_t> frame);
std::optional<std::array<uint8_t, 13>> ccmpNonceFor(std::span<const uint8_t> frame, uint64_t pn);
std::optional<std::array<uint8_t, 8>> msduMichael(std::span<const uint8_t, 8> key, std::span<const uint8_t> frame,
                                                  std::span<const uint8_t> payload);

} // namespace zelsim::air
