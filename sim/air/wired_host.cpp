// The wired host behind an access point, and the ARP, IPv4 and ICMP frames it speaks.

#include "sim/air/wired_host.h"

#include <algorithm>
#include <string>

#include "sim/adapter/wire.h"
#include "sim/air/eapol_key.h"

namespace zelsim::air {

namespace {

// Plays a host on the wired side that answers ARP requests for its address and pings sent to it.
// `receive` is the entry point: it unwraps the Ethernet frame, hands the payload to `readArp` or
// `readEcho`, and passes a reply built by `arpFrame` or `echoFrame` to `send_`. Each received
// frame adds one to exactly one of three counters: ARP replies, echo replies or ignored.
constexpr uint16_t arpHardwareEthernet = 1;
constexpr uint8_t arpAddressSize = 6;
constexpr uint8_t arpProtocolSize = 4;
constexpr uint16_t arpRequest = 1;
constexpr uint16_t arpReply = 2;
constexpr size_t arpSize = 28;

constexpr uint8_t ipv4VersionIhl = 0x45; // version 4, five words of header
constexpr size_t ipv4HeaderSize = 20;
constexpr uint16_t ipDontFragment = 0x4000;
constexpr uint8_t protocolIcmp = 1;
constexpr uint8_t icmpEchoReply = 0;
constexpr uint8_t icmpEchoRequest = 8;
constexpr size_t icmpEchoHeaderSize = 8;

template <size_t N>
void copyInto(std::span<const uint8_t> from, std::array<uint8_t, N>& to)
{
    std::copy_n(from.begin(), N, to.begin());
}

} // namespace

std::string ipText(const Ipv4& a)
{
    return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." + std::to_string(a[3]);
}

// Ones' complement sum of big-endian 16-bit words, with an odd last byte taken as the high half of
// a word. The bytes ff ff 00 02 sum to 0x10001, fold to 0x0002 and give 0xfffd. Run over data that
// already holds its correct checksum, the result is 0, which is how `readEcho` verifies.
uint16_t internetChecksum(std::span<const uint8_t> data)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < data.size(); i += 2)
        sum += static_cast<uint32_t>(data[i] << 8 | (i + 1 < data.size() ? data[i + 1] : 0));
    // One fold can carry again: 0x1ffff becomes 0x10000, then 1.
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

// A request is broadcast with a zero target address, since that address is what it asks for;
// `target` is used only for a reply.
Bytes arpFrame(bool reply, const Mac& sender, const Ipv4& senderIp, const Mac& target, const Ipv4& targetIp)
{
    Bytes arp;
    wire::putBe16(arp, arpHardwareEthernet);
    wire::putBe16(arp, etherTypeIpv4);
    wire::putU8(arp, arpAddressSize);
    wire::putU8(arp, arpProtocolSize);
    wire::putBe16(arp, reply ? arpReply : arpRequest);
    wire::putBytes(arp, sender);
    wire::putBytes(arp, senderIp);
    wire::putBytes(arp, reply ? target : Mac{});
    wire::putBytes(arp, targetIp);
    return ethernetFrame(reply ? target : broadcastAddress, sender, etherTypeArp, arp);
}

std::optional<Arp> readArp(std::span<const uint8_t> payload)
{
    wire::Reader r{payload};
    const uint16_t hardware = r.be16();
    const uint16_t protocol = r.be16();
    const uint8_t hardwareSize = r.u8();
    const uint8_t protocolSize = r.u8();
    const uint16_t op = r.be16();
    // The 20 bytes after the fixed part hold sender MAC, sender IP, target MAC and target IP at
    // offsets 0, 6, 10 and 16. Bytes beyond them are ignored, as short frames are padded.
    const auto addresses = r.bytes(arpSize - 8);
    if (!r.ok() || hardware != arpHardwareEthernet || protocol != etherTypeIpv4 || hardwareSize != arpAddressSize ||
        protocolSize != arpProtocolSize || (op != arpRequest && op != arpReply))
        return std::nullopt;
    Arp arp{};
    arp.reply = op == arpReply;
    copyInto(addresses.subspan(0, 6), arp.sender);
    copyInto(addresses.subspan(6, 4), arp.senderIp);
    copyInto(addresses.subspan(10, 6), arp.target);
    copyInto(addresses.subspan(16, 4), arp.targetIp);
    return arp;
}

// Works from the inside out: the ICMP message is finished first because the IP header needs its
// length.
Bytes echoFrame(const Echo& echo)
{
    Bytes icmp;
    wire::putU8(icmp, echo.reply ? icmpEchoReply : icmpEchoRequest);
    wire::putU8(icmp, 0);
    wire::putBe16(icmp, 0);
    wire::putBe16(icmp, echo.id);
    wire::putBe16(icmp, echo.sequence);
    wire::putBytes(icmp, echo.data);
    // Covers the ICMP header and data while the checksum field is still zero; the result is then
    // patched in, high byte first.
    const uint16_t icmpSum = internetChecksum(icmp);
    icmp[2] = static_cast<uint8_t>(icmpSum >> 8);
    icmp[3] = static_cast<uint8_t>(icmpSum);

    Bytes ip;
    wire::putU8(ip, ipv4VersionIhl);
    wire::putU8(ip, 0);
    wire::putBe16(ip, static_cast<uint16_t>(ipv4HeaderSize + icmp.size()));
    wire::putBe16(ip, echo.sequence); // identification
    wire::putBe16(ip, ipDontFragment);
    wire::putU8(ip, echo.ttl);
    wire::putU8(ip, protocolIcmp);
    wire::putBe16(ip, 0);
    wire::putBytes(ip, echo.sourceIp);
    wire::putBytes(ip, echo.destinationIp);
    // Has to run before the ICMP message is appended: the IP checksum covers the 20 header bytes
    // alone.
    const uint16_t ipSum = internetChecksum(ip);
    ip[10] = static_cast<uint8_t>(ipSum >> 8);
    ip[11] = static_cast<uint8_t>(ipSum);
    wire::putBytes(ip, icmp);
    return ethernetFrame(echo.destination, echo.source, etherTypeIpv4, ip);
}

// Accepts only an unfragmented IPv4 packet without options that carries an echo request or reply,
// with both checksums correct.
std::optional<Echo> readEcho(const Mac& source, const Mac& destination, std::span<const uint8_t> payload)
{
    wire::Reader r{payload};
    const uint8_t versionIhl = r.u8();
    r.u8();
    const uint16_t total = r.be16();
    r.be16();
    const uint16_t fragment = r.be16();
    const uint8_t ttl = r.u8();
    const uint8_t protocol = r.u8();
    // The order matters: `total` is at least 28 and within the payload before `first` takes 20
    // bytes. The mask 0x3fff covers the more-fragments bit and the offset but not don't-fragment,
    // so the 0x4000 that `echoFrame` writes passes.
    if (!r.ok() || versionIhl != ipv4VersionIhl || total < ipv4HeaderSize + icmpEchoHeaderSize ||
        total > payload.size() || (fragment & 0x3fff) != 0 || protocol != protocolIcmp ||
        internetChecksum(payload.first(ipv4HeaderSize)) != 0)
        return std::nullopt;
    // Cut by the IP total length, not the payload size. An echo without data has a total of 28, so
    // in a 46-byte Ethernet payload the last 18 bytes are padding and must not become echo data.
    const auto icmp = payload.subspan(ipv4HeaderSize, total - ipv4HeaderSize);
    if (internetChecksum(icmp) != 0 || (icmp[0] != icmpEchoRequest && icmp[0] != icmpEchoReply) || icmp[1] != 0)
        return std::nullopt;
    Echo echo;
    echo.reply = icmp[0] == icmpEchoReply;
    echo.source = source;
    echo.destination = destination;
    copyInto(payload.subspan(12, 4), echo.sourceIp);
    copyInto(payload.subspan(16, 4), echo.destinationIp);
    echo.id = static_cast<uint16_t>(icmp[4] << 8 | icmp[5]);
    echo.sequence = static_cast<uint16_t>(icmp[6] << 8 | icmp[7]);
    echo.ttl = ttl;
    echo.data.assign(icmp.begin() + icmpEchoHeaderSize, icmp.end());
    return echo;
}

void WiredHost::receive(std::span<const uint8_t> frame)
{
    const auto ethernet = readEthernet(frame);
    // Multicast frames are dropped here: only the host's own address and broadcast pass.
    if (!ethernet || (ethernet->destination != address_ && ethernet->destination != broadcastAddress)) {
        ++ignored_;
        return;
    }
    if (ethernet->etherType == etherTypeArp) {
        const auto arp = readArp(ethernet->payload);
        // ARP replies are ignored too, as the host keeps no address table.
        if (!arp || arp->reply || arp->targetIp != ip_) {
            ++ignored_;
            return;
        }
        ++arpReplies_;
        // The answer goes to the sender named inside the ARP payload, not to the Ethernet source.
        send_(arpFrame(true, address_, ip_, arp->sender, arp->senderIp));
        return;
    }
    // IPv4 must be addressed to the host itself, so a broadcast ping gets no answer.
    if (ethernet->etherType == etherTypeIpv4 && ethernet->destination == address_) {
        auto echo = readEcho(ethernet->source, ethernet->destination, ethernet->payload);
        if (echo && !echo->reply && echo->destinationIp == ip_) {
            // Id, sequence and data are carried over unchanged so that the requester can match the
            // reply. Only the direction, the addresses and the TTL change.
            Echo reply = std::move(*echo);
            reply.reply = true;
            std::swap(reply.source, reply.destination);
            std::swap(reply.sourceIp, reply.destinationIp);
            reply.ttl = 64;
            ++echoReplies_;
            send_(echoFrame(reply));
            return;
        }
    }
    // Reached by other ethertypes, broadcast IPv4, packets `readEcho` rejects, echo replies and
    // pings for another IP address.
    ++ignored_;
}

} // namespace zelsim::air
