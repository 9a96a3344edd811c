#pragma once
// Channel records, the station's channel flags and wireless modes, and the
// conversions between frequencies and channel numbers. The routines here are pure
// and may run at any IRQL.

#include <cstddef>
#include <cstdint>

#include "base/flags.h"

namespace zel {

// Channel flags: band, PHY mode and width, plus the marks scanning keeps.
enum class ChanFlag : uint32_t {
    NoScan = 0x01,        // the scan tunes but does not dwell
    Unusable = 0x02,      // left out of the quiet-channel choice
    Excluded = 0x08,      // left out of scan orders and channel choice
    Passive = 0x10,       // passive scanning only
    Kelvo = 0x100,        // double rate
    Cck = 0x200,
    Ofdm = 0x400,
    Qz = 0x800,
    Band2GHz = 0x1000,
    Band5GHz = 0x2000,
    Numbering4GHz = 0x4000,
    PublicSafety = 0x8000,  // 4.9 GHz, half-channel spacing
    HalfRate = 0x10000,
    QuarterRate = 0x20000,
    Ht = 0x80000,
    Ht40Allowed = 0x100000,
    // Two more HT bits that nothing reads on its own: they are set with HtAll and
    // cleared with it or with the 40 MHz mark.
    HtBit21 = 0x200000,
    HtBit22 = 0x400000,
};
ZEL_FLAGS(ChanFlag)

namespace chan {
inline constexpr Flags<ChanFlag> HtAll = ChanFlag::Ht | ChanFlag::Ht40Allowed | ChanFlag::HtBit21 | ChanFlag::HtBit22;
// What makes up the mode of a channel.
inline constexpr Flags<ChanFlag> ModeMask =
    ChanFlag::Ht | ChanFlag::Band5GHz | ChanFlag::Band2GHz | ChanFlag::Ofdm | ChanFlag::Cck | ChanFlag::Kelvo;

// The flags of each mode.
inline constexpr Flags<ChanFlag> Mode11a = ChanFlag::Band5GHz | ChanFlag::Ofdm;
inline constexpr Flags<ChanFlag> ModeKelvo11a = Mode11a | ChanFlag::Kelvo;
inline constexpr Flags<ChanFlag> Mode11b = ChanFlag::Band2GHz | ChanFlag::Cck;
inline constexpr Flags<ChanFlag> Mode11g = ChanFlag::Band2GHz | ChanFlag::Ofdm;
inline constexpr Flags<ChanFlag> ModeKelvo11g = Mode11g | ChanFlag::Kelvo;
inline constexpr Flags<ChanFlag> Mode11na = Mode11a | ChanFlag::Ht;
inline constexpr Flags<ChanFlag> Mode11ng = Mode11g | ChanFlag::Ht;
} // namespace chan

// The adapter's wireless modes, one bit per PHY mode: the bits of the NetBand and
// wModeSelect settings, of the mode OIDs and of the device's mode unions.
enum class WlanMode : uint32_t {
    A = 0x1,
    KelvoA = 0x2,
    B = 0x4,
    G = 0x8,
    KelvoG = 0x10,
    KelvoADynamic = 0x20,  // 5 GHz double rate, switched on and off as traffic asks
    KelvoGDynamic = 0x40,  // the same at 2.4 GHz
    HalfRate = 0x200,
    QuarterRate = 0x400,
    BasicRatesReset = 0x800,  // no mode: in NetBand, the rate tables' basic rates start afresh
    Na40 = 0x1000,
    Ng40 = 0x2000,
    Na = 0x4000,
    Ng = 0x8000,
};
ZEL_FLAGS(WlanMode)
using WlanModes = Flags<WlanMode>;

namespace wmode {
inline constexpr WlanModes Ht5GHz = WlanMode::Na | WlanMode::Na40;
inline constexpr WlanModes Ht2GHz = WlanMode::Ng | WlanMode::Ng40;
inline constexpr WlanModes AnyHt = Ht5GHz | Ht2GHz;
} // namespace wmode

inline constexpr size_t chanPowerModes = 8;
inline constexpr size_t chanNoiseValues = 3;

// Per mode index, in half-dB, as the device's channel list gives them: the maximum
// transmit power and the regulatory limit.
struct WlanChannelPowers {
    uint8_t maxTxPower[chanPowerModes];
    uint8_t regLimit[chanPowerModes];
};

struct WLAN_CHANNEL {
    uint16_t frequency;  // MHz
    Flags<ChanFlag> flags;
    uint8_t seen;        // a BSS was heard here during the scan
    uint8_t quiet;       // no Probe Requests until a BSS was heard here
    int16_t noise[chanNoiseValues];  // dBm, kept by the device; the first is the noise floor
    WlanChannelPowers powers;
};

// One allocation: the header and then `capacity` entries, `count` of them in use.
struct WLAN_CHANNEL_LIST {
    uint16_t count;
    WLAN_CHANNEL* channels;
    uint16_t capacity;
};

// The mode of a channel: one of the chan::Mode values, or another combination.
constexpr Flags<ChanFlag> wlanChanMode(Flags<ChanFlag> flags) { return flags & chan::ModeMask; }
constexpr bool wlanChanIs5GHz(Flags<ChanFlag> flags) { return flags.any(ChanFlag::Band5GHz); }
constexpr bool wlanChanIs2GHz(Flags<ChanFlag> flags) { return flags.any(ChanFlag::Band2GHz); }
// The narrow-channel bits as one index: 0 full rate, 1 half, 2 quarter, 3 both.
constexpr uint32_t wlanChanRateWidth(Flags<ChanFlag> flags)
{
    return (flags.any(ChanFlag::HalfRate) ? 1u : 0u) | (flags.any(ChanFlag::QuarterRate) ? 2u : 0u);
}

// Between a wireless mode and its channel flags; none or no mode for anything else.
Flags<ChanFlag> wlanModeToChanFlags(WlanModes mode);
WlanModes wlanChanFlagsToMode(Flags<ChanFlag> flags);

// The IEEE channel number of a frequency and back, for the numbering the flags give.
uint16_t wlanFreqToChan(uint16_t frequency, Flags<ChanFlag> flags);
uint16_t wlanChanToFreq(uint16_t number, Flags<ChanFlag> flags);

// True when two channel records name the same channel for the station: the same
// frequency in the same mode, 11a and 11na alike in 5 GHz, and every 2.4 GHz mode
// alike except Kelvo 11g.
bool wlanChanIsSame(const WLAN_CHANNEL& a, const WLAN_CHANNEL& b);

} // namespace zel
