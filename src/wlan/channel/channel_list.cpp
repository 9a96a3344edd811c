// Building, parsing and searching the station's channel list.

#include "wlan/channel/channel_list.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/byte_reader.h"
#include "common/lmac/device/glue/channel_list.h"
#include "common/lmac/device/glue/channel_map.h"
#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "ndis/os/os_memory.h"
#include "wlan/scan/bss_descr.h"
#include "wlan/scan/scan_table.h"

namespace zel {
namespace {

// Every mode but the double-rate ones, which the station never builds itself.
constexpr WlanModes buildableModes =
    WlanMode::A | WlanMode::B | WlanMode::G | WlanMode::Na | WlanMode::Ng | WlanMode::Na40 | WlanMode::Ng40;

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
constexpr std::array buildOrder{WlanMode::KelvoA, WlanMode::A,      WlanMode::B, WlanMode::G,
                                WlanMode::KelvoG, WlanMode::Ng, WlanMode::Na};

// Allocation and release both take their size from here; osMemFree is given the size, so the two
// have to agree.
uint32_t listBytes(uint32_t capacity)
{
    return static_cast<uint32_t>(sizeof(WLAN_CHANNEL_LIST) + capacity * sizeof(WLAN_CHANNEL));
}

// The station's flags of a device channel taken for the mode `row`.
Flags<ChanFlag> builtFlags(WlanMode row, uint32_t w)
{
    // The row decides, not the device bits alone: a channel with both G and Ng (0x44) becomes 11g
    // for the G row and 11ng for the Ng row.
    Flags<ChanFlag> flags;
    if (row == WlanMode::Ng && (w & devmode::Ng))
        flags = chan::Mode11ng;
    else if (row == WlanMode::G && (w & devmode::G))
        flags = chan::Mode11g;
    else if (row == WlanMode::B && (w & devmode::B))
        flags = chan::Mode11b;
    if (row == WlanMode::Na && (w & devmode::Na))
        flags = chan::Mode11na;
    else if (row == WlanMode::A && (w & devmode::A))
        flags = chan::Mode11a;
    else if (row == WlanMode::KelvoA && (w & (devmode::KelvoATurbo | devmode::KelvoA)))
        flags = chan::ModeKelvo11a;
    // These marks describe the channel itself, so they are added whichever mode was taken.
    if (w & devmode::Passive)
        flags.set(ChanFlag::Passive);
    if (w & devmode::HalfRate)
        flags.set(ChanFlag::HalfRate);
    if (w & devmode::QuarterRate)
        flags.set(ChanFlag::QuarterRate);
    return flags;
}

WLAN_CHANNEL_LIST*& stationList(WLAN_DEV_INFO& adapter) { return adapter.activeConfig.pClist; }

} // namespace

// The count has to fit in 16 bits, because capacity keeps it and wlanChanListFree works out the
// block size from capacity. On failure `out` is left as it was.
Status wlanChanListAlloc(WLAN_CHANNEL_LIST*& out, uint32_t count)
{
    void* memory = osMemAlloc(listBytes(count));
    if (!memory)
        return Status::NoMemory;
    // Zeroing makes count 0 and leaves the seen, quiet and noise values of new entries clear; the
    // code that fills the list sets just frequency, flags and powers.
    std::memset(memory, 0, listBytes(count));
    auto* list = static_cast<WLAN_CHANNEL_LIST*>(memory);
    list->channels = reinterpret_cast<WLAN_CHANNEL*>(list + 1);
    list->capacity = static_cast<uint16_t>(count);
    out = list;
    return Status::Done;
}

void wlanChanListFree(WLAN_CHANNEL_LIST*& list)
{
    // Null is allowed, and the pointer is cleared after the release, so a second call does
    // nothing.
    if (!list)
        return;
    osMemFree(list, listBytes(list->capacity));
    list = nullptr;
}

// On success `out` is overwritten without a look at what it held, so an earlier list has to be
// freed first. On failure it is untouched.
Status wlanChanListBuild(WLAN_DEV_INFO& adapter, WLAN_CHANNEL_LIST*& out, WlanModes wirelessModes, bool alternate)
{
    WlanModes modes = glueWirelessModesGet(adapter.glue) & wirelessModes & buildableModes;
    // A newer mode stands for the older ones of its band, so that a frequency is not listed once
    // per mode. B, G and Ng together leave just Ng; B and G leave G; A gives way to Na.
    if (modes.any(wmode::Ht2GHz))
        modes.clear(WlanMode::G);
    if (modes.all(WlanMode::B | WlanMode::G))
        modes.clear(WlanMode::B);
    if (modes.any(wmode::Ht2GHz))
        modes.clear(WlanMode::B);
    if (modes.any(wmode::Ht5GHz))
        modes.clear(WlanMode::A);

    const GlueChannelList* device = adapter.glue ? adapter.glue->currentChannels : nullptr;
    if (!device || device->count == 0)
        return Status::NotFound;
    const std::span<const GlueChannel> hal(device->entries, device->count);
    WLAN_CHANNEL_LIST* list = nullptr;
    if (wlanChanListAlloc(list, static_cast<uint32_t>(hal.size())) != Status::Done)
        return Status::NoMemory;

    for (const WlanMode row : buildOrder) {
        if (modes.none(row))
            continue;
        for (const GlueChannel& record : hal) {
            // The device keeps two sets of mode bits per channel; `alternate` picks activeModes.
            // The chosen word decides both whether the channel is taken and which flags it gets.
            const uint32_t w = alternate ? record.activeModes : record.modes;
            if (halModesToStaModes(w).none(row))
                continue;
            // The list has room for as many entries as the device has records, but one record can
            // match more than one row, so the bound is checked here.
            if (list->count >= hal.size())
                break;
            WLAN_CHANNEL& channel = list->channels[list->count++];
            channel.frequency = record.frequency;
            channel.flags = builtFlags(row, w);
            std::memcpy(channel.powers.maxTxPower, record.maxTxPower, sizeof channel.powers.maxTxPower);
            std::memcpy(channel.powers.regLimit, record.regLimit, sizeof channel.powers.regLimit);
        }
    }
    // An empty result is reported as NotFound, so a caller that gets Done may read channels[0]
    // without a check, as wlanSelectAdHocChannel does.
    if (list->count == 0) {
        wlanChanListFree(list);
        return Status::NotFound;
    }
    out = list;
    return Status::Done;
}

Status wlanChanListBuild(WLAN_DEV_INFO& adapter, WLAN_CONFIG& config, WlanModes wirelessModes, bool alternate)
{
    return wlanChanListBuild(adapter, config.pClist, wirelessModes, alternate);
}

void wlanChanListFree(WLAN_DEV_INFO&, WLAN_CONFIG& config) { wlanChanListFree(config.pClist); }

namespace {

// The user channel list: mode letters set the mode of the numbers after them.
struct ClistMode {
    // A text that starts with a number is read as 11a in 20 MHz steps until a letter says
    // otherwise.
    Flags<ChanFlag> flags = chan::Mode11a;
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
    // After N, A and G change only the band: the HT bits stay, and so does a Qz bit
    // given before them. Their band bits replace the old ones rather than join them,
    // so "nga" names 11na channels, not channels of both bands.
    const bool ht = mode.flags.any(chan::HtAll);
    const Flags<ChanFlag> kept = mode.flags & (chan::HtAll | ChanFlag::Qz);
    switch (c | 0x20) {  // either case
    case 'a':
        mode.flags = ht ? kept | chan::Mode11a : chan::Mode11a;
        mode.step = step5GHz;
        return true;
    case 'b':
        // Assigned outright, so HT and Qz bits from earlier letters are dropped; 11b has no HT
        // form.
        mode.flags = chan::Mode11b;
        mode.step = step2GHz;
        return true;
    case 'g':
        mode.flags = ht ? kept | chan::Mode11g : chan::Mode11g;
        mode.step = step2GHz;
        return true;
    case 'n':
        // Adds HT to the mode in force and leaves band and step alone: a leading "n" turns the 11a
        // default into 11na.
        mode.flags.set(chan::HtAll);
        return true;
    case 't':
        // After a plain "g" this gives double rate at 2.4 GHz, otherwise at 5 GHz. Both forms
        // start from fixed flags, so earlier HT and Qz bits go.
        mode.flags = wlanChanMode(mode.flags) == chan::Mode11g ? chan::ModeKelvo11g : chan::ModeKelvo11a;
        mode.step = stepKelvo;
        return true;
    case 'x':
        mode.flags.set(ChanFlag::Qz);
        return true;
    default:
        return false;
    }
}

// The value alone decides how it is read, not the letter before it: 11 gives 2462 MHz, 36 gives
// 5180 MHz, and 5180 is already a frequency.
uint16_t itemFrequency(uint32_t value)
{
    if (value < maxChannelNumber2GHz)
        return wlanChanToFreq(static_cast<uint16_t>(value), ChanFlag::Band2GHz);
    if (value < maxChannelNumber5GHz)
        return wlanChanToFreq(static_cast<uint16_t>(value), ChanFlag::Band5GHz);
    return static_cast<uint16_t>(value);
}

// Adds the frequencies of one item; false once the list is full.
bool addItem(WLAN_DEV_INFO& adapter, WLAN_CHANNEL_LIST& list, const ClistMode& mode, uint32_t first, uint32_t last)
{
    // The mode is reduced to its table form first, because HtAll carries bits that
    // wlanChanFlagsToMode would not match.
    const WlanModes modeBit = wlanChanFlagsToMode(wlanChanMode(mode.flags));
    // An item the device has no mode for is passed over, not treated as an error: true here means
    // there is still room.
    if (glueWirelessModesGet(adapter.glue).none(modeBit))
        return true;
    const bool band2 = wlanChanIs2GHz(mode.flags);
    const uint16_t low = chanEdgeFlagGet(adapter.glue, band2 ? edge::Low2GHz : edge::Low5GHz);
    const uint16_t high = chanEdgeFlagGet(adapter.glue, band2 ? edge::High2GHz : edge::High5GHz);
    const uint32_t from = itemFrequency(first);
    const uint32_t to = itemFrequency(last);
    // An item that reaches past the device's band edges is dropped whole, not trimmed. This also
    // drops numbers that do not suit the letter: "b36" gives 5180 MHz, above the 2.4 GHz edge.
    if (from < low || from > high || to < low || to > high || from > to)
        return true;
    // The counter is 32 bits wide, so adding a step near the top of the 16-bit range cannot wrap
    // and the loop ends. In 11a "36-48" adds 5180, 5200, 5220 and 5240 MHz.
    for (uint32_t f = from; f <= to;) {
        if (list.count >= clistMaxChannels)
            return false;
        WLAN_CHANNEL& channel = list.channels[list.count++];
        channel.frequency = static_cast<uint16_t>(f);
        channel.flags = mode.flags;
        // The call has just the record to go by, so frequency and flags are filled in before it.
        chanListPowersCopy(adapter.glue, &channel);
        f += (f >= extendedLow && f <= extendedHigh) ? extendedStep : mode.step;
    }
    return true;
}

} // namespace

// Reads text such as "b1-11,a36-48" in one pass: letters change the running mode, a comma closes
// an item. The configuration is written just on success, and its previous list is not freed here.
Status wlanClistParse(WLAN_DEV_INFO& adapter, const char* text, uint32_t length, WLAN_CONFIG& config)
{
    uint32_t end = 0;
    // The text ends at the length or at a terminator, whichever comes first; a null pointer counts
    // as empty.
    while (text && end < length && text[end] != '\0')
        ++end;
    if (end == 0)
        return Status::NotFound;

    WLAN_CHANNEL_LIST* list = nullptr;
    if (wlanChanListAlloc(list, clistMaxChannels) != Status::Done)
        return Status::NoMemory;

    ClistMode mode;
    uint32_t first = 0;
    uint32_t value = 0;
    bool haveValue = false;
    bool haveFirst = false;
    bool room = true;
    for (uint32_t i = 0; i <= end && room; ++i) {
        // One comma is imagined past the end, so that the last item is closed by the same branch
        // as the others.
        const char c = i < end ? text[i] : ',';
        if (c >= '0' && c <= '9') {
            value = value * 10 + static_cast<uint32_t>(c - '0');
            // Held at 65535 so that a long run of digits cannot overflow; the next step, 65535 *
            // 10 + 9, still fits in 32 bits.
            if (value > UINT16_MAX)
                value = UINT16_MAX;
            haveValue = true;
        } else if (c == '-') {
            // The number so far becomes the start of a range. With nothing before the dash
            // haveFirst stays false, so "-48" is read as the single channel 48.
            first = value;
            haveFirst = haveValue;
            value = 0;
            haveValue = false;
        } else if (c == ',') {
            // An empty item, or a range without an end such as "36-", adds nothing. The mode is
            // not reset here, so a letter holds for later items as well.
            if (haveValue)
                room = addItem(adapter, *list, mode, haveFirst ? first : value, value);
            value = first = 0;
            haveValue = haveFirst = false;
        } else if (!applyLetter(c, mode)) {
            // An unknown character, a space included, rejects the whole text, and the entries
            // gathered so far are released.
            wlanChanListFree(list);
            return Status::Failed;
        }
    }
    // A well-formed text can still name no channel this device supports; that counts as a failure,
    // so an empty list is never installed.
    if (list->count == 0) {
        wlanChanListFree(list);
        return Status::Failed;
    }
    config.pClist = list;
    // Marks the list as the user's own; wlanSelectAdHocChannel then leaves the channel choice
    // alone.
    config.clistParsed = 1;
    return Status::Done;
}

// Refreshes flags in place instead of swapping the list, because BSS descriptors hold pointers to
// its entries. Channels that are new to the device are not added.
void wlanChanListRebuild(WLAN_DEV_INFO& adapter)
{
    WLAN_CHANNEL_LIST* list = stationList(adapter);
    if (!list)
        return;
    WLAN_CHANNEL_LIST* fresh = nullptr;
    // Without a fresh list nothing can match below, so the loop leaves each entry excluded.
    if (wlanChanListBuild(adapter, fresh, adapter.activeConfig.wirelessModes, false) != Status::Done)
        fresh = nullptr;
    for (uint32_t i = 0; i < list->count; ++i) {
        WLAN_CHANNEL& channel = list->channels[i];
        channel.flags.set(ChanFlag::Excluded);
        for (uint32_t j = 0; fresh && j < fresh->count; ++j)
            if (wlanChanIsSame(channel, fresh->channels[j])) {
                // The fresh flags replace the old ones completely. That lifts Excluded, which a
                // build never sets, and also drops marks such as NoScan and Unusable.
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

// Falls back to the first entry when the whole list is excluded, so null means just a missing or
// empty list.
WLAN_CHANNEL* wlanChanListFirst(WLAN_DEV_INFO&, WLAN_CHANNEL_LIST* list)
{
    if (!list || list->count == 0)
        return nullptr;
    WLAN_CHANNEL* next = wlanChanListNext(list, 0);
    return next ? next : &list->channels[0];
}

// The search includes `index` itself and does not wrap, so a caller walking the list passes the
// last position plus one.
WLAN_CHANNEL* wlanChanListNext(WLAN_CHANNEL_LIST* list, uint32_t index)
{
    for (uint32_t i = index; list && i < list->count; ++i)
        if (!list->channels[i].flags.any(ChanFlag::Excluded))
            return &list->channels[i];
    return nullptr;
}

WLAN_CHANNEL* wlanChanListFind(WLAN_DEV_INFO&, WLAN_CHANNEL_LIST* list, Flags<ChanFlag> flags,
                               uint16_t frequency)
{
    // A scratch record lets wlanChanIsSame do the matching, so modes it treats alike match here
    // too: a search for 11g at 2437 MHz finds an 11ng entry.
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
        // Each entry is numbered by its own flags, and numbers can repeat between bands: 2432 MHz
        // and the public safety channel at 4942 MHz are both 5. The first in list order wins,
        // excluded or not.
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
    return current && !current->flags.any(ChanFlag::Passive);
}

bool wlanIsDebugCountry(const WLAN_DEV_INFO& adapter)
{
    constexpr uint8_t debugCountry[] = {'D', 'B'};
    constexpr size_t countryLetters = 1;  // the letters follow the record's flag byte
    const uint8_t* country = adapter.activeConfig.currentCountry;
    return country[countryLetters] == debugCountry[0] && country[countryLetters + 1] == debugCountry[1];
}

// Null and the debug country pass without a check. Otherwise the element must be complete in
// memory, as the length of its body comes from its own second byte.
bool wlanDsChanCheck(WLAN_DEV_INFO& adapter, const uint8_t* dsElement, bool useHome)
{
    if (!dsElement || wlanIsDebugCountry(adapter))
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
    // Without a channel to compare with, the element counts as a mismatch.
    return channel && wlanFreqToChan(channel->frequency, channel->flags) == number;
}

Flags<ChanFlag> wlanChannelFlags(const WLAN_CHANNEL& channel) { return channel.flags; }

WLAN_CHANNEL* wlanCurrentChannel(WLAN_DEV_INFO& adapter) { return adapter.activeConfig.pCurChannel; }

uint16_t wlanChannelFreq(const WLAN_CHANNEL& channel) { return channel.frequency; }

int32_t wlanChannelNoiseFloor(const WLAN_CHANNEL& channel) { return channel.noise[0]; }

WlanChannelPowers* wlanChannelPowers(WLAN_CHANNEL& channel) { return &channel.powers; }

namespace {

constexpr uint32_t bssTypeIndependent = 2;

// Scores of the quiet-channel choice: a channel at or above ruledOut is never taken.
constexpr int32_t ruledOut = 512;
// One below ruledOut, so a total of 512 or more can neither become the best nor tie with it.
constexpr int32_t searchStart = ruledOut - 1;
// The quiet choice looks at this many channels of a list at most.
constexpr uint32_t quietChannelsMax = 256;
// 5 GHz channels in this range start from their power, like 2.4 GHz ones; the
// others from a flat score.
constexpr uint16_t lowBandFirst = 5120;
constexpr uint16_t lowBandLast = 5430;
constexpr int32_t flatStart5GHz = -20;
constexpr int32_t powerWeight = 3;
// The three 2.4 GHz channels that do not overlap, by the size of the list.
constexpr uint32_t northAmericanCount = 11;
constexpr std::array<uint16_t, 3> nonOverlapping11{2412, 2437, 2462};
constexpr std::array<uint16_t, 3> nonOverlapping13{2412, 2442, 2472};
constexpr int32_t nonOverlappingBonus = 5;
constexpr Flags<ChanFlag> notUsable = ChanFlag::NoScan | ChanFlag::Unusable | ChanFlag::Excluded;
// A BSS next to a channel counts for less the further off it is.
struct Leak {
    uint16_t offset;
    int32_t loss;
};
// A BSS heard at strength 30 counts as 28 when it is 5 MHz away and as 5 when it is 20 MHz away;
// at 25 MHz it no longer counts.
constexpr std::array<Leak, 4> leak2GHz{{{5, 2}, {10, 3}, {15, 8}, {20, 25}}};
constexpr int32_t leakAdjacent5GHz = 18;
constexpr std::array<uint16_t, 2> farOffsets5GHz{80, 160};
constexpr int32_t leakFar5GHz = 50;
constexpr uint16_t width20 = 20;
constexpr uint16_t width40 = 40;
constexpr int32_t perBssWeight = 3;
constexpr int32_t neighbourLoss = 2;
// 2.4 GHz ad hoc channels that other modes may share with 11b.
constexpr uint16_t adhocPreferred2GHz[] = {2457, 2462};
constexpr uint32_t lowUptimeMask = 0xffff;

// What decided the ad hoc channel.
constexpr uint32_t adhocSourceNone = 0;
constexpr uint32_t adhocSourceCountry = 1;
constexpr uint32_t adhocSourceCurrentBss = 2;
constexpr uint32_t adhocSource2GHz = 3;

// Held to the size of the entry array, so a larger count cannot lead the loops past its end.
uint32_t scanCount(const SCAN_LIST& list) { return list.count < scanListCapacity ? list.count : scanListCapacity; }

// An entry without a channel gives 0, which lies too far from a real frequency to match or to leak
// into it.
uint16_t bssFrequency(const BSSDESCR& bss) { return bss.channel ? bss.channel->frequency : 0; }

bool bssHeardOn(const SCAN_LIST* list, uint16_t frequency)
{
    for (uint32_t i = 0; list && i < scanCount(*list); ++i)
        if (bssFrequency(list->entries[i]) == frequency)
            return true;
    return false;
}

bool isAny(uint16_t frequency, std::span<const uint16_t> set)
{
    return std::find(set.begin(), set.end(), frequency) != set.end();
}

// How busy the air on and next to a channel is: the BSSs heard there, and the
// strongest of them as the channel sees it.
struct Interference {
    int32_t count = 0;
    int32_t strongest = 0;

    void heard(int32_t value)
    {
        count += 1;
        strongest = std::max(strongest, value);
    }
    void leaked(int32_t value)
    {
        // A signal that the loss brings to zero or below is not heard at all and does not raise
        // the count.
        if (value > 0)
            heard(value);
    }
};

Interference interferenceOn(const WLAN_CHANNEL& ch, const SCAN_LIST* scanList)
{
    Interference seen;
    const int32_t f = ch.frequency;
    // A double-rate channel is 40 MHz wide, so its direct neighbour in 5 GHz lies 40 MHz away
    // instead of 20.
    const int32_t width = ch.flags.any(ChanFlag::Kelvo) ? width40 : width20;
    for (uint32_t i = 0; scanList && i < scanCount(*scanList); ++i) {
        const BSSDESCR& bss = scanList->entries[i];
        const int32_t heardAt = bssFrequency(bss);
        const int32_t r = bss.rssi;
        const int32_t apart = heardAt > f ? heardAt - f : f - heardAt;
        if (apart == 0) {
            // On the channel itself the strength counts in full. `strongest` starts at 0, so a
            // value of zero or less changes nothing.
            if (r > 0)
                seen.count += 1;
            seen.strongest = std::max(seen.strongest, r);
        } else if (wlanChanIs5GHz(ch.flags)) {
            if (apart == width)
                seen.leaked(r - leakAdjacent5GHz);
            else if (isAny(static_cast<uint16_t>(apart), farOffsets5GHz))
                seen.leaked(r - leakFar5GHz);
        } else {
            for (const Leak& l : leak2GHz)
                if (apart == l.offset)
                    seen.leaked(r - l.loss);
        }
    }
    return seen;
}

// Lower is better. The score starts below zero so that a channel allowed more power is preferred,
// and interference is added to it later.
int32_t startingScore(WLAN_DEV_INFO& adapter, const WLAN_CHANNEL& ch, uint32_t listCount)
{
    if (ch.flags.any(notUsable))
        return ruledOut;
    const bool powerBased = !wlanChanIs5GHz(ch.flags) || (ch.frequency >= lowBandFirst && ch.frequency <= lowBandLast);
    // A maximum power of 20 gives -3 * 10 = -30; on a non-overlapping 2.4 GHz channel the bonus
    // makes it -35.
    int32_t score = powerBased ? -powerWeight * (wlanChanMaxPower(adapter, ch) / 2) : flatStart5GHz;
    if (!wlanChanIs5GHz(ch.flags)) {
        // A list of exactly 11 entries is taken as channels 1 to 11, with 1, 6 and 11 clear of
        // each other; otherwise 1, 7 and 13 are used.
        const auto& clear = listCount == northAmericanCount ? nonOverlapping11 : nonOverlapping13;
        if (isAny(ch.frequency, clear))
            score -= nonOverlappingBonus;
    }
    return score;
}

// An independent BSS keeps to the requested mode; 11b channels serve an 11b
// request, the two preferred 2.4 GHz channels keep their score.
int32_t adhocModeScore(const WLAN_CHANNEL& ch, Flags<ChanFlag> requested, int32_t score)
{
    const Flags<ChanFlag> mode = wlanChanMode(ch.flags);
    // Double rate has no second choice of mode, and its matching channels all score 0, so the draw
    // among equals decides.
    if (requested == chan::ModeKelvo11g)
        return mode == requested ? 0 : ruledOut;
    if (mode == chan::Mode11b) {
        // Tested before the requested mode, so an 11g request can also land on an 11b record at
        // 2457 or 2462 MHz.
        if (isAny(ch.frequency, adhocPreferred2GHz))
            return score;
        return requested == chan::Mode11b ? 0 : ruledOut;
    }
    return mode == requested ? score : ruledOut;
}

} // namespace

// For an independent BSS under an applied country setting, takes the 5 GHz channels out that the
// device flags. wlanChanListRebuild can lift these marks again, so a rebuild has to come before
// this.
void wlanChanListFixup(WLAN_DEV_INFO& adapter)
{
    const WLAN_CONFIG& active = adapter.activeConfig;
    if (!devCountryIsSet(adapter.glue) || active.ignore11dBeacon || !adapter.countryApplied)
        return;
    if (active.bssType != bssTypeIndependent)
        return;
    WLAN_CHANNEL_LIST* list = stationList(adapter);
    for (uint32_t i = 0; list && i < list->count; ++i) {
        WLAN_CHANNEL& ch = list->channels[i];
        if (wlanChanIs5GHz(ch.flags) && wlanChanBandFlagGet(adapter, ch))
            ch.flags.set(ChanFlag::Excluded);
    }
}

WLAN_CHANNEL* wlanChanSelectQuiet(WLAN_DEV_INFO& adapter, const SCAN_LIST* scanList, WLAN_CHANNEL_LIST* list,
                                  const SCAN_LIST*, Flags<ChanFlag> modeFlags)
{
    if (!list || list->count == 0)
        return nullptr;
    // The scores lie in a fixed array on the stack; entries past its end are not considered.
    const uint32_t count = std::min<uint32_t>(list->count, quietChannelsMax);
    // For these modes the channel is drawn by the clock, before any score is worked out. The list
    // is known not to be empty here, so the remainder is defined.
    if (chanListBandFlagGet(adapter.glue, modeFlags))
        return &list->channels[(osGetSystemUpTime() & lowUptimeMask) % count];

    const Flags<ChanFlag> requested = wlanChanMode(modeFlags);
    const bool independent = adapter.activeConfig.bssType == bssTypeIndependent;
    int16_t score[quietChannelsMax];
    for (uint32_t i = 0; i < count; ++i) {
        const WLAN_CHANNEL& ch = list->channels[i];
        int32_t s = startingScore(adapter, ch, list->count);
        const Interference seen = interferenceOn(ch, scanList);
        // The first BSS adds just its strength and each further one adds 3: two BSSs with a
        // strongest of 30 add 3 * 2 + 30 - 3 = 33.
        if (seen.count > 0)
            s += perBssWeight * seen.count + seen.strongest - perBssWeight;
        if (independent)
            s = adhocModeScore(ch, requested, s);
        // Clamped before it is narrowed, so an extreme sum cannot wrap round and change its sign.
        score[i] = static_cast<int16_t>(std::clamp<int32_t>(s, INT16_MIN, INT16_MAX));
    }

    // A 2.4 GHz channel shares the air of its neighbours in the list.
    const auto total = [&](uint32_t i) -> int32_t {
        if (wlanChanIs5GHz(list->channels[i].flags) || requested == chan::ModeKelvo11g)
            return score[i];
        // At either end of the list the channel stands in for its missing neighbour, so that end
        // channels are still judged on three scores.
        const uint32_t before = i > 0 ? i - 1 : 0;
        const uint32_t after = i + 1 < count ? i + 1 : count - 1;
        // With scores of -30, -35 and -20 the middle channel totals (-30 - 2) - 35 + (-20 - 2) =
        // -89.
        return (score[before] - neighbourLoss) + score[i] + (score[after] - neighbourLoss);
    };
    int32_t best = searchStart;
    uint32_t ties = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t t = total(i);
        // A better total starts the tie count afresh; an equal one joins it. The count is what the
        // draw below chooses from.
        if (t < best) {
            best = t;
            ties = 1;
        } else if (t == best) {
            ++ties;
        }
    }
    // Nothing came in under the limit. Returning here also keeps the remainder below from dividing
    // by zero.
    if (ties == 0)
        return nullptr;
    // Equal channels are drawn by the clock, so that stations with the same view do not all settle
    // on the first one. With 3 ties and an uptime of 7 the draw is 1, which is the second tied
    // channel.
    uint32_t draw = osGetSystemUpTime() % ties;
    for (uint32_t i = 0; i < count; ++i)
        if (total(i) == best && draw-- == 0)
            return &list->channels[i];
    return nullptr;
}

// Leaves its choice in adhocChannelRecord and points the current BSS at the matching list entry. 0
// also covers the cases that keep the present channel; -1 means that the device lacks the band.
int wlanSelectAdHocChannel(WLAN_DEV_INFO& adapter, const SCAN_LIST* scanList, Flags<ChanFlag> modeFlags)
{
    WLAN_CONFIG& active = adapter.activeConfig;
    if (active.clistParsed)
        return 0;
    BSSDESCR* current = wlanCurrentBss(adapter);
    WLAN_CHANNEL& record = adapter.adhocChannelRecord;
    if (current && current->channel) {
        // A copy, so that changing the record below does not alter the list entry the BSS points
        // to.
        record = *current->channel;
        adapter.adhocChannelSource = adhocSourceCurrentBss;
    }
    const Flags<ChanFlag> requested = wlanChanMode(modeFlags);
    // Kelvo keeps the channel it has: the record may still hold an earlier choice,
    // which must not move the descriptor.
    if (requested == chan::ModeKelvo11a || requested == chan::ModeKelvo11g)
        return 0;
    // 0 stands for no current channel and matches none of the candidates.
    const uint16_t here = active.pCurChannel ? active.pCurChannel->frequency : 0;
    const WlanModes hwModes = glueWirelessModesGet(adapter.glue);

    // Every 2.4 GHz mode takes one of the preferred channels; an HT station asks
    // for 11ng, which is no 5 GHz mode.
    if (requested == chan::Mode11b || requested == chan::Mode11g || requested == chan::Mode11ng) {
        if (hwModes.none(WlanMode::B | WlanMode::G))
            return -1;
        adapter.adhocChannelSource = adhocSource2GHz;
        uint16_t candidate = adhocPreferred2GHz[0];
        // A station already on a preferred channel stays there, even if other BSSs are heard on
        // it.
        if (isAny(here, adhocPreferred2GHz)) {
            candidate = here;
        } else {
            constexpr size_t n = std::size(adhocPreferred2GHz);
            // Moves on from a busy channel: a BSS at 2457 MHz gives 2462 and one at 2462 gives
            // 2457. When both are busy the later test wins, which leaves 2457.
            for (size_t i = 0; i < n; ++i)
                if (bssHeardOn(scanList, adhocPreferred2GHz[i]))
                    candidate = adhocPreferred2GHz[(i + 1) % n];
        }
        record = WLAN_CHANNEL{};
        record.frequency = candidate;
        record.flags = modeFlags;
    } else {
        if (!chanListBandModes2Get(adapter.glue, ChanFlag::Band5GHz)) {
            adapter.adhocChannelSource = adhocSourceNone;
            // The device cannot use 5 GHz, so the BSS must not keep a channel from an earlier
            // choice.
            if (current)
                current->channel = nullptr;
            return -1;
        }
        if (devCountryIsSet(adapter.glue)) {
            // Just the source is noted here. The record keeps the channel copied from the current
            // BSS, or an earlier choice if there was none.
            adapter.adhocChannelSource = adhocSourceCountry;
        } else {
            WLAN_CHANNEL_LIST* plain = nullptr;
            // A temporary list of 11a channels, built from the modes now active on the device. If
            // none can be built, the channel stays as it is.
            if (wlanChanListBuild(adapter, plain, WlanMode::A, true) != Status::Done)
                return 0;
            uint16_t candidate = plain->channels[0].frequency;
            bool stays = false;
            for (uint32_t i = 0; i < plain->count; ++i)
                stays = stays || plain->channels[i].frequency == here;
            if (stays) {
                candidate = here;
            } else {
                // The same rule as at 2.4 GHz: the channel after the last busy one in list order
                // is taken, and the last channel wraps round to the first.
                for (uint32_t i = 0; i < plain->count; ++i)
                    if (bssHeardOn(scanList, plain->channels[i].frequency))
                        candidate = plain->channels[(i + 1) % plain->count].frequency;
            }
            wlanChanListFree(plain);
            record = WLAN_CHANNEL{};
            record.frequency = candidate;
            record.flags = chan::Mode11a;
        }
    }

    // The BSS gets the station's own list entry, not the record, so that its channel pointer can
    // be compared with the others. Without a match it keeps the channel it had.
    if (current)
        if (WLAN_CHANNEL* found = wlanChanListFind(adapter, stationList(adapter), record.flags, record.frequency))
            current->channel = found;
    return 0;
}

} // namespace zel
