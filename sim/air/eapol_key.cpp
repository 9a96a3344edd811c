// EAPOL-Key frames, their MIC, the WPA2 key data elements and the framing of
// LLC/SNAP and Ethernet.

#include "sim/air/eapol_key.h"

#include <algorithm>

#include "sim/adapter/wire.h"

namespace zelsim::air {

namespace {

// Builds and parses the frames of the WPA key handshake, from the key descriptor out to the
// LLC/SNAP or Ethernet framing around it. `sealEapolKey` serialises a key with an empty MIC,
// computes the MIC over those bytes and patches it in; `eapolMicValid` repeats the same steps on a
// received frame. Both depend on the fixed offset of the MIC field, so the layout constants, the
// writer and the reader have to change together. Parsers return none for malformed input, and
// nothing here keeps state between calls.
constexpr size_t eapolHeaderSize = 4;
// 1 type + 2 info + 2 key length + 8 replay counter + 32 nonce + 16 IV + 8 RSC + 8 key id + 16 MIC
// + 2 data length = 95.
constexpr size_t keyBodyFixed = 95; // descriptor type to key data length
// The eight fields before the MIC take 77 bytes, which puts it at offset 81 of the frame.
constexpr size_t micAt = eapolHeaderSize + 77;
constexpr size_t micSize = 16;
constexpr size_t keyIdSize = 8;
constexpr uint8_t llcSnapHeader[6] = {0xaa, 0xaa, 0x03, 0x00, 0x00, 0x00};
constexpr uint8_t kdeElement = 0xdd;
constexpr uint8_t kdePadFirst = 0xdd;
constexpr size_t wrapBlock = 8;
constexpr size_t wrapMinimum = 16;
constexpr uint8_t gtkKeyIdMask = 0x03;
constexpr uint8_t gtkTransmit = 0x04;

void putBe64(Bytes& out, uint64_t v)
{
    wire::putBe32(out, static_cast<uint32_t>(v >> 32));
    wire::putBe32(out, static_cast<uint32_t>(v));
}

void putLe64(Bytes& out, uint64_t v)
{
    wire::putLe32(out, static_cast<uint32_t>(v));
    wire::putLe32(out, static_cast<uint32_t>(v >> 32));
}

// A short read leaves `out` as it was; the caller finds out from `ok()` after its last field.
template <size_t N>
void readInto(wire::Reader& r, std::array<uint8_t, N>& out)
{
    const auto b = r.bytes(N);
    if (b.size() == N)
        std::copy(b.begin(), b.end(), out.begin());
}

} // namespace

Bytes writeEapolKey(const EapolKey& key)
{
    Bytes out;
    wire::putU8(out, key.version);
    wire::putU8(out, eapolTypeKey);
    // The body length leaves out the 4-byte header: 22 bytes of key data give 117 here and a frame
    // of 121 bytes.
    wire::putBe16(out, static_cast<uint16_t>(keyBodyFixed + key.data.size()));
    wire::putU8(out, static_cast<uint8_t>(key.descriptor));
    wire::putBe16(out, key.info);
    wire::putBe16(out, key.keyLength);
    putBe64(out, key.replayCounter);
    wire::putBytes(out, key.nonce);
    wire::putBytes(out, key.keyIv);
    putLe64(out, key.rsc);
    out.resize(out.size() + keyIdSize, 0);
    wire::putBytes(out, key.mic);
    wire::putBe16(out, static_cast<uint16_t>(key.data.size()));
    wire::putBytes(out, key.data);
    return out;
}

std::optional<EapolKey> readEapolKey(std::span<const uint8_t> frame)
{
    wire::Reader r{frame};
    EapolKey key;
    key.version = r.u8();
    const uint8_t type = r.u8();
    const uint16_t bodyLength = r.be16();
    if (!r.ok() || type != eapolTypeKey || bodyLength < keyBodyFixed || r.remaining() < bodyLength)
        return std::nullopt;
    // Reading on from a reader limited to the body keeps trailing Ethernet padding out of the key
    // data.
    wire::Reader body{r.bytes(bodyLength)};
    const uint8_t descriptor = body.u8();
    if (descriptor != static_cast<uint8_t>(KeyDescriptor::Rsn) && descriptor != static_cast<uint8_t>(KeyDescriptor::Wpa))
        return std::nullopt;
    key.descriptor = static_cast<KeyDescriptor>(descriptor);
    key.info = body.be16();
    key.keyLength = body.be16();
    key.replayCounter = uint64_t{body.be32()} << 32;
    key.replayCounter |= body.be32();
    readInto(body, key.nonce);
    readInto(body, key.keyIv);
    key.rsc = body.le64();
    body.bytes(keyIdSize);
    readInto(body, key.mic);
    const uint16_t dataLength = body.be16();
    // The data length has to fill the body exactly, not merely fit: a body of 117 bytes must
    // declare 22.
    if (!body.ok() || body.remaining() != dataLength)
        return std::nullopt;
    const auto data = body.bytes(dataLength);
    key.data.assign(data.begin(), data.end());
    return key;
}

// Takes the key by value so that clearing the MIC leaves the caller's copy alone. The version bits
// of `info` choose the MIC algorithm and must be set beforehand.
Bytes sealEapolKey(EapolKey key, std::span<const uint8_t> kck)
{
    key.mic = {};
    Bytes frame = writeEapolKey(key);
    const auto mic = eapolKeyMic(key.descriptorVersion(), kck, frame);
    std::copy(mic.begin(), mic.end(), frame.begin() + micAt);
    return frame;
}

bool eapolMicValid(std::span<const uint8_t> frame, std::span<const uint8_t> kck)
{
    const auto key = readEapolKey(frame);
    if (!key)
        return false;
    // The MIC covers the 802.1X frame alone, without any padding after it.
    Bytes zeroed(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(eapolHeaderSize + keyBodyFixed +
                                                                            key->data.size()));
    // The sender computed the MIC with this field zero, so it has to be zero here too; the
    // received value is still read from `frame` below.
    std::fill_n(zeroed.begin() + micAt, micSize, 0);
    const auto expected = eapolKeyMic(key->descriptorVersion(), kck, zeroed);
    // Differences are gathered over all 16 bytes with no early exit, so the time taken does not
    // tell where the first mismatch is.
    uint8_t difference = 0;
    for (size_t i = 0; i < micSize; ++i)
        difference |= static_cast<uint8_t>(expected[i] ^ frame[micAt + i]);
    return difference == 0;
}

void putGtkKde(Bytes& out, uint8_t keyId, std::span<const uint8_t> gtk)
{
    wire::putU8(out, kdeElement);
    // The length counts the OUI (3), type, key id and reserved byte, then the key: a 16-byte GTK
    // gives 22, and 24 bytes are appended in total.
    wire::putU8(out, static_cast<uint8_t>(6 + gtk.size()));
    wire::putBytes(out, rsnOui);
    wire::putU8(out, kdeGtk);
    wire::putU8(out, static_cast<uint8_t>((keyId & gtkKeyIdMask) | gtkTransmit));
    wire::putU8(out, 0);
    wire::putBytes(out, gtk);
}

// Returns the first GTK KDE and skips other elements, such as an RSN element ahead of it. An
// element running past the end makes the result none. A single trailing 0xdd of padding simply
// ends the loop, as two bytes are needed to go on.
std::optional<GtkKde> findGtkKde(std::span<const uint8_t> keyData)
{
    wire::Reader r{keyData};
    while (r.remaining() >= 2) {
        const uint8_t id = r.u8();
        const uint8_t length = r.u8();
        // Padding: 0xdd with nothing after it that could be an element.
        if (id == kdeElement && length == 0)
            break;
        const auto body = r.bytes(length);
        if (!r.ok())
            return std::nullopt;
        if (id != kdeElement || body.size() < 6 || !std::equal(rsnOui.begin(), rsnOui.end(), body.begin()) ||
            body[3] != kdeGtk)
            continue;
        return GtkKde{static_cast<uint8_t>(body[4] & gtkKeyIdMask), Bytes(body.begin() + 6, body.end())};
    }
    return std::nullopt;
}

// 46 bytes become 48 with 0xdd and one zero; 8 bytes are already a multiple of 8 but still grow to
// 16; 24 bytes stay unchanged.
void padKeyData(Bytes& data)
{
    if (data.size() % wrapBlock != 0 || data.size() < wrapMinimum) {
        data.push_back(kdePadFirst);
        while (data.size() % wrapBlock != 0 || data.size() < wrapMinimum)
            data.push_back(0);
    }
}

Bytes llcSnap(uint16_t etherType, std::span<const uint8_t> payload)
{
    Bytes out(std::begin(llcSnapHeader), std::end(llcSnapHeader));
    wire::putBe16(out, etherType);
    wire::putBytes(out, payload);
    return out;
}

// The payload is a view into `body`, which has to outlive the result.
std::optional<SnapPayload> readLlcSnap(std::span<const uint8_t> body)
{
    if (body.size() < llcSnapSize || !std::equal(std::begin(llcSnapHeader), std::end(llcSnapHeader), body.begin()))
        return std::nullopt;
    return SnapPayload{static_cast<uint16_t>(body[6] << 8 | body[7]), body.subspan(llcSnapSize)};
}

Bytes ethernetFrame(const Mac& destination, const Mac& source, uint16_t etherType, std::span<const uint8_t> payload)
{
    Bytes out;
    wire::putBytes(out, destination);
    wire::putBytes(out, source);
    wire::putBe16(out, etherType);
    wire::putBytes(out, payload);
    return out;
}

// The payload runs to the end of the frame, so it can include padding; the protocol parsers limit
// themselves by their own lengths. It is a view into `frame`.
std::optional<EthernetFrame> readEthernet(std::span<const uint8_t> frame)
{
    if (frame.size() < ethernetHeaderSize)
        return std::nullopt;
    EthernetFrame e{};
    std::copy_n(frame.begin(), 6, e.destination.begin());
    std::copy_n(frame.begin() + 6, 6, e.source.begin());
    e.etherType = static_cast<uint16_t>(frame[12] << 8 | frame[13]);
    e.payload = frame.subspan(ethernetHeaderSize);
    return e;
}

} // namespace zelsim::air
