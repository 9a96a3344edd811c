// The HTC wire format and the scheduler's rules, on bytes as the target sends them.

#include <gtest/gtest.h>

#include <vector>

#include "common/lmac/htc/htc/htc_frame.h"
#include "common/lmac/htc/htc/htc_schedule.h"

namespace zel {
namespace {

using Bytes = std::vector<uint8_t>;

// Each test hands literal byte arrays or small numbers straight to the HTC helpers and compares
// the results, so no adapter, thread or target is involved. Received bytes go through the readers,
// which refuse input that is cut short. The connect request goes the other way, from fields to
// bytes. The scheduler tests cover how sums become ranks, and how a rank then sets a quota and the
// number of free slots needed to send.
struct FrameCase {
    const char* what;
    Bytes frame;
    HtcFrameError expected;
};

TEST(HtcFrame, ChecksWhatTheHeaderAnnounces)
{
    // The first byte is the endpoint, the second the flags, the next two the payload length with
    // the high byte first, and the fifth the trailer length. The trailer length counts only when
    // flag 0x02 is set: 3 against a payload of 2 is an overrun, while 9 against 0 passes with the
    // flag clear.
    const FrameCase cases[] = {
        {"header cut short", {0x01, 0x00, 0x00}, HtcFrameError::ShortHeader},
        {"payload as announced", {0x02, 0x00, 0x00, 0x02, 0, 0, 0, 0, 0xAA, 0xBB}, HtcFrameError::None},
        {"payload longer than received", {0x02, 0x00, 0x00, 0x03, 0, 0, 0, 0, 0xAA, 0xBB}, HtcFrameError::PayloadOverrun},
        {"trailer longer than payload", {0x02, 0x02, 0x00, 0x02, 0x03, 0, 0, 0, 0xAA, 0xBB}, HtcFrameError::TrailerOverrun},
        {"trailer length ignored without the flag", {0x02, 0x00, 0x00, 0x00, 0x09, 0, 0, 0}, HtcFrameError::None},
        {"bytes past the payload", {0x02, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0xFF}, HtcFrameError::None},
    };
    for (const auto& c : cases) {
        const auto header = htcReadHeader(c.frame);
        // A short header is reported by an empty result from the reader, so there is nothing to
        // pass on to the frame check.
        if (c.expected == HtcFrameError::ShortHeader) {
            EXPECT_FALSE(header) << c.what;
            continue;
        }
        ASSERT_TRUE(header) << c.what;
        // The size given is that of the whole frame, header included: 10 bytes received leave 2
        // for the payload, so an announced 3 overruns.
        EXPECT_EQ(htcCheckFrame(*header, c.frame.size()), c.expected) << c.what;
    }
}

TEST(HtcFrame, WalksTrailerRecords)
{
    struct Case {
        const char* what;
        Bytes trailer;
        bool wellFormed;
        Bytes credits;  // every pair byte handed out
    };
    // A record is an id, a length and that many bytes, and only id 0x01 carries credits. A length
    // of 3 hands out one pair and drops the odd byte.
    const Case cases[] = {
        {"one credit report", {0x01, 0x04, 0x02, 0x05, 0x03, 0x01}, true, {0x02, 0x05, 0x03, 0x01}},
        {"other records stepped over", {0x07, 0x01, 0xEE, 0x01, 0x02, 0x04, 0x09}, true, {0x04, 0x09}},
        {"odd record length keeps whole pairs", {0x01, 0x03, 0x02, 0x05, 0x03}, true, {0x02, 0x05}},
        {"credit record of 2 and a stray byte", {0x01, 0x02, 0x02, 0x05, 0x99}, false, {0x02, 0x05}},
        {"record body past the end", {0x01, 0x04, 0x02, 0x05}, false, {}},
        {"empty trailer", {}, true, {}},
    };
    for (const auto& c : cases) {
        Bytes seen;
        // Pairs are handed out as the walk proceeds, so a false result can follow credits already
        // delivered, as the stray byte 0x99 shows.
        const bool ok = htcWalkTrailer(c.trailer, [&](std::span<const uint8_t> pairs) {
            seen.insert(seen.end(), pairs.begin(), pairs.end());
        });
        EXPECT_EQ(ok, c.wellFormed) << c.what;
        EXPECT_EQ(seen, c.credits) << c.what;
    }
}

TEST(HtcFrame, ControlMessagesNeedTheirWholeLength)
{
    // Fields are big-endian after a two-byte message id: 0x0020 is 32 credits and 0x0140 is 320
    // bytes each.
    const Bytes ready{0x00, 0x01, 0x00, 0x20, 0x01, 0x40};
    const auto parsed = htcParseReady(ready);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->creditCount, 32);
    EXPECT_EQ(parsed->creditSize, 320);
    EXPECT_FALSE(htcParseReady(std::span{ready}.first(htcReadyLength - 1)));

    const Bytes connect{0x00, 0x03, 0x01, 0x04, 0x00, 0x05, 0x06, 0x40};
    const auto response = htcParseConnectResponse(connect);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->serviceId, 0x104);
    EXPECT_EQ(response->endpointId, 5);
    EXPECT_EQ(response->maxMessageLength, 1600);
    EXPECT_FALSE(htcParseConnectResponse(std::span{connect}.first(htcConnectResponseLength - 1)));

    const Bytes pipe{0x00, 0x06, 0x01, 0x00};
    EXPECT_TRUE(htcParseConfigPipeResponse(pipe));
    EXPECT_FALSE(htcParseConfigPipeResponse(std::span{pipe}.first(htcConfigPipeResponseLength - 1)));
    EXPECT_FALSE(htcControlMessageId(Bytes{0x00}));
}

TEST(HtcFrame, ConnectServiceAsSentForManagement)
{
    uint8_t frame[htcHeaderLength + htcConnectServiceLength] = {};
    // The body is written first because its returned length, 10 here, goes into the header.
    const size_t body = htcWriteConnectService(std::span{frame}.subspan(htcHeaderLength),
                                               {.serviceId = 0x104, .connectionFlags = 0, .downlinkPipe = 2,
                                                .uplinkPipe = 1, .metadataLength = 0});
    htcWriteHeader(std::span<uint8_t, htcHeaderLength>{frame, htcHeaderLength}, 0, 0, static_cast<uint16_t>(body));
    // Eight header bytes, then the body. The downlink pipe precedes the uplink pipe on the wire.
    const Bytes expected{0, 0, 0x00, 0x0A, 0, 0, 0, 0, 0x00, 0x02, 0x01, 0x04, 0x00, 0x00, 0x02, 0x01, 0x00, 0x00};
    EXPECT_EQ(Bytes(std::begin(frame), std::end(frame)), expected);
}

TEST(HtcFrame, CreditsPerMessage)
{
    EXPECT_EQ(htcCreditsPerMessage(1600, 320), 5u);
    // 100 / 320 rounds down to 0, but a message costs at least one credit.
    EXPECT_EQ(htcCreditsPerMessage(100, 320), 1u);
    EXPECT_EQ(htcCreditsPerMessage(1600, 0), 0u);  // no READY credit size: nothing to divide by
}

TEST(HtcFrame, FaultSignals)
{
    EXPECT_TRUE(htcIsPanicRecord(Bytes{0x99, 0x11, 0x22, 0x33, 0x00}));
    EXPECT_TRUE(htcIsPanicRecord(Bytes{0x99, 0x12, 0x22, 0x33}));
    EXPECT_FALSE(htcIsPanicRecord(Bytes{0x99, 0x13, 0x22, 0x33}));
    EXPECT_FALSE(htcIsPanicRecord(Bytes{0x99, 0x11, 0x22}));
    EXPECT_TRUE(htcStartsWith(Bytes{0x00, 0xC6, 0x00, 0x00}, htcWatchdogReport));
}

TEST(HtcSchedule, RanksBySumOfAifsAndCwmin)
{
    struct Case {
        uint32_t sums[htcDataServiceCount];
        uint32_t ranks[htcDataServiceCount];
    };
    // The lowest sum ranks 0, equal sums share a rank, and the next larger sum takes the next
    // number without a gap: in 2, 3, 3, 7 the 7 ranks 2, not 3.
    const Case cases[] = {
        {{5, 5, 5, 5}, {0, 0, 0, 0}},
        {{2, 3, 3, 7}, {0, 1, 1, 2}},
        {{7, 3, 2, 3}, {2, 1, 0, 1}},
        {{9, 1, 4, 16}, {2, 0, 1, 3}},
    };
    for (const auto& c : cases) {
        uint32_t ranks[htcDataServiceCount] = {};
        htcRankBySum(c.sums, ranks, htcDataServiceCount);
        for (uint32_t i = 0; i < htcDataServiceCount; ++i)
            EXPECT_EQ(ranks[i], c.ranks[i]) << "endpoint " << i << " of sums " << c.sums[0] << "," << c.sums[1] << ","
                                            << c.sums[2] << "," << c.sums[3];
    }
}

TEST(HtcSchedule, QuotaAndFreeSlotThresholds)
{
    constexpr uint32_t slots = 1024;
    EXPECT_EQ(htcDataQuota(0), 4u);
    EXPECT_EQ(htcDataQuota(3), 1u);
    // The quota is 4 less the rank but never below 1, so even a rank past the last service may
    // send.
    EXPECT_EQ(htcDataQuota(9), 1u);
    EXPECT_FALSE(htcDataMaySend(3, 700, slots));  // 700 is not above 768
    EXPECT_TRUE(htcDataMaySend(2, 700, slots));   // but above 512
    // Rank 0 has no quarter of the slots to exceed, yet still needs at least 4 free.
    EXPECT_TRUE(htcDataMaySend(0, 4, slots));
    EXPECT_FALSE(htcDataMaySend(0, 3, slots));
    // Rank 1 must exceed 1024 / 4 = 256, so exactly 256 is refused.
    EXPECT_FALSE(htcDataMaySend(1, 256, slots));
    EXPECT_TRUE(htcDataMaySend(1, 257, slots));
}

} // namespace
} // namespace zel
