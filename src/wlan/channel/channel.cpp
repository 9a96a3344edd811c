// Frequencies, channel numbers and channel identity.

#include "wlan/channel/channel.h"

#include <array>

namespace zel {
namespace {

struct ModeFlags {
    WlanMode mode;
    Flags<ChanFlag> flags;
};

constexpr std::array modeFlags{
    ModeFlags{WlanMode::A, chan::Mode11a},         ModeFlags{WlanMode::KelvoA, chan::ModeKelvo11a},
    ModeFlags{WlanMode::B, chan::Mode11b},         ModeFlags{WlanMode::G, chan::Mode11g},
    ModeFlags{WlanMode::KelvoG, chan::ModeKelvo11g}, ModeFlags{WlanMode::Na, chan::Mode11na},
    ModeFlags{WlanMode::Ng, chan::Mode11ng},
};

// 2.4 GHz numbering: channel 14 stands apart, and the numbers past it are the
// extended channels 20 MHz apart from 2512 MHz on.
constexpr int32_t channel14 = 14;
constexpr int32_t freqChannel14 = 2484;
constexpr int32_t firstExtendedChannel = 15;
constexpr int32_t freqFirstExtended = 2512;
constexpr int32_t extendedSpacing = 20;
constexpr int32_t base2GHz = 2407;
constexpr int32_t spacing = 5;
constexpr int32_t base5GHz = 5000;
constexpr int32_t base4GHz = 4000;
// 4.9 GHz public safety: numbers count half channels from 4940 MHz.
constexpr int32_t publicSafetyBaseTenths = 49400;
constexpr int32_t publicSafetyHalfOffset = 5;
constexpr int32_t publicSafetyHalfRemainder = 2;
constexpr int32_t publicSafetyNumberBase = 9880;
constexpr int32_t highNumbersFrom = 180;  // numbers from here count from 4,000 MHz

} // namespace

// The mode has to be exactly one of the table's bits. A set of two modes, or a bit without a row
// such as Na40, gives empty flags.
Flags<ChanFlag> wlanModeToChanFlags(WlanModes mode)
{
    for (const auto& row : modeFlags)
        if (mode == row.mode)
            return row.flags;
    return {};
}

// The whole flag word is compared, so callers reduce it with wlanChanMode first: a Passive or
// HalfRate bit left in would match no row and give an empty mode.
WlanModes wlanChanFlagsToMode(Flags<ChanFlag> flags)
{
    for (const auto& row : modeFlags)
        if (row.flags == flags)
            return row.mode;
    return {};
}

// The flags pick the numbering: 4920 MHz is channel 184 with Numbering4GHz, but lies below the 5
// GHz base without it.
uint16_t wlanFreqToChan(uint16_t frequency, Flags<ChanFlag> flags)
{
    const int32_t f = frequency;
    int32_t number;
    if (flags.any(ChanFlag::Band2GHz)) {
        if (f == freqChannel14)
            number = channel14;
        else if (f > freqChannel14)
            number = firstExtendedChannel + (f - freqFirstExtended) / extendedSpacing;
        else
            number = (f - base2GHz) / spacing;
    } else if (flags.any(ChanFlag::PublicSafety)) {
        // A centre at 4942.5 MHz is held as 4942, whose remainder by 5 is 2. Adding the lost 5
        // tenths gives (49420 + 5 - 49400) / 5 = 5; without them it would give 4.
        const int32_t half = f % spacing == publicSafetyHalfRemainder ? publicSafetyHalfOffset : 0;
        number = (10 * f + half - publicSafetyBaseTenths) / spacing;
    } else if (flags.any(ChanFlag::Numbering4GHz)) {
        number = (f - base4GHz) / spacing;
    } else {
        number = (f - base5GHz) / spacing;
    }
    return static_cast<uint16_t>(number);
}

uint16_t wlanChanToFreq(uint16_t number, Flags<ChanFlag> flags)
{
    const int32_t n = number;
    int32_t f;
    if (flags.any(ChanFlag::Band2GHz)) {
        if (n == channel14)
            f = freqChannel14;
        else if (n >= firstExtendedChannel)
            f = freqFirstExtended + extendedSpacing * (n - firstExtendedChannel);
        else
            f = base2GHz + spacing * n;
    } else if (flags.any(ChanFlag::PublicSafety)) {
        // Number 5 gives 9885 / 2 = 4942; the division drops the half MHz that wlanFreqToChan puts
        // back.
        f = (n + publicSafetyNumberBase) / 2;
    } else if (flags.any(ChanFlag::Numbering4GHz)) {
        f = base4GHz + spacing * n;
    } else {
        // With no numbering flag the number itself decides: 36 gives 5180 MHz, while 184 gives
        // 4920 and not 5920.
        f = (n < highNumbersFrom ? base5GHz : base4GHz) + spacing * n;
    }
    return static_cast<uint16_t>(f);
}

bool wlanChanIsSame(const WLAN_CHANNEL& a, const WLAN_CHANNEL& b)
{
    if (a.frequency != b.frequency)
        return false;
    // Passive, the narrow-channel bits and the scan marks lie outside the mode mask, so they never
    // make two records differ.
    const Flags<ChanFlag> ma = wlanChanMode(a.flags);
    const Flags<ChanFlag> mb = wlanChanMode(b.flags);
    if (ma == mb)
        return true;
    const auto isA = [](Flags<ChanFlag> m) { return m == chan::Mode11a || m == chan::Mode11na; };
    if (wlanChanIs5GHz(a.flags) && wlanChanIs5GHz(b.flags))
        return isA(ma) && isA(mb);
    // Equal modes have returned already, so this holds when neither side is Kelvo 11g: 11b and
    // 11ng at 2437 MHz are the same channel.
    if (wlanChanIs2GHz(a.flags) && wlanChanIs2GHz(b.flags))
        return (ma == chan::ModeKelvo11g) == (mb == chan::ModeKelvo11g);
    return false;
}

} // namespace zel
