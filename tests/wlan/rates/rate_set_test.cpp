#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "tests/wlan/tables_double.h"
#include "wlan/channel/channel_list.h"
#include "wlan/elements/info_element.h"
#include "wlan/node/sib.h"
#include "wlan/rates/rate_element.h"
#include "wlan/rates/rate_set.h"
#include "wlan/scan/bss_descr.h"

namespace zel::test {
namespace {

std::vector<uint8_t> element(uint8_t id, std::vector<uint8_t> body)
{
    body.insert(body.begin(), {id, static_cast<uint8_t>(body.size())});
    return body;
}

std::vector<uint8_t> counting(uint8_t from, size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(from + i);
    return v;
}

RATE_SET setOf(std::vector<uint8_t> rates)
{
    RATE_SET s{};
    for (uint8_t r : rates)
        s.rates[s.count++] = r;
    return s;
}

TEST(RateSet, MergeOfBothElementsStopsAtThirtyTwo)
{
    RATE_SET s;
    const auto supported = element(1, counting(1, 8));
    const auto extended = element(50, counting(20, 30));
    wlanRateSetFromIes(supported.data(), extended.data(), s);
    EXPECT_EQ(s.count, 32);
    EXPECT_EQ(s.rates[8], 20);
    EXPECT_EQ(s.rates[31], 43);

    const auto long_ = element(1, counting(1, 14));  // only 12 count from Supported Rates
    wlanRateSetFromIes(long_.data(), nullptr, s);
    EXPECT_EQ(s.count, 12);
    wlanRateSetFromIes(nullptr, nullptr, s);
    EXPECT_EQ(s.count, 0);
}

TEST(RateSet, IntersectKeepsTheFirstSetsBasicMarks)
{
    RATE_SET out;
    wlanRateSetIntersect(setOf({0x82, 0x04, 0x8b, 0x16}), setOf({0x0b, 0x02, 0x6c}), out);
    EXPECT_EQ(std::vector<uint8_t>(out.rates, out.rates + out.count), (std::vector<uint8_t>{0x82, 0x8b}));
}

TEST(RateSet, BasicRatesSupported)
{
    const RATE_SET ap = setOf({0x82, 0x84, 0x0b});
    const RATE_SET all = setOf({0x02, 0x04, 0x0b, 0x16});
    const RATE_SET some = setOf({0x02, 0x0b});
    const RATE_SET none = setOf({0x30});
    const RATE_SET empty{};
    EXPECT_TRUE(wlanBasicRatesSupported(&ap, &all));
    EXPECT_FALSE(wlanBasicRatesSupported(&ap, &some));  // 2 Mbit/s is basic and missing
    EXPECT_FALSE(wlanBasicRatesSupported(&ap, &none));
    EXPECT_FALSE(wlanBasicRatesSupported(&ap, &empty));
    EXPECT_FALSE(wlanBasicRatesSupported(nullptr, &all));
    const RATE_SET noBasic = setOf({0x02, 0x30});
    EXPECT_TRUE(wlanBasicRatesSupported(&noBasic, &some));
}

TEST(RateElements, SupportedAndExtendedRates)
{
    const RATE_SET twelve = setOf(counting(1, 12));
    std::array<uint8_t, 40> a{};
    std::array<uint8_t, 40> b{};
    EXPECT_EQ(wlanSupportedRatesIeWrite(twelve, a, true), 14u);
    EXPECT_EQ(wlanExtRatesIeWrite(twelve, b, true), 2u);  // always written, here empty
    EXPECT_EQ(b[0], 50);
    EXPECT_EQ(b[1], 0);

    EXPECT_EQ(wlanSupportedRatesIeWrite(twelve, a, false), 10u);
    EXPECT_EQ((std::vector<uint8_t>(a.begin(), a.begin() + 4)), (std::vector<uint8_t>{1, 8, 1, 2}));
    EXPECT_EQ(wlanExtRatesIeWrite(twelve, b, false), 6u);
    EXPECT_EQ((std::vector<uint8_t>(b.begin(), b.begin() + 6)), (std::vector<uint8_t>{50, 4, 9, 10, 11, 12}));

    std::array<uint8_t, 5> small{};
    EXPECT_EQ(wlanSupportedRatesIeWrite(twelve, small, false), 0u);
}

TEST(RateElements, TimReportsOnlyTheBitsItCarries)
{
    // Bitmap offset 2 (bytes 0 and 1 left out) and four bitmap bytes: AIDs 16..47.
    const std::vector<uint8_t> tim{5, 7, 0, 1, 0x03, 0x01, 0x80, 0x00, 0xff};
    for (uint32_t aid = 0; aid < 64; ++aid) {
        bool group = false;
        const bool expected = aid == 16 || aid == 31 || (aid >= 40 && aid <= 47);
        EXPECT_EQ(wlanTimIsSet(aid, tim, &group), expected) << aid;
        EXPECT_TRUE(group) << aid;
    }
    const std::vector<uint8_t> cut{5, 2, 0, 1};  // too short for a bitmap control
    EXPECT_FALSE(wlanTimIsSet(16, cut, nullptr));
}

class Elements : public ::testing::Test {
protected:
    TablesAdapter t;
    WLAN_DEV_INFO& adapter = t.adapter;
    SIB node{};
    BSSDESCR bss{};  // the BSS the station is in
    BSSDESCR own{};  // the one it would start
    void SetUp() override
    {
        world.current = &bss;
        adapter.pOwnBss = &own;
    }
};

TEST_F(Elements, SupportedChannelsRunsOfNumbers)
{
    WLAN_CHANNEL_LIST* list = nullptr;
    ASSERT_EQ(wlanChanListAlloc(list, 16), Status::Done);
    auto push = [&](uint16_t f, Flags<ChanFlag> flags) {
        list->channels[list->count].frequency = f;
        list->channels[list->count++].flags = flags;
    };
    for (uint16_t n = 1; n <= 11; ++n)
        push(static_cast<uint16_t>(2407 + 5 * n), chan::Mode11g);
    push(2437, chan::Mode11b);           // a number already taken
    push(2462, chan::ModeKelvo11g);      // not a channel of its own
    push(5180, chan::Mode11a);
    push(5200, chan::Mode11a);
    adapter.activeConfig.pClist = list;
    std::array<uint8_t, supportedChannelsBuffer> out{};
    EXPECT_EQ(wlanSupportedChanIeBuild(adapter, out), 8u);
    EXPECT_EQ((std::vector<uint8_t>(out.begin(), out.begin() + 8)), (std::vector<uint8_t>{36, 6, 1, 11, 36, 1, 40, 1}));
    list->count = 0;
    EXPECT_EQ(wlanSupportedChanIeBuild(adapter, out), 0u);
    wlanChanListFree(list);
    adapter.activeConfig.pClist = nullptr;
}

std::vector<uint8_t> htCapBody(uint8_t ampduParams, uint8_t mcs1)
{
    std::vector<uint8_t> body(htCapBodyLength);
    body[0] = 0x62;
    body[1] = 0x01;
    body[2] = ampduParams;
    body[3] = 0xff;
    body[4] = mcs1;
    return body;
}

TEST_F(Elements, PeerHtCapabilities)
{
    struct Case {
        uint8_t params;
        uint16_t maxAmpdu;
        uint8_t spacing;
    };
    for (const Case& c : {Case{0x1f, 65535, 16}, Case{0x00, 8191, 0}, Case{0x05, 16383, 1}, Case{0x12, 32767, 2}}) {
        SIB n{};
        ASSERT_TRUE(wlanHtCapParse(adapter, n, htCapBody(c.params, 0)));
        EXPECT_EQ(n.maxAmpduLength, c.maxAmpdu) << int{c.params};
        EXPECT_EQ(n.minStartSpacing, c.spacing) << int{c.params};
        EXPECT_EQ(n.htCapInfo, 0x0162);
        EXPECT_EQ(n.htNode, 1);
        EXPECT_EQ(n.twoStream, 0);
    }
    ASSERT_TRUE(wlanHtCapParse(adapter, node, htCapBody(0, 0xff)));
    EXPECT_EQ(node.twoStream, 1);
    SIB untouched{};
    EXPECT_FALSE(wlanHtCapParse(adapter, untouched, std::vector<uint8_t>(htCapBodyLength - 1)));
    EXPECT_EQ(untouched.htNode, 0);
}

TEST_F(Elements, BeaconHtElementsTooShortAreIgnored)
{
    INFO_ELEMENT_SET set{};
    const auto shortCap = element(51, std::vector<uint8_t>(4, 0xff));
    const auto shortInfo = element(52, std::vector<uint8_t>(2, 0xff));
    set.slots[static_cast<size_t>(IeSlot::PreHtCap)] = shortCap.data();
    set.slots[static_cast<size_t>(IeSlot::PreHtInfo)] = shortInfo.data();
    wlanHtIesStore(adapter, node, set);
    EXPECT_EQ(node.htNode, 0);
    EXPECT_EQ(bss.htCap[1], 0);
    EXPECT_EQ(bss.htInfo[1], 0);

    const auto cap = element(51, htCapBody(0x1f, 0));
    std::vector<uint8_t> infoBody(htInfoBodyLength);
    infoBody[1] = 0x04;  // 40 MHz
    const auto info = element(52, infoBody);
    set.slots[static_cast<size_t>(IeSlot::PreHtCap)] = cap.data();
    set.slots[static_cast<size_t>(IeSlot::PreHtInfo)] = info.data();
    wlanHtIesStore(adapter, node, set);
    EXPECT_EQ(node.htNode, 1);
    EXPECT_EQ(node.chanWidth40, 1);
    EXPECT_EQ(wlanBssHtCapInfo(bss), 0x0162);
    EXPECT_EQ(bss.htInfo[1], htInfoBodyLength);
    EXPECT_EQ(own.htCap[1], 0);  // the BSS the station would start heard nothing

    // The vendor form is read past its OUI and type, and must hold a whole body.
    adapter.activeConfig.htVendorIeEnable = 1;
    SIB vendorNode{};
    std::vector<uint8_t> vendorBody{0x00, 0x90, 0x4c, 51};
    const auto body = htCapBody(0x00, 0);
    vendorBody.insert(vendorBody.end(), body.begin(), body.end() - 1);
    const auto vendorShort = element(221, vendorBody);
    INFO_ELEMENT_SET vendorSet{};
    vendorSet.slots[static_cast<size_t>(IeSlot::VendorHtCap)] = vendorShort.data();
    wlanHtIesStore(adapter, vendorNode, vendorSet);
    EXPECT_EQ(vendorNode.htNode, 0);
}

TEST_F(Elements, HtCapabilitiesWritten)
{
    adapter.htCapInfo = 0x10ce;  // 40 MHz, SGI 40, CCK 40, ...
    adapter.htMaxAmpduExp = 3;
    adapter.htDensity = 6;
    adapter.activeConfig.userSupportedMCS = 0x00ff;
    node.htMcs.bytes[0] = 0xff;
    node.htMcs.bytes[1] = 0xff;
    std::array<uint8_t, 64> out{};
    ASSERT_EQ(wlanHtCapIeSize(adapter), 28u);
    ASSERT_EQ(wlanHtCapIeWrite(out, &node, adapter, 0), 28u);
    EXPECT_EQ(out[0], 51);
    EXPECT_EQ(out[1], 26);
    // No channel allowing 40 MHz: the 40 MHz bits go.
    EXPECT_EQ(out[2] | (out[3] << 8), 0x10ce & ~0x1042);
    EXPECT_EQ(out[4], 3 | (6 << 2));
    EXPECT_EQ(out[5], 0xff);
    EXPECT_EQ(out[6], 0x00);  // limited by userSupportedMCS, in the node too
    EXPECT_EQ(node.htMcs.bytes[1], 0);

    adapter.activeConfig.htVendorIeEnable = 1;
    adapter.activeConfig.htOui = 0x904c;
    adapter.activeConfig.htCapId = 51;
    adapter.activeConfig.htDupIeEnable = 1;
    ASSERT_EQ(wlanHtCapIeSize(adapter), 60u);
    ASSERT_EQ(wlanHtCapIeWrite(out, nullptr, adapter, 0), 60u);
    EXPECT_EQ((std::vector<uint8_t>(out.begin(), out.begin() + 6)), (std::vector<uint8_t>{221, 30, 0x00, 0x90, 0x4c, 51}));
    EXPECT_EQ(out[32], 45);
    EXPECT_EQ(out[33], 26);
}

TEST_F(Elements, PowerLimitFromTheBssElements)
{
    WLAN_CHANNEL channel{};
    adapter.activeConfig.pCurChannel = &channel;
    world.maxPowerDbm = 20;
    const auto constraint = element(32, {3});
    const std::vector<uint8_t> cisco{150, 6, 0x00, 0x40, 0x96, 0x00, 12, 0};
    wlanTxPowerLimitApply(adapter, bss, cisco.data(), nullptr, false);
    ASSERT_EQ(world.powerLimits.size(), 1u);
    EXPECT_EQ(world.powerLimits[0], (std::pair<int16_t, uint32_t>{24, 0}));
    wlanTxPowerLimitApply(adapter, bss, cisco.data(), nullptr, false);  // nothing changed
    EXPECT_EQ(world.powerLimits.size(), 1u);
    wlanTxPowerLimitApply(adapter, bss, cisco.data(), constraint.data(), false);
    ASSERT_EQ(world.powerLimits.size(), 2u);
    EXPECT_EQ(world.powerLimits[1], (std::pair<int16_t, uint32_t>{40, 3}));  // channel maximum with a constraint

    // An element 150 too short to hold its limit byte supplies no limit.
    const std::vector<uint8_t> shortCisco{150, 2, 0x00, 0x40};
    wlanTxPowerLimitApply(adapter, bss, shortCisco.data(), nullptr, true);
    EXPECT_EQ(world.powerLimits.back(), (std::pair<int16_t, uint32_t>{40, 0}));
    EXPECT_EQ(bss.cisco150[1], 0);
}

} // namespace
} // namespace zel::test
