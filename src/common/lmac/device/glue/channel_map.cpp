// The channel and mode translations, as tables walked by one routine each.

#include "common/lmac/device/glue/channel_map.h"

#include <array>
#include <cstddef>

#include "common/lmac/hal/regdomain/channel.h"

namespace zel {
namespace {

template <typename From, typename To>
struct BitMap {
    From from;
    To to;
};
using Bits = BitMap<uint32_t, uint32_t>;
using StaToHal = BitMap<WlanModes, HalModes>;
using ChanToSta = BitMap<uint32_t, WlanModes>;

constexpr std::array staToHal{
    StaToHal{WlanMode::A, HalMode::A},
    StaToHal{WlanMode::KelvoA, HalMode::DoubleRate5Static},
    StaToHal{WlanMode::B, HalMode::B},
    StaToHal{WlanMode::G, HalMode::G},
    StaToHal{WlanMode::KelvoADynamic, HalMode::DoubleRate5},
    StaToHal{WlanMode::KelvoGDynamic, HalMode::DoubleRate2},
    StaToHal{WlanMode::HalfRate, HalMode::HalfRate},
    StaToHal{WlanMode::QuarterRate, HalMode::QuarterRate},
    StaToHal{WlanMode::Ng, HalMode::NgHt20},
    StaToHal{WlanMode::Na, HalMode::NaHt20},
    StaToHal{WlanMode::Ng40, HalMode::NgHt40Above | HalMode::NgHt40Below},
    StaToHal{WlanMode::Na40, HalMode::NaHt40Above | HalMode::NaHt40Below},
};

constexpr std::array chanToSta{
    ChanToSta{chanmode::A, WlanMode::A},
    ChanToSta{chanmode::B, WlanMode::B},
    ChanToSta{chanmode::G, WlanMode::G},
    ChanToSta{chanmode::DoubleRate5, WlanMode::KelvoA},
    ChanToSta{chanmode::DoubleRate5Static, WlanMode::KelvoA},
    ChanToSta{chanmode::DoubleRate2, WlanMode::KelvoG},
    ChanToSta{chanmode::NgHt20, WlanMode::Ng},
    ChanToSta{chanmode::NaHt20, WlanMode::Na},
    ChanToSta{chanmode::NgHt40Above, WlanMode::Ng40},
    ChanToSta{chanmode::NgHt40Below, WlanMode::Ng40},
    ChanToSta{chanmode::NaHt40Above, WlanMode::Na40},
    ChanToSta{chanmode::NaHt40Below, WlanMode::Na40},
};

constexpr bool anyOf(uint32_t bits, uint32_t of) { return (bits & of) != 0; }
constexpr bool anyOf(WlanModes bits, WlanModes of) { return bits.any(of); }

template <typename From, typename To, size_t N>
To mapBits(const std::array<BitMap<From, To>, N>& table, From bits)
{
    To out{};
    for (const auto& row : table)
        if (anyOf(bits, row.from))
            out = out | row.to;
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
    Bits{halchan::Passive, chanmode::Passive},
    Bits{halchan::HalfRate, chanmode::HalfRate},
    Bits{halchan::QuarterRate, chanmode::QuarterRate},
};

struct StationKind {
    Flags<ChanFlag> stationKind;
    uint32_t halFlags;
    uint32_t modeIndex;
};

constexpr std::array stationKinds{
    StationKind{chan::Mode11b, hal2GHzCck, IdxB},
    StationKind{chan::Mode11g, hal2GHzOfdm, IdxG},
    StationKind{chan::ModeKelvo11g, hal2GHzOfdm | halchan::DoubleRate, IdxDouble2},
    StationKind{chan::Mode11a, hal5GHzOfdm, IdxA},
    StationKind{chan::ModeKelvo11a, hal5GHzOfdm | halchan::DoubleRate, IdxDouble5},
    StationKind{chan::Mode11ng, halchan::Band2GHz | halchan::Ht20, IdxNg},
    StationKind{chan::Mode11na, halchan::Band5GHz | halchan::Ht20, IdxNa},
};

const StationKind* stationKind(Flags<ChanFlag> stationFlags)
{
    const Flags<ChanFlag> kind = wlanChanMode(stationFlags);
    for (const StationKind& row : stationKinds)
        if (row.stationKind == kind)
            return &row;
    return nullptr;
}

} // namespace

HalModes staModesToHalModes(WlanModes stationModes) { return mapBits(staToHal, stationModes); }

WlanModes staModesWithHt20(WlanModes stationModes)
{
    if (stationModes.any(WlanMode::Na40))
        stationModes.set(WlanMode::Na);
    if (stationModes.any(WlanMode::Ng40))
        stationModes.set(WlanMode::Ng);
    return stationModes;
}

WlanModes halModesToStaModes(uint32_t channelModes) { return mapBits(chanToSta, channelModes); }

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

uint32_t staChanModeIndex(Flags<ChanFlag> stationFlags)
{
    if (stationFlags.any(ChanFlag::Qz))
        return IdxXr;
    if (stationFlags.any(ChanFlag::Cck))
        return IdxB;
    const StationKind* kind = stationKind(stationFlags);
    return kind ? kind->modeIndex : IdxA;
}

uint32_t chanFlagsToHal(Flags<ChanFlag> stationFlags, ExtChannelOffset extension)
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
    if (stationFlags.any(ChanFlag::HalfRate))
        flags |= halchan::HalfRate;
    else if (stationFlags.any(ChanFlag::QuarterRate))
        flags |= halchan::QuarterRate;
    return flags;
}

} // namespace zel
