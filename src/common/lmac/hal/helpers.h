#pragma once
// Helpers both chip families share; they read only the common fields of the state.
// Several stand in method-table slots of both families.
//
// PASSIVE_LEVEL where they read registers (the register dump, the diagnostic
// register requests, slot 150 for the CCA reading); the rest are pure and may run
// anywhere.

#include <cstdint>
#include <span>

#include "common/lmac/hal/hal.h"
#include "common/lmac/hal/rate_table.h"

namespace zel {

// The low n bits of the value in reverse order.
uint32_t halBitReverse(uint32_t value, uint32_t n);

// Writes the low n bits of `value`, bit-reversed, into an RF bank image that keeps
// one shift-register byte in byte `lane` of each word, starting at bit `first`
// (counted from 1). Bits that would fall past the image are dropped.
void qn2200ModifyRfBuffer(std::span<uint32_t> buffer, uint32_t value, uint32_t n, uint32_t first, uint32_t lane);

// Air time of a frame of `length` bytes at entry `rateIndex` of the table, in us.
uint16_t halFrameAirtime(HalState* hal, const HalRateTable* table, uint32_t length, uint32_t rateIndex,
                         bool shortPreamble);

// 0 to 5: the MAC clock and default noise floor row of a channel's flags.
uint32_t halChannelModeIndex(HalState* hal, const HalChannelSummary* channel);
uint32_t halModeIndexOfFlags(uint32_t channelFlags);
uint32_t halModeClockMhz(uint32_t modeIndex);
int16_t halModeNoiseFloor(uint32_t modeIndex);
inline constexpr uint32_t halModeCount = 6;

uint32_t halFreqToChannelNumber(HalState* hal, uint32_t frequency, uint32_t channelFlags);

// By the MAC clock of the current channel (22 MHz without one).
uint32_t halUsecToClocks(HalState* hal, uint32_t microseconds);
uint32_t halClocksToUsec(HalState* hal, uint32_t clocks);

// Completes the table once: the rate-code map and the ACK durations.
void halRateTableInit(HalState* hal, HalRateTable* table);

// HAL_OK (value set for value capabilities), HAL_ENOTSUPP, or HAL_EINVAL for an unknown id.
uint32_t halCapabilityGet(HalState* hal, HalCap id, uint32_t subId, uint32_t* value);
// True when set; else false with HAL_EINVAL (id 25 sub-id 2 answers false alone).
bool halCapabilitySet(HalState* hal, HalCap id, uint32_t subId, uint32_t value, uint32_t* status);

// False for a queue that is not set up.
bool halTxQueuePropsApply(HalState* hal, HalTxQueueState* queue, const HalTxQueueInfo* props);
bool halTxQueuePropsRead(HalState* hal, HalTxQueueInfo* props, const HalTxQueueState* queue);

// Diagnostic requests 0-26; true when served. *output and *outputSize carry the
// caller's buffer in and the answer out.
enum class HalDiag : uint32_t {
    Revisions = 0,
    EepromImage = 1,
    RegisterDump = 13,
    EepromRead = 17,
    EepromWrite = 18,
    RegisterRead = 24,
    RegisterWrite = 25,
    BusWord = 26,
};
bool halDiagRequest(HalState* hal, uint32_t request, const void* input, uint32_t inputSize, void** output,
                    uint32_t* outputSize);
// Writes {start << 16 | end} and the registers start, start + 4, ... end of each
// range pair (u16 start, u16 end) while at least 8 output bytes remain. Bytes written.
uint32_t halRegisterRangeDump(std::span<const uint8_t> ranges, void* unused, uint32_t size, HalState* hal,
                              uint8_t* output);

// Method slot 109 of both families.
int16_t halChannelNoiseFloor(HalState* hal, const HalChannelSummary* channel);

// MAC version, MAC revision, PHY revision, 5 GHz and 2 GHz radio revisions; 0 above 4.
uint32_t halChipRevGet(HalState* hal, uint32_t index);
void halIdentCopy(HalState* hal, uint8_t* out);

struct HalChannelPhyInfo {
    uint8_t macClockMhz;
    int32_t defaultNoiseFloor;
    uint8_t ccaReading;
};
bool halChannelPhyInfo(HalState* hal, const HalChannelSummary* channel, HalChannelPhyInfo* out);

// The noise-immunity enable word of the parameter copy.
uint32_t halStateWordGet(HalState* hal);

} // namespace zel
