// Whether a BSS fits the WPA and WPA2 settings, whether it offers
// pre-authentication, and how the station running a BSS answers a peer's
// association request.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "security/ie/bss_security.h"
#include "security/ie/security_ie.h"
#include "tests/security/hex.h"
#include "tests/wlan/keys/station_double.h"
#include "wlan/elements/info_element.h"
#include "wlan/keys/key_table.h"

namespace zel {
namespace {

using test::hex;
using test::world;

// Feeds hand-written WPA and RSN elements through three decisions and checks the answers. For the
// match and the pre-authentication test, put() copies an element into a BSSDESCR, and an area left
// zeroed stands for a missing element. For association requests the fixture gives the station a
// BSS of its own that carries both elements, and the request only points at the peer's. The
// enabled modes in activeConfig are what the tests vary between calls, so the order of the steps
// matters.
const auto rsnPsk = hex("3014 0100 000fac04 0100 000fac04 0100 000fac02 0000");
// Differs from rsnPsk only in the first capabilities byte, 01 instead of 00. The length byte 0x14
// is 20, the bytes that follow the two-byte header.
const auto rsnPreauth = hex("3014 0100 000fac04 0100 000fac04 0100 000fac02 0100");
const auto wpaPsk = hex("dd16 0050f201 0100 0050f202 0100 0050f202 0100 0050f202");

template <size_t N>
void put(uint8_t (&area)[N], const std::vector<uint8_t>& element)
{
    // Zeroes after a short element keep bytes of an earlier one from being read as part of it. The
    // element must fit in N bytes, as the copy goes by the element's length alone.
    std::fill(std::begin(area), std::end(area), 0);
    std::copy(element.begin(), element.end(), area);
}

TEST(BssSecurity, MatchFollowsTheEnabledModes)
{
    test::Station s;
    BSSDESCR open{}, wpaOnly{}, rsn{};
    put(wpaOnly.wpa, wpaPsk);
    put(rsn.rsn, rsnPsk);
    WLAN_CONFIG& c = s.a().activeConfig;
    EXPECT_TRUE(bssSecurityMatch(s.a(), open));
    c.wpa2Enabled = 1;
    EXPECT_FALSE(bssSecurityMatch(s.a(), wpaOnly));
    EXPECT_TRUE(bssSecurityMatch(s.a(), rsn));
    // One mode is switched off before the other goes on, so the next answers depend on WPA alone.
    c.wpa2Enabled = 0;
    c.wpaEnabled = 1;
    EXPECT_TRUE(bssSecurityMatch(s.a(), wpaOnly));
    EXPECT_FALSE(bssSecurityMatch(s.a(), open));
}

TEST(BssSecurity, PreauthenticationNeedsAWellFormedElementWithBit0)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> rsn;
        bool capable;
    };
    // The length bytes agree with the contents: 0x12 is 18 without the two capability bytes, and
    // 0x24 is 36 with four more suites of 4 bytes each. The last three cases do set bit 0, so only
    // the malformed part can make them false.
    const Case cases[] = {
        {"bit 0 set", rsnPreauth, true},
        {"bit 0 clear", rsnPsk, false},
        {"no room for the capabilities", hex("3012 0100 000fac04 0100 000fac04 0100 000fac02"), false},
        {"five AKM suites", hex("3024 0100 000fac04 0100 000fac04 0500 000fac02 000fac02 000fac02 000fac02 000fac02 0100"),
         false},
        {"group type 0", hex("3014 0100 000fac00 0100 000fac04 0100 000fac02 0100"), false},
        {"version 2", hex("3014 0200 000fac04 0100 000fac04 0100 000fac02 0100"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BSSDESCR bss{};
        put(bss.rsn, c.rsn);
        EXPECT_EQ(rsnPreauthCapable(bss), c.capable);
    }
}

class AssocRequest : public ::testing::Test {
protected:
    void SetUp() override
    {
        world.current = &own;
        put(own.wpa, wpaPsk);
        put(own.rsn, rsnPsk);
        ASSERT_EQ(keyTableInit(s.a(), 5, 4), Status::Done);
    }
    void TearDown() override { keyTableFree(s.a()); }
    uint16_t check(const std::vector<uint8_t>* wpa, const std::vector<uint8_t>* rsn)
    {
        INFO_ELEMENT_SET request{};
        request[IeSlot::Wpa] = wpa ? wpa->data() : nullptr;
        request[IeSlot::Rsn] = rsn ? rsn->data() : nullptr;
        return assocReqSecurityCheck(s.a(), request, peer);
    }
    test::Station s;
    BSSDESCR own{};
    // Refers into s, so it must stay declared after s: members are initialised in declaration
    // order.
    SIB& peer = s.node(1);
};

TEST_F(AssocRequest, AcceptedRsnIsRecordedInThePeersNode)
{
    s.a().activeConfig.wpa2Enabled = 1;
    EXPECT_EQ(check(nullptr, &rsnPsk), 0);
    EXPECT_TRUE(peer.security.flags.any(NodeSecurity::Rsn));
    EXPECT_FALSE(peer.security.flags.any(NodeSecurity::Wpa));
    EXPECT_EQ(peer.security.rsnPairwise.type, suite::Ccmp);
    EXPECT_EQ(peer.security.rsnAkm.type, suite::AkmPsk);
    // Compares the whole element, with its id and length bytes, 22 bytes in all.
    EXPECT_TRUE(std::equal(rsnPsk.begin(), rsnPsk.end(), peer.security.peerRsnIe));
}

TEST_F(AssocRequest, RefusalsFollowTheEnabledModes)
{
    WLAN_CONFIG& c = s.a().activeConfig;
    // Open: a request with a security element is refused, one without accepted.
    EXPECT_EQ(check(&wpaPsk, nullptr), 12);
    EXPECT_EQ(check(nullptr, nullptr), 0);

    c.wpaEnabled = 1;
    EXPECT_EQ(check(nullptr, nullptr), 12);
    EXPECT_EQ(check(&wpaPsk, &rsnPsk), 12);  // both elements
    // Only WPA on and a peer offering only RSN: refused, nothing recorded.
    EXPECT_EQ(check(nullptr, &rsnPsk), 43);
    // This has to come before the accepted request below, which sets the Wpa flag in the same
    // node.
    EXPECT_TRUE(peer.security.flags.empty());
    EXPECT_EQ(check(&wpaPsk, nullptr), 0);
    EXPECT_TRUE(peer.security.flags.any(NodeSecurity::Wpa));
    EXPECT_EQ(peer.security.wpaPairwise.type, suite::Tkip);

    c.wpaEnabled = 0;
    c.wpa2Enabled = 1;
    EXPECT_EQ(check(&wpaPsk, nullptr), 12);  // WPA while only WPA2 is on
}

} // namespace
} // namespace zel
