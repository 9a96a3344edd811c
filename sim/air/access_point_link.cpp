// An access point's answers to a station that joins it: Open System and Shared
// Key authentication, association and reassociation with association IDs, and
// the notices that end a link, in either direction. Scripted refusals and
// silences come from the test.

#include <nettle/arcfour.h>

#include <algorithm>

#include "sim/adapter/wire.h"
#include "sim/air/access_point.h"
#include "sim/kernel/bench.h"

namespace zelsim::air {

namespace {

// Moves each peer between Unauthenticated, Authenticated and Associated as its management frames
// arrive or as the test ends the link. Replies are built at once but leave through answer after a
// short delay, whereas sendNotice transmits immediately. A successful association reserves an
// association ID, queues its response and then calls linkUp to start the data side. The paths that
// end a link release the ID, move the state and call stationLeft, so that IDs, states and keys
// stay in step.
constexpr int64_t ticksPerUs = 10;
constexpr int64_t responseDelayTicks = 50 * ticksPerUs;

constexpr uint16_t algorithmOpen = 0;
constexpr uint16_t algorithmShared = 1;
constexpr uint8_t challengeId = 16;
constexpr size_t challengeLength = 128;
constexpr size_t authFixedSize = 6;      // algorithm, transaction, status
constexpr size_t assocFixedSize = 4;     // capability, listen interval
constexpr size_t reassocFixedSize = 10;  // and the current access point
// The 802.11 association ID field has its two top bits set, so ID 1 is sent as 0xc001.
constexpr uint16_t aidBits = 0xc000;

// WEP: IV (3 bytes) and key id byte in front, the ICV (CRC-32) behind.
constexpr size_t wepIvSize = 3;
constexpr size_t wepHeaderSize = 4;
constexpr size_t wepIcvSize = 4;
constexpr unsigned wepKeyIdShift = 6;

// Every basic rate the access point has is among the station's.
bool hasBasicRates(const std::vector<uint8_t>& ours, const std::vector<Element>& elements)
{
    // The station may spread its rates over two elements and mark any of them as basic, so both
    // lists are merged with that mark masked off.
    std::vector<uint8_t> theirs;
    for (const Element& e : elements)
        if (e.id == eid::rates || e.id == eid::extendedRates)
            for (uint8_t r : e.body)
                theirs.push_back(r & rateMask);
    // Rates that are not basic pass without a lookup, so a station lacking only optional rates is
    // still accepted.
    return std::all_of(ours.begin(), ours.end(), [&](uint8_t r) {
        return !(r & basicRate) || std::find(theirs.begin(), theirs.end(), r & rateMask) != theirs.end();
    });
}

} // namespace

// Queues a reply for 50 microseconds from now. It is dropped if round_ has changed or the access
// point is off by then, so a reply never crosses into a later round.
void AccessPoint::answer(std::vector<uint8_t> frame)
{
    const uint64_t round = round_;
    AccessPoint* self = this;
    air().at(now() + responseDelayTicks, [self, round, frame = std::move(frame)]() mutable {
        if (round == self->round_ && self->on_)
            self->send(std::move(frame));
    });
}

void AccessPoint::sendAuthentication(const Mac& to, uint16_t algorithm, uint16_t sequence, uint16_t code,
                                     std::span<const uint8_t> challenge)
{
    std::vector<uint8_t> body;
    wire::putLe16(body, algorithm);
    wire::putLe16(body, sequence);
    wire::putLe16(body, code);
    // An empty challenge means no challenge element at all, not an element of length zero.
    if (!challenge.empty())
        putElement(body, challengeId, challenge);
    answer(managementFrame(Subtype::Authentication, to, config_.bssid, config_.bssid, sequence_++, body));
}

// Sends at once and does not check round_ or on_, so a caller that delays the notice has to check
// them itself, as associate does.
void AccessPoint::sendNotice(Subtype subtype, const Mac& to, uint16_t code)
{
    std::vector<uint8_t> body;
    wire::putLe16(body, code);
    send(managementFrame(subtype, to, config_.bssid, config_.bssid, sequence_++, body));
}

// Opens a WEP body and returns the plaintext without its ICV, or nothing if it is too short, names
// a key the network lacks or fails the checksum. The key comes from the ID in the frame, not from
// the key chosen for sending.
std::optional<std::vector<uint8_t>> AccessPoint::wepDecrypt(std::span<const uint8_t> body) const
{
    // Eight bytes is the least that holds the header and the ICV; it also keeps the size
    // subtraction further down from wrapping.
    if (body.size() < wepHeaderSize + wepIcvSize)
        return std::nullopt;
    // The key ID is in the top two bits of the fourth byte, so 0x40 selects key 1.
    const unsigned index = body[wepIvSize] >> wepKeyIdShift;
    if (index >= config_.wepKeys.size() || config_.wepKeys[index].empty())
        return std::nullopt;
    // WEP seeds RC4 with the three IV bytes followed by the secret key, in that order.
    std::vector<uint8_t> seed(body.begin(), body.begin() + wepIvSize);
    seed.insert(seed.end(), config_.wepKeys[index].begin(), config_.wepKeys[index].end());
    arcfour_ctx rc4;
    arcfour_set_key(&rc4, seed.size(), seed.data());
    const auto cipher = body.subspan(wepHeaderSize);
    std::vector<uint8_t> plain(cipher.size());
    arcfour_crypt(&rc4, plain.size(), plain.data(), cipher.data());
    const size_t payload = plain.size() - wepIcvSize;
    wire::Reader icv(std::span{plain}.subspan(payload));
    // The ICV is the little-endian CRC-32 of the plaintext, so a wrong key shows up here as a
    // mismatch.
    if (icv.le32() != crc32(std::span{plain}.first(payload)))
        return std::nullopt;
    plain.resize(payload);
    return plain;
}

// Handles transaction 1, which starts an authentication, and transaction 3, which returns the
// shared key challenge. The request is counted even when the script tells the access point to
// ignore it.
void AccessPoint::onAuthentication(Peer& peer, const Header& header, std::span<const uint8_t> body)
{
    ++peer.authRequests;
    if (header.addr3 != config_.bssid || script_.ignoreAuth)
        return;
    std::vector<uint8_t> clear(body.begin(), body.end());
    const bool protectedFrame = (header.flags & fc::protectedFrame) != 0;
    if (protectedFrame) {
        auto decrypted = wepDecrypt(body);
        if (!decrypted) {
            // The transaction number cannot be read from an undecryptable body, so the answer
            // assumes the encrypted third step. Clearing the challenge makes the station start
            // again from transaction 1.
            sendAuthentication(peer.address, algorithmShared, 4, status::challenge, {});
            peer.challenge.clear();
            return;
        }
        clear = std::move(*decrypted);
    }
    wire::Reader r(clear);
    const uint16_t algorithm = r.le16();
    const uint16_t sequence = r.le16();
    r.le16();
    // A body shorter than the three fixed fields gets no answer.
    if (!r.ok())
        return;

    if (sequence == 1 && !protectedFrame) {
        // A new authentication ends whatever the station had before.
        stationLeft(peer.address);
        releaseAid(peer);
        peer.state = PeerState::Unauthenticated;
        peer.algorithm = algorithm;
        peer.challenge.clear();
        if (script_.authStatus != status::success) {
            sendAuthentication(peer.address, algorithm, 2, script_.authStatus, {});
        } else if (algorithm == algorithmOpen && config_.openSystem) {
            peer.state = PeerState::Authenticated;
            sendAuthentication(peer.address, algorithm, 2, status::success, {});
        } else if (algorithm == algorithmShared && config_.sharedKey && !config_.wepKeys.empty()) {
            // The state stays Unauthenticated until the challenge comes back encrypted; success
            // here only means that the challenge was issued.
            peer.challenge.resize(challengeLength);
            for (uint8_t& b : peer.challenge)
                b = static_cast<uint8_t>(random_());
            sendAuthentication(peer.address, algorithm, 2, status::success, peer.challenge);
        } else {
            sendAuthentication(peer.address, algorithm, 2, status::algorithm, {});
        }
        return;
    }
    if (sequence == 3 && protectedFrame && algorithm == algorithmShared) {
        const auto elements = parseElements(r.rest());
        const Element* text = elements ? findElement(*elements, challengeId) : nullptr;
        // The test for an empty challenge stops an empty text element from matching when none is
        // pending. The comparison takes both ends, so a shorter or longer echo fails too.
        const bool echoed = !peer.challenge.empty() && text != nullptr &&
                            std::equal(text->body.begin(), text->body.end(), peer.challenge.begin(),
                                       peer.challenge.end());
        // Cleared whatever the outcome, so one challenge allows one attempt.
        peer.challenge.clear();
        if (echoed)
            peer.state = PeerState::Authenticated;
        sendAuthentication(peer.address, algorithm, 4, echoed ? status::success : status::challenge, {});
        return;
    }
    // Other combinations end here, such as a transaction 3 sent in the clear, which is answered as
    // transaction 4 with status::sequence.
    sendAuthentication(peer.address, algorithm, static_cast<uint16_t>(sequence + 1), status::sequence, {});
}

void AccessPoint::onAssociationRequest(Peer& peer, const Header& header, std::span<const uint8_t> body)
{
    if (header.addr3 == config_.bssid)
        associate(peer, body, false);
}

void AccessPoint::onReassociationRequest(Peer& peer, const Header& header, std::span<const uint8_t> body)
{
    if (header.addr3 == config_.bssid)
        associate(peer, body, true);
}

// Returns the first reason to refuse, so the order decides which code a station with several
// mismatches sees. A scripted status overrides the checks. associate must have stored the
// request's capability in the peer beforehand.
uint16_t AccessPoint::associationStatus(const Peer& peer, const std::vector<Element>& elements) const
{
    if (script_.assocStatus != status::success)
        return script_.assocStatus;
    const Element* ssid = findElement(elements, eid::ssid);
    if (ssid == nullptr || !std::equal(ssid->body.begin(), ssid->body.end(), config_.ssid.begin(), config_.ssid.end()))
        return status::unspecified;
    if (!hasBasicRates(rates(), elements))
        return status::basicRates;
    // Privacy has to agree in both directions: a station asking for it on an open network is
    // refused just like one omitting it on a protected network.
    const bool privacy = (peer.capability & cap::privacy) != 0;
    if (privacy != ((capability() & cap::privacy) != 0))
        return status::capabilities;
    return status::success;
}

// Shared by both request types. It settles the status, the ID and the state first, then queues the
// response, and only then brings the data side up or down.
void AccessPoint::associate(Peer& peer, std::span<const uint8_t> body, bool reassociation)
{
    ++peer.assocRequests;
    if (script_.ignoreAssoc)
        return;
    if (peer.state == PeerState::Unauthenticated) {
        // The address is copied so that the delayed notice does not depend on the peer reference.
        const Mac to = peer.address;
        AccessPoint* self = this;
        const uint64_t round = round_;
        air().at(now() + responseDelayTicks, [self, round, to] {
            if (round == self->round_ && self->on_)
                self->sendNotice(Subtype::Deauthentication, to, reason::class2);
        });
        return;
    }
    wire::Reader r(body);
    peer.capability = r.le16();
    peer.listenInterval = r.le16();
    // A reassociation request carries the current access point's address before its elements, so
    // it must be read here for the elements to start at the right byte.
    if (reassociation) {
        const auto ap = r.bytes(peer.currentAp.size());
        if (r.ok())
            std::copy(ap.begin(), ap.end(), peer.currentAp.begin());
    }
    const auto elements = r.ok() ? parseElements(r.rest()) : std::nullopt;
    if (!elements)
        return;
    // linkUp parses these saved elements again, so they must be stored before it runs.
    peer.requestElements.assign(r.rest().begin(), r.rest().end());
    peer.reassociated = reassociation;

    uint16_t code = associationStatus(peer, *elements);
    // A station that associates again keeps the ID it holds; a new one is reserved only when it
    // has none.
    if (code == status::success && peer.aid == 0) {
        peer.aid = allocateAid();
        if (peer.aid == 0)
            code = status::noAidLeft;
    }
    if (code != status::success) {
        // A refused request also ends an existing association, though the station remains
        // authenticated.
        releaseAid(peer);
        if (peer.state == PeerState::Associated)
            peer.state = PeerState::Authenticated;
    } else {
        peer.state = PeerState::Associated;
    }

    using namespace wire;
    std::vector<uint8_t> out;
    putLe16(out, capability());
    putLe16(out, code);
    putLe16(out, code == status::success ? static_cast<uint16_t>(peer.aid | aidBits) : 0);
    const std::vector<uint8_t> all = rates();
    // Rates beyond ratesElementMax go into the extended element: with a limit of 8, 12 rates are
    // split into 8 and 4.
    const size_t first = std::min(all.size(), ratesElementMax);
    putElement(out, eid::rates, std::span{all}.first(first));
    if (all.size() > first)
        putElement(out, eid::extendedRates, std::span{all}.subspan(first));
    // HT, like WMM below, is answered only if the station offered it in this request.
    if (config_.ht && findElement(*elements, eid::htCapabilities))
        putHt(out);
    if (config_.wmm && findVendor(*elements, wifiOui, vendorWmm))
        putWmm(out);
    const Subtype subtype = reassociation ? Subtype::ReassociationResponse : Subtype::AssociationResponse;
    // Queued before linkUp and with the shorter delay, 50 against 60 microseconds, so data frames
    // that linkUp sets off follow the response.
    answer(managementFrame(subtype, peer.address, config_.bssid, config_.bssid, sequence_++, out));
    if (code == status::success)
        linkUp(peer);
    else
        stationLeft(peer.address);
    // The callback runs last, when the peer's state, ID and link are already in place.
    if (code == status::success && associated_)
        associated_(*this, peer);
}

void AccessPoint::onDeauthentication(Peer& peer, const Header& header, std::span<const uint8_t>)
{
    if (header.addr3 != config_.bssid)
        return;
    releaseAid(peer);
    peer.state = PeerState::Unauthenticated;
    stationLeft(peer.address);
}

void AccessPoint::onDisassociation(Peer& peer, const Header& header, std::span<const uint8_t>)
{
    if (header.addr3 != config_.bssid)
        return;
    releaseAid(peer);
    // Disassociation keeps the authentication. The condition also prevents it from raising an
    // Unauthenticated peer to Authenticated.
    if (peer.state == PeerState::Associated)
        peer.state = PeerState::Authenticated;
    stationLeft(peer.address);
}

// Hands out the lowest free ID from 1 to maxStations: with 1 and 3 taken, it returns 2. Zero means
// that none is left.
uint16_t AccessPoint::allocateAid()
{
    for (uint16_t id = 1; id <= config_.maxStations; ++id)
        if (aids_.insert(id).second)
            return id;
    return 0;
}

// Zero marks a peer without an ID, so releasing twice is harmless and cannot free an ID since
// given to another station.
void AccessPoint::releaseAid(Peer& peer)
{
    if (peer.aid != 0)
        aids_.erase(peer.aid);
    peer.aid = 0;
}

// Sends one notice, then resets the matching peers, or all of them for the broadcast address. The
// notice goes out even if the station is unknown.
void AccessPoint::deauthenticate(const Mac& station, uint16_t code)
{
    sendNotice(Subtype::Deauthentication, station, code);
    for (auto& [address, peer] : peers_) {
        if (address != station && station != broadcastAddress)
            continue;
        releaseAid(peer);
        peer.state = PeerState::Unauthenticated;
        // The loop is still walking peers_, so stationLeft must not add or remove entries there.
        stationLeft(address);
    }
}

void AccessPoint::disassociate(const Mac& station, uint16_t code)
{
    sendNotice(Subtype::Disassociation, station, code);
    for (auto& [address, peer] : peers_) {
        if (address != station && station != broadcastAddress)
            continue;
        releaseAid(peer);
        if (peer.state == PeerState::Associated)
            peer.state = PeerState::Authenticated;
        stationLeft(address);
    }
}

// Schedules stop for the given time. Unlike a queued reply it ignores round_, so it acts on
// whichever round is running then.
void AccessPoint::silentAt(int64_t time)
{
    AccessPoint* self = this;
    air().at(time, [self] { self->stop(); });
}

// The action is skipped if the access point is off at that time, but a change of round_ in between
// does not cancel it.
void AccessPoint::at(int64_t time, std::function<void(AccessPoint&)> action)
{
    AccessPoint* self = this;
    air().at(time, [self, action = std::move(action)] {
        if (self->on_)
            action(*self);
    });
}

} // namespace zelsim::air
