// The NDIS wrapper: registration, the miniport block and its indication
// entries, attributes, device properties, request completion, the error log,
// time, sleeps, NDIS spin locks and events.

#include <algorithm>
#include <cstring>

#include "sim/kernel/state.h"

namespace zelsim::detail {
namespace {

// Turns down version 5.1 only, so a driver that then tries 5.0 can still register; refuseEvery
// turns down both.
bool refuse51 = false;
bool refuseEvery = false;
std::vector<Registration> registrationList;
// A copy of the table last registered with success. A refused attempt leaves it as it was.
std::optional<NDIS_MINIPORT_CHARACTERISTICS> accepted;
std::vector<ErrorLogEntry> errorLogList;
// Held by pointer so that references given out by createMiniport, and by device() for the list
// below, stay valid when the vectors grow.
std::vector<std::unique_ptr<Miniport>> miniports;
std::vector<std::unique_ptr<Device>> devices;

// Stands in for the driver object: the code here uses only its address, to check what
// NdisInitializeWrapper is given.
alignas(16) unsigned char driverObjectStorage[512];
const std::u16string registryPathText =
    u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\zel";
UNICODE_STRING registryPathString;
// Counts the open wrappers, and its address is the wrapper handle that NdisMRegisterMiniport
// compares with. All wrappers therefore share one handle.
int wrappers = 0;

Miniport& miniportOf(NDIS_HANDLE handle, const char* who)
{
    Miniport* miniport = findMiniport(handle);
    if (!miniport) {
        report("bad-handle", std::string(who) + " with a handle that is not a miniport's");
        static Miniport dummy{};
        dummy = Miniport{};
        return dummy;
    }
    return *miniport;
}

// Copies each packet's bytes at once, so a test can still read them after the driver has its
// buffers back.
VOID NTAPI indicatePackets(NDIS_HANDLE handle, PPNDIS_PACKET packets, UINT count)
{
    Miniport& miniport = miniportOf(handle, "NdisMIndicateReceivePacket");
    if (irql() > DISPATCH_LEVEL)
        report("irql", "packets indicated above DISPATCH_LEVEL");
    for (UINT i = 0; i < count; ++i) {
        PNDIS_PACKET packet = packets[i];
        ReceivedPacket received{};
        received.packet = packet;
        UINT total = 0;
        PNDIS_BUFFER buffer = nullptr;
        NdisQueryPacket(packet, nullptr, nullptr, &buffer, &total);
        // Joins the chained buffers into one run of bytes. A buffer that cannot be mapped is
        // skipped, so the data can be shorter than the total that is traced.
        for (; buffer; buffer = buffer->Next) {
            auto* data = static_cast<const uint8_t*>(MmGetSystemAddressForMdlSafe(buffer, NormalPagePriority));
            if (data)
                received.data.insert(received.data.end(), data, data + buffer->ByteCount);
        }
        received.headerSize = NDIS_GET_PACKET_HEADER_SIZE(packet);
        received.oobStatus = NDIS_GET_PACKET_STATUS(packet);
        // The tag travels as one pointer-sized value; reading it through the union gives the
        // priority without shifts or masks.
        NDIS_PACKET_8021Q_INFO tag{};
        tag.Value = NDIS_PER_PACKET_INFO_FROM_PACKET(packet, Ieee8021QInfo);
        received.userPriority = tag.TagHeader.UserPriority;
        // A packet indicated with NDIS_STATUS_RESOURCES is copied now and is
        // the miniport's again when the call returns.
        received.held = received.oobStatus != NDIS_STATUS_RESOURCES;
        // NDIS_STATUS_PENDING tells the driver that the packet is kept and comes back later
        // through its return handler. The driver's own status was saved in oobStatus above, before
        // this overwrites it.
        if (received.held)
            NDIS_SET_PACKET_STATUS(packet, NDIS_STATUS_PENDING);
        tracef("indicate %u bytes", total);
        miniport.received.push_back(std::move(received));
    }
}

VOID NTAPI sendComplete(NDIS_HANDLE handle, PNDIS_PACKET packet, NDIS_STATUS status)
{
    Miniport& miniport = miniportOf(handle, "NdisMSendComplete");
    // Packets are told apart by address alone, over all completions still in the list. A test that
    // sends the same packet again must first take out the earlier completion, or the new one
    // counts as a second completion and is dropped.
    for (auto& completion : miniport.sendCompletions)
        if (completion.packet == packet) {
            report("completed-twice", "a send packet was completed twice");
            return;
        }
    tracef("send complete %x", static_cast<unsigned>(status));
    miniport.sendCompletions.push_back(SendCompletion{packet, status});
}

VOID NTAPI sendResources(NDIS_HANDLE handle) { ++miniportOf(handle, "NdisMSendResourcesAvailable").sendResourcesIndications; }

VOID NTAPI resetComplete(NDIS_HANDLE handle, NDIS_STATUS status, BOOLEAN addressingReset)
{
    Miniport& miniport = miniportOf(handle, "NdisMResetComplete");
    // A completion without a pending reset is reported and changes nothing, so the result of the
    // last real reset stays readable.
    if (!miniport.resetPending) {
        report("completed-twice", "a reset was completed that is not pending");
        return;
    }
    miniport.resetPending = false;
    miniport.resetCompletion = status;
    miniport.resetAddressing = addressingReset;
    tracef("reset complete %x", static_cast<unsigned>(status));
}

VOID NTAPI indicateStatus(NDIS_HANDLE handle, NDIS_STATUS status, PVOID buffer, UINT size)
{
    Miniport& miniport = miniportOf(handle, "NdisMIndicateStatus");
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    // The bytes are copied because the buffer is the driver's again after the call. A null buffer
    // gives empty data whatever size says.
    miniport.statuses.push_back(StatusIndication{status, bytes ? std::vector<uint8_t>(bytes, bytes + size)
                                                               : std::vector<uint8_t>{}});
    tracef("status %x", static_cast<unsigned>(status));
}

VOID NTAPI statusComplete(NDIS_HANDLE handle) { ++miniportOf(handle, "NdisMIndicateStatusComplete").statusCompletes; }

// Shared by the query and set completions. Only one request can be pending, and its kind must
// match: a set completion while a query is pending is reported and leaves the query pending.
void completeRequest(NDIS_HANDLE handle, Miniport::Request kind, NDIS_STATUS status, const char* who)
{
    Miniport& miniport = miniportOf(handle, who);
    if (miniport.pendingRequest != kind) {
        report("completed-twice", std::string(who) + " without a pending request of that kind");
        return;
    }
    miniport.pendingRequest = Miniport::Request::None;
    miniport.requestCompletion = status;
    tracef("request complete %x", static_cast<unsigned>(status));
}

VOID NTAPI queryComplete(NDIS_HANDLE handle, NDIS_STATUS status)
{
    completeRequest(handle, Miniport::Request::Query, status, "query completion");
}

VOID NTAPI setComplete(NDIS_HANDLE handle, NDIS_STATUS status)
{
    completeRequest(handle, Miniport::Request::Set, status, "set completion");
}

} // namespace

// Knows a device by its physical or functional object; the next device object is not matched and
// gives null.
Device* deviceOf(PDEVICE_OBJECT object)
{
    for (auto& device : devices)
        if (object == reinterpret_cast<PDEVICE_OBJECT>(device->physicalDevice) ||
            object == reinterpret_cast<PDEVICE_OBJECT>(device->functionalDevice))
            return device.get();
    return nullptr;
}

void resetNdis()
{
    refuse51 = false;
    refuseEvery = false;
    registrationList.clear();
    accepted.reset();
    errorLogList.clear();
    pciConfig().clear();
    // Miniports go before devices because each holds a plain pointer to its Device.
    miniports.clear();
    devices.clear();
    wrappers = 0;
}

void leaksNdis()
{
    for (auto& miniport : miniports)
        if (miniport->pendingRequest != Miniport::Request::None)
            report("never-completed", "a pended query or set request was never completed");
}

} // namespace zelsim::detail

using namespace zelsim::detail;

namespace zelsim {

// Creates devices on demand up to the index: device(2) on an empty list makes 0, 1 and 2. The
// reference stays valid until resetNdis.
Device& device(unsigned index)
{
    while (devices.size() <= index) {
        auto device = std::make_unique<Device>();
        device->index = static_cast<unsigned>(devices.size());
        device->driverKey = std::make_shared<Key>();
        device->deviceKey = std::make_shared<Key>();
        // The three device objects are plain bytes in the Device, viewed as DEVICE_OBJECT where
        // needed. They start zeroed, and their addresses are what identifies them.
        std::memset(device->physicalDevice, 0, sizeof device->physicalDevice);
        std::memset(device->functionalDevice, 0, sizeof device->functionalDevice);
        std::memset(device->nextDevice, 0, sizeof device->nextDevice);
        devices.push_back(std::move(device));
    }
    return *devices[index];
}

// The context is the Device's own address, so it is good only as long as that Device lives.
NDIS_HANDLE wrapperConfigurationContext(Device& device) { return &device; }

// Builds the block whose address is the miniport's handle. Several NDIS calls are macros that jump
// through these handler pointers instead of calling an export, so each has to be set before the
// driver gets the handle.
Miniport& createMiniport(Device& device)
{
    auto miniport = std::make_unique<Miniport>();
    // make_shared zeroes the block, so every field not set below is null.
    miniport->storage = std::make_shared<NDIS_MINIPORT_BLOCK>();
    NDIS_MINIPORT_BLOCK* block = miniport->storage.get();
    block->PacketIndicateHandler = indicatePackets;
    block->SendCompleteHandler = sendComplete;
    block->SendResourcesHandler = sendResources;
    block->ResetCompleteHandler = resetComplete;
    block->StatusHandler = indicateStatus;
    block->StatusCompleteHandler = statusComplete;
    block->QueryCompleteHandler = queryComplete;
    block->SetCompleteHandler = setComplete;
    block->PhysicalDeviceObject = reinterpret_cast<PDEVICE_OBJECT>(device.physicalDevice);
    block->DeviceObject = reinterpret_cast<PDEVICE_OBJECT>(device.functionalDevice);
    block->NextDeviceObject = reinterpret_cast<PDEVICE_OBJECT>(device.nextDevice);
    block->MediaType = NdisMedium802_3;
    miniport->block = block;
    miniport->device = &device;
    miniports.push_back(std::move(miniport));
    return *miniports.back();
}

Miniport* findMiniport(NDIS_HANDLE handle)
{
    for (auto& miniport : miniports)
        if (miniport->block == handle)
            return miniport.get();
    return nullptr;
}

void destroyMiniport(Miniport& miniport)
{
    // Compares addresses only. The caller's reference dangles afterwards, and findMiniport no
    // longer knows the handle.
    std::erase_if(miniports, [&](const std::unique_ptr<Miniport>& m) { return m.get() == &miniport; });
}

void refuseNdis51(bool refuse) { refuse51 = refuse; }
void refuseRegistration(bool refuse) { refuseEvery = refuse; }
int openWrappers() { return wrappers; }
const std::vector<Registration>& registrations() { return registrationList; }
const NDIS_MINIPORT_CHARACTERISTICS* registeredMiniport() { return accepted ? &*accepted : nullptr; }
PDRIVER_OBJECT driverObject() { return reinterpret_cast<PDRIVER_OBJECT>(driverObjectStorage); }

// Lengths are in bytes and leave out the terminator: 55 characters give 110. The fields are filled
// afresh on each call, so a change the driver made to the string does not reach the next caller.
PUNICODE_STRING registryPath()
{
    registryPathString.Buffer = const_cast<PWSTR>(registryPathText.c_str());
    registryPathString.Length = static_cast<USHORT>(registryPathText.size() * sizeof(WCHAR));
    registryPathString.MaximumLength = registryPathString.Length;
    return &registryPathString;
}

const std::vector<ErrorLogEntry>& errorLog() { return errorLogList; }

std::vector<uint8_t>& pciConfig()
{
    static std::vector<uint8_t> space;
    return space;
}

// Replaces whatever the space held with zeroes. Until this or a test fills it, the space is empty
// and reads and writes of one byte or more return 0.
void pciConfigFit() { pciConfig().assign(pciConfigSize, 0); }

} // namespace zelsim

extern "C" {

VOID NTAPI NdisInitializeWrapper(PNDIS_HANDLE wrapper, PVOID driver, PVOID, PVOID)
{
    if (driver != zelsim::driverObject())
        report("bad-object", "NdisInitializeWrapper without the driver object");
    ++wrappers;
    *wrapper = &wrappers;
    tracef("wrapper");
}

VOID NTAPI NdisTerminateWrapper(NDIS_HANDLE, PVOID) { --wrappers; }

// Checks a registration, keeps a copy if it passes, and records every attempt with its status, so
// a test can see a refused 5.1 followed by an accepted 5.0.
NDIS_STATUS NTAPI NdisMRegisterMiniport(NDIS_HANDLE wrapper, PNDIS_MINIPORT_CHARACTERISTICS characteristics,
                                        UINT length)
{
    NDIS_STATUS status = NDIS_STATUS_SUCCESS;
    const UCHAR major = characteristics->MajorNdisVersion;
    const UCHAR minor = characteristics->MinorNdisVersion;
    // The first check that fails decides the status: a wrong wrapper gives NDIS_STATUS_FAILURE
    // whatever the version. Version 5.1 under refuse51 gives NDIS_STATUS_BAD_VERSION, while 5.0
    // passed with the 5.1 length gives NDIS_STATUS_BAD_CHARACTERISTICS. Of the two send handlers
    // one is enough.
    if (wrapper != &wrappers)
        status = NDIS_STATUS_FAILURE;
    else if (major != 5 || minor > 1 || (minor == 1 && refuse51) || refuseEvery)
        status = NDIS_STATUS_BAD_VERSION;
    else if ((minor == 1 && length != NDIS51_MINIPORT_CHARACTERISTICS_LENGTH) ||
             (minor == 0 && length != NDIS50_MINIPORT_CHARACTERISTICS_LENGTH))
        status = NDIS_STATUS_BAD_CHARACTERISTICS;
    else if (!characteristics->InitializeHandler || !characteristics->HaltHandler ||
             !characteristics->QueryInformationHandler || !characteristics->SetInformationHandler ||
             !characteristics->ResetHandler ||
             (!characteristics->SendHandler && !characteristics->SendPacketsHandler))
        status = NDIS_STATUS_BAD_CHARACTERISTICS;
    if (status == NDIS_STATUS_SUCCESS) {
        // Zeroed first because the 5.0 table is shorter than the 5.1 one: the handlers it lacks
        // stay null. The length has been checked by now, so the copy cannot run past the
        // structure.
        NDIS_MINIPORT_CHARACTERISTICS copy{};
        std::memcpy(&copy, characteristics, length);
        accepted = copy;
    }
    registrationList.push_back(zelsim::Registration{major, minor, length, status});
    tracef("register %u.%u length %u status %x", major, minor, length, static_cast<unsigned>(status));
    return status;
}

VOID NTAPI NdisMSetAttributesEx(NDIS_HANDLE handle, NDIS_HANDLE context, UINT checkForHang, ULONG flags,
                                NDIS_INTERFACE_TYPE type)
{
    zelsim::Miniport& miniport = miniportOf(handle, "NdisMSetAttributesEx");
    miniport.adapterContext = context;
    miniport.checkForHangSeconds = checkForHang;
    miniport.attributeFlags = flags;
    miniport.interfaceType = type;
    miniport.attributesSet = true;
    // The context is kept in the block as well as in the Miniport, so both have to change
    // together.
    miniport.block->MiniportAdapterContext = context;
    tracef("attributes %x", flags);
}

VOID NTAPI NdisMGetDeviceProperty(NDIS_HANDLE handle, PDEVICE_OBJECT* physical, PDEVICE_OBJECT* functional,
                                  PDEVICE_OBJECT* next, PVOID* resources, PVOID* translated)
{
    // The driver may pass null for any object it does not want. Both resource lists come back
    // null.
    zelsim::Miniport& miniport = miniportOf(handle, "NdisMGetDeviceProperty");
    if (physical)
        *physical = miniport.block->PhysicalDeviceObject;
    if (functional)
        *functional = miniport.block->DeviceObject;
    if (next)
        *next = miniport.block->NextDeviceObject;
    if (resources)
        *resources = nullptr;
    if (translated)
        *translated = nullptr;
}

VOID NTAPI NdisMRegisterAdapterShutdownHandler(NDIS_HANDLE handle, PVOID context, ADAPTER_SHUTDOWN_HANDLER handler)
{
    zelsim::Miniport& miniport = miniportOf(handle, "NdisMRegisterAdapterShutdownHandler");
    miniport.shutdownHandler = handler;
    miniport.shutdownContext = context;
    tracef("shutdown handler registered");
}

VOID NTAPI NdisMDeregisterAdapterShutdownHandler(NDIS_HANDLE handle)
{
    zelsim::Miniport& miniport = miniportOf(handle, "NdisMDeregisterAdapterShutdownHandler");
    miniport.shutdownHandler = nullptr;
    miniport.shutdownContext = nullptr;
    tracef("shutdown handler deregistered");
}

VOID NTAPI NdisMQueryInformationComplete(NDIS_HANDLE handle, NDIS_STATUS status)
{
    // Goes through the block's pointer, as a driver calling the handler directly would, so both
    // ways meet in completeRequest and its check for a pending request.
    miniportOf(handle, "NdisMQueryInformationComplete").block->QueryCompleteHandler(handle, status);
}

VOID NTAPI NdisMSetInformationComplete(NDIS_HANDLE handle, NDIS_STATUS status)
{
    miniportOf(handle, "NdisMSetInformationComplete").block->SetCompleteHandler(handle, status);
}

// Takes its arguments without NTAPI, since a stdcall routine cannot pop a variable number of them.
// Exactly count values of ULONG size must follow; a larger count would read arguments that were
// not passed.
VOID NdisWriteErrorLogEntry(NDIS_HANDLE handle, NDIS_ERROR_CODE code, ULONG count, ...)
{
    zelsim::ErrorLogEntry entry{handle, code, {}};
    va_list arguments;
    va_start(arguments, count);
    for (ULONG i = 0; i < count; ++i)
        entry.values.push_back(va_arg(arguments, ULONG));
    va_end(arguments);
    tracef("error log %x (%u values)", code, count);
    errorLogList.push_back(std::move(entry));
}

// The clock is turned into milliseconds and cut to 32 bits, so the value wraps to 0 after 2^32 ms,
// about 49.7 days.
VOID NTAPI NdisGetSystemUpTime(PULONG upTime) { *upTime = static_cast<ULONG>(zelsim::now() / zelsim::ticksPerMs); }

// The bench's adapter is a USB function: it has no PCI configuration space unless a
// test fitted one.
ULONG NTAPI NdisReadPciSlotInformation(NDIS_HANDLE, ULONG, ULONG offset, PVOID buffer, ULONG length)
{
    std::vector<uint8_t>& space = zelsim::pciConfig();
    // Testing the offset first keeps the subtraction from wrapping below zero. In a space of 256
    // bytes, offset 250 with length 10 fails because only 6 are left. Nothing is read in part: the
    // result is the full length or 0.
    if (offset > space.size() || length > space.size() - offset)
        return 0;
    std::memcpy(buffer, space.data() + offset, length);
    return length;
}

ULONG NTAPI NdisWritePciSlotInformation(NDIS_HANDLE, ULONG, ULONG offset, PVOID buffer, ULONG length)
{
    std::vector<uint8_t>& space = zelsim::pciConfig();
    // A range that does not fit whole is not written at all, so a test never finds half a write.
    if (offset > space.size() || length > space.size() - offset)
        return 0;
    std::memcpy(space.data() + offset, buffer, length);
    return length;
}

// The bench runs every fiber on one OS thread: one processor.
CHAR NTAPI NdisSystemProcessorCount(VOID) { return 1; }

VOID NTAPI NdisMSleep(ULONG microseconds)
{
    if (irql() >= DISPATCH_LEVEL)
        report("wait-at-dispatch", currentFiber()->name + " sleeps at DISPATCH_LEVEL");
    // Microseconds become units of 100 ns: 1000 gives 10000. The cast comes before the
    // multiplication, which in 32 bits would overflow from 429,496,730 microseconds on.
    const int64_t length = static_cast<int64_t>(microseconds) * 10;
    // The return address names the place in the driver that sleeps. It has to be taken in this
    // function, since a helper would see its own caller instead.
    const size_t record = waitBegins(zelsim::WaitRecord::Call::NdisSleep,
                                     reinterpret_cast<uintptr_t>(__builtin_return_address(0)), length);
    preemptionPoint();
    // With no object to wait on, the sleep ends by time. The clock is read after the preemption
    // point, so time other fibers used there adds to the sleep.
    block(nullptr, zelsim::now() + length);
    waitEnded(record, STATUS_SUCCESS);
}

VOID NTAPI NdisAllocateSpinLock(PNDIS_SPIN_LOCK lock)
{
    KeInitializeSpinLock(&lock->SpinLock);
    lock->OldIrql = PASSIVE_LEVEL;
}

VOID NTAPI NdisFreeSpinLock(PNDIS_SPIN_LOCK) {}

// OldIrql is stored only once the lock is held. It lies in the lock, which fibers share, so
// storing it earlier would overwrite the level the present holder has to return to.
VOID NTAPI NdisAcquireSpinLock(PNDIS_SPIN_LOCK lock) { lock->OldIrql = KfAcquireSpinLock(&lock->SpinLock); }
// OldIrql is read as an argument before the lock is let go, since the next holder writes its own
// level there.
VOID NTAPI NdisReleaseSpinLock(PNDIS_SPIN_LOCK lock) { KfReleaseSpinLock(&lock->SpinLock, lock->OldIrql); }
// For callers already at DISPATCH_LEVEL: the level is checked, not raised. Storing DISPATCH_LEVEL
// keeps the caller there even if the lock is released through NdisReleaseSpinLock.
VOID NTAPI NdisDprAcquireSpinLock(PNDIS_SPIN_LOCK lock)
{
    KefAcquireSpinLockAtDpcLevel(&lock->SpinLock);
    lock->OldIrql = DISPATCH_LEVEL;
}
VOID NTAPI NdisDprReleaseSpinLock(PNDIS_SPIN_LOCK lock) { KefReleaseSpinLockFromDpcLevel(&lock->SpinLock); }

// A notification event stays set, letting every waiter through, until NdisResetEvent clears it.
VOID NTAPI NdisInitializeEvent(PNDIS_EVENT event) { KeInitializeEvent(&event->Event, NotificationEvent, FALSE); }
VOID NTAPI NdisSetEvent(PNDIS_EVENT event) { KeSetEvent(&event->Event, 0, FALSE); }
VOID NTAPI NdisResetEvent(PNDIS_EVENT event) { KeResetEvent(&event->Event); }

// Zero milliseconds means wait without limit, not return at once.
BOOLEAN NTAPI NdisWaitEvent(PNDIS_EVENT event, UINT ms)
{
    LARGE_INTEGER timeout;
    // A negative timeout counts from now, a positive one would be a point in time: 5 ms becomes -5
    // * ticksPerMs.
    timeout.QuadPart = -static_cast<LONGLONG>(ms) * zelsim::ticksPerMs;
    // Only STATUS_SUCCESS gives TRUE, so a wait that timed out returns FALSE.
    return KeWaitForSingleObject(&event->Event, Executive, KernelMode, FALSE, ms ? &timeout : nullptr) ==
           STATUS_SUCCESS;
}

} // extern "C"
