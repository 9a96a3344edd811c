// Beacons of the device.

#include "common/lmac/device/beacon.h"

#include <algorithm>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "common/lmac/device/btcoex/btcoex.h"
#include "common/lmac/device/chan/modes.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/device/core/hal_call.h"
#include "common/lmac/device/core/reset.h"
#include "common/lmac/device/core/wmi_commands.h"
#include "common/lmac/device/glue/upcall.h"
#include "common/lmac/device/pktlog/pktlog.h"
#include "common/lmac/device/os_shim.h"
#include "common/lmac/device/txq.h"
#include "common/lmac/device/vap.h"
#include "common/lmac/hal/beacon_state.h"
#include "common/lmac/hal/hal.h"
#include "common/lmac/hal/rate_table.h"
#include "common/lmac/hal/tx_desc.h"
#include "common/lmac/htc/osl/winxp/nbuf/osl_nbuf.h"

namespace zel {

namespace {

constexpr uint32_t tuMicroseconds = 1024;
// Stands for the device as a whole: zel_beacon_config then takes the radio's operating mode
// instead of looking up an interface.
constexpr uint32_t everyVap = 0xFF;
constexpr uint32_t noSlot = devBeaconSlots;   // burst beacons: no slot of the interval
constexpr int32_t vapNoSlot = -1;

// Interrupt bits the beacon code keeps in the mask for the target.
constexpr uint32_t intrBeaconAlert = 0x10000;
constexpr uint32_t intrBeaconMiss = 0x40000;

// Beacon queue contention: the shortest the chip takes. The window asked for is 0,
// but the HAL gives every queue a window of the form 2^n - 1 and at least 1, so
// the chip's beacon queue runs with CWmin = CWmax = 1: a beacon waits AIFS and at
// most one slot. That is what the chip gets, by the same rule as every queue.
constexpr uint32_t beaconQueueFlags = txqflag::DescInterrupt;
constexpr uint32_t beaconAifs = 1;
constexpr uint32_t beaconCw = 0;
constexpr uint32_t longSlotTime = 20;  // us
constexpr uint32_t cwScaleLongSlot = 2;
constexpr uint32_t cwScaleShortSlot = 4;

// The configuration a station without the upcall stands for.
constexpr DevBeaconConfig configDefaults{.beaconInterval = beaconIntervalDefault,
                                         .listenInterval = 1,
                                         .dtimPeriod = 100,
                                         .bmissTimeout = 1000,
                                         .one = 1,
                                         .tsfLow = 0,
                                         .tsfHigh = 0};

// Station timers.
constexpr uint32_t tbttLeadTu = 2;          // the next TBTT lies at least this far ahead
constexpr uint16_t bmissPerListen = 5;
constexpr uint16_t bmissThresholdMin = 1;
constexpr uint16_t bmissThresholdMax = 15;
constexpr uint16_t bmissThresholdCoex = 50;
constexpr uint32_t sleepMinTu = 97;         // 100 ms

// The beacon frame: its timestamp, and the descriptor's view of it.
constexpr size_t beaconTimestampOffset = 24;
constexpr uint32_t fcsLength = 4;
constexpr uint32_t descAlign = 4;
constexpr uint32_t beaconTries = 1;
// The management rate: the lowest rate of the current table.
constexpr uint32_t beaconRateIndex = 0;

// The antenna that had this many more acknowledged frames becomes the default.
constexpr uint32_t antennaLead = 2;

constexpr uint8_t slotTimeRequested = 1;
constexpr uint8_t slotTimeWaiting = 2;

DevBeaconConfig configGet(const ZelDevice& device, uint32_t vapIndex)
{
    if (device.upcalls == nullptr || device.upcalls->beaconConfigGet == nullptr)
        return configDefaults;
    // Zeroed first, so that a field the upcall leaves alone reads as 0.
    DevBeaconConfig config{};
    device.upcalls->beaconConfigGet(device.glue, vapIndex, &config);
    // An interval of 0 would divide by zero below; take the default instead.
    if (config.beaconInterval == 0)
        config.beaconInterval = beaconIntervalDefault;
    return config;
}

zel_buf& bufferOf(ZelDevice& device, const ZelBeaconBuf& beacon)
{
    // The beacon records and the beacon buffers are parallel arrays, matched by index. `beacon`
    // must therefore be an element of device.beacon.records; a copy would give a meaningless
    // index.
    const auto index = static_cast<size_t>(&beacon - device.beacon.records);
    return device.queues.buffers.beaconArea.buffers[index];
}

// Maps the beacon's frame and keeps its bus address with the buffer.
void frameMap(ZelDevice& device, ZelBeaconBuf& beacon)
{
    // Has to run again whenever the record gets another frame. zel_beacon_setup puts the stored
    // bus address into the descriptor and would otherwise point the chip at the earlier frame.
    const auto index = static_cast<size_t>(&beacon - device.beacon.records);
    device.beacon.frameBus[index] = osl_nbuf_map(device.os, beacon.frame, 0, 0);
    device.queues.buffers.beaconArea.buffers[index].frame = beacon.frame;
}

uint32_t frameBusOf(const ZelDevice& device, const ZelBeaconBuf& beacon)
{
    return device.beacon.frameBus[&beacon - device.beacon.records];
}

HalTxDescWords& descWords(zel_buf& buffer) { return *reinterpret_cast<HalTxDescWords*>(buffer.desc); }

// Hands the frame back to the upper layer with an empty completion. The caller must then clear or
// replace its own pointer, or the same frame would go back twice.
void completeUp(ZelDevice& device, NBUF_DESC* frame)
{
    const DevUpcallTable* up = device.upcalls;
    if (frame == nullptr || up == nullptr || up->txComplete == nullptr)
        return;
    const DevTxCompletion done{};
    up->txComplete(frame, &done);
}

bool staggered(const ZelDevice& device) { return device.flags.any(DevFlag::ApAdhocCap20); }
bool selfLinked(const ZelDevice& device) { return device.flags.any(DevFlag::Cap9); }


zel_txq* cabQueue(ZelDevice& device)
{
    // A negative number means that there is no such queue, and callers then skip the group
    // traffic.
    const int32_t number = device.queues.cabQueue;
    return number >= 0 ? zel_txq_get(&device, static_cast<uint32_t>(number)) : nullptr;
}

// Hands every frame of the interface's queue to the content-after-beacon queue,
// which sends them right after this beacon.
void groupTrafficMove(ZelDevice& device, zel_txq& from, zel_txq& cab)
{
    HalState* hal = device.hal;
    // Both queues stay locked for the whole move, the interface's first, so that list, depth and
    // link word change together. Other code that holds both must take them in the same order.
    const SpinLockGuard fromGuard{from.lock};
    const SpinLockGuard cabGuard{cab.lock};
    zel_buf* first = from.frames.first;
    // An empty source must skip the splice, because its tail pointer does not point into a frame
    // that could end the joined list.
    if (first != nullptr) {
        const auto address = static_cast<uint32_t>(first->descAddress);
        // A link word left by the last queued descriptor lets the chip run on into the new frames.
        // Without one, the queue's descriptor pointer is set directly.
        if (cab.link != nullptr)
            *cab.link = address;
        else
            halSetTxDP(hal, cab.number, address);
        *cab.frames.last = first;
        // The old tail has to be taken as the back link before the next line moves the tail to the
        // end of the added frames.
        first->prevLink = cab.frames.last;
        cab.frames.last = from.frames.last;
        cab.depth += from.depth;
        cab.aggrDepth = static_cast<uint8_t>(cab.aggrDepth + from.aggrDepth);
        cab.queuedTotal += from.depth;
        cab.lastBuffer = from.lastBuffer;
        cab.link = from.link;
        // The source is emptied only after its tail, depths and link have been taken over; done
        // earlier, the joined queue would lose count and end.
        zel_buf_list_init(from.frames);
        from.depth = 0;
        from.aggrDepth = 0;
        from.lastBuffer = nullptr;
        from.link = nullptr;
    }
    // Also starts the queue when nothing was moved but earlier frames still wait in it.
    if (cab.depth != 0)
        halStartTxDma(hal, cab.number);
}

void tsfPreset(NBUF_DESC* frame, uint64_t offset)
{
    const uint16_t length = osl_nbuf_len(frame);
    // A frame that ends at or before the timestamp is left as it is; the subtraction below relies
    // on this check.
    if (length <= beaconTimestampOffset)
        return;
    ByteWriter stamp{frame->data + beaconTimestampOffset, length - beaconTimestampOffset};
    stamp.le64(offset);
}

// 250 in units of 100 gives 300, and 200 stays 200. The unit must not be 0; configGet replaces a
// zero beacon interval for that reason.
uint32_t roundUpTo(uint32_t value, uint32_t unit) { return (value + unit - 1) / unit * unit; }

// The station's beacon timers; written to the chip unless the device beacons for
// itself in access-point mode.
void stationTimersProgram(ZelDevice& device, const DevBeaconConfig& config, uint32_t nextTbtt, uint32_t interval,
                          bool write)
{
    HalState* hal = device.hal;
    const BeaconTimerInput in{.nextTbtt = nextTbtt,
                              .interval = interval,
                              .nowTu = static_cast<uint32_t>(halGetTsf64(hal) / tuMicroseconds),
                              .listenInterval = config.listenInterval,
                              .dtimPeriod = config.dtimPeriod,
                              .bmissTimeout = config.bmissTimeout,
                              .dtimCount = config.one,
                              .coexConnected = zel_bt_coex_connected(&device)};
    const BeaconTimerResult timers = beaconStationTimers(in);
    if (!write)
        return;
    const HalBeaconState state{.nextTbtt = timers.nextTbtt,
                               .nextDtim = timers.nextDtim,
                               .interval = timers.interval,
                               .dtimPeriod = timers.dtimInterval,
                               .cfpPeriod = static_cast<uint16_t>(timers.dtimInterval),
                               .cfpMaxDuration = 0,
                               .cfpNext = timers.nextDtim,
                               .timOffset = 0,
                               .beaconMissThreshold = timers.bmissThreshold,
                               .sleepDuration = timers.sleepDuration};
    // Beacon interrupts stay off while the timers are rewritten, and the miss interrupt joins the
    // mask before it is enabled again.
    ZelRadio& radio = device.radio;
    zel_wmi_disable_intr(&device, radio.interruptMask);
    halSetStaBeaconTimers(hal, &state);
    radio.interruptMask |= intrBeaconMiss;
    zel_wmi_enable_intr(&device, radio.interruptMask);
}

} // namespace

BeaconTimerResult beaconStationTimers(const BeaconTimerInput& in)
{
    const uint32_t interval = in.interval != 0 ? in.interval : beaconIntervalDefault;
    const uint32_t period = std::max<uint32_t>(in.dtimPeriod, 1);
    // A DTIM count outside the period is taken as 0, which makes the given TBTT itself a DTIM.
    uint32_t count = in.dtimCount < period ? in.dtimCount : 0;
    uint32_t sleep = uint32_t{in.listenInterval} * interval;
    if (sleep == 0)
        sleep = interval;

    // The next TBTT moves on by whole intervals, at least one, until it reaches the
    // TSF plus the lead. Both come from the air and the TSF's TU count wraps, so the
    // steps are counted by division in 64 bits and the TBTT wraps with the TSF.
    const uint64_t due = uint64_t{in.nowTu} + tbttLeadTu;
    // With an interval of 100, a TBTT of 1000 and a TSF of 1250 TU, the TBTT is 252 behind, which
    // takes 3 steps to 1300. For a DTIM period of 3 and a count of 1, three steps bring the count
    // back to 1, so the next DTIM is at 1400.
    const uint64_t behind = due > in.nextTbtt ? due - in.nextTbtt : 0;
    const uint64_t steps = std::max<uint64_t>((behind + interval - 1) / interval, 1);
    const uint32_t next = static_cast<uint32_t>(in.nextTbtt + steps * interval);
    // The DTIM count goes down by one a step, from 0 back to period - 1.
    count = static_cast<uint32_t>((count + period - steps % period) % period);

    BeaconTimerResult out{};
    out.nextTbtt = next;
    out.nextDtim = next + count * interval;
    out.interval = interval;
    out.dtimInterval = period * interval;
    // A Bluetooth connection gets the most patience. A station that sleeps over beacons gets five
    // misses per listen interval, so 15 for an interval count of 3. Otherwise the timeout is
    // counted in beacons, rounded up: 1000 over 100 gives 10, while 1000 over 50 gives 20 and is
    // cut to 15.
    if (in.coexConnected)
        out.bmissThreshold = bmissThresholdCoex;
    else if (sleep > interval)
        out.bmissThreshold = static_cast<uint16_t>(in.listenInterval * bmissPerListen);
    else
        out.bmissThreshold = static_cast<uint16_t>(
            std::clamp<uint32_t>((in.bmissTimeout + interval - 1) / interval, bmissThresholdMin, bmissThresholdMax));
    // Short sleeps are stretched to whole multiples of at least 97: 40 becomes 120. The cap below
    // then wins, so with a DTIM interval of 80 the result is 80 and no DTIM is slept over.
    if (sleep < sleepMinTu)
        sleep = roundUpTo(sleepMinTu, sleep);
    out.sleepDuration = std::min(sleep, out.dtimInterval);
    return out;
}

int32_t beaconSlotChoose(const uint8_t (&slots)[4])
{
    // Starting from four empty slots, successive interfaces get 1, 3, 2 and 0, and a fifth gets
    // -1. The last free slot seen is the fallback when no two neighbours are free.
    int32_t chosen = -1;
    for (uint32_t slot = 0; slot < devBeaconSlots; ++slot) {
        if (slots[slot] != devBeaconSlotEmpty)
            continue;
        // A free slot followed by a free one: the later of the two, so that the
        // beacons spread over the interval.
        if (slot + 1 < devBeaconSlots && slots[slot + 1] == devBeaconSlotEmpty)
            return static_cast<int32_t>(slot + 1);
        chosen = static_cast<int32_t>(slot);
    }
    return chosen;
}

uint64_t beaconStaggerOffset(uint32_t intervalTu, uint32_t slot)
{
    // For an interval of 100 TU and four slots, slot 1 gives 75 TU, or 76800 us, and slot 3 gives
    // 25 TU. Slot 0 would give a whole interval; zel_beacon_alloc does not ask for it.
    return uint64_t{intervalTu} * (devBeaconSlots - slot) / devBeaconSlots * tuMicroseconds;
}

int32_t zel_beaconq_setup(HalState* hal)
{
    HalTxQueueInfo info{};
    info.flags = beaconQueueFlags;
    info.aifs = beaconAifs;
    info.cwMin = beaconCw;
    info.cwMax = beaconCw;
    return halSetupTxQueue(hal, hwqtype::Beacon, &info);
}

uint32_t zel_beaconq_config(ZelDevice* device)
{
    HalState* hal = device->hal;
    const auto queue = static_cast<uint32_t>(device->queues.beaconQueue);
    HalTxQueueInfo info{};
    halGetTxQueueProps(hal, queue, &info);
    if (device->radio.opMode == HalOpMode::AccessPoint) {
        info.aifs = beaconAifs;
        info.cwMin = beaconCw;
        info.cwMax = beaconCw;
    } else {
        const HalTxQueueInfo& stored = device->queues.beaconParams;
        info.aifs = stored.aifs;
        // Twice the window in long slots, four times in short ones; "default" stays default.
        const uint32_t scale = halGetSlotTime(hal) == longSlotTime ? cwScaleLongSlot : cwScaleShortSlot;
        info.cwMin = stored.cwMin == halTxqDefault ? halTxqDefault : stored.cwMin * scale;
        info.cwMax = stored.cwMax;
    }
    // When the HAL refuses the properties, the queue is not reset and 0 tells the caller.
    if (halSetTxQueueProps(hal, queue, &info) == 0)
        return 0;
    halResetTxQueue(hal, queue);
    return 1;
}

NDIS_STATUS zel_beacon_alloc(ZelDevice* device, uint32_t vapIndex)
{
    ZelVap* vap = zel_vap_get(device, vapIndex);
    if (vap == nullptr)
        return zelDevInvalidData;
    ZelBeaconState& state = device->beacon;
    ZelTxBuffers& pool = device->queues.buffers;
    // Only the first call for an interface takes a buffer and perhaps a slot. Later calls keep
    // both and just replace the frame.
    if (vap->beacon == nullptr) {
        zel_buf* buffer = pool.beaconFree.first;
        if (buffer == nullptr)
            return NDIS_STATUS_RESOURCES;
        zel_buf_list_remove(pool.beaconFree, *buffer);
        // The record is found by the buffer's index, the reverse of bufferOf, and is wiped so that
        // nothing of an earlier owner remains.
        ZelBeaconBuf& record = state.records[buffer - pool.beaconArea.buffers];
        record = {};
        vap->beacon = &record;
        // An interface other than an access point on a self-linked device gets no slot, so the
        // beacon tasklet passes it over. When no slot is free the beacon is still set up, but it
        // is not counted as beaconing.
        if (vap->opMode == HalOpMode::AccessPoint || !selfLinked(*device)) {
            const int32_t slot = beaconSlotChoose(device->radio.beaconSlots);
            if (slot >= 0) {
                device->radio.beaconSlots[slot] = static_cast<uint8_t>(vapIndex);
                vap->beaconWord = slot;
                ++state.beaconing;
            }
        }
    }
    ZelBeaconBuf& beacon = *vap->beacon;
    // The old frame goes back before a new one is asked for. If the steps below fail, the record
    // is left without a frame but keeps its buffer and slot until zel_beacon_return.
    completeUp(*device, beacon.frame);
    beacon.frame = nullptr;

    const DevUpcallTable* up = device->upcalls;
    if (up == nullptr || up->beaconGet == nullptr)
        return zelDevInvalidData;
    uint32_t timWord = 0;
    beacon.frame = up->beaconGet(device->glue, vapIndex, &timWord, &beacon.control);
    if (beacon.frame == nullptr) {
        ++state.allocFailures;
        return NDIS_STATUS_RESOURCES;
    }
    // Slot 0 is the reference and needs no offset. The timestamp is written before the mapping, so
    // the mapped frame already carries it.
    if (staggered(*device) && vap->beaconWord > 0)
        tsfPreset(beacon.frame,
                  beaconStaggerOffset(configGet(*device, vapIndex).beaconInterval,
                                      static_cast<uint32_t>(vap->beaconWord)));
    frameMap(*device, beacon);
    return NDIS_STATUS_SUCCESS;
}

void zel_beacon_return(ZelDevice* device, uint32_t vapIndex)
{
    ZelVap* vap = zel_vap_get(device, vapIndex);
    if (vap == nullptr || vap->beacon == nullptr)
        return;
    ZelBeaconState& state = device->beacon;
    const int32_t slot = vap->beaconWord;
    // An interface without a slot holds -1. The check keeps that out of the array index and out of
    // the count.
    if (slot >= 0 && static_cast<uint32_t>(slot) < devBeaconSlots) {
        device->radio.beaconSlots[slot] = devBeaconSlotEmpty;
        if (state.beaconing != 0)
            --state.beaconing;
    }
    vap->beaconWord = vapNoSlot;
    ZelBeaconBuf& beacon = *vap->beacon;
    completeUp(*device, beacon.frame);
    beacon.frame = nullptr;
    // The buffer must be looked up and put back on the free list before the interface lets go of
    // the record, as the record's index is the way to it.
    zel_buf& buffer = bufferOf(*device, beacon);
    buffer.frame = nullptr;
    zel_buf_list_append(device->queues.buffers.beaconFree, buffer);
    vap->beacon = nullptr;
}

// Expects a frame that frameMap has mapped. Rewrites the whole descriptor, link word included, so
// links between beacons have to be made after this call.
void zel_beacon_setup(ZelDevice* device, ZelVap* vap, ZelBeaconBuf* beacon)
{
    HalState* hal = device->hal;
    zel_buf& buffer = bufferOf(*device, *beacon);
    HalTxDescWords& words = descWords(buffer);
    uint32_t flags = haltx::NoAck;
    if (device->flags.any(DevFlag::BeaconDescFlags))
        flags |= haltx::IntrReq;
    uint32_t link = 0;
    // The descriptor names itself as its successor, so the queue does not run dry and one start by
    // zel_beacon_start_adhoc is enough.
    if (vap->opMode == HalOpMode::Adhoc && selfLinked(*device)) {
        flags |= haltx::VirtualEndOfList;
        link = static_cast<uint32_t>(buffer.descAddress);
    }
    words.word[0] = link;
    words.word[1] = frameBusOf(*device, *beacon);

    const uint32_t length = osl_nbuf_len(beacon->frame);
    // The frame length counts the FCS, the buffer length does not but is rounded to whole words: a
    // frame of 109 bytes gives 113 here and 112 in the next call.
    halSet11nTxDesc(hal, buffer.desc, length + fcsLength, static_cast<uint32_t>(TxPacketType::Beacon),
                              beacon->control.txPower, halTxKeyIndexNone, static_cast<uint32_t>(TxKeyType::None),
                              flags);
    halFillTxDesc(hal, buffer.desc, roundUpTo(length, descAlign), 1, 1, buffer.desc);

    // Only the first series is filled in; the others keep 0 tries, so the beacon goes out once and
    // is not repeated at another rate.
    HalRateSeries series[halTxSeriesCount]{};
    const HalRateTable* rates = device->radio.currentRates;
    if (rates != nullptr) {
        const HalRate& rate = rates->info[beaconRateIndex];
        series[0].rate = rate.rateCode;
        if ((beacon->control.frameFlags & txflag::ShortPreamble) != 0)
            series[0].rate |= rate.shortPreamble;
    }
    series[0].tries = beaconTries;
    series[0].chainMask = device->radio.txChainMask;
    halSet11nRateScenario(hal, buffer.desc, buffer.desc, 0, 0, 0, series, halTxSeriesCount, 0);
}

ZelBeaconBuf* zel_beacon_generate(ZelDevice* device, uint32_t vapIndex)
{
    ZelVap* vap = zel_vap_get(device, vapIndex);
    ZelBeaconBuf* beacon = vap != nullptr ? vap->beacon : nullptr;
    if (beacon == nullptr)
        return nullptr;
    const DevUpcallTable* up = device->upcalls;
    // Two ways to refresh: an update in place, where a result of 1 asks for the frame to be mapped
    // again, or a new frame that replaces the old one.
    if (up != nullptr && up->beaconUpdate != nullptr) {
        if (up->beaconUpdate(device->glue) == 1 && beacon->frame != nullptr)
            frameMap(*device, *beacon);
    } else if (up != nullptr && up->beaconGet != nullptr) {
        completeUp(*device, beacon->frame);
        uint32_t timWord = 0;
        beacon->frame = up->beaconGet(device->glue, vapIndex, &timWord, &beacon->control);
        // Written before the null check, so that the buffer does not go on naming the frame that
        // was just given back.
        bufferOf(*device, *beacon).frame = beacon->frame;
        if (beacon->frame == nullptr)
            return nullptr;
        frameMap(*device, *beacon);
    }
    if (beacon->frame == nullptr)
        return nullptr;

    // Asked only after the refresh, because the answer must match the beacon that is about to be
    // sent.
    const bool groupTraffic = zel_beacon_announces_group_traffic(*beacon);
    zel_txq* cab = cabQueue(*device);
    // Frames left from another interface's DTIM must not follow this beacon.
    if (groupTraffic && vap->txq.depth != 0 && cab != nullptr && cab->depth != 0 && device->vapCount > 1 &&
        staggered(*device))
        zel_hwq_empty(device, cab);
    zel_beacon_setup(device, vap, beacon);
    // Beacons that do not announce group traffic leave the frames in the interface's queue, where
    // they wait for one that does.
    if (groupTraffic && cab != nullptr)
        groupTrafficMove(*device, vap->txq, *cab);
    return beacon;
}

void zel_beacon_start_adhoc(ZelDevice* device, uint32_t vapIndex)
{
    ZelVap* vap = zel_vap_get(device, vapIndex);
    if (vap == nullptr || vap->beacon == nullptr || vap->beacon->frame == nullptr)
        return;
    zel_beacon_setup(device, vap, vap->beacon);
    HalState* hal = device->hal;
    const auto queue = static_cast<uint32_t>(device->queues.beaconQueue);
    // The queue is stopped before its descriptor pointer changes and started again afterwards.
    halStopTxDma(hal, queue);
    halSetTxDP(hal, queue, static_cast<uint32_t>(bufferOf(*device, *vap->beacon).descAddress));
    halStartTxDma(hal, queue);
}

// Returns true only when the last beacon has been pending for beaconStuckLimit calls in a row and
// the stuck check is not switched off. Otherwise it prepares the due beacons and returns false.
bool zel_beacon_tasklet(ZelDevice* device)
{
    HalState* hal = device->hal;
    ZelBeaconState& state = device->beacon;
    const auto queue = static_cast<uint32_t>(device->queues.beaconQueue);
    // The previous beacon is still in the queue. Its descriptor must not be rewritten, so nothing
    // new is generated in this round.
    if (halNumTxPending(hal, queue) != 0) {
        ++state.missed;
        if (state.missed < beaconStuckLimit)
            return false;
        if (device->config.stuckBeaconCheckOff != 0) {
            // The comparison is for equality, so a long stall reads the DMA debug state once and
            // not at each further alert.
            if (state.missed == beaconStuckLimit)
                halReadDmaDebug(hal);
            return false;
        }
        return true;
    }
    state.missed = 0;

    uint32_t slot = noSlot;
    ZelBeaconBuf* first = nullptr;
    uint32_t sent = 0;
    if (staggered(*device)) {
        // The beacon is prepared one slot ahead: during slot 3 of four it is the one for slot 0.
        // An empty slot sends nothing.
        slot = htcBeaconSlotOf(halGetTsf64(hal), configGet(*device, everyVap).beaconInterval);
        const uint8_t vap = device->radio.beaconSlots[(slot + 1) % devBeaconSlots];
        if (vap != devBeaconSlotEmpty)
            first = zel_beacon_generate(device, vap);
        sent = first != nullptr ? 1 : 0;
    } else {
        // Without staggering, the beacons go out as one burst: each descriptor's link word gets
        // the address of the next, and the last one gets 0.
        ZelBeaconBuf* previous = nullptr;
        for (const uint8_t vap : device->radio.beaconSlots) {
            if (vap == devBeaconSlotEmpty)
                continue;
            ZelBeaconBuf* beacon = zel_beacon_generate(device, vap);
            if (beacon == nullptr)
                continue;
            zel_buf& buffer = bufferOf(*device, *beacon);
            if (previous != nullptr)
                descWords(bufferOf(*device, *previous)).word[0] = static_cast<uint32_t>(buffer.descAddress);
            else
                first = beacon;
            descWords(buffer).word[0] = 0;
            previous = beacon;
            ++sent;
        }
    }

    ZelRadio& radio = device->radio;
    // A slot-time change lands on a beacon boundary: the next time this slot comes round.
    if (radio.slotTimePending == slotTimeRequested) {
        // The first call notes the slot, and a later call in the same slot makes the change. In
        // burst mode the slot is noSlot both times, so the very next call does it.
        radio.slotTimePending = slotTimeWaiting;
        state.slotTimeSlot = slot;
    } else if (radio.slotTimePending == slotTimeWaiting && state.slotTimeSlot == slot) {
        zel_setslottime(device);
    }

    // With staggering this runs once per interval, in slot 0, otherwise at each call, so the
    // counts compared cover about one interval.
    if ((!staggered(*device) || slot == 0) && device->flags.none(DevFlag::Cap5B)) {
        const uint32_t current = radio.defaultAntenna == 2 ? 2 : 1;
        const uint32_t other = current == 1 ? 2 : 1;
        // With 10 acknowledged frames on the current antenna, 12 on the other change nothing and
        // 13 make it the default. Both counts then start afresh.
        if (state.antennaAcks[other] > state.antennaAcks[current] + antennaLead)
            zel_set_defant(device, other);
        state.antennaAcks[1] = state.antennaAcks[2] = 0;
    }

    if (first != nullptr) {
        zel_buf& buffer = bufferOf(*device, *first);
        // A queue that does not stop is only reported; the new beacon is handed over all the same.
        if (halStopTxDma(hal, queue) == 0)
            zel_dprintf("zel: beacon queue did not stop\n");
        if (pktlogEnabled(device))
            if (const PktlogWriterTable* writers = pktlogWriters(); writers != nullptr && writers->logTxControl) {
                const PktlogTxRequest request{&buffer, buffer.desc};
                writers->logTxControl(device, &request, 0);
            }
        halSetTxDP(hal, queue, static_cast<uint32_t>(buffer.descAddress));
        halStartTxDma(hal, queue);
        state.beaconsSent += sent;
    }
    return false;
}

uint32_t zel_beacon_stuck_count(const ZelDevice* device) { return device->beacon.missed; }

void zel_bstuck_tasklet(ZelDevice* device)
{
    // The full reset comes first, and the count of stuck beacons goes up once it has returned.
    zel_full_reset(device);
    ++device->beacon.stuckBeacons;
}

void zel_bmiss_notify(ZelDevice* device)
{
    if (device->upcalls != nullptr && device->upcalls->beaconMiss != nullptr)
        device->upcalls->beaconMiss(device->glue);
}

void zel_beacon_config(ZelDevice* device, uint32_t vapIndex)
{
    const ZelVap* vap = vapIndex == everyVap ? nullptr : zel_vap_get(device, vapIndex);
    const HalOpMode mode = vap != nullptr ? vap->opMode : device->radio.opMode;
    const DevBeaconConfig config = configGet(*device, vapIndex);
    const bool bitA = device->flags.any(DevFlag::VapAttachFlag);

    const uint64_t tsf = (uint64_t{config.tsfHigh} << 32) | config.tsfLow;
    // The TSF is 64 bits of microseconds, but the timers work in TU, so it is divided before it is
    // cut to 32 bits.
    auto nextTbtt = static_cast<uint32_t>(tsf / tuMicroseconds);
    uint32_t interval = config.beaconInterval;
    if (mode == HalOpMode::AccessPoint) {
        // Staggered beacons need an alert per slot: an interval of 100 with four slots becomes 25.
        // The lower bound keeps a tiny interval from becoming 0, which roundUpTo would divide by.
        if (staggered(*device))
            interval = std::max<uint32_t>(interval / devBeaconSlots, 1);
        if (bitA)
            nextTbtt = interval;
    }
    // Moves to the interval boundary at or after the TSF: with an interval of 100, 250 becomes
    // 300. A TSF below one TU gives the first interval.
    nextTbtt = nextTbtt == 0 ? interval : roundUpTo(nextTbtt, interval);

    if (mode == HalOpMode::Station || (mode == HalOpMode::AccessPoint && bitA)) {
        stationTimersProgram(*device, config, nextTbtt, interval, !bitA);
        return;
    }

    HalState* hal = device->hal;
    ZelRadio& radio = device->radio;
    zel_wmi_disable_intr(device, radio.interruptMask);
    // The first boundary means that the TSF lies within the first interval, so it is started
    // afresh: 60 TU with an interval of 100 gives a TBTT of 100 and the reset flag.
    uint32_t timerFlags = nextTbtt == interval ? halbeacon::ResetTsf : 0;
    if (mode == HalOpMode::Adhoc) {
        // When the TSF is kept, the TBTT from the configuration may have passed already, so it
        // moves on by at least one interval until it reaches the chip's TSF plus the lead.
        if ((timerFlags & halbeacon::ResetTsf) == 0) {
            const uint32_t due = static_cast<uint32_t>(halGetTsf64(hal) / tuMicroseconds) + tbttLeadTu;
            do
                nextTbtt += interval;
            while (nextTbtt < due);
        }
        timerFlags |= halbeacon::Enable;
        // A self-linked beacon goes out without the tasklet, so the alert interrupt is needed only
        // on the other devices.
        if (!selfLinked(*device))
            radio.interruptMask |= intrBeaconAlert;
        zel_beaconq_config(device);
    } else if (mode == HalOpMode::AccessPoint) {
        timerFlags |= halbeacon::Enable;
        radio.interruptMask |= intrBeaconAlert;
        zel_beaconq_config(device);
    }
    halSetBeaconTimers(hal, nextTbtt, interval | timerFlags);
    // Misses counted under the old timers must not add up with new ones to a stuck beacon.
    device->beacon.missed = 0;
    zel_wmi_enable_intr(device, radio.interruptMask);
    // Comes last, when queue and timers are in place, and starts the beacon of interface 0.
    if (mode == HalOpMode::Adhoc && selfLinked(*device))
        zel_beacon_start_adhoc(device, 0);
}

void zel_beacon_sync(ZelDevice* device, uint32_t vapIndex)
{
    // With the radio off nothing is written and the flag below stays unset, so BeaconsConfigured
    // is set only after the timers have been dealt with.
    if (!devRadioIsOn(*device))
        return;
    {
        // Keeps the chip awake for the timer setup alone; the inner scope ends the bracket before
        // the flag is set.
        const WakeBracket awake{*device};
        zel_beacon_config(device, vapIndex);
    }
    device->flags.set(DevFlag::BeaconsConfigured);
}


} // namespace zel
