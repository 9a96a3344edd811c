// The channel and mode translations, as tables walked by one routine each.

#include "common/lmac/device/glue/channel_map.h"

#include <array>
#include <cstddef>

#include "common/lmac/hal/regdomain/channel.h"

namespace zel {
namespace {

struct BitMap {
    uint32_t from;
    uint32_t to;
};

constexpr std::array staToHal{
    BitMap{stamode::A, halmode::A},
    BitMap{stamode::DoubleRate5, halmode::DoubleRate5Static},
    BitMap{stamode::B, halmode::B},
    BitMap{stamode::G, halmode::G},
    BitMap{stamode::DoubleRate5Dyn, halmode::DoubleRate5},
    BitMap{stamode::DoubleRate2Dyn, halmode::DoubleRate2},
    BitMap{0x200, 0x200},  // passed through as they stand
    BitMap{0x400, 0x400},
    BitMap{stamode::NgHt20, halmode::NgHt20},
    BitMap{stamode::NaHt20, halmode::NaHt20},
    BitMap{stamode::NgHt40, halmode::NgHt40Above | halmode::NgHt40Below},
    BitMap{stamode::NaHt40, halmode::NaHt40Above | halmode::NaHt40Below},
};

constexpr std::array chanToSta{
    BitMap{chanmode::A, stamode::A},
    BitMap{chanmode::B, stamode::B},
    BitMap{chanmode::G, stamode::G},
    BitMap{chanmode::DoubleRate5, stamode::DoubleRate5},
    BitMap{chanmode::DoubleRate5Static, stamode::DoubleRate5},
    BitMap{chanmode::DoubleRate2, stamode::DoubleRate2},
    BitMap{chanmode::NgHt20, stamode::NgHt20},
    BitMap{chanmode::NaHt20, stamode::NaHt20},
    BitMap{chanmode::NgHt40Above, stamode::NgHt40},
    BitMap{chanmode::NgHt40Below, stamode::NgHt40},
    BitMap{chanmode::NaHt40Above, stamode::NaHt40},
    BitMap{chanmode::NaHt40Below, stamode::NaHt40},
};

template <size_t N>
uint32_t mapBits(const std::array<BitMap, N>& table, uint32_t bits)
{
    uint32_t out = 0;
    for (const BitMap& row : table)
        if (bits & row.from)
            out |= row.to;
    return out;
}

// HAL channel kinds, most specific first: a row matches when the flags contain all
// of its bits, and the first match wins.
struct ChannelKind {
    uint32_t halFlags;
    uint32_t modeBit;
    uint32_t modeIndex;
};

constexpr uint32_t hal2GHzCck = halchan::Band2GHz | halchan::Cck;
constexpr uint32_t hal2GHzOfdm = halchan::Band2GHz | halchan::Ofdm;
constexpr uint32_t hal5GHzOfdm = halchan::Band5GHz | halchan::Ofdm;


enum ModeIndex : uint32_t { IdxA = 0, IdxDouble5 = 1, IdxB = 2, IdxG = 3, IdxDouble2 = 4, IdxXr = 5, IdxNa = 6, IdxNg = 7 };

constexpr std::array channelKinds{
    ChannelKind{hal5GHzOfdm | halchan::DoubleRate | halchan::StaticDoubleRate, chanmode::DoubleRate5Static, IdxDouble5},
    ChannelKind{hal5GHzOfdm | halchan::DoubleRate, chanmode::DoubleRate5, IdxDouble5},
    ChannelKind{hal2GHzOfdm | halchan::DoubleRate, chanmode::DoubleRate2, IdxDouble2},
    ChannelKind{hal5GHzOfdm, chanmode::A, IdxA},
    ChannelKind{hal2GHzCck, chanmode::B, IdxB},
    ChannelKind{hal2GHzOfdm, chanmode::G, IdxG},
    ChannelKind{halchan::Band2GHz | halchan::Ht20, chanmode::NgHt20, IdxNg},
    ChannelKind{halchan::Band5GHz | halchan::Ht20, chanmode::NaHt20, IdxNa},
    ChannelKind{halchan::Band2GHz | halchan::Ht40Above, chanmode::NgHt40Above, IdxNg},
    ChannelKind{halchan::Band2GHz | halchan::Ht40Below, chanmode::NgHt40Below, IdxNg},
    ChannelKind{halchan::Band5GHz | halchan::Ht40Above, chanmode::NaHt40Above, IdxNa},
    ChannelKind{halchan::Band5GHz | halchan::Ht40Below, chanmode::NaHt40Below, IdxNa},
};

const ChannelKind* channelKind(uint32_t halFlags)
{
    for (const ChannelKind& kind : channelKinds)
        if ((halFlags & kind.halFlags) == kind.halFlags)
            return &kind;
    return nullptr;
}

constexpr std::array halExtraModes{
    BitMap{halchan::Passive, chanmode::Passive},
    BitMap{halchan::HalfRate, chanmode::HalfRate},
    BitMap{halchan::QuarterRate, chanmode::QuarterRate},
};

struct StationKind {
    uint32_t stationKind;
    uint32_t halFlags;
    uint32_t modeIndex;
};

constexpr std::array stationKinds{
    StationKind{stachan::Cck2GHz, hal2GHzCck, IdxB},
    StationKind{stachan::Ofdm2GHz, hal2GHzOfdm, IdxG},
    StationKind{stachan::OfdmDouble2GHz, hal2GHzOfdm | halchan::DoubleRate, IdxDouble2},
    StationKind{stachan::Ofdm5GHz, hal5GHzOfdm, IdxA},
    StationKind{stachan::OfdmDouble5GHz, hal5GHzOfdm | halchan::DoubleRate, IdxDouble5},
    StationKind{stachan::Ht2GHz, halchan::Band2GHz | halchan::Ht20, IdxNg},
    StationKind{stachan::Ht5GHz, halchan::Band5GHz | halchan::Ht20, IdxNa},
};

const StationKind* stationKind(uint32_t stationFlags)
{
    const uint32_t kind = stationFlags & stachan::Kind;
    for (const StationKind& row : stationKinds)
        if (row.stationKind == kind)
            return &row;
    return nullptr;
}

} // namespace

uint32_t staModesToHalModes(uint32_t stationModes) { return mapBits(staToHal, stationModes); }

uint16_t staModesWithHt20(uint16_t stationModes)
{
    if (stationModes & stamode::NaHt40)
        stationModes |= stamode::NaHt20;
    if (stationModes & stamode::NgHt40)
        stationModes |= stamode::NgHt20;
    return stationModes;
}

uint32_t halModesToStaModes(uint32_t channelModes) { return mapBits(chanToSta, channelModes); }

uint32_t chanModeBits(uint32_t halFlags)
{
    const ChannelKind* kind = channelKind(halFlags);
    return (kind ? kind->modeBit : 0) | mapBits(halExtraModes, halFlags);
}

uint32_t chanModeIndex(uint32_t halFlags)
{
    const ChannelKind* kind = channelKind(halFlags);
    return kind ? kind->modeIndex : IdxA;
}

uint32_t staChanModeIndex(uint32_t stationFlags)
{
    if (stationFlags & stachan::ExtendedRange)
        return IdxXr;
    if (stationFlags & stachan::Cck)
        return IdxB;
    const StationKind* kind = stationKind(stationFlags);
    return kind ? kind->modeIndex : IdxA;
}

uint32_t chanFlagsToHal(uint32_t stationFlags, ExtChannelOffset extension)
{
    const StationKind* kind = stationKind(stationFlags);
    if (!kind)
        return 0;
    uint32_t flags = kind->halFlags;
    if (flags & halchan::Ht20) {
        if (extension == ExtChannelOffset::Above)
            flags = (flags & ~halchan::Ht20) | halchan::Ht40Above;
        else if (extension == ExtChannelOffset::Below)
            flags = (flags & ~halchan::Ht20) | halchan::Ht40Below;
    }
    if (stationFlags & stachan::HalfRate)
        flags |= halchan::HalfRate;
    else if (stationFlags & stachan::QuarterRate)
        flags |= halchan::QuarterRate;
    return flags;
}

} // namespace zel
