#pragma once
// Access points as scripted peers on the air. Each beacons at its target beacon
// times and answers Probe Requests: a broadcast one unless its SSID is hidden, a
// directed one that names its SSID. It keeps a record per station it has heard,
// and hands each management frame addressed to it to the handler of its subtype,
// so that authentication, association and the key handshake join as handlers
// and peer states.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/air/air.h"

namespace zelsim::air {

enum class Security : uint8_t { Open, Wep, WpaPsk, Wpa2Psk };

struct AccessPointConfig {
    Mac bssid{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    std::string ssid = "zel";
    bool hidden = false;               // beacons carry an empty SSID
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
};

// What the access point knows of a station it has heard. Authentication and
// association move it on.
enum class PeerState : uint8_t { Unauthenticated, Authenticated, Associated };
struct Peer {
    Mac address{};
    PeerState state = PeerState::Unauthenticated;
    unsigned probeRequests = 0;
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

    void scheduleBeacon();
    void sendBeacon(uint64_t round);
    void send(std::vector<uint8_t> frame);
    // Timestamp, interval, capability and the elements both frames carry; the
    // TIM only in a beacon.
    std::vector<uint8_t> body(bool beacon);
    uint16_t capability() const;
    std::vector<uint8_t> rates() const;

    AccessPointConfig config_;
    unsigned id_;
    bool on_ = true;
    uint64_t round_ = 0;   // bumped at every stop and start, so that a stale beacon does not go
    uint16_t sequence_ = 0;
    unsigned beacons_ = 0;
    unsigned probeResponses_ = 0;
    std::map<Mac, Peer> peers_;
};

// Puts an access point on the air of this bench run; it beacons from now on.
AccessPoint& addAccessPoint(AccessPointConfig config);

} // namespace zelsim::air
