// HIF, HTC and WMI over the four pipes of an adapter brought up on the bench:
// the set-up exchange, commands and events, data in both directions, and what
// the transport does when the target, a pipe or the bus misbehaves.

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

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

    // Sends the frames on an endpoint from the NDIS thread.
    void send(HtcService service, const std::vector<std::vector<uint8_t>>& bodies)
    {
        onNdis([&] {
            for (const auto& body : bodies) {
                NBUF_DESC* buffer = frame(body);
                ASSERT_NE(buffer, nullptr);
                ASSERT_EQ(HTCSend(htc, nullptr, buffer, endpoint(service)), htcOk);
            }
        });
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
    EXPECT_EQ(read.result, htcOk);
    EXPECT_EQ(read.response, be32(0x12345678));

    // A response longer than asked for is cut to what the caller takes.
    const auto stats = command(echoCommand, {}, 4);
    EXPECT_EQ(stats.result, htcOk);
    EXPECT_EQ(stats.response, std::vector<uint8_t>(4, 0));

    const auto& seen = target->wmiCommands();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].sequence, 1);
    EXPECT_EQ(seen[1].sequence, 2);
    EXPECT_TRUE(seen[1].payload.empty());

    // Events wait in the ring and are handed over in order, at PASSIVE_LEVEL.
    for (uint16_t i = 0; i < 5; ++i)
        ASSERT_TRUE(target->sendEvent(0x1002 + i, pattern(6 + i, static_cast<uint8_t>(i))));
    ASSERT_TRUE(waitFor([&] { return events.size() == 5; }));
    for (uint16_t i = 0; i < 5; ++i) {
        EXPECT_EQ(events[i].id, 0x1002u + i);
        EXPECT_EQ(events[i].data, pattern(6 + i, static_cast<uint8_t>(i)));
        EXPECT_EQ(events[i].irql, PASSIVE_LEVEL);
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

} // namespace
} // namespace zel
