// Fibers on one OS thread, a seeded choice of who runs at every point where a
// real kernel could switch, and a virtual clock that skips ahead whenever all
// fibers wait.

#include <sys/mman.h>
#include <unwind.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_map>

#include "sim/kernel/stack_switch.h"
#include "sim/kernel/state.h"

// GCC names an AddressSanitizer build with a macro, clang with a feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELSIM_CLANG_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(ZELSIM_CLANG_ASAN)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#define ZELSIM_ASAN 1
#else
#define ZELSIM_ASAN 0
#endif

namespace zelsim::detail {
namespace {

// Sanitizer frames are several times larger than the image's, so those builds
// give each fiber room and only measure; other builds enforce the budget.
constexpr size_t kernelStackBudget = 12 * 1024;
#if ZELSIM_ASAN
constexpr size_t fiberStackSize = 512 * 1024;
constexpr bool enforceByDefault = false;
#else
constexpr size_t fiberStackSize = 64 * 1024;
constexpr bool enforceByDefault = true;
#endif
constexpr unsigned char stackPaint = 0xCD;

Scheduler sched;
// Looked up at every wait and every event set, so hashed; never walked.
std::unordered_map<void*, std::deque<Fiber*>> waitLists;
std::string traceText;
std::vector<Finding> findingList;
unsigned expectedLockTimeouts = 0;
size_t stackBudgetOverride = 0;
size_t maxStack = 0;
uint64_t seedValue = 0;
std::function<void()> switchPointObserver;
bool inSwitchPointObserver = false;

struct FaultPlan {
    unsigned count = 0;
    std::vector<unsigned> failAt;
    unsigned failFrom = 0;
};
FaultPlan faultPlans[static_cast<size_t>(Fault::Count)];
bool recordingRequests = false;
std::vector<RequestRecord> requestLog;

// The frames of the request's caller: the unwinder starts in captureSite,
// then come injectFault and the kernel routine that was asked.
constexpr int framesInKernel = 3;

struct SiteWalk {
    RequestSite site;
    int frame = 0;
};

_Unwind_Reason_Code siteFrame(struct _Unwind_Context* context, void* argument)
{
    auto& walk = *static_cast<SiteWalk*>(argument);
    const int slot = walk.frame++ - framesInKernel;
    if (slot < 0)
        return _URC_NO_REASON;
    walk.site.frames[static_cast<size_t>(slot)] = _Unwind_GetIP(context);
    return static_cast<size_t>(slot) + 1 < requestSiteDepth ? _URC_NO_REASON : _URC_END_OF_STACK;
}

__attribute__((noinline)) RequestSite captureSite()
{
    SiteWalk walk;
    _Unwind_Backtrace(siteFrame, &walk);
    return walk.site;
}

uint64_t splitmix(uint64_t& state)
{
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

void asanStart(Fiber* from, Fiber* to, bool dying)
{
#if ZELSIM_ASAN
    __sanitizer_start_switch_fiber(dying ? nullptr : &from->asanFakeStack, to->asanBottom, to->asanSize);
#else
    (void)from;
    (void)to;
    (void)dying;
#endif
}

void asanFinish(Fiber* self)
{
#if ZELSIM_ASAN
    const void* oldBottom = nullptr;
    size_t oldSize = 0;
    __sanitizer_finish_switch_fiber(self->asanFakeStack, &oldBottom, &oldSize);
    // The test fiber's own stack becomes known the first time it is left.
    for (auto& fiber : sched.fibers)
        if (fiber->kind == FiberKind::Test && fiber->asanBottom == nullptr && fiber.get() != self) {
            fiber->asanBottom = oldBottom;
            fiber->asanSize = oldSize;
        }
#else
    (void)self;
#endif
}

size_t measured(const Fiber& fiber);

// Wakes every fiber that waits for `object` and forgets its list; most
// objects that end have none, and asking for one would make it.
void wakeWaiters(void* object)
{
    const auto list = waitLists.find(object);
    if (list == waitLists.end())
        return;
    for (Fiber* waiter : list->second)
        wake(waiter, STATUS_SUCCESS);
    waitLists.erase(list);
}

// Stacks of ended fibers, kept for the next ones: a run makes thousands of
// short fibers, and a kept stack needs only its used part painted again.
struct SpareStack {
    void* stack;
    size_t used; // from the top: the part that may hold no paint
};
constexpr size_t spareStacksKept = 256;
std::vector<SpareStack> spareStacks;

// Ended fibers' records, kept for the next ones for the same reason.
constexpr size_t spareFibersKept = 256;
std::vector<std::unique_ptr<Fiber>> spareFibers;

// Room below a switch's frame for the frames it calls, none of which keep
// redzones once the fiber is switched away from.
constexpr size_t switchFrameRoom = 4096;

void freeStack(Fiber& fiber)
{
    if (!fiber.stack)
        return;
#if ZELSIM_ASAN
    // A frame's redzones are cleared when it returns, so the only ones left
    // are in the frames that were live at the fiber's last switch. Clearing
    // just that part keeps a fiber's end cheap: the whole stack's shadow is
    // large enough that the sanitizer gives its pages back and takes faults
    // to map them again at the next fiber.
    auto* const base = static_cast<unsigned char*>(fiber.stack);
    unsigned char* from = base;
    if (fiber.deepestSwitch != nullptr && fiber.deepestSwitch - base > static_cast<ptrdiff_t>(switchFrameRoom))
        from = const_cast<unsigned char*>(fiber.deepestSwitch) - switchFrameRoom;
    if (!fiber.started)
        from = base + fiber.stackSize;
    __asan_unpoison_memory_region(from, static_cast<size_t>(base + fiber.stackSize - from));
#endif
    if (fiber.stackSize == fiberStackSize && spareStacks.size() < spareStacksKept)
        spareStacks.push_back(SpareStack{fiber.stack, fiber.painted ? measured(fiber) : fiberStackSize});
    else
        munmap(fiber.stack, fiber.stackSize);
    fiber.stack = nullptr;
}

// Whether a new fiber's stack use is measured: always where the budget is
// enforced or a test set one, else only while the bench keeps its records (a
// sanitizer build's stacks are large, and painting and measuring one at every
// fiber's end dominates a long run that reads nothing).
bool measuringStacks() { return enforceByDefault || stackBudgetOverride != 0 || historyKept; }

// A stack of fiberStackSize bytes, painted when `paint` is set.
void* takeStack(bool paint)
{
    if (!spareStacks.empty()) {
        const SpareStack spare = spareStacks.back();
        spareStacks.pop_back();
        if (paint)
            std::memset(static_cast<unsigned char*>(spare.stack) + fiberStackSize - spare.used, stackPaint, spare.used);
        return spare.stack;
    }
    void* stack = mmap(nullptr, fiberStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack == MAP_FAILED) {
        std::perror("zelsim: fiber stack");
        std::abort();
    }
    if (paint)
        std::memset(stack, stackPaint, fiberStackSize);
    return stack;
}

void reapDead()
{
    for (Fiber* fiber : sched.reap)
        if (fiber != sched.current)
            freeStack(*fiber);
    std::erase_if(sched.reap, [](Fiber* f) { return f->stack == nullptr; });
    std::erase_if(sched.fibers, [](std::unique_ptr<Fiber>& f) {
        if (f->state != FiberState::Done || f->stack != nullptr || f.get() == sched.current ||
            f->kind == FiberKind::Test)
            return false;
        if (spareFibers.size() < spareFibersKept)
            spareFibers.push_back(std::move(f));
        return true;
    });
}

void switchTo(Fiber* next, bool dying = false)
{
    Fiber* self = sched.current;
    if (next == self)
        return;
    if (!dying && self->state == FiberState::Running)
        self->state = FiberState::Ready;
    next->state = FiberState::Running;
    sched.current = next;
    tracef("switch %s -> %s", self->name.c_str(), next->name.c_str());
    const auto* here = static_cast<const unsigned char*>(__builtin_frame_address(0));
    if (self->deepestSwitch == nullptr || here < self->deepestSwitch)
        self->deepestSwitch = here;
    asanStart(self, next, dying);
    zelsimSwitchStacks(&self->context, next->context);
    asanFinish(self);
    reapDead();
}

// Not instrumented: before a call that never returns, the sanitizer clears the
// shadow of the stack and of the signal stack, a system call and a memset at
// every fiber's end. The redzones left in a fiber's frames are cleared when its
// stack is reaped, from its deepest switch up.
__attribute__((no_sanitize_address)) void fiberMain(void* argument)
{
    Fiber* self = static_cast<Fiber*>(argument);
    asanFinish(self);
    self->started = true;
    self->body();
    endCurrentFiber();
}

bool isReady(const Fiber& fiber) { return fiber.state == FiberState::Ready || fiber.state == FiberState::Running; }

// Actions asked for a later time wait here, not as blocked fibers, so that a
// crowd of access points on the air does not give every switch point a crowd
// of fibers to walk. Actions of one time keep the order they were asked in.
struct LaterAction {
    std::string name;
    std::function<void()> action;
    uint64_t id;
};
std::multimap<int64_t, LaterAction> laterActions;
uint64_t lastActionId = 0;

// No blocked fiber's deadline is earlier than this: the switch points before
// it need not look at the fibers for one that is due.
int64_t deadlinesFrom = 0;

// Due deadlines make their fibers ready; due timers queue their DPCs; due
// actions get their fibers.
void processDue()
{
    runDueTimers();
    while (!laterActions.empty() && laterActions.begin()->first <= sched.clock) {
        auto due = laterActions.extract(laterActions.begin());
        spawn(FiberKind::Dpc, std::move(due.mapped().name), std::move(due.mapped().action), DISPATCH_LEVEL);
    }
    if (sched.clock < deadlinesFrom)
        return;
    int64_t later = INT64_MAX;
    for (auto& fiber : sched.fibers) {
        if (fiber->state != FiberState::Blocked || fiber->deadline < 0)
            continue;
        if (fiber->deadline > sched.clock) {
            later = std::min(later, fiber->deadline);
            continue;
        }
        if (fiber->waitObject)
            std::erase(waitLists[fiber->waitObject], fiber.get());
        wake(fiber.get(), STATUS_TIMEOUT);
    }
    deadlinesFrom = later;
}

int64_t nextEvent()
{
    int64_t next = nextTimerDue();
    if (!laterActions.empty() && (next < 0 || laterActions.begin()->first < next))
        next = laterActions.begin()->first;
    for (auto& fiber : sched.fibers)
        if (fiber->state == FiberState::Blocked && fiber->deadline >= 0 && (next < 0 || fiber->deadline < next))
            next = fiber->deadline;
    return next;
}

[[noreturn]] void deadlock()
{
    std::fprintf(stderr, "zelsim: every fiber waits and nothing is due (seed %llu, t=%lld):\n",
                 static_cast<unsigned long long>(seedValue), static_cast<long long>(sched.clock));
    for (auto& fiber : sched.fibers)
        std::fprintf(stderr, "  %s state %d\n", fiber->name.c_str(), static_cast<int>(fiber->state));
    std::fflush(stderr);
    std::abort();
}

// The fiber to run among the ready ones, leaving out `skip`: DPCs run before
// anything at a lower level; among the rest the seed decides. Null when none
// is ready. Called at every switch point, so it walks the fibers in place.
Fiber* choose(const Fiber* skip)
{
    size_t ready = 0;
    for (auto& fiber : sched.fibers) {
        if (fiber.get() == skip || !isReady(*fiber))
            continue;
        if (fiber->kind == FiberKind::Dpc)
            return fiber.get();
        ++ready;
    }
    if (ready == 0)
        return nullptr;
    size_t pick = random(ready);
    for (auto& fiber : sched.fibers)
        if (fiber.get() != skip && isReady(*fiber) && pick-- == 0)
            return fiber.get();
    return nullptr;
}

// Another fiber to run now, or null when none is ready.
Fiber* pickOther() { return choose(sched.current); }

// The fiber that waits for the others to go idle, latest first: it runs
// again once none of them is ready.
Fiber* idleWaiter()
{
    for (auto fiber = sched.fibers.rbegin(); fiber != sched.fibers.rend(); ++fiber)
        if ((*fiber)->state == FiberState::Idle)
            return fiber->get();
    return nullptr;
}

// The current fiber cannot go on: find another, moving the clock when all
// wait. No heap object may live in this frame across the switch: a fiber that
// ends never comes back to release it.
void reschedule()
{
    for (;;) {
        processDue();
        if (Fiber* next = pickOther()) {
            switchTo(next, sched.current->state == FiberState::Done);
            return;
        }
        if (sched.current->state == FiberState::Ready || sched.current->state == FiberState::Running) {
            sched.current->state = FiberState::Running;
            return;
        }
        // Time moves only once the fiber that waits for idleness has seen it.
        if (Fiber* waiter = idleWaiter()) {
            switchTo(waiter, sched.current->state == FiberState::Done);
            return;
        }
        const int64_t next = nextEvent();
        if (next < 0)
            deadlock();
        if (next > sched.clock) {
            tracef("clock -> %lld", static_cast<long long>(next));
            sched.clock = next;
        }
    }
}

size_t measured(const Fiber& fiber)
{
    if (!fiber.stack || !fiber.painted)
        return 0;
#if ZELSIM_ASAN
    __asan_unpoison_memory_region(fiber.stack, fiber.stackSize);
#endif
    // Whole blocks of paint are passed over with memcmp: a stack is measured at
    // the end of every fiber, and most of it was never touched.
    static constexpr size_t block = 4096;
    static const auto paintBlock = [] {
        std::array<unsigned char, block> painted;
        painted.fill(stackPaint);
        return painted;
    }();
    const auto* bytes = static_cast<const unsigned char*>(fiber.stack);
    size_t untouched = 0;
    while (untouched + block <= fiber.stackSize && std::memcmp(bytes + untouched, paintBlock.data(), block) == 0)
        untouched += block;
    while (untouched < fiber.stackSize && bytes[untouched] == stackPaint)
        ++untouched;
    return fiber.stackSize - untouched;
}

} // namespace

Fiber* currentFiber() { return sched.current; }

uint64_t random(uint64_t bound) { return bound <= 1 ? 0 : splitmix(sched.rng) % bound; }

Fiber* spawn(FiberKind kind, std::string name, std::function<void()> body, KIRQL irql)
{
    std::unique_ptr<Fiber> fiber;
    if (spareFibers.empty()) {
        fiber = std::make_unique<Fiber>();
    } else {
        fiber = std::move(spareFibers.back());
        spareFibers.pop_back();
        *fiber = Fiber{};
    }
    fiber->id = sched.nextId++;
    fiber->name = std::move(name);
    fiber->kind = kind;
    fiber->irql = irql;
    fiber->body = std::move(body);
    fiber->stackSize = fiberStackSize;
    fiber->painted = measuringStacks();
    fiber->stack = takeStack(fiber->painted);
    fiber->asanBottom = fiber->stack;
    fiber->asanSize = fiber->stackSize;
    fiber->context = firstContext(fiber->stack, fiber->stackSize, fiberMain, fiber.get());
    Fiber* raw = fiber.get();
    sched.fibers.push_back(std::move(fiber));
    tracef("spawn %s", raw->name.c_str());
    return raw;
}

void preemptionPoint()
{
    if (sched.current->irql >= DISPATCH_LEVEL)
        return;
    if (switchPointObserver && !inSwitchPointObserver) {
        inSwitchPointObserver = true;
        switchPointObserver();
        inSwitchPointObserver = false;
    }
    processDue();
    // Most calls find nobody else ready; count before choosing.
    size_t readyCount = 0;
    for (auto& fiber : sched.fibers)
        readyCount += isReady(*fiber);
    if (readyCount <= 1)
        return;
    Fiber* next = choose(nullptr);
    if (next != sched.current)
        switchTo(next);
}

NTSTATUS block(void* object, int64_t deadline)
{
    Fiber* self = sched.current;
    self->waitObject = object;
    self->deadline = deadline;
    if (deadline >= 0)
        deadlinesFrom = std::min(deadlinesFrom, deadline);
    self->waitResult = STATUS_SUCCESS;
    self->state = FiberState::Blocked;
    if (object)
        waitLists[object].push_back(self);
    reschedule();
    self->waitObject = nullptr;
    self->deadline = -1;
    return self->waitResult;
}

void wake(Fiber* fiber, NTSTATUS result)
{
    if (fiber->state != FiberState::Blocked)
        return;
    fiber->state = FiberState::Ready;
    fiber->waitResult = result;
    tracef("wake %s status %x", fiber->name.c_str(), static_cast<unsigned>(result));
}

void endCurrentFiber()
{
    Fiber* self = sched.current;
    measureStack(*self);
    self->state = FiberState::Done;
    self->body = nullptr;
    tracef("end %s", self->name.c_str());
    if (ThreadObject* thread = self->thread) {
        thread->ended = true;
        thread->fiber = nullptr;
        thread->header.SignalState = 1;
        wakeWaiters(thread);
        self->thread = nullptr;
        threadEnded(*thread);
    }
    wakeWaiters(self);
    sched.reap.push_back(self);
    reschedule();
    std::abort(); // a finished fiber is never resumed
}

void setIrql(KIRQL level) { sched.current->irql = level; }

void advanceClock(int64_t ticks)
{
    sched.clock += ticks;
    tracef("stall %lld", static_cast<long long>(ticks));
}
// Code that runs before any bench was set up (a plain test calling the driver
// directly) runs as one thread at PASSIVE_LEVEL.
KIRQL irql() { return sched.current != nullptr ? sched.current->irql : PASSIVE_LEVEL; }

void measureStack(Fiber& fiber)
{
    const size_t used = measured(fiber);
    maxStack = std::max(maxStack, used);
    const size_t budget = stackBudgetOverride ? stackBudgetOverride : (enforceByDefault ? kernelStackBudget : 0);
    if (budget && used > budget)
        report("stack-budget", fiber.name + " used " + std::to_string(used) + " bytes of its " +
                                   std::to_string(budget) + "-byte stack budget");
}

std::deque<Fiber*>& waiters(void* object) { return waitLists[object]; }
void forgetWaiters(void* object) { waitLists.erase(object); }

void report(std::string check, std::string detail)
{
    tracef("finding %s: %s", check.c_str(), detail.c_str());
    if (check == "usb-lock-timeout" && expectedLockTimeouts > 0) {
        --expectedLockTimeouts;
        return;
    }
    findingList.push_back(Finding{std::move(check), std::move(detail)});
}

bool historyKept = true;

void tracef(const char* format, ...)
{
    if (!historyKept)
        return;
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%lld ", static_cast<long long>(sched.clock));
    traceText += stamp;
    traceText += line;
    traceText += '\n';
}

__attribute__((noinline)) bool injectFault(Fault kind, uint32_t size, ULONG tag)
{
    FaultPlan& plan = faultPlans[static_cast<size_t>(kind)];
    const unsigned n = ++plan.count;
    const bool fail = std::find(plan.failAt.begin(), plan.failAt.end(), n) != plan.failAt.end() ||
                      (plan.failFrom && n >= plan.failFrom);
    if (fail)
        tracef("fault %d #%u", static_cast<int>(kind), n);
    if (recordingRequests)
        requestLog.push_back(RequestRecord{kind, n, captureSite(), size, tag, fail});
    return fail;
}

void resetScheduler(uint64_t newSeed)
{
    // Fibers of the previous run are dropped where they stand.
    for (auto& fiber : sched.fibers)
        if (fiber->kind != FiberKind::Test)
            freeStack(*fiber);
    sched.fibers.clear();
    sched.reap.clear();
    laterActions.clear();
    waitLists.clear();
    traceText.clear();
    historyKept = true;
    findingList.clear();
    expectedLockTimeouts = 0;
    switchPointObserver = nullptr;
    stackBudgetOverride = 0;
    maxStack = 0;
    for (auto& plan : faultPlans)
        plan = FaultPlan{};
    recordingRequests = false;
    requestLog.clear();
    seedValue = newSeed;
    sched.rng = newSeed;
    sched.clock = 0;
    deadlinesFrom = 0;
    sched.nextId = 0;
    auto test = std::make_unique<Fiber>();
    test->id = sched.nextId++;
    test->name = "test";
    test->kind = FiberKind::Test;
    test->state = FiberState::Running;
    test->started = true;
    sched.current = test.get();
    sched.fibers.push_back(std::move(test));
}

} // namespace zelsim::detail

namespace zelsim {

using namespace detail;

uint64_t seed() { return seedValue; }

uint64_t seedFor(std::string_view testName)
{
    if (const char* fromEnvironment = std::getenv("ZELSIM_SEED"))
        return std::strtoull(fromEnvironment, nullptr, 0);
    uint64_t hash = 0xCBF29CE484222325ull;
    for (char c : testName) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001B3ull;
    }
    return hash;
}

int64_t now() { return sched.clock; }

void advance(int64_t ticks)
{
    block(nullptr, sched.clock + ticks);
}

void runUntilIdle()
{
    for (;;) {
        processDue();
        Fiber* next = choose(sched.current);
        if (next == nullptr)
            return;
        // Idle rather than ready while the others run: a ready caller would
        // be chosen at their switch points only to hand the processor back.
        sched.current->state = FiberState::Idle;
        switchTo(next);
    }
}

bool runUntil(const std::function<bool()>& done, int64_t limitTicks)
{
    const int64_t limit = sched.clock + limitTicks;
    for (;;) {
        runUntilIdle();
        if (done())
            return true;
        const int64_t next = nextEvent();
        if (next < 0 || next > limit)
            return false;
        block(nullptr, next);
    }
}

bool runOnNdisThread(const std::function<void()>& body, KIRQL level, int64_t limitTicks)
{
    Fiber* call = spawn(FiberKind::Ndis, "ndis", body, level);
    const int callId = call->id;
    const int64_t limit = sched.clock + limitTicks;
    for (;;) {
        auto it = std::find_if(sched.fibers.begin(), sched.fibers.end(),
                               [&](const std::unique_ptr<Fiber>& f) { return f->id == callId; });
        if (it == sched.fibers.end() || (*it)->state == FiberState::Done)
            return true;
        if (sched.clock >= limit) {
            report("ndis-call-hung", "a handler call did not return within its time limit");
            return false;
        }
        block(it->get(), limit);
    }
}

ActionTicket atTime(int64_t at, std::string name, std::function<void()> action)
{
    if (at > sched.clock) {
        const uint64_t id = ++lastActionId;
        laterActions.emplace(at, LaterAction{std::move(name), std::move(action), id});
        return ActionTicket{at, id};
    }
    spawn(FiberKind::Dpc, std::move(name), std::move(action), DISPATCH_LEVEL);
    return ActionTicket{};
}

void cancelAction(ActionTicket& ticket)
{
    if (ticket.id != 0) {
        const auto [first, last] = laterActions.equal_range(ticket.at);
        const auto held = std::find_if(first, last, [&](const auto& entry) { return entry.second.id == ticket.id; });
        if (held != last)
            laterActions.erase(held);
    }
    ticket = ActionTicket{};
}

size_t pendingActions() { return laterActions.size(); }

const std::string& trace() { return traceText; }

void keepHistory(bool keep) { historyKept = keep; }

bool keepsHistory() { return historyKept; }

size_t maxStackUse()
{
    for (auto& fiber : sched.fibers)
        maxStack = std::max(maxStack, measured(*fiber));
    return maxStack;
}

void failNth(Fault kind, unsigned n)
{
    FaultPlan& plan = faultPlans[static_cast<size_t>(kind)];
    plan.failAt.push_back(plan.count + n);
}

void failFrom(Fault kind, unsigned n)
{
    FaultPlan& plan = faultPlans[static_cast<size_t>(kind)];
    plan.failFrom = plan.count + n;
}

unsigned requestCount(Fault kind) { return faultPlans[static_cast<size_t>(kind)].count; }

void recordRequests(bool on) { recordingRequests = on; }

const std::vector<RequestRecord>& requestRecords() { return requestLog; }

const std::vector<Finding>& findings() { return findingList; }

std::vector<Finding> takeFindings(std::string_view check)
{
    std::vector<Finding> taken;
    std::erase_if(findingList, [&](const Finding& finding) {
        if (finding.check != check)
            return false;
        taken.push_back(finding);
        return true;
    });
    return taken;
}

void clearFindings() { findingList.clear(); }
void reportFinding(std::string check, std::string detail) { report(std::move(check), std::move(detail)); }
void expectLockTimeouts(unsigned count) { expectedLockTimeouts += count; }
void setStackBudget(size_t bytes) { stackBudgetOverride = bytes; }
void onSwitchPoint(std::function<void()> observer) { switchPointObserver = std::move(observer); }

void reset(uint64_t newSeed)
{
    resetScheduler(newSeed);
    resetTimers();
    resetObjects();
    resetHal();
    resetPackets();
    resetMemory();
    resetNdis();
    resetRegistry();
    resetFiles();
    resetRecords();
    resetUsb();
    resetIrps();
    tracef("reset seed %llu", static_cast<unsigned long long>(newSeed));
}

void checkLeaks()
{
    for (auto& fiber : sched.fibers)
        if (fiber->state != FiberState::Done && fiber->stack)
            measureStack(*fiber);
    leaksObjects();
    leaksTimers();
    leaksPackets();
    leaksNdis();
    leaksFiles();
    leaksUsb();
    leaksIrps();
    leaksMemory();
}

} // namespace zelsim
