// An access point's data side: the authenticator of a WPA network, the keys of
// its associated stations, and the bridge between 802.11 data (LLC/SNAP) and
// the Ethernet of the wired host behind it.

#include <algorithm>
#include <functional>

#include "sim/adapter/wire.h"
#include "sim/air/access_point.h"
#include "sim/air/eapol_key.h"
#include "sim/kernel/bench.h"

namespace zelsim::air {

namespace {

// Carries data frames both ways between associated stations and the Ethernet side. setUpLink runs
// before any traffic, because it creates the wired host that onData uses and picks either a WEP
// key or an authenticator. Outbound, an Ethernet frame passes from fromWire to sendToStation,
// which wraps, fragments and encrypts it, then queues the result. Inbound, onData undoes those
// steps in reverse order and hands the payload to the authenticator or to the wire. Both
// directions depend on the peer states and keys that linkUp and stationLeft maintain.
constexpr int64_t ticksPerUs = 10;
constexpr int64_t forwardDelayTicks = 60 * ticksPerUs;
constexpr uint8_t dataFrame = 0x08;
constexpr uint8_t qosDataFrame = 0x88;
constexpr uint8_t nullSubtypeBit = 0x40; // data subtypes without a body
constexpr unsigned sequenceShift = 4;
// Frame control (2), duration (2) and three addresses (18) come first, so sequence control starts
// at byte 22, low byte first.
constexpr size_t sequenceControlAt = 22;
constexpr uint16_t fragmentMask = 0x000f;
constexpr uint8_t moreFragments = 0x04; // frame control byte 1
constexpr size_t fcsSize = 4;
constexpr size_t maxMsdu = 2304;
constexpr char defaultWepKey[] = "zel bench wep"; // 13 bytes, when the network names none

// Mixes the address into the bench seed as digits in base 131, with unsigned wraparound, so the
// order of the bytes counts and the same bench seed and address give the same result.
uint64_t seedOf(const Mac& address)
{
    uint64_t seed = zelsim::seed();
    for (uint8_t b : address)
        seed = seed * 131 + b;
    return seed;
}

} // namespace

void AccessPoint::setUpLink()
{
    const Mac bssid = config_.bssid;
    // The callback captures this, so the access point must stay at its address for as long as the
    // wired host can call it.
    wired_ = std::make_unique<WiredHost>(wiredHostMac, wiredHostIp,
                                         [this](std::vector<uint8_t> ethernet) { fromWire(std::move(ethernet)); });
    if (config_.security == Security::Wep) {
        // The first key the network has is the one it sends with.
        const auto& keys = config_.wepKeys;
        const auto first = std::find_if(keys.begin(), keys.end(), [](const auto& k) { return !k.empty(); });
        // The key's position becomes the key ID: with an empty key 0 and a 5-byte key 1, wep_ gets
        // ID 1 and Wep40. Every length other than 5 is treated as Wep104, including the 13-byte
        // default.
        wep_.key = first == keys.end() ? Bytes(defaultWepKey, defaultWepKey + 13) : *first;
        wep_.id = first == keys.end() ? 0 : static_cast<uint8_t>(first - keys.begin());
        wep_.suite = wep_.key.size() == 5 ? CipherSuite::Wep40 : CipherSuite::Wep104;
    }
    // Open and WEP networks stop here with authenticator_ null, and the other methods read that
    // null as "no WPA handshake on this network".
    if (config_.security != Security::WpaPsk && config_.security != Security::Wpa2Psk)
        return;
    AuthenticatorConfig auth{
        .protocol = config_.security == Security::WpaPsk ? KeyProtocol::Wpa : KeyProtocol::Wpa2,
        .ssid = config_.ssid,
        .passphrase = config_.passphrase,
        .address = bssid,
        .element = securityElement(),
        .seed = seedOf(bssid),
    };
    authenticator_ = std::make_unique<Authenticator>(
        std::move(auth),
        [this, bssid](const Mac& station, Bytes eapol) {
            // Handshake frames take the ordinary data path, so they are dropped if the station is
            // not Associated and are encrypted once a pairwise key is available.
            ++link_.eapolOut;
            sendToStation(station, bssid, etherTypeEapol, eapol);
        },
        [] { return zelsim::now(); });
}

// Turns the elements saved from the association request into link settings. If they do not parse,
// the station still gets its link, but without a security element, without QoS and with no rate of
// its own, so sendToStation falls back to the base rate.
void AccessPoint::linkUp(const Peer& peer)
{
    std::vector<uint8_t> element;
    bool qos = false;
    std::optional<Rate> rate;
    if (const auto elements = parseElements(peer.requestElements)) {
        rate = stationRate(*elements);
        const Element* offered = config_.security == Security::Wpa2Psk ? findElement(*elements, eid::rsn)
                                                                       : findVendor(*elements, wifiOui, vendorWpa);
        if (offered != nullptr) {
            // The element is rebuilt with its ID and length in front, since the parsed form holds
            // the body separately.
            wire::putU8(element, offered->id);
            wire::putU8(element, static_cast<uint8_t>(offered->body.size()));
            wire::putBytes(element, offered->body);
        }
        qos = findVendor(*elements, wifiOui, vendorWmm) != nullptr;
    }
    const Mac station = peer.address;
    stationAssociated(station, std::move(element), qos);
    peers_[station].dataRate = rate;
}

void AccessPoint::stationAssociated(const Mac& station, std::vector<uint8_t> element, bool qos)
{
    Peer& peer = peers_[station];
    peer.address = station;
    peer.state = PeerState::Associated;
    // The erase matters when a station associates again without WMM: a leftover entry would keep
    // giving it QoS headers.
    if (qos && config_.wmm)
        qosStations_.insert(station);
    else
        qosStations_.erase(station);
    if (authenticator_)
        authenticator_->associated(station, std::move(element));
}

// The keys and the handshake of a station end with its association; the
// callers move the peer's state.
void AccessPoint::stationLeft(const Mac& station)
{
    qosStations_.erase(station);
    reassembly_.erase(station);
    if (authenticator_)
        authenticator_->left(station);
}

// Builds one 802.11 data frame or a burst of fragments and queues it. Unicast to a station that is
// not Associated is dropped silently, while group frames need no peer entry.
void AccessPoint::sendToStation(const Mac& destination, const Mac& source, uint16_t etherType,
                                std::span<const uint8_t> payload)
{
    const auto peer = peers_.find(destination);
    const bool group = isGroup(destination);
    if (!group && (peer == peers_.end() || peer->second.state != PeerState::Associated))
        return;
    const bool qos = !group && qosStations_.count(destination) != 0;

    std::vector<uint8_t> frame;
    wire::putU8(frame, qos ? qosDataFrame : dataFrame);
    wire::putU8(frame, fc::fromDs);
    wire::putLe16(frame, 0);
    // With only fromDs set, the addresses run receiver, BSSID, original source. onData expects the
    // toDs order instead, with the BSSID first and the destination third.
    wire::putBytes(frame, destination);
    wire::putBytes(frame, config_.bssid);
    wire::putBytes(frame, source);
    // The shift leaves the low four bits free for the fragment number, and the cast keeps 12 bits
    // of the counter: 5 becomes 0x0050, and 4096 wraps to 0.
    wire::putLe16(frame, static_cast<uint16_t>(sequence_++ << sequenceShift));
    if (qos)
        wire::putLe16(frame, 0); // best effort
    const Bytes body = llcSnap(etherType, payload);

    LinkKey* key = nullptr;
    if (wep_.suite != CipherSuite::None)
        key = &wep_;
    else if (authenticator_)
        key = group ? &authenticator_->group() : authenticator_->pairwise(destination);
    if (authenticator_ && key == nullptr && etherType != etherTypeEapol)
        return; // nothing but the handshake goes before the keys
    // Fragmenting comes before encryption because each fragment is protected as a frame of its
    // own. Group frames are never fragmented in 802.11.
    std::vector<Bytes> mpdus = group ? std::vector<Bytes>{} : fragmentsOf(frame, body, key);
    if (mpdus.empty()) {
        wire::putBytes(frame, body);
        mpdus.push_back(std::move(frame));
    } else {
        link_.fragmentsOut += static_cast<unsigned>(mpdus.size());
    }
    for (Bytes& mpdu : mpdus)
        if (key != nullptr)
            mpdu = protectFrame(mpdu, *key);
    ++link_.toStations;

    // A burst: the fragments of one MSDU follow each other.
    const uint64_t round = round_;
    // For a group address peer may be the end iterator, so it is dereferenced only on the unicast
    // branch.
    const Rate rate = group ? baseRate(config_.channel) : peer->second.dataRate.value_or(baseRate(config_.channel));
    air().at(now() + forwardDelayTicks, [this, round, rate, mpdus = std::move(mpdus)]() mutable {
        // Frames queued before round_ changed or the access point went off are discarded.
        if (round != round_ || !on_)
            return;
        for (Bytes& mpdu : mpdus)
            send(std::move(mpdu), rate);
    });
}

// Returns the unencrypted fragments, or an empty list when the caller should send the frame whole.
// TKIP frames stay whole here.
std::vector<Bytes> AccessPoint::fragmentsOf(const Bytes& header, std::span<const uint8_t> body, LinkKey* key) const
{
    const CipherSuite suite = key ? key->suite : CipherSuite::None;
    // Counts everything a fragment carries besides its piece of the body, FCS included, so that
    // the finished frame stays within the threshold.
    const size_t overhead = header.size() + cipherHeaderSize(suite) + cipherTrailerSize(suite) + fcsSize;
    const size_t threshold = config_.fragmentationThreshold;
    if (threshold == 0 || suite == CipherSuite::Tkip || overhead + body.size() <= threshold || threshold <= overhead)
        return {};
    // 802.11 cuts fragments to an even number of bytes, all but the last alike.
    const size_t piece = (threshold - overhead) & ~size_t{1};
    std::vector<Bytes> out;
    for (size_t at = 0, n = 0; at < body.size(); at += piece, ++n) {
        Bytes mpdu = header;
        const size_t length = std::min(piece, body.size() - at);
        // Only the low four bits change, as the rest of this byte belongs to the sequence number:
        // 0x50 becomes 0x52 for fragment 2.
        mpdu[sequenceControlAt] = static_cast<uint8_t>((mpdu[sequenceControlAt] & ~fragmentMask) | n);
        if (at + length < body.size())
            mpdu[1] |= moreFragments;
        wire::putBytes(mpdu, body.subspan(at, length));
        out.push_back(std::move(mpdu));
    }
    return out;
}

// Returns a complete frame, or nothing while fragments are outstanding or when one is refused. One
// partial frame is held per station. The header bytes are read without a length check, so the
// caller must have established that a full header is there.
std::optional<Bytes> AccessPoint::reassemble(const Mac& station, size_t headerSize, Bytes plain)
{
    const uint16_t control = static_cast<uint16_t>(plain[sequenceControlAt] | plain[sequenceControlAt + 1] << 8);
    const uint16_t sequence = control >> sequenceShift;
    const uint8_t fragment = control & fragmentMask;
    const bool more = (plain[1] & moreFragments) != 0;
    if (!more && fragment == 0)
        return plain;
    ++link_.fragmentsIn;
    if (fragment == 0) {
        // A first fragment replaces whatever was held for the station. Its header stays in front
        // and serves the whole frame.
        reassembly_[station] = Reassembly{sequence, 1, std::move(plain)};
        return std::nullopt;
    }
    const auto held = reassembly_.find(station);
    // A fragment must carry the held sequence number and the next fragment number, and the joined
    // bodies may not exceed maxMsdu. With 24-byte headers, 1524 held plus a frame of 828 gives
    // exactly 2304 and passes. Any mismatch also discards the held part.
    if (held == reassembly_.end() || held->second.sequence != sequence || held->second.nextFragment != fragment ||
        held->second.frame.size() + plain.size() - headerSize > headerSize + maxMsdu) {
        if (held != reassembly_.end())
            reassembly_.erase(held);
        ++link_.refused;
        return std::nullopt;
    }
    Reassembly& r = held->second;
    r.frame.insert(r.frame.end(), plain.begin() + static_cast<std::ptrdiff_t>(headerSize), plain.end());
    ++r.nextFragment;
    if (more)
        return std::nullopt;
    // The frame is moved out first because r refers to the entry that the next line erases.
    Bytes whole = std::move(r.frame);
    reassembly_.erase(held);
    whole[1] &= static_cast<uint8_t>(~moreFragments);
    ++link_.reassembled;
    return whole;
}

void AccessPoint::fromWire(std::vector<uint8_t> ethernet)
{
    const auto frame = readEthernet(ethernet);
    if (!frame)
        return;
    sendToStation(frame->destination, frame->source, frame->etherType, frame->payload);
}

// Takes a station's frame through decryption, reassembly and LLC/SNAP parsing. Frames not
// addressed to this BSSID, or not purely toDs, are ignored without being counted as refused.
void AccessPoint::onData(const Header& header, std::span<const uint8_t> frame)
{
    if (header.addr1 != config_.bssid || !header.hasAddr3 ||
        (header.flags & (fc::toDs | fc::fromDs)) != fc::toDs)
        return;
    const auto peer = peers_.find(header.addr2);
    if (peer == peers_.end() || peer->second.state != PeerState::Associated) {
        ++link_.refused;
        return;
    }
    const auto headerSize = dataHeaderSize(frame);
    if (!headerSize) {
        ++link_.refused;
        return;
    }
    if (frame[0] & nullSubtypeBit)
        return;

    const Mac station = header.addr2;
    std::vector<uint8_t> plain;
    LinkKey* key = wep_.suite != CipherSuite::None ? &wep_
                   : authenticator_                ? authenticator_->pairwise(station)
                                                   : nullptr;
    if (header.flags & fc::protectedFrame) {
        // On an open network, or before the pairwise key exists, a protected frame cannot be
        // opened and is refused.
        if (key == nullptr) {
            ++link_.refused;
            return;
        }
        Unprotected opened = unprotectFrame(frame, *key);
        if (opened.result != Unprotect::Ok) {
            ++link_.decryptFailures;
            return;
        }
        plain = std::move(opened.frame);
    } else {
        plain.assign(frame.begin(), frame.end());
    }
    auto whole = reassemble(station, *headerSize, std::move(plain));
    if (!whole)
        return;
    plain = std::move(*whole);
    const auto body = readLlcSnap(std::span{plain}.subspan(*headerSize));
    if (!body) {
        ++link_.refused;
        return;
    }
    // This test has to wait until here because the EtherType it needs is known only after the
    // LLC/SNAP header has been read.
    const bool clear = !(header.flags & fc::protectedFrame);
    // In the clear: anything on an open network, the handshake before the keys.
    if (clear && (wep_.suite != CipherSuite::None ||
                  (authenticator_ && (key != nullptr || body->etherType != etherTypeEapol)))) {
        ++link_.refused;
        return;
    }
    ++link_.fromStations;
    // EAPOL ends here and is never bridged, even on a network without an authenticator.
    if (body->etherType == etherTypeEapol) {
        ++link_.eapolIn;
        if (authenticator_)
            authenticator_->receive(station, body->payload);
        return;
    }
    // Only the wired host and group addresses are reachable; frames from one station to another
    // are refused, not relayed.
    if (header.addr3 != wired_->address() && !isGroup(header.addr3)) {
        ++link_.refused;
        return;
    }
    ++link_.bridged;
    Bytes ethernet = ethernetFrame(header.addr3, station, body->etherType, body->payload);
    // When wire_ is set it takes the frame in place of the built-in wired host.
    if (wire_)
        wire_(std::move(ethernet));
    else
        wired_->receive(ethernet);
}

} // namespace zelsim::air
