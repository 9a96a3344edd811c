#pragma once
// The host-target transmit road. Every frame goes to HTC behind a target header:
// data frames behind 36 bytes on the endpoint of their access category,
// management frames behind 8 bytes on the management endpoint. The target builds
// the descriptors and the aggregates itself.
//
// zel_htc_tx_start runs on the send thread (or the thread that sends a management
// frame) at PASSIVE_LEVEL or DISPATCH_LEVEL and takes no device lock.

#include <cstdint>
#include <span>

#include "common/lmac/device/tx/tx_control.h"

namespace zel {

struct NBUF_DESC;
struct ZelDevice;

inline constexpr uint16_t htcDataHeaderLength = 36;
inline constexpr uint16_t htcMgmtHeaderLength = 8;
// Headroom a frame needs in front of it: the target header and the HTC header
// with its packing record.
inline constexpr uint16_t htcDataHeadroom = 60;
inline constexpr uint16_t htcMgmtHeadroom = 48;
// A first IP fragment is dropped while this many frames wait on its endpoint.
inline constexpr uint32_t htcFragmentBusyThreshold = 200;

inline constexpr uint32_t htcAccessCategories = 4;

// The fields of the data header that do not come from the control record.
struct HtcDataHeaderFields {
    bool aggregation;       // the frame's traffic identifier has aggregation on
    uint8_t nodeIndex;
    uint8_t classNibble;    // the frame's priority
    uint32_t protectionMode;  // the device's: 1 RTS/CTS, 2 CTS-to-self
};

// Any IRQL; pure. The two target headers.
void htcDataHeaderWrite(std::span<uint8_t, htcDataHeaderLength> out, const zel_tx_control& control,
                        const HtcDataHeaderFields& fields);
void htcMgmtHeaderWrite(std::span<uint8_t, htcMgmtHeaderLength> out, const zel_tx_control& control,
                        uint8_t nodeIndex);

// The data service of a control record's queue number: 0 best effort,
// 1 background, 2 video, 3 voice; any other number counts as background.
uint16_t htcDataService(uint32_t queue);
// The queue number whose fragment state a frame uses (0-3; others count as 1).
uint32_t htcFragmentQueue(uint32_t queue);

// Any IRQL; pure. The IPv4 flags and fragment-offset field of a data frame (its
// two bytes taken low byte first), or 0 when the frame is not a whole 802.11
// frame carrying IPv4 over LLC/SNAP.
uint16_t htcIpFragmentField(std::span<const uint8_t> frame, const zel_tx_control& control);

// Any IRQL; pure. Whether a data frame with that fragment field goes out, keeping
// the queue's drop state: once the first fragment of a datagram is dropped for a
// busy endpoint, its later fragments are dropped too, until an unfragmented frame
// passes on the queue.
bool htcFragmentPasses(uint8_t& dropState, uint16_t fragmentField, bool endpointBusy);

// The device's host-target transmit state.
struct HtcTxState {
    uint32_t protectionMode;  // set by the transmit tunables: 1 RTS/CTS, 2 CTS-to-self
    uint8_t fragmentDrop[htcAccessCategories];
    uint32_t fragmentsDropped[htcAccessCategories];
    uint32_t copiedForHeadroom;
};

// Send thread, no lock held (device operation 41 after attach). Takes the frame:
// it is sent, or completed through the transmit-complete upcall with a failure
// status. 0.
uint32_t zel_htc_tx_start(ZelDevice* device, NBUF_DESC* frame, zel_tx_control* control);

struct HalTxQueueInfo;
// PASSIVE_LEVEL. Hands the queue's AIFS, CWmin and CWmax to the endpoint of its
// access category.
void zel_htc_txq_update(ZelDevice* device, uint32_t queue, const HalTxQueueInfo* info);
// Any IRQL. 1 with the endpoint of the data service of that hardware queue, else 0.
uint32_t zel_htc_txq_endpoint_find(ZelDevice* device, uint32_t queue, uint8_t* endpoint);

// PASSIVE_LEVEL. Pause and resume the data-out pipe around chip resets, through
// the station's upcalls when it has them.
void zel_htc_tx_pause(ZelDevice* device);
void zel_htc_tx_resume(ZelDevice* device);

// PASSIVE_LEVEL, around chip resets and channel changes. Finishes every frame that
// HTC has completed and that waits for the send-complete thread, so that none is
// left in flight across the reset.
void zel_htc_txstatus_tasklet(ZelDevice* device, uint32_t flags);

} // namespace zel
