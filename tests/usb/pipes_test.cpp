// The four pipes and their recovery against the simulated adapter: what reaches
// the target, what comes back up to HTC, and in which order.

#include <gtest/gtest.h>

#include <vector>

#include "tests/usb/usb_rig.h"

namespace zel {
namespace {

using test::UsbBench;
using zelsim::Pipe;

constexpr uint8_t dataEndpoint = 2;
constexpr int64_t secondTicks = 1000 * zelsim::ticksPerMs;

class Pipes : public UsbBench {
protected:
    void SetUp() override
    {
        UsbBench::SetUp();
        startPipes();
    }

    bool waitFor(const std::function<bool()>& done) { return zelsim::runUntil(done, 5 * secondTicks); }
};

TEST_F(Pipes, DataOutPacksUpToTheLimitAndTheCompletionPacksTheRest)
{
    std::vector<std::vector<uint8_t>> frames;
    std::vector<NBUF_DESC> buffers(25);
    for (size_t i = 0; i < 25; ++i)
        frames.push_back(htcFrame(dataEndpoint, 40 + i, static_cast<uint8_t>(i)));
    onNdis([&] {
        for (size_t i = 0; i < frames.size(); ++i)
            ASSERT_EQ(usbTxQueuePut(*adapter, frames[i].data(), static_cast<uint16_t>(frames[i].size()), &buffers[i]), 0);
        EXPECT_EQ(usbTxPack(*adapter), 0);
    });
    ASSERT_TRUE(waitFor([&] { return target->frames(Pipe::DataOut).size() == 25; }))
        << target->frames(Pipe::DataOut).size() << " frames, " << target->transfers(Pipe::DataOut).size()
        << " transfers; " << (target->problems().empty() ? "" : target->problems()[0]);

    const auto& transfers = target->transfers(Pipe::DataOut);
    ASSERT_EQ(transfers.size(), 2u);
    const auto& got = target->frames(Pipe::DataOut);
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i].payload, std::vector<uint8_t>(frames[i].begin() + 8, frames[i].end())) << i;
    // Every buffer went back to HTC, in order.
    ASSERT_EQ(recorder.sent.size(), 25u);
    for (size_t i = 0; i < 25; ++i)
        EXPECT_EQ(recorder.sent[i], &buffers[i]);
    // The first transfer holds the default limit of 19 records.
    size_t firstRecords = 0;
    for (size_t i = 0; i < 19; ++i)
        firstRecords += 4 + frames[i].size();
    EXPECT_GE(transfers[0].size(), firstRecords);
    EXPECT_LT(transfers[0].size(), firstRecords + 19 * 3 + 1);
}

TEST_F(Pipes, FramesSentFromInsideTheSentCallbackFollowTheFramesBeforeThem)
{
    // HTC answers each buffer handed back by sending its next frame at once; that
    // transfer must not overtake the one carrying the frames before it.
    std::vector<std::vector<uint8_t>> first, second;
    std::vector<NBUF_DESC> buffers(3);
    for (uint8_t i = 0; i < 3; ++i) {
        first.push_back(htcFrame(dataEndpoint, 30, i));
        second.push_back(htcFrame(dataEndpoint, 30, static_cast<uint8_t>(0x80 + i)));
    }
    size_t next = 0;
    recorder.onSent = [&](NBUF_DESC*) {
        if (next < second.size()) {
            auto& f = second[next++];
            usbHifSendData(*os, f.data(), static_cast<uint16_t>(f.size()), nullptr);
        }
    };
    onNdis([&] {
        for (uint8_t i = 0; i < 3; ++i)
            usbTxQueuePut(*adapter, first[i].data(), static_cast<uint16_t>(first[i].size()), &buffers[i]);
        usbTxPack(*adapter);
    });
    ASSERT_TRUE(waitFor([&] { return target->frames(Pipe::DataOut).size() == 6; }));
    const auto& got = target->frames(Pipe::DataOut);
    for (size_t i = 0; i < 6; ++i) {
        const auto& want = i < 3 ? first[i] : second[i - 3];
        EXPECT_EQ(got[i].payload, std::vector<uint8_t>(want.begin() + 8, want.end())) << i;
    }
}

TEST_F(Pipes, DataOutSendsASingleFrameUnpaddedAndRefusesOneThatCanNeverFit)
{
    const auto frame = htcFrame(dataEndpoint, 92, 1);  // 100 bytes
    std::vector<uint8_t> huge(txStreamMaxFrame + 1);
    onNdis([&] {
        EXPECT_EQ(usbHifSendData(*os, huge.data(), static_cast<uint16_t>(huge.size()), nullptr), -1);
        EXPECT_EQ(usbHifSendData(*os, const_cast<uint8_t*>(frame.data()), 100, nullptr), 0);
    });
    ASSERT_TRUE(waitFor([&] { return !target->transfers(Pipe::DataOut).empty(); }));
    EXPECT_EQ(target->transfers(Pipe::DataOut)[0].size(), 104u);
    EXPECT_EQ(os->usb.tx.refused, 1u);
}

TEST_F(Pipes, DataInHandsFramesUpInStreamOrder)
{
    // Records run on from one full transfer into the next, more than ten to a
    // transfer; several receive transfers are posted at once.
    target->setDataInPacking(zelsim::DataInPacking::Stream);
    std::vector<std::vector<uint8_t>> sent;
    for (int i = 0; i < 60; ++i) {
        std::vector<uint8_t> body(i % 3 == 0 ? 1500 : 90 + i, static_cast<uint8_t>(i));
        body[0] = static_cast<uint8_t>(i);
        sent.push_back(body);
        target->sendDataFrame(dataEndpoint, body);
    }
    onNdis([&] { usbRxStart(*adapter); });
    ASSERT_TRUE(waitFor([&] { return recorder.dataIn.size() == sent.size(); }));
    for (size_t i = 0; i < sent.size(); ++i) {
        ASSERT_GE(recorder.dataIn[i].size(), 8u);
        EXPECT_EQ(std::vector<uint8_t>(recorder.dataIn[i].begin() + 8, recorder.dataIn[i].end()), sent[i]) << i;
    }
    EXPECT_EQ(os->usb.rx.parser.counters().badTag, 0u);
    EXPECT_EQ(os->usb.rx.parser.counters().noBuffer, 0u);
}

TEST_F(Pipes, MessageInDeliversWholeMessagesAndKeepsTheWatchdogReport)
{
    std::vector<uint8_t> full(usbIntrMessageSize);
    for (size_t i = 0; i < full.size(); ++i)
        full[i] = static_cast<uint8_t>(i + 1);
    const std::vector<uint8_t> watchdog = {0x00, 0xC6, 0x00, 0x00};
    onNdis([&] { usbIntrStart(*adapter); });
    target->sendMessage(full);
    target->sendMessage(watchdog);
    // The target's own messages (its READY) may come first.
    ASSERT_TRUE(waitFor([&] { return recorder.messages.size() >= 2 && recorder.messages.back() == watchdog; }));
    EXPECT_EQ(recorder.messages[recorder.messages.size() - 2], full);
}

TEST_F(Pipes, CommandsQueueEightBehindTheOneInFlightAndTheTerminatorHandsNothingBack)
{
    target->holdTransfers(Pipe::CommandOut, 1);
    std::vector<std::vector<uint8_t>> commands;
    std::vector<NBUF_DESC> buffers(10);
    for (int i = 0; i < 10; ++i)
        commands.push_back(htcFrame(1, 8, static_cast<uint8_t>(i)));
    std::vector<int> results;
    onNdis([&] {
        for (int i = 0; i < 10; ++i)
            results.push_back(usbHifSendCmd(*os, commands[i].data(), 16, &buffers[i]));
    });
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, -1}));
    EXPECT_EQ(usbCmdQueueFreeSlots(*os), 0u);

    // The aborted transfer goes back as sent; restarting the pipe, as its
    // recovery does, drains the queue in order.
    onNdis([&] {
        usbAbortPipe(*adapter, UsbPipe::CommandOut);
        usbPipeRestart(*adapter, UsbPipe::CommandOut);
    });
    ASSERT_TRUE(waitFor([&] { return recorder.sent.size() == 9; }))
        << recorder.sent.size() << " sent, " << target->transfers(Pipe::CommandOut).size() << " transfers";
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(recorder.sent[i], &buffers[i]);

    onNdis([&] { EXPECT_EQ(usbCmdSendTerminator(*adapter), 0); });
    ASSERT_TRUE(waitFor([&] { return target->terminators() == 1; }));
    EXPECT_EQ(recorder.sent.size(), 9u);
}

TEST_F(Pipes, AFailedTransferIsRecoveredUnlessItWasCancelled)
{
    struct Case {
        NTSTATUS status;
        bool recovered;
    };
    onNdis([&] { usbRxStart(*adapter); });
    uint8_t marker = 0;
    for (const Case c : {Case{STATUS_CANCELLED, false}, Case{STATUS_UNSUCCESSFUL, true}}) {
        const zelsim::UsbCounts before = zelsim::usbCounts(0);
        target->failTransfers(Pipe::DataIn, 1, c.status);
        target->sendDataFrame(dataEndpoint, std::vector<uint8_t>(20, 0));  // what the failed transfer carried is lost
        zelsim::advanceMs(50);
        onNdis([&] { usbWaitPipeRecovery(*adapter); });
        const zelsim::UsbCounts after = zelsim::usbCounts(0);
        EXPECT_EQ(after.aborts > before.aborts, c.recovered);
        EXPECT_EQ(after.resets > before.resets, c.recovered);
        EXPECT_EQ(os->usb.halted, 0u);

        // The pipe receives again: every context the recovery restarted is posted.
        const std::vector<uint8_t> body(20, ++marker);
        target->sendDataFrame(dataEndpoint, body);
        ASSERT_TRUE(waitFor([&] {
            return !recorder.dataIn.empty() &&
                   std::vector<uint8_t>(recorder.dataIn.back().begin() + 8, recorder.dataIn.back().end()) == body;
        })) << c.status;
    }
}

TEST_F(Pipes, ALostTargetIsLoadedAgainByTheRecoveryThread)
{
    onNdis([&] { ASSERT_EQ(usbRecoveryThreadStart(*adapter), 0); });
    target->loseTarget(false);
    usbMarkTargetLost(*os);
    ASSERT_TRUE(waitFor([&] { return target->firmware().boots == 2 && adapter->targetLost == 0; }));
    EXPECT_TRUE(target->running());
    EXPECT_EQ(os->usbReady, 1);
    EXPECT_EQ(os->usb.restartMarker, usbRestartInProgress);
    EXPECT_EQ(os->usb.tx.paused & 1, 1u);  // until the device layer resumes it
}

TEST(TxStall, ResetsOnTheSeventhStalledCheckInARow)
{
    struct Step {
        uint32_t completed;
        uint32_t outstanding;
        bool reset;
    };
    // With the default of 2 transfers in flight the check never counts as
    // stalled; with 8 it does once more than 4 are outstanding.
    const std::vector<Step> neverStalls(10, Step{0, 2, false});
    std::vector<Step> sevenInARow(6, Step{0, 8, false});
    sevenInARow.push_back({0, 8, true});
    sevenInARow.push_back({0, 8, false});  // counting starts again after a reset
    std::vector<Step> interrupted(5, Step{0, 5, false});
    interrupted.push_back({1, 5, false});  // a completion in between
    for (int i = 0; i < 6; ++i)
        interrupted.push_back({0, 5, false});
    interrupted.push_back({0, 5, true});

    const std::vector<Step>* runs[] = {&neverStalls, &sevenInARow, &interrupted};
    for (const std::vector<Step>* steps : runs) {
        TxStallWatch watch;
        for (size_t i = 0; i < steps->size(); ++i)
            EXPECT_EQ(watch.stalledCheck((*steps)[i].completed, (*steps)[i].outstanding), (*steps)[i].reset) << i;
    }
}

} // namespace
} // namespace zel
