// The qn3300 interrupt methods. The USB adapter has no interrupt line: the device
// layer polls these from its own context. The HAL mask is the device layer's view;
// it is spread over the chip's primary mask, its secondary mask and the host
// interface's enables, and the pending causes are gathered back into it.

#include "common/lmac/hal/qn3300/interrupt.h"

#include "common/lmac/hal/qn3300/state.h"
#include "common/lmac/hal/reg_access.h"

namespace zel {

namespace {

// Host interface: cause, enable and priority of the chip's interrupt towards the host.
constexpr uint32_t hostPending = 0x4038;
constexpr uint32_t hostPendingAny = 0xfffc0002;
constexpr uint32_t hostPendingHigh = 0x3ffff;   // above this: a fatal bus error is pending
constexpr uint32_t syncCause = 0x4028;
constexpr uint32_t syncCauseEnable = 0x402c;
constexpr uint32_t syncCauseMask = 0x4034;
constexpr uint32_t syncCauseAll = 0x23f60;
constexpr uint32_t syncCauseBusError = 0x1000;
constexpr uint32_t hostReset = 0x4000;
constexpr uint32_t hostResetBus = 0x100;
constexpr uint32_t hostEnable = 0x403c;
constexpr uint32_t hostEnableMask = 0x4030;
constexpr uint32_t hostEnableDefault = 2;
constexpr unsigned gpioEnableShift = 18;
constexpr uint32_t rtcStatus = 0x7044;
constexpr uint32_t rtcStatusMask = 0xf;
constexpr uint32_t rtcAwake = 2;

// The MAC's interrupt registers.
constexpr uint32_t globalEnable = 0x0024;
constexpr uint32_t primaryStatus = 0x0080;
constexpr uint32_t secondaryStatus = 0x008c;
constexpr uint32_t primaryMask = 0x00a0;
constexpr uint32_t secondaryMask = 0x00ac;
constexpr uint32_t secondaryMaskKeep = 0x883fffff;
constexpr uint32_t timerMask = 0x00b8;
constexpr uint32_t timerMaskBit = 0x10;
constexpr uint32_t primaryStatusClear = 0x00c0;   // reading it clears the causes
constexpr uint32_t txQueueStatus[] = {0x00c4, 0x00c8};
constexpr uint32_t timerStatus = 0x00d8;
constexpr uint32_t timerStatusField = 0xff80;
constexpr uint32_t timerStatusBit = 0x10;
constexpr uint32_t txQueueBits = 0x3ff;

constexpr uint32_t allOnes = 0xffffffff;

// Primary status and mask bits.
constexpr uint32_t prSecondary = 0x800000;       // bit 23: the secondary register has causes
constexpr uint32_t prPassThrough = 0x105d8ba;
constexpr uint32_t prRxMitigated = 0x81000000;
constexpr uint32_t prRx = 0x5;
constexpr uint32_t prTx = 0x5c0;
constexpr uint32_t prGenericTimer = 0x10000000;   // bit 28
constexpr uint32_t prMaskPassThrough = 0x5d8ba;
constexpr uint32_t prMaskRxDescriptor = 0x4;
constexpr uint32_t prMaskRxPlain = 0x3;
constexpr uint32_t prTxQueueBits[qn3300TxQueueIntrMasks] = {0x40, 0x100, 0x80, 0x400};

// The device layer's mask.
constexpr uint32_t hmRx = 0x1;
constexpr uint32_t hmTx = 0x40;
constexpr uint32_t hmTimer = 0x100;
constexpr uint32_t hmBit21 = 0x200000;
constexpr uint32_t hmBit22 = 0x400000;
constexpr uint32_t hmBit23 = 0x800000;
constexpr uint32_t hmGpio = 0x1000000;            // bit 24; also the fatal bus error of the host side
constexpr uint32_t hmBit25 = 0x2000000;
constexpr uint32_t hmSecondaryA = 0x2e00000;      // bits 21, 22, 23, 25
constexpr uint32_t hmGenericTimer = 0x8000000;    // bit 27
constexpr uint32_t hmBit28 = 0x10000000;
constexpr uint32_t hmBit29 = 0x20000000;
constexpr uint32_t hmSecondaryB = 0x30000000;     // bits 28, 29
constexpr uint32_t hmBusError = 0x40000000;
constexpr uint32_t hmGlobal = 0x80000000;

// Secondary status and mask bits, named by place; each carries one HAL mask bit.
constexpr uint32_t sec22 = 1u << 22;   // HAL bit 28
constexpr uint32_t sec23 = 1u << 23;   // HAL bit 29
constexpr uint32_t sec24 = 1u << 24;   // HAL bit 21
constexpr uint32_t sec25 = 1u << 25;   // HAL bit 25
constexpr uint32_t sec26 = 1u << 26;   // HAL bit 23
constexpr uint32_t sec29 = 1u << 29;   // HAL bit 22

// Capability word A bit 5: the chip reports its timer causes without 0x00d8.
constexpr uint32_t capTimerInPrimary = 0x20;

qn3300HalState* family(HalState* hal) { return qn3300(hal); }
bool has(uint32_t value, uint32_t bits) { return (value & bits) != 0; }
bool timerRegisterUsed(const HalState* hal) { return !has(hal->caps.wordA, capTimerInPrimary); }

void writeRead(HalState* hal, uint32_t reg, uint32_t value)
{
    zel_reg_write(hal, reg, value);
    (void)zel_reg_read(hal, reg);
}

// The device layer's view of the secondary causes.
uint32_t secondaryCauses(uint32_t q)
{
    uint32_t x = 0;
    if (has(q, sec24))
        x = hmBit21;
    if (has(q, sec29))
        x = has(q, sec24) ? hmBit21 | hmBit22 : hmBit22;
    if (has(q, sec26))
        x |= hmBit23;
    if (has(q, sec25))
        x |= hmBit25;
    if (has(q, sec23))
        x |= hmBit29;
    if (has(q, sec22))
        x |= hmBit28;
    return x;
}

// The secondary mask image of a HAL mask.
uint32_t secondaryImage(uint32_t m)
{
    uint32_t y = 0;
    if (has(m, hmSecondaryA)) {
        y = has(m, hmBit21) ? sec24 : 0;
        if (has(m, hmBit22))
            y = has(m, hmBit21) ? sec29 | sec24 : sec29;
        if (has(m, hmBit23))
            y |= sec26;
        if (has(m, hmBit25))
            y |= sec25;
    }
    if (has(m, hmSecondaryB)) {
        if (has(m, hmBit29))
            y |= sec23;
        if (has(m, hmBit28))
            y |= sec22;
    }
    return y;
}

uint32_t primaryImage(HalState* hal, uint32_t m)
{
    const qn3300HalState* s = family(hal);
    uint32_t i = m & prMaskPassThrough;
    if (has(m, hmTx))
        for (unsigned q = 0; q < qn3300TxQueueIntrMasks; ++q)
            if (s->txQueueIntrMasks[q] != 0)
                i |= prTxQueueBits[q];
    if (has(m, hmRx)) {
        i |= prMaskRxDescriptor;
        i |= s->rxIntrMitigation != 0 ? prRxMitigated : prMaskRxPlain;
        if (timerRegisterUsed(hal))
            i |= prGenericTimer;
    }
    if (has(m, hmSecondaryA) || has(m, hmSecondaryB))
        i |= prSecondary;
    return i;
}

// The MAC's causes, once the host side says the MAC raised some. False when the
// status read failed.
bool macCauses(HalState* hal, uint32_t p, uint32_t* out)
{
    qn3300HalState* s = family(hal);
    const uint32_t x = has(p, prSecondary) ? secondaryCauses(zel_reg_read(hal, secondaryStatus)) : 0;
    const uint32_t r = zel_reg_read(hal, primaryStatusClear);
    if (r == allOnes) {
        *out = 0;
        return false;
    }
    uint32_t causes = r & prPassThrough;
    if ((s->rxIntrMitigation != 0 && has(r, prRxMitigated)) || has(r, prRx))
        causes |= hmRx;
    if (has(r, prTx)) {
        causes |= hmTx;
        for (const uint32_t reg : txQueueStatus) {
            const uint32_t v = zel_reg_read(hal, reg);
            s->txIntrQueueMask |= ((v >> 16) | v) & txQueueBits;
        }
    }
    if (has(r, prGenericTimer) || timerRegisterUsed(hal)) {
        const uint32_t t = zel_reg_read(hal, timerStatus);
        if (has(r, prGenericTimer)) {
            s->hwTimerStatus[0] = t & timerStatusField;
            s->hwTimerStatus[1] = (t >> 16) & timerStatusField;
            if ((t & timerStatusField) != 0)
                causes |= hmGenericTimer;
        }
        if (timerRegisterUsed(hal) && has(t, timerStatusBit))
            causes |= hmTimer;
    }
    *out = causes | x;
    return true;
}

} // namespace

uint32_t qn3300IsInterruptPending(HalState* hal)
{
    const uint32_t a = zel_reg_read(hal, hostPending);
    if (has(a, hostPendingAny) && a != allOnes)
        return 1;
    const uint32_t s = zel_reg_read(hal, syncCause);
    return has(s, syncCauseAll) && s != allOnes ? 1 : 0;
}

uint32_t qn3300GetPendingInterrupts(HalState* hal, uint32_t* mask)
{
    uint32_t ignored = 0;
    uint32_t& out = mask != nullptr ? *mask : ignored;
    const uint32_t a = zel_reg_read(hal, hostPending);
    uint32_t p = 0;
    if (has(a, hostPendingAny) && (zel_reg_read(hal, rtcStatus) & rtcStatusMask) == rtcAwake)
        p = zel_reg_read(hal, primaryStatus);
    const uint32_t s = zel_reg_read(hal, syncCause) & syncCauseAll;
    out = 0;
    if (p != 0) {
        if (!macCauses(hal, p, &out))
            return 0;
    } else if (s == 0) {
        return 0;
    }
    if (a > hostPendingHigh)
        out |= hmGpio;
    if (s == 0)
        return 1;
    if (has(s, syncCauseBusError)) {
        zel_reg_write(hal, hostReset, hostResetBus);
        zel_reg_write(hal, hostReset, 0);
        out |= hmBusError;
    }
    writeRead(hal, syncCause, s);
    return 1;
}

uint32_t qn3300GetInterrupts(HalState* hal) { return family(hal)->interruptMask; }

uint32_t qn3300SetInterrupts(HalState* hal, uint32_t mask)
{
    qn3300HalState* s = family(hal);
    const uint32_t previous = s->interruptMask;
    // The chip must not raise anything while its masks are half rewritten.
    if (has(previous, hmGlobal)) {
        writeRead(hal, globalEnable, 0);
        writeRead(hal, hostEnable, 0);
        writeRead(hal, syncCauseEnable, 0);
    }
    zel_reg_write(hal, primaryMask, primaryImage(hal, mask));
    zel_reg_write(hal, secondaryMask, secondaryImage(mask) | (zel_reg_read(hal, secondaryMask) & secondaryMaskKeep));
    s->interruptMask = mask;
    if (timerRegisterUsed(hal)) {
        const uint32_t v = zel_reg_read(hal, timerMask);
        zel_reg_write(hal, timerMask, has(mask, hmTimer) ? v | timerMaskBit : v & ~timerMaskBit);
    }
    if (has(mask, hmGlobal)) {
        zel_reg_write(hal, globalEnable, 1);
        const uint32_t g = has(mask, hmGpio) ? (s->gpioIntrPinMask << gpioEnableShift) | hostEnableDefault
                                             : hostEnableDefault;
        zel_reg_write(hal, hostEnable, g);
        zel_reg_write(hal, hostEnableMask, g);
        zel_reg_write(hal, syncCauseEnable, syncCauseAll);
        zel_reg_write(hal, syncCauseMask, syncCauseAll);
    }
    return previous;
}

} // namespace zel
