/*
 * Gives tests a fixture that plays the driver's part against the simulated USB stack. A builder
 * method fills the URB of a new Request, a send wraps it in an IRP and passes it to the lower
 * device object, and the completion routine writes the outcome back into the Request. Nothing
 * moves on until the bench is run, so a test sends first, runs the bench, then looks at the
 * result. The configuration must be selected before a request for a pipe is built, because the
 * builders take their handles from that selection. The fixture owns the requests until teardown,
 * which ends those still in flight before freeing them.
 */
#pragma once
// A minimal client of the bench's USB stack, written the way a driver talks
// to its lower device object, so that the stack and the adapter can be
// tested without the driver.

#include <cstring>
#include <memory>
#include <vector>

#include "platform/ndis.h"
#include "platform/usb.h"
#include "sim/adapter/adapter.h"
#include "sim/kernel/bench.h"
#include "sim/kernel/bench_fixture.h"
#include "sim/kernel/usb_function.h"

namespace zelsim::test {

// One request in flight: its IRP, URB and buffer, and how it ended.
struct Request {
    // Null until the first send; a later send reuses the same IRP, and the destructor frees it.
    PIRP irp = nullptr;
    URB urb{};
    // The URB holds a raw pointer into this vector, so it must not be resized between building the
    // request and its end.
    std::vector<uint8_t> buffer;
    bool done = false;
    NTSTATUS status = STATUS_PENDING;
    NTSTATUS callResult = STATUS_PENDING;
    // Not reset by a new send, so it counts the completions over the whole life of the request.
    unsigned completions = 0;
    // Stops the I/O manager's completion processing at our routine, which leaves the IRP with the
    // Request to reuse or free.
    NTSTATUS routineResult = STATUS_MORE_PROCESSING_REQUIRED;

    ~Request()
    {
        if (irp)
            IoFreeIrp(irp);
    }
    // The stack overwrites the URB's length with the bytes actually moved; before the end this is
    // still the length asked for.
    ULONG transferred() const { return urb.UrbBulkOrInterruptTransfer.TransferBufferLength; }
    // A 3-byte message read into a 64-byte buffer gives back 3 bytes, not 64.
    std::vector<uint8_t> received() const { return {buffer.begin(), buffer.begin() + transferred()}; }
};

// The context is the Request itself, so its address must stay fixed while the IRP is out. The
// status is copied here because reusing the IRP overwrites it.
inline NTSTATUS NTAPI requestDone(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    auto* request = static_cast<Request*>(context);
    request->done = true;
    request->status = irp->IoStatus.Status;
    ++request->completions;
    return request->routineResult;
}

class UsbClient : public BenchTest {
protected:
    void SetUp() override
    {
        BenchTest::SetUp();
        target = &adapter(0);
        miniport = &createMiniport(device(0));
        NdisMGetDeviceProperty(miniport->block, nullptr, nullptr, &lower, nullptr, nullptr);
    }

    void TearDown() override
    {
        // What a test left posted is cancelled, as a driver's halt would.
        for (auto& request : requests)
            if (request->irp && !request->done && request->callResult == STATUS_PENDING)
                IoCancelIrp(request->irp);
        // The cancelled IRPs must run through their completion routines before the next line frees
        // them along with their URBs and buffers.
        runUntilIdle();
        requests.clear();
        BenchTest::TearDown();
        destroyMiniport(*miniport);
    }

    Request& newRequest()
    {
        // Held by pointer so that growth of the vector does not move a Request: callers keep
        // references, and IRPs in flight point at its URB.
        requests.push_back(std::make_unique<Request>());
        return *requests.back();
    }

    // Sends the request's URB down; the completion routine records the end.
    NTSTATUS send(Request& request)
    {
        // One stack location more than the lower device asks for. Reuse requires that the previous
        // send has ended.
        if (!request.irp)
            request.irp = IoAllocateIrp(static_cast<CCHAR>(lower->StackSize + 1), FALSE);
        else
            IoReuseIrp(request.irp, STATUS_SUCCESS);
        // Cleared before the call, since the completion routine can run inside IoCallDriver;
        // clearing it afterwards would wipe out that result.
        request.done = false;
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(request.irp);
        next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
        next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
        next->Parameters.Others.Argument1 = &request.urb;
        // The three flags ask for the routine on success, on error and on cancel, so each of these
        // ends is recorded.
        IoSetCompletionRoutine(request.irp, requestDone, &request, TRUE, TRUE, TRUE);
        request.callResult = IoCallDriver(lower, request.irp);
        return request.callResult;
    }

    // Sends and lets the bench run until the request ended.
    NTSTATUS sendAndWait(Request& request)
    {
        send(request);
        runUntilIdle();
        // The flag decides, not the status, which may still hold the result of an earlier send.
        return request.done ? request.status : STATUS_PENDING;
    }

    Request& descriptorRequest(UCHAR type, ULONG length)
    {
        Request& request = newRequest();
        request.buffer.assign(length, 0);
        auto& urb = request.urb.UrbControlDescriptorRequest;
        urb.Hdr.Length = sizeof urb;
        urb.Hdr.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
        urb.TransferBufferLength = length;
        urb.TransferBuffer = request.buffer.data();
        urb.DescriptorType = type;
        return request;
    }

    // For a read, the size of `data` is the room offered and its bytes are a filler to be
    // overwritten; empty data makes a request without a data stage.
    Request& vendorRequest(UCHAR code, USHORT value, std::vector<uint8_t> data, bool toHost)
    {
        Request& request = newRequest();
        request.buffer = std::move(data);
        auto& urb = request.urb.UrbControlVendorClassRequest;
        urb.Hdr.Length = sizeof urb;
        urb.Hdr.Function = URB_FUNCTION_VENDOR_DEVICE;
        urb.TransferFlags = toHost ? (USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK) : 0;
        urb.TransferBufferLength = static_cast<ULONG>(request.buffer.size());
        urb.TransferBuffer = request.buffer.empty() ? nullptr : request.buffer.data();
        urb.Request = code;
        urb.Value = value;
        return request;
    }

    Request& transferRequest(Pipe pipe, std::vector<uint8_t> data, bool in)
    {
        Request& request = newRequest();
        request.buffer = std::move(data);
        auto& urb = request.urb.UrbBulkOrInterruptTransfer;
        urb.Hdr.Length = sizeof urb;
        urb.Hdr.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
        // Pipe values count from 1 and handles are kept in interface order, so value 3 takes index
        // 2. Before selectConfiguration the vector is empty and at() throws.
        urb.PipeHandle = pipes.at(static_cast<size_t>(pipe) - 1);
        urb.TransferFlags = in ? (USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK) : 0;
        urb.TransferBufferLength = static_cast<ULONG>(request.buffer.size());
        urb.TransferBuffer = request.buffer.data();
        return request;
    }

    // Carries no data; `function` chooses the operation, such as a reset or an abort.
    Request& pipeRequest(Pipe pipe, USHORT function)
    {
        Request& request = newRequest();
        auto& urb = request.urb.UrbPipeRequest;
        urb.Hdr.Length = sizeof urb;
        urb.Hdr.Function = function;
        urb.PipeHandle = pipes.at(static_cast<size_t>(pipe) - 1);
        return request;
    }

    // Reads the configuration and selects it; keeps the four pipe handles.
    NTSTATUS selectConfiguration(ULONG maximumTransfer = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE_UNBOUNDED)
    {
        Request& read = descriptorRequest(USB_CONFIGURATION_DESCRIPTOR_TYPE, 1033);
        if (sendAndWait(read) != STATUS_SUCCESS)
            return read.status;
        // Kept in the fixture because the parsed interface descriptor points into these bytes and
        // tests read them later.
        configuration = read.buffer;
        auto* descriptor = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(configuration.data());
        // Interface 0 with alternate setting 0; each -1 matches any value. The empty second entry
        // ends the list.
        USBD_INTERFACE_LIST_ENTRY list[2] = {
            {USBD_ParseConfigurationDescriptorEx(descriptor, descriptor, 0, 0, -1, -1, -1), nullptr}, {}};
        // Allocates the URB from pool and points list[0].Interface into it, so the pipe entries
        // live only as long as that block.
        PURB urb = USBD_CreateConfigurationRequestEx(descriptor, list);
        // The limit has to be in place before the request goes down, as the stack takes it from
        // there on selection.
        for (ULONG i = 0; i < list[0].Interface->NumberOfPipes; ++i)
            list[0].Interface->Pipes[i].MaximumTransferSize = maximumTransfer;
        // The request is the stack's own block, larger than one URB.
        Request& select = newRequest();
        // Built by hand because send() would submit the Request's own URB instead of the allocated
        // one.
        select.irp = IoAllocateIrp(static_cast<CCHAR>(lower->StackSize + 1), FALSE);
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(select.irp);
        next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
        next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
        next->Parameters.Others.Argument1 = urb;
        IoSetCompletionRoutine(select.irp, requestDone, &select, TRUE, TRUE, TRUE);
        IoCallDriver(lower, select.irp);
        runUntilIdle();
        pipes.clear();
        for (ULONG i = 0; i < list[0].Interface->NumberOfPipes; ++i) {
            pipes.push_back(list[0].Interface->Pipes[i].PipeHandle);
            pipeInfo.push_back(list[0].Interface->Pipes[i]);
        }
        // Only now, after the handles and pipe entries have been copied out of the block.
        ExFreePool(urb);
        return select.status;
    }

    // The boot loader's protocol: prepare, chunks of 4,096 bytes from the
    // load address, start. The status word of the start, or -1 when a request
    // failed.
    int64_t download(size_t length, uint32_t entry)
    {
        constexpr size_t chunk = 4096;
        if (sendAndWait(vendorRequest(0x33, 0, {}, false)) != STATUS_SUCCESS)
            return -1;
        for (size_t at = 0; at < length; at += chunk) {
            std::vector<uint8_t> bytes(std::min(chunk, length - at));
            // A pattern that repeats every 256 bytes: offsets 0, 1 and 2 give 0, 7 and 14, and
            // offset 37 gives 259, stored as 3.
            for (size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = static_cast<uint8_t>((at + i) * 7);
            // The request carries the address without its low 8 bits, so each full chunk raises
            // the value by 16.
            const auto value = static_cast<USHORT>((loadAddress + at) >> 8);
            if (sendAndWait(vendorRequest(0x30, value, std::move(bytes), false)) != STATUS_SUCCESS)
                return -1;
        }
        // The filler makes an unwritten answer read as 0xEEEEEEEE, which cannot pass for the
        // status 0.
        Request& start = vendorRequest(0x31, static_cast<USHORT>(entry >> 8), std::vector<uint8_t>(4, 0xEE), true);
        if (sendAndWait(start) != STATUS_SUCCESS)
            return -1;
        // Little-endian: 01 02 00 00 gives 0x201. The unsigned top byte keeps the result
        // non-negative, so FF FF FF FF is 4294967295 and stays distinct from -1.
        return static_cast<int64_t>(start.buffer[0] | start.buffer[1] << 8 | start.buffer[2] << 16 |
                                    static_cast<uint32_t>(start.buffer[3]) << 24);
    }

    // Configured, the small image started.
    void bringUp()
    {
        ASSERT_EQ(selectConfiguration(), STATUS_SUCCESS);
        ASSERT_EQ(download(imageLengthSmall, entryStandard), 0);
    }

    // Posts a message-in transfer and runs; the message, or nothing.
    std::optional<std::vector<uint8_t>> readMessage()
    {
        Request& request = transferRequest(Pipe::MessageIn, std::vector<uint8_t>(64), true);
        send(request);
        runUntilIdle();
        if (!request.done) {
            // Withdrawn so that it does not linger and take a message meant for a later read.
            IoCancelIrp(request.irp);
            runUntilIdle();
            return std::nullopt;
        }
        return request.received();
    }

    // Sends one HTC frame on the command pipe.
    NTSTATUS sendCommand(const std::vector<uint8_t>& frame)
    {
        return sendAndWait(transferRequest(Pipe::CommandOut, frame, false));
    }

    Adapter* target = nullptr;
    Miniport* miniport = nullptr;
    PDEVICE_OBJECT lower = nullptr;
    std::vector<uint8_t> configuration;
    // Index is the Pipe value less one.
    std::vector<USBD_PIPE_HANDLE> pipes;
    std::vector<USBD_PIPE_INFORMATION> pipeInfo;
    std::vector<std::unique_ptr<Request>> requests;
};

// Big-endian helpers for building HTC and WMI messages in tests.
inline void be16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}
// High half first: 0x01020304 is appended as 01 02 03 04.
inline void be32(std::vector<uint8_t>& out, uint32_t value)
{
    be16(out, static_cast<uint16_t>(value >> 16));
    be16(out, static_cast<uint16_t>(value));
}
// An 8-byte header, then the payload: endpoint, a zero byte, the payload length big-endian, four
// zero bytes. htc(0, {0, 4}) gives 00 00 00 02 00 00 00 00 00 04. The length field holds 16 bits,
// so a payload must stay below 65,536 bytes.
inline std::vector<uint8_t> htc(uint8_t endpoint, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> frame{endpoint, 0};
    be16(frame, static_cast<uint16_t>(payload.size()));
    frame.insert(frame.end(), 4, 0);
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}
// Needs two bytes from `at`; at() throws when the message is shorter.
inline uint16_t readBe16(const std::vector<uint8_t>& bytes, size_t at)
{
    return static_cast<uint16_t>(bytes.at(at) << 8 | bytes.at(at + 1));
}

} // namespace zelsim::test
