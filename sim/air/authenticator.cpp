// The access point's side of the 4-way and group key handshakes.

#include "sim/air/authenticator.h"

#include <algorithm>

namespace zelsim::air {

namespace {

// Runs each station's handshake as a small state machine keyed by its address. associated() resets
// the entry and sends message 1; from then on receive() checks each answer and calls the next
// send, ending in Done with the pairwise key set. A send raises the station's replay counter, and
// an answer must echo it. The group key exists twice: gtk_ is the newest and is what stations are
// given, while group_ is the one in use and changes only through installGroupKey().
constexpr size_t tkLength = 16;
constexpr size_t kckLength = 16;
constexpr size_t kekLength = 16;
constexpr size_t tkipGroupKeyLength = 32;
constexpr size_t ccmpGroupKeyLength = 16;
constexpr size_t tkipMicKeyAt = 16; // in a TKIP key: the temporal key, then the two Michael keys
constexpr size_t rc4KeyDataSkip = 256;

// These are views into the PTK, not copies, so the buffer must outlive them.
std::span<const uint8_t> kck(const Bytes& ptk) { return std::span{ptk}.subspan(ptk::kck, kckLength); }
std::span<const uint8_t> kek(const Bytes& ptk) { return std::span{ptk}.subspan(ptk::kek, kekLength); }

// A TKIP key of 32 bytes as one end uses it: the Michael key of its own sends
// lies at `sendAt`, that of what it receives at `receiveAt`.
void setKey(LinkKey& key, CipherSuite suite, std::span<const uint8_t> material, size_t sendAt, size_t receiveAt)
{
    // Starting from a fresh LinkKey drops everything of the earlier key, its sent count and id
    // included. The offsets count from the start of `material` and matter for TKIP alone.
    key = LinkKey{};
    key.suite = suite;
    key.key.assign(material.begin(), material.begin() + tkLength);
    if (suite == CipherSuite::Tkip) {
        std::copy_n(material.begin() + static_cast<std::ptrdiff_t>(sendAt), 8, key.sendMic.begin());
        std::copy_n(material.begin() + static_cast<std::ptrdiff_t>(receiveAt), 8, key.receiveMic.begin());
    }
}

} // namespace

// The initializers read config_, not the parameter, which has been moved from by then. That works
// because config_ is declared before random_ and pmk_.
Authenticator::Authenticator(AuthenticatorConfig config, Send send, Clock clock)
    : config_(std::move(config)), send_(std::move(send)), clock_(std::move(clock)), random_(config_.seed),
      pmk_(passphraseToPmk(config_.passphrase, config_.ssid))
{
    // The index starts at 1 and newGroupKey() flips it, so the first group key has index 2. No
    // station holds a key yet, so it can be installed at once.
    newGroupKey();
    installGroupKey();
}

const char* Authenticator::stateName(State state)
{
    switch (state) {
    case State::Idle: return "idle";
    case State::SentMessage1: return "sent message 1";
    case State::SentMessage3: return "sent message 3";
    case State::Done: return "done";
    case State::SentGroup1: return "sent group message 1";
    }
    return "?";
}

uint16_t Authenticator::descriptorVersion() const
{
    return config_.protocol == KeyProtocol::Wpa ? keyinfo::versionMd5Rc4 : keyinfo::versionSha1Aes;
}

Authenticator::State Authenticator::state(const Mac& station) const
{
    const auto it = stations_.find(station);
    // An unknown station and one that has left both read as Idle.
    return it == stations_.end() ? State::Idle : it->second.state;
}

LinkKey* Authenticator::pairwise(const Mac& station)
{
    const auto it = stations_.find(station);
    // The pointer leads into the map entry: it is valid until the station leaves, and a new
    // association clears the key behind it.
    return it == stations_.end() || !it->second.keyed ? nullptr : &it->second.key;
}

void Authenticator::note(const Mac& station, std::string what)
{
    events_.push_back({clock_ ? clock_() : 0, station, std::move(what)});
}

void Authenticator::drop(const Mac& station, std::string why)
{
    // Returning void lets callers end with `return drop(...)`. Handshake state is untouched, so a
    // good frame can still follow a bad one.
    ++dropped_;
    note(station, "dropped: " + why);
}

void Authenticator::newGroupKey()
{
    gtk_.assign(config_.protocol == KeyProtocol::Wpa ? tkipGroupKeyLength : ccmpGroupKeyLength, 0);
    random_.fill(gtk_);
    // The index alternates between 1 and 2, so a rekey never overwrites the key that stations
    // still use for receiving.
    gtkIndex_ = gtkIndex_ == 1 ? 2 : 1;
}

void Authenticator::installGroupKey()
{
    // A 32-byte TKIP group key has its temporal key at 0, the sending Michael key at 16 and the
    // receiving one at 24. The id is set afterwards because setKey() clears it.
    setKey(group_, suite(), gtk_, tkipMicKeyAt, tkipMicKeyAt + 8);
    group_.id = gtkIndex_;
}

void Authenticator::associated(const Mac& station, Bytes element)
{
    Supplicant& s = stations_[station];
    // Associating again starts from nothing: the old PTK is gone, pairwise() returns null and the
    // replay counter restarts, so message 1 carries 1 and message 3 carries 2.
    s = Supplicant{};
    s.element = std::move(element);
    random_.fill(s.anonce);
    sendMessage1(station, s);
}

void Authenticator::left(const Mac& station) { stations_.erase(station); }

void Authenticator::sendMessage1(const Mac& station, Supplicant& s)
{
    EapolKey key;
    key.version = eapolVersion();
    key.descriptor = config_.protocol == KeyProtocol::Wpa ? KeyDescriptor::Wpa : KeyDescriptor::Rsn;
    key.info = static_cast<uint16_t>(descriptorVersion() | keyinfo::pairwise | keyinfo::ack);
    key.keyLength = config_.protocol == KeyProtocol::Wpa ? 32 : 16;
    key.replayCounter = ++s.replayCounter;
    key.nonce = s.anonce;
    s.state = State::SentMessage1;
    note(station, "message 1 of 4");
    // Written without a MIC, since no PTK exists until the supplicant's nonce arrives in message
    // 2.
    send_(station, writeEapolKey(key));
}

void Authenticator::sendMessage3(const Mac& station, Supplicant& s)
{
    EapolKey key;
    key.version = eapolVersion();
    key.keyLength = config_.protocol == KeyProtocol::Wpa ? 32 : 16;
    key.replayCounter = ++s.replayCounter;
    key.nonce = s.anonce;
    if (config_.protocol == KeyProtocol::Wpa) {
        key.descriptor = KeyDescriptor::Wpa;
        key.info = static_cast<uint16_t>(descriptorVersion() | keyinfo::pairwise | keyinfo::install | keyinfo::ack |
                                         keyinfo::mic);
        key.data = config_.element;
    } else {
        key.descriptor = KeyDescriptor::Rsn;
        key.info = static_cast<uint16_t>(descriptorVersion() | keyinfo::pairwise | keyinfo::install | keyinfo::ack |
                                         keyinfo::mic | keyinfo::secure | keyinfo::encryptedData);
        // The group key travels behind the RSN element in the same key data. Padding comes before
        // wrapping because AES key wrap takes whole 8-byte blocks.
        Bytes data = config_.element;
        putGtkKde(data, gtkIndex_, gtk_);
        padKeyData(data);
        key.data = aesKeyWrap(kek(s.ptk), data);
        key.rsc = group_.sent;
    }
    s.state = State::SentMessage3;
    note(station, "message 3 of 4");
    send_(station, sealEapolKey(key, kck(s.ptk)));
}

void Authenticator::sendGroup1(const Mac& station, Supplicant& s)
{
    EapolKey key;
    key.version = eapolVersion();
    key.replayCounter = ++s.replayCounter;
    // During a rekey gtk_ is not yet the key in use, so the old key's count would be wrong for it:
    // the new key starts at 0.
    key.rsc = group_.id == gtkIndex_ ? group_.sent : 0;
    if (config_.protocol == KeyProtocol::Wpa) {
        key.descriptor = KeyDescriptor::Wpa;
        // The WPA form carries the bare key, so its index has to go into the info field; the RSN
        // form below puts it in the KDE.
        key.info = static_cast<uint16_t>(descriptorVersion() | gtkIndex_ << keyinfo::indexShift | keyinfo::ack |
                                         keyinfo::mic | keyinfo::secure);
        key.keyLength = static_cast<uint16_t>(gtk_.size());
        random_.fill(key.keyIv);
        // RC4 keyed by the key IV and the KEK, its first 256 bytes thrown away.
        Bytes rc4Key(key.keyIv.begin(), key.keyIv.end());
        const auto k = kek(s.ptk);
        rc4Key.insert(rc4Key.end(), k.begin(), k.end());
        key.data = rc4(rc4Key, rc4KeyDataSkip, gtk_);
    } else {
        key.descriptor = KeyDescriptor::Rsn;
        key.info = static_cast<uint16_t>(descriptorVersion() | keyinfo::ack | keyinfo::mic | keyinfo::secure |
                                         keyinfo::encryptedData);
        Bytes data;
        putGtkKde(data, gtkIndex_, gtk_);
        padKeyData(data);
        key.data = aesKeyWrap(kek(s.ptk), data);
    }
    s.state = State::SentGroup1;
    note(station, "group key 1 of 2");
    send_(station, sealEapolKey(key, kck(s.ptk)));
}

void Authenticator::rekeyGroup()
{
    newGroupKey();
    bool waiting = false;
    for (auto& [station, s] : stations_) {
        // Stations still in the 4-way handshake are passed over. One that already owes a group
        // answer gets the newer key under a higher counter, so its late answer to the earlier
        // message fails the replay check.
        if (s.state != State::Done && s.state != State::SentGroup1)
            continue;
        sendGroup1(station, s);
        waiting = true;
    }
    // With nobody to wait for, the new key goes into use now. Otherwise group_ keeps the old key
    // until receive() sees the last answer.
    if (!waiting)
        installGroupKey();
}

void Authenticator::onMessage2(const Mac& station, Supplicant& s, const EapolKey& key, std::span<const uint8_t> frame)
{
    // TKIP needs the longer PTK, for the two Michael keys besides the temporal key.
    const size_t length = config_.protocol == KeyProtocol::Wpa ? ptk::tkipLength : ptk::ccmpLength;
    Bytes ptk = pairwiseKey(pmk_, config_.address, station, s.anonce, key.nonce, length);
    // The MIC can only be checked after deriving the PTK from the nonce in this very frame. A
    // match proves that the station holds the same PMK.
    if (!eapolMicValid(frame, kck(ptk)))
        return drop(station, "message 2 with a wrong MIC");
    // The element under the MIC must equal the one offered unprotected at association, which
    // exposes a change made on the way. An empty stored element turns the comparison off.
    if (!s.element.empty() && key.data != s.element)
        return drop(station, "message 2 offers another element than the association");
    // Stored only after both checks, so a rejected message 2 leaves the station in SentMessage1
    // with no PTK.
    s.ptk = std::move(ptk);
    note(station, "message 2 of 4");
    sendMessage3(station, s);
}

void Authenticator::receive(const Mac& station, std::span<const uint8_t> eapol)
{
    const auto it = stations_.find(station);
    if (it == stations_.end())
        return drop(station, "EAPOL from a station without a handshake");
    Supplicant& s = it->second;
    const auto key = readEapolKey(eapol);
    if (!key)
        return drop(station, "not an EAPOL-Key frame");
    if (key->info & keyinfo::ack)
        return drop(station, "an acknowledgement request from the supplicant");
    // A request carries the supplicant's own counter, not an answer to ours.
    if ((key->info & keyinfo::request) && (key->info & keyinfo::error)) {
        if (s.ptk.empty() || !eapolMicValid(eapol, kck(s.ptk)))
            return drop(station, "MIC failure report with a wrong MIC");
        ++micFailureReports_;
        note(station, "MIC failure report");
        return;
    }
    // Only an answer to the latest message passes: once message 3 has gone out with counter 2, a
    // repeated message 2 carrying 1 is dropped.
    if (key->replayCounter != s.replayCounter)
        return drop(station, "replay counter " + std::to_string(key->replayCounter));
    if ((key->info & keyinfo::versionMask) != descriptorVersion())
        return drop(station, "wrong key descriptor version");

    const bool pairwise = (key->info & keyinfo::pairwise) != 0;
    // Message 2 goes ahead of the common MIC check because s.ptk is not known yet; onMessage2()
    // does its own check.
    if (s.state == State::SentMessage1 && pairwise)
        return onMessage2(station, s, *key, eapol);
    if (!eapolMicValid(eapol, kck(s.ptk)))
        return drop(station, "wrong MIC");
    if (s.state == State::SentMessage3 && pairwise) {
        // The temporal key, then for TKIP the Michael key of the authenticator's
        // sends and that of the supplicant's.
        setKey(s.key, suite(), std::span{s.ptk}.subspan(ptk::tk), ptk::tkipMicFromAuthenticator - ptk::tk,
               ptk::tkipMicToAuthenticator - ptk::tk);
        s.keyed = true;
        s.state = State::Done;
        note(station, "message 4 of 4");
        // WPA's message 3 held no group key, so the group handshake follows and moves the state
        // from Done to SentGroup1.
        if (config_.protocol == KeyProtocol::Wpa)
            sendGroup1(station, s);
        return;
    }
    if (s.state == State::SentGroup1 && !pairwise) {
        s.state = State::Done;
        note(station, "group key 2 of 2");
        // This station was set to Done first, so it does not count itself among those still
        // waiting.
        const bool all = std::none_of(stations_.begin(), stations_.end(),
                                      [](const auto& entry) { return entry.second.state == State::SentGroup1; });
        // After a first handshake the ids already match. Installing again would reset the sent
        // count of a key in use.
        if (all && group_.id != gtkIndex_)
            installGroupKey();
        return;
    }
    drop(station, std::string{"unexpected key frame while "} + stateName(s.state));
}

} // namespace zelsim::air
