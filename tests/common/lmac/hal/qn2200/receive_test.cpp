// The older family's receive methods against the register file; its noise-immunity
// code is played by doubles that record what the receive path hands them.

#include <gtest/gtest.h>

#include <vector>

#include "src/common/lmac/hal/qn2200/ani.h"
#include "src/common/lmac/hal/qn2200/receive.h"
#include "tests/common/lmac/hal/qn3300/mac_rig.h"
#include "tests/common/lmac/hal/qn3300/rx_desc_image.h"

namespace zel::test {
namespace {

// Shared between the tests and the doubles at the end of the file, which are plain functions and
// have no fixture to reach. SetUp empties it, otherwise calls from one test would show up in the
// next.
struct LegacyAni {
    bool hwCounting = false;
    std::vector<uint8_t> phyErrors;
    std::vector<std::string> calls;
} legacyAni;

class LegacyReceive : public MacBench {
protected:
    HalState* hal = nullptr;
    void SetUp() override
    {
        MacBench::SetUp();
        legacyAni = {};
        hal = chip(qnmac::VC0);
    }
};

TEST_F(LegacyReceive, SetupClearsControlAndStatus)
{
    RxDescImage d;
    // With all bits set beforehand, a word that setup skips cannot look cleared. Word 6 must keep
    // its ones.
    d.fill(0xffffffff);
    EXPECT_EQ(qn2200SetupRxDesc(hal, d.desc(), 0x1234, 0x20), 1u);
    // The size is cut to 12 bits, 0x1234 & 0xfff = 0x234, and flag 0x20 becomes bit 0x2000, which
    // gives 0x2234.
    EXPECT_EQ(d.word(3), 0x2234u);
    for (unsigned w : {2u, 4u, 5u})
        EXPECT_EQ(d.word(w), 0u) << w;
    EXPECT_EQ(d.word(6), 0xffffffffu);
}

TEST_F(LegacyReceive, ACompletedDescriptorBecomesTheStatusRecord)
{
    RxDescImage d;
    // Bit 0x1 of word 5 marks a finished descriptor. Until it is set the answer is 15, still in
    // progress.
    EXPECT_EQ(qn2200ProcRxDesc(hal, d.desc(), 0, 0, 0, 0), 15u);
    // Word 4 from the top: antenna, signal strength, rate, the more bit 0x1000 and a 12-bit
    // length.
    d.setWord(4, 3u << 28 | 0x2a << 20 | 0x1b << 15 | 0x1000 | 1200);
    // Word 5 holds the timestamp in its upper half. Bit 0x100 says that the key index, 7 in the
    // bits from 9 up, is valid.
    d.setWord(5, 0x1234u << 16 | 0x100 | 7 << 9 | 0x2 | 0x4 | 0x1);
    ASSERT_EQ(qn2200ProcRxDesc(hal, d.desc(), 0, 0, 0, 0), 0u);
    const HalRxStatus& s = d.status();
    EXPECT_EQ(s.dataLength, 1200);
    EXPECT_EQ(s.timestamp, 0x1234u);
    EXPECT_EQ(s.status, 0);            // received without error wins over the CRC bit
    EXPECT_EQ(s.rssi, 0x2a);
    EXPECT_EQ(s.keyIndex, 7);
    EXPECT_EQ(s.rate, 0x1b);
    EXPECT_EQ(s.antenna, 3);
    EXPECT_EQ(s.more, 1);
}

TEST_F(LegacyReceive, PhyErrorsReachTheNoiseImmunityOnlyWhenTheChipDoesNotCount)
{
    struct Case {
        bool hwCounting;
        uint8_t code;
        bool handed;
    };
    // Codes 17 and 25 are handed on for counting, while 5 is reported in the status alone.
    constexpr Case cases[] = {{false, 17, true}, {false, 25, true}, {false, 5, false}, {true, 17, false}};
    for (const Case& c : cases) {
        legacyAni = {};
        legacyAni.hwCounting = c.hwCounting;
        RxDescImage d;
        // The error code lies in bits 8 and up, where a good frame has its key-valid bit and key
        // index, so the decoder must look at the error bit 0x10 before reading them.
        d.setWord(5, uint32_t{c.code} << 8 | 0x10 | 0x1);
        ASSERT_EQ(qn2200ProcRxDesc(hal, d.desc(), 0, 0, 0, 0), 0u);
        EXPECT_EQ(d.status().status, 2);
        EXPECT_EQ(d.status().phyError, c.code);
        EXPECT_EQ(legacyAni.phyErrors, c.handed ? std::vector<uint8_t>{c.code} : std::vector<uint8_t>{});
    }
    RxDescImage keyless;
    // With 0x8 and 0x20 both set, the status is 8 alone. Bit 0x100 is clear, so the key index
    // becomes 0xff.
    keyless.setWord(5, 0x8 | 0x20 | 0x1);
    qn2200ProcRxDesc(hal, keyless.desc(), 0, 0, 0, 0);
    EXPECT_EQ(keyless.status().status, 8);
    EXPECT_EQ(keyless.status().keyIndex, 0xff);
}

TEST_F(LegacyReceive, FilterAndReceptionWriteAtOnce)
{
    // The low byte goes to the filter register. The higher bits select PHY errors instead:
    // 0x2020020 has bits 5, 17 and 25 set, the same codes as in the test above.
    qn2200SetRxFilter(hal, 0x2103);
    EXPECT_EQ(regs.peek(0x803c), 0x03u);
    EXPECT_EQ(regs.peek(0x810c), 0x2020020u);
    EXPECT_EQ(regs.peek(0x0034), 0x10u);
    // One write per batch shows that nothing was held back to be sent together.
    for (const auto& batch : regs.batches())
        EXPECT_EQ(batch.size(), 1u);

    // The disable bit starts out set, so starting reception has to clear it.
    regs.set(0x8048, 0x20);
    qn2200StartPcuReceive(hal);
    EXPECT_EQ(regs.peek(0x8048), 0u);
    qn2200StopPcuReceive(hal);
    EXPECT_EQ(regs.peek(0x8048), 0x20u);
    EXPECT_EQ(legacyAni.calls, (std::vector<std::string>{"countersOn", "channelReset 1", "countersOff"}));
    EXPECT_EQ(qn2200SetRxAbort(hal, 1), 1u);
}

} // namespace
} // namespace zel::test

namespace zel {
// These take the place of the noise-immunity functions at link time, so the receive code runs
// without them and its calls can be checked in order.
void qn2200MibCountersOn(HalState*) { test::legacyAni.calls.emplace_back("countersOn"); }
void qn2200MibCountersOff(HalState*) { test::legacyAni.calls.emplace_back("countersOff"); }
void qn2200AniChannelReset(HalState*, uint32_t restore)
{
    test::legacyAni.calls.push_back("channelReset " + std::to_string(restore));
}
bool qn2200AniHwPhyCounting(HalState*) { return test::legacyAni.hwCounting; }
void qn2200AniPhyErrEvent(HalState*, const HalRxStatus* status) { test::legacyAni.phyErrors.push_back(status->phyError); }
} // namespace zel
