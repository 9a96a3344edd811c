// Rate, HT and power elements; PHY classes; TIM; slot time and power limit.

#include "wlan/rates/rate_element.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "common/lmac/device/glue/channel_list.h"
#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "wlan/channel/channel.h"
#include "wlan/channel/channel_list.h"
#include "wlan/channel/cwm.h"
#include "wlan/elements/info_element.h"
#include "wlan/node/sib.h"
#include "wlan/rates/bss_context.h"
#include "wlan/scan/bss_descr.h"

namespace zel {
namespace {

namespace eid {
constexpr uint8_t SupportedRates = 1;
constexpr uint8_t PowerConstraint = 32;
constexpr uint8_t PowerCapability = 33;
constexpr uint8_t SupportedChannels = 36;
constexpr uint8_t HtCap = 45;
constexpr uint8_t ExtendedRates = 50;
constexpr uint8_t PreHtCap = 51;
constexpr uint8_t PreHtInfo = 52;
constexpr uint8_t HtInfo = 61;
} // namespace eid

constexpr size_t elementHeader = 2;
constexpr size_t vendorHeader = 4;  // OUI and type inside the body
constexpr uint8_t ratesInSupported = 8;
constexpr uint8_t ratesInSupportedDraft = 12;

// HT capability information bits.
namespace htcap {
constexpr uint16_t Width40 = 1u << 1;
constexpr uint16_t SmpsShift = 2;
constexpr uint16_t SmpsMask = 3u << SmpsShift;
constexpr uint16_t SmpsDynamic = 1;
constexpr uint16_t SmpsStatic = 0;
constexpr uint16_t ShortGi40 = 1u << 6;
constexpr uint16_t Cck40 = 1u << 12;
constexpr uint16_t Intolerant40 = 1u << 14;
} // namespace htcap

constexpr uint8_t ampduLengthMask = 0x3;
constexpr uint8_t spacingShift = 2;
constexpr uint8_t spacingMask = 0x7;
constexpr uint32_t ampduBaseExponent = 13;
constexpr std::array<uint8_t, 8> startSpacingUs{0, 1, 1, 1, 2, 4, 8, 16};
constexpr uint32_t receiveChainMask = 2;  // device configuration id

constexpr uint8_t secondaryAbove = 1;
constexpr uint8_t secondaryBelow = 3;
constexpr uint8_t staWidth40 = 1u << 2;
constexpr uint16_t htProtectionNonMember = 1;

constexpr std::array<uint8_t, 4> tpcConstraintDb{0, 3, 6, 9};
constexpr uint8_t powerCapMinimumDbm = 5;
constexpr uint16_t shortSlotCapability = 1u << 10;
constexpr Flags<ChanFlag> notSupportedChannel = ChanFlag::Kelvo | ChanFlag::HalfRate | ChanFlag::QuarterRate;

constexpr size_t timFixed = 3;  // DTIM count, DTIM period, bitmap control
constexpr uint32_t aidMask = 0x3fff;
constexpr uint8_t timOffsetMask = 0xfe;
constexpr uint8_t timGroupBit = 0x01;

constexpr size_t cisco150LimitOffset = 6;  // the limit byte, from the element's id

const WLAN_CHANNEL* homeChannel(const WLAN_DEV_INFO& a) { return a.activeConfig.pHomeChannel; }
const WLAN_CHANNEL* currentChannel(const WLAN_DEV_INFO& a) { return a.activeConfig.pCurChannel; }
Flags<ChanFlag> modeOf(const WLAN_CHANNEL* c) { return c ? wlanChanMode(c->flags) : Flags<ChanFlag>{}; }

void writeHeader(ByteWriter& w, const WLAN_DEV_INFO& adapter, uint8_t vendorType, uint8_t plainId, size_t body)
{
    const WLAN_CONFIG& c = adapter.activeConfig;
    if (c.htVendorIeEnable) {
        w.u8(vendorElementId).u8(static_cast<uint8_t>(body + vendorHeader));
        w.u8(static_cast<uint8_t>(c.htOui >> 16)).u8(static_cast<uint8_t>(c.htOui >> 8)).u8(static_cast<uint8_t>(c.htOui));
        w.u8(vendorType);
    } else {
        w.u8(plainId).u8(static_cast<uint8_t>(body));
    }
}

// The body of a whole element, at least `minimum` bytes long, else empty. A
// vendor element is read past its OUI and type.
std::span<const uint8_t> bodyOf(const uint8_t* element, size_t minimum, bool vendor)
{
    if (!element)
        return {};
    ByteReader header(element, elementHeader);
    header.u8();
    const size_t length = header.u8();
    const size_t skip = vendor ? vendorHeader : 0;
    if (length < skip + minimum)
        return {};
    return {element + elementHeader + skip, length - skip};
}

void storePlain(uint8_t* area, size_t areaSize, uint8_t id, std::span<const uint8_t> body)
{
    const size_t length = std::min(body.size(), areaSize - elementHeader);
    std::memset(area, 0, areaSize);
    area[0] = id;
    area[1] = static_cast<uint8_t>(length);
    std::memcpy(area + elementHeader, body.data(), length);
}

} // namespace

bool wlanModeRateSetMatch(WLAN_DEV_INFO& adapter, RateTableIndex index, const RATE_SET* set, RatePhy phy)
{
    const WLAN_RATE_TABLE* table = wlanRateTable(adapter, index);
    if (!table || !set || index == RateTableIndex::Na || index == RateTableIndex::Ng)
        return false;
    for (uint32_t r = 0; r < table->count; ++r)
        if (table->rows[r].phy == phy && wlanRateSetHas(*set, static_cast<uint8_t>(table->rows[r].code)))
            return true;
    return false;
}

bool wlanModeMcsSetMatch(WLAN_DEV_INFO& adapter, RateTableIndex index, const McsSet& set)
{
    const WLAN_RATE_TABLE* table = wlanRateTable(adapter, index);
    if (!table || (index != RateTableIndex::Na && index != RateTableIndex::Ng))
        return false;
    BSS_CONTEXT start{};
    const BSS_CONTEXT& main = adapter.vportBaseBss ? *adapter.vportBaseBss : start;
    McsSet supported{};
    McsSet basic{};
    wlanMcsSetsFromTable(adapter, main, *table, supported, basic);
    return wlanMcsSetsShare(set, supported);
}

void wlanNodePhyClassify(WLAN_DEV_INFO& adapter, SIB& node)
{
    const WLAN_CHANNEL* home = homeChannel(adapter);
    const Flags<ChanFlag> mode = modeOf(home);
    PhyClass phyClass;
    if (!home || !wlanChanIs5GHz(home->flags)) {
        phyClass = PhyClass::B;
        if (mode == chan::Mode11g && wlanModeRateSetMatch(adapter, RateTableIndex::G, &node.rateSet, RatePhy::Ofdm))
            phyClass = PhyClass::G;
        else if (mode == chan::ModeKelvo11g &&
                 wlanModeRateSetMatch(adapter, RateTableIndex::KelvoG, &node.rateSet, RatePhy::KelvoOfdm))
            phyClass = PhyClass::KelvoG;
        else if (mode == chan::Mode11ng && wlanModeMcsSetMatch(adapter, RateTableIndex::Ng, node.htMcs))
            phyClass = PhyClass::Ng;
    } else {
        phyClass = mode == chan::Mode11na && wlanModeMcsSetMatch(adapter, RateTableIndex::Na, node.htMcs)
                       ? PhyClass::Na
                       : PhyClass::A;
    }
    node.phyClass = phyClass;
}

size_t wlanSupportedRatesIeWrite(const RATE_SET& set, std::span<uint8_t> out, bool gdraft5)
{
    const uint8_t count = std::min<uint8_t>(set.count, rateSetCapacity);
    const uint8_t length = std::min<uint8_t>(count, gdraft5 ? ratesInSupportedDraft : ratesInSupported);
    ByteWriter w(out);
    w.u8(eid::SupportedRates).u8(length).bytes({set.rates, length});
    return w.ok() ? w.written() : 0;
}

size_t wlanExtRatesIeWrite(const RATE_SET& set, std::span<uint8_t> out, bool gdraft5)
{
    const uint8_t count = std::min<uint8_t>(set.count, rateSetCapacity);
    const uint8_t length = !gdraft5 && count > ratesInSupported ? count - ratesInSupported : 0;
    ByteWriter w(out);
    w.u8(eid::ExtendedRates).u8(length).bytes({set.rates + ratesInSupported, length});
    return w.ok() ? w.written() : 0;
}

void wlanRatesIesWrite(const RATE_SET& set, WLAN_DEV_INFO& adapter, bool stripBasic, std::span<uint8_t> supported,
                       std::span<uint8_t> extended)
{
    RATE_SET copy;
    wlanRateSetCopy(set, copy);
    if (stripBasic)
        for (uint8_t i = 0; i < copy.count; ++i)
            copy.rates[i] &= rateValueMask;
    const bool gdraft5 = adapter.activeConfig.gdraft5 != 0;
    wlanSupportedRatesIeWrite(copy, supported, gdraft5);
    wlanExtRatesIeWrite(copy, extended, gdraft5);
}

size_t wlanHtCapIeSize(WLAN_DEV_INFO& adapter)
{
    const WLAN_CONFIG& c = adapter.activeConfig;
    const size_t plain = elementHeader + htCapBodyLength;
    return (c.htVendorIeEnable ? plain + vendorHeader : plain) + (c.htDupIeEnable ? plain : 0);
}

size_t wlanHtCapIeWrite(std::span<uint8_t> out, SIB* node, WLAN_DEV_INFO& adapter, uint32_t purpose)
{
    const WLAN_CONFIG& c = adapter.activeConfig;
    const BSSDESCR* bss = wlanCurrentBss(adapter);
    const std::optional<uint16_t> bssCap = bss ? wlanBssHtCapInfo(*bss) : std::nullopt;

    uint16_t cap = adapter.htCapInfo;
    if (c.smpsEnable && bssCap) {
        uint32_t chains = 0;  // the device answers a 32-bit word
        if (devGetConfigParam(adapter.glue, receiveChainMask, &chains) == 0 && std::popcount(chains) >= 2)
            cap = static_cast<uint16_t>((cap & ~htcap::SmpsMask) |
                                        ((c.smpsDynamic ? htcap::SmpsDynamic : htcap::SmpsStatic) << htcap::SmpsShift));
    }
    if (c.intolerant40 && c.enable2040Coexist)
        cap |= htcap::Intolerant40;
    const WLAN_CHANNEL* home = homeChannel(adapter);
    if (modeOf(home) == chan::Mode11na)
        cap &= ~htcap::Cck40;
    const WLAN_CHANNEL* current = currentChannel(adapter);
    const bool bss40 = bssCap && (*bssCap & htcap::Width40);
    const bool allow40 = home && home->flags.any(ChanFlag::Ht40Allowed) &&
                         ((current && wlanChanIs5GHz(current->flags)) ||
                          (purpose != htPurposeStartBss && c.enable2GHzHt40Cap && bss40));
    if (!allow40)
        cap &= ~(htcap::Width40 | htcap::ShortGi40 | htcap::Cck40);
    if (bss && bss->hasOui001018)
        cap &= ~htcap::ShortGi40;

    uint8_t body[htCapBodyLength] = {};
    ByteWriter b(body, sizeof body);
    b.le16(cap);
    b.u8(static_cast<uint8_t>((adapter.htMaxAmpduExp & ampduLengthMask) | ((adapter.htDensity & spacingMask) << spacingShift)));
    McsSet mcs{};
    if (node) {
        node->htMcs.bytes[0] &= static_cast<uint8_t>(c.userSupportedMCS);
        node->htMcs.bytes[1] &= static_cast<uint8_t>(c.userSupportedMCS >> 8);
        mcs = node->htMcs;
    } else if (purpose == htPurposeStartBss && adapter.pOwnSib) {
        mcs = adapter.pOwnSib->htMcs;
    }
    b.bytes(mcs.bytes);
    b.le16(0);     // extended capabilities: the device reports none to keep
    b.fill(0, 5);  // beamforming and antenna selection

    ByteWriter w(out);
    writeHeader(w, adapter, c.htCapId, eid::PreHtCap, htCapBodyLength);
    w.bytes(body);
    if (c.htDupIeEnable)
        w.u8(eid::HtCap).u8(htCapBodyLength).bytes(body);
    return w.ok() ? w.written() : 0;
}

size_t wlanHtInfoIeWrite(WLAN_DEV_INFO& adapter, std::span<uint8_t> out, const SIB& node, uint8_t primaryChannel)
{
    const WLAN_CONFIG& c = adapter.activeConfig;
    const ExtChannelOffset offset = zel_cwm_getextoff(adapter);
    uint8_t info1 = offset == ExtChannelOffset::Above   ? secondaryAbove
                    : offset == ExtChannelOffset::Below ? secondaryBelow
                                                        : 0;
    if (zel_cwm_getlocalchwidth(adapter) == ChannelWidth::Width2040)
        info1 |= staWidth40;
    uint8_t body[htInfoBodyLength] = {};
    ByteWriter b(body, sizeof body);
    b.u8(primaryChannel).u8(info1).le16(htProtectionNonMember).u8(0).u8(0).bytes(node.htBasicMcs.bytes);

    ByteWriter w(out);
    writeHeader(w, adapter, c.htInfoId, eid::PreHtInfo, htInfoBodyLength);
    w.bytes(body);
    if (c.htDupIeEnable)
        w.u8(eid::HtInfo).u8(htInfoBodyLength).bytes(body);
    return w.ok() ? w.written() : 0;
}

bool wlanHtCapParse(WLAN_DEV_INFO& adapter, SIB& node, std::span<const uint8_t> body)
{
    if (body.size() < htCapBodyLength)
        return false;
    ByteReader r(body);
    const uint16_t cap = r.le16();
    const uint8_t params = r.u8();
    McsSet mcs{};
    r.copyTo(mcs.bytes);
    node.htNode = 1;
    node.twoStream = mcs.bytes[1] != 0;
    node.htCapInfo = cap;
    node.maxAmpduLength = static_cast<uint16_t>((1u << (ampduBaseExponent + (params & ampduLengthMask))) - 1);
    node.minStartSpacing = startSpacingUs[(params >> spacingShift) & spacingMask];
    devTxAddbaParamsSet(adapter.glue, &node);
    return true;
}

void wlanHtIesStore(WLAN_DEV_INFO& adapter, SIB& node, const INFO_ELEMENT_SET& set)
{
    const WLAN_CONFIG& c = adapter.activeConfig;
    BSSDESCR* bss = wlanCurrentBss(adapter);

    std::span<const uint8_t> cap = c.htVendorIeEnable ? bodyOf(set[IeSlot::VendorHtCap], htCapBodyLength, true)
                                                      : bodyOf(set[IeSlot::PreHtCap], htCapBodyLength, false);
    if (cap.empty() && c.htDupIeEnable)
        cap = bodyOf(set[IeSlot::HtCap], htCapBodyLength, false);
    if (!cap.empty() && wlanHtCapParse(adapter, node, cap) && bss)
        storePlain(bss->htCap, sizeof bss->htCap, eid::HtCap, cap.first(htCapBodyLength));

    std::span<const uint8_t> info = c.htVendorIeEnable ? bodyOf(set[IeSlot::VendorHtInfo], htInfoBodyLength, true)
                                                       : bodyOf(set[IeSlot::PreHtInfo], htInfoBodyLength, false);
    if (info.empty() && c.htDupIeEnable)
        info = bodyOf(set[IeSlot::HtInfo], htInfoBodyLength, false);
    if (info.empty())
        return;
    const uint8_t width40 = (info[1] & staWidth40) ? 1 : 0;
    if (width40 != node.chanWidth40) {
        node.chanWidth40 = width40;
        zel_cwm_newchwidth(node);
    }
    if (bss)
        storePlain(bss->htInfo, sizeof bss->htInfo, eid::HtInfo, info.first(htInfoBodyLength));
}

bool wlanPowerConstraintIeBuild(WLAN_DEV_INFO& adapter, std::span<uint8_t> out)
{
    const WLAN_CHANNEL* current = currentChannel(adapter);
    if (!adapter.pOwnSib || adapter.pOwnSib->peerRole != 1 || !current ||
        !chanListBandFlagGet(adapter.glue, current->flags))
        return false;
    const uint16_t tpc = adapter.activeConfig.tpc;
    const uint8_t value = tpc < tpcConstraintDb.size() ? tpcConstraintDb[tpc]
                                                       : static_cast<uint8_t>(wlanChanMaxPower(adapter, *current));
    ByteWriter w(out);
    w.u8(eid::PowerConstraint).u8(1).u8(value);
    return w.ok();
}

size_t wlanPowerCapIeWrite(WLAN_DEV_INFO& adapter, std::span<uint8_t> out)
{
    ByteWriter w(out);
    w.u8(eid::PowerCapability).u8(2).u8(powerCapMinimumDbm).u8(static_cast<uint8_t>(adapter.devState.txPower / 2));
    return w.ok() ? w.written() : 0;
}

size_t wlanSupportedChanIeBuild(WLAN_DEV_INFO& adapter, std::span<uint8_t, supportedChannelsBuffer> out)
{
    std::fill(out.begin(), out.end(), 0);
    const WLAN_CHANNEL_LIST* list = adapter.activeConfig.pClist;
    constexpr size_t maxPairs = UINT8_MAX / 2;
    uint8_t taken[UINT8_MAX + 1] = {};
    size_t pairs = 0;
    int previous = -2;
    for (uint32_t i = 0; list && i < list->count; ++i) {
        const WLAN_CHANNEL& ch = list->channels[i];
        if (ch.flags.any(notSupportedChannel))
            continue;
        const uint16_t number = wlanFreqToChan(ch.frequency, ch.flags);
        if (number > UINT8_MAX || taken[number])
            continue;
        taken[number] = 1;
        uint8_t* pair = out.data() + elementHeader + 2 * (pairs ? pairs - 1 : 0);
        if (pairs && number == previous + 1) {
            ++pair[1];
        } else if (pairs < maxPairs) {
            pair = out.data() + elementHeader + 2 * pairs++;
            pair[0] = static_cast<uint8_t>(number);
            pair[1] = 1;
        } else {
            break;
        }
        previous = number;
    }
    if (pairs == 0)
        return 0;
    out[0] = eid::SupportedChannels;
    out[1] = static_cast<uint8_t>(2 * pairs);
    return elementHeader + 2 * pairs;
}

bool wlanTimIsSet(uint32_t aid, std::span<const uint8_t> tim, bool* multicast)
{
    ByteReader r(tim);
    r.u8();
    const int length = r.u8();
    r.skip(2);
    const uint8_t control = r.u8();
    if (!r.ok())
        return false;
    if (multicast)
        *multicast = (control & timGroupBit) != 0;
    aid &= aidMask;
    const int n = static_cast<int>(aid / 8);
    const uint8_t bit = static_cast<uint8_t>(1u << (aid % 8));
    const int first = control & timOffsetMask;
    if (n < first || n > first + length - static_cast<int>(timFixed) - 1)
        return false;
    ByteReader bitmap(r.rest());
    bitmap.skip(static_cast<size_t>(n - first));
    const uint8_t byte = bitmap.u8();
    return bitmap.ok() && (byte & bit);
}

void wlanSlotTimeApply(WLAN_DEV_INFO& adapter)
{
    const Flags<ChanFlag> mode = modeOf(homeChannel(adapter));
    const bool shortSlot = mode == chan::Mode11g || mode == chan::Mode11ng;
    devUpdateSlot(adapter.glue, shortSlot ? 1 : 0);
    const auto apply = [&](uint16_t& capability) {
        capability = shortSlot ? capability | shortSlotCapability : capability & ~shortSlotCapability;
    };
    if (BSSDESCR* current = wlanCurrentBss(adapter))
        apply(current->capability);
    if (adapter.pOwnSib)
        apply(adapter.pOwnSib->capability);
    adapter.config.shortSlotTime = adapter.activeConfig.shortSlotTime = shortSlot ? 1 : 0;
    adapter.shortSlotState = shortSlot ? 1 : 0;
}

void wlanTxPowerLimitApply(WLAN_DEV_INFO& adapter, BSSDESCR& bss, const uint8_t* cisco150,
                           const uint8_t* powerConstraint, bool force)
{
    const WLAN_CHANNEL* current = currentChannel(adapter);
    const int32_t channelMax = current ? wlanChanMaxPower(adapter, *current) : 0;
    int32_t limit = channelMax;
    uint32_t constraint = 0;
    bool changed = force;

    const auto keep = [&](uint8_t* copy, size_t size, const uint8_t* element) {
        uint8_t fresh[UINT8_MAX] = {};
        if (element)
            std::memcpy(fresh, element, std::min<size_t>(size, elementHeader + element[1]));
        if (std::memcmp(copy, fresh, size) != 0) {
            std::memcpy(copy, fresh, size);
            changed = true;
        }
    };
    const std::span<const uint8_t> pc = bodyOf(powerConstraint, 1, false);
    if (!pc.empty()) {
        constraint = pc[0];
        keep(bss.powerConstraint, sizeof bss.powerConstraint, powerConstraint);
    } else {
        keep(bss.powerConstraint, sizeof bss.powerConstraint, nullptr);
    }
    // The limit byte must lie inside the element.
    const std::span<const uint8_t> c150 = bodyOf(cisco150, cisco150LimitOffset - elementHeader + 1, false);
    if (!c150.empty()) {
        limit = static_cast<int8_t>(c150[cisco150LimitOffset - elementHeader]);
        keep(bss.cisco150, sizeof bss.cisco150, cisco150);
    } else {
        keep(bss.cisco150, sizeof bss.cisco150, nullptr);
    }
    if (!changed)
        return;
    const int32_t applied = bss.powerConstraint[1] ? channelMax : limit;
    devTxPowerLimitSet(adapter.glue, static_cast<int16_t>(2 * applied), constraint);
}

} // namespace zel
