// Channels out of use for a while (measured in TSF), the time spent listening on
// a channel before it may be used actively, and the extension channel of a 40 MHz
// channel.

#include "common/lmac/hal/qn3300/baseband.h"
#include "common/lmac/hal/qn3300/mac.h"
#include "common/lmac/hal/qn3300/timer.h"

namespace zel {

namespace {

// Time a channel must be listened on before it counts as cleared.
constexpr uint64_t listenRequiredUs = 60'000'000;

int compare(const HalChannel& record, uint16_t frequency, uint32_t flags)
{
    if (record.frequency != frequency)
        return frequency > record.frequency ? 1 : -1;
    const uint32_t theirs = record.channelFlags & halchan::CompareMask;
    if (theirs == flags)
        return 0;
    return flags > theirs ? 1 : -1;
}

void copyOut(HalChannelSummary* out, const HalChannel& record)
{
    out->frequency = record.frequency;
    out->channelFlags = record.channelFlags;
    out->privateFlags = record.privateFlags;
    out->maxRegPower = record.maxRegPower;
}

} // namespace

HalChannel* qn3300FindChannel(HalState* hal, const HalChannelSummary* channel)
{
    HalChannelList& list = hal->channels;
    const uint32_t flags = channel->channelFlags & halchan::CompareMask;
    if (list.current != nullptr && compare(*list.current, channel->frequency, flags) == 0)
        return list.current;
    HalChannel* base = list.records;
    for (uint32_t n = list.count < halChannelCapacity ? list.count : halChannelCapacity; n != 0; n /= 2) {
        HalChannel* probe = base + n / 2;
        const int c = compare(*probe, channel->frequency, flags);
        if (c == 0)
            return probe;
        if (c > 0) {
            base = probe + 1;
            --n;
        }
    }
    return nullptr;
}

void qn3300BlockChannel(HalState* hal, HalChannelSummary* channel, uint32_t intervalLow, uint32_t intervalHigh)
{
    HalChannel* record = qn3300FindChannel(hal, channel);
    if (record == nullptr)
        return;
    // Blocking a blocked channel extends its block.
    if ((record->privateFlags & halpriv::Blocked) == 0)
        record->blockedUntilTsf = qn3300GetTsf64(hal);
    record->blockedUntilTsf += uint64_t{intervalHigh} << 32 | intervalLow;
    record->privateFlags |= halpriv::Blocked;
    channel->privateFlags |= halpriv::Blocked;
}

void qn3300CheckChannelBlock(HalState* hal, HalChannelSummary* channel)
{
    HalChannel* record = qn3300FindChannel(hal, channel);
    if (record == nullptr || (record->privateFlags & halpriv::Blocked) == 0)
        return;
    if (qn3300GetTsf64(hal) < record->blockedUntilTsf)
        return;
    record->privateFlags &= static_cast<uint8_t>(~halpriv::Blocked);
    channel->privateFlags &= static_cast<uint8_t>(~halpriv::Blocked);
    record->blockedUntilTsf = 0;
}

uint32_t qn3300CheckDfsWait(HalState* hal, HalChannelSummary* out)
{
    HalChannel* current = hal->channels.current;
    if (current == nullptr)
        return 1;
    const uint64_t tsf = qn3300GetTsf64(hal);
    if (tsf > current->tunedAtTsf)
        current->onAirTsf += tsf - current->tunedAtTsf;
    current->tunedAtTsf = tsf;
    copyOut(out, *current);
    if (current->onAirTsf <= listenRequiredUs)
        return 1;
    current->privateFlags |= halpriv::DfsCleared;
    out->privateFlags |= halpriv::DfsCleared;
    return 0;
}

HalChannel* qn3300GetExtensionChannel(HalState* hal)
{
    HalChannel* current = hal->channels.current;
    if (current == nullptr)
        return nullptr;
    HalChannelCenters c{};
    qn3300GetChannelCenters(hal, current, &c);
    if (c.controlCenter == c.extensionCenter)
        return nullptr;
    HalChannelList& list = hal->channels;
    for (uint32_t i = 0; i < list.count && i < halChannelCapacity; ++i)
        if (list.records[i].frequency == c.extensionCenter)
            return &list.records[i];
    return nullptr;
}

} // namespace zel
