// The glue's channel lists and their accessors.

#include "common/lmac/device/glue/channel_list.h"

#include <algorithm>
#include <cstring>

#include "common/lmac/device/glue/channel_map.h"
#include "common/lmac/device/glue/glue.h"
#include "common/lmac/hal/regdomain/channel.h"
#include "platform/ndis.h"
#include "wlan/channel/channel_list.h"

namespace zel {
namespace {

// Tag of the list allocations; reads "ZelC" in a pool dump.
constexpr uint32_t channelListTag = 'Z' | ('e' << 8) | ('l' << 16) | (uint32_t{'C'} << 24);

uint32_t listBytes(uint32_t capacity) { return sizeof(GlueChannelList) + capacity * sizeof(GlueChannel); }

GlueChannelList* listAlloc(uint32_t capacity)
{
    void* memory = nullptr;
    if (NdisAllocateMemoryWithTag(&memory, listBytes(capacity), channelListTag) != NDIS_STATUS_SUCCESS || !memory)
        return nullptr;
    std::memset(memory, 0, listBytes(capacity));
    auto* list = static_cast<GlueChannelList*>(memory);
    list->capacity = static_cast<uint16_t>(capacity);
    list->entries = reinterpret_cast<GlueChannel*>(list + 1);
    return list;
}

void listFree(GlueChannelList* list)
{
    if (list)
        NdisFreeMemory(list, listBytes(list->capacity), 0);
}

// Unpublishes a list and then frees it.
void listReplace(GlueChannelList*& slot, GlueChannelList* replacement)
{
    GlueChannelList* old = slot;
    slot = replacement;
    listFree(old);
}

GlueChannel* find(GlueChannelList* list, uint16_t frequency)
{
    if (!list)
        return nullptr;
    GlueChannel* end = list->entries + list->count;
    GlueChannel* it = std::find_if(list->entries, end, [&](const GlueChannel& c) { return c.frequency == frequency; });
    return it == end ? nullptr : it;
}

void resetBands(DevGlueHandle& glue)
{
    glue.dfs5GHz = glue.dfs2GHz = glue.active5GHz = glue.active2GHz = 0;
    glue.low2GHz = glue.low5GHz = glueNoLowEdge;
    glue.high2GHz = glue.high5GHz = 0;
}

void noteBand(DevGlueHandle& glue, const HalChannelSummary& summary, const GlueChannel& entry)
{
    const bool is5GHz = (summary.channelFlags & halchan::Band5GHz) != 0;
    uint8_t& dfs = is5GHz ? glue.dfs5GHz : glue.dfs2GHz;
    uint8_t& active = is5GHz ? glue.active5GHz : glue.active2GHz;
    uint16_t& low = is5GHz ? glue.low5GHz : glue.low2GHz;
    uint16_t& high = is5GHz ? glue.high5GHz : glue.high2GHz;
    if (summary.privateFlags & halpriv::Dfs)
        dfs = 1;
    if (entry.activeModes & ~chanmode::NoActiveUse)
        active = 1;
    low = std::min(low, summary.frequency);
    high = std::max(high, summary.frequency);
}

void mergeSummary(GlueChannel& entry, const HalChannelSummary& summary, bool firstList, uint32_t savedActive)
{
    const uint32_t modes = chanModeBits(summary.channelFlags);
    const bool activeAllowed = (summary.privateFlags & halpriv::NoAdhoc) == 0;
    entry.modes |= modes;
    if (firstList) {
        if (activeAllowed)
            entry.activeModes |= modes;
        if (summary.privateFlags & halpriv::DomainBit3)
            entry.activeModes |= chanmode::NoActiveUse;
    } else if (activeAllowed && savedActive != 0) {
        entry.activeModes |= modes;
    }
    const uint32_t index = chanModeIndex(summary.channelFlags);
    entry.maxTxPower[index] = static_cast<uint8_t>(summary.maxTxPower);
    entry.regLimit[index] = static_cast<uint8_t>(2 * summary.maxRegPower);
}

} // namespace

bool glueChannelListBuild(DevGlueHandle& glue, const HalChannelSummary* channels, uint32_t count,
                          uint16_t countryCode)
{
    resetBands(glue);
    GlueChannelList* list = listAlloc(count);
    if (!list) {
        listReplace(glue.currentChannels, nullptr);
        return false;
    }
    if (countryCode == glueDebugCountry)
        listReplace(glue.savedChannels, nullptr);
    const bool firstList = glue.savedChannels == nullptr;
    if (firstList) {
        glue.savedChannels = listAlloc(count);
        if (!glue.savedChannels) {
            listReplace(glue.currentChannels, list);
            return false;
        }
    }

    for (uint32_t i = 0; i < count && channels; ++i) {
        const HalChannelSummary& summary = channels[i];
        GlueChannel* entry = find(list, summary.frequency);
        // A later list takes active use only from the saved list, and only through
        // the summary that creates the entry.
        uint32_t savedActive = 0;
        if (!entry) {
            entry = &list->entries[list->count++];
            entry->frequency = summary.frequency;
            if (!firstList) {
                const GlueChannel* saved = find(glue.savedChannels, summary.frequency);
                savedActive = saved ? saved->activeModes : 0;
            }
        }
        mergeSummary(*entry, summary, firstList, savedActive);
        noteBand(glue, summary, *entry);
    }
    if (firstList) {
        std::copy_n(list->entries, list->count, glue.savedChannels->entries);
        glue.savedChannels->count = list->count;
    }

    WlanModes modes;
    WlanModes active;
    for (uint32_t i = 0; i < list->count; ++i) {
        modes.set(halModesToStaModes(list->entries[i].modes));
        active.set(halModesToStaModes(list->entries[i].activeModes));
    }
    glue.wirelessModes = modes;
    glue.activeWirelessModes = active;
    listReplace(glue.currentChannels, list);
    return true;
}

void glueChannelListsFree(DevGlueHandle& glue)
{
    listReplace(glue.currentChannels, nullptr);
    listReplace(glue.savedChannels, nullptr);
}

WlanModes glueWirelessModesGet(DevGlueHandle* glue) { return glue->wirelessModes; }
WlanModes glueWirelessModes2Get(DevGlueHandle* glue) { return glue->activeWirelessModes; }

uint32_t chanListModesGet(DevGlueHandle* glue, uint16_t frequency)
{
    const GlueChannel* entry = find(glue->currentChannels, frequency);
    return entry ? entry->modes : 0;
}

uint32_t chanListModes2Get(DevGlueHandle* glue, uint16_t frequency)
{
    const GlueChannel* entry = find(glue->currentChannels, frequency);
    return entry ? entry->activeModes & ~chanmode::NoActiveUse : 0;
}

int chanListPowersCopy(DevGlueHandle* glue, WLAN_CHANNEL* channel)
{
    const GlueChannel* entry = find(glue->currentChannels, wlanChannelFreq(*channel));
    WlanChannelPowers* powers = wlanChannelPowers(*channel);
    if (!entry || !powers)
        return -1;
    std::copy_n(entry->maxTxPower, glueModeIndices, powers->maxTxPower);
    std::copy_n(entry->regLimit, glueModeIndices, powers->regLimit);
    return 0;
}

uint32_t chanMaxPowerGet(WLAN_CHANNEL* channel)
{
    const WlanChannelPowers* powers = wlanChannelPowers(*channel);
    if (!powers)
        return 0;
    const uint32_t index = staChanModeIndex(wlanChannelFlags(*channel));
    return std::min(powers->maxTxPower[index], powers->regLimit[index]) / 2u;
}

uint8_t chanListBandFlagGet(DevGlueHandle* glue, Flags<ChanFlag> stationFlags)
{
    return stationFlags.any(ChanFlag::Band5GHz) ? glue->dfs5GHz : glue->dfs2GHz;
}

uint8_t chanListBandModes2Get(DevGlueHandle* glue, Flags<ChanFlag> stationFlags)
{
    return stationFlags.any(ChanFlag::Band5GHz) ? glue->active5GHz : glue->active2GHz;
}

uint16_t chanEdgeFlagGet(DevGlueHandle* glue, uint32_t which)
{
    switch (which) {
    case 0: return glue->high5GHz;
    case 1: return glue->low5GHz;
    case 2: return glue->high2GHz;
    case 3: return glue->low2GHz;
    default: return 0;
    }
}

uint8_t byteBit4Get(DevGlueHandle*, uint8_t value)
{
    constexpr uint8_t passiveBit = 0x10;
    return (value & passiveBit) ? 1 : 0;
}

} // namespace zel
