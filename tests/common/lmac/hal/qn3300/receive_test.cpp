// The qn3300 receive methods against the register file: the descriptor methods,
// the filter split, the multicast hash, reception on and off and the receive abort.

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "src/common/lmac/hal/qn2200/receive.h"
#include "src/common/lmac/hal/qn3300/receive.h"
#include "src/common/lmac/hal/receive.h"
#include "tests/common/lmac/hal/qn3300/mac_rig.h"
#include "tests/common/lmac/hal/qn3300/rx_desc_image.h"

namespace zel::test {
namespace {

// Each test starts on VC0 at the default revision. A test that needs another chip makes its own
// with chip() and leaves hal alone.
class Receive : public MacBench {
protected:
    HalState* hal = nullptr;
    void SetUp() override
    {
        // The base fixture has to be set up first, because chip() builds on the bench it prepares.
        MacBench::SetUp();
        hal = chip(qnmac::VC0);
    }
};

TEST_F(Receive, SetupKeepsTwelveSizeBitsAndClearsStatusOnlyWhereTheChipDoesNot)
{
    for (const bool selfClearing : {false, true}) {
        RxDescImage d;
        // The fill tells an untouched word from a cleared one. It also has bit 0 set, so the check
        // on word 12 below passes only if the setup clears the done bit itself.
        d.fill(0xa5a5a5a5);
        hal->caps.wordB = selfClearing ? 0x20 : 0;
        EXPECT_EQ(qn3300SetupRxDesc(hal, d.desc(), 0x1234, 0x20), 1u);
        // The size keeps its low twelve bits, 0x1234 & 0xfff = 0x234, and flag 0x20 turns up as
        // bit 13, 0x2000. Together they give 0x2234.
        EXPECT_EQ(d.word(3), 0x2234u);
        EXPECT_EQ(d.word(12) & 1, 0u);
        EXPECT_EQ(d.word(2), 0xa5a5a5a5u);     // never touched on this family
        EXPECT_EQ(d.word(5), selfClearing ? 0xa5a5a5a5u : 0u) << selfClearing;
        EXPECT_EQ(d.word(23), selfClearing ? 0xa5a5a5a5u : 0u);
    }
    RxDescImage d;
    qn3300SetupRxDesc(hal, d.desc(), 1600, 0);
    // 1600 is 0x640 and fits in twelve bits, so with no flags the word is the plain size.
    EXPECT_EQ(d.word(3), 1600u);
}

TEST_F(Receive, AnUnfinishedDescriptorIsLeftAlone)
{
    RxDescImage d;
    d.setWord(11, 0x3);   // status words written, the done bit not yet
    // The record gets a pattern and is then compared byte for byte, so a write to even one field
    // before the done bit is set would fail the test.
    std::memset(&d.status(), 0x5a, sizeof(HalRxStatus));
    const HalRxStatus before = d.status();
    EXPECT_EQ(qn3300ProcRxDesc(hal, d.desc(), 0, 0, 0, 0), 15u);
    EXPECT_EQ(std::memcmp(&before, &d.status(), sizeof before), 0);
}

TEST_F(Receive, ACompletedDescriptorBecomesTheStatusRecord)
{
    RxDescImage d;
    // The lowest byte belongs to chain 0. The rate here, 0x9b, differs from the one in word 7, so
    // a read from the wrong word shows in the result.
    d.setWord(4, 0x9b302010);        // chain RSSI 0x10, 0x20, 0x30; rate 0x9b
    // 1500 is 0x5dc and stays below bit 12, which carries the "more" mark. The length must come
    // back without that bit.
    d.setWord(5, 0x1000 | 1500);     // more, length
    d.setWord(6, 0xdeadbeef);        // timestamp
    d.setWord(7, 0x0503 | 0x7c << 2);   // short GI, 40 MHz, older rate field, antenna 5
    d.setWord(8, 0x2d030201);        // extension chains, combined RSSI 0x2d
    // 9 << 9 places the key index from bit 9 upwards, and it comes back as keyIndex 9. Bit 0x2
    // marks a good frame, which is why the status is expected to be 0.
    d.setWord(12, 0x1 | 0x2 | 0x100 | 9 << 9 | 0x20000 | 0x10000 | 0x40 | 0x40000 | 0x40000000 | 0x10000000);
    ASSERT_EQ(qn3300ProcRxDesc(hal, d.desc(), 0, 0, 0, 0), 0u);
    const HalRxStatus& s = d.status();
    EXPECT_EQ(s.dataLength, 1500);
    EXPECT_EQ(s.timestamp, 0xdeadbeefu);
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.rssi, 0x2d);
    EXPECT_EQ((std::array{s.rssiCtl[0], s.rssiCtl[1], s.rssiCtl[2]}), (std::array<int8_t, 3>{0x10, 0x20, 0x30}));
    EXPECT_EQ((std::array{s.rssiExt[0], s.rssiExt[1], s.rssiExt[2]}), (std::array<int8_t, 3>{1, 2, 3}));
    EXPECT_EQ(s.keyIndex, 9);
    EXPECT_EQ(s.rate, 0x9b);         // MAC 0xc0 revision 1: from status 0
    EXPECT_EQ(s.antenna, 5);
    EXPECT_EQ(s.more, 1);
    EXPECT_EQ(s.isAggregate, 1);
    EXPECT_EQ(s.moreAggregate, 1);
    // The two low bits of word 7 and four bits of word 12 make up the six flags, 0xfc in all.
    EXPECT_EQ(s.flags, 0x04 | 0x08 | 0x10 | 0x20 | 0x40 | 0x80);
}

TEST_F(Receive, TheRateFieldDependsOnTheMacVersionAndRevision)
{
    struct Case {
        uint32_t mac;
        uint16_t revision;
        uint8_t rate;
    };
    // Of these, just V0C and V0D at revision 0 take the rate from word 7. V0D at revision 1
    // already takes it from word 4, as do the later versions even at revision 0.
    constexpr Case cases[] = {{qnmac::V0D, 0, 0x3c}, {qnmac::V0C, 0, 0x3c}, {qnmac::V0D, 1, 0x9b},
                              {qnmac::V14, 0, 0x9b}, {qnmac::V40, 0, 0x9b}, {qnmac::V80, 0, 0x9b}};
    for (const Case& c : cases) {
        HalState* h = chip(c.mac, c.revision);
        RxDescImage d;
        // Both rate fields are filled with different values, so the result names the word that was
        // read: 0x9b for word 4, 0x3c for word 7.
        d.setWord(4, 0x9b000000);
        d.setWord(7, 0x3c << 2);
        d.setWord(12, 0x3);
        qn3300ProcRxDesc(h, d.desc(), 0, 0, 0, 0);
        EXPECT_EQ(d.status().rate, c.rate) << std::hex << c.mac << " rev " << c.revision;
    }
}

TEST_F(Receive, TheFirstErrorWins)
{
    struct Case {
        uint32_t status8;
        uint8_t status;
        uint8_t phyError;
    };
    // The rows fix the order of the tests: a good frame hides all error bits, then come 0x4, 0x10,
    // 0x8 and 0x20. In the third row 17 << 8 = 0x1100 puts the PHY error code into the bits that
    // hold the key index in other frames, so they must be read as an error code there.
    constexpr Case cases[] = {
        {0x2 | 0x4 | 0x10, 0, 0},        // received without error
        {0x4 | 0x10 | 0x8, 1, 0},        // CRC
        {0x10 | 0x8 | 0x20 | 17 << 8, 2, 17},
        {0x8 | 0x20, 8, 0},
        {0x20, 16, 0},
        {0x100 | 3 << 9, 0, 0},          // a key index alone is no error
    };
    for (const Case& c : cases) {
        RxDescImage d;
        d.setWord(12, 0x1 | c.status8);
        ASSERT_EQ(qn3300ProcRxDesc(hal, d.desc(), 0, 0, 0, 0), 0u);
        EXPECT_EQ(d.status().status, c.status) << std::hex << c.status8;
        // The PHY error code is compared for status 2 alone, since that is the status it belongs
        // to.
        if (c.status == 2) {
            EXPECT_EQ(d.status().phyError, c.phyError);
        }
    }
}

TEST_F(Receive, TheFilterWordIsSplitBetweenFilterAndPhyErrorMask)
{
    // Bit 0 of the configuration is set beforehand to show that the filter changes its own bit,
    // 0x10, and keeps the rest.
    regs.set(0x0034, 0x1);
    qn3300SetRxFilter(hal, 0x2100);
    EXPECT_EQ(regs.peek(0x810c), 0x2020020u);
    EXPECT_EQ(regs.peek(0x0034), 0x11u);
    EXPECT_EQ(regs.peek(0x803c), 0x0400u);   // the two bits go to the PHY error mask only
    // The configuration is read first and the three registers go out in one batch.
    ASSERT_FALSE(regs.accesses().empty());
    EXPECT_EQ(regs.accesses().front().kind, zelsim::Registers::Kind::Read);
    ASSERT_EQ(regs.batches().size(), 1u);
    EXPECT_EQ(regs.batches()[0].size(), 3u);
    // Reading back joins both registers again: 0x0400, which the filter register holds although
    // nobody asked for it, plus the 0x2100 recovered from the PHY error mask.
    EXPECT_EQ(qn3300GetRxFilter(hal), 0x2500u);

    // Without PHY error bits the mask register goes to zero and bit 0x10 is taken out again, so an
    // earlier filter leaves no trace.
    qn3300SetRxFilter(hal, 0x0003);
    EXPECT_EQ(regs.peek(0x803c), 0x0403u);
    EXPECT_EQ(regs.peek(0x810c), 0u);
    EXPECT_EQ(regs.peek(0x0034), 0x1u);
    EXPECT_EQ(qn3300GetRxFilter(hal), 0x0403u);
}

TEST_F(Receive, MulticastHashBits)
{
    // Index 63 falls in the upper register at bit 63 - 32 = 31, index 0 in the lower one at bit 0.
    EXPECT_EQ(qn3300SetMulticastFilterIndex(hal, 63), 1u);
    EXPECT_EQ(qn3300SetMulticastFilterIndex(hal, 0), 1u);
    EXPECT_EQ(regs.peek(0x8044), 0x80000000u);
    EXPECT_EQ(regs.peek(0x8040), 0x1u);
    EXPECT_EQ(qn2200ClearMulticastFilterIndex(hal, 63), 1u);
    EXPECT_EQ(regs.peek(0x8044), 0u);
    // The count is taken before the calls with index 64, one past the last bit, to show that they
    // are refused without even a register read.
    const size_t accesses = regs.accesses().size();
    EXPECT_EQ(qn3300SetMulticastFilterIndex(hal, 64), 0u);
    EXPECT_EQ(qn2200ClearMulticastFilterIndex(hal, 64), 0u);
    EXPECT_EQ(regs.accesses().size(), accesses);
    qn3300SetMulticastFilter(hal, 0x12345678, 0x9abcdef0);
    EXPECT_EQ(regs.peek(0x8040), 0x12345678u);
    EXPECT_EQ(regs.peek(0x8044), 0x9abcdef0u);
}

TEST_F(Receive, DmaStartsAndStops)
{
    qn3300SetRxDP(hal, 0x00c0ffee);
    EXPECT_EQ(qn2200GetRxDP(hal), 0x00c0ffeeu);
    qn3300EnableReceive(hal);
    // The whole write log is compared, not just the last value, so an extra or repeated command
    // would fail here.
    EXPECT_EQ(regs.writesTo(0x0008), (std::vector<uint32_t>{0x4}));
    EXPECT_EQ(qn2200StopDmaReceive(hal), 1u);
    EXPECT_EQ(regs.writesTo(0x0008), (std::vector<uint32_t>{0x4, 0x20}));

    // DMA that never stops is reported after the poll gives up.
    regs.settle({0x0008, 0x20, false, 0x0008, 0x4, 0x4, 0});
    EXPECT_EQ(qn2200StopDmaReceive(hal), 0u);
}

TEST_F(Receive, TheAbortIsTakenBackWhenTheReceiveSideStaysBusy)
{
    // Bit 0 stands for a setting the abort does not own. It must survive setting, clearing and the
    // failed attempt below.
    regs.set(0x8048, 0x1);
    EXPECT_EQ(qn3300SetRxAbort(hal, 1), 1u);
    EXPECT_EQ(regs.peek(0x8048), 0x2000021u);
    EXPECT_EQ(qn3300SetRxAbort(hal, 0), 1u);
    EXPECT_EQ(regs.peek(0x8048), 0x1u);

    regs.set(0x806c, 0x0100000);
    EXPECT_EQ(qn3300SetRxAbort(hal, 1), 0u);
    // The failed abort may not leave its bits 0x2000020 behind, so the last write is the value
    // from before the call.
    EXPECT_EQ(regs.writesTo(0x8048).back(), 0x1u);
}

TEST_F(Receive, ReceptionOnAndOffMovesTheDiagnosticBitsAndTheCounters)
{
    regs.set(0x8048, 0x2000021);
    qn3300StartPcuReceive(hal);
    EXPECT_EQ(regs.peek(0x8048), 0x1u);
    EXPECT_EQ(regs.writesTo(0x0040), (std::vector<uint32_t>{0}));
    EXPECT_EQ(regs.peek(0x816c), 0x2020000u);
    qn3300StopPcuReceive(hal);
    // Stopping sets 0x20 alone, while starting cleared both 0x20 and 0x2000000. The value is
    // therefore 0x21 and not the 0x2000021 the test began with.
    EXPECT_EQ(regs.peek(0x8048), 0x21u);
    EXPECT_EQ(regs.writesTo(0x0040), (std::vector<uint32_t>{0, 6}));
}

} // namespace
} // namespace zel::test
