// CKIP and CMIC. CKIP turns the key and the IV of each frame into a per-frame RC4
// key through the TKIP S-box, then protects the body as WEP does. CMIC is an MMH
// hash modulo 2^32 + 15 over the whole MSDU, under a 1,600-byte key that AES
// expands from the CKIP key.

#include "security/cipher/ckip.h"

#include <array>
#include <cstring>

#include "base/dot11.h"
#include "ndis/os/os_memory.h"
#include "security/cipher/wep.h"
#include "security/crypto/aes.h"
#include "security/crypto/aes_tables.h"
#include "security/crypto/byte_order.h"
#include "security/crypto/compare.h"
#include "security/crypto/compare.h"
#include "security/crypto/wipe.h"

namespace zel {
namespace {

constexpr uint32_t ivLength = 4;  // three IV bytes and the key index byte
constexpr uint32_t maxBodyLength = 0xFFFF;
constexpr uint32_t keyBlocks = cmicKeyLength / aesBlockLength;
constexpr uint32_t aes128Bits = 128;

// The MSDU of a CMIC frame: the CKIP SNAP header, the MIC, the sequence, the rest.
constexpr uint32_t msduMicOffset = 8;
constexpr uint32_t msduSequenceOffset = 12;
constexpr uint32_t msduHeaderLength = 16;
// The message hashed is the MSDU with both addresses and its length in front and
// without its MIC field: ten bytes longer than the MSDU, and no longer than the key.
constexpr uint32_t messageOverMsdu = 2 * dot11::addressLength + 2 - cmicMicLength;
constexpr uint32_t msduMaxLength = cmicKeyLength - messageOverMsdu;

// MMH's prime is 2^32 + 15.
constexpr uint64_t mmhFold = 15;
constexpr uint64_t mmhReduceFrom = (uint64_t{1} << 32) + 16;

using Sbox16 = std::array<uint16_t, 256>;

// The TKIP S-box: 2*S(x) in the high byte and 3*S(x) in the low one.
constexpr Sbox16 makeSbox()
{
    Sbox16 t{};
    for (uint32_t x = 0; x < 256; ++x) {
        const uint8_t s = crypto::aesSbox[x];
        const uint8_t twice = crypto::gfDouble(s);
        t[x] = static_cast<uint16_t>(twice << 8 | static_cast<uint8_t>(twice ^ s));
    }
    return t;
}
constexpr Sbox16 sbox = makeSbox();
static_assert(sbox[0] == 0xC6A5 && sbox[255] == 0x2C3A);

constexpr uint16_t substitute(uint16_t x)
{
    const uint16_t high = sbox[x >> 8];
    return static_cast<uint16_t>(static_cast<uint16_t>(high << 8 | high >> 8) ^ sbox[x & 0xFF]);
}

constexpr uint16_t rotl1(uint16_t x) { return static_cast<uint16_t>(x << 1 | x >> 15); }

CKIP_CTX* context(const KEY_ENTRY& key) { return static_cast<CKIP_CTX*>(key.cipherContext); }

// The RC4 key of one frame from the CKIP key, the frame's DS bits and its IV.
void keyPermute(std::span<uint8_t, rc4PacketKeyLength> out, const CKIP_CTX& ctx, uint8_t ds, const uint8_t* iv)
{
    constexpr uint32_t words = ckipKeyLength / 2;
    uint16_t k[words];
    for (uint32_t i = 0; i < words; ++i)
        k[i] = crypto::loadLe16(&ctx.key[2 * i]);

    uint16_t r[words];
    uint16_t g = static_cast<uint16_t>(ds << 8 | iv[2]);
    uint16_t x = static_cast<uint16_t>(iv[0] << 8 | iv[1]);
    for (uint32_t i = 0; i < words; ++i) {
        const uint16_t s = substitute(static_cast<uint16_t>(x ^ k[i]));
        r[i] = static_cast<uint16_t>(s ^ g);
        g = s;
        x = r[i];
    }
    r[words - 1] = static_cast<uint16_t>(rotl1(k[0]) + r[words - 1]);
    for (uint32_t i = words - 2; i >= 1; --i)
        r[i] = static_cast<uint16_t>(rotl1(r[i + 1]) + r[i]);

    uint8_t mixed[ckipKeyLength];
    for (uint32_t i = 0; i < words; ++i)
        crypto::storeLe16(&mixed[2 * i], r[i]);
    out[0] = iv[0];
    out[1] = iv[1];
    out[2] = iv[2];
    std::memcpy(&out[3], &mixed[3], ckipKeyLength - 3);
    crypto::wipe(mixed, sizeof mixed);
    crypto::wipe(k, sizeof k);
}

// Where the body of a frame starts and how long it is, after the header and the
// IV and before `trailer` bytes; false when the frame cannot hold them.
bool bodyOf(const uint8_t* frame, uint32_t frameLength, uint32_t trailer, uint32_t& offset, uint32_t& length)
{
    if (!frame || frameLength < dot11::threeAddressHeaderLength)
        return false;
    offset = dot11::paddedHeaderLength(frame) + ivLength;
    if (frameLength < offset + trailer || frameLength - offset - trailer > maxBodyLength)
        return false;
    length = frameLength - offset - trailer;
    return true;
}

// The running state of one MMH computation: message words times key words,
// summed modulo 2^64.
class Mmh {
public:
    explicit Mmh(const uint8_t* key) : key_(key) {}
    Mmh(const Mmh&) = delete;
    ~Mmh() { crypto::wipe(word_, sizeof word_); }

    void update(const uint8_t* data, uint32_t length)
    {
        for (uint32_t i = 0; i < length; ++i) {
            word_[count_ % 4] = data[i];
            if (++count_ % 4 == 0)
                absorb();
        }
    }

    void final(uint8_t* mic)
    {
        if (count_ % 4 != 0) {
            for (uint32_t i = count_ % 4; i < 4; ++i)
                word_[i] = 0;
            count_ += 4 - count_ % 4;
            absorb();
        }
        const uint64_t lo = sum_ & 0xFFFFFFFFu;
        const uint64_t hi = sum_ >> 32;
        const int64_t t = static_cast<int64_t>(lo) - static_cast<int64_t>(mmhFold * hi);
        const int64_t tHigh = t >> 32;  // arithmetic: -15..0
        uint64_t u = (static_cast<uint64_t>(t) & 0xFFFFFFFFu) + static_cast<uint64_t>(tHigh * -static_cast<int64_t>(mmhFold));
        if (u >= mmhReduceFrom)
            u -= mmhFold;
        crypto::storeBe32(mic, static_cast<uint32_t>(u));
    }

private:
    // The message never outgrows the key: the callers bound its length.
    void absorb()
    {
        const uint32_t at = count_ - 4;
        sum_ += uint64_t{crypto::loadBe32(word_)} * crypto::loadBe32(key_ + at);
    }

    const uint8_t* key_;
    uint64_t sum_ = 0;
    uint32_t count_ = 0;
    uint8_t word_[4] = {};
};

// The CMIC of an MSDU of msduHeaderLength..msduMaxLength bytes under one MMH key:
// destination, source, the MSDU's length, the SNAP header, the sequence and the
// rest of the MSDU.
void cmicOf(uint8_t* mic, const uint8_t* mmhKey, const uint8_t* destination, const uint8_t* source,
            const uint8_t* msdu, uint32_t length)
{
    uint8_t lengthField[2];
    crypto::storeBe16(lengthField, static_cast<uint16_t>(length));
    Mmh mmh{mmhKey};
    mmh.update(destination, dot11::addressLength);
    mmh.update(source, dot11::addressLength);
    mmh.update(lengthField, sizeof lengthField);
    mmh.update(msdu, msduMicOffset);
    mmh.update(msdu + msduSequenceOffset, length - msduSequenceOffset);
    mmh.final(mic);
}

bool cmicLengthOk(uint32_t length) { return length >= msduHeaderLength && length <= msduMaxLength; }

// Destination then source, as IEEE 802.11 names them for each pair of DS bits.
void addressesOf(const uint8_t* frame, const uint8_t*& destination, const uint8_t*& source)
{
    uint32_t da = dot11::address1Offset;
    uint32_t sa = dot11::address2Offset;
    switch (frame[1] & dot11::fc1DsMask) {
    case dot11::fc1ToDs: da = dot11::address3Offset; break;
    case dot11::fc1FromDs: sa = dot11::address3Offset; break;
    case dot11::fc1DsMask:
        da = dot11::address3Offset;
        sa = dot11::address4Offset;
        break;
    default: break;
    }
    destination = frame + da;
    source = frame + sa;
}

// The 1,600-byte MMH key: AES under the CKIP key of the blocks 0..0 i, i = 0..99.
void cmicKeyDerive(CKIP_CTX& ctx)
{
    uint32_t schedule[aes128KeyWords];
    const uint32_t rounds = aesKeyExpand(schedule, ctx.key, aes128Bits);
    uint8_t counter[aesBlockLength] = {};
    for (uint32_t i = 0; i < keyBlocks; ++i) {
        counter[aesBlockLength - 1] = static_cast<uint8_t>(i);
        aesEncryptBlock(schedule, rounds, AesConstBlock{counter, aesBlockLength},
                        AesBlock{ctx.mmhKey + i * aesBlockLength, aesBlockLength});
    }
    crypto::wipe(schedule, sizeof schedule);
}

// 0; -1 without an entry; 2 when there is no memory. A new context has neither a
// key nor a previous key.
int ckipCtxAlloc(KEY_ENTRY* key)
{
    if (!key)
        return -1;
    if (!key->cipherContext) {
        key->cipherContext = osMemAlloc(sizeof(CKIP_CTX));
        if (!key->cipherContext)
            return 2;
        std::memset(key->cipherContext, 0, sizeof(CKIP_CTX));
    }
    context(*key)->keySet = 0;
    context(*key)->previousValid = 0;
    return 0;
}

} // namespace

int ckipSetKey(KEY_ENTRY& key)
{
    if (!key.cipherContext) {
        if (const int result = ckipCtxAlloc(&key); result != 0)
            return result;
    }
    CKIP_CTX& ctx = *context(key);
    uint32_t length = key.keyLength / 8;
    if (length > ckipKeyLength)
        length = ckipKeyLength;
    if (length == 0)
        return -1;
    uint8_t next[ckipKeyLength];
    std::memcpy(next, key.key, length);
    for (uint32_t i = length; i < ckipKeyLength; ++i)
        next[i] = next[i - length];
    // Setting the key in force again (the key table resets a new key's state and
    // its install sets it once more) must not push the outgoing key out of the
    // previous slot: frames sent just before the re-keying still check under it.
    const bool changed = !ctx.keySet || !crypto::equalConstantTime(next, ctx.key, ckipKeyLength);
    if (ctx.keySet && changed) {
        std::memcpy(ctx.previousMmhKey, ctx.mmhKey, cmicKeyLength);
        ctx.previousValid = 1;
    }
    std::memcpy(ctx.key, next, ckipKeyLength);
    crypto::wipe(next, sizeof next);
    if (changed)
        cmicKeyDerive(ctx);
    ctx.keySet = 1;
    ctx.txSequence = 0;
    ctx.rxSequence = 1;
    return 0;
}

void ckipCtxFree(KEY_ENTRY& key)
{
    if (!key.cipherContext)
        return;
    crypto::wipe(key.cipherContext, sizeof(CKIP_CTX));
    osMemFree(key.cipherContext, sizeof(CKIP_CTX));
    key.cipherContext = nullptr;
}

int ckipEncrypt(KEY_ENTRY& key, uint8_t* frame, uint32_t frameLength)
{
    const CKIP_CTX* ctx = context(key);
    uint32_t offset = 0;
    uint32_t length = 0;
    if (!ctx || !ctx->keySet || !bodyOf(frame, frameLength, 0, offset, length))
        return -1;
    uint8_t perFrame[rc4PacketKeyLength];
    keyPermute(perFrame, *ctx, frame[1] & dot11::fc1DsMask, frame + offset - ivLength);
    rc4IcvEncrypt(perFrame, frame + offset, static_cast<uint16_t>(length));
    crypto::wipe(perFrame, sizeof perFrame);
    return 0;
}

int ckipDecrypt(KEY_ENTRY& key, uint8_t* frame, uint32_t frameLength)
{
    const CKIP_CTX* ctx = context(key);
    uint32_t offset = 0;
    uint32_t length = 0;
    if (!ctx || !ctx->keySet || !bodyOf(frame, frameLength, wepIcvLength, offset, length))
        return -1;
    uint8_t perFrame[rc4PacketKeyLength];
    keyPermute(perFrame, *ctx, frame[1] & dot11::fc1DsMask, frame + offset - ivLength);
    const int good = rc4IcvDecrypt(perFrame, frame + offset, static_cast<uint16_t>(length + wepIcvLength));
    crypto::wipe(perFrame, sizeof perFrame);
    return good ? 0 : -1;
}

int cmicAdd(KEY_ENTRY& key, uint8_t* frame, uint32_t frameLength)
{
    CKIP_CTX* ctx = context(key);
    uint32_t offset = 0;
    uint32_t length = 0;
    if (!ctx || !ctx->keySet || !bodyOf(frame, frameLength, 0, offset, length) || !cmicLengthOk(length))
        return -1;
    const uint8_t* destination = nullptr;
    const uint8_t* source = nullptr;
    addressesOf(frame, destination, source);
    uint8_t* const msdu = frame + offset;
    crypto::storeBe32(msdu + msduSequenceOffset, ctx->txSequence);
    cmicOf(msdu + msduMicOffset, ctx->mmhKey, destination, source, msdu, length);
    ctx->txSequence += 2;
    return 0;
}

int cmicCheck(KEY_ENTRY& key, uint8_t* msdu, uint32_t length, const uint8_t* source, const uint8_t* destination)
{
    CKIP_CTX* ctx = context(key);
    if (!ctx || !ctx->keySet || !msdu || !source || !destination || !cmicLengthOk(length))
        return -1;
    uint8_t mic[cmicMicLength];
    cmicOf(mic, ctx->mmhKey, destination, source, msdu, length);
    bool match = crypto::equalConstantTime(mic, msdu + msduMicOffset, cmicMicLength);
    if (!match && ctx->previousValid) {
        cmicOf(mic, ctx->previousMmhKey, destination, source, msdu, length);
        match = crypto::equalConstantTime(mic, msdu + msduMicOffset, cmicMicLength);
    }
    if (!match)
        return -1;
    ctx->rxSequence = crypto::loadBe32(msdu + msduSequenceOffset);
    return 0;
}

} // namespace zel
