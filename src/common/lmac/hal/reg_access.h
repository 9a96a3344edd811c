#pragma once
// Register access over WMI. The HAL never touches the chip: each read is a
// register-read command to the target and writes go in register-write commands of
// up to 62 pairs. Writes are held in one batch and leave in the order they were
// made: before any read, poll or delay (the chip must have taken them first), when
// the batch is full, and when the outermost HalCall returns. Outside a HalCall a
// plain write and a flush send at once.
//
// Inside a HalCall, zel_reg_read of a register only the host changes (a mask or a
// configuration register) that the call has already written or read answers
// what the chip holds without a command, so the writes held before it stay held.
// A write that may reset the chip, or a command that failed, forgets all of them.
//
// PASSIVE_LEVEL, which each access checks: every access waits for the target's
// answer (up to 2 seconds).

#include <cstdint>

#include "common/lmac/hal/hal.h"

namespace zel {

// What a read returns when its command failed (no context, not connected, no
// buffer, WMI stopped or no answer in time).
inline constexpr uint32_t halRegReadFailed = 0x3fffffff;
// Addresses per register-read command.
inline constexpr uint32_t halRegReadBatch = 32;

uint32_t zel_reg_read(HalState* hal, uint32_t address);
void zel_reg_write(HalState* hal, uint32_t address, uint32_t value);
void zel_reg_write_buffered(HalState* hal, uint32_t address, uint32_t value);
void zel_reg_write_flush(HalState* hal);

// Clears then sets bits of a register that only the host changes (a configuration
// register, never a status, interrupt or self-clearing one). Inside a HalCall a run
// of these on one register reads it once: when nothing touched the chip since this
// routine's last write of it, that value is what the chip holds. The writes are
// all made, in order.
void halWriteBits(HalState* hal, uint32_t address, uint32_t clear, uint32_t set);

// The commands themselves; each sends the held writes first and asks the chip.
uint32_t zel_wmi_reg_read(HalState* hal, uint32_t address);
void zel_wmi_reg_write(HalState* hal, uint32_t address, uint32_t value);
// Reads n registers, 32 a command; the first value, or halRegReadFailed when a
// command failed (the values of that command and later ones are left as they were).
uint32_t zel_wmi_reg_read_multi(HalState* hal, const uint32_t* addresses, uint32_t* values, uint16_t n);

// Names the outermost HalCall open now, so that values read ahead in it can be
// told from those of an earlier one; 0 outside any call.
uint32_t halCallSerial(const HalState* hal);

// 1 when (value AND mask) equals `expected` within 10,000 reads 10 us apart, else 0.
// A read that fails ends the poll at once with 0.
uint32_t halPollRegister(HalState* hal, uint32_t address, uint32_t mask, uint32_t expected);
// Flushes the batched writes, then busy-waits.
void halDelay(HalState* hal, uint32_t microseconds);

// Formats into the HAL object's 512-byte print buffer, which nothing prints.
void zel_debug_print(HalState* hal, const char* format, ...);
const char* halPrintBuffer(const HalState* hal);

} // namespace zel
