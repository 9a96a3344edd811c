#pragma once
// The authenticator of a WPA-PSK or WPA2-PSK access point: the 4-way handshake
// that proves both ends hold the PMK and derives the pairwise keys, and the
// group key handshake that hands out the group key, first and at every rekey.
// It speaks EAPOL frames through a callback and knows nothing of the air, so
// that it can face the bench's supplicant directly as well as the driver.
//
// WPA uses key descriptor 254, version 1 (HMAC-MD5, RC4 key data), TKIP, and
// sends the group key in a group key handshake after the 4-way one. WPA2 uses
// descriptor 2, version 2 (HMAC-SHA1-128, AES key wrap), CCMP, and sends the
// group key inside message 3.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sim/air/bench_cipher.h"
#include "sim/air/bench_cipher_frame.h"
#include "sim/air/eapol_key.h"

namespace zelsim::air {

enum class KeyProtocol : uint8_t { Wpa, Wpa2 };

struct AuthenticatorConfig {
    KeyProtocol protocol = KeyProtocol::Wpa2;
    std::string ssid;
    std::string passphrase;
    Mac address{};
    Bytes element;            // the WPA or RSN element the access point beacons, id and length included
    uint64_t seed = 0;        // for the nonces and the group key
};

// What a handshake did, for the trace that a user reads.
struct HandshakeEvent {
    int64_t time;             // virtual time
    Mac station;
    std::string what;         // "message 1 of 4", "group key 1 of 2", "MIC failure", ...
};

class Authenticator {
public:
    using Send = std::function<void(const Mac& station, Bytes eapol)>;
    using Clock = std::function<int64_t()>;

    Authenticator(AuthenticatorConfig config, Send send, Clock clock = {});

    // A station has associated, offering `element` (its WPA or RSN element):
    // the 4-way handshake starts with message 1.
    void associated(const Mac& station, Bytes element);
    void left(const Mac& station);
    // An EAPOL frame from a station. Anything unexpected, malformed or with a
    // wrong MIC is counted and dropped.
    void receive(const Mac& station, std::span<const uint8_t> eapol);
    // A new group key, sent to every station whose handshake is done; it comes
    // into use for sending once all have answered.
    void rekeyGroup();

    enum class State : uint8_t { Idle, SentMessage1, SentMessage3, Done, SentGroup1 };
    static const char* stateName(State state);
    State state(const Mac& station) const;

    // The keys: null while the station has none.
    LinkKey* pairwise(const Mac& station);
    LinkKey& group() { return group_; }
    const Bytes& groupKey() const { return gtk_; }

    const std::vector<HandshakeEvent>& events() const { return events_; }
    unsigned dropped() const { return dropped_; }
    unsigned micFailureReports() const { return micFailureReports_; }
    const Pmk& pmk() const { return pmk_; }

private:
    struct Supplicant {
        State state = State::Idle;
        Bytes element;
        uint64_t replayCounter = 0;
        Nonce anonce{};
        Bytes ptk;
        LinkKey key;
        bool keyed = false;
    };

    void sendMessage1(const Mac& station, Supplicant& s);
    void sendMessage3(const Mac& station, Supplicant& s);
    void sendGroup1(const Mac& station, Supplicant& s);
    void onMessage2(const Mac& station, Supplicant& s, const EapolKey& key, std::span<const uint8_t> frame);
    void installGroupKey();
    void note(const Mac& station, std::string what);
    void drop(const Mac& station, std::string why);
    void newGroupKey();

    CipherSuite suite() const { return config_.protocol == KeyProtocol::Wpa ? CipherSuite::Tkip : CipherSuite::Ccmp; }
    uint16_t descriptorVersion() const;
    uint8_t eapolVersion() const { return eapolVersion2; }

    AuthenticatorConfig config_;
    Send send_;
    Clock clock_;
    BenchRandom random_;
    Pmk pmk_;
    std::map<Mac, Supplicant> stations_;
    Bytes gtk_;
    uint8_t gtkIndex_ = 1;
    LinkKey group_;
    unsigned dropped_ = 0;
    unsigned micFailureReports_ = 0;
    std::vector<HandshakeEvent> events_;
};

} // namespace zelsim::air
