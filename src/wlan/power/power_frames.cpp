// The power-save frames the station exchanges with its access point (Null data
// announcing the power-management bit, PS-Poll fetching buffered frames), the
// gates every management and data frame passes on its way down, and what
// completions, received frames and TIM elements change of the power-save state.
//
// At most one power-save frame is in flight: it waits in heldPsFrame until its
// completion. The power lock (usbLock) orders the state changes; the power-save
// frame lock (psUsbLock) guards heldPsFrame and pendingSleepSend and is taken
// after the power lock.

#include <cstring>

#include "base/dot11.h"
#include "base/rules.h"
#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "ndis/indication.h"
#include "ndis/os/buffer_pool.h"
#include "usb/driver_threads.h"
#include "wlan/channel/channel_change.h"
#include "wlan/data/nbuf_queue.h"
#include "wlan/data/tx_data.h"
#include "wlan/data/tx_frame.h"
#include "wlan/data/tx_queue.h"
#include "wlan/node/sib.h"
#include "wlan/power/power.h"
#include "wlan/rates/bss_context.h"
#include "wlan/scan/bss_descr.h"

namespace zel {

namespace {

using Value = PowerSourceValue;

// Marks of the power code's own frames, in the frame's second flag word.
namespace psframe {
inline constexpr uint32_t Own = 1u << 24;
inline constexpr uint32_t Null = 1u << 25;
inline constexpr uint32_t PsPoll = 1u << 26;
} // namespace psframe

constexpr uint32_t nullFrameLength = 24;
constexpr uint32_t qosNullFrameLength = 28;
constexpr uint32_t psPollLength = 16;
constexpr uint8_t psPollFc0 = 0xA4;
constexpr uint16_t aidBits = 0xC000;  // bits 14 and 15 of an association id in a PS-Poll

constexpr uint32_t nullTimeoutMs = 1'000;
constexpr uint32_t coexNullTimeoutMs = 100;
constexpr uint32_t psPollTimeoutMs = 1'001;
constexpr uint32_t coexPsPollTimeoutMs = 100;

// Coexistence states of devBtCoexActive and the requests of devBtCoexRequest.
constexpr uint32_t coexPsPoll = 1;
constexpr uint32_t coexNull = 2;
constexpr uint32_t coexNullAlt = 3;
constexpr uint32_t coexReqPsPollDone = 0;
constexpr uint32_t coexReqPsPollNotice = 1;
constexpr uint32_t coexReqPsPollFailed = 2;
constexpr uint32_t coexReqNullSleep = 3;
constexpr uint32_t coexReqNullAwake = 4;
// btCoexFakeSleep's value once its Null frame timed out.
constexpr uint32_t coexFakeSleepGivenUp = 2;

constexpr uint32_t deviceAwake = 0;
constexpr uint8_t uapsdBit = 0x80;  // of the WMM QoS-info byte

// Takes a lock unless the caller holds it already: the senders are reached both
// from paths that hold the power lock and from paths that do not.
class LockUnlessHeld {
public:
    LockUnlessHeld(UsbLock& lock, CallSite site, bool wanted = true)
        : lock_(lock), taken_(wanted && !lock.heldByCaller())
    {
        if (taken_)
            lock_.acquire(site);
    }
    LockUnlessHeld(const LockUnlessHeld&) = delete;
    LockUnlessHeld& operator=(const LockUnlessHeld&) = delete;
    ~LockUnlessHeld() { give(); }
    void give()
    {
        if (taken_) {
            taken_ = false;
            lock_.release();
        }
    }

private:
    UsbLock& lock_;
    bool taken_;
};

uint32_t& sourceWord(WLAN_DEV_INFO& adapter, PowerSource s)
{
    return adapter.powerPresets.values[static_cast<uint32_t>(s) - 1];
}
Value sourceValue(WLAN_DEV_INFO& adapter, PowerSource s) { return static_cast<Value>(sourceWord(adapter, s)); }
bool hibernated(WLAN_DEV_INFO& adapter) { return sourceValue(adapter, PowerSource::Hibernate) == Value::ENABLED; }
bool fakeSleepOff(WLAN_DEV_INFO& adapter) { return sourceValue(adapter, PowerSource::FakeSleep) == Value::DISABLE; }

uint32_t upTimeMs()
{
    ULONG now = 0;
    NdisGetSystemUpTime(&now);
    return now;
}

uint32_t coexState(WLAN_DEV_INFO& adapter) { return devBtCoexActive(adapter.glue); }

void putLe16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

const uint8_t* bssid(const WLAN_DEV_INFO& adapter)
{
    static constexpr uint8_t none[dot11::addressLength] = {};
    return adapter.vportBaseBss != nullptr ? adapter.vportBaseBss->bssid : none;
}

bool infrastructure(const WLAN_DEV_INFO& adapter)
{
    return adapter.activeConfig.bssType == static_cast<uint32_t>(BssType::Infrastructure);
}

// Calls and clears the completion a powerSet left pending; it runs once.
void completePending(WLAN_DEV_INFO& adapter, Status status)
{
    POWER_INFO& power = adapter.power;
    const PowerChangeDone done = power.pendingCompletion;
    power.pendingCompletion = nullptr;
    if (done != nullptr)
        done(adapter, status, powerIsAwake(adapter) ? 1 : 0);
}

bool anyAcQueueBusy(WLAN_DEV_INFO& adapter)
{
    for (uint32_t ac = 0; ac < acCount; ++ac)
        if (devHwqDepth(adapter.glue, ac) != 0)
            return true;
    return false;
}

// Hands a power-save or management frame to the transmit path on the queue its
// receiver takes: 0 or the transmit path's result, the frame its own either way.
int powerTxSubmit(WLAN_DEV_INFO& adapter, NBUF_DESC* frame)
{
    SIB* node = nullptr;
    if (frame->data != nullptr && nbuf::segLen(*frame) >= dot11::address1Offset + dot11::addressLength)
        node = wlanSibFind(adapter, frame->data + dot11::address1Offset);
    frame->destNode = node;
    BSS_CONTEXT* const bss = adapter.vportBaseBss;
    frame->bssContext = bss;
    TX_QUEUE* queue = nullptr;
    if (bss != nullptr) {
        BSS_TX_QUEUES& q = bss->txQueues;
        if (!adapter.activeConfig.WmmEnabled)
            queue = &q.legacy;
        else if (node != nullptr && !node->qosNode)
            queue = &q.ac[static_cast<uint32_t>(AccessCategory::Be)];
        else
            queue = &q.ac[static_cast<uint32_t>(AccessCategory::Vo)];
    }
    return wlanTxPrepare(adapter, queue, frame);
}

Status fromInt(int result) { return result == 0 ? Status::Done : static_cast<Status>(result); }

// Under the power-save frame lock. Frees a Null frame that still waits for the
// hardware queues.
void dropWaitingNull(WLAN_DEV_INFO& adapter)
{
    POWER_INFO& power = adapter.power;
    power.pendingSleepSend = 0;
    if (power.heldPsFrame != nullptr) {
        osNbufChainFree(adapter, power.heldPsFrame);
        power.heldPsFrame = nullptr;
    }
}

// Under the power-save frame lock. Hands the held frame down.
Status sendHeld(WLAN_DEV_INFO& adapter)
{
    POWER_INFO& power = adapter.power;
    NBUF_DESC* const frame = power.heldPsFrame;
    if (powerTxSubmit(adapter, frame) == 0) {
        power.psFrameTime = upTimeMs();
        return Status::Pending;
    }
    power.heldPsFrame = nullptr;
    return Status::SendFailed;
}

} // namespace

void buildDataFrameHeader(WLAN_DEV_INFO& adapter, uint8_t* header, const uint8_t* address, uint8_t subtype)
{
    header[0] = dot11::frameControl0(dot11::FrameType::Data, subtype);
    header[1] = 0;
    const uint8_t* first = address;
    const uint8_t* third = bssid(adapter);
    if (infrastructure(adapter)) {
        header[1] = dot11::fc1ToDs;
        first = bssid(adapter);
        third = address;
    }
    std::memcpy(header + dot11::address1Offset, first, dot11::addressLength);
    std::memcpy(header + dot11::address2Offset, adapter.activeConfig.macAddr, dot11::addressLength);
    std::memcpy(header + dot11::address3Offset, third, dot11::addressLength);
    header[dot11::sequenceControlOffset] &= static_cast<uint8_t>(~dot11::sequenceFragmentMask);
}

Status powerSendNullData(WLAN_DEV_INFO& adapter, uint32_t pmBit, uint32_t qos)
{
    POWER_INFO& power = adapter.power;
    LockUnlessHeld frames{adapter.psUsbLock, ZEL_HERE};
    // A second frame would overwrite the one in flight and lose its completion.
    if (power.heldPsFrame != nullptr)
        return Status::FrameHeld;
    const uint32_t length = qos ? qosNullFrameLength : nullFrameLength;
    NBUF_DESC* frame = nullptr;
    if (osNbufAlloc(adapter, length, frame) != 0 || frame == nullptr)
        return Status::NoBuffer;
    std::memset(frame->data, 0, length);
    const auto subtype = qos ? dot11::DataSubtype::QosNull : dot11::DataSubtype::Null;
    buildDataFrameHeader(adapter, frame->data, bssid(adapter), static_cast<uint8_t>(subtype));
    if (pmBit)
        frame->data[1] |= dot11::fc1PowerManagement;
    frame->pathFlags2 |= psframe::Own | psframe::Null;
    if (qos) {
        // The QoS header's pad is not part of the frame; it goes before the air.
        frame->pathFlags |= txflag::QosData;
        frame->totalLen = qosNullFrameLength - dot11::qosControlLength;
    }
    power.heldPsFrame = frame;

    devPowerStateSet(adapter.glue, deviceAwake);
    const bool entering = pmBit != 0;
    if ((entering && adapter.activeConfig.WmmEnabled) || (!entering && coexState(adapter) == coexNull)) {
        if (anyAcQueueBusy(adapter)) {
            power.pendingSleepSend = 1;
            power.psFrameTime = upTimeMs();
            return Status::Pending;
        }
    }
    KeClearEvent(&adapter.pOsDevInfo->targetReadyEvent);
    return sendHeld(adapter);
}

Status powerSendPsPoll(WLAN_DEV_INFO& adapter)
{
    POWER_INFO& power = adapter.power;
    LockUnlessHeld frames{adapter.psUsbLock, ZEL_HERE};
    if (power.heldPsFrame != nullptr)
        return Status::FrameHeld;
    NBUF_DESC* frame = nullptr;
    if (osNbufAlloc(adapter, psPollLength, frame) != 0 || frame == nullptr)
        return Status::NoBuffer;
    uint8_t* const p = frame->data;
    std::memset(p, 0, psPollLength);
    p[0] = psPollFc0;
    p[1] = dot11::fc1PowerManagement;
    const uint32_t aid = adapter.pOwnSib != nullptr ? adapter.pOwnSib->aid : 0;
    putLe16(p + dot11::durationOffset, static_cast<uint16_t>(aid | aidBits));
    std::memcpy(p + dot11::address1Offset, bssid(adapter), dot11::addressLength);
    std::memcpy(p + dot11::address2Offset, adapter.activeConfig.macAddr, dot11::addressLength);
    frame->pathFlags2 |= psframe::Own | psframe::PsPoll;
    power.heldPsFrame = frame;
    return sendHeld(adapter);
}

Status powerSendMgtFrame(WLAN_DEV_INFO& adapter, uint32_t pmBit)
{
    POWER_INFO& power = adapter.power;
    {
        LockUnlessHeld frames{adapter.psUsbLock, ZEL_HERE};
        if (power.pendingSleepSend)
            dropWaitingNull(adapter);
        if (power.heldPsFrame != nullptr)
            return Status::FrameHeld;
    }
    if ((pmBit != 0) != (power.psWithAp != 0))
        return powerSendNullData(adapter, pmBit, adapter.pOwnSib != nullptr ? adapter.pOwnSib->qosNode : 0);
    if (pmBit == 0)
        devPowerStateSet(adapter.glue, deviceAwake);
    completePending(adapter, Status::Done);
    return Status::Done;
}

Status powerCancelFakeSleep(WLAN_DEV_INFO& adapter)
{
    POWER_INFO& power = adapter.power;
    if (power.psState != PsState::PENDING_BLOCKING_SLEEP)
        return Status::SendFailed;
    Status result = Status::SendFailed;
    bool waiting = false;
    {
        LockUnlessHeld frames{adapter.psUsbLock, ZEL_HERE};
        if (power.pendingSleepSend) {
            dropWaitingNull(adapter);
            waiting = true;
        } else if (power.heldPsFrame != nullptr) {
            // The Null frame in flight completes on its own; its completion must
            // not finish the request this cancel replaces.
            power.heldPsFrame->pathFlags2 &= ~psframe::Own;
            power.heldPsFrame = nullptr;
        }
    }
    power.pendingCompletion = nullptr;
    if (!waiting)
        result = powerSendNullData(adapter, 0, adapter.pOwnSib != nullptr ? adapter.pOwnSib->qosNode : 0);
    return result;
}

Status powerFrameTransmit(WLAN_DEV_INFO& adapter, NBUF_DESC* frame)
{
    assertPassiveLevel(ZEL_HERE);
    POWER_INFO& power = adapter.power;
    if (frame == nullptr)
        return Status::Unusable;
    if (power.powerMode == PowerMode::D1 &&
        (power.psState == PsState::PENDING_SLEEP || power.psState == PsState::SLEEP) &&
        devPowerStateSet(adapter.glue, deviceAwake) != 0) {
        osNbufChainFree(adapter, frame);
        return Status::SendFailed;
    }
    LockUnlessHeld lock{adapter.usbLock, ZEL_HERE, !hibernated(adapter)};
    power.inactivityLeft = power.inactivityReload;
    return fromInt(powerTxSubmit(adapter, frame));
}

Status powerSendRequest(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    POWER_INFO& power = adapter.power;
    power.inactivityLeft = power.inactivityReload;
    if (sourceValue(adapter, PowerSource::FakeSleep) == Value::ENABLE)
        return Status::QueueFull;
    LockUnlessHeld lock{adapter.usbLock, ZEL_HERE};
    const auto nullCheck = [&] {
        LockUnlessHeld frames{adapter.psUsbLock, ZEL_HERE};
        powerNullTimeoutCheck(adapter);
        return Status::QueueFull;
    };
    switch (power.powerMode) {
    case PowerMode::D0:
        switch (power.psState) {
        case PsState::PENDING_SLEEP:
        case PsState::SLEEP: power.psState = PsState::AWAKE; return Status::Done;
        case PsState::PENDING_BLOCKING_SLEEP: return nullCheck();
        case PsState::BLOCKING_SLEEP: return Status::QueueFull;
        default: return Status::Done;
        }
    case PowerMode::D1:
        switch (power.psState) {
        case PsState::PENDING_SLEEP: power.psState = PsState::AWAKE; return Status::Done;
        case PsState::SLEEP:
            if (devPowerStateSet(adapter.glue, deviceAwake) != 0)
                return Status::QueueFull;
            power.psState = PsState::AWAKE;
            return Status::Done;
        case PsState::PENDING_BLOCKING_SLEEP: return nullCheck();
        case PsState::BLOCKING_SLEEP: return Status::QueueFull;
        default: return Status::Done;
        }
    case PowerMode::D2:
    case PowerMode::D3: return Status::QueueFull;
    }
    return Status::Done;
}

bool powerTxIndication(WLAN_DEV_INFO& adapter, uint32_t acknowledged, NBUF_DESC* frame)
{
    if (frame == nullptr || (frame->pathFlags2 & psframe::Own) == 0)
        return false;
    POWER_INFO& power = adapter.power;
    const bool isNull = (frame->pathFlags2 & psframe::Null) != 0;
    const bool isPsPoll = (frame->pathFlags2 & psframe::PsPoll) != 0;
    const bool acked = acknowledged != 0;
    const uint32_t coex = coexState(adapter);
    if (coex != 0) {
        if (isPsPoll && coex == coexPsPoll) {
            if (acked) {
                devBtCoexRequest(adapter.glue, coexReqPsPollDone);
            } else {
                if (adapter.devState.psPoll.coexNotice)
                    devBtCoexRequest(adapter.glue, coexReqPsPollFailed);
                adapter.devState.psPoll.failed = 1;
            }
        }
    }
    const uint8_t pm = frame->data != nullptr && (frame->data[1] & dot11::fc1PowerManagement) != 0 ? 1 : 0;
    if (isNull && acked && coex != 0 && (coex == coexNull || coex == coexNullAlt))
        devBtCoexRequest(adapter.glue, pm ? coexReqNullSleep : coexReqNullAwake);

    // Only the frame still held announces a change: one given up on by a time-out
    // or a reset no longer decides anything.
    bool current = false;
    {
        LockUnlessHeld frames{adapter.psUsbLock, ZEL_HERE};
        current = power.heldPsFrame == frame;
    }
    if (isNull && current && pm != power.psWithAp) {
        if (pm)
            usbWaitReadyEvent(adapter);
        LockUnlessHeld lock{adapter.usbLock, ZEL_HERE, !hibernated(adapter)};
        Status status = Status::Done;
        power.psWithAp = acked ? pm : static_cast<uint8_t>(!pm);
        const bool coexFake = coex == coexPsPoll || coex == coexNull;
        uint32_t& btFake = sourceWord(adapter, PowerSource::BtCoexFakeSleep);
        bool awake = false;
        if (pm) {
            if (power.psState == PsState::PENDING_BLOCKING_SLEEP) {
                if (!coexFake) {
                    power.psState = PsState::BLOCKING_SLEEP;
                } else {
                    power.psState = acked ? PsState::WAKE_UP : PsState::AWAKE;
                    btFake = static_cast<uint32_t>(acked ? Value::ENABLE : Value::DISABLE);
                }
            } else if (!acked) {
                status = Status::NotAcked;
                awake = true;
            } else if (power.psState == PsState::PENDING_SLEEP) {
                power.psState = PsState::SLEEP;
            }
        } else if (coexFake && power.psState == PsState::PENDING_BLOCKING_SLEEP) {
            power.psState = acked ? PsState::AWAKE : PsState::WAKE_UP;
            btFake = static_cast<uint32_t>(acked ? Value::DISABLE : Value::ENABLE);
        } else {
            awake = true;
        }
        if (awake)
            power.psState = PsState::AWAKE;
        lock.give();
        osIndicateSendResourcesAvailable(adapter);
        completePending(adapter, status);
    }
    {
        LockUnlessHeld frames{adapter.psUsbLock, ZEL_HERE};
        if (power.heldPsFrame == frame)
            power.heldPsFrame = nullptr;
    }
    return true;
}

void powerCheckPendingSleepSend(WLAN_DEV_INFO& adapter)
{
    POWER_INFO& power = adapter.power;
    if (!power.pendingSleepSend)
        return;
    LockUnlessHeld frames{adapter.psUsbLock, ZEL_HERE};
    if (power.heldPsFrame == nullptr) {
        power.pendingSleepSend = 0;
        return;
    }
    if (anyAcQueueBusy(adapter))
        return;
    sendHeld(adapter);
    power.pendingSleepSend = 0;
}

bool powerNullTimeoutCheck(WLAN_DEV_INFO& adapter)
{
    assertHeld(adapter.psUsbLock, ZEL_HERE);
    POWER_INFO& power = adapter.power;
    const NBUF_DESC* held = power.heldPsFrame;
    if (held == nullptr || (held->pathFlags2 & psframe::Null) == 0)
        return false;
    if ((power.psState != PsState::PENDING_BLOCKING_SLEEP && power.psState != PsState::WAKE_UP) ||
        !fakeSleepOff(adapter))
        return true;
    const uint32_t age = upTimeMs() - power.psFrameTime;
    if (coexState(adapter) != coexNull) {
        if (age > nullTimeoutMs) {
            power.psState = PsState::AWAKE;
            power.psWithAp = 0;
        }
    } else if (age > coexNullTimeoutMs) {
        // The frame may still complete; its completion finds it no longer held.
        power.heldPsFrame->pathFlags2 &= ~psframe::Own;
        power.heldPsFrame = nullptr;
        sourceWord(adapter, PowerSource::BtCoexFakeSleep) = coexFakeSleepGivenUp;
        power.psState = PsState::AWAKE;
        power.psWithAp = 0;
    }
    return true;
}

bool powerTransmitHangCheck(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    POWER_INFO& power = adapter.power;
    LockUnlessHeld lock{adapter.usbLock, ZEL_HERE};
    LockUnlessHeld frames{adapter.psUsbLock, ZEL_HERE};
    NBUF_DESC* const held = power.heldPsFrame;
    if (held == nullptr)
        return false;
    if (held->pathFlags2 & psframe::Null)
        return powerNullTimeoutCheck(adapter);
    if ((held->pathFlags2 & psframe::PsPoll) == 0)
        return false;
    const uint32_t age = upTimeMs() - power.psFrameTime;
    if (age >= psPollTimeoutMs) {
        power.psWithAp = 0;
        power.psState = PsState::AWAKE;
    } else if (age > coexPsPollTimeoutMs && coexState(adapter) == coexPsPoll) {
        if (adapter.devState.psPoll.coexNotice)
            devBtCoexRequest(adapter.glue, coexReqPsPollFailed);
        held->pathFlags2 &= ~psframe::Own;
        power.heldPsFrame = nullptr;
        frames.give();
        lock.give();
        wlanChipReset(adapter, 0, 0);
    }
    return true;
}

void powerReceiveIndication(WLAN_DEV_INFO& adapter, uint32_t moreData)
{
    if (sourceValue(adapter, PowerSource::Hibernate) == Value::ENABLED)
        return;
    POWER_INFO& power = adapter.power;
    LockUnlessHeld lock{adapter.usbLock, ZEL_HERE};
    power.inactivityLeft = power.inactivityReload;
    if (power.powerMode != PowerMode::D0 && power.powerMode != PowerMode::D1)
        return;
    if (coexState(adapter) != coexPsPoll) {
        if (power.psState == PsState::AWAKE) {
            if (moreData && power.psWithAp)
                powerSendMgtFrame(adapter, 0);
        } else if (power.powerMode == PowerMode::D1) {
            if (power.psState == PsState::SLEEP) {
                devPowerStateSet(adapter.glue, deviceAwake);
                power.psState = PsState::AWAKE;
            } else if (power.psState == PsState::PENDING_SLEEP) {
                power.psState = PsState::AWAKE;
            }
        }
        return;
    }
    PsPollPacing& pacing = adapter.devState.psPoll;
    if (pacing.coexNotice)
        devBtCoexRequest(adapter.glue, coexReqPsPollNotice);
    if (!moreData)
        return;
    uint64_t tsf = 0;
    devGetTsf64(adapter.glue, &tsf);
    if (static_cast<uint32_t>(tsf) <= pacing.tsfLimit) {
        ++pacing.sent;
        powerSendPsPoll(adapter);
    } else {
        pacing.failed = 1;
    }
}

void powerTimIndication(WLAN_DEV_INFO& adapter, uint32_t ownBit, uint32_t group)
{
    assertPassiveLevel(ZEL_HERE);
    POWER_INFO& power = adapter.power;
    power.mcastPending = group ? 1 : 0;
    if (!ownBit)
        return;
    LockUnlessHeld lock{adapter.usbLock, ZEL_HERE};
    if (power.psState == PsState::SLEEP) {
        devPowerStateSet(adapter.glue, deviceAwake);
        power.psState = PsState::AWAKE;
    }
    if (power.psState != PsState::AWAKE)
        return;
    power.inactivityLeft = power.inactivityReload;
    const WLAN_CONFIG& config = adapter.activeConfig;
    const uint32_t coex = coexState(adapter);
    const BSS_CONTEXT* bss = adapter.vportBaseBss;
    const bool uapsdAll = bss != nullptr && (bss->wmm.qosInfo & uapsdBit) != 0 && config.uapsdEnabledVO &&
                          config.uapsdEnabledVI && config.uapsdEnabledBK && config.uapsdEnabledBE;
    if (!power.psWithAp || !fakeSleepOff(adapter) || coex == coexPsPoll || coex == coexNull || uapsdAll)
        return;
    if (power.psPollEnable)
        powerSendPsPoll(adapter);
    else
        powerSendMgtFrame(adapter, 0);
}

void powerMcastPendingClear(WLAN_DEV_INFO& adapter) { adapter.power.mcastPending = 0; }

} // namespace zel
