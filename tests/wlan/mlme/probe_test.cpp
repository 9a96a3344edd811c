// Probe Requests the station sends, and the Probe Responses of a BSS it started.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "base/byte_writer.h"
#include "ndis/adapter.h"
#include "ndis/os/buffer_pool.h"
#include "ndis/os/nbuf.h"
#include "security/ccx/ccx.h"
#include "tests/wlan/scan/scan_double.h"
#include "wlan/elements/info_element.h"
#include "wlan/mlme/mlme.h"
#include "wlan/mlme/probe.h"
#include "wlan/node/sib.h"
#include "wlan/rates/bss_context.h"
#include "wlan/rates/rate_tables.h"
#include "wlan/scan/bss_descr.h"

namespace zel {

namespace test {
namespace {
std::vector<Bytes> sent;
}
} // namespace test

int osNbufAlloc(WLAN_DEV_INFO&, uint32_t length, NBUF_DESC*& out)
{
    out = new NBUF_DESC{};
    out->data = new uint8_t[length]{};
    nbuf::setSingle(*out, length);
    return 0;
}
void osNbufFree(WLAN_DEV_INFO&, NBUF_DESC* frame)
{
    delete[] frame->data;
    delete frame;
}
void wlanMgtHeaderBuild(WLAN_DEV_INFO&, uint8_t* header, dot11::ManagementSubtype subtype, const uint8_t* destination)
{
    std::memset(header, 0, dot11::managementHeaderLength);
    header[0] = dot11::frameControl0(subtype);
    std::memcpy(header + dot11::address1Offset, destination, dot11::addressLength);
}
NBUF_DESC* wlanMgtFrameAlloc(WLAN_DEV_INFO& adapter, uint32_t room, dot11::ManagementSubtype subtype,
                             const uint8_t* destination, const uint8_t* address2, const uint8_t* address3)
{
    NBUF_DESC* frame = nullptr;
    if (osNbufAlloc(adapter, room, frame) != 0 || frame == nullptr)
        return nullptr;
    std::memset(frame->data, 0, room);
    wlanMgtHeaderBuild(adapter, frame->data, subtype, destination);
    std::memcpy(frame->data + dot11::address2Offset, address2, dot11::addressLength);
    std::memcpy(frame->data + dot11::address3Offset, address3, dot11::addressLength);
    return frame;
}
Status wlanMgtFrameSend(WLAN_DEV_INFO& adapter, NBUF_DESC* frame, SIB*, BSS_CONTEXT*, SIB*, uint32_t)
{
    test::sent.emplace_back(frame->data, frame->data + nbuf::segLen(*frame));
    osNbufFree(adapter, frame);
    return Status::Done;
}
uint32_t ccxIeSpaceGet(WLAN_DEV_INFO&, uint32_t) { return 0; }
void ccxRequestIeBuild(WLAN_DEV_INFO&, ByteWriter&, uint32_t) {}

namespace test {
namespace {

constexpr uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr uint8_t peer[6] = {0x02, 0, 0, 0, 0, 0x99};
constexpr uint8_t ours[6] = {0x02, 0, 0, 0, 0, 0x01};

class Probe : public ::testing::Test {
protected:
    void SetUp() override
    {
        sent.clear();
        WLAN_DEV_INFO& a = adapter();
        a.pOwnSib = own.get();
        a.vportBaseBss = &bss;
        a.activeConfig.pCurChannel = &channel;
        a.activeConfig.pHomeChannel = &channel;
        std::memcpy(a.activeConfig.macAddr, ours, 6);
        const uint8_t rates[] = {0x82, 0x84, 0x8B, 0x96, 0x0C, 0x12, 0x18, 0x24, 0x30, 0x48, 0x60, 0x6C};
        bss.rateSet.count = sizeof rates;
        std::memcpy(bss.rateSet.rates, rates, sizeof rates);
        std::memcpy(bss.bssid, ours, 6);
        current->type = BssType::Infrastructure;
        current->ssid = {0, 4, {'h', 'o', 'm', 'e'}};
        current->beaconInterval = 100;
        world.current = current.get();
        own->flags.set(NodeFlag::PeerNode);  // the station is the access point
        own->peerRole = 1;
        ASSERT_EQ(wlanRateTablesCreate(a), Status::Done);
    }
    void TearDown() override { wlanRateTablesFree(adapter()); }
    WLAN_DEV_INFO& adapter() { return rig->adapter; }

    // A Probe Request from `from` with the given elements, received.
    void receive(const uint8_t* from, const Bytes& ies)
    {
        Bytes frame = {0x40, 0, 0, 0};
        frame.insert(frame.end(), broadcast, broadcast + 6);
        frame.insert(frame.end(), from, from + 6);
        frame.insert(frame.end(), broadcast, broadcast + 6);
        frame.insert(frame.end(), {0, 0});
        frame.insert(frame.end(), ies.begin(), ies.end());
        wlanRecvProbeRequest(adapter(), &bss, frame.data(), frame.size());
    }
    // The element `id` of the last frame sent, or empty; `from` is the body offset.
    Bytes elementOf(uint8_t id, size_t from = 36) const
    {
        const Bytes& f = sent.back();
        for (size_t p = from; p + 2 <= f.size(); p += 2 + f[p + 1])
            if (f[p] == id)
                return Bytes(f.begin() + p, f.begin() + p + 2 + f[p + 1]);
        return {};
    }

    std::unique_ptr<TablesAdapter> rig = std::make_unique<TablesAdapter>();
    std::unique_ptr<SIB> own = std::make_unique<SIB>();
    std::unique_ptr<BSSDESCR> current = std::make_unique<BSSDESCR>();
    BSS_CONTEXT bss{};
    WLAN_CHANNEL channel{.frequency = 2437, .flags = chan::Mode11g};
    const Bytes gRates = join({element(1, {0x82, 0x84, 0x8B, 0x96, 0x0C, 0x12, 0x18, 0x24}),
                               element(50, {0x30, 0x48, 0x60, 0x6C})});
};

TEST_F(Probe, ARequestGoesOutWithTheSsidAndTheRates)
{
    const uint8_t ssid[] = {0, 4, 'h', 'o', 'm', 'e'};
    ASSERT_EQ(wlanSendProbeRequest(adapter(), broadcast, ssid), Status::Done);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][0], 0x40);
    EXPECT_EQ(0, std::memcmp(sent[0].data() + 10, ours, 6));
    EXPECT_EQ(elementOf(0, 24), (Bytes{0, 4, 'h', 'o', 'm', 'e'}));
    EXPECT_EQ(elementOf(1, 24).size(), 2u + 8u);
    EXPECT_EQ(elementOf(50, 24).size(), 2u + 4u);
}

TEST_F(Probe, AUserListStartingOnAQzChannelSendsNothing)
{
    WLAN_CHANNEL qz{.frequency = 2437, .flags = chan::Mode11g | ChanFlag::Qz};
    WLAN_CHANNEL_LIST list{.count = 1, .channels = &qz, .capacity = 1};
    adapter().activeConfig.pClist = &list;
    adapter().activeConfig.clistParsed = 1;
    const uint8_t any[] = {0, 0};
    EXPECT_EQ(wlanSendProbeRequest(adapter(), broadcast, any), Status::Done);
    EXPECT_TRUE(sent.empty());
}

TEST_F(Probe, OnlyRequestsForTheBssOrAnyBssFromAStationAreAnswered)
{
    receive(peer, join({ssid("home"), gRates}));
    receive(peer, join({element(0, {}), gRates}));
    receive(peer, join({ssid("work"), gRates}));
    const uint8_t group[6] = {0x03, 0, 0, 0, 0, 1};
    receive(group, join({element(0, {}), gRates}));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0][0], 0x50);
    EXPECT_EQ(0, std::memcmp(sent[0].data() + 4, peer, 6));
    EXPECT_EQ(0, std::memcmp(sent[0].data() + 16, ours, 6));
    // Not the access point of a BSS of its own: no answer.
    own->flags.clear(NodeFlag::PeerNode);
    receive(peer, join({ssid("home"), gRates}));
    EXPECT_EQ(sent.size(), 2u);
}

TEST_F(Probe, AnElevenBRequesterGetsNoExtendedRatesAndAtMostEight)
{
    adapter().activeConfig.gdraft5 = 1;
    receive(peer, join({element(0, {}), element(1, {0x82, 0x84, 0x8B, 0x96})}));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(elementOf(50).empty());
    EXPECT_EQ(elementOf(1).size(), 2u + 8u);  // of the BSS's twelve
    adapter().activeConfig.gdraft5 = 0;
    receive(peer, join({element(0, {}), gRates}));
    EXPECT_FALSE(elementOf(50).empty());
    receive(peer, join({element(0, {}), element(1, {0x82, 0x84, 0x8B, 0x96})}));
    EXPECT_TRUE(elementOf(50).empty());
}

TEST_F(Probe, TheRsnElementGoesOutOnlyWithWpa2Enabled)
{
    const uint8_t rsn[] = {48, 18, 1, 0, 0x00, 0x0F, 0xAC, 4, 1, 0, 0x00, 0x0F, 0xAC, 4, 1, 0, 0x00, 0x0F, 0xAC, 2};
    std::memcpy(current->rsn, rsn, sizeof rsn);
    receive(peer, join({element(0, {}), gRates}));
    EXPECT_TRUE(elementOf(48).empty());
    adapter().activeConfig.wpa2Enabled = 1;
    receive(peer, join({element(0, {}), gRates}));
    EXPECT_EQ(elementOf(48).size(), sizeof rsn);
}

} // namespace
} // namespace test
} // namespace zel
