#pragma once
// Wake-on-wireless: what the station asks the device to wake for, and the wake
// patterns in the form the device matches.

#include <cstdint>

namespace zel {

struct DevGlueHandle;

uint32_t devWowCapable(DevGlueHandle* glue);
uint32_t devWowEnable(DevGlueHandle* glue);
uint32_t devWowWakeup(DevGlueHandle* glue);
void devWowEventsSet(DevGlueHandle* glue, uint32_t events);
uint32_t devWowEventsGet(DevGlueHandle* glue);
uint32_t devWowWakeReasonGet(DevGlueHandle* glue);
uint32_t devWowPatternAdd(DevGlueHandle* glue, const uint8_t* pattern, const uint8_t* mask, uint32_t length);
uint32_t devWowPatternRemove(DevGlueHandle* glue, const uint8_t* pattern, const uint8_t* mask);
// The security header lengths of the group and the pairwise key of the joined BSS.
void wowKeyIvLengths(DevGlueHandle* glue, uint32_t* group, uint32_t* pairwise);
// The security header lengths the group and the pairwise key add to a received
// frame of the joined BSS, as a wake pattern must allow for them.
void wowPatternHdrLen(DevGlueHandle* glue, uint32_t* groupExtra, uint32_t* pairwiseExtra);
// An Ethernet (DIX) wake pattern and its mask bits in the 802.11 form the device
// matches (256 bytes each); 0, or -1 when the mask has no bit for some pattern byte
// or the result would not fit.
int wowPatternFromDix(DevGlueHandle* glue, const uint8_t* pattern, uint32_t length, const uint8_t* mask,
                      uint32_t maskLength, uint8_t* outPattern, uint8_t* outMask, uint32_t headerExtra,
                      uint32_t* outLength);

} // namespace zel
