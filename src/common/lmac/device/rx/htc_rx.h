#pragma once
// The host-target receive road. The target puts a 40-byte receive header in front
// of every frame it delivers on the data services; the receive entry parks each
// frame on a free receive descriptor at DISPATCH_LEVEL, and the receive tasklet
// on the common thread turns the header into a receive status and hands the
// frame up.
//
// The descriptor list, its records and the filled flags are guarded by the
// receive spin lock; the lock is never held while a frame goes up.

#include <cstdint>
#include <optional>
#include <span>

#include "base/lock.h"
#include "common/lmac/device/rx/rx_status.h"
#include "common/lmac/device/tasklet.h"
#include "common/lmac/hal/rx_desc.h"

namespace zel {

struct NBUF_DESC;
struct ZelDevice;

inline constexpr uint32_t htcRxHeaderLength = 40;
// The receive buffer size of both receive roads.
inline constexpr uint32_t rxBufferSize = 3852;
inline constexpr uint32_t rxPhyErrorCodes = 32;

// Status bits of the receive header; any other bit is an error too.
namespace htcrx {
inline constexpr uint8_t CrcError = 0x01;
inline constexpr uint8_t PhyError = 0x02;
inline constexpr uint8_t DecryptFailed = 0x04;
inline constexpr uint8_t MicFailure = 0x08;
inline constexpr uint8_t KeyMiss = 0x10;
// Statuses that still let a frame up: monitor mode keeps CRC errors too.
inline constexpr uint8_t DropMask = 0xE7;
inline constexpr uint8_t DropMaskMonitor = 0xE6;
inline constexpr uint8_t HtRate = 0x80;         // rate code: an MCS
inline constexpr uint8_t FlagShortGi = 0x04;    // flags byte
inline constexpr uint8_t Flag40MHz = 0x08;
} // namespace htcrx

// The receive header in host order.
struct HtcRxHeader {
    uint64_t tsf;
    uint16_t length;      // of the frame that follows
    uint8_t status;       // htcrx
    uint8_t phyError;     // low 5 bits used
    uint8_t rssi;
    int8_t rssiChain[3];  // control-channel chains 0-2, read by antenna combining
    uint8_t keyIndex;
    uint8_t rateCode;
    uint8_t rssiInvalid;  // non-zero: the RSSI byte is not valid
    uint8_t flags;        // htcrx::FlagShortGi, Flag40MHz
    uint32_t trailer[3];  // converted, not used
};

// Any IRQL. The header of a received buffer; none when fewer than 40 bytes.
std::optional<HtcRxHeader> htcRxHeaderParse(std::span<const uint8_t> bytes);

// Receive counters of the device.
struct HtcRxCounters {
    uint64_t errors;
    uint64_t crcErrors;
    uint64_t decryptErrors;
    uint64_t phyErrors;
    uint64_t micFailures;
    uint64_t phyErrorsByCode[rxPhyErrorCodes];
    uint64_t bytes;
};

// The rate-map entry of a rate code.
struct RxRate {
    uint32_t kbps;
    uint8_t hwRate;
};

// Any IRQL; pure. Counts the header's errors and builds the status the frame goes
// up with. False when the frame is to be dropped. `lastRssi` is the last valid
// RSSI, kept and used for headers whose RSSI is not valid; `controlFrame` says
// that the 802.11 frame is a control frame (a key miss means nothing there).
bool htcRxStatusBuild(const HtcRxHeader& header, bool controlFrame, bool monitorMode, RxRate rate,
                      uint8_t& lastRssi, HtcRxCounters& counters, ZelRxStatus& out);

// Any IRQL; pure. The HAL receive status the packet log records, filled from what
// the receive header carries: time stamp (low word), length, errors, PHY error
// code, RSSI, key index, rate code and the guard-interval and width flags. The
// target reports no per-chain RSSI, antenna or aggregate marks; those stay 0.
HalRxStatus htcRxPktlogStatus(const HtcRxHeader& header);

// One receive descriptor of the host-target road.
struct HtcRxDesc {
    HtcRxDesc* next;
    HtcRxDesc* prev;
    uint8_t filled;
    NBUF_DESC* frame;
    HtcRxHeader header;
    const uint8_t* data;  // the frame's data once the header is off
};

// The device's host-target receive state.
struct HtcRxState {
    SpinLock lock;
    HtcRxDesc* descs;   // the descriptor area, null when none
    uint32_t count;
    HtcRxDesc* head;    // list in arrival order
    HtcRxDesc* tail;
    uint8_t stopped;    // the tasklet leaves the frames alone while set
    uint8_t pending;
    uint8_t flushing;   // set while a flush run empties the list
    uint32_t bufferSize;
    uint8_t lastRssi;
    HtcRxCounters counters;
    zel_tasklet tasklet;
};

// PASSIVE_LEVEL, the initialising thread (device operation 46 after attach).
// 0, or NDIS_STATUS_RESOURCES when the descriptor area cannot be had.
uint32_t zel_htc_rx_init(ZelDevice* device, uint32_t count);
// PASSIVE_LEVEL, at detach (device operation 145). Frees the parked frames and the
// descriptor area.
void zel_htc_rx_cleanup(ZelDevice* device);
// DISPATCH_LEVEL or below, the USB completion path (device operation 140). Takes
// the frame in every case.
void zel_htc_wmi_event(ZelDevice* device, NBUF_DESC* frame);
// Common thread, no lock held. Hands every parked frame up; with `flush` set frees
// them instead.
void zel_htc_rx_process(ZelDevice* device, uint32_t flush);
// The receive tasklet: zel_htc_rx_process(device, 0).
void zel_htc_rx_tasklet(void* device);

} // namespace zel
