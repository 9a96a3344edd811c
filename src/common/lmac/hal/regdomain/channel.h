#pragma once
// Channels as the HAL sees them: the channel flags every layer of the system uses,
// the HAL wireless-mode bits, the HAL's own channel record and the short summary of
// it that goes up to the device layer.

#include <cstdint>

#include "base/flags.h"

namespace zel {

// Channel flags (u32) of a channel description.
namespace halchan {
inline constexpr uint32_t Interference = 0x2;
inline constexpr uint32_t DoubleRate = 0x10;
inline constexpr uint32_t Cck = 0x20;
inline constexpr uint32_t Ofdm = 0x40;
inline constexpr uint32_t Band2GHz = 0x80;
inline constexpr uint32_t Band5GHz = 0x100;
inline constexpr uint32_t Passive = 0x200;
inline constexpr uint32_t StaticDoubleRate = 0x2000;
inline constexpr uint32_t HalfRate = 0x4000;
inline constexpr uint32_t QuarterRate = 0x8000;
inline constexpr uint32_t Ht20 = 0x10000;
inline constexpr uint32_t Ht40Above = 0x20000;
inline constexpr uint32_t Ht40Below = 0x40000;
// The flags two channel descriptions must share to be the same channel.
inline constexpr uint32_t CompareMask = 0x7c1f0;
inline constexpr uint32_t HtAny = Ht20 | Ht40Above | Ht40Below;
inline constexpr uint32_t Ht40Any = Ht40Above | Ht40Below;
} // namespace halchan

// Private flags (u8) of a HAL channel record.
namespace halpriv {
inline constexpr uint8_t Blocked = 0x1;       // until a TSF deadline
inline constexpr uint8_t Dfs = 0x2;           // radar detection required
inline constexpr uint8_t DomainBit6 = 0x4;
inline constexpr uint8_t DfsCleared = 0x8;    // 60 s spent on the channel
inline constexpr uint8_t NoAdhoc = 0x10;      // passive, or no ad-hoc use
inline constexpr uint8_t DomainBit3 = 0x20;
inline constexpr uint8_t BandEdge = 0x40;     // 2.4 GHz channel near a band edge
} // namespace halpriv

// The HAL's wireless modes, one bit each; the rate-table lookups take a single one.
enum class HalMode : uint32_t {
    A = 0x1,
    DoubleRate5Static = 0x2,
    B = 0x4,
    G = 0x8,
    DoubleRate2 = 0x20,
    DoubleRate5 = 0x40,
    ExtendedRange = 0x100,
    HalfRate = 0x200,
    QuarterRate = 0x400,
    NgHt20 = 0x800,
    NaHt20 = 0x1000,
    NgHt40Above = 0x2000,
    NgHt40Below = 0x4000,
    NaHt40Above = 0x8000,
    NaHt40Below = 0x10000,
};
ZEL_FLAGS(HalMode)
using HalModes = Flags<HalMode>;

namespace halmode {
inline constexpr HalModes AllHt = HalMode::NgHt20 | HalMode::NaHt20 | HalMode::NgHt40Above | HalMode::NgHt40Below |
                                  HalMode::NaHt40Above | HalMode::NaHt40Below;
// What the regulatory check counts as a 5 GHz and as a 2.4 GHz chip; neither
// counts the HT20 modes.
inline constexpr HalModes All5GHz = HalMode::A | HalMode::DoubleRate5Static | HalMode::DoubleRate5 |
                                    HalMode::HalfRate | HalMode::QuarterRate | HalMode::NaHt40Above |
                                    HalMode::NaHt40Below;
inline constexpr HalModes All2GHz =
    HalMode::B | HalMode::G | HalMode::DoubleRate2 | HalMode::NgHt40Above | HalMode::NgHt40Below;
} // namespace halmode

// The channel description the device layer passes down, and the summary the
// channel-list build writes for its caller (the same layout).
struct HalChannelSummary {
    uint16_t frequency;     // MHz
    uint32_t channelFlags;
    uint8_t privateFlags;
    int8_t maxRegPower;     // dBm
    int8_t maxTxPower;      // half dB
    int8_t minTxPower;      // half dB
    uint8_t regClass;
};

// Noise-floor history of one receive chain; the calibration code keeps it.
inline constexpr unsigned halNfHistoryLength = 5;
struct HalNfHistory {
    int16_t current;
    int16_t samples[halNfHistoryLength];
    uint8_t nextSample;
    uint8_t invalidCount;   // readings still to be taken one by one
};
inline constexpr unsigned halNfChains = 6;

// One channel of the HAL's list. The calibration, channel-block and reset code add
// their state after the members the list build sets; a new record has it zero.
struct HalChannel {
    uint16_t frequency;
    uint32_t channelFlags;
    uint8_t privateFlags;
    int8_t maxRegPower;
    int8_t maxTxPower;
    int8_t minTxPower;
    uint8_t regClass;
    int8_t antennaMax;
    uint32_t domainFlags;
    uint32_t ctlIndex;
    uint64_t blockedUntilTsf;
    HalNfHistory nfHistory[halNfChains];
    int16_t calibratedNoiseFloor;   // 0 until the calibration has measured one
    uint32_t calValidMask;
    uint64_t tunedAtTsf;
    uint64_t onAirTsf;
    uint32_t firstUse;              // 1 once a channel change has tuned to it
};

inline constexpr unsigned halChannelCapacity = 256;

} // namespace zel
