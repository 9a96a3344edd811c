// The qn3300 beacon timers for each operating mode, the station's TIM and DTIM
// timers, and the eight generic hardware timers the device layer hands out.
// Timer registers count microseconds; the callers give TU, shifted up by 10.

#include "common/lmac/hal/qn3300/timer.h"

#include <bit>
#include <initializer_list>

#include "common/lmac/hal/beacon_state.h"
#include "common/lmac/hal/qn3300/mac.h"
#include "common/lmac/hal/qn3300/state.h"
#include "common/lmac/hal/reg_access.h"

namespace zel {

namespace {

constexpr unsigned tuShift = 10;

// Beacon timers.
constexpr uint32_t staId1 = 0x8004;
constexpr uint32_t staIdPowerSaveOff = 0x40000;
constexpr uint32_t staIdPowerSaveBits = 0x300000;
constexpr uint32_t beaconMissControl = 0x8018;
constexpr uint32_t beaconMissField = 0xff00;
constexpr unsigned beaconMissShift = 8;
constexpr uint32_t beaconMissFixedClear = 0xfc00;
constexpr uint32_t beaconMissFixed = 0x300;
constexpr uint32_t sleepTiming1 = 0x80d4;
constexpr uint32_t sleepTiming1Value = 0xa080000;
constexpr uint32_t sleepTiming2 = 0x80d8;
constexpr uint32_t sleepLeadLong = 80u << 21;
constexpr uint32_t sleepLeadShort = 1u << 21;
constexpr uint32_t capLongSleepLead = 0x20;   // capability word A bit 5
constexpr uint32_t nextTbtt = 0x8200;
constexpr uint32_t nextDmaBeacon = 0x8204;
constexpr uint32_t nextSwBeacon = 0x8208;
constexpr uint32_t nextTim = 0x8210;
constexpr uint32_t nextDtim = 0x8214;
constexpr uint32_t nextAtim = 0x821c;
constexpr uint32_t beaconPeriod = 0x8220;
constexpr uint32_t dmaBeaconPeriod = 0x8224;
constexpr uint32_t swBeaconPeriod = 0x8228;
constexpr uint32_t timPeriod = 0x8230;
constexpr uint32_t dtimPeriod = 0x8234;
constexpr uint32_t atimPeriod = 0x823c;
constexpr uint32_t timerMode = 0x8240;
constexpr uint32_t macControl = 0x0030;
constexpr uint32_t macControlAdhocBeacon = 0x800;
constexpr uint32_t dmaBeaconOff = 0xffff;
constexpr uint32_t swBeaconOff = 0x7ffff;
constexpr uint32_t staTimersOff = 0xffff;
constexpr uint32_t staTimerEnables = 0x31;
constexpr uint32_t timWakeLeadTu = 3;
constexpr uint32_t periodMask = 0xffff;

// The timers each operating mode runs.
struct ModeTimers {
    HalOpMode mode;
    bool atim;           // the ATIM window timer and the ad-hoc beacon bit
    bool beaconAlerts;   // the DMA and software beacon alerts
    uint32_t enables;
};
constexpr ModeTimers modeTimers[] = {
    {HalOpMode::Adhoc, true, true, 0x87},
    {HalOpMode::Station, false, false, 0x01},
    {HalOpMode::Monitor, false, false, 0x01},
    {HalOpMode::AccessPoint, false, true, 0x07},
};

// Generic timers: eight at indexes 8-15, each with its next-time and period
// register and a bit in the mode register; enables in the timer mask at i and i + 16.
constexpr uint32_t genTimerFirst = 8;
constexpr uint32_t genTimerEnd = 16;
constexpr uint32_t genTimerNext0 = 0x8180;
constexpr uint32_t genTimerPeriod0 = 0x81a0;
constexpr uint32_t genTimerMode = 0x81c0;
constexpr uint32_t timerMask = 0x00b8;
constexpr unsigned timerMaskThreshShift = 16;
constexpr uint32_t genTimerBits = 0xff00;

struct HwTimerRegs {
    uint32_t next;
    uint32_t period;
    uint32_t mode;
    uint32_t modeBit;
};
constexpr HwTimerRegs hwTimerRow(uint32_t index)
{
    // Indexes below 8 name no generic timer and are never used.
    if (index < genTimerFirst)
        return {nextAtim, atimPeriod, timerMode, 0x80};
    const uint32_t k = index - genTimerFirst;
    return {genTimerNext0 + 4 * k, genTimerPeriod0 + 4 * k, genTimerMode, 1u << k};
}
constexpr auto hwTimerRegTable = [] {
    struct Table {
        HwTimerRegs row[genTimerEnd];
    } t{};
    for (uint32_t i = 0; i < genTimerEnd; ++i)
        t.row[i] = hwTimerRow(i);
    return t;
}();

void rmw(HalState* hal, uint32_t reg, uint32_t clear, uint32_t set)
{
    zel_reg_write(hal, reg, (zel_reg_read(hal, reg) & ~clear) | set);
}

const ModeTimers* timersOf(HalOpMode mode)
{
    for (const ModeTimers& m : modeTimers)
        if (m.mode == mode)
            return &m;
    return nullptr;
}

bool isGenericTimer(uint32_t index) { return index >= genTimerFirst && index < genTimerEnd; }

} // namespace

void qn3300SetBeaconTimers(HalState* hal, uint32_t tbtt, uint32_t period)
{
    qn3300HalState* s = qn3300(hal);
    s->beaconIntervalWord = period;
    const ModeTimers* m = timersOf(hal->operatingMode);
    uint32_t enables = 0;
    if (m != nullptr) {
        if (m->atim) {
            rmw(hal, macControl, 0, macControlAdhocBeacon);
            const uint32_t window = s->atimWindow != 0 ? s->atimWindow : 1;
            zel_reg_write_buffered(hal, nextAtim, (tbtt + window) << tuShift);
        }
        zel_reg_write_buffered(hal, nextTbtt, tbtt << tuShift);
        if (m->beaconAlerts) {
            // The beacon response times of the parameter copy: DMA, then software.
            zel_reg_write_buffered(hal, nextDmaBeacon, (tbtt - hal->params.presetWordA) << tuShift);
            zel_reg_write_buffered(hal, nextSwBeacon, (tbtt - hal->params.presetWordB) << tuShift);
        } else {
            zel_reg_write_buffered(hal, nextDmaBeacon, dmaBeaconOff);
            zel_reg_write_buffered(hal, nextSwBeacon, swBeaconOff);
        }
        enables = m->enables;
    }
    for (const uint32_t reg : {beaconPeriod, dmaBeaconPeriod, swBeaconPeriod, atimPeriod})
        zel_reg_write_buffered(hal, reg, period << tuShift);
    zel_reg_write_flush(hal);
    if ((period & halbeacon::ResetTsf) != 0)
        qn3300ResetTsf(hal);
    rmw(hal, timerMode, 0, enables);
}

void qn3300SetStaBeaconTimers(HalState* hal, const HalBeaconState* b)
{
    const uint32_t interval = b->interval & periodMask;
    zel_reg_write_buffered(hal, nextTbtt, b->nextTbtt << tuShift);
    zel_reg_write_buffered(hal, beaconPeriod, interval << tuShift);
    zel_reg_write_buffered(hal, dmaBeaconPeriod, interval << tuShift);
    zel_reg_write_flush(hal);

    // The parameter copy's flag fixes the beacon-miss setting.
    if (hal->params.clearedFlag == 0)
        rmw(hal, beaconMissControl, beaconMissField, (b->beaconMissThreshold << beaconMissShift) & beaconMissField);
    else
        rmw(hal, beaconMissControl, beaconMissFixedClear, beaconMissFixed);

    // Asleep longer than a beacon interval, the chip wakes for the DTIM only.
    const uint32_t bi = interval > b->sleepDuration ? interval : b->sleepDuration;
    const uint32_t dp = b->dtimPeriod > b->sleepDuration ? b->dtimPeriod : b->sleepDuration;
    const uint32_t tim = bi == dp ? b->nextDtim : b->nextTbtt;
    zel_reg_write_buffered(hal, nextDtim, (b->nextDtim - timWakeLeadTu) << tuShift);
    zel_reg_write_buffered(hal, nextTim, (tim - timWakeLeadTu) << tuShift);
    zel_reg_write_buffered(hal, sleepTiming1, sleepTiming1Value);
    zel_reg_write_buffered(hal, sleepTiming2, (hal->caps.wordA & capLongSleepLead) != 0 ? sleepLeadLong : sleepLeadShort);
    zel_reg_write_buffered(hal, timPeriod, bi << tuShift);
    zel_reg_write_buffered(hal, dtimPeriod, dp << tuShift);
    zel_reg_write_flush(hal);
    rmw(hal, timerMode, 0, staTimerEnables);
}

void qn3300ResetStaBeaconTimers(HalState* hal)
{
    zel_reg_write(hal, nextTbtt, 0);
    const uint32_t id = (zel_reg_read(hal, staId1) | staIdPowerSaveOff) & ~staIdPowerSaveBits;
    zel_reg_write_buffered(hal, staId1, id);
    zel_reg_write_buffered(hal, beaconPeriod, staTimersOff);
    zel_reg_write_buffered(hal, dmaBeaconPeriod, staTimersOff);
    zel_reg_write_flush(hal);
}

int32_t qn3300HwTimerAlloc(HalState* hal)
{
    qn3300HalState* s = qn3300(hal);
    const uint32_t free = s->hwTimerFreeMask & genTimerBits;
    if (free == 0)
        return -1;
    const auto index = static_cast<uint32_t>(std::countr_zero(free));
    s->hwTimerFreeMask &= ~(1u << index);
    return static_cast<int32_t>(index);
}

void qn3300HwTimerFree(HalState* hal, uint32_t index)
{
    if (!isGenericTimer(index))
        return;
    qn3300HwTimerStop(hal, index);
    qn3300(hal)->hwTimerFreeMask |= 1u << index;
}

void qn3300HwTimerStart(HalState* hal, uint32_t index, uint32_t nextTime, uint32_t period)
{
    if (!isGenericTimer(index))
        return;
    const HwTimerRegs& row = hwTimerRegTable.row[index];
    zel_reg_write(hal, row.next, nextTime);
    zel_reg_write(hal, row.period, period);
    rmw(hal, row.mode, 0, row.modeBit);
    rmw(hal, timerMask, 0, 1u << index | 1u << (index + timerMaskThreshShift));
}

void qn3300HwTimerStop(HalState* hal, uint32_t index)
{
    if (!isGenericTimer(index))
        return;
    const HwTimerRegs& row = hwTimerRegTable.row[index];
    rmw(hal, row.mode, row.modeBit, 0);
    rmw(hal, timerMask, 1u << index | 1u << (index + timerMaskThreshShift), 0);
}

void qn3300GetHwTimerStatus(HalState* hal, uint32_t* first, uint32_t* second)
{
    const qn3300HalState* s = qn3300(hal);
    *first = s->hwTimerStatus[0];
    *second = s->hwTimerStatus[1];
}

} // namespace zel
