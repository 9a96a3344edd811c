/*
 * Stands in for the WMI transport and the two chip-family attaches, so the HAL's common code runs
 * without a target. Every command ends in wmi_cmd, which logs it on FakeWmi::current and serves
 * register reads and writes from a map there. Buffered writes gather in the batch on the same
 * object and reach wmi_cmd when an append asks for it or on a flush. FakeWmi::current has to point
 * to a live object before any of the WMI functions runs.
 */
#include "tests/common/lmac/hal/fake_wmi.h"

#include <cstdlib>

#include "src/base/byte_reader.h"
#include "src/common/lmac/hal/qn2200/attach.h"
#include "src/common/lmac/hal/qn3300/attach.h"
#include "src/common/lmac/htc/wmi/wmi.h"

namespace zel::test {

FakeWmi* FakeWmi::current = nullptr;
FamilyCall lastFamilyCall{};
uint32_t familyStatus = 0;

std::vector<uint32_t> beWords(const std::vector<uint8_t>& bytes)
{
    ByteReader r{std::span<const uint8_t>{bytes}};
    std::vector<uint32_t> words;
    // A tail shorter than four bytes is dropped: 10 bytes give two words.
    while (r.remaining() >= 4)
        words.push_back(r.be32());
    return words;
}

namespace {

HalState* familyAttach(char family, uint16_t id, ZelDevice* softc, uint32_t* status)
{
    // Recorded before the failure check, so a failed attach still shows which family was called
    // and with which id.
    lastFamilyCall = {family, id};
    if (familyStatus != 0) {
        *status = familyStatus;
        return nullptr;
    }
    // Paired with the free in the detach method below, so the two have to change together. Fields
    // not assigned here stay zero.
    auto* hal = static_cast<HalState*>(std::calloc(1, sizeof(HalState)));
    hal->softc = softc;
    hal->familyIdent = {.deviceId = id, .subId = 0, .macVersion = 0x80, .macRevision = 1, .phyRevision = 2,
                        .radioRevision5GHz = 0xc0, .radioRevision2GHz = 0};
    hal->methods.detach = [](HalState* h) { std::free(h); };
    return hal;
}

} // namespace

} // namespace zel::test

namespace zel {

using test::FakeWmi;

Status wmi_cmd(WmiContext*, uint16_t id, const uint8_t* payload, uint16_t length, uint8_t* response,
               uint32_t responseLength, uint32_t)
{
    FakeWmi& wmi = *FakeWmi::current;
    // Logged before the result is looked at, so failed commands appear in calls too, while
    // registers and readOrder stay as they were.
    wmi.calls.push_back({id, std::vector<uint8_t>(payload, payload + length)});
    if (wmi.result != Status::Done)
        return wmi.result;
    const auto words = test::beWords(wmi.calls.back().payload);
    if (id == static_cast<uint16_t>(WmiCommand::RegRead)) {
        // The bound lets only whole words into the response: with room for 10 bytes, words 0 and 1
        // are served and word 2, which would end at byte 11, is not.
        for (size_t i = 0; i < words.size() && 4 * i + 3 < responseLength; ++i) {
            wmi.readOrder.push_back(words[i]);
            // An address that was not set before reads as 0 and gains an entry in the map.
            const uint32_t v = wmi.registers[words[i]];
            response[4 * i] = static_cast<uint8_t>(v >> 24);
            response[4 * i + 1] = static_cast<uint8_t>(v >> 16);
            response[4 * i + 2] = static_cast<uint8_t>(v >> 8);
            response[4 * i + 3] = static_cast<uint8_t>(v);
        }
    } else if (id == static_cast<uint16_t>(WmiCommand::RegWrite)) {
        // The payload is address and value pairs; an address without a value at the end is
        // skipped, so 12 bytes write one register.
        for (size_t i = 0; i + 1 < words.size(); i += 2)
            wmi.registers[words[i]] = words[i + 1];
    }
    // Commands other than the two register ones are also answered Done, with the response left
    // untouched.
    return Status::Done;
}

// The batch as WMI keeps it, through WMI's own batch helpers.
void wmi_reg_write_buffered(WmiContext* context, uint32_t address, uint32_t value)
{
    RegWritePair full[regWriteBatchPairs];
    if (regBatchAppend(FakeWmi::current->batch, address, value)) {
        const uint32_t n = regBatchTake(FakeWmi::current->batch, full);
        uint8_t response[4];
        // The pairs travel as raw bytes and wmi_cmd reads them as big-endian words, so the batch
        // has to hold them in that byte order already.
        wmi_cmd(context, static_cast<uint16_t>(WmiCommand::RegWrite), reinterpret_cast<const uint8_t*>(full),
                static_cast<uint16_t>(n * sizeof(RegWritePair)), response, 4, 0);
    }
}

// An empty batch sends nothing, so a flush with no held writes adds no entry to calls.
void wmi_reg_write_flush(WmiContext* context)
{
    RegWritePair held[regWriteBatchPairs];
    const uint32_t n = regBatchTake(FakeWmi::current->batch, held);
    uint8_t response[4];
    if (n != 0)
        wmi_cmd(context, static_cast<uint16_t>(WmiCommand::RegWrite), reinterpret_cast<const uint8_t*>(held),
                static_cast<uint16_t>(n * sizeof(RegWritePair)), response, 4, 0);
}

HalState* qn3300Attach(uint16_t id, void*, ZelDevice* softc, uint32_t, uint32_t, uint32_t, const HalParams*,
                       uint32_t* status)
{
    return test::familyAttach('3', id, softc, status);
}

HalState* qn2200Attach(uint16_t id, void*, ZelDevice* softc, uint32_t, uint32_t, uint32_t, const HalParams*,
                       uint32_t* status)
{
    return test::familyAttach('2', id, softc, status);
}

} // namespace zel
