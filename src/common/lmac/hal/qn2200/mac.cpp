// MAC methods of the older chip family that the qn3300 table shares: the
// operating mode of the station-id register, the diagnostic requests, the quiet
// time and the baseband switch.

#include "common/lmac/hal/qn2200/mac.h"

#include "common/lmac/hal/helpers.h"
#include "common/lmac/hal/qn2200/reset.h"
#include "common/lmac/hal/reg_access.h"

namespace zel {

namespace {

// The quiet time: the first two values go into one word, the last two into another.
constexpr uint32_t QuietFirstPair = 0x8100;
constexpr uint32_t QuietSecondPair = 0x80fc;
constexpr unsigned pairHighShift = 16;

// Writing 0 deactivates the baseband.
constexpr uint32_t PhyActive = 0x981c;
constexpr uint32_t phyInactive = 0;

} // namespace

void qn2200ApplyOperatingMode(HalState* hal) { qn2200SetOperatingModeBits(hal, hal->operatingMode); }

uint32_t qn2200GetDiagState(HalState* hal, uint32_t request, const void* input, uint32_t inputSize, void** output,
                            uint32_t* outputSize)
{
    return halDiagRequest(hal, request, input, inputSize, output, outputSize) ? 1 : 0;
}

uint32_t qn2200SetQuiet(HalState* hal, uint16_t a, uint16_t b, uint16_t c, uint16_t d)
{
    zel_reg_write(hal, QuietFirstPair, uint32_t{b} << pairHighShift | a);
    zel_reg_write(hal, QuietSecondPair, uint32_t{d} << pairHighShift | c);
    return 0;
}

void qn2200ClearPhyControl(HalState* hal) { zel_reg_write(hal, PhyActive, phyInactive); }

} // namespace zel
