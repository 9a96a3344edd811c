#include "common/lmac/hal/regdomain/regdomain.h"

#include "common/lmac/hal/regdomain/lookup.h"
#include "common/lmac/hal/regdomain/tables.h"

namespace zel {

namespace {

constexpr uint16_t countryNumberMask = 0x3fff;
constexpr uint16_t worldDomainNibble = 0x60;
constexpr uint16_t worldNibbleMask = 0xf0;
constexpr uint16_t worldRoamingCode = 0x199;
constexpr uint16_t pairPublicSafety = 0x12;
constexpr uint32_t ctlUnknown = 255;
constexpr uint32_t ctlCodeMask = 0xfffffff2;
constexpr uint32_t ctlCodeBits = 0xf;
constexpr uint32_t ctlCode11b = 1;
constexpr uint32_t ctlCode11g = 2;

// CTL indexes of a world-roaming chip without a country.
constexpr uint32_t worldCtl11b = 0xe1;
constexpr uint32_t worldCtl11g = 0xe2;
constexpr uint32_t worldCtlDouble5 = 0xe3;
constexpr uint32_t worldCtlDouble2 = 0xe4;
constexpr uint32_t worldCtlOther = 0xe0;

bool isCountryCode(uint16_t code) { return (code & regCountryCodeFlag) != 0; }

bool sameLetters(const char* a, const char* b) { return a[0] == b[0] && a[1] == b[1]; }

} // namespace

uint16_t regEepromCode(const HalState* hal) { return static_cast<uint16_t>(hal->reg.eepromCode & ~regIgnoredBit); }

bool regIsWorldCode(uint16_t code) { return (code & worldNibbleMask) == worldDomainNibble && !isCountryCode(code); }

const RegCountry* regFindCountry(uint16_t code)
{
    for (size_t i = 0; i < regdomCountryCount; ++i)
        if (regdomCountryTable[i].code == code)
            return &regdomCountryTable[i];
    return nullptr;
}

const RegPair* regFindPair(uint16_t code)
{
    for (size_t i = 0; i < regdomPairCount; ++i)
        if (regdomPairTable[i].code == code)
            return &regdomPairTable[i];
    return nullptr;
}

const RegDomain* regFindDomain(uint16_t code)
{
    for (size_t i = 0; i < regdomDomainCount; ++i)
        if (regdomDomainTable[i].code == code)
            return &regdomDomainTable[i];
    return nullptr;
}

bool regdomResolve(HalState* hal, uint16_t code, bool band5GHz, RegDomain& out)
{
    const uint16_t asPassed = code;
    const uint16_t eeprom = regEepromCode(hal);
    if (code == 0 && !isCountryCode(eeprom) &&
        (regFindDomain(eeprom) != nullptr || (eeprom < regPairCodeLimit && regFindPair(eeprom) != nullptr)))
        code = eeprom;
    const RegPair* pair = nullptr;
    uint16_t domainCode = code;
    if (code < regPairCodeLimit) {
        pair = regFindPair(code);
        if (pair == nullptr)
            return false;
        domainCode = band5GHz ? pair->domain5GHz : pair->domain2GHz;
    }
    const RegDomain* domain = regFindDomain(domainCode);
    if (domain == nullptr)
        return false;
    out = *domain;
    // A domain code names its domain alone: no pair restricts or overrides it.
    if (pair != nullptr) {
        out.passiveMask &= pair->passiveRestrict;
        const uint32_t override = band5GHz ? pair->override5GHz : pair->override2GHz;
        if (asPassed < regPairCodeLimit && override != 0)
            out.flags = override;
    }
    constexpr uint32_t lowByte = 0xff;
    out.flags = band5GHz ? out.flags & lowByte : 0;
    return true;
}

bool regdomIsDomainPair(HalState* hal)
{
    const uint16_t eeprom = regEepromCode(hal);
    if (isCountryCode(eeprom))
        return regFindCountry(eeprom & countryNumberMask) != nullptr;
    if (eeprom < regPairCodeLimit)
        return regFindPair(eeprom) != nullptr;
    return regFindDomain(eeprom) != nullptr;
}

bool regdomCountryAllowed(HalState* hal, uint16_t country)
{
    if (country == 0)
        return true;
    const uint16_t eeprom = regEepromCode(hal);
    if (isCountryCode(eeprom))
        return (eeprom & countryNumberMask) == country;
    const RegCountry* last = nullptr;
    for (size_t i = 0; i < regdomCountryCount; ++i) {
        const RegCountry& row = regdomCountryTable[i];
        if (row.code != country)
            continue;
        if (regIsWorldCode(eeprom) || row.pair == eeprom || eeprom == regDebugCode || eeprom == 0)
            return true;
        last = &row;
    }
    if (last == nullptr)
        return false;
    const RegPair* ours = regFindPair(eeprom);
    const RegPair* theirs = regFindPair(last->pair);
    if (ours == nullptr || theirs == nullptr)
        return false;
    const HalModes modes = hal->priv.getWirelessModes != nullptr ? hal->priv.getWirelessModes(hal) : HalModes{};
    const bool has5 = modes.any(halmode::All5GHz);
    const bool has2 = modes.any(halmode::All2GHz);
    if (has5 && !has2)
        return ours->domain5GHz == theirs->domain5GHz;
    if (has2 && !has5)
        return ours->domain2GHz == theirs->domain2GHz;
    return false;
}

uint16_t regdomEepromCountry(HalState* hal)
{
    const uint16_t eeprom = regEepromCode(hal);
    if (isCountryCode(eeprom) && regFindCountry(eeprom & countryNumberMask) != nullptr)
        return eeprom & countryNumberMask;
    if (isCountryCode(eeprom))
        return 0;
    const RegPair* pair = regFindPair(eeprom);
    return pair != nullptr ? pair->defaultCountry : 0;
}

HalModes regdomCountryModesFilter(HalState* hal, const RegCountry& country, const RegDomain& domain5)
{
    HalModes modes = hal->priv.getWirelessModes != nullptr ? hal->priv.getWirelessModes(hal) : HalModes{};
    const auto drop = [&](HalModes what, uint16_t unless) {
        if ((country.modes & unless) == 0)
            modes.clear(what);
    };
    drop(HalMode::DoubleRate5Static | HalMode::DoubleRate5, regcountry::DoubleRate5);
    drop(HalMode::DoubleRate2, regcountry::DoubleRate2);
    drop(HalMode::G, regcountry::G);
    if (domain5.bands[Band11a].empty())
        modes.clear(HalMode::A);
    drop(HalMode::NgHt20, regcountry::NgHt20);
    drop(HalMode::NaHt20, regcountry::NaHt20);
    drop(HalMode::NgHt40Above | HalMode::NgHt40Below, regcountry::NgHt40);
    drop(HalMode::NaHt40Above | HalMode::NaHt40Below, regcountry::NaHt40);
    return modes;
}

bool regdomIsPublicSafety(HalState* hal)
{
    const uint16_t eeprom = regEepromCode(hal);
    if (eeprom == pairPublicSafety)
        return true;
    if ((eeprom == regDebugCode || eeprom == 0) && hal->reg.currentCountry == countryPublicSafety)
        return true;
    return isCountryCode(eeprom) && (eeprom & countryNumberMask) == countryPublicSafety;
}

HalModes regdomCountryModes(HalState* hal, uint16_t country)
{
    const RegCountry* row = regFindCountry(country);
    RegDomain domain5{};
    if (row == nullptr || !regdomResolve(hal, row->pair, true, domain5))
        return {};
    return regdomCountryModesFilter(hal, *row, domain5);
}

uint16_t regdomCountryByIso(const char* letters)
{
    if (letters == nullptr || letters[0] == 0 || letters[1] == 0)
        return 0;
    for (size_t i = 0; i < regdomCountryCount; ++i)
        if (sameLetters(regdomCountryTable[i].iso, letters))
            return regdomCountryTable[i].code;
    return 0;
}

void regdomInfoGet(HalState* hal, RegdomInfo* out)
{
    const HalRegulatory& reg = hal->reg;
    const uint16_t eeprom = hal->reg.eepromCode;
    const uint16_t code = regEepromCode(hal);
    out->currentCountry = reg.currentCountry;
    out->eepromCode = eeprom;
    out->domain5GHz = reg.domain5GHz;
    out->domain2GHz = reg.domain2GHz;
    if (code == 0)
        out->worldRoaming = 1;
    else if (!isCountryCode(code))
        out->worldRoaming = ((code & worldNibbleMask) == worldDomainNibble || code == worldRoamingCode) ? 1 : 0;
    else
        out->worldRoaming = 0;
    for (unsigned i = 0; i < sizeof(out->iso); ++i)
        out->iso[i] = reg.iso[i];
}

uint32_t regdomBandMaxPower(uint32_t frequency)
{
    for (size_t i = 0; i < regdomBandPowerCount; ++i) {
        const RegBandPower& row = regdomBandPowerTable[i];
        if (row.low <= frequency && frequency < row.high)
            return row.maxPower;
    }
    return 0;
}

HalChannel* regdomChannelFind(HalState* hal, const HalChannelSummary* channel)
{
    HalChannelList& list = hal->channels;
    const uint32_t flags = channel->channelFlags & halchan::CompareMask;
    const auto order = [&](const HalChannel& record) -> int {
        if (record.frequency != channel->frequency)
            return record.frequency < channel->frequency ? -1 : 1;
        const uint32_t theirs = record.channelFlags & halchan::CompareMask;
        return theirs == flags ? 0 : (theirs < flags ? -1 : 1);
    };
    HalChannel* found = nullptr;
    if (list.current != nullptr && order(*list.current) == 0) {
        found = list.current;
    } else {
        uint32_t low = 0;
        uint32_t high = list.count;
        while (low < high) {
            const uint32_t middle = low + (high - low) / 2;
            const int c = order(list.records[middle]);
            if (c == 0) {
                found = &list.records[middle];
                break;
            }
            if (c < 0)
                low = middle + 1;
            else
                high = middle;
        }
    }
    // A DFS channel that saw radar is out of use until its block ends.
    constexpr uint8_t blockedDfs = halpriv::Blocked | halpriv::Dfs;
    if (found != nullptr && (found->privateFlags & blockedDfs) == blockedDfs)
        return nullptr;
    return found;
}

uint32_t regdomCtlIndex(HalState* hal, const HalChannelSummary* channel)
{
    const uint16_t code = regEepromCode(hal);
    const uint32_t f = channel->channelFlags;
    if (hal->reg.currentCountry == 0 && (regIsWorldCode(code) || code == worldRoamingCode)) {
        if ((f & (halchan::Cck | halchan::Band2GHz)) == (halchan::Cck | halchan::Band2GHz))
            return worldCtl11b;
        if ((f & halchan::Band2GHz) && (f & halchan::DoubleRate))
            return worldCtlDouble2;
        if (f & halchan::Band2GHz)
            return worldCtl11g;
        if ((f & halchan::Band5GHz) && (f & halchan::DoubleRate))
            return worldCtlDouble5;
        return worldCtlOther;
    }
    const HalChannel* record = regdomChannelFind(hal, channel);
    if (record == nullptr)
        return ctlUnknown;
    uint32_t ctl = record->ctlIndex;
    // An 11b limit does not hold for OFDM on the same band.
    if ((ctl & ctlCodeBits) == ctlCode11b && (f & halchan::Band2GHz) && (f & halchan::Ofdm))
        ctl = (ctl & ctlCodeMask) | ctlCode11g;
    return ctl;
}

uint32_t regdomChannelMaxPower(HalState* hal, const HalChannelSummary* channel, uint32_t power)
{
    const HalChannel* record = regdomChannelFind(hal, channel);
    if (record == nullptr)
        return 0;
    const int32_t reduced = static_cast<int32_t>(power) - 2 * record->antennaMax;
    return reduced > 0 ? static_cast<uint32_t>(reduced) : 0;
}

int32_t regdomChannelAntennaMax(HalState* hal, const HalChannelSummary* channel)
{
    const HalChannel* record = regdomChannelFind(hal, channel);
    return record != nullptr ? record->antennaMax : 0;
}

} // namespace zel
