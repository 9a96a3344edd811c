// WEP, TKIP and CCMP encapsulation of data frames, on the bench's side.

#include "sim/air/bench_cipher_frame.h"

#include <nettle/ccm.h>

#include <algorithm>
#include <cstring>

#include "sim/adapter/wire.h"
#include "sim/air/frame.h"

namespace zelsim::air {

namespace {

// Frame control 2, duration 2, three addresses of 6 and sequence control 2.
constexpr size_t baseHeaderSize = 24;
constexpr size_t addr4Size = 6;
constexpr size_t qosControlSize = 2;
constexpr size_t htControlSize = 4;
constexpr uint8_t subtypeQos = 0x80;     // frame control byte 0, data subtypes with QoS control
constexpr uint8_t orderFlag = 0x80;      // frame control byte 1
constexpr size_t sequenceControlAt = 22;
constexpr size_t addr1At = 4;
constexpr size_t addr2At = 10;
constexpr size_t addr3At = 16;
constexpr size_t addr4At = 24;
constexpr uint8_t tidMask = 0x0f;

// Three IV bytes and the byte that holds the key index in its top two bits.
constexpr size_t wepIvSize = 4;
constexpr size_t extIvSize = 8;
constexpr size_t icvSize = 4;
constexpr size_t michaelSize = 8;
constexpr size_t ccmpMicSize = 8;
constexpr size_t ccmpNonceSize = 13;
constexpr uint8_t keyIdShift = 6;
constexpr uint8_t extIvFlag = 0x20;
constexpr uint64_t wepIvMask = 0xffffff;
constexpr uint64_t pnMask = 0xffffffffffffull;

// Frame control bits the CCMP additional data leaves out: the data subtype's
// bits other than QoS, then retry, power management and more data; the
// protected bit is always set in it, and with QoS the order bit is left out too.
constexpr uint8_t aadFc0Mask = 0x8f;
constexpr uint8_t aadFc1Mask = 0xc7;
constexpr uint8_t aadFc1QosMask = 0x47;

// What the sealing and opening code needs to know of a MAC header, worked out once per frame.
// `tid` is 0 without QoS control, so such frames share receive counter 0 with QoS frames of TID 0.
struct Layout {
    size_t header;
    bool qos;
    bool addr4;
    uint8_t tid;
};

// Leaves every length check to dataHeaderSize: once that gives a size, the fourth address and the
// QoS control are known to lie inside the frame and may be read unchecked.
std::optional<Layout> layoutOf(std::span<const uint8_t> frame)
{
    const auto size = dataHeaderSize(frame);
    if (!size)
        return std::nullopt;
    const bool qos = (frame[0] & subtypeQos) != 0;
    const bool addr4 = (frame[1] & (fc::toDs | fc::fromDs)) == (fc::toDs | fc::fromDs);
    // Offset 24, or 30 behind a fourth address.
    const size_t qosAt = baseHeaderSize + (addr4 ? addr4Size : 0);
    return Layout{*size, qos, addr4, qos ? static_cast<uint8_t>(frame[qosAt] & tidMask) : uint8_t{0}};
}

std::span<const uint8_t> address(std::span<const uint8_t> frame, size_t at) { return frame.subspan(at, 6); }

// The addresses of the MSDU: destination and source by the DS bits.
void michaelHeader(std::span<const uint8_t> frame, const Layout& layout, Bytes& out)
{
    const uint8_t ds = frame[1] & (fc::toDs | fc::fromDs);
    // With To DS set, address 1 is the access point and the final destination moves to address 3.
    // The source is address 4 with both bits set, address 3 with From DS alone, and address 2
    // otherwise.
    const size_t da = (ds & fc::toDs) ? addr3At : addr1At;
    const size_t sa = ds == (fc::toDs | fc::fromDs) ? addr4At : (ds & fc::fromDs) ? addr3At : addr2At;
    wire::putBytes(out, address(frame, da));
    wire::putBytes(out, address(frame, sa));
    // Fills the header up to 16 bytes: two addresses, the priority and three zeros. These bytes
    // enter the MIC but are never sent, so both ends must build them alike.
    const uint8_t priority[4] = {layout.tid, 0, 0, 0};
    wire::putBytes(out, priority);
}

// `payload` must be the plain MSDU without MIC or ICV. `frame` supplies only the addresses, so its
// protected bit makes no difference.
std::array<uint8_t, 8> michaelOf(std::span<const uint8_t, 8> key, std::span<const uint8_t> frame,
                                 const Layout& layout, std::span<const uint8_t> payload)
{
    Bytes message;
    michaelHeader(frame, layout, message);
    wire::putBytes(message, payload);
    return michael(key, message);
}

void putLe32(Bytes& out, uint32_t v) { wire::putLe32(out, v); }

// Gives 22 bytes for a plain three-address header, 28 with address 4, and 2 more with QoS, so at
// most 30. As the protected bit is forced on, the sender's plain frame and the receiver's
// protected one yield the same bytes; otherwise no MIC would match.
Bytes ccmpAad(std::span<const uint8_t> frame, const Layout& layout)
{
    Bytes aad;
    wire::putU8(aad, static_cast<uint8_t>(frame[0] & aadFc0Mask));
    wire::putU8(aad, static_cast<uint8_t>((frame[1] & (layout.qos ? aadFc1QosMask : aadFc1Mask)) | fc::protectedFrame));
    wire::putBytes(aad, frame.subspan(addr1At, 18));
    wire::putU8(aad, static_cast<uint8_t>(frame[sequenceControlAt] & 0x0f)); // fragment number only
    wire::putU8(aad, 0);
    if (layout.addr4)
        wire::putBytes(aad, address(frame, addr4At));
    if (layout.qos) {
        wire::putU8(aad, layout.tid);
        wire::putU8(aad, 0);
    }
    return aad;
}

// TID, transmitter address, then the PN with its highest byte first, the reverse of the order in
// the CCMP header: PN 0x010203040506 puts 01 at index 7 and 06 at index 12.
std::array<uint8_t, ccmpNonceSize> ccmpNonce(std::span<const uint8_t> frame, const Layout& layout, uint64_t pn)
{
    std::array<uint8_t, ccmpNonceSize> nonce{};
    nonce[0] = layout.tid;
    std::copy_n(frame.begin() + addr2At, 6, nonce.begin() + 1);
    for (int i = 0; i < 6; ++i)
        nonce[7 + i] = static_cast<uint8_t>(pn >> (8 * (5 - i)));
    return nonce;
}

// The ICV is appended before encryption, so it travels encrypted and the result is 4 bytes longer
// than `plain`.
Bytes rc4Seal(std::span<const uint8_t> seed, std::span<const uint8_t> plain)
{
    Bytes sealed(plain.begin(), plain.end());
    putLe32(sealed, crc32(plain));
    return rc4(seed, 0, sealed);
}

// Opens an RC4 body and checks its ICV; none when it does not match.
std::optional<Bytes> rc4Open(std::span<const uint8_t> seed, std::span<const uint8_t> sealed)
{
    // Keeps the subtraction below from wrapping around on a short body.
    if (sealed.size() < icvSize)
        return std::nullopt;
    Bytes plain = rc4(seed, 0, sealed);
    const size_t body = plain.size() - icvSize;
    wire::Reader icv{std::span{plain}.subspan(body)};
    if (icv.le32() != crc32(std::span{plain}.first(body)))
        return std::nullopt;
    plain.resize(body);
    return plain;
}

bool isWep(CipherSuite suite) { return suite == CipherSuite::Wep40 || suite == CipherSuite::Wep104; }

} // namespace

const char* cipherName(CipherSuite suite)
{
    switch (suite) {
    case CipherSuite::None: return "none";
    case CipherSuite::Wep40: return "WEP-40";
    case CipherSuite::Wep104: return "WEP-104";
    case CipherSuite::Tkip: return "TKIP";
    case CipherSuite::Ccmp: return "CCMP";
    }
    return "?";
}

const char* unprotectName(Unprotect result)
{
    switch (result) {
    case Unprotect::Ok: return "ok";
    case Unprotect::Malformed: return "malformed";
    case Unprotect::WrongKey: return "wrong key";
    case Unprotect::Replay: return "replay";
    case Unprotect::Icv: return "ICV";
    case Unprotect::Mic: return "MIC";
    }
    return "?";
}

size_t cipherHeaderSize(CipherSuite suite)
{
    switch (suite) {
    case CipherSuite::None: return 0;
    case CipherSuite::Wep40:
    case CipherSuite::Wep104: return wepIvSize;
    case CipherSuite::Tkip:
    case CipherSuite::Ccmp: return extIvSize;
    }
    return 0;
}

size_t cipherTrailerSize(CipherSuite suite)
{
    switch (suite) {
    case CipherSuite::None: return 0;
    case CipherSuite::Wep40:
    case CipherSuite::Wep104: return icvSize;
    // 12 bytes: the MIC belongs to the plain body and the ICV covers both.
    case CipherSuite::Tkip: return michaelSize + icvSize;
    case CipherSuite::Ccmp: return ccmpMicSize;
    }
    return 0;
}

// The base size is checked before the frame control is read, and the full size once the optional
// fields are counted. The largest header is 24 + 6 + 2 + 4 = 36 bytes. The order bit adds nothing
// without QoS.
std::optional<size_t> dataHeaderSize(std::span<const uint8_t> frame)
{
    if (frame.size() < baseHeaderSize || (frame[0] & fc::typeMask) != fc::typeData)
        return std::nullopt;
    size_t size = baseHeaderSize;
    if ((frame[1] & (fc::toDs | fc::fromDs)) == (fc::toDs | fc::fromDs))
        size += addr4Size;
    if (frame[0] & subtypeQos) {
        size += qosControlSize;
        if (frame[1] & orderFlag)
            size += htControlSize;
    }
    if (frame.size() < size)
        return std::nullopt;
    return size;
}

// Builds header, cipher header, sealed body and trailer in a new buffer and moves key.sent on by
// one. Anything that is no data frame, or a key without a suite, comes back unchanged and uses up
// no number.
Bytes protectFrame(std::span<const uint8_t> frame, LinkKey& key)
{
    const auto layout = layoutOf(frame);
    if (!layout || key.suite == CipherSuite::None)
        return Bytes(frame.begin(), frame.end());
    const auto header = frame.first(layout->header);
    const auto payload = frame.subspan(layout->header);
    Bytes out(header.begin(), header.end());
    out[1] |= fc::protectedFrame;
    // Counted up before use, so a fresh key sends 1 first. A WEP counter is 24 bits wide and goes
    // from 0xffffff back to 0.
    const uint64_t pn = isWep(key.suite) ? (key.sent + 1) & wepIvMask : (key.sent + 1) & pnMask;
    key.sent = pn;
    const uint8_t keyId = static_cast<uint8_t>(key.id << keyIdShift);

    if (isWep(key.suite)) {
        // The same three bytes go on the air in the clear and in front of the key as the RC4 seed,
        // which is how the receiver can rebuild the seed.
        const uint8_t iv[3] = {static_cast<uint8_t>(pn >> 16), static_cast<uint8_t>(pn >> 8), static_cast<uint8_t>(pn)};
        wire::putBytes(out, iv);
        wire::putU8(out, keyId);
        Bytes seed(std::begin(iv), std::end(iv));
        wire::putBytes(seed, key.key);
        wire::putBytes(out, rc4Seal(seed, payload));
        return out;
    }
    if (key.suite == CipherSuite::Tkip) {
        // key.key must hold at least 16 bytes here, since the span does not check the length.
        const auto tk = std::span<const uint8_t, 16>{key.key.data(), 16};
        const auto ta = std::span<const uint8_t, 6>{frame.data() + addr2At, 6};
        const uint16_t iv16 = static_cast<uint16_t>(pn);
        // The counter is split between the phases: PN 0x12345 gives 1 to phase 1 and 0x2345 to
        // phase 2.
        const auto seed = tkipPhase2(tk, tkipPhase1(tk, ta, static_cast<uint32_t>(pn >> 16)), iv16);
        wire::putU8(out, seed[0]);
        wire::putU8(out, seed[1]);
        wire::putU8(out, seed[2]);
        wire::putU8(out, static_cast<uint8_t>(keyId | extIvFlag));
        putLe32(out, static_cast<uint32_t>(pn >> 16));
        Bytes plain(payload.begin(), payload.end());
        auto mic = michaelOf(key.sendMic, frame, *layout, payload);
        // The bit is flipped before rc4Seal computes the ICV. Flipped afterwards, the frame would
        // fail as Icv at the receiver and never reach its Michael check.
        if (key.wrongMics > 0) {
            --key.wrongMics;
            mic[0] ^= 1;
        }
        wire::putBytes(plain, mic);
        wire::putBytes(out, rc4Seal(seed, plain));
        return out;
    }
    // CCMP
    for (int i : {0, 1})
        wire::putU8(out, static_cast<uint8_t>(pn >> (8 * i)));
    // The header runs PN0, PN1, zero, key index, PN2 to PN5: PN 0x010203040506 is sent as 06 05
    // 00, the key byte, then 04 03 02 01.
    wire::putU8(out, 0);
    wire::putU8(out, static_cast<uint8_t>(keyId | extIvFlag));
    for (int i : {2, 3, 4, 5})
        wire::putU8(out, static_cast<uint8_t>(pn >> (8 * i)));
    const Bytes aad = ccmpAad(frame, *layout);
    const auto nonce = ccmpNonce(frame, *layout, pn);
    ccm_aes128_ctx ctx;
    ccm_aes128_set_key(&ctx, key.key.data());
    // The offset is kept rather than a pointer, because the resize may move the buffer. Nettle
    // takes the length of the output, MIC included, and reads 8 bytes less from the payload.
    const size_t at = out.size();
    out.resize(at + payload.size() + ccmpMicSize);
    ccm_aes128_encrypt_message(&ctx, nonce.size(), nonce.data(), aad.size(), aad.data(), ccmpMicSize,
                               payload.size() + ccmpMicSize, out.data() + at, payload.data());
    return out;
}

// Checks run from cheap to costly: shape, key index, replay, then the cipher itself. WEP returns
// before the replay check and touches no receive counter.
Unprotected unprotectFrame(std::span<const uint8_t> frame, LinkKey& key)
{
    const auto layout = layoutOf(frame);
    if (!layout || !(frame[1] & fc::protectedFrame) || key.suite == CipherSuite::None)
        return {Unprotect::Malformed, {}};
    const size_t h = layout->header;
    const size_t ivSize = cipherHeaderSize(key.suite);
    // Every index into `iv` and every subtraction of a trailer size further down relies on this
    // check.
    if (frame.size() < h + ivSize + cipherTrailerSize(key.suite))
        return {Unprotect::Malformed, {}};
    const auto iv = frame.subspan(h, ivSize);
    const auto sealed = frame.subspan(h + ivSize);
    if (iv[3] >> keyIdShift != key.id)
        return {Unprotect::WrongKey, {}};
    // Without this flag the cipher header would be only 4 bytes long, and iv[4] to iv[7] would not
    // be part of a PN.
    if (!isWep(key.suite) && !(iv[3] & extIvFlag))
        return {Unprotect::Malformed, {}};

    // The whole MAC header is kept, QoS and HT control included, so the body starts at the same
    // offset as in the received frame.
    Bytes plainFrame(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(h));
    plainFrame[1] &= static_cast<uint8_t>(~fc::protectedFrame);

    if (isWep(key.suite)) {
        Bytes seed(iv.begin(), iv.begin() + 3);
        wire::putBytes(seed, key.key);
        auto plain = rc4Open(seed, sealed);
        if (!plain) {
            ++key.icvFailures;
            return {Unprotect::Icv, {}};
        }
        wire::putBytes(plainFrame, *plain);
        return {Unprotect::Ok, std::move(plainFrame)};
    }

    // TKIP sends the low 16 bits high byte first with a derived byte between them, so iv[1] is
    // passed over: iv[0] = 0x23, iv[2] = 0x45 and iv[4] = 1 make 0x12345. CCMP sends its bytes
    // lowest first.
    uint64_t pn = 0;
    if (key.suite == CipherSuite::Tkip)
        pn = uint64_t{iv[0]} << 8 | iv[2] | uint64_t{iv[4]} << 16 | uint64_t{iv[5]} << 24 | uint64_t{iv[6]} << 32 |
             uint64_t{iv[7]} << 40;
    else
        pn = uint64_t{iv[0]} | uint64_t{iv[1]} << 8 | uint64_t{iv[4]} << 16 | uint64_t{iv[5]} << 24 |
             uint64_t{iv[6]} << 32 | uint64_t{iv[7]} << 40;
    // A reference, so that the assignment at the end updates the key. The TID is masked to 4 bits
    // and fits the 16 entries.
    auto& last = key.received[layout->tid];
    // An equal PN is a replay too. While the entry is empty, any PN passes, even 0.
    if (last && pn <= *last) {
        ++key.replays;
        return {Unprotect::Replay, {}};
    }

    if (key.suite == CipherSuite::Tkip) {
        const auto tk = std::span<const uint8_t, 16>{key.key.data(), 16};
        const auto ta = std::span<const uint8_t, 6>{frame.data() + addr2At, 6};
        const auto seed = tkipPhase2(tk, tkipPhase1(tk, ta, static_cast<uint32_t>(pn >> 16)),
                                     static_cast<uint16_t>(pn));
        auto plain = rc4Open(seed, sealed);
        if (!plain) {
            ++key.icvFailures;
            return {Unprotect::Icv, {}};
        }
        // Cannot wrap: the size check left at least 12 sealed bytes, and rc4Open took 4 of them.
        const size_t body = plain->size() - michaelSize;
        const auto expected = michaelOf(key.receiveMic, frame, *layout, std::span{*plain}.first(body));
        if (!std::equal(expected.begin(), expected.end(), plain->begin() + static_cast<std::ptrdiff_t>(body))) {
            ++key.micFailures;
            return {Unprotect::Mic, {}};
        }
        plain->resize(body);
        wire::putBytes(plainFrame, *plain);
    } else {
        const Bytes aad = ccmpAad(frame, *layout);
        const auto nonce = ccmpNonce(frame, *layout, pn);
        ccm_aes128_ctx ctx;
        ccm_aes128_set_key(&ctx, key.key.data());
        // May be 0, for a frame with an empty body.
        const size_t body = sealed.size() - ccmpMicSize;
        const size_t at = plainFrame.size();
        plainFrame.resize(at + body);
        // Nettle is given the length of the plain text here, without the MIC, and returns 0 when
        // the MIC does not match. The buffer is then dropped, so unverified bytes never leave this
        // function.
        if (!ccm_aes128_decrypt_message(&ctx, nonce.size(), nonce.data(), aad.size(), aad.data(), ccmpMicSize, body,
                                        plainFrame.data() + at, sealed.data())) {
            ++key.micFailures;
            return {Unprotect::Mic, {}};
        }
    }
    // Reached only after the MIC has matched. Stored any earlier, a forged frame with a high PN
    // would make the genuine ones after it look like replays.
    last = pn;
    return {Unprotect::Ok, std::move(plainFrame)};
}

std::optional<Bytes> ccmpAdditionalData(std::span<const uint8_t> frame)
{
    const auto layout = layoutOf(frame);
    return layout ? std::optional{ccmpAad(frame, *layout)} : std::nullopt;
}

// Only the low 48 bits of `pn` enter the nonce.
std::optional<std::array<uint8_t, 13>> ccmpNonceFor(std::span<const uint8_t> frame, uint64_t pn)
{
    const auto layout = layoutOf(frame);
    return layout ? std::optional{ccmpNonce(frame, *layout, pn)} : std::nullopt;
}

// Uses `frame` for the addresses and TID alone; the MIC covers `payload`, even where that differs
// from the body in `frame`.
std::optional<std::array<uint8_t, 8>> msduMichael(std::span<const uint8_t, 8> key, std::span<const uint8_t> frame,
                                                  std::span<const uint8_t> payload)
{
    const auto layout = layoutOf(frame);
    return layout ? std::optional{michaelOf(key, frame, *layout, payload)} : std::nullopt;
}

} // namespace zelsim::air
