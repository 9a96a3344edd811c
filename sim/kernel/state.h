#pragma once
// The bench kernel's own state, shared by its parts. Not for tests: they use
// bench.h.

#include <cstdarg>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ndis.h"
#include "sim/kernel/bench.h"

namespace zelsim::detail {

// ---------------------------------------------------------------------------
// Fibers and the scheduler
// ---------------------------------------------------------------------------

enum class FiberKind { Test, Ndis, Thread, Dpc, WorkItem };
// Idle: the fiber waits for every other one to wait (runUntilIdle), so it is
// not among the ready ones that a switch point chooses from.
enum class FiberState { Ready, Running, Blocked, Idle, Done };

struct ThreadObject;

struct Fiber {
    int id;
    std::string name;
    FiberKind kind;
    FiberState state = FiberState::Ready;
    KIRQL irql = PASSIVE_LEVEL;
    std::function<void()> body;

    void* context = nullptr; // the stack pointer it was switched away at
    void* stack = nullptr;
    size_t stackSize = 0;
    bool painted = false; // the stack was painted at the start, so its use can be measured
    void* asanFakeStack = nullptr;
    const void* asanBottom = nullptr;
    size_t asanSize = 0;
    // The deepest point of the stack at which the fiber was switched away
    // from: the frames that can still hold redzones when it ends lie above it.
    const unsigned char* deepestSwitch = nullptr;

    // What a blocked fiber waits for: an object (or none: a sleep) until a
    // deadline (-1: no limit).
    void* waitObject = nullptr;
    int64_t deadline = -1;
    NTSTATUS waitResult = STATUS_SUCCESS;

    ThreadObject* thread = nullptr;
    bool started = false;
};

struct Scheduler {
    std::vector<std::unique_ptr<Fiber>> fibers;
    Fiber* current = nullptr;
    int nextId = 0;
    uint64_t rng = 0;
    int64_t clock = 0;
    std::vector<Fiber*> reap;
};

Fiber* currentFiber();
Fiber* spawn(FiberKind kind, std::string name, std::function<void()> body, KIRQL irql);
// A place where a real kernel could switch: at PASSIVE_LEVEL, runs due timers'
// DPCs and may let another ready fiber run first.
void preemptionPoint();
// Blocks the current fiber until woken (or its deadline passes).
NTSTATUS block(void* object, int64_t deadline);
void wake(Fiber* fiber, NTSTATUS result);
[[noreturn]] void endCurrentFiber();
uint64_t random(uint64_t bound);
void setIrql(KIRQL irql);
void advanceClock(int64_t ticks);
KIRQL irql();
void measureStack(Fiber& fiber);

// Dispatcher objects' waiters, in arrival order.
std::deque<Fiber*>& waiters(void* object);
void forgetWaiters(void* object);

// ---------------------------------------------------------------------------
// Verifier and trace
// ---------------------------------------------------------------------------

void report(std::string check, std::string detail);
void tracef(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Set by keepHistory: whether tracef and waitBegins record anything.
extern bool historyKept;
// Counts a request of `kind` and says whether it fails; an allocation gives
// its size and tag for the record.
bool injectFault(Fault kind, uint32_t size = 0, ULONG tag = 0);

// ---------------------------------------------------------------------------
// Objects the kernel hands out
// ---------------------------------------------------------------------------

// Waitable: the header comes first, as in every dispatcher object.
inline constexpr UCHAR threadObjectType = 6;
struct ThreadObject {
    DISPATCHER_HEADER header{};
    std::string name;
    KPRIORITY priority = 8;
    long references = 0; // taken with ObReference*; open handles are counted apart
    bool system = false;
    bool ended = false;
    Fiber* fiber = nullptr;
    int serial = 0;
};

// Called when the fiber of `thread` ends, after its waiters are woken.
void threadEnded(ThreadObject& thread);

enum class HandleKind { Thread, Key, File, Config };
struct Handle {
    HandleKind kind;
    void* object;
    int serial;
    std::shared_ptr<void> keep; // what the handle owns, released at close
};
HANDLE newHandle(HandleKind kind, void* object, std::shared_ptr<void> keep = {});
Handle* findHandle(HANDLE handle);
void closeHandle(HANDLE handle);

// ---------------------------------------------------------------------------
// Registry
// ---------------------------------------------------------------------------

struct RegValue {
    std::string name;
    ULONG type;
    std::vector<uint8_t> data;
};

struct Key : std::enable_shared_from_this<Key> {
    std::string name;
    std::map<std::string, std::shared_ptr<Key>> subkeys; // by lower-case name
    std::map<std::string, RegValue> values;              // by lower-case name
    Key* parent = nullptr;
    bool deleted = false;
};

std::string lower(std::string_view text);
std::string narrow(const UNICODE_STRING* text);
std::u16string widen(std::string_view text);

// The value of one digit of a number written in `base` (up to 16), or none when
// the character is not such a digit.
inline std::optional<unsigned> digitValue(char16_t c, unsigned base)
{
    unsigned digit;
    if (c >= u'0' && c <= u'9')
        digit = c - u'0';
    else if (c >= u'a' && c <= u'f')
        digit = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F')
        digit = c - u'A' + 10;
    else
        return std::nullopt;
    if (digit >= base)
        return std::nullopt;
    return digit;
}
std::vector<std::string> splitPath(std::string_view path);
Key* findKey(Key& root, const std::vector<std::string>& path);
Key& makeKey(Key& root, const std::vector<std::string>& path);

} // namespace zelsim::detail

namespace zelsim {

struct Device {
    unsigned index;
    std::shared_ptr<detail::Key> driverKey;
    std::shared_ptr<detail::Key> deviceKey;
    // Device objects are opaque to the driver; only their addresses count.
    alignas(16) unsigned char physicalDevice[512];
    alignas(16) unsigned char functionalDevice[512];
    alignas(16) unsigned char nextDevice[512];
};

} // namespace zelsim

namespace zelsim::detail {

Device* deviceOf(PDEVICE_OBJECT object);

// ---------------------------------------------------------------------------
// Timers (kernel.cpp owns the queue; ndis_timer.cpp the NDIS side)
// ---------------------------------------------------------------------------

void runDueTimers();
// Earliest due time of an armed timer, or -1.
int64_t nextTimerDue();
// Reports and forgets timers and work items inside freed memory.
void checkFreedRange(const void* begin, size_t size);

// ---------------------------------------------------------------------------
// Per-part resets and leak reports
// ---------------------------------------------------------------------------

void resetScheduler(uint64_t seed);
void resetObjects();
void resetHal();
void resetMemory();
void resetTimers();
void resetNdis();
void resetPackets();
void resetRegistry();
void resetFiles();
void resetRecords();

void leaksObjects();
void leaksMemory();
void leaksTimers();
void leaksPackets();
void leaksNdis();
void leaksFiles();
// The USB stack's (usb_state.h).
void resetIrps();
void resetUsb();
void leaksUsb();
void leaksIrps();
void checkFreedUsbRange(const void* begin, size_t size);

// Opens a record of waits() and returns its index; waitEnded closes it.
size_t waitBegins(WaitRecord::Call call, uintptr_t caller, int64_t limit);
void waitEnded(size_t record, NTSTATUS status);

// DbgPrint's formatting, shared with _vsnprintf.
std::string formatKernel(const char* format, va_list arguments);
void recordDebugText(const std::string& text);

} // namespace zelsim::detail
