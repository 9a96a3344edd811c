#pragma once
// Access points as scripted peers on the air. Each beacons at its target beacon
// times and answers Probe Requests: a broadcast one unless its SSID is hidden, a
// directed one that names its SSID. It keeps a record per station it has heard,
// and hands each management frame addressed to it to the handler of its subtype,
// so that authentication, association and the key handshake join as handlers
// and peer states.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/air/air.h"
#include "sim/air/authenticator.h"
#include "sim/air/wired_host.h"

namespace zelsim::air {

enum class Security : uint8_t { Open, Wep, WpaPsk, Wpa2Psk };

struct AccessPointConfig {
    Mac bssid{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    std::string ssid = "zel";
    bool hidden = false;               // beacons carry an empty SSID
    bool independent = false;          // a station of an IBSS: IBSS capability and parameters, no TIM
    Channel channel{2437};
    uint16_t beaconInterval = 100;     // TU (1024 us)
    uint8_t dtimPeriod = 1;
    std::optional<uint16_t> capability; // unset: ESS, privacy by the security, short preamble and slot on 2.4 GHz
    std::vector<uint8_t> rates;        // 500 kbit/s, basic ones with 0x80; unset: the band's full set
    bool ht = false;                   // HT capabilities and operation
    uint8_t streams = 1;               // spatial streams the HT elements offer
    bool wmm = false;                  // the WMM parameter element
    std::string country;               // two letters; no country element when empty
    Security security = Security::Open;
    int8_t signal = -50;               // dBm at the stations
    uint64_t tsfStart = 0;             // the access point's TSF at virtual time 0, in us
    bool openSystem = true;            // answers Open System authentication
    bool sharedKey = false;            // answers Shared Key authentication (needs a WEP key)
    std::vector<std::vector<uint8_t>> wepKeys; // by key index; 5 or 13 bytes each
    uint16_t maxStations = 2007;       // association IDs it hands out
    std::string passphrase = "zel bench passphrase"; // WPA-PSK and WPA2-PSK
    // Unicast MSDUs to stations go in fragments of at most this many bytes on
    // the air (FCS counted), as 802.11's dot11FragmentationThreshold; 0 none.
    // Not on TKIP links, whose Michael MIC spans the fragments.
    uint16_t fragmentationThreshold = 0;
};

// Status and reason codes the access point uses.
namespace status {
inline constexpr uint16_t success = 0;
inline constexpr uint16_t unspecified = 1;
inline constexpr uint16_t capabilities = 10;
inline constexpr uint16_t algorithm = 13;
inline constexpr uint16_t sequence = 14;
inline constexpr uint16_t challenge = 15;
inline constexpr uint16_t noAidLeft = 17;
inline constexpr uint16_t basicRates = 18;
} // namespace status
namespace reason {
inline constexpr uint16_t unspecified = 1;
inline constexpr uint16_t leaving = 3;
inline constexpr uint16_t inactivity = 4;
inline constexpr uint16_t class2 = 6;
inline constexpr uint16_t class3 = 7;
} // namespace reason

// What a test asks of the access point beyond its configuration.
struct AccessPointScript {
    uint16_t authStatus = status::success;   // refuse authentication with this status
    uint16_t assocStatus = status::success;  // refuse (re)association with this status
    bool ignoreAuth = false;                 // hear authentication requests and answer none
    bool ignoreAssoc = false;                // the same for (re)association requests
};

// What the access point knows of a station it has heard. Authentication and
// association move it on.
enum class PeerState : uint8_t { Unauthenticated, Authenticated, Associated };
struct Peer {
    Mac address{};
    PeerState state = PeerState::Unauthenticated;
    unsigned probeRequests = 0;
    unsigned authRequests = 0;
    unsigned assocRequests = 0;
    uint16_t algorithm = 0;             // of the last authentication
    std::vector<uint8_t> challenge;     // the shared-key challenge outstanding
    uint16_t aid = 0;                   // without bits 14 and 15; 0 none
    uint16_t capability = 0;            // of its last (re)association request
    uint16_t listenInterval = 0;
    bool reassociated = false;          // the last association was a reassociation
    Mac currentAp{};                    // what its reassociation request named
    std::vector<uint8_t> requestElements;  // of its last (re)association request
    std::optional<Rate> dataRate;       // its data frames' rate; none for the base rate
};

// What the access point's data side counted.
struct LinkCounters {
    unsigned fromStations = 0;         // data frames taken from associated stations
    unsigned toStations = 0;
    unsigned eapolIn = 0;
    unsigned eapolOut = 0;
    unsigned bridged = 0;              // to the wired host
    unsigned refused = 0;              // not associated, in the clear where a key is needed, not LLC/SNAP
    unsigned decryptFailures = 0;
    unsigned fragmentsIn = 0;          // MPDUs of fragmented MSDUs taken, and sent
    unsigned fragmentsOut = 0;
    unsigned reassembled = 0;          // MSDUs joined from fragments
};

class AccessPoint : public Station {
public:
    explicit AccessPoint(AccessPointConfig config);
    ~AccessPoint() override = default;

    const AccessPointConfig& config() const { return config_; }
    const Mac& bssid() const { return config_.bssid; }

    // Goes off the air (no beacons, no answers) and comes back.
    void stop();
    void start();
    bool on() const { return on_; }

    // Scripted behaviour, and the frames a test has it send.
    AccessPointScript& script() { return script_; }
    void deauthenticate(const Mac& station, uint16_t reason);
    void disassociate(const Mac& station, uint16_t reason);
    // Goes off the air at a virtual time, as if powered off.
    void silentAt(int64_t time);
    // Runs `action` at a virtual time while the access point is on.
    void at(int64_t time, std::function<void(AccessPoint&)> action);
    // Called when a station has associated (the key handshake starts here).
    void onAssociated(std::function<void(AccessPoint&, const Peer&)> hook) { associated_ = std::move(hook); }
    // The data side (access_point_data.cpp). A station has associated, with
    // the WPA or RSN element it offered: its data frames pass and, on a WPA
    // network, the 4-way handshake begins. The association answer calls it; a
    // test may too, for a station of its own.
    void stationAssociated(const Mac& station, std::vector<uint8_t> element, bool qos);
    void stationLeft(const Mac& station);
    // The element the access point beacons for its security (id and length
    // included); empty on open and WEP networks.
    std::vector<uint8_t> securityElement() const;
    // Null on open and WEP networks.
    Authenticator* authenticator() { return authenticator_.get(); }
    WiredHost& wiredHost() { return *wired_; }
    // Puts another host on the wire in the wired host's place, with the wired
    // host's addresses: what the bridge passes to the wire goes to `send`, and
    // the host's own frames come in through fromWire. Empty gives the wire back.
    void replaceWiredHost(std::function<void(std::vector<uint8_t> ethernet)> send) { wire_ = std::move(send); }
    // An Ethernet frame from the wire, for the station it names.
    void fromWire(std::vector<uint8_t> ethernet);
    const LinkCounters& linkCounters() const { return link_; }
    // The WEP key the access point sends with; null on open and WPA networks.
    LinkKey* wepKey() { return wep_.suite == CipherSuite::None ? nullptr : &wep_; }

    // A frame of the access point's own, put on the air on its channel.
    void transmit(std::vector<uint8_t> frame) { send(std::move(frame)); }

    unsigned beacons() const { return beacons_; }
    unsigned probeResponses() const { return probeResponses_; }
    const std::map<Mac, Peer>& peers() const { return peers_; }

    // The frames it sends, built now: for tests that look at them without the air.
    std::vector<uint8_t> beaconFrame();
    std::vector<uint8_t> probeResponseFrame(const Mac& destination);
    uint64_t tsf() const;

    // Station.
    std::optional<Channel> listening() override;
    void hear(const AirFrame& frame) override;

private:
    struct Handler {
        Subtype subtype;
        void (AccessPoint::*handle)(Peer& peer, const Header& header, std::span<const uint8_t> body);
    };
    static const Handler handlers[];

    void onProbeRequest(Peer& peer, const Header& header, std::span<const uint8_t> body);
    void onAuthentication(Peer& peer, const Header& header, std::span<const uint8_t> body);
    void onAssociationRequest(Peer& peer, const Header& header, std::span<const uint8_t> body);
    void onReassociationRequest(Peer& peer, const Header& header, std::span<const uint8_t> body);
    void onDeauthentication(Peer& peer, const Header& header, std::span<const uint8_t> body);
    void onDisassociation(Peer& peer, const Header& header, std::span<const uint8_t> body);

    void associate(Peer& peer, std::span<const uint8_t> body, bool reassociation);
    uint16_t associationStatus(const Peer& peer, const std::vector<Element>& elements) const;
    void sendAuthentication(const Mac& to, uint16_t algorithm, uint16_t sequence, uint16_t status,
                            std::span<const uint8_t> challenge);
    void sendNotice(Subtype subtype, const Mac& to, uint16_t reason);
    // Sends after the interframe space, unless the access point went off meanwhile.
    void answer(std::vector<uint8_t> frame);
    void releaseAid(Peer& peer);
    uint16_t allocateAid();
    std::optional<std::vector<uint8_t>> wepDecrypt(std::span<const uint8_t> body) const;

    void setUpLink();
    void linkUp(const Peer& peer);
    void onData(const Header& header, std::span<const uint8_t> frame);
    void sendToStation(const Mac& destination, const Mac& source, uint16_t etherType,
                       std::span<const uint8_t> payload);
    // The MPDUs of one MSDU: the whole frame, or its fragments under one
    // sequence number. `header` ends with the sequence control (and QoS control).
    std::vector<Bytes> fragmentsOf(const Bytes& header, std::span<const uint8_t> body, LinkKey* key) const;
    // Joins a station's fragments, each already opened; the whole MSDU when
    // `plain` ends one, none while it is held or when it breaks the run.
    std::optional<Bytes> reassemble(const Mac& station, size_t headerSize, Bytes plain);

    void scheduleBeacon();
    void sendBeacon(uint64_t round);
    void send(std::vector<uint8_t> frame);
    void send(std::vector<uint8_t> frame, const Rate& rate);
    Rate stationRate(const std::vector<Element>& elements) const;
    // Timestamp, interval, capability and the elements both frames carry; the
    // TIM only in a beacon.
    std::vector<uint8_t> body(bool beacon);
    uint16_t capability() const;
    void putHt(std::vector<uint8_t>& out) const;
    void putWmm(std::vector<uint8_t>& out) const;
    std::vector<uint8_t> rates() const;

    AccessPointConfig config_;
    unsigned id_;
    bool on_ = true;
    uint64_t round_ = 0;   // bumped at every stop and start, so that a stale beacon does not go
    uint16_t sequence_ = 0;
    unsigned beacons_ = 0;
    unsigned probeResponses_ = 0;
    std::map<Mac, Peer> peers_;
    AccessPointScript script_;
    std::set<uint16_t> aids_;
    std::mt19937_64 random_;  // the shared-key challenges, from the bench's seed
    std::function<void(AccessPoint&, const Peer&)> associated_;
    std::unique_ptr<Authenticator> authenticator_;
    std::unique_ptr<WiredHost> wired_;
    std::function<void(std::vector<uint8_t>)> wire_;
    LinkKey wep_;
    std::set<Mac> qosStations_;
    struct Reassembly {
        uint16_t sequence = 0;
        uint8_t nextFragment = 0;
        Bytes frame; // the first fragment's header, then the bodies so far
    };
    std::map<Mac, Reassembly> reassembly_;
    LinkCounters link_;
};

// Puts an access point on the air of this bench run; it beacons from now on.
AccessPoint& addAccessPoint(AccessPointConfig config);

} // namespace zelsim::air
