#pragma once
// The data-out pipe: frames from HTC are queued as requests and packed into
// stream transfers of up to 32 KB (usb/tx_stream.h). A frame's buffer goes back
// to HTC as sent as soon as its bytes are packed, so a frame counts as sent
// whether the transfer later succeeds or not. A few transfer contexts bound the
// transfers in flight; when the send rate is high and little is queued, the
// packer holds back for a tick of the recovery thread so that the next transfer
// carries more.
//
// The request ring, the free-context count and each context's busy flag change
// only under the pipe's lock; the counters change atomically.

#include <cstdint>

#include "base/lock.h"
#include "base/ring.h"
#include "ndis/os/os_memory.h"
#include "platform/usb.h"
#include "usb/tx_stream.h"

namespace zel {

struct OS_DEV_INFO;
struct WLAN_DEV_INFO;
struct NBUF_DESC;

inline constexpr uint32_t usbTxQueueSlots = 1024;
inline constexpr uint32_t usbTxContextsMax = 8;
// UsbTxPipe::paused while the device layer paused transmission.
inline constexpr uint32_t usbTxPausedBit = 1;

struct USB_TX_REQUEST {
    uint8_t* data;
    uint16_t length;
    NBUF_DESC* buffer;     // handed back to HTC once packed; may be null
    uint32_t enqueueTime;  // system up-time, ms
};
using UsbTxRing = Ring<USB_TX_REQUEST, usbTxQueueSlots>;

struct USB_TX_CONTEXT {
    WLAN_DEV_INFO* adapter;
    USB_TX_REQUEST request;  // the request being packed
    URB urb;
    PIRP irp;
    uint32_t busy;
    uint16_t writeOffset;
    uint16_t transferLength;
    uint8_t index;
    uint8_t transfer[txTransferSize];
};

struct UsbTxContextBlock {
    uint8_t freeContexts;
    uint8_t heldBack;  // the packer deferred to the recovery thread's next tick
    uint8_t count;
    USB_TX_CONTEXT contexts[1];  // `count` of them
};

struct UsbTxPipe {
    SpinLock lock;  // the ring, the free count, the busy flags
    OsBlock<UsbTxRing> ring;
    UsbTxContextBlock* block;
    uint32_t blockSize;

    // Copied from the configuration when the pipe is allocated.
    uint8_t contextCount;        // maxTxUrb
    uint16_t framesPerTransfer;  // maxTxStreamPkgNum
    uint32_t holdBackRate;       // txStreamL1PkgNumThr, packets per second
    uint16_t holdBackQueue;      // txStreamL1AggNumThr, requests

    uint32_t paused;  // usbTxPausedBit while the device layer paused transmission
    uint8_t packing;  // a packer runs; under the lock
    uint8_t repack;   // a pack was asked for while it ran

    uint32_t outstanding;
    uint32_t completedSinceCheck;  // cleared by the recovery thread's stall check
    uint32_t submitted;
    uint32_t completed;
    uint32_t cancelRounds;
    uint32_t framesPacked;
    uint32_t refused;    // frames refused by a full ring or too long for a transfer
    uint64_t emptyPacks;  // the 64-bit counters change under the lock
    uint64_t noContextPacks;
    uint64_t payloadBytes;
};

// PASSIVE_LEVEL. 0, or -1 after freeing what was allocated.
int usbTxPipeAlloc(WLAN_DEV_INFO& adapter);
// PASSIVE_LEVEL, no transfer in flight. 0.
int usbTxPipeFree(WLAN_DEV_INFO& adapter);

// Any IRQL up to DISPATCH_LEVEL; HIF pipe 1. Queues one frame (and tries to
// pack); 0 when queued, -1 when refused (the buffer stays the caller's).
int usbHifSendData(OS_DEV_INFO& os, uint8_t* data, uint16_t length, NBUF_DESC* buffer);
// Any IRQL up to DISPATCH_LEVEL. 0, or -1 when USB is not ready, the ring is
// full, or the frame can never fit a transfer.
int usbTxQueuePut(WLAN_DEV_INFO& adapter, uint8_t* data, uint16_t length, NBUF_DESC* buffer);
// The queue, context and submit routines below: any IRQL up to DISPATCH_LEVEL;
// each takes the pipe's lock itself, so none is called with it held.
// 0, or 21 when the ring is empty.
int usbTxQueueGet(WLAN_DEV_INFO& adapter, USB_TX_REQUEST& request);
// The number of queued requests; with `oldestTime`, the enqueue time of the
// oldest when there is one.
uint32_t usbTxQueuePeek(WLAN_DEV_INFO& adapter, uint32_t* oldestTime);
// Request slots free: 1,024 minus those queued.
uint32_t usbTxQueueFreeSlots(OS_DEV_INFO& os);
uint32_t usbTxQueueSize(OS_DEV_INFO& os);
// Takes every queued request and hands its buffer back to HTC as sent; 0.
int usbTxQueueDrain(WLAN_DEV_INFO& adapter);

// A free context, marked busy; none when USB is not ready or none is free.
USB_TX_CONTEXT* usbTxContextGet(WLAN_DEV_INFO& adapter);
void usbTxContextPut(WLAN_DEV_INFO& adapter, USB_TX_CONTEXT& context);

// Any IRQL up to DISPATCH_LEVEL. Packs queued frames into one transfer and
// submits it. 0 when it submitted one, or when the ring proved empty; 21 when it
// did nothing.
int usbTxPack(WLAN_DEV_INFO& adapter);
NTSTATUS usbTxSubmit(WLAN_DEV_INFO& adapter, USB_TX_CONTEXT& context);
// The transfer's completion routine, at up to DISPATCH_LEVEL.
NTSTATUS NTAPI usbTxComplete(PDEVICE_OBJECT deviceObject, PIRP irp, PVOID context);

// PASSIVE_LEVEL. Cancels every transfer in flight and waits until none is; 0.
int usbTxCancel(WLAN_DEV_INFO& adapter);
// PASSIVE_LEVEL, the device layer's pause and resume upcalls. 0.
int usbTxPause(WLAN_DEV_INFO& adapter);
int usbTxResume(WLAN_DEV_INFO& adapter);

} // namespace zel
