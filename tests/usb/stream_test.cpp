// The data-out record packer and the data-in record parser, over plain bytes.

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "tests/usb/stream_fixture.h"
#include "usb/rx_stream.h"
#include "usb/tx_stream.h"

namespace zel {
namespace {

using test::RecordingSink;
using test::StreamBuilder;

std::vector<uint8_t> frame(size_t length, uint8_t seed)
{
    std::vector<uint8_t> f(length);
    for (size_t i = 0; i < length; ++i)
        f[i] = static_cast<uint8_t>(seed + i);
    return f;
}

uint16_t le16At(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// ---------------------------------------------------------------------------
// Data out
// ---------------------------------------------------------------------------

struct PackCase {
    std::vector<size_t> frames;
    bool complete;  // the chosen number of frames was packed
    std::vector<size_t> offsets;
    size_t length;
};

TEST(TxStream, RecordsAndTransferLength)
{
    const PackCase cases[] = {
        {{100}, true, {0}, 104},
        {{101, 50}, true, {0, 108}, 162},
        {{101, 50}, false, {0, 108}, 164},  // the ring ran empty: ends at the padded end
        {{1, 2, 3, 4}, true, {0, 8, 16, 24}, 32},
        {{0}, true, {0}, 4},
    };
    for (const PackCase& c : cases) {
        std::vector<uint8_t> transfer(txTransferSize, 0xEE);  // stale bytes of an earlier transfer
        TxStreamWriter writer{transfer};
        for (size_t i = 0; i < c.frames.size(); ++i) {
            ASSERT_TRUE(writer.fits(c.frames[i]));
            writer.append(frame(c.frames[i], static_cast<uint8_t>(i * 16)));
        }
        const size_t length = writer.finish(c.complete);
        EXPECT_EQ(length, c.length);
        for (size_t i = 0; i < c.offsets.size(); ++i) {
            const size_t at = c.offsets[i];
            EXPECT_EQ(le16At(transfer, at), c.frames[i]);
            EXPECT_EQ(le16At(transfer, at + 2), txStreamTag);
            const auto expected = frame(c.frames[i], static_cast<uint8_t>(i * 16));
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), transfer.begin() + at + 4));
            const size_t padEnd = i + 1 < c.offsets.size() ? c.offsets[i + 1] : length;
            for (size_t p = at + 4 + c.frames[i]; p < padEnd; ++p)
                EXPECT_EQ(transfer[p], 0) << "padding at " << p;
        }
    }
}

TEST(TxStream, StopsBeforeARecordThatWouldNotFit)
{
    std::vector<uint8_t> transfer(txTransferSize);
    TxStreamWriter writer{transfer};
    // Twenty records of 1,632 bytes fill 32,720 bytes; a twenty-first of 44 still
    // fits exactly, a byte more does not.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(writer.fits(1632));
        writer.append(frame(1632, 1));
    }
    EXPECT_FALSE(writer.fits(45));
    EXPECT_TRUE(writer.fits(44));
    writer.append(frame(44, 2));
    EXPECT_FALSE(writer.fits(0));
    EXPECT_EQ(writer.finish(true), txTransferSize);

    std::vector<uint8_t> alone(txTransferSize);
    TxStreamWriter single{alone};
    EXPECT_FALSE(single.fits(txStreamMaxFrame + 1));
    EXPECT_TRUE(single.fits(txStreamMaxFrame));
}

// ---------------------------------------------------------------------------
// Data in
// ---------------------------------------------------------------------------

TEST(RxStream, RecordsOfOneTransferInOrder)
{
    StreamBuilder t;
    for (uint16_t l = 1; l <= 4; ++l)
        t.record(l, static_cast<uint8_t>(l));
    EXPECT_EQ(t.offsets(), (std::vector<size_t>{0, 8, 16, 24}));

    RecordingSink sink;
    RxStreamParser<RecordingSink> parser{};
    parser.parse(t.bytes(), sink);
    ASSERT_EQ(sink.frames.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(sink.frames[i], StreamBuilder::payload(static_cast<uint16_t>(i + 1), static_cast<uint8_t>(i + 1)));
    EXPECT_FALSE(parser.carrying());
    EXPECT_EQ(sink.outstanding(), 0);
}

TEST(RxStream, RecordSplitAcrossAFullTransferIsJoined)
{
    // L = 3,001 at 15,000: 1,380 frame bytes here, 1,621 and 3 of padding to come.
    StreamBuilder first;
    const size_t filler = first.fillTo(15000);
    first.record(3001, 9);
    const std::vector<uint8_t> whole = StreamBuilder::payload(3001, 9);
    auto full = first.bytes();
    ASSERT_GE(full.size(), rxTransferSize);
    full.resize(rxTransferSize);

    StreamBuilder second;
    second.raw(std::vector<uint8_t>(whole.begin() + 1380, whole.end()));
    second.raw(std::vector<uint8_t>(3, 0));
    second.record(20, 3);
    EXPECT_EQ(second.offsets().back(), 1624u);

    RecordingSink sink;
    RxStreamParser<RecordingSink> parser{};
    parser.parse(full, sink);
    EXPECT_EQ(sink.frames.size(), filler);
    EXPECT_TRUE(parser.carrying());
    parser.parse(second.bytes(), sink);
    ASSERT_EQ(sink.frames.size(), filler + 2);
    EXPECT_EQ(sink.frames[filler], whole);
    EXPECT_EQ(sink.frames[filler + 1], StreamBuilder::payload(20, 3));
    EXPECT_FALSE(parser.carrying());
    EXPECT_EQ(sink.outstanding(), 0);
}

TEST(RxStream, PaddedEndAtTheBufferEndIsComplete)
{
    for (const size_t extra : {0u, 1u}) {
        StreamBuilder t;
        const size_t filler = t.fillTo(rxTransferSize - 4 - 100);
        t.record(static_cast<uint16_t>(100 + extra), 2);  // padded end 16,384, or 4 past
        auto bytes = t.bytes();
        bytes.resize(rxTransferSize);
        RecordingSink sink;
        RxStreamParser<RecordingSink> parser{};
        parser.parse(bytes, sink);
        EXPECT_EQ(sink.frames.size(), extra ? filler : filler + 1);
        EXPECT_EQ(parser.carrying(), extra == 1);
        parser.reset(sink);
        EXPECT_EQ(sink.outstanding(), 0);
    }
}

TEST(RxStream, MalformedAndBadTransfersDeliverWhatCameBefore)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t delivered;
        uint32_t badTag, malformed, oversize;
    };
    StreamBuilder good;
    good.record(10, 1);

    StreamBuilder badFirst;
    badFirst.header(10, 0x1234);

    StreamBuilder pastShortEnd;  // the second record runs past a short transfer
    pastShortEnd.record(10, 1);
    pastShortEnd.header(200, rxStreamTag);
    pastShortEnd.raw(std::vector<uint8_t>(50, 5));

    StreamBuilder cutHeader;
    cutHeader.record(10, 1);
    cutHeader.raw({0x02, 0x00});

    StreamBuilder oversize;  // longer than a receive buffer, between two good ones
    oversize.record(10, 1);
    oversize.record(static_cast<uint16_t>(RecordingSink::defaultCapacity + 1), 2);
    oversize.record(12, 3);

    // A length that wraps a 16-bit offset must not bring the parser back to the
    // start of the buffer.
    StreamBuilder wrap;
    wrap.header(0xFFFF, rxStreamTag);
    wrap.record(8, 4);
    auto wrapped = wrap.bytes();
    wrapped.resize(rxTransferSize);

    const Case cases[] = {
        {"good", good.bytes(), 1, 0, 0, 0},
        {"bad first tag", badFirst.bytes(), 0, 1, 0, 0},
        {"past a short end", pastShortEnd.bytes(), 1, 0, 1, 0},
        {"header cut", cutHeader.bytes(), 1, 0, 1, 0},
        {"oversize", oversize.bytes(), 2, 0, 0, 1},
        {"two bytes", {0x01, 0x02}, 0, 0, 1, 0},
        {"wrapping length", wrapped, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        RecordingSink sink;
        RxStreamParser<RecordingSink> parser{};
        parser.parse(c.bytes, sink);
        parser.reset(sink);
        EXPECT_EQ(sink.frames.size(), c.delivered) << c.what;
        EXPECT_EQ(parser.counters().badTag, c.badTag) << c.what;
        EXPECT_EQ(parser.counters().malformed, c.malformed) << c.what;
        EXPECT_EQ(parser.counters().oversize, c.oversize) << c.what;
        EXPECT_EQ(sink.outstanding(), 0) << c.what;
    }
}

TEST(RxStream, CarryThatDoesNotLineUpIsKeptAndTheTransferParsedFromItsStart)
{
    StreamBuilder first;
    const size_t filler = first.fillTo(rxTransferSize - 8);
    first.record(100, 2);  // starts 8 bytes before the end: 4 frame bytes here
    auto full = first.bytes();
    full.resize(rxTransferSize);

    StreamBuilder unrelated;
    unrelated.record(30, 6);

    RecordingSink sink;
    RxStreamParser<RecordingSink> parser{};
    parser.parse(full, sink);
    ASSERT_TRUE(parser.carrying());
    parser.parse(unrelated.bytes(), sink);
    ASSERT_EQ(sink.frames.size(), filler + 1);
    EXPECT_EQ(sink.frames[filler], StreamBuilder::payload(30, 6));
    EXPECT_TRUE(parser.carrying());
    parser.reset(sink);
    EXPECT_EQ(sink.outstanding(), 0);
}

TEST(RxStream, RecordsWithoutABufferAreCountedAndSteppedOver)
{
    StreamBuilder first;
    const size_t filler = first.fillTo(rxTransferSize - 8);
    first.record(100, 2);
    auto full = first.bytes();
    full.resize(rxTransferSize);
    const auto whole = StreamBuilder::payload(100, 2);

    StreamBuilder second;
    second.raw(std::vector<uint8_t>(whole.begin() + 4, whole.end()));
    second.record(16, 3);

    RecordingSink sink;
    sink.buffersLeft = 0;
    RxStreamParser<RecordingSink> parser{};
    parser.parse(full, sink);
    EXPECT_EQ(parser.counters().noBuffer, filler + 1);
    sink.buffersLeft = 10;
    parser.parse(second.bytes(), sink);
    ASSERT_EQ(sink.frames.size(), 1u);
    EXPECT_EQ(sink.frames[0], StreamBuilder::payload(16, 3));
    EXPECT_FALSE(parser.carrying());
}

} // namespace
} // namespace zel
