// The receive completion of the device's own receive ring: completed descriptors
// become receive statuses and their frames go up; dropped frames and flushed ones
// leave their buffers to be linked again.
//
// The buffer that completed last stays on the list as the holding descriptor: the
// hardware may still follow its link word, so it is taken off only once a later
// buffer has completed.

#include <algorithm>

#include "base/rules.h"
#include "common/lmac/device/antenna.h"
#include "common/lmac/device/chan/modes.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/device/core/reset.h"
#include "common/lmac/device/led.h"
#include "common/lmac/device/pktlog/pktlog.h"
#include "common/lmac/device/force_ppm.h"
#include "common/lmac/device/rx/rx_deliver.h"
#include "common/lmac/device/rx/rx_done.h"
#include "common/lmac/device/rx/rx_ring.h"
#include "common/lmac/device/rx/rx_status.h"
#include "common/lmac/hal/hal.h"
#include "common/lmac/hal/rx_desc.h"
#include "common/lmac/htc/osl/winxp/nbuf/osl_nbuf.h"
#include "ndis/os/nbuf.h"

namespace zel {

namespace {

constexpr uint8_t rateCodeHt = 0x80;
constexpr uint32_t ht40Numerator = 27;
constexpr uint32_t ht40Denominator = 13;
constexpr uint32_t shortGiNumerator = 10;
constexpr uint32_t shortGiDenominator = 9;
constexpr uint8_t phyErrorCodeMask = 0x1f;
// Antenna diversity: frames in a row on another antenna before it becomes the default.
constexpr uint8_t antennaSwitchCount = 3;
constexpr uint32_t forcePpmCompleted = 0;
constexpr uint16_t pktlogRxFlags = 0;

constexpr uint8_t frameTypeMask = 0x0C;
constexpr uint8_t frameTypeControl = 0x04;
constexpr uint8_t frameTypeManagement = 0x00;
constexpr uint8_t frameSubtypeMask = 0xF0;
constexpr uint8_t beaconFc0 = 0x80;
constexpr uint8_t nullDataFc0 = 0x40;
constexpr uint8_t qosNullDataFc0 = 0xC0;

// Statuses that still let a frame up: decryption and MIC errors are the station's
// to judge; monitor mode keeps CRC errors too.
constexpr uint8_t keptStatus = halrx::DecryptError | halrx::MicError;
constexpr uint8_t keptStatusMonitor = keptStatus | halrx::CrcError;

HalRxStatus& statusOf(zel_buf& buffer)
{
    return *reinterpret_cast<HalRxStatus*>(reinterpret_cast<uint8_t*>(buffer.desc) + halRxStatusOffset);
}

bool halHas(HalState* hal, HalCap id)
{
    uint32_t value = 0;
    return halGetCapability(hal, id, 0, &value) == HAL_OK;
}

uint32_t processDesc(HalState* hal, zel_buf& buffer)
{
    const auto* words = reinterpret_cast<const uint32_t*>(buffer.desc);
    return halProcRxDesc(hal, buffer.desc, static_cast<uint32_t>(buffer.descAddress), words[0], 0, 0);
}

// Takes the holding descriptor off the list; one the station has already given
// back goes to the hardware again.
void releaseHolding(ZelDevice* device, zel_buf& held)
{
    ZelRxRing& ring = device->rxRing;
    zel_buf_list_remove(ring.buffers, held);
    held.filled &= ~rxbuf::Holding;
    if (held.filled & rxbuf::Returned) {
        zel_buf_list_append(ring.buffers, held);
        zel_rx_buf_link(device, &held);
    }
}

// Counts an errored frame; false when it is to be dropped.
bool countErrors(HalRxStatus& status, bool controlFrame, bool monitor, ZelRxModeStats& stats, uint32_t& flags)
{
    if (status.status == 0)
        return true;
    ++stats.errors;
    bool known = false;
    if (status.status & halrx::CrcError) {
        ++stats.crcErrors;
        flags |= rxflag::CrcError;
        known = true;
    }
    if (status.status & halrx::Status04) {
        ++stats.status04Errors;
        known = true;
    }
    if (status.status & halrx::PhyError) {
        ++stats.phyErrors;
        ++stats.phyErrorsByCode[status.phyError & phyErrorCodeMask];
        return false;
    }
    if (status.status & halrx::DecryptError) {
        ++stats.decryptErrors;
        flags |= rxflag::DecryptError;
        known = true;
    }
    if (status.status & halrx::MicError) {
        known = true;
        if (controlFrame) {
            // A control frame carries no MIC: the bit means nothing there.
            status.status &= static_cast<uint8_t>(~halrx::MicError);
        } else {
            ++stats.micErrors;
            flags |= rxflag::MicError;
        }
    }
    if (!known)
        ++stats.otherErrors;
    return (status.status & ~(monitor ? keptStatusMonitor : keptStatus)) == 0;
}

uint32_t rateKbps(uint32_t kbps, const HalRxStatus& status, uint32_t& flags)
{
    if ((status.rate & rateCodeHt) == 0)
        return kbps;
    if (status.flags & halrx::Flag40MHz) {
        flags |= rxflag::Width40;
        kbps = kbps * ht40Numerator / ht40Denominator;
    }
    if (status.flags & halrx::FlagShortGi)
        kbps = kbps * shortGiNumerator / shortGiDenominator;
    else
        flags |= rxflag::ShortGi;  // the record's bit 7: an MCS at the normal guard interval
    return kbps;
}

void fillStatus(ZelDevice* device, const HalRxStatus& in, bool lastOfAggregate, ZelRxStatus& out, uint32_t flags)
{
    ZelRxCounters& counters = device->rxRing.counters;
    out = {};
    out.tsf = zel_extend_tsf(device, in.timestamp);
    const ZelRateMapEntry& rate = device->radio.rateMap[in.rate];
    out.rateIndex = rate.hwRate;
    out.rateCode = in.rate;
    out.rssi = static_cast<uint8_t>(in.rssi);
    counters.rssi = in.rssi;
    flags |= rxflag::RssiValid;
    if (halHas(device->hal, HalCap::HtAggregation) && lastOfAggregate) {
        for (unsigned chain = 0; chain < 3; ++chain) {
            out.rssiCtl[chain] = static_cast<uint8_t>(in.rssiCtl[chain]);
            out.rssiExt[chain] = static_cast<uint8_t>(in.rssiExt[chain]);
            counters.rssiCtl[chain] = in.rssiCtl[chain];
            counters.rssiExt[chain] = in.rssiExt[chain];
        }
        flags |= rxflag::ChainRssiValid | rxflag::ExtChainRssiValid;
    }
    out.signal = static_cast<uint8_t>(out.rssi - rxSignalOffset);
    out.rateKbps = rateKbps(rate.kbps, in, flags);
    if (in.flags & halrx::FlagBit28)
        flags |= rxflag::HalFlag80;
    out.flags = flags;
    if (in.antenna < rxAntennas)
        ++counters.antennaFrames[in.antenna];
}

void antennaDiversity(ZelDevice* device, uint8_t antenna)
{
    ZelRxRing& ring = device->rxRing;
    if (antenna == device->radio.defaultAntenna) {
        ring.otherAntennaCount = 0;
        return;
    }
    if (++ring.otherAntennaCount >= antennaSwitchCount)
        zel_set_defant(device, antenna);
}

} // namespace

void zel_rx_done_service(ZelDevice* device, uint32_t flush)
{
    assertPassiveLevel(ZEL_HERE);
    ZelRxRing& ring = device->rxRing;
    HalState* hal = device->hal;
    bool resetWanted = false;

    for (;;) {
        if (!flush && device->rx.flushing)
            break;

        ring.listLock.acquire();
        zel_buf* buffer = ring.buffers.first;
        if (buffer == nullptr) {
            ring.link = nullptr;
            ring.listLock.release();
            break;
        }
        zel_buf* held = nullptr;
        if (buffer->filled & rxbuf::Holding) {
            held = buffer;
            buffer = buffer->next;
            if (buffer == nullptr) {
                releaseHolding(device, *held);
                ring.link = nullptr;
                ring.listLock.release();
                break;
            }
        }
        if (processDesc(hal, *buffer) == HAL_EINPROGRESS) {
            // The hardware may move on to a later descriptor without marking this
            // one done; once the next one is done, this one is taken as it stands,
            // or the ring would wait on it for ever.
            zel_buf* next = buffer->next;
            if (next == nullptr || processDesc(hal, *next) == HAL_EINPROGRESS) {
                ring.listLock.release();
                break;
            }
        }
        buffer->filled |= rxbuf::Processed;
        HalRxStatus& status = statusOf(*buffer);
        zel_force_ppm_logic(&device->ppm, buffer, forcePpmCompleted, &status);
        if (held != nullptr)
            releaseHolding(device, *held);
        buffer->filled |= rxbuf::Holding;
        ring.listLock.release();

        NBUF_DESC* frame = buffer->frame;
        if (frame == nullptr)
            continue;
        if (flush) {
            buffer->filled |= rxbuf::Returned;
            continue;
        }
        if (const PktlogWriterTable* writers = pktlogWriters(); writers != nullptr && writers->logRx != nullptr) {
            const PktlogRxRequest request{buffer, &status};
            writers->logRx(device, &request, pktlogRxFlags);
        }

        const bool monitor = device->radio.opMode == HalOpMode::Monitor;
        ZelRxModeStats& stats = ring.counters.mode[std::min<size_t>(devModeIndex(device->radio.curMode), rxModeCount - 1)];
        const uint8_t fc0 = status.dataLength > 0 ? frame->data[0] : 0;
        const bool controlFrame = (fc0 & frameTypeMask) == frameTypeControl;
        uint32_t flags = 0;
        bool keep = true;
        if (status.more && !monitor) {
            ++stats.continued;
            keep = false;
        }
        keep = keep && countErrors(status, controlFrame, monitor, stats, flags);
        keep = keep && status.dataLength <= device->rx.bufferSize;
        if (!keep) {
            buffer->filled |= rxbuf::Returned;
            continue;
        }

        osl_nbuf_set_pktlen(frame, status.dataLength);
        ZelRxStatus record;
        fillStatus(device, status, status.moreAggregate == 0, record, flags);
        if (device->flags.any(DevFlag::Cap5B))
            antennaDiversity(device, status.antenna);
        ring.counters.bytes += status.dataLength;
        ++ring.counters.frames;

        if (ring.chainEvalPending) {
            const uint8_t rssi[3] = {static_cast<uint8_t>(status.rssiCtl[0]), static_cast<uint8_t>(status.rssiCtl[1]),
                                     static_cast<uint8_t>(status.rssiCtl[2])};
            const uint8_t mask = zel_rx_chainmask_eval(device, rssi);
            if (mask != 0) {
                ring.chainEvalPending = 0;
                if (mask != device->radio.rxChainMask) {
                    device->radio.rxChainMask = mask;
                    resetWanted = true;
                }
            }
        }
        const bool beacon = (fc0 & frameTypeMask) == frameTypeManagement && (fc0 & frameSubtypeMask) == beaconFc0;
        if (device->flags2.any(DevFlag2::SlowAntDiv) && beacon && (record.flags & rxflag::RssiValid))
            zel_slow_ant_div(&device->slowAntDiv, {frame->data, status.dataLength}, &status);

        // The station may free the frame before the call returns: what the LED
        // report needs is taken first.
        const uint8_t subtype = fc0 & frameSubtypeMask;
        const uint16_t length = status.dataLength;
        if (zel_rx_deliver_up(device, frame, &record, status.keyIndex) == rxDeliveredData &&
            subtype != nullDataFc0 && subtype != qosNullDataFc0)
            zel_led_report_data_flow(device, length);
    }

    if (resetWanted)
        zel_full_reset(device);
}

void zel_rx_done_entry(ZelDevice* device) { zel_rx_done_service(device, 0); }

} // namespace zel
