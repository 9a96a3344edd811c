// The target's beacon timers, as the host programs them through the register
// commands. A station's timers run at its beacon period: an interval in which no
// beacon of the BSS was heard on the tuned channel counts as missed, and when the
// missed intervals in a row reach the threshold the host set, the target raises
// the beacon-miss event and counts again from zero. In ad hoc and access-point
// mode the software beacon alert asks the host for each beacon with the beacon
// event; the beacon the host then hands over goes on the air (radio.cpp).

#include <algorithm>

#include "sim/adapter/target.h"
#include "sim/kernel/bench.h"

namespace zelsim {

namespace {

// Timer registers count microseconds.
constexpr uint32_t beaconMissControl = 0x8018;   // bits 8-15: missed intervals before the event
constexpr uint32_t beaconMissField = 0xff00;
constexpr unsigned beaconMissShift = 8;
constexpr uint32_t nextSwBeacon = 0x8208;
constexpr uint32_t beaconPeriod = 0x8220;
constexpr uint32_t swBeaconPeriod = 0x8228;
constexpr uint32_t timerMode = 0x8240;
constexpr uint32_t timerTbtt = 0x01;
constexpr uint32_t timerSwBeacon = 0x04;
constexpr uint32_t timerAtim = 0x80;
constexpr uint32_t adhocTimers = timerSwBeacon | timerAtim;
constexpr size_t beaconTimestampOffset = 24;
// A period register of this value or above (or 0) runs no timer.
constexpr uint32_t periodOff = 0xffff;
constexpr uint32_t periodMask = 0x7fffff;

constexpr uint32_t watchedRegisters[] = {beaconMissControl, nextSwBeacon, beaconPeriod,
                                         swBeaconPeriod,    timerMode,    chip::bssidLow,
                                         chip::bssidHigh};

// Interrupt causes of the host's interrupt commands.
constexpr uint32_t intrBeaconAlert = 0x10000;
constexpr uint32_t intrBeaconMiss = 0x40000;

constexpr int64_t ticksPerUs = 10;

uint32_t periodOf(uint32_t word)
{
    const uint32_t period = word & periodMask;
    return period == 0 || period == periodOff ? 0 : period;
}

bool isGroupOrZero(uint32_t low, uint32_t high)
{
    return (low & 0x1) != 0 || (low == 0 && (high & chip::addressHighMask) == 0);
}

} // namespace

void Adapter::State::beaconTimerWrite(uint32_t address)
{
    if (std::find(std::begin(watchedRegisters), std::end(watchedRegisters), address) != std::end(watchedRegisters))
        beaconTimersRestart();
}

void Adapter::State::beaconTimersRestart()
{
    // As on the chip, a restart replaces the armed tick, however far ahead it
    // was due, rather than leave it waiting only to find its epoch gone.
    cancelAction(beaconTick);
    const uint64_t epoch = ++beaconTimerEpoch;
    beaconsMissed = 0;
    bssBeaconHeard = false;
    const uint32_t mode = registers.peek(timerMode);
    State* self = this;
    if ((mode & timerSwBeacon) != 0) {
        const uint32_t period = periodOf(registers.peek(swBeaconPeriod));
        if (period == 0)
            return;
        // The first alert at the programmed time, or the next one of its period.
        const uint64_t tsf = registers.tsf();
        uint64_t due = registers.peek(nextSwBeacon);
        if (due <= tsf)
            due += (tsf - due) / period * period + period;
        beaconTick = atTime(now() + static_cast<int64_t>(due - tsf) * ticksPerUs, "beacon alert",
                            [self, epoch] { self->beaconAlertTick(epoch); });
        return;
    }
    if ((mode & timerTbtt) == 0)
        return;
    const uint32_t period = periodOf(registers.peek(beaconPeriod));
    if (period == 0 || isGroupOrZero(registers.peek(chip::bssidLow), registers.peek(chip::bssidHigh)))
        return;
    beaconTick =
        atTime(now() + int64_t{period} * ticksPerUs, "beacon timer", [self, epoch] { self->stationBeaconTick(epoch); });
}

void Adapter::State::beaconHeard(const air::Header& header, std::span<const uint8_t> frame)
{
    if (!air::isManagement(header, air::Subtype::Beacon) || !header.hasAddr3)
        return;
    const uint32_t low = registers.peek(chip::bssidLow);
    const uint32_t high = registers.peek(chip::bssidHigh);
    const air::Mac bssid{static_cast<uint8_t>(low),  static_cast<uint8_t>(low >> 8),
                         static_cast<uint8_t>(low >> 16), static_cast<uint8_t>(low >> 24),
                         static_cast<uint8_t>(high), static_cast<uint8_t>(high >> 8)};
    if (header.addr3 != bssid)
        return;
    bssBeaconHeard = true;
    // In an independent BSS every station takes a later time it hears from the BSS,
    // and its beacon alerts move with it.
    const uint32_t mode = registers.peek(timerMode);
    wire::Reader stamp(frame.subspan(std::min(frame.size(), beaconTimestampOffset)));
    const uint64_t timestamp = stamp.le64();
    if ((mode & adhocTimers) == adhocTimers && stamp.ok() && timestamp > registers.tsf()) {
        registers.adoptTsf(timestamp);
        beaconTimersRestart();
    }
}

void Adapter::State::stationBeaconTick(uint64_t epoch)
{
    if (epoch != beaconTimerEpoch || firmware.state != FirmwareState::Running || !usbPlugged(index))
        return;
    if (bssBeaconHeard)
        beaconsMissed = 0;
    else
        ++beaconsMissed;
    bssBeaconHeard = false;
    const unsigned threshold = std::max<unsigned>((registers.peek(beaconMissControl) & beaconMissField) >> beaconMissShift, 1);
    if (beaconsMissed >= threshold) {
        beaconsMissed = 0;
        if ((interruptMask & intrBeaconMiss) != 0 && event(wire::wmiEventBeaconMiss, {}))
            ++beaconTimerCounts.missEvents;
    }
    const uint32_t period = periodOf(registers.peek(beaconPeriod));
    if (period == 0)
        return;
    State* self = this;
    beaconTick =
        atTime(now() + int64_t{period} * ticksPerUs, "beacon timer", [self, epoch] { self->stationBeaconTick(epoch); });
}

void Adapter::State::beaconAlertTick(uint64_t epoch)
{
    if (epoch != beaconTimerEpoch || firmware.state != FirmwareState::Running || !usbPlugged(index))
        return;
    const uint8_t notStuck = 0;
    if ((interruptMask & intrBeaconAlert) != 0 && event(wire::wmiEventBeacon, std::span{&notStuck, 1}))
        ++beaconTimerCounts.alerts;
    const uint32_t period = periodOf(registers.peek(swBeaconPeriod));
    if (period == 0)
        return;
    State* self = this;
    beaconTick =
        atTime(now() + int64_t{period} * ticksPerUs, "beacon alert", [self, epoch] { self->beaconAlertTick(epoch); });
}

const BeaconTimerCounts& Adapter::beaconTimerCounts() const { return state_->beaconTimerCounts; }

} // namespace zelsim
