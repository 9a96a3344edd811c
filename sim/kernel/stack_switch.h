#pragma once
// The fibers' own context switch: the registers a call preserves, pushed on
// the stack that is left and popped from the one that is entered. A system
// context switch also saves and restores the signal mask, which costs two
// system calls at every switch; no fiber of the bench changes it.

#include <cstddef>

namespace zelsim::detail {

// Saves the caller's context on its stack, stores that stack's pointer in
// *from and resumes the context saved at `to`.
extern "C" void zelsimSwitchStacks(void** from, void* to);

// Lays out a first context at the top of the stack [base, base + size) that,
// when switched to, calls entry(argument) on it; entry never returns. Gives
// the pointer to switch to.
void* firstContext(void* base, size_t size, void (*entry)(void*), void* argument);

} // namespace zelsim::detail
