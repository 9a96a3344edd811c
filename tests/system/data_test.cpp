// Data through the driver on links a user joins through NDIS: frames both ways
// on each kind of network, QoS and legacy framing by what the access point
// offers, fragments each way, the replay check, the Michael MIC failures and
// their countermeasures, a group rekey under traffic, the handshake's frames in
// the clear and then protected, and the frames the send handler refuses.

#include <algorithm>

#include "ndis/adapter.h"
#include "secure_link.h"
#include "system_bench.h"

namespace {

using namespace systest;
using zelsim::air::AirFrame;

namespace oid802 {
constexpr NDIS_OID fragmentationThreshold = 0x0D010209;
constexpr NDIS_OID statistics = 0x0D020212;
} // namespace oid802

// Where NDIS_802_11_STATISTICS keeps the counters read here.
namespace statsAt {
constexpr size_t receivedFragments = 80;
constexpr size_t tkipLocalMicFailures = 104;
constexpr size_t tkipReplays = 128;
constexpr size_t ccmpReplays = 144;
} // namespace statsAt

constexpr size_t ethernetHeader = 14;
constexpr size_t maxPayload = 1500; // an Ethernet frame of 1,514 bytes
constexpr uint8_t moreFragmentsFlag = 0x04;
constexpr uint8_t qosDataSubtype = 0x88;
constexpr uint8_t dataSubtype = 0x08;
constexpr size_t snapSize = 8;

struct Network {
    const char* name;
    air::Security security;
};

void PrintTo(const Network& network, std::ostream* out) { *out << network.name; }
std::string networkName(const ::testing::TestParamInfo<Network>& info) { return info.param.name; }

const Network open{"open", air::Security::Open};
const Network wep{"wep", air::Security::Wep};
const Network tkip{"tkip", air::Security::WpaPsk};
const Network ccmp{"ccmp", air::Security::Wpa2Psk};

// The payload of a bench frame the wire received, or of one the miniport
// indicated; none for anything else.
std::optional<air::Bytes> benchPayload(std::span<const uint8_t> ethernet)
{
    const auto frame = air::readEthernet(ethernet);
    if (!frame || frame->etherType != benchEtherType)
        return std::nullopt;
    return air::Bytes(frame->payload.begin(), frame->payload.end());
}

uint64_t le64At(const std::vector<uint8_t>& data, size_t offset)
{
    return uint64_t{le32At(data, offset)} | uint64_t{le32At(data, offset + 4)} << 32;
}

// The payloads that arrived against those sent, naming the first frame and byte
// that differ.
::testing::AssertionResult samePayloads(const std::vector<air::Bytes>& arrived, const std::vector<air::Bytes>& sent)
{
    if (arrived.size() != sent.size())
        return ::testing::AssertionFailure() << arrived.size() << " frames arrived of " << sent.size();
    for (size_t i = 0; i < sent.size(); ++i) {
        if (arrived[i].size() != sent[i].size())
            return ::testing::AssertionFailure()
                   << "frame " << i << " has " << arrived[i].size() << " bytes of " << sent[i].size();
        const auto differ = std::mismatch(sent[i].begin(), sent[i].end(), arrived[i].begin());
        if (differ.first != sent[i].end())
            return ::testing::AssertionFailure() << "frame " << i << " differs at byte " << differ.first - sent[i].begin();
    }
    return ::testing::AssertionSuccess();
}

class Data : public SystemTest {
protected:
    void TearDown() override
    {
        link_.reset();
        if (adapter_ != nullptr && !adapter_->halted)
            host.halt(*adapter_);
        SystemTest::TearDown();
    }

    // Brings the adapter up under a bound protocol and joins the access point.
    SecureLink& connect(air::AccessPointConfig config)
    {
        config.ssid = "home";
        ap_ = &air::addAccessPoint(config);
        adapter_ = &bringUp();
        EXPECT_EQ(adapter_->status, NDIS_STATUS_SUCCESS);
        EXPECT_EQ(host.bindProtocol(*adapter_), NDIS_STATUS_SUCCESS);
        const auto address = permanentAddress(*adapter_);
        std::copy_n(address.begin(), own_.size(), own_.begin());
        link_ = std::make_unique<SecureLink>(host, *adapter_, *ap_, own_);
        EXPECT_TRUE(link_->joinAndWait()) << "the link did not come up";
        return *link_;
    }
    SecureLink& connect(const Network& network, bool wmm = true)
    {
        return connect(air::AccessPointConfig{.wmm = wmm, .security = network.security});
    }

    // The data frames on the air from `from` to `to` since `since`.
    std::vector<const AirFrame*> dataFrames(const air::Mac& from, const air::Mac& to, int64_t since = 0)
    {
        return air::air().framesBetween(since, zelsim::now() + 1, [&](const AirFrame& f) {
            const auto h = air::parseHeader(f.bytes);
            return h && h->type == air::fc::typeData && h->hasAddr2 && h->addr2 == from && h->addr1 == to &&
                   f.bytes.size() > 24 + snapSize;
        });
    }

    // Frames with a body between the station and its access point, each way.
    std::vector<const AirFrame*> fromStation(int64_t since = 0) { return dataFrames(own_, ap_->bssid(), since); }
    std::vector<const AirFrame*> toStation(int64_t since = 0) { return dataFrames(ap_->bssid(), own_, since); }

    // The plain EAPOL frames on the air between the two, each way.
    size_t clearEapol(const std::vector<const AirFrame*>& frames)
    {
        return std::count_if(frames.begin(), frames.end(), [](const AirFrame* f) {
            const size_t header = f->bytes[0] == qosDataSubtype ? 26 : 24;
            return !(f->bytes[1] & air::fc::protectedFrame) && f->bytes.size() >= header + snapSize &&
                   f->bytes[header + 6] == 0x88 && f->bytes[header + 7] == 0x8E;
        });
    }

    std::vector<uint8_t> statistics()
    {
        auto r = host.query(*adapter_, oid802::statistics, 200);
        EXPECT_EQ(r.status, NDIS_STATUS_SUCCESS);
        return r.data;
    }

    // The payloads of the bench frames the station's host received.
    std::vector<air::Bytes> receivedPayloads()
    {
        std::vector<air::Bytes> out;
        for (const air::Bytes& frame : link_->takeReceived())
            if (auto payload = benchPayload(frame))
                out.push_back(std::move(*payload));
        return out;
    }
    std::vector<air::Bytes> wirePayloads()
    {
        std::vector<air::Bytes> out;
        for (const air::Bytes& frame : link_->takeWire())
            if (auto payload = benchPayload(frame))
                out.push_back(std::move(*payload));
        return out;
    }

    zel::WLAN_DEV_INFO& context() { return *static_cast<zel::WLAN_DEV_INFO*>(adapter_->context()); }

    air::AccessPoint* ap_ = nullptr;
    Host::Adapter* adapter_ = nullptr;
    air::Mac own_{};
    std::unique_ptr<SecureLink> link_;
};

class EveryLink : public Data, public ::testing::WithParamInterface<Network> {};

// Frames of every size an Ethernet frame may have go up and come down whole,
// protected on the air as the network asks.
TEST_P(EveryLink, CarriesFramesBothWays)
{
    SecureLink& link = connect(GetParam());
    const int64_t start = zelsim::now();
    const std::vector<size_t> sizes{1, 46, 333, 1024, maxPayload};
    std::vector<air::Bytes> sent;
    for (size_t i = 0; i < sizes.size(); ++i) {
        sent.push_back(patterned(sizes[i], static_cast<uint8_t>(i)));
        EXPECT_EQ(link.send(sent.back()), NDIS_STATUS_SUCCESS);
        link.sendFromWire(sent.back());
        link.run(20);
    }
    link.run(100);
    EXPECT_TRUE(samePayloads(wirePayloads(), sent));
    EXPECT_TRUE(samePayloads(receivedPayloads(), sent));
    // A group frame, under the group key where there is one.
    link.broadcastFromWire(sent[2]);
    link.run(50);
    EXPECT_TRUE(samePayloads(receivedPayloads(), {sent[2]}));

    const bool protectedLink = GetParam().security != air::Security::Open;
    for (const auto& frames : {fromStation(start), toStation(start)}) {
        ASSERT_GE(frames.size(), sizes.size());
        for (const AirFrame* f : frames)
            EXPECT_EQ((f->bytes[1] & air::fc::protectedFrame) != 0, protectedLink);
    }
    EXPECT_EQ(ap_->linkCounters().decryptFailures + ap_->linkCounters().refused, 0u);
    EXPECT_TRUE(zelsim::adapter().problems().empty()) << zelsim::adapter().problems().front();
}

INSTANTIATE_TEST_SUITE_P(Networks, EveryLink, ::testing::Values(open, wep, tkip, ccmp), networkName);

// With a WMM access point data goes as QoS Data each way, the handshake's EAPOL
// frames of the station still as plain Data; without WMM everything is Data.
class Framing : public Data, public ::testing::WithParamInterface<bool> {};

TEST_P(Framing, QosDataOnlyWithAWmmAccessPoint)
{
    const bool wmm = GetParam();
    SecureLink& link = connect(ccmp, wmm);
    const int64_t keyed = zelsim::now();
    const air::Bytes payload = patterned(200, 9);
    EXPECT_EQ(link.send(payload), NDIS_STATUS_SUCCESS);
    link.sendFromWire(payload);
    link.run(100);
    EXPECT_TRUE(samePayloads(wirePayloads(), {payload}));
    EXPECT_TRUE(samePayloads(receivedPayloads(), {payload}));

    const uint8_t expected = wmm ? qosDataSubtype : dataSubtype;
    for (const auto& frames : {fromStation(keyed), toStation(keyed)}) {
        ASSERT_FALSE(frames.empty());
        for (const AirFrame* f : frames)
            EXPECT_EQ(f->bytes[0], expected);
    }
    const auto handshake = air::air().framesBetween(0, keyed, [&](const AirFrame& f) {
        return f.bytes.size() > 24 && (f.bytes[0] & air::fc::typeMask) == air::fc::typeData &&
               std::equal(own_.begin(), own_.end(), f.bytes.begin() + 10);
    });
    ASSERT_EQ(clearEapol(std::vector<const AirFrame*>(handshake.begin(), handshake.end())), 2u);
    for (const AirFrame* f : handshake)
        EXPECT_EQ(f->bytes[0], dataSubtype);
}

INSTANTIATE_TEST_SUITE_P(Wmm, Framing, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Wmm" : "Legacy"; });

// A fragmentation threshold set through its OID cuts what the station sends;
// what the access point sends in fragments is joined before it goes up.
class Fragments : public Data, public ::testing::WithParamInterface<Network> {};

TEST_P(Fragments, AreSentAndReassembled)
{
    constexpr uint16_t threshold = 256;
    air::AccessPointConfig config{.security = GetParam().security, .fragmentationThreshold = threshold};
    SecureLink& link = connect(config);
    EXPECT_EQ(host.set(*adapter_, oid802::fragmentationThreshold, le32(threshold)).status, NDIS_STATUS_SUCCESS);
    const int64_t start = zelsim::now();
    const air::Bytes payload = patterned(maxPayload, 3);
    EXPECT_EQ(link.send(payload), NDIS_STATUS_SUCCESS);
    link.sendFromWire(payload);
    link.run(200);
    EXPECT_TRUE(samePayloads(wirePayloads(), {payload}));
    EXPECT_TRUE(samePayloads(receivedPayloads(), {payload}));

    // The station's fragments: one sequence number, fragment numbers 0, 1, ...,
    // More Fragments on all but the last, none longer than the threshold.
    // A fragment carries a threshold's worth of header and body; the cipher's
    // header and trailer come on top.
    const size_t protection = GetParam().security == air::Security::Wep    ? 8
                              : GetParam().security == air::Security::Wpa2Psk ? 16
                                                                               : 0;
    const auto sent = fromStation(start);
    ASSERT_GT(sent.size(), 5u);
    const uint16_t sequence = (sent[0]->bytes[22] | sent[0]->bytes[23] << 8) >> 4;
    for (size_t i = 0; i < sent.size(); ++i) {
        const auto& bytes = sent[i]->bytes;
        EXPECT_EQ(bytes[22] & 0x0F, i);
        EXPECT_EQ((bytes[22] | bytes[23] << 8) >> 4, sequence);
        EXPECT_EQ((bytes[1] & moreFragmentsFlag) != 0, i + 1 < sent.size());
        EXPECT_LE(bytes.size() - protection, threshold);
    }
    EXPECT_EQ(ap_->linkCounters().fragmentsIn, sent.size());
    EXPECT_EQ(ap_->linkCounters().reassembled, 1u);
    EXPECT_GT(ap_->linkCounters().fragmentsOut, 5u);
    EXPECT_GE(le64At(statistics(), statsAt::receivedFragments), ap_->linkCounters().fragmentsOut);
    EXPECT_EQ(ap_->linkCounters().decryptFailures + ap_->linkCounters().refused, 0u);
}

INSTANTIATE_TEST_SUITE_P(Networks, Fragments, ::testing::Values(open, wep, ccmp), networkName);

// A protected frame heard again, with a fresh sequence number so that it is no
// retransmission, opens under the key all right: its packet number refuses it.
class Replay : public Data, public ::testing::WithParamInterface<Network> {};

TEST_P(Replay, AReplayedFrameIsDroppedAndCounted)
{
    SecureLink& link = connect(GetParam());
    const int64_t start = zelsim::now();
    const air::Bytes payload = patterned(100, 1);
    link.sendFromWire(payload);
    link.run(50);
    ASSERT_TRUE(samePayloads(receivedPayloads(), {payload}));
    const auto heard = toStation(start);
    ASSERT_EQ(heard.size(), 1u);

    air::Bytes replay = heard[0]->bytes;
    const uint16_t control = static_cast<uint16_t>((replay[22] | replay[23] << 8) + (100 << 4));
    replay[22] = static_cast<uint8_t>(control);
    replay[23] = static_cast<uint8_t>(control >> 8);
    ap_->transmit(replay);
    link.run(50);
    EXPECT_TRUE(receivedPayloads().empty());
    const size_t at = GetParam().security == air::Security::WpaPsk ? statsAt::tkipReplays : statsAt::ccmpReplays;
    EXPECT_EQ(le64At(statistics(), at), 1u);

    // The link goes on: the next frame has the next packet number.
    link.sendFromWire(payload);
    link.run(50);
    EXPECT_TRUE(samePayloads(receivedPayloads(), {payload}));
}

INSTANTIATE_TEST_SUITE_P(Networks, Replay, ::testing::Values(tkip, ccmp), networkName);

// Two frames with a wrong Michael MIC within a minute on a TKIP link: each is
// dropped and indicated to the supplicant, which reports it to the access point;
// once the second report has gone the station leaves, and for 60 s does not
// come back to that access point.
TEST_F(Data, TwoMichaelFailuresWithinAMinuteStartTheCountermeasures)
{
    SecureLink& link = connect(tkip);
    const air::Bytes payload = patterned(64, 5);
    const auto failures = [&] {
        return std::count_if(adapter_->miniport->statuses.begin(), adapter_->miniport->statuses.end(),
                             [](const zelsim::StatusIndication& s) {
                                 return s.status == zelsim::mediaSpecificIndication && s.buffer.size() >= 20 &&
                                        le32At(s.buffer, 0) == zelsim::statusTypeAuthentication &&
                                        le32At(s.buffer, 16) == zelsim::authRequestPairwiseError;
                             });
    };
    const auto disconnects = [&] {
        return std::count_if(adapter_->miniport->statuses.begin(), adapter_->miniport->statuses.end(),
                             [](const zelsim::StatusIndication& s) { return s.status == NDIS_STATUS_MEDIA_DISCONNECT; });
    };
    const auto disconnectsBefore = disconnects();

    ap_->authenticator()->pairwise(own_)->wrongMics = 1;
    link.sendFromWire(payload);
    link.run(100);
    EXPECT_TRUE(receivedPayloads().empty());
    EXPECT_EQ(failures(), 1);
    EXPECT_EQ(ap_->authenticator()->micFailureReports(), 1u);
    EXPECT_EQ(le64At(statistics(), statsAt::tkipLocalMicFailures), 1u);
    // One failure alone changes nothing.
    link.sendFromWire(payload);
    EXPECT_EQ(link.send(payload), NDIS_STATUS_SUCCESS);
    link.run(100);
    EXPECT_TRUE(samePayloads(receivedPayloads(), {payload}));
    EXPECT_TRUE(samePayloads(wirePayloads(), {payload}));

    link.run(10'000);
    ap_->authenticator()->pairwise(own_)->wrongMics = 1;
    link.sendFromWire(payload);
    ASSERT_TRUE(link.runUntil(1'000, [&] { return disconnects() > disconnectsBefore; }));
    const int64_t left = zelsim::now();
    EXPECT_EQ(failures(), 2);
    EXPECT_EQ(ap_->authenticator()->micFailureReports(), 2u);
    EXPECT_TRUE(receivedPayloads().empty());

    // Blocked for 60 s: nothing asks the access point to take the station back.
    const auto requests = [&] {
        const auto peer = ap_->peers().find(own_);
        return peer == ap_->peers().end() ? 0u : peer->second.authRequests + peer->second.assocRequests;
    };
    const unsigned before = requests();
    EXPECT_EQ(link.send(payload), NDIS_STATUS_SUCCESS);
    link.run(59'000);
    EXPECT_EQ(requests(), before);
    EXPECT_TRUE(wirePayloads().empty());
    EXPECT_LT(zelsim::now() - left, 60'000 * zelsim::ticksPerMs);
    // The minute over, the station may join it again.
    EXPECT_TRUE(link.runUntil(30'000, [&] { return requests() > before; }));
}

// The group key changes while frames flow each way: nothing is lost, the
// group-key handshake goes protected under the pairwise key, and group frames
// open under the new key.
TEST_F(Data, AGroupRekeyWhileTrafficFlows)
{
    SecureLink& link = connect(ccmp);
    const int64_t keyed = zelsim::now();
    const air::Bytes groupKey = ap_->authenticator()->groupKey();
    const unsigned eapolIn = ap_->linkCounters().eapolIn;
    const air::Bytes notice = patterned(120, 0x77);
    link.broadcastFromWire(notice);
    link.run(50);
    EXPECT_TRUE(samePayloads(receivedPayloads(), {notice}));
    std::vector<air::Bytes> sent;
    for (unsigned i = 0; i < 40; ++i) {
        sent.push_back(patterned(80 + i, static_cast<uint8_t>(i)));
        EXPECT_EQ(link.send(sent.back()), NDIS_STATUS_SUCCESS);
        link.sendFromWire(sent.back());
        if (i == 10)
            ap_->authenticator()->rekeyGroup();
        link.run(10);
    }
    link.run(100);
    EXPECT_TRUE(samePayloads(wirePayloads(), sent));
    EXPECT_TRUE(samePayloads(receivedPayloads(), sent));
    EXPECT_NE(ap_->authenticator()->groupKey(), groupKey);
    EXPECT_EQ(ap_->linkCounters().eapolIn, eapolIn + 1);
    EXPECT_EQ(link.supplicant().supplicant()->group().key, ap_->authenticator()->groupKey());

    // The handshake before the keys went in the clear; the rekey did not.
    EXPECT_EQ(clearEapol(fromStation(keyed)) + clearEapol(toStation(keyed)), 0u);
    const auto handshake = air::air().framesBetween(0, keyed, [&](const AirFrame& f) {
        return f.bytes.size() > 24 && (f.bytes[0] & air::fc::typeMask) == air::fc::typeData;
    });
    EXPECT_EQ(clearEapol(std::vector<const AirFrame*>(handshake.begin(), handshake.end())), 4u);

    link.broadcastFromWire(notice);
    link.run(50);
    EXPECT_TRUE(samePayloads(receivedPayloads(), {notice}));
    EXPECT_EQ(ap_->linkCounters().decryptFailures + ap_->linkCounters().refused, 0u);
}

// The send handler completes every packet: one longer than an Ethernet frame is
// refused and counted, and with no link nothing goes on the air.
TEST_F(Data, FramesThatMayNotGoStillComplete)
{
    ap_ = &air::addAccessPoint({.ssid = "home", .security = air::Security::Wpa2Psk});
    adapter_ = &bringUp();
    ASSERT_EQ(adapter_->status, NDIS_STATUS_SUCCESS);
    ASSERT_EQ(host.bindProtocol(*adapter_), NDIS_STATUS_SUCCESS);
    const auto address = permanentAddress(*adapter_);
    std::copy_n(address.begin(), own_.size(), own_.begin());
    link_ = std::make_unique<SecureLink>(host, *adapter_, *ap_, own_);
    const auto stationFrames = [&] {
        return air::air()
            .framesBetween(0, zelsim::now() + 1,
                           [&](const AirFrame& f) {
                               const auto h = air::parseHeader(f.bytes);
                               return h && h->type == air::fc::typeData && h->hasAddr2 && h->addr2 == own_;
                           })
            .size();
    };

    EXPECT_EQ(link_->send(patterned(200, 1)), NDIS_STATUS_SUCCESS);
    link_->run(100);
    EXPECT_EQ(stationFrames(), 0u);

    ASSERT_TRUE(link_->joinAndWait());
    const uint32_t oversize = context().buffers.oversizeDrops;
    const size_t before = stationFrames();
    EXPECT_EQ(link_->send(patterned(maxPayload + 1, 2)), NDIS_STATUS_SUCCESS);
    link_->run(100);
    EXPECT_EQ(context().buffers.oversizeDrops, oversize + 1);
    EXPECT_EQ(stationFrames(), before);
    EXPECT_TRUE(wirePayloads().empty());

    EXPECT_EQ(link_->send(patterned(maxPayload, 3)), NDIS_STATUS_SUCCESS);
    link_->run(100);
    EXPECT_TRUE(samePayloads(wirePayloads(), {patterned(maxPayload, 3)}));
}

} // namespace
