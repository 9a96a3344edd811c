#pragma once
// Methods of the qn3300 family: GPIO, coexistence and antenna methods.
//
// PASSIVE_LEVEL, like every HAL method.

#include <cstdint>

#include "common/lmac/hal/hal.h"

namespace zel {

// Slot 68.
uint32_t qn3300GpioCfgInput(HalState*, uint32_t pin);
// Slot 69.
uint32_t qn3300GpioCfgOutput(HalState*, uint32_t pin, uint32_t type);
// Slot 70.
uint32_t qn3300GpioGet(HalState*, uint32_t pin);
// Slot 71.
uint32_t qn3300GpioSet(HalState*, uint32_t pin, uint32_t value);
// Slot 72.
uint32_t qn3300GpioSetMasked(HalState*, uint32_t mask, uint32_t value);
// Slot 73.
uint32_t qn3300GpioSetIntr(HalState*, uint32_t pin, uint32_t level);
// Slot 92.
uint32_t qn3300SetAntennaMode(HalState*, uint32_t mode, HalChannelSummary* channel, uint8_t* txChainMask,
                              uint8_t* rxChainMask, uint8_t* changed);
// Slot 93.
int32_t qn3300GetLnaConfig(HalState*, uint32_t which);
// Slot 94.
void qn3300SetLnaConfig(HalState*, uint32_t which, uint32_t mode);
// Slot 97.
uint32_t qn3300SelectAntennaConfig(HalState*, uint32_t index);
// Slot 152.
void qn3300BtCoexSetInfo(HalState*, const HalBtCoexInfo* info);
// Slot 153.
void qn3300BtCoexConfig(HalState*, const HalBtCoexConfig* config);
// Slot 154.
void qn3300BtCoexSetQcuThresh(HalState*, uint32_t threshold);
// Slot 155.
void qn3300BtCoexSetWeights(HalState*, uint16_t btWeight, uint32_t wlanWeight);
// Slot 156.
void qn3300BtCoexSetBmissThresh(HalState*, uint8_t threshold);
// Slot 157.
void qn3300BtCoexSetParameter(HalState*, uint32_t id, uint32_t on);
// Slot 158.
void qn3300BtCoexDisable(HalState*);
// Slot 159.
uint32_t qn3300BtCoexEnable(HalState*);
// Slot 165.
void qn3300GetAntDivConfig(HalState*, HalAntComb* out);
// Slot 166.
void qn3300SetAntDivConfig(HalState*, const HalAntComb* config);
// With a nonzero flag, slots 68-73 become the target-side GPIO methods; the
// private copies keep the chip's own.
void qn3300SetAlternateGpioOps(HalState*, uint32_t flag);
// Extension methods.
void qn3300RequestResetFixup(HalState*);
void qn3300SetBoardValueMode(HalState*, uint32_t mode);

// Arms the radio-kill GPIO after a reset.
void qn3300ResetAux(HalState*);
// Programs Bluetooth coexistence after a reset.
void qn3300InitBtCoex(HalState*);

} // namespace zel
