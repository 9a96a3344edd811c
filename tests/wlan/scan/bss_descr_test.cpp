// A BSS descriptor from a received frame.

#include <gtest/gtest.h>

#include <memory>

#include "tests/wlan/scan/scan_double.h"
#include "wlan/channel/channel.h"
#include "wlan/elements/info_element.h"
#include "wlan/scan/bss_descr.h"

namespace zel::test {
namespace {

constexpr uint8_t apMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};

class Descriptor : public ::testing::Test {
protected:
    void SetUp() override
    {
        rig->adapter.activeConfig.pCurChannel = &channel;
        rig->adapter.activeConfig.beaconInterval = 100;
    }
    BssDescrPtr build(const AirFrame& frame, bool probeResponse = false)
    {
        INFO_ELEMENT_SET set{};
        ieWalk(rig->adapter, set, frame.ies(), frame.iesLength());
        return wlanBssDescrFromFrame(rig->adapter, frame.desc, set, probeResponse, false);
    }

    std::unique_ptr<TablesAdapter> rig = std::make_unique<TablesAdapter>();
    WLAN_CHANNEL channel{.frequency = 2437, .flags = chan::Mode11ng};
};

TEST_F(Descriptor, TakesTheFixedFieldsAndTheElementsThatFitTheirAreas)
{
    const Bytes tim = element(5, {0, 3, 0, 0});
    const AirFrame frame(beaconSubtype, apMac, 1001, 0x0012,
                         join({ssid("home"), element(1, {0x82, 0x84, 0x8B, 0x96}), element(3, {6}), tim,
                               element(50, {0x0C, 0x12}), vendor(makerOui, 4, {1, 0, 1, 1, 1, 1, 1})}),
                         -20);
    const BssDescrPtr d = build(frame, true);
    ASSERT_TRUE(d);
    EXPECT_EQ(0, std::memcmp(d->bssid, apMac, 6));
    EXPECT_EQ(d->beaconInterval, 100);  // 1001 TU is out of range: the setting stands
    EXPECT_EQ(d->type, BssType::Independent);
    EXPECT_TRUE(d->capability & 0x10);
    EXPECT_EQ(d->rssi, -20);
    EXPECT_EQ(d->dtimPeriod, 3);
    EXPECT_EQ(d->timOffset, 36 + 6 + 6 + 3);
    EXPECT_EQ(d->ssid.length, 4);
    EXPECT_EQ(d->rateSet.count, 6);
    EXPECT_EQ(d->phyType, BssPhy::Erp);
    EXPECT_EQ(d->fromProbeResponse, 1);
    EXPECT_EQ(d->channel, &channel);
    EXPECT_EQ(d->flags, chan::Mode11g);  // no vendor HT capabilities: the HT bits go
    // The type-4 element is longer than its area: not stored, yet its presence is marked.
    EXPECT_EQ(d->makerType4[1], 0);
    EXPECT_EQ(d->hasMakerType4, 1);
}

TEST_F(Descriptor, PhyTypeFollowsTheRateElements)
{
    struct Case {
        Bytes ies;
        BssPhy phy;
        Flags<ChanFlag> flags;
    };
    const Case cases[] = {
        {ssid("a"), BssPhy::HrDsss, chan::Mode11b},
        {join({ssid("a"), element(1, {2, 4})}), BssPhy::Dsss, chan::Mode11b},
        {join({ssid("a"), element(1, {2, 4, 11, 22})}), BssPhy::HrDsss, chan::Mode11b},
        {join({ssid("a"), element(1, {2, 4, 11, 22, 12})}), BssPhy::Erp, chan::Mode11g},
    };
    for (const Case& c : cases) {
        const AirFrame frame(beaconSubtype, apMac, 100, 0x0001, c.ies);
        const BssDescrPtr d = build(frame);
        EXPECT_EQ(d->phyType, c.phy);
        EXPECT_EQ(d->flags, c.flags);
    }
    channel = {.frequency = 5180, .flags = chan::Mode11a};
    const AirFrame frame(beaconSubtype, apMac, 100, 0x0001, ssid("a"));
    EXPECT_EQ(build(frame)->phyType, BssPhy::Ofdm);
}

TEST_F(Descriptor, AQzElementGivesThePair)
{
    const uint8_t qzMac[6] = {0x02, 0, 0, 0, 0, 0x02};
    Bytes qz = {1, 0, 0, 0};
    qz.insert(qz.end(), apMac, apMac + 6);
    qz.insert(qz.end(), qzMac, qzMac + 6);
    qz.insert(qz.end(), {200, 0, 10, 0, 0x11, 0x22});  // base 200 TU, Qz 10 TU (out of range)
    const AirFrame frame(beaconSubtype, qzMac, 100, 0x0001, join({ssid("a"), vendor(makerOui, 3, qz)}));
    const BssDescrPtr d = build(frame);
    EXPECT_EQ(d->qzPair, 1);
    EXPECT_EQ(d->qzMark, 1);
    EXPECT_EQ(0, std::memcmp(d->qzBaseBssid, apMac, 6));
    EXPECT_EQ(d->beaconInterval, 200);
    EXPECT_EQ(d->qzInterval, 100);
    EXPECT_EQ(d->qzBaseCaps, 0x11);
    EXPECT_EQ(d->qzCaps, 0x22);

    const AirFrame plain(beaconSubtype, apMac, 100, 0x0001, ssid("a"));
    const BssDescrPtr p = build(plain);
    EXPECT_EQ(p->qzPair, 0);
    EXPECT_EQ(0, std::memcmp(p->qzBaseBssid, apMac, 6));
}

TEST(SsidHidden, EmptyBlankAndZeroNamesAreHidden)
{
    const SsidElement cases[] = {{0, 0, {}}, {0, 1, {' '}}, {0, 3, {0, 0, 0}}};
    for (const SsidElement& s : cases)
        EXPECT_TRUE(wlanSsidIsHidden(&s));
    EXPECT_TRUE(wlanSsidIsHidden(nullptr));
    const SsidElement named{0, 2, {' ', ' '}};
    EXPECT_FALSE(wlanSsidIsHidden(&named));
}

} // namespace
} // namespace zel::test
