// The adapter's cipher engine: WEP, TKIP and CCMP on the frames that pass the
// radio, under the keys of the chip's key cache. The ciphers are Nettle's and the
// bench's own TKIP mixing and Michael.

#include "sim/adapter/cipher_engine.h"

#include <nettle/ccm.h>

#include <algorithm>

#include "sim/adapter/wire.h"
#include "sim/air/bench_cipher.h"
#include "sim/air/bench_cipher_frame.h"

namespace zelsim {

namespace {

// Seals frames on their way to the air and opens those heard, each time under a key read afresh
// from the registers, so a key the host rewrites counts from the next frame. For sending, the
// caller names the cache entry and a refusal comes back as text; for receiving, the entry is found
// by transmitter address or key id and a failure comes back as a status. Both paths take the
// packet counter from the IV already in the frame, and nothing is kept between calls.
constexpr unsigned keyWords = 5;
constexpr unsigned typeWord = 5;
constexpr unsigned addressLowWord = 6;
constexpr unsigned addressHighWord = 7;
constexpr uint32_t addressHighBits = 0x7fff;
// The 16 key bytes are spread over five words; of the second and fourth only the low 16 bits
// count.
constexpr size_t keyWordBytes[keyWords] = {4, 2, 4, 2, 4};

constexpr size_t wep40Bytes = 5;
constexpr size_t wep104Bytes = 13;
constexpr size_t fullKeyBytes = 16;

constexpr size_t managementHeader = 24;
constexpr size_t addr1At = 4;
constexpr size_t addr2At = 10;
constexpr size_t sequenceAt = 22;
constexpr uint8_t moreFragments = 0x04;   // frame control, second byte
constexpr uint8_t fragmentNumber = 0x0f;  // sequence control, first byte

constexpr size_t wepIvSize = 4;
constexpr size_t extIvSize = 8;
constexpr size_t icvSize = 4;
constexpr size_t michaelSize = 8;
constexpr size_t ccmpMicSize = 8;
constexpr uint8_t extIvFlag = 0x20;
constexpr unsigned keyIdShift = 6;
constexpr size_t keyIdAt = 3;

using Bytes = std::vector<uint8_t>;

uint32_t entryWord(Registers& registers, unsigned index, unsigned word)
{
    return registers.peek(chip::keyCacheBase + chip::keyCacheEntryBytes * index + 4 * word);
}

void putWordBytes(std::span<uint8_t> out, uint32_t word, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<uint8_t>(word >> (8 * i));
}

// The address words of an entry, as 48 bits with the group bit clear.
air::Mac addressOf(uint32_t low, uint32_t high)
{
    // The registers hold address bits 1 to 47: 32 in the low word, 15 in the high one. Shifting
    // them back leaves bit 0, the group bit, clear; a low word of 1 alone gives a first byte of
    // 0x02.
    const uint64_t value = (uint64_t{high & addressHighBits} << 33) | (uint64_t{low} << 1);
    air::Mac mac{};
    for (size_t i = 0; i < mac.size(); ++i)
        mac[i] = static_cast<uint8_t>(value >> (8 * i));
    return mac;
}

air::Mac addressAt(std::span<const uint8_t> frame, size_t at)
{
    air::Mac mac{};
    std::copy_n(frame.begin() + static_cast<std::ptrdiff_t>(at), mac.size(), mac.begin());
    return mac;
}

bool isWep(uint32_t type)
{
    return type == static_cast<uint32_t>(ChipKeyType::Wep40) || type == static_cast<uint32_t>(ChipKeyType::Wep104) ||
           type == static_cast<uint32_t>(ChipKeyType::Wep128);
}

// The MAC header's length when the engine protects the frame: data frames and
// (for WEP, the shared-key authentication) management frames.
std::optional<size_t> headerLength(std::span<const uint8_t> frame)
{
    // Later reads of the addresses and the sequence control rely on these 24 bytes being there.
    if (frame.size() < managementHeader)
        return std::nullopt;
    if ((frame[0] & air::fc::typeMask) == air::fc::typeManagement)
        return managementHeader;
    return air::dataHeaderSize(frame);
}

bool fragmented(std::span<const uint8_t> frame)
{
    // The more-fragments bit is set on every fragment but the last, which is known by its nonzero
    // fragment number.
    return (frame[1] & moreFragments) != 0 || (frame[sequenceAt] & fragmentNumber) != 0;
}

// The 48-bit counters of the extended IVs.
uint64_t tkipSequence(std::span<const uint8_t> iv)
{
    // TKIP puts the second-lowest counter byte first: iv[0] = 0x12 and iv[2] = 0x34 give 0x1234.
    // Byte 1 is filler for the RC4 seed and byte 3 holds the key id, so neither belongs to the
    // counter.
    return uint64_t{iv[0]} << 8 | iv[2] | uint64_t{iv[4]} << 16 | uint64_t{iv[5]} << 24 | uint64_t{iv[6]} << 32 |
           uint64_t{iv[7]} << 40;
}
uint64_t ccmpSequence(std::span<const uint8_t> iv)
{
    // CCMP stores the low bytes in order: iv[0] = 0x34 and iv[1] = 0x12 give 0x1234. Byte 2 is
    // reserved and byte 3 holds the key id.
    return uint64_t{iv[0]} | uint64_t{iv[1]} << 8 | uint64_t{iv[4]} << 16 | uint64_t{iv[5]} << 24 |
           uint64_t{iv[6]} << 32 | uint64_t{iv[7]} << 40;
}

Bytes wepSeed(const KeyCacheEntry& entry, std::span<const uint8_t> iv)
{
    // Only three IV bytes enter the seed; the fourth is the key id. A 5-byte key thus makes a seed
    // of 8 bytes, a 13-byte key one of 16.
    Bytes seed(iv.begin(), iv.begin() + 3);
    wire::putBytes(seed, std::span{entry.key}.first(entry.keyLength()));
    return seed;
}

Bytes tkipSeed(const KeyCacheEntry& entry, std::span<const uint8_t> frame, uint64_t tsc)
{
    const std::span<const uint8_t, 16> tk{entry.key};
    const std::span<const uint8_t, 6> ta{frame.data() + addr2At, 6};
    // Phase 1 mixes in the upper 32 bits of the counter and phase 2 the lower 16: 0x123456789ABC
    // splits into 0x12345678 and 0x9ABC.
    const auto seed =
        air::tkipPhase2(tk, air::tkipPhase1(tk, ta, static_cast<uint32_t>(tsc >> 16)), static_cast<uint16_t>(tsc));
    return {seed.begin(), seed.end()};
}

Bytes rc4Seal(std::span<const uint8_t> seed, std::span<const uint8_t> plain)
{
    // The ICV is taken over the plain bytes and encrypted together with them, so the result is
    // four bytes longer than the input.
    Bytes sealed(plain.begin(), plain.end());
    wire::putLe32(sealed, air::crc32(plain));
    return air::rc4(seed, 0, sealed);
}

// The body opened in place (ICV bytes plain too); false when the ICV is wrong.
bool rc4Open(std::span<const uint8_t> seed, std::span<uint8_t> sealed)
{
    const Bytes plain = air::rc4(seed, 0, sealed);
    // The caller must pass at least the four ICV bytes, or this subtraction wraps; openReceived
    // checks the length first.
    const size_t body = plain.size() - icvSize;
    wire::Reader icv{std::span{plain}.subspan(body)};
    if (icv.le32() != air::crc32(std::span{plain}.first(body)))
        return false;
    // Copied back only after the ICV matched, so a failure leaves the caller's buffer untouched.
    std::copy(plain.begin(), plain.end(), sealed.begin());
    return true;
}

std::optional<KeyCacheEntry> entryForReceive(Registers& registers, std::span<const uint8_t> frame, uint8_t keyId)
{
    // A frame to a single station is first matched by its transmitter, and the lowest matching
    // entry wins. Group frames, and frames whose transmitter has no entry, use the entry whose
    // index is the key id, 0 to 3.
    if (!air::isGroup(addressAt(frame, addr1At))) {
        air::Mac transmitter = addressAt(frame, addr2At);
        // Cached addresses are read with the group bit clear, so it is cleared here too before
        // comparing.
        transmitter[0] &= static_cast<uint8_t>(~0x01);
        for (unsigned i = 0; i < chip::keyCacheEntries; ++i) {
            // One register read rules out entries without a key, sparing the full read of each.
            if (!KeyCacheEntry{.type = entryWord(registers, i, typeWord)}.holdsKey())
                continue;
            const auto entry = readKeyCacheEntry(registers, i);
            if (entry && entry->holdsKey() && entry->unicast && entry->address == transmitter)
                return entry;
        }
    }
    auto entry = readKeyCacheEntry(registers, keyId);
    if (entry && entry->holdsKey())
        return entry;
    return std::nullopt;
}

} // namespace

bool KeyCacheEntry::holdsKey() const
{
    return isWep(type) || type == static_cast<uint32_t>(ChipKeyType::Tkip) ||
           type == static_cast<uint32_t>(ChipKeyType::AesCcm);
}

size_t KeyCacheEntry::keyLength() const
{
    if (type == static_cast<uint32_t>(ChipKeyType::Wep40))
        return wep40Bytes;
    if (type == static_cast<uint32_t>(ChipKeyType::Wep104))
        return wep104Bytes;
    // Also returned for types that hold no key, so callers test holdsKey first.
    return fullKeyBytes;
}

std::optional<KeyCacheEntry> readKeyCacheEntry(Registers& registers, unsigned index)
{
    if (index >= chip::keyCacheEntries)
        return std::nullopt;
    KeyCacheEntry entry;
    entry.index = index;
    size_t at = 0;
    for (unsigned w = 0; w < keyWords; ++w) {
        putWordBytes(std::span{entry.key}.subspan(at), entryWord(registers, index, w), keyWordBytes[w]);
        at += keyWordBytes[w];
    }
    entry.type = entryWord(registers, index, typeWord);
    const uint32_t high = entryWord(registers, index, addressHighWord);
    entry.address = addressOf(entryWord(registers, index, addressLowWord), high);
    // An entry with an all-zero address is not matched by transmitter, even with its unicast bit
    // set; it can still be reached by key id.
    entry.unicast = (high & chip::keyEntryUnicast) != 0 && entry.address != air::Mac{};
    // With split MIC keys, a TKIP entry has its two Michael keys in a second entry micEntryOffset
    // further on. If that index falls outside the cache, both stay unset, and the MIC is then
    // neither added on sending nor checked on receipt.
    const unsigned micIndex = index + chip::micEntryOffset;
    if (entry.type == static_cast<uint32_t>(ChipKeyType::Tkip) &&
        (registers.peek(chip::stationIdHigh) & chip::splitMicKeys) != 0 && micIndex < chip::keyCacheEntries) {
        std::array<uint8_t, 8> mic{};
        // The receive key fills words 0 and 2. The transmit key sits in the remaining ones: two
        // bytes from word 3, two from word 1 and four from word 4, in that order.
        putWordBytes(std::span{mic}.first(4), entryWord(registers, micIndex, 0), 4);
        putWordBytes(std::span{mic}.subspan(4), entryWord(registers, micIndex, 2), 4);
        entry.receiveMichael = mic;
        putWordBytes(std::span{mic}.first(2), entryWord(registers, micIndex, 3), 2);
        putWordBytes(std::span{mic}.subspan(2), entryWord(registers, micIndex, 1), 2);
        putWordBytes(std::span{mic}.subspan(4), entryWord(registers, micIndex, 4), 4);
        entry.transmitMichael = mic;
    }
    return entry;
}

Sealed sealForTransmit(Registers& registers, uint8_t keyKind, uint8_t keyIndex, std::span<const uint8_t> frame)
{
    // Starts as a copy of the input, so a frame that needs no key, and one that is refused, comes
    // back unchanged.
    Sealed out{{frame.begin(), frame.end()}, {}};
    if (keyKind == static_cast<uint8_t>(TxKeyKind::None) || keyIndex == txNoKey)
        return out;
    const auto fail = [&](std::string why) {
        out.problem = "a frame for key-cache entry " + std::to_string(keyIndex) + " " + why;
        return out;
    };
    const auto entry = readKeyCacheEntry(registers, keyIndex);
    if (!entry || !entry->holdsKey())
        return fail("which holds no key");
    const auto header = headerLength(frame);
    if (!header)
        return fail("that the engine cannot protect");
    if (!(frame[1] & air::fc::protectedFrame))
        return fail("without the protected bit");
    const bool wep = isWep(entry->type);
    const size_t ivSize = wep ? wepIvSize : extIvSize;
    if (frame.size() < *header + ivSize)
        return fail("too short for its cipher header");
    const auto iv = frame.subspan(*header, ivSize);
    const auto body = frame.subspan(*header + ivSize);
    // The MAC header and the IV go out in the clear; only what follows them is encrypted.
    Bytes sealed(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(*header + ivSize));

    if (wep) {
        if (keyKind != static_cast<uint8_t>(TxKeyKind::Wep))
            return fail("of another key type");
        wire::putBytes(sealed, rc4Seal(wepSeed(*entry, iv), body));
    } else if (entry->type == static_cast<uint32_t>(ChipKeyType::Tkip)) {
        // A fragment goes with the key type of WEP: its MIC went in over the whole MSDU.
        if (keyKind != static_cast<uint8_t>(TxKeyKind::Tkip) && keyKind != static_cast<uint8_t>(TxKeyKind::Wep))
            return fail("of another key type");
        if (!(iv[keyIdAt] & extIvFlag) || (frame[0] & air::fc::typeMask) != air::fc::typeData)
            return fail("without an extended IV");
        Bytes plain(body.begin(), body.end());
        // The MIC has to be appended before rc4Seal, because the ICV and the encryption cover it.
        // The frame then grows by 8 + 4 = 12 bytes, or by the 4 of the ICV alone when no MIC is
        // added.
        if (keyKind == static_cast<uint8_t>(TxKeyKind::Tkip) && entry->transmitMichael && !fragmented(frame))
            wire::putBytes(plain, *air::msduMichael(*entry->transmitMichael, frame, body));
        wire::putBytes(sealed, rc4Seal(tkipSeed(*entry, frame, tkipSequence(iv)), plain));
    } else {
        if (keyKind != static_cast<uint8_t>(TxKeyKind::AesCcm))
            return fail("of another key type");
        if (!(iv[keyIdAt] & extIvFlag) || (frame[0] & air::fc::typeMask) != air::fc::typeData)
            return fail("without an extended IV");
        const auto aad = air::ccmpAdditionalData(frame);
        const auto nonce = air::ccmpNonceFor(frame, ccmpSequence(iv));
        ccm_aes128_ctx ctx;
        ccm_aes128_set_key(&ctx, entry->key.data());
        const size_t at = sealed.size();
        // Resized before the output pointer is taken, since growing the vector may move its bytes.
        // Nettle counts the 8-byte MIC in the message length it is given.
        sealed.resize(at + body.size() + ccmpMicSize);
        ccm_aes128_encrypt_message(&ctx, nonce->size(), nonce->data(), aad->size(), aad->data(), ccmpMicSize,
                                   body.size() + ccmpMicSize, sealed.data() + at, body.data());
    }
    out.frame = std::move(sealed);
    return out;
}

Opened openReceived(Registers& registers, std::span<const uint8_t> frame)
{
    Opened out{{frame.begin(), frame.end()}, 0, rxNoKeyIndex};
    const auto header = headerLength(frame);
    // Frames without protection pass as heard, with status 0 and no key index.
    if (!header || !(frame[1] & air::fc::protectedFrame))
        return out;
    // The key id is in the fourth IV byte, so four bytes must follow the header whatever the
    // cipher.
    if (frame.size() < *header + wepIvSize) {
        out.status = rxstatus::keyMiss;
        return out;
    }
    // The top two bits are the key id: 0x60 gives 1, with the extended-IV flag shifted out.
    const uint8_t keyId = frame[*header + keyIdAt] >> keyIdShift;
    const auto entry = entryForReceive(registers, frame, keyId);
    if (!entry) {
        out.status = rxstatus::keyMiss;
        return out;
    }
    // Set before decryption, so a frame that fails it still names the entry that was tried.
    out.keyIndex = static_cast<uint8_t>(entry->index);
    const bool wep = isWep(entry->type);
    const size_t ivSize = wep ? wepIvSize : extIvSize;
    const bool tkip = entry->type == static_cast<uint32_t>(ChipKeyType::Tkip);
    // 4 bytes for WEP, 8 + 4 = 12 for TKIP, 8 for CCMP.
    const size_t trailer = wep ? icvSize : tkip ? michaelSize + icvSize : ccmpMicSize;
    const bool data = (frame[0] & air::fc::typeMask) == air::fc::typeData;
    // This length check keeps the subtractions below from wrapping. A TKIP frame with a 24-byte
    // header needs at least 24 + 8 + 12 = 44 bytes.
    if (frame.size() < *header + ivSize + trailer || (!wep && (!(frame[*header + keyIdAt] & extIvFlag) || !data))) {
        out.status = rxstatus::decryptFailed;
        return out;
    }
    const auto iv = frame.subspan(*header, ivSize);
    // body is a view into this copy, so opening it in place changes opened. The IV and the trailer
    // stay in it, and the frame keeps the length it was heard with.
    Bytes opened(frame.begin(), frame.end());
    const std::span<uint8_t> body = std::span{opened}.subspan(*header + ivSize);

    if (wep) {
        if (!rc4Open(wepSeed(*entry, iv), body))
            out.status = rxstatus::decryptFailed;
    } else if (tkip) {
        if (!rc4Open(tkipSeed(*entry, frame, tkipSequence(iv)), body)) {
            out.status = rxstatus::decryptFailed;
        } else if (entry->receiveMichael && !fragmented(frame)) {
            // The MIC lies between the payload and the ICV: a body of 112 bytes has 100 bytes of
            // payload, then 8 of MIC and 4 of ICV.
            const size_t msdu = body.size() - icvSize - michaelSize;
            const auto mic = air::msduMichael(*entry->receiveMichael, frame, body.first(msdu));
            if (!std::equal(mic->begin(), mic->end(), body.begin() + static_cast<std::ptrdiff_t>(msdu)))
                out.status = rxstatus::micFailed;
        }
    } else {
        const auto aad = air::ccmpAdditionalData(frame);
        const auto nonce = air::ccmpNonceFor(frame, ccmpSequence(iv));
        ccm_aes128_ctx ctx;
        ccm_aes128_set_key(&ctx, entry->key.data());
        const size_t length = body.size() - ccmpMicSize;
        Bytes plain(length);
        // Nettle returns 0 when the MIC does not match. The plain bytes go to a separate buffer
        // and are copied over the body only on success.
        if (ccm_aes128_decrypt_message(&ctx, nonce->size(), nonce->data(), aad->size(), aad->data(), ccmpMicSize,
                                       length, plain.data(), body.data()) == 0)
            out.status = rxstatus::decryptFailed;
        else
            std::copy(plain.begin(), plain.end(), body.begin());
    }
    // What failed goes up as it was heard; a MIC failure goes up opened, for the
    // host to see and count.
    if (out.status != rxstatus::decryptFailed)
        out.frame = std::move(opened);
    return out;
}

} // namespace zelsim
