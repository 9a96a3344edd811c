// The software crypto glue on the way out: IVs from the key's transmit counter,
// the MSDU's MIC, and encryption where the device cannot do it. Also the choices
// made once per join: which ciphers the host runs for the station's node.

#include "base/rules.h"
#include "wlan/data/crypto.h"

#include <algorithm>
#include <cstring>

#include "base/dot11.h"
#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "ndis/os/buffer_pool.h"
#include "ndis/os/nbuf.h"
#include "security/cipher/ccmp.h"
#include "security/cipher/ckip.h"
#include "security/cipher/tkip.h"
#include "security/cipher/wep.h"
#include "security/crypto/byte_order.h"
#include "security/crypto/wipe.h"
#include "security/ie/security_ie.h"
#include "wlan/data/crypto_frame.h"
#include "wlan/data/tx_chain.h"
#include "wlan/data/tx_data.h"
#include "wlan/data/tx_frame.h"
#include "wlan/elements/info_element.h"
#include "wlan/keys/key_table.h"
#include "wlan/node/sib.h"

namespace zel {

// --- choices ------------------------------------------------------------------

bool cryptoInSoftware(WLAN_DEV_INFO& adapter, const KEY_ENTRY& key, bool mgtProtection)
{
    if (!devHasCipher(adapter.glue, key.cipher))
        return true;
    return mgtProtection && !devHasCapability(adapter.glue, DevCapability::HwMfp);
}

bool cryptoMicInSoftware(WLAN_DEV_INFO& adapter, const KEY_ENTRY& key, bool mgtProtection)
{
    if (!devCipherHwMicSupported(adapter.glue, key.cipher))
        return true;
    return mgtProtection && !devHasCapability(adapter.glue, DevCapability::HwMfp);
}

bool isEapolSnap(const uint8_t* bytes)
{
    static constexpr uint8_t eapolSnap[8] = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x88, 0x8E};
    return std::memcmp(bytes, eapolSnap, sizeof eapolSnap) == 0;
}

void keyCipherStateReset(KEY_ENTRY& key)
{
    if (key.cipher == CipherId::Ckip || (key.flags & KeyFlag::Cmic)) {
        ckipSetKey(key);
        return;
    }
    switch (key.cipher) {
    case CipherId::AesCcmp: ccmpKeyInit(key); break;
    case CipherId::Tkip:
    case CipherId::TkipSoftware: tkipKeyCtl(key, nullptr, TkipInstall); break;
    default: break;
    }
}

namespace {

// A negotiated suite as the cipher type the choice looks at: the WPA-form record
// when its OUI is one the WPA element uses, else the RSN-form record, else none.
uint8_t suiteType(const Suite& wpaForm, const Suite& rsnForm)
{
    if (suiteOuiIs(wpaForm, makerOui) || suiteOuiIs(wpaForm, ouiWpa) || suiteOuiIs(wpaForm, ouiCisco))
        return wpaForm.type;
    if (suiteOuiIs(rsnForm, ouiRsn) || suiteOuiIs(rsnForm, ouiCisco))
        return rsnForm.type;
    return suite::None;
}

bool lacks(WLAN_DEV_INFO& adapter, CipherId cipher) { return !devHasCipher(adapter.glue, cipher); }
bool lacksMic(WLAN_DEV_INFO& adapter, CipherId cipher)
{
    return !devCipherHwMicSupported(adapter.glue, cipher);
}

} // namespace

void cryptoSelectSoftware(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    SIB* own = adapter.pOwnSib;
    if (!own)
        return;
    own->keys.swEncrypt = 0;
    own->keys.swMic = 0;
    if (wlanSibPeerRole(*own) == 1)
        return;  // the station runs the BSS
    const SIB_SECURITY& s = own->security;
    const uint8_t group = suiteType(s.wpaGroup, s.rsnGroup);
    const uint8_t pairwise = suiteType(s.wpaPairwise, s.rsnPairwise);
    const auto either = [&](uint8_t type) { return group == type || pairwise == type; };
    const bool ckip = s.flags.any(NodeSecurity::Ckip);
    const bool cmic = s.flags.any(NodeSecurity::Cmic);

    if ((either(suite::Ccmp) && lacks(adapter, CipherId::AesCcmp)) || (ckip && lacks(adapter, CipherId::Ckip)) ||
        (either(suite::Tkip) && lacks(adapter, CipherId::Tkip)))
        own->keys.swEncrypt = 1;
    if ((cmic && lacksMic(adapter, CipherId::Ckip)) || (either(suite::Tkip) && lacksMic(adapter, CipherId::Tkip)))
        own->keys.swMic = 1;
}

// --- IV -------------------------------------------------------------------------

namespace {

constexpr uint8_t extendedIv = 0x20;
constexpr uint32_t keyIdShift = 6;
constexpr uint32_t wepIvMask = 0x00FFFFFF;
constexpr uint32_t wepKeyIdShift = 30;

// IVs that leak key bytes through RC4's first output bytes (b0 is sent first).
constexpr bool weakWepIv(uint32_t iv)
{
    const uint32_t b0 = iv & 0xFF, b1 = (iv >> 8) & 0xFF, b2 = (iv >> 16) & 0xFF;
    if (b1 == 0xFF && b0 >= 3 && b0 < 16)
        return true;
    const uint32_t sum = (b0 + b1) & 0xFF;
    if (sum == 1 && (b2 <= 10 || b2 == 0xFF))
        return true;
    return sum == 254 - b2 && b2 >= 242 && b2 <= 254 && b2 != 253;
}
static_assert(weakWepIv(0x00FF03) && !weakWepIv(0x80FF02) && weakWepIv(0x050001) && !weakWepIv(0x0B0001));

uint32_t nextWepIv(uint32_t current)
{
    uint32_t iv = (current + 1) & wepIvMask;
    for (uint32_t skipped = 0; weakWepIv(iv) && skipped < wepIvMask; ++skipped)
        iv = (iv + 1) & wepIvMask;
    return iv;
}

} // namespace

void txIvFill(WLAN_DEV_INFO& adapter, KEY_ENTRY& key, uint8_t* header)
{
    uint8_t* const iv = header + dot11::paddedHeaderLength(header);
    const uint32_t keyId = keyEntryKeyId(key);
    switch (key.cipher) {
    case CipherId::AesCcmp:
    case CipherId::Tkip:
    case CipherId::TkipSoftware: {
        // One counter for every TID: a PN or TSC is never used twice under a key.
        const uint32_t next = key.txIv + 1;
        if ((next & 0xFFFF) == 0)
            ++key.txIvHigh;
        key.txIv = next;
        if (key.cipher == CipherId::AesCcmp) {
            iv[0] = static_cast<uint8_t>(next);
            iv[1] = static_cast<uint8_t>(next >> 8);
            iv[2] = 0;
            iv[3] = static_cast<uint8_t>(extendedIv | keyId << keyIdShift);
        } else {
            tkipKeyCtl(key, iv, TkipWriteIvHeader);
        }
        crypto::storeLe32(iv + 4, key.txIvHigh);
        break;
    }
    case CipherId::Wep:
    case CipherId::Ckip:
        key.txIv = nextWepIv(key.txIv);
        crypto::storeLe32(iv, key.txIv | keyId << wepKeyIdShift);
        break;
    default: break;
    }
}

// --- MIC --------------------------------------------------------------------------

namespace {

constexpr uint32_t linearBufferLength = 4095;

// A frame's segments end at the one without the more-segments bit; its `next`
// is the next fragment of the MSDU, or whatever else the frame is queued with.
NBUF_DESC* nextSegment(NBUF_DESC* d) { return nbuf::hasMore(*d) ? d->next : nullptr; }

NBUF_DESC* lastSegment(NBUF_DESC* d)
{
    while (NBUF_DESC* next = nextSegment(d))
        d = next;
    return d;
}

// Frees the segments from `d` to the frame's last, and nothing behind them.
void freeSegments(WLAN_DEV_INFO& adapter, NBUF_DESC* d)
{
    while (d) {
        NBUF_DESC* const next = nextSegment(d);
        osNbufFree(adapter, d);
        d = next;
    }
}

// The first segment that holds data: a head made for headroom may be empty.
NBUF_DESC* firstData(NBUF_DESC* chain)
{
    NBUF_DESC* d = chain;
    while (d && nbuf::segLen(*d) == 0 && nextSegment(d))
        d = d->next;
    return d;
}

// The bytes a frame's segments hold behind its first `skip`. A cipher takes its
// body from here, not from the total: that leaves out the pad behind a QoS
// header, which the buffer still holds.
uint32_t heldBehind(NBUF_DESC* head, uint32_t skip)
{
    uint32_t held = 0;
    for (NBUF_DESC* d = head; d; d = nextSegment(d))
        held += nbuf::segLen(*d);
    return held > skip ? held - skip : 0;
}

} // namespace

void nbufCopyFrameFields(NBUF_DESC& to, const NBUF_DESC& from)
{
    to.destNode = from.destNode;
    to.srcNode = from.srcNode;
    to.completion = from.completion;
    to.completionArg = from.completionArg;
    to.bssContext = from.bssContext;
    to.key = from.key;
    to.keyCacheIndex = from.keyCacheIndex;
    to.timeStampMs = from.timeStampMs;
    to.classWord = from.classWord;
    to.clearText = from.clearText;
    to.pathFlags = from.pathFlags;
    to.pathFlags2 = from.pathFlags2;
    to.txContext = from.txContext;
    to.protectionElement = from.protectionElement;
}

int nbufChainLinearize(WLAN_DEV_INFO& adapter, NBUF_DESC*& chain, uint32_t tailroom)
{
    NBUF_DESC* head = firstData(chain);
    if (head == chain && !nbuf::hasMore(*head) && osNbufTailroom(adapter, *head) >= tailroom)
        return 0;
    // The copy is what the segments hold, the pad behind a QoS header with it.
    if (heldBehind(chain, 0) + tailroom > largeBufferUsable)
        return toInt(Status::NoBuffer);
    NBUF_DESC* one = nullptr;
    if (osNbufAlloc(adapter, linearBufferLength, one) != 0 || !one)
        return toInt(Status::NoBuffer);
    uint32_t at = 0;
    for (NBUF_DESC* d = chain; d; d = nextSegment(d)) {
        std::memcpy(one->data + at, d->data, nbuf::segLen(*d));
        at += nbuf::segLen(*d);
    }
    nbufCopyFrameFields(*one, *chain);
    nbuf::setSingle(*one, at);
    one->next = lastSegment(chain)->next;
    freeSegments(adapter, chain);
    chain = one;
    return 0;
}

int cryptoLinearize(WLAN_DEV_INFO& adapter, NBUF_DESC* chain, uint32_t headerLength)
{
    NBUF_DESC* head = firstData(chain);
    NBUF_DESC* const rest = nextSegment(head);
    if (!rest && nbuf::segLen(*head) >= headerLength)
        return 0;  // one segment
    if (nbuf::segLen(*head) < headerLength)
        return 2;  // the header itself is cut: nothing built here does that
    uint32_t body = nbuf::segLen(*head) - headerLength;
    for (NBUF_DESC* d = rest; d; d = nextSegment(d))
        body += nbuf::segLen(*d);
    if (rest && !nextSegment(rest) && nbuf::segLen(*head) == headerLength)
        return 0;  // header segment, then the body in one piece
    if (body > linearBufferLength)
        return toInt(Status::NoBuffer);
    NBUF_DESC* joined = nullptr;
    if (osNbufAlloc(adapter, linearBufferLength, joined) != 0 || !joined)
        return toInt(Status::NoBuffer);
    uint32_t at = nbuf::segLen(*head) - headerLength;
    std::memcpy(joined->data, head->data + headerLength, at);
    for (NBUF_DESC* d = rest; d; d = nextSegment(d)) {
        std::memcpy(joined->data + at, d->data, nbuf::segLen(*d));
        at += nbuf::segLen(*d);
    }
    // Whatever followed the frame follows the joined body: the next fragment of
    // the MSDU stays where it was.
    joined->next = lastSegment(head)->next;
    freeSegments(adapter, rest);
    nbuf::setSegLen(*head, headerLength);
    head->lenFlags |= nbuf::moreSegments;
    joined->lenFlags = at;
    head->next = joined;
    return 0;
}

namespace {

// Where a software MIC may go: a fragment already cut keeps its buffer; a whole
// MSDU may move into one with room for it.
enum class MicPlace { InPlace, MayMove };

int micAppend(WLAN_DEV_INFO& adapter, KEY_ENTRY& key, NBUF_DESC*& frame, MicPlace place)
{
    const bool mfp = (frame->pathFlags & txflag::MgtProtection) != 0;
    if (key.cipher == CipherId::Wep || key.cipher == CipherId::Ckip) {
        if (key.flags & KeyFlag::Cmic) {
            // The CMIC reads the frame as its buffer holds it, with the pad behind
            // a QoS header that the total leaves out.
            NBUF_DESC* head = firstData(frame);
            const uint32_t pad = dot11::paddedHeaderLength(head->data) - dot11::headerLength(head->data);
            cmicAdd(key, head->data, frame->totalLen + pad);
        }
        return 0;
    }
    if (key.cipher != CipherId::Tkip && key.cipher != CipherId::TkipSoftware)
        return 0;

    // The device's MIC covers only a frame that goes out whole: one the fragmenter
    // will cut, by the same threshold, gets its MIC here.
    if (!cryptoMicInSoftware(adapter, key, mfp) &&
        ((frame->pathFlags & txflag::Paired) ||
         frame->totalLen + tkipMicLength <= txFragThreshold(adapter, frame->bssContext))) {
        frame->totalLen += tkipMicLength;
        return 0;  // the device adds it
    }
    // The MIC goes behind the data, inside the buffer: a frame without the room
    // moves into one that has it, and one too long for any buffer goes no further.
    // The total, unlike the buffer, leaves out the pad behind a QoS header.
    const uint32_t total = frame->totalLen;
    if (place == MicPlace::InPlace) {
        if (osNbufTailroom(adapter, *frame) < tkipMicLength)
            return toInt(Status::NoBuffer);
    } else {
        if (heldBehind(frame, 0) + tkipMicLength > largeBufferUsable) {
            ++adapter.txPath.drops;
            return toInt(Status::NoBuffer);
        }
        if (const int status = nbufChainLinearize(adapter, frame, tkipMicLength); status != 0)
            return status;
    }
    NBUF_DESC* head = firstData(frame);
    const uint32_t length = nbuf::segLen(*head) + tkipMicLength;
    nbuf::setSegLen(*head, length);
    frame->totalLen = total + tkipMicLength;
    tkipMicAdd(key, head->data, length, mfp ? 1 : 0);
    return 0;
}

} // namespace

int txMicAdd(WLAN_DEV_INFO& adapter, KEY_ENTRY& key, NBUF_DESC*& frame)
{
    return micAppend(adapter, key, frame, MicPlace::MayMove);
}

// --- encryption ---------------------------------------------------------------------

namespace {

constexpr uint32_t wep40Bits = 40, wep104Bits = 104, wep128Bits = 128;
constexpr uint32_t wepIvBytes = 3;

// The RC4 seed of a WEP or CKIP frame: the three IV bytes and the clear key; a
// short key's seed repeats to 16 bytes, which RC4 takes as the same key.
bool wepSeed(const KEY_ENTRY& key, const uint8_t* iv, uint8_t (&seed)[rc4Wep128KeyLength], uint32_t& seedLength)
{
    const uint32_t keyBytes = key.keyLength / 8;
    if (key.keyLength != wep40Bits && key.keyLength != wep104Bits && key.keyLength != wep128Bits)
        return false;
    std::memcpy(seed, iv, wepIvBytes);
    keyMaskBytes(key.key, seed + wepIvBytes, keyMaskByte, keyBytes);
    seedLength = wepIvBytes + keyBytes;
    for (uint32_t k = seedLength; k < rc4PacketKeyLength; ++k)
        seed[k] = seed[k - seedLength];
    return true;
}

struct ClearKey {
    uint8_t bytes[keyMaterialLength];
    explicit ClearKey(const KEY_ENTRY& key) { keyMaskBytes(key.key, bytes, keyMaskByte, keyMaterialLength); }
    ~ClearKey() { crypto::wipe(bytes, sizeof bytes); }
    ClearKey(const ClearKey&) = delete;
    ClearKey& operator=(const ClearKey&) = delete;
};

} // namespace

int wepBodyCrypt(const KEY_ENTRY& key, uint8_t* iv, uint8_t* body, uint32_t length, bool encrypt)
{
    uint8_t seed[rc4Wep128KeyLength];
    uint32_t seedLength = 0;
    if (!wepSeed(key, iv, seed, seedLength) || length > 0xFFFF)
        return -1;
    int result = 0;
    if (key.keyLength == wep128Bits) {
        const std::span<const uint8_t, rc4Wep128KeyLength> k{seed, rc4Wep128KeyLength};
        if (encrypt)
            wep128Encrypt(k, body, static_cast<uint16_t>(length));
        else
            result = wep128Decrypt(k, body, static_cast<uint16_t>(length)) ? 0 : -1;
    } else {
        const std::span<const uint8_t, rc4PacketKeyLength> k{seed, rc4PacketKeyLength};
        if (encrypt)
            rc4IcvEncrypt(k, body, static_cast<uint16_t>(length));
        else
            result = rc4IcvDecrypt(k, body, static_cast<uint16_t>(length)) ? 0 : -1;
    }
    crypto::wipe(seed, sizeof seed);
    return result;
}

int tkipFrameCrypt(const KEY_ENTRY& key, uint8_t* frame, uint32_t length, bool encrypt)
{
    const ClearKey tk{key};
    const Status s = encrypt ? tkipEncryptWithKey(tk.bytes, key.txIvHigh, static_cast<uint16_t>(key.txIv), frame, length)
                             : tkipDecryptWithKey(tk.bytes, frame, length);
    return s == Status::Done ? 0 : -1;
}

int txEncryptFrame(WLAN_DEV_INFO& adapter, KEY_ENTRY& key, NBUF_DESC* fragment)
{
    NBUF_DESC* head = firstData(fragment);
    if (!head || nbuf::segLen(*head) < dot11::threeAddressHeaderLength)
        return -1;
    const uint32_t headerLength = dot11::paddedHeaderLength(head->data);
    const uint32_t ivLength = keyIvLength(key);
    if (heldBehind(head, headerLength + ivLength) == 0)
        return 0;  // no body
    const bool mfp = (fragment->pathFlags & txflag::MgtProtection) != 0;
    if (mfp) {
        // A protected fragment is never rebuilt here: its MIC goes in where it is.
        NBUF_DESC* same = fragment;
        if (const int status = micAppend(adapter, key, same, MicPlace::InPlace); status != 0)
            return status;
        head = firstData(fragment);
    }
    const uint32_t bodyLength = heldBehind(head, headerLength + ivLength);

    // The body behind header and IV, in one piece.
    const auto bodyOf = [&]() -> uint8_t* {
        return nbuf::segLen(*head) > headerLength + ivLength ? head->data + headerLength + ivLength
                                                              : head->next->data;
    };

    switch (key.cipher) {
    case CipherId::Wep: {
        if (cryptoLinearize(adapter, fragment, headerLength + ivLength) != 0)
            return toInt(Status::NoBuffer);
        return wepBodyCrypt(key, head->data + headerLength, bodyOf(), bodyLength, true);
    }
    case CipherId::Ckip:
        if (nbuf::hasMore(*head))
            return -1;
        return ckipEncrypt(key, head->data, nbuf::segLen(*head));
    case CipherId::Tkip:
    case CipherId::TkipSoftware: {
        if (cryptoLinearize(adapter, fragment, headerLength + ivLength) != 0)
            return toInt(Status::NoBuffer);
        const ClearKey tk{key};
        return tkipEncryptBody(tk.bytes, key.txIvHigh, static_cast<uint16_t>(key.txIv),
                               head->data + dot11::address2Offset, bodyOf(), bodyLength) == Status::Done
                   ? 0
                   : -1;
    }
    case CipherId::AesCcmp: {
        if (cryptoLinearize(adapter, fragment, headerLength + ivLength) != 0)
            return toInt(Status::NoBuffer);
        if (mfp)
            ccmpAadMask(head->data);
        const Status s = ccmpEncrypt(key, head->data, headerLength + ivLength, bodyOf(), bodyLength, mfp ? 1 : 0,
                                     mfp ? ccmpFc0MaskAll : ccmpFc0MaskData);
        return s == Status::Done ? 0 : -1;
    }
    default: return -1;
    }
}

} // namespace zel
