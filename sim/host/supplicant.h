#pragma once
// The supplicant of the host above the driver, as the operating system's own
// one works with a WPA-capable miniport: it answers the authenticator's
// EAPOL-Key frames (the 4-way and the group key handshakes) and hands each key
// it learns to an installer, which on the bench sets OID_802_11_ADD_KEY. It
// speaks EAPOL frames through a callback, so that it can face the bench's
// authenticator directly as well as through the driver.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/air/authenticator.h"
#include "sim/air/bench_cipher.h"
#include "sim/air/bench_cipher_frame.h"
#include "sim/air/eapol_key.h"

namespace zelsim {

struct SupplicantConfig {
    air::KeyProtocol protocol = air::KeyProtocol::Wpa2;
    std::string ssid;
    std::string passphrase;
    air::Mac address{};        // the station's own
    air::Mac bssid{};
    air::Bytes ownElement;     // the WPA or RSN element of the association request
    air::Bytes apElement;      // the one the access point beacons
    uint64_t seed = 0;
};

// A key as the supplicant hands it down: the key bytes as the miniport takes
// them (for TKIP the temporal key, then the Michael key of received frames,
// then that of sent ones), its index and its receive sequence counter.
struct SupplicantKey {
    bool pairwise = false;
    uint8_t index = 0;
    air::Bytes material;
    uint64_t rsc = 0;
};

// The NDIS key record of OID_802_11_ADD_KEY for a key.
std::vector<uint8_t> addKeyRecord(const SupplicantKey& key, const air::Mac& bssid);

class Supplicant {
public:
    using Send = std::function<void(air::Bytes eapol)>;
    using Install = std::function<void(const SupplicantKey& key)>;
    using Clock = std::function<int64_t()>;

    Supplicant(SupplicantConfig config, Send send, Install install, Clock clock = {});

    // An EAPOL frame from the access point. Anything unexpected, malformed or
    // with a wrong MIC is counted and dropped.
    void receive(std::span<const uint8_t> eapol);
    // Reports a Michael failure to the access point (a request with the error bit).
    void reportMicFailure(bool pairwise);

    bool pairwiseDone() const { return pairwiseDone_; }
    bool groupDone() const { return groupDone_; }
    // The keys the supplicant derived, as the bench's own end of a link uses them.
    air::LinkKey& pairwise() { return pairwise_; }
    air::LinkKey& group() { return group_; }

    const std::vector<air::HandshakeEvent>& events() const { return events_; }
    unsigned dropped() const { return dropped_; }

private:
    void onMessage1(const air::EapolKey& key);
    void onMessage3(const air::EapolKey& key, std::span<const uint8_t> frame);
    void onGroup1(const air::EapolKey& key, std::span<const uint8_t> frame);
    void installGroup(uint8_t index, std::span<const uint8_t> gtk, uint64_t rsc);
    void answer(uint16_t info, uint64_t replayCounter, air::Bytes data, const air::Nonce& nonce = {});
    void note(std::string what);
    void drop(std::string why);

    uint16_t descriptorVersion() const;
    air::KeyDescriptor descriptor() const;
    air::CipherSuite suite() const;

    SupplicantConfig config_;
    Send send_;
    Install install_;
    Clock clock_;
    air::BenchRandom random_;
    air::Pmk pmk_;
    air::Nonce snonce_{};
    air::Nonce anonce_{};
    air::Bytes ptk_;
    std::optional<uint64_t> replayCounter_; // the last one taken with a valid MIC
    bool pairwiseDone_ = false;
    bool groupDone_ = false;
    air::LinkKey pairwise_;
    air::LinkKey group_;
    std::vector<air::HandshakeEvent> events_;
    unsigned dropped_ = 0;
};

} // namespace zelsim
