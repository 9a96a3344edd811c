/*
 * Carries out the three ways of sharing air time with Bluetooth, one at a time, in the single
 * scheme storage inside the device. Installing a scheme fills that storage with its handlers and,
 * for schemes 1 and 2, two generic timers whose callbacks get the device as argument. Scheme 1
 * measures a pulse on the Bluetooth-active pin, then swaps the pin interrupt for a periodic timer,
 * and goes back to the pin when the phase has to be found again. Scheme 2 alternates two timers,
 * one opening the WLAN window and the other ending it, while scheme 3 leaves the division to the
 * target. Handlers, callbacks and requests share the weights, flags and armed marks in the
 * device's coexistence state.
 */
#include "common/lmac/device/btcoex/scheme.h"

#include "common/lmac/device/btcoex/btcoex.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/device/core/wmi_commands.h"
#include "common/lmac/device/glue/upcall.h"
#include "common/lmac/hal/hal.h"

namespace zel {
namespace {

constexpr uint32_t statusResources = 0xC000009A;

constexpr uint32_t weightBtDefault = 0xff55;
constexpr uint32_t weightWlanDefault = 0xa8a8;
constexpr uint32_t weightWlanPriority = 0xfcfc;
constexpr uint32_t weightWlanNone = 0;
constexpr uint8_t bmissThreshold = 10;
constexpr uint32_t acBestEffort = 1;  // the HAL's order of access categories

// Type 1 raises the WLAN weight to its priority value, type 3 drops it to 0, and type 2 takes a
// configured pair if there is one.
constexpr uint32_t stompWlan = 1;
constexpr uint32_t stompConfigured = 2;
constexpr uint32_t stompBt = 3;

// Low and high serve both as the level to interrupt on and as the level read back from the pin;
// disarm is only an argument for arming.
constexpr uint32_t pinLow = 0;
constexpr uint32_t pinHigh = 1;
constexpr uint32_t pinDisarm = 2;

// Upcall events of the power-state slot: Bluetooth owns the medium, WLAN owns it.
constexpr uint32_t powerBtWindow = 3;
constexpr uint32_t powerWlanWindow = 4;

constexpr uint32_t firstTickOffset = 15;   // us after the pulse's start plus a period
constexpr uint8_t resyncTicks = 52;
constexpr uint8_t resyncOverflows = 10;
constexpr uint8_t requestHoldTicks = 3;
constexpr uint8_t rephaseWindows = 3;
constexpr uint32_t tdmBtWindowPeriods = 20;  // timer 2 runs once per window in practice
constexpr uint32_t usPerMs = 1000;
constexpr uint32_t percent = 100;

constexpr uint32_t requestPriority = 0;
constexpr uint32_t requestEnd = 1;
constexpr uint32_t requestEndFailed = 2;
constexpr uint32_t requestClearPending = 3;

constexpr uint8_t targetStop = 3;  // stomp type the target gets when the scheme ends

ZelBtCoexState& stateOf(ZelDevice& device) { return device.btCoex; }
// The storage exists even when no scheme is installed; only a non-null state.scheme says that its
// contents are in force.
ZelBtCoexScheme& schemeOf(ZelDevice& device) { return device.btCoex.storage; }

void setWeights(ZelDevice& device, uint32_t bt, uint32_t wlan)
{
    halBtCoexSetWeights(device.hal, static_cast<uint16_t>(bt), wlan);
}
void enable(ZelDevice& device) { halBtCoexEnable(device.hal); }
uint32_t tsf(ZelDevice& device) { return halGetTsf32(device.hal); }
uint32_t pinLevel(ZelDevice& device)
{
    return halGpioGet(device.hal, device.btCoex.info.btActivePin);
}
void pinArm(ZelDevice& device, uint32_t level)
{
    halGpioSetIntr(device.hal, device.btCoex.info.btActivePin, level);
}

void powerState(ZelDevice& device, uint32_t event)
{
    // The upcall table and each of its slots are optional, so a missing one means the event is
    // dropped.
    if (device.upcalls != nullptr && device.upcalls->powerState != nullptr)
        device.upcalls->powerState(device.glue, event);
}
void psPoll(ZelDevice& device, uint32_t when)
{
    if (device.upcalls != nullptr && device.upcalls->psPoll != nullptr)
        device.upcalls->psPoll(device.glue, when);
}

void thresholds(ZelDevice& device)
{
    // The queue threshold follows whichever hardware queue best effort is mapped to, so the map
    // must be filled before a scheme's init runs.
    const int32_t queue = device.queues.acMap[acBestEffort];
    halBtCoexSetQcuThresh(device.hal, static_cast<uint32_t>(queue));
    halBtCoexSetBmissThresh(device.hal, bmissThreshold);
}

// Can be called repeatedly: the armed mark is cleared even when there is nothing to stop. In
// scheme 1 the callbacks also read this mark, so an expiry that arrives after the stop is ignored.
void timerStop(ZelDevice& device, zel_gen_timer* timer, uint32_t& armed)
{
    if (armed != 0 && timer != nullptr)
        zel_gen_timer_stop(&device, timer);
    armed = 0;
}

// Nulling the caller's pointer makes a second free do nothing. The timer has to be stopped first,
// since this doesn't look at the armed mark.
void timerFree(ZelDevice& device, zel_gen_timer*& timer)
{
    if (timer != nullptr)
        zel_gen_timer_free(&device, timer);
    timer = nullptr;
}

// --- Scheme 1: locked to the Bluetooth-active pulse --------------------------
// The device has no interrupt object of its own (the adapter is on USB), so the
// arm and the halt run directly: the pulse handling runs on the same thread.

void syncArm(ZelDevice& device)
{
    ZelBtCoexScheme& s = schemeOf(device);
    s.sync.flags &= static_cast<uint8_t>(~btsync::PulseHigh);
    s.sync.ticks = 0;
    s.sync.overflows = 0;
    // Waiting for low first means that a pulse already under way is normally not measured from its
    // middle: the pulse handler sees low, asks for high, and only then takes a start time.
    pinArm(device, pinLow);
    stateOf(device).pinArmed = 1;
}

void syncHalt(ZelDevice& device)
{
    ZelBtCoexState& state = stateOf(device);
    ZelBtCoexScheme& s = state.storage;
    if (state.pinArmed != 0) {
        pinArm(device, pinDisarm);
        state.pinArmed = 0;
    }
    timerStop(device, s.timer1, state.timer1Armed);
    timerStop(device, s.timer2, state.timer2Armed);
    s.sync.flags &= static_cast<uint8_t>(~btsync::Searching);
}

void syncResync(ZelDevice& device)
{
    ZelBtCoexState& state = stateOf(device);
    // Searching makes syncPriority refuse requests until a pulse has been accepted again. Timer 2
    // is left running, so a poll already announced still gets its end from syncWindow.
    state.storage.sync.flags |= btsync::Searching;
    timerStop(device, state.storage.timer1, state.timer1Armed);
    syncArm(device);
}

void syncTick(void* argument)
{
    ZelDevice& device = *static_cast<ZelDevice*>(argument);
    ZelBtCoexState& state = stateOf(device);
    ZelBtCoexScheme& s = state.storage;
    // An expiry delivered after the timer was stopped must not restart timer 2 or rearm the pin.
    if (state.timer1Armed == 0)
        return;
    const uint32_t now = tsf(device);
    if ((state.flags & btcoexflag::Request) == 0) {
        // The poll is placed pollLead before the next tick. With a period of 10000 us and a lead
        // of 1500, a tick at 50000 gives 58500. Timer 2 is periodic, but syncWindow stops it at
        // its first expiry, so it acts as a one-shot.
        s.sync.pollTime = now + state.pulse.period - state.pulse.pollLead;
        timerStop(device, s.timer2, state.timer2Armed);
        zel_gen_timer_start(&device, s.timer2, s.sync.pollTime, state.pulse.period);
        state.timer2Armed = 1;
        psPoll(device, s.sync.pollTime);
    } else if (++s.sync.requestHold >= requestHoldTicks) {
        zel_bt_coex_apply(&device);
        state.flags &= static_cast<uint16_t>(~btcoexflag::Request);
        s.sync.requestHold = 0;
    }
    ++s.sync.ticks;
    // The phase is measured afresh after 52 ticks, but a pending request postpones that. The pin
    // check below has no such exception: a tick falls just after a pulse should have started, so a
    // low pin means the phase is lost.
    if (s.sync.ticks >= resyncTicks && (state.flags & btcoexflag::Request) == 0)
        syncResync(device);
    else if (pinLevel(device) == 0)
        syncResync(device);
}

void syncOverflow(void* argument)
{
    ZelDevice& device = *static_cast<ZelDevice*>(argument);
    ZelBtCoexState& state = stateOf(device);
    if (state.timer1Armed == 0)
        return;
    // Overflows are counted apart from ticks; the tenth since the pin was last armed forces a new
    // search, unless a request is in force.
    if (++state.storage.sync.overflows >= resyncOverflows && (state.flags & btcoexflag::Request) == 0)
        syncResync(device);
}

// Ends the poll that syncTick announced: a time of 0 follows the earlier non-zero one. It is
// registered for both expiry and overflow, and the armed mark lets only the first of them through.
void syncWindow(void* argument)
{
    ZelDevice& device = *static_cast<ZelDevice*>(argument);
    ZelBtCoexState& state = stateOf(device);
    if (state.timer2Armed == 0)
        return;
    psPoll(device, 0);
    timerStop(device, state.storage.timer2, state.timer2Armed);
}

void syncPriority(ZelDevice& device)
{
    ZelBtCoexState& state = stateOf(device);
    // During a search timer 1 is stopped, so no tick could time the request out. It is therefore
    // dropped rather than queued.
    if ((state.storage.sync.flags & btsync::Searching) != 0) {
        state.flags &= static_cast<uint16_t>(~btcoexflag::Request);
        return;
    }
    setWeights(device, state.btWeight, weightWlanPriority);
    enable(device);
    state.flags |= btcoexflag::Request;
}

uint32_t syncInit(ZelDevice* device, ZelBtCoexState* state)
{
    // Only records the weights; unlike tdmInit, it doesn't apply them to the hardware.
    state->btWeight = weightBtDefault;
    state->wlanWeight = weightWlanDefault;
    thresholds(*device);
    return 0;
}

uint32_t syncStart(ZelDevice* device, ZelBtCoexState* state)
{
    // Across a device reset the scheme stops and starts without telling the upper layer, so the
    // power-state events are sent only when Reset is clear.
    if ((state->storage.sync.flags & btsync::Reset) == 0)
        powerState(*device, powerBtWindow);
    syncArm(*device);
    return 0;
}

uint32_t syncStop(ZelDevice* device, ZelBtCoexState* state)
{
    // During detach the pin and the timers are left for syncFree, which disarms and stops them
    // itself.
    if ((state->flags & btcoexflag::Detaching) != 0)
        return 0;
    if ((state->storage.sync.flags & btsync::Reset) == 0)
        powerState(*device, powerWlanWindow);
    syncHalt(*device);
    return 0;
}

uint32_t syncFree(ZelDevice* device, ZelBtCoexState* state)
{
    if (state->pinArmed != 0) {
        pinArm(*device, pinDisarm);
        state->pinArmed = 0;
    }
    timerStop(*device, state->storage.timer1, state->timer1Armed);
    timerFree(*device, state->storage.timer1);
    timerStop(*device, state->storage.timer2, state->timer2Armed);
    timerFree(*device, state->storage.timer2);
    return 0;
}

// --- Scheme 2: time division on host timers ---------------------------------

void tdmWlan(void* argument)
{
    ZelDevice& device = *static_cast<ZelDevice*>(argument);
    ZelBtCoexState& state = stateOf(device);
    ZelBtCoexScheme& s = state.storage;
    // The arbiter is set in WLAN's favour before the upcall announces the window; tdmBt does the
    // reverse and announces first. Without a stomp type the arbiter is simply switched off for the
    // window.
    if (s.tdm.stompType != 0)
        zel_bt_coex_stomp(&device, s.tdm.stompType);
    else
        halBtCoexDisable(device.hal);
    timerStop(device, s.timer2, state.timer2Armed);
    // Timer 2 first expires when the WLAN window ends. Its long repeat keeps it from firing again
    // before timer 1 comes round: a 30000 us window repeats only after 600000 us, well past a
    // 50000 us period.
    zel_gen_timer_start(&device, s.timer2, tsf(device) + s.tdm.wlanWindow, tdmBtWindowPeriods * s.tdm.wlanWindow);
    state.timer2Armed = 1;
    powerState(device, powerWlanWindow);
}

void tdmBt(void* argument)
{
    ZelDevice& device = *static_cast<ZelDevice*>(argument);
    ZelBtCoexState& state = stateOf(device);
    ZelBtCoexScheme& s = state.storage;
    powerState(device, powerBtWindow);
    // With Active clear, Bluetooth gets its weights at once. With it set, the first window end
    // only marks a request as pending and leaves the weights alone, until either request code 3 or
    // the next window end applies them.
    if ((s.tdm.flags & bttdm::Active) == 0) {
        zel_bt_coex_apply(&device);
        return;
    }
    if ((s.tdm.flags & bttdm::RequestPending) == 0) {
        s.tdm.flags |= bttdm::RequestPending;
        return;
    }
    // Reached when the mark from an earlier window end is still set. The count goes 0, 1, 2, 3
    // over such ends, and the fourth moves timer 1 to a new phase, two WLAN windows from now, with
    // the same period.
    if (s.tdm.rephase >= rephaseWindows) {
        s.tdm.rephase = 0;
        timerStop(device, s.timer1, state.timer1Armed);
        zel_gen_timer_start(&device, s.timer1, tsf(device) + 2 * s.tdm.wlanWindow, s.tdm.period);
        state.timer1Armed = 1;
    } else {
        ++s.tdm.rephase;
    }
    s.tdm.flags &= static_cast<uint8_t>(~bttdm::RequestPending);
    zel_bt_coex_apply(&device);
}

uint32_t tdmInit(ZelDevice* device, ZelBtCoexState* state)
{
    state->btWeight = weightBtDefault;
    state->wlanWeight = weightWlanDefault;
    // Active has to be set before start, because it selects the deferred handover in tdmBt.
    state->storage.tdm.flags |= bttdm::Active;
    zel_bt_coex_apply(device);
    thresholds(*device);
    return 0;
}

uint32_t tdmStart(ZelDevice* device, ZelBtCoexState* state)
{
    powerState(*device, powerBtWindow);
    ZelBtCoexScheme& s = state->storage;
    // The first WLAN window opens one whole period after the start; until then Bluetooth keeps the
    // medium.
    zel_gen_timer_start(device, s.timer1, tsf(*device) + s.tdm.period, s.tdm.period);
    state->timer1Armed = 1;
    return 0;
}

uint32_t tdmStop(ZelDevice* device, ZelBtCoexState* state)
{
    timerStop(*device, state->storage.timer1, state->timer1Armed);
    timerStop(*device, state->storage.timer2, state->timer2Armed);
    // The timers are stopped even during detach; only the upcall is left out.
    if ((state->flags & btcoexflag::Detaching) == 0)
        powerState(*device, powerWlanWindow);
    return 0;
}

uint32_t tdmFree(ZelDevice* device, ZelBtCoexState* state)
{
    timerStop(*device, state->storage.timer1, state->timer1Armed);
    timerStop(*device, state->storage.timer2, state->timer2Armed);
    timerFree(*device, state->storage.timer1);
    timerFree(*device, state->storage.timer2);
    return 0;
}

// --- Scheme 3: the target divides the time ----------------------------------

uint32_t targetInit(ZelDevice* device, ZelBtCoexState* state)
{
    state->btWeight = weightBtDefault;
    state->wlanWeight = weightWlanNone;
    thresholds(*device);
    return 0;
}

uint32_t targetStart(ZelDevice* device, ZelBtCoexState*)
{
    zel_bt_coex_apply(device);
    return 0;
}

// Serves as both stop and free, since this scheme owns no timers, and so may be sent twice.
uint32_t targetEnd(ZelDevice* device, ZelBtCoexState*)
{
    zel_wmi_bt_coex(device, 0, 0, targetStop);
    return 0;
}

// --- Creation ---------------------------------------------------------------

bool syncNew(ZelDevice& device, ZelBtCoexScheme& s)
{
    // The assignment clears the whole storage, timer pointers included, so an earlier scheme must
    // have been freed before this runs.
    s = {.init = syncInit, .start = syncStart, .stop = syncStop, .free = syncFree};
    s.timer1 = zel_gen_timer_alloc(&device, syncTick, syncOverflow, &device);
    if (s.timer1 == nullptr)
        return false;
    s.timer2 = zel_gen_timer_alloc(&device, syncWindow, syncWindow, &device);
    if (s.timer2 == nullptr) {
        // A scheme is never left with one timer: the first is given back when the second can't be
        // had.
        timerFree(device, s.timer1);
        return false;
    }
    return true;
}

bool tdmNew(ZelDevice& device, ZelBtCoexScheme& s, const ZelBtCoexProfile& profile)
{
    s = {.init = tdmInit, .start = tdmStart, .stop = tdmStop, .free = tdmFree};
    s.tdm.period = uint32_t{profile.period} * usPerMs;
    // WLAN gets what Bluetooth's duty leaves. A period of 50 ms at duty 40 gives 60 * 50 * 10 =
    // 30000 us. The duty must not exceed 100, as the subtraction is unsigned.
    s.tdm.wlanWindow = (percent - profile.duty) * uint32_t{profile.period} * (usPerMs / percent);
    s.tdm.stompType = profile.stompType;
    s.timer1 = zel_gen_timer_alloc(&device, tdmWlan, tdmWlan, &device);
    if (s.timer1 == nullptr)
        return false;
    s.timer2 = zel_gen_timer_alloc(&device, tdmBt, tdmBt, &device);
    if (s.timer2 == nullptr) {
        timerFree(device, s.timer1);
        return false;
    }
    return true;
}

} // namespace

void zel_bt_coex_stomp(ZelDevice* device, uint32_t type)
{
    ZelBtCoexState& state = stateOf(*device);
    switch (type) {
    case stompWlan:
        setWeights(*device, state.btWeight, weightWlanPriority);
        break;
    case stompConfigured:
        // The low half is the Bluetooth weight and the high half the WLAN weight: 0xa8a8ff55
        // splits into 0xff55 and 0xa8a8. Zero means that nothing is configured.
        if (state.configuredWeight != 0)
            setWeights(*device, state.configuredWeight & 0xffff, state.configuredWeight >> 16);
        else
            setWeights(*device, state.btWeight, weightWlanDefault);
        break;
    case stompBt:
        setWeights(*device, state.btWeight, weightWlanNone);
        break;
    // An unknown type leaves the weights as they are, yet the arbiter is still enabled below.
    default:
        break;
    }
    enable(*device);
}

uint32_t zel_bt_coex_scheme_install(ZelDevice* device, uint32_t scheme)
{
    ZelBtCoexState& state = stateOf(*device);
    ZelBtCoexScheme& s = state.storage;
    bool made = false;
    switch (scheme) {
    case btCoexSchemeSync:
        made = syncNew(*device, s);
        break;
    case btCoexSchemeTdm:
        made = tdmNew(*device, s, state.profile);
        break;
    case btCoexSchemeTarget:
        s = {.init = targetInit, .start = targetStart, .stop = targetEnd, .free = targetEnd};
        made = true;
        break;
    default:
        break;
    }
    // An unknown scheme number gives the same status as a failed timer allocation, and
    // state.scheme is not touched in either case.
    if (!made)
        return statusResources;
    state.timer1Armed = 0;
    state.timer2Armed = 0;
    state.scheme = &s;
    return 0;
}

void zel_bt_coex_scheme_request(ZelDevice* device, uint32_t code)
{
    ZelBtCoexState& state = stateOf(*device);
    switch (state.profile.scheme) {
    case btCoexSchemeSync:
        if (code == requestPriority) {
            syncPriority(*device);
        } else if (code == requestEnd || code == requestEndFailed) {
            zel_bt_coex_apply(device);
            state.flags &= static_cast<uint16_t>(~btcoexflag::Request);
        }
        break;
    case btCoexSchemeTdm: {
        uint8_t& flags = state.storage.tdm.flags;
        // This is the answer to the mark tdmBt set, and it completes the handover to Bluetooth. It
        // counts only while the mark is still there, so an answer that comes after tdmBt has moved
        // on changes nothing.
        if (code == requestClearPending && (flags & (bttdm::Active | bttdm::RequestPending)) ==
                                               (bttdm::Active | bttdm::RequestPending)) {
            flags &= static_cast<uint8_t>(~bttdm::RequestPending);
            zel_bt_coex_apply(device);
        }
        break;
    }
    default:
        break;
    }
}

void zel_bt_coex_sync_pulse(ZelDevice* device)
{
    ZelBtCoexState& state = stateOf(*device);
    ZelBtCoexScheme& s = state.storage;
    // An interrupt that comes while coexistence doesn't hold the pin just switches the pin's
    // interrupt off.
    if (state.pinArmed == 0) {
        pinArm(*device, pinDisarm);
        return;
    }
    if (state.profile.scheme != btCoexSchemeSync || state.scheme == nullptr)
        return;
    // Each step asks for the opposite level next: high records the start and waits for low, and
    // low without a recorded start waits for high.
    if (pinLevel(*device) == pinHigh) {
        s.sync.flags |= btsync::PulseHigh;
        s.sync.pulseStart = tsf(*device);
        pinArm(*device, pinLow);
        return;
    }
    if ((s.sync.flags & btsync::PulseHigh) == 0) {
        pinArm(*device, pinHigh);
        return;
    }
    s.sync.flags &= static_cast<uint8_t>(~btsync::PulseHigh);
    // Unsigned subtraction keeps the width right when the TSF low word wraps: a start at
    // 0xfffffff0 and an end at 0x100 give 0x110, or 272 us. Both limits are exclusive.
    const uint32_t width = tsf(*device) - s.sync.pulseStart;
    if (width > state.pulse.minPulse && width < state.pulse.maxPulse) {
        // Ticks are counted from the pulse's start, not from now, so the time spent measuring
        // doesn't shift them. With a start at 1000 and a period of 10000, the first tick is at
        // 11015, 15 us into the next expected pulse.
        zel_gen_timer_start(device, s.timer1, s.sync.pulseStart + state.pulse.period + firstTickOffset,
                            state.pulse.period);
        state.timer1Armed = 1;
        // From here timer 1 tracks the pulses and the pin interrupt stays off until syncResync or
        // a new start arms it. Clearing Searching lets priority requests through again.
        pinArm(*device, pinDisarm);
        state.pinArmed = 0;
        s.sync.flags &= static_cast<uint8_t>(~btsync::Searching);
    } else {
        pinArm(*device, pinHigh);
    }
}

} // namespace zel
