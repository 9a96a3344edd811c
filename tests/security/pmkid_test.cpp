// The PMKID candidate list: who qualifies, in which order, and how many are kept.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "security/pmkid_candidate.h"
#include "tests/wlan/keys/station_double.h"

namespace zel {
namespace {

using test::world;

void usableRsn(BSSDESCR& bss, uint16_t pairwiseCount = 1)
{
    const uint8_t element[] = {48, 20, 1, 0, 0x00, 0x0F, 0xAC, 4, static_cast<uint8_t>(pairwiseCount), 0,
                               0x00, 0x0F, 0xAC, 4, 1, 0, 0x00, 0x0F, 0xAC, 2, 0, 0};
    std::copy(std::begin(element), std::end(element), bss.rsn);
}

class Candidates : public ::testing::Test {
protected:
    void SetUp() override
    {
        world.current = &current;
        bss(current, 0x10, -40);
        WLAN_CONFIG& c = s.a().activeConfig;
        c.wpa2Enabled = 1;
        s.own().flags = NodeFlag::Authenticated | NodeFlag::Associated | NodeFlag::Joined;
        s.own().security.pmkidRefreshPending = 1;
    }
    void TearDown() override
    {
        pmkidCandidateListFree(s.a());
        EXPECT_EQ(world.liveAllocations, 0);
    }
    static void bss(BSSDESCR& b, uint8_t last, int32_t rssi)
    {
        b.type = BssType::Infrastructure;
        b.ssid = {0, 4, {'h', 'o', 'm', 'e'}};
        b.bssid[5] = last;
        b.qzBaseBssid[5] = last;
        b.rssi = rssi;
        usableRsn(b);
    }
    BSSDESCR& scanEntry(uint8_t last, int32_t rssi)
    {
        entries.push_back(std::make_unique<BSSDESCR>());
        BSSDESCR& b = *entries.back();
        bss(b, last, rssi);
        world.scan.push_back(&b);
        return b;
    }
    std::vector<uint8_t> listed()
    {
        std::vector<uint8_t> out;
        for (const PMKID_CANDIDATE* c = s.a().pmkidCandidates.head; c; c = c->next)
            out.push_back(c->bss.bssid[5]);
        return out;
    }
    test::Station s;
    BSSDESCR current{};
    std::vector<std::unique_ptr<BSSDESCR>> entries;
};

TEST_F(Candidates, CurrentBssLeadsTheOthersBySignalLaterOnesFirstAmongEquals)
{
    scanEntry(0x21, -70);
    scanEntry(0x22, -50);
    scanEntry(0x23, -70);
    scanEntry(0x22, -30);  // the same BSSID again: the first copy stays
    scanEntry(0x10, -20);  // the current BSS: added on its own
    pmkidCandidateRefresh(s.a());
    EXPECT_EQ(listed(), (std::vector<uint8_t>{0x10, 0x22, 0x23, 0x21}));
    ASSERT_EQ(world.indicated.size(), 1u);
    EXPECT_EQ(world.indicated[0], (std::vector<int32_t>{-40, -50, -70, -70}));
}

TEST_F(Candidates, OnlyAccessPointsOfTheSameRsnNetworkQualify)
{
    scanEntry(0x21, -50).penalty = 1;
    scanEntry(0x22, -50).ssid.ssid[0] = 'H';
    usableRsn(scanEntry(0x23, -50), 0);  // no pairwise suite
    BSSDESCR& partner = scanEntry(0x24, -50);  // the current BSS's Qz partner
    partner.qzPair = 1;
    partner.qzBaseBssid[5] = 0x10;
    pmkidCandidateRefresh(s.a());
    EXPECT_EQ(listed(), std::vector<uint8_t>{0x10});
    EXPECT_EQ(world.indicated.size(), 1u);
}

TEST_F(Candidates, TheLimitAndTheConditionsOfARefresh)
{
    scanEntry(0x21, -50);
    scanEntry(0x22, -60);
    s.a().activeConfig.wpa2PreauthThres = 1;
    pmkidCandidateRefresh(s.a());
    EXPECT_EQ(listed(), std::vector<uint8_t>{0x10});
    EXPECT_EQ(world.indicated.back().size(), 1u);

    // Each poll rebuilds while the connection lasts.
    pmkidCandidateRefresh(s.a());
    EXPECT_EQ(world.indicated.size(), 2u);

    s.a().activeConfig.wpa2Enabled = 0;
    pmkidCandidateRefresh(s.a());
    EXPECT_EQ(world.indicated.size(), 2u);
    EXPECT_EQ(listed(), std::vector<uint8_t>{0x10});  // untouched

    s.a().activeConfig.wpa2Enabled = 1;
    s.own().flags.clear(NodeFlag::Associated);
    pmkidCandidateRefresh(s.a());
    EXPECT_EQ(s.own().security.pmkidRefreshPending, 0);
    EXPECT_EQ(world.indicated.size(), 2u);
}

TEST_F(Candidates, NoMemoryForTheCurrentBssMeansNoIndication)
{
    scanEntry(0x21, -50);
    world.failNext = 2;  // the scan entry's copy and the current BSS's
    pmkidCandidateRefresh(s.a());
    EXPECT_TRUE(world.indicated.empty());
    EXPECT_EQ(pmkidCandidateTrim(s.a()), 0u);
}

} // namespace
} // namespace zel
