#pragma once
// The device side of the bench's USB stack. A simulated USB function plugs in
// below one adapter's miniport; the host controller calls it for every
// transaction the driver's URBs make, and the function answers as a device
// would: ACK, NAK (nothing now, ask again once it calls usbReady) or STALL.
//
// Everything runs on the bench's one OS thread. The controller calls the
// function from its completion fibers at DISPATCH_LEVEL, so a function never
// waits; to act later it asks usbReady for a time.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/usb.h"

namespace zelsim {

// A control request as it travels in the setup packet.
struct UsbSetup {
    uint8_t requestType;
    uint8_t request;
    uint16_t value;
    uint16_t index;
    uint16_t length;
};

// bmRequestType bits of a setup packet.
inline constexpr uint8_t usbRequestDeviceToHost = 0x80;
inline constexpr uint8_t usbRequestVendor = 0x40;
// The standard request of a descriptor read.
inline constexpr uint8_t usbRequestGetDescriptor = 6;

enum class UsbReply { Ack, Nak, Stall };

class UsbFunction {
public:
    virtual ~UsbFunction() = default;
    // A standard descriptor, whole; empty when the function has none (the
    // request stalls).
    virtual std::vector<uint8_t> descriptor(uint8_t type, uint8_t index) = 0;
    // The configuration the host selected (0: deconfigured).
    virtual void configured(uint8_t configurationValue) = 0;
    // A non-standard control request. For a device-to-host request the
    // function fills `data` (at most setup.length bytes are returned); for a
    // host-to-device one `data` holds what the host sent.
    virtual UsbReply control(const UsbSetup& setup, std::vector<uint8_t>& data) = 0;
    // One bulk or interrupt OUT transfer, whole.
    virtual UsbReply out(uint8_t endpoint, std::span<const uint8_t> data) = 0;
    // One bulk or interrupt IN transfer of at most maxLength bytes.
    virtual UsbReply in(uint8_t endpoint, size_t maxLength, std::vector<uint8_t>& data) = 0;
};

// Puts `function` below adapter `deviceIndex`'s miniport. The function must
// outlive the test (or be unplugged); zelsim::reset unplugs every function.
void plugUsb(unsigned deviceIndex, UsbFunction& function);
// Surprise removal: requests in flight end with STATUS_DEVICE_NOT_CONNECTED,
// later ones fail at once.
void unplugUsb(unsigned deviceIndex);
bool usbPlugged(unsigned deviceIndex);

// The function has something new: transfers it NAKed are tried again, at
// virtual time `at` (now when -1).
void usbReady(unsigned deviceIndex, int64_t at = -1);

// Increases at every zelsim::reset, so that a function's owner knows its
// function was unplugged.
uint64_t usbGeneration();

// ---------------------------------------------------------------------------
// Faults of the controller, per endpoint (0 = the default control pipe)
// ---------------------------------------------------------------------------

enum class TransferFault {
    Fail,  // the transfer ends with the given status, the device unaware
    Hold,  // the transfer never ends until it is cancelled or its pipe aborted
    Stall, // the device answers STALL and the endpoint halts until a pipe reset
};

// The next `count` transfers on `endpoint` (control requests, for 0) suffer
// the fault. A reset-pipe request counts as a control transfer; an abort does
// not reach the device.
void faultTransfers(unsigned deviceIndex, uint8_t endpoint, TransferFault fault, unsigned count = 1,
                    NTSTATUS status = STATUS_UNSUCCESSFUL);
// Every transfer has a number on its endpoint, counted from 1 since
// zelsim::reset: an OUT or control transfer (select configuration and pipe
// resets included) when it first reaches the bus, an IN transfer when the
// device gives it data. The same seed numbers the same transfers alike.
struct TransferRecord {
    unsigned deviceIndex;
    uint8_t endpoint;           // 0 for a control request
    unsigned number;
    USHORT urbFunction;
    UsbSetup setup;             // of a descriptor or vendor request; zero for others
    std::vector<uint8_t> data;  // what the host sent, or what the device gave
    bool failed;                // a planned failure struck it
};
// Records every numbered transfer from now on, until reset.
void recordTransfers(bool on = true);
const std::vector<TransferRecord>& transferRecords();
// Transfer `number` on `endpoint` ends with STATUS_UNSUCCESSFUL, the device
// unaware: an OUT or control transfer never reaches it; what it gave an IN
// transfer is lost.
void failTransfer(unsigned deviceIndex, uint8_t endpoint, unsigned number);

// Halts `endpoint` now: what is posted on it fails until the pipe is reset.
void haltEndpoint(unsigned deviceIndex, uint8_t endpoint);
bool endpointHalted(unsigned deviceIndex, uint8_t endpoint);

// ---------------------------------------------------------------------------
// What the controller saw
// ---------------------------------------------------------------------------

struct UsbCounts {
    unsigned urbs = 0;             // every URB the driver sent
    unsigned selectConfigurations = 0;
    unsigned aborts = 0;
    unsigned resets = 0;
    unsigned cancels = 0;          // IoCancelIrp calls that ended a transfer
};
UsbCounts usbCounts(unsigned deviceIndex);

// Transfers the driver has posted on `endpoint` that have not ended.
unsigned usbPending(unsigned deviceIndex, uint8_t endpoint);

// IRPs the driver allocated and has not freed; of those, held by the stack.
size_t liveIrps();
size_t irpsInFlight();

} // namespace zelsim
