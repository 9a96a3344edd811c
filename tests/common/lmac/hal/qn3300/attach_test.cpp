/*
 * Attaches simulated chips and checks the state, the register traffic and the power mode that a
 * successful or a failed attach leaves. A test normally describes the hardware with chip(), calls
 * attach(), and then compares the HAL state, the access log in regs and the calls recorded in
 * doubles. What attach() returns is released with zel_hal_detach(). The tests of revision decoding
 * and array binding skip the full attach and run one step on a freshly allocated state.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "src/common/lmac/hal/helpers.h"
#include "src/common/lmac/hal/qn3300/attach.h"
#include "src/common/lmac/hal/qn3300/eeprom.h"
#include "src/common/lmac/hal/qn3300/ini_arrays.h"
#include "tests/common/lmac/hal/qn3300/chip_bench.h"

namespace zel::test {
namespace {

using zelsim::EepromBuilder;
using zelsim::EepromFault;

class Qn3300Attach : public ChipBench {};

TEST_F(Qn3300Attach, DeviceId23AttachesTheChipItFinds)
{
    chip(newEncoding(qnmac::VC0, 1, true), 0xd2);
    // Starts as a value that is no success code, so HAL_OK below proves that the attach wrote it.
    uint32_t status = 0x55;
    HalState* hal = attach(&status);
    ASSERT_NE(hal, nullptr);
    EXPECT_EQ(status, HAL_OK);
    EXPECT_EQ(hal->magic, halMagicQn3300);
    EXPECT_EQ(hal->ident.deviceId, 0x23);
    EXPECT_EQ(hal->ident.macVersion, qnmac::VC0);
    EXPECT_EQ(hal->ident.macRevision, 1);
    EXPECT_EQ(hal->ident.phyRevision, 0x0009);
    EXPECT_EQ(hal->ident.radioRevision5GHz, 0xd2);
    // The chip is identified from the revision register at 0x4020 and not from the device ID
    // alone, so that address has to appear among the reads.
    EXPECT_NE(std::count(regs.reads().begin(), regs.reads().end(), 0x4020u), 0);

    const qn3300HalState* s = qn3300(hal);
    EXPECT_EQ(s->eepromFormat, HalEepromFormat1);
    // Compared by length, because the address begins with a zero byte that would end a string
    // comparison at once.
    EXPECT_EQ(std::memcmp(s->macAddress, "\x00\x03\x7f\x4a\x5b\x6c", 6), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(hal->customerIdent), "ZELBENCH0001");
    // A 2.4 GHz board with HT allowed in every width.
    EXPECT_EQ(hal->caps.wirelessModes.bits(), (HalMode::B | HalMode::G).bits() | 0x6800u);
    EXPECT_EQ(s->txTrigLevel, 4);
    EXPECT_EQ(hal->nominalNoiseFloor, -118);
    EXPECT_EQ(s->calTypeMask, 0xeu);
    EXPECT_EQ(s->iniArrays[qnini::Modes].rowCount, 319u);
    EXPECT_EQ(doubles.aniAttaches, 1u);
    EXPECT_EQ(doubles.alternateGpio, 1u);
    // The attach asks for one power mode change, to 0, and the detach below ends with mode 1.
    EXPECT_EQ(doubles.powerModes, (std::vector<uint32_t>{0}));

    zel_hal_detach(hal);
    EXPECT_EQ(doubles.powerModes.back(), 1u);  // full sleep
    EXPECT_EQ(doubles.radioDetaches, 1u);
}

// Decodes the revision word alone. In the old encoding 0xc5 splits into version 0xc and revision
// 5, and 0xd2 into version 0xd and revision 2. Device 11 ignores the version part, yet still takes
// revision 2 from the same word.
TEST_F(Qn3300Attach, RevisionRegisterEncodings)
{
    struct Case {
        uint32_t value;
        uint16_t deviceId;
        uint32_t version;
        uint16_t revision;
        uint32_t pcie;
    };
    const Case cases[] = {
        {newEncoding(qnmac::V180, 1, true), 0x23, qnmac::V180, 1, 1},
        {newEncoding(qnmac::V140, 0, false), 0x23, qnmac::V140, 0, 0},
        {0x000000c5, 0x23, qnmac::V0C, 5, 1},   // old encoding: bits 4-7, revision bits 0-2
        {0x000000d2, 0x23, qnmac::V0D, 2, 0},
        {0x000000d2, 11, qnmac::V14, 2, 0},     // device 11 keeps its preset version
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        uint32_t status = 0;
        // The allocation already presets a version for device 11, so each case needs a state of
        // its own; reusing one would carry over the preceding result.
        HalState* hal = qn3300AllocState(c.deviceId, nullptr, nullptr, 0, 0, 0, &params, &status);
        owned.push_back(hal);
        // Must be in the register before qn3300ReadRevisions() runs, since that call does the
        // decoding.
        regs.set(0x4020, c.value);
        qn3300ReadRevisions(hal);
        EXPECT_EQ(hal->familyIdent.macVersion, c.version);
        EXPECT_EQ(hal->familyIdent.macRevision, c.revision);
        EXPECT_EQ(qn3300(hal)->pcieFlag, c.pcie);
        // Device 11 is also the one that does not look for its EEPROM image at 64.
        EXPECT_EQ(qn3300(hal)->attachFlags & qn3300AttachImageAt64, c.deviceId == 11 ? 0u : 1u);
    }
}

// Whatever stops the attach, the caller gets null, a status that names the cause, and a chip put
// back into mode 1.
TEST_F(Qn3300Attach, FailuresLeaveNothingBehindAndTheChipAsleep)
{
    struct Case {
        const char* what;
        uint32_t revision;
        uint8_t radio;
        EepromFault fault;
        bool resetOk;
        bool radioOk;
        uint32_t radioStatus;
        uint32_t expected;
    };
    // A revision the attach accepts, shared by the cases that fail for another reason, so that
    // each has a single cause.
    const uint32_t c0 = newEncoding(qnmac::VC0, 1, true);
    // The last two cases differ in the status the radio back end leaves. HAL_ENOMEM is passed on,
    // while a failure with status 0 must become HAL_EIO, or the caller would get null together
    // with a success code.
    const Case cases[] = {
        {"reset fails", c0, 0xd1, EepromFault::None, false, true, 0, HAL_EIO},
        {"unknown MAC version", 0x00000051, 0xd1, EepromFault::None, true, true, 0, HAL_ENOTSUPP},
        {"radio class 0x50", c0, 0x51, EepromFault::None, true, true, 0, HAL_ENOTSUPP},
        {"bad magic", c0, 0xd1, EepromFault::BadMagic, true, true, 0, HAL_EEBADSUM},
        {"bad checksum", c0, 0xd1, EepromFault::BadChecksum, true, true, 0, HAL_EEBADSUM},
        {"bad version", c0, 0xd1, EepromFault::BadVersion, true, true, 0, HAL_EEBADSUM},
        {"MAC all zeros", c0, 0xd1, EepromFault::ZeroMac, true, true, 0, HAL_EEBADMAC},
        {"MAC all ones", c0, 0xd1, EepromFault::OnesMac, true, true, 0, HAL_EEBADMAC},
        {"radio back end out of memory", c0, 0xd1, EepromFault::None, true, false, HAL_ENOMEM, HAL_ENOMEM},
        {"radio back end fails silently", c0, 0xd1, EepromFault::None, true, false, 0, HAL_EIO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The doubles outlive a pass of the loop, so every switch is set again and the power log
        // emptied; otherwise a mode 1 from the preceding case could satisfy the last check.
        doubles.resetOk = c.resetOk;
        doubles.radioOk = c.radioOk;
        doubles.radioStatus = c.radioStatus;
        doubles.powerModes.clear();
        chip(c.revision, c.radio, EepromBuilder{}.words(c.fault));
        uint32_t status = 0;
        EXPECT_EQ(attach(&status), nullptr);
        EXPECT_EQ(status, c.expected);
        // Stops here if nothing was logged, because back() on an empty vector is undefined.
        ASSERT_FALSE(doubles.powerModes.empty());
        EXPECT_EQ(doubles.powerModes.back(), 1u);
    }
}

TEST_F(Qn3300Attach, UnreadableEepromFailsWithStatus3)
{
    chip(newEncoding(qnmac::VC0, 1, true));
    // EEPROM words are 4 bytes apart in the register space, so word 100 is read at 0x2190. A read
    // that fails gives HAL_EIO, unlike content that reads well but does not check out, which gives
    // HAL_EEBADSUM.
    regs.failReads(0x2000 + 4 * 100, 0);
    uint32_t status = 0;
    EXPECT_EQ(attach(&status), nullptr);
    EXPECT_EQ(status, HAL_EIO);
}

TEST_F(Qn3300Attach, ReadsThroughTheMemoryWindowWhenOnlyItHasTheMagic)
{
    chip(newEncoding(qnmac::V140, 0, false));
    // Takes the magic away from the first window and leaves it in the memory window, so the attach
    // has to move on to the second reader.
    regs.setEepromWindows(false, true);
    uint32_t status = 0;
    HalState* hal = attach(&status);
    ASSERT_NE(hal, nullptr) << status;
    EXPECT_EQ(hal->priv.eepromRead, qn3300EepromReadMemoryWindow);
    // The last byte of the address shows that the image itself came through the chosen reader,
    // beyond the magic that selected it.
    EXPECT_EQ(qn3300(hal)->macAddress[5], 0x6c);
    zel_hal_detach(hal);
}

TEST_F(Qn3300Attach, ByteSwappedImageEndsInLayoutOrder)
{
    // The same board with its image stored in the other byte order; the attach must notice this
    // and turn it round before any field is used.
    chip(newEncoding(qnmac::VC0, 1, true), 0xd1, EepromBuilder{}.words(EepromFault::ByteSwapped));
    uint32_t status = 0;
    HalState* hal = attach(&status);
    ASSERT_NE(hal, nullptr) << status;
    // Fields of different widths are checked because they swap differently: a 16-bit field
    // exchanges 2 bytes and a 32-bit field all 4, while the address and the identification string
    // must still read in byte order.
    EXPECT_EQ(qn3300ImageLe16(hal, 8), 0x0010);          // regulatory domain
    EXPECT_EQ(qn3300ImageLe32(hal, 56), 0x00000220u);    // common antenna word
    EXPECT_EQ(qn3300ImageMinorVersion(hal), 3);
    EXPECT_EQ(qn3300(hal)->macAddress[0], 0x00);
    EXPECT_EQ(qn3300(hal)->macAddress[2], 0x7f);
    EXPECT_STREQ(reinterpret_cast<const char*>(hal->customerIdent), "ZELBENCH0001");
    zel_hal_detach(hal);
}

TEST_F(Qn3300Attach, SerdesFollowsTheBus)
{
    // On PCI Express the bus array's words go out one by one, with the variant's
    // sixth word; elsewhere the default sequence leaves together in one batch.
    params.pcieL1Skp = 1;
    chip(newEncoding(qnmac::VC0, 1, true));
    uint32_t status = 0;
    HalState* hal = attach(&status);
    ASSERT_NE(hal, nullptr);
    auto serdes = regs.writesTo(0x4040);
    // Guards the index below. The sixth word, at index 5, is the one chosen by the pcieL1Skp
    // setting.
    ASSERT_EQ(serdes.size(), 9u);
    EXPECT_EQ(serdes[5], 0xc01ddffcu);
    EXPECT_EQ(regs.writesTo(0x4004).size(), 0u);   // not on MAC 0xC0
    zel_hal_detach(hal);

    // Starts the second half with an empty register file, so the SerDes writes of the first attach
    // cannot be counted again.
    regs = {};
    doubles.registers = &regs;
    chip(newEncoding(qnmac::VC0, 1, false));
    hal = attach(&status);
    ASSERT_NE(hal, nullptr);
    bool oneBatch = false;
    for (const auto& b : regs.batches())
        for (size_t i = 0; i + 10 <= b.size(); ++i)
            oneBatch = oneBatch || (b[i].address == 0x4040 && b[i + 9].address == 0x4044);
    EXPECT_TRUE(oneBatch);
    EXPECT_EQ(regs.writesTo(0x4040)[2], 0x28000029u);
    zel_hal_detach(hal);
}

// The same version can bind different tables by revision: V80 has 207 mode rows at revision 1 and
// 199 at revision 0. A count of 0 rows and 0 columns means that nothing was bound for that slot.
TEST_F(Qn3300Attach, ArraysBindByVersionAndRevision)
{
    struct Case {
        uint32_t version;
        uint16_t revision;
        unsigned index;
        uint32_t rows;
        uint32_t columns;
    };
    const Case cases[] = {
        {qnmac::V80, 1, qnini::Modes, 207, 6},  {qnmac::V80, 0, qnini::Modes, 199, 6},
        {qnmac::V80, 0, qnini::BusSerdes, 0, 0}, {qnmac::V80, 1, qnini::FastClock, 13, 3},
        {qnmac::V40, 0, qnini::Converter, 32, 2}, {qnmac::V14, 0, qnini::Converter, 37, 2},
        {qnmac::V140, 0, qnini::Final, 33, 6},   {qnmac::V180, 1, qnini::Common, 365, 2},
        {qnmac::V180, 1, qnini::RxGain180, 0, 0},  // bound later in the attach
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.version << " " << c.index);
        // A fresh state for each case, so that a slot expected to be empty cannot hold the binding
        // of the case before.
        HalState* hal = allocated(c.version, c.revision);
        qn3300BindIniArrays(hal);
        EXPECT_EQ(qn3300(hal)->iniArrays[c.index].rowCount, c.rows);
        EXPECT_EQ(qn3300(hal)->iniArrays[c.index].columns, c.columns);
    }
    // The rows the hardware description gives are carried as they are.
    HalState* hal = allocated(qnmac::V80, 1);
    qn3300BindIniArrays(hal);
    // The rows are one flat run of words, so row r starts at r times the column count. With 6
    // columns, 4 * 6 is the register address of the fifth row and + 3 its third value. In the
    // 2-column common array, index 3 is the value of the second row.
    const uint32_t* modes = qn3300(hal)->iniArrays[qnini::Modes].rows;
    EXPECT_EQ(modes[4 * 6], 0x8014u);
    EXPECT_EQ(modes[4 * 6 + 3], 0x10801600u);
    EXPECT_EQ(qn3300(hal)->iniArrays[qnini::Common].rows[3], 0x00020015u);
}

// The converter values are changed per channel, so an adapter has to bind its own copy. If two
// adapters shared one table, tuning the first would change what the second writes to its chip.
TEST_F(Qn3300Attach, ConverterArrayIsEachAdaptersOwn)
{
    HalState* first = allocated(qnmac::V40, 1);
    HalState* second = allocated(qnmac::V40, 1);
    qn3300BindIniArrays(first);
    qn3300BindIniArrays(second);
    // Index 1 is the value in the first row, after its address. The exclusive or below flips six
    // of its bits, so the value is certain to differ afterwards.
    const uint32_t before = qn3300(second)->iniArrays[qnini::Converter].rows[1];
    // A per-channel patch of one adapter's array.
    qn3300(first)->converterCopy[1] ^= 0x3f;
    EXPECT_EQ(qn3300(second)->iniArrays[qnini::Converter].rows[1], before);
    // Shows that the bound rows point at the copy, so a patch of converterCopy reaches the array
    // that is later written out.
    EXPECT_NE(qn3300(first)->iniArrays[qnini::Converter].rows[1], before);
    // Revision 1 and the others start from different arrays.
    HalState* other = allocated(qnmac::V40, 2);
    qn3300BindIniArrays(other);
    EXPECT_NE(qn3300(other)->iniArrays[qnini::Converter].rows[1], before);
}

TEST_F(Qn3300Attach, RadioKillAndReceiveMaskFromTheBoard)
{
    // Radio kill on pin 3, active high; MAC 0xC0 on a 2.4 GHz board takes its
    // receive mask from GPIO 0.
    chip(newEncoding(qnmac::VC0, 1, true), 0xd1, EepromBuilder{}.le16(20, 0x000f).words());
    // Set before the attach, which samples the pin while it works out the receive mask.
    doubles.gpio0 = 1;
    uint32_t status = 0;
    HalState* hal = attach(&status);
    ASSERT_NE(hal, nullptr);
    EXPECT_EQ(qn3300(hal)->radioKillGpioPin, 3u);
    EXPECT_EQ(qn3300(hal)->radioKillPolarity, 1u);
    EXPECT_NE(hal->caps.wordA & (1u << 28), 0u);
    EXPECT_EQ(doubles.capabilitySets, (std::vector<uint32_t>{25}));
    // Mask 5 is binary 101, the first and the third chain.
    EXPECT_EQ(hal->caps.rxChainMask, 5u);
    // The device layer takes its chain masks from these capabilities when the
    // configuration leaves them to the chip.
    uint32_t mask = 0;
    // The call returns 0 for success and passes the value through the pointer, so the return and
    // the mask are checked separately.
    EXPECT_EQ(halCapabilityGet(hal, HalCap::RxChainMask, 0, &mask), 0u);
    EXPECT_EQ(mask, 5u);
    EXPECT_EQ(halCapabilityGet(hal, HalCap::TxChainMask, 0, &mask), 0u);
    EXPECT_EQ(mask, hal->caps.txChainMask);
    zel_hal_detach(hal);
}

} // namespace
} // namespace zel::test
