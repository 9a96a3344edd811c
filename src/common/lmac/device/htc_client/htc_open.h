#pragma once
// Opening the device over WMI, and the two small host-target operations beside
// it: the EEPROM request and the board-value mode. PASSIVE_LEVEL on a driver
// thread; each talks to the target and may wait.

#include <cstdint>

#include "common/lmac/hal/op_mode.h"
#include "platform/ndis.h"

namespace zel {

struct ZelDevice;
struct HalChannelSummary;

// Interrupt bits the host-target open asks of the HAL.
namespace htcintr {
inline constexpr uint32_t Base = 0xC0000071;
inline constexpr uint32_t Cap31 = 0x20000000;
inline constexpr uint32_t Cap30 = 0x10000000;
inline constexpr uint32_t Mib = 0x1000;
inline constexpr uint32_t Tim = 0x200000;
inline constexpr uint32_t RadioKill = 0x1000000;
} // namespace htcintr

// Device operation 3 after attach. A device that is not invalid is left alone; a
// target that was not reset resumes at once; otherwise chip and target are
// initialised. 0, or NDIS_STATUS_FAILURE when the HAL reset failed.
NDIS_STATUS zel_htc_open(ZelDevice* device, HalChannelSummary* channel);
// Device operation 155: the HAL's EEPROM request inside a wake bracket.
uint32_t zel_eep_req(ZelDevice* device, void* request, uint32_t read);
// Device operation 143.
void zel_set_board_value_mode(ZelDevice* device, uint32_t value);

// The interrupt mask of an open, from what it depends on.
struct HtcOpenMaskInputs {
    bool cap31;
    bool cap30Flag;   // flags2: aggregation settings from the attach block
    bool mibFlag;     // flags: the MIB interrupt
    HalOpMode opMode;
    bool timCap;      // HAL capability 47
    bool timSuppressed;
    bool radioKillInterrupt;
};
uint32_t htcOpenInterruptMask(const HtcOpenMaskInputs& in);

} // namespace zel
