// HIF, HTC and WMI over the four pipes of an adapter brought up on the bench:
// the set-up exchange, commands and events, data in both directions, and what
// the transport does when the target, a pipe or the bus misbehaves.

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "base/scope_guard.h"
#include "tests/common/lmac/htc/transport_bench.h"

namespace zel {
namespace {

using test::secondTicks;
using test::TransportBench;
using zelsim::AnswerFault;
using zelsim::Pipe;

constexpr uint16_t regRead = static_cast<uint16_t>(WmiCommand::RegRead);
constexpr uint16_t regWrite = static_cast<uint16_t>(WmiCommand::RegWrite);
constexpr uint16_t echoCommand = 30;  // the target statistics: answered with twenty bytes

std::vector<uint8_t> be32(uint32_t value)
{
    return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value)};
}

std::vector<uint8_t> pattern(size_t length, uint8_t seed)
{
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

class Transport : public TransportBench {
protected:
    void SetUp() override
    {
        TransportBench::SetUp();
        bringUpUsb();
        startTransport();
    }

};

// The set-up as the target saw it: READY answered by nine connections in the
// client's order on the pipes of their services, the data pipe configured with
// the READY credits, and SETUP_COMPLETE last.
TEST_F(Transport, TheNineServicesAreConnectedOnTheirPipes)
{
    const auto& connections = target->connections();
    ASSERT_EQ(connections.size(), 9u);
    EXPECT_EQ(connections[0].service, 0x100);
    EXPECT_EQ(connections[0].uplinkPipe, 4);
    EXPECT_EQ(connections[0].downlinkPipe, 3);
    for (size_t i = 0; i < std::size(test::servicesAfterWmi); ++i) {
        const auto& c = connections[i + 1];
        EXPECT_EQ(c.service, static_cast<uint16_t>(test::servicesAfterWmi[i])) << i;
        EXPECT_EQ(c.uplinkPipe, 1) << i;
        EXPECT_EQ(c.downlinkPipe, 2) << i;
    }
    for (const auto& c : connections) {
        ASSERT_EQ(c.status, 0);
        const HtcEndpoint& record = htc->endpoints[c.endpoint];
        EXPECT_EQ(endpointOf[c.service], c.endpoint);
        EXPECT_EQ(record.serviceId, c.service);
        EXPECT_EQ(record.parked, 0);
        EXPECT_EQ(record.maxMessageLength, c.maxMessage);
        EXPECT_EQ(record.creditsPerMessage, std::max<uint32_t>(1, c.maxMessage / 320));
    }
    // No record still holds a request.
    for (const HtcEndpoint& record : htc->endpoints)
        EXPECT_EQ(record.parked, 0);
    EXPECT_EQ(htc->creditCount, 32u);
    EXPECT_EQ(htc->creditSize, 320u);
    ASSERT_EQ(target->configPipes().size(), 1u);
    EXPECT_EQ(target->configPipes()[0].pipe, 1);
    EXPECT_EQ(target->configPipes()[0].credits, 32);
    EXPECT_TRUE(target->setupComplete());
    EXPECT_TRUE(target->problems().empty()) << target->problems()[0];
}

TEST_F(Transport, CommandsAreAnsweredInTurnAndEventsReachTheCommonThread)
{
    target->registers().set(0x8000, 0x12345678);
    const auto read = command(regRead, be32(0x8000));
    EXPECT_EQ(read.result, Status::Done);
    EXPECT_EQ(read.response, be32(0x12345678));

    // A response longer than asked for is cut to what the caller takes.
    const auto stats = command(echoCommand, {}, 4);
    EXPECT_EQ(stats.result, Status::Done);
    EXPECT_EQ(stats.response, std::vector<uint8_t>(4, 0));

    const auto& seen = target->wmiCommands();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].sequence, 1);
    EXPECT_EQ(seen[1].sequence, 2);
    EXPECT_TRUE(seen[1].payload.empty());

    // Events wait in the ring, each owing its tasklet one run; the common thread
    // runs the tasklet, and every run hands over the oldest.
    for (uint16_t i = 0; i < 5; ++i)
        ASSERT_TRUE(target->sendEvent(0x1002 + i, pattern(6 + i, static_cast<uint8_t>(i))));
    ASSERT_TRUE(waitFor([&] { return events.size() == 5; }));
    EXPECT_EQ(wmi->eventTasklet.pending, 0u);
    ASSERT_EQ(events.size(), 5u);
    for (uint16_t i = 0; i < 5; ++i) {
        EXPECT_EQ(events[i].id, 0x1002u + i);
        EXPECT_EQ(events[i].data, pattern(6 + i, static_cast<uint8_t>(i)));
    }
}

TEST_F(Transport, RegisterWritesGoOutSixtyTwoPairsACommand)
{
    constexpr uint32_t writes = 130;
    onNdis([&] {
        for (uint32_t i = 0; i < writes; ++i)
            wmi_reg_write_buffered(wmi, 0x9800 + 4 * i, i * 3);
        wmi_reg_write_flush(wmi);
        wmi_reg_write_flush(wmi);  // nothing held: nothing sent
    });
    const auto batches = target->wmiCommands(regWrite);
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0].payload.size(), 62u * 8);
    EXPECT_EQ(batches[1].payload.size(), 62u * 8);
    EXPECT_EQ(batches[2].payload.size(), 6u * 8);
    const auto& stored = target->registers().writes();
    ASSERT_EQ(stored.size(), writes);
    for (uint32_t i = 0; i < writes; ++i) {
        EXPECT_EQ(stored[i].address, 0x9800 + 4 * i);
        EXPECT_EQ(stored[i].value, i * 3);
    }

    // Any other command takes the writes still held ahead of itself.
    onNdis([&] { wmi_reg_write_buffered(wmi, 0x8000, 7); });
    EXPECT_EQ(target->wmiCommands(regWrite).size(), 3u);
    const auto read = command(regRead, be32(0x8000));
    EXPECT_EQ(read.response, be32(7));
    const auto& seen = target->wmiCommands();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[seen.size() - 2].id, regWrite);
    EXPECT_EQ(seen.back().id, regRead);
}

// Data frames leave packed in records of their own and come back from records
// that the target splits across full transfers.
TEST_F(Transport, DataFramesTravelPackedOutAndSplitIn)
{
    std::vector<std::vector<uint8_t>> bodies;
    for (size_t i = 0; i < 30; ++i)
        bodies.push_back(pattern(37 + 50 * i, static_cast<uint8_t>(i)));
    send(HtcService::DataBestEffort, bodies);
    send(HtcService::Management, {pattern(24, 0xA0)});
    ASSERT_TRUE(waitFor([&] { return target->frames(Pipe::DataOut).size() == 31; }));
    const auto& out = target->frames(Pipe::DataOut);
    for (size_t i = 0; i < bodies.size(); ++i) {
        EXPECT_EQ(out[i].endpoint, endpoint(HtcService::DataBestEffort)) << i;
        EXPECT_EQ(out[i].payload, bodies[i]) << i;
    }
    EXPECT_EQ(out[30].endpoint, endpoint(HtcService::Management));
    EXPECT_LT(target->transfers(Pipe::DataOut).size(), out.size());
    EXPECT_TRUE(target->problems().empty()) << target->problems()[0];
    // Every frame came back to its service, without its HTC header.
    ASSERT_TRUE(waitFor([&] { return completed.size() == 31; }));
    EXPECT_EQ(completed[0], bodies[0]);

    // Received: enough to fill several 16 KB transfers to the brim, so that
    // records straddle their ends.
    target->setDataInPacking(zelsim::DataInPacking::Stream);
    std::vector<std::vector<uint8_t>> in;
    for (size_t i = 0; i < 40; ++i)
        in.push_back(pattern(1001 + 97 * i % 600, static_cast<uint8_t>(i)));
    for (const auto& body : in)
        target->sendDataFrame(endpoint(HtcService::DataVideo), body);
    ASSERT_TRUE(waitFor([&] { return frames.size() == in.size(); })) << frames.size();
    for (size_t i = 0; i < in.size(); ++i) {
        EXPECT_EQ(frames[i].endpoint, endpoint(HtcService::DataVideo)) << i;
        EXPECT_EQ(frames[i].bytes, in[i]) << i;
    }
    EXPECT_GE(target->dataInTransfers().size(), 3u);
    EXPECT_EQ(target->dataInTransfers()[0].size(), 16384u);
}


// Answers that go astray: a dropped one times out after 2 s and the next
// command works; a late or doubled one is dropped as a stray and never taken
// for the answer of a later command.
TEST_F(Transport, LostLateAndDoubledAnswersLeaveTheNextCommandItsOwn)
{
    struct Case {
        const char* name;
        AnswerFault fault;
        int64_t delayMs;
        Status firstResult;
        uint32_t strays;
    };
    const Case cases[] = {
        {"dropped", AnswerFault::Drop, 0, Status::Failed, 0},
        {"late", AnswerFault::Delay, 2500, Status::Failed, 1},
        {"doubled", AnswerFault::Duplicate, 0, Status::Done, 1},
    };
    uint32_t value = 0x100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t straysBefore = wmi->drops.strayResponses;
        target->registers().set(0x7000, ++value);
        target->faultAnswers({.fault = c.fault, .count = 1, .delayMs = c.delayMs, .wmiCommand = regRead});
        const auto first = command(regRead, be32(0x7000));
        EXPECT_EQ(first.result, c.firstResult);
        if (c.firstResult == Status::Failed) {
            EXPECT_EQ(first.ticks, 2 * secondTicks);
            EXPECT_EQ(first.response, std::vector<uint8_t>(4, 0xEE));  // left as the caller set it
        }
        zelsim::advanceMs(1000);  // whatever is still on its way arrives

        target->registers().set(0x7000, ++value);
        const auto next = command(regRead, be32(0x7000));
        EXPECT_EQ(next.result, Status::Done);
        EXPECT_EQ(next.response, be32(value));
        EXPECT_EQ(wmi->drops.strayResponses - straysBefore, c.strays);
        EXPECT_EQ(wmi->consecutiveTimeouts, 0);
    }
}

TEST_F(Transport, FiveTimeOutsInARowStopCommandsUntilWmiStartsAgain)
{
    target->faultAnswers({.fault = AnswerFault::Drop, .count = 4, .wmiCommand = regRead});
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(command(regRead, be32(0x10)).result, Status::Failed);
    EXPECT_EQ(command(regRead, be32(0x10)).result, Status::Done);  // four, then an answer: the count starts again
    EXPECT_EQ(wmi->consecutiveTimeouts, 0);

    target->faultAnswers({.fault = AnswerFault::Drop, .count = 5, .wmiCommand = regRead});
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(command(regRead, be32(0x10)).result, Status::Failed);
    const size_t sent = target->wmiCommands().size();
    const auto refused = command(regRead, be32(0x10));
    EXPECT_EQ(refused.result, Status::Failed);
    EXPECT_EQ(refused.ticks, 0);
    EXPECT_EQ(target->wmiCommands().size(), sent);  // not sent at all

    onNdis([&] { wmi_start(wmi); });
    EXPECT_EQ(command(regRead, be32(0x10)).result, Status::Done);
}

// A connect that is not answered gives up after 2 s and leaves the service
// unconnected; a refused one is answered at once with no endpoint.
TEST_F(TransportBench, UnansweredAndRefusedConnectsLeaveTheServiceUnconnected)
{
    bringUpUsb();
    onNdis([&] {
        HTCInit({});
        htc = static_cast<HtcTarget*>(HIFDeviceInserted(*os));
        ASSERT_NE(htc, nullptr);
        HTCSetOsHandles(htc, adapter, os, &clientWord);
        ASSERT_EQ(HTCWaitTarget(htc), Status::Done);
    });
    target->faultAnswers({.fault = AnswerFault::Drop, .count = 1, .htcRequest = 2});
    target->refuseService(static_cast<uint16_t>(HtcService::DataVoice));
    onNdis([&] {
        int32_t endpoint = 7;
        const int64_t start = zelsim::now();
        EXPECT_EQ(connect(HtcService::Beacon, endpoint), Status::Failed);
        EXPECT_EQ(zelsim::now() - start, 2 * secondTicks);
        EXPECT_EQ(connect(HtcService::DataVoice, endpoint), Status::Done);
        EXPECT_EQ(endpoint, -1);
        EXPECT_EQ(connect(HtcService::Management, endpoint), Status::Done);
        EXPECT_GT(endpoint, 0);
        for (const HtcEndpoint& record : htc->endpoints) {
            EXPECT_EQ(record.parked, 0);
            EXPECT_NE(record.serviceId, static_cast<uint16_t>(HtcService::Beacon));
            EXPECT_NE(record.serviceId, static_cast<uint16_t>(HtcService::DataVoice));
        }
    });
    // No client was registered to take the target down at removal.
    onNdis([&] { HTCDestroy(htc); });
    htc = nullptr;
}

// A stalled pipe fails its transfer; the recovery work item resets it and the
// pipe carries traffic again.
TEST_F(Transport, AStalledPipeIsResetAndCarriesOn)
{
    for (const Pipe pipe : {Pipe::CommandOut, Pipe::MessageIn, Pipe::DataIn, Pipe::DataOut}) {
        SCOPED_TRACE(static_cast<int>(pipe));
        const zelsim::UsbCounts before = zelsim::usbCounts(0);
        target->stall(pipe);
        if (pipe == Pipe::DataIn)
            target->sendDataFrame(endpoint(HtcService::DataVoice), pattern(30, 1));  // lost with the transfer
        if (pipe == Pipe::DataOut)
            send(HtcService::DataVoice, {pattern(40, 2)});
        if (pipe == Pipe::CommandOut || pipe == Pipe::MessageIn)
            command(regRead, be32(0x20));  // may be lost with the pipe
        ASSERT_TRUE(waitFor([&] { return zelsim::usbCounts(0).resets > before.resets; }));
        onNdis([&] { usbWaitPipeRecovery(*adapter); });
        EXPECT_FALSE(target->halted(pipe));
        EXPECT_EQ(os->usb.halted, 0u);

        EXPECT_EQ(command(regRead, be32(0x20)).result, Status::Done);
        const size_t received = frames.size();
        target->sendDataFrame(endpoint(HtcService::DataVoice), pattern(30, 3));
        ASSERT_TRUE(waitFor([&] { return frames.size() == received + 1; }));
        EXPECT_EQ(frames.back().bytes, pattern(30, 3));
        const size_t out = target->frames(Pipe::DataOut).size();
        send(HtcService::DataVoice, {pattern(50, 4)});
        ASSERT_TRUE(waitFor([&] { return target->frames(Pipe::DataOut).size() > out; }));
        EXPECT_EQ(target->frames(Pipe::DataOut).back().payload, pattern(50, 4));
    }
}

// Transfers the bus fails or the target ends short: what the target reported
// lost is lost, the rest arrives whole and in order.
TEST_F(Transport, FailedAndShortTransfersLoseOnlyWhatTheyCarried)
{
    target->failTransfers(Pipe::DataIn, 1, STATUS_UNSUCCESSFUL);
    target->sendDataFrame(endpoint(HtcService::DataBackground), pattern(64, 9));  // lost
    ASSERT_TRUE(waitFor([&] { return zelsim::usbCounts(0).resets > 0; }));
    onNdis([&] { usbWaitPipeRecovery(*adapter); });

    // A transfer shorter than a record header, then records in transfers of
    // their own.
    target->sendDataTransfer({0x01, 0x02});
    for (uint8_t i = 0; i < 3; ++i)
        target->sendDataFrame(endpoint(HtcService::DataBackground), pattern(3 + i, i));
    ASSERT_TRUE(waitFor([&] { return frames.size() == 3; }));
    for (uint8_t i = 0; i < 3; ++i)
        EXPECT_EQ(frames[i].bytes, pattern(3 + i, i));
}

// The target reports itself lost: the recovery thread stops WMI, loads the
// firmware again, waits for READY, reconnects every service and opens the
// device, and data flows again once the device layer resumes it.
TEST_F(Transport, ALostTargetIsLoadedAgainAndReconnected)
{
    attachStandInDevice();
    targetWatchFlag = 1;  // the target-restart request was given
    const ScopeGuard watchOff{[] { targetWatchFlag = 0; }};
    onNdis([&] { ASSERT_EQ(usbRecoveryThreadStart(*adapter), 0); });
    const unsigned boots = target->firmware().boots;

    target->loseTarget(true);
    ASSERT_TRUE(waitFor([&] { return adapter->targetLost != 0 || target->firmware().boots > boots; }));
    ASSERT_TRUE(waitFor([&] { return target->firmware().boots == boots + 1 && adapter->targetLost == 0; },
                        10 * secondTicks));
    ASSERT_TRUE(waitFor([&] { return target->setupComplete() && device.opens == 1; }, 10 * secondTicks));
    EXPECT_EQ(target->firmware().image.size(), zelsim::imageLengthSmall);
    EXPECT_EQ(target->connections().size(), 9u);
    EXPECT_EQ(device.flushes, 1u);
    EXPECT_EQ(device.targetResets, 1u);
    EXPECT_EQ(device.suspends, 1u);
    EXPECT_EQ(device.targetRecords, 3u);
    EXPECT_GT(device.polls, 0u);
    EXPECT_EQ(os->usbReady, 1);

    // WMI runs again.
    target->registers().set(0x40, 0xCAFE);
    const auto read = command(regRead, be32(0x40));
    EXPECT_EQ(read.result, Status::Done);
    EXPECT_EQ(read.response, be32(0xCAFE));

    // Data out waits, paused, until the device layer resumes it.
    const size_t out = target->frames(Pipe::DataOut).size();
    onNdis([&] { usbTxResume(*adapter); });
    send(HtcService::DataBestEffort, {pattern(60, 5)});
    ASSERT_TRUE(waitFor([&] { return target->frames(Pipe::DataOut).size() == out + 1; }));
    EXPECT_EQ(target->frames(Pipe::DataOut).back().payload, pattern(60, 5));
    EXPECT_TRUE(target->problems().empty()) << target->problems()[0];
}

// Unplugged: every transfer ends, nothing is recovered, commands fail within
// their wait, and taking the adapter down leaves nothing behind.
TEST_F(Transport, AnUnpluggedAdapterIsLetGoCleanly)
{
    const zelsim::UsbCounts before = zelsim::usbCounts(0);
    target->unplug();
    zelsim::advanceMs(100);
    const auto r = command(regRead, be32(0x10));
    EXPECT_EQ(r.result, Status::Failed);
    EXPECT_LE(r.ticks, 2 * secondTicks);
    send(HtcService::DataVoice, {pattern(20, 1)});
    zelsim::advanceMs(100);
    onNdis([&] { usbWaitPipeRecovery(*adapter); });
    EXPECT_EQ(zelsim::usbCounts(0).resets, before.resets);
}

// Kept as it is: the bulk-out stall check counts only while more than four
// transfers are outstanding, which the default of two in flight never reaches.
TEST_F(TransportBench, OnlyMoreThanTwoTransferContextsCanLookStalled)
{
    for (const uint8_t contexts : {uint8_t{2}, uint8_t{8}}) {
        SCOPED_TRACE(contexts);
        if (contexts == 8) {
            TearDown();
            SetUp();
        }
        adapter->activeConfig.maxTxUrb = contexts;
        bringUpUsb();
        startTransport();
        target->holdTransfers(Pipe::DataOut, 16);
        for (int i = 0; i < 12; ++i)
            send(HtcService::DataBestEffort, {pattern(30, static_cast<uint8_t>(i))});
        zelsim::advanceMs(200);
        EXPECT_EQ(os->usb.tx.outstanding, contexts);
        EXPECT_EQ(os->usb.tx.outstanding > 4, contexts == 8);
    }
}

} // namespace
} // namespace zel
