#include "base/dot11.h"
#include "common/lmac/device/force_ppm.h"

#include <algorithm>

#include "base/byte_reader.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/device/core/hal_call.h"
#include "common/lmac/device/os_shim.h"
#include "common/lmac/hal/rx_desc.h"
#include "common/lmac/htc/osl/winxp/nbuf/osl_nbuf.h"

namespace zel {

namespace {


constexpr uint32_t holdMsDefault = 2'000;
constexpr uint32_t idleMsDefault = 20'000;
constexpr uint32_t searchWindowUs = 0x3000;
constexpr uint32_t tickMs = 1'000;

// The states, then the four notification events, as the diagnostic prints name them.
constexpr const char* stateNames[] = {"INIT", "ARMED",   "SEARCH",  "SCAN",    "IDLE",
                                      "NEXT", "DISABLE", "ENABLE",  "SUSPEND", "RESUME"};
constexpr uint32_t eventNameBase = 6;
constexpr uint32_t eventCount = 4;

// 802.11 frame control: the type bits of the first byte, and where the third
// address sits in the header.

constexpr uint32_t oneChain = 0xFF;
constexpr uint32_t twoChains = 0xFFFF;
constexpr uint32_t threeChains = 0xFFFFFF;

class PpmLockGuard {
public:
    PpmLockGuard(ZelForcePpm& block, const char* routine = __builtin_FUNCTION(), int line = __builtin_LINE())
        : guard_(block.lock, CallSite{routine, line})
    {
    }

private:
    UsbLockGuard guard_;
};

bool running(const ZelForcePpm& block)
{
    return block.enabled != 0 && block.stationEnabled != 0 && block.suspended == 0;
}

// The per-chain values compared under the receive chains in use: one chain, two, or
// all three; a mask without chain 0 never matches.
bool sameReading(const ZelDevice& device, uint32_t chains, uint32_t reading)
{
    const uint8_t rx = device.radio.rxChainMask;
    const uint8_t tx = device.radio.txChainMask;
    uint32_t mask = 0;
    switch (rx) {
    case 1: mask = oneChain; break;
    case 3:
    case 5: mask = (rx == 5 || tx == 5) ? threeChains : twoChains; break;
    case 7: mask = threeChains; break;
    default: return false;
    }
    return (chains & mask) == (reading & mask);
}

// Receive time stamps are compared in 32-bit wrap-around order: a stamp less than
// half the counter's range behind the reference is before it, even when it is the
// larger number (a stamp just before the wrap against a trigger just after it).
bool notBefore(uint32_t stamp, uint32_t reference) { return static_cast<int32_t>(stamp - reference) >= 0; }

struct FrameView {
    bool dataOrManagement;
    bool hasAddr3;
    uint8_t addr3[dot11::addressLength];
};

FrameView frameOf(const zel_buf* buffer)
{
    FrameView view{};
    const NBUF_DESC* frame = buffer != nullptr ? buffer->frame : nullptr;
    if (frame == nullptr || frame->data == nullptr)
        return view;
    ByteReader header(frame->data, osl_nbuf_len(frame));
    const uint8_t type = header.u8() & dot11::fc0TypeMask;
    view.dataOrManagement = header.ok() && (type == dot11::fc0TypeManagement || type == dot11::fc0TypeData);
    header.bytes(dot11::address3Offset - 1);
    const auto addr3 = header.bytes(dot11::addressLength);
    view.hasAddr3 = header.ok();
    if (view.hasAddr3)
        std::copy(addr3.begin(), addr3.end(), view.addr3);
    return view;
}

bool fromBss(const FrameView& frame, const uint8_t* bssid, uint32_t flag)
{
    return flag == 0 && frame.dataOrManagement && frame.hasAddr3 &&
           std::equal(frame.addr3, frame.addr3 + dot11::addressLength, bssid);
}

void rearm(ZelForcePpm& block)
{
    block.triggerTime = halPpmArmTrigger(block.hal);
    block.state = PpmState::Armed;
}

void force(ZelForcePpm& block)
{
    block.state = PpmState::Next;
    halPpmForce(block.hal);
}

const char* eventName(uint32_t event) { return event < eventCount ? stateNames[eventNameBase + event] : "?"; }

} // namespace

void zel_initialize_force_ppm_module(ZelForcePpm* block, ZelDevice* device, OS_DEV_INFO* os, HalState* hal,
                                     const ZelDevAttachParams* params)
{
    if (params->forcePpmConfigured == 0) {
        halPpmUnForce(hal);
        return;
    }
    if (!halHasCap(*device, HalCap::ForcePpm))
        return;
    block->lock.init();
    const PpmLockGuard locked{*block};
    block->params = params;
    block->device = device;
    block->hal = hal;
    block->holdMs = params->word != 0 ? params->word : holdMsDefault;
    block->idleMs = idleMsDefault;
    block->searchWindow = searchWindowUs;
    zel_timer_setup(*os, &block->timer, tickMs, zel_force_ppm_timertimeout, block);
    block->stationEnabled = 0;
    block->suspended = 0;
    std::fill(std::begin(block->bssid), std::end(block->bssid), uint8_t{0});
    zel_force_ppm_reset(block);
    block->enabled = 1;
}

void zel_force_ppm_reset(ZelForcePpm* block)
{
    block->holdLimit = block->holdMs / tickMs;
    block->idleLimit = block->idleMs / tickMs;
    block->holding = 0;
    block->holdTicks = 0;
    block->activity = 0;
    block->idleTicks = 0;
    block->triggerTime = 0;
    block->captureSeen = 0;
    block->reading = forcePpmNoReading;
    block->state = PpmState::Init;
    halPpmUnForce(block->hal);
}

void zel_halt_force_ppm_module(ZelForcePpm* block)
{
    // Only the tick stops: "enabled" says the module exists, and the next open arms
    // the timer again. The tick takes the block's lock, so the stop, which waits for
    // a running tick, is made without it.
    if (block->enabled != 0 && zel_timer_valid(block->timer) && zel_timer_running(block->timer))
        zel_timer_stop(block->timer, true);
}

void zel_force_ppm_timer_start(ZelForcePpm* block)
{
    if (block->enabled != 0 && zel_timer_valid(block->timer) && !zel_timer_running(block->timer))
        zel_timer_arm(block->timer);
}

void zel_force_ppm_notify(ZelForcePpm* block, uint32_t event, const uint8_t* bssid)
{
    if (block->enabled == 0)
        return;
    const PpmLockGuard locked{*block};
    zel_dprintf("force ppm: %s in %s\n", eventName(event), stateNames[static_cast<uint32_t>(block->state)]);
    switch (event) {
    case forcePpmDisable:
        block->stationEnabled = 0;
        block->suspended = 0;
        std::fill(std::begin(block->bssid), std::end(block->bssid), uint8_t{0});
        zel_force_ppm_reset(block);
        break;
    case forcePpmEnable:
        block->stationEnabled = 1;
        if (bssid != nullptr)
            std::copy(bssid, bssid + dot11::addressLength, block->bssid);
        break;
    case forcePpmSuspend:
        block->suspended = 1;
        zel_force_ppm_reset(block);
        break;
    case forcePpmResume:
        block->suspended = 0;
        break;
    default:
        break;
    }
}

void zel_force_ppm_notify_op(ZelDevice* device, uint32_t state, const uint8_t* bssid)
{
    zel_force_ppm_notify(&device->ppm, state, bssid);
}

uint32_t zel_force_ppm_logic(ZelForcePpm* block, zel_buf* buffer, uint32_t flag, const HalRxStatus* status)
{
    if (block->enabled == 0 || status == nullptr)
        return 0;
    const PpmLockGuard locked{*block};
    // Decided under the lock: a notification that switched the machine off while
    // this frame waited for it must not see a capture armed after its reset.
    if (!running(*block))
        return 0;
    HalState* hal = block->hal;
    block->activity = 1;
    const FrameView frame = frameOf(buffer);
    const uint32_t now = halGetTsf32(hal);
    const uint32_t stamp = status->timestamp;
    const uint32_t chains = static_cast<uint8_t>(status->rssiCtl[0]) |
                            (static_cast<uint32_t>(static_cast<uint8_t>(status->rssiCtl[1])) << 8) |
                            (static_cast<uint32_t>(static_cast<uint8_t>(status->rssiCtl[2])) << 16);
    // A subframe with more of its aggregate to come carries no reading of its own.
    const bool flagged = status->isAggregate != 0 && status->moreAggregate != 0;
    const ZelDevice& device = *block->device;

    switch (block->state) {
    case PpmState::Init:
        rearm(*block);
        break;
    case PpmState::Armed:
        if (halPpmGetTrigger(hal) == 0)
            break;
        block->captureSeen = now;
        block->reading = halGetPpmReading(hal);
        if (sameReading(device, chains, block->reading) && notBefore(stamp, block->triggerTime) && !flagged) {
            if (fromBss(frame, block->bssid, flag))
                force(*block);
            else
                rearm(*block);
        } else {
            block->state = PpmState::Search;
        }
        break;
    case PpmState::Search:
        if (sameReading(device, chains, block->reading) && notBefore(stamp, block->triggerTime) && !flagged) {
            if (fromBss(frame, device.radio.bssid, flag))
                force(*block);
            else
                rearm(*block);
        } else if (notBefore(stamp, block->captureSeen + block->searchWindow) && !flagged) {
            rearm(*block);
        }
        break;
    case PpmState::Idle:
        if (block->holding == 0)
            rearm(*block);
        break;
    case PpmState::Next:
        block->state = PpmState::Idle;
        block->holding = 1;
        break;
    default:
        zel_force_ppm_reset(block);
        break;
    }
    return 0;
}

uint32_t zel_force_ppm_timertimeout(void* argument)
{
    auto& block = *static_cast<ZelForcePpm*>(argument);
    const PpmLockGuard locked{block};
    if (!running(block))
        return 0;
    if (block.holding != 0 && ++block.holdTicks >= block.holdLimit) {
        block.holding = 0;
        block.holdTicks = 0;
    }
    if (block.activity != 0) {
        block.activity = 0;
        block.idleTicks = 0;
    } else if (++block.idleTicks >= block.idleLimit) {
        block.idleTicks = 0;
        zel_force_ppm_reset(&block);
    }
    return 0;
}

} // namespace zel
