#include "security/cipher/tkip.h"

#include <cstring>

#include "base/rules.h"
#include "ndis/os/os_memory.h"
#include "base/status.h"
#include "base/dot11.h"
#include "security/cipher/wep.h"
#include "security/crypto/byte_order.h"
#include "security/crypto/michael.h"
#include "security/crypto/wipe.h"

namespace zel {
namespace {

constexpr uint8_t tkipExtendedIv = 0x20;
constexpr uint32_t keyIdShift = 6;
constexpr uint8_t priorityOverridden = 0xFF;
constexpr uint32_t maxPayloadLength = 0xFFFF;

std::span<const uint8_t, tkipTemporalKeyLength> temporalKey(const uint8_t* tk)
{
    return std::span<const uint8_t, tkipTemporalKeyLength>{tk, tkipTemporalKeyLength};
}

std::span<const uint8_t, tkipAddressLength> address(const uint8_t* p)
{
    return std::span<const uint8_t, tkipAddressLength>{p, tkipAddressLength};
}

// Both mixing phases for one frame. The TTAK is recomputed every time: nothing is
// cached across frames with the same IV32.
void mix(TKIP_MIX_CTX& out, const uint8_t* tk, const uint8_t* frame, uint32_t iv32, uint16_t iv16)
{
    tkipPhase1Mix(out.ttak, temporalKey(tk), address(&frame[dot11::address2Offset]), iv32);
    tkipPhase2Mix(out.packetKey, temporalKey(tk), out.ttak, iv16);
}

// Where the body starts and how long it is, after header and IV header and before
// `trailer` bytes; false when the frame cannot hold them.
bool bodyOf(const uint8_t* frame, uint32_t frameLength, uint32_t trailer, uint32_t& offset, uint32_t& length)
{
    if (frameLength < dot11::threeAddressHeaderLength)
        return false;
    offset = dot11::paddedHeaderLength(frame) + tkipIvHeaderLength;
    if (frameLength < offset + trailer || frameLength - offset - trailer > maxPayloadLength)
        return false;
    length = frameLength - offset - trailer;
    return true;
}

// Destination then source, as IEEE 802.11 names them for each pair of DS bits.
void michaelHeader(uint8_t (&header)[michaelHeaderLength], const uint8_t* frame)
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
    std::memcpy(&header[0], &frame[da], dot11::addressLength);
    std::memcpy(&header[dot11::addressLength], &frame[sa], dot11::addressLength);
}

std::span<const uint8_t, michaelKeyLength> micKey(const uint8_t (&k)[keyMicKeyLength])
{
    return std::span<const uint8_t, michaelKeyLength>{k, michaelKeyLength};
}

} // namespace

Status tkipKeyCtl(KEY_ENTRY& key, uint8_t* ivOut, uint32_t mode)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    if (mode == TkipInstall) {
        key.txIv = 0;
        key.txIvHigh = 0;
        if (!key.cipherContext) {
            key.cipherContext = osMemAlloc(sizeof(TKIP_MIX_CTX));
            if (!key.cipherContext)
                return Status::NoMemory;
            std::memset(key.cipherContext, 0, sizeof(TKIP_MIX_CTX));
        }
        return Status::Done;
    }
    if (mode == TkipWriteIvHeader && ivOut) {
        const uint16_t iv16 = static_cast<uint16_t>(key.txIv);
        ivOut[0] = static_cast<uint8_t>(iv16 >> 8);
        ivOut[1] = tkipWepSeed(iv16);
        ivOut[2] = static_cast<uint8_t>(iv16);
        ivOut[3] = static_cast<uint8_t>(tkipExtendedIv | keyEntryKeyId(key) << keyIdShift);
        crypto::storeLe32(&ivOut[4], key.txIvHigh);
    }
    return Status::Done;
}

void tkipKeyFree(KEY_ENTRY& key)
{
    if (key.cipherContext) {
        crypto::wipe(key.cipherContext, sizeof(TKIP_MIX_CTX));
        osMemFree(key.cipherContext, sizeof(TKIP_MIX_CTX));
    }
    key.cipherContext = nullptr;
}

Status tkipEncrypt(KEY_ENTRY& key, uint8_t* frame, uint32_t frameLength)
{
    return tkipEncryptWithKey(key.key, key.txIvHigh, static_cast<uint16_t>(key.txIv), frame, frameLength);
}

Status tkipDecrypt(KEY_ENTRY& key, uint8_t* frame, uint32_t frameLength)
{
    return tkipDecryptWithKey(key.key, frame, frameLength);
}

Status tkipEncryptBody(const uint8_t* tk, uint32_t iv32, uint16_t iv16, const uint8_t* transmitter, uint8_t* body,
                       uint32_t bodyLength)
{
    if (bodyLength > maxPayloadLength)
        return Status::Failed;
    TKIP_MIX_CTX ctx;
    tkipPhase1Mix(ctx.ttak, temporalKey(tk), address(transmitter), iv32);
    tkipPhase2Mix(ctx.packetKey, temporalKey(tk), ctx.ttak, iv16);
    rc4IcvEncrypt(ctx.packetKey, body, static_cast<uint16_t>(bodyLength));
    crypto::wipe(&ctx, sizeof ctx);
    return Status::Done;
}

Status tkipEncryptWithKey(const uint8_t* tk, uint32_t iv32, uint16_t iv16, uint8_t* frame, uint32_t frameLength)
{
    uint32_t offset = 0, length = 0;
    if (!bodyOf(frame, frameLength, 0, offset, length))
        return Status::Failed;
    TKIP_MIX_CTX ctx;
    mix(ctx, tk, frame, iv32, iv16);
    rc4IcvEncrypt(ctx.packetKey, &frame[offset], static_cast<uint16_t>(length));
    crypto::wipe(&ctx, sizeof ctx);
    return Status::Done;
}

Status tkipDecryptWithKey(const uint8_t* tk, uint8_t* frame, uint32_t frameLength)
{
    uint32_t offset = 0, length = 0;
    if (!bodyOf(frame, frameLength, wepIcvLength, offset, length))
        return Status::Failed;
    const uint8_t* const iv = &frame[offset - tkipIvHeaderLength];
    const uint16_t iv16 = static_cast<uint16_t>(iv[0] << 8 | iv[2]);
    const uint32_t iv32 = crypto::loadLe32(&iv[4]);
    TKIP_MIX_CTX ctx;
    mix(ctx, tk, frame, iv32, iv16);
    const bool icvMatches = rc4IcvDecrypt(ctx.packetKey, &frame[offset], static_cast<uint16_t>(length + wepIcvLength));
    crypto::wipe(&ctx, sizeof ctx);
    return icvMatches ? Status::Done : Status::Failed;
}

Status tkipMicAdd(KEY_ENTRY& key, uint8_t* frame, uint32_t frameLength, uint8_t priorityOverride)
{
    uint32_t offset = 0, length = 0;
    if (!bodyOf(frame, frameLength, tkipMicLength, offset, length))
        return Status::Failed;
    const uint8_t priority = priorityOverride ? priorityOverridden : dot11::frameTid(frame);
    uint8_t header[michaelHeaderLength];
    michaelHeader(header, frame);
    michaelMic(micKey(key.txMicKey), &frame[offset], length, header, michaelHeaderLength, &priority,
               priorityOverride);
    return Status::Done;
}

Status tkipMicVerify(KEY_ENTRY& key, uint8_t* data, uint32_t dataLength, const uint8_t* sourceAddress,
                  const uint8_t* destinationAddress, const uint8_t* priority, uint8_t priorityOverride)
{
    if (dataLength < tkipMicLength)
        return Status::Failed;
    const uint32_t length = dataLength - tkipMicLength;
    uint8_t* const mic = data + length;
    uint8_t received[tkipMicLength];
    std::memcpy(received, mic, tkipMicLength);

    uint8_t header[michaelHeaderLength];
    std::memcpy(&header[0], destinationAddress, dot11::addressLength);
    std::memcpy(&header[dot11::addressLength], sourceAddress, dot11::addressLength);

    const uint8_t given = priority ? *priority : 0;
    const auto matches = [&](uint8_t p) {
        michaelMic(micKey(key.rxMicKey), data, length, header, michaelHeaderLength, &p, priorityOverride);
        uint8_t difference = 0;
        for (uint32_t k = 0; k < tkipMicLength; ++k)
            difference |= static_cast<uint8_t>(mic[k] ^ received[k]);
        return difference == 0;
    };

    // A peer that protects management frames may have computed the MIC over 0xFF
    // or over its whole priority byte; accept either then.
    if (matches(priorityOverride ? priorityOverridden : given))
        return Status::Done;
    if (priorityOverride && matches(given))
        return Status::Done;
    std::memcpy(mic, received, tkipMicLength);
    return Status::Failed;
}

} // namespace zel
