#include "common/lmac/hal/reg_access.h"

#include <cstdarg>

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
        zel_debug_print(hal, "Host : WMI COMMAND READ FAILURE stat = %x\n", toInt(result));
        return result;
    }
    ByteReader reader{std::span<const uint8_t>{response, length}};
    for (uint32_t i = 0; i < n; ++i)
        values[i] = reader.be32();
    return Status::Done;
}

// A read that says whether the target answered.
bool readChecked(HalState* hal, uint32_t address, uint32_t& value)
{
    return succeeded(readBatch(hal, &address, &value, 1));
}

} // namespace

uint32_t zel_wmi_reg_read(HalState* hal, uint32_t address)
{
    assertPassiveLevel(ZEL_HERE);
    uint32_t value = 0;
    // A command that never reached the target has no value to give either.
    return readChecked(hal, address, value) ? value : halRegReadFailed;
}

void zel_wmi_reg_write(HalState* hal, uint32_t address, uint32_t value)
{
    assertPassiveLevel(ZEL_HERE);
    const RegWritePair pair{.address = address, .value = value};
    uint8_t response[regWriteResponseLength] = {};
    const Status result = wmi_cmd(hal->regChannel, regWriteId, reinterpret_cast<const uint8_t*>(&pair), sizeof(pair),
                                  response, regWriteResponseLength, commandTimeout);
    // Writes have no status path to their callers; the message is the only trace.
    if (!succeeded(result))
        zel_debug_print(hal, "Host : WMI COMMAND WRITE FAILURE stat = %x\n", toInt(result));
}

uint32_t zel_wmi_reg_read_multi(HalState* hal, const uint32_t* addresses, uint32_t* values, uint16_t n)
{
    assertPassiveLevel(ZEL_HERE);
    if (n == 0) {
        uint8_t none[1] = {};
        if (!succeeded(wmi_cmd(hal->regChannel, regReadId, nullptr, 0, none, 0, commandTimeout)))
            return halRegReadFailed;
        return values != nullptr ? values[0] : 0;
    }
    for (uint32_t done = 0; done < n; done += halRegReadBatch) {
        const uint32_t count = n - done < halRegReadBatch ? n - done : halRegReadBatch;
        if (!succeeded(readBatch(hal, addresses + done, values + done, count)))
            return halRegReadFailed;
    }
    return values[0];
}

uint32_t zel_reg_read(HalState* hal, uint32_t address) { return zel_wmi_reg_read(hal, address); }

void zel_reg_write(HalState* hal, uint32_t address, uint32_t value) { zel_wmi_reg_write(hal, address, value); }

void zel_reg_write_buffered(HalState* hal, uint32_t address, uint32_t value)
{
    wmi_reg_write_buffered(hal->regChannel, address, value);
}

void zel_reg_write_flush(HalState* hal) { wmi_reg_write_flush(hal->regChannel); }

uint32_t halPollRegister(HalState* hal, uint32_t address, uint32_t mask, uint32_t expected)
{
    zel_reg_write_flush(hal);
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
    zel_reg_write_flush(hal);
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
