// What the station puts on the air through its transmit path, judged by the
// air's own reading of the frames and by tshark where it is installed.

#include <algorithm>
#include <filesystem>

#include "sim/air/access_point.h"
#include "sim/host/bss_list.h"
#include "system_bench.h"
#include "tests/sim/air/dissect.h"
#include "ndis/adapter.h"
#include "ndis/indication.h"
#include "wlan/power/power.h"
#include "wlan/node/sib.h"
#include "wlan/rates/bss_context.h"
#include "wlan/scan/bss_descr.h"

namespace {

using namespace systest;
using zelsim::air::AirFrame;
using zelsim::air::Subtype;

class Transmit : public SystemTest {
protected:
    void SetUp() override
    {
        SystemTest::SetUp();
        capturePath_ = std::filesystem::temp_directory_path() /
                       ("zelsim-transmit-" + std::to_string(::getpid()) + ".pcap");
        ASSERT_TRUE(zelsim::air::air().capture(capturePath_));
    }

    void TearDown() override
    {
        zelsim::air::air().closeCapture();
        if (const auto dissection = judgeCapture_ ? zelsim::air::dissect(capturePath_) : std::nullopt)
            for (const std::string& finding : dissection->findings)
                ADD_FAILURE() << "capture: " << finding;
        std::filesystem::remove(capturePath_);
        SystemTest::TearDown();
    }

    // The station's own frames of one management subtype.
    std::vector<const AirFrame*> sentByStation(Subtype subtype)
    {
        const auto own = zelsim::adapter(0).stationAddress();
        return zelsim::air::air().framesBetween(0, zelsim::now() + 1, [&](const AirFrame& f) {
            const auto h = zelsim::air::parseHeader(f.bytes);
            return h && h->hasAddr2 && h->addr2 == own && zelsim::air::isManagement(*h, subtype);
        });
    }

    std::string capturePath_;
    bool judgeCapture_ = true;  // off where the payloads are filler, not packets
};

TEST_F(Transmit, TheScanProbesReachTheAir)
{
    zelsim::air::addAccessPoint({.ssid = "one", .channel = {2412}});
    Host::Adapter& adapter = bringUp();
    ASSERT_EQ(adapter.status, NDIS_STATUS_SUCCESS);
    zelsim::scanThroughNdis(host, adapter);
    zelsim::advanceMs(5'000);

    const auto probes = sentByStation(Subtype::ProbeRequest);
    ASSERT_FALSE(probes.empty());
    for (const AirFrame* probe : probes) {
        const auto h = zelsim::air::parseHeader(probe->bytes);
        EXPECT_EQ(h->addr1, zelsim::air::broadcastAddress);
        const auto elements = zelsim::air::parseElements(
            std::span{probe->bytes}.subspan(zelsim::air::managementHeaderSize));
        ASSERT_TRUE(elements.has_value());
        EXPECT_NE(zelsim::air::findElement(*elements, zelsim::air::eid::ssid), nullptr);
    }
    host.halt(adapter);
    EXPECT_TRUE(runLeftNothing("scan"));
}


// A station whose link is up without the exchanges that bring it up: the own
// node joined, authenticated and associated with an access point of the BSS the
// context names, and the media connected.
class DataLink : public Transmit {
protected:
    static zel::WLAN_DEV_INFO& context(Host::Adapter& adapter)
    {
        return *static_cast<zel::WLAN_DEV_INFO*>(adapter.context());
    }

    Host::Adapter& linkUp(bool wpa = false)
    {
        judgeCapture_ = false;
        Host::Adapter& adapter = bringUp();
        EXPECT_EQ(adapter.status, NDIS_STATUS_SUCCESS);
        zel::WLAN_DEV_INFO& a = context(adapter);
        zelsim::runOnNdisThread([&] {
            using zel::NodeFlag;
            std::memcpy(a.vportBaseBss->bssid, apBssid.data(), 6);
            std::memcpy(a.pOwnBss->bssid, apBssid.data(), 6);
            a.pOwnBss->type = zel::BssType::Infrastructure;
            a.activeConfig.bssType = static_cast<uint32_t>(zel::BssType::Infrastructure);
            a.activeConfig.wpa2Enabled = wpa ? 1 : 0;
            zel::SIB* ap = zel::wlanSibAlloc(a, apBssid.data(), a.vportBaseBss);
            ASSERT_NE(ap, nullptr);
            zel::wlanSibAdd(ap);
            a.pOwnSib->flags.set(NodeFlag::Authenticated | NodeFlag::Associated | NodeFlag::Joined);
            a.pOsDevInfo->connected = 1;
        });
        return adapter;
    }

    std::vector<const AirFrame*> dataFrames()
    {
        const auto own = zelsim::adapter(0).stationAddress();
        return zelsim::air::air().framesBetween(0, zelsim::now() + 1, [&](const AirFrame& f) {
            const auto h = zelsim::air::parseHeader(f.bytes);
            return h && h->hasAddr2 && h->addr2 == own && h->type == zelsim::air::fc::typeData;
        });
    }

    static std::vector<uint8_t> ethernet(uint16_t type, size_t payload, uint8_t fill = 0x5A)
    {
        std::vector<uint8_t> frame(14 + payload, fill);
        std::memcpy(frame.data(), peer.data(), 6);
        const auto own = boardAddress(0);
        std::memcpy(frame.data() + 6, own.data(), 6);
        frame[12] = static_cast<uint8_t>(type >> 8);
        frame[13] = static_cast<uint8_t>(type);
        return frame;
    }

    static constexpr std::array<uint8_t, 6> apBssid{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    static constexpr std::array<uint8_t, 6> peer{0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
};

// Ethernet II frames leave as 802.11 data frames to the access point, with the
// LLC/SNAP header their type asks for and the payload unchanged behind it.
TEST_F(DataLink, EthernetFramesLeaveAsDataFramesWithTheirSnapHeader)
{
    Host::Adapter& adapter = linkUp();
    struct Case {
        uint16_t type;
        std::array<uint8_t, 6> snap;
    };
    const Case cases[] = {
        {0x0800, {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00}},
        {0x8137, {0xAA, 0xAA, 0x03, 0x00, 0x00, 0xF8}},
        {0x80F3, {0xAA, 0xAA, 0x03, 0x00, 0x00, 0xF8}},
    };
    for (const Case& c : cases) {
        const size_t before = dataFrames().size();
        EXPECT_EQ(host.send(adapter, {ethernet(c.type, 100)}), std::vector<NDIS_STATUS>{NDIS_STATUS_SUCCESS});
        zelsim::advanceMs(50);
        const auto sent = dataFrames();
        ASSERT_EQ(sent.size(), before + 1) << std::hex << c.type;
        const auto& bytes = sent.back()->bytes;
        ASSERT_EQ(bytes.size(), 24u + 8u + 100u);
        const auto h = zelsim::air::parseHeader(bytes);
        EXPECT_EQ(h->flags & (zelsim::air::fc::toDs | zelsim::air::fc::fromDs), zelsim::air::fc::toDs);
        EXPECT_TRUE(std::equal(apBssid.begin(), apBssid.end(), h->addr1.begin()));
        EXPECT_TRUE(std::equal(peer.begin(), peer.end(), h->addr3.begin()));
        EXPECT_TRUE(std::equal(c.snap.begin(), c.snap.end(), bytes.begin() + 24));
        EXPECT_EQ(bytes[30], c.type >> 8);
        EXPECT_EQ(bytes[31], c.type & 0xFF);
        EXPECT_EQ(bytes[32], 0x5A);
    }
    // Sequence numbers advance frame by frame.
    const auto sent = dataFrames();
    for (size_t i = 1; i < sent.size(); ++i)
        EXPECT_EQ(((sent[i]->bytes[22] | sent[i]->bytes[23] << 8) >> 4),
                  (((sent[i - 1]->bytes[22] | sent[i - 1]->bytes[23] << 8) >> 4) + 1) % 4096);
    host.halt(adapter);
    EXPECT_TRUE(runLeftNothing("data"));
}

// A VLAN tag goes: its priority classifies the frame, the inner type follows the
// SNAP header and the 802.3 length the frame had loses the tag's four bytes.
TEST_F(DataLink, AVlanTagIsTakenOut)
{
    Host::Adapter& adapter = linkUp();
    auto frame = ethernet(0x8100, 4 + 60);
    frame[14] = 0xA0;  // priority 5
    frame[15] = 0x01;
    frame[16] = 0x08;  // inner type IPv4
    frame[17] = 0x00;
    host.send(adapter, {frame});
    zelsim::advanceMs(50);
    const auto sent = dataFrames();
    ASSERT_EQ(sent.size(), 1u);
    const auto& bytes = sent.back()->bytes;
    ASSERT_EQ(bytes.size(), 24u + 8u + 60u);
    EXPECT_EQ(bytes[30], 0x08);
    EXPECT_EQ(bytes[31], 0x00);
    host.halt(adapter);
}

// What may not go: a frame longer than Ethernet allows, a frame while the link
// is down, and any frame but EAPOL on a WPA2 link without a key. Each send still
// completes to NDIS with success, and nothing reaches the air.
TEST_F(DataLink, FramesThatMayNotGoAreCompletedAndCounted)
{
    Host::Adapter& adapter = linkUp(true);
    zel::WLAN_DEV_INFO& a = context(adapter);
    const uint32_t oversize = a.buffers.oversizeDrops;
    EXPECT_EQ(host.send(adapter, {ethernet(0x0800, 1501)}), std::vector<NDIS_STATUS>{NDIS_STATUS_SUCCESS});
    EXPECT_EQ(a.buffers.oversizeDrops, oversize + 1);

    // No pairwise key yet: IPv4 is refused, EAPOL goes in the clear.
    EXPECT_EQ(host.send(adapter, {ethernet(0x0800, 100)}), std::vector<NDIS_STATUS>{NDIS_STATUS_SUCCESS});
    auto eapol = ethernet(0x888E, 99, 0);
    eapol[14] = 0x02;  // version 2, EAPOL-Start
    eapol[15] = 0x01;
    EXPECT_EQ(host.send(adapter, {eapol}), std::vector<NDIS_STATUS>{NDIS_STATUS_SUCCESS});
    zelsim::advanceMs(50);
    auto sent = dataFrames();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->bytes[1] & zelsim::air::fc::protectedFrame, 0);
    EXPECT_EQ(sent[0]->bytes[30], 0x88);
    EXPECT_EQ(sent[0]->bytes[31], 0x8E);

    zelsim::runOnNdisThread([&] { a.pOsDevInfo->connected = 0; });
    const uint32_t dropped = a.pOsDevInfo->threads.sendDropped;
    EXPECT_EQ(host.send(adapter, {ethernet(0x0800, 100)}), std::vector<NDIS_STATUS>{NDIS_STATUS_SUCCESS});
    zelsim::advanceMs(50);
    EXPECT_EQ(a.pOsDevInfo->threads.sendDropped, dropped + 1);
    EXPECT_EQ(dataFrames().size(), 1u);
    host.halt(adapter);
}

// Media state reaches NDIS when NDIS would see a change: every connect, the first
// disconnect after a connect, and none at all in monitor mode. An empty PMKID
// candidate list is still indicated, as its header alone.
TEST_F(DataLink, MediaIndicationsFollowWhatNdisWasLastTold)
{
    Host::Adapter& adapter = bringUp();
    zel::WLAN_DEV_INFO& a = context(adapter);
    const auto& statuses = adapter.miniport->statuses;
    const auto count = [&](NDIS_STATUS status) {
        return std::count_if(statuses.begin(), statuses.end(),
                             [&](const zelsim::StatusIndication& s) { return s.status == status; });
    };
    const auto run = [&](auto body) { zelsim::runOnNdisThread(body); };
    const auto connects = count(NDIS_STATUS_MEDIA_CONNECT);
    const auto disconnects = count(NDIS_STATUS_MEDIA_DISCONNECT);
    run([&] {
        zel::osIndicateConnectStatus(a, 1);
        zel::osIndicateConnectStatus(a, 1);
    });
    EXPECT_EQ(count(NDIS_STATUS_MEDIA_CONNECT), connects + 2);
    run([&] {
        zel::osIndicateConnectStatus(a, 0);
        zel::osIndicateConnectStatus(a, 0);
    });
    EXPECT_EQ(count(NDIS_STATUS_MEDIA_DISCONNECT), disconnects + 1);

    run([&] { zel::osIndicateWpa2PreauthList(a, 0); });
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back().status, NDIS_STATUS_MEDIA_SPECIFIC_INDICATION);
    EXPECT_EQ(statuses.back().buffer, (std::vector<uint8_t>{2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));

    const size_t before = statuses.size();
    run([&] {
        a.activeConfig.monitorMode = 1;
        zel::osIndicateConnectStatus(a, 1);
        a.activeConfig.monitorMode = 0;
    });
    EXPECT_EQ(statuses.size(), before);
    host.halt(adapter);
}

// The power-save frame gate: one PS-Poll in flight at a time, data held back
// while the station sleeps for a background scan, and the Null frame announcing
// the power-management bit on the air.
TEST_F(DataLink, PowerSaveFramesGoOneAtATime)
{
    Host::Adapter& adapter = linkUp();
    zel::WLAN_DEV_INFO& a = context(adapter);
    zel::Status first = zel::Status::Done;
    zel::Status second = zel::Status::Done;
    zelsim::runOnNdisThread([&] {
        first = zel::powerSendPsPoll(a);
        second = zel::powerSendPsPoll(a);
    });
    EXPECT_EQ(first, zel::Status::Pending);
    EXPECT_EQ(second, zel::Status::FrameHeld);
    zelsim::advanceMs(50);
    const auto own = zelsim::adapter(0).stationAddress();
    const auto polls = zelsim::air::air().framesBetween(0, zelsim::now() + 1, [&](const AirFrame& f) {
        return f.bytes.size() == 16 && f.bytes[0] == 0xA4;
    });
    ASSERT_EQ(polls.size(), 1u);
    EXPECT_TRUE(std::equal(apBssid.begin(), apBssid.end(), polls[0]->bytes.begin() + 4));
    EXPECT_TRUE(std::equal(own.begin(), own.end(), polls[0]->bytes.begin() + 10));

    zel::Status held = zel::Status::Done;
    zelsim::runOnNdisThread([&] {
        a.power.heldPsFrame = nullptr;
        a.power.psState = zel::PsState::BLOCKING_SLEEP;
        held = zel::powerSendRequest(a);
        a.power.psState = zel::PsState::AWAKE;
        EXPECT_EQ(zel::powerSendNullData(a, 1, 0), zel::Status::Pending);
    });
    EXPECT_EQ(held, zel::Status::QueueFull);
    zelsim::advanceMs(50);
    const auto nulls = dataFrames();
    ASSERT_FALSE(nulls.empty());
    EXPECT_EQ(nulls.back()->bytes[0], 0x48);
    EXPECT_NE(nulls.back()->bytes[1] & 0x10, 0);
    host.halt(adapter);
}

} // namespace
