#include "security/cipher/ccmp.h"

#include <cstring>

#include "base/dot11.h"
#include "base/rules.h"
#include "base/status.h"
#include "ndis/os/os_memory.h"
#include "security/crypto/byte_order.h"
#include "security/crypto/ccm.h"
#include "security/crypto/wipe.h"

namespace zel {
namespace {

constexpr uint32_t aes128Bits = 128;
constexpr uint32_t pnLength = 6;
constexpr uint8_t priorityOverridden = 0xFF;

// The CCMP header: PN0, PN1, reserved, key id byte, PN2 to PN5.
constexpr uint32_t ccmpKeyIdByte = 3;
constexpr uint8_t ccmpExtendedIv = 0x20;

// Frame control, three addresses and sequence control; then Address 4 and the
// QoS bytes when the frame has them.
constexpr uint32_t aadBaseLength = 22;
constexpr uint32_t aadMaxLength = aadBaseLength + dot11::addressLength + dot11::qosControlLength;

using Pn = uint8_t[pnLength];  // PN0 first

uint8_t framePriority(const uint8_t* frame, uint8_t priorityOverride)
{
    return priorityOverride ? priorityOverridden : dot11::frameTid(frame);
}

// Priority, Address 2, PN5 down to PN0.
void buildNonce(uint8_t (&nonce)[ccmNonceLength], const uint8_t* frame, uint8_t priority, const Pn& pn)
{
    nonce[0] = priority;
    std::memcpy(&nonce[1], &frame[dot11::address2Offset], dot11::addressLength);
    for (uint32_t k = 0; k < pnLength; ++k)
        nonce[1 + dot11::addressLength + k] = pn[pnLength - 1 - k];
}

uint32_t buildAad(uint8_t (&aad)[aadMaxLength], const uint8_t* frame, uint8_t priority, uint8_t frameControlMask)
{
    uint32_t length = 0;
    aad[length++] = static_cast<uint8_t>(frame[0] & frameControlMask);
    aad[length++] = static_cast<uint8_t>((frame[1] & ~dot11::fc1MutableBits) | dot11::fc1Protected);
    std::memcpy(&aad[length], &frame[dot11::address1Offset], 3 * dot11::addressLength);
    length += 3 * dot11::addressLength;
    aad[length++] = static_cast<uint8_t>(frame[dot11::sequenceControlOffset] & dot11::sequenceFragmentMask);
    aad[length++] = 0;
    if (dot11::hasAddress4(frame)) {
        std::memcpy(&aad[length], &frame[dot11::address4Offset], dot11::addressLength);
        length += dot11::addressLength;
    }
    if (dot11::isQosData(frame)) {
        aad[length++] = priority;
        aad[length++] = 0;
    }
    return length;
}

const AES_KEY_CTX* context(const KEY_ENTRY& key)
{
    return static_cast<const AES_KEY_CTX*>(key.cipherContext);
}

void keyPn(const KEY_ENTRY& key, Pn& pn)
{
    crypto::storeLe16(&pn[0], static_cast<uint16_t>(key.txIv));
    crypto::storeLe32(&pn[2], key.txIvHigh);
}

Status seal(const KEY_ENTRY& key, const uint8_t* frame, uint8_t* payload, uint32_t payloadLength, const Pn& pn,
            uint8_t priorityOverride, uint8_t frameControlMask)
{
    const uint8_t priority = framePriority(frame, priorityOverride);
    uint8_t nonce[ccmNonceLength];
    buildNonce(nonce, frame, priority, pn);
    uint8_t aad[aadMaxLength];
    const uint32_t aadLength = buildAad(aad, frame, priority, frameControlMask);
    return ccmSeal(context(key)->roundKeys, nonce, aad, aadLength, payload, payloadLength, payload + payloadLength,
                   ccmpMicLength)
               ? Status::Done
               : Status::Failed;
}

} // namespace

Status ccmpKeyInit(KEY_ENTRY& key)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    key.txIv = 0;
    key.txIvHigh = 0;
    if (!key.cipherContext) {
        key.cipherContext = osMemAlloc(sizeof(AES_KEY_CTX));
        if (!key.cipherContext)
            return Status::NoMemory;
    }
    aesKeyExpand(static_cast<AES_KEY_CTX*>(key.cipherContext)->roundKeys, key.aesKey, aes128Bits);
    return Status::Done;
}

void ccmpKeyFree(KEY_ENTRY& key)
{
    if (key.cipherContext) {
        crypto::wipe(key.cipherContext, sizeof(AES_KEY_CTX));
        osMemFree(key.cipherContext, sizeof(AES_KEY_CTX));
    }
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
    assertAtMostDispatchLevel(ZEL_HERE);
    if (!key.cipherContext && ccmpKeyInit(key) != Status::Done)
        return Status::Failed;
    if (payloadLength > ccmMaxLength || payloadOffset < dot11::threeAddressHeaderLength + ccmpHeaderLength)
        return Status::Failed;

    frame[1] |= dot11::fc1Protected;
    Pn pn;
    keyPn(key, pn);
    uint8_t* const header = &frame[payloadOffset - ccmpHeaderLength];
    header[0] = pn[0];
    header[1] = pn[1];
    header[2] = 0;
    header[ccmpKeyIdByte] |= ccmpExtendedIv;
    std::memcpy(&header[4], &pn[2], 4);
    return seal(key, frame, payload, payloadLength, pn, priorityOverride, frameControlMask);
}

Status ccmpEncryptWithPn(KEY_ENTRY& key, uint8_t* frame, uint8_t* payload, uint32_t payloadLength,
                         const uint8_t (&pn)[6], uint8_t priorityOverride, uint8_t frameControlMask)
{
    if (!key.cipherContext || payloadLength > ccmMaxLength)
        return Status::Failed;
    return seal(key, frame, payload, payloadLength, pn, priorityOverride, frameControlMask);
}

Status ccmpDecrypt(KEY_ENTRY& key, uint8_t* frame, uint32_t frameLength, uint8_t priorityOverride,
                   uint8_t frameControlMask)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    if (!key.cipherContext || frameLength < dot11::threeAddressHeaderLength)
        return Status::Failed;
    const uint32_t headerLength = dot11::paddedHeaderLength(frame);
    if (frameLength < headerLength + ccmpHeaderLength + ccmpMicLength)
        return Status::Failed;
    const uint32_t payloadLength = frameLength - headerLength - ccmpHeaderLength - ccmpMicLength;
    if (payloadLength > ccmMaxLength)
        return Status::Failed;

    const uint8_t* const header = &frame[headerLength];
    const Pn pn{header[0], header[1], header[4], header[5], header[6], header[7]};
    const uint8_t priority = framePriority(frame, priorityOverride);
    uint8_t nonce[ccmNonceLength];
    buildNonce(nonce, frame, priority, pn);
    uint8_t aad[aadMaxLength];
    const uint32_t aadLength = buildAad(aad, frame, priority, frameControlMask);
    uint8_t* const payload = &frame[headerLength + ccmpHeaderLength];
    return ccmOpen(context(key)->roundKeys, nonce, aad, aadLength, payload, payloadLength, payload + payloadLength,
                   ccmpMicLength)
               ? Status::Done
               : Status::Failed;
}

} // namespace zel
