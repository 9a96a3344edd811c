#pragma once
// The qn3300 radio back end: the six radio operations and their work buffers.
// The older chips (MAC 0x0c, 0x0d, 0x14, 0x40) program their synthesizer through
// an 8-bit bit-reversed channel word and their RF through bank shift registers;
// the newer ones (MAC 0x80 and later, and 0x140) take a fractional synthesizer
// word and have no banks.
//
// PASSIVE_LEVEL, like every HAL method.

#include <cstdint>

#include "common/lmac/hal/hal.h"

namespace zel {

// Installs the radio operations for the MAC version and, on chips with RF banks,
// allocates the bank images. False with HAL_ENOMEM in *status when an allocation
// failed; nothing is then left allocated.
bool qn3300RadioAttach(HalState*, uint32_t* status);

// The operations, for the attach and for tests of the ones only the reset reaches.
void qn3300RadioDetach(HalState*);
bool qn3300RadioWriteGainArray(HalState*, uint32_t modeColumn, uint32_t bandIndex, uint32_t unused);
bool qn3300RadioSetChannel(HalState*, HalChannel* channel);
bool qn3300RadioSetChannel2(HalState*, HalChannel* channel);
bool qn3300RadioSetBanks(HalState*, HalChannel* channel, uint32_t bandIndex);
bool qn3300RadioPresetChannelPower(HalState*, HalChannelSummary* channels, uint32_t count);
bool qn3300RadioSetAntennaBank(HalState*, HalChannel* channel);

} // namespace zel
