#pragma once
// The bench's controls, for tests and the zelsim tool: seed and clock, the
// configuration store, the files folder, what the driver logged, printed and
// indicated, faults on demand and the verifier's findings.
//
// Everything runs on one OS thread. Calls made from the test body run on the
// "test" fiber at PASSIVE_LEVEL; handlers of the driver are called on an
// "ndis" fiber through runOnNdisThread (the host does this).

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ndis.h"

namespace zelsim {

// ---------------------------------------------------------------------------
// Lifecycle, seed, clock, scheduling
// ---------------------------------------------------------------------------

// Drops every fiber, object, record and setting and starts again with `seed`
// deciding every scheduling choice. The clock starts at 0.
void reset(uint64_t seed);
uint64_t seed();

// The seed a test uses: ZELSIM_SEED from the environment when set, else a hash
// of the test's name (so every run of a test is the same run).
uint64_t seedFor(std::string_view testName);

// Virtual time in 100 ns units since the bench started.
int64_t now();
inline constexpr int64_t ticksPerMs = 10'000;

// Lets every fiber run while `ticks` of virtual time pass (skipping ahead
// whenever all of them wait).
void advance(int64_t ticks);
inline void advanceMs(int64_t ms) { advance(ms * ticksPerMs); }

// Runs every fiber that can run now, without moving the clock.
void runUntilIdle();

// Lets fibers run and time pass until `done` holds, or until `limitTicks`
// passed or nothing is left to happen. True when `done` held.
bool runUntil(const std::function<bool()>& done, int64_t limitTicks);

// Runs `body` on a new "ndis" fiber at `irql` and drives the scheduler until
// it has returned (or until `limitTicks` of virtual time passed, which is a
// finding). True when it returned.
bool runOnNdisThread(const std::function<void()>& body, KIRQL irql = PASSIVE_LEVEL,
                     int64_t limitTicks = 600'000 * ticksPerMs);

// A later action, as atTime gives it back: enough to call it off.
struct ActionTicket {
    int64_t at = -1;
    uint64_t id = 0; // 0: nothing left to call off
};

// Runs `action` at virtual time `at` (at once, when that has passed) on a fiber
// of the bench's own devices at DISPATCH_LEVEL, as a device's interrupt would
// come; `name` names the fiber in the trace. A reset before then drops it.
ActionTicket atTime(int64_t at, std::string name, std::function<void()> action);

// Calls off an action that atTime holds for later, as a device that restarts
// its one timer does; one already on its fiber (or run) is left alone. The
// ticket is spent either way.
void cancelAction(ActionTicket& ticket);

// How many actions wait for a later time.
size_t pendingActions();

// Calls `observer` at every kernel call where a real kernel could switch (at
// PASSIVE_LEVEL), before the call does anything: a place between two of the
// driver's kernel calls where the bench may look at what happened so far or act,
// as an unplug would. One observer; empty to stop; reset drops it.
void onSwitchPoint(std::function<void()> observer);

// The kernel's record of what happened, byte for byte the same for the same
// seed and the same test. No addresses appear in it.
const std::string& trace();
// Whether the bench's records grow: the trace, the record of waits, the register
// file's reads and writes, the target's transfers, frames, commands and tunings,
// the air's frames, the thread objects of ended fibers and the fibers' stack use.
// A long run that reads none of them (a fuzz target) turns them off, so that its
// memory stays flat. Reset turns them on again.
void keepHistory(bool keep);
bool keepsHistory();

struct ThreadInfo {
    std::string name;
    KPRIORITY priority;
    bool ended;
};
// System threads created so far, in creation order.
std::vector<ThreadInfo> systemThreads();

// Largest stack use seen for any fiber, in bytes.
size_t maxStackUse();

// Every wait that could block, in the order the waits began: an object wait
// (KeWaitForSingleObject, a zero time-out excepted), NdisMSleep and
// KeDelayExecutionThread.
struct WaitRecord {
    enum class Call : uint8_t { WaitForObject, NdisSleep, DelayExecution };
    Call call;
    std::string fiber;  // who waited
    uintptr_t caller;   // return address into the routine that made the call
    int64_t start;      // virtual time
    int64_t limit;      // the length asked for, in ticks; -1 for none
    int64_t end = -1;   // when the wait ended; -1 while it lasts
    NTSTATUS status = STATUS_PENDING;
};
const std::vector<WaitRecord>& waits();

// ---------------------------------------------------------------------------
// Registry and configuration store
// ---------------------------------------------------------------------------

// One adapter as the bench's PnP manager sees it: its device objects, its
// driver (software) key, which is also its NDIS configuration, and its
// device (hardware) key.
struct Device;
Device& device(unsigned index = 0);

enum class Hive { Driver, Device };

// Values under a device's keys. A path is "Sub\\Key\\ValueName" relative to
// the key (case-insensitive, as the registry is); a path without a backslash
// names a value of the key itself.
class Registry {
public:
    explicit Registry(Device& device, Hive hive = Hive::Driver) : device_(device), hive_(hive) {}

    void setString(std::string_view path, std::string_view value);
    void setDword(std::string_view path, uint32_t value);
    void setBinary(std::string_view path, const std::vector<uint8_t>& value);
    void setMultiString(std::string_view path, const std::vector<std::string>& values);
    void remove(std::string_view path);
    void createKey(std::string_view keyPath);

    bool hasKey(std::string_view keyPath) const;
    bool hasValue(std::string_view path) const;
    // REG_SZ / REG_EXPAND_SZ / REG_MULTI_SZ (first string) as UTF-8.
    std::optional<std::string> getString(std::string_view path) const;
    std::optional<uint32_t> getDword(std::string_view path) const;
    std::optional<ULONG> getType(std::string_view path) const;

    // "name=value" as `zelsim --set` takes it: value "dword:N" (decimal or
    // 0x hex) stores REG_DWORD, "hex:aa,bb" REG_BINARY, anything else REG_SZ
    // (as an INF would). False when the text has no "=".
    bool apply(std::string_view setting);
    // A profile: one setting a line; blank lines and lines starting with '#'
    // or ';' are skipped. False when the file cannot be read or a line is bad.
    bool loadProfile(const std::string& file);

private:
    Device& device_;
    Hive hive_;
};

// The configuration of adapter 0.
Registry config(unsigned deviceIndex = 0);
Registry hardwareKey(unsigned deviceIndex = 0);

// ---------------------------------------------------------------------------
// Files the driver opens with NdisOpenFile
// ---------------------------------------------------------------------------

// Files are looked up (case-insensitively) first among those put here, then
// in the folder.
void setFilesFolder(const std::string& folder);
void putFile(std::string_view name, std::string_view contents);
void removeFile(std::string_view name);

// ---------------------------------------------------------------------------
// What the driver recorded
// ---------------------------------------------------------------------------

struct ErrorLogEntry {
    NDIS_HANDLE adapterHandle;
    NDIS_ERROR_CODE code;
    std::vector<ULONG> values;
};
const std::vector<ErrorLogEntry>& errorLog();

// The adapter's PCI configuration space. The bench's adapter is a USB function and
// has none; a test may fit one, and reads and writes then reach these bytes.
inline constexpr size_t pciConfigSize = 256;
void pciConfigFit();
std::vector<uint8_t>& pciConfig();

// Whole lines that reached the debugger (DbgPrint, and DbgPrintEx at the error
// level), without their line ends.
const std::vector<std::string>& debugLines();
// Whole lines of DbgPrintEx that XP's default print filter keeps from the
// debugger (every level but the error level).
const std::vector<std::string>& filteredDebugLines();

// ---------------------------------------------------------------------------
// NDIS wrapper state
// ---------------------------------------------------------------------------

// When set, NdisMRegisterMiniport refuses NDIS 5.1 with NDIS_STATUS_BAD_VERSION
// (as an NDIS 5.0 system does).
void refuseNdis51(bool refuse);
// When set, NdisMRegisterMiniport refuses every version with NDIS_STATUS_BAD_VERSION.
void refuseRegistration(bool refuse);
// Wrappers initialised and not yet terminated.
int openWrappers();

struct Registration {
    UCHAR major;
    UCHAR minor;
    UINT length;
    NDIS_STATUS status;
};
// Every NdisMRegisterMiniport call, in order.
const std::vector<Registration>& registrations();
// The handler set that was accepted; null before.
const NDIS_MINIPORT_CHARACTERISTICS* registeredMiniport();
PDRIVER_OBJECT driverObject();
PUNICODE_STRING registryPath();

struct StatusIndication {
    NDIS_STATUS status;
    std::vector<uint8_t> buffer;
};

struct SendCompletion {
    PNDIS_PACKET packet;
    NDIS_STATUS status;
};

struct ReceivedPacket {
    PNDIS_PACKET packet;
    std::vector<uint8_t> data; // copied at indication
    UINT headerSize;
    NDIS_STATUS oobStatus;
    ULONG userPriority;        // from the 802.1Q per-packet information
    bool held;                 // still the host's, to be returned
};

// What NDIS knows of one adapter: made by the host when it initialises one.
struct Miniport {
    PNDIS_MINIPORT_BLOCK block;
    std::shared_ptr<NDIS_MINIPORT_BLOCK> storage; // owns block
    Device* device;
    NDIS_HANDLE adapterContext = nullptr;
    UINT checkForHangSeconds = 0;
    ULONG attributeFlags = 0;
    NDIS_INTERFACE_TYPE interfaceType = NdisInterfaceInternal;
    bool attributesSet = false;
    W_MINIPORT_SHUTDOWN_HANDLER shutdownHandler = nullptr;
    PVOID shutdownContext = nullptr;

    // The request given to the miniport that it answered with
    // NDIS_STATUS_PENDING, and how it was completed.
    enum class Request { None, Query, Set };
    Request pendingRequest = Request::None;
    std::optional<NDIS_STATUS> requestCompletion;
    bool resetPending = false;
    std::optional<NDIS_STATUS> resetCompletion;
    BOOLEAN resetAddressing = FALSE;

    std::vector<StatusIndication> statuses;
    unsigned statusCompletes = 0;
    std::vector<SendCompletion> sendCompletions;
    std::vector<ReceivedPacket> received;
    unsigned sendResourcesIndications = 0;
};

// Creates the miniport block of `device` (PASSIVE, from the host).
Miniport& createMiniport(Device& device);
Miniport* findMiniport(NDIS_HANDLE miniportAdapterHandle);
// Forgets a halted adapter's block.
void destroyMiniport(Miniport& miniport);
NDIS_HANDLE wrapperConfigurationContext(Device& device);

// ---------------------------------------------------------------------------
// Faults on demand
// ---------------------------------------------------------------------------

enum class Fault {
    Allocation,        // NdisAllocateMemoryWithTag
    PacketPool,        // NdisAllocatePacketPool[Ex]
    BufferPool,        // NdisAllocateBufferPool
    Packet,            // NdisAllocatePacket
    Buffer,            // NdisAllocateBuffer
    MapBuffer,         // MmMapLockedPagesSpecifyCache
    OpenConfiguration, // NdisOpenConfiguration
    OpenFile,          // NdisOpenFile
    MapFile,           // NdisMapFile
    CreateThread,      // PsCreateSystemThread
    ReferenceObject,   // ObReferenceObjectByHandle
    CreateKey,         // ZwCreateKey
    OpenDeviceKey,     // IoOpenDeviceRegistryKey
    Irp,               // IoAllocateIrp
    UsbPool,           // USBD_CreateConfigurationRequestEx
    Count
};

// The nth request of that kind from now on (1 = the next one) fails.
void failNth(Fault kind, unsigned n);
// Every request of that kind from the nth on fails.
void failFrom(Fault kind, unsigned n);
// Requests of that kind made since reset.
unsigned requestCount(Fault kind);

// Where a request came from: the return addresses of the frames above the
// kernel routine, nearest first (the driver's wrapper, its caller, ...). Two
// requests made by the same code compare equal; the addresses mean something
// only within one process.
inline constexpr size_t requestSiteDepth = 4;
struct RequestSite {
    std::array<uintptr_t, requestSiteDepth> frames{};
    bool operator==(const RequestSite&) const = default;
    auto operator<=>(const RequestSite&) const = default;
};

struct RequestRecord {
    Fault kind;
    unsigned number; // the request's number of its kind since reset, as failNth counts
    RequestSite site;
    uint32_t size;   // of an allocation; 0 for other kinds
    ULONG tag;       // of an allocation
    bool failed;
};
// Records every request from now on, with its site, until reset.
void recordRequests(bool on = true);
const std::vector<RequestRecord>& requestRecords();

// ---------------------------------------------------------------------------
// The verifier
// ---------------------------------------------------------------------------

struct Finding {
    std::string check;   // e.g. "wait-at-dispatch", "leak-allocation"
    std::string detail;
};

const std::vector<Finding>& findings();
// A finding of a check outside the kernel (the host's).
void reportFinding(std::string check, std::string detail);
// Removes and returns the findings of one check.
std::vector<Finding> takeFindings(std::string_view check);
void clearFindings();

// The next `count` time-outs of an event-mutex wait are expected and not
// reported.
void expectLockTimeouts(unsigned count = 1);

// Enforces a stack budget (bytes) for every fiber, also in sanitizer builds
// (whose frames are larger, so by default they only measure). 0 restores the
// default.
void setStackBudget(size_t bytes);

// Reports everything the driver left behind: threads still running, timers
// armed, work items not run, pools, packets, buffers, memory, handles, files
// and configuration handles still open.
void checkLeaks();

// A 32-bit pool tag as the kernel stores it: "ZelH" reads ZelH in memory.
constexpr ULONG poolTag(const char (&text)[5])
{
    return static_cast<ULONG>(static_cast<uint8_t>(text[0])) | static_cast<ULONG>(static_cast<uint8_t>(text[1])) << 8 |
           static_cast<ULONG>(static_cast<uint8_t>(text[2])) << 16 |
           static_cast<ULONG>(static_cast<uint8_t>(text[3])) << 24;
}

// Allocations still live, by tag.
size_t liveAllocations();
size_t liveAllocations(ULONG tag);
// The bytes of the allocations still live.
size_t liveAllocationBytes();

// Non-paged memory the driver holds now: bytes asked for and allocations.
struct MemoryUse {
    size_t bytes = 0;
    size_t allocations = 0;
};
MemoryUse memoryInUse();
// The same by allocation size, largest total first: how many of each size.
struct MemoryBySize {
    size_t size = 0;
    size_t count = 0;
    ULONG tag = 0;
};
std::vector<MemoryBySize> memoryBySize();

// Packets the host builds and frees itself (not counted as the driver's).
PNDIS_PACKET hostPacket(const std::vector<uint8_t>& frame, bool mapped = true);
void freeHostPacket(PNDIS_PACKET packet);

} // namespace zelsim
