// The simulated adapter: its boot loader, the target's HTC and WMI, the data
// streams in both directions, and the target's faults.

#include "tests/sim/usb/usb_client.h"

namespace zelsim::test {
namespace {

using AdapterTest = UsbClient;

// These tests act as the USB host of a simulated adapter. A host first downloads an image in
// chunks and starts it, then reads the READY message, connects services to endpoints and sends
// commands or data frames to them. The Images cases vary the downloaded image, AdapterTest starts
// from a bare device, and Connected begins with service 0x100 already connected. Control messages
// and their fields are big-endian, while the record headers on the data pipes are little-endian.
// The target notes protocol errors of the host as problems, so a test that causes them on purpose
// clears them.
struct ImageCase {
    const char* name;
    size_t length;
    uint32_t entry;
    uint16_t bcd;
    bool accepted;
};

class Images : public UsbClient, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(Images, StartsOnlyAWholeKnownImageAtItsEntry)
{
    const ImageCase& c = GetParam();
    target->setBcdDevice(c.bcd);
    ASSERT_EQ(selectConfiguration(), STATUS_SUCCESS);
    // download gives 0 when the target accepts the image and 1 when it refuses to start it.
    EXPECT_EQ(download(c.length, c.entry), c.accepted ? 0 : 1);
    EXPECT_EQ(target->running(), c.accepted);
    // The bytes are kept even for a refused image, so a rejection can be examined afterwards.
    EXPECT_EQ(target->firmware().image.size(), c.length);
    if (!c.accepted) {
        EXPECT_FALSE(target->firmware().rejection.empty());
    }
}

// Length, entry and device number have to agree. The large image starts on 0x0108 but not on
// 0x0202, the one for 0x0202 does the opposite, and a known length with the wrong entry or one
// byte missing is refused. The lambda at the end turns each name into the test's suffix.
INSTANTIATE_TEST_SUITE_P(
    BootLoader, Images,
    ::testing::Values(ImageCase{"small", imageLengthSmall, entryStandard, 0x0202, true},
                      ImageCase{"large", imageLengthLarge, entryVariant, 0x0108, true},
                      ImageCase{"for0202", imageLength0202, entryVariant, 0x0202, true},
                      ImageCase{"largeOn0202", imageLengthLarge, entryVariant, 0x0202, false},
                      ImageCase{"for0202Elsewhere", imageLength0202, entryVariant, 0x0108, false},
                      ImageCase{"wrongEntry", imageLengthSmall, entryVariant, 0x0108, false},
                      ImageCase{"notWhole", imageLengthSmall - 1, entryStandard, 0x0108, false},
                      ImageCase{"empty", 0, entryStandard, 0x0108, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AdapterTest, ChunksAdvanceFromTheLoadAddressAndOnlyInOrder)
{
    ASSERT_EQ(selectConfiguration(), STATUS_SUCCESS);
    ASSERT_EQ(download(imageLengthSmall, entryStandard), 0);
    const auto& addresses = target->firmware().chunkAddresses;
    // Rounds up, because the last chunk may be shorter than 4,096 bytes.
    ASSERT_EQ(addresses.size(), (imageLengthSmall + 4095) / 4096);
    EXPECT_EQ(addresses[0], 0x501000u);
    EXPECT_EQ(addresses[1], 0x502000u);
    // This byte is the second of the second chunk, so it also checks that the chunks were joined
    // in order. The test image holds index times 7 in each byte: 4097 * 7 = 28679, whose low byte
    // is 7.
    EXPECT_EQ(target->firmware().image[4097], static_cast<uint8_t>(4097 * 7));

    // A chunk out of place spoils the image; one over 4,096 bytes is refused.
    ASSERT_EQ(sendAndWait(vendorRequest(0x33, 0, {}, false)), STATUS_SUCCESS);
    EXPECT_FALSE(target->running()) << "prepare stops the target";
    // The request carries the address without its low 8 bits, so 0x5020 means 0x502000. After a
    // prepare the first chunk belongs at 0x501000. The transfer itself still succeeds, and the
    // error shows only in the target's own record.
    EXPECT_EQ(sendAndWait(vendorRequest(0x30, 0x5020, std::vector<uint8_t>(16), false)), STATUS_SUCCESS);
    EXPECT_EQ(sendAndWait(vendorRequest(0x30, 0x5010, std::vector<uint8_t>(4097), false)), STATUS_UNSUCCESSFUL);
    target->clearProblems();
}

TEST_F(AdapterTest, ReadyThenConnectAndPipeConfigurationAreAnswered)
{
    target->setCredits(0x20, 0x140);
    bringUp();
    const auto ready = readMessage();
    ASSERT_TRUE(ready);
    // The first 8 bytes are the header: endpoint 0, then the body length 6 in bytes 2 and 3. The
    // body is message 1 followed by the two values set above, 0x20 credits and a size of 0x140.
    EXPECT_EQ(*ready, (std::vector<uint8_t>{0, 0, 0, 6, 0, 0, 0, 0, 0, 1, 0, 0x20, 0x01, 0x40}));

    // Before a connect, WMI has no endpoint and events cannot be sent.
    EXPECT_FALSE(target->sendEvent(0x1006));
    target->refuseService(0x101);
    for (uint16_t service : {0x100, 0x101, 0x104}) {
        // A connect request is message 2, the service, a zero field and then the pipes; the 4
        // comes back below as the uplink pipe.
        std::vector<uint8_t> body;
        be16(body, 2);
        be16(body, service);
        be16(body, 0);
        body.insert(body.end(), {3, 4, 0, 0});
        ASSERT_EQ(sendCommand(htc(0, body)), STATUS_SUCCESS);
        const auto response = readMessage();
        ASSERT_TRUE(response);
        // The response is an 8-byte header and an 8-byte body, so the message number is at offset
        // 8, the service at 10 and the status at 12.
        ASSERT_EQ(response->size(), 8u + 8u);
        EXPECT_EQ(readBe16(*response, 8), 3);
        EXPECT_EQ(readBe16(*response, 10), service);
        EXPECT_EQ((*response)[12], service == 0x101 ? 1 : 0) << "status";
    }
    EXPECT_EQ(target->endpointOf(0x100), 1);
    EXPECT_FALSE(target->endpointOf(0x101));
    // The refused service used up no endpoint, so the third request gets 2 and not 3.
    EXPECT_EQ(target->endpointOf(0x104), 2);
    EXPECT_EQ(target->connections()[0].uplinkPipe, 4);

    // Message 5 gives pipe 1 a budget of 0x20 credits. The answer is message 6 with the same pipe
    // and a status of 0.
    ASSERT_EQ(sendCommand(htc(0, {0, 5, 1, 0x20})), STATUS_SUCCESS);
    const auto config = readMessage();
    ASSERT_TRUE(config);
    EXPECT_EQ(std::vector<uint8_t>(config->begin() + 8, config->end()), (std::vector<uint8_t>{0, 6, 1, 0}));
    ASSERT_EQ(target->configPipes().size(), 1u);
    EXPECT_EQ(target->configPipes()[0].credits, 0x20);
    EXPECT_TRUE(target->problems().empty());
}

class Connected : public UsbClient {
protected:
    void SetUp() override
    {
        UsbClient::SetUp();
        bringUp();
        // READY is already queued. Left unread, it would be taken for the answer to the connect
        // request below.
        ASSERT_TRUE(readMessage()); // READY
        std::vector<uint8_t> body;
        be16(body, 2);
        be16(body, 0x100);
        be16(body, 0);
        body.insert(body.end(), {3, 4, 0, 0});
        ASSERT_EQ(sendCommand(htc(0, body)), STATUS_SUCCESS);
        ASSERT_TRUE(readMessage());
        // The endpoint number is chosen by the target, so the tests ask for it instead of assuming
        // 1.
        wmi = *target->endpointOf(0x100);
    }

    // Wraps a command for the WMI endpoint: id and sequence number, both big-endian, and then the
    // payload.
    std::vector<uint8_t> command(uint16_t id, uint16_t sequence, const std::vector<uint8_t>& payload = {})
    {
        std::vector<uint8_t> body;
        be16(body, id);
        be16(body, sequence);
        body.insert(body.end(), payload.begin(), payload.end());
        return htc(wmi, body);
    }

    uint8_t wmi = 0;
};

TEST_F(Connected, RegisterCommandsAreServedFromTheStore)
{
    // Command 24 takes pairs of address and value.
    std::vector<uint8_t> write;
    be32(write, 0x8000);
    be32(write, 0x12345678);
    ASSERT_EQ(sendCommand(command(24, 1, write)), STATUS_SUCCESS);
    const auto written = readMessage();
    ASSERT_TRUE(written);
    EXPECT_EQ(written->size(), 8u + 4u + 4u);

    std::vector<uint8_t> read;
    be32(read, 0x8000);
    be32(read, 0x8004);
    ASSERT_EQ(sendCommand(command(23, 2, read)), STATUS_SUCCESS);
    const auto values = readMessage();
    ASSERT_TRUE(values);
    // The answer repeats the command id and sequence number and then gives one value per address.
    // Register 0x8004 was never written and reads as 0.
    EXPECT_EQ(std::vector<uint8_t>(values->begin() + 8, values->end()),
              (std::vector<uint8_t>{0, 23, 0, 2, 0x12, 0x34, 0x56, 0x78, 0, 0, 0, 0}));
    ASSERT_EQ(target->registers().writes().size(), 1u);
    EXPECT_EQ(target->wmiCommands(23).size(), 1u);
}

TEST_F(Connected, LongResponseTravelsOnDataIn)
{
    // Thirty-two addresses ask for 128 bytes of values, too much for a 64-byte message, so the
    // answer has to be read from the data pipe.
    std::vector<uint8_t> addresses;
    for (uint32_t i = 0; i < 32; ++i)
        be32(addresses, 0x9800 + 4 * i);
    ASSERT_EQ(sendCommand(command(23, 1, addresses)), STATUS_SUCCESS);
    Request& data = transferRequest(Pipe::DataIn, std::vector<uint8_t>(16384), true);
    ASSERT_EQ(sendAndWait(data), STATUS_SUCCESS);
    const auto bytes = data.received();
    // The record has its own 4-byte header before the HTC header, which makes 4 + 8 + 4 + 128 =
    // 144 bytes and moves the endpoint to offset 4.
    ASSERT_EQ(bytes.size(), 4u + 8u + 4u + 128u);
    EXPECT_EQ(bytes[2] | bytes[3] << 8, 0x4E00);
    EXPECT_EQ(bytes[4], wmi);
}

TEST_F(Connected, EventReachesTheHost)
{
    ASSERT_TRUE(target->sendEvent(0x1008, {0, 0, 1, 0x2C, 5, 7}));
    const auto event = readMessage();
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)[0], wmi);
    EXPECT_EQ(readBe16(*event, 8), 0x1008);
    // The payload starts after the 8-byte HTC header and 4 bytes of event header.
    EXPECT_EQ(std::vector<uint8_t>(event->begin() + 12, event->end()), (std::vector<uint8_t>{0, 0, 1, 0x2C, 5, 7}));
}

TEST_F(Connected, AnswerFaultsDropDelayAndDuplicate)
{
    // Each fault is tied to one command id, so all three can be set at once without touching each
    // other's answers.
    target->faultAnswers({.fault = AnswerFault::Drop, .wmiCommand = 13});
    target->faultAnswers({.fault = AnswerFault::Delay, .delayMs = 1500, .wmiCommand = 14});
    target->faultAnswers({.fault = AnswerFault::Duplicate, .wmiCommand = 15});

    ASSERT_EQ(sendCommand(command(13, 1)), STATUS_SUCCESS);
    EXPECT_FALSE(readMessage()) << "dropped";

    ASSERT_EQ(sendCommand(command(14, 2)), STATUS_SUCCESS);
    // readMessage gives up before the 1,500 ms are over, so a separate request is left pending
    // below to catch the late answer.
    EXPECT_FALSE(readMessage());
    Request& late = transferRequest(Pipe::MessageIn, std::vector<uint8_t>(64), true);
    send(late);
    const int64_t sent = now();
    advanceMs(2000);
    ASSERT_TRUE(late.done);
    EXPECT_EQ(readBe16(late.received(), 8), 14);
    EXPECT_LE(now() - sent, 2000 * ticksPerMs);

    ASSERT_EQ(sendCommand(command(15, 3)), STATUS_SUCCESS);
    EXPECT_TRUE(readMessage());
    EXPECT_TRUE(readMessage()) << "duplicated";
    EXPECT_FALSE(readMessage());
}

TEST_F(Connected, DataOutRecordsAreDecodedAndCredited)
{
    std::vector<uint8_t> body;
    be16(body, 2);
    be16(body, 0x107);
    be16(body, 0);
    body.insert(body.end(), {2, 1, 0, 0});
    ASSERT_EQ(sendCommand(htc(0, body)), STATUS_SUCCESS);
    ASSERT_TRUE(readMessage());
    const uint8_t endpoint = *target->endpointOf(0x107);

    // Frames of 101 and 50 bytes: records at 0 and 108, 162 bytes in all.
    auto frame = [&](size_t length) { return htc(endpoint, std::vector<uint8_t>(length - 8, 0x5A)); };
    std::vector<uint8_t> transfer;
    for (size_t length : {101u, 50u}) {
        // Padding goes in front of a record, not after it. The first takes 4 + 101 = 105 bytes and
        // is padded to 108; the second adds 4 + 50 and ends at 162 without padding.
        transfer.resize((transfer.size() + 3) / 4 * 4, 0);
        transfer.push_back(static_cast<uint8_t>(length));
        transfer.push_back(static_cast<uint8_t>(length >> 8));
        transfer.push_back(0x7E);
        transfer.push_back(0x69);
        const auto bytes = frame(length);
        transfer.insert(transfer.end(), bytes.begin(), bytes.end());
    }
    ASSERT_EQ(transfer.size(), 162u);
    ASSERT_EQ(sendAndWait(transferRequest(Pipe::DataOut, transfer, false)), STATUS_SUCCESS);
    const auto frames = target->framesOn(endpoint);
    ASSERT_EQ(frames.size(), 2u);
    // The length in the record counts the 8-byte HTC header, so the payloads are 101 - 8 = 93 and
    // 50 - 8 = 42 bytes.
    EXPECT_EQ(frames[0].payload.size(), 93u);
    EXPECT_EQ(frames[1].payload.size(), 42u);
    EXPECT_TRUE(target->problems().empty()) << target->problems().front();

    const auto credits = readMessage();
    ASSERT_TRUE(credits);
    // The last two bytes return 2 credits to the endpoint, one for each frame received.
    EXPECT_EQ(*credits, (std::vector<uint8_t>{0, 2, 0, 4, 4, 0, 0, 0, 1, 2, endpoint, 2}));

    // This overwrites the first tag byte of the first record. The USB transfer still completes, so
    // the host learns nothing from its status.
    transfer[2] = 0;
    ASSERT_EQ(sendAndWait(transferRequest(Pipe::DataOut, transfer, false)), STATUS_SUCCESS);
    EXPECT_EQ(target->problems().size(), 1u) << "a bad tag is a problem of the host";
    target->clearProblems();
}

// A reader of data-in transfers as simple as can be: it joins the bytes of
// successive transfers and cuts records out of them.
std::vector<std::vector<uint8_t>> readRecords(const std::vector<std::vector<uint8_t>>& transfers)
{
    std::vector<uint8_t> stream;
    for (const auto& transfer : transfers)
        stream.insert(stream.end(), transfer.begin(), transfer.end());
    std::vector<std::vector<uint8_t>> records;
    for (size_t at = 0; at + 4 <= stream.size();) {
        const size_t length = stream[at] | stream[at + 1] << 8;
        EXPECT_EQ(stream[at + 2] | stream[at + 3] << 8, 0x4E00);
        records.emplace_back(stream.begin() + at + 4, stream.begin() + at + 4 + length);
        // The next record starts on a multiple of 4 counted from the start of the joined stream: a
        // length of 3,009 gives 3,013 bytes and a step of 3,016.
        at += (4 + length + 3) / 4 * 4;
    }
    return records;
}

TEST_F(Connected, RecordsSplitAcrossFullTransfersReassemble)
{
    target->setDataInPacking(DataInPacking::Stream);
    std::vector<std::vector<uint8_t>> sent;
    for (size_t i = 0; i < 6; ++i) {
        // The lengths differ by one so that the records need different padding, and the fill value
        // tells them apart.
        std::vector<uint8_t> payload(3001 + i, static_cast<uint8_t>(i));
        sent.push_back(htc(3, payload));
        target->sendDataRecord(sent.back());
    }
    std::vector<std::vector<uint8_t>> transfers;
    for (int i = 0; i < 2; ++i) {
        Request& data = transferRequest(Pipe::DataIn, std::vector<uint8_t>(16384), true);
        ASSERT_EQ(sendAndWait(data), STATUS_SUCCESS);
        transfers.push_back(data.received());
    }
    // Five padded records take 15,084 bytes. The sixth starts there, fills the remaining 1,300
    // bytes of the first transfer and continues in the second.
    EXPECT_EQ(transfers[0].size(), 16384u) << "a split leaves only a full transfer";
    EXPECT_LT(transfers[1].size(), 16384u);
    EXPECT_EQ(readRecords(transfers), sent);

    // Whole-record packing never splits a record that fits a transfer.
    target->setDataInPacking(DataInPacking::WholeRecords);
    for (const auto& frame : sent)
        target->sendDataRecord(frame);
    Request& whole = transferRequest(Pipe::DataIn, std::vector<uint8_t>(16384), true);
    ASSERT_EQ(sendAndWait(whole), STATUS_SUCCESS);
    // The first five records fit in 16,384 bytes and the sixth would not, so it is held back
    // whole.
    EXPECT_EQ(readRecords({whole.received()}).size(), 5u);
    target->sendDataTransfer({});
}

TEST_F(Connected, LostTargetReportsStopsAnsweringAndBootsAgain)
{
    target->loseTarget();
    const auto report = readMessage();
    ASSERT_TRUE(report);
    // The loss report is 4 raw bytes without an HTC header.
    EXPECT_EQ(*report, (std::vector<uint8_t>{0x00, 0xC6, 0x00, 0x00}));
    // The transfer still succeeds because the USB side is alive; only the answer is missing.
    ASSERT_EQ(sendCommand(command(13, 1)), STATUS_SUCCESS);
    EXPECT_FALSE(readMessage());

    ASSERT_EQ(download(imageLengthSmall, entryStandard), 0);
    EXPECT_EQ(target->firmware().boots, 2u);
    const auto ready = readMessage();
    ASSERT_TRUE(ready);
    // A new download brings a new READY, message 1, just as after the first boot.
    EXPECT_EQ(readBe16(*ready, 8), 1);
    EXPECT_TRUE(target->connections().empty()) << "the new run knows no service yet";
}

TEST_F(Connected, WatchdogAndPanicReports)
{
    target->sendWatchdogReport(true);
    const auto restarted = readMessage();
    ASSERT_TRUE(restarted);
    // Report and READY arrive in one message: 4 bytes of report, 8 of header and 6 of body. The
    // message number is therefore at offset 12 instead of 8.
    ASSERT_EQ(restarted->size(), 4u + 8u + 6u);
    EXPECT_EQ(readBe16(*restarted, 12), 1) << "READY follows the report";
    target->sendPanicRecord(0x12);
    const auto panic = readMessage();
    ASSERT_TRUE(panic);
    // The second byte is the value passed to sendPanicRecord.
    EXPECT_EQ(std::vector<uint8_t>(panic->begin(), panic->begin() + 4), (std::vector<uint8_t>{0x99, 0x12, 0x22, 0x33}));
}

} // namespace
} // namespace zelsim::test
