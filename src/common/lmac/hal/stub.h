#pragma once
// Stub methods for the slots where an operation does not apply to a family. Each
// fits any slot of its arity: the slot's own signature picks the instance, so one
// name serves every table (the device layer's tables use the same ones).

#include <cstdint>

namespace zel {

struct HalState;

template <typename A>
void halNoop2(HalState*, A) {}

template <typename A, typename B>
void halNoop3(HalState*, A, B) {}

template <typename A, typename B, typename C>
void halNoop4(HalState*, A, B, C) {}

template <typename R>
R halReturnFalse1(HalState*) { return R{}; }

template <typename R, typename A>
R halReturnFalse2(HalState*, A) { return R{}; }

template <typename R, typename A, typename B, typename C>
R halReturnFalse4(HalState*, A, B, C) { return R{}; }

template <typename R>
R halReturnTrue1(HalState*) { return R{1}; }

template <typename R>
R halReturnMinus1(HalState*) { return R{-1}; }

// Does nothing; a slot with a result reads 0.
template <typename R, typename T>
R zel_nop1(T) { return R(); }

} // namespace zel
