#include <gtest/gtest.h>

#include "common/lmac/device/rate/rate_ctrl.h"
#include "common/lmac/device/tx/aggr.h"
#include "tests/common/lmac/device/tx/tx_rig.h"

namespace zel {
namespace {

constexpr uint32_t tid0 = 0;
constexpr uint8_t qosData = 0x88;
constexpr uint16_t declined = 37;

// A node whose traffic identifiers are set up on the rig's data queue, with
// aggregation on; the target is not involved.
class Aggr : public TxTest {
protected:
    void SetUp() override
    {
        TxTest::SetUp();
        HalMethodTable& m = hal().state.methods;
        m.set11nAggrFirst = qn3300Set11nAggrFirst;
        m.set11nAggrMiddle = qn3300Set11nAggrMiddle;
        m.set11nAggrLast = qn3300Set11nAggrLast;
        m.clr11nAggr = qn3300Clr11nAggr;
        device().flags.set(DevFlag::TxAggregation);
        device().config.aggrSubframes = 16;
        device().config.aggrLimit = 65535;
        ZelTxNodeAggr& a = node.txAggr;
        for (zel_tx_ac& ac : a.acs) {
            ac = {};
            ac.tidLast = &ac.tidFirst;
            ac.hwq = dataQueue;
        }
        for (uint32_t i = 0; i < txTidCount; ++i) {
            zel_tx_tid& t = a.tids[i];
            t = {};
            t.tid = i;
            t.node = &node;
            t.ac = &a.acs[zel_tx_tid_to_ac(i)];
            t.windowSize = txWindowDefault;
            t.addbaStatus = addbaStatusNone;
            zel_buf_list_init(t.frames);
        }
    }

    void TearDown() override
    {
        // Frames still out are flushed without ending sessions at the target.
        node.flags.set(DevNodeFlag::CleanedUp);
        {
            const SpinLockGuard locked{queue().lock};
            zel_hwq_empty_tids(&device(), &queue());
        }
        TxTest::TearDown();
    }

    zel_tx_tid& tid() { return node.txAggr.tids[tid0]; }
    void sendData() { send(frame(1, 64, qosData), control(txflag::Data | txflag::Qos | txflag::AmpduAllowed)); }
    uint32_t onHardware()
    {
        uint32_t n = 0;
        for (zel_buf* b = queue().frames.first; b != nullptr; b = b->next)
            if (b->lastBuf != nullptr && (b->txStatusBits & txbufstatus::Holding) == 0)
                ++n;
        return n;
    }
    uint32_t onTid()
    {
        uint32_t n = 0;
        for (zel_buf* b = tid().frames.first; b != nullptr; b = b->next)
            ++n;
        return n;
    }
};

TEST_F(Aggr, FramesInsideTheWindowLeaveAtOnceAndOthersWaitAcrossTheWrap)
{
    tid().sessionFlags = txsession::Active;
    tid().windowStart = 4090;
    tid().nextSeq = 20;   // distance 26
    ASSERT_TRUE(device().flags2.none(DevFlag2::RateCtrlHint));
    sendData();
    ASSERT_EQ(onHardware(), 1u);
    // Its rate was found with the mark that lets rate control log the find.
    EXPECT_TRUE(device().flags2.any(DevFlag2::RateCtrlHint));
    zel_buf* sent = queue().frames.first;
    EXPECT_EQ(sent->tx.sequence, 20u);
    EXPECT_NE(sent->tx.flags & txbuf::InWindow, 0u);
    EXPECT_EQ(tid().window[26], sent);
    EXPECT_EQ(tid().tail, 27u);

    tid().nextSeq = 60;   // distance 66
    sendData();
    EXPECT_EQ(onHardware(), 1u);
    EXPECT_EQ(onTid(), 1u);
    EXPECT_EQ(tid().scheduled, 1u);
    EXPECT_EQ(tid().nextSeq, 61u);
}

TEST_F(Aggr, CompletionsReleaseTheWindowAndTheSchedulerSendsWhatWaited)
{
    tid().sessionFlags = txsession::Active;
    for (int i = 0; i < 3; ++i)
        sendData();
    // Two frames fill the hardware queue; the third waits on its identifier.
    ASSERT_EQ(onHardware(), 2u);
    ASSERT_EQ(onTid(), 1u);

    finish(pendingFirst());
    zel_tx_processq(&device(), &queue());
    EXPECT_EQ(tid().windowStart, 1u);
    EXPECT_EQ(onTid(), 0u);
    EXPECT_EQ(onHardware(), 2u);

    for (int i = 0; i < 2; ++i) {
        finish(pendingFirst());
        zel_tx_processq(&device(), &queue());
    }
    EXPECT_EQ(tid().windowStart, 3u);
    EXPECT_EQ(tid().head, tid().tail);
    EXPECT_EQ(record.completions.size(), 3u);
}

TEST_F(Aggr, WindowStartWaitsForTheOldestOutstandingSubframe)
{
    tid().sessionFlags = txsession::Active;
    sendData();
    sendData();
    ASSERT_EQ(tid().tail, 2u);
    const SpinLockGuard locked{queue().lock};
    zel_tx_window_release(&device(), &node, tid0, 1);
    EXPECT_EQ(tid().windowStart, 0u);   // 0 is still out
    zel_tx_window_release(&device(), &node, tid0, 0);
    EXPECT_EQ(tid().windowStart, 2u);
    EXPECT_EQ(tid().head, 2u);
    // A sequence number far outside the window leaves it alone.
    zel_tx_window_release(&device(), &node, tid0, 2000);
    EXPECT_EQ(tid().windowStart, 2u);
}

TEST_F(Aggr, ARefusedRequestFlushesTheWaitingFramesUnaggregatedOnce)
{
    tid().addbaPending = 1;
    tid().paused = 1;
    for (int i = 0; i < 3; ++i)
        sendData();
    ASSERT_EQ(onHardware(), 0u);
    ASSERT_EQ(onTid(), 3u);

    const uint8_t params[2] = {static_cast<uint8_t>(tid0 << 2 | 2), 0x10};
    zel_addba_resp_rx_handle(&device(), &node, declined, params, 0);
    EXPECT_EQ(onHardware(), 3u);
    EXPECT_EQ(onTid(), 0u);
    EXPECT_EQ(tid().paused, 0u);
    EXPECT_EQ(tid().windowStart, 3u);
    EXPECT_EQ(queue().frames.first->tx.flags & txbuf::InWindow, 0u);
    EXPECT_FALSE(zel_tx_tid_owns_frames(&device(), &node, tid0));
    EXPECT_EQ(zel_tx_tid_start_seq(&device(), &node, tid0), declined);

    // A second answer (the time-out already won) resumes nothing.
    tid().paused = 1;
    zel_addba_resp_rx_handle(&device(), &node, declined, params, 0);
    EXPECT_EQ(tid().paused, 1u);
}

TEST_F(Aggr, OnlyAnAcceptedPendingRequestWithABufferStartsASession)
{
    struct Case {
        const char* what;
        uint32_t pending;
        uint16_t status, buffer;
        bool active;
        uint16_t window, addbaStatus;
    } cases[] = {
        {"accepted with 32", 1, 0, 32, true, 32, 0},
        {"accepted with more than the window", 1, 0, 1023, true, txWindowDefault, 0},
        {"accepted with no buffer", 1, 0, 0, false, txWindowDefault, declined},
        {"accepted, never asked for", 0, 0, 32, false, txWindowDefault, addbaStatusNone},
        {"declined, never asked for", 0, declined, 32, false, txWindowDefault, addbaStatusNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zel_tx_tid& t = node.txAggr.tids[3];
        t.sessionFlags = 0;
        t.windowSize = txWindowDefault;
        t.addbaStatus = addbaStatusNone;
        t.addbaPending = c.pending;
        t.paused = c.pending;
        const uint16_t params = static_cast<uint16_t>(2 | 3 << 2 | c.buffer << 6);
        const uint8_t bytes[2] = {static_cast<uint8_t>(params), static_cast<uint8_t>(params >> 8)};
        zel_addba_resp_rx_handle(&device(), &node, c.status, bytes, 0);
        EXPECT_EQ((t.sessionFlags & txsession::Active) != 0, c.active);
        EXPECT_EQ(t.windowSize, c.window);
        EXPECT_EQ(t.addbaStatus, c.addbaStatus);
        EXPECT_EQ(t.addbaPending, 0u);
        EXPECT_EQ(t.paused, 0u);
    }
}

TEST_F(Aggr, RequestsAreCountedAndRefusedWhileASessionIsBusy)
{
    for (uint32_t i = 0; i < addbaAttemptsMax; ++i)
        EXPECT_EQ(zel_tx_aggr_may_start(&device(), &node, tid0), 1u);
    EXPECT_EQ(zel_tx_aggr_may_start(&device(), &node, tid0), 0u);

    struct Case {
        uint32_t pending, teardown, flags;
    };
    constexpr Case busy[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, txsession::Active}};
    for (const Case& c : busy) {
        zel_tx_tid& t = node.txAggr.tids[1];
        t.addbaAttempts = 0;
        t.addbaPending = c.pending;
        t.teardownPending = c.teardown;
        t.sessionFlags = c.flags;
        EXPECT_EQ(zel_tx_aggr_may_start(&device(), &node, 1), 0u);
        EXPECT_EQ(t.addbaAttempts, 0u);
    }
    device().flags.clear(DevFlag::TxAggregation);
    EXPECT_EQ(zel_tx_aggr_may_start(&device(), &node, 2), 0u);
}

TEST_F(Aggr, TheRequestCarriesTheWindowStartAndHoldsTheIdentifier)
{
    tid().windowStart = 0x123;
    uint8_t params[2] = {}, timeout[2] = {0xff, 0xff}, start[2] = {};
    zel_addba_req_build(&device(), &node, 5, params, timeout, start, 32);
    zel_tx_tid& t = node.txAggr.tids[5];
    t.windowStart = 0;
    EXPECT_EQ(params[0] | params[1] << 8, 2 | 5 << 2 | 32 << 6);
    EXPECT_EQ(timeout[0] | timeout[1] << 8, 0);
    EXPECT_EQ(t.addbaPending, 1u);
    EXPECT_EQ(t.paused, 1u);
    EXPECT_TRUE(zel_tx_tid_owns_frames(&device(), &node, 5));
    zel_tx_addba_params_set(&device(), &node, 8191, 4);
    EXPECT_EQ(node.txAggr.maxAmpduLength, 8191u);
    EXPECT_EQ(node.txAggr.mpduSpacing, 4u);
    zel_timer_stop(t.addbaTimer, false);
}

TEST_F(Aggr, StoppingWithSubframesOutLeavesTheIdentifierHeldUntilTheyComplete)
{
    tid().sessionFlags = txsession::Active;
    sendData();
    sendData();
    zel_tx_aggr_stop(&device(), &node, tid0);
    EXPECT_TRUE(zel_tx_tid_teardown_pending(&device(), &node, tid0));
    EXPECT_EQ(tid().paused, 1u);
    EXPECT_EQ(zel_tx_aggr_may_start(&device(), &node, tid0), 0u);
    // A second stop changes nothing.
    zel_tx_aggr_stop(&device(), &node, tid0);
    EXPECT_EQ(tid().paused, 1u);
}

TEST_F(Aggr, ABlockAckRequestThatCannotBeSentResumesAtOnce)
{
    struct Case {
        int result;
        uint32_t paused;
    };
    for (const Case c : {Case{0, 1}, Case{-1, 0}}) {
        static int result;
        result = c.result;
        upcalls.sendBar = [](SIB*, uint32_t, uint16_t) { return result; };
        tid().paused = 0;
        zel_tx_tid_hold(&device(), &node, tid0);
        EXPECT_EQ(tid().paused, c.paused) << c.result;
    }
}

} // namespace
} // namespace zel

namespace zel {
namespace {

TEST_F(Aggr, PadDelimitersCoverShortFramesEncryptionAndTheStartSpacing)
{
    struct Case {
        uint16_t length;
        uint32_t keyType;
        uint16_t spacing;
        uint8_t seriesFlags;
        uint32_t delimiters;
    };
    // Rate row 2 is MCS 7: 540 data bits a symbol at 40 MHz.
    constexpr Case cases[] = {
        {100, 0, 0, 0, 38},
        {100, 2, 0, 0, 48},
        {300, 0, 0, 0, 0},
        {300, 0, 32, rcseries::Width40, 60},    // 8 symbols: 540 bytes
        {300, 0, 16, rcseries::Width40, 0},     // 4 symbols: 270 bytes, already longer
        {100, 0, 32, rcseries::Width40, 110},   // the spacing asks for more than the short-frame rule
    };
    zel_buf first{};
    first.tx.series[0] = {.rateIndex = 2, .tries = 1, .flags = 0, .spare = 0, .maxAggrLength = 0};
    for (const Case& c : cases) {
        zel_buf sub{};
        sub.tx.frameLength = c.length;
        sub.tx.keyType = c.keyType;
        first.tx.series[0].flags = c.seriesFlags;
        node.txAggr.mpduSpacing = c.spacing;
        EXPECT_EQ(zel_tx_aggr_delimiters(&device(), &node, &first, &sub), c.delimiters)
            << c.length << " " << c.spacing;
    }
}

} // namespace
} // namespace zel
