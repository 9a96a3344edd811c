// The configuration profile record as the configuration utility sends it: the
// version chosen by length, the fields read from their places, and the records
// refused before anything is applied.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ndis/request/profile_record.h"

namespace zel {
namespace {

class Record {
public:
    Record(uint32_t version, size_t size) : bytes_(size, 0)
    {
        u32(0, version);
        u32(80, 1);  // infrastructure
    }
    Record& u8(size_t at, uint8_t v)
    {
        bytes_.at(at) = v;
        return *this;
    }
    Record& u16(size_t at, uint16_t v) { return u8(at, static_cast<uint8_t>(v)).u8(at + 1, static_cast<uint8_t>(v >> 8)); }
    Record& u32(size_t at, uint32_t v) { return u16(at, static_cast<uint16_t>(v)).u16(at + 2, static_cast<uint16_t>(v >> 16)); }
    Record& text(size_t at, const std::string& s)
    {
        std::memcpy(&bytes_.at(at), s.data(), s.size());
        return *this;
    }
    Record& keyLength(size_t index, uint32_t length) { return u32(176 + 4 * index, length); }
    ProfileParse parse() const { return parseProfileRecord(bytes_); }

private:
    std::vector<uint8_t> bytes_;
};

TEST(ProfileRecord, TheVersionOfAQueryIsTheNewestThatFits)
{
    const struct {
        size_t length;
        uint32_t version;
    } cases[] = {{600, 11}, {532, 11}, {531, 10}, {528, 10}, {524, 9}, {523, 8}, {516, 8},
                 {508, 7}, {504, 6}, {500, 5}, {452, 4}, {451, 3}, {440, 3}, {439, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(profileVersionFitting(c.length), c.version) << c.length;
}

TEST(ProfileRecord, ReadsEachFieldFromItsPlace)
{
    const ProfileParse p = Record(11, 532)
                               .text(4, "card")
                               .text(41, "home")
                               .u8(76, 4)
                               .text(360, "work")
                               .u8(392, 4)
                               .u32(92, 2)
                               .text(112, "0123456789abcdef")
                               .keyLength(1, 0x10005)  // the low 16 bits count
                               .u32(336, 1)
                               .u16(348, 3)
                               .u32(352, 0x1008)
                               .u32(444, 8)
                               .u32(448, 6)
                               .u8(457, 0xBB)
                               .text(477, "station")
                               .u32(508, 4)
                               .u8(524, 1)
                               .u32(528, 0x900D)
                               .parse();
    ASSERT_EQ(p.refusal, ProfileRefusal::None);
    const ProfileRecord& r = p.record;
    EXPECT_EQ(r.layout(), 11u);
    EXPECT_EQ(std::string(r.cardCfgId.data(), r.cardCfgIdLength), "card");
    EXPECT_EQ(r.ssids[0].length, 4);
    EXPECT_EQ(std::string(r.ssids[1].bytes.begin(), r.ssids[1].bytes.begin() + 4), "work");
    EXPECT_EQ(r.ssids[2].length, 0);
    EXPECT_EQ(r.defaultKey, 2u);
    EXPECT_EQ(r.keys[1][15], 'f');
    EXPECT_EQ(r.keyLengths[1], 5);
    EXPECT_EQ(r.scanType, 1u);
    EXPECT_EQ(r.adhocBand, 3);
    EXPECT_EQ(r.netBandRequest.bits(), 0x1008u);
    EXPECT_EQ(r.authCode, 8u);
    EXPECT_EQ(r.encryptionCode, 6u);
    EXPECT_EQ(r.preferredBssids[0][5], 0xBB);
    EXPECT_EQ(std::string(r.clientName.data()), "station");
    EXPECT_EQ(r.roamLevel, 4u);
    EXPECT_EQ(r.smpsEnable, 1);
    EXPECT_EQ(r.wirelessModes.bits(), 0x900Du);
}

// A record is read by its own version's layout: bytes past it are not fields,
// however long the buffer.
TEST(ProfileRecord, FieldsOfNewerVersionsAreNotReadFromAnOlderRecord)
{
    const ProfileParse p = Record(3, 600).u32(440, 1).u32(444, 9).u8(524, 1).u32(528, 0x77).parse();
    ASSERT_EQ(p.refusal, ProfileRefusal::None);
    EXPECT_EQ(p.record.wpaField, 0u);
    EXPECT_EQ(p.record.authCode, 0u);
    EXPECT_EQ(p.record.smpsEnable, 0);
    EXPECT_TRUE(p.record.wirelessModes.empty());
    // A version above the newest is read as the newest.
    EXPECT_EQ(Record(40, 532).u32(528, 0x77).parse().record.wirelessModes.bits(), 0x77u);
}

TEST(ProfileRecord, TheIdentifierIsBoundedByItsField)
{
    const ProfileParse p = Record(3, 440).text(4, std::string(37, 'x')).text(41, "ssid").parse();
    ASSERT_EQ(p.refusal, ProfileRefusal::None);
    EXPECT_EQ(p.record.cardCfgIdLength, 37);
}

TEST(ProfileRecord, RefusesMalformedRecordsAndValuesBeyondTheirLimits)
{
    const struct {
        const char* what;
        Record record;
        ProfileRefusal refusal;
    } cases[] = {
        {"shorter than the oldest record", Record(3, 439), ProfileRefusal::BufferTooShort},
        {"version below the oldest", Record(2, 532), ProfileRefusal::Malformed},
        {"shorter than its version", Record(5, 499), ProfileRefusal::Malformed},
        {"a newer version in the newest's length less one", Record(12, 531), ProfileRefusal::Malformed},
        {"LEAP without an identifier", Record(3, 440).u8(196, 1), ProfileRefusal::LeapWithoutCardId},
        {"SSID of 33 bytes", Record(3, 440).u8(76, 33), ProfileRefusal::ValueOutOfRange},
        {"third SSID of 255 bytes", Record(3, 440).u8(428, 255), ProfileRefusal::ValueOutOfRange},
        {"BSS type 0", Record(3, 440).u32(80, 0), ProfileRefusal::ValueOutOfRange},
        {"BSS type 4", Record(3, 440).u32(80, 4), ProfileRefusal::ValueOutOfRange},
        {"ad hoc band 5", Record(3, 440).u16(348, 5), ProfileRefusal::ValueOutOfRange},
        {"scan type 3", Record(3, 440).u32(336, 3), ProfileRefusal::ValueOutOfRange},
        {"key of 17 bytes", Record(3, 440).keyLength(0, 17), ProfileRefusal::ValueOutOfRange},
        {"unique key of 4 bytes", Record(3, 440).keyLength(4, 4), ProfileRefusal::ValueOutOfRange},
        {"LEAP user name of 65 bytes", Record(3, 440).text(4, "id").u8(196, 1).u32(264, 65),
         ProfileRefusal::ValueOutOfRange},
        {"LEAP password of 256 bytes", Record(4, 452).text(4, "id").u8(196, 1).u32(332, 256),
         ProfileRefusal::ValueOutOfRange},
        // What the set does not read is not judged.
        {"LEAP lengths of a version 5 record", Record(5, 500).text(4, "id").u8(196, 1).u32(332, 256),
         ProfileRefusal::None},
        {"key lengths LEAP replaces", Record(3, 440).text(4, "id").u8(196, 1).keyLength(0, 200),
         ProfileRefusal::None},
        {"keys of 0, 5 and 16 bytes", Record(3, 440).keyLength(1, 5).keyLength(2, 16), ProfileRefusal::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.record.parse().refusal, c.refusal) << c.what;
}

} // namespace
} // namespace zel
