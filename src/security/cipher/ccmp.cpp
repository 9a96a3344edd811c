#include "security/cipher/ccmp.h"

#include <cstring>

#include "ndis/os/os_memory.h"
#include "base/status.h"
#include "base/dot11.h"
#include "security/crypto/byte_order.h"

namespace zel {
namespace {

constexpr uint32_t aes128Bits = 128;
constexpr uint32_t aes128Rounds = 10;
constexpr uint32_t pnLength = 6;
constexpr uint32_t maxPayloadLength = 0xFFFF;  // the length field of B0 has two bytes

// Flags bytes of the first CBC-MAC block and of the counter blocks (RFC 3610): an
// 8-byte MIC, a 2-byte length field, AAD present; counters with a 2-byte field.
constexpr uint8_t b0Flags = 0x59;
constexpr uint8_t counterFlags = 0x01;
constexpr uint8_t priorityOverridden = 0xFF;

// The CCMP header: PN0, PN1, reserved, key id byte, PN2 to PN5.
constexpr uint32_t ccmpKeyIdByte = 3;
constexpr uint8_t ccmpExtendedIv = 0x20;

// AAD area: two 16-byte blocks, the AAD length first.
constexpr uint32_t aadAreaLength = 2 * aesBlockLength;
constexpr uint32_t aadBaseLength = 22;

struct Nonce {
    uint8_t priority;
    const uint8_t* address2;
    uint8_t pn[pnLength];  // PN0 first
};

struct CcmpState {
    const uint32_t* roundKeys;
    uint8_t mac[aesBlockLength];      // the running CBC-MAC, X
    uint8_t counter[aesBlockLength];  // A_i, the counter in its last two bytes
    uint8_t keystream[aesBlockLength];

    void encrypt(uint8_t* block)
    {
        aesEncryptBlock(roundKeys, aes128Rounds, AesConstBlock{block, aesBlockLength}, AesBlock{block, aesBlockLength});
    }

    void absorb(const uint8_t* data, uint32_t length)
    {
        for (uint32_t k = 0; k < length; ++k)
            mac[k] ^= data[k];
        encrypt(mac);
    }

    // AES(A_i) into keystream.
    void counterBlock(uint16_t i)
    {
        crypto::storeBe16(&counter[aesBlockLength - 2], i);
        std::memcpy(keystream, counter, aesBlockLength);
        encrypt(keystream);
    }
};

uint8_t framePriority(const uint8_t* frame, uint8_t priorityOverride)
{
    return priorityOverride ? priorityOverridden : dot11::frameTid(frame);
}

// B0 and the counter template share the nonce: priority, Address 2, PN5 down to PN0.
void writeNonce(uint8_t* block, uint8_t flags, const Nonce& nonce)
{
    block[0] = flags;
    block[1] = nonce.priority;
    std::memcpy(&block[2], nonce.address2, dot11::addressLength);
    for (uint32_t k = 0; k < pnLength; ++k)
        block[8 + k] = nonce.pn[pnLength - 1 - k];
}

void buildAad(uint8_t (&aad)[aadAreaLength], const uint8_t* frame, uint8_t priority, uint8_t frameControlMask,
              bool encrypting)
{
    std::memset(aad, 0, sizeof aad);
    uint32_t length = aadBaseLength;
    aad[2] = static_cast<uint8_t>(frame[0] & frameControlMask);
    aad[3] = static_cast<uint8_t>(frame[1] & ~dot11::fc1MutableBits);
    if (encrypting)
        aad[3] |= dot11::fc1Protected;
    std::memcpy(&aad[4], &frame[dot11::address1Offset], 3 * dot11::addressLength);
    aad[22] = static_cast<uint8_t>(frame[dot11::sequenceControlOffset] & dot11::sequenceFragmentMask);
    if (dot11::hasAddress4(frame)) {
        std::memcpy(&aad[2 + length], &frame[dot11::address4Offset], dot11::addressLength);
        length += dot11::addressLength;
    }
    if (dot11::isQosData(frame)) {
        aad[2 + length] = priority;
        length += dot11::qosControlLength;
    }
    crypto::storeBe16(aad, static_cast<uint16_t>(length));
}

// B0 and the two AAD blocks into the CBC-MAC; the counter template ready.
void start(CcmpState& state, const uint8_t* frame, const Nonce& nonce, uint32_t payloadLength, uint8_t frameControlMask,
           bool encrypting)
{
    writeNonce(state.mac, b0Flags, nonce);
    crypto::storeBe16(&state.mac[aesBlockLength - 2], static_cast<uint16_t>(payloadLength));
    state.encrypt(state.mac);

    uint8_t aad[aadAreaLength];
    buildAad(aad, frame, nonce.priority, frameControlMask, encrypting);
    state.absorb(&aad[0], aesBlockLength);
    state.absorb(&aad[aesBlockLength], aesBlockLength);

    writeNonce(state.counter, counterFlags, nonce);
}

const AES_KEY_CTX* context(const KEY_ENTRY& key)
{
    return static_cast<const AES_KEY_CTX*>(key.cipherContext);
}

} // namespace

Status ccmpKeyInit(KEY_ENTRY& key)
{
    key.txIv = 0;
    key.txIvHigh = 0;
    if (!key.cipherContext) {
        key.cipherContext = osMemAlloc(sizeof(AES_KEY_CTX));
        if (!key.cipherContext)
            return Status::NoMemory;
    }
    auto* ctx = static_cast<AES_KEY_CTX*>(key.cipherContext);
    aesKeyExpand(ctx->roundKeys, key.aesKey, aes128Bits);
    std::memcpy(ctx->rawKey, key.aesKey, ccmpKeyLength);
    return Status::Done;
}

void ccmpKeyFree(KEY_ENTRY& key)
{
    if (key.cipherContext)
        osMemFree(key.cipherContext, sizeof(AES_KEY_CTX));
    key.cipherContext = nullptr;
}

void ccmpAadMask(uint8_t* header)
{
    header[1] = static_cast<uint8_t>((header[1] & ~dot11::fc1MutableBits) | dot11::fc1Protected);
    header[dot11::sequenceControlOffset] &= dot11::sequenceFragmentMask;
    header[dot11::sequenceControlOffset + 1] = 0;
}

Status ccmpEncrypt(KEY_ENTRY& key, uint8_t* frame, uint32_t payloadOffset, uint8_t* payload, uint32_t payloadLength,
                uint8_t priorityOverride, uint8_t frameControlMask)
{
    if (!key.cipherContext && ccmpKeyInit(key) != Status::Done)
        return Status::Failed;
    if (payloadLength > maxPayloadLength || payloadOffset < dot11::threeAddressHeaderLength + ccmpHeaderLength)
        return Status::Failed;

    frame[1] |= dot11::fc1Protected;

    Nonce nonce{framePriority(frame, priorityOverride), &frame[dot11::address2Offset], {}};
    crypto::storeLe16(&nonce.pn[0], static_cast<uint16_t>(key.txIv));
    crypto::storeLe32(&nonce.pn[2], key.txIvHigh);

    uint8_t* const header = &frame[payloadOffset - ccmpHeaderLength];
    header[0] = nonce.pn[0];
    header[1] = nonce.pn[1];
    header[2] = 0;
    header[ccmpKeyIdByte] |= ccmpExtendedIv;
    std::memcpy(&header[4], &nonce.pn[2], 4);

    CcmpState state{context(key)->roundKeys, {}, {}, {}};
    start(state, frame, nonce, payloadLength, frameControlMask, true);

    uint16_t counter = 1;
    for (uint32_t done = 0; done < payloadLength; done += aesBlockLength, ++counter) {
        const uint32_t n = payloadLength - done < aesBlockLength ? payloadLength - done : aesBlockLength;
        uint8_t* const block = payload + done;
        state.absorb(block, n);
        state.counterBlock(counter);
        for (uint32_t k = 0; k < n; ++k)
            block[k] ^= state.keystream[k];
    }

    state.counterBlock(0);
    uint8_t* const mic = payload + payloadLength;
    for (uint32_t k = 0; k < ccmpMicLength; ++k)
        mic[k] = static_cast<uint8_t>(state.mac[k] ^ state.keystream[k]);
    return Status::Done;
}

Status ccmpDecrypt(KEY_ENTRY& key, uint8_t* frame, uint32_t frameLength, uint8_t priorityOverride,
                uint8_t frameControlMask)
{
    if (!key.cipherContext || frameLength < dot11::threeAddressHeaderLength)
        return Status::Failed;
    const uint32_t headerLength = dot11::paddedHeaderLength(frame);
    if (frameLength < headerLength + ccmpHeaderLength + ccmpMicLength)
        return Status::Failed;
    const uint32_t payloadLength = frameLength - headerLength - ccmpHeaderLength - ccmpMicLength;
    if (payloadLength > maxPayloadLength)
        return Status::Failed;

    const uint8_t* const header = &frame[headerLength];
    Nonce nonce{framePriority(frame, priorityOverride), &frame[dot11::address2Offset],
                {header[0], header[1], header[4], header[5], header[6], header[7]}};
    uint8_t* const payload = &frame[headerLength + ccmpHeaderLength];
    uint8_t* const mic = payload + payloadLength;

    CcmpState state{context(key)->roundKeys, {}, {}, {}};
    start(state, frame, nonce, payloadLength, frameControlMask, false);

    state.counterBlock(0);
    for (uint32_t k = 0; k < ccmpMicLength; ++k)
        mic[k] ^= state.keystream[k];

    uint16_t counter = 1;
    for (uint32_t done = 0; done < payloadLength; done += aesBlockLength, ++counter) {
        const uint32_t n = payloadLength - done < aesBlockLength ? payloadLength - done : aesBlockLength;
        uint8_t* const block = payload + done;
        state.counterBlock(counter);
        for (uint32_t k = 0; k < n; ++k)
            block[k] ^= state.keystream[k];
        state.absorb(block, n);
    }

    // Every byte compared, so the time taken does not tell how much of a forged
    // MIC was right.
    uint8_t difference = 0;
    for (uint32_t k = 0; k < ccmpMicLength; ++k)
        difference |= static_cast<uint8_t>(mic[k] ^ state.mac[k]);
    return difference == 0 ? Status::Done : Status::Failed;
}

} // namespace zel
