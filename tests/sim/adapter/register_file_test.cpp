#include <gtest/gtest.h>

#include <array>

#include "sim/adapter/eeprom_builder.h"
#include "sim/adapter/register_file.h"
#include "sim/adapter/wire.h"
#include "sim/kernel/bench.h"
#include "sim/kernel/bench_fixture.h"

namespace zelsim {
namespace {

class RegisterFile : public BenchTest {
protected:
    Registers regs;
};

std::vector<uint8_t> pairs(std::initializer_list<std::pair<uint32_t, uint32_t>> list)
{
    std::vector<uint8_t> out;
    for (auto [a, v] : list) {
        wire::putBe32(out, a);
        wire::putBe32(out, v);
    }
    return out;
}

TEST_F(RegisterFile, PolledBitsSettleOnTheClock)
{
    struct Case {
        uint32_t trigger, value, target, mask, before, after;
    };
    const Case cases[] = {
        {chip::rfBusRequest, 1, chip::rfBusGrant, 1, 0, 1},
        {chip::resetControl, 3, chip::resetControl, 3, 3, 0},
        {chip::rtcReset, 1, chip::rtcStatus, 0xf, 1, 2},
        {chip::agcControl, chip::agcCalibrate, chip::agcControl, 1, 1, 0},
        {chip::agcControl, chip::agcNoiseFloor, chip::agcControl, 2, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trigger);
        if (c.trigger == chip::rtcReset)
            regs.write(chip::rtcReset, 0);
        regs.write(c.trigger, c.value);
        EXPECT_EQ(regs.read(c.target) & c.mask, c.before);
        advanceMs(1);
        EXPECT_EQ(regs.read(c.target) & c.mask, c.after);
    }
    regs.write(chip::rfBusRequest, 0);
    EXPECT_EQ(regs.read(chip::rfBusGrant) & 1, 0u);
}

TEST_F(RegisterFile, ReadToClearAndFailingReads)
{
    regs.set(0x4038, 0x80);
    regs.readToClear(0x4038);
    EXPECT_EQ(regs.read(0x4038), 0x80u);
    EXPECT_EQ(regs.read(0x4038), 0u);

    regs.set(0x9818, 7);
    regs.failReads(0x9818, 2);
    EXPECT_EQ(regs.read(0x9818), chip::failedReadValue);
    EXPECT_EQ(regs.read(0x9818), chip::failedReadValue);
    EXPECT_EQ(regs.read(0x9818), 7u);
}

TEST_F(RegisterFile, TsfRunsOnTheClockUntilReset)
{
    advanceMs(3);
    const uint64_t at3 = uint64_t{regs.read(chip::tsfHigh)} << 32 | regs.read(chip::tsfLow);
    EXPECT_GE(at3, 3000u);
    EXPECT_LT(at3, 3100u);
    regs.write(chip::beaconControl, chip::tsfResetBit);
    EXPECT_LT(regs.tsf(), 10u);
}

TEST_F(RegisterFile, AccessesKeepTheirCommands)
{
    regs.serveWrite(pairs({{0x8000, 1}, {0x8004, 2}}));
    const auto values = regs.serveRead(std::vector<uint8_t>{0, 0, 0x80, 0x04});
    EXPECT_EQ(values, (std::vector<uint8_t>{0, 0, 0, 2}));
    regs.serveWrite(pairs({{0x8008, 3}}));
    const auto batches = regs.batches();
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].size(), 2u);
    EXPECT_EQ(batches[1][0].address, 0x8008u);
    ASSERT_EQ(regs.accesses().size(), 4u);
    EXPECT_EQ(regs.accesses()[2].kind, Registers::Kind::Read);
    EXPECT_EQ(regs.accesses()[2].command, 2u);
    // The key cache is plain storage seen entry by entry.
    regs.write(chip::keyCacheBase + 32 * 3 + 20, 4);
    EXPECT_EQ(regs.keyCacheEntry(3)[5], 4u);
}

TEST_F(RegisterFile, ReadIntoTheCallersBufferReadsEveryAddress)
{
    regs.set(0x8000, 0x01020304);
    regs.set(0x4038, 0x80);
    regs.readToClear(0x4038);
    // Room for the first answer only: the second address is still read, and cleared.
    std::array<uint8_t, 6> response{};
    const std::vector<uint8_t> addresses{0, 0, 0x80, 0x00, 0, 0, 0x40, 0x38};
    EXPECT_EQ(regs.serveRead(addresses, response), 4u);
    EXPECT_EQ(response, (std::array<uint8_t, 6>{1, 2, 3, 4, 0, 0}));
    EXPECT_EQ(regs.peek(0x4038), 0u);
    EXPECT_EQ(regs.accesses().size(), 2u);
}

TEST_F(RegisterFile, AddressesOffTheFlatBlockKeepTheirOwnValues)
{
    // Beyond the block, off a word boundary, and the words they could be taken for.
    const uint32_t addresses[] = {0x50040, 0x10000, 0x8001, 0x8002, 0x0040, 0x0000, 0x8000, 0xfffc};
    for (uint32_t i = 0; i < std::size(addresses); ++i)
        regs.write(addresses[i], 0x100 + i);
    for (uint32_t i = 0; i < std::size(addresses); ++i)
        EXPECT_EQ(regs.read(addresses[i]), 0x100 + i) << std::hex << addresses[i];
    EXPECT_EQ(regs.read(0x50044), 0u);
}

TEST_F(RegisterFile, EepromBehindBothWindows)
{
    regs.setEeprom({0xa55a, 0x1234, 0xbeef});
    EXPECT_EQ(regs.read(chip::eepromWindow + 4), 0x1234u);
    // Word pairs, each byte-swapped, through the memory window.
    EXPECT_EQ(regs.read(chip::eepromMemoryWindow), 0x34125aa5u);
    EXPECT_EQ(regs.read(chip::eepromMemoryWindow + 4) & 0xffff, 0xefbeu);
    regs.setEepromWindows(false, true);
    EXPECT_EQ(regs.read(chip::eepromWindow), 0u);

    regs.write(chip::eepromWindow + 8, 0x4444);
    EXPECT_EQ(regs.eeprom()[2], 0x4444);
    EXPECT_NE(regs.read(chip::eepromStatus) & chip::eepromBusy, 0u);
    advanceMs(3);
    EXPECT_EQ(regs.read(chip::eepromStatus) & chip::eepromBusy, 0u);
}

uint16_t xorOf(const std::vector<uint16_t>& words)
{
    uint16_t x = 0;
    for (uint32_t i = 0; i < eeprom1::imageWords; ++i)
        x ^= words[eeprom1::imageWord + i];
    return x;
}

TEST(EepromBuilderImage, FaultsOnDemand)
{
    const EepromBuilder board;
    const auto good = board.words();
    EXPECT_EQ(good[0], eeprom1::magic);
    EXPECT_EQ(xorOf(good), 0xffff);
    EXPECT_EQ(good[eeprom1::imageWord + 2], 0xe003);

    EXPECT_NE(board.words(EepromFault::BadMagic)[0], eeprom1::magic);
    EXPECT_NE(xorOf(board.words(EepromFault::BadChecksum)), 0xffff);
    EXPECT_NE(board.words(EepromFault::BadVersion)[eeprom1::imageWord + 2] & 0xf000, 0xe000);
    EXPECT_EQ(board.words(EepromFault::ZeroMac)[eeprom1::imageWord + 6], 0);
    EXPECT_EQ(board.words(EepromFault::OnesMac)[eeprom1::imageWord + 7], 0xffff);
    for (const EepromFault f : {EepromFault::ZeroMac, EepromFault::OnesMac, EepromFault::BadVersion})
        EXPECT_EQ(xorOf(board.words(f)), 0xffff);

    // The other byte order: the magic reads swapped, and the length word holds the
    // same bytes as the good image's, as a big-endian tool writes them.
    const auto swapped = board.words(EepromFault::ByteSwapped);
    EXPECT_EQ(swapped[0], 0x5aa5);
    EXPECT_EQ(swapped[eeprom1::imageWord], good[eeprom1::imageWord]);
    const uint16_t name = static_cast<uint16_t>('Z' | 'E' << 8);
    EXPECT_EQ(good[eeprom1::imageWord + 16], name);
    EXPECT_EQ(swapped[eeprom1::imageWord + 16], static_cast<uint16_t>(name << 8 | name >> 8));
}

} // namespace
} // namespace zelsim
