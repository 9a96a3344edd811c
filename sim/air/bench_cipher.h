#pragma once
// The bench's own security primitives: the passphrase mapping, the key
// derivation function of the key hierarchy, the EAPOL-Key MICs, the two group
// key wraps, and the pieces of TKIP that Nettle lacks (key mixing and
// Michael). Everything else comes from Nettle, so that the bench's peers never
// share code with the driver they judge.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace zelsim::air {

using Bytes = std::vector<uint8_t>;
using Pmk = std::array<uint8_t, 32>;
using Nonce = std::array<uint8_t, 32>;

// PSK from a passphrase of 8 to 63 characters and the SSID: PBKDF2 with
// HMAC-SHA1, 4096 rounds, 256 bits.
Pmk passphraseToPmk(std::string_view passphrase, std::string_view ssid);

// The HMAC-SHA1 pseudo-random function: `length` bytes of
// HMAC(key, label || 0 || data || counter) for counter 0, 1, ...
Bytes prf(std::span<const uint8_t> key, std::string_view label, std::span<const uint8_t> data, size_t length);

// The pairwise transient key: the PRF over "Pairwise key expansion" with the
// smaller and larger of the two addresses, then of the two nonces. 48 bytes
// for CCMP, 64 for TKIP.
Bytes pairwiseKey(const Pmk& pmk, std::span<const uint8_t, 6> authenticator, std::span<const uint8_t, 6> supplicant,
                  const Nonce& anonce, const Nonce& snonce, size_t length);

// Where the parts of a pairwise transient key lie.
namespace ptk {
inline constexpr size_t kck = 0;        // key confirmation key, 16 bytes
inline constexpr size_t kek = 16;       // key encryption key, 16 bytes
inline constexpr size_t tk = 32;        // temporal key, 16 bytes
inline constexpr size_t tkipMicFromAuthenticator = 48; // 8 bytes
inline constexpr size_t tkipMicToAuthenticator = 56;   // 8 bytes
inline constexpr size_t ccmpLength = 48;
inline constexpr size_t tkipLength = 64;
} // namespace ptk

// The MIC of an EAPOL-Key frame with its MIC field zero: HMAC-MD5 for key
// descriptor version 1, the first 16 bytes of HMAC-SHA1 for version 2.
std::array<uint8_t, 16> eapolKeyMic(unsigned descriptorVersion, std::span<const uint8_t> kck,
                                    std::span<const uint8_t> frame);

// AES key wrap with the default initial value; the key data is a multiple of 8
// bytes, at least 16. Unwrap gives nothing when the integrity check fails.
Bytes aesKeyWrap(std::span<const uint8_t> kek, std::span<const uint8_t> plain);
std::optional<Bytes> aesKeyUnwrap(std::span<const uint8_t> kek, std::span<const uint8_t> wrapped);

// RC4 with the first `skip` bytes of the key stream thrown away. Its own inverse.
Bytes rc4(std::span<const uint8_t> key, size_t skip, std::span<const uint8_t> data);

// CRC-32 of IEEE 802.3, as the WEP and TKIP integrity check value.
uint32_t crc32(std::span<const uint8_t> data);

// Michael, the TKIP message integrity code, over a message of any length.
std::array<uint8_t, 8> michael(std::span<const uint8_t, 8> key, std::span<const uint8_t> message);

// TKIP key mixing. Phase 1 mixes the temporal key, the transmitter address and
// the high 32 bits of the sequence counter; phase 2 mixes that with the low 16
// bits into the per-packet RC4 key, whose first three bytes go on the air.
using TkipPhase1 = std::array<uint16_t, 5>;
TkipPhase1 tkipPhase1(std::span<const uint8_t, 16> tk, std::span<const uint8_t, 6> transmitter, uint32_t iv32);
std::array<uint8_t, 16> tkipPhase2(std::span<const uint8_t, 16> tk, const TkipPhase1& p1k, uint16_t iv16);

// Random bytes for nonces and keys: a generator on a seed, so that a bench run
// repeats byte for byte.
class BenchRandom {
public:
    explicit BenchRandom(uint64_t seed) : state_(seed) {}
    void fill(std::span<uint8_t> out);

private:
    uint64_t state_;
};

} // namespace zelsim::air
