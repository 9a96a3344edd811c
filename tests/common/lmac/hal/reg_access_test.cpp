#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "src/common/lmac/hal/reg_access.h"
#include "src/common/lmac/htc/wmi/wmi_message.h"
#include "tests/common/lmac/hal/hal_fixture.h"

namespace zel::test {
namespace {

constexpr uint16_t regRead = static_cast<uint16_t>(WmiCommand::RegRead);
constexpr uint16_t regWrite = static_cast<uint16_t>(WmiCommand::RegWrite);

class Registers : public HalBench {};

TEST_F(Registers, ReadAndWriteTravelBigEndian)
{
    wmi.registers[0x4020] = 0x12345678;
    EXPECT_EQ(zel_reg_read(hal, 0x4020), 0x12345678u);
    zel_reg_write(hal, 0x8004, 0xa1b2c3d4);
    ASSERT_EQ(wmi.calls.size(), 2u);
    EXPECT_EQ(wmi.calls[0].id, regRead);
    EXPECT_EQ(wmi.calls[0].payload, (std::vector<uint8_t>{0x00, 0x00, 0x40, 0x20}));
    EXPECT_EQ(wmi.calls[1].id, regWrite);
    EXPECT_EQ(beWords(wmi.calls[1].payload), (std::vector<uint32_t>{0x8004, 0xa1b2c3d4}));
}

TEST_F(Registers, SixtyTwoPairsMakeOneCommand)
{
    for (uint32_t i = 0; i < 62; ++i) {
        EXPECT_TRUE(wmi.calls.empty()) << "sent before the 62nd pair";
        zel_reg_write_buffered(hal, 0x9800 + 4 * i, i);
    }
    ASSERT_EQ(wmi.calls.size(), 1u);
    EXPECT_EQ(wmi.calls[0].id, regWrite);
    EXPECT_EQ(wmi.calls[0].payload.size(), 496u);
    EXPECT_EQ(wmi.registers[0x9800 + 4 * 61], 61u);

    zel_reg_write_buffered(hal, 0xa000, 63);  // waits for the flush
    EXPECT_EQ(wmi.calls.size(), 1u);
    zel_reg_write_flush(hal);
    ASSERT_EQ(wmi.calls.size(), 2u);
    EXPECT_EQ(wmi.calls[1].payload.size(), 8u);
    zel_reg_write_flush(hal);  // nothing held: nothing sent
    EXPECT_EQ(wmi.calls.size(), 2u);
}

TEST_F(Registers, PollAndDelayFlushTheBatchFirst)
{
    zel_reg_write_buffered(hal, 0x7000, 3);
    EXPECT_EQ(halPollRegister(hal, 0x7000, 0x3, 0x3), 1u);
    ASSERT_EQ(wmi.calls.size(), 2u);
    EXPECT_EQ(wmi.calls[0].id, regWrite);
    EXPECT_EQ(wmi.calls[1].id, regRead);

    zel_reg_write_buffered(hal, 0x7004, 1);
    halDelay(hal, 100);
    EXPECT_EQ(wmi.calls.back().id, regWrite);
}

TEST_F(Registers, PollThatNeverMatchesGivesUp)
{
    wmi.registers[0x806c] = 1;
    EXPECT_EQ(halPollRegister(hal, 0x806c, 0xff, 0), 0u);
    EXPECT_EQ(wmi.readOrder.size(), 10'000u);
}

TEST_F(Registers, WritesInsideACallLeaveTogetherInTheOrderMade)
{
    std::vector<uint16_t> ids;
    const auto sent = [&] {
        ids.clear();
        for (const WmiCall& call : wmi.calls)
            ids.push_back(call.id);
        return ids;
    };
    {
        const HalCall outer{hal};
        zel_reg_write(hal, 0x8000, 1);
        zel_reg_write_buffered(hal, 0x8004, 2);
        zel_reg_write_flush(hal);
        {
            const HalCall inner{hal};
            zel_reg_write(hal, 0x8008, 3);
        }
        EXPECT_TRUE(wmi.calls.empty()) << "sent before a read, a wait or the end of the outer call";
        wmi.registers[0x8008] = 0;
        EXPECT_EQ(zel_reg_read(hal, 0x8008), 3u) << "the read must see the writes before it";
        EXPECT_EQ(sent(), (std::vector<uint16_t>{regWrite, regRead}));
        EXPECT_EQ(beWords(wmi.calls[0].payload), (std::vector<uint32_t>{0x8000, 1, 0x8004, 2, 0x8008, 3}));

        zel_reg_write(hal, 0x800c, 4);
        halDelay(hal, 10);
        zel_reg_write(hal, 0x7000, 3);
        EXPECT_EQ(halPollRegister(hal, 0x7000, 3, 3), 1u);
        zel_reg_write(hal, 0x8010, 5);
        EXPECT_EQ(sent(), (std::vector<uint16_t>{regWrite, regRead, regWrite, regWrite, regRead}));
    }
    EXPECT_EQ(sent(), (std::vector<uint16_t>{regWrite, regRead, regWrite, regWrite, regRead, regWrite}));
    EXPECT_EQ(beWords(wmi.calls.back().payload), (std::vector<uint32_t>{0x8010, 5}));
}

TEST_F(Registers, BitWritesOfOneRegisterInACallReadItOnce)
{
    const auto reads = [&] {
        return std::count_if(wmi.calls.begin(), wmi.calls.end(), [](const WmiCall& c) { return c.id == regRead; });
    };
    wmi.registers[0x9830] = 0xf0;
    {
        const HalCall call{hal};
        halWriteBits(hal, 0x9830, 0x0f, 0x01);
        halWriteBits(hal, 0x9830, 0x30, 0x02);
        halWriteBits(hal, 0x9830, 0x00, 0x100);
        EXPECT_EQ(reads(), 1);
        // Anything else in between, and the register is read again.
        zel_reg_write(hal, 0x9828, 5);
        halWriteBits(hal, 0x9830, 0x100, 0);
        EXPECT_EQ(reads(), 2);
    }
    EXPECT_EQ(wmi.registers[0x9830], 0xc3u);
    halWriteBits(hal, 0x9830, 0, 0x8);  // outside a call every one reads
    halWriteBits(hal, 0x9830, 0, 0x4);
    EXPECT_EQ(reads(), 4);
    EXPECT_EQ(wmi.registers[0x9830], 0xcfu);
}

TEST_F(Registers, AHostOwnedRegisterIsReadOnceACallAndEveryReadOfTheChipStillFlushes)
{
    const auto reads = [&] {
        return std::count_if(wmi.calls.begin(), wmi.calls.end(), [](const WmiCall& c) { return c.id == regRead; });
    };
    wmi.registers[0x00ac] = 0x800000;  // an interrupt mask
    wmi.registers[0x9860] = 0x10;      // a control register whose bits the chip clears
    {
        const HalCall call{hal};
        EXPECT_EQ(zel_reg_read(hal, 0x00ac), 0x800000u);
        zel_reg_write(hal, 0x00ac, 0x800001);
        zel_reg_write(hal, 0x9800, 7);
        EXPECT_EQ(zel_reg_read(hal, 0x00ac), 0x800001u) << "the value last written";
        zel_reg_write_buffered(hal, 0x8004, 0x20);
        EXPECT_EQ(zel_reg_read(hal, 0x8004), 0x20u) << "written before it was ever read";
        EXPECT_EQ(reads(), 1);
        EXPECT_EQ(wmi.calls.size(), 1u) << "a read the call answers sends nothing held";

        // A register the chip changes is read every time, behind what is held.
        zel_reg_read(hal, 0x9860);
        zel_reg_read(hal, 0x9860);
        EXPECT_EQ(reads(), 3);
        EXPECT_EQ(beWords(wmi.calls[1].payload), (std::vector<uint32_t>{0x00ac, 0x800001, 0x9800, 7, 0x8004, 0x20}));

        // A chip reset, and what the host knew is read again.
        wmi.registers[0x00ac] = 0;
        zel_reg_write(hal, 0x7000, 1);
        EXPECT_EQ(zel_reg_read(hal, 0x00ac), 0u);
        EXPECT_EQ(reads(), 4);

        // A read that failed leaves nothing known: the next read fails too.
        wmi.result = Status::Failed;
        EXPECT_EQ(zel_reg_read(hal, 0x9860), halRegReadFailed);
        EXPECT_EQ(zel_reg_read(hal, 0x00ac), halRegReadFailed);
        wmi.result = Status::Done;
    }
    // Another call, or none, reads the chip again.
    wmi.registers[0x00ac] = 5;
    {
        const HalCall call{hal};
        EXPECT_EQ(zel_reg_read(hal, 0x00ac), 5u);
    }
    wmi.registers[0x00ac] = 6;
    EXPECT_EQ(zel_reg_read(hal, 0x00ac), 6u);
}

TEST_F(Registers, FailedCommandsReadAsTheFailureValue)
{
    // Stopped or silent target, never connected, no buffer, no context.
    for (const Status result : {Status::Failed, Status::NotConnected, Status::NoBuffer, Status::NotFound}) {
        SCOPED_TRACE(toInt(result));
        wmi.calls.clear();
        wmi.result = result;
        EXPECT_EQ(zel_reg_read(hal, 0x4020), halRegReadFailed);
        // A poll stops at the first failed read instead of waiting out 10,000 of them.
        EXPECT_EQ(halPollRegister(hal, 0x4020, 1, 1), 0u);
        EXPECT_EQ(wmi.calls.size(), 2u);
        const uint32_t addresses[2] = {1, 2};
        uint32_t values[2] = {7, 7};
        EXPECT_EQ(zel_wmi_reg_read_multi(hal, addresses, values, 2), halRegReadFailed);
        EXPECT_EQ(values[0], 7u);
    }
    EXPECT_NE(std::strstr(halPrintBuffer(hal), "WMI COMMAND READ FAILURE stat = e"), nullptr);
    zel_reg_write(hal, 0x10, 1);
    EXPECT_NE(std::strstr(halPrintBuffer(hal), "WMI COMMAND WRITE FAILURE stat = e"), nullptr);
}

TEST_F(Registers, MultiReadGoesThirtyTwoACommand)
{
    uint32_t addresses[40];
    uint32_t values[40] = {};
    for (uint32_t i = 0; i < 40; ++i) {
        addresses[i] = 0x9c00 + 4 * i;
        wmi.registers[addresses[i]] = 1000 + i;
    }
    EXPECT_EQ(zel_wmi_reg_read_multi(hal, addresses, values, 40), 1000u);
    ASSERT_EQ(wmi.calls.size(), 2u);
    EXPECT_EQ(wmi.calls[0].payload.size(), 128u);
    EXPECT_EQ(wmi.calls[1].payload.size(), 32u);
    for (uint32_t i = 0; i < 40; ++i)
        EXPECT_EQ(values[i], 1000 + i);
}

TEST_F(Registers, MultiReadOfNothingStillAsks)
{
    uint32_t value = 42;
    EXPECT_EQ(zel_wmi_reg_read_multi(hal, nullptr, &value, 0), 42u);
    ASSERT_EQ(wmi.calls.size(), 1u);
    EXPECT_TRUE(wmi.calls[0].payload.empty());
}

TEST_F(Registers, PrintBufferCutsLongOutput)
{
    char longText[600];
    std::memset(longText, 'x', sizeof(longText) - 1);
    longText[sizeof(longText) - 1] = 0;
    zel_debug_print(hal, "%s", longText);
    EXPECT_EQ(std::strlen(halPrintBuffer(hal)), 511u);
}

} // namespace
} // namespace zel::test
