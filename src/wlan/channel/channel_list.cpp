// Building, parsing and searching the station's channel list.

#include "wlan/channel/channel_list.h"

#include <array>
#include <cstring>

#include "base/byte_reader.h"
#include "common/lmac/device/glue/channel_list.h"
#include "common/lmac/device/glue/channel_map.h"
#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "ndis/os/os_memory.h"

namespace zel {
namespace {

// Every mode but the double-rate ones, which the station never builds itself.
constexpr uint32_t buildableModes = 0xF70D;

// The device's mode bits of a channel.
namespace devmode {
constexpr uint16_t A = 0x01;
constexpr uint16_t B = 0x02;
constexpr uint16_t G = 0x04;
constexpr uint16_t KelvoA = 0x08;
constexpr uint16_t KelvoATurbo = 0x20;
constexpr uint16_t Ng = 0x40;
constexpr uint16_t Na = 0x80;
constexpr uint16_t Passive = 0x1000;
constexpr uint16_t HalfRate = 0x4000;
constexpr uint16_t QuarterRate = 0x8000;
} // namespace devmode

// The order in which the build takes the modes.
constexpr std::array buildOrder{wmode::KelvoA, wmode::A, wmode::B, wmode::G, wmode::KelvoG, wmode::Ng, wmode::Na};

uint32_t listBytes(uint32_t capacity)
{
    return static_cast<uint32_t>(sizeof(WLAN_CHANNEL_LIST) + capacity * sizeof(WLAN_CHANNEL));
}

// The station's flags of a device channel taken for the mode `row`.
uint32_t builtFlags(uint32_t row, uint32_t w)
{
    uint32_t flags = 0;
    if (row == wmode::Ng && (w & devmode::Ng))
        flags = chan::Mode11ng;
    else if (row == wmode::G && (w & devmode::G))
        flags = chan::Mode11g;
    else if (row == wmode::B && (w & devmode::B))
        flags = chan::Mode11b;
    if (row == wmode::Na && (w & devmode::Na))
        flags = chan::Mode11na;
    else if (row == wmode::A && (w & devmode::A))
        flags = chan::Mode11a;
    else if (row == wmode::KelvoA && (w & (devmode::KelvoATurbo | devmode::KelvoA)))
        flags = chan::ModeKelvo11a;
    if (w & devmode::Passive)
        flags |= chan::Passive;
    if (w & devmode::HalfRate)
        flags |= chan::HalfRate;
    if (w & devmode::QuarterRate)
        flags |= chan::QuarterRate;
    return flags;
}

WLAN_CHANNEL_LIST*& stationList(WLAN_DEV_INFO& adapter) { return adapter.activeConfig.pClist; }

} // namespace

int wlanChanListAlloc(WLAN_CHANNEL_LIST*& out, uint32_t count)
{
    void* memory = osMemAlloc(listBytes(count));
    if (!memory)
        return chanListNoMemory;
    std::memset(memory, 0, listBytes(count));
    auto* list = static_cast<WLAN_CHANNEL_LIST*>(memory);
    list->channels = reinterpret_cast<WLAN_CHANNEL*>(list + 1);
    list->capacity = static_cast<uint16_t>(count);
    out = list;
    return chanListDone;
}

void wlanChanListFree(WLAN_CHANNEL_LIST*& list)
{
    if (!list)
        return;
    osMemFree(list, listBytes(list->capacity));
    list = nullptr;
}

int wlanChanListBuild(WLAN_DEV_INFO& adapter, WLAN_CHANNEL_LIST*& out, uint32_t wirelessModes, bool alternate)
{
    uint32_t modes = glueWirelessModesGet(adapter.glue) & wirelessModes & buildableModes;
    if (modes & wmode::Ht2GHz)
        modes &= ~wmode::G;
    if ((modes & wmode::B) && (modes & wmode::G))
        modes &= ~wmode::B;
    if (modes & wmode::Ht2GHz)
        modes &= ~wmode::B;
    if (modes & wmode::Ht5GHz)
        modes &= ~wmode::A;

    const GlueChannelList* device = adapter.glue ? adapter.glue->currentChannels : nullptr;
    if (!device || device->count == 0)
        return chanListNoChannel;
    const std::span<const GlueChannel> hal(device->entries, device->count);
    WLAN_CHANNEL_LIST* list = nullptr;
    if (wlanChanListAlloc(list, static_cast<uint32_t>(hal.size())) != chanListDone)
        return chanListNoMemory;

    for (const uint32_t row : buildOrder) {
        if (!(modes & row))
            continue;
        for (const GlueChannel& record : hal) {
            const uint32_t w = alternate ? record.activeModes : record.modes;
            if (!(halModesToStaModes(w) & row))
                continue;
            if (list->count >= hal.size())
                break;
            WLAN_CHANNEL& channel = list->channels[list->count++];
            channel.frequency = record.frequency;
            channel.flags = builtFlags(row, w);
            std::memcpy(channel.powers.maxTxPower, record.maxTxPower, sizeof channel.powers.maxTxPower);
            std::memcpy(channel.powers.regLimit, record.regLimit, sizeof channel.powers.regLimit);
        }
    }
    if (list->count == 0) {
        wlanChanListFree(list);
        return chanListNoChannel;
    }
    out = list;
    return chanListDone;
}

NDIS_STATUS wlanChanListBuild(WLAN_DEV_INFO& adapter, WLAN_CONFIG& config, uint32_t wirelessModes, bool alternate)
{
    return static_cast<NDIS_STATUS>(wlanChanListBuild(adapter, config.pClist, wirelessModes, alternate));
}

void wlanChanListFree(WLAN_DEV_INFO&, WLAN_CONFIG& config) { wlanChanListFree(config.pClist); }

namespace {

// The user channel list: mode letters set the mode of the numbers after them.
struct ClistMode {
    uint32_t flags = chan::Mode11a;
    uint16_t step = 20;
};

constexpr uint16_t step5GHz = 20;
constexpr uint16_t step2GHz = 5;
constexpr uint16_t stepKelvo = 40;
constexpr uint32_t maxChannelNumber2GHz = 24;   // numbers below: 2.4 GHz channels
constexpr uint32_t maxChannelNumber5GHz = 256;  // numbers below: 5 GHz channels, above: MHz
// The extended 2.4 GHz channels lie 20 MHz apart whatever the mode's step.
constexpr uint16_t extendedLow = 2512;
constexpr uint16_t extendedHigh = 2732;
constexpr uint16_t extendedStep = 20;

namespace edge {
constexpr uint32_t High5GHz = 0;
constexpr uint32_t Low5GHz = 1;
constexpr uint32_t High2GHz = 2;
constexpr uint32_t Low2GHz = 3;
} // namespace edge

bool applyLetter(char c, ClistMode& mode)
{
    const bool ht = (mode.flags & chan::HtAll) != 0;
    switch (c | 0x20) {  // either case
    case 'a':
        mode.flags = ht ? (mode.flags & chan::HtAll) | chan::Mode11a : chan::Mode11a;
        mode.step = step5GHz;
        return true;
    case 'b':
        mode.flags = chan::Mode11b;
        mode.step = step2GHz;
        return true;
    case 'g':
        mode.flags = ht ? (mode.flags & chan::HtAll) | chan::Mode11g : chan::Mode11g;
        mode.step = step2GHz;
        return true;
    case 'n':
        mode.flags |= chan::HtAll;
        return true;
    case 't':
        mode.flags = wlanChanMode(mode.flags) == chan::Mode11g ? chan::ModeKelvo11g : chan::ModeKelvo11a;
        mode.step = stepKelvo;
        return true;
    case 'x':
        mode.flags |= chan::Qz;
        return true;
    default:
        return false;
    }
}

uint16_t itemFrequency(uint32_t value)
{
    if (value < maxChannelNumber2GHz)
        return wlanChanToFreq(static_cast<uint16_t>(value), chan::Band2GHz);
    if (value < maxChannelNumber5GHz)
        return wlanChanToFreq(static_cast<uint16_t>(value), chan::Band5GHz);
    return static_cast<uint16_t>(value);
}

// Adds the frequencies of one item; false once the list is full.
bool addItem(WLAN_DEV_INFO& adapter, WLAN_CHANNEL_LIST& list, const ClistMode& mode, uint32_t first, uint32_t last)
{
    const uint32_t modeBit = wlanChanFlagsToMode(wlanChanMode(mode.flags));
    if (!(glueWirelessModesGet(adapter.glue) & modeBit))
        return true;
    const bool band2 = wlanChanIs2GHz(mode.flags);
    const uint16_t low = chanEdgeFlagGet(adapter.glue, band2 ? edge::Low2GHz : edge::Low5GHz);
    const uint16_t high = chanEdgeFlagGet(adapter.glue, band2 ? edge::High2GHz : edge::High5GHz);
    const uint32_t from = itemFrequency(first);
    const uint32_t to = itemFrequency(last);
    if (from < low || from > high || to < low || to > high || from > to)
        return true;
    for (uint32_t f = from; f <= to;) {
        if (list.count >= clistMaxChannels)
            return false;
        WLAN_CHANNEL& channel = list.channels[list.count++];
        channel.frequency = static_cast<uint16_t>(f);
        channel.flags = mode.flags;
        chanListPowersCopy(adapter.glue, &channel);
        f += (f >= extendedLow && f <= extendedHigh) ? extendedStep : mode.step;
    }
    return true;
}

} // namespace

int wlanClistParse(WLAN_DEV_INFO& adapter, const char* text, uint32_t length, WLAN_CONFIG& config)
{
    uint32_t end = 0;
    while (text && end < length && text[end] != '\0')
        ++end;
    if (end == 0)
        return chanListNoChannel;

    WLAN_CHANNEL_LIST* list = nullptr;
    if (wlanChanListAlloc(list, clistMaxChannels) != chanListDone)
        return chanListNoMemory;

    ClistMode mode;
    uint32_t first = 0;
    uint32_t value = 0;
    bool haveValue = false;
    bool haveFirst = false;
    bool room = true;
    for (uint32_t i = 0; i <= end && room; ++i) {
        const char c = i < end ? text[i] : ',';
        if (c >= '0' && c <= '9') {
            value = value * 10 + static_cast<uint32_t>(c - '0');
            if (value > UINT16_MAX)
                value = UINT16_MAX;
            haveValue = true;
        } else if (c == '-') {
            first = value;
            haveFirst = haveValue;
            value = 0;
            haveValue = false;
        } else if (c == ',') {
            if (haveValue)
                room = addItem(adapter, *list, mode, haveFirst ? first : value, value);
            value = first = 0;
            haveValue = haveFirst = false;
        } else if (!applyLetter(c, mode)) {
            wlanChanListFree(list);
            return chanListBadText;
        }
    }
    if (list->count == 0) {
        wlanChanListFree(list);
        return chanListBadText;
    }
    config.pClist = list;
    config.clistParsed = 1;
    return chanListDone;
}

void wlanChanListRebuild(WLAN_DEV_INFO& adapter)
{
    WLAN_CHANNEL_LIST* list = stationList(adapter);
    if (!list)
        return;
    WLAN_CHANNEL_LIST* fresh = nullptr;
    if (wlanChanListBuild(adapter, fresh, adapter.activeConfig.wirelessModes, false) != chanListDone)
        fresh = nullptr;
    for (uint32_t i = 0; i < list->count; ++i) {
        WLAN_CHANNEL& channel = list->channels[i];
        channel.flags |= chan::Excluded;
        for (uint32_t j = 0; fresh && j < fresh->count; ++j)
            if (wlanChanIsSame(channel, fresh->channels[j])) {
                channel.flags = fresh->channels[j].flags;
                break;
            }
    }
    wlanChanListFree(fresh);
}

void wlanChanListClearSeen(WLAN_DEV_INFO& adapter)
{
    if (WLAN_CHANNEL_LIST* list = stationList(adapter))
        for (uint32_t i = 0; i < list->count; ++i)
            list->channels[i].seen = 0;
}

WLAN_CHANNEL* wlanChanListFirst(WLAN_DEV_INFO&, WLAN_CHANNEL_LIST* list)
{
    if (!list || list->count == 0)
        return nullptr;
    WLAN_CHANNEL* next = wlanChanListNext(list, 0);
    return next ? next : &list->channels[0];
}

WLAN_CHANNEL* wlanChanListNext(WLAN_CHANNEL_LIST* list, uint32_t index)
{
    for (uint32_t i = index; list && i < list->count; ++i)
        if (!(list->channels[i].flags & chan::Excluded))
            return &list->channels[i];
    return nullptr;
}

WLAN_CHANNEL* wlanChanListFind(WLAN_DEV_INFO&, WLAN_CHANNEL_LIST* list, uint32_t flags, uint16_t frequency)
{
    WLAN_CHANNEL wanted{};
    wanted.frequency = frequency;
    wanted.flags = flags;
    for (uint32_t i = 0; list && i < list->count; ++i)
        if (wlanChanIsSame(list->channels[i], wanted))
            return &list->channels[i];
    return nullptr;
}

WLAN_CHANNEL* wlanChanFindByNumber(WLAN_CHANNEL_LIST* list, uint16_t number)
{
    for (uint32_t i = 0; list && i < list->count; ++i) {
        WLAN_CHANNEL& channel = list->channels[i];
        if (wlanFreqToChan(channel.frequency, channel.flags) == number)
            return &channel;
    }
    return nullptr;
}

int32_t wlanChanMaxPower(WLAN_DEV_INFO&, const WLAN_CHANNEL& channel)
{
    return static_cast<int32_t>(chanMaxPowerGet(const_cast<WLAN_CHANNEL*>(&channel)));
}

uint8_t wlanChanBandFlagGet(WLAN_DEV_INFO& adapter, const WLAN_CHANNEL& channel)
{
    return chanListBandFlagGet(adapter.glue, channel.flags);
}

bool wlanChanIsActive(WLAN_DEV_INFO& adapter)
{
    const WLAN_CHANNEL* current = wlanCurrentChannel(adapter);
    return current && !(current->flags & chan::Passive);
}

bool wlanDsChanCheck(WLAN_DEV_INFO& adapter, const uint8_t* dsElement, bool useHome)
{
    constexpr uint8_t debugCountry[] = {'D', 'B'};
    constexpr size_t countryLetters = 1;  // the letters follow the record's flag byte
    if (!dsElement)
        return true;
    const uint8_t* country = adapter.activeConfig.currentCountry;
    if (country[countryLetters] == debugCountry[0] && country[countryLetters + 1] == debugCountry[1])
        return true;
    constexpr size_t elementHeader = 2;
    ByteReader header(dsElement, elementHeader);
    header.u8();
    const uint8_t length = header.u8();
    ByteReader body(dsElement + elementHeader, length);
    const uint8_t number = body.u8();
    if (!body.ok())
        return true;  // no channel given: nothing to disagree with
    const WLAN_CHANNEL* channel = useHome ? adapter.activeConfig.pHomeChannel : adapter.activeConfig.pCurChannel;
    return channel && wlanFreqToChan(channel->frequency, channel->flags) == number;
}

uint32_t wlanChannelFlags(const WLAN_CHANNEL& channel) { return channel.flags; }

WLAN_CHANNEL* wlanCurrentChannel(WLAN_DEV_INFO& adapter) { return adapter.activeConfig.pCurChannel; }

uint16_t wlanChannelFreq(const WLAN_CHANNEL& channel) { return channel.frequency; }

int32_t wlanChannelNoiseFloor(const WLAN_CHANNEL& channel) { return channel.noise[0]; }

WlanChannelPowers* wlanChannelPowers(WLAN_CHANNEL& channel) { return &channel.powers; }

} // namespace zel
