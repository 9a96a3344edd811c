/*
 * Arbitrates the antenna between WLAN and Bluetooth by choosing a coexistence profile and running
 * the scheme that carries it out. Events enter through zel_bt_coex_event, whose handlers update
 * the Bluetooth state, the WLAN state and the link flags in the device's one ZelBtCoexState. When
 * the agent flag is set, schemeUpdate turns those states into a table entry, tears down the
 * running scheme and installs, applies and starts the next one. Without the agent, connect runs
 * one fixed profile from the attach parameters. Attach must come first: it picks the mode, and in
 * modes other than three-wire the events do nothing and just a GPIO level is followed.
 */
#include "common/lmac/device/btcoex/btcoex.h"

#include <array>

#include "base/byte_reader.h"
#include "base/lock.h"
#include "common/lmac/device/beacon.h"
#include "common/lmac/device/btcoex/scheme.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/device/core/wmi_commands.h"
#include "common/lmac/device/pwrsave.h"
#include "common/lmac/device/os_shim.h"
#include "common/lmac/hal/hal.h"

namespace zel {
namespace {

constexpr uint8_t modeOff = 0;
constexpr uint8_t modeThreeWire = 4;

constexpr uint32_t bmissThreshold = 10;
constexpr uint16_t levelThresholdNone = 0xffff;
constexpr uint32_t tickMs = 1000;
// Counted down by periodTick, which runs every tickMs, so the value is in seconds.
constexpr uint8_t holdSeconds = 6;
// Seven links and the kind-1 bit give index 7 x 2 + 1 = 15, the last entry of dutyTable; a higher
// maximum needs a longer table.
constexpr uint16_t linkCountMax = 7;
// A link record with this handle carries the level flag and describes no link.
constexpr uint32_t linkHandleLevel = 0xffff;
constexpr uint32_t recordedLinkBoost = 20;
constexpr uint8_t dutyBoostedMax = 90;
// Beacons in a row that must lie beyond the threshold before the strong-signal state flips.
constexpr uint8_t strongSignalBeacons = 20;
constexpr uint16_t bandLowMhz = 2400;
constexpr uint16_t bandHighMhz = 2484;
constexpr uint32_t everyVap = 0xff;
constexpr uint32_t ptaDisableBit = 0x1;
constexpr unsigned ptaThresholdShift = 16;

constexpr uint32_t paramLevel = 0;
constexpr uint32_t paramStrongSignal = 1;

// The values of both enums are table coordinates (Bluetooth state x 4 + WLAN state), so
// renumbering them means rearranging stateTable.
enum : uint32_t { BtIdle = 0, BtLinks = 1, BtActivity = 2 };
enum : uint32_t { WlanIdle = 0, WlanConnected = 1, WlanScanning = 2, WlanAssociating = 3 };

namespace event {
constexpr uint32_t VapUp = 0, VapDown = 1, ResetStart = 2, ResetEnd = 3, Scan = 4, BeaconRssi = 5, FullSleep = 7,
                   Assoc = 8, AggrLimit = 9, ActivityA = 10, ActivityB = 11, Ignored12 = 12, Link = 13,
                   Ignored14 = 14, Level = 15;
}
constexpr uint32_t scanStart = 1, scanEnd = 2, scanChannelSet = 3;
constexpr uint32_t assocRequest = 0, assocSuccess = 1, assocFailure = 2;
constexpr uint32_t activityStarts = 0, activityEnds = 1;

constexpr size_t wordBytes = 4;
// Five little-endian words, in the order linkEvent reads them: kind, operation, one it skips,
// flag, handle.
constexpr size_t linkRecordBytes = 5 * wordBytes;
constexpr size_t levelRecordWords = 4;

constexpr ZelBtCoexProfile none{};
// The duty is Bluetooth's percentage of the period: aggrCap takes what is left as the WLAN window,
// so a duty of 60 leaves WLAN 16 of the 40 ms.
constexpr ZelBtCoexProfile targetProfile(uint8_t duty, uint32_t stomp, uint8_t limit)
{
    return {.scheme = btCoexSchemeTarget, .period = 40, .duty = duty, .zero = 0, .stompType = stomp,
            .aggrLimit = limit};
}

// By link count x 2 + the kind-1 bit, while both sides are connected.
constexpr std::array<ZelBtCoexProfile, 16> dutyTable{
    none,                      targetProfile(50, 2, 6), targetProfile(50, 2, 0), targetProfile(60, 2, 6),
    targetProfile(60, 2, 0),   targetProfile(70, 2, 6), targetProfile(70, 2, 0), targetProfile(80, 2, 6),
    targetProfile(80, 2, 0),   targetProfile(85, 2, 6), targetProfile(85, 2, 0), targetProfile(90, 2, 6),
    targetProfile(90, 2, 0),   targetProfile(95, 2, 6), targetProfile(95, 2, 0), targetProfile(98, 2, 6),
};

// By Bluetooth state x 4 + WLAN state.
constexpr std::array<ZelBtCoexProfile, 12> stateTable{
    none, targetProfile(40, 2, 0), none,                    none,
    none, none,                    targetProfile(60, 2, 0), targetProfile(40, 1, 0),
    none, targetProfile(60, 1, 0), targetProfile(60, 1, 0), targetProfile(50, 1, 0),
};

// The arbiter's configuration rows, by the board's module.
constexpr std::array<HalBtCoexConfig, 2> schemeTable{{
    {{0, 1, 1, 0, 0, 1, 0x1d05, 1}},
    {{0, 1, 1, 2, 1, 1, 0x0502, 1}},
}};

ZelBtCoexState& stateOf(ZelDevice& device) { return device.btCoex; }
bool agent(const ZelBtCoexState& state) { return (state.flags & btcoexflag::Agent) != 0; }
uint16_t linkCount(const ZelBtCoexState& state)
{
    return static_cast<uint16_t>((state.flags & btcoexflag::LinkCountMask) >> btcoexflag::LinkCountShift);
}
// Replaces the count field and keeps the other flags. The mask drops bits that do not fit, so
// callers check against 0 and linkCountMax first; otherwise a count would wrap.
void setLinkCount(ZelBtCoexState& state, uint16_t count)
{
    state.flags = static_cast<uint16_t>((state.flags & ~btcoexflag::LinkCountMask) |
                                        ((count << btcoexflag::LinkCountShift) & btcoexflag::LinkCountMask));
}
// Two links with the kind-1 bit give 2 x 2 + 1 = 5, the entry with duty 70 and aggregate limit 6.
unsigned dutyIndex(const ZelBtCoexState& state)
{
    return linkCount(state) * 2u + ((state.flags & btcoexflag::Kind1Link) != 0 ? 1u : 0u);
}

bool sameProfile(const ZelBtCoexProfile& a, const ZelBtCoexProfile& b)
{
    return a.scheme == b.scheme && a.period == b.period && a.duty == b.duty && a.stompType == b.stompType &&
           a.aggrLimit == b.aggrLimit;
}

// Level 0 or 1 is the pin level to interrupt on; pinDisarm turns the interrupt off.
void pinArm(ZelDevice& device, uint32_t level)
{
    halGpioSetIntr(device.hal, device.btCoex.info.btActivePin, level);
}
constexpr uint32_t pinDisarm = 2;

// Runs the hold down to 0 and stops there. The hold matters to zel_bt_coex_state_get alone, which
// reports Bluetooth as busy while it lasts.
uint32_t periodTick(void* argument)
{
    ZelBtCoexState& state = static_cast<ZelDevice*>(argument)->btCoex;
    if (state.hold > 0)
        --state.hold;
    return 0;
}

// Short windows shorten aggregates: at most two per millisecond of WLAN window.
void aggrCap(ZelBtCoexProfile& profile)
{
    // The WLAN share of one period in ms, rounded down. Duty 90 of 40 ms gives 10 x 40 / 100 = 4,
    // so an unlimited profile (limit 0) or one above 8 gets limit 8, while a limit of 6 stays.
    const uint32_t window = (100u - profile.duty) * profile.period / 100u;
    constexpr uint32_t shortWindowMs = 4;
    if (window <= shortWindowMs && (profile.aggrLimit == 0 || profile.aggrLimit > 2 * window))
        profile.aggrLimit = static_cast<uint8_t>(2 * window);
}

// Takes the running scheme down and leaves no profile behind. A second call returns at once
// because the profile is already empty, so callers need not know whether a scheme runs.
void hwUpdate(ZelDevice& device)
{
    ZelBtCoexState& state = stateOf(device);
    if (state.profile.scheme == btCoexSchemeNone)
        return;
    // The scheme stops while the arbiter is still enabled and its profile still set; its storage
    // is freed last, and the pointer is cleared so that resetEdge and zel_bt_coex_request see that
    // none is left.
    if (state.scheme != nullptr)
        state.scheme->stop(&device, &state);
    halBtCoexDisable(device.hal);
    state.profile = {};
    if (state.scheme != nullptr)
        state.scheme->free(&device, &state);
    state.scheme = nullptr;
}

// Installs the scheme named by the current profile, which must be set beforehand. On failure the
// profile is emptied, so that the state does not claim a scheme that is not there and a later
// update tries again.
bool install(ZelDevice& device)
{
    ZelBtCoexState& state = stateOf(device);
    if (zel_bt_coex_scheme_install(&device, state.profile.scheme) != 0) {
        state.profile = {};
        return false;
    }
    return true;
}

// Needs a successful install just before it, since the scheme pointer is used unchecked. The ASPM
// setting of 1 made here is taken back with 0 by schemeUpdate and disconnect when they tear the
// scheme down.
void schemeRun(ZelDevice& device)
{
    ZelBtCoexState& state = stateOf(device);
    zel_aspm_set(&device, 1);
    state.scheme->init(&device, &state);
    state.scheme->start(&device, &state);
}

// Picks the profile for the present states and switches to it. Force repeats the switch even if
// the profile is the same, which is needed after a channel change because the band check below may
// now come out differently.
void schemeUpdate(ZelDevice& device, bool force)
{
    ZelBtCoexState& state = stateOf(device);
    ZelBtCoexProfile next{};
    // A strong signal overrides the tables. Connected links use dutyTable, which is why stateTable
    // holds none at 1 x 4 + 1 = 5. Other pairs go by state: links while scanning give 1 x 4 + 2 =
    // 6, duty 60 with stomp type 2.
    if (state.rssiDisable != 0 && state.strongSignal != 0)
        next = none;
    else if (state.btState == BtLinks && state.wlanState == WlanConnected)
        next = dutyTable[dutyIndex(state)];
    else if (state.btState * 4 + state.wlanState < stateTable.size())
        next = stateTable[state.btState * 4 + state.wlanState];
    if (sameProfile(next, state.profile) && !force)
        return;
    // hwUpdate also empties state.profile, so the early returns further down leave coexistence off
    // and not half switched.
    if (state.profile.scheme != btCoexSchemeNone) {
        hwUpdate(device);
        zel_aspm_set(&device, 0);
    }
    // Follows whether Bluetooth is present at all and reprograms the beacon timers when that
    // changes. The flag is written first, so that zel_bt_coex_connected already gives the new
    // answer during the call. This happens in any band, as it precedes the frequency check.
    if (state.btState != BtIdle && state.connected == 0) {
        state.connected = 1;
        zel_beacon_config(&device, everyVap);
    } else if (state.btState == BtIdle && state.connected != 0) {
        state.connected = 0;
        zel_beacon_config(&device, everyVap);
    }
    state.frequency = device.radio.curchan.frequency;
    // Coexistence runs just from 2400 to 2484 MHz, both included. On another channel the old
    // scheme is already gone and nothing replaces it.
    if (next.scheme == btCoexSchemeNone || state.frequency < bandLowMhz || state.frequency > bandHighMhz)
        return;
    state.profile = next;
    // A recorded link gets 20 points more duty, held at 90: 60 becomes 80, and 80 becomes 90. The
    // change is made to the state's copy, as the tables are constant.
    if (state.recordedLink != 0 && state.profile.duty != 0)
        state.profile.duty = static_cast<uint8_t>(
            state.profile.duty + recordedLinkBoost > dutyBoostedMax ? dutyBoostedMax
                                                                    : state.profile.duty + recordedLinkBoost);
    // Must follow the boost, because the window depends on the final duty: 80 raised to 90 shrinks
    // the window from 8 ms to 4 ms and so brings in the cap.
    aggrCap(state.profile);
    if (!install(device))
        return;
    // Weights, arbiter and the firmware's duty and period are set before the scheme starts running
    // on them.
    zel_bt_coex_apply(&device);
    schemeRun(device);
}

// Brings coexistence up with the interface. A repeated call while already connected changes
// nothing, so a running scheme is not installed twice.
void connect(ZelDevice& device)
{
    ZelBtCoexState& state = stateOf(device);
    const ZelDevAttachParams& params = device.attach;
    if (state.wlanState == WlanConnected)
        return;
    state.wlanState = WlanConnected;
    state.frequency = device.radio.curchan.frequency;
    if (agent(state)) {
        schemeUpdate(device, false);
        return;
    }
    // With no agent to report links, Bluetooth counts as present with links from here on, and the
    // profile comes from the attach parameters instead of the tables.
    state.connected = 1;
    state.btState = BtLinks;
    state.profile = {.scheme = params.btScheme, .period = params.btPeriod, .duty = params.btDutyCycle, .zero = 0,
                     .stompType = params.btCoexStompType, .aggrLimit = params.btCoexAggrLimit};
    state.configuredWeight = params.btCoexWeight;
    aggrCap(state.profile);
    if (!install(device))
        return;
    halBtCoexSetWeights(device.hal, static_cast<uint16_t>(state.btWeight), state.wlanWeight);
    halBtCoexEnable(device.hal);
    zel_wmi_bt_coex(&device, state.info.dutyCycle, state.info.period, static_cast<uint8_t>(state.profile.stompType));
    schemeRun(device);
}

void disconnect(ZelDevice& device)
{
    ZelBtCoexState& state = stateOf(device);
    // Held to the end of the function, so the scheme's stop and free, and on the agent path the
    // whole of schemeUpdate, run under the power lock.
    const UsbLockGuard guard{device.power.lock, ZEL_HERE};
    if (state.wlanState == WlanIdle)
        return;
    state.wlanState = WlanIdle;
    if (agent(state)) {
        schemeUpdate(device, false);
        return;
    }
    hwUpdate(device);
    zel_aspm_set(&device, 0);
}

// Pauses the scheme around a chip reset without freeing it, so that its profile and storage
// survive. Nothing happens when no scheme is installed or Bluetooth is not marked connected.
void resetEdge(ZelDevice& device, bool starting)
{
    ZelBtCoexState& state = stateOf(device);
    if (state.scheme == nullptr || state.connected != 1)
        return;
    const bool sync = state.profile.scheme == btCoexSchemeSync;
    if (starting) {
        // The sync scheme's Reset flag is raised before stop and lowered after start, so both
        // calls see it and can tell a reset from a real stop or start. Its storage is touched
        // under that scheme alone.
        if (sync)
            state.storage.sync.flags |= btsync::Reset;
        state.scheme->stop(&device, &state);
    } else {
        state.scheme->start(&device, &state);
        if (sync)
            state.storage.sync.flags &= static_cast<uint8_t>(~btsync::Reset);
    }
}

// Follows a scan through three steps: start (phase 1), end (phase 2), and the first channel set
// after the end, which restores the earlier WLAN state. A channel set in phase 1 belongs to the
// scan itself and is ignored.
void scanEvent(ZelDevice& device, uint32_t value)
{
    ZelBtCoexState& state = stateOf(device);
    if (!agent(state))
        return;
    switch (value) {
    case scanStart: {
        const bool change = state.wlanState != WlanScanning;
        // Saved on the first start only. A second start would otherwise save WlanScanning, and the
        // state could never return to, say, WlanConnected.
        if (change)
            state.savedWlanState = state.wlanState;
        state.wlanState = WlanScanning;
        state.scanPhase = 1;
        if (change)
            schemeUpdate(device, false);
        break;
    }
    case scanEnd:
        if (state.scanPhase == 1)
            state.scanPhase = 2;
        break;
    case scanChannelSet:
        if (state.scanPhase == 2) {
            state.wlanState = state.savedWlanState;
            state.scanPhase = 0;
            // Forced, because the channel now set may lie in another band even if the profile is
            // unchanged.
            schemeUpdate(device, true);
        }
        break;
    default:
        break;
    }
}

// Success and failure count only while associating, so a late or stray result leaves the state
// alone, and the profile is looked at again only after a real change.
void assocEvent(ZelDevice& device, uint32_t value)
{
    ZelBtCoexState& state = stateOf(device);
    if (!agent(state))
        return;
    const uint32_t before = state.wlanState;
    if (value == assocRequest && state.wlanState != WlanAssociating)
        state.wlanState = WlanAssociating;
    else if (value == assocSuccess && state.wlanState == WlanAssociating)
        state.wlanState = WlanConnected;
    else if (value == assocFailure && state.wlanState == WlanAssociating)
        state.wlanState = WlanIdle;
    if (state.wlanState != before)
        schemeUpdate(device, false);
}

// Switches coexistence off while the access point is heard strongly and back on when it is not.
// With threshold 40, twenty beacons in a row at 40 or more set the strong state, and twenty in a
// row below 39 clear it.
void beaconRssi(ZelDevice& device, int8_t rssi)
{
    ZelBtCoexState& state = stateOf(device);
    if (state.rssiDisable == 0)
        return;
    const int32_t threshold = state.rssiThreshold;
    if (rssi >= threshold && state.strongSignal == 0) {
        if (++state.aboveCount >= strongSignalBeacons) {
            state.aboveCount = 0;
            state.strongSignal = 1;
            // The parameter is set before the scheme is taken down here, and in the other
            // direction cleared after schemeUpdate has chosen again.
            halBtCoexSetParameter(device.hal, paramStrongSignal, 1);
            schemeUpdate(device, false);
        }
    } else if (rssi < threshold - 1 && state.strongSignal != 0) {
        if (++state.belowCount >= strongSignalBeacons) {
            state.belowCount = 0;
            state.strongSignal = 0;
            schemeUpdate(device, false);
            halBtCoexSetParameter(device.hal, paramStrongSignal, 0);
        }
    } else {
        // A beacon that does not argue for a change restarts both counts, so the twenty must be
        // consecutive. In the strong state with threshold 40, a reading of 39 lands here and keeps
        // the state.
        state.aboveCount = 0;
        state.belowCount = 0;
    }
}

// Counts overlapping activities, so the state falls back when the last one ends. An end without a
// start is ignored and cannot take the count below 0.
void btActivity(ZelDevice& device, uint32_t value)
{
    ZelBtCoexState& state = stateOf(device);
    if (!agent(state) || value > activityEnds)
        return;
    if (value == activityStarts) {
        ++state.activity;
        state.hold = 0;
    } else if (state.activity != 0 && --state.activity == 0) {
        // The hold begins when the last activity ends; a new start cancels it.
        state.hold = holdSeconds;
    }
    const uint32_t before = state.btState;
    // Moves between idle and activity alone. BtLinks outranks both and is left as it is, while the
    // count goes on for linkEvent to use once the links are gone.
    if (state.btState == BtIdle && state.activity != 0)
        state.btState = BtActivity;
    else if (state.btState == BtActivity && state.activity == 0)
        state.btState = BtIdle;
    if (state.btState != before)
        schemeUpdate(device, false);
}

// Keeps the link count, the kind-1 bit and the recorded handle in step with the agent's add and
// remove records, then derives the Bluetooth state from them.
void linkEvent(ZelDevice& device, ByteReader record)
{
    ZelBtCoexState& state = stateOf(device);
    const uint32_t kind = record.le32();
    const uint32_t operation = record.le32();
    // Skips the unused third word; without this read, flag and handle would come from the wrong
    // places.
    record.le32();
    const uint32_t flag = record.le32();
    const uint32_t handle = record.le32();
    if (!agent(state) || !record.ok())
        return;
    if (handle == linkHandleLevel) {
        // The HAL's level parameter is reset when the flag goes from set to clear, not on a
        // repeated clear.
        if ((state.flags & btcoexflag::Level) != 0 && flag == 0)
            halBtCoexSetParameter(device.hal, paramLevel, 0);
        state.flags = static_cast<uint16_t>(flag != 0 ? state.flags | btcoexflag::Level
                                                      : state.flags & ~btcoexflag::Level);
        return;
    }
    const uint16_t count = linkCount(state);
    const bool kind1 = (state.flags & btcoexflag::Kind1Link) != 0;
    constexpr uint32_t opAdd = 0;
    if (operation == opAdd) {
        if (kind == 0) {
            if (count != linkCountMax)
                setLinkCount(state, count + 1);
            // Remembers the handle of a link added with flag 0; while it is remembered,
            // schemeUpdate raises the duty. Removing that same handle ends the raise.
            if (flag == 0)
                state.recordedLink = handle;
        } else if (!kind1) {
            // The kind-1 bit takes over one counted link: one link (index 2) becomes count 0 with
            // the bit (index 1). Removal gives the link back to the count. The test of the bit
            // keeps a duplicate add or remove from shifting the count twice.
            state.flags |= btcoexflag::Kind1Link;
            if (count != 0)
                setLinkCount(state, count - 1);
        }
    } else {
        if (kind == 0) {
            if (count != 0)
                setLinkCount(state, count - 1);
            if (state.recordedLink == handle)
                state.recordedLink = 0;
        } else if (kind1) {
            state.flags &= static_cast<uint16_t>(~btcoexflag::Kind1Link);
            if (count != linkCountMax)
                setLinkCount(state, count + 1);
        }
    }
    // Links outrank activity. When the last link goes, activity that is still counted decides
    // between BtActivity and BtIdle.
    if (dutyIndex(state) != 0)
        state.btState = BtLinks;
    else
        state.btState = state.activity != 0 ? BtActivity : BtIdle;
    schemeUpdate(device, false);
}

void levelEvent(ZelDevice& device, ByteReader record)
{
    ZelBtCoexState& state = stateOf(device);
    bool above = false;
    // The read stands left of the || so that all four words are consumed even after one has
    // reached the threshold; with the operands swapped, the check of the record would cover fewer
    // reads.
    for (size_t i = 0; i < levelRecordWords; ++i)
        above = ((record.le32() & 0xffff) >= state.levelThreshold) || above;
    if (!agent(state) || !record.ok())
        return;
    if (above) {
        state.flags |= btcoexflag::Level;
    } else if ((state.flags & btcoexflag::Level) != 0) {
        halBtCoexSetParameter(device.hal, paramLevel, 0);
        state.flags &= static_cast<uint16_t>(~btcoexflag::Level);
    }
}

// Scales the caller's value in sixteenths: 32 with limit 6 gives 32 x 6 / 16 = 12. A limit of 0
// means none and leaves the value as it is.
void aggrLimit(const ZelBtCoexState& state, uint32_t& value)
{
    if (state.profile.aggrLimit != 0 && value != 0)
        value = (value * state.profile.aggrLimit) >> 4;
}

template <typename T>
T* as(void* argument)
{
    return static_cast<T*>(argument);
}

} // namespace

uint32_t zel_bt_coex_attach(ZelDevice* device)
{
    ZelBtCoexState& state = stateOf(*device);
    const ZelDevAttachParams& params = device->attach;
    state = {};
    state.info = {.module = params.btModule, .mode = params.btCoexEnable, .btActivePin = params.btActiveGpioSelect,
                  .btPriorityPin = params.btPriorityGpioSelect, .wlanActivePin = params.wlanActiveGpioSelect,
                  .polarity = params.btActivePolarity, .singleAntenna = params.btSingleAnt,
                  .isolation = params.btWlanIsolation, .spare = 0, .dutyCycle = params.btDutyCycle,
                  .period = params.btPeriod};
    state.pulse = {.minPulse = 1010, .maxPulse = 1220, .period = 3750, .pollLead = 900};
    // Leaves BtCoexActive clear, which makes detach return at once.
    if (state.info.mode == modeOff)
        return 0;
    device->flags2.set(DevFlag2::BtCoexActive);
    state.bmissThreshold = bmissThreshold;
    halBtCoexSetInfo(device->hal, &state.info);
    // These modes have no scheme or profile; the arbiter is enabled once and the Bluetooth pin is
    // watched through zel_bt_coex_gpio_intr.
    if (state.info.mode != modeThreeWire) {
        halBtCoexEnable(device->hal);
        state.lastLevel = state.info.polarity;
        state.pinArmed = 1;
        pinArm(*device, state.info.polarity);
        return 0;
    }
    if ((params.btCoexAgent & 1) != 0)
        state.flags |= btcoexflag::Agent;
    // One parameter carries both settings: bit 0 turns the strong-signal rule on, and bits 16 to
    // 23 are its threshold. 0x00280001 gives on with threshold 40.
    state.rssiDisable = params.btCoexDisablePta & ptaDisableBit;
    state.rssiThreshold = static_cast<uint8_t>(params.btCoexDisablePta >> ptaThresholdShift);
    // Levels are compared as 16-bit values, so with this start value only 0xffff itself counts as
    // above.
    state.levelThreshold = levelThresholdNone;
    // A module without a row of its own gets the last one.
    const HalBtCoexConfig& row = schemeTable[params.btModule < schemeTable.size() ? params.btModule
                                                                                    : schemeTable.size() - 1];
    halBtCoexConfig(device->hal, &row);
    if (zel_timer_setup(*device->os, &state.tick, tickMs, periodTick, device))
        zel_timer_arm(state.tick);
    // The arbiter stays off until an event brings a profile; schemeUpdate or connect enables it
    // then.
    state.profile = {};
    halBtCoexDisable(device->hal);
    return 0;
}

void zel_bt_coex_detach(ZelDevice* device)
{
    if (device->flags2.none(DevFlag2::BtCoexActive))
        return;
    ZelBtCoexState& state = stateOf(*device);
    constexpr uint32_t debugDetach = 1u << 30;
    if ((device->config.debugMask & debugDetach) != 0)
        zel_dprintf("zel_bt_coex_detach\n");
    if (state.scheme != nullptr) {
        // Raised just for the teardown, during which zel_bt_coex_vap_up_suppressed answers true.
        state.flags |= btcoexflag::Detaching;
        hwUpdate(*device);
        state.flags &= static_cast<uint16_t>(~btcoexflag::Detaching);
    }
    // The timer exists only if three-wire attach ran and its setup succeeded.
    if (zel_timer_valid(state.tick))
        zel_timer_stop(state.tick, true);
    if (state.pinArmed != 0) {
        pinArm(*device, pinDisarm);
        state.pinArmed = 0;
    }
}

// Dispatches by code, which also fixes what the argument points to. Returns 0 when coexistence is
// off, the mode is not three-wire or a needed argument is null; otherwise 1, even for a code it
// does not know. AggrLimit changes the caller's value in place.
uint32_t zel_bt_coex_event(ZelDevice* device, uint32_t code, void* argument)
{
    ZelBtCoexState& state = stateOf(*device);
    if (device->attach.btCoexEnable == 0 || state.info.mode != modeThreeWire)
        return 0;
    switch (code) {
    case event::VapUp:
        connect(*device);
        break;
    case event::VapDown:
        disconnect(*device);
        break;
    case event::ResetStart:
    case event::ResetEnd:
        resetEdge(*device, code == event::ResetStart);
        break;
    case event::Scan:
        if (argument == nullptr)
            return 0;
        scanEvent(*device, *as<uint32_t>(argument));
        break;
    case event::BeaconRssi:
        if (argument == nullptr)
            return 0;
        beaconRssi(*device, *as<int8_t>(argument));
        break;
    case event::FullSleep:
        // The Bluetooth and WLAN states are kept, so a later schemeUpdate finds an empty profile
        // and can build the scheme again from them.
        hwUpdate(*device);
        break;
    case event::Assoc:
        if (argument == nullptr)
            return 0;
        assocEvent(*device, *as<uint32_t>(argument));
        break;
    case event::AggrLimit:
        if (argument == nullptr)
            return 0;
        aggrLimit(state, *as<uint32_t>(argument));
        break;
    // The agent's requests carry their records in the requests' own buffers.
    case event::ActivityA:
    case event::ActivityB:
        if (argument == nullptr)
            return 0;
        btActivity(*device, ByteReader{argument, wordBytes}.le32());
        break;
    case event::Link:
        if (argument == nullptr)
            return 0;
        linkEvent(*device, ByteReader{argument, linkRecordBytes});
        break;
    case event::Level:
        if (argument == nullptr)
            return 0;
        levelEvent(*device, ByteReader{argument, levelRecordWords * wordBytes});
        break;
    case event::Ignored12:
    case event::Ignored14:
        break;
    default:
        if (device->config.debugMask != 0)
            zel_dprintf("zel_bt_coex_event\n");
        break;
    }
    return 1;
}

void zel_bt_coex_apply(ZelDevice* device)
{
    ZelBtCoexState& state = stateOf(*device);
    halBtCoexSetWeights(device->hal, static_cast<uint16_t>(state.btWeight), state.wlanWeight);
    halBtCoexEnable(device->hal);
    // With the agent, the duty and period come from the chosen profile and must be copied before
    // the command below sends them. Without it, the values from attach stand.
    if (agent(state)) {
        state.info.period = state.profile.period;
        state.info.dutyCycle = state.profile.duty;
    }
    zel_wmi_bt_coex(device, state.info.dutyCycle, state.info.period, static_cast<uint8_t>(state.profile.stompType));
}

bool zel_bt_coex_uses_gpio_intr(const ZelDevice* device)
{
    return device->flags2.any(DevFlag2::BtCoexActive) && device->btCoex.pinArmed != 0;
}

void zel_bt_coex_gpio_intr(ZelDevice* device)
{
    ZelBtCoexState& state = stateOf(*device);
    if (state.info.mode == modeThreeWire) {
        zel_bt_coex_sync_pulse(device);
        return;
    }
    const auto level = static_cast<uint8_t>(halGpioGet(device->hal, state.info.btActivePin));
    if (level != state.lastLevel) {
        state.lastLevel = level;
        // Waits for the opposite level next: a reading of 1 arms for 0, and a reading of 0 arms
        // for 1.
        pinArm(*device, level == 0 ? 1 : 0);
    }
}

bool zel_bt_coex_vap_up_suppressed(const ZelDevice* device)
{
    return (device->btCoex.flags & btcoexflag::Detaching) != 0;
}

bool zel_bt_coex_connected(const ZelDevice* device) { return device->btCoex.connected != 0; }

// The 1 tells that a scheme was there to take the request, not how the request went.
uint32_t zel_bt_coex_request(ZelDevice* device, uint32_t code)
{
    if (device->btCoex.scheme == nullptr)
        return 0;
    zel_bt_coex_scheme_request(device, code);
    return 1;
}

uint32_t zel_bt_coex_state_get(ZelDevice* device, uint32_t which)
{
    const ZelBtCoexState& state = device->btCoex;
    constexpr uint32_t codeScheme = 0, codeBusy = 1, unknownCode = 0xffffffff;
    constexpr uint16_t linkBits = btcoexflag::LinkCountMask | btcoexflag::Kind1Link;
    switch (which) {
    case codeScheme:
        return state.profile.scheme;
    case codeBusy:
        // Busy covers running activity, counted links or the kind-1 bit, and the hold, so the
        // answer stays 1 for up to six ticks after the last activity ends.
        return device->flags2.any(DevFlag2::BtCoexActive) &&
                       (state.activity != 0 || state.hold != 0 || (state.flags & linkBits) != 0)
                   ? 1
                   : 0;
    default:
        return unknownCode;
    }
}

} // namespace zel
