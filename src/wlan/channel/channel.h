#pragma once
// Channel records, the station's channel flags and wireless modes, and the
// conversions between frequencies and channel numbers. The routines here are pure
// and may run at any IRQL.

#include <cstddef>
#include <cstdint>

#include "base/flags.h"

namespace zel {

// Channel flags: band, PHY mode and width, plus the marks scanning keeps.
namespace chan {
inline constexpr uint32_t NoScan = 0x01;        // the scan tunes but does not dwell
inline constexpr uint32_t Unusable = 0x02;      // left out of the quiet-channel choice
inline constexpr uint32_t Excluded = 0x08;      // left out of scan orders and channel choice
inline constexpr uint32_t Passive = 0x10;       // passive scanning only
inline constexpr uint32_t Kelvo = 0x100;        // double rate
inline constexpr uint32_t Cck = 0x200;
inline constexpr uint32_t Ofdm = 0x400;
inline constexpr uint32_t Qz = 0x800;
inline constexpr uint32_t Band2GHz = 0x1000;
inline constexpr uint32_t Band5GHz = 0x2000;
inline constexpr uint32_t Numbering4GHz = 0x4000;
inline constexpr uint32_t PublicSafety = 0x8000;  // 4.9 GHz, half-channel spacing
inline constexpr uint32_t HalfRate = 0x10000;
inline constexpr uint32_t QuarterRate = 0x20000;
inline constexpr uint32_t Ht = 0x80000;
inline constexpr uint32_t Ht40Allowed = 0x100000;
inline constexpr uint32_t HtAll = 0x780000;
inline constexpr uint32_t WidthShift = 16;      // half and quarter rate as a 2-bit field
inline constexpr uint32_t WidthMask = 0x3;
// What makes up the mode of a channel.
inline constexpr uint32_t ModeMask = Ht | Band5GHz | Band2GHz | Ofdm | Cck | Kelvo;

// The flags of each mode.
inline constexpr uint32_t Mode11a = Band5GHz | Ofdm;
inline constexpr uint32_t ModeKelvo11a = Mode11a | Kelvo;
inline constexpr uint32_t Mode11b = Band2GHz | Cck;
inline constexpr uint32_t Mode11g = Band2GHz | Ofdm;
inline constexpr uint32_t ModeKelvo11g = Mode11g | Kelvo;
inline constexpr uint32_t Mode11na = Mode11a | Ht;
inline constexpr uint32_t Mode11ng = Mode11g | Ht;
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
    uint32_t flags;      // chan:: bits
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
constexpr uint32_t wlanChanMode(uint32_t flags) { return flags & chan::ModeMask; }
constexpr bool wlanChanIs5GHz(uint32_t flags) { return (flags & chan::Band5GHz) != 0; }
constexpr bool wlanChanIs2GHz(uint32_t flags) { return (flags & chan::Band2GHz) != 0; }

// Between a wireless mode and its channel flags; 0 or no mode for anything else.
uint32_t wlanModeToChanFlags(WlanModes mode);
WlanModes wlanChanFlagsToMode(uint32_t flags);

// The IEEE channel number of a frequency and back, for the numbering the flags give.
uint16_t wlanFreqToChan(uint16_t frequency, uint32_t flags);
uint16_t wlanChanToFreq(uint16_t number, uint32_t flags);

// True when two channel records name the same channel for the station: the same
// frequency in the same mode, 11a and 11na alike in 5 GHz, and every 2.4 GHz mode
// alike except Kelvo 11g.
bool wlanChanIsSame(const WLAN_CHANNEL& a, const WLAN_CHANNEL& b);

} // namespace zel
