// Connects through NDIS as the operating system's wireless configuration does,
// to the bench's access points: open and shared-key networks, refusals, an
// access point that throws the station out, and the PHY mode a join takes from
// the channel. The capture of every run dissects cleanly, and the one of a whole
// connect shows the exchange in order.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

#include "sim/air/access_point.h"
#include "sim/host/wireless_config.h"
#include "system_bench.h"
#include "tests/sim/air/dissect.h"

namespace {

using namespace systest;
namespace air = zelsim::air;
using zelsim::ConnectResult;
using zelsim::ConnectStep;
using zelsim::NetworkProfile;

constexpr NDIS_OID networkTypeInUse = 0x0D010204;
// NDIS_802_11_NETWORK_TYPE.
constexpr uint32_t networkDs = 1;
constexpr uint32_t networkOfdm5 = 2;
constexpr uint32_t networkOfdm24 = 3;

constexpr uint8_t elementRates = 1;
constexpr uint8_t elementExtendedRates = 50;
constexpr uint8_t elementHtCapabilities = 45;
// HT capability information: the 20/40 MHz channel width bit.
constexpr uint16_t htCap40MHz = 0x0002;

const air::Mac otherBssid{0x02, 0x00, 0x00, 0x00, 0x00, 0x02};

// The elements of a (re)association request, by id.
std::vector<std::pair<uint8_t, std::vector<uint8_t>>> elementsOf(const std::vector<uint8_t>& bytes)
{
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> out;
    for (size_t at = 0; at + 2 <= bytes.size() && at + 2 + bytes[at + 1] <= bytes.size(); at += 2 + bytes[at + 1])
        out.emplace_back(bytes[at], std::vector<uint8_t>(bytes.begin() + at + 2, bytes.begin() + at + 2 + bytes[at + 1]));
    return out;
}

const std::vector<uint8_t>* element(const std::vector<std::pair<uint8_t, std::vector<uint8_t>>>& elements, uint8_t id)
{
    for (const auto& [eid, body] : elements)
        if (eid == id)
            return &body;
    return nullptr;
}

class Connect : public SystemTest {
protected:
    void SetUp() override
    {
        SystemTest::SetUp();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info->name();
        std::replace(name.begin(), name.end(), '/', '-');
        capturePath_ = std::filesystem::temp_directory_path() /
                       ("zelsim-" + name + "-" + std::to_string(::getpid()) + ".pcap");
        ASSERT_TRUE(air::air().capture(capturePath_));
    }

    // A test that stops early still halts its adapter, so that the next one
    // starts on an empty bench.
    void TearDown() override
    {
        if (adapter_ != nullptr && !adapter_->halted)
            host.halt(*adapter_);
        air::air().closeCapture();
        if (const auto dissection = air::dissect(capturePath_))
            for (const std::string& finding : dissection->findings)
                ADD_FAILURE() << "capture: " << finding;
        std::filesystem::remove(capturePath_);
        SystemTest::TearDown();
    }

    Host::Adapter& bringUpDualBand()
    {
        EXPECT_EQ(host.driverEntry(), STATUS_SUCCESS);
        zelsim::adapter(0).registers().setEeprom(
            zelsim::EepromBuilder{}
                .macAddress(boardAddress(0))
                .bands(zelsim::eeprom1::bands2GHz | zelsim::eeprom1::bands5GHz)
                .words());
        adapter_ = &host.initialize({NdisMedium802_3}, 0);
        return *adapter_;
    }

    Host::Adapter& bringUpOne()
    {
        adapter_ = &bringUp();
        return *adapter_;
    }

    air::Mac station() { return zelsim::adapter(0).stationAddress(); }

    size_t indications(Host::Adapter& adapter, NDIS_STATUS status, size_t from = 0)
    {
        const auto& all = adapter.miniport->statuses;
        return static_cast<size_t>(
            std::count_if(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end(),
                          [&](const zelsim::StatusIndication& s) { return s.status == status; }));
    }

    bool waitFor(Host::Adapter& adapter, NDIS_STATUS status, size_t from, int64_t limitMs)
    {
        return zelsim::runUntil([&] { return indications(adapter, status, from) > 0; }, limitMs * zelsim::ticksPerMs);
    }

    const air::Peer* peerOf(const air::AccessPoint& ap)
    {
        const auto it = ap.peers().find(station());
        return it == ap.peers().end() ? nullptr : &it->second;
    }

    // Management frames the station sent, of one subtype, to `to`.
    size_t sentTo(air::Subtype subtype, const air::Mac& to)
    {
        size_t n = 0;
        for (const air::AirFrame& f : air::air().frames()) {
            const auto h = air::parseHeader(f.bytes);
            n += h && air::isManagement(*h, subtype) && h->hasAddr2 && h->addr2 == station() && h->addr1 == to;
        }
        return n;
    }

    std::string capturePath_;
    Host::Adapter* adapter_ = nullptr;
};

// The whole open connect and its end, as a user sees it: the station is told of
// the link, reads the BSS back, leaves with a deauthentication, and the capture
// shows every exchange in order with the station's elements.
TEST_F(Connect, OpenNetworkConnectsAndDisconnects)
{
    air::AccessPoint& ap =
        air::addAccessPoint({.ssid = "cafe", .channel = {2412}, .ht = true, .wmm = true, .signal = -60});
    Host::Adapter& adapter = bringUpOne();
    ASSERT_EQ(adapter.status, NDIS_STATUS_SUCCESS);

    const ConnectResult r = zelsim::connectThroughNdis(host, adapter, {.ssid = "cafe"});
    ASSERT_EQ(r.refusedOid, 0u) << std::hex << r.refusedStatus;
    ASSERT_TRUE(r.connected);
    EXPECT_EQ(r.bssid, ap.bssid());
    EXPECT_EQ(r.ssid, "cafe");
    EXPECT_GT(r.linkSpeed, 0u);
    ASSERT_NE(r.step(ConnectStep::Kind::Authentication), nullptr);
    ASSERT_NE(r.step(ConnectStep::Kind::Association), nullptr);
    EXPECT_EQ(r.step(ConnectStep::Kind::Authentication)->status, air::status::success);
    EXPECT_EQ(r.step(ConnectStep::Kind::Association)->status, air::status::success);
    ASSERT_NE(peerOf(ap), nullptr);
    EXPECT_EQ(peerOf(ap)->state, air::PeerState::Associated);
    EXPECT_NE(peerOf(ap)->aid, 0u);
    EXPECT_EQ(queryU32(adapter, networkTypeInUse), networkOfdm24);

    const size_t connected = adapter.miniport->statuses.size();
    zelsim::advanceMs(2'000);
    EXPECT_EQ(indications(adapter, NDIS_STATUS_MEDIA_DISCONNECT, connected), 0u) << "the link dropped while idle";
    // The background scan finds the same BSS in the same mode: no leave and rejoin.
    EXPECT_EQ(sentTo(air::Subtype::Deauthentication, ap.bssid()), 0u);
    EXPECT_EQ(peerOf(ap)->assocRequests, 1u);
    const size_t before = adapter.miniport->statuses.size();
    EXPECT_EQ(zelsim::disconnectThroughNdis(host, adapter), NDIS_STATUS_SUCCESS);
    EXPECT_TRUE(waitFor(adapter, NDIS_STATUS_MEDIA_DISCONNECT, before, 1'000));
    zelsim::advanceMs(100);
    EXPECT_EQ(peerOf(ap)->state, air::PeerState::Unauthenticated) << "the access point heard no deauthentication";
    host.halt(adapter);

    air::air().closeCapture();
    const auto rows = air::frameFields(capturePath_, {"wlan.fc.type_subtype", "wlan.ta", "wlan.fixed.auth_seq",
                                                      "wlan.fixed.status_code", "wlan.tag.number", "wlan.wfa.ie.type"});
    if (!rows)
        GTEST_SKIP() << "tshark is not installed: the exchange was not judged";
    ASSERT_FALSE(rows->empty());
    // The order of the exchange, by the first frame of each kind in it.
    struct Expected {
        unsigned subtype;
        const char* name;
        bool fromStation;
        unsigned authSequence; // 0: any
    };
    const Expected order[] = {
        {0x04, "Probe Request", true, 0},       {0x05, "Probe Response", false, 0},
        {0x0b, "Authentication 1", true, 1},  {0x0b, "Authentication 2", false, 2},
        {0x00, "Association Request", true, 0}, {0x01, "Association Response", false, 0},
        {0x0c, "Deauthentication", true, 0},
    };
    const std::string own = air::macText(station());
    size_t at = 0;
    for (const Expected& e : order) {
        bool found = false;
        for (; at < rows->size() && !found; ++at) {
            const auto& row = (*rows)[at];
            if (row[0].empty() || std::stoul(row[0], nullptr, 0) != e.subtype || (row[1] == own) != e.fromStation)
                continue;
            if (e.authSequence != 0 && (row[2].empty() || std::stoul(row[2], nullptr, 0) != e.authSequence))
                continue;
            found = true;
            if (e.subtype == 0x01) {
                EXPECT_EQ(row[3].empty() ? ~0ul : std::stoul(row[3], nullptr, 0), 0ul) << "association status";
            }
            if (e.subtype == 0x00) {
                const std::string tags = "," + row[4] + ",";
                EXPECT_NE(tags.find(",1,"), std::string::npos) << "no Supported Rates: " << row[4];
                EXPECT_NE(tags.find(",45,"), std::string::npos) << "no HT Capabilities: " << row[4];
                EXPECT_NE(tags.find(",221,"), std::string::npos) << "no vendor element: " << row[4];
                EXPECT_NE(("," + row[5] + ",").find(",0x02,"), std::string::npos) << "no WMM element: " << row[5];
            }
        }
        EXPECT_TRUE(found) << e.name << " is missing or out of order";
    }
}

// The older family's 2.4 GHz board connects to an open network and leaves it as
// the qn3300 board does.
TEST_F(Connect, TheOlderBoardConnectsAndLeaves)
{
    const OnBoard older{zelsim::Board::Older};
    air::AccessPoint& ap = air::addAccessPoint({.ssid = "cafe", .channel = {2412}, .signal = -60});
    Host::Adapter& adapter = bringUpOne();
    ASSERT_EQ(adapter.status, NDIS_STATUS_SUCCESS);

    const ConnectResult r = zelsim::connectThroughNdis(host, adapter, {.ssid = "cafe"});
    ASSERT_EQ(r.refusedOid, 0u) << std::hex << r.refusedStatus;
    ASSERT_TRUE(r.connected);
    EXPECT_EQ(r.bssid, ap.bssid());
    ASSERT_NE(peerOf(ap), nullptr);
    EXPECT_EQ(peerOf(ap)->state, air::PeerState::Associated);
    EXPECT_EQ(queryU32(adapter, networkTypeInUse), networkOfdm24);

    const size_t before = adapter.miniport->statuses.size();
    EXPECT_EQ(zelsim::disconnectThroughNdis(host, adapter), NDIS_STATUS_SUCCESS);
    EXPECT_TRUE(waitFor(adapter, NDIS_STATUS_MEDIA_DISCONNECT, before, 1'000));
    host.halt(adapter);
    EXPECT_TRUE(lastCommandTransferIsTerminator(0));
}

// Shared Key: the station answers the challenge in a protected third frame, the
// access point finds it matches and the station associates.
TEST_F(Connect, SharedKeyAnswersTheChallengeWithTheStaticWepKey)
{
    const std::vector<uint8_t> key{0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98, 0xa9, 0xba, 0xcb, 0xdc};
    air::AccessPoint& ap = air::addAccessPoint({.ssid = "wep",
                                                .channel = {2437},
                                                .security = air::Security::Wep,
                                                .openSystem = false,
                                                .sharedKey = true,
                                                .wepKeys = {key}});
    Host::Adapter& adapter = bringUpOne();
    ASSERT_EQ(adapter.status, NDIS_STATUS_SUCCESS);

    const ConnectResult r =
        zelsim::connectThroughNdis(host, adapter, {.ssid = "wep", .sharedKey = true, .wepKey = key});
    ASSERT_EQ(r.refusedOid, 0u) << std::hex << r.refusedStatus;
    ASSERT_TRUE(r.connected);
    const air::Peer* peer = peerOf(ap);
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(peer->algorithm, 1u);
    EXPECT_EQ(peer->state, air::PeerState::Associated);

    // Transaction 3 went protected, and transaction 4 said the challenge matched.
    bool thirdProtected = false;
    std::optional<uint16_t> fourthStatus;
    for (const air::AirFrame& f : air::air().frames()) {
        const auto h = air::parseHeader(f.bytes);
        if (!h || !air::isManagement(*h, air::Subtype::Authentication))
            continue;
        if (h->addr2 == station() && (h->flags & air::fc::protectedFrame))
            thirdProtected = true;
        const auto body = std::span<const uint8_t>{f.bytes}.subspan(air::managementHeaderSize);
        if (h->addr1 == station() && body.size() >= 6 && body[2] == 4)
            fourthStatus = static_cast<uint16_t>(body[4] | body[5] << 8);
    }
    EXPECT_TRUE(thirdProtected);
    EXPECT_EQ(fourthStatus, std::optional<uint16_t>{air::status::success});
    host.halt(adapter);
}

// The strongest BSS refuses the association: the station reads the status, does
// not try it again at once, and associates with the other BSS of the SSID.
TEST_F(Connect, ARefusedAssociationMovesOnToTheNextCandidate)
{
    air::AccessPoint& strong = air::addAccessPoint({.ssid = "zel", .channel = {2412}, .signal = -40});
    air::AccessPoint& weak =
        air::addAccessPoint({.bssid = otherBssid, .ssid = "zel", .channel = {2462}, .signal = -70});
    strong.script().assocStatus = air::status::noAidLeft;
    Host::Adapter& adapter = bringUpOne();
    ASSERT_EQ(adapter.status, NDIS_STATUS_SUCCESS);

    const ConnectResult r = zelsim::connectThroughNdis(host, adapter, {.ssid = "zel"});
    ASSERT_TRUE(r.connected);
    EXPECT_EQ(r.bssid, weak.bssid());
    ASSERT_NE(r.step(ConnectStep::Kind::Association), nullptr);
    EXPECT_EQ(r.step(ConnectStep::Kind::Association)->status, air::status::noAidLeft);
    ASSERT_NE(peerOf(strong), nullptr);
    EXPECT_GE(peerOf(strong)->assocRequests, 1u);
    // Penalised: every request to the refusing BSS came before the station turned
    // to the other one.
    int64_t lastToStrong = 0;
    int64_t firstToWeak = INT64_MAX;
    for (const air::AirFrame& f : air::air().frames()) {
        const auto h = air::parseHeader(f.bytes);
        if (!h || h->type != air::fc::typeManagement || !h->hasAddr2 || h->addr2 != station())
            continue;
        if (h->addr1 == strong.bssid() && h->subtype != static_cast<uint8_t>(air::Subtype::ProbeRequest))
            lastToStrong = std::max(lastToStrong, f.start);
        if (h->addr1 == weak.bssid())
            firstToWeak = std::min(firstToWeak, f.start);
    }
    EXPECT_LT(lastToStrong, firstToWeak);
    EXPECT_EQ(peerOf(weak)->state, air::PeerState::Associated);
    host.halt(adapter);
}

// The access point deauthenticates the station for inactivity. The station keeps
// the BSS and connects to it again; the OS hears of the loss only once the link
// watch runs down, so an outage that short never reaches it. When the access
// point will not take the station back, the disconnection follows the watch.
TEST_F(Connect, DeauthenticatedByTheAccessPointReconnectsBeforeTheOsHears)
{
    air::AccessPoint& ap = air::addAccessPoint({.ssid = "cafe", .channel = {2412}});
    Host::Adapter& adapter = bringUpOne();
    ASSERT_EQ(adapter.status, NDIS_STATUS_SUCCESS);
    ASSERT_TRUE(zelsim::connectThroughNdis(host, adapter, {.ssid = "cafe"}).connected);

    const size_t before = adapter.miniport->statuses.size();
    const air::Mac own = station();
    ap.at(zelsim::now() + 100 * zelsim::ticksPerMs,
          [own](air::AccessPoint& a) { a.deauthenticate(own, air::reason::inactivity); });
    ASSERT_TRUE(waitFor(adapter, NDIS_STATUS_MEDIA_CONNECT, before, 5'000)) << "the station did not come back";
    EXPECT_EQ(peerOf(ap)->state, air::PeerState::Associated);
    EXPECT_EQ(peerOf(ap)->assocRequests, 2u);
    // Well past the link watch: the OS was never told of a lost link.
    zelsim::advanceMs(12'000);
    EXPECT_EQ(indications(adapter, NDIS_STATUS_MEDIA_DISCONNECT, before), 0u);
    EXPECT_EQ(peerOf(ap)->state, air::PeerState::Associated);

    const size_t back = adapter.miniport->statuses.size();
    const int64_t thrownOut = zelsim::now() + 100 * zelsim::ticksPerMs;
    ap.at(thrownOut, [own](air::AccessPoint& a) {
        a.script().ignoreAuth = true;
        a.deauthenticate(own, air::reason::inactivity);
    });
    ASSERT_TRUE(waitFor(adapter, NDIS_STATUS_MEDIA_DISCONNECT, back, 15'000));
    const double heardMs = static_cast<double>(zelsim::now() - thrownOut) / zelsim::ticksPerMs;
    EXPECT_GE(heardMs, 9'000.0) << "the loss was reported before the link watch ran down";
    EXPECT_LE(heardMs, 11'000.0);
    EXPECT_EQ(indications(adapter, NDIS_STATUS_MEDIA_CONNECT, back), 0u);
    host.halt(adapter);
}

// The PHY mode a join takes from the BSS and the channel: what the station tunes,
// the network type it reports, and what its association request offers.
struct PhyCase {
    air::AccessPointConfig ap;
    uint32_t networkType;
    uint8_t width;
    bool ht;
};

class ConnectPhy : public Connect, public ::testing::WithParamInterface<PhyCase> {};

void PrintTo(const PhyCase& c, std::ostream* os) { *os << c.ap.ssid; }

TEST_P(ConnectPhy, TheJoinTakesThePhyModeOfTheChannel)
{
    const PhyCase& c = GetParam();
    air::AccessPoint& ap = air::addAccessPoint(c.ap);
    Host::Adapter& adapter = bringUpDualBand();
    ASSERT_EQ(adapter.status, NDIS_STATUS_SUCCESS);
    const ConnectResult r = zelsim::connectThroughNdis(host, adapter, {.ssid = c.ap.ssid});
    ASSERT_TRUE(r.connected);
    const auto tuned = zelsim::adapter(0).tunedChannel();
    ASSERT_TRUE(tuned.has_value());
    EXPECT_EQ(tuned->width, c.width);
    EXPECT_TRUE(air::receives(*tuned, c.ap.channel));
    EXPECT_EQ(queryU32(adapter, networkTypeInUse), c.networkType);

    const air::Peer* peer = peerOf(ap);
    ASSERT_NE(peer, nullptr);
    const auto elements = elementsOf(peer->requestElements);
    const auto* ht = element(elements, elementHtCapabilities);
    EXPECT_EQ(ht != nullptr, c.ht);
    if (ht != nullptr && ht->size() >= 2) {
        EXPECT_EQ((ht->at(0) & htCap40MHz) != 0, c.width == air::width40);
    }
    if (c.networkType == networkDs) {
        EXPECT_EQ(element(elements, elementExtendedRates), nullptr);
        const auto* rates = element(elements, elementRates);
        ASSERT_NE(rates, nullptr);
        for (uint8_t rate : *rates)
            EXPECT_LE(rate & 0x7f, 22) << "an OFDM rate offered to an 11b BSS";
    }
    host.halt(adapter);
}

INSTANTIATE_TEST_SUITE_P(
    Bss, ConnectPhy,
    ::testing::Values(
        PhyCase{{.ssid = "wide", .channel = {5180, air::width40, true}, .ht = true, .streams = 2, .wmm = true},
                networkOfdm5, air::width40, true},
        PhyCase{{.ssid = "old", .channel = {2437}, .rates = {0x82, 0x84, 0x0b, 0x16}}, networkDs, air::width20,
                false}),
    [](const auto& info) { return info.param.networkType == networkDs ? std::string("Dsss11b") : "Ht40Na"; });

// Connect latency on the bench: from the SSID set to media-connect, against the
// waits the connect is made of: on each channel of the connect scan the dwell the
// scan keeps (50 ms once a Probe Response came, else its 105 ms timer), then each
// exchange of the join, the authentication and the association from the request
// to the end of its answer.
TEST_F(Connect, LatencyIsTheSumOfItsWaits)
{
    constexpr int64_t answeredDwellMs = 50;
    constexpr int64_t silentDwellMs = 105;
    air::addAccessPoint({.ssid = "cafe", .channel = {2412}});
    Host::Adapter& adapter = bringUpOne();
    ASSERT_EQ(adapter.status, NDIS_STATUS_SUCCESS);
    const size_t tuningsBefore = zelsim::adapter(0).tunings().size();
    const ConnectResult r = zelsim::connectThroughNdis(host, adapter, {.ssid = "cafe"});
    ASSERT_TRUE(r.connected);
    const ConnectStep* done = r.step(ConnectStep::Kind::Connected);
    ASSERT_NE(done, nullptr);
    const air::Mac own = station();
    const auto heardOn = [&](const air::Channel& channel, int64_t from, int64_t to) {
        return !air::air()
                    .framesBetween(from, to,
                                   [&](const air::AirFrame& f) {
                                       const auto h = air::parseHeader(f.bytes);
                                       return h && air::isManagement(*h, air::Subtype::ProbeResponse) &&
                                              h->addr1 == own && air::receives(channel, f.channel);
                                   })
                    .empty();
    };

    // The exchanges: each request of the station to its access point, from the
    // request to the end of the answer it got. The scan's probes go to everyone.
    int64_t exchanges = 0;
    int64_t firstRequest = done->at;
    const auto frames = air::air().framesBetween(r.requested, done->at);
    for (size_t i = 0; i < frames.size(); ++i) {
        const auto h = air::parseHeader(frames[i]->bytes);
        if (!h || h->type != air::fc::typeManagement || !h->hasAddr2 || h->addr2 != own || h->addr1 != r.bssid)
            continue;
        firstRequest = std::min(firstRequest, frames[i]->start);
        const auto subtype = static_cast<air::Subtype>(h->subtype);
        const air::Subtype answer = subtype == air::Subtype::ProbeRequest         ? air::Subtype::ProbeResponse
                                    : subtype == air::Subtype::AssociationRequest ? air::Subtype::AssociationResponse
                                                                                  : subtype;
        for (size_t k = i + 1; k < frames.size(); ++k) {
            const auto a = air::parseHeader(frames[k]->bytes);
            if (a && air::isManagement(*a, answer) && a->addr1 == own) {
                exchanges += frames[k]->end - frames[i]->start;
                break;
            }
        }
    }
    // The scan: every channel visit before the first of those requests, the first
    // on the channel the radio was on when the SSID came. A visit that runs into
    // the join is a dwell only when the scan heard its answer there first.
    struct Visit {
        air::Channel channel;
        int64_t from;
        int64_t to;
    };
    std::vector<Visit> scanVisits;
    const auto& tunings = zelsim::adapter(0).tunings();
    std::optional<air::Channel> on = tuningsBefore > 0 ? tunings[tuningsBefore - 1].channel : std::nullopt;
    int64_t since = r.requested;
    for (size_t i = tuningsBefore; i <= tunings.size() && since < firstRequest; ++i) {
        const int64_t until = std::min(i < tunings.size() ? tunings[i].at : done->at, firstRequest);
        if (on)
            scanVisits.push_back({*on, since, until});
        if (i < tunings.size()) {
            on = tunings[i].channel;
            since = tunings[i].at;
        }
    }
    int64_t dwells = 0;
    unsigned visits = 0;
    for (const Visit& v : scanVisits) {
        const bool answered = heardOn(v.channel, v.from, v.to);
        if (v.to == firstRequest && !answered)
            continue;
        ++visits;
        dwells += (answered ? answeredDwellMs : silentDwellMs) * zelsim::ticksPerMs;
    }
    const int64_t measured = done->at - r.requested;
    const int64_t waits = dwells + exchanges;
    const auto ms = [](int64_t ticks) { return static_cast<double>(ticks) / zelsim::ticksPerMs; };
    const double ratio = static_cast<double>(measured) / static_cast<double>(waits);
    std::printf("connect latency: %.2f ms from the SSID to media-connect against %.2f ms of waits "
                "(%u scan dwells %.2f ms, exchanges %.2f ms): ratio %.3f\n",
                ms(measured), ms(waits), visits, ms(dwells), ms(exchanges), ratio);
    EXPECT_GE(ratio, 1.0);
    EXPECT_LE(ratio, 1.05);
    host.halt(adapter);
}

} // namespace
