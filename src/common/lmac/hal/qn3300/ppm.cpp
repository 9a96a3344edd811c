// The forced-PPM helpers of the qn3300 family: the device layer reads the
// baseband's frequency-offset estimate and may hold the chip's correction at it.

#include "common/lmac/hal/qn3300/mac.h"
#include "common/lmac/hal/qn3300/state.h"
#include "common/lmac/hal/reg_access.h"

namespace zel {

namespace {

constexpr uint32_t ppmEstimate = 0x9cfc;        // chain 0; chains 1 and 2 follow 0x1000 apart
constexpr uint32_t chainStride = 0x1000;
constexpr uint32_t chainOrder = 0xa268;
constexpr uint32_t chainOrderBit = 0x40;
constexpr uint32_t byteMask = 0xff;
constexpr uint32_t ppmTrigger = 0x99dc;
constexpr uint32_t ppmTriggerArm = 0x1;
constexpr uint32_t tsfLow = 0x804c;
constexpr uint32_t ppmOffset = 0x9cf4;
constexpr uint32_t ppmControl = 0x9810;
constexpr uint32_t ppmForceOn = 0x1000;
constexpr uint32_t ppmField = 0xfff;
constexpr uint32_t ppmForceField = 0x1fff;
constexpr uint32_t ppmSignBit = 0x800;
constexpr int32_t ppmFieldRange = 0x1000;
constexpr int32_t ppmLargest = 320;

} // namespace

uint32_t qn3300GetPpmReading(HalState* hal)
{
    const bool swapped = (zel_reg_read(hal, chainOrder) & chainOrderBit) == 0;
    const uint32_t first = zel_reg_read(hal, ppmEstimate + (swapped ? 2 : 1) * chainStride);
    const uint32_t second = zel_reg_read(hal, ppmEstimate + (swapped ? 1 : 2) * chainStride);
    const uint32_t own = zel_reg_read(hal, ppmEstimate);
    return (first & byteMask) << 16 | (second & byteMask) << 8 | (own & byteMask);
}

uint32_t qn3300PpmArmTrigger(HalState* hal)
{
    const uint32_t trigger = zel_reg_read(hal, ppmTrigger);
    const uint32_t tsf = zel_reg_read(hal, tsfLow);
    zel_reg_write(hal, ppmTrigger, trigger | ppmTriggerArm);
    return tsf;
}

uint32_t qn3300PpmGetTrigger(HalState* hal) { return 1 - (zel_reg_read(hal, ppmTrigger) & ppmTriggerArm); }

uint32_t qn3300PpmForce(HalState* hal)
{
    int32_t v = static_cast<int32_t>(zel_reg_read(hal, ppmOffset) & ppmField);
    if ((v & ppmSignBit) != 0)
        v -= ppmFieldRange;
    v = v > ppmLargest ? ppmLargest : (v < -ppmLargest ? -ppmLargest : v);
    const uint32_t field = static_cast<uint32_t>(v) & ppmField;
    zel_reg_write(hal, ppmControl, (zel_reg_read(hal, ppmControl) & ~ppmForceField) | field | ppmForceOn);
    return field;
}

void qn3300PpmUnForce(HalState* hal)
{
    zel_reg_write(hal, ppmControl, zel_reg_read(hal, ppmControl) & ~ppmForceOn);
}

uint32_t qn3300PpmGetForceState(HalState* hal) { return zel_reg_read(hal, ppmControl) & ppmForceField; }

} // namespace zel
