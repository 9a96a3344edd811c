#pragma once
// Channels as the HAL sees them: the channel flags every layer of the system uses,
// the HAL wireless-mode bits, the HAL's own channel record and the short summary of
// it that goes up to the device layer.

#include <cstdint>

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

// HAL wireless-mode bits.
namespace halmode {
inline constexpr uint32_t A = 0x1;
inline constexpr uint32_t DoubleRate5Static = 0x2;
inline constexpr uint32_t B = 0x4;
inline constexpr uint32_t G = 0x8;
inline constexpr uint32_t DoubleRate2 = 0x20;
inline constexpr uint32_t DoubleRate5 = 0x40;
inline constexpr uint32_t NgHt20 = 0x800;
inline constexpr uint32_t NaHt20 = 0x1000;
inline constexpr uint32_t NgHt40Above = 0x2000;
inline constexpr uint32_t NgHt40Below = 0x4000;
inline constexpr uint32_t NaHt40Above = 0x8000;
inline constexpr uint32_t NaHt40Below = 0x10000;
inline constexpr uint32_t AllHt = 0x1f800;
inline constexpr uint32_t All5GHz = 0x18643;
inline constexpr uint32_t All2GHz = 0x602c;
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
