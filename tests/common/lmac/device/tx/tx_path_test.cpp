#include <gtest/gtest.h>

#include "tests/common/lmac/device/tx/tx_rig.h"

namespace zel {
namespace {

using TxPath = TxTest;

TEST_F(TxPath, SegmentsBecomeChainedDescriptorsOnTheQueueAndComeBackAtCompletion)
{
    const uint32_t pool = freeBuffers();
    NBUF_DESC* f = frame(5);
    send(f, control());

    ASSERT_EQ(queue().depth, 1u);
    zel_buf* first = queue().frames.first;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(record.firstDescSetups, 1u);
    EXPECT_EQ(record.txDp, (std::vector<std::pair<uint32_t, uint32_t>>{{dataQueue, uint32_t(first->descAddress)}}));
    EXPECT_EQ(record.dmaStarts, std::vector<uint32_t>{dataQueue});
    uint32_t chained = 1;
    for (zel_buf* b = first; b != first->lastBuf; b = b->next, ++chained)
        EXPECT_EQ(halTxWords(b->desc).word[0], uint32_t(b->next->descAddress));
    EXPECT_EQ(chained, 5u);
    EXPECT_EQ(halTxWords(first->lastBuf->desc).word[0], 0u);
    EXPECT_EQ(queue().link, reinterpret_cast<uint32_t*>(first->lastBuf->desc));
    EXPECT_EQ(freeBuffers(), pool - 5);

    // Management frames take the management rate with four tries.
    ASSERT_EQ(record.scenarios.size(), 1u);
    EXPECT_EQ(record.scenarios[0][0].tries, 4u);
    EXPECT_EQ(record.scenarios[0][0].rate, 0x1bu);

    finish(first);
    zel_tx_done_service(&device());
    ASSERT_EQ(record.completions.size(), 1u);
    EXPECT_EQ(record.completions[0].first, f);
    EXPECT_EQ(record.completions[0].second.flags, 0u);
    // The last descriptor stays behind while the hardware's link still points at it.
    EXPECT_EQ(freeBuffers(), pool - 1);
    EXPECT_EQ(queue().depth, 0u);

    zel_tx_flush(&device());
    EXPECT_EQ(freeBuffers(), pool);
    EXPECT_EQ(queue().link, nullptr);
    EXPECT_EQ(record.completions.size(), 1u);
}

TEST_F(TxPath, CompletionStatusReachesTheUpcallsAndTheCounters)
{
    struct Case {
        uint32_t errors;
        uint8_t flags, status;
        size_t rssiReports;
    };
    const Case cases[] = {
        {0, 0, 0, 1},
        {statusRetryLimit | (7u << longRetryShift), txdone::NotDelivered | txdone::RetriesExhausted, 7, 0},
        {statusFiltered, txdone::NotDelivered, 0, 0},
    };
    for (const Case& c : cases) {
        record.completions.clear();
        record.rssi.clear();
        send(frame(1), control(txflag::Data | txflag::NoRateControl));
        finish(pendingFirst(), c.errors);
        zel_tx_done_service(&device());
        ASSERT_EQ(record.completions.size(), 1u) << c.errors;
        EXPECT_EQ(record.completions[0].second.flags, c.flags) << c.errors;
        EXPECT_EQ(record.completions[0].second.status, c.status) << c.errors;
        EXPECT_EQ(record.rssi.size(), c.rssiReports) << c.errors;
    }
    const ZelTxStats& stats = device().stats.tx;
    EXPECT_EQ(stats.retryLimit, 1u);
    EXPECT_EQ(stats.filtered, 1u);
    EXPECT_EQ(stats.bytes, 64u);

    // On a chip with chain values the report carries them, and a data frame its
    // rate's 802.11 rate from the rate map.
    device().flags2.set(DevFlag2::Aggregation);
    for (unsigned code = 0; code < 256; ++code)
        device().radio.rateMap[code].hwRate = static_cast<uint8_t>(code ^ 0x55);
    record.rssi.clear();
    send(frame(1), control(txflag::Data | txflag::NoRateControl));
    finish(pendingFirst());
    zel_tx_done_service(&device());
    ASSERT_EQ(record.rssi.size(), 1u);
    EXPECT_EQ(record.rssi[0].chainsValid, 1u);
    EXPECT_EQ(record.rssi[0].rateIndex, record.rssi[0].rateCode ^ 0x55);
}

TEST_F(TxPath, AFrameStillInProgressHoldsBackEveryFrameBehindIt)
{
    send(frame(1), control());
    zel_buf* firstFrame = queue().frames.first;
    send(frame(2), control());
    zel_buf* second = firstFrame->next;
    finish(second);
    zel_tx_done_service(&device());
    EXPECT_TRUE(record.completions.empty());
    EXPECT_EQ(queue().depth, 2u);
    EXPECT_EQ(queue().frames.first, firstFrame);
    // The second frame went on behind the first: through its link word, not the pointer.
    EXPECT_EQ(record.txDp.size(), 1u);
    EXPECT_EQ(halTxWords(firstFrame->desc).word[0], uint32_t(second->descAddress));

    finish(firstFrame);
    zel_tx_done_service(&device());
    EXPECT_EQ(record.completions.size(), 2u);
}

TEST_F(TxPath, StoppingReportsEveryQueuedFrameAsNotDelivered)
{
    const uint32_t pool = freeBuffers();
    send(frame(3), control());
    send(frame(1), control());
    zel_beaconq_stop_all(&device(), 0);
    EXPECT_EQ(record.dmaStops, std::vector<uint32_t>{});   // an invalid device leaves the chip alone
    ASSERT_EQ(record.completions.size(), 2u);
    for (const auto& done : record.completions)
        EXPECT_EQ(done.second.flags, txdone::NotDelivered);
    EXPECT_EQ(queue().depth, 0u);
    EXPECT_EQ(queue().link, nullptr);
    EXPECT_EQ(freeBuffers(), pool);
}

TEST_F(TxPath, AFrameLongerThanThePoolCompletesAtOnceAndGivesEveryBufferBack)
{
    const uint32_t pool = freeBuffers();
    send(frame(pool + 1, 16), control());
    ASSERT_EQ(record.completions.size(), 1u);
    EXPECT_EQ(record.completions[0].second.flags, txdone::NotDelivered);
    EXPECT_EQ(freeBuffers(), pool);
    EXPECT_EQ(device().stats.tx.noBuffer, 1u);
    EXPECT_EQ(device().stats.tx.noBufferPerQueue[dataQueue], 1u);
    EXPECT_EQ(queue().depth, 0u);
}

TEST_F(TxPath, GroupFramesJoinAnInterfaceQueueThatHoldsFramesAndMarkMoreData)
{
    NBUF_DESC* a = frame(1, 64, 0x08);
    NBUF_DESC* b = frame(1, 64, 0x08);
    NBUF_DESC* c = frame(1, 64, 0x08);
    send(a, control(txflag::Group | txflag::Data | txflag::McastQueue));
    send(b, control(txflag::Group | txflag::Data | txflag::McastQueue));
    send(c, control(txflag::Group | txflag::Data));   // no buffering asked, but the queue holds frames
    EXPECT_EQ(vap.txq.depth, 3u);
    EXPECT_EQ(queue().depth, 0u);
    EXPECT_TRUE(record.txDp.empty());
    EXPECT_EQ(a->data[1] & 0x20, 0x20);
    EXPECT_EQ(b->data[1] & 0x20, 0x20);
    EXPECT_EQ(c->data[1] & 0x20, 0);
    zel_hwq_empty(&device(), &vap.txq);
    EXPECT_EQ(record.completions.size(), 3u);
}

TEST_F(TxPath, AnAcknowledgedFragmentStaysOnOneRateWithThirteenTries)
{
    NBUF_DESC* f = frame(1, 64, 0x08);
    f->data[1] = 0x04;   // More Fragments
    zel_tx_control c = control(txflag::Data | txflag::NoRateControl | txflag::Fragment);
    c.nextFragmentLength = 64;
    c.series[1] = {.rateIndex = 1, .tries = 2, .flags = 0, .spare = 0, .maxAggrLength = 0};
    zel_tx_ctl_fill(&device(), f, &c);
    EXPECT_EQ(c.series[0].tries, 13u);
    for (unsigned i = 1; i < 4; ++i)
        EXPECT_EQ(c.series[i].tries, 0u) << i;
    // Two acknowledgements and the next fragment at 1 Mb/s long preamble.
    const uint16_t duration = uint16_t(f->data[2] | f->data[3] << 8);
    EXPECT_EQ(duration, 2 * 304 + halFrameAirtime(device().hal, &rates, 64, 0, false));
    EXPECT_NE(c.descFlags & txdesc::CompletionInterrupt, 0u);
}

TEST_F(TxPath, ProtectionTakesOneRateWithoutHtAndMarksEverySeriesWithIt)
{
    device().queues.protectionMode = txprot::RtsCts;
    auto protectedFrame = [&] {
        zel_tx_control c = control(txflag::Data | txflag::NoRateControl);
        c.fixedRate = 0;
        device().tx.mgmtRateIndex = 1;   // OFDM
        zel_tx_ctl_fill(&device(), frame(1, 64, 0x08), &c);
        c.series[1] = {.rateIndex = 1, .tries = 2, .flags = 0, .spare = 0, .maxAggrLength = 0};
        OslNbufFragment one[1] = {{.busAddress = 0x1000, .length = 64}};
        ASSERT_EQ(zel_tx_frame_dispatch(frames.back().segments.data(), one, 1, &c), NDIS_STATUS_SUCCESS);
    };
    protectedFrame();
    ASSERT_EQ(record.scenarios.size(), 1u);
    EXPECT_EQ(record.scenarioFlags[0], txdesc::Rts);
    EXPECT_NE(record.scenarios[0][0].flags & haltx::SeriesRtsCts, 0u);
    EXPECT_EQ(record.scenarios[0][1].tries, 0u);
    EXPECT_EQ(device().stats.tx.protectedByMode, 1u);

    device().flags2.set(DevFlag2::Aggregation);
    protectedFrame();
    ASSERT_EQ(record.scenarios.size(), 2u);
    EXPECT_EQ(record.scenarios[1][1].tries, 2u);
    EXPECT_NE(record.scenarios[1][0].flags & haltx::SeriesRtsCts, 0u);
    EXPECT_NE(record.scenarios[1][1].flags & haltx::SeriesRtsCts, 0u);
}

TEST_F(TxPath, HtAirTimeCountsSymbolsOfTheMcs)
{
    zel_buf b{};
    b.tx.frameLength = 1500;
    // MCS 7 at 20 MHz, long guard interval: ceiling(12,022 / 260) = 47 symbols.
    EXPECT_EQ(zel_tx_airtime_calc(&b, &device(), 2, 0, 0, 0), 47u * 4 + 36);
    // Short guard interval: 47 symbols of 3.6 us.
    EXPECT_EQ(zel_tx_airtime_calc(&b, &device(), 2, 0, 1, 0), (47u * 18 + 4) / 5 + 36);
    EXPECT_EQ(zel_tx_ht_bits_per_symbol(15, true), 1080u);
}

TEST_F(TxPath, TheBlockAckBitmapLeavesTheUnacknowledgedSubframes)
{
    std::array<zel_buf, 8> subframes{};
    for (uint16_t i = 0; i < 8; ++i) {
        subframes[i].node = &node;
        subframes[i].tx.sequence = uint16_t(4090 + i) % 4096;   // across the wrap
        subframes[i].nextSubframe = i + 1 < 8 ? &subframes[i + 1] : nullptr;
    }
    alignas(8) std::array<uint8_t, zelDescSize> desc{};
    subframes[7].desc = reinterpret_cast<HalDesc*>(desc.data());
    subframes[0].lastBuf = &subframes[7];
    subframes[0].tx.flags = txbuf::Aggregate | txbuf::InWindow;
    HalTxStatus& ts = halTxStatusOf(subframes[7].desc);
    ts.sequence = 4090;
    ts.blockAckLow = 0xF5;   // 0, 2, 4, 5, 6, 7
    EXPECT_EQ(zel_tx_aggr_unacked_count(&subframes[0], true), 2u);
    EXPECT_EQ(zel_tx_aggr_unacked_count(&subframes[0], false), 8u);
    ts.flags = 0x40;   // flushed
    EXPECT_EQ(zel_tx_aggr_unacked_count(&subframes[0], false), 0u);
}

} // namespace
} // namespace zel
