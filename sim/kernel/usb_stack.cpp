// The USB stack below the miniport: hub, host controller and USBD in one.
// URBs arrive through IofCallDriver, wait on their pipe's queue in order and
// end in completion fibers at DISPATCH_LEVEL, as a controller's DPC would end
// them. The device side is a UsbFunction (usb_function.h), asked once per
// transfer; a transfer it NAKs waits until it says it is ready.

#include <algorithm>
#include <cstring>

#include "sim/kernel/usb_state.h"

namespace zelsim::detail {

namespace {

// Hub and host controller: the stack locations an IRP to the lower device
// object needs.
constexpr CCHAR usbStackDepth = 2;
// What a pipe moves at most in one transfer unless the driver asks for more.
constexpr ULONG defaultMaximumTransfer = 4096;

// Selecting a configuration reads bytes 4 and 5 of the descriptor, so anything shorter than this
// header is refused first.
constexpr size_t configurationHeaderSize = sizeof(USB_CONFIGURATION_DESCRIPTOR);

// Copied by value between the queues and the ending list. It owns neither the IRP nor the URB, and
// both may be gone once finish has returned.
struct Transfer {
    PIRP irp;
    PURB urb;
    uint8_t endpoint;
    // Set by a Hold fault. The transfer stays at the head of its queue and blocks those behind it
    // until a cancel, an abort, an unplug or a new configuration takes it away.
    bool held = false;
    // A NAKed transfer is attempted again; this keeps it from taking a second number.
    bool numbered = false; // an OUT or control transfer, once it has its number
};

// The address of a Pipe is the handle the driver gets, so a pipe is held by pointer and must not
// move.
struct Pipe {
    uint8_t address;
    USBD_PIPE_TYPE type;
    USHORT maxPacket;
    UCHAR interval;
    ULONG maxTransfer;
    std::deque<Transfer> queue;
};

struct FaultEntry {
    TransferFault fault;
    NTSTATUS status;
};

} // namespace

// Everything the stack knows of one adapter's port. It can exist before a function is plugged in,
// since faults and halts may be set first.
struct UsbDevice {
    unsigned index;
    Device* device = nullptr;
    UsbFunction* function = nullptr;
    bool plugged = false;
    std::deque<Transfer> control;
    std::vector<std::unique_ptr<Pipe>> pipes;
    // Pipes of an earlier configuration: kept so that their handles never
    // name a new pipe.
    std::vector<std::unique_ptr<Pipe>> retired;
    // Goes up at every selection. Loops over the pipes compare it to notice that a completion has
    // replaced the list under them.
    uint64_t configurationSerial = 0;
    // Used up from the front, one entry per attempt that reaches the check.
    std::map<uint8_t, std::deque<FaultEntry>> faults;
    // Endpoint addresses whose transfers fail unasked until a pipe reset or a new configuration.
    std::set<uint8_t> halted;
    UsbCounts counts;
    bool serviceQueued = false;
    // Transfers taken off their queue (cancelled, aborted) whose completion
    // fiber has not run yet.
    std::vector<std::pair<Transfer, NTSTATUS>> ending;
    // This and the next field are never read: their addresses serve as the handles given to the
    // driver.
    int configurationHandle = 0;
    int interfaceHandle = 0;
    // Transfers numbered so far, by endpoint (see TransferRecord).
    std::map<uint8_t, unsigned> numbered;
};

namespace {

std::vector<std::unique_ptr<UsbDevice>> usbDevices;
// Service fibers remember the value they were queued under and do nothing once resetUsb has
// changed it.
uint64_t generation = 0;
bool recordingTransfers = false;
std::vector<TransferRecord> transferLog;
// Planned failures: device, endpoint and the transfer's number there.
std::set<std::tuple<unsigned, uint8_t, unsigned>> plannedFailures;

// Creates the record on first use. The reference stays valid while more devices are added, as the
// vector holds pointers.
UsbDevice& ensure(unsigned index)
{
    for (auto& device : usbDevices)
        if (device->index == index)
            return *device;
    auto device = std::make_unique<UsbDevice>();
    device->index = index;
    usbDevices.push_back(std::move(device));
    return *usbDevices.back();
}

UsbDevice* find(unsigned index)
{
    for (auto& device : usbDevices)
        if (device->index == index)
            return device.get();
    return nullptr;
}

// Looks through the current configuration alone, so a handle from an earlier one gives null. The
// handle is compared and never followed.
Pipe* pipeOf(UsbDevice& device, USBD_PIPE_HANDLE handle)
{
    for (auto& pipe : device.pipes)
        if (pipe.get() == handle)
            return pipe.get();
    return nullptr;
}

// STATUS_CANCELLED becomes usbdCanceled, for example, while a failure with no case of its own,
// such as STATUS_UNSUCCESSFUL, becomes usbdDevNotResponding.
USBD_STATUS usbdStatusFor(NTSTATUS status)
{
    if (status == STATUS_CANCELLED)
        return usbdCanceled;
    if (status == STATUS_DEVICE_NOT_CONNECTED || status == STATUS_NO_SUCH_DEVICE)
        return usbdDeviceGone;
    return NT_SUCCESS(status) ? usbdSuccess : usbdDevNotResponding;
}

void finish(const Transfer& transfer, NTSTATUS status, USBD_STATUS usbd)
{
    // The URB's status must be in place before the IRP completes: the completion routine reads it
    // and may free the URB, so nothing may touch the transfer afterwards.
    transfer.urb->UrbHeader.Status = usbd;
    completeIrp(transfer.irp, status, 0);
}

// The function code tells which member of the URB union is in use. Requests without a data stage
// have no length to set.
void setLength(PURB urb, ULONG length)
{
    switch (urb->UrbHeader.Function) {
    case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER:
        urb->UrbBulkOrInterruptTransfer.TransferBufferLength = length;
        break;
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE:
        urb->UrbControlDescriptorRequest.TransferBufferLength = length;
        break;
    case URB_FUNCTION_VENDOR_DEVICE:
        urb->UrbControlVendorClassRequest.TransferBufferLength = length;
        break;
    default:
        break;
    }
}

// A failed transfer moved nothing.
void fail(const Transfer& transfer, NTSTATUS status, USBD_STATUS usbd)
{
    setLength(transfer.urb, 0);
    finish(transfer, status, usbd);
}

uint8_t* bufferOf(PVOID buffer, PMDL mdl)
{
    // A plain buffer pointer wins over an MDL. Null means that there is neither, or that the MDL
    // could not be mapped.
    if (buffer)
        return static_cast<uint8_t*>(buffer);
    if (mdl)
        return static_cast<uint8_t*>(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority));
    return nullptr;
}

void queueService(UsbDevice& device, int64_t at);

// Ends transfers taken off their queues, in the order they were taken.
void endTaken(UsbDevice& device)
{
    while (!device.ending.empty()) {
        // Copied out and removed before it is completed, because a completion routine may cancel
        // or abort more transfers and so add to this list. The loop ends those as well.
        auto [transfer, status] = device.ending.front();
        device.ending.erase(device.ending.begin());
        fail(transfer, status, usbdStatusFor(status));
    }
}

// Moves the transfers without completing them; the caller must see to it that endTaken runs,
// usually through queueService.
void takeAll(UsbDevice& device, std::deque<Transfer>& queue, NTSTATUS status)
{
    for (const Transfer& transfer : queue)
        device.ending.emplace_back(transfer, status);
    queue.clear();
}

// What a control request asks, as its setup packet would carry it.
UsbSetup setupOf(PURB urb)
{
    switch (urb->UrbHeader.Function) {
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE: {
        const auto& request = urb->UrbControlDescriptorRequest;
        // The value field carries the type in its high byte and the index in its low one: type 2,
        // index 0 gives 0x0200.
        return UsbSetup{usbRequestDeviceToHost, usbRequestGetDescriptor,
                        static_cast<uint16_t>(request.DescriptorType << 8 | request.Index), request.LanguageId,
                        static_cast<uint16_t>(request.TransferBufferLength)};
    }
    case URB_FUNCTION_VENDOR_DEVICE: {
        const auto& request = urb->UrbControlVendorClassRequest;
        const bool toHost = (request.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0;
        // Gives 0xC0 for a vendor request towards the host and 0x40 for one towards the device.
        return UsbSetup{static_cast<uint8_t>(usbRequestVendor | (toHost ? usbRequestDeviceToHost : 0)),
                        request.Request, request.Value, request.Index,
                        static_cast<uint16_t>(request.TransferBufferLength)};
    }
    default:
        return UsbSetup{};
    }
}

// Gives a transfer its number on its endpoint, records it when asked, and
// says whether a planned failure strikes it.
bool numberTransfer(UsbDevice& device, const Transfer& transfer, std::span<const uint8_t> data)
{
    // Raised before use, so the first transfer on an endpoint is number 1. The count runs whether
    // or not transfers are recorded.
    const unsigned number = ++device.numbered[transfer.endpoint];
    const bool failed = plannedFailures.count({device.index, transfer.endpoint, number}) != 0;
    // A transfer that is about to fail is recorded too, marked as failed.
    if (recordingTransfers)
        transferLog.push_back(TransferRecord{device.index, transfer.endpoint, number, transfer.urb->UrbHeader.Function,
                                             transfer.endpoint == 0 ? setupOf(transfer.urb) : UsbSetup{},
                                             std::vector<uint8_t>(data.begin(), data.end()), failed});
    if (failed)
        tracef("usb planned failure of %02x #%u", transfer.endpoint, number);
    return failed;
}

// The bytes of a transfer buffer for the record, without mapping an MDL (which
// would count as a request of the driver's).
const uint8_t* recordedBytes(PVOID buffer, PMDL mdl)
{
    if (buffer)
        return static_cast<const uint8_t*>(buffer);
    return mdl ? static_cast<const uint8_t*>(MmGetMdlVirtualAddress(mdl)) : nullptr;
}

// What the host hands over with an OUT or control transfer.
std::span<const uint8_t> outData(const Transfer& transfer)
{
    PURB urb = transfer.urb;
    switch (urb->UrbHeader.Function) {
    case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER: {
        const auto& request = urb->UrbBulkOrInterruptTransfer;
        const uint8_t* buffer = recordedBytes(request.TransferBuffer, request.TransferBufferMDL);
        return buffer ? std::span<const uint8_t>(buffer, request.TransferBufferLength) : std::span<const uint8_t>{};
    }
    case URB_FUNCTION_VENDOR_DEVICE: {
        const auto& request = urb->UrbControlVendorClassRequest;
        const uint8_t* buffer = recordedBytes(request.TransferBuffer, request.TransferBufferMDL);
        // A read has nothing from the host to record; its buffer is still to be filled.
        if ((request.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0 || !buffer)
            return {};
        return std::span<const uint8_t>(buffer, request.TransferBufferLength);
    }
    default:
        return {};
    }
}

// Done means that the transfer was completed and must not be used again; Wait means that its URB
// is unchanged and it goes back to the head of its queue.
enum class Outcome { Done, Wait };

// The request's own control transfer, after faults.
Outcome controlRequest(UsbDevice& device, const Transfer& transfer)
{
    PURB urb = transfer.urb;
    switch (urb->UrbHeader.Function) {
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE: {
        auto& request = urb->UrbControlDescriptorRequest;
        // A descriptor read is answered or stalled at once; unlike a vendor request, it cannot be
        // NAKed.
        const std::vector<uint8_t> bytes = device.function->descriptor(request.DescriptorType, request.Index);
        uint8_t* buffer = bufferOf(request.TransferBuffer, request.TransferBufferMDL);
        if (bytes.empty()) {
            fail(transfer, STATUS_UNSUCCESSFUL, usbdStallPid);
            return Outcome::Done;
        }
        if (!buffer && request.TransferBufferLength) {
            report("bad-urb", "a descriptor request has no buffer");
            fail(transfer, STATUS_INVALID_PARAMETER, usbdInvalidParameter);
            return Outcome::Done;
        }
        // The shorter of the two counts: asking for 9 bytes of a 32-byte descriptor moves 9, and
        // asking for 255 moves 32.
        const ULONG length = std::min<ULONG>(request.TransferBufferLength, static_cast<ULONG>(bytes.size()));
        std::memcpy(buffer, bytes.data(), length);
        request.TransferBufferLength = length;
        finish(transfer, STATUS_SUCCESS, usbdSuccess);
        return Outcome::Done;
    }
    case URB_FUNCTION_VENDOR_DEVICE: {
        auto& request = urb->UrbControlVendorClassRequest;
        const bool toHost = (request.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0;
        const UsbSetup setup{static_cast<uint8_t>(usbRequestVendor | (toHost ? usbRequestDeviceToHost : 0)),
                             request.Request, request.Value, request.Index,
                             static_cast<uint16_t>(request.TransferBufferLength)};
        uint8_t* buffer = bufferOf(request.TransferBuffer, request.TransferBufferMDL);
        if (!buffer && request.TransferBufferLength) {
            report("bad-urb", "a vendor request has a length but no buffer");
            fail(transfer, STATUS_INVALID_PARAMETER, usbdInvalidParameter);
            return Outcome::Done;
        }
        std::vector<uint8_t> data;
        // A write hands the function a copy of the host's bytes; for a read the vector starts
        // empty and the function fills it.
        if (!toHost && buffer)
            data.assign(buffer, buffer + request.TransferBufferLength);
        switch (device.function->control(setup, data)) {
        case UsbReply::Nak:
            return Outcome::Wait;
        case UsbReply::Stall:
            // A stall here ends this request alone. The default pipe is not entered in the halted
            // set, so the next control request is served as usual.
            fail(transfer, STATUS_UNSUCCESSFUL, usbdStallPid);
            return Outcome::Done;
        case UsbReply::Ack:
            break;
        }
        // A read reports how much arrived, while a write keeps the length the driver gave.
        if (toHost) {
            const ULONG length = std::min<ULONG>(request.TransferBufferLength, static_cast<ULONG>(data.size()));
            if (length)
                std::memcpy(buffer, data.data(), length);
            request.TransferBufferLength = length;
        }
        finish(transfer, STATUS_SUCCESS, usbdSuccess);
        return Outcome::Done;
    }
    case URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL: {
        Pipe* pipe = pipeOf(device, urb->UrbPipeRequest.PipeHandle);
        if (!pipe) {
            fail(transfer, STATUS_INVALID_PARAMETER, usbdInvalidPipeHandle);
            return Outcome::Done;
        }
        ++device.counts.resets;
        // Lifts the halt and nothing more: transfers waiting on the pipe stay queued, which an
        // abort would not allow.
        device.halted.erase(pipe->address);
        tracef("usb reset pipe %02x", pipe->address);
        finish(transfer, STATUS_SUCCESS, usbdSuccess);
        queueService(device, -1);
        return Outcome::Done;
    }
    case URB_FUNCTION_SELECT_CONFIGURATION:
        break;
    default:
        fail(transfer, STATUS_NOT_SUPPORTED, usbdInvalidUrbFunction);
        return Outcome::Done;
    }

    // Select configuration.
    auto& request = urb->UrbSelectConfiguration;
    ++device.counts.selectConfigurations;
    // Raised before the pipes go, so that the loops in service and serveQueue stop using the old
    // list.
    ++device.configurationSerial;
    // The old pipes retire before the new configuration is checked, so a selection refused further
    // down has ended them too. Their transfers go to the ending list and complete after this
    // request has returned to service.
    for (auto& pipe : device.pipes) {
        takeAll(device, pipe->queue, STATUS_CANCELLED);
        device.retired.push_back(std::move(pipe));
    }
    device.pipes.clear();
    // A request without a descriptor deconfigures the device: the function is told 0 and no pipes
    // remain.
    if (!request.ConfigurationDescriptor) {
        device.function->configured(0);
        finish(transfer, STATUS_SUCCESS, usbdSuccess);
        return Outcome::Done;
    }
    // Pipes are built from the function's own descriptor. The driver's copy serves to show that it
    // means the same configuration value.
    const std::vector<uint8_t> config = device.function->descriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0);
    if (config.size() < configurationHeaderSize ||
        request.ConfigurationDescriptor->bConfigurationValue != config[5]) {
        fail(transfer, STATUS_INVALID_PARAMETER, usbdInvalidParameter);
        return Outcome::Done;
    }
    // Points at the entry for one interface in the URB. Entries vary in size with their number of
    // pipes, so each is reached through the Length of the one before.
    auto* info = &request.Interface;
    const uint8_t interfaces = config[4];
    for (uint8_t n = 0; n < interfaces; ++n) {
        // Find the interface descriptor and its endpoints in the function's own copy.
        size_t at = 0;
        size_t found = 0;
        // Every descriptor starts with its length and type. A length below 2 stops the walk, since
        // a length of 0 would never advance it.
        while (at + 2 <= config.size() && config[at] >= 2) {
            if (config[at + 1] == USB_INTERFACE_DESCRIPTOR_TYPE && at + 9 <= config.size() &&
                config[at + 2] == info->InterfaceNumber && config[at + 3] == info->AlternateSetting) {
                // Stored one too high so that 0 can mean not found: an interface at offset 9 gives
                // 10, and interfaceAt takes the 1 off again.
                found = at + 1;
                break;
            }
            at += config[at];
        }
        if (!found) {
            fail(transfer, STATUS_INVALID_PARAMETER, usbdInvalidParameter);
            return Outcome::Done;
        }
        const size_t interfaceAt = found - 1;
        const uint8_t endpoints = config[interfaceAt + 4];
        // The driver sized this entry. Without room for every endpoint, the pipe entries written
        // below would run past it.
        if (info->Length < usbdInterfaceInformationSize(endpoints)) {
            fail(transfer, STATUS_INVALID_PARAMETER, usbdBufferTooSmall);
            return Outcome::Done;
        }
        info->Class = config[interfaceAt + 5];
        info->SubClass = config[interfaceAt + 6];
        info->Protocol = config[interfaceAt + 7];
        info->InterfaceHandle = &device.interfaceHandle;
        info->NumberOfPipes = endpoints;
        // Starts just behind the interface descriptor and carries on from one endpoint to the
        // next, stepping over descriptors of other types in between.
        size_t cursor = interfaceAt + config[interfaceAt];
        for (uint8_t e = 0; e < endpoints; ++e) {
            while (cursor + 2 <= config.size() && config[cursor] >= 2 &&
                   config[cursor + 1] != USB_ENDPOINT_DESCRIPTOR_TYPE)
                cursor += config[cursor];
            // The whole endpoint descriptor must lie within the configuration before its fields
            // are read.
            if (cursor + sizeof(USB_ENDPOINT_DESCRIPTOR) > config.size()) {
                fail(transfer, STATUS_INVALID_PARAMETER, usbdInvalidParameter);
                return Outcome::Done;
            }
            auto pipe = std::make_unique<Pipe>();
            pipe->address = config[cursor + 2];
            pipe->type = static_cast<USBD_PIPE_TYPE>(config[cursor + 3] & USB_ENDPOINT_TYPE_MASK);
            // Low byte first: the bytes 00 02 give 0x0200, or 512.
            pipe->maxPacket = static_cast<USHORT>(config[cursor + 4] | config[cursor + 5] << 8);
            pipe->interval = config[cursor + 6];
            // Read before the same field is overwritten below with the limit in force. A request
            // of 0 takes the default of 4096.
            const ULONG asked = info->Pipes[e].MaximumTransferSize;
            pipe->maxTransfer = asked ? asked : defaultMaximumTransfer;
            USBD_PIPE_INFORMATION& out = info->Pipes[e];
            out.MaximumPacketSize = pipe->maxPacket;
            out.EndpointAddress = pipe->address;
            out.Interval = pipe->interval;
            out.PipeType = pipe->type;
            out.PipeHandle = pipe.get();
            out.MaximumTransferSize = pipe->maxTransfer;
            device.pipes.push_back(std::move(pipe));
            cursor += config[cursor];
        }
        info = reinterpret_cast<USBD_INTERFACE_INFORMATION*>(reinterpret_cast<uint8_t*>(info) + info->Length);
    }
    request.ConfigurationHandle = &device.configurationHandle;
    // Halts belong to the old configuration; the new pipes start without them.
    device.halted.clear();
    tracef("usb configured %u", config[5]);
    // The function is told before the request completes, so it is configured by the time the
    // driver's completion routine posts transfers.
    device.function->configured(config[5]);
    finish(transfer, STATUS_SUCCESS, usbdSuccess);
    return Outcome::Done;
}

Outcome pipeTransfer(UsbDevice& device, Pipe& pipe, const Transfer& transfer)
{
    auto& request = transfer.urb->UrbBulkOrInterruptTransfer;
    // Checked before the device is asked: a halted endpoint fails what is posted on it and the
    // function never sees it.
    if (device.halted.count(pipe.address)) {
        fail(transfer, STATUS_UNSUCCESSFUL, usbdEndpointHalted);
        return Outcome::Done;
    }
    // With the default limit, 4096 bytes pass and 4097 are refused. The transfer is not split.
    if (request.TransferBufferLength > pipe.maxTransfer) {
        fail(transfer, STATUS_INVALID_PARAMETER, usbdInvalidParameter);
        return Outcome::Done;
    }
    uint8_t* buffer = bufferOf(request.TransferBuffer, request.TransferBufferMDL);
    if (!buffer && request.TransferBufferLength) {
        report("bad-urb", "a transfer has a length but no buffer");
        fail(transfer, STATUS_INVALID_PARAMETER, usbdInvalidParameter);
        return Outcome::Done;
    }
    const bool in = (pipe.address & USB_ENDPOINT_DIRECTION_MASK) != 0;
    UsbReply reply;
    std::vector<uint8_t> data;
    if (in)
        reply = device.function->in(pipe.address, request.TransferBufferLength, data);
    else
        reply = device.function->out(pipe.address, std::span<const uint8_t>(buffer, request.TransferBufferLength));
    // Nothing in the URB has changed so far, so the same transfer can be tried again later.
    if (reply == UsbReply::Nak)
        return Outcome::Wait;
    if (reply == UsbReply::Stall) {
        // The stall ends this transfer; the ones behind it then fail as halted until the driver
        // resets the pipe.
        device.halted.insert(pipe.address);
        fail(transfer, STATUS_UNSUCCESSFUL, usbdStallPid);
        return Outcome::Done;
    }
    if (in) {
        // A planned failure loses what the device sent.
        if (numberTransfer(device, transfer, data)) {
            fail(transfer, STATUS_UNSUCCESSFUL, usbdDevNotResponding);
            return Outcome::Done;
        }
        // Kept because the URB's length field is about to be overwritten with the count moved, and
        // the short-transfer check needs both.
        const ULONG asked = request.TransferBufferLength;
        const ULONG length = std::min<ULONG>(asked, static_cast<ULONG>(data.size()));
        if (length)
            std::memcpy(buffer, data.data(), length);
        request.TransferBufferLength = length;
        // The surplus is dropped and reported, and the transfer still succeeds with a full buffer.
        if (length < data.size())
            report("usb-babble", "the device sent more than the transfer could take");
        const bool shortOk = (request.TransferFlags & USBD_SHORT_TRANSFER_OK) != 0;
        // With 512 bytes asked for, 100 received and no short-transfer flag, the URB ends in an
        // error. It goes through finish and not fail, so the length of 100 and the data remain for
        // the driver.
        if (!shortOk && length < asked) {
            finish(transfer, STATUS_UNSUCCESSFUL, usbdShortTransfer);
            return Outcome::Done;
        }
    }
    finish(transfer, STATUS_SUCCESS, usbdSuccess);
    return Outcome::Done;
}

// One attempt at the transfer at the head of a queue. Faults come first: they
// stand for what the controller or the bus did, the device unaware.
Outcome attempt(UsbDevice& device, Pipe* pipe, Transfer& transfer)
{
    if (!device.plugged) {
        fail(transfer, STATUS_DEVICE_NOT_CONNECTED, usbdDeviceGone);
        return Outcome::Done;
    }
    // OUT and control transfers are numbered when they first reach the bus;
    // IN transfers when the device gives them data (pipeTransfer).
    const bool inPipe = pipe && (pipe->address & USB_ENDPOINT_DIRECTION_MASK) != 0;
    // The mark is set on the caller's copy, which serveQueue puts back when the transfer must
    // wait, so a retry finds it.
    if (!inPipe && !transfer.numbered) {
        transfer.numbered = true;
        if (numberTransfer(device, transfer, outData(transfer))) {
            fail(transfer, STATUS_UNSUCCESSFUL, usbdDevNotResponding);
            return Outcome::Done;
        }
    }
    // A planned failure has already returned above without using up an entry here, so a queued
    // fault then waits for the next transfer.
    auto& faults = device.faults[transfer.endpoint];
    if (!faults.empty()) {
        const FaultEntry fault = faults.front();
        faults.pop_front();
        tracef("usb fault %d on %02x", static_cast<int>(fault.fault), transfer.endpoint);
        switch (fault.fault) {
        case TransferFault::Fail:
            fail(transfer, fault.status, usbdStatusFor(fault.status));
            return Outcome::Done;
        case TransferFault::Hold:
            // The fault entry is spent, but the mark stays with the transfer and keeps serveQueue
            // from trying it again.
            transfer.held = true;
            return Outcome::Wait;
        case TransferFault::Stall:
            // The default pipe does not halt; a stall there costs just the one request.
            if (transfer.endpoint != 0)
                device.halted.insert(transfer.endpoint);
            fail(transfer, STATUS_UNSUCCESSFUL, usbdStallPid);
            return Outcome::Done;
        }
    }
    return pipe ? pipeTransfer(device, *pipe, transfer) : controlRequest(device, transfer);
}

// Serves one queue until its head must wait. True when something ended.
bool serveQueue(UsbDevice& device, Pipe* pipe, std::deque<Transfer>& queue, uint64_t configuration)
{
    bool progress = false;
    // A held head stops the queue here, and with it everything posted later, since transfers on
    // one queue end in order.
    while (!queue.empty() && !queue.front().held) {
        // Taken off the queue before the attempt, because completing it runs driver code that may
        // post to or cancel from this same queue. While the attempt lasts, the transfer is on no
        // list. A NAK puts it back in front, which keeps the order.
        Transfer transfer = queue.front();
        queue.pop_front();
        if (attempt(device, pipe, transfer) == Outcome::Wait) {
            queue.push_front(transfer);
            break;
        }
        progress = true;
        // A completion routine may have selected another configuration.
        if (pipe && device.configurationSerial != configuration)
            break;
    }
    return progress;
}

// One pass of the controller: first the transfers already taken off their queues, then the control
// queue, then each pipe. Completions run driver code that can post to a queue already visited, so
// rounds repeat until one ends nothing.
void service(UsbDevice& device)
{
    // Cleared at the start, so that a transfer posted during this pass can queue another.
    device.serviceQueued = false;
    endTaken(device);
    for (bool progress = true; progress;) {
        progress = serveQueue(device, nullptr, device.control, device.configurationSerial);
        endTaken(device);
        // Read after the control queue was served, because a selection there replaces the pipes.
        // The loop stops if the number changes again, as the index would then refer to another
        // list.
        const uint64_t configuration = device.configurationSerial;
        for (size_t i = 0; i < device.pipes.size() && device.configurationSerial == configuration; ++i) {
            Pipe* pipe = device.pipes[i].get();
            progress = serveQueue(device, pipe, pipe->queue, configuration) || progress;
            endTaken(device);
        }
    }
}

// Every change that can let a transfer move comes through here, and the work is done in a fiber,
// never in the caller. Requests for now share one fiber through serviceQueued; requests for a
// later time each get their own, which sleeps first.
void queueService(UsbDevice& device, int64_t at)
{
    const unsigned index = device.index;
    const uint64_t owner = generation;
    // Captures the index and not the device, since a reset may destroy the device before the fiber
    // runs.
    auto body = [index, owner, at] {
        if (at > now())
            block(nullptr, at);
        // After a reset the same index may name a new device, which this fiber must leave alone.
        if (generation != owner)
            return;
        if (UsbDevice* device = find(index))
            service(*device);
    };
    // The default of -1 is never later than the clock, so it means at once.
    if (at > now()) {
        spawn(FiberKind::Dpc, "usb#" + std::to_string(index) + "-later", body, DISPATCH_LEVEL);
        return;
    }
    if (device.serviceQueued)
        return;
    device.serviceQueued = true;
    spawn(FiberKind::Dpc, "usb#" + std::to_string(index), body, DISPATCH_LEVEL);
}

// The range runs from begin up to but not including end. Buffers are checked for bulk and
// interrupt transfers given by pointer; one described by an MDL alone is not matched.
bool holds(const Transfer& transfer, const void* begin, const void* end)
{
    auto inside = [&](const void* p) { return p >= begin && p < end; };
    if (inside(transfer.irp) || inside(transfer.urb))
        return true;
    if (transfer.urb->UrbHeader.Function == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER)
        return inside(transfer.urb->UrbBulkOrInterruptTransfer.TransferBuffer);
    return false;
}

// Visits what is queued and what is taken but not yet completed. It walks the live containers, so
// the visitor must not add or remove transfers.
template <typename Visit>
void eachTransfer(UsbDevice& device, Visit visit)
{
    for (auto& transfer : device.control)
        visit(transfer);
    for (auto& pipe : device.pipes)
        for (auto& transfer : pipe->queue)
            visit(transfer);
    for (auto& pipe : device.retired)
        for (auto& transfer : pipe->queue)
            visit(transfer);
    for (auto& [transfer, status] : device.ending)
        visit(transfer);
}

} // namespace

UsbDevice* usbDeviceBelow(PDEVICE_OBJECT lower)
{
    // A record that was never plugged has no device and is passed over.
    for (auto& device : usbDevices)
        if (device->device && lower == reinterpret_cast<PDEVICE_OBJECT>(device->device->nextDevice))
            return device.get();
    return nullptr;
}

NTSTATUS usbSubmit(UsbDevice& device, PIRP irp, PURB urb)
{
    ++device.counts.urbs;
    if (!device.plugged) {
        // A removed device fails what reaches it at once, in the caller's context.
        urb->UrbHeader.Status = usbdDeviceGone;
        completeIrp(irp, STATUS_DEVICE_NOT_CONNECTED, 0);
        return STATUS_DEVICE_NOT_CONNECTED;
    }
    // Marks the IRP pending before it is queued, to match the STATUS_PENDING returned below; it
    // completes later, in a fiber.
    irp->Tail.Overlay.CurrentStackLocation->Control |= SL_PENDING_RETURNED;
    const USHORT function = urb->UrbHeader.Function;
    tracef("usb urb %04x", function);
    // An abort does not pass through the control queue, so a control request that is NAKed or held
    // there cannot delay it. An unknown handle takes nothing and ends the abort with
    // STATUS_INVALID_PARAMETER.
    if (function == URB_FUNCTION_ABORT_PIPE) {
        ++device.counts.aborts;
        Pipe* pipe = pipeOf(device, urb->UrbPipeRequest.PipeHandle);
        if (pipe) {
            tracef("usb abort pipe %02x", pipe->address);
            takeAll(device, pipe->queue, STATUS_CANCELLED);
        }
        // The abort ends after every transfer it took.
        device.ending.emplace_back(Transfer{irp, urb, 0}, pipe ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER);
        queueService(device, -1);
        return STATUS_PENDING;
    }
    if (function == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER) {
        Pipe* pipe = pipeOf(device, urb->UrbBulkOrInterruptTransfer.PipeHandle);
        if (!pipe) {
            // Even a bad handle is refused through the completion fiber, so the driver sees a
            // pending IRP that fails later and not an error from the call.
            device.ending.emplace_back(Transfer{irp, urb, 0}, STATUS_INVALID_PARAMETER);
            queueService(device, -1);
            return STATUS_PENDING;
        }
        const bool in = (pipe->address & USB_ENDPOINT_DIRECTION_MASK) != 0;
        const bool flaggedIn = (urb->UrbBulkOrInterruptTransfer.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0;
        // A mismatch is reported and the transfer goes on; the direction of the pipe decides which
        // way the data moves.
        if (in != flaggedIn)
            report("bad-urb", std::string("a transfer on ") + (in ? "an IN" : "an OUT") +
                                  " pipe carries the other direction in its transfer flags");
        pipe->queue.push_back(Transfer{irp, urb, pipe->address});
    } else {
        // All other functions come here, unsupported ones included; controlRequest turns those
        // down when their turn comes.
        device.control.push_back(Transfer{irp, urb, 0});
    }
    queueService(device, -1);
    return STATUS_PENDING;
}

// Moves the transfer to the ending list and leaves its completion to the service fiber. False
// means that no queue holds the IRP, for instance because it was already taken. Retired pipes need
// no search, as their queues were emptied when they retired.
bool usbCancel(PIRP irp)
{
    for (auto& device : usbDevices) {
        auto takeFrom = [&](std::deque<Transfer>& queue) {
            auto it = std::find_if(queue.begin(), queue.end(), [&](const Transfer& t) { return t.irp == irp; });
            if (it == queue.end())
                return false;
            device->ending.emplace_back(*it, STATUS_CANCELLED);
            queue.erase(it);
            ++device->counts.cancels;
            queueService(*device, -1);
            return true;
        };
        if (takeFrom(device->control))
            return true;
        for (auto& pipe : device->pipes)
            if (takeFrom(pipe->queue))
                return true;
    }
    return false;
}

void checkFreedUsbRange(const void* begin, size_t size)
{
    const void* end = static_cast<const uint8_t*>(begin) + size;
    for (auto& device : usbDevices)
        eachTransfer(*device, [&](const Transfer& transfer) {
            if (holds(transfer, begin, end))
                report("free-in-flight", "memory was freed that holds an URB, IRP or buffer of a transfer in flight");
        });
}

void resetUsb()
{
    // Requests still queued are dropped without completing their IRPs, so leaksUsb has to run
    // before this to find them.
    usbDevices.clear();
    ++generation;
    recordingTransfers = false;
    transferLog.clear();
    plannedFailures.clear();
}

void leaksUsb()
{
    for (auto& device : usbDevices)
        eachTransfer(*device, [&](const Transfer& transfer) {
            report("urb-never-completed", "an URB (function " + std::to_string(transfer.urb->UrbHeader.Function) +
                                              ") is still in the USB stack at the end");
        });
}

} // namespace zelsim::detail

using namespace zelsim::detail;

namespace zelsim {

void plugUsb(unsigned deviceIndex, UsbFunction& function)
{
    UsbDevice& usb = ensure(deviceIndex);
    Device& pnp = device(deviceIndex);
    static_assert(sizeof(DEVICE_OBJECT) <= sizeof(pnp.nextDevice));
    // Tells the driver how many stack locations to allocate in an IRP for this device object.
    reinterpret_cast<DEVICE_OBJECT*>(pnp.nextDevice)->StackSize = usbStackDepth;
    usb.device = &pnp;
    // Plugging in again swaps the function and nothing else: pipes, halts, faults and counts carry
    // over until a reset.
    usb.function = &function;
    usb.plugged = true;
    tracef("usb plug %u", deviceIndex);
}

void unplugUsb(unsigned deviceIndex)
{
    UsbDevice* usb = find(deviceIndex);
    if (!usb || !usb->plugged)
        return;
    // Cleared first, so that requests arriving from now on fail at once in usbSubmit. Those
    // already queued end in the service fiber. The pipes themselves stay.
    usb->plugged = false;
    tracef("usb unplug %u", deviceIndex);
    takeAll(*usb, usb->control, STATUS_DEVICE_NOT_CONNECTED);
    for (auto& pipe : usb->pipes)
        takeAll(*usb, pipe->queue, STATUS_DEVICE_NOT_CONNECTED);
    queueService(*usb, -1);
}

bool usbPlugged(unsigned deviceIndex)
{
    UsbDevice* usb = find(deviceIndex);
    return usb && usb->plugged;
}

void usbReady(unsigned deviceIndex, int64_t at)
{
    if (UsbDevice* usb = find(deviceIndex))
        queueService(*usb, at);
}

uint64_t usbGeneration() { return generation; }

void faultTransfers(unsigned deviceIndex, uint8_t endpoint, TransferFault fault, unsigned count, NTSTATUS status)
{
    // Creates the record if need be, so faults can be set before the function is plugged in.
    UsbDevice& usb = ensure(deviceIndex);
    for (unsigned i = 0; i < count; ++i)
        usb.faults[endpoint].push_back(FaultEntry{fault, status});
    // A transfer that was NAKed earlier is tried again now and meets the fault, without waiting
    // for usbReady.
    queueService(usb, -1);
}

void recordTransfers(bool on) { recordingTransfers = on; }

const std::vector<TransferRecord>& transferRecords() { return transferLog; }

void failTransfer(unsigned deviceIndex, uint8_t endpoint, unsigned number)
{
    // The number is absolute on its endpoint: planning number 3 after three transfers have been
    // numbered strikes nothing. Plans last until resetUsb.
    plannedFailures.insert({deviceIndex, endpoint, number});
}

void haltEndpoint(unsigned deviceIndex, uint8_t endpoint)
{
    UsbDevice& usb = ensure(deviceIndex);
    // Only pipe transfers look at this set, so halting endpoint 0 leaves control requests working.
    usb.halted.insert(endpoint);
    queueService(usb, -1);
}

bool endpointHalted(unsigned deviceIndex, uint8_t endpoint)
{
    UsbDevice* usb = find(deviceIndex);
    return usb && usb->halted.count(endpoint);
}

UsbCounts usbCounts(unsigned deviceIndex)
{
    UsbDevice* usb = find(deviceIndex);
    return usb ? usb->counts : UsbCounts{};
}

unsigned usbPending(unsigned deviceIndex, uint8_t endpoint)
{
    UsbDevice* usb = find(deviceIndex);
    if (!usb)
        return 0;
    unsigned count = 0;
    // Includes transfers taken off their queue but not yet completed. Aborts, and transfers posted
    // with an unknown handle, count under endpoint 0 until they end.
    eachTransfer(*usb, [&](const Transfer& transfer) { count += transfer.endpoint == endpoint ? 1 : 0; });
    return count;
}

} // namespace zelsim

extern "C" {

PURB NTAPI USBD_CreateConfigurationRequestEx(PUSB_CONFIGURATION_DESCRIPTOR configuration,
                                             PUSBD_INTERFACE_LIST_ENTRY list)
{
    if (irql() != PASSIVE_LEVEL)
        report("irql", "USBD_CreateConfigurationRequestEx above PASSIVE_LEVEL");
    if (!configuration || !list) {
        report("bad-urb", "USBD_CreateConfigurationRequestEx without a configuration or an interface list");
        return nullptr;
    }
    // One request holds the fixed part followed by an entry per interface, each sized by its
    // endpoint count. The list ends at the entry with a null InterfaceDescriptor.
    size_t size = offsetof(URB_SELECT_CONFIGURATION, Interface);
    for (auto* entry = list; entry->InterfaceDescriptor; ++entry)
        size += usbdInterfaceInformationSize(entry->InterfaceDescriptor->bNumEndpoints);
    // With a short or empty list the sum can fall below the declared structure, whose fields are
    // written below.
    size = std::max(size, sizeof(URB_SELECT_CONFIGURATION));
    // Lets a test make the allocation fail; the driver then gets null, as it would when the pool
    // runs out.
    if (injectFault(zelsim::Fault::UsbPool))
        return nullptr;
    auto* urb = static_cast<PURB>(allocatePool(size));
    urb->UrbHeader.Length = static_cast<USHORT>(size);
    urb->UrbHeader.Function = URB_FUNCTION_SELECT_CONFIGURATION;
    urb->UrbSelectConfiguration.ConfigurationDescriptor = configuration;
    auto* info = &urb->UrbSelectConfiguration.Interface;
    for (auto* entry = list; entry->InterfaceDescriptor; ++entry) {
        const UCHAR endpoints = entry->InterfaceDescriptor->bNumEndpoints;
        // This length is what a later selection uses to step to the next entry and to check that
        // the pipes fit.
        info->Length = static_cast<USHORT>(usbdInterfaceInformationSize(endpoints));
        info->InterfaceNumber = entry->InterfaceDescriptor->bInterfaceNumber;
        info->AlternateSetting = entry->InterfaceDescriptor->bAlternateSetting;
        info->NumberOfPipes = endpoints;
        for (UCHAR e = 0; e < endpoints; ++e)
            info->Pipes[e].MaximumTransferSize = defaultMaximumTransfer;
        // Points into the URB, so the driver may use it only while the URB exists.
        entry->Interface = info;
        info = reinterpret_cast<USBD_INTERFACE_INFORMATION*>(reinterpret_cast<uint8_t*>(info) + info->Length);
    }
    tracef("usb configuration request %zu bytes", size);
    return urb;
}

// Returns the first interface descriptor at or after start that fits every criterion, as a pointer
// into the caller's own buffer. To go on searching, pass a start beyond the last match.
PUSB_INTERFACE_DESCRIPTOR NTAPI USBD_ParseConfigurationDescriptorEx(PUSB_CONFIGURATION_DESCRIPTOR configuration,
                                                                    PVOID start, LONG number, LONG alternate,
                                                                    LONG interfaceClass, LONG subClass,
                                                                    LONG protocol)
{
    if (!configuration)
        return nullptr;
    auto* base = reinterpret_cast<uint8_t*>(configuration);
    uint8_t* end = base + configuration->wTotalLength;
    uint8_t* at = static_cast<uint8_t*>(start ? start : configuration);
    // A start outside the configuration, whose extent comes from wTotalLength, finds nothing.
    if (at < base || at >= end)
        return nullptr;
    // A criterion of -1 accepts any value: number 1 with the rest at -1 finds the first setting
    // listed for interface 1.
    auto matches = [](LONG wanted, UCHAR value) { return wanted == -1 || wanted == value; };
    // Needs the length and type bytes within bounds, and a length of at least 2 so that the walk
    // moves on.
    while (at + 2 <= end && at[0] >= 2) {
        if (at[1] == USB_INTERFACE_DESCRIPTOR_TYPE && at + sizeof(USB_INTERFACE_DESCRIPTOR) <= end) {
            auto* candidate = reinterpret_cast<PUSB_INTERFACE_DESCRIPTOR>(at);
            if (matches(number, candidate->bInterfaceNumber) && matches(alternate, candidate->bAlternateSetting) &&
                matches(interfaceClass, candidate->bInterfaceClass) &&
                matches(subClass, candidate->bInterfaceSubClass) && matches(protocol, candidate->bInterfaceProtocol))
                return candidate;
        }
        at += at[0];
    }
    return nullptr;
}

} // extern "C"
