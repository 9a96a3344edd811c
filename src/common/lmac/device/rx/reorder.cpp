// Block-ack reordering, receive side: the window of each traffic identifier, its
// timer, and the ADDBA and DELBA handling of the recipient.

#include "base/dot11.h"
#include "base/rules.h"
#include "common/lmac/device/rx/reorder.h"

#include <algorithm>

#include "base/byte_reader.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/device/glue/upcall.h"
#include "common/lmac/device/os_shim.h"
#include "common/lmac/device/tx/aggr.h"
#include "common/lmac/htc/osl/winxp/nbuf/osl_nbuf.h"

namespace zel {
namespace {

constexpr uint16_t seqModulo = dot11::sequenceNumberModulus;
constexpr uint16_t seqMask = seqModulo - 1;
constexpr unsigned seqShift = dot11::sequenceNumberShift;
constexpr unsigned oldZoneWindows = 4;   // a frame up to four windows behind is old

constexpr size_t barControlOffset = 16;  // after frame control, duration, RA and TA
constexpr unsigned barTidShift = 12;

// ADDBA block-ack parameter set.
constexpr uint16_t baAmsdu = 0x1;
constexpr uint16_t baImmediate = 0x2;
constexpr unsigned baTidShift = 2;
constexpr uint16_t baTidMask = 0x3c;
constexpr unsigned baBufferShift = 6;
constexpr uint16_t delbaInitiator = 0x800;
constexpr unsigned delbaTidShift = 12;

uint16_t seqOffset(uint16_t seq, uint16_t start) { return static_cast<uint16_t>((seq - start) & seqMask); }
uint32_t slotAdd(uint32_t slot, uint32_t n) { return (slot + n) % rxReorderSlots; }
uint32_t occupancy(const zel_rx_tid& t) { return (t.tail + rxReorderSlots - t.head) % rxReorderSlots; }

uint64_t nowMs()
{
    ULONG ms = 0;
    NdisGetSystemUpTime(&ms);
    return ms;
}

// A traffic identifier's lock. A waiter that times out does not go on as if it held
// it: the holder is still changing the window, so the caller gives up its change
// (and releases nothing).
class [[nodiscard]] TidLock {
public:
    explicit TidLock(zel_rx_tid& t, const char* routine = __builtin_FUNCTION(), int line = __builtin_LINE())
        : lock_(t.lock), held_(lock_.acquire(CallSite{routine, line}))
    {
    }
    TidLock(const TidLock&) = delete;
    TidLock& operator=(const TidLock&) = delete;
    ~TidLock()
    {
        if (held_)
            lock_.release();
    }

    bool held() const { return held_; }

private:
    UsbLock& lock_;
    const bool held_;
};

int passUp(ZelDevice* device, ZelNode* node, NBUF_DESC* frame)
{
    return device->upcalls->rxSubframe(node->station, frame, 0);
}

void passUp(ZelDevice* device, zel_rx_tid& t, zel_rx_reorder_slot& slot)
{
    NBUF_DESC* frame = slot.frame;
    slot.frame = nullptr;
    passUp(device, t.node, frame);
}

// One step of the window: the head slot's frame (if any) goes up, head and start
// move on. The tail never lags the head.
void advance(ZelDevice* device, zel_rx_tid& t, uint32_t& released)
{
    zel_rx_reorder_slot& slot = t.ring[t.head];
    if (slot.frame != nullptr) {
        passUp(device, t, slot);
        ++released;
    }
    if (t.tail == t.head)
        t.tail = slotAdd(t.tail, 1);
    t.head = slotAdd(t.head, 1);
    t.nextSeq = static_cast<uint16_t>((t.nextSeq + 1) & seqMask);
}

// Hands up the run of frames held at the head.
void releaseInOrder(ZelDevice* device, zel_rx_tid& t, uint32_t& released)
{
    while (t.head != t.tail && t.ring[t.head].frame != nullptr)
        advance(device, t, released);
}

void timerStop(ZelDevice* device, zel_rx_tid& t)
{
    if (zel_timer_running(t.timer)) {
        zel_timer_stop(t.timer, false);
        ++device->reorderStats.timerStops;
    }
}

void ringClear(zel_rx_tid& t)
{
    for (unsigned i = 0; i < rxReorderSlots; ++i)
        t.ring[i] = {};
    t.head = 0;
    t.tail = 0;
}

// Ends the session with the held frames handed up or dropped. The ring stays.
void sessionEnd(ZelDevice* device, zel_rx_tid& t, bool drop)
{
    timerStop(device, t);
    if (t.ring != nullptr)
        zel_rx_ring_flush(t, device, drop);
    t.sessionActive = 0;
}

void ringFree(zel_rx_tid& t)
{
    zel_free(t.ring);
    t.ring = nullptr;
}

int barInput(ZelDevice* device, ZelNode* node, NBUF_DESC* frame, ByteReader bytes)
{
    ZelRxReorderStats& stats = device->reorderStats;
    ++stats.barReceived;
    bytes.skip(barControlOffset);
    const uint16_t control = bytes.le16();
    const uint16_t startSeq = static_cast<uint16_t>(bytes.le16() >> seqShift);
    if (!bytes.ok()) {
        osl_nbuf_free(frame);
        return rxReorderBarDone;
    }
    zel_rx_tid& t = node->rxTid[control >> barTidShift];
    if (t.node != node) {
        osl_nbuf_free(frame);
        return rxReorderBarDone;
    }
    {
        const TidLock locked{t};
        if (!locked.held() || t.sessionActive == 0 || t.ring == nullptr) {
            osl_nbuf_free(frame);
            return rxReorderBarDone;
        }
        const uint16_t offset = seqOffset(startSeq, t.nextSeq);
        if (offset > t.windowSize && offset > seqModulo - oldZoneWindows * t.windowSize) {
            ++stats.barStale;
            osl_nbuf_free(frame);
            return rxReorderBarDone;
        }
        if (offset < occupancy(t)) {
            const uint32_t target = slotAdd(t.head, offset);
            while (t.head != target)
                advance(device, t, stats.barReleasedTo);
            releaseInOrder(device, t, stats.barReleasedAfter);
        } else {
            // The start lies past everything held (the sender gave up all of it):
            // the whole held part goes up and the window starts where the request
            // says. Walking slots that far would wrap the ring onto held frames.
            while (t.head != t.tail)
                advance(device, t, stats.barReleasedTo);
            t.nextSeq = startSeq;
        }
        if (t.head == t.tail)
            timerStop(device, t);
    }
    osl_nbuf_free(frame);
    return rxReorderBarDone;
}

int frameInput(ZelDevice* device, ZelNode* node, NBUF_DESC* frame, ZelRxStatus* status)
{
    ZelRxReorderStats& stats = device->reorderStats;
    ++stats.offered;
    const ByteReader bytes{frame->data, osl_nbuf_len(frame)};
    ByteReader header = bytes;
    const uint8_t fc0 = header.u8();
    const uint8_t fc1 = header.u8();
    if (!header.ok() || (fc0 & dot11::fc0VersionMask) != 0) {
        ++stats.badVersion;
        osl_nbuf_free(frame);
        return rxReorderFreed;
    }
    const dot11::FrameType type = dot11::frameType(fc0);
    const uint8_t subtype = dot11::frameSubtype(fc0);
    if (type == dot11::FrameType::Control) {
        if (subtype == static_cast<uint8_t>(dot11::ControlSubtype::BlockAckRequest))
            return barInput(device, node, frame, bytes);
        ++stats.passedThrough;
        return passUp(device, node, frame);
    }

    header.skip(dot11::address1Offset - 2);
    const auto addr1 = header.bytes(dot11::addressLength);
    const bool fourAddress = (fc1 & dot11::fc1DsMask) == dot11::fc1DsMask;
    ByteReader seqField = bytes;
    seqField.skip(dot11::sequenceControlOffset);
    const uint16_t seq = static_cast<uint16_t>(seqField.le16() >> seqShift);
    ByteReader qosField = bytes;
    qosField.skip(fourAddress ? dot11::fourAddressHeaderLength : dot11::threeAddressHeaderLength);
    const uint8_t tid = qosField.u8() & dot11::qosTidMask;
    const bool qosData = type == dot11::FrameType::Data && subtype == static_cast<uint8_t>(dot11::DataSubtype::QosData);
    if (qosData && !qosField.ok()) {
        osl_nbuf_free(frame);
        return rxReorderFreed;
    }
    if (!qosData || (addr1[0] & dot11::groupAddressBit) != 0) {
        ++stats.passedThrough;
        return passUp(device, node, frame);
    }
    if (!fourAddress && device->radio.opMode == HalOpMode::Station &&
        !std::equal(addr1.begin(), addr1.end(), device->radio.macAddress)) {
        osl_nbuf_free(frame);
        return rxReorderFreed;
    }

    zel_rx_tid& t = node->rxTid[tid];
    if (t.node != node) {
        ++stats.passedThrough;
        return passUp(device, node, frame);
    }
    const TidLock locked{t};
    if (!locked.held()) {
        osl_nbuf_free(frame);
        return rxReorderTaken;
    }
    if (t.sessionActive == 0 || t.ring == nullptr) {
        ++stats.passedThrough;
        return passUp(device, node, frame);
    }
    if (t.restart != 0) {
        t.restart = 0;
        t.nextSeq = seq;
        ++stats.windowRestarts;
    }
    const uint16_t window = t.windowSize;
    uint16_t offset = seqOffset(seq, t.nextSeq);
    if (offset > seqModulo - oldZoneWindows * window) {
        ++stats.oldDropped;
        osl_nbuf_free(frame);
        return rxReorderTaken;
    }
    if (offset >= window) {
        ++stats.windowMoves;
        while (offset > window - 1) {
            advance(device, t, stats.movedReleased);
            --offset;
        }
    }
    const uint32_t slot = slotAdd(t.head, offset);
    zel_rx_reorder_slot& held = t.ring[slot];
    if (held.frame != nullptr) {
        ++stats.duplicates;
        osl_nbuf_free(frame);
        return rxReorderTaken;
    }
    held.frame = frame;
    held.arrivalMs = nowMs();
    held.status = *status;
    if (offset >= occupancy(t)) {
        t.tail = slotAdd(slot, 1);
        ++stats.tailMoves;
    }
    releaseInOrder(device, t, stats.inOrderReleased);

    if (t.head != t.tail) {
        if (!zel_timer_running(t.timer)) {
            zel_timer_arm(t.timer);
            ++stats.timerArms;
        }
    } else {
        timerStop(device, t);
    }
    return rxReorderTaken;
}

} // namespace

void zel_rx_ring_flush(zel_rx_tid& t, ZelDevice* device, bool drop)
{
    assertHeld(t.lock, ZEL_HERE);
    uint32_t released = 0;
    while (t.head != t.tail) {
        zel_rx_reorder_slot& slot = t.ring[t.head];
        if (slot.frame != nullptr && drop) {
            osl_nbuf_free(slot.frame);
            slot.frame = nullptr;
        }
        advance(device, t, released);
    }
    device->reorderStats.timeoutReleased += released;
}

uint32_t zel_rx_timer(void* argument)
{
    zel_rx_tid& t = *static_cast<zel_rx_tid*>(argument);
    ZelDevice* device = t.node->device;
    ZelRxReorderStats& stats = device->reorderStats;
    const UsbLockGuard deviceLocked{device->power.lock, ZEL_HERE};
    const TidLock locked{t};
    if (!locked.held())
        return 0;   // looked at again in 40 ms
    ++stats.timerRuns;
    if (t.ring == nullptr)
        return 1;
    const uint64_t now = nowMs();
    while (t.head != t.tail) {
        const zel_rx_reorder_slot& slot = t.ring[t.head];
        if (slot.frame == nullptr) {
            ++stats.holesSkipped;
        } else if (slot.arrivalMs <= now && now - slot.arrivalMs < rxReorderTimeoutMs) {
            break;
        }
        advance(device, t, stats.timeoutReleased);
    }
    if (t.head != t.tail) {
        ++stats.timerRearms;
        return 0;
    }
    return 1;
}

int zel_ampdu_input_op(ZelDevice* device, ZelNode* node, uint32_t aggregate, NBUF_DESC* frame, ZelRxStatus* status,
                       uint32_t* kept)
{
    assertPassiveLevel(ZEL_HERE);
    if (aggregate == 0 || !device->flags.any(DevFlag::RxAggregation)) {
        *kept = 0;
        return -1;
    }
    *kept = 1;
    return frameInput(device, node, frame, status);
}

NDIS_STATUS zel_addba_requestprocess(ZelDevice* device, ZelNode* node, uint8_t token, const uint8_t* paramSetField,
                                     uint16_t, uint16_t startSeqCtl)
{
    ByteReader field{paramSetField, sizeof(uint16_t)};
    const uint16_t paramSet = field.le16();
    const uint32_t tid = (paramSet & baTidMask) >> baTidShift;
    zel_rx_tid& t = node->rxTid[tid];
    if (t.node != node) {
        // Set up while receive aggregation was off: nothing to lock, nothing to offer.
        t.respStatus = addbaStatusDeclined;
        t.respToken = token;
        t.respParamSet = static_cast<uint16_t>((t.respParamSet & ~baTidMask) | (tid << baTidShift) | baAmsdu);
        return NDIS_STATUS_SUCCESS;
    }
    const TidLock locked{t};
    if (!locked.held())
        return NDIS_STATUS_FAILURE;   // no answer; the peer asks again

    if (!device->flags.any(DevFlag::RxAggregation)) {
        t.respStatus = addbaStatusDeclined;
    } else if (t.forcedStatus != 0) {
        t.respStatus = t.forcedStatus;
    } else {
        // A new request replaces the session; frames the old one held still go up.
        if (t.sessionActive != 0 || t.ring != nullptr)
            sessionEnd(device, t, false);
        const uint16_t buffers = paramSet >> baBufferShift;
        if (buffers != 0)
            t.windowSize = std::min(buffers, t.windowSize);
        t.respParamSet = static_cast<uint16_t>((t.windowSize << baBufferShift) | baImmediate |
                                               (paramSet & (baAmsdu | baTidMask)));
        t.nextSeq = static_cast<uint16_t>(startSeqCtl >> seqShift);
        t.respStatus = addbaStatusSuccess;
        t.respTimeout = 0;
        if (t.ring == nullptr)
            t.ring = static_cast<zel_rx_reorder_slot*>(zel_malloc(rxReorderSlots * sizeof(zel_rx_reorder_slot)));
        if (t.ring == nullptr) {
            t.respStatus = addbaStatusDeclined;
        } else {
            ringClear(t);
            t.sessionActive = 1;
        }
    }
    t.respToken = token;
    t.respParamSet = static_cast<uint16_t>((t.respParamSet & ~baTidMask) | (tid << baTidShift) | baAmsdu);
    return NDIS_STATUS_SUCCESS;
}

void zel_addba_resp_params_get(ZelDevice*, ZelNode* node, uint32_t tid, uint8_t* token, uint8_t* status,
                               uint8_t* paramSet, uint8_t* timeout)
{
    const zel_rx_tid& t = node->rxTid[tid & dot11::qosTidMask];
    const auto put16 = [](uint8_t* out, uint16_t v) {
        out[0] = static_cast<uint8_t>(v);
        out[1] = static_cast<uint8_t>(v >> 8);
    };
    *token = t.respToken;
    put16(status, t.respStatus);
    put16(paramSet, t.respParamSet);
    put16(timeout, t.respTimeout);
}

void zel_addba_resp_status_set(ZelDevice*, ZelNode* node, uint32_t tid, uint16_t status)
{
    node->rxTid[tid & dot11::qosTidMask].forcedStatus = status;
}

void zel_addba_resp_status_clear(ZelDevice*, ZelNode* node)
{
    for (zel_rx_tid& t : node->rxTid)
        t.forcedStatus = 0;
}

void zel_delba_dispatch(ZelDevice* device, ZelNode* node, const uint8_t* paramSetField, uint16_t)
{
    ByteReader field{paramSetField, sizeof(uint16_t)};
    const uint16_t params = field.le16();
    const uint32_t tid = params >> delbaTidShift;
    if ((params & delbaInitiator) != 0)
        zel_rx_aggr_teardown(device, node, tid);
    else
        zel_tx_aggr_stop(device, node, tid);
}

void zel_rx_aggr_teardown(ZelDevice* device, ZelNode* node, uint32_t tid)
{
    zel_rx_tid& t = node->rxTid[tid & dot11::qosTidMask];
    if (t.node != node)
        return;
    const TidLock locked{t};
    if (!locked.held() || (t.sessionActive == 0 && t.ring == nullptr))
        return;
    sessionEnd(device, t, false);
    ringFree(t);
}

void zel_rx_node_prepare(ZelDevice* device, ZelNode* node)
{
    assertPassiveLevel(ZEL_HERE);
    if (!device->flags.any(DevFlag::RxAggregation))
        return;
    for (zel_rx_tid& t : node->rxTid) {
        t.node = node;
        t.restart = 1;
        t.nextSeq = 0;
        t.windowSize = rxReorderWindowMax;
        t.head = 0;
        t.tail = 0;
        t.ring = nullptr;
        zel_timer_setup(*device->os, &t.timer, rxReorderTimeoutMs, zel_rx_timer, &t);
        t.lock.init();
        t.forcedStatus = 0;
        t.sessionActive = 0;
    }
}

void zel_rx_node_cleanup(ZelDevice* device, ZelNode* node)
{
    assertPassiveLevel(ZEL_HERE);
    // A ring left by a session whose flag was cleared elsewhere is emptied too, so
    // that no held frame outlives the node. Only prepared records have a lock.
    for (zel_rx_tid& t : node->rxTid) {
        if (t.node != node)
            continue;
        const TidLock locked{t};
        if (!locked.held() || (t.sessionActive == 0 && t.ring == nullptr))
            continue;
        sessionEnd(device, t, true);
        ringFree(t);
    }
}

void zel_rx_node_release(ZelDevice* device, ZelNode* node)
{
    assertPassiveLevel(ZEL_HERE);
    zel_rx_node_cleanup(device, node);
    for (zel_rx_tid& t : node->rxTid)
        if (zel_timer_valid(t.timer))
            zel_timer_stop(t.timer, false);
}

} // namespace zel
