// The operating-mode bits of the station-id register and the receive command
// register, which the qn3300 reset shares.

#include "common/lmac/hal/qn2200/reset.h"

#include "common/lmac/hal/op_mode.h"
#include "common/lmac/hal/reg_access.h"

namespace zel {

namespace {

constexpr uint32_t StaId1 = 0x8004;
constexpr uint32_t StaIdModeBits = 0x30000;  // bits 16-17: the station's role
constexpr uint32_t RxCommand = 0x0014;
constexpr uint32_t RxCommandAdhocBit = 0x20;

constexpr uint32_t roleBase = 0x10000000;  // bit 28, written with every known role
constexpr uint32_t roleAdhoc = 0x20000;
constexpr uint32_t roleAccessPoint = 0x10000;

} // namespace

void qn2200SetOperatingModeBits(HalState* hal, HalOpMode mode)
{
    uint32_t role = 0;
    switch (mode) {
    case HalOpMode::Adhoc: role = roleBase | roleAdhoc; break;
    case HalOpMode::Station:
    case HalOpMode::Monitor: role = roleBase; break;
    case HalOpMode::AccessPoint: role = roleBase | roleAccessPoint; break;
    default: return;  // any other mode leaves both registers alone
    }
    zel_reg_write(hal, StaId1, (zel_reg_read(hal, StaId1) & ~StaIdModeBits) | role);
    if (mode == HalOpMode::Adhoc)
        zel_reg_write(hal, RxCommand, zel_reg_read(hal, RxCommand) | RxCommandAdhocBit);
    else if (mode == HalOpMode::AccessPoint)
        zel_reg_write(hal, RxCommand, zel_reg_read(hal, RxCommand) & ~RxCommandAdhocBit);
}

} // namespace zel
