#pragma once
// The channel list an older-family reset finds its channel in: the few channels a
// test or a fuzz input tunes to, sorted as the channel-list build sorts them.

#include <algorithm>
#include <span>

#include "src/common/lmac/hal/hal.h"

namespace zel::test {

inline void giveOlderChannels(HalState& hal, std::span<const HalChannelSummary> list)
{
    HalChannelList& channels = hal.channels;
    channels.count = 0;
    for (const HalChannelSummary& c : list) {
        HalChannel& r = channels.records[channels.count++];
        r = {};
        r.frequency = c.frequency;
        r.channelFlags = c.channelFlags;
        r.maxRegPower = c.maxRegPower;
        r.maxTxPower = 40;
    }
    std::sort(channels.records, channels.records + channels.count, [](const HalChannel& a, const HalChannel& b) {
        return a.frequency != b.frequency ? a.frequency < b.frequency : a.channelFlags < b.channelFlags;
    });
}

} // namespace zel::test
