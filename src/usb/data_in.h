#pragma once
// The data-in pipe: stream transfers of up to 16 KB from the target, split into
// HTC frames (usb/rx_stream.h). Several receive transfers stay posted. They may
// complete at the same time, but a record can run on from one transfer into the
// next, so completed transfers are parsed strictly in the order they were
// submitted: whoever finds the next one due parses it and every later one that
// has completed meanwhile, outside the lock, and hands the frames to HTC in
// stream order.
//
// The busy flags, the idle count and the parse order change under the pipe's
// lock; the counters atomically.

#include <cstdint>
#include <span>

#include "base/lock.h"
#include "platform/usb.h"
#include "usb/rx_stream.h"

namespace zel {

struct OS_DEV_INFO;
struct WLAN_DEV_INFO;
struct NBUF_DESC;

inline constexpr uint32_t usbRxContextsMax = 8;
// Frames of one transfer gathered before they are handed to HTC together.
inline constexpr uint32_t usbRxListSize = 10;

// Copies records into receive buffers and hands them to HTC, a list at a time.
// Used only by whoever parses (usbRxComplete, at up to DISPATCH_LEVEL), or by a
// stop path once no transfer is in flight.
struct UsbRxSink {
    using Buffer = NBUF_DESC*;

    OS_DEV_INFO* os;
    NBUF_DESC* list[usbRxListSize];
    uint32_t listed;

    uint32_t capacity() const;
    Buffer take(uint32_t length);
    std::span<uint8_t> space(Buffer buffer);
    void deliver(Buffer buffer, uint32_t length);
    void drop(Buffer buffer);
    // Hands the gathered frames to HTC, in order.
    void flush();
};

enum class RxContextState : uint8_t { Idle = 0, Posted = 1, Completed = 2 };

struct USB_RX_CONTEXT {
    WLAN_DEV_INFO* adapter;
    URB urb;
    PIRP irp;
    uint32_t busy;
    RxContextState state;
    uint32_t sequence;  // submission order
    NTSTATUS status;    // of the completed transfer
    uint8_t index;
    uint8_t transfer[rxTransferSize];
};

struct UsbRxContextBlock {
    uint8_t idleContexts;
    uint8_t count;
    USB_RX_CONTEXT contexts[1];  // `count` of them
};

struct UsbRxPipe {
    SpinLock lock;  // busy flags, idle count, parse order
    UsbRxContextBlock* block;
    uint32_t blockSize;
    uint8_t contextCount;  // maxRxUrb

    uint32_t nextSequence;  // given to the next submitted transfer
    uint32_t dueSequence;   // the transfer to parse next
    uint8_t parsing;        // someone is parsing; others leave their transfer to it
    RxStreamParser<UsbRxSink> parser;  // touched only by whoever is parsing

    uint32_t submitted;
    uint32_t outstanding;
    uint32_t completed;
    uint32_t cancelRounds;
    uint32_t delivered;  // frames handed to HTC
};

// PASSIVE_LEVEL. 0, or -1 after freeing what was allocated.
int usbRxPipeAlloc(WLAN_DEV_INFO& adapter);
// PASSIVE_LEVEL, no transfer in flight. 0.
int usbRxPipeFree(WLAN_DEV_INFO& adapter);
// Any IRQL up to DISPATCH_LEVEL. Submits every idle context; 0.
int usbRxStart(WLAN_DEV_INFO& adapter);
// PASSIVE_LEVEL (HIF's start). Posts the receive transfers again; 0.
int usbRxRestart(OS_DEV_INFO& os);
// Any IRQL up to DISPATCH_LEVEL; each takes the pipe's lock itself. The
// completion routine runs at up to DISPATCH_LEVEL.
NTSTATUS usbRxSubmit(WLAN_DEV_INFO& adapter, USB_RX_CONTEXT& context);
NTSTATUS NTAPI usbRxComplete(PDEVICE_OBJECT deviceObject, PIRP irp, PVOID context);
void usbRxContextPut(WLAN_DEV_INFO& adapter, USB_RX_CONTEXT& context);
// PASSIVE_LEVEL. Cancels every transfer in flight and waits until none is; 0.
int usbRxCancel(WLAN_DEV_INFO& adapter);

} // namespace zel
