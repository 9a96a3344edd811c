#include "common/lmac/hal/reg_access.h"

#include <algorithm>
#include <cstdarg>

#include "base/atomic.h"
#include "base/byte_reader.h"
#include "base/endian.h"
#include "base/rules.h"
#include "common/lmac/htc/wmi/wmi.h"
#include "platform/hal.h"
#include "platform/kernel.h"

namespace zel {

namespace {

// wmi_cmd's time-out argument, which it does not use: every command waits 2 s.
constexpr uint32_t commandTimeout = 100;
constexpr uint32_t regWriteResponseLength = 4;
constexpr uint32_t pollReads = 10'000;
constexpr uint32_t pollIntervalUs = 10;

constexpr uint16_t regReadId = static_cast<uint16_t>(WmiCommand::RegRead);
constexpr uint16_t regWriteId = static_cast<uint16_t>(WmiCommand::RegWrite);

// Registers of which only the host changes a bit: the interrupt masks, the GPIO
// directions and output levels, and the configuration of the host interface, the
// MAC, the analog block and the baseband that the resets program field by field.
// Within one HalCall the value last written or read of one is what the chip would
// answer. Status, cause, input, self-clearing and measuring registers (the reset
// and wake block, the calibration and noise-floor controls, the GPIO inputs, the
// LED lines, the counters) are never listed. Sorted.
constexpr uint32_t hostOwned[] = {
    0x0030,  // transmit configuration
    0x0034,  // receive configuration
    0x00ac,  // interrupt mask: underrun and timer bits
    0x4024,  // host interface configuration
    0x7828, 0x782c, 0x786c,  // analog fields of the board values
    0x8004,  // station address high half and the MAC's mode bits
    0x8048,  // receive filter and diagnostic control
    0x8344,  // PCU miscellany
    0x9804,  // baseband control
    0x9814,  // timing delta
    0x9824,  // timing
    0x982c,  // ADC control
    0x9844,  // switch settling
    0x9848,  // receive gain attenuation
    0x9850,  // ADC desired size
    0x9874,  // synthesizer word
    0x9914,  // receive and synthesizer delays
    0x99d0,  // half guard interval delta
    0xa204,  // channel 14 control
    0xa20c,  // transmit frame control
    0xa22c,  // analog restrictions
    0xa258,  // power detector gains
    0x52000, 0x52008,  // GPIO directions and output levels
};
static_assert(std::is_sorted(std::begin(hostOwned), std::end(hostOwned)));

bool isHostOwned(uint32_t address) { return std::binary_search(std::begin(hostOwned), std::end(hostOwned), address); }

// A write of the host interface reset, the chip reset, the RTC reset or the force
// wake may set the chip's registers back to their defaults, or let it sleep.
constexpr uint32_t resetRegisters[] = {0x4000, 0x7000, 0x7040, 0x704c};

bool mayResetChip(uint32_t address)
{
    return std::find(std::begin(resetRegisters), std::end(resetRegisters), address) != std::end(resetRegisters);
}

// The record of host-owned registers, when it belongs to the call open now.
HalKnownRegisters* knownNow(HalState* hal)
{
    const uint32_t call = atomicLoad(hal->callDepth) != 0 ? atomicLoad(hal->callSerial) : 0;
    if (call == 0)
        return nullptr;
    HalKnownRegisters& known = hal->known;
    if (known.call != call) {
        known.call = call;
        known.count = 0;
    }
    return &known;
}

// A command that failed leaves the chip's state unknown: it may be gone, and its
// reads must say so.
void forgetAll(HalState* hal)
{
    if (HalKnownRegisters* known = knownNow(hal))
        known->count = 0;
}

bool lookUp(HalState* hal, uint32_t address, uint32_t& value)
{
    const HalKnownRegisters* known = isHostOwned(address) ? knownNow(hal) : nullptr;
    if (known == nullptr)
        return false;
    for (uint32_t i = 0; i < known->count; ++i) {
        if (known->address[i] == address) {
            value = known->value[i];
            return true;
        }
    }
    return false;
}

// What the chip holds now, after a write or a read that answered.
void remember(HalState* hal, uint32_t address, uint32_t value)
{
    if (mayResetChip(address)) {
        forgetAll(hal);
        return;
    }
    HalKnownRegisters* known = isHostOwned(address) ? knownNow(hal) : nullptr;
    if (known == nullptr)
        return;
    for (uint32_t i = 0; i < known->count; ++i) {
        if (known->address[i] == address) {
            known->value[i] = value;
            return;
        }
    }
    // A full record only forgets to spare a read; the chip is read instead.
    if (known->count < halKnownRegisterCapacity) {
        known->address[known->count] = address;
        known->value[known->count] = value;
        ++known->count;
    }
}

// Sends one register-read command for up to 32 addresses. The command's result.
Status readBatch(HalState* hal, const uint32_t* addresses, uint32_t* values, uint32_t n)
{
    be32 payload[halRegReadBatch];
    uint8_t response[halRegReadBatch * sizeof(be32)] = {};
    for (uint32_t i = 0; i < n; ++i)
        payload[i] = addresses[i];
    const uint16_t length = static_cast<uint16_t>(n * sizeof(be32));
    const Status result = wmi_cmd(hal->regChannel, regReadId, reinterpret_cast<const uint8_t*>(payload), length,
                                  response, length, commandTimeout);
    if (!succeeded(result)) {
        forgetAll(hal);
        zel_debug_print(hal, "Host : WMI COMMAND READ FAILURE stat = %x\n", toInt(result));
        return result;
    }
    ByteReader reader{std::span<const uint8_t>{response, length}};
    for (uint32_t i = 0; i < n; ++i) {
        values[i] = reader.be32();
        remember(hal, addresses[i], values[i]);
    }
    return Status::Done;
}

// A read that says whether the target answered.
bool readChecked(HalState* hal, uint32_t address, uint32_t& value)
{
    return succeeded(readBatch(hal, &address, &value, 1));
}

bool insideCall(const HalState* hal) { return atomicLoad(hal->callDepth) != 0; }

void counted(HalState* hal) { atomicIncrement(hal->accessCount); }

// Sends what the batch holds, inside a HalCall or not: the chip must have taken
// every earlier write before it is read, polled or given time. Writes are held
// only at PASSIVE_LEVEL; a call that held none may end at DISPATCH_LEVEL.
void sendHeld(HalState* hal)
{
    if (atomicExchange(hal->writesHeld, 0u) != 0)
        wmi_reg_write_flush(hal->regChannel);
}

void hold(HalState* hal, uint32_t address, uint32_t value)
{
    counted(hal);
    remember(hal, address, value);
    wmi_reg_write_buffered(hal->regChannel, address, value);
    atomicStore(hal->writesHeld, 1u);
}

// Every command counts as an access of the chip and goes behind the held writes.
void beforeCommand(HalState* hal)
{
    counted(hal);
    sendHeld(hal);
}

} // namespace

void halCallOpen(HalState* hal)
{
    if (hal != nullptr && atomicIncrement(hal->callDepth) == 1 && atomicIncrement(hal->callSerial) == 0)
        atomicIncrement(hal->callSerial);
}

HalCall::HalCall(HalState* hal) : hal_(hal) { halCallOpen(hal); }

HalCall::~HalCall() { halCallClose(hal_); }

uint32_t halCallSerial(const HalState* hal) { return insideCall(hal) ? atomicLoad(hal->callSerial) : 0; }

void halCallClose(HalState* hal)
{
    if (hal != nullptr && atomicDecrement(hal->callDepth) == 0)
        sendHeld(hal);
}

uint32_t zel_wmi_reg_read(HalState* hal, uint32_t address)
{
    assertPassiveLevel(ZEL_HERE);
    uint32_t value = 0;
    beforeCommand(hal);
    // A command that never reached the target has no value to give either.
    return readChecked(hal, address, value) ? value : halRegReadFailed;
}

void zel_wmi_reg_write(HalState* hal, uint32_t address, uint32_t value)
{
    assertPassiveLevel(ZEL_HERE);
    const RegWritePair pair{.address = address, .value = value};
    uint8_t response[regWriteResponseLength] = {};
    beforeCommand(hal);
    remember(hal, address, value);
    const Status result = wmi_cmd(hal->regChannel, regWriteId, reinterpret_cast<const uint8_t*>(&pair), sizeof(pair),
                                  response, regWriteResponseLength, commandTimeout);
    // Writes have no status path to their callers; the message is the only trace.
    if (!succeeded(result)) {
        forgetAll(hal);
        zel_debug_print(hal, "Host : WMI COMMAND WRITE FAILURE stat = %x\n", toInt(result));
    }
}

uint32_t zel_wmi_reg_read_multi(HalState* hal, const uint32_t* addresses, uint32_t* values, uint16_t n)
{
    assertPassiveLevel(ZEL_HERE);
    if (n == 0) {
        beforeCommand(hal);
        uint8_t none[1] = {};
        if (!succeeded(wmi_cmd(hal->regChannel, regReadId, nullptr, 0, none, 0, commandTimeout)))
            return halRegReadFailed;
        return values != nullptr ? values[0] : 0;
    }
    beforeCommand(hal);
    for (uint32_t done = 0; done < n; done += halRegReadBatch) {
        const uint32_t count = n - done < halRegReadBatch ? n - done : halRegReadBatch;
        if (!succeeded(readBatch(hal, addresses + done, values + done, count)))
            return halRegReadFailed;
    }
    return values[0];
}

uint32_t zel_reg_read(HalState* hal, uint32_t address)
{
    // A host-owned register the call already wrote or read needs no command, so the
    // writes held before it stay held.
    if (uint32_t value = 0; lookUp(hal, address, value))
        return value;
    return zel_wmi_reg_read(hal, address);
}

void zel_reg_write(HalState* hal, uint32_t address, uint32_t value)
{
    // Held behind the writes before it, so that the chip takes them in the order made.
    if (insideCall(hal)) {
        hold(hal, address, value);
    } else {
        zel_wmi_reg_write(hal, address, value);
    }
}

void halWriteBits(HalState* hal, uint32_t address, uint32_t clear, uint32_t set)
{
    const uint32_t call = halCallSerial(hal);
    const HalLastBits& last = hal->lastBits;
    // Nothing has touched the chip since this routine's own write of the register.
    const bool known =
        call != 0 && last.call == call && last.access == atomicLoad(hal->accessCount) && last.address == address;
    const uint32_t old = known ? last.value : zel_reg_read(hal, address);
    const uint32_t value = (old & ~clear) | set;
    zel_reg_write(hal, address, value);
    // A failed read gives no value to build on.
    hal->lastBits = {.call = old != halRegReadFailed ? call : 0,
                     .access = atomicLoad(hal->accessCount),
                     .address = address,
                     .value = value};
}

void zel_reg_write_buffered(HalState* hal, uint32_t address, uint32_t value) { hold(hal, address, value); }

void zel_reg_write_flush(HalState* hal)
{
    // Inside a call the next read, poll or delay sends them, or the call's end.
    if (!insideCall(hal))
        sendHeld(hal);
}

uint32_t halPollRegister(HalState* hal, uint32_t address, uint32_t mask, uint32_t expected)
{
    counted(hal);
    sendHeld(hal);
    for (uint32_t i = 0; i < pollReads; ++i) {
        uint32_t value = 0;
        // Without a target every read would wait out its own 2 seconds.
        if (!readChecked(hal, address, value))
            return 0;
        if ((value & mask) == expected)
            return 1;
        KeStallExecutionProcessor(pollIntervalUs);
    }
    return 0;
}

void halDelay(HalState* hal, uint32_t microseconds)
{
    counted(hal);
    sendHeld(hal);
    KeStallExecutionProcessor(microseconds);
}

void zel_debug_print(HalState* hal, const char* format, ...)
{
    char* const buffer = hal->printBuffer;
    va_list arguments;
    va_start(arguments, format);
    const int length = _vsnprintf(buffer, halPrintBufferSize - 1, format, arguments);
    va_end(arguments);
    if (length < 0 || length >= static_cast<int>(halPrintBufferSize - 1))
        buffer[halPrintBufferSize - 1] = 0;
}

const char* halPrintBuffer(const HalState* hal) { return hal->printBuffer; }

} // namespace zel
