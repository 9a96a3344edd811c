#pragma once
// Methods of the qn3300 family: attach and detach.
//
// PASSIVE_LEVEL, like every HAL method.

#include <cstdint>

#include "common/lmac/hal/hal.h"

namespace zel {

// The state or null; on failure the code goes to *status when it is not null.
HalState* qn3300Attach(uint16_t deviceId, void* osDevice, ZelDevice* softc, uint32_t bus0, uint32_t bus1,
                       uint32_t bus2, const HalParams* params, uint32_t* status);

// Slot 1.
void qn3300Detach(HalState*);
// Slot 5.
void qn3300ConfigPcieSerdes(HalState*, uint32_t restore);
// Slot 137.
uint32_t qn3300GetChipResetFlag(HalState*);

// What every state starts as: the head's identity, the method table, the family's
// extension methods and its private operations.
struct Qn3300Template {
    uint32_t magic;
    uint32_t interfaceVersion;
    const HalMethodTable* methods;
    HalExtensionMethods ext;
    HalPrivateOps priv;
};
extern const Qn3300Template qn3300HalTemplate;

// A zeroed state with the template and the attach arguments in place; null with
// HAL_ENOMEM in *status.
HalState* qn3300AllocState(uint16_t deviceId, void* osDevice, ZelDevice* softc, uint32_t bus0, uint32_t bus1,
                           uint32_t bus2, const HalParams* params, uint32_t* status);
// Reads the MAC version, MAC revision and bus kind from the revision register. The
// power-on reset calls it once the chip is awake.
void qn3300ReadRevisions(HalState*);
// Fills the capability block from the EEPROM and the chip type; always true.
bool qn3300FillCapabilityInfo(HalState*);

// Private operations.
bool qn3300GetChannelEdges(HalState*, uint32_t bandFlags, uint16_t* low, uint16_t* high);
int16_t qn3300GetNfAdjust(HalState*, const HalChannel* channel);
bool qn3300RadioChannelOp(HalState*, HalChannelSummary* channels, uint32_t count);

} // namespace zel
