// The Cisco client's IAPP exchange on the air: a link test from the access point
// is answered by the station, over the receive hand-off and the data path, and
// the host still receives the request.

#include <algorithm>

#include "sim/air/access_point.h"
#include "sim/air/bench_cipher_frame.h"
#include "sim/host/wireless_config.h"
#include "system_bench.h"

namespace {

using namespace systest;
namespace air = zelsim::air;

using Bytes = std::vector<uint8_t>;

class Iapp : public SystemTest {};

// LLC header, Cisco's OUI 00 40 96, then a two-byte protocol number. The air-side filter compares
// all eight bytes, the host-side count only the first six.
constexpr uint8_t ciscoSnap[8] = {0xAA, 0xAA, 0x03, 0x00, 0x40, 0x96, 0x00, 0x00};
constexpr uint8_t linkTest = 0x41;
constexpr uint8_t linkTestRequest = 0x01;
constexpr uint8_t linkTestReply = 0x81;

// A data frame from the access point to the station carrying one IAPP message.
Bytes iappFromAp(const air::AccessPoint& ap, const air::Mac& station, uint8_t type, uint8_t subtype,
                 const Bytes& payload)
{
    // With fromDs set, the addresses run receiver, BSSID, source. The access point is itself the
    // source, so its BSSID goes in twice.
    Bytes f{air::fc::typeData, air::fc::fromDs, 0, 0};
    f.insert(f.end(), station.begin(), station.end());
    f.insert(f.end(), ap.bssid().begin(), ap.bssid().end());
    f.insert(f.end(), ap.bssid().begin(), ap.bssid().end());
    f.insert(f.end(), {0x10, 0x00});
    f.insert(f.end(), std::begin(ciscoSnap), std::end(ciscoSnap));
    // The length is big-endian and covers the 16-byte IAPP header (length, type, subtype, two
    // addresses) plus the payload, but not the SNAP header: 24 payload bytes give 40, sent as 0x00
    // 0x28.
    const auto length = static_cast<uint16_t>(payload.size() + 16);
    f.insert(f.end(), {static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), type, subtype});
    f.insert(f.end(), station.begin(), station.end());
    f.insert(f.end(), ap.bssid().begin(), ap.bssid().end());
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

// The IAPP messages (from the IAPP header on) the station sent to the access point.
std::vector<Bytes> iappFromStation(const air::Mac& station, const air::Mac& bssid)
{
    std::vector<Bytes> out;
    for (const air::AirFrame& f : air::air().frames()) {
        // The log also holds the access point's own requests; requiring the station as transmitter
        // and the BSSID as receiver drops them.
        const auto h = air::parseHeader(f.bytes);
        if (!h || (h->type & air::fc::typeMask) != air::fc::typeData || !h->hasAddr2 || h->addr2 != station ||
            h->addr1 != bssid)
            continue;
        // The size test must come before the SNAP comparison, which reads eight bytes past the
        // header. It also guarantees callers a whole 16-byte IAPP header in each message returned.
        const auto size = air::dataHeaderSize(f.bytes);
        if (!size || f.bytes.size() < *size + 8 + 16 || !std::equal(std::begin(ciscoSnap), std::end(ciscoSnap),
                                                                   f.bytes.begin() + static_cast<std::ptrdiff_t>(*size)))
            continue;
        out.emplace_back(f.bytes.begin() + static_cast<std::ptrdiff_t>(*size + 8), f.bytes.end());
    }
    return out;
}

TEST_F(Iapp, ALinkTestFromTheAccessPointIsAnswered)
{
    air::AccessPoint& ap = air::addAccessPoint({.ssid = "cisco", .channel = {2437}});
    Host::Adapter& adapter = bringUp();
    ASSERT_EQ(adapter.status, NDIS_STATUS_SUCCESS);
    ASSERT_TRUE(zelsim::connectThroughNdis(host, adapter, {.ssid = "cisco"}).connected);
    const air::Mac station = zelsim::adapter(0).stationAddress();
    // The packet filter OID takes a 32-bit little-endian value. NDIS expects a miniport to
    // indicate only what the filter admits, so the host count below depends on this bit.
    constexpr NDIS_OID currentPacketFilter = 0x0001010E;
    constexpr uint8_t directed = 0x01;
    ASSERT_EQ(host.set(adapter, currentPacketFilter, {directed, 0, 0, 0}).status, NDIS_STATUS_SUCCESS);

    Bytes payload(24, 0x5A);
    // The short request goes first, so a reply to it would show up as a second message or as a
    // count of 2 in the reply checked below.
    ap.transmit(iappFromAp(ap, station, linkTest, linkTestRequest, Bytes(11, 0x5A)));
    ap.transmit(iappFromAp(ap, station, linkTest, linkTestRequest, payload));
    zelsim::advanceMs(200);

    const std::vector<Bytes> sent = iappFromStation(station, ap.bssid());
    ASSERT_EQ(sent.size(), 1u) << "the short request gets no reply";
    const Bytes& reply = sent[0];
    ASSERT_EQ(reply.size(), 16u + payload.size());
    EXPECT_EQ(reply[0] << 8 | reply[1], 16 + 24);
    EXPECT_EQ(reply[2], linkTest);
    EXPECT_EQ(reply[3], linkTestReply);
    EXPECT_TRUE(std::equal(reply.begin() + 4, reply.begin() + 10, ap.bssid().begin()));
    EXPECT_TRUE(std::equal(reply.begin() + 10, reply.begin() + 16, station.begin()));
    // Bytes 16 and 17 were 0x5A in the request; the reply carries a big-endian count there, here
    // 0x0001.
    EXPECT_EQ(reply[16], 0);
    EXPECT_EQ(reply[17], 1) << "the first link test";
    EXPECT_EQ(reply[16 + 2], 0x5A) << "the rest of the request's payload comes back";

    // Both requests still reach the host, as 802.3 frames under the Cisco SNAP header.
    const auto& received = adapter.miniport->received;
    const auto iappFrames = std::count_if(received.begin(), received.end(), [](const zelsim::ReceivedPacket& p) {
        // Two addresses and a length make 14 bytes, and the SNAP header brings it to 22. A value
        // up to 1500 is an 802.3 length, not an EtherType; the short request gives 8 + 16 + 11 =
        // 35.
        return p.data.size() >= 22 && (p.data[12] << 8 | p.data[13]) <= 1500 &&
               std::equal(std::begin(ciscoSnap), std::begin(ciscoSnap) + 6, p.data.begin() + 14);
    });
    EXPECT_EQ(iappFrames, 2);

    host.halt(adapter);
    EXPECT_TRUE(runLeftNothing("iapp"));
}

} // namespace
