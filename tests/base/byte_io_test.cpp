/*
 * Pins down how the byte readers, the writer and the fixed-order fields treat byte order and the
 * end of a buffer. Reader and writer keep an ok state that turns false at the first access that
 * does not fit, so a caller can check once after a run of accesses.
 */
#include <array>
#include <cstdint>

#include <gtest/gtest.h>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "base/endian.h"

namespace zel {
namespace {

TEST(ByteReader, ReadsMixedByteOrderAndFailsStickyPastTheEnd)
{
    const std::array<uint8_t, 7> bytes{0x34, 0x12, 0xAB, 0xCD, 0xEF, 0x01, 0x99};
    ByteReader r{bytes};
    EXPECT_EQ(r.le16(), 0x1234);
    EXPECT_EQ(r.be32(), 0xABCDEF01u);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 1u);

    // A field that does not fit reads as zero and poisons the reader, even for
    // reads that would fit afterwards.
    EXPECT_EQ(r.le16(), 0);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.u8(), 0);
    EXPECT_EQ(r.remaining(), 0u);
}

TEST(ByteReader, SubReaderIsBoundedByItsRecord)
{
    const std::array<uint8_t, 5> bytes{2, 0xAA, 0xBB, 0xCC, 0xDD};
    ByteReader r{bytes};
    // The length byte 2 is consumed first, so the record covers AA BB and the outer reader goes on
    // at CC.
    ByteReader record = r.sub(r.u8());
    EXPECT_EQ(record.le16(), 0xBBAA);
    EXPECT_EQ(record.u8(), 0);  // the record ends; the outer bytes are not reached
    EXPECT_FALSE(record.ok());
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.le16(), 0xDDCC);

    ByteReader tooLong{bytes};
    tooLong.sub(9);
    EXPECT_FALSE(tooLong.ok());
}

TEST(ByteWriter, RefusesWhatDoesNotFitAndKeepsWhatDid)
{
    std::array<uint8_t, 5> out{};
    ByteWriter w{out};
    w.be16(0x0102).le16(0x0403);
    EXPECT_TRUE(w.ok());
    // Four bytes are asked for with one left; the write is refused whole, so the last byte stays
    // 0.
    w.le32(0xFFFFFFFF);
    EXPECT_FALSE(w.ok());
    EXPECT_EQ(w.written(), 4u);
    EXPECT_EQ(out, (std::array<uint8_t, 5>{1, 2, 3, 4, 0}));
}

TEST(EndianFields, HoldTheirByteOrderInMemory)
{
    struct Record {
        be16 id;
        le32 value;
    };
    // Two plus four bytes without padding: the fields need no alignment, so a record can mirror a
    // packed layout.
    static_assert(sizeof(Record) == 6);
    Record r;
    r.id = 0x1006;
    r.value = 0x11223344;
    const auto* raw = reinterpret_cast<const uint8_t*>(&r);
    EXPECT_EQ(raw[0], 0x10);
    EXPECT_EQ(raw[1], 0x06);
    EXPECT_EQ(raw[2], 0x44);
    EXPECT_EQ(raw[5], 0x11);
    EXPECT_EQ(r.value.get(), 0x11223344u);
}

} // namespace
} // namespace zel
