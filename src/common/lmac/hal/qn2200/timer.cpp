// Timing methods of the older chip family that the qn3300 table shares: the wait
// for the transmit queue to drain.

#include "common/lmac/hal/qn2200/timer.h"

#include "common/lmac/hal/reg_access.h"

namespace zel {

namespace {

constexpr uint32_t drainedQueue = 2;  // the one queue the wait looks at
constexpr unsigned drainChecks = 1000;
constexpr uint32_t drainCheckUs = 10;

} // namespace

uint32_t qn2200WaitQueueIdle(HalState* hal, uint32_t)
{
    for (unsigned check = 0; check < drainChecks; ++check) {
        if (halNumTxPending(hal, drainedQueue) == 0)
            return 1;
        halDelay(hal, drainCheckUs);
    }
    return 0;
}

} // namespace zel
