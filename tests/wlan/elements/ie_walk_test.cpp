// The element walk: what is filed, what is skipped, and where the walk stops.

#include <gtest/gtest.h>

#include <memory>

#include "tests/wlan/scan/scan_double.h"
#include "wlan/elements/info_element.h"

namespace zel::test {
namespace {

class ElementWalk : public ::testing::Test {
protected:
    INFO_ELEMENT_SET walk(const Bytes& bytes)
    {
        INFO_ELEMENT_SET set{};
        ieWalk(rig->adapter, set, bytes.data(), bytes.size());
        return set;
    }
    // The offset of a slot's element in the buffer, or -1 when the slot is empty.
    static long at(const INFO_ELEMENT_SET& set, IeSlot slot, const Bytes& bytes)
    {
        return set[slot] ? static_cast<long>(set[slot] - bytes.data()) : -1;
    }
    WLAN_CONFIG& config() { return rig->adapter.activeConfig; }

    std::unique_ptr<TablesAdapter> rig = std::make_unique<TablesAdapter>();
};

TEST_F(ElementWalk, RuleLengthsDecideAndTheWalkGoesOnPastASkippedElement)
{
    struct Case {
        const char* what;
        uint8_t id;
        size_t length;
        IeSlot slot;
        bool filed;
    };
    const Case cases[] = {
        {"twelve rates", 1, 12, IeSlot::SupportedRates, true},
        {"thirteen rates", 1, 13, IeSlot::SupportedRates, false},
        {"DS of one byte", 3, 1, IeSlot::DsParams, true},
        {"DS of two bytes", 3, 2, IeSlot::DsParams, false},
        {"HT capabilities of 26", 45, 26, IeSlot::HtCap, true},
        {"HT capabilities of 25", 45, 25, IeSlot::HtCap, false},
        {"RSN of 17", 48, 17, IeSlot::Rsn, false},
        {"SSID of 33", 0, 33, IeSlot::Ssid, false},
    };
    for (const Case& c : cases) {
        const Bytes bytes = join({element(c.id, Bytes(c.length, 0x11)), element(42, {0x02})});
        const INFO_ELEMENT_SET set = walk(bytes);
        EXPECT_EQ(set[c.slot] != nullptr, c.filed) << c.what;
        EXPECT_EQ(at(set, IeSlot::Erp, bytes), static_cast<long>(c.length + 2)) << c.what;
    }
}

TEST_F(ElementWalk, TheLaterOfTwoElementsHoldsTheSlot)
{
    const Bytes bytes = join({ssid("one"), ssid("two")});
    EXPECT_EQ(at(walk(bytes), IeSlot::Ssid, bytes), 5);
}

TEST_F(ElementWalk, AnElementRunningPastTheBufferEndsTheWalk)
{
    // The ERP element claims two bytes and one is left.
    const Bytes bytes = join({ssid("a"), element(3, {6}), Bytes{42, 2, 0}});
    const INFO_ELEMENT_SET set = walk(bytes);
    EXPECT_NE(set[IeSlot::Ssid], nullptr);
    EXPECT_NE(set[IeSlot::DsParams], nullptr);
    EXPECT_EQ(set[IeSlot::Erp], nullptr);

    const Bytes loneId = join({ssid("a"), Bytes{42}});
    EXPECT_NE(walk(loneId)[IeSlot::Ssid], nullptr);
    INFO_ELEMENT_SET untouched{};
    ieWalk(rig->adapter, untouched, nullptr, 10);
    EXPECT_EQ(untouched[IeSlot::Ssid], nullptr);
}

TEST_F(ElementWalk, VendorElementsGoByOuiTypeAndLength)
{
    const uint8_t otherOui[3] = {0x00, 0x11, 0x22};
    const Bytes bytes = join({
        vendor(otherOui, 1, {1, 0}),                 // unknown OUI: skipped
        element(221, {0x00, 0x50, 0xF2}),            // length 3: skipped
        vendor(wifiOui, 2, Bytes(23, 0)),            // WMM information of 25 bytes: skipped
        vendor(wifiOui, 2, {0, 1, 0}),               // WMM information element
        vendor(wifiOui, 1, join({{1, 0}, Bytes(16, 0)})),  // WPA, version 1, 22 bytes
        vendor(makerOui, 1, {1, 0, 0x11, 0, 0}),     // maker capabilities: length 9, version 1
        vendor(ciscoOui, 20, {0x01}),                // Cisco type 20 of length 5
        vendor(oui005043, 99, {}),                   // any type
    });
    const INFO_ELEMENT_SET set = walk(bytes);
    EXPECT_NE(set[IeSlot::Wmm], nullptr);
    EXPECT_EQ(set[IeSlot::Wmm][1], 7);
    EXPECT_NE(set[IeSlot::Wpa], nullptr);
    EXPECT_NE(set[IeSlot::MakerCaps], nullptr);
    EXPECT_NE(set[IeSlot::CiscoType20], nullptr);
    EXPECT_NE(set[IeSlot::Oui005043], nullptr);
    EXPECT_EQ(set[IeSlot::Scratch], nullptr);
}

TEST_F(ElementWalk, ACiscoVersionElementMustHoldItsVersionByte)
{
    // Length 4 is OUI and type alone: a reader of the version byte would run past it.
    const Bytes shortVersion = vendor(ciscoOui, 3, {});
    EXPECT_EQ(walk(shortVersion)[IeSlot::CiscoType3], nullptr);
    const Bytes version = vendor(ciscoOui, 3, {5});
    EXPECT_NE(walk(version)[IeSlot::CiscoType3], nullptr);
}

TEST_F(ElementWalk, VendorHtFormsReplaceThePreStandardElements)
{
    config().htOui = 0x00904C;
    config().htCapId = 51;
    config().htInfoId = 52;
    const uint8_t htOui[3] = {0x00, 0x90, 0x4C};
    const Bytes bytes = join({element(51, Bytes(26, 0)), element(52, Bytes(22, 0)),
                              vendor(htOui, 51, Bytes(26, 0)), vendor(htOui, 52, Bytes(22, 0))});
    config().htVendorIeEnable = 1;
    INFO_ELEMENT_SET set = walk(bytes);
    EXPECT_EQ(set[IeSlot::PreHtCap], nullptr);
    EXPECT_EQ(set[IeSlot::PreHtInfo], nullptr);
    EXPECT_NE(set[IeSlot::VendorHtCap], nullptr);
    EXPECT_NE(set[IeSlot::VendorHtInfo], nullptr);
    config().htVendorIeEnable = 0;
    set = walk(bytes);
    EXPECT_NE(set[IeSlot::PreHtCap], nullptr);
    EXPECT_EQ(set[IeSlot::VendorHtCap], nullptr);
}

TEST(ElementCopy, CopiesWholeElementsAndTheVendorPlainForm)
{
    const Bytes ht = vendor(oui001018, 51, {0xAA, 0xBB});
    uint8_t out[16] = {};
    EXPECT_EQ(wlanIeCopy(ht.data(), out), out + ht.size());
    EXPECT_EQ(0, std::memcmp(out, ht.data(), ht.size()));
    EXPECT_EQ(wlanIeCopy(nullptr, out), nullptr);
    EXPECT_EQ(wlanVendorIeToPlain(ht.data(), out), out + 4);
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{51, 2, 0xAA, 0xBB}));
}

} // namespace
} // namespace zel::test
