// The Cisco elements a BSS descriptor keeps, those the station adds to its
// requests, the management-frame protection element, and the CCKM element of a
// reassociation, on an adapter whose current BSS the case sets.

#include <gtest/gtest.h>
#include <nettle/hmac.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/byte_writer.h"
#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "security/ccx/cckm.h"
#include "security/ccx/ccx.h"
#include "security/ccx/ccx_info.h"
#include "security/ccx/ccx_station.h"
#include "security/ccx/client_report.h"
#include "tests/security/hex.h"
#include "wlan/elements/info_element.h"
#include "wlan/node/sib.h"
#include "wlan/rates/bss_context.h"
#include "wlan/scan/bss_descr.h"

namespace zel {
namespace {

using Bytes = std::vector<uint8_t>;
using test::hex;

struct ElementsWorld {
    BSSDESCR* current = nullptr;
    uint64_t tsf = 0;
    int rateListBuilds = 0;
};
ElementsWorld world;

} // namespace

BSSDESCR* wlanCurrentBss(WLAN_DEV_INFO&) { return world.current; }
void devGetTsf64(DevGlueHandle*, uint64_t* out) { *out = world.tsf; }
void ccxRateListsBuild(WLAN_DEV_INFO&) { ++world.rateListBuilds; }
// Stands for the descriptor's validity rule: the cases store either a good RSN
// element or none.
bool wlanRsnElementValid(const uint8_t* element) { return element && element[0] == 48 && element[1] >= 18; }

namespace {

const Bytes rsnElement = hex("3014 0100 000fac04 0100 000fac04 0100 000fac02 0000");
const Bytes wpaElement = hex("dd16 0050f201 0100 0050f202 0100 0050f202 0100 0050f202");

class CcxElements : public ::testing::Test {
protected:
    void SetUp() override
    {
        world = {};
        world.current = bss.get();
        a().pOsDevInfo = os.get();
        a().pOwnSib = &own;
        a().vportBaseBss = context.get();
        a().pCcxInfo = ccx.get();
        ccx->version = ccxVersion;
        std::memcpy(context->bssid, bssid, 6);
        std::memcpy(own.mac, station, 6);
    }
    WLAN_DEV_INFO& a() { return *adapter; }

    // An Aironet element with the given flags byte and AP name "ap-one".
    static Bytes aironet(uint8_t flags)
    {
        Bytes e{133, 30};
        e.resize(32);
        e[10] = flags;
        std::memcpy(&e[12], "ap-one", 6);
        return e;
    }
    static Bytes cisco(uint8_t type, const Bytes& data)
    {
        Bytes e{221, static_cast<uint8_t>(4 + data.size()), 0x00, 0x40, 0x96, type};
        e.insert(e.end(), data.begin(), data.end());
        return e;
    }
    Bytes request(uint32_t kind)
    {
        Bytes out(256);
        ByteWriter w{out.data(), out.size()};
        ccxRequestIeBuild(a(), w, kind);
        EXPECT_TRUE(w.ok());
        out.resize(w.written());
        return out;
    }
    // The BSS as the scan stores it from a beacon with these elements.
    void heard(const std::vector<std::pair<IeSlot, const Bytes*>>& elements)
    {
        INFO_ELEMENT_SET set{};
        for (const auto& [slot, element] : elements)
            set[slot] = element->data();
        ccxBssIeStore(a(), *bss, set);
    }

    const uint8_t bssid[6] = {0x00, 0x40, 0x96, 0xAA, 0xBB, 0xCC};
    const uint8_t station[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    std::unique_ptr<WLAN_DEV_INFO> adapter = std::make_unique<WLAN_DEV_INFO>();
    std::unique_ptr<OS_DEV_INFO> os = std::make_unique<OS_DEV_INFO>();
    std::unique_ptr<BSSDESCR> bss = std::make_unique<BSSDESCR>();
    std::unique_ptr<BSS_CONTEXT> context = std::make_unique<BSS_CONTEXT>();
    std::unique_ptr<CCX_INFO> ccx = std::make_unique<CCX_INFO>();
    SIB own{};
};

TEST_F(CcxElements, TheScanKeepsTheAironetFlagsNameVersionAndAcParameters)
{
    world.tsf = 0x1122334455667788;
    const Bytes air = aironet(0x18);
    const Bytes version = cisco(3, {5});
    const Bytes radio = cisco(1, {1, 0});
    Bytes ac = cisco(4, Bytes(18, 0));
    ac[7] = 0x83;  // QoS information
    for (int i = 0; i < 16; ++i)
        ac[8 + i] = static_cast<uint8_t>(0xA0 + i);
    heard({{IeSlot::Aironet, &air}, {IeSlot::CiscoType3, &version}, {IeSlot::CiscoType1, &radio},
           {IeSlot::CiscoType4, &ac}});

    EXPECT_EQ(bss->ccxCapable, 1);
    EXPECT_EQ(bss->ckipFlags[0], 1);  // key permutation, read by the negotiation as CKIP
    EXPECT_EQ(bss->ckipFlags[1], 1);  // MMH, read as CMIC
    EXPECT_EQ(0, std::memcmp(bss->ccxApName, "ap-one\0\0\0\0\0\0\0\0\0\0", 16));
    EXPECT_EQ(0, std::memcmp(bss->aironet, air.data(), air.size()));
    EXPECT_EQ(bss->ccxVersionPresent, 1);
    EXPECT_EQ(bss->ccxVersion, 5);
    EXPECT_EQ(Bytes(bss->ccxType1, bss->ccxType1 + 8), radio);
    Bytes wmm = hex("dd18 004096 02 01 01 83 00");
    for (int i = 0; i < 16; ++i)
        wmm.push_back(static_cast<uint8_t>(0xA0 + i));
    EXPECT_EQ(Bytes(bss->acParams, bss->acParams + 26), wmm);
    EXPECT_EQ(0, std::memcmp(bss->ccxType4Ie, ac.data(), ac.size()));
    EXPECT_EQ(bss->rxTsf, world.tsf);
}

TEST_F(CcxElements, AnAcParameterElementOfAnotherLengthChangesNothing)
{
    std::memset(bss->acParams, 0x5A, sizeof bss->acParams);
    const Bytes ac = cisco(4, Bytes(16, 1));  // length 20
    heard({{IeSlot::CiscoType4, &ac}});
    EXPECT_EQ(bss->acParams[0], 0x5A);
    EXPECT_EQ(bss->ccxType4Ie[0], 0);
    INFO_ELEMENT_SET set{};
    EXPECT_EQ(ccxApIeStore(a(), *bss, set), -1);
}

TEST_F(CcxElements, AnAssociationRequestCarriesTheElementsInOrderAndFitsTheRoomAsked)
{
    const Bytes air = aironet(0x10);
    const Bytes version = cisco(3, {4});
    const Bytes radio = cisco(1, {1, 0});
    heard({{IeSlot::Aironet, &air}, {IeSlot::CiscoType3, &version}, {IeSlot::CiscoType1, &radio}});
    bss->capability = 0x0011;  // privacy
    WLAN_CONFIG& c = a().activeConfig;
    c.rmEnable = 1;
    c.connRefreshTime = 0x10A;  // the element takes the low byte
    std::memcpy(c.clientName, "laptop", 6);
    c.clientNameLen = 6;
    c.ccx5FeatureEnable = 1;
    a().ipv4Address = 0xC0A80105;  // 192.168.1.5
    ccx->profileFlags = ccxprofile::Element18;
    ccx->profileValue = 0x1234;

    const Bytes want = hex("851e 0000 66 0a 00000000 18 00 6c6170746f70 00000000000000000000 00000000"
                           "950a 004096 00 c0a80105 0000"
                           "dd06 004096 01 01 00"
                           "dd05 004096 03 05"
                           "dd05 004096 14 06"
                           "dd05 004096 12 34");
    EXPECT_EQ(request(ccxKindAssoc), want);
    EXPECT_EQ(ccxIeSpaceGet(a(), ccxKindAssoc), want.size());
}

TEST_F(CcxElements, NothingIsAddedForABssWithoutAnAironetElement)
{
    const Bytes version = cisco(3, {4});
    const Bytes radio = cisco(1, {1, 0});
    heard({{IeSlot::CiscoType3, &version}, {IeSlot::CiscoType1, &radio}});
    a().activeConfig.rmEnable = 1;
    a().ccxBusy.beaconMeas = 1;
    EXPECT_TRUE(request(ccxKindAssoc).empty());
    EXPECT_TRUE(request(ccxKindProbe).empty());
    EXPECT_EQ(ccxIeSpaceGet(a(), ccxKindAssoc), 0u);
    world.current = nullptr;
    EXPECT_TRUE(request(ccxKindAssoc).empty());
    EXPECT_EQ(ccxIeSpaceGet(a(), ccxKindProbe), 0u);
}

TEST_F(CcxElements, AProbeRequestAnnouncesRadioMeasurementOnlyWhileABeaconMeasurementRuns)
{
    const Bytes air = aironet(0);
    const Bytes radio = cisco(1, {1, 0});
    heard({{IeSlot::Aironet, &air}, {IeSlot::CiscoType1, &radio}});
    a().activeConfig.rmEnable = 1;
    EXPECT_TRUE(request(ccxKindProbe).empty());
    a().ccxBusy.beaconMeas = 1;
    EXPECT_EQ(request(ccxKindProbe), hex("dd06 004096 01 01 00"));
    EXPECT_EQ(ccxIeSpaceGet(a(), ccxKindProbe), 8u);
    a().activeConfig.rmEnable = 0;
    EXPECT_TRUE(request(ccxKindProbe).empty());
}

TEST_F(CcxElements, ManagementFrameProtectionIsOfferedByPolicy)
{
    const Bytes air = aironet(0);
    heard({{IeSlot::Aironet, &air}});
    struct Case {
        const char* what;
        uint32_t policy;
        uint8_t feature;
        uint8_t apOffers;
        bool rsn;
        uint8_t flags;
    };
    const Case cases[] = {
        {"policy 0, all three", 0, 1, 1, true, 0x07},
        {"policy 0, no RSN element", 0, 1, 1, false, 0x06},
        {"policy 0, the AP does not offer it", 0, 1, 0, true, 0x06},
        {"policy 0, the feature off", 0, 0, 1, true, 0x06},
        {"policy 1 follows the feature", 1, 1, 0, false, 0x07},
        {"policy 1, the feature off", 1, 0, 1, true, 0x06},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        a().activeConfig.ccxMFPPolicy = c.policy;
        a().activeConfig.ccx5FeatureEnable = c.feature;
        bss->ciscoType20 = c.apOffers;
        std::memset(bss->rsn, 0, sizeof bss->rsn);
        if (c.rsn)
            std::memcpy(bss->rsn, rsnElement.data(), rsnElement.size());
        const Bytes out = request(ccxKindAssoc);
        ASSERT_EQ(out.size(), 44u + 7u);
        EXPECT_EQ(Bytes(out.end() - 7, out.end()), (Bytes{221, 5, 0x00, 0x40, 0x96, 20, c.flags}));
    }
}

TEST_F(CcxElements, TheFeatureBitIsOfferedOnlyUnderAConfigurationProfile)
{
    a().config.ccx5FeatureEnable = 0x03;
    a().activeConfig.ccx5FeatureEnable = 0x03;
    os->oidPrivacyFlag = 1;
    ccxMfpFeatureSync(a());
    EXPECT_EQ(a().activeConfig.ccx5FeatureEnable, 0x02);
    os->oidPrivacyFlag = 0;
    ccxMfpFeatureSync(a());
    EXPECT_EQ(a().activeConfig.ccx5FeatureEnable, 0x03);
}

TEST_F(CcxElements, TheAssociationResponseSetsTheOwnFlagsAndTheAccessPointsAddress)
{
    const Bytes air = aironet(0x08);
    const Bytes e149 = hex("950a 004096 00 0a000001 0000");
    INFO_ELEMENT_SET set{};
    set[IeSlot::Aironet] = air.data();
    set[IeSlot::Cisco149] = e149.data();
    ccxAssocRespIeApply(a(), set);
    EXPECT_EQ(own.ccxKeyPermute, 1);
    EXPECT_EQ(own.ccxMmh, 0);
    EXPECT_EQ(0, std::memcmp(&bss->apIpv4Address, "\x0a\x00\x00\x01", 4));
    EXPECT_EQ(world.rateListBuilds, 1);

    ccxAssocRespIeApply(a(), INFO_ELEMENT_SET{});
    EXPECT_EQ(own.ccxKeyPermute, 0);
    EXPECT_EQ(bss->apIpv4Address, 0u);
}

TEST_F(CcxElements, TheProtectionElementCarriesTheCleanedFrameControlAndChecksBack)
{
    uint8_t frame[40] = {};
    frame[0] = 0xC0;  // Deauthentication
    frame[1] = 0x38;  // retry, power management, more data
    ccxMfpIeAdd(a(), frame, 26);
    const Bytes element(frame + 26, frame + 40);
    EXPECT_EQ(element, hex("dd0c 004096 10 c040 004096aabbcc"));
    EXPECT_EQ(ccxMfpIeCheck(a(), element.data()), 0);

    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
    } broken[] = {
        {"the retry bit still set", 7, 0x48},
        {"the protected bit clear", 7, 0x00},
        {"another BSSID", 13, 0xCD},
        {"length 13", 1, 13},
        {"another type", 5, 17},
        {"another OUI", 4, 0x97},
    };
    for (const Case& c : broken) {
        SCOPED_TRACE(c.what);
        Bytes e = element;
        e[c.at] = c.value;
        EXPECT_EQ(ccxMfpIeCheck(a(), e.data()), -1);
    }
    a().vportBaseBss = nullptr;
    EXPECT_EQ(ccxMfpIeCheck(a(), element.data()), -1);
}

class Cckm : public CcxElements {
protected:
    void SetUp() override
    {
        CcxElements::SetUp();
        own.security.flags.set(NodeSecurity::Cckm);
        own.beaconTsf = 0x0102030405060708;
        uint8_t record[48] = {};
        for (int i = 0; i < 16; ++i)
            record[32 + i] = static_cast<uint8_t>(0x60 + i);
        ASSERT_EQ(ccxCckmKrkSet(a(), record), 0);
        std::memcpy(krk, record + 32, 16);
    }
    Bytes build(const Bytes& security, bool expect = true)
    {
        Bytes out(64);
        ByteWriter w{out.data(), out.size()};
        EXPECT_EQ(ccxCckmIeBuild(a(), w, bssid, security.data()), expect);
        out.resize(w.written());
        return out;
    }
    Bytes message(const Bytes& security, uint32_t number)
    {
        Bytes m(station, station + 6);
        m.insert(m.end(), bssid, bssid + 6);
        m.insert(m.end(), security.begin(), security.end());
        for (int i = 0; i < 8; ++i)
            m.push_back(static_cast<uint8_t>(own.beaconTsf >> (8 * i)));
        for (int i = 0; i < 4; ++i)
            m.push_back(static_cast<uint8_t>(number >> (8 * i)));
        return m;
    }
    uint8_t krk[16];
};

TEST_F(Cckm, ReassociationsCountFromTheKeySetAndAWpaNetworkUsesHmacMd5)
{
    for (uint32_t number : {2u, 3u}) {
        const Bytes e = build(wpaElement);
        ASSERT_EQ(e.size(), ccxCckmIeRoom);
        EXPECT_EQ(Bytes(e.begin(), e.begin() + 14), hex("9c18 004096 00 0807060504030201"));
        EXPECT_EQ(e[14] | e[15] << 8 | e[16] << 16 | e[17] << 24, static_cast<int>(number));

        const Bytes m = message(wpaElement, number);
        hmac_md5_ctx h;
        hmac_md5_set_key(&h, 16, krk);
        hmac_md5_update(&h, m.size(), m.data());
        uint8_t mac[16];
        hmac_md5_digest(&h, sizeof mac, mac);
        EXPECT_EQ(Bytes(e.begin() + 18, e.end()), Bytes(mac, mac + 8));
    }
}

TEST_F(Cckm, AnRsnNetworkUsesHmacSha1)
{
    std::memcpy(bss->rsn, rsnElement.data(), rsnElement.size());
    const Bytes e = build(rsnElement);
    ASSERT_EQ(e.size(), ccxCckmIeRoom);
    const Bytes m = message(rsnElement, 2);
    hmac_sha1_ctx h;
    hmac_sha1_set_key(&h, 16, krk);
    hmac_sha1_update(&h, m.size(), m.data());
    uint8_t mac[20];
    hmac_sha1_digest(&h, sizeof mac, mac);
    EXPECT_EQ(Bytes(e.begin() + 18, e.end()), Bytes(mac, mac + 8));
}

TEST_F(Cckm, NoElementWithoutAKeyASecurityElementOrCckm)
{
    EXPECT_TRUE(build(wpaElement).size() == ccxCckmIeRoom);
    Bytes out(64);
    ByteWriter w{out.data(), out.size()};
    EXPECT_FALSE(ccxCckmIeBuild(a(), w, bssid, nullptr));
    own.security.flags.clear(NodeSecurity::Cckm);
    EXPECT_TRUE(build(wpaElement, false).empty());
    own.security.flags.set(NodeSecurity::Cckm);
    ccxCckmStateClear(a());
    own.security.flags.set(NodeSecurity::Cckm);
    EXPECT_TRUE(build(wpaElement, false).empty());
    EXPECT_EQ(w.written(), 0u);
}

TEST_F(Cckm, ClearingWipesTheKeyWhetherOrNotCckmIsActive)
{
    own.security.flags.clear(NodeSecurity::Cckm);
    ccxCckmStateClear(a());
    EXPECT_EQ(own.cckm.krkValid, 0);
    EXPECT_EQ(Bytes(own.cckm.krk, own.cckm.krk + 16), Bytes(16, 0));
    EXPECT_FALSE(own.security.flags.any(NodeSecurity::Cckm));
}

} // namespace
} // namespace zel

namespace zel {
// The contexts built here own their pipe and ring blocks, so their take-down links
// the free; no case allocates through it.
void osMemFree(void* pointer, uint32_t) { std::free(pointer); }
} // namespace zel
