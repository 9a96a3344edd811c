// I/O request packets: allocation, reuse, passing one down to the USB stack,
// cancelling, and the completion walk up the stack locations. The verifier
// watches every IRP the driver allocates: sent again while the stack still
// holds it, freed or reused in flight, freed twice, completed back to the I/O
// manager (which owns no driver-allocated IRP), or left at the end of a test.

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "sim/kernel/driver_call.h"
#include "sim/kernel/usb_state.h"

namespace zelsim::detail {
namespace {

constexpr CSHORT irpObjectType = 6;

// Kept beside the IRP rather than in it, so clearing or reusing the packet does not lose it.
// inFlight is set by IofCallDriver and cleared by completeIrp; while it is set the driver may not
// send, reuse or free the IRP.
struct IrpInfo {
    uint64_t serial;
    bool inFlight = false;
};
std::map<PIRP, IrpInfo> irps;
// Addresses the driver has freed, which let IoFreeIrp tell a second free from a pointer that was
// never an IRP. IoAllocateIrp takes an address out again when the allocator hands it back.
std::set<PIRP> freedIrps;
uint64_t irpSerial = 0;

// System pool blocks handed to the driver (configuration requests).
std::map<const void*, size_t> poolBlocks;

IrpInfo* infoOf(PIRP irp)
{
    auto it = irps.find(irp);
    return it == irps.end() ? nullptr : &it->second;
}

// The stack locations lie directly behind the IRP in the same block, which is why the allocation
// size covers both.
PIO_STACK_LOCATION firstLocation(PIRP irp) { return reinterpret_cast<PIO_STACK_LOCATION>(irp + 1); }

// The current location starts one past the last: with a stackSize of 2, CurrentLocation is 3 and
// the pointer is at index 2. Each send steps both down by one before it uses them. Since size
// covers the locations too, the clearing also removes old completion routines.
void initialise(PIRP irp, CCHAR stackSize, USHORT size)
{
    std::memset(irp, 0, size);
    irp->Type = irpObjectType;
    irp->Size = size;
    irp->StackCount = stackSize;
    irp->CurrentLocation = static_cast<CHAR>(stackSize + 1);
    irp->Tail.Overlay.CurrentStackLocation = firstLocation(irp) + stackSize;
}

bool routineWanted(const IO_STACK_LOCATION& location, const IRP& irp)
{
    if (!location.CompletionRoutine)
        return false;
    // Cancellation is asked first and can only add a reason to call: a cancelled IRP whose
    // location lacks SL_INVOKE_ON_CANCEL is still judged by its status below.
    if (irp.Cancel && (location.Control & SL_INVOKE_ON_CANCEL))
        return true;
    if (NT_SUCCESS(irp.IoStatus.Status))
        return (location.Control & SL_INVOKE_ON_SUCCESS) != 0;
    return (location.Control & SL_INVOKE_ON_ERROR) != 0;
}

} // namespace

bool irpLive(PIRP irp) { return infoOf(irp) != nullptr; }

void irpInFlight(PIRP irp, bool inFlight)
{
    if (IrpInfo* info = infoOf(irp))
        info->inFlight = inFlight;
}

// Walks from the location last sent to up to the top. For an IRP with one location,
// CurrentLocation is 1 when sent: the loop takes that location, steps to 2, calls its routine with
// no device object because 2 is past StackCount, and ends. Reaching the end without
// STATUS_MORE_PROCESSING_REQUIRED is a finding.
void completeIrp(PIRP irp, NTSTATUS status, ULONG_PTR information)
{
    // Cleared before any routine runs, because a completion routine may free, reuse or resend the
    // IRP, and each of those is a finding while the flag is set.
    irpInFlight(irp, false);
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    // Copied now because a routine may free the IRP, and its entry with it, before the report at
    // the end needs the number.
    const uint64_t serial = infoOf(irp) ? infoOf(irp)->serial : 0;
    tracef("irp#%llu completes %x", static_cast<unsigned long long>(serial), static_cast<unsigned>(status));
    while (irp->CurrentLocation <= irp->StackCount) {
        PIO_STACK_LOCATION location = irp->Tail.Overlay.CurrentStackLocation;
        irp->PendingReturned = (location->Control & SL_PENDING_RETURNED) ? TRUE : FALSE;
        // Both steps come before the call, so a routine that sends the IRP again finds this
        // location free: with one location, CurrentLocation is back at 2 and the send takes it to
        // 1 once more.
        ++irp->CurrentLocation;
        ++irp->Tail.Overlay.CurrentStackLocation;
        if (!routineWanted(*location, *irp))
            continue;
        // The routine belongs to the driver above this location; it gets that
        // driver's device object, none for the IRP's own originator.
        PDEVICE_OBJECT above =
            irp->CurrentLocation <= irp->StackCount ? irp->Tail.Overlay.CurrentStackLocation->DeviceObject : nullptr;
        const NTSTATUS result = zelsim::intoDriver(location->CompletionRoutine, above, irp, location->Context);
        // From here the IRP is the driver's again and may already be freed, so nothing may touch
        // it after this test.
        if (result == STATUS_MORE_PROCESSING_REQUIRED)
            return;
    }
    report("irp-completion", "irp#" + std::to_string(serial) +
                                 " was completed back to the I/O manager, which cannot finish an IRP the "
                                 "driver allocated (its completion routine must return "
                                 "STATUS_MORE_PROCESSING_REQUIRED)");
}

// Frees whatever is still live, in flight or not, without a finding; leaksIrps has to run first
// for leaks to be seen.
void resetIrps()
{
    for (auto& [irp, info] : irps)
        std::free(irp);
    irps.clear();
    freedIrps.clear();
    irpSerial = 0;
    for (auto& [block, size] : poolBlocks)
        std::free(const_cast<void*>(block));
    poolBlocks.clear();
}

void leaksIrps()
{
    std::vector<std::pair<uint64_t, bool>> left;
    for (auto& [irp, info] : irps)
        left.emplace_back(info.serial, info.inFlight);
    // The map is ordered by address, which can differ from run to run; sorting by serial gives the
    // findings in order of allocation.
    std::sort(left.begin(), left.end());
    // An IRP still in flight gives two findings, one for the transfer that never ended and one for
    // the leak.
    for (auto& [serial, inFlight] : left) {
        if (inFlight)
            report("irp-never-completed", "irp#" + std::to_string(serial) +
                                              " is still held by the USB stack: its transfer was never ended");
        report("leak-irp", "irp#" + std::to_string(serial) + " was not freed");
    }
    for (auto& [block, size] : poolBlocks)
        report("leak-pool", std::to_string(size) + " bytes of system pool were not freed with ExFreePool");
}

// The configuration request is the only pool block the system hands the
// driver; usb_stack.cpp allocates it here so that ExFreePool knows it.
void* allocatePool(size_t size)
{
    // The block starts zeroed. A size of 0 still takes one byte so that the block has an address
    // of its own, while poolBlocks keeps the size that was asked for.
    void* block = std::calloc(1, std::max<size_t>(size, 1));
    poolBlocks[block] = size;
    return block;
}

} // namespace zelsim::detail

namespace zelsim {

size_t liveIrps() { return detail::irps.size(); }

size_t irpsInFlight()
{
    size_t count = 0;
    for (auto& [irp, info] : detail::irps)
        count += info.inFlight ? 1 : 0;
    return count;
}

} // namespace zelsim

using namespace zelsim::detail;

extern "C" {

PIRP NTAPI IoAllocateIrp(CCHAR stackSize, BOOLEAN)
{
    if (irql() > DISPATCH_LEVEL)
        report("irql", "IoAllocateIrp above DISPATCH_LEVEL");
    preemptionPoint();
    // A count below 1 is a mistake of the caller and is reported; an injected fault below returns
    // the same null without a finding, since the driver has to cope with it.
    if (stackSize < 1) {
        report("irp-stack", "IoAllocateIrp asked for " + std::to_string(stackSize) + " stack locations");
        return nullptr;
    }
    if (injectFault(zelsim::Fault::Irp)) {
        tracef("irp alloc failed");
        return nullptr;
    }
    const size_t size = sizeof(IRP) + static_cast<size_t>(stackSize) * sizeof(IO_STACK_LOCATION);
    // aligned_alloc wants a multiple of the alignment, so a size of 260 takes 272 bytes. The IRP's
    // own Size keeps the unrounded value, which IoReuseIrp later clears by.
    auto* irp = static_cast<PIRP>(std::aligned_alloc(16, (size + 15) / 16 * 16));
    initialise(irp, stackSize, static_cast<USHORT>(size));
    irps[irp] = IrpInfo{++irpSerial};
    freedIrps.erase(irp);
    tracef("irp#%llu alloc %d", static_cast<unsigned long long>(irpSerial), stackSize);
    return irp;
}

VOID NTAPI IoFreeIrp(PIRP irp)
{
    preemptionPoint();
    // Looked up after the preemption point, where another fiber may complete or free the IRP; an
    // entry fetched earlier could be stale. IofCallDriver keeps the same order.
    IrpInfo* info = infoOf(irp);
    if (!info) {
        report(freedIrps.count(irp) ? "irp-double-free" : "bad-irp",
               freedIrps.count(irp) ? "an IRP was freed twice" : "IoFreeIrp of an IRP that IoAllocateIrp did not give");
        return;
    }
    if (info->inFlight) {
        report("irp-freed-in-flight", "irp#" + std::to_string(info->serial) +
                                          " was freed while the USB stack still held it");
        return; // the stack will still complete it; keep the memory valid
    }
    tracef("irp#%llu free", static_cast<unsigned long long>(info->serial));
    irps.erase(irp);
    freedIrps.insert(irp);
    std::free(irp);
}

VOID NTAPI IoReuseIrp(PIRP irp, NTSTATUS status)
{
    IrpInfo* info = infoOf(irp);
    if (!info) {
        report("bad-irp", "IoReuseIrp of an IRP that is not live");
        return;
    }
    if (info->inFlight) {
        report("irp-reused-in-flight", "irp#" + std::to_string(info->serial) +
                                           " was reused while the USB stack still held it");
        return;
    }
    // StackCount and Size are read as arguments before the memset inside wipes them, so the IRP
    // keeps its shape. All else in it is lost, so the driver must set its completion routine again
    // before the next send.
    initialise(irp, irp->StackCount, irp->Size);
    irp->IoStatus.Status = status;
}

// A request refused by the checks up to the stack location test returns an error without
// completing the IRP, so no completion routine runs and the caller still owns it. After that the
// IRP is marked in flight and ends through completeIrp, or is handed to usbSubmit.
NTSTATUS FASTCALL IofCallDriver(PDEVICE_OBJECT deviceObject, PIRP irp)
{
    if (irql() > DISPATCH_LEVEL)
        report("irql", "IofCallDriver above DISPATCH_LEVEL");
    preemptionPoint();
    IrpInfo* info = infoOf(irp);
    if (!info) {
        report("bad-irp", "IofCallDriver with an IRP that is not live");
        return STATUS_INVALID_PARAMETER;
    }
    if (info->inFlight) {
        report("irp-sent-twice", "irp#" + std::to_string(info->serial) +
                                     " was sent down again before it completed (it would complete twice)");
        return STATUS_INVALID_PARAMETER;
    }
    UsbDevice* device = usbDeviceBelow(deviceObject);
    if (!device) {
        report("bad-device-object", "an IRP was sent to a device object with no USB stack below it");
        return STATUS_INVALID_PARAMETER;
    }
    // A fresh IRP with one location stands at 2 and may go down once; at 1 there is no location
    // left to step into.
    if (irp->CurrentLocation <= 1) {
        report("irp-stack", "irp#" + std::to_string(info->serial) + " has no stack location left for the USB stack");
        return STATUS_INVALID_PARAMETER;
    }
    --irp->CurrentLocation;
    --irp->Tail.Overlay.CurrentStackLocation;
    PIO_STACK_LOCATION location = irp->Tail.Overlay.CurrentStackLocation;
    location->DeviceObject = deviceObject;
    const auto* lower = reinterpret_cast<const DEVICE_OBJECT*>(deviceObject);
    // After the step down CurrentLocation is the number of locations left, this one included. Two
    // locations above a device whose StackSize is 3 give 2 < 3 and a finding, but the request
    // still goes on.
    if (irp->CurrentLocation < lower->StackSize)
        report("irp-stack", "irp#" + std::to_string(info->serial) + " has fewer stack locations than the " +
                                std::to_string(lower->StackSize) + " the lower device object needs");
    if (location->MajorFunction != IRP_MJ_INTERNAL_DEVICE_CONTROL ||
        location->Parameters.DeviceIoControl.IoControlCode != IOCTL_INTERNAL_USB_SUBMIT_URB) {
        tracef("irp#%llu unknown request", static_cast<unsigned long long>(info->serial));
        info->inFlight = true;
        completeIrp(irp, statusInvalidDeviceRequest, 0);
        // The constant is returned rather than the IRP's status, because the completion routine
        // may have freed the IRP by now.
        return statusInvalidDeviceRequest;
    }
    auto* urb = static_cast<PURB>(location->Parameters.Others.Argument1);
    if (!urb) {
        report("bad-urb", "an URB request carries no URB");
        info->inFlight = true;
        completeIrp(irp, STATUS_INVALID_PARAMETER, 0);
        return STATUS_INVALID_PARAMETER;
    }
    // Set before usbSubmit, since a completion inside that call clears the flag; setting it
    // afterwards would mark a finished IRP as held, or write to an entry that is gone.
    info->inFlight = true;
    irp->IoStatus.Status = STATUS_PENDING;
    return usbSubmit(*device, irp, urb);
}

BOOLEAN NTAPI IoCancelIrp(PIRP irp)
{
    if (irql() > DISPATCH_LEVEL)
        report("irql", "IoCancelIrp above DISPATCH_LEVEL");
    if (!infoOf(irp)) {
        report("bad-irp", "IoCancelIrp of an IRP that is not live");
        return FALSE;
    }
    // The flag goes up first because routineWanted reads it if usbCancel completes the IRP. After
    // usbCancel the IRP may be freed, so only the saved result is used.
    irp->Cancel = TRUE;
    const bool cancelled = usbCancel(irp);
    preemptionPoint();
    return cancelled ? TRUE : FALSE;
}

VOID NTAPI ExFreePool(PVOID block)
{
    preemptionPoint();
    // A null pointer is not in the map either, so freeing it is reported like any other unknown
    // block.
    auto it = poolBlocks.find(block);
    if (it == poolBlocks.end()) {
        report("bad-free", "ExFreePool of a block the system did not give");
        return;
    }
    // Has to run while the block and its entry still exist: it needs the recorded size, and the
    // next two lines give both up.
    checkFreedRange(block, it->second);
    poolBlocks.erase(it);
    std::free(block);
}

} // extern "C"
