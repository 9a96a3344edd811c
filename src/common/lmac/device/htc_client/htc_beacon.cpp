// Beacons on the host-target road.

#include <cstring>

#include "base/byte_reader.h"
#include "common/lmac/device/chan/modes.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/device/glue/upcall.h"
#include "common/lmac/device/htc_client/htc_beacon.h"
#include "common/lmac/device/txq.h"
#include "common/lmac/device/vap.h"
#include "common/lmac/hal/hal.h"
#include "common/lmac/htc/htc/htc.h"
#include "common/lmac/htc/osl/winxp/nbuf/osl_nbuf.h"

namespace zel {

namespace {

// The TIM element's bitmap control byte, and its bit for buffered group traffic.
constexpr size_t timBitmapControlOffset = 4;
constexpr uint8_t timGroupTraffic = 0x01;

constexpr uint32_t tuMicroseconds = 1024;
constexpr size_t beaconTimestampOffset = 24;
constexpr size_t beaconTimestampLength = 8;
constexpr uint32_t everySlot = devBeaconSlots;
constexpr uint32_t antennaLead = 2;
constexpr uint8_t slotTimePending = 1;
constexpr uint8_t slotTimeWaiting = 2;
constexpr uint32_t allVaps = 0xFF;

uint8_t beaconEndpoint(const ZelDevice& device)
{
    return static_cast<uint8_t>(device.htc.endpoints[static_cast<size_t>(DevEndpoint::Beacon)]);
}

// Puts the 4-byte beacon header (two zero bytes first) in front and sends the
// frame; one without room for it is dropped.
void sendBeacon(ZelDevice& device, NBUF_DESC* frame)
{
    if (osl_nbuf_headroom(frame) < htcBeaconHeadroom) {
        osl_nbuf_free(frame);
        return;
    }
    uint8_t* header = osl_nbuf_push_head(frame, htcBeaconHeaderLength);
    std::memset(header, 0, htcBeaconHeaderLength);
    HTCSend(device.htc.target, nullptr, frame, beaconEndpoint(device));
}

// A copy of the vap's beacon for HTC: the beacon completion frees what it sent,
// and the vap's own beacon must outlive every send.
NBUF_DESC* beaconCopy(ZelDevice& device, const ZelBeaconBuf& beacon)
{
    const uint16_t length = osl_nbuf_len(beacon.frame);
    NBUF_DESC* copy = osl_nbuf_alloc(*device.os, OslNbufPool::General, length);
    if (copy == nullptr)
        return nullptr;
    std::memcpy(copy->data, beacon.frame->data, length);
    return copy;
}

zel_txq* cabQueue(ZelDevice& device)
{
    const int32_t number = device.queues.cabQueue;
    return number >= 0 && static_cast<uint32_t>(number) < devHwQueues ? &device.queues.txq[number] : nullptr;
}

// With staggered beacons each vap's group traffic follows its own beacon; frames
// still on the CAB queue from another vap's DTIM would follow this one instead.
void cabDrainStale(ZelDevice& device, const ZelVap& vap, const ZelBeaconBuf& beacon)
{
    zel_txq* cab = cabQueue(device);
    if (vap.txq.depth != 0 && zel_beacon_announces_group_traffic(beacon) && cab != nullptr && cab->depth != 0 &&
        device.vapCount > 1 && device.flags.any(DevFlag::ApAdhocCap20))
        zel_hwq_empty(&device, cab);
}

} // namespace

uint32_t htcBeaconSlotOf(uint64_t tsf, uint32_t intervalTu)
{
    if (intervalTu == 0)
        intervalTu = htcBeaconIntervalDefault;
    const uint32_t tu = static_cast<uint32_t>(tsf / tuMicroseconds);
    return static_cast<uint32_t>((uint64_t{tu % intervalTu} * devBeaconSlots) / intervalTu);
}

void zel_htc_beacon_event(ZelDevice* device, const uint8_t* data, uint32_t length)
{
    ByteReader event{data, data != nullptr ? length : 0};
    const uint8_t stuck = event.u8();
    if (!event.ok())
        return;
    if (device->radio.opMode == HalOpMode::Adhoc && device->flags.none(DevFlag::Cap9)) {
        zel_htc_beacon_start_adhoc(device, 0, stuck);
    } else if (device->radio.opMode == HalOpMode::AccessPoint) {
        uint32_t resetNeeded = 0;
        zel_htc_beacon_tasklet(device, &resetNeeded, stuck);
    }
}

void zel_htc_beacon_start_adhoc(ZelDevice* device, uint32_t vap, uint8_t stuck)
{
    if (stuck) {
        ++device->htcBeacon.adhocStuck;
        return;
    }
    ZelBeaconBuf* beacon = zel_vap_beacon(device, vap);
    if (beacon == nullptr || beacon->frame == nullptr)
        return;
    NBUF_DESC* copy = beaconCopy(*device, *beacon);
    if (copy == nullptr)
        return;
    if (osl_nbuf_len(copy) >= beaconTimestampOffset + beaconTimestampLength)
        std::memset(copy->data + beaconTimestampOffset, 0, beaconTimestampLength);
    sendBeacon(*device, copy);
}

void zel_htc_beacon_tasklet(ZelDevice* device, uint32_t* resetNeeded, uint8_t stuck)
{
    HtcBeaconState& state = device->htcBeacon;
    HalState* hal = device->hal;
    if (stuck) {
        ++state.stuckCount;
        if (state.stuckCount < htcBeaconStuckLimit)
            return;
        if (state.debug) {
            if (state.stuckCount == htcBeaconStuckLimit)
                halReadDmaDebug(hal);
        } else {
            *resetNeeded = 1;
        }
        return;
    }
    state.stuckCount = 0;

    const bool staggered = device->flags.any(DevFlag::ApAdhocCap20);
    uint32_t slot = everySlot;
    ZelBeaconBuf* last = nullptr;
    if (staggered) {
        DevBeaconConfig config{};
        if (device->upcalls != nullptr && device->upcalls->beaconConfigGet != nullptr)
            device->upcalls->beaconConfigGet(device->glue, allVaps, &config);
        slot = htcBeaconSlotOf(halGetTsf64(hal), config.beaconInterval);
        // Slots without a vap hold devBeaconSlotEmpty: nothing to send there.
        const uint8_t vap = device->radio.beaconSlots[(slot + 1) % devBeaconSlots];
        if (vap != devBeaconSlotEmpty)
            last = zel_htc_beacon_generate(device, vap);
    } else {
        for (const uint8_t vap : device->radio.beaconSlots)
            if (vap != devBeaconSlotEmpty)
                if (ZelBeaconBuf* beacon = zel_htc_beacon_generate(device, vap))
                    last = beacon;
    }

    if (state.slotTimeState == slotTimePending) {
        state.slotTimeState = slotTimeWaiting;
        state.slotTimeSlot = slot;
    } else if (state.slotTimeState == slotTimeWaiting && state.slotTimeSlot == slot) {
        state.slotTimeState = 0;
        zel_setslottime(device);
    }

    if ((!staggered || slot == 0) && device->flags.none(DevFlag::Cap5B)) {
        const uint32_t current = device->radio.defaultAntenna == 2 ? 2 : 1;
        const uint32_t other = current == 1 ? 2 : 1;
        if (state.antennaBeacons[other] > state.antennaBeacons[current] + antennaLead)
            zel_set_defant(device, other);
        state.antennaBeacons[1] = state.antennaBeacons[2] = 0;
    }

    if (last != nullptr && last->frame != nullptr)
        if (NBUF_DESC* copy = beaconCopy(*device, *last))
            sendBeacon(*device, copy);
}

ZelBeaconBuf* zel_htc_beacon_generate(ZelDevice* device, uint32_t vapIndex)
{
    ZelVap* vap = zel_vap_get(device, vapIndex);
    ZelBeaconBuf* beacon = vap != nullptr ? vap->beacon : nullptr;
    if (beacon == nullptr)
        return nullptr;
    const DevUpcallTable* up = device->upcalls;
    if (up != nullptr && up->beaconUpdate != nullptr) {
        if (up->beaconUpdate(device->glue) != 0 && beacon->frame != nullptr)
            osl_nbuf_map(device->os, beacon->frame, 0, 0);
    } else if (up != nullptr && up->beaconGet != nullptr) {
        if (beacon->frame != nullptr && up->txComplete != nullptr) {
            const DevTxCompletion done{};
            up->txComplete(beacon->frame, &done);
        }
        uint32_t flag = 0;
        beacon->frame = up->beaconGet(device->glue, 0, &flag, &beacon->control);
        if (beacon->frame == nullptr)
            return nullptr;
        osl_nbuf_map(device->os, beacon->frame, 0, 0);
    }
    cabDrainStale(*device, *vap, *beacon);
    return beacon;
}

// The TIM pointer comes from the station; none, or one outside the frame,
// announces nothing.
bool zel_beacon_announces_group_traffic(const ZelBeaconBuf& beacon)
{
    if (beacon.frame == nullptr || beacon.offsets.tim == nullptr)
        return false;
    const auto begin = reinterpret_cast<uintptr_t>(beacon.frame->data);
    const auto tim = reinterpret_cast<uintptr_t>(beacon.offsets.tim);
    const uintptr_t end = begin + osl_nbuf_len(beacon.frame);
    if (tim < begin || tim >= end)
        return false;
    ByteReader element{beacon.offsets.tim, end - tim};
    element.skip(timBitmapControlOffset);
    const uint8_t control = element.u8();
    return element.ok() && (control & timGroupTraffic) != 0;
}

} // namespace zel
