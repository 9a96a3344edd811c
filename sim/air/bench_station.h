/*
 * Plays a client of one access point: it joins the air on construction, associates by a direct
 * call or by frames, and then exchanges Ethernet payloads as 802.11 data frames. Received frames
 * are filtered, opened with the WEP, pairwise or group key, and split between the supplicant and a
 * callback. Outgoing data and the supplicant's handshake replies share one send path, which picks
 * the key. The keys stay in the supplicant and are looked up for each frame, so their counters
 * carry on from one frame to the next.
 */
#pragma once
// A station of the bench's own, for the access point's data side without the
// driver: it takes data frames from its access point, opens them
// with the keys its supplicant derived (or the WEP key), answers the handshake
// and hands everything else up as Ethernet frames.

#include <functional>
#include <memory>

#include "sim/adapter/wire.h"
#include "sim/air/access_point.h"
#include "sim/air/eapol_key.h"
#include "sim/host/supplicant.h"
#include "sim/kernel/bench.h"

namespace zelsim::air {

class BenchStation : public Station {
public:
    BenchStation(AccessPoint& ap, Mac address, std::string passphrase)
        : ap_(ap), address_(address), id_(air().join(*this))
    {
        const auto security = ap.config().security;
        // For the other security settings wep_ keeps the suite None, which send() reads as having
        // no WEP key.
        if (security == Security::Wep)
            wep_ = *ap.wepKey();
        // Open and WEP stations get no supplicant; hear() and send() test the pointer for that.
        if (security != Security::WpaPsk && security != Security::Wpa2Psk)
            return;
        SupplicantConfig config{
            .protocol = security == Security::WpaPsk ? KeyProtocol::Wpa : KeyProtocol::Wpa2,
            .ssid = ap.config().ssid,
            .passphrase = std::move(passphrase),
            .address = address,
            .bssid = ap.bssid(),
            .ownElement = ap.securityElement(),
            .apElement = ap.securityElement(),
            .seed = 77,
        };
        // Handshake replies leave through send() like other data. The key callback has nothing to
        // do, because the keys are fetched from the supplicant when a frame needs them.
        supplicant_ = std::make_unique<Supplicant>(
            std::move(config), [this](Bytes eapol) { send(ap_.bssid(), etherTypeEapol, eapol); },
            [](const SupplicantKey&) {});
    }
    ~BenchStation() override { air().leave(id_); }

    // Tells the access point directly, with no management frame on the air.
    void associate() { ap_.stationAssociated(address_, ap_.securityElement(), false); }
    // Joins as a station does on the air: Open System authentication, then an
    // association request that offers the access point's own security element.
    void associateByFrames()
    {
        const uint8_t auth[] = {0, 0, 1, 0, 0, 0}; // Open System, transaction 1, status 0
        sendManagement(Subtype::Authentication, auth);
        // The condition never holds, so the wait runs to its time limit. The reply itself is not
        // examined, as hear() drops everything but data frames.
        runUntil([] { return false; }, 5 * ticksPerMs);
        Bytes body;
        wire::putLe16(body, static_cast<uint16_t>(cap::ess | (ap_.config().security == Security::Open ? 0 : cap::privacy)));
        wire::putLe16(body, 10);
        putElement(body, eid::ssid, ap_.config().ssid);
        const uint8_t rates[] = {0x82, 0x84, 0x8b, 0x96, 0x0c, 0x12, 0x18, 0x24};
        putElement(body, eid::rates, rates);
        const uint8_t more[] = {0x30, 0x48, 0x60, 0x6c};
        putElement(body, eid::extendedRates, more);
        wire::putBytes(body, ap_.securityElement());
        sendManagement(Subtype::AssociationRequest, body);
    }
    Supplicant* supplicant() { return supplicant_.get(); }
    const Mac& address() const { return address_; }

    // Sends an Ethernet frame's payload to `destination` through the access point.
    void sendEthernet(std::span<const uint8_t> ethernet)
    {
        // The source address in the Ethernet header is not used: send() always puts the station's
        // own. Input that does not parse is dropped silently.
        const auto e = readEthernet(ethernet);
        if (e)
            send(e->destination, e->etherType, e->payload);
    }
    std::function<void(std::span<const uint8_t>)> onEthernet;
    // Counts data frames from the access point that are too short or fail to open. Frames for
    // others and bodies without LLC/SNAP are not counted.
    unsigned refused = 0;
    // Sends data unprotected even when a key is ready; reception is unaffected.
    bool sendInTheClear = false;

    std::optional<Channel> listening() override { return ap_.config().channel; }
    void hear(const AirFrame& frame) override
    {
        const auto header = parseHeader(frame.bytes);
        if (!header || header->type != fc::typeData || (header->addr1 != address_ && !isGroup(header->addr1)) ||
            header->addr2 != ap_.bssid())
            return;
        const auto size = dataHeaderSize(frame.bytes);
        // The 4 extra bytes make sure that the key index byte, at headerSize + 3, can be read
        // below.
        if (!size || ((header->flags & fc::protectedFrame) && frame.bytes.size() < *size + 4)) {
            ++refused;
            return;
        }
        const size_t headerSize = *size;
        Bytes plain = frame.bytes;
        if (header->flags & fc::protectedFrame) {
            LinkKey* key = &wep_;
            if (supplicant_) {
                // The index is in the top two bits: 0x20 gives 0, the pairwise key, and 0x60 gives
                // 1, the group key.
                const uint8_t keyId = frame.bytes[headerSize + 3] >> 6;
                key = keyId == 0 ? &supplicant_->pairwise() : &supplicant_->group();
            }
            auto opened = unprotectFrame(frame.bytes, *key);
            if (opened.result != Unprotect::Ok) {
                ++refused;
                return;
            }
            plain = std::move(opened.frame);
        }
        // headerSize still holds after opening, since unprotectFrame keeps the MAC header and
        // removes only the cipher's own bytes.
        const auto body = readLlcSnap(std::span{plain}.subspan(headerSize));
        if (!body)
            return;
        if (body->etherType == etherTypeEapol) {
            if (supplicant_)
                supplicant_->receive(body->payload);
            // EAPOL never reaches onEthernet, even on a station without a supplicant.
            return;
        }
        // On the way down from the access point, address 1 is the destination and address 3 the
        // original sender.
        if (onEthernet)
            onEthernet(ethernetFrame(header->addr1, header->addr3, body->etherType, body->payload));
    }

private:
    void sendManagement(Subtype subtype, std::span<const uint8_t> body)
    {
        air().transmit(id_, managementFrame(subtype, ap_.bssid(), address_, ap_.bssid(), sequence_++, body),
                       ap_.config().channel, baseRate(ap_.config().channel), -45);
    }
    // Builds a 24-byte header without QoS, so protection always uses TID 0. Address 1 is the
    // access point and address 3 the final destination.
    void send(const Mac& destination, uint16_t etherType, std::span<const uint8_t> payload)
    {
        Bytes frame;
        wire::putU8(frame, 0x08);
        wire::putU8(frame, fc::toDs);
        wire::putLe16(frame, 0);
        wire::putBytes(frame, ap_.bssid());
        wire::putBytes(frame, address_);
        wire::putBytes(frame, destination);
        // The low four bits are the fragment number, here 0: sequence 5 becomes 0x0050. The cast
        // keeps 12 bits of the count, so 4096 is sent as 0 again.
        wire::putLe16(frame, static_cast<uint16_t>(sequence_++ << 4));
        wire::putBytes(frame, llcSnap(etherType, payload));
        // Until the pairwise handshake is done a WPA station has no key here, so its first EAPOL
        // replies go out in the clear. Group destinations also use the pairwise key, as the frame
        // itself goes to the access point.
        LinkKey* key = wep_.suite != CipherSuite::None ? &wep_ : nullptr;
        if (supplicant_ && supplicant_->pairwiseDone())
            key = &supplicant_->pairwise();
        if (key != nullptr && !sendInTheClear)
            frame = protectFrame(frame, *key);
        air().transmit(id_, std::move(frame), ap_.config().channel, baseRate(ap_.config().channel), -45);
    }

    AccessPoint& ap_;
    Mac address_;
    unsigned id_;
    LinkKey wep_;
    std::unique_ptr<Supplicant> supplicant_;
    uint16_t sequence_ = 0;
};

} // namespace zelsim::air
