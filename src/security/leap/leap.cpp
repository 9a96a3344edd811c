// The LEAP client: once associated, the station replies to the access point's
// identity request and MS-CHAP challenge itself, then sends its own challenge to
// the access point, derives the session key and installs the keys that arrive
// next in RC4 EAPOL-Key frames.
//
// Frames come from the air: every length is checked against what arrived, and
// only frames from the current BSSID are looked at.

#include "security/leap/leap.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "base/rules.h"
#include "ndis/adapter.h"
#include "ndis/indication.h"
#include "ndis/os/buffer_pool.h"
#include "ndis/os/nbuf.h"
#include "ndis/os/os_random.h"
#include "ndis/os/os_timer.h"
#include "ndis/os/packets.h"
#include "security/ccx/ccx_station.h"
#include "security/ccx/iapp.h"
#include "security/crypto/compare.h"
#include "security/crypto/des.h"
#include "security/crypto/hmac.h"
#include "security/crypto/md4.h"
#include "security/crypto/md5.h"
#include "security/crypto/rc4.h"
#include "security/crypto/wipe.h"
#include "usb/driver_threads.h"
#include "wlan/cserv/cserv_info.h"
#include "wlan/data/nbuf_queue.h"
#include "wlan/keys/key_plumb.h"
#include "wlan/mlme/mlme.h"
#include "wlan/node/sib.h"
#include "wlan/power/power.h"
#include "wlan/rates/bss_context.h"
#include "wlan/scan/bss_descr.h"

namespace zel {
namespace {

constexpr uint32_t addressLength = 6;
constexpr uint32_t ethHeaderLength = 14;
constexpr uint8_t eapolSnap[8] = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x88, 0x8E};
constexpr uint32_t eapolHeaderLength = 4;
constexpr uint8_t eapolVersion = 1;
constexpr uint32_t eapHeaderLength = 4;  // code, identifier, length
constexpr uint32_t eapTypedHeaderLength = 5;
constexpr uint32_t outgoingOverhead = ethHeaderLength + sizeof eapolSnap + eapolHeaderLength + eapTypedHeaderLength;

enum class EapolType : uint8_t { EapPacket = 0, Start = 1, Key = 3 };
enum class EapCode : uint8_t { Request = 1, Response = 2, Success = 3, Failure = 4 };
enum class EapType : uint8_t { Identity = 1, Notification = 2, Nak = 3, Leap = 17 };

// The LEAP data of an EAP packet: version, a reserved byte, the count, then the
// challenge or response and the user name.
constexpr uint8_t leapVersion = 1;
constexpr uint32_t leapDataHeaderLength = 3;
constexpr uint32_t apChallengeMinEap = eapTypedHeaderLength + leapDataHeaderLength + leapChallengeLength;  // 16
constexpr uint32_t apResponseMinEap = eapTypedHeaderLength + leapDataHeaderLength + leapResponseLength;    // 32
constexpr uint32_t successEapLength = 4;

// The RC4 EAPOL-Key descriptor: type, key length, replay counter, IV, index,
// signature, then the key material.
constexpr uint8_t rc4Descriptor = 1;
constexpr uint32_t keyReplayOffset = 3;
constexpr uint32_t keyIvOffset = 11;
constexpr uint32_t keyIvLength = 16;
constexpr uint32_t keyIndexOffset = 27;
constexpr uint32_t keySignatureOffset = 28;
constexpr uint32_t keySignatureLength = 16;
constexpr uint32_t keyMaterialOffset = 44;
constexpr uint8_t keyIndexUnicast = 0x80;
constexpr uint32_t keyLengths[] = {5, 13, 16};

// The NDIS key record the key plumbing reads.
constexpr uint32_t recordIndexOffset = 4;
constexpr uint32_t recordKeyLengthOffset = 8;
constexpr uint32_t recordKeyOffset = 32;
constexpr uint32_t recordLengthOverKey = 39;
constexpr uint32_t recordTransmit = 1u << 31;

constexpr uint16_t reasonUnspecified = 1;
constexpr uint32_t failedApTimeout = 2;
constexpr uint32_t failedApEapFailure = 3;
constexpr uint32_t powerHold = 4;     // SET_PWR_TO_3
constexpr uint32_t powerRelease = 5;  // REDUCE_PWR_FROM_3
constexpr uint32_t nameMax = leapUserNameSize;
constexpr uint32_t passwordMax = leapUserPasswdSize;

// What the exchange reads of a received EAP packet; the data lies within the
// frame and within the packet's own length.
struct EapPacket {
    EapCode code;
    uint8_t identifier;
    uint16_t length;
    bool typed;
    EapType type;
    std::span<const uint8_t> data;  // after the type byte
};

std::optional<EapPacket> parseEap(std::span<const uint8_t> body)
{
    ByteReader in{body};
    EapPacket p{};
    p.code = static_cast<EapCode>(in.u8());
    p.identifier = in.u8();
    p.length = in.be16();
    if (!in.ok() || p.length < eapHeaderLength || p.length > body.size())
        return std::nullopt;
    if (p.length >= eapTypedHeaderLength && (p.code == EapCode::Request || p.code == EapCode::Response)) {
        p.typed = true;
        p.type = static_cast<EapType>(body[eapHeaderLength]);
        p.data = body.subspan(eapTypedHeaderLength, p.length - eapTypedHeaderLength);
    }
    return p;
}

std::span<const uint8_t> userName(const WLAN_DEV_INFO& adapter)
{
    const WLAN_CONFIG& c = adapter.activeConfig;
    return {reinterpret_cast<const uint8_t*>(c.leapUserName), std::min<uint32_t>(c.leapUserNameLen, nameMax)};
}

const uint8_t* currentBssid(const WLAN_DEV_INFO& adapter)
{
    return adapter.vportBaseBss ? adapter.vportBaseBss->bssid : nullptr;
}

const uint8_t* currentSsid(WLAN_DEV_INFO& adapter)
{
    const BSSDESCR* bss = wlanCurrentBss(adapter);
    return bss ? reinterpret_cast<const uint8_t*>(&bss->ssid) : nullptr;
}

void timerArm(WLAN_DEV_INFO& adapter)
{
    osTimerSet(adapter.leapTimer, adapter.activeConfig.leapTimeout, &adapter, 0);
    adapter.leap.exchangeActive = 1;
}

void timerStop(WLAN_DEV_INFO& adapter)
{
    osTimerCancel(adapter.leapTimer);
    adapter.leap.exchangeActive = 0;
}

// An EAPOL frame as an 802.3 frame with its LLC/SNAP header, handed to the send
// thread; the EAP header goes in front of the body for an EAP packet. 0, or -1
// with nothing sent.
int eapolFrameSend(WLAN_DEV_INFO& adapter, const uint8_t* eapHeader, EapolType type, std::span<const uint8_t> body)
{
    const uint8_t* bssid = currentBssid(adapter);
    if (!bssid)
        return -1;
    const uint32_t eapLength = type == EapolType::EapPacket ? eapTypedHeaderLength : 0;
    const uint32_t eapolBody = eapLength + static_cast<uint32_t>(body.size());
    const uint32_t length = ethHeaderLength + sizeof eapolSnap + eapolHeaderLength + eapolBody;
    NBUF_DESC* frame = nullptr;
    if (osNbufAlloc(adapter, sendCopyOffset + length, frame) != 0 || !frame)
        return -1;
    frame->data += sendCopyOffset;
    frame->busData += sendCopyOffset;
    ByteWriter out{frame->data, length};
    out.bytes({bssid, addressLength}).bytes({adapter.activeConfig.macAddr, addressLength});
    out.be16(static_cast<uint16_t>(length - ethHeaderLength)).bytes(eapolSnap);
    out.u8(eapolVersion).u8(static_cast<uint8_t>(type)).be16(static_cast<uint16_t>(eapolBody));
    if (eapLength)
        out.bytes({eapHeader, eapLength});
    out.bytes(body);
    nbuf::setSingle(*frame, length);
    frame->mapIndex = nbuf::noMapIndex;
    frame->ndisBuffer = nullptr;
    frame->ndisPacket = nullptr;
    frame->bssContext = adapter.vportBaseBss;
    if (!out.ok() || usbSendRingPut(adapter, frame, nullptr) != 0) {
        osNbufChainFree(adapter, frame);
        return -1;
    }
    usbSendThreadWake(adapter);
    return 0;
}

// An EAP packet of our own: code, the identifier it answers, type and data.
int eapSend(WLAN_DEV_INFO& adapter, EapCode code, uint8_t identifier, EapType type, std::span<const uint8_t> data)
{
    uint8_t header[eapTypedHeaderLength];
    ByteWriter{header, sizeof header}
        .u8(static_cast<uint8_t>(code))
        .u8(identifier)
        .be16(static_cast<uint16_t>(eapTypedHeaderLength + data.size()))
        .u8(static_cast<uint8_t>(type));
    return eapolFrameSend(adapter, header, EapolType::EapPacket, data);
}

// LEAP data: version, reserved, count, the challenge or response, the user name.
int leapSend(WLAN_DEV_INFO& adapter, EapCode code, uint8_t identifier, std::span<const uint8_t> value)
{
    uint8_t data[leapDataHeaderLength + leapResponseLength + nameMax];
    const auto name = userName(adapter);
    ByteWriter out{data, sizeof data};
    out.u8(leapVersion).u8(0).u8(static_cast<uint8_t>(value.size())).bytes(value).bytes(name);
    const int result = eapSend(adapter, code, identifier, EapType::Leap, out.result());
    crypto::wipe(data, sizeof data);
    return result;
}

// The access point's node, when the frame came from the current BSSID.
SIB* senderNode(WLAN_DEV_INFO& adapter, std::span<const uint8_t> frame)
{
    const uint8_t* bssid = currentBssid(adapter);
    if (!bssid || frame.size() < ethHeaderLength ||
        std::memcmp(frame.data() + addressLength, bssid, addressLength) != 0)
        return nullptr;
    return wlanSibFind(adapter, bssid);
}

uint64_t be64(const uint8_t* p)
{
    uint64_t v = 0;
    for (uint32_t i = 0; i < 8; ++i)
        v = v << 8 | p[i];
    return v;
}

class Exchange {
public:
    Exchange(WLAN_DEV_INFO& adapter, SIB& node) : adapter_(adapter), node_(node), leap_(node.leap) {}

    void fail() { leapReset(adapter_, &node_, true); }

    // What an EAP packet does before the state decides; false when the packet
    // is done with.
    bool eapFirst(const EapPacket& p)
    {
        if (p.code == EapCode::Failure) {
            leap_.state = LeapState::Idle;
            ccxFailedApAdd(adapter_, currentBssid(adapter_), currentSsid(adapter_), failedApEapFailure);
            return false;
        }
        if (p.code != EapCode::Request || !p.typed)
            return true;
        switch (p.type) {
        case EapType::Identity:
            leap_.state = LeapState::IdentityRequested;
            if (!adapter_.leap.exchangeActive)
                timerArm(adapter_);
            return true;
        case EapType::Notification: return false;
        case EapType::Leap: return true;
        default: {
            static constexpr uint8_t offered[] = {static_cast<uint8_t>(EapType::Leap)};
            if (eapSend(adapter_, EapCode::Response, p.identifier, EapType::Nak, offered) != 0)
                fail();
            return false;
        }
        }
    }

    void step(const EapPacket* eap, EapolType type, std::span<uint8_t> eapol)
    {
        switch (leap_.state) {
        case LeapState::Idle: return;
        case LeapState::IdentityRequested: return sendIdentity(eap);
        case LeapState::IdentitySent: return answerChallenge(eap);
        case LeapState::ChallengeAnswered: return challengeAp(eap);
        case LeapState::ApChallenged: return checkAp(eap);
        case LeapState::Authenticated: return type == EapolType::Key ? takeKey(eapol) : fail();
        default: return fail();
        }
    }

private:
    void sendIdentity(const EapPacket* eap)
    {
        if (!eap || eap->code != EapCode::Request || !eap->typed || eap->type != EapType::Identity)
            return;
        if (eapSend(adapter_, EapCode::Response, eap->identifier, EapType::Identity, userName(adapter_)) != 0)
            return fail();
        leap_.state = LeapState::IdentitySent;
    }

    static bool isLeap(const EapPacket* eap, EapCode code, uint32_t minLength)
    {
        return eap && eap->code == code && eap->typed && eap->type == EapType::Leap && eap->length >= minLength &&
               eap->data[0] == leapVersion;
    }

    void answerChallenge(const EapPacket* eap)
    {
        if (!isLeap(eap, EapCode::Request, apChallengeMinEap) || eap->data[2] != leapChallengeLength)
            return;
        std::memcpy(leap_.apChallenge, eap->data.data() + leapDataHeaderLength, leapChallengeLength);
        leapChallengeResponse(adapter_.leap.ntHash, leap_.apChallenge, leap_.stationResponse);
        if (leapSend(adapter_, EapCode::Response, eap->identifier, leap_.stationResponse) != 0)
            return fail();
        leap_.state = LeapState::ChallengeAnswered;
    }

    void challengeAp(const EapPacket* eap)
    {
        if (!eap || eap->code != EapCode::Success || eap->length != successEapLength)
            return;
        osRandomFill(adapter_, leap_.stationChallenge);
        if (leapSend(adapter_, EapCode::Request, eap->identifier, leap_.stationChallenge) != 0)
            return fail();
        leap_.state = LeapState::ApChallenged;
    }

    void checkAp(const EapPacket* eap)
    {
        if (!isLeap(eap, EapCode::Response, apResponseMinEap))
            return;
        timerStop(adapter_);
        if (eap->data[2] != leapResponseLength)
            return fail();
        leapChallengeResponse(adapter_.leap.hashHash, leap_.stationChallenge, leap_.expectedResponse);
        const uint8_t* response = eap->data.data() + leapDataHeaderLength;
        if (!crypto::equalConstantTime(response, leap_.expectedResponse, leapResponseLength))
            return fail();

        uint8_t material[leapHashLength + leapChallengeLength + leapResponseLength + leapChallengeLength +
                         leapResponseLength];
        ByteWriter{material, sizeof material}
            .bytes(adapter_.leap.hashHash)
            .bytes(leap_.stationChallenge)
            .bytes({response, leapResponseLength})
            .bytes(leap_.apChallenge)
            .bytes(leap_.stationResponse);
        md5Digest(leap_.sessionKey, material, sizeof material);
        crypto::wipe(material, sizeof material);
        osIndicateConnectStatus(adapter_, 1);
        if (adapter_.cserv)
            adapter_.cserv->requestCount = 0;
        leap_.state = LeapState::Authenticated;
    }

    // The EAPOL frame from its version byte on; its body is at least 44 bytes.
    void takeKey(std::span<uint8_t> eapol)
    {
        const std::span<uint8_t> body = eapol.subspan(eapolHeaderLength);
        if (body[0] != rc4Descriptor)
            return fail();
        uint8_t signature[keySignatureLength];
        std::memcpy(signature, &body[keySignatureOffset], sizeof signature);
        std::memset(&body[keySignatureOffset], 0, sizeof signature);
        uint8_t expected[md5DigestLength];
        hmacMd5(eapol.data(), static_cast<uint32_t>(eapol.size()), leap_.sessionKey, leapHashLength, expected);
        if (!crypto::equalConstantTime(signature, expected, keySignatureLength))
            return fail();
        const uint64_t replay = be64(&body[keyReplayOffset]);
        if (replay <= leap_.replayCounter)
            return fail();

        const uint32_t keyLength = static_cast<uint32_t>(body[1]) << 8 | body[2];
        const uint8_t index = body[keyIndexOffset];
        const bool unicast = (index & keyIndexUnicast) != 0;
        const bool lengthKnown = std::find(std::begin(keyLengths), std::end(keyLengths), keyLength) != std::end(keyLengths);
        if (!lengthKnown || (!unicast && keyLength > body.size() - keyMaterialOffset))
            return fail();
        leap_.replayCounter = replay;

        uint8_t record[recordKeyOffset + leapHashLength] = {};
        uint8_t* const key = record + recordKeyOffset;
        if (unicast) {
            std::memcpy(key, leap_.sessionKey, keyLength);
        } else {
            uint8_t rc4Key[keyIvLength + leapHashLength];
            std::memcpy(rc4Key, &body[keyIvOffset], keyIvLength);
            std::memcpy(rc4Key + keyIvLength, leap_.sessionKey, leapHashLength);
            rc4SetupCrypt(key, &body[keyMaterialOffset], keyLength, rc4Key, sizeof rc4Key);
            crypto::wipe(rc4Key, sizeof rc4Key);
        }
        const uint32_t keyIndex = unicast ? (index & ~keyIndexUnicast) | recordTransmit : index;
        ByteWriter{record, recordKeyOffset}.le32(keyLength + recordLengthOverKey).le32(keyIndex).le32(keyLength);
        static_assert(recordIndexOffset == 4 && recordKeyLengthOffset == 8);
        const int installed = zelKeyPlumb(adapter_, {record, recordKeyOffset + keyLength}, KeyRecordForm::Key);
        crypto::wipe(record, sizeof record);
        if (installed != 0)
            return fail();
        if (unicast)
            ccxFailedApReport(adapter_, currentBssid(adapter_));
    }

    WLAN_DEV_INFO& adapter_;
    SIB& node_;
    LEAP_STATE& leap_;
};

} // namespace

void leapChallengeResponse(const uint8_t (&hash)[leapHashLength], const uint8_t (&challenge)[leapChallengeLength],
                           uint8_t (&response)[leapResponseLength])
{
    constexpr uint32_t paddedHash = 3 * desShortKeyLength;
    uint8_t key[paddedHash] = {};
    std::memcpy(key, hash, leapHashLength);
    for (uint32_t i = 0; i < 3; ++i)
        desEncrypt7(std::span<const uint8_t, desShortKeyLength>{key + i * desShortKeyLength, desShortKeyLength},
                    challenge, std::span<uint8_t, desBlockLength>{response + i * desBlockLength, desBlockLength});
    crypto::wipe(key, sizeof key);
}

void leapNtHash(const uint8_t* password, uint32_t length, uint8_t (&hash)[leapHashLength])
{
    uint8_t wide[2 * passwordMax] = {};
    length = std::min(length, passwordMax);
    for (uint32_t i = 0; i < length; ++i)
        wide[2 * i] = password[i];
    md4Digest(wide, 2 * length, hash);
    crypto::wipe(wide, sizeof wide);
}

int leapPasswordHash(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    WLAN_CONFIG& c = adapter.activeConfig;
    LEAP_CLIENT& leap = adapter.leap;
    leap.exchangeActive = 0;
    const uint32_t length = std::min(c.leapUserPasswdLen, passwordMax);
    const bool wiped = std::all_of(c.leapUserPasswd, c.leapUserPasswd + passwordMax, [](uint8_t b) { return b == 0; });
    // A start without a fresh clear password keeps the hashes of the last one.
    if (wiped && leap.hashesValid)
        return 0;
    leapNtHash(c.leapUserPasswd, length, leap.ntHash);
    md4Digest(leap.ntHash, leapHashLength, leap.hashHash);
    leap.hashesValid = 1;
    crypto::wipe(c.leapUserPasswd, sizeof c.leapUserPasswd);
    return 0;
}

void leapHashesClear(WLAN_DEV_INFO& adapter)
{
    crypto::wipe(&adapter.leap, sizeof adapter.leap);
}

void leapStart(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    const uint8_t* bssid = currentBssid(adapter);
    SIB* node = bssid ? wlanSibFind(adapter, bssid) : nullptr;
    if (!node)
        return;
    crypto::wipe(&node->leap, sizeof node->leap);
    if (eapolFrameSend(adapter, nullptr, EapolType::Start, {}) != 0) {
        leapReset(adapter, node, true);
        return;
    }
    timerArm(adapter);
}

void leapReset(WLAN_DEV_INFO& adapter, SIB* node, bool deauthenticate)
{
    if (node) {
        if (deauthenticate)
            wlanSendDeauth(adapter, adapter.vportBaseBss, node->mac, reasonUnspecified, 1);
        crypto::wipe(&node->leap, sizeof node->leap);
    }
    timerStop(adapter);
}

void leapRx(WLAN_DEV_INFO& adapter, NBUF_DESC* frame)
{
    assertPassiveLevel(ZEL_HERE);
    if (!frame)
        return;
    const auto release = [&] { osNbufChainFree(adapter, frame); };
    const SIB* own = adapter.pOwnSib;
    const std::span<uint8_t> bytes{frame->data, frame->data ? nbuf::segLen(*frame) : 0};
    if (!own || !own->flags.any(NodeFlag::Associated))
        return release();
    SIB* node = senderNode(adapter, bytes);
    ByteReader in{std::span<const uint8_t>{bytes}};
    in.skip(ethHeaderLength);
    const uint8_t version = in.u8();
    const auto type = static_cast<EapolType>(in.u8());
    const uint16_t bodyLength = in.be16();
    if (!node || !in.ok() || bodyLength > in.remaining()) {
        ++adapter.leap.refused;
        return release();
    }
    const std::span<uint8_t> eapol = bytes.subspan(ethHeaderLength, eapolHeaderLength + bodyLength);
    const std::span<const uint8_t> body = eapol.subspan(eapolHeaderLength);
    Exchange exchange{adapter, *node};
    if (version != eapolVersion || (type == EapolType::Key && bodyLength < keyMaterialOffset)) {
        exchange.fail();
        return release();
    }
    if (type == EapolType::EapPacket) {
        const std::optional<EapPacket> eap = parseEap(body);
        if (!eap) {
            ++adapter.leap.refused;
            return release();
        }
        if (exchange.eapFirst(*eap))
            exchange.step(&*eap, type, eapol);
    } else {
        exchange.step(nullptr, type, eapol);
    }
    release();
}

void leapTimeout(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    if (!adapter.pOwnSib || !adapter.cserv)
        return;
    constexpr auto level = static_cast<uint32_t>(PowerSource::Level);
    powerSet(adapter, level, powerHold, 0, nullptr);
    const uint8_t* bssid = currentBssid(adapter);
    ccxFailedApAdd(adapter, bssid, currentSsid(adapter), failedApTimeout);
    SIB* node = bssid ? wlanSibFind(adapter, bssid) : nullptr;
    if (node && node->flags.any(NodeFlag::Associated))
        leapReset(adapter, node, true);
    else
        timerStop(adapter);
    powerSet(adapter, level, powerRelease, 0, nullptr);
}

} // namespace zel
