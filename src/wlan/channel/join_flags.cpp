// The channel flags of a join: the BSS's offer cut down to what the station and
// the device can do on that channel.

#include "wlan/channel/join_flags.h"

#include <algorithm>
#include <optional>
#include <span>

#include "base/byte_reader.h"
#include "common/lmac/device/glue/channel_list.h"
#include "ndis/adapter.h"
#include "security/ie/security_ie.h"
#include "wlan/channel/channel.h"
#include "wlan/elements/info_element.h"
#include "wlan/rates/rate_element.h"
#include "wlan/rates/rate_set.h"
#include "wlan/rates/rate_tables.h"
#include "wlan/scan/bss_descr.h"

namespace zel {
namespace {

constexpr Flags<ChanFlag> htBits = ChanFlag::Ht | ChanFlag::Ht40Allowed;
constexpr Flags<ChanFlag> phyBits = htBits | ChanFlag::Cck | ChanFlag::Ofdm;

// The device's word of what a channel allows.
namespace allowed {
inline constexpr uint32_t G = 0x0004;
inline constexpr uint32_t NgHt20 = 0x0040;
inline constexpr uint32_t NaHt20 = 0x0080;
inline constexpr uint32_t NgHt40Above = 0x0100;
inline constexpr uint32_t NgHt40Below = 0x0200;
inline constexpr uint32_t NaHt40 = 0x0c00;
} // namespace allowed

// Secondary channel offset of the HT Information element.
constexpr uint8_t secondaryAbove = 1;
constexpr uint8_t secondaryBelow = 3;
constexpr uint8_t secondaryMask = 0x03;
constexpr uint16_t htCapWidth40 = 0x0002;

// The HT Capabilities body: information (2), A-MPDU parameters (1), MCS set.
constexpr size_t htCapMcsOffset = elementHeaderLength + 3;
// The HT Information body: primary channel, then the byte with the offset.
constexpr size_t htInfoOffsetByte = elementHeaderLength + 1;

// Settings of htEnableWepTkip that keep HT with TKIP.
constexpr uint32_t htTkipAllowedAll = 1;
constexpr uint32_t htTkipAllowedTkip = 2;

constexpr uint32_t pairwiseTkip = suite::Tkip;

uint32_t rti(RateTableIndex index) { return static_cast<uint32_t>(index); }

McsSet mcsOf(const BSSDESCR& bss)
{
    McsSet set{};
    const auto cap = ieStored(bss.htCap, sizeof bss.htCap);
    if (cap.size() >= htCapMcsOffset + mcsSetBytes)
        std::copy_n(cap.begin() + htCapMcsOffset, mcsSetBytes, set.bytes);
    return set;
}

bool hasHtInfo(const BSSDESCR& bss) { return ieStored(bss.htInfo, sizeof bss.htInfo).size() > htInfoOffsetByte; }

uint8_t secondaryOffset(const BSSDESCR& bss)
{
    const auto info = ieStored(bss.htInfo, sizeof bss.htInfo);
    return info.size() > htInfoOffsetByte ? static_cast<uint8_t>(info[htInfoOffsetByte] & secondaryMask) : 0;
}

bool announces40(const BSSDESCR& bss)
{
    const auto info = wlanBssHtCapInfo(bss);
    return info && (*info & htCapWidth40);
}

void legacy(Flags<ChanFlag>& flags, Flags<ChanFlag> set) { flags = (flags & ~phyBits) | set; }

// 5 GHz: 11na when the BSS's MCS set meets the station's, with 40 MHz when both
// ends and the device allow it.
void fiveGHz(WLAN_DEV_INFO& adapter, BSSDESCR& bss, uint32_t allowedModes)
{
    const WlanModes netBand = adapter.activeConfig.NetBand;
    const bool channelHt = bss.channel && bss.channel->flags.any(ChanFlag::Ht);
    if (bss.rateTableIndex == rti(RateTableIndex::A) && channelHt) {
        const WLAN_RATE_TABLE* table = wlanRateTable(adapter, RateTableIndex::Na);
        McsSet supported{};
        McsSet basic{};
        if (table && adapter.vportBaseBss)
            wlanMcsSetsFromTable(adapter, *adapter.vportBaseBss, *table, supported, basic);
        if (table && adapter.vportBaseBss && wlanMcsSetsShare(mcsOf(bss), supported))
            bss.rateTableIndex = rti(RateTableIndex::Na);
        else
            bss.channel->flags = (bss.channel->flags & ~htBits) | ChanFlag::Ofdm;
    }
    if (bss.rateTableIndex == rti(RateTableIndex::Na) && (allowedModes & allowed::NaHt20)) {
        bss.channel->flags.set(chan::Mode11na);
        if (hasHtInfo(bss) && announces40(bss) && secondaryOffset(bss) != 0 && netBand.any(WlanMode::Na40) &&
            (allowedModes & allowed::NaHt40))
            bss.channel->flags.set(ChanFlag::Ht40Allowed);
    }
}

// 2.4 GHz: 11ng when the MCS sets meet, with 40 MHz only on the side the device
// allows for this channel.
void twoGHz(WLAN_DEV_INFO& adapter, BSSDESCR& bss, uint32_t allowedModes)
{
    const WLAN_CONFIG& c = adapter.activeConfig;
    const bool channelHt = bss.channel && bss.channel->flags.any(ChanFlag::Ht);
    if (bss.rateTableIndex == rti(RateTableIndex::G) && channelHt) {
        if (wlanModeMcsSetMatch(adapter, RateTableIndex::Ng, mcsOf(bss)))
            bss.rateTableIndex = rti(RateTableIndex::Ng);
        else if (c.NetBand.any(WlanMode::G) && (allowedModes & allowed::G))
            legacy(bss.channel->flags, ChanFlag::Ofdm);
        else
            legacy(bss.channel->flags, c.NetBand.any(WlanMode::B) ? ChanFlag::Cck : Flags<ChanFlag>{});
    }
    if (bss.rateTableIndex == rti(RateTableIndex::Ng) && (allowedModes & allowed::NgHt20)) {
        bss.channel->flags = (bss.channel->flags | chan::Mode11ng) & ~(ChanFlag::Ht40Allowed | ChanFlag::Cck);
        if (c.NetBand.any(WlanMode::Ng40) && (allowedModes & (allowed::NgHt40Above | allowed::NgHt40Below)) &&
            c.enable2GHzHt40Cap && hasHtInfo(bss) && announces40(bss)) {
            const uint8_t offset = secondaryOffset(bss);
            if ((offset == secondaryBelow && (allowedModes & allowed::NgHt40Below)) ||
                (offset == secondaryAbove && (allowedModes & allowed::NgHt40Above)))
                bss.channel->flags.set(ChanFlag::Ht40Allowed);
        }
    }
}

// The pairwise suites the BSS offers, from its RSN element, else its WPA one.
// None when it has neither in a usable form.
std::optional<bool> tkipOnly(const BSSDESCR& bss)
{
    SUITE_LIST pairwise{};
    SUITE_LIST akm{};
    Suite group{};
    uint16_t capabilities = 0;
    if (wlanRsnElementValid(bss.rsn)) {
        PMKID_LIST pmkids{};
        const auto element = ieStored(bss.rsn, sizeof bss.rsn);
        const uint32_t findings = rsnIeParse(element, group, pairwise, akm, pmkids, capabilities);
        return findings == 0 && pairwise.count == 1 && pairwise.suites[0].type == pairwiseTkip;
    }
    if (wlanWpaElementValid(bss.wpa)) {
        const auto element = ieStored(bss.wpa, sizeof bss.wpa);
        const int parsed = wpaIeParse(element, pairwise, group, akm, capabilities);
        constexpr uint8_t wifi[3] = {0x00, 0x50, 0xF2};
        return parsed == 0 && pairwise.count == 1 && suiteIs(pairwise.suites[0], wifi, pairwiseTkip);
    }
    return std::nullopt;
}

// HT is not used with TKIP unless the setting allows it. Any WPA or WPA2
// configuration can end on a TKIP-only BSS, so the rule holds whichever of the
// two is enabled.
void cipherRule(WLAN_DEV_INFO& adapter, BSSDESCR& bss)
{
    const WLAN_CONFIG& c = adapter.activeConfig;
    const Flags<ChanFlag> mode = wlanChanMode(bss.channel->flags);
    if (!c.privacyInvoked || (mode != chan::Mode11na && mode != chan::Mode11ng) || !(c.wpaEnabled || c.wpa2Enabled))
        return;
    const auto onlyTkip = tkipOnly(bss);
    if (!onlyTkip)
        return;
    if (*onlyTkip) {
        if (c.htEnableWepTkip == htTkipAllowedAll || c.htEnableWepTkip == htTkipAllowedTkip) {
            adapter.htLegacyCipherOk = 1;
        } else {
            adapter.htLegacyCipherOk = 0;
            bss.channel->flags.clear(htBits);
        }
    } else if (c.htEnableWepTkip != 0) {
        adapter.htLegacyCipherOk = 0;
    }
}

} // namespace

void wlanJoinChanFlags(WLAN_DEV_INFO& adapter, BSSDESCR& bss)
{
    // The outcome goes into the channel entry the radio is tuned with; the
    // descriptor keeps the flags the scan found the BSS with.
    if (bss.channel == nullptr)
        return;
    WLAN_CONFIG& c = adapter.activeConfig;
    // An independent BSS without HT ad hoc stays legacy: the HT steps below
    // would otherwise give back what this one takes away.
    const bool legacyAdhoc = bss.type == BssType::Independent && !c.htAdhocEnable;
    if (bss.type == BssType::Independent) {
        if (legacyAdhoc) {
            bss.channel->flags.clear(htBits);
            if (bss.rateTableIndex == rti(RateTableIndex::Ng))
                bss.rateTableIndex = rti(RateTableIndex::G);
            else if (bss.rateTableIndex == rti(RateTableIndex::Na))
                bss.rateTableIndex = rti(RateTableIndex::A);
        } else {
            c.aggrEnable = c.htAdhocAggrEnable != 0;
        }
    }

    const uint16_t frequency = bss.channel->frequency;
    const uint32_t allowedModes = chanListModesGet(adapter.glue, frequency);
    const bool band5 = bss.channel->flags.any(ChanFlag::Band5GHz);
    const bool band2 = bss.channel->flags.any(ChanFlag::Band2GHz);
    if (band5 && !legacyAdhoc && c.NetBand.any(wmode::Ht5GHz))
        fiveGHz(adapter, bss, allowedModes);
    if (band2 && !legacyAdhoc && c.NetBand.any(wmode::Ht2GHz))
        twoGHz(adapter, bss, allowedModes);

    const Flags<ChanFlag> mode = wlanChanMode(bss.channel->flags);
    if ((mode == chan::Mode11ng && c.NetBand.none(wmode::Ht2GHz)) ||
        (mode == chan::Mode11na && c.NetBand.none(wmode::Ht5GHz)))
        bss.channel->flags.clear(htBits);

    cipherRule(adapter, bss);

    if (band2 && wlanChanMode(bss.channel->flags) != chan::ModeKelvo11g) {
        const bool gIndex = bss.rateTableIndex == rti(RateTableIndex::G);
        if (gIndex && c.NetBand.any(WlanMode::G) && (allowedModes & allowed::G))
            legacy(bss.channel->flags, ChanFlag::Ofdm);
        else if (gIndex || bss.rateTableIndex == rti(RateTableIndex::B))
            legacy(bss.channel->flags, c.NetBand.any(WlanMode::B | WlanMode::G) ? ChanFlag::Cck : Flags<ChanFlag>{});
    }
}

} // namespace zel
