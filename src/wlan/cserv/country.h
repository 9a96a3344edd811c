#pragma once
// The country heard in the scan's Country elements (802.11d): the code most BSSs
// announce becomes the adapter's country, and what the rebuilt channel list no
// longer allows leaves the scan lists. Common thread; no lock.

#include <cstdint>

namespace zel {

struct WLAN_DEV_INFO;
struct SCAN_LIST;

// What an examination of a scan found. The scan confirm acts only on Adopted.
enum class CountryScanResult : uint8_t {
    NoList = 0,                 // no list, or an empty one
    Confirmed = 1,              // the scan announces the country in force
    Adopted = 2,                // a new country is in force and the channel list was rebuilt
    Refused = 4,                // the device refused the country, or an IBSS scan heard none at a short dwell
    NoCountryLongestDwell = 5,  // an IBSS scan at the longest dwell heard no country
    NoCountryIbssSeen = 6,      // no country, but independent BSSs were heard
    NotApplicable = 8,          // the device has no country, Country elements are ignored, or an infrastructure
                                // scan heard no country
};

// What one walk of a scan list counted. Indexes are into the list walked.
struct CountryTally {
    uint32_t entries;
    uint16_t entries5GHz;
    uint16_t entries2GHz;
    char country[3];  // the chosen code's two letters and environment, as the first entry had them
    uint32_t withCountry;
    uint32_t firstWithCountry;
    uint32_t ibssEntries;
    uint32_t firstIbss;
    uint32_t withoutCountry;
    uint32_t firstWithoutCountry;
    uint8_t ibssSeen;
    uint8_t countryFound;
};

enum class CountryTallyResult : uint8_t { NoList = 0, Found = 1, NoneFound = 3 };

// Counts the codes the list's Country elements announce and chooses the most
// announced (the earliest of equal counts). For the chosen code it marks the
// bands it was heard on and keeps, by BSSID, the earliest BSS of each band that
// announced it. NoneFound also when the work table cannot be allocated.
CountryTallyResult cservCountryTally(WLAN_DEV_INFO& adapter, const SCAN_LIST* list, CountryTally& tally);
// Examines a completed connect scan and adopts the country it heard.
CountryScanResult cservCountryFromScan(WLAN_DEV_INFO& adapter, const SCAN_LIST* list);
// Removes from the connection-services list, and from a background scan list
// while one runs, every entry on a channel the station's list now excludes.
void cservScanListPrune(WLAN_DEV_INFO& adapter);

} // namespace zel
