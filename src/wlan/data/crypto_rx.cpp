// The software crypto glue on the way in: decryption where the device did not
// decrypt, the replay check, the MIC and CMIC checks, and what a MIC failure sets
// off.

#include "base/rules.h"
#include "wlan/data/crypto.h"

#include <cstring>

#include "base/dot11.h"
#include "ndis/adapter.h"
#include "ndis/indication.h"
#include "ndis/os/nbuf.h"
#include "ndis/os/os_memory.h"
#include "ndis/receive_status.h"
#include "security/ccx/ccx.h"
#include "security/cipher/ccmp.h"
#include "security/cipher/ckip.h"
#include "security/cipher/tkip.h"
#include "security/crypto/byte_order.h"
#include "wlan/data/crypto_frame.h"
#include "wlan/data/rx_frame.h"
#include "wlan/data/tx_frame.h"
#include "wlan/node/sib.h"
#include "wlan/scan/bss_descr.h"

namespace zel {
namespace {

constexpr uint32_t fcsLength = 4;
constexpr uint32_t extendedIvLength = 8;
constexpr uint8_t extendedIvBit = 0x20;
constexpr uint32_t decryptFailed = 25;

// The errors of the receive status byte (NbufRxInfo::errors).
constexpr uint8_t rxStatusMicError = rxstatus::MicError;
constexpr uint8_t rxStatusErrors = rxstatus::DecryptError | rxstatus::MicError;

// Words of the node statistics block counted here.
namespace word {
inline constexpr size_t tkipDataErrors = 36;  // 64 bits
inline constexpr size_t ccmpDataErrors = 38;  // 64 bits
inline constexpr size_t ccmpMgtErrors = 42;   // 64 bits
inline constexpr size_t tkipMgtMicFailures = 44;
inline constexpr size_t tkipMgtErrors = 45;
inline constexpr size_t tkipMgtReplays = 46;
inline constexpr size_t ccmpMgtReplays = 47;
inline constexpr size_t micFailures = 52;  // 64 bits
inline constexpr size_t cmicFailures = 54;  // 64 bits
inline constexpr size_t replays = 57;
inline constexpr size_t tkipDataReplays = 58;
inline constexpr size_t ccmpDataReplays = 59;
} // namespace word

void count32(SIB* node, size_t index)
{
    if (node)
        ++node->stats.words[index];
}

void count64(SIB* node, size_t low)
{
    if (node && ++node->stats.words[low] == 0)
        ++node->stats.words[low + 1];
}

bool isTkip(const KEY_ENTRY& key) { return key.cipher == CipherId::Tkip || key.cipher == CipherId::TkipSoftware; }
bool isManagement(const uint8_t* header) { return (header[0] & dot11::fc0TypeMask) == dot11::fc0TypeManagement; }
bool isData(const uint8_t* header) { return (header[0] & dot11::fc0TypeMask) == dot11::fc0TypeData; }

// The 48-bit PN or TSC of an IV with its extended IV.
uint64_t ivSequence(const KEY_ENTRY& key, const uint8_t* iv)
{
    const uint64_t high = crypto::loadLe32(iv + 4);
    const uint64_t low = isTkip(key) ? static_cast<uint64_t>(iv[0]) << 8 | iv[2] : crypto::loadLe16(iv);
    return high << 16 | low;
}

constexpr uint64_t replayWindow = 1000;
constexpr uint8_t candidateRunToAdopt = 10;

} // namespace

// --- replay --------------------------------------------------------------------

int rxReplayCheckValue(KEY_ENTRY& key, uint32_t index, uint64_t v)
{
    if (index >= keySeqCount)
        return -1;
    if (isTkip(key)) {
        const uint64_t verified = key.rxMicSeq[index];
        if (verified != keySeqNone && verified >= v)
            return -1;
        key.candidatePn[index] = v;  // committed once the MIC passed
        return 0;
    }
    if (key.cipher != CipherId::AesCcmp)
        return 0;

    const uint64_t r = key.rxSeq[index];
    if (r != keySeqNone && r >= v)
        return -1;
    key.acceptFlag[index] = 0;
    const bool near = r == keySeqNone ? v + 1 <= replayWindow : v - r <= replayWindow;
    bool accept = true;
    if (near || r == 0) {
        key.candidatePn[index] = 0;
        key.candidateCount[index] = 0;
        key.acceptFlag[index] = 1;
    } else {
        // A jump ahead: followed only once a run of frames keeps close to it.
        const uint64_t k = key.candidatePn[index];
        const auto restart = [&] {
            key.candidatePn[index] = v;
            key.candidateCount[index] = 1;
            return v <= key.lastPn + replayWindow;
        };
        if (key.candidateCount[index] == 0) {
            accept = restart();
        } else if (v <= k) {
            return -1;
        } else if (v <= k + replayWindow) {
            key.candidatePn[index] = v;
            if (++key.candidateCount[index] > candidateRunToAdopt) {
                key.acceptFlag[index] = 1;
                key.candidatePn[index] = 0;
                key.candidateCount[index] = 0;
            }
        } else {
            accept = restart();
        }
    }
    if (!accept)
        return -1;
    if (key.acceptFlag[index]) {
        key.rxSeq[index] = v;
        key.acceptFlag[index] = 0;
    }
    key.lastPn = v;
    return 0;
}

int rxReplayCheck(WLAN_DEV_INFO& adapter, KEY_ENTRY* entry, NBUF_DESC* frame)
{
    if (!entry)
        return -1;
    KEY_ENTRY& key = *entry;
    if (key.cipher == CipherId::Wep || key.cipher == CipherId::Ckip)
        return 0;
    if (!frame->data || nbuf::segLen(*frame) < extendedIvLength || !(frame->data[3] & extendedIvBit))
        return -1;
    const uint32_t tid = (frame->classWord >> 4) & dot11::qosTidMask;
    return rxReplayCheckValue(key, tid, ivSequence(key, frame->data));
}

// --- decryption -------------------------------------------------------------------

int rxDecryptBody(WLAN_DEV_INFO& adapter, KEY_ENTRY& key, NBUF_DESC* frame)
{
    uint8_t* const data = frame->data;
    const uint32_t length = frame->rxLength;
    if (!data || length < dot11::threeAddressHeaderLength + fcsLength)
        return decryptFailed;
    const uint32_t header = dot11::paddedHeaderLength(data);
    const uint32_t iv = keyIvLength(key);
    const uint32_t trailer = cryptoTrailerLen(&key);
    if (length < header + iv + fcsLength || length - header - iv - fcsLength <= trailer)
        return 0;  // nothing to decrypt
    if (frame->next)
        return decryptFailed;  // received frames reach the ciphers whole
    const bool mfp = (frame->pathFlags & txflag::MgtProtection) != 0;
    uint8_t* const body = data + header + iv;
    const uint32_t bodyLength = length - header - iv - fcsLength;  // with the trailer

    switch (key.cipher) {
    case CipherId::Wep:
        return wepBodyCrypt(key, data + header, body, bodyLength, false) == 0 ? 0 : decryptFailed;
    case CipherId::Ckip: return ckipDecrypt(key, data, length - fcsLength) == 0 ? 0 : decryptFailed;
    case CipherId::Tkip:
    case CipherId::TkipSoftware:
        if (mfp)
            return 0;
        return tkipFrameCrypt(key, data, length - fcsLength, false) == 0 ? 0 : decryptFailed;
    case CipherId::AesCcmp: {
        if (!mfp)
            return ccmpDecrypt(key, data, length - fcsLength, 0, ccmpFc0MaskData) == Status::Done ? 0 : decryptFailed;
        // Management-frame protection runs the cipher forward under the frame's
        // PN first; the key's own transmit PN is never touched for it.
        const uint8_t* ccmpHeader = data + header;
        const uint8_t pn[6] = {ccmpHeader[0], ccmpHeader[1], ccmpHeader[4], ccmpHeader[5], ccmpHeader[6], ccmpHeader[7]};
        const uint32_t payloadLength = bodyLength - trailer;
        uint8_t saved[ccmpMicLength + fcsLength];
        std::memcpy(saved, body + payloadLength, sizeof saved);
        if (ccmpEncryptWithPn(key, data, body, payloadLength, pn, 0, ccmpFc0MaskAll) != Status::Done)
            return decryptFailed;
        std::memcpy(body + payloadLength, saved, sizeof saved);
        return ccmpDecrypt(key, data, length - fcsLength, 1, ccmpFc0MaskAll) == Status::Done ? 0 : decryptFailed;
    }
    default: return decryptFailed;
    }
}

int rxDecryptFrame(WLAN_DEV_INFO& adapter, NBUF_DESC* frame)
{
    uint8_t* const data = frame->data;
    if (!data || frame->rxLength < dot11::threeAddressHeaderLength || !(data[1] & dot11::fc1Protected) || !frame->key)
        return 0;
    KEY_ENTRY& key = *frame->key;
    const bool mfp = (frame->pathFlags & txflag::MgtProtection) != 0;
    if (cryptoInSoftware(adapter, key, mfp))
        if (const int result = rxDecryptBody(adapter, key, frame); result != 0)
            return result;

    SIB* own = adapter.pOwnSib;
    const bool ccmp = key.cipher == CipherId::AesCcmp;
    const uint32_t trailer = cryptoTrailerLen(&key);
    const bool deviceError = (frame->rx.errors & rxStatusErrors) != 0;
    if (deviceError) {
        if (isData(data) && (ccmp || isTkip(key)))
            count64(own, ccmp ? word::ccmpDataErrors : word::tkipDataErrors);
        else if (isManagement(data) && ccmp)
            count64(own, word::ccmpMgtErrors);
        else if (isManagement(data) && isTkip(key))
            count32(own, word::tkipMgtErrors);
    }
    if (!deviceError && !mfp) {
        frame->rxLength -= trailer;
        return 0;
    }

    // A frame the device had trouble with still may not be a replay.
    const uint32_t header = dot11::paddedHeaderLength(data);
    if (frame->rxLength < header + keyIvLength(key) + trailer)
        return decryptFailed;
    if (key.cipher == CipherId::AesCcmp || isTkip(key)) {
        if (rxReplayCheckValue(key, dot11::frameTid(data), ivSequence(key, data + header)) != 0) {
            count32(own, word::replays);
            if (isData(data))
                count32(own, ccmp ? word::ccmpDataReplays : word::tkipDataReplays);
            else
                count32(own, ccmp ? word::ccmpMgtReplays : word::tkipMgtReplays);
            return -1;
        }
    }
    frame->rxLength -= trailer;
    return 0;
}

// --- MIC ---------------------------------------------------------------------------

namespace {

constexpr uint8_t ciscoSnap[6] = {0xAA, 0xAA, 0x03, 0x00, 0x40, 0x96};
constexpr uint8_t cmicType[2] = {0x00, 0x02};
constexpr uint8_t rfc1042[6] = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00};
constexpr uint8_t bridgeTunnel[6] = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0xF8};
constexpr uint32_t cmicPull = 10;
constexpr uint32_t cmicHeaderLength = 16;
constexpr uint16_t ethertypeMin = 0x600;
constexpr uint32_t ciscoMfpElementLength = 22;

// The frame's first data segment as received: data and length.
uint32_t available(const NBUF_DESC& frame) { return nbuf::segLen(frame); }

void takeOffTail(NBUF_DESC* frame, uint32_t n)
{
    nbuf::setSegLen(*frame, nbuf::segLen(*frame) - n);
    frame->totalLen -= n;
}

bool groupAddress(const uint8_t* address) { return address && (address[0] & dot11::groupAddressBit); }

} // namespace

int rxMicCheck(WLAN_DEV_INFO& adapter, NBUF_DESC* frame, const uint8_t* source, const uint8_t* destination,
               const uint8_t* qosControl)
{
    if (!frame->key)
        return 0;
    KEY_ENTRY& key = *frame->key;
    uint8_t* const msdu = frame->data;
    const uint32_t length = available(*frame);
    SIB* own = adapter.pOwnSib;

    if (key.cipher == CipherId::Wep || key.cipher == CipherId::Ckip) {
        if (!(key.flags & KeyFlag::Cmic))
            return 0;
        if (cmicCheck(key, msdu, length, source, destination) == 0)
            return 0;
        count64(own, word::cmicFailures);
        count64(frame->srcNode, word::cmicFailures);
        return -1;
    }
    if (!isTkip(key))
        return 0;

    const bool mfp = (frame->pathFlags & txflag::MgtProtection) != 0;
    if (mfp && (length < ciscoMfpElementLength || ccxMfpIeCheck(adapter, msdu + length - ciscoMfpElementLength) != 0))
        return -1;
    if (length < tkipMicLength)
        return -1;
    const uint32_t tid = (frame->classWord >> 4) & dot11::qosTidMask;
    // The device checks Michael on whole frames only: a reassembled MSDU is
    // checked here, as is one the device found wrong.
    const bool verify = cryptoMicInSoftware(adapter, key, mfp) || (frame->rx.errors & rxStatusMicError) ||
                        (frame->pathFlags & rxpath::Reassembled);
    const uint8_t priority = qosControl ? static_cast<uint8_t>(qosControl[0] & dot11::qosTidMask) : 0;
    if (!verify || tkipMicVerify(key, msdu, length, source, destination, &priority, mfp ? 1 : 0) == Status::Done) {
        frame->rx.errors &= static_cast<uint8_t>(~rxStatusMicError);
        key.rxMicSeq[tid] = key.candidatePn[tid];
        takeOffTail(frame, tkipMicLength);
        return 0;
    }

    frame->rx.errors |= rxStatusMicError;
    const size_t counter = mfp ? word::tkipMgtMicFailures : word::micFailures;
    if (mfp) {
        count32(own, counter);
        count32(frame->srcNode, counter);
    } else {
        count64(own, counter);
        count64(frame->srcNode, counter);
    }
    // A unicast protected management frame may carry its MIC over the whole
    // priority byte; one that passes that way is not reported.
    if (mfp && !groupAddress(destination) && qosControl &&
        tkipMicVerify(key, msdu, length, source, destination, qosControl, 1) == Status::Done)
        return -1;
    if (!adapter.chanChangeInProgress)
        micFailureCountermeasures(adapter, frame, destination, MicFailureSource::ReceivedFrame);
    return -1;
}

int rxFrameSecurityProcess(WLAN_DEV_INFO& adapter, NBUF_DESC* frame, const uint8_t* source,
                           const uint8_t* destination, const uint8_t* qosControl)
{
    if (!frame->key)
        return 0;
    const uint8_t* llc = frame->data;
    const uint32_t length = available(*frame);
    if (!(frame->key->flags & KeyFlag::Cmic) || length < 8 || std::memcmp(llc, ciscoSnap, sizeof ciscoSnap) != 0)
        return rxMicCheck(adapter, frame, source, destination, qosControl) == 0 ? 0 : -1;
    if (std::memcmp(llc + sizeof ciscoSnap, cmicType, sizeof cmicType) != 0)
        return 0;
    if (rxMicCheck(adapter, frame, source, destination, qosControl) != 0)
        return -1;
    if (available(*frame) < cmicHeaderLength + 2)
        return -1;
    // The CMIC header goes; the ethertype behind it gets its SNAP header back.
    frame->data += cmicPull;
    frame->busData += cmicPull;
    nbuf::setSegLen(*frame, nbuf::segLen(*frame) - cmicPull);
    frame->totalLen -= cmicPull;
    const uint16_t ethertype = static_cast<uint16_t>(frame->data[6] << 8 | frame->data[7]);
    std::memcpy(frame->data, ethertype < ethertypeMin ? bridgeTunnel : rfc1042, sizeof rfc1042);
    return 0;
}

// --- countermeasures --------------------------------------------------------------

int micFailureCountermeasures(WLAN_DEV_INFO& adapter, NBUF_DESC* frame, const uint8_t* destination,
                              MicFailureSource source)
{
    assertPassiveLevel(ZEL_HERE);
    const BSSDESCR* bss = wlanCurrentBss(adapter);
    static constexpr uint8_t noBssid[6] = {};
    osIndicateMicFailure(adapter, groupAddress(destination) ? micFailureGroup : micFailurePairwise,
                         bss ? bss->bssid : noBssid);

    MIC_COUNTERMEASURES& cm = adapter.micCountermeasures;
    const uint32_t now = osGetSystemUpTime();
    if (cm.firstFailureMs == 0) {
        cm.firstFailureMs = now;
        return 0;
    }
    if (now - cm.firstFailureMs < micCountermeasureMs) {
        if (cm.startMs == 0)
            cm.startMs = now;
        cm.firstFailureMs = 0;
        cm.reportPending = 1;
        return 1;
    }
    cm.firstFailureMs = now;
    return 0;
}

} // namespace zel
