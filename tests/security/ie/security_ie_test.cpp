// The WPA and RSN elements: what the builders write, what the parsers accept, and
// how a peer's association request is answered.

#include <gtest/gtest.h>

#include <vector>

#include "security/ie/security_ie.h"
#include "tests/security/hex.h"

namespace zel {
namespace {

using test::hex;
using test::toHex;

// Nothing checks the number of suites against the size of the array, so callers must stay within
// it. The list starts zeroed, so unused entries are zero.
SUITE_LIST list(std::initializer_list<Suite> suites)
{
    SUITE_LIST l{};
    for (const Suite& s : suites)
        l.suites[l.count++] = s;
    return l;
}

// WPA and RSN use the same type numbers under different OUIs: TKIP is 0050f202 in one and 000fac02
// in the other, so a suite of one family never equals its counterpart.
const Suite wpaTkip = makeSuite(ouiWpa, suite::Tkip), wpaCcmp = makeSuite(ouiWpa, suite::Ccmp),
            wpaPsk = makeSuite(ouiWpa, suite::AkmPsk), rsnTkip = makeSuite(ouiRsn, suite::Tkip),
            rsnCcmp = makeSuite(ouiRsn, suite::Ccmp), rsnPsk = makeSuite(ouiRsn, suite::AkmPsk),
            rsn8021x = makeSuite(ouiRsn, suite::AkmIeee8021x);

// The builder returns the position behind its last byte. The buffer starts at the maximum length
// and is then cut to what was written, so its size equals the element's, including identifier and
// length byte.
std::vector<uint8_t> wpa(const SUITE_LIST& pairwise, const Suite& group, const SUITE_LIST& akm, uint16_t caps)
{
    std::vector<uint8_t> out(wpaIeMaxLength);
    out.resize(static_cast<size_t>(wpaIeBuild(pairwise, group, akm, caps, out.data()) - out.data()));
    return out;
}

// Works like wpa; without a PMKID list the element ends after the capabilities.
std::vector<uint8_t> rsn(const SUITE_LIST& pairwise, const Suite& group, const SUITE_LIST& akm, uint16_t caps,
                         const PMKID_LIST* pmkids = nullptr)
{
    std::vector<uint8_t> out(rsnIeMaxLength);
    out.resize(static_cast<size_t>(rsnIeBuild(pairwise, group, akm, caps, pmkids, out.data()) - out.data()));
    return out;
}

TEST(SecurityIe, BuildersWriteWhatTheCountsAllow)
{
    // No pairwise suite: OUI, type and version only.
    EXPECT_EQ(toHex(wpa({}, wpaTkip, list({wpaPsk}), 0)), toHex(hex("dd06 0050f201 0100")));
    // One pairwise and one AKM suite, no capabilities when they are 0.
    EXPECT_EQ(toHex(wpa(list({wpaTkip}), wpaTkip, list({wpaPsk}), 0)),
              toHex(hex("dd16 0050f201 0100 0050f202 0100 0050f202 0100 0050f202")));
    // Capabilities other than 0 are added, low byte first: 0x000C becomes 0c00, and the length
    // grows from 0x16 to 0x18.
    EXPECT_EQ(toHex(wpa(list({wpaTkip}), wpaTkip, list({wpaPsk}), 0x000C)),
              toHex(hex("dd18 0050f201 0100 0050f202 0100 0050f202 0100 0050f202 0c00")));
    // Without an AKM list the capabilities are left out too.
    EXPECT_EQ(toHex(wpa(list({wpaCcmp}), wpaTkip, {}, 0x000C)), toHex(hex("dd10 0050f201 0100 0050f202 0100 0050f204")));

    // Unlike the WPA element, the RSN one carries its capabilities even when they are 0. The
    // length 0x14 is 2 for the version, 4 for the group, 6 for each of the two lists and 2 for the
    // capabilities.
    EXPECT_EQ(toHex(rsn(list({rsnCcmp}), rsnCcmp, list({rsnPsk}), 0)),
              toHex(hex("3014 0100 000fac04 0100 000fac04 0100 000fac02 0000")));
    PMKID_LIST pmkids{};
    pmkids.count = 1;
    for (uint8_t k = 0; k < 16; ++k)
        pmkids.pmkids[0][k] = k;
    // A PMKID adds a two-byte count and 16 bytes, so the length goes from 0x14 to 0x26.
    EXPECT_EQ(toHex(rsn(list({rsnCcmp}), rsnTkip, list({rsnPsk}), 0x0001, &pmkids)),
              toHex(hex("3026 0100 000fac02 0100 000fac04 0100 000fac02 0100 0100 000102030405060708090a0b0c0d0e0f")));
}

TEST(SecurityIe, WpaParseRejectsWhatRunsPastTheElement)
{
    SUITE_LIST pairwise{}, akm{};
    Suite group{};
    uint16_t caps = 0;
    const auto built = wpa(list({wpaTkip}), wpaTkip, list({wpaPsk}), 0);
    // Two bytes of identifier and length, then 4 for OUI and type, 2 for the version, 4 for the
    // group and 6 for each list with one suite.
    ASSERT_EQ(built.size(), 24u);  // length 22: the shortest valid element
    EXPECT_EQ(wpaIeParse(built, pairwise, group, akm, caps), 0);
    EXPECT_EQ(pairwise.count, 1);
    EXPECT_EQ(akm.count, 1);
    EXPECT_EQ(suiteWord(group), suiteWord(wpaTkip));
    EXPECT_EQ(caps, 0);

    struct Case {
        const char* name;
        std::vector<uint8_t> element;
    };
    auto akmPastEnd = built;
    akmPastEnd[19] = 2;  // two AKM suites in room for one
    // The length byte is lowered along with the data, so this element agrees with itself and is
    // refused for being too short. The last case in the table cuts the same byte but keeps length
    // 22, which tests the check against the area instead.
    std::vector<uint8_t> shortElement(built.begin(), built.end() - 1);
    shortElement[1] = 21;
    auto badVersion = built;
    badVersion[6] = 2;
    auto ninePairwise = built;
    // Offset 12 is the low byte of the pairwise count: identifier and length take 2 bytes, OUI and
    // type 4, the version 2 and the group 4.
    ninePairwise[12] = 9;
    const Case cases[] = {{"length 21", shortElement},
                          {"AKM suites one byte past the element", akmPastEnd},
                          {"version 2", badVersion},
                          {"nine pairwise suites", ninePairwise},
                          {"area shorter than the length says", std::vector<uint8_t>(built.begin(), built.end() - 1)}};
    // A lone byte where the AKM count would start is no AKM list.
    EXPECT_EQ(wpaIeParse(hex("dd19 0050f201 0100 0050f202 0300 0050f202 0050f204 0050f202 00"), pairwise, group, akm,
                         caps),
              0);
    EXPECT_EQ(pairwise.count, 3);
    EXPECT_EQ(akm.count, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A stale count is planted so that the check below proves that a failed parse resets it,
        // rather than leaving what the caller had.
        pairwise.count = 3;
        EXPECT_EQ(wpaIeParse(c.element, pairwise, group, akm, caps), -1);
        EXPECT_EQ(pairwise.count, 0);
        EXPECT_EQ(akm.count, 0);
    }
}

TEST(SecurityIe, RsnParseReportsFindingsAndMalformedElementsApart)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> element;
        // A bit mask: an element can have several findings at once, as the version 2 case does,
        // and 0 means that nothing was found.
        uint32_t findings;
        uint16_t pairwise;  // left in the output
    };
    // The rows down to "pairwise type 6" are well formed, so they keep their one suite even where
    // a finding objects to its contents. All the rows after it are Malformed and must leave the
    // list empty.
    const Case cases[] = {
        {"clean", rsn(list({rsnCcmp}), rsnCcmp, list({rsnPsk}), 0), 0, 1},
        {"reserved capability bit", rsn(list({rsnCcmp}), rsnCcmp, list({rsnPsk}), 0x0040),
         rsnfinding::ReservedCapabilities, 1},
        {"CCKM AKM", rsn(list({rsnCcmp}), rsnCcmp, list({makeSuite(ouiCisco, 0)}), 0), 0, 1},
        {"Cisco AKM of another type", rsn(list({rsnCcmp}), rsnCcmp, list({makeSuite(ouiCisco, 1)}), 0),
         rsnfinding::BadAkm, 1},
        {"group type 6", rsn(list({rsnCcmp}), makeSuite(ouiRsn, 6), list({rsnPsk}), 0), rsnfinding::GroupType6, 1},
        {"pairwise type 6", rsn(list({makeSuite(ouiRsn, 6)}), rsnCcmp, list({rsnPsk}), 0), rsnfinding::BadPairwise, 1},
        {"two PMKIDs", hex("3026 0100 000fac04 0100 000fac04 0100 000fac02 0000 0200 00000000000000000000000000000000"),
         rsnfinding::Malformed, 0},
        {"five pairwise suites", hex("3022 0100 000fac04 0500 000fac04 000fac04 000fac04 000fac04 000fac04"),
         rsnfinding::Malformed, 0},
        {"version 2", hex("3014 0200 000fac04 0100 000fac04 0100 000fac02 0000"),
         rsnfinding::BadVersion | rsnfinding::Malformed, 0},
        {"no pairwise suite", hex("3012 0100 000fac04 0000 0100 000fac02 0000 0000"), rsnfinding::Malformed, 0},
        {"wrong identifier", hex("dd14 0100 000fac04 0100 000fac04 0100 000fac02 0000"), rsnfinding::Malformed, 0},
        {"nothing", {}, rsnfinding::Malformed, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Suite group{};
        SUITE_LIST pairwise{}, akm{};
        PMKID_LIST pmkids{};
        uint16_t caps = 0;
        EXPECT_EQ(rsnIeParse(c.element, group, pairwise, akm, pmkids, caps), c.findings);
        EXPECT_EQ(pairwise.count, c.pairwise);
        // Malformed means that no output may be used, so the group and the AKM list must be empty
        // as well.
        if (c.findings & rsnfinding::Malformed) {
            EXPECT_EQ(suiteWord(group), 0u);
            EXPECT_EQ(akm.count, 0);
        }
    }
}

TEST(SecurityIe, AdditionalSsidRecordBecomesOneElement)
{
    uint8_t wpaOut[82];
    uint8_t rsnOut[176];
    // A starting value that neither successful case returns, so the checks below prove that the
    // group was written.
    uint32_t group = 99;
    // Lays out a zero byte, the mask with its high byte first, the SSID length and one SSID
    // character: 0x5000C004 with length 1 gives 00 50 00 C0 04 01 'x'. The vector is a temporary
    // that lives until the end of the calling statement, so its data() must not be kept.
    const auto record = [](uint32_t mask, uint8_t ssidLength) {
        return std::vector<uint8_t>{0, static_cast<uint8_t>(mask >> 24), static_cast<uint8_t>(mask >> 16),
                                    static_cast<uint8_t>(mask >> 8), static_cast<uint8_t>(mask), ssidLength, 'x'};
    };
    // Both a missing record and one with an empty SSID are refused.
    EXPECT_FALSE(ssidSecurityIeBuild(nullptr, wpaOut, rsnOut, &group));
    EXPECT_FALSE(ssidSecurityIeBuild(record(0x10008004, 0).data(), wpaOut, rsnOut, &group));

    // RSN CCMP and TKIP pairwise, PSK and the group AKM, CCMP group.
    std::fill(std::begin(rsnOut), std::end(rsnOut), 0xEE);
    ASSERT_TRUE(ssidSecurityIeBuild(record(0x5000C004, 1).data(), wpaOut, rsnOut, &group));
    EXPECT_EQ(group, 4u);
    // The length byte does not count itself or the identifier, hence the 2: here 2 + 0x1c = 30
    // bytes.
    EXPECT_EQ(toHex(rsnOut, 2 + rsnOut[1]),
              toHex(hex("301c 0100 000fac04 0200 000fac02 000fac04 0200 000fac02 000fac00 2800")));
    // Index 30 is the first byte behind the element. It was filled with 0xEE, so a zero shows that
    // the builder wrote it.
    EXPECT_EQ(rsnOut[2 + rsnOut[1]], 0);  // the rest of the area cleared

    // WPA TKIP with CCKM and PSK, Cisco group type 1; an RSN bit wins over WPA bits.
    ASSERT_TRUE(ssidSecurityIeBuild(record(0x24000085, 1).data(), wpaOut, rsnOut, &group));
    EXPECT_EQ(group, 5u);
    EXPECT_EQ(toHex(wpaOut, 2 + wpaOut[1]),
              toHex(hex("dd1c 0050f201 0100 00409601 0100 0050f202 0200 00409600 0050f202 2800")));
}

// The elements of one side; an empty vector means that the element is absent.
struct Peer {
    std::vector<uint8_t> wpa, rsn;
};

// Maps an absent element to a null pointer, since data() of an empty vector need not be null. The
// parser gets pointers without sizes, so the length byte inside each element is its only bound,
// and the vectors must hold at least that much.
uint16_t answer(const Peer& peer, const Peer& own, bool wpaOn, bool rsnOn, PeerSecurity& result)
{
    const auto p = [](const std::vector<uint8_t>& v) { return v.empty() ? nullptr : v.data(); };
    return bssSecurityIeParse(p(peer.wpa), p(peer.rsn), p(own.wpa), p(own.rsn), wpaOn, rsnOn, result);
}

TEST(SecurityIe, PeerElementsAreAnsweredWith80211StatusCodes)
{
    // The station offers TKIP and CCMP with a TKIP group and PSK in both families. The refused
    // offers below depart from this in a pairwise suite, group, AKM, capability or form.
    const Peer own{wpa(list({wpaTkip, wpaCcmp}), wpaTkip, list({wpaPsk}), 0),
                   rsn(list({rsnCcmp, rsnTkip}), rsnTkip, list({rsnPsk}), 0)};
    struct Case {
        const char* name;
        Peer peer;
        bool wpaOn, rsnOn;
        // In 802.11, 41, 42 and 43 mean an invalid group cipher, pairwise cipher and AKM. The WPA
        // mismatches here all give 13, while a malformed RSN element or a reserved capability
        // gives 12.
        uint16_t status;
        PeerSecurityPath path;
    };
    const Case cases[] = {
        {"WPA accepted", {wpa(list({wpaCcmp}), wpaTkip, list({wpaPsk}), 0), {}}, true, true, 0, PeerSecurityPath::Wpa},
        {"WPA with two pairwise suites", {wpa(list({wpaCcmp, wpaTkip}), wpaTkip, list({wpaPsk}), 0), {}}, true, false,
         13, PeerSecurityPath::None},
        {"WPA with another group", {wpa(list({wpaCcmp}), wpaCcmp, list({wpaPsk}), 0), {}}, true, false, 13,
         PeerSecurityPath::None},
        {"not a WPA element", {hex("dd06 0050f202 0100"), {}}, true, false, 1, PeerSecurityPath::None},
        {"RSN accepted", {{}, rsn(list({rsnTkip}), rsnTkip, list({rsnPsk}), 0)}, false, true, 0,
         PeerSecurityPath::Rsn},
        {"RSN with another group", {{}, rsn(list({rsnCcmp}), rsnCcmp, list({rsnPsk}), 0)}, false, true, 41,
         PeerSecurityPath::None},
        {"RSN pairwise the station lacks", {{}, rsn(list({makeSuite(ouiRsn, 1)}), rsnTkip, list({rsnPsk}), 0)}, false,
         true, 42, PeerSecurityPath::None},
        {"RSN AKM the station lacks", {{}, rsn(list({rsnCcmp}), rsnTkip, list({rsn8021x}), 0)}, false, true, 43,
         PeerSecurityPath::None},
        {"RSN with a reserved capability", {{}, rsn(list({rsnCcmp}), rsnTkip, list({rsnPsk}), 0x0100)}, false, true, 12,
         PeerSecurityPath::None},
        // Only WPA on and a peer offering only RSN: not an open association.
        {"RSN while only WPA is on", {{}, rsn(list({rsnCcmp}), rsnTkip, list({rsnPsk}), 0)}, true, false, 43,
         PeerSecurityPath::None},
        {"malformed RSN while only WPA is on", {{}, hex("3012 0100 000fac04 0000 0100 000fac02 0000 0000")}, true,
         false, 12, PeerSecurityPath::None},
        {"no element", {}, true, true, 0, PeerSecurityPath::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PeerSecurity result{};
        EXPECT_EQ(answer(c.peer, own, c.wpaOn, c.rsnOn, result), c.status);
        // Status 0 alone does not mean a secured peer: a request without elements also gets 0, and
        // only the path None tells it apart.
        EXPECT_EQ(result.path, c.path);
    }
    PeerSecurity result{};
    // The peer picks TKIP, which is second in the station's list, so the result must hold the
    // peer's choice and not the station's first entry.
    answer({{}, rsn(list({rsnTkip}), rsnTkip, list({rsnPsk}), 0)}, own, false, true, result);
    EXPECT_EQ(suiteWord(result.pairwise), suiteWord(rsnTkip));
    EXPECT_EQ(suiteWord(result.akm), suiteWord(rsnPsk));
}

} // namespace
} // namespace zel
