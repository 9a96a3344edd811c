// The build of the HAL channel list.

#include <algorithm>

#include "common/lmac/hal/regdomain/lookup.h"
#include "common/lmac/hal/regdomain/regdomain.h"
#include "common/lmac/hal/regdomain/tables.h"

namespace zel {

namespace {

// Builds the HAL's channel list from the regulatory tables and records the regulatory state that
// goes with it. regdomChannelsInit settles the country and the domain code, resolves one domain
// for 5 GHz and one for 2.4 GHz, and walks the mode table. For each mode both requested and
// supported, buildMode picks the domain's bands and buildBand steps through their frequencies,
// appending records straight into hal->channels. A Build object carries the inputs, the running
// counts and the full flag through these steps. Sorting, finding the current channel again and
// filling the summaries must wait until the last record is in.
struct ModeRow {
    HalMode mode;
    uint32_t channelFlags;
};

// Walked in this order.
constexpr ModeRow regdomModeFlagTable[] = {
    {HalMode::DoubleRate5Static, 0x2150}, {HalMode::A, 0x140},           {HalMode::B, 0xa0},
    {HalMode::G, 0xc0},                   {HalMode::DoubleRate2, 0xd0},  {HalMode::DoubleRate5, 0x150},
    {HalMode::NgHt20, 0x10080},           {HalMode::NgHt40Above, 0x20080}, {HalMode::NgHt40Below, 0x40080},
    {HalMode::NaHt20, 0x10100},           {HalMode::NaHt40Above, 0x20100}, {HalMode::NaHt40Below, 0x40100},
};

// How a mode finds its bands: which of the two domains applies, which band table and bitmap of
// that domain, and the code ORed with the domain's ctlGroup to form a record's ctlIndex.
struct ModeChoice {
    bool band5GHz;
    RegBandKind kind;
    uint32_t ctlCode;
};

// The HT modes have no tables of their own: the 2.4 GHz ones share the 11g bands and code 2, the 5
// GHz ones fall to the default with 11a and code 0. A mode newly added to the table lands in the
// 11a default unless it gets a case here.
ModeChoice chooseFor(HalMode mode)
{
    switch (mode) {
    case HalMode::DoubleRate5Static: return {true, BandStatic5, 3};
    case HalMode::DoubleRate5: return {true, BandDouble5, 4};
    case HalMode::B: return {false, Band11b, 1};
    case HalMode::G:
    case HalMode::NgHt20:
    case HalMode::NgHt40Above:
    case HalMode::NgHt40Below: return {false, Band11g, 2};
    case HalMode::DoubleRate2: return {false, BandDouble2, 4};
    default: return {true, Band11a, 0};  // 11a and the 11na modes
    }
}

constexpr uint32_t capacityMax = halChannelCapacity;
constexpr uint16_t noCountryLimit = 7'000;
constexpr uint16_t limitSlack = 10;
constexpr uint16_t ht40Offset = 20;
constexpr uint16_t ht40Step = 40;
constexpr uint16_t ht20Lowest5GHz = 5'180;
constexpr uint16_t extendedChannelStart = 2'467;
constexpr uint16_t activeLow2GHz = 2'412;
constexpr uint16_t activeHigh2GHz = 2'462;
constexpr uint16_t edgeDistance = 10;
constexpr uint16_t ht40EdgeDistance = 30;
constexpr uint8_t bandwidthQuarter = 5;
constexpr uint8_t bandwidthHalf = 10;
constexpr uint32_t capHalfRate = 1u << 20;
constexpr uint32_t capQuarterRate = 1u << 21;
// Three capability bits tested together; the old Japanese channels lose their passive mark only
// when all three are clear.
constexpr uint32_t capJapanOldPassive = 0x380;
constexpr uint32_t regCapFlag6 = 1u << 6;
constexpr uint16_t pairUnitedStates = 0x3a;
constexpr uint16_t pairNorthAmerica = 0x10;
constexpr uint16_t japanDomainA = 0x140;
constexpr uint16_t japanDomainB = 0x240;
constexpr uint16_t fccDomainA = 0x110;
constexpr uint16_t fccDomainB = 0x120;
constexpr uint16_t worldRoamingCode = 0x199;
constexpr uint16_t countryNumberMask = 0x3fff;
constexpr uint16_t ht40Shifted5280 = 5'280;
constexpr uint16_t ht40Shifted4920 = 4'920;

// Regulatory capability bits that permit HT40 channels.
constexpr uint16_t ht40DfsNonMkk = 1u << 2;
constexpr uint16_t ht40NoDfsMkk = 1u << 3;
constexpr uint16_t ht40DfsMkk = 1u << 4;

// Domain flag bits.
constexpr uint32_t domNoAdhoc11a = 1u << 0;
constexpr uint32_t domNoAdhocDouble = 1u << 1;
constexpr uint32_t domPriv20 = 1u << 3;
constexpr uint32_t domNoAdhoc11aAlt = 1u << 4;
constexpr uint32_t domPriv4 = 1u << 6;
constexpr uint32_t domNoMode6 = 1u << 7;

template <size_t N>
bool listed(const uint16_t (&values)[N], uint32_t value)
{
    for (uint16_t v : values)
        if (v == value)
            return true;
    return false;
}

bool regdomCapFlag6Get(const HalState* hal) { return (hal->caps.regCapBits & regCapFlag6) != 0; }

bool isJapanDomain(uint16_t domain) { return domain == japanDomainA || domain == japanDomainB; }

// A row without an entry in regdomJapanBands is allowed. For a listed row the first entry decides,
// and one capability bit of its mask is enough.
bool japanBandAllowed(const HalState* hal, unsigned row)
{
    for (size_t i = 0; i < regdomJapanBandCount; ++i)
        if (regdomJapanBands[i].row == row)
            return (hal->caps.regCapBits & regdomJapanBands[i].capMask) != 0;
    return true;
}

// CompareMask leaves out the Passive and StaticDoubleRate bits, so a channel whose passive mark
// changed between two builds still matches. It also makes 0x2150 and 0x150 equal on the same
// frequency.
bool sameChannel(const HalChannel& a, uint16_t frequency, uint32_t flags)
{
    return a.frequency == frequency && (a.channelFlags & halchan::CompareMask) == (flags & halchan::CompareMask);
}

// Orders by frequency, then by the compared flags: on 2412 MHz 11b (0xa0) comes before 11g (0xc0),
// and that before HT20 (0x10080). Records equal in both have no defined order, since std::sort is
// not stable.
bool channelBefore(const HalChannel& a, const HalChannel& b)
{
    if (a.frequency != b.frequency)
        return a.frequency < b.frequency;
    return (a.channelFlags & halchan::CompareMask) < (b.channelFlags & halchan::CompareMask);
}

// Starts every chain's history at the chip's nominal noise floor. nextSample and invalidCount keep
// the zero that buildBand gave the new record.
void regdomChannelNfInit(HalState* hal, HalChannel& record)
{
    for (HalNfHistory& history : record.nfHistory) {
        history.current = hal->nominalNoiseFloor;
        for (int16_t& sample : history.samples)
            sample = hal->nominalNoiseFloor;
    }
}

// Everything one build needs besides the state.
struct Build {
    HalState* hal;
    const RegDomain* domain5;
    const RegDomain* domain2;
    uint16_t country;
    uint16_t upperLimit;
    // At most halChannelCapacity, so count can index hal->channels.records without a further
    // check.
    uint32_t capacity;
    uint32_t count;
    bool extendedChannels;
    bool halfRate;
    bool quarterRate;
    // Set when a channel passed every check but found no room; it ends the band, the mode and the
    // walk over the modes.
    bool full;
    uint8_t* classes;
    uint32_t classCapacity;
    uint32_t classCount;
};

// Collects each non-zero class once, in the order met. Classes beyond classCapacity are dropped
// without a sign to the caller.
void recordClass(Build& b, uint8_t regClass)
{
    if (regClass == 0 || b.classes == nullptr)
        return;
    for (uint32_t i = 0; i < b.classCount; ++i)
        if (b.classes[i] == regClass)
            return;
    if (b.classCount < b.classCapacity)
        b.classes[b.classCount++] = regClass;
}

// Three of the four combinations of DFS band and MKK domain have their own permission bit in
// capWord. A band without DFS outside MKK needs none and is never refused.
bool ht40Refused(const Build& b, const RegDomain& domain, const RegBand& band)
{
    const uint16_t cap = b.hal->reg.capWord;
    const bool dfsBand = band.dfsMask != 0;
    const bool mkk = domain.ctlGroup == regCtlMkk;
    if (dfsBand && !mkk)
        return (cap & ht40DfsNonMkk) == 0;
    if (!dfsBand && mkk)
        return (cap & ht40NoDfsMkk) == 0;
    if (dfsBand && mkk)
        return (cap & ht40DfsMkk) == 0;
    return false;
}

// May also clear `passive`, so the caller must set the record's Passive flag only after this call.
uint8_t privateFlagsFor(const Build& b, const RegDomain& domain, const RegBand& band, HalMode mode, uint16_t f,
                        bool& passive, const ModeChoice& choice)
{
    uint8_t priv = 0;
    // Radar detection is required only where band and domain name a common DFS bit; a band mask
    // alone is not enough.
    if (band.dfsMask & domain.dfsMask)
        priv |= halpriv::Dfs | halpriv::NoAdhoc;
    if (domain.flags & domPriv4)
        priv |= halpriv::DomainBit6;
    if (domain.flags & domPriv20)
        priv |= halpriv::DomainBit3;
    // Passive channels from 2412 to 2462 MHz skip this block and get no NoAdhoc from it. In a
    // Japanese domain the four old channels turn active instead, if the chip has none of the
    // capJapanOldPassive bits.
    if (passive && (f < activeLow2GHz || f > activeHigh2GHz)) {
        constexpr uint16_t oldJapan[] = {5'170, 5'190, 5'210, 5'230};
        const bool oldJapanChannel = listed(oldJapan, f);
        if (isJapanDomain(b.domain5->code) && (b.hal->caps.regCapBits & capJapanOldPassive) == 0 && oldJapanChannel)
            passive = false;
        else
            priv |= halpriv::NoAdhoc;
    }
    if ((mode == HalMode::DoubleRate5Static || mode == HalMode::DoubleRate5) && (domain.flags & domNoAdhocDouble))
        priv |= halpriv::NoAdhoc;
    if ((mode == HalMode::A || mode == HalMode::NaHt20 || mode == HalMode::NaHt40Above || mode == HalMode::NaHt40Below) &&
        (domain.flags & (domNoAdhoc11a | domNoAdhoc11aAlt)))
        priv |= halpriv::NoAdhoc;
    if (!choice.band5GHz) {
        // For a band from 2412 to 2462 MHz this marks 2412 and 2417, and 2457 and 2462; 2422 and
        // 2452 lie exactly 10 MHz inside and stay unmarked.
        if (f < band.low + edgeDistance || f + edgeDistance > band.high)
            priv |= halpriv::BandEdge;
        // An HT40 channel reaches further on the side of its second half, so that side uses 30
        // MHz: with a band end of 2462, primaries above 2432 are marked.
        if (mode == HalMode::NgHt40Above && f + ht40EdgeDistance > band.high)
            priv |= halpriv::BandEdge;
        if (mode == HalMode::NgHt40Below && f < band.low + ht40EdgeDistance)
            priv |= halpriv::BandEdge;
    }
    return priv;
}

// Appends one record for each frequency of the band that passes the checks. edgeLow and edgeHigh
// are the chip's limits for this mode and only skip frequencies; they do not shift the grid, which
// starts from the band's own low end.
void buildBand(Build& b, const ModeRow& row, const ModeChoice& choice, const RegDomain& domain, const RegBand& band,
               uint16_t edgeLow, uint16_t edgeHigh)
{
    HalState* hal = b.hal;
    const HalMode mode = row.mode;
    const HalModes modes = mode;
    const bool ht40 =
        modes.any(HalMode::NaHt40Above | HalMode::NaHt40Below | HalMode::NgHt40Above | HalMode::NgHt40Below);
    const bool ht40In5 = modes.any(HalMode::NaHt40Above | HalMode::NaHt40Below);
    const bool debug = b.country == countryDebug;
    uint16_t low = band.low;
    uint16_t high = band.high;
    // The second 20 MHz half must also fit in the band. For 5180 to 5240 MHz with 40 MHz steps,
    // the Above mode yields 5180 and 5220, the Below mode 5200 and 5240, which describe the same
    // two pairs.
    if (modes.any(HalMode::NaHt40Above | HalMode::NgHt40Above))
        high = static_cast<uint16_t>(high - ht40Offset);
    if (modes.any(HalMode::NaHt40Below | HalMode::NgHt40Below))
        low = static_cast<uint16_t>(low + ht40Offset);
    uint16_t step = band.spacing;
    if (ht40In5) {
        step = ht40Step;
        if (band.low < ht20Lowest5GHz && !debug)
            return;
        // These bands start on the upper half of a pair, so the grid moves up 20 MHz. A band from
        // 5280 to 5320 MHz then gives 5300 for Above and 5320 for Below, one pair. The 4920 case
        // is reached only with the debug country, because of the return above.
        if (band.low == ht40Shifted5280 || band.low == ht40Shifted4920)
            low = static_cast<uint16_t>(low + ht40Offset);
    } else if (mode == HalMode::NaHt20 && band.low < ht20Lowest5GHz && !debug) {
        return;
    }
    // A zero step would keep the loop below on one frequency forever.
    if (step == 0)
        return;
    for (uint32_t f = low; f <= high; f += step) {
        if (f < edgeLow || f > edgeHigh)
            continue;
        // Bands 10 or 5 MHz wide need the chip's half-rate or quarter-rate capability.
        if ((band.bandwidth == bandwidthHalf && !b.halfRate) || (band.bandwidth == bandwidthQuarter && !b.quarterRate))
            continue;
        if ((f + band.spacing) / 2 > static_cast<uint32_t>(b.upperLimit) + limitSlack)
            continue;
        // Drops the channels from 2467 MHz up in bands marked regPassiveExtended, unless the
        // caller asked for extended channels.
        if ((band.passiveMask & regPassiveExtended) && !b.extendedChannels && f >= extendedChannelStart)
            continue;
        if ((domain.flags & domNoMode6) && hal->operatingMode == HalOpMode::AccessPoint)
            continue;
        if (ht40 && ht40Refused(b, domain, band))
            continue;
        if (b.count >= b.capacity) {
            b.full = true;
            return;
        }
        HalChannel& record = hal->channels.records[b.count];
        // The slot may hold a record of the previous list; clearing it drops that channel's
        // calibration, block and noise-floor state.
        record = HalChannel{};
        record.frequency = static_cast<uint16_t>(f);
        record.channelFlags = row.channelFlags;
        if (band.bandwidth == bandwidthQuarter)
            record.channelFlags |= halchan::QuarterRate;
        else if (band.bandwidth == bandwidthHalf)
            record.channelFlags |= halchan::HalfRate;
        record.maxRegPower = static_cast<int8_t>(band.maxPower);
        record.antennaMax = static_cast<int8_t>(band.antennaGain);
        record.regClass = band.regClass;
        record.domainFlags = domain.flags;
        record.ctlIndex = domain.ctlGroup | choice.ctlCode;
        const uint64_t shared = band.passiveMask & domain.passiveMask;
        bool passive = shared != 0;
        // Below 2467 MHz a low-band row replaces the general test with a narrower one: the bit
        // shared by band and domain must lie in regPassiveLowBandBoth.
        if ((band.passiveMask & regPassiveLowBand) && f < extendedChannelStart)
            passive = (band.passiveMask & domain.passiveMask & regPassiveLowBandBoth) != 0;
        record.privateFlags = privateFlagsFor(b, domain, band, mode, static_cast<uint16_t>(f), passive, choice);
        if (passive)
            record.channelFlags |= halchan::Passive;
        ++b.count;
    }
}

// A mode for which the chip reports no edges, or whose bitmap in the domain is empty, adds nothing
// and is no error.
void buildMode(Build& b, const ModeRow& row)
{
    HalState* hal = b.hal;
    uint16_t edgeLow = 0;
    uint16_t edgeHigh = 0;
    if (hal->priv.getChannelEdges == nullptr || !hal->priv.getChannelEdges(hal, row.channelFlags, &edgeLow, &edgeHigh))
        return;
    const ModeChoice choice = chooseFor(row.mode);
    const RegDomain& domain = choice.band5GHz ? *b.domain5 : *b.domain2;
    const RegBitmap& bitmap = domain.bands[choice.kind];
    if (bitmap.empty())
        return;
    const RegBandTable& table = regdomFreqBandTables[choice.kind];
    // A bitmap may name more rows than its table holds; those name no band.
    const unsigned rows = table.count < 128 ? static_cast<unsigned>(table.count) : 128;
    for (unsigned n = 0; n < rows && !b.full; ++n) {
        if (!bitmap.test(n))
            continue;
        // The capability check follows the 5 GHz domain and the 11a table, so it covers the 5 GHz
        // HT modes as well.
        if (isJapanDomain(b.domain5->code) && choice.kind == Band11a && !japanBandAllowed(hal, n))
            continue;
        // Recorded before the frequencies are checked, so a class can be reported for a band that
        // yields no channel.
        recordClass(b, table.rows[n].regClass);
        buildBand(b, row, choice, domain, table.rows[n], edgeLow, edgeHigh);
    }
}

// The country row's pair holds except when the EEPROM has a world code and the caller asked for
// the United States. Then codes 0x63 to 0x65 give 0x10, and other world codes give 0x3a with
// capability flag 6, else 0x10.
uint16_t pairForCountry(HalState* hal, const RegCountry& row, uint16_t requested)
{
    const uint16_t eeprom = regEepromCode(hal);
    if (!regIsWorldCode(eeprom) || requested != countryUnitedStates)
        return row.pair;
    constexpr uint16_t northAmericaWorld[] = {0x63, 0x64, 0x65};
    if (listed(northAmericaWorld, eeprom))
        return pairNorthAmerica;
    return regdomCapFlag6Get(hal) ? pairUnitedStates : pairNorthAmerica;
}

// The first match wins, in the order 0x2, 0x4, 0x1: a mask of 0x3 gives region 2, 0x5 gives 3, and
// 0 means no region.
uint8_t dfsRegionOf(const RegDomain& domain)
{
    if (domain.dfsMask & 0x2)
        return 2;
    if (domain.dfsMask & 0x4)
        return 3;
    if (domain.dfsMask & 0x1)
        return 1;
    return 0;
}

} // namespace

// Returns 1 when the list was built, and 0 when the country or domain is refused or no channel
// results. A non-null `summaries` needs room for `capacity` entries, or for 256 if that is less.
uint32_t regdomChannelsInit(HalState* hal, HalChannelSummary* summaries, uint32_t capacity, uint32_t* count,
                            uint8_t* classes, uint32_t classCapacity, uint32_t* classCount, uint16_t requested,
                            HalModes modes, uint32_t outdoor, uint32_t extendedChannels)
{
    const uint16_t eeprom = regEepromCode(hal);
    if (!regdomCountryAllowed(hal, requested) || !regdomIsDomainPair(hal))
        return 0;

    // A country in the EEPROM wins over the requested one. The request loses its top two bits, so
    // 0x4348 becomes 0x0348. If the country is still 0 but the EEPROM has a code, no country row
    // is used and that code alone picks the domains.
    uint16_t country = regdomEepromCountry(hal);
    if (country == 0)
        country = requested & countryNumberMask;
    if (country == 0 && eeprom == 0)
        country = countryUnitedStates;
    hal->reg.currentCountry = country;

    const RegCountry* countryRow = nullptr;
    uint16_t code = eeprom;
    if (country != 0) {
        countryRow = regFindCountry(country);
        if (countryRow == nullptr)
            return 0;
        code = pairForCountry(hal, *countryRow, requested);
    }

    RegDomain domain5{};
    RegDomain domain2{};
    if (!regdomResolve(hal, code, true, domain5) || !regdomResolve(hal, code, false, domain2))
        return 0;
    // Only the 5 GHz domain is resolved again; domain2 keeps the result of the earlier code, while
    // pairCode later records the new one.
    if (!regIsWorldCode(eeprom) && eeprom != worldRoamingCode &&
        (domain5.code == fccDomainA || domain5.code == fccDomainB) && regdomCapFlag6Get(hal)) {
        code = pairUnitedStates;
        if (!regdomResolve(hal, code, true, domain5))
            return 0;
    }
    const uint8_t region = dfsRegionOf(domain5);
    if (region != hal->reg.dfsRegion)
        hal->reg.dfsRegion = region;

    // Without a country the chip's own modes apply, and with no hook to ask the set is empty, so
    // no channel results.
    const HalModes supported = countryRow == nullptr
                                   ? (hal->priv.getWirelessModes != nullptr ? hal->priv.getWirelessModes(hal) : HalModes{})
                                   : regdomCountryModesFilter(hal, *countryRow, domain5);
    if (country == countryDebug && supported.any(halmode::AllHt))
        modes = modes & halmode::AllHt;

    // The channel the chip is on moves with the records; it is found again below.
    const HalChannel* before = hal->channels.current;
    // Copied now because the build overwrites the records in place; afterwards `before` is only
    // compared with null, never read through.
    const uint16_t currentFrequency = before != nullptr ? before->frequency : 0;
    const uint32_t currentFlags = before != nullptr ? before->channelFlags : 0;

    Build b{};
    b.hal = hal;
    b.domain5 = &domain5;
    b.domain2 = &domain2;
    b.country = country;
    b.upperLimit = outdoor == 0 && countryRow != nullptr ? countryRow->maxFrequency : noCountryLimit;
    b.capacity = capacity < capacityMax ? capacity : capacityMax;
    b.extendedChannels = extendedChannels != 0;
    b.halfRate = (hal->caps.wordA & capHalfRate) != 0;
    b.quarterRate = (hal->caps.wordA & capQuarterRate) != 0;
    b.classes = classes;
    b.classCapacity = classCapacity;
    // The table's order decides who gets the room: with a small capacity the earlier modes fill
    // the list and the later ones are missing.
    for (const ModeRow& row : regdomModeFlagTable) {
        if (b.full)
            break;
        if (modes.any(row.mode) && supported.any(row.mode))
            buildMode(b, row);
    }
    if (classCount != nullptr)
        *classCount = b.classCount;

    // No record was written, so the previous list, its count and its current channel stay valid.
    // currentCountry and dfsRegion already have their new values.
    if (b.count == 0) {
        if (count != nullptr)
            *count = 0;
        return 0;
    }

    HalChannelList& list = hal->channels;
    for (uint32_t i = 0; i < b.count; ++i)
        regdomChannelNfInit(hal, list.records[i]);
    std::sort(list.records, list.records + b.count, channelBefore);
    list.count = b.count;
    // Stays null when the channel in use is not in the new list.
    list.current = nullptr;
    if (before != nullptr)
        for (uint32_t i = 0; i < b.count; ++i)
            if (sameChannel(list.records[i], currentFrequency, currentFlags)) {
                list.current = &list.records[i];
                break;
            }
    if (summaries != nullptr) {
        for (uint32_t i = 0; i < b.count; ++i) {
            const HalChannel& r = list.records[i];
            summaries[i] = HalChannelSummary{.frequency = r.frequency,
                                             .channelFlags = r.channelFlags,
                                             .privateFlags = r.privateFlags,
                                             .maxRegPower = r.maxRegPower,
                                             .maxTxPower = r.maxTxPower,
                                             .minTxPower = r.minTxPower,
                                             .regClass = r.regClass};
        }
        // Runs after the sort, because the copy back relies on summary i standing for record i.
        // Only the two transmit powers are taken over; without `summaries` they stay 0 in the
        // records.
        if (hal->priv.radioChannelOp != nullptr)
            hal->priv.radioChannelOp(hal, summaries, b.count);
        for (uint32_t i = 0; i < b.count; ++i) {
            list.records[i].maxTxPower = summaries[i].maxTxPower;
            list.records[i].minTxPower = summaries[i].minTxPower;
        }
    }
    if (count != nullptr)
        *count = b.count;

    HalRegulatory& reg = hal->reg;
    reg.currentCountry = country;
    reg.pairCode = code;
    reg.domain5GHz = domain5.code;
    reg.domain2GHz = domain2.code;
    // Two letters and a terminating zero; without a country row the string is empty.
    for (unsigned i = 0; i < 2; ++i)
        reg.iso[i] = countryRow != nullptr ? countryRow->iso[i] : 0;
    reg.iso[2] = 0;
    return 1;
}

} // namespace zel
