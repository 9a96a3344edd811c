#pragma once
// A host on the wired side of an access point: it has one Ethernet address and
// one IPv4 address, answers ARP requests for that address and ICMP echo
// requests sent to it, and ignores everything else. Also the IPv4, ARP and
// ICMP writers and readers that the bench's ping uses on the other end.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "sim/air/bench_cipher.h"
#include "sim/air/frame.h"

namespace zelsim::air {

using Ipv4 = std::array<uint8_t, 4>;
std::string ipText(const Ipv4& address);

// The bench's addresses come from the documentation range, so that a capture
// of them can never be mistaken for a real network.
inline constexpr Ipv4 wiredHostIp{192, 0, 2, 1};
inline constexpr Ipv4 stationIp{192, 0, 2, 10};
inline constexpr Mac wiredHostMac{0x02, 0x00, 0x00, 0x00, 0x0e, 0x01};

uint16_t internetChecksum(std::span<const uint8_t> data);

// An ARP request or reply for Ethernet and IPv4, as a whole Ethernet frame.
Bytes arpFrame(bool reply, const Mac& sender, const Ipv4& senderIp, const Mac& target, const Ipv4& targetIp);
struct Arp {
    bool reply;
    Mac sender;
    Ipv4 senderIp;
    Mac target;
    Ipv4 targetIp;
};
std::optional<Arp> readArp(std::span<const uint8_t> payload);

// An ICMP echo request or reply in an IPv4 datagram, as a whole Ethernet frame.
struct Echo {
    bool reply = false;
    Mac source{};
    Mac destination{};
    Ipv4 sourceIp{};
    Ipv4 destinationIp{};
    uint16_t id = 0;
    uint16_t sequence = 0;
    uint8_t ttl = 64;
    Bytes data;
};
Bytes echoFrame(const Echo& echo);
// None unless the payload is a whole IPv4 datagram with good checksums that
// holds an ICMP echo request or reply.
std::optional<Echo> readEcho(const Mac& source, const Mac& destination, std::span<const uint8_t> payload);

class WiredHost {
public:
    using Send = std::function<void(Bytes ethernet)>;

    WiredHost(Mac address, Ipv4 ip, Send send) : address_(address), ip_(ip), send_(std::move(send)) {}

    const Mac& address() const { return address_; }
    const Ipv4& ip() const { return ip_; }
    // An Ethernet frame from the wire.
    void receive(std::span<const uint8_t> ethernet);

    unsigned arpReplies() const { return arpReplies_; }
    unsigned echoReplies() const { return echoReplies_; }
    unsigned ignored() const { return ignored_; }

private:
    Mac address_;
    Ipv4 ip_;
    Send send_;
    unsigned arpReplies_ = 0;
    unsigned echoReplies_ = 0;
    unsigned ignored_ = 0;
};

} // namespace zelsim::air
