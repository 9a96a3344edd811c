#pragma once
// WMI: commands and events carried on HTC service 0x100. Only one command is out
// at a time, and the host waits up to 2 seconds for its response. Events from the
// target are queued and reach the client's callback on the common thread through
// a tasklet.
//
// Commands run at PASSIVE_LEVEL on any driver thread and are serialised by the
// command lock (an event used as a mutex). Responses and events arrive at
// DISPATCH_LEVEL on the USB completion path and never wait.

#include <cstdint>

#include "base/lock.h"
#include "base/status.h"
#include "common/lmac/device/tasklet.h"
#include "common/lmac/htc/wmi/wmi_message.h"
#include "platform/kernel.h"

namespace zel {

struct NBUF_DESC;
struct OS_DEV_INFO;
struct WLAN_DEV_INFO;
struct HtcTarget;

// Common thread, under the adapter's deferred-call lock; may send WMI commands.
using WmiEventFn = void (*)(WLAN_DEV_INFO* client, uint32_t eventId, const uint8_t* data, uint32_t length);

// Received messages refused, by reason.
struct WmiRxDrops {
    uint32_t shortMessages;   // shorter than the WMI header
    uint32_t strayResponses;  // no command waits with that id and sequence number
    uint32_t eventsDropped;   // the event ring was full
};

struct WmiContext {
    WLAN_DEV_INFO* client;
    OS_DEV_INFO* os;
    HtcTarget* htc;
    SpinLock eventLock;     // the event ring
    KEVENT commandLock;     // created signalled (free)
    uint32_t endpoint;      // of service 0x100; 0 until connected
    WmiEventFn eventCallback;
    uint16_t sequence;
    uint16_t stopped;       // commands fail at once and received messages are dropped
    uint8_t consecutiveTimeouts;
    KEVENT responseEvent;
    SpinLock responseLock;  // the waiter
    WmiWaiter waiter;
    zel_tasklet eventTasklet;
    WmiEventRing events;
    RegWriteBatch batch;    // under the command lock
    WmiRxDrops drops;
};

// PASSIVE_LEVEL. A new context kept in the OS context, its tasklet registered;
// null when memory is short.
WmiContext* wmi_attach(WLAN_DEV_INFO* client, OS_DEV_INFO* os, WmiEventFn callback);
// PASSIVE_LEVEL. Connects service 0x100; the HTCConnectService result. A refused
// connection leaves the context unconnected.
Status wmi_connect(HtcTarget* target, WmiContext* context, uint32_t& endpoint);
// PASSIVE_LEVEL. Lets commands run again after a stop.
void wmi_start(WmiContext* context);
// Any IRQL up to DISPATCH_LEVEL. Makes later commands fail at once and wakes a waiting one.
void wmi_stop(WmiContext* context);
// PASSIVE_LEVEL, after every user of the context has stopped.
void wmi_detach(WmiContext* context);

// PASSIVE_LEVEL; waits up to 5 s for the command lock and 2 s for the response.
// Done when the response came (copied into `response`, at most `responseLength`
// bytes). Otherwise NotFound without a context, NotConnected before the service
// is connected, NoBuffer without a buffer, and Failed once stopped or when the
// response is late. `timeout` is ignored: the wait is always 2 seconds. Register
// writes still held in the batch go first, so the target takes them in order.
Status wmi_cmd(WmiContext* context, uint16_t commandId, const uint8_t* payload, uint16_t length, uint8_t* response,
               uint32_t responseLength, uint32_t timeout);
// A zeroed control buffer for a payload of `length` bytes, its data aligned (0 none)
// and then moved past `headroom` bytes; null when none is left.
NBUF_DESC* wmi_cmd_buf_alloc(uint16_t length, uint32_t alignment, OS_DEV_INFO* os, uint16_t headroom);
// Under the command lock. Prefixes the WMI header with the next sequence number and
// hands the buffer to HTC, which owns it from then on. Done.
Status wmi_cmd_send(WmiContext* context, uint16_t commandId, NBUF_DESC* buffer);

// HTC callbacks of service 0x100, DISPATCH_LEVEL or below.
void wmi_tx_complete(void* context, NBUF_DESC* buffer, uint8_t endpoint);
void WmiCtrl_EpRecv(void* context, NBUF_DESC* buffer, uint8_t endpoint);
// Takes the buffer in every case: Done, or NothingToDo when the event ring was full.
Status wmi_recv(WmiContext* context, NBUF_DESC* buffer);
// Common thread: runs one queued event.
void wmi_evthdl_tasklet(void* context);

// PASSIVE_LEVEL. Wait up to 5 s / 2 s; 1 on time-out, else 0.
int wmi_cmd_lock_wait(KEVENT& event);
int wmi_rsp_wait(KEVENT& event);

// PASSIVE_LEVEL, from the HAL's register writes. Adds one register write to the batch;
// the 62nd sends the batch as one command. The flush sends what is held.
void wmi_reg_write_buffered(WmiContext* context, uint32_t address, uint32_t value);
void wmi_reg_write_flush(WmiContext* context);

} // namespace zel
