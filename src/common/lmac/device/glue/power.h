#pragma once
// Open, suspend, reset, the power states and the radio switches of the device.

#include <cstdint>

#include "platform/ndis.h"

namespace zel {

struct DevGlueHandle;
struct WLAN_CHANNEL;

// Open, suspend, reset and power. 0 or -1 unless said otherwise.
int devOpen(DevGlueHandle* glue, WLAN_CHANNEL* channel);
int devSuspend(DevGlueHandle* glue);
// Reset start, reset and reset end; kind 1 restarts the transmit queues.
int devReset(DevGlueHandle* glue, uint32_t kind);
// The target was lost: the next open initialises chip and target again; 0.
int devMarkTargetReset(DevGlueHandle* glue);
// 0 awake, 1 full sleep, 2 network sleep; 0.
int devPowerStateSet(DevGlueHandle* glue, uint32_t state);
void devUpdateSmPwrsave(DevGlueHandle* glue);
uint32_t devSwRadioOffGet(DevGlueHandle* glue);
uint32_t devHwRadioOffGet(DevGlueHandle* glue);
void devSwRadioOffSet(DevGlueHandle* glue, uint32_t value);
NDIS_STATUS devRadioEnable(DevGlueHandle* glue);
NDIS_STATUS devRadioDisable(DevGlueHandle* glue);
// Recovery thread, every 10 ms: calibration and the push-button input.
void devPeriodicPoll(DevGlueHandle* glue);
// False (and the device marked invalid) once the adapter no longer answers.
bool devCardPresentCheck(DevGlueHandle* glue);

} // namespace zel
