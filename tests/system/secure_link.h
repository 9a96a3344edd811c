#pragma once
// A station's link through NDIS to a bench access point, as a user's system
// brings it up: the supplicant above the miniport sets the modes and the SSID,
// answers the handshake through the send handler and the receive indications
// and installs the keys; then Ethernet frames go both ways, to and from the host
// on the wire behind the access point. The wire is the link's own here: what the
// access point bridges to it is kept, and the link puts frames on it.

#include <functional>
#include <utility>
#include <memory>
#include <vector>

#include "sim/air/access_point.h"
#include "sim/air/eapol_key.h"
#include "sim/host/ping.h"
#include "sim/host/supplicant_ndis.h"
#include "sim/kernel/bench.h"

namespace systest {

namespace air = zelsim::air;

// Sits in the capture as nothing tshark knows, so that a payload is only bytes.
inline constexpr uint16_t benchEtherType = 0x88B5;

class SecureLink {
public:
    static constexpr int64_t pollMs = 5;
    static constexpr int64_t trafficGapMs = 10;
    static constexpr int64_t trafficSettleMs = 100;

    SecureLink(zelsim::Host& host, zelsim::Host::Adapter& adapter, air::AccessPoint& ap, const air::Mac& own)
        : host_(host), adapter_(adapter), ap_(ap), own_(own)
    {
        const air::Security security = ap.config().security;
        wpa_ = security == air::Security::WpaPsk || security == air::Security::Wpa2Psk;
        std::vector<uint8_t> wepKey;
        if (const air::LinkKey* key = ap.wepKey())
            wepKey = key->key;
        supplicant_ = std::make_unique<zelsim::NdisSupplicant>(
            host, adapter, own,
            zelsim::NdisLink{.protocol = security == air::Security::WpaPsk ? air::KeyProtocol::Wpa
                                                                           : air::KeyProtocol::Wpa2,
                             .wpa = wpa_,
                             .ssid = ap.config().ssid,
                             .passphrase = ap.config().passphrase,
                             .wepKey = wepKey,
                             .bssid = ap.bssid(),
                             .apElement = ap.securityElement()});
        ap.replaceWiredHost([this](std::vector<uint8_t> ethernet) { wire_.push_back(std::move(ethernet)); });
    }
    ~SecureLink() { ap_.replaceWiredHost({}); }
    SecureLink(const SecureLink&) = delete;
    SecureLink& operator=(const SecureLink&) = delete;

    // Configures the miniport and asks for the SSID; the first status that is
    // not success, or success.
    NDIS_STATUS join()
    {
        if (const NDIS_STATUS status = supplicant_->configure(); status != NDIS_STATUS_SUCCESS)
            return status;
        return supplicant_->join();
    }

    // The access point holds the station associated and, on a WPA network, both
    // ends hold every key.
    bool up() const
    {
        const auto peer = ap_.peers().find(own_);
        if (peer == ap_.peers().end() || peer->second.state != air::PeerState::Associated)
            return false;
        if (!wpa_)
            return true;
        return supplicant_->keysDone() && ap_.authenticator()->state(own_) == air::Authenticator::State::Done;
    }

    // Runs the bench, polling the supplicant, until `done` or the limit.
    bool runUntil(int64_t limitMs, const std::function<bool()>& done)
    {
        const int64_t end = zelsim::now() + limitMs * zelsim::ticksPerMs;
        while (!done() && zelsim::now() < end)
            step();
        return done();
    }
    void run(int64_t ms)
    {
        runUntil(ms, [] { return false; });
    }
    bool joinAndWait(int64_t limitMs = 10'000) { return join() == NDIS_STATUS_SUCCESS && runUntil(limitMs, [&] { return up(); }); }

    // One frame from the station to the wired host; its completion status.
    NDIS_STATUS send(std::span<const uint8_t> payload, uint16_t etherType = benchEtherType)
    {
        return supplicant_->send(air::ethernetFrame(air::wiredHostMac, own_, etherType, payload));
    }
    // One frame from the wired host to the station.
    void sendFromWire(std::span<const uint8_t> payload, uint16_t etherType = benchEtherType)
    {
        ap_.fromWire(air::ethernetFrame(own_, air::wiredHostMac, etherType, payload));
    }
    // A group frame from the wire: every station of the access point hears it.
    void broadcastFromWire(std::span<const uint8_t> payload, uint16_t etherType = benchEtherType)
    {
        ap_.fromWire(air::ethernetFrame(air::broadcastAddress, air::wiredHostMac, etherType, payload));
    }

    // Frames both ways, one each way every few milliseconds: what a link
    // carries while something else happens to the adapter.
    void traffic(unsigned frames, size_t length = 1'000)
    {
        for (unsigned i = 0; i < frames; ++i) {
            const std::vector<uint8_t> payload(length, static_cast<uint8_t>(i));
            send(payload);
            sendFromWire(payload);
            run(trafficGapMs);
        }
        run(trafficSettleMs);
    }

    // What reached the wire, and what the miniport indicated that was not EAPOL,
    // since the last call.
    std::vector<air::Bytes> takeWire() { return std::exchange(wire_, {}); }
    std::vector<air::Bytes> takeReceived() { return supplicant_->takeFrames(); }

    // Ten pings to a host on the wire that answers them, the wire being
    // given back to the access point's own host for the length of it.
    zelsim::Ping ping(unsigned count = 10)
    {
        ap_.replaceWiredHost({});
        zelsim::Ping ping(zelsim::PingConfig{.source = own_, .count = count});
        while (!ping.finished(zelsim::now())) {
            for (const air::Bytes& frame : ping.due(zelsim::now()))
                supplicant_->send(frame);
            step();
            for (const air::Bytes& frame : supplicant_->takeFrames())
                ping.receive(frame, zelsim::now());
        }
        ap_.replaceWiredHost([this](std::vector<uint8_t> ethernet) { wire_.push_back(std::move(ethernet)); });
        return ping;
    }

    zelsim::NdisSupplicant& supplicant() { return *supplicant_; }
    air::AccessPoint& accessPoint() { return ap_; }
    const air::Mac& own() const { return own_; }
    bool wpa() const { return wpa_; }

private:
    void step()
    {
        zelsim::advanceMs(pollMs);
        supplicant_->poll();
    }

    zelsim::Host& host_;
    zelsim::Host::Adapter& adapter_;
    air::AccessPoint& ap_;
    air::Mac own_;
    bool wpa_ = false;
    std::unique_ptr<zelsim::NdisSupplicant> supplicant_;
    std::vector<air::Bytes> wire_;
};

// A payload whose bytes say where they lie, so that a byte out of place shows.
inline std::vector<uint8_t> patterned(size_t length, uint8_t seed)
{
    std::vector<uint8_t> out(length);
    for (size_t i = 0; i < length; ++i)
        out[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return out;
}

} // namespace systest
