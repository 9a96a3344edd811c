// The device's counters gathered into the station's statistics.

#include <algorithm>
#include <array>

#include "common/lmac/device/glue/calldown.h"
#include "common/lmac/device/glue/channel_map.h"
#include "common/lmac/device/glue/dev_ops.h"
#include "common/lmac/device/glue/stats.h"
#include "common/lmac/device/glue/wrapper.h"
#include "common/lmac/device/stats.h"
#include "common/lmac/hal/regdomain/channel.h"
#include "ndis/adapter.h"
#include "wlan/node/node_stats.h"
#include "wlan/node/sib.h"

namespace zel {

using namespace calldown;

void macStatsAccumulate(SibMacStats& totals, const ZelModeStats& block)
{
    totals.frames[0] += block.frames;
    totals.frames[1] += block.frames;
    totals.counters[0] += block.counters[0];
    totals.counters[1] += block.counters[1];
    totals.bytes += block.bytes[0] + block.bytes[1];
}

void macStatsGather(DevGlueHandle* glue)
{
    SIB* bss = wlanBssSib(*glue->adapter);
    SibMacStats* totals = bss ? wlanSibMacStats(*bss) : nullptr;
    if (!totals)
        return;
    *totals = SibMacStats{};
    struct ModeBlocks {
        WlanModes mode;
        uint32_t first;
        uint32_t count;
    };
    constexpr std::array order{
        ModeBlocks{WlanMode::A, 0, 1},      ModeBlocks{WlanMode::B, 1, 1},      ModeBlocks{WlanMode::G, 2, 1},
        ModeBlocks{WlanMode::KelvoA, 3, 1}, ModeBlocks{WlanMode::KelvoG, 4, 1},
        ModeBlocks{WlanMode::Na, 5, 1},     ModeBlocks{WlanMode::Ng, 6, 1},     ModeBlocks{WlanMode::Na40, 7, 2},
        ModeBlocks{WlanMode::Ng40, 9, 2},
    };
    for (const ModeBlocks& row : order) {
        if (glue->wirelessModes.none(row.mode))
            continue;
        for (uint32_t i = 0; i < row.count; ++i)
            if (const ZelModeStats* block = ops(glue).zel_txq_stats_get(dev(glue), row.first + i))
                macStatsAccumulate(*totals, *block);
    }
}

void devStatsCopy(DevGlueHandle* glue)
{
    SIB* own = glue->adapter->pOwnSib;
    NODE_STATS* stats = own ? wlanSibStats(*own) : nullptr;
    const ZelDevStats* device = ops(glue).zel_stats_get(dev(glue));
    if (!stats || !device)
        return;
    constexpr size_t copiedWords[] = {87, 90, 100};
    for (size_t i = 0; i < std::size(copiedWords); ++i)
        stats->words[copiedWords[i]] = device->nodeWords[i];
    // Chains 1 to 6 first, then the combined value.
    constexpr size_t firstSignalWord = 147;
    constexpr size_t signals = 7;
    for (size_t i = 0; i < signals; ++i)
        stats->words[firstSignalWord + i] = static_cast<uint32_t>(static_cast<int32_t>(device->signal[(i + 1) % signals]));
    constexpr size_t firstWowWord = 261;
    for (size_t i = 0; i < std::size(device->wowWords); ++i)
        stats->words[firstWowWord + i] = device->wowWords[i];
}

void devPhyStatsReport(DevGlueHandle* glue, uint32_t (&report)[devPhyReportWords])
{
    std::fill(std::begin(report), std::end(report), 0u);
    const ZelPhyStats* block = ops(glue).zel_phy_stats_get(dev(glue));
    if (!block)
        return;
    std::fill(std::begin(report), std::end(report), devPhyNotAvailable);
    struct Copy {
        uint8_t word;
        uint8_t from;
    };
    constexpr Copy copies[] = {{1, 55},  {2, 76},  {3, 73},  {4, 75},  {5, 77},  {6, 74},  {7, 82},
                               {8, 68},  {9, 70},  {10, 72}, {11, 66}, {12, 71}, {13, 81}, {21, 6},
                               {22, 22}, {24, 20}, {29, 3},  {30, 0},  {32, 92}, {33, 94}, {36, 15},
                               {39, 28}, {40, 12}, {41, 29}, {43, 2}};
    for (const Copy& c : copies)
        report[c.word] = block->words[c.from];
}

void devTargetStatsGet(DevGlueHandle* glue, ZelTargetStats* out)
{
    ZelTargetStats local{};
    if (ops(glue).zel_target_stats_get(dev(glue), &local) == NDIS_STATUS_SUCCESS && out)
        *out = local;
}

uint32_t devUpdateMibMacStats(DevGlueHandle* glue) { return ops(glue).zel_update_mib_macstats(dev(glue)); }

void devMibCycleCountsGet(DevGlueHandle* glue, ZelMibCycleCounts* out)
{
    ZelMibCycleCounts local{};
    if (ops(glue).zel_get_mib_cycle_counts(dev(glue), &local) == NDIS_STATUS_SUCCESS && out)
        *out = local;
}

void devClearMibCounters(DevGlueHandle* glue) { ops(glue).zel_clear_mib_counters(dev(glue)); }

void devChanPhyInfoGet(DevGlueHandle* glue, WLAN_CHANNEL* channel, DevChanPhyInfo* out)
{
    HalChannelSummary summary = channelArgument(glue, channel);
    ZelChanPhyInfo local{};
    if (ops(glue).zel_get_chan_phy_info(dev(glue), &summary, &local) == NDIS_STATUS_SUCCESS && out)
        *out = DevChanPhyInfo{.clockRate = local.clockRate, .noiseFloor = local.noiseFloor, .cca = local.cca};
}

uint32_t devPhyObservationGet(DevGlueHandle* glue) { return ops(glue).zel_get_phy_observation(dev(glue)); }

} // namespace zel
