// Receive chain-mask evaluation.

#include "common/lmac/device/rx/rx_ring.h"

namespace zel {

namespace {
constexpr uint8_t chain1Bit = 0x2;
constexpr uint8_t chain2Bit = 0x4;
} // namespace

uint8_t rxChainMaskEvaluate(const RxChainEval& eval, const uint8_t (&rssi)[3], uint8_t currentMask)
{
    uint8_t mask = currentMask;
    const auto weaker = [&](unsigned reference, unsigned other) {
        return rssi[reference] > rssi[other] && rssi[reference] - rssi[other] > eval.maxDifference;
    };
    switch (eval.mode) {
    case 0:
        if (rssi[0] < eval.minRssi)
            return 0;
        if (weaker(0, 1))
            mask &= static_cast<uint8_t>(~chain1Bit);
        if (weaker(0, 2))
            mask &= static_cast<uint8_t>(~chain2Bit);
        return mask;
    case 1:
        if (rssi[1] < eval.minRssi)
            return 0;
        if (weaker(1, 2))
            mask &= static_cast<uint8_t>(~chain2Bit);
        return mask;
    case 2:
        if (rssi[2] < eval.minRssi)
            return 0;
        if (weaker(2, 1))
            mask &= static_cast<uint8_t>(~chain1Bit);
        return mask;
    default:
        return mask;
    }
}

} // namespace zel
