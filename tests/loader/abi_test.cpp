// What a Linux i386 process must do alike with Windows code: layouts of
// 64-bit members and wide characters, arguments the callee pops, and the
// registers and flags a call into the image must leave as it found them.

#include <sys/mman.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel.h"
#include "platform/ndis.h"
#include "platform/usb.h"
#include "sim/kernel/bench_fixture.h"
#include "sim/loader/loader.h"

// Runs small hand-written i386 routines and checks what they leave behind in registers, flags and
// stack. The CallIntoImage and Thunks cases enter a Blob through zelsim_call_image, which returns
// the routine's value and a set of fault bits; in Thunks the blob, made by callerOf, calls on into
// an address that resolveExport gave. The Entries cases hand blobs to NDIS as callbacks instead
// and read the outcome from the bench's findings. The remaining cases compare the loaded image's
// imports with resolveExport and feed DriverEntry a file that is no image.
extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);

namespace zelsim::loader {
namespace {

// A 64-bit member after a 32-bit one sits at 8, as the image compiled it.
struct After32 {
    ULONG first;
    LONGLONG second;
};
// The i386 System V ABI aligns a 64-bit struct member to 4, which would put second at 4 and make
// the struct 12 bytes. The Windows layout needs 8 and 16.
static_assert(offsetof(After32, second) == 8 && sizeof(After32) == 16);
struct LargeAfter32 {
    ULONG first;
    LARGE_INTEGER second;
};
// A union takes its alignment from its own members, so LARGE_INTEGER is checked apart from
// LONGLONG.
static_assert(offsetof(LargeAfter32, second) == 8);
// Linux's own wchar_t has 4 bytes. Two characters and the terminator make 3 * 2 = 6 here.
static_assert(sizeof(WCHAR) == 2 && sizeof(u"ab") == 6);
// The casts of pointers to uint32_t arguments below lose nothing only because of this.
static_assert(sizeof(void*) == 4, "the image's pointers are 32 bits");

// Code that stands for a routine of the image, in executable memory.
class Blob {
public:
    // The code must fit in the one page of 4096 bytes. It runs wherever mmap puts it, so it may
    // hold absolute addresses or stack offsets but nothing relative to its own place.
    explicit Blob(std::vector<uint8_t> code)
    {
        memory_ = mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        std::memcpy(memory_, code.data(), code.size());
    }
    // The mapping goes with the object, so a Blob must outlive the last call into it, deferred
    // callbacks included.
    ~Blob() { munmap(memory_, 4096); }
    const void* code() const { return memory_; }

private:
    void* memory_;
};

// Puts an instruction or two in front of a routine, or appends the next piece of one. The left
// side is taken by value, so a named constant such as returns42Popping8 stays as it is.
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The 8 bytes popped are the two 4-byte arguments that the test below passes.
const std::vector<uint8_t> returns42Popping8 = {0xB8, 0x2A, 0x00, 0x00, 0x00, 0xC2, 0x08, 0x00};

// Most cases put one misdeed in front of the good routine, so just the bits named in the row may
// be set. The last two differ in the pop alone: 0 or 12 bytes where 8 were pushed, both reported
// by the same bit.
TEST(CallIntoImage, TellsWhatTheRoutineDidNotPreserve)
{
    const struct {
        const char* what;
        std::vector<uint8_t> code;
        uint32_t faults;
    } cases[] = {
        {"a well-behaved stdcall routine", returns42Popping8, 0},
        {"clobbers EBX", std::vector<uint8_t>{0x31, 0xDB} + returns42Popping8, ClobberedEbx},
        {"clobbers ESI and EDI", std::vector<uint8_t>{0x31, 0xF6, 0x31, 0xFF} + returns42Popping8,
         ClobberedEsi | ClobberedEdi},
        {"clobbers EBP", std::vector<uint8_t>{0x31, 0xED} + returns42Popping8, ClobberedEbp},
        {"leaves the direction flag set", std::vector<uint8_t>{0xFD} + returns42Popping8, DirectionFlagSet},
        {"pops nothing (cdecl)", {0xB8, 0x2A, 0x00, 0x00, 0x00, 0xC3}, StackNotRestored},
        {"pops too much", {0xB8, 0x2A, 0x00, 0x00, 0x00, 0xC2, 0x0C, 0x00}, StackNotRestored},
    };
    const uint32_t arguments[] = {1, 2};
    for (const auto& c : cases) {
        const Blob blob{c.code};
        // Starts with all bits set, because 0 is an expected result: a call that never wrote the
        // faults would otherwise pass the first case.
        uint32_t faults = ~0u;
        // The value is expected in the faulty cases too, so the call must get back to its caller
        // even when the routine left the stack pointer wrong.
        EXPECT_EQ(zelsim_call_image(blob.code(), arguments, 2, &faults), 42u) << c.what;
        EXPECT_EQ(faults, c.faults) << c.what << ": " << describeFaults(faults);
    }
    // The loader clears the flag again, so the bench's string routines run.
    char text[8] = "abcdefg";
    // Source and target overlap: "abcd" goes to positions 1 to 4, and "fg" stays, giving
    // "aabcdfg". A direction flag left set by the case above could spoil such a copy.
    std::memmove(text + 1, text, 4);
    EXPECT_STREQ(text, "aabcdfg");
}

// A routine of the image that calls `thunk` with its own arguments, the way
// the image does: the first two in ECX and EDX for fastcall, the rest pushed;
// from a stack that is only 4-byte aligned. It pops its own two or
// `stackArguments` arguments on return.
std::vector<uint8_t> callerOf(const void* thunk, Convention convention, uint8_t stackArguments, uint8_t misalign)
{
    const bool fastcall = convention == Convention::Fastcall;
    std::vector<uint8_t> code;
    // The operand is a single signed byte, so misalign has to stay below 128. It must also be a
    // multiple of 4 to keep the stack 4-byte aligned.
    if (misalign != 0)
        code = code + std::vector<uint8_t>{0x83, 0xEC, misalign}; // sub $misalign, %esp
    // Distance from the stack pointer to the routine's own first argument: the return address
    // takes 4 bytes and the lowered stack adds misalign, so 8 gives 12.
    const uint8_t base = static_cast<uint8_t>(4 + misalign);
    // Both registers are loaded before anything is pushed, while base still holds as an offset.
    if (fastcall)
        code = code + std::vector<uint8_t>{0x8B, 0x4C, 0x24, base, 0x8B, 0x54, 0x24, static_cast<uint8_t>(base + 4)};
    // Pushes from the last argument to the first. Each push lowers the stack pointer by 4 just as
    // the next argument wanted lies 4 lower, so the offset stays the same: with three arguments
    // and misalign 4, base is 8 and at is 16 each time.
    for (uint8_t i = stackArguments; i > 0; --i) {
        // push (base + 4 * (i - 1) + pushed so far)(%esp)
        const uint8_t at = static_cast<uint8_t>(base + 4 * (i - 1) + 4 * (stackArguments - i));
        code = code + std::vector<uint8_t>{0xFF, 0x74, 0x24, at};
    }
    const auto address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(thunk));
    // The call goes through a register with the absolute address, low byte first, since a relative
    // call would depend on where the Blob lands.
    code = code + std::vector<uint8_t>{0xB8,
                                       static_cast<uint8_t>(address),
                                       static_cast<uint8_t>(address >> 8),
                                       static_cast<uint8_t>(address >> 16),
                                       static_cast<uint8_t>(address >> 24),
                                       0xFF,
                                       0xD0}; // call *%eax
    // Only a cdecl callee leaves its arguments on the stack. In the other conventions the thunk
    // must have popped them, or the return below would not find its return address.
    if (convention == Convention::Cdecl)
        code = code + std::vector<uint8_t>{0x83, 0xC4, static_cast<uint8_t>(4 * stackArguments)};
    if (misalign != 0)
        code = code + std::vector<uint8_t>{0x83, 0xC4, misalign}; // add $misalign, %esp
    // The routine itself pops its arguments whatever the thunk's convention, so the count given to
    // zelsim_call_image must match: two for fastcall, stackArguments otherwise.
    return code + std::vector<uint8_t>{0xC2, static_cast<uint8_t>(fastcall ? 8 : 4 * stackArguments), 0x00};
}

// A name that does not resolve fails the test without ending it, and the result is then null.
const void* thunkOf(const char* module, const char* name)
{
    const auto address = resolveExport(module, name);
    EXPECT_TRUE(address) << name;
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(address.value_or(0)));
}

class Thunks : public BenchTest {};

TEST_F(Thunks, StdcallRoutinesPopTheirArgumentsAtAnyStackAlignment)
{
    // These are the four places a 4-byte aligned stack can have within 16 bytes. Linux i386 code
    // may count on 16-byte alignment at a call, which code of the image does not provide.
    for (uint8_t misalign : {0, 4, 8, 12}) {
        const Blob caller{callerOf(thunkOf("ntoskrnl.exe", "RtlInitUnicodeString"), Convention::Stdcall, 2, misalign)};
        UNICODE_STRING text{};
        static const char16_t source[] = u"zel";
        const uint32_t arguments[] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&text)),
                                      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(source))};
        uint32_t faults = ~0u;
        zelsim_call_image(caller.code(), arguments, 2, &faults);
        EXPECT_EQ(faults, 0u) << int{misalign} << ": " << describeFaults(faults);
        // Length counts bytes without the terminator: three characters of 2 bytes. Buffer must
        // point at the source itself, not at a copy.
        EXPECT_EQ(text.Length, 6u);
        EXPECT_EQ(text.Buffer, source);
    }
}

TEST_F(Thunks, CdeclRoutinesLeaveTheirArgumentsToTheCaller)
{
    // memset(buffer, 'z', 3) through the thunk, the caller popping 12 bytes.
    const Blob caller{callerOf(thunkOf("ntoskrnl.exe", "memset"), Convention::Cdecl, 3, 4)};
    // Only three bytes are set, so the terminator at index 3 survives for the string comparison.
    char buffer[4] = "abc";
    const uint32_t arguments[] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer)), 'z', 3};
    uint32_t faults = ~0u;
    zelsim_call_image(caller.code(), arguments, 3, &faults);
    EXPECT_EQ(faults, 0u) << describeFaults(faults);
    EXPECT_STREQ(buffer, "zzz");
}

TEST_F(Thunks, FastcallRoutinesTakeEcxAndEdx)
{
    KSPIN_LOCK lock{};
    // The two spellings of the module name also show that its case does not matter to
    // resolveExport.
    const Blob acquire{callerOf(thunkOf("HAL.dll", "KfAcquireSpinLock"), Convention::Fastcall, 0, 8)};
    const Blob release{callerOf(thunkOf("hal.DLL", "KfReleaseSpinLock"), Convention::Fastcall, 0, 4)};
    // The second word is filler: the calling routine loads EDX and pops 8 bytes even though
    // acquiring takes the lock alone.
    const uint32_t lockArgument[] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&lock)), 0};
    uint32_t faults = ~0u;
    const auto previous = static_cast<KIRQL>(zelsim_call_image(acquire.code(), lockArgument, 2, &faults));
    EXPECT_EQ(faults, 0u) << describeFaults(faults);
    EXPECT_EQ(previous, PASSIVE_LEVEL);
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    // The IRQL returned by the acquire goes back in EDX, and the release lowers to it.
    const uint32_t releaseArguments[] = {lockArgument[0], previous};
    zelsim_call_image(release.code(), releaseArguments, 2, &faults);
    EXPECT_EQ(faults, 0u) << describeFaults(faults);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

class Entries : public BenchTest {};

// The bench enters the image's work-item and timer routines, as every other
// routine of it, through the checked call.
TEST_F(Entries, WhatARoutineOfTheImageLeavesWrongIsAFinding)
{
    enum class Kind { WorkItem, Timer };
    // A work item takes two arguments and so pops 8 bytes, a timer function four and so 16. The
    // bad timer case pops 12 and leaves the stack 4 bytes off.
    const struct {
        const char* what;
        Kind kind;
        std::vector<uint8_t> code;
        const char* finding; // nullptr: none
    } cases[] = {
        {"a well-behaved work item", Kind::WorkItem, {0xC2, 0x08, 0x00}, nullptr},
        {"a work item that clobbers EBX", Kind::WorkItem, {0x31, 0xDB, 0xC2, 0x08, 0x00}, "EBX not preserved"},
        {"a work item that leaves the direction flag set", Kind::WorkItem, {0xFD, 0xC2, 0x08, 0x00},
         "direction flag left set"},
        {"a well-behaved timer function", Kind::Timer, {0xC2, 0x10, 0x00}, nullptr},
        {"a timer function that pops three of its four arguments", Kind::Timer, {0xC2, 0x0C, 0x00},
         "stack pointer not restored"},
        {"a timer function that clobbers EDI", Kind::Timer, {0x31, 0xFF, 0xC2, 0x10, 0x00}, "EDI not preserved"},
    };
    for (const auto& c : cases) {
        // Scheduling only queues the routine; it runs further down. The code, item and timer
        // therefore live until the end of this pass of the loop.
        const Blob routine{c.code};
        void* code = const_cast<void*>(routine.code());
        NDIS_WORK_ITEM item{};
        NDIS_TIMER timer{};
        if (c.kind == Kind::WorkItem) {
            NdisInitializeWorkItem(&item, reinterpret_cast<NDIS_PROC>(code), nullptr);
            ASSERT_EQ(NdisScheduleWorkItem(&item), NDIS_STATUS_SUCCESS) << c.what;
        } else {
            NdisInitializeTimer(&timer, reinterpret_cast<PNDIS_TIMER_FUNCTION>(code), nullptr);
            NdisSetTimer(&timer, 1);
            // Two milliseconds take the clock past the timer's due time of one.
            advanceMs(2);
        }
        runUntilIdle();
        // Well-behaved cases follow faulty ones in the table, so the findings of one case must be
        // gone before the next looks.
        const auto taken = takeFindings("image call");
        if (c.finding == nullptr) {
            EXPECT_TRUE(taken.empty()) << c.what << ": " << taken.front().detail;
            continue;
        }
        // Exactly one finding per faulty routine; stopping here also keeps taken[0] from being
        // read when there is none.
        ASSERT_EQ(taken.size(), 1u) << c.what;
        EXPECT_NE(taken[0].detail.find(c.finding), std::string::npos) << c.what << ": " << taken[0].detail;
    }
}

TEST(Loader, EveryImportOfTheImageIsBoundToTheBench)
{
    std::string refusal;
    LoadedImage* image = loadImage(imagePath(), refusal);
    ASSERT_NE(image, nullptr) << refusal;
    // With no imports the loop below would pass without checking anything.
    ASSERT_FALSE(image->imports.empty());
    for (const Import& import : image->imports)
        EXPECT_EQ(resolveExport(import.module, import.name), import.address) << import.module << "!" << import.name;
    EXPECT_NE(image->base, reinterpret_cast<uint8_t*>(uintptr_t{image->headers.preferredBase}))
        << "the image should have moved, so that its relocations are exercised";
}

TEST(Loader, AnImportTheBenchLacksIsRefusedByName)
{
    // The name begins with that of a routine the bench does export, so a match on the first part
    // alone would show here.
    EXPECT_FALSE(resolveExport("NDIS.SYS", "NdisMRegisterMiniportDriver"));
    EXPECT_FALSE(resolveExport("ntoskrnl.exe", "RtlCompareMemory")) << "not declared by the platform";
    EXPECT_TRUE(resolveExport("ndis.sys", "NdisMRegisterMiniport"));
}

class Entry : public BenchTest {};

TEST_F(Entry, AFileThatIsNoImageFailsTheEntryAndSaysWhy)
{
    const std::string saved = imagePath();
    const std::string path = testing::TempDir() + "not_an_image.sys";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("this is not an image", file);
    std::fclose(file);
    setenv("ZELSIM_IMAGE", path.c_str(), 1);
    UNICODE_STRING registry = constUnicodeString(u"\\Registry\\Machine\\zel");
    EXPECT_EQ(DriverEntry(nullptr, &registry), STATUS_FAILED_DRIVER_ENTRY);
    // Put back before the assertions, so that a failing one cannot leave the process-wide variable
    // naming the wrong file for later tests.
    setenv("ZELSIM_IMAGE", saved.c_str(), 1);
    const auto taken = expectFinding("loader");
    ASSERT_FALSE(taken.empty());
    EXPECT_NE(taken[0].detail.find("no MZ signature"), std::string::npos) << taken[0].detail;
}

} // namespace
} // namespace zelsim::loader
