#include "sim/kernel/stack_switch.h"

#include <cstdint>
#include <cstring>

// Each first context ends in fiberStart, which calls the entry held in a
// preserved register with the argument held in another. Its frame has no
// caller: the unwind information says so, and the frame pointer is zero.
#if defined(__x86_64__)
asm(R"(
    .text
    .p2align 4
    .globl zelsimSwitchStacks
    .hidden zelsimSwitchStacks
    .type zelsimSwitchStacks, @function
zelsimSwitchStacks:
    pushq %rbp
    pushq %rbx
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    subq $16, %rsp
    stmxcsr 8(%rsp)
    fnstcw (%rsp)
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    fldcw (%rsp)
    ldmxcsr 8(%rsp)
    addq $16, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    ret
    .size zelsimSwitchStacks, .-zelsimSwitchStacks

    .p2align 4
    .type zelsimFiberStart, @function
zelsimFiberStart:
    .cfi_startproc
    .cfi_undefined rip
    movq %r12, %rdi
    callq *%r13
    ud2
    .cfi_endproc
    .size zelsimFiberStart, .-zelsimFiberStart
)");
#elif defined(__i386__)
asm(R"(
    .text
    .p2align 4
    .globl zelsimSwitchStacks
    .hidden zelsimSwitchStacks
    .type zelsimSwitchStacks, @function
zelsimSwitchStacks:
    movl 4(%esp), %eax
    movl 8(%esp), %edx
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    subl $4, %esp
    fnstcw (%esp)
    movl %esp, (%eax)
    movl %edx, %esp
    fldcw (%esp)
    addl $4, %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
    .size zelsimSwitchStacks, .-zelsimSwitchStacks

    .p2align 4
    .type zelsimFiberStart, @function
zelsimFiberStart:
    .cfi_startproc
    .cfi_undefined eip
    pushl %ebx
    calll *%esi
    ud2
    .cfi_endproc
    .size zelsimFiberStart, .-zelsimFiberStart
)");
#else
#error "the bench's fibers switch only on x86"
#endif

extern "C" void zelsimFiberStart();

namespace zelsim::detail {
namespace {

// The floating-point control state a fiber starts with: the one in force when
// the first fiber is made, which a call must leave as it found it.
struct FloatControl {
    uint16_t x87;
    uint32_t sse;
};

FloatControl currentFloatControl()
{
    FloatControl control{};
    asm volatile("fnstcw %0" : "=m"(control.x87));
#if defined(__x86_64__)
    asm volatile("stmxcsr %0" : "=m"(control.sse));
#endif
    return control;
}

template <typename Word>
void put(unsigned char*& at, Word value)
{
    std::memcpy(at, &value, sizeof value);
    at += sizeof(uintptr_t);
}

} // namespace

void* firstContext(void* base, size_t size, void (*entry)(void*), void* argument)
{
    static const FloatControl control = currentFloatControl();
    const auto start = reinterpret_cast<uintptr_t>(&zelsimFiberStart);
    const auto call = reinterpret_cast<uintptr_t>(entry);
    const auto self = reinterpret_cast<uintptr_t>(argument);
    const auto top = (reinterpret_cast<uintptr_t>(base) + size) & ~uintptr_t{15};
#if defined(__x86_64__)
    // Entered by the switch's return, fiberStart calls at a 16-byte boundary.
    constexpr size_t words = 9;
    const uintptr_t entered = top - 16;
    auto* at = reinterpret_cast<unsigned char*>(entered - words * sizeof(uintptr_t));
    unsigned char* const context = at;
    put(at, control.x87);
    put(at, control.sse);
    put(at, uintptr_t{0}); // r15
    put(at, uintptr_t{0}); // r14
    put(at, call);         // r13
    put(at, self);         // r12
    put(at, uintptr_t{0}); // rbx
    put(at, uintptr_t{0}); // rbp: no caller
    put(at, start);
#else
    // fiberStart pushes the argument, so it is entered 4 bytes past a boundary.
    constexpr size_t words = 6;
    const uintptr_t entered = top - 12;
    auto* at = reinterpret_cast<unsigned char*>(entered - words * sizeof(uintptr_t));
    unsigned char* const context = at;
    put(at, control.x87);
    put(at, uintptr_t{0}); // edi
    put(at, call);         // esi
    put(at, self);         // ebx
    put(at, uintptr_t{0}); // ebp: no caller
    put(at, start);
#endif
    return context;
}

} // namespace zelsim::detail
