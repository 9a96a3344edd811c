// The qn3300 transmit descriptor: the control words of a legacy and of an 11n frame
// as the device layer builds them, the aggregate marks, and the status read back
// from what the hardware wrote.

#include <gtest/gtest.h>

#include <array>

#include "src/common/lmac/hal/qn3300/tx_desc.h"
#include "src/common/lmac/hal/qn3300/tx_queue.h"
#include "src/common/lmac/hal/tx_desc.h"
#include "tests/common/lmac/hal/qn3300/mac_rig.h"

namespace zel::test {
namespace {

// A descriptor as the device layer's descriptor area holds it: the words, the status
// record behind them.
struct Desc {
    alignas(4) std::array<uint8_t, 160> bytes{};
    HalDesc* d() { return reinterpret_cast<HalDesc*>(bytes.data()); }
    uint32_t w(unsigned i) { return halTxWords(d()).word[i]; }
    void set(unsigned i, uint32_t v) { halTxWords(d()).word[i] = v; }
    HalTxStatus& status() { return halTxStatusOf(d()); }
};

class TxDesc : public MacBench {
protected:
    HalState* hal = nullptr;
    void SetUp() override
    {
        MacBench::SetUp();
        hal = chip(qnmac::VC0);
    }
};

TEST_F(TxDesc, ALegacyFrameOfOneSegment)
{
    Desc a;
    for (unsigned i = 10; i <= 23; ++i)
        a.set(i, 0xdeadbeef);
    // A management frame: no key, no ACK, power above the ceiling.
    qn3300Set11nTxDesc(hal, a.d(), 60, 3, 70, halTxKeyIndexNone, 0, haltx::NoAck | haltx::IntrReq);
    qn3300FillTxDesc(hal, a.d(), 60, 1, 1, a.d());
    const HalRateSeries series[4] = {{.tries = 1, .rate = 0x1b, .packetDuration = 344, .chainMask = 1}};
    qn3300Set11nRateScenario(hal, a.d(), a.d(), 0, 0, 0, series, 4, 0);

    EXPECT_EQ(a.w(2), 60u | 63u << 16 | 1u << 29);
    EXPECT_EQ(a.w(3), 3u << 20 | 1u << 24 | 60u);   // one segment: no more bit
    EXPECT_EQ(a.w(4), 1u << 16);
    EXPECT_EQ(a.w(5), 0x1bu);
    EXPECT_EQ(a.w(6), 344u);
    EXPECT_EQ(a.w(9), 1u << 2);
    EXPECT_EQ(a.w(8), 0u);
    for (unsigned i = 10; i <= 23; ++i)
        EXPECT_EQ(a.w(i), 0u) << i;   // MAC 0xc0 zeroes 10-13; every fill clears the status words
}

TEST_F(TxDesc, AnElevenNFrameOverThreeSegments)
{
    Desc first, middle, last;
    last.set(6, 0xbeefbeef);
    last.set(7, 0xbeefbeef);
    qn3300Set11nTxDesc(hal, first.d(), 3000, 0, 20, 9, 2,
                       haltx::ClearDestMask | haltx::VirtualEndOfList | haltx::ExtensionAndControl |
                           haltx::VirtualMoreFragment | haltx::Word2Bit14);
    qn3300FillTxDesc(hal, first.d(), 1500, 1, 0, first.d());
    qn3300FillTxDesc(hal, middle.d(), 1000, 0, 0, first.d());
    qn3300FillTxDesc(hal, last.d(), 500, 0, 1, first.d());
    const HalRateSeries series[4] = {
        {.tries = 2, .rate = 0x87, .packetDuration = 120, .chainMask = 3,
         .flags = haltx::Series40MHz | haltx::SeriesShortGi},
        {.tries = 3, .rate = 0x85, .packetDuration = 200, .chainMask = 7,
         .flags = haltx::SeriesStbc | haltx::SeriesRtsCts},
        {.tries = 4, .rate = 0x82, .packetDuration = 0x9000, .chainMask = 9},
        {.tries = 17, .rate = 0x0b, .packetDuration = 900, .chainMask = 1, .flags = haltx::SeriesRtsCts},
    };
    qn3300Set11nRateScenario(hal, first.d(), last.d(), 1, 0x1b, 0, series, 4, haltx::Rts | haltx::Cts);

    EXPECT_EQ(first.w(2), 3000u | 20u << 16 | 1u << 12 | 1u << 14 | 1u << 22 | 1u << 23 | 1u << 24 | 1u << 30);
    EXPECT_EQ(first.w(3), 9u << 13 | 1u << 28 | 1500u | 0x1000u);
    EXPECT_EQ(first.w(8), 2u << 26);
    EXPECT_EQ(first.w(4), 0x8000u | 2u << 16 | 3u << 20 | 4u << 24 | 1u << 28);
    EXPECT_EQ(first.w(5), 0x0b828587u);
    EXPECT_EQ(first.w(6), 120u | (200u | 0x8000u) << 16);
    EXPECT_EQ(first.w(7), 0x1000u | (900u | 0x8000u) << 16);
    EXPECT_EQ(first.w(9), (0x1u | 0x2u | 3u << 2) | (7u << 2) << 5 | (1u << 2) << 10 | (1u << 2) << 15 |
                              0x1bu << 20 | 1u << 29);
    EXPECT_EQ(middle.w(2), 0u);
    EXPECT_EQ(middle.w(3), 1000u | 0x1000u);
    EXPECT_EQ(middle.w(4), 0u);
    EXPECT_EQ(middle.w(5), 0u);
    EXPECT_EQ(last.w(3), 500u);
    for (const unsigned word : {4u, 5u, 6u, 7u})
        EXPECT_EQ(last.w(word), first.w(word)) << word;
    // Sent at the first rate: its duration, not what the last descriptor held before.
    last.set(23, 1);
    EXPECT_EQ(qn3300GetTxDescAirtime(hal, last.d()), 120u);

    // CTS alone, then neither.
    qn3300Set11nRateScenario(hal, first.d(), last.d(), 0, 0, 0, series, 4, haltx::Cts);
    EXPECT_EQ(first.w(2) & 0x80400000u, 0x80000000u);
    qn3300Set11nRateScenario(hal, first.d(), last.d(), 0, 0, 0, series, 4, 0);
    EXPECT_EQ(first.w(2) & 0x80400000u, 0u);
}

TEST_F(TxDesc, StatusStaysUntouchedUntilTheHardwareIsDone)
{
    Desc a;
    a.status().sequence = 77;
    a.set(15, 0xffffffff);
    EXPECT_EQ(qn3300ProcTxDesc(hal, a.d()), uint32_t{HAL_EINPROGRESS});
    EXPECT_EQ(a.status().sequence, 77u);
}

TEST_F(TxDesc, StatusOfASentAggregate)
{
    Desc a;
    a.set(5, 0x44332211);
    a.set(14, 1u << 30 | 0x00f1f2f3);
    a.set(15, 0x1 | 2u << 4 | 3u << 8 | 1u << 12);
    a.set(16, 0xcafe0001);
    a.set(17, 0xffff0000);
    a.set(18, 0x0000ffff);
    a.set(19, 0xd5e1e2e3);
    a.set(20, 0x20);
    a.set(21, 0x21);
    a.set(23, 0x1 | 1234u << 1 | 2u << 21);
    ASSERT_EQ(qn3300ProcTxDesc(hal, a.d()), uint32_t{HAL_OK});
    const HalTxStatus& ts = a.status();
    EXPECT_EQ(ts.status, 0u);
    EXPECT_EQ(ts.sequence, 1234u);
    EXPECT_EQ(ts.timestamp, 0xcafe0001u);
    EXPECT_EQ(ts.finalIndex, 2u);
    EXPECT_EQ(ts.rate, 0x33u);
    EXPECT_EQ(ts.flags, haltx::BlockAckValid);
    EXPECT_EQ(ts.blockAckLow, 0xffff0000u);
    EXPECT_EQ(ts.blockAckHigh, 0x0000ffffu);
    EXPECT_EQ(ts.ackRssi, int8_t(0xd5));
    EXPECT_EQ(ts.ackRssiCtl[0], int8_t(0xf3));
    EXPECT_EQ(ts.ackRssiCtl[2], int8_t(0xf1));
    EXPECT_EQ(ts.ackRssiExt[1], int8_t(0xe2));
    EXPECT_EQ(ts.extra[0], 0xd5e1e2e3u);
    EXPECT_EQ(ts.extra[2], 0x21u);
    EXPECT_EQ(ts.shortRetries, 2u);
    EXPECT_EQ(ts.longRetries, 3u);
    EXPECT_EQ(ts.virtualCollisions, 1u);
    EXPECT_EQ(ts.antenna, 1u);
}

TEST_F(TxDesc, ErrorsAndUnderrunsThatRaiseTheTriggerLevel)
{
    struct Case {
        uint32_t w15;
        uint32_t w23;
        uint8_t status;
        uint8_t flags;
        uint32_t raises;
    };
    const Case cases[] = {
        {1u << 1, 0, haltx::ErrRetryLimit, 0, 0},
        {1u << 3, 0, haltx::ErrFiltered, 0, 0},
        {1u << 2, 0, haltx::ErrFifoUnderrun, 0, 1},
        {0, 1u << 17, haltx::ErrTxopExceeded, 0, 0},
        {1u << 19, 0, haltx::ErrTimerExpired, 0, 0},
        {1u << 18, 0, 0, haltx::DescConfigError, 0},
        {1u << 17 | 1u << 16, 0, 0, haltx::DataUnderrun | haltx::DelimiterUnderrun, 2},
        // Read even when the frame was acknowledged.
        {1u | 1u << 1 | 1u << 2, 0, haltx::ErrRetryLimit | haltx::ErrFifoUnderrun, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.w15 << " " << c.w23);
        qn3300(hal)->txTrigLevel = 8;
        regs.set(0x0030, 8u << 4);
        Desc a;
        a.set(15, c.w15);
        a.set(23, 1 | c.w23);
        ASSERT_EQ(qn3300ProcTxDesc(hal, a.d()), uint32_t{HAL_OK});
        EXPECT_EQ(a.status().status, c.status);
        EXPECT_EQ(a.status().flags, c.flags);
        EXPECT_EQ(regs.peek(0x0030) >> 4, 8u + c.raises);
    }
}

TEST_F(TxDesc, AirtimeCountsTheFullTriesOfTheSeriesBeforeTheFinalOne)
{
    struct Case {
        uint32_t finalIndex;
        uint32_t airtime;
    };
    // Tries 3, 2, 1, 4; durations 200, 100, 50, 400.
    for (const Case c : {Case{0, 200}, Case{1, 700}, Case{2, 850}, Case{3, 1250}}) {
        Desc a;
        a.set(4, 3u << 16 | 2u << 20 | 1u << 24 | 4u << 28);
        a.set(6, 200u | 0x8000u | 100u << 16);
        a.set(7, 50u | 400u << 16 | 0x80000000u);
        a.set(23, c.finalIndex << 21);
        EXPECT_EQ(qn3300GetTxDescAirtime(hal, a.d()), c.airtime) << c.finalIndex;
    }
}

TEST_F(TxDesc, AggregateMarksAndFlagWords)
{
    Desc a;
    qn3300Set11nAggrFirst(hal, a.d(), 0x1234);
    EXPECT_EQ(a.w(3), 0x60000000u);
    EXPECT_EQ(a.w(8), 0x1234u);
    qn3300Set11nAggrMiddle(hal, a.d(), 300);
    EXPECT_EQ(a.w(8), 0x1234u | 44u << 18);
    qn3300Set11nAggrLast(hal, a.d());
    EXPECT_EQ(a.w(3), 0x40000000u);
    EXPECT_EQ(a.w(8), 0x1234u);
    qn3300Clr11nAggr(hal, a.d());
    EXPECT_EQ(a.w(3), 0u);

    qn3300Set11nBurstDuration(hal, a.d(), 0x18000);
    EXPECT_EQ(a.w(4), 0x0000u);
    qn3300Set11nBurstDuration(hal, a.d(), 0x1234);
    EXPECT_EQ(a.w(4), 0x1234u);
    qn3300SetTxDescFlag12(hal, a.d(), 1);
    EXPECT_EQ(a.w(2), 0x1000u);
    qn3300SetTxDescFlag12(hal, a.d(), 0);
    EXPECT_EQ(a.w(2), 0u);

    a.set(3, 0x60000000);
    qn3300TxDescFlagsA(hal, a.d());
    EXPECT_EQ(a.w(3), 0xe1000000u);
    qn3300TxDescFlagsB(hal, a.d());
    EXPECT_EQ(a.w(3), 0x41000000u);
    qn3300TxDescFlagsC(hal, a.d());
    EXPECT_EQ(a.w(3), 0x40000000u);
    EXPECT_EQ(a.w(2), 0x20000000u);
    qn3300TxDescFlagsD(hal, a.d());
    EXPECT_EQ(a.w(3), 0x41000000u);
    EXPECT_EQ(a.w(2), 0u);
    qn3300IntrReqTxDesc(hal, a.d());
    EXPECT_EQ(a.w(2), 0x20000000u);
}

TEST_F(TxDesc, OlderStyleSetupAndRetrySeries)
{
    EXPECT_EQ(qn3300SetupXTxDesc(hal, nullptr, 0, 0, 0, 0, 0, 0), 1u);

    Desc a;
    a.set(23, 0x3);
    // A protection rate whose low bits are 1 is refused.
    EXPECT_EQ(qn3300SetupTxDesc(hal, a.d(), 100, 24, 0, 30, 0x0b, 2, halTxKeyIndexNone, 0, haltx::Rts, 0x01, 90, 0,
                                0, 0),
              0u);
    EXPECT_EQ(a.w(23), 0x2u);
    EXPECT_EQ(a.w(2) & (1u << 22), 0u);

    ASSERT_EQ(qn3300SetupTxDesc(hal, a.d(), 100, 24, 2, 30, 0x0b, 2, 5, 0, haltx::Cts | haltx::ClearDestMask, 0x1b,
                                90, 0, 0, 0),
              1u);
    EXPECT_EQ(a.w(2), 100u | 30u << 16 | 1u << 24 | 1u << 30 | 1u << 31);
    EXPECT_EQ(a.w(3), 2u << 20 | 5u << 13);
    EXPECT_EQ(a.w(4), 90u | 2u << 16);
    EXPECT_EQ(a.w(5), 0x0bu);
    EXPECT_EQ(a.w(9), 0x21084u | 0x1bu << 20);

    EXPECT_EQ(qn3300SetupXTxDesc(hal, a.d(), 0x0a, 3, 0x09, 0, 0x08, 1), 1u);
    EXPECT_EQ(a.w(4), 90u | 0x8000u | 2u << 16 | 3u << 20 | 1u << 28);
    EXPECT_EQ(a.w(5), 0x0bu | 0x0au << 8 | 0x08u << 24);
}

TEST_F(TxDesc, ABurstFoldsProtectionIntoTheFrameBefore)
{
    Desc d, previous, prot, gating;
    d.set(2, 1u << 22);
    d.set(4, 300 | 5u << 16);
    prot.set(4, 1000 | 1u << 16);
    previous.set(2, 0x20800000 | 77);
    EXPECT_EQ(qn3300UpdateTxDescForBurst(hal, d.d(), previous.d(), prot.d(), gating.d(), 0, 0), 0u);
    EXPECT_EQ(d.w(2), 1u << 22);

    EXPECT_EQ(qn3300UpdateTxDescForBurst(hal, d.d(), previous.d(), prot.d(), gating.d(), 1300, 0), 1u);
    EXPECT_EQ(prot.w(4), 1300u | 1u << 16);
    EXPECT_EQ(d.w(2), 0x20800000u);
    EXPECT_EQ(d.w(4), 5u << 16);
    EXPECT_EQ(previous.w(2), 77u);

    // Once the gating frame is done, or past the limit, nothing folds.
    Desc e, f;
    e.set(2, 1u << 31);
    e.set(4, 300);
    gating.set(23, 1);
    EXPECT_EQ(qn3300UpdateTxDescForBurst(hal, e.d(), f.d(), prot.d(), gating.d(), 5000, 0), 0u);
    gating.set(23, 0);
    EXPECT_EQ(qn3300UpdateTxDescForBurst(hal, e.d(), f.d(), prot.d(), gating.d(), 1500, 0), 0u);
    EXPECT_EQ(e.w(2), 0xa0800000u);
    EXPECT_EQ(e.w(4), 300u);
    EXPECT_EQ(prot.w(4), 1300u | 1u << 16);
}

} // namespace
} // namespace zel::test
