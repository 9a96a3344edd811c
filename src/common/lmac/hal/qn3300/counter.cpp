// The qn3300 counter methods: the MIB counters, the cycle counters and the busy
// percentages computed from them, and the MAC hang check.

#include <algorithm>

#include "common/lmac/hal/mib_stats.h"
#include "common/lmac/hal/qn3300/mac.h"
#include "common/lmac/hal/qn3300/state.h"
#include "common/lmac/hal/reg_access.h"

namespace zel {

namespace {

// The MIB counters, in the order they are read and accumulated.
constexpr uint32_t mibRegisters[qn3300MibCounters] = {0x8090, 0x808c, 0x8094, 0x8088, 0x8098};
// The order the device layer gets them in: 0x8090, 0x808c, 0x8088, 0x8094, 0x8098.
constexpr unsigned mibOutOrder[halMibCounterCount] = {0, 1, 3, 2, 4};
static_assert(qn3300MibCounters == halMibCounterCount);
constexpr uint32_t mibControl = 0x0040;
constexpr uint32_t mibClear = 0x4;

constexpr uint32_t txFrameCount = 0x80ec;
constexpr uint32_t rxFrameCount = 0x80f0;
constexpr uint32_t rxClearCount = 0x80f4;
constexpr uint32_t cycleCount = 0x80f8;
constexpr uint32_t extRxClearCount = 0x8328;

constexpr uint32_t percent = 100;
// Past this the product with 100 would leave 32 bits: both sides lose 7 bits.
constexpr uint32_t extBusyScaleAbove = 0x28f5c28;
constexpr unsigned extBusyScaleShift = 7;

constexpr uint32_t macObservation = 0x806c;
constexpr uint32_t observationMask = 0x7e000b00;
constexpr uint32_t hangPatterns[qn3300HangPatterns] = {0x1e000000, 0x52000b00, 0x18000b00};
constexpr uint32_t hangReads = 50;

uint32_t share(uint32_t part, uint32_t whole) { return static_cast<uint32_t>(uint64_t{part} * percent / whole); }

} // namespace

void qn3300UpdateMibCounters(HalState* hal, HalMibStats*)
{
    qn3300HalState* s = qn3300(hal);
    for (unsigned i = 0; i < qn3300MibCounters; ++i)
        s->mibCounters[i] += zel_reg_read(hal, mibRegisters[i]);
}

void qn3300GetMibCounters(HalState* hal, HalMibStats* out)
{
    if (out == nullptr)
        return;
    for (unsigned i = 0; i < halMibCounterCount; ++i)
        out->counters[i] = qn3300(hal)->mibCounters[mibOutOrder[i]];
}

void qn3300ClearMibCounters(HalState* hal)
{
    const uint32_t v = zel_reg_read(hal, mibControl);
    zel_reg_write(hal, mibControl, v | mibClear);
    zel_reg_write(hal, mibControl, v & ~mibClear);
}

void qn3300GetMibCycleCounts(HalState* hal, HalMibCycleCounts* out)
{
    if (out == nullptr)
        return;
    out->txFrames = zel_reg_read(hal, txFrameCount);
    out->rxFrames = zel_reg_read(hal, rxFrameCount);
    out->rxClear = zel_reg_read(hal, rxClearCount);
    out->cycles = zel_reg_read(hal, cycleCount);
    out->rxFramesMoved = zel_reg_read(hal, rxFrameCount) != out->rxFrames ? 1 : 0;
    out->txFramesMoved = zel_reg_read(hal, txFrameCount) != out->txFrames ? 1 : 0;
}

uint32_t qn3300GetMibCyclePercents(HalState* hal, uint32_t* busy, uint32_t* rx, uint32_t* tx)
{
    qn3300HalState* s = qn3300(hal);
    const uint32_t nowBusy = zel_reg_read(hal, rxClearCount);
    const uint32_t nowRx = zel_reg_read(hal, rxFrameCount);
    const uint32_t nowTx = zel_reg_read(hal, txFrameCount);
    const uint32_t nowCycles = zel_reg_read(hal, cycleCount);
    uint32_t result = 0;
    if (s->busyPrevCycles != 0 && s->busyPrevCycles < nowCycles) {
        const uint32_t cycles = nowCycles - s->busyPrevCycles;
        if (busy != nullptr)
            *busy = share(nowBusy - s->busyPrevBusy, cycles);
        if (rx != nullptr)
            *rx = share(nowRx - s->busyPrevRx, cycles);
        if (tx != nullptr)
            *tx = share(nowTx - s->busyPrevTx, cycles);
        result = 1;
    }
    s->busyPrevCycles = nowCycles;
    s->busyPrevBusy = nowBusy;
    s->busyPrevRx = nowRx;
    s->busyPrevTx = nowTx;
    return result;
}

uint32_t qn3300GetExtChanBusyPercent(HalState* hal)
{
    qn3300HalState* s = qn3300(hal);
    const uint32_t nowBusy = zel_reg_read(hal, rxClearCount);
    const uint32_t nowExt = zel_reg_read(hal, extRxClearCount);
    const uint32_t nowCycles = zel_reg_read(hal, cycleCount);
    uint32_t result = 0;
    if (s->extPrevCycles != 0 && nowBusy >= s->extPrevBusy && nowExt >= s->extPrevExtBusy &&
        nowCycles >= s->extPrevCycles) {
        const uint32_t dc = nowCycles - s->extPrevCycles;
        const uint32_t db = nowBusy - s->extPrevBusy;
        uint32_t de = nowExt - s->extPrevExtBusy;
        // The older chips count the control channel's busy time in the cycles.
        uint32_t divisor = hal->familyIdent.macVersion >= qnmac::V80 ? dc : (dc > db ? dc - db : 0);
        if (de > extBusyScaleAbove) {
            divisor >>= extBusyScaleShift;
            de >>= extBusyScaleShift;
        }
        if (divisor != 0)
            result = std::min(share(de, divisor), percent);
    }
    s->extPrevCycles = nowCycles;
    s->extPrevBusy = nowBusy;
    s->extPrevExtBusy = nowExt;
    return result;
}

uint32_t qn3300CheckMacHang(HalState* hal, uint32_t all)
{
    uint32_t seen[qn3300HangPatterns] = {};
    const unsigned patterns = all == 1 ? qn3300HangPatterns : 1;
    for (uint32_t reads = 1; reads <= hangReads; ++reads) {
        const uint32_t v = zel_reg_read(hal, macObservation) & observationMask;
        bool steady = false;
        for (unsigned k = 0; k < patterns; ++k) {
            if (v == hangPatterns[k])
                ++seen[k];
            steady = steady || seen[k] == reads;
        }
        if (!steady)
            return 0;
    }
    for (unsigned k = 0; k < patterns; ++k)
        if (seen[k] == hangReads)
            ++qn3300(hal)->hangCounts[k];
    return 1;
}

} // namespace zel
