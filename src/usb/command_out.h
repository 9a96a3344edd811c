#pragma once
// The command-out pipe: HTC control messages and WMI commands, one message per
// bulk transfer, from an 8-entry queue through a single context, so commands
// reach the target in the order they were queued. A message is sent from the
// caller's buffer itself, which goes back to HTC as sent when its transfer ends,
// whether it succeeded or not. The queue and the busy flag change under the
// pipe's lock; the counters atomically.

#include <cstdint>

#include "base/lock.h"
#include "base/ring.h"
#include "ndis/os/os_memory.h"
#include "platform/usb.h"

namespace zel {

struct OS_DEV_INFO;
struct WLAN_DEV_INFO;
struct NBUF_DESC;

inline constexpr uint32_t usbCmdQueueSlots = 8;

struct USB_CMD_REQUEST {
    uint8_t* data;
    uint16_t length;
    NBUF_DESC* buffer;  // null for the terminator word
};
using UsbCmdQueue = Ring<USB_CMD_REQUEST, usbCmdQueueSlots>;

struct USB_CMD_CONTEXT {
    WLAN_DEV_INFO* adapter;
    uint8_t* data;
    uint32_t length;
    NBUF_DESC* buffer;
    URB urb;
    PIRP irp;
    uint32_t busy;
};

struct UsbCmdPipe {
    SpinLock lock;  // the queue and the busy flag
    OsBlock<UsbCmdQueue> queue;
    OsBlock<USB_CMD_CONTEXT> context;
    uint32_t submitted;
    uint32_t outstanding;
    uint32_t completed;
    uint32_t cancelRounds;
};

// PASSIVE_LEVEL. 0, or -1 after freeing what was allocated / 0.
int usbCmdPipeAlloc(WLAN_DEV_INFO& adapter);
int usbCmdPipeFree(WLAN_DEV_INFO& adapter);

// Any IRQL up to DISPATCH_LEVEL; HIF pipe 4. Queues one message and tries to
// send it; 0 when queued, -1 when refused (the buffer stays the caller's).
int usbHifSendCmd(OS_DEV_INFO& os, uint8_t* data, uint16_t length, NBUF_DESC* buffer);
// Any IRQL up to DISPATCH_LEVEL. 0, or -1 when USB is not ready or 8 messages
// are queued.
int usbCmdQueuePut(WLAN_DEV_INFO& adapter, uint8_t* data, uint16_t length, NBUF_DESC* buffer);
// The queue, context and submit routines below: any IRQL up to DISPATCH_LEVEL;
// each takes the pipe's lock itself, so none is called with it held.
// 0, or 21 when the queue is empty.
int usbCmdQueueGet(WLAN_DEV_INFO& adapter, USB_CMD_REQUEST& request);
uint32_t usbCmdQueueCount(WLAN_DEV_INFO& adapter);
// Slots free on the command queue: 8 minus those queued.
uint32_t usbCmdQueueFreeSlots(OS_DEV_INFO& os);
// Hands every queued buffer back to HTC as sent; 0.
int usbCmdQueueDrain(WLAN_DEV_INFO& adapter);

// The context, marked busy, when USB is ready and it is idle; else none.
USB_CMD_CONTEXT* usbCmdContextGet(WLAN_DEV_INFO& adapter);
// Marks it idle and hands its buffer back to HTC as sent.
void usbCmdContextPut(WLAN_DEV_INFO& adapter, USB_CMD_CONTEXT& context);
// 0 when a message was submitted or none was queued; 21 when the pipe is not
// usable or a transfer is in flight.
int usbCmdSendNext(WLAN_DEV_INFO& adapter);
NTSTATUS usbCmdSubmit(WLAN_DEV_INFO& adapter, USB_CMD_CONTEXT& context);
// The transfer's completion routine, at up to DISPATCH_LEVEL.
NTSTATUS NTAPI usbCmdComplete(PDEVICE_OBJECT deviceObject, PIRP irp, PVOID context);
// PASSIVE_LEVEL. Cancels the transfer in flight and waits until it ended; 0.
int usbCmdCancel(WLAN_DEV_INFO& adapter);

} // namespace zel
