// The host's supplicant: the station's side of the 4-way and group key
// handshakes.

#include "sim/host/supplicant.h"

#include <algorithm>

#include "sim/adapter/wire.h"

namespace zelsim {

using namespace air;

namespace {

// Answers the authenticator's key frames and turns what they carry into installed keys. receive
// checks a frame and sorts it into message 1, message 3 or group message 1. Message 1 yields the
// PTK in ptk_, whose parts then sign the answers, check later MICs and decrypt key data. The
// handlers for message 3 and the group key finish their checks before they change state, then
// answer, then pass the key to install_. The WPA and WPA2 paths differ in cipher, descriptor, key
// data encryption and in how the group key arrives.
constexpr size_t tkLength = 16;
constexpr size_t kckLength = 16;
constexpr size_t kekLength = 16;
constexpr size_t tkipKeyLength = 32;
constexpr size_t ccmpKeyLength = 16;
// A 32-byte TKIP key is 16 bytes of temporal key, 8 of receive MIC key and 8 of send MIC key.
constexpr size_t tkipReceiveMicAt = 16; // in a TKIP key as the miniport takes it
constexpr size_t tkipSendMicAt = 24;
constexpr size_t rc4KeyDataSkip = 256;

// The NDIS key record: length, key index, key length, BSSID, alignment of the
// 64-bit receive sequence counter that follows, then the key bytes.
constexpr size_t keyRscAt = 24;
// Three 4-byte words and the 6-byte BSSID end at 18; padding brings that to 24, and the 8-byte
// counter ends at 32.
constexpr size_t addKeyHeaderSize = 32;
constexpr uint32_t keyIndexTransmit = 0x80000000u;
constexpr uint32_t keyIndexPairwise = 0x40000000u;
constexpr uint32_t keyIndexRscValid = 0x20000000u;

std::span<const uint8_t> kck(const Bytes& ptk) { return std::span{ptk}.subspan(ptk::kck, kckLength); }
std::span<const uint8_t> kek(const Bytes& ptk) { return std::span{ptk}.subspan(ptk::kek, kekLength); }

// Fills the bench's own copy of a key. The material must hold 16 bytes, or 32 for TKIP, since the
// MIC keys are read from fixed offsets.
void setKey(LinkKey& key, CipherSuite suite, std::span<const uint8_t> material, uint8_t id)
{
    key = LinkKey{};
    key.suite = suite;
    key.id = id;
    key.key.assign(material.begin(), material.begin() + tkLength);
    if (suite == CipherSuite::Tkip) {
        std::copy_n(material.begin() + tkipReceiveMicAt, 8, key.receiveMic.begin());
        std::copy_n(material.begin() + tkipSendMicAt, 8, key.sendMic.begin());
    }
}

} // namespace

// A 16-byte pairwise CCMP key gives a total length of 48, index word 0xE0000000 and key length 16.
// A group key with index 1 gets index word 0x20000001 and the broadcast address in place of the
// BSSID.
std::vector<uint8_t> addKeyRecord(const SupplicantKey& key, const Mac& bssid)
{
    std::vector<uint8_t> record;
    uint32_t index = key.index;
    if (key.pairwise)
        index |= keyIndexTransmit | keyIndexPairwise;
    index |= keyIndexRscValid;
    wire::putLe32(record, static_cast<uint32_t>(addKeyHeaderSize + key.material.size()));
    wire::putLe32(record, index);
    wire::putLe32(record, static_cast<uint32_t>(key.material.size()));
    wire::putBytes(record, key.pairwise ? bssid : broadcastAddress);
    // Zero-fills bytes 18 to 23 so that the counter starts at its aligned offset.
    record.resize(keyRscAt, 0);
    wire::putLe32(record, static_cast<uint32_t>(key.rsc));
    wire::putLe32(record, static_cast<uint32_t>(key.rsc >> 32));
    wire::putBytes(record, key.material);
    return record;
}

Supplicant::Supplicant(SupplicantConfig config, Send send, Install install, Clock clock)
    : config_(std::move(config)), send_(std::move(send)), install_(std::move(install)), clock_(std::move(clock)),
      random_(config_.seed), pmk_(passphraseToPmk(config_.passphrase, config_.ssid))
{
}

uint16_t Supplicant::descriptorVersion() const
{
    return config_.protocol == KeyProtocol::Wpa ? keyinfo::versionMd5Rc4 : keyinfo::versionSha1Aes;
}

KeyDescriptor Supplicant::descriptor() const
{
    return config_.protocol == KeyProtocol::Wpa ? KeyDescriptor::Wpa : KeyDescriptor::Rsn;
}

CipherSuite Supplicant::suite() const
{
    return config_.protocol == KeyProtocol::Wpa ? CipherSuite::Tkip : CipherSuite::Ccmp;
}

// Without a clock, events carry time 0.
void Supplicant::note(std::string what) { events_.push_back({clock_ ? clock_() : 0, config_.bssid, std::move(what)}); }

void Supplicant::drop(std::string why)
{
    ++dropped_;
    note("dropped: " + why);
}

// Builds and sends a signed key frame. ptk_ must already be derived, because its first user here
// is the KCK that makes the MIC. The replay counter is the caller's, so that the authenticator can
// match the answer to its request.
void Supplicant::answer(uint16_t info, uint64_t replayCounter, Bytes data, const Nonce& nonce)
{
    EapolKey key;
    key.version = eapolVersion1;
    key.descriptor = descriptor();
    key.info = static_cast<uint16_t>(descriptorVersion() | info);
    key.replayCounter = replayCounter;
    key.nonce = nonce;
    key.data = std::move(data);
    send_(sealEapolKey(key, kck(ptk_)));
}

void Supplicant::receive(std::span<const uint8_t> eapol)
{
    const auto key = readEapolKey(eapol);
    if (!key)
        return drop("not an EAPOL-Key frame");
    if (key->descriptor != descriptor() || key->descriptorVersion() != descriptorVersion())
        return drop("wrong key descriptor");
    if (!(key->info & keyinfo::ack))
        return drop("a key frame that asks for no answer");
    // The counter must rise strictly: after 5 was accepted, another 5 is dropped and 6 goes on.
    // Before the first accepted frame there is no bound, so a counter of 0 passes.
    if (replayCounter_ && key->replayCounter <= *replayCounter_)
        return drop("replay counter " + std::to_string(key->replayCounter));
    const bool pairwise = (key->info & keyinfo::pairwise) != 0;
    // Message 1 is the pairwise frame without a MIC, as no shared PTK exists yet. It therefore
    // leaves replayCounter_ alone; only frames past the MIC check below advance it.
    if (pairwise && !(key->info & keyinfo::mic))
        return onMessage1(*key);
    // The empty test comes first because kck needs a filled ptk_. The MIC is checked over the raw
    // frame, not the parsed fields.
    if (ptk_.empty() || !eapolMicValid(eapol, kck(ptk_)))
        return drop("wrong MIC");
    if (pairwise)
        return onMessage3(*key, eapol);
    onGroup1(*key, eapol);
}

void Supplicant::onMessage1(const EapolKey& key)
{
    note("message 1 of 4");
    anonce_ = key.nonce;
    random_.fill(snonce_);
    const size_t length = config_.protocol == KeyProtocol::Wpa ? ptk::tkipLength : ptk::ccmpLength;
    // Both nonces enter the PTK, so it has to be derived after snonce_ is drawn and before answer
    // signs message 2. The access point derives the same PTK once that message brings it the
    // SNonce.
    ptk_ = pairwiseKey(pmk_, config_.bssid, config_.address, anonce_, snonce_, length);
    note("message 2 of 4");
    answer(keyinfo::pairwise | keyinfo::mic, key.replayCounter, config_.ownElement, snonce_);
}

void Supplicant::onMessage3(const EapolKey& key, std::span<const uint8_t> frame)
{
    // The ANonce must be the one from message 1, as ptk_ was derived from it.
    if (key.nonce != anonce_)
        return drop("message 3 with another ANonce");
    if (!(key.info & keyinfo::install))
        return drop("message 3 without the install bit");
    Bytes data = key.data;
    if (config_.protocol == KeyProtocol::Wpa2) {
        if (!(key.info & keyinfo::encryptedData))
            return drop("message 3 with its key data in the clear");
        // WPA2 key data comes wrapped under the KEK; the unwrap has its own integrity check, and a
        // failure ends the handling here. WPA key data is used as it came.
        auto plain = aesKeyUnwrap(kek(ptk_), key.data);
        if (!plain)
            return drop("message 3 whose key data does not unwrap");
        data = std::move(*plain);
    }
    // The access point's element opens the key data and must be the one it beacons.
    if (data.size() < config_.apElement.size() ||
        !std::equal(config_.apElement.begin(), config_.apElement.end(), data.begin()))
        return drop("message 3 with another element than the beacon");
    // Stays empty for WPA, whose group key comes later through onGroup1.
    std::optional<GtkKde> gtk;
    if (config_.protocol == KeyProtocol::Wpa2) {
        gtk = findGtkKde(data);
        if (!gtk || gtk->key.size() != ccmpKeyLength)
            return drop("message 3 without a group key");
    }
    // Set only after the last check, so a dropped message 3 does not use up its counter.
    replayCounter_ = key.replayCounter;
    note("message 3 of 4");
    note("message 4 of 4");
    const uint16_t secure = config_.protocol == KeyProtocol::Wpa2 ? keyinfo::secure : 0;
    // Message 4 goes out before install_ is called, so the confirmation is handed over before the
    // new key is.
    answer(static_cast<uint16_t>(keyinfo::pairwise | keyinfo::mic | secure), key.replayCounter, {});

    SupplicantKey installed{.pairwise = true, .index = 0, .material = {}, .rsc = 0};
    const size_t keyLength = config_.protocol == KeyProtocol::Wpa ? tkipKeyLength : ccmpKeyLength;
    // Takes 16 bytes for CCMP; for TKIP 32, which include both MIC keys.
    installed.material.assign(ptk_.begin() + ptk::tk, ptk_.begin() + static_cast<std::ptrdiff_t>(ptk::tk + keyLength));
    setKey(pairwise_, suite(), installed.material, 0);
    pairwiseDone_ = true;
    install_(installed);
    if (gtk)
        installGroup(gtk->keyId, gtk->key, key.rsc);
}

void Supplicant::onGroup1(const EapolKey& key, std::span<const uint8_t> frame)
{
    if (!pairwiseDone_)
        return drop("a group key before the pairwise one");
    Bytes gtk;
    uint8_t index = 0;
    if (config_.protocol == KeyProtocol::Wpa) {
        index = static_cast<uint8_t>((key.info & keyinfo::indexMask) >> keyinfo::indexShift);
        // The RC4 key is the frame's IV followed by the KEK.
        Bytes rc4Key(key.keyIv.begin(), key.keyIv.end());
        const auto k = kek(ptk_);
        rc4Key.insert(rc4Key.end(), k.begin(), k.end());
        gtk = rc4(rc4Key, rc4KeyDataSkip, key.data);
        // RC4 returns as many bytes as it is given, so the length is checked here before setKey
        // reads up to byte 32.
        if (gtk.size() != tkipKeyLength)
            return drop("group key of " + std::to_string(gtk.size()) + " bytes");
    } else {
        auto plain = aesKeyUnwrap(kek(ptk_), key.data);
        if (!plain)
            return drop("group key data that does not unwrap");
        const auto kde = findGtkKde(*plain);
        if (!kde || kde->key.size() != ccmpKeyLength)
            return drop("group key data without a group key");
        gtk = kde->key;
        index = kde->keyId;
    }
    // Index 0 is the one onMessage3 gives the pairwise key.
    if (index == 0)
        return drop("group key index 0");
    replayCounter_ = key.replayCounter;
    note("group key 1 of 2");
    note("group key 2 of 2");
    // WPA carries the index in the info field, so the answer repeats it there; WPA2 carries it in
    // the KDE.
    const uint16_t indexBits =
        config_.protocol == KeyProtocol::Wpa ? static_cast<uint16_t>(index << keyinfo::indexShift) : 0;
    answer(static_cast<uint16_t>(keyinfo::mic | keyinfo::secure | indexBits), key.replayCounter, {});
    installGroup(index, gtk, key.rsc);
}

// Shared end of both ways a group key arrives. The receive counter comes from the frame that
// delivered the key and goes down to the miniport with it.
void Supplicant::installGroup(uint8_t index, std::span<const uint8_t> gtk, uint64_t rsc)
{
    SupplicantKey installed{.pairwise = false, .index = index, .material = Bytes(gtk.begin(), gtk.end()), .rsc = rsc};
    setKey(group_, suite(), installed.material, index);
    groupDone_ = true;
    note("group key " + std::to_string(index) + " installed");
    install_(installed);
}

// Does nothing before a PTK exists, as the report must be signed. It reuses the last accepted
// replay counter, or 0 if there is none, and the pairwise bit tells which kind of key saw the
// failure.
void Supplicant::reportMicFailure(bool pairwise)
{
    if (ptk_.empty())
        return;
    note("MIC failure report");
    const uint16_t kind = pairwise ? keyinfo::pairwise : 0;
    answer(static_cast<uint16_t>(keyinfo::mic | keyinfo::secure | keyinfo::error | keyinfo::request | kind),
           replayCounter_.value_or(0), {});
}

} // namespace zelsim
