#pragma once
// Regulatory domains and the HAL channel list. The EEPROM's regulatory code and the
// requested country resolve into one domain for 5 GHz and one for 2.4 GHz; the bands
// those domains allow, for every mode both the chip and the country support, become
// the sorted HalChannel records of the state. Every other HAL routine finds a
// channel's record through regdomChannelFind.
//
// PASSIVE_LEVEL (the build asks the chip for its band edges and the radio back
// end for the transmit powers); the lookups touch no register.

#include <cstdint>

#include "common/lmac/hal/hal.h"

namespace zel {

inline constexpr uint16_t regCountryCodeFlag = 0x8000;
inline constexpr uint16_t regIgnoredBit = 0x4000;   // masked off everywhere
inline constexpr uint16_t regPairCodeLimit = 0x100;  // below: a pair code; from here: a domain code
inline constexpr uint16_t regDebugCode = 0x1ff;
inline constexpr uint16_t regDomainNone = 0;

inline constexpr uint16_t countryDebug = 0x1ff;
inline constexpr uint16_t countryUnitedStates = 840;
inline constexpr uint16_t countryPublicSafety = 842;

// 1 when at least one channel was built (the list, count and regulatory fields are
// then the new ones), else 0 with the old list kept.
uint32_t regdomChannelsInit(HalState* hal, HalChannelSummary* summaries, uint32_t capacity, uint32_t* count,
                            uint8_t* classes, uint32_t classCapacity, uint32_t* classCount, uint16_t country,
                            HalModes modes, uint32_t outdoor, uint32_t extendedChannels);

// The record of a channel description, or null (also for a blocked DFS channel).
HalChannel* regdomChannelFind(HalState* hal, const HalChannelSummary* channel);
// 255 when no record matches.
uint32_t regdomCtlIndex(HalState* hal, const HalChannelSummary* channel);
// Power (half dB) less twice the antenna gain, at least 0; 0 without a record.
uint32_t regdomChannelMaxPower(HalState* hal, const HalChannelSummary* channel, uint32_t power);
int32_t regdomChannelAntennaMax(HalState* hal, const HalChannelSummary* channel);
// The band power table's limit at a frequency, else 0.
uint32_t regdomBandMaxPower(uint32_t frequency);
// HAL modes the chip supports that the country allows; 0 for an unknown country.
HalModes regdomCountryModes(HalState* hal, uint16_t country);
// The numeric code of the first country with these letters, else 0.
uint16_t regdomCountryByIso(const char* letters);

struct RegdomInfo {
    uint16_t currentCountry;
    uint16_t eepromCode;
    uint16_t domain5GHz;
    uint16_t domain2GHz;
    uint8_t worldRoaming;
    char iso[3];
};
void regdomInfoGet(HalState* hal, RegdomInfo* out);

bool regdomIsDomainPair(HalState* hal);
bool regdomCountryAllowed(HalState* hal, uint16_t country);
uint16_t regdomEepromCountry(HalState* hal);
// True for pair code 0x12, for the debug or empty code while the country is 842, and
// for country 842 itself.
bool regdomIsPublicSafety(HalState* hal);

} // namespace zel
