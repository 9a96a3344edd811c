// Country adoption from the Country elements of a scan (802.11d): the code most
// BSSs announce is handed to the device, the station's channel list is rebuilt
// for it, and scan entries on channels it no longer allows are dropped.

#include "wlan/cserv/country.h"

#include <algorithm>
#include <cstring>

#include "base/scope_guard.h"
#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "ndis/os/os_memory.h"
#include "wlan/channel/channel.h"
#include "wlan/channel/channel_list.h"
#include "wlan/cserv/cserv_info.h"
#include "wlan/cserv/cserv_state.h"
#include "wlan/scan/bss_descr.h"
#include "wlan/scan/scan_list.h"
#include "wlan/scan/scan_table.h"

namespace zel {
namespace {

constexpr uint8_t countryElementId = 7;
constexpr size_t elementHeader = 2;
constexpr size_t codeLetters = 2;
constexpr size_t countryChars = 3;  // the code and the environment
// The configuration block keeps the device's country record: a flag byte, then
// the three characters.
constexpr size_t configCountryChars = 1;
// From this dwell multiplier on, a scan that heard no country is final.
constexpr uint32_t longestDwellMultiplier = 10;

static_assert(configCountryChars + countryChars <= countryCodeSize);

// The country string of an entry's Country element; none without a usable one.
const uint8_t* countryOf(const BSSDESCR& entry)
{
    const uint8_t* element = entry.country;
    if (element[0] != countryElementId || element[1] < countryChars || element[elementHeader] == 0)
        return nullptr;
    return element + elementHeader;
}

bool sameCode(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, codeLetters) == 0; }

uint32_t entriesOf(const SCAN_LIST& list) { return std::min<uint32_t>(list.count, scanListCapacity); }

// One code heard in the scan: the first entry that announced it, and how many did.
struct CodeCount {
    uint32_t first;
    uint32_t count;
};

// The channel is the entry's in the sense of the channel list, so that a BSS
// without HT goes with the HT channel of its frequency.
bool onChannel(const BSSDESCR& entry, const WLAN_CHANNEL& channel)
{
    if (entry.channel == nullptr)
        return false;
    WLAN_CHANNEL own{};
    own.frequency = entry.channel->frequency;
    own.flags = entry.flags;
    return wlanChanIsSame(own, channel);
}

// Removes the entries of `list` on excluded channels of the station's list; the
// last entry takes a removed one's place, so the order is not kept.
void pruneList(const WLAN_CHANNEL_LIST& channels, SCAN_LIST& list)
{
    for (uint32_t c = 0; c < channels.count; ++c) {
        const WLAN_CHANNEL& channel = channels.channels[c];
        if (!channel.flags.any(ChanFlag::Excluded))
            continue;
        uint32_t i = 0;
        while (i < entriesOf(list)) {
            BSSDESCR& entry = list.entries[i];
            if (!onChannel(entry, channel)) {
                ++i;
                continue;
            }
            wlanBssDescrReleaseIes(entry);
            const uint32_t last = entriesOf(list) - 1;
            if (i != last) {
                std::memcpy(static_cast<void*>(&entry), &list.entries[last], sizeof(BSSDESCR));
                // The saved elements moved with the entry.
                list.entries[last].savedIes = nullptr;
                list.entries[last].savedIesLength = 0;
            }
            list.count = static_cast<uint16_t>(last);
        }
    }
}

} // namespace

CountryTallyResult cservCountryTally(WLAN_DEV_INFO& adapter, const SCAN_LIST* list, CountryTally& tally)
{
    CSERV_INFO& cs = *adapter.cserv;
    std::memset(cs.countryBss5, 0, sizeof(cs.countryBss5));
    std::memset(cs.countryBss2, 0, sizeof(cs.countryBss2));
    tally = {};
    if (list == nullptr || list->count == 0)
        return CountryTallyResult::NoList;
    const uint32_t count = entriesOf(*list);
    const auto table = OsBlock<CodeCount>::allocate(count);
    if (!table)
        return CountryTallyResult::NoneFound;
    CodeCount* const codes = table.get();

    uint32_t codeCount = 0;
    tally.entries = count;
    for (uint32_t i = 0; i < count; ++i) {
        const BSSDESCR& entry = list->entries[i];
        if (wlanBssType(entry) == BssType::Independent) {
            if (tally.ibssEntries++ == 0)
                tally.firstIbss = i;
            tally.ibssSeen = 1;
        }
        if (entry.flags.any(ChanFlag::Band5GHz))
            ++tally.entries5GHz;
        else
            ++tally.entries2GHz;
        const uint8_t* country = countryOf(entry);
        if (country == nullptr) {
            if (tally.withoutCountry++ == 0)
                tally.firstWithoutCountry = i;
            continue;
        }
        if (tally.withCountry++ == 0)
            tally.firstWithCountry = i;
        CodeCount* const end = codes + codeCount;
        CodeCount* seen = std::find_if(codes, end, [&](const CodeCount& c) {
            return sameCode(countryOf(list->entries[c.first]), country);
        });
        if (seen == end)
            codes[codeCount++] = {i, 1};
        else
            ++seen->count;
    }
    if (codeCount == 0)
        return CountryTallyResult::NoneFound;

    // The earliest of equally announced codes wins.
    const CodeCount* chosen = codes;
    for (uint32_t k = 1; k < codeCount; ++k)
        if (codes[k].count > chosen->count)
            chosen = &codes[k];
    const uint8_t* code = countryOf(list->entries[chosen->first]);
    std::memcpy(tally.country, code, countryChars);

    // From the last entry back, so that each band keeps its earliest carrier.
    for (uint32_t i = count; i-- > 0;) {
        const BSSDESCR& entry = list->entries[i];
        const uint8_t* country = countryOf(entry);
        if (country == nullptr || !sameCode(country, code))
            continue;
        if (entry.flags.any(ChanFlag::Band5GHz)) {
            adapter.countrySeen5GHz = 1;
            std::memcpy(cs.countryBss5, entry.bssid, sizeof(cs.countryBss5));
        } else {
            adapter.countrySeen2GHz = 1;
            std::memcpy(cs.countryBss2, entry.bssid, sizeof(cs.countryBss2));
        }
    }
    tally.countryFound = 1;
    return CountryTallyResult::Found;
}

CountryScanResult cservCountryFromScan(WLAN_DEV_INFO& adapter, const SCAN_LIST* list)
{
    adapter.countryApplied = 0;
    if (!devCountryIsSet(adapter.glue) || adapter.activeConfig.ignore11dBeacon)
        return CountryScanResult::NotApplicable;

    CountryTally tally;
    const CountryTallyResult found = cservCountryTally(adapter, list, tally);
    if (found == CountryTallyResult::NoList)
        return CountryScanResult::NoList;

    if (found == CountryTallyResult::Found) {
        adapter.noCountryInScan = 0;
        uint8_t* const configured = adapter.activeConfig.currentCountry + configCountryChars;
        if (std::memcmp(configured, tally.country, codeLetters) == 0) {
            adapter.countryApplied = 1;
            return CountryScanResult::Confirmed;
        }
        char country[countryChars + 1] = {};
        std::memcpy(country, tally.country, countryChars);
        if (devSetCountry(adapter.glue, country, 0) != 0)
            return CountryScanResult::Refused;
        // Only a country the device took becomes the configured one, so that a
        // refused code is not taken for the country in force by the next scan.
        std::memcpy(adapter.config.currentCountry + configCountryChars, tally.country, countryChars);
        std::memcpy(configured, tally.country, countryChars);
        wlanChanListRebuild(adapter);
        adapter.countryApplied = 1;
        return CountryScanResult::Adopted;
    }

    adapter.noCountryInScan = 1;
    if (!cservIndependentBss(adapter))
        return CountryScanResult::NotApplicable;
    if (tally.ibssSeen)
        return CountryScanResult::NoCountryIbssSeen;
    if (cservDwellMultiplier(*adapter.cserv) >= longestDwellMultiplier) {
        adapter.noCountryAtLongestDwell = 1;
        return CountryScanResult::NoCountryLongestDwell;
    }
    return CountryScanResult::Refused;
}

void cservScanListPrune(WLAN_DEV_INFO& adapter)
{
    const WLAN_CHANNEL_LIST* channels = adapter.activeConfig.pClist;
    if (channels == nullptr || adapter.cserv == nullptr)
        return;
    pruneList(*channels, adapter.cserv->scanList);
    if (SCAN_LIST* background = adapter.scanList; background != nullptr && background->mainList != nullptr)
        pruneList(*channels, *background);
}

} // namespace zel
