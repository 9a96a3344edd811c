// Security negotiation against BSS descriptors with RSN, WPA, both or neither.

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "tests/wlan/keys/station_double.h"
#include "wlan/keys/negotiation.h"

namespace zel {
namespace {

using test::world;

void put16(std::vector<uint8_t>& b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void putSuite(std::vector<uint8_t>& b, const uint8_t (&oui)[3], uint8_t type)
{
    b.insert(b.end(), {oui[0], oui[1], oui[2], type});
}
template <size_t N>
void store(uint8_t (&area)[N], uint8_t id, const std::vector<uint8_t>& body)
{
    area[0] = id;
    area[1] = static_cast<uint8_t>(body.size());
    std::copy(body.begin(), body.end(), &area[2]);
}

// RSN: version 1, group, pairwise list, AKM list, capabilities.
void rsn(BSSDESCR& bss, uint8_t group, std::initializer_list<uint8_t> pairwise, std::initializer_list<Suite> akms,
         uint16_t caps = 0)
{
    std::vector<uint8_t> b;
    put16(b, 1);
    putSuite(b, ouiRsn, group);
    put16(b, static_cast<uint16_t>(pairwise.size()));
    for (const uint8_t t : pairwise)
        putSuite(b, ouiRsn, t);
    put16(b, static_cast<uint16_t>(akms.size()));
    for (const Suite& s : akms)
        b.insert(b.end(), {s.oui[0], s.oui[1], s.oui[2], s.type});
    put16(b, caps);
    store(bss.rsn, rsnElementId, b);
}

void wpa(BSSDESCR& bss, Suite group, std::initializer_list<Suite> pairwise, std::initializer_list<uint8_t> akms)
{
    std::vector<uint8_t> b{0x00, 0x50, 0xF2, 0x01};
    put16(b, 1);
    b.insert(b.end(), {group.oui[0], group.oui[1], group.oui[2], group.type});
    put16(b, static_cast<uint16_t>(pairwise.size()));
    for (const Suite& s : pairwise)
        b.insert(b.end(), {s.oui[0], s.oui[1], s.oui[2], s.type});
    put16(b, static_cast<uint16_t>(akms.size()));
    for (const uint8_t t : akms)
        putSuite(b, ouiWpa, t);
    store(bss.wpa, wpaElementId, b);
}

constexpr Suite rsnPsk = makeSuite(ouiRsn, suite::AkmPsk);
constexpr Suite rsnEap = makeSuite(ouiRsn, suite::AkmIeee8021x);
constexpr Suite cckm = makeSuite(ouiCisco, suite::AkmCckm);
constexpr Suite wpaTkip = makeSuite(ouiWpa, suite::Tkip);
constexpr Suite wpaCcmp = makeSuite(ouiWpa, suite::Ccmp);

class Negotiation : public ::testing::Test {
protected:
    void SetUp() override { world.current = &bss; }
    Status negotiate(bool wpaOn, bool wpa2On, uint32_t alg, uint32_t auth)
    {
        WLAN_CONFIG& c = s.a().activeConfig;
        c.wpaEnabled = wpaOn;
        c.wpa2Enabled = wpa2On;
        c.EncryptionAlg = alg;
        c.authType = auth;
        return wlanSecurityNegotiate(s.a());
    }
    const SIB_SECURITY& sec() { return s.own().security; }
    test::Station s;
    BSSDESCR bss{};
};

TEST_F(Negotiation, RsnPairwiseAndGroupChoice)
{
    struct Case {
        uint32_t alg;
        uint8_t group;
        std::initializer_list<uint8_t> pairwise;
        Status result;
        uint8_t chosen;
    };
    const Case cases[] = {
        {encryption::Auto, suite::Tkip, {suite::Tkip, suite::Ccmp}, Status::Done, suite::Ccmp},
        {encryption::Auto, suite::Tkip, {suite::Ccmp, suite::Tkip}, Status::Done, suite::Ccmp},
        {encryption::Auto, suite::Tkip, {suite::Tkip}, Status::Done, suite::Tkip},
        {encryption::Auto, suite::Tkip, {suite::Tkip, suite::Wep104}, Status::Failed, 0},
        {encryption::Aes, suite::Tkip, {suite::Ccmp}, Status::Done, suite::Ccmp},
        {encryption::Aes, suite::Tkip, {suite::Tkip}, Status::Failed, 0},
        {encryption::Tkip, suite::Ccmp, {suite::Tkip}, Status::Failed, 0},  // a CCMP group is too strong
        {encryption::Aes, 3, {suite::Ccmp}, Status::Failed, 0},
    };
    for (const Case& c : cases) {
        rsn(bss, c.group, c.pairwise, {rsnPsk});
        EXPECT_EQ(negotiate(false, true, c.alg, authtype::Wpa2Psk), c.result) << c.alg << "/" << int{c.group};
        if (c.result == Status::Done) {
            EXPECT_TRUE(suiteIs(sec().rsnPairwise, ouiRsn, c.chosen));
            EXPECT_EQ(sec().rsnGroup.type, c.group);
            EXPECT_TRUE(sec().flags.all(NodeSecurity::Rsn));
        }
    }
}

TEST_F(Negotiation, KeyManagementFollowsTheAuthenticationType)
{
    struct Case {
        uint32_t auth;
        bool cckmAsked;
        std::initializer_list<Suite> akms;
        Status result;
        Suite chosen;
        bool cckmFlag;
    };
    const Case cases[] = {
        {authtype::Wpa2, false, {rsnEap}, Status::Done, rsnEap, false},
        {authtype::Wpa2, true, {rsnEap, cckm}, Status::Done, cckm, true},
        {authtype::Wpa2Psk, false, {rsnEap}, Status::Failed, {}, false},
        {authtype::Auto, false, {rsnPsk}, Status::Done, rsnPsk, false},
        {authtype::AnyPsk, false, {rsnPsk}, Status::Done, rsnPsk, false},
    };
    for (const Case& c : cases) {
        rsn(bss, suite::Ccmp, {suite::Ccmp}, c.akms);
        s.a().cckmRequested = c.cckmAsked;
        EXPECT_EQ(negotiate(true, true, encryption::Aes, c.auth), c.result) << c.auth;
        if (c.result == Status::Done) {
            EXPECT_TRUE(suiteIs(sec().rsnAkm, c.chosen.oui, c.chosen.type)) << c.auth;
            EXPECT_EQ(sec().flags.any(NodeSecurity::Cckm), c.cckmFlag);
        }
    }
    EXPECT_EQ(s.a().activeConfig.authType, authtype::Wpa2Psk);  // 9 became 7
}

TEST_F(Negotiation, RsnWinsOverWpaWhenBothAreEnabled)
{
    rsn(bss, suite::Tkip, {suite::Ccmp}, {rsnPsk});
    wpa(bss, wpaTkip, {wpaTkip}, {suite::AkmPsk});
    ASSERT_EQ(negotiate(true, true, encryption::Auto, authtype::Wpa2Psk), Status::Done);
    EXPECT_TRUE(sec().flags.all(NodeSecurity::Rsn));
    EXPECT_FALSE(sec().flags.any(NodeSecurity::Wpa));

    ASSERT_EQ(negotiate(true, false, encryption::Auto, authtype::WpaPsk), Status::Done);
    EXPECT_TRUE(sec().flags.all(NodeSecurity::Wpa));
    EXPECT_TRUE(suiteIs(sec().wpaPairwise, ouiWpa, suite::Tkip));
    EXPECT_TRUE(suiteIs(sec().wpaAkm, ouiWpa, suite::AkmPsk));
}

TEST_F(Negotiation, WpaChoices)
{
    struct Case {
        uint32_t alg, auth;
        std::initializer_list<Suite> pairwise;
        Status result;
        Suite chosen;
    };
    const Case cases[] = {
        {encryption::Auto, authtype::WpaPsk, {wpaTkip, wpaCcmp}, Status::Done, wpaCcmp},
        {encryption::Tkip, authtype::Wpa, {wpaCcmp, wpaTkip}, Status::Done, wpaTkip},
        {encryption::Aes, authtype::WpaPsk, {wpaTkip}, Status::Failed, {}},
        {encryption::Auto, authtype::Auto, {wpaTkip}, Status::Failed, {}},  // no WPA key management for 3
        {encryption::Wep, authtype::Wpa, {makeSuite(ouiWpa, suite::Wep40)}, Status::Done,
         makeSuite(ouiWpa, suite::Wep40)},
    };
    for (const Case& c : cases) {
        wpa(bss, wpaTkip, c.pairwise, {suite::AkmIeee8021x, suite::AkmPsk});
        EXPECT_EQ(negotiate(true, false, c.alg, c.auth), c.result) << c.alg << "/" << c.auth;
        if (c.result == Status::Done) {
            EXPECT_TRUE(suiteIs(sec().wpaPairwise, c.chosen.oui, c.chosen.type));
            EXPECT_FALSE(sec().flags.any(NodeSecurity::Ckip | NodeSecurity::Cmic));  // WEP-40 is no CKIP suite
        }
    }
    s.a().config.authTypeUseOnly = authtype::Shared;
    EXPECT_EQ(negotiate(true, false, encryption::Auto, authtype::Auto), Status::Failed);
    EXPECT_EQ(s.a().config.authTypeUseOnly, authtype::Shared);
    EXPECT_EQ(negotiate(true, false, encryption::Auto, authtype::WpaPsk), Status::Done);
    EXPECT_EQ(s.a().config.authTypeUseOnly, 0u);

    wpa(bss, wpaTkip, {makeSuite(ouiCisco, 1)}, {suite::AkmIeee8021x});
    ASSERT_EQ(negotiate(true, false, encryption::Ckip, authtype::Wpa), Status::Done);
    EXPECT_TRUE(sec().flags.all(NodeSecurity::Ckip | NodeSecurity::Cmic));
}

TEST_F(Negotiation, MissingOrMalformedElements)
{
    EXPECT_EQ(negotiate(false, true, encryption::Aes, authtype::Wpa2Psk), Status::Failed);  // no RSN
    EXPECT_EQ(negotiate(true, false, encryption::Tkip, authtype::WpaPsk), Status::Failed);  // no WPA
    EXPECT_EQ(negotiate(true, true, encryption::None, authtype::Wpa2Psk), Status::Failed);

    rsn(bss, suite::Ccmp, {suite::Ccmp}, {rsnPsk}, 0x0040);  // a reserved capability bit
    EXPECT_EQ(negotiate(false, true, encryption::Aes, authtype::Wpa2Psk), Status::Failed);
    EXPECT_EQ(world.ccxFindings, std::vector<uint32_t>{rsnfinding::ReservedCapabilities});

    bss.rsn[1] = 17;  // one byte short of an RSN element
    EXPECT_EQ(negotiate(false, true, encryption::Aes, authtype::Wpa2Psk), Status::Failed);
}

TEST_F(Negotiation, OpenAndWepBssSetTheFallbackFlags)
{
    struct Case {
        uint32_t auth, useOnly;
        uint8_t open, shared, openFirst;
    };
    const Case cases[] = {
        {authtype::Open, 0, 1, 0, 1},
        {authtype::Shared, 0, 0, 1, 0},
        {authtype::Auto, 0, 1, 1, 0},
        {authtype::Auto, authtype::Shared, 0, 1, 0},
    };
    for (const Case& c : cases) {
        s.a().config.authTypeUseOnly = c.useOnly;
        ASSERT_EQ(negotiate(false, false, encryption::Wep, c.auth), Status::Done);
        const WLAN_CONFIG& a = s.a().activeConfig;
        EXPECT_EQ(a.authOpen, c.open) << c.auth;
        EXPECT_EQ(a.authShared, c.shared) << c.auth;
        EXPECT_EQ(a.authOpenFirst, c.openFirst) << c.auth;
        EXPECT_TRUE(sec().flags.empty());
    }

    s.a().activeConfig.privacyInvoked = 1;
    bss.ckipFlags[0] = 1;
    ASSERT_EQ(negotiate(false, false, encryption::Wep, authtype::Open), Status::Done);
    EXPECT_EQ(sec().flags, Flags<NodeSecurity>{NodeSecurity::Ckip});
}

} // namespace
} // namespace zel
