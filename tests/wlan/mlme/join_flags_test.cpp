// The PHY mode of a join, from a table of what the BSS offers, what the
// configuration enables and what the device allows on the channel.

#include <gtest/gtest.h>

#include <cstring>

#include "common/lmac/device/glue/channel_list.h"
#include "ndis/adapter.h"
#include "security/ie/security_ie.h"
#include "wlan/channel/join_flags.h"
#include "wlan/rates/rate_element.h"
#include "wlan/rates/rate_tables.h"
#include "wlan/scan/bss_descr.h"

namespace zel {
namespace {
uint32_t allowedWord = 0;
bool mcsShared = true;
uint8_t pairwiseType = 4;  // what the BSS's security element offers
} // namespace

uint32_t chanListModesGet(DevGlueHandle*, uint16_t) { return allowedWord; }
bool wlanModeMcsSetMatch(WLAN_DEV_INFO&, RateTableIndex, const McsSet&) { return mcsShared; }
void wlanMcsSetsFromTable(WLAN_DEV_INFO&, const BSS_CONTEXT&, const WLAN_RATE_TABLE&, McsSet&, McsSet&) {}
std::optional<uint16_t> wlanBssHtCapInfo(const BSSDESCR& bss)
{
    if (bss.htCap[1] < 2)
        return std::nullopt;
    return static_cast<uint16_t>(bss.htCap[2] | bss.htCap[3] << 8);
}
bool wlanRsnElementValid(const uint8_t* e) { return e[0] == 48 && e[1] >= 18; }
bool wlanWpaElementValid(const uint8_t*) { return false; }
uint32_t rsnIeParse(std::span<const uint8_t>, Suite&, SUITE_LIST& pairwise, SUITE_LIST&, PMKID_LIST&, uint16_t&)
{
    pairwise.count = 1;
    pairwise.suites[0] = Suite{{0x00, 0x0F, 0xAC}, pairwiseType};
    return 0;
}
int wpaIeParse(std::span<const uint8_t>, SUITE_LIST&, Suite&, SUITE_LIST&, uint16_t&) { return -1; }
bool suiteIs(const Suite&, const uint8_t (&)[3], uint8_t) { return false; }

namespace {

constexpr Flags<ChanFlag> ht40 = ChanFlag::Ht40Allowed;
constexpr uint32_t index11a = 0, index11b = 2, index11g = 3, index11na = 6, index11ng = 7;

struct Case {
    const char* what;
    Flags<ChanFlag> flags;  // the channel's flags, as the scan found the BSS
    uint32_t index;     // its rate-table index
    uint8_t offset;     // HT Information secondary channel offset; 0 none
    bool wide;          // HT Capabilities announce 40 MHz
    uint32_t allowed;   // the device's word for the channel
    uint16_t netBand;
    Flags<ChanFlag> wantFlags;
    uint32_t wantIndex;
};

TEST(JoinChanFlags, ModeFromTheOfferTheSettingsAndTheDevice)
{
    constexpr uint16_t all = 0x000c | 0xf000;
    const Case cases[] = {
        {"11na HT40", chan::Mode11a | ChanFlag::Ht, index11na, 1, true, 0x80 | 0x0c00, all, chan::Mode11na | ht40,
         index11na},
        {"11na without 40 MHz in NetBand", chan::Mode11a | ChanFlag::Ht, index11na, 1, true, 0x80 | 0x0c00, 0x4000,
         chan::Mode11na, index11na},
        {"11ng secondary below needs 0x0200", chan::Mode11g | ChanFlag::Ht, index11g, 3, true, 0x44 | 0x0100, all,
         chan::Mode11ng, index11ng},
        {"11ng secondary below allowed", chan::Mode11g | ChanFlag::Ht, index11g, 3, true, 0x44 | 0x0200, all,
         chan::Mode11ng | ht40, index11ng},
        {"11ng secondary above allowed", chan::Mode11g | ChanFlag::Ht, index11g, 1, true, 0x44 | 0x0100, all,
         chan::Mode11ng | ht40, index11ng},
        {"11na whose MCS set the station does not share", chan::Mode11a | ChanFlag::Ht, index11a, 0, false, 0x80, all,
         chan::Mode11a, index11a},
        {"11b-only BSS", chan::Mode11b, index11b, 0, false, 0x44, all, chan::Mode11b, index11b},
        {"11g where the device forbids 11g", chan::Mode11g, index11g, 0, false, 0x00, all, chan::Mode11b, index11g},
        {"11ng without any 11ng mode", chan::Mode11g | ChanFlag::Ht, index11ng, 0, false, 0x44, 0x000c | 0x5000,
         chan::Mode11g, index11ng},
    };
    for (const Case& c : cases) {
        WLAN_DEV_INFO adapter{};
        WLAN_CHANNEL channel{.frequency = 2437, .flags = c.flags};
        BSSDESCR bss{};
        bss.type = BssType::Infrastructure;
        bss.channel = &channel;
        bss.flags = c.flags;
        bss.rateTableIndex = c.index;
        bss.htCap[0] = 45;
        bss.htCap[1] = 26;
        bss.htCap[2] = c.wide ? 0x02 : 0;
        if (c.offset) {
            bss.htInfo[0] = 61;
            bss.htInfo[1] = 22;
            bss.htInfo[3] = c.offset;
        }
        adapter.activeConfig.NetBand = WlanModes::fromBits(c.netBand);
        adapter.activeConfig.enable2GHzHt40Cap = 1;
        allowedWord = c.allowed;
        mcsShared = true;
        wlanJoinChanFlags(adapter, bss);
        // The radio is tuned with the channel entry; the descriptor keeps what the scan saw.
        EXPECT_EQ(channel.flags & (chan::ModeMask | ht40), c.wantFlags) << c.what;
        EXPECT_EQ(bss.flags, c.flags) << c.what;
        EXPECT_EQ(bss.rateTableIndex, c.wantIndex) << c.what;
    }
}

// HT is not used with a TKIP-only BSS unless the setting allows it, whichever
// of WPA and WPA2 is enabled.
TEST(JoinChanFlags, TkipOnlyBssLosesHtUnlessAllowed)
{
    struct TkipCase {
        uint8_t wpa, wpa2;
        uint32_t setting;
        uint8_t pairwise;
        bool keepsHt;
        uint8_t legacyOk;
    };
    const TkipCase cases[] = {
        {1, 1, 0, 2, false, 0}, {1, 0, 0, 2, false, 0}, {0, 1, 0, 2, false, 0},
        {1, 1, 1, 2, true, 1},  {1, 1, 2, 2, true, 1},  {1, 1, 0, 4, true, 0},
    };
    for (const TkipCase& c : cases) {
        WLAN_DEV_INFO adapter{};
        WLAN_CHANNEL channel{.frequency = 5180, .flags = chan::Mode11na};
        BSSDESCR bss{};
        bss.type = BssType::Infrastructure;
        bss.channel = &channel;
        bss.flags = chan::Mode11na;
        bss.rateTableIndex = index11na;
        bss.rsn[0] = 48;
        bss.rsn[1] = 20;
        adapter.activeConfig.NetBand = WlanMode::Na;
        adapter.activeConfig.privacyInvoked = 1;
        adapter.activeConfig.wpaEnabled = c.wpa;
        adapter.activeConfig.wpa2Enabled = c.wpa2;
        adapter.activeConfig.htEnableWepTkip = c.setting;
        allowedWord = 0x80;
        pairwiseType = c.pairwise;
        wlanJoinChanFlags(adapter, bss);
        EXPECT_EQ(channel.flags.any(ChanFlag::Ht), c.keepsHt) << int(c.wpa) << int(c.wpa2) << c.setting;
        EXPECT_EQ(adapter.htLegacyCipherOk, c.legacyOk);
    }
}

TEST(JoinChanFlags, IndependentBssWithoutHtAdhocDropsHt)
{
    WLAN_DEV_INFO adapter{};
    WLAN_CHANNEL channel{.frequency = 2437, .flags = chan::Mode11ng};
    BSSDESCR bss{};
    bss.type = BssType::Independent;
    bss.channel = &channel;
    bss.flags = chan::Mode11ng;
    bss.rateTableIndex = index11ng;
    adapter.activeConfig.NetBand = WlanMode::B | WlanMode::G | wmode::AnyHt;
    allowedWord = 0x44;
    wlanJoinChanFlags(adapter, bss);
    EXPECT_EQ(wlanChanMode(channel.flags), chan::Mode11g);
    EXPECT_EQ(bss.rateTableIndex, index11g);
}

} // namespace
} // namespace zel
