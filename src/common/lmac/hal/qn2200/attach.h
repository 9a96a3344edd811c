#pragma once
// Methods of the older chip family: attach and detach.
//
// PASSIVE_LEVEL, like every HAL method.

#include <cstdint>

#include "common/lmac/hal/hal.h"

namespace zel {

// The state or null; on failure the code goes to *status when it is not null.
HalState* qn2200Attach(uint16_t deviceId, void* osDevice, ZelDevice* softc, uint32_t bus0, uint32_t bus1,
                       uint32_t bus2, const HalParams* params, uint32_t* status);
// The zero-filled state with the template copied in and the allocator's presets.
HalState* qn2200NewState(uint16_t deviceId, void* osDevice, ZelDevice* softc, uint32_t bus0, uint32_t bus1,
                         uint32_t bus2, const HalParams* params, uint32_t* status);
// MAC 5 and 7 from revision 2; 0x0a, 9, 0x0e and 0x0f at any revision.
bool qn2200IsSupported(uint32_t macVersion, uint16_t macRevision);
// Fills the capability block from the EEPROM; false when a word cannot be read.
bool qn2200FillCapabilityInfo(HalState*);

// Slot 1.
void qn2200Detach(HalState*);
// Slot 5.
void qn2200ConfigPcieSerdes(HalState*, uint32_t restore);
// Slot 29: the real queue start for `enable` 1, else a start that only marks the
// current channel.
void qn2200TxStartMethodSelect(HalState*, uint32_t enable);

} // namespace zel
