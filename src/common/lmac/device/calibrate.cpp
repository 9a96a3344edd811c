/*
 * Decides at each timer tick which calibration work has come due, does it inside one wake bracket
 * and sets the timer again. Up-time stamps in the device's calibration state drive the choice, and
 * the done word that the HAL writes switches between quick repeats and the long interval. The
 * start function has to run first: it stamps the times and arms the timer, which the callback then
 * keeps going by itself.
 */
#include "common/lmac/device/calibrate.h"

#include "base/rules.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/device/core/reset.h"
#include "common/lmac/hal/hal.h"
#include "common/lmac/hal/helpers.h"
#include "ndis/os/os_memory.h"
#include "ndis/os/os_timer.h"

namespace zel {

namespace {

// The HAL's answer when the RF gain must be changed by a full reset.
constexpr uint32_t rfGainChangeNeeded = 2;

uint32_t& stamp(ZelDevice& device, CalStamp which) { return device.calibration.stamps[static_cast<uint32_t>(which)]; }

// Up-time differences stay right across the 32-bit wrap.
bool elapsed(uint32_t now, uint32_t since, uint32_t interval) { return now - since >= interval; }

bool aniEnabled(const ZelDevice& device) { return halStateWordGet(device.hal) != 0; }

struct Due {
    bool longCal = false;
    bool shortCal = false;
    bool poll = false;
};

Due dueNow(ZelDevice& device, uint32_t now)
{
    Due due;
    ZelCalibration& cal = device.calibration;
    // Stamps move when work is found due, not when it succeeds, so a failed long run waits a full
    // interval.
    if (elapsed(now, stamp(device, CalStamp::Long), calLongIntervalMs)) {
        due.longCal = true;
        stamp(device, CalStamp::Long) = now;
    }
    if (cal.done == 0) {
        if (elapsed(now, stamp(device, CalStamp::Short), calShortIntervalMs)) {
            due.shortCal = true;
            stamp(device, CalStamp::Short) = now;
            // Each short run pushes the validity time forward too, so the 20 minutes count from
            // the last short calibration.
            stamp(device, CalStamp::Validity) = now;
        }
    } else if (elapsed(now, stamp(device, CalStamp::Validity), calValidityIntervalMs)) {
        halResetCalValid(device.hal, &device.radio.curchan, &cal.done);
        if (cal.done == 1)
            stamp(device, CalStamp::Validity) = now;
    }
    if (aniEnabled(device) && elapsed(now, stamp(device, CalStamp::Poll), calAniIntervalMs)) {
        due.poll = true;
        stamp(device, CalStamp::Poll) = now;
    }
    return due;
}

void calibrateNow(ZelDevice& device, const Due& due)
{
    HalState* hal = device.hal;
    ZelCalibration& cal = device.calibration;
    const WakeBracket awake{device};
    if (due.poll)
        halAniPoll(hal, &cal.nodeStats, &device.radio.curchan);
    if (!due.longCal && !due.shortCal)
        return;
    ++cal.runs;
    if (halGetRfGainState(hal) == rfGainChangeNeeded) {
        ++cal.rfGainChanges;
        zel_full_reset(&device);
    }
    // Read after the possible reset, so that a done value changed by it is the one handed to the
    // HAL.
    uint32_t done = cal.done;
    if (halPerCalibration(hal, &device.radio.curchan, device.radio.rxChainMask, due.longCal ? 1 : 0,
                                    &done) != 0) {
        if (due.longCal)
            device.radio.noiseFloor = halChannelNoiseFloor(hal, &device.radio.curchan);
    } else {
        ++cal.failures;
    }
    cal.done = done;
}

void arm(ZelDevice& device)
{
    osTimerSet(device.calibration.timer, zel_calibrate_period(device), &device, 0);
}

} // namespace

uint32_t zel_calibrate_period(const ZelDevice& device)
{
    // With the poll on this gives 100 ms; with it off, 1000 ms until calibration is done and 30000
    // ms after that.
    uint32_t period = aniEnabled(device) ? calAniIntervalMs : calLongIntervalMs;
    if (device.calibration.done == 0 && period > calShortIntervalMs)
        period = calShortIntervalMs;
    return period;
}

void zel_calibrate(void* argument)
{
    ZelDevice& device = *static_cast<ZelDevice*>(argument);
    const uint32_t now = osGetSystemUpTime();
    // A scan moves the radio about: calibrating then would measure the wrong channels.
    if (device.flags.none(DevFlag::Scanning)) {
        // No stamp moves during a scan, so overdue work is picked up by the first tick after it;
        // the timer is armed again either way.
        const Due due = dueNow(device, now);
        if (due.longCal || due.shortCal || due.poll)
            calibrateNow(device, due);
    }
    arm(device);
}

void zel_calibrate_start(ZelDevice* device)
{
    assertPassiveLevel(ZEL_HERE);
    const uint32_t now = osGetSystemUpTime();
    stamp(*device, CalStamp::Long) = now;
    stamp(*device, CalStamp::Short) = now;
    stamp(*device, CalStamp::Poll) = now;
    arm(*device);
}

} // namespace zel
