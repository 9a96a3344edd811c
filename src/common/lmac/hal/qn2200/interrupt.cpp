// Interrupt status and mask of the older family. The HAL mask bits are those of the
// newer family; the primary status register folds the per-queue transmit causes and
// the beacon-timer causes of the secondary registers into them.

#include "common/lmac/hal/qn2200/interrupt.h"

#include "common/lmac/hal/qn2200/state.h"
#include "common/lmac/hal/reg_access.h"

namespace zel {

namespace {

constexpr uint32_t IntrPending = 0x4008;
constexpr uint32_t IntrStatusPeek = 0x0080;
constexpr uint32_t IntrStatus = 0x00c0;        // reading clears it
constexpr uint32_t IntrStatusTx0 = 0x00c4;
constexpr uint32_t IntrStatusTx1 = 0x00c8;
constexpr uint32_t IntrStatusTimers = 0x008c;
constexpr uint32_t IntrMask = 0x00a0;
constexpr uint32_t IntrMaskTimers = 0x00ac;
constexpr uint32_t IntrEnable = 0x0024;
constexpr uint32_t deviceGone = 0xffffffff;

constexpr uint32_t passThrough = 0x105d8ba;
constexpr uint32_t halRx = 0x1;
constexpr uint32_t halTx = 0x40;
constexpr uint32_t halFatal = 0x40000000;
constexpr uint32_t halGlobal = 0x80000000;
constexpr uint32_t statusTimers = 0x800000;
constexpr uint32_t statusFatal = 0x80000;
constexpr uint32_t statusRx = 0x5;              // bits 0 and 2
constexpr uint32_t statusTx = 0x5c0;            // bits 6, 7, 8 and 10
constexpr uint32_t queueBits = 0x3ff03ff;
constexpr uint32_t timersKept = 0x48ffffff;

// Beacon-timer causes: secondary status bit, HAL bit, secondary mask bit.
struct TimerBit {
    uint32_t status;
    uint32_t hal;
    uint32_t mask;
};
constexpr TimerBit timerBits[] = {
    {1u << 24, 0x200000, 0x1000000},
    {1u << 29, 0x400000, 0x20000000},
    {1u << 26, 0x800000, 0x4000000},
    {1u << 25, 0x2000000, 0x2000000},
};

// The primary mask bits of the four transmit cause words: OK, error, descriptor, end of list.
constexpr uint32_t txCauseBits[qn2200TxQueueIntrMasks] = {0x40, 0x100, 0x80, 0x400};

} // namespace

uint32_t qn2200IsInterruptPending(HalState* hal) { return zel_reg_read(hal, IntrPending) == 1 ? 1 : 0; }

uint32_t qn2200GetPendingInterrupts(HalState* hal, uint32_t* mask)
{
    qn2200HalState* s = qn2200(hal);
    uint32_t timers = 0;
    if ((zel_reg_read(hal, IntrStatusPeek) & statusTimers) != 0) {
        const uint32_t secondary = zel_reg_read(hal, IntrStatusTimers);
        for (const TimerBit& t : timerBits)
            if ((secondary & t.status) != 0)
                timers |= t.hal;
    }
    const uint32_t value = zel_reg_read(hal, IntrStatus);
    if (value == deviceGone) {
        *mask = 0;
        return 0;
    }
    uint32_t m = value & passThrough;
    if ((value & statusFatal) != 0)
        m |= halFatal;
    if ((value & statusRx) != 0)
        m |= halRx;
    if ((value & statusTx) != 0) {
        m |= halTx;
        s->txIntrQueueMask |= zel_reg_read(hal, IntrStatusTx0) & queueBits;
        s->txIntrQueueMask |= zel_reg_read(hal, IntrStatusTx1) & queueBits;
    }
    *mask = m | timers;
    return 1;
}

uint32_t qn2200GetInterrupts(HalState* hal) { return qn2200(hal)->interruptMask; }

uint32_t qn2200SetInterrupts(HalState* hal, uint32_t m)
{
    qn2200HalState* s = qn2200(hal);
    const uint32_t previous = s->interruptMask;
    if ((previous & halGlobal) != 0) {
        zel_reg_write(hal, IntrEnable, 0);
        (void)zel_reg_read(hal, IntrEnable);
    }
    uint32_t i = m & passThrough;
    if ((m & halTx) != 0)
        for (unsigned k = 0; k < qn2200TxQueueIntrMasks; ++k)
            if (s->txQueueIntrMasks[k] != 0)
                i |= txCauseBits[k];
    if ((m & halRx) != 0)
        i |= 0x7;
    uint32_t secondary = 0;
    for (const TimerBit& t : timerBits) {
        if ((m & t.hal) != 0) {
            i |= statusTimers;
            secondary |= t.mask;
        }
    }
    if ((m & halFatal) != 0)
        i |= statusFatal;
    zel_reg_write(hal, IntrMask, i);
    zel_reg_write(hal, IntrMaskTimers, (zel_reg_read(hal, IntrMaskTimers) & timersKept) | secondary);
    s->interruptMask = m;
    if ((m & halGlobal) != 0)
        zel_reg_write(hal, IntrEnable, 1);
    return previous;
}

} // namespace zel
