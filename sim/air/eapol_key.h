#pragma once
// EAPOL-Key frames as the bench's authenticator and supplicant write and read
// them: the 802.1X header (version, type 3, length), then the key descriptor
// (type, key information, key length, replay counter, nonce, key IV, RSC, key
// id, MIC, key data length, key data), all fields big-endian. Also the LLC/SNAP
// and Ethernet framing that carry it, and the KDEs of WPA2 key data.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "sim/air/bench_cipher.h"
#include "sim/air/frame.h"

namespace zelsim::air {

inline constexpr uint16_t etherTypeEapol = 0x888e;
inline constexpr uint16_t etherTypeIpv4 = 0x0800;
inline constexpr uint16_t etherTypeArp = 0x0806;
inline constexpr size_t ethernetHeaderSize = 14;
inline constexpr size_t llcSnapSize = 8;

inline constexpr uint8_t eapolVersion1 = 1;
inline constexpr uint8_t eapolVersion2 = 2;
inline constexpr uint8_t eapolTypeKey = 3;

enum class KeyDescriptor : uint8_t { Rsn = 2, Wpa = 254 };

// Key information bits.
namespace keyinfo {
inline constexpr uint16_t versionMask = 0x0007;
inline constexpr uint16_t versionMd5Rc4 = 1;   // HMAC-MD5 MIC, RC4 key data
inline constexpr uint16_t versionSha1Aes = 2;  // HMAC-SHA1-128 MIC, AES key wrap
inline constexpr uint16_t pairwise = 0x0008;
inline constexpr uint16_t indexMask = 0x0030; // WPA group key index
inline constexpr unsigned indexShift = 4;
inline constexpr uint16_t install = 0x0040;
inline constexpr uint16_t ack = 0x0080;
inline constexpr uint16_t mic = 0x0100;
inline constexpr uint16_t secure = 0x0200;
inline constexpr uint16_t error = 0x0400;
inline constexpr uint16_t request = 0x0800;
inline constexpr uint16_t encryptedData = 0x1000;
} // namespace keyinfo

struct EapolKey {
    uint8_t version = eapolVersion1;
    KeyDescriptor descriptor = KeyDescriptor::Rsn;
    uint16_t info = 0;
    uint16_t keyLength = 0;
    uint64_t replayCounter = 0;
    Nonce nonce{};
    std::array<uint8_t, 16> keyIv{};
    uint64_t rsc = 0;            // little-endian on the wire, as the PN it carries
    std::array<uint8_t, 16> mic{};
    Bytes data;

    unsigned descriptorVersion() const { return info & keyinfo::versionMask; }
};

// The 802.1X frame of the key; MIC as it stands in `key`.
Bytes writeEapolKey(const EapolKey& key);
// None for anything but a whole, well-formed EAPOL-Key frame (extra bytes after
// the 802.1X body are allowed, as padding of a short Ethernet frame).
std::optional<EapolKey> readEapolKey(std::span<const uint8_t> frame);

// Writes the frame with the MIC computed over it by `kck`.
Bytes sealEapolKey(EapolKey key, std::span<const uint8_t> kck);
// Whether the MIC in `frame` is the one `kck` gives, compared in constant time.
bool eapolMicValid(std::span<const uint8_t> frame, std::span<const uint8_t> kck);

// WPA2 key data: the GTK KDE (OUI 00-0F-AC type 1: key id and transmit bit,
// a reserved byte, the key) and the PMKID KDE (type 4).
inline constexpr uint8_t kdeGtk = 1;
inline constexpr uint8_t kdePmkid = 4;
void putGtkKde(Bytes& out, uint8_t keyId, std::span<const uint8_t> gtk);
struct GtkKde {
    uint8_t keyId;
    Bytes key;
};
std::optional<GtkKde> findGtkKde(std::span<const uint8_t> keyData);
// Pads key data for the AES key wrap: 0xdd then zeros to a multiple of 8, at least 16.
void padKeyData(Bytes& data);

// 802.11 data payloads: LLC/SNAP header and ethertype.
Bytes llcSnap(uint16_t etherType, std::span<const uint8_t> payload);
struct SnapPayload {
    uint16_t etherType;
    std::span<const uint8_t> payload;
};
std::optional<SnapPayload> readLlcSnap(std::span<const uint8_t> body);

// Ethernet II frames.
Bytes ethernetFrame(const Mac& destination, const Mac& source, uint16_t etherType, std::span<const uint8_t> payload);
struct EthernetFrame {
    Mac destination;
    Mac source;
    uint16_t etherType;
    std::span<const uint8_t> payload;
};
std::optional<EthernetFrame> readEthernet(std::span<const uint8_t> frame);

} // namespace zelsim::air
