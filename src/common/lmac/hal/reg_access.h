#pragma once
// Register access over WMI. The HAL never touches the chip: each read is a
// register-read command to the target and each write a register-write command;
// long runs of writes are batched by WMI, up to 62 pairs a command. A write that
// must take effect before a stall or a poll is flushed first: halDelay and
// halPollRegister flush the batch themselves.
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

uint32_t zel_wmi_reg_read(HalState* hal, uint32_t address);
void zel_wmi_reg_write(HalState* hal, uint32_t address, uint32_t value);
// Reads n registers, 32 a command; the first value, or halRegReadFailed when a
// command failed (the values of that command and later ones are left as they were).
uint32_t zel_wmi_reg_read_multi(HalState* hal, const uint32_t* addresses, uint32_t* values, uint16_t n);

// 1 when (value AND mask) equals `expected` within 10,000 reads 10 us apart, else 0.
// A read that fails ends the poll at once with 0.
uint32_t halPollRegister(HalState* hal, uint32_t address, uint32_t mask, uint32_t expected);
// Flushes the batched writes, then busy-waits.
void halDelay(HalState* hal, uint32_t microseconds);

// Formats into the HAL object's 512-byte print buffer, which nothing prints.
void zel_debug_print(HalState* hal, const char* format, ...);
const char* halPrintBuffer(const HalState* hal);

} // namespace zel
