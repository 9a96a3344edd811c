// The private read-outs through NDIS on a station connected to the bench's
// access points: every record from a table with a buffer one byte short and with
// the buffer it needs, the records whose length picks their layout, the private
// BSS list, and the clearing of the counters.

#include <algorithm>
#include <string>

#include "sim/air/access_point.h"
#include "sim/host/wireless_config.h"
#include "system_bench.h"
#if !ZEL_LOADED_IMAGE
#include "ndis/adapter.h"
#include "wlan/node/sib.h"
#endif

namespace {

using namespace systest;
namespace air = zelsim::air;

namespace priv {
constexpr NDIS_OID txRetryFailed = 0xFF000002;
constexpr NDIS_OID ackRssi = 0xFF000003;
constexpr NDIS_OID channel = 0xFF000013;
constexpr NDIS_OID nodeState = 0xFF000015;
constexpr NDIS_OID bssList = 0xFF000019;
// A query of this OID changes state: it answers 116, the new entry size, and bssList then returns
// 116-byte entries instead of 72-byte ones. The order of the two queries therefore matters.
constexpr NDIS_OID bssListFormat6 = 0xFF00002B;
constexpr NDIS_OID linkStatistics = 0xFF000031;
constexpr NDIS_OID clearCounters = 0xFF100003;
constexpr NDIS_OID statusRecord = 0xFF100004;
constexpr NDIS_OID apIdentity = 0xFF100205;
constexpr NDIS_OID packetLogHeader = 0xFF400007;
constexpr NDIS_OID packetLogRecord = 0xFF400008;
} // namespace priv

// The value nodeState reads while the station is connected; the status record carries the same
// value at offset 140.
constexpr uint32_t nodeAssociated = 3;
// An index into stats.words, not a byte offset. It serves only the build in which the test can
// reach the driver's own structures.
constexpr size_t ackRssiWord = 145;

const air::Mac workBssid{0x02, 0x00, 0x00, 0x00, 0x00, 0x07};

class PrivateStats : public SystemTest {
protected:
    // The adapter is halted before the base class tears down. The null check covers a test that
    // ended before connectTo, the other one an adapter that is already halted.
    void TearDown() override
    {
        if (adapter_ != nullptr && !adapter_->halted)
            host.halt(*adapter_);
        SystemTest::TearDown();
    }

    // The access point must be on the air before this call. Failures are reported with EXPECT
    // because ASSERT cannot be used in a function that returns a value, so a test runs on after a
    // failed connection.
    Host::Adapter& connectTo(const std::string& ssid)
    {
        adapter_ = &bringUp();
        EXPECT_EQ(adapter_->status, NDIS_STATUS_SUCCESS);
        const auto r = zelsim::connectThroughNdis(host, *adapter_, {.ssid = ssid});
        EXPECT_TRUE(r.connected);
        return *adapter_;
    }

    Host::Adapter* adapter_ = nullptr;
};

TEST_F(PrivateStats, EachRecordNeedsItsLengthAndWritesWhatItSays)
{
    air::addAccessPoint({.ssid = "cafe", .channel = {2412}, .signal = -60});
    Host::Adapter& adapter = connectTo("cafe");

    // The buffer length a record demands and the length it reports as written are separate columns
    // because they can differ: 0xFF100005 refuses 63 bytes, accepts 64 and then writes 7, and
    // 0xFF000025 demands 4 and writes none.
    const struct {
        NDIS_OID oid;
        ULONG needs;
        ULONG written;
    } rows[] = {
        {0xFF000000, 4, 4},     {0xFF000001, 60, 60},   {0xFF000003, 4, 4},     {0xFF000009, 4, 4},
        {0xFF00001E, 168, 168}, {0xFF000021, 4, 4},     {0xFF000025, 4, 0},     {0xFF00002C, 12, 12},
        {0xFF000031, 40, 40},   {0xFF000050, 16, 16},   {0xFF000051, 40, 40},   {0xFF000052, 188, 188},
        {0xFF000058, 2, 2},     {0xFF100004, 272, 272}, {0xFF10000B, 48, 48},   {0xFF100017, 20, 20},
        {0xFF100018, 56, 56},   {0xFF10001A, 8, 8},     {0xFF100205, 20, 20},   {0xFF100005, 64, 7},
        {0xFF100006, 64, 12},   {0xFF100007, 256, 20},  {0xFF100008, 64, 36},   {0xFF100015, 526'364, 526'364},
    };
    for (const auto& row : rows) {
        // The buffer is one byte short and filled with 0xA5, so that a partial write before the
        // refusal shows up in the all_of check below.
        const auto shortOne = host.query(adapter, row.oid, std::vector<uint8_t>(row.needs - 1, 0xA5));
        EXPECT_EQ(shortOne.status, NDIS_STATUS_BUFFER_TOO_SHORT) << std::hex << row.oid;
        // The status record is the exception: 271 bytes are refused although 272 would do, and the
        // length asked for is 328, that of its longest layout.
        EXPECT_EQ(shortOne.bytesNeeded, row.oid == priv::statusRecord ? 328u : row.needs) << std::hex << row.oid;
        EXPECT_EQ(shortOne.bytesDone, 0u) << std::hex << row.oid;
        EXPECT_TRUE(std::all_of(shortOne.data.begin(), shortOne.data.end(), [](uint8_t b) { return b == 0xA5; }))
            << std::hex << row.oid << ": a short buffer was written";
        const auto whole = host.query(adapter, row.oid, row.needs);
        EXPECT_EQ(whole.status, NDIS_STATUS_SUCCESS) << std::hex << row.oid;
        EXPECT_EQ(whole.bytesDone, row.written) << std::hex << row.oid;
    }

    EXPECT_EQ(queryU32(adapter, priv::nodeState), nodeAssociated);
    // Only the low 16 bits are compared with the channel's 2412 MHz; the upper half is masked off
    // and not checked.
    EXPECT_EQ(queryU32(adapter, priv::channel) & 0xFFFF, 2412u);
    // The table has this record writing 7 bytes. Byte 6 is the last of them and must be zero while
    // byte 0 must not be, as in a terminated string that is not empty.
    const auto build = host.query(adapter, 0xFF100005, 64);
    EXPECT_EQ(build.data[6], 0);
    EXPECT_NE(build.data[0], 0);
}

// The link statistics and the status record grow with the buffer the caller gives.
TEST_F(PrivateStats, TheBufferLengthPicksTheRecordLayout)
{
    air::addAccessPoint({.ssid = "cafe", .channel = {2412}, .signal = -60});
    Host::Adapter& adapter = connectTo("cafe");

    // Each 4 bytes beyond 40 add one bit to the mask at offset 16: 40 bytes give 0x1F, 44 give
    // 0x3F and 48 give 0x7F. A buffer of 100 gets no more than the 48-byte layout.
    const struct {
        ULONG length;
        ULONG written;
        uint32_t mask;
    } links[] = {{40, 40, 0x1F}, {44, 44, 0x3F}, {48, 48, 0x7F}, {100, 48, 0x7F}};
    for (const auto& l : links) {
        const auto r = host.query(adapter, priv::linkStatistics, l.length);
        ASSERT_EQ(r.status, NDIS_STATUS_SUCCESS) << l.length;
        EXPECT_EQ(r.bytesDone, l.written) << l.length;
        // The first word is the full length of 48 even when only 40 or 44 bytes are written, so a
        // caller can learn from a short layout that a longer one exists.
        EXPECT_EQ(le32At(r.data, 0), 48u) << l.length;
        EXPECT_EQ(le32At(r.data, 16), l.mask) << l.length;
        EXPECT_LE(le32At(r.data, 28), 100u) << l.length;
    }

    // The layouts end at 272, 280, 292 and 328 bytes, and the longest one that fits is written:
    // 291 bytes get the 280-byte layout, 327 get 292, and 400 get 328.
    const struct {
        ULONG length;
        ULONG written;
    } statuses[] = {{272, 272}, {280, 280}, {291, 280}, {292, 292}, {327, 292}, {400, 328}};
    for (const auto& s : statuses) {
        const auto r = host.query(adapter, priv::statusRecord, std::vector<uint8_t>(s.length, 0xA5));
        ASSERT_EQ(r.status, NDIS_STATUS_SUCCESS) << s.length;
        EXPECT_EQ(r.bytesDone, s.written) << s.length;
        EXPECT_EQ(le32At(r.data, 132), 2412u) << s.length;
        EXPECT_EQ(le32At(r.data, 140), nodeAssociated) << s.length;
        // Bytes past the record must keep their fill. For a length of 291 this checks bytes 280 to
        // 290; when the length equals the layout, the loop has nothing to do.
        for (size_t at = s.written; at < s.length; ++at)
            ASSERT_EQ(r.data[at], 0xA5) << s.length << ": written past the record at " << at;
    }

    // Not connected: no access point to name.
    EXPECT_EQ(zelsim::disconnectThroughNdis(host, adapter), NDIS_STATUS_SUCCESS);
    // Simulated time has to pass for the disconnection to finish before the identity is asked for.
    zelsim::advanceMs(500);
    // The same 20-byte query writes 20 bytes while connected. Without a connection it still
    // succeeds, and only the zero length tells the caller that there is no answer.
    const auto identity = host.query(adapter, priv::apIdentity, 20);
    EXPECT_EQ(identity.status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(identity.bytesDone, 0u);
}

TEST_F(PrivateStats, TheBssListAnswersInTheLayoutTheCallerReads)
{
    air::AccessPoint& cafe = air::addAccessPoint({.ssid = "cafe", .channel = {2412}, .signal = -60});
    air::AccessPoint& work =
        air::addAccessPoint({.bssid = workBssid, .ssid = "work", .channel = {2437}, .signal = -70});
    Host::Adapter& adapter = connectTo("cafe");

    // Room for 50 entries of 72 bytes, so the length written gives the number of entries instead
    // of being cut off by the buffer.
    const auto first = host.query(adapter, priv::bssList, 72 * 50);
    ASSERT_EQ(first.status, NDIS_STATUS_SUCCESS);
    ASSERT_EQ(first.bytesDone % 72, 0u);
    const size_t entries = first.bytesDone / 72;
    ASSERT_GE(entries, 2u);
    // Both layouts start an entry with the BSSID and hold the SSID at offset 8, so only the entry
    // size varies. Matching by BSSID makes the order of the list irrelevant. An access point that
    // is not listed gives an empty string, which fails the comparison.
    const auto findSsid = [&](const std::vector<uint8_t>& data, size_t entrySize, const air::AccessPoint& ap) {
        for (size_t at = 0; at + entrySize <= data.size(); at += entrySize)
            if (std::equal(ap.bssid().begin(), ap.bssid().end(), data.begin() + at))
                return std::string(data.begin() + at + 8, data.begin() + at + 8 + ap.config().ssid.size());
        return std::string();
    };
    EXPECT_EQ(findSsid(first.data, 72, cafe), "cafe");
    EXPECT_EQ(findSsid(first.data, 72, work), "work");

    // Too short for every entry: the whole list's length is needed.
    const auto shortOne = host.query(adapter, priv::bssList, 72);
    EXPECT_EQ(shortOne.status, NDIS_STATUS_BUFFER_TOO_SHORT);
    // The list is not cut down to the one entry that would fit. With two entries, a 72-byte buffer
    // is refused and 144 bytes are asked for.
    EXPECT_EQ(shortOne.bytesNeeded, 72 * entries);

    EXPECT_EQ(queryU32(adapter, priv::bssListFormat6), 116u);
    const auto newest = host.query(adapter, priv::bssList, 72 * 50);
    ASSERT_EQ(newest.status, NDIS_STATUS_SUCCESS);
    // The count from the first answer is reused, so the list must hold the same entries in both
    // layouts. The 3600-byte buffer has room for 31 entries of 116 bytes.
    EXPECT_EQ(newest.bytesDone, 116 * entries);
    // Offset 72 is the first word beyond the older entry, so this value can only come from the
    // longer layout.
    EXPECT_EQ(le32At(newest.data, 72), 6u);
    EXPECT_EQ(findSsid(newest.data, 116, work), "work");
}

// The counters come from the own node's block as it stands; clearing them resets
// the chip on its channel, keeps the link, and is refused with the radio off.
TEST_F(PrivateStats, CountersAreReadFromTheBlockAndClearedWithIt)
{
    air::addAccessPoint({.ssid = "cafe", .channel = {2412}, .signal = -60});
    Host::Adapter& adapter = connectTo("cafe");
#if !ZEL_LOADED_IMAGE
    // Values are planted directly in the driver's block, reached through the adapter's context. A
    // loaded image gives no such access, so there only the clearing is tested.
    auto& stats = static_cast<zel::WLAN_DEV_INFO*>(adapter.context())->pOwnSib->stats;
    stats.words[zel::stat::txRetryFailed] = 17;
    // The stored signal is in units of 1/128 and is rounded to the nearest whole number, halves
    // going up: 192 is 1.5 and gives 2, -192 is -1.5 and gives -1, and -191 gives -1 as well.
    const struct {
        int32_t scaled;
        int32_t rounded;
    } signals[] = {{-384, -3}, {192, 2}, {-191, -1}, {-192, -1}, {0, 0}};
    for (const auto& s : signals) {
        stats.words[ackRssiWord] = static_cast<uint32_t>(s.scaled);
        EXPECT_EQ(static_cast<int32_t>(queryU32(adapter, priv::ackRssi)), s.rounded) << s.scaled;
    }
    EXPECT_EQ(queryU32(adapter, priv::txRetryFailed), 17u);
#endif
    // Indications up to here belong to the connection; the loop below looks only at what came
    // after the clearing.
    const size_t before = adapter.miniport->statuses.size();
    const auto cleared = host.set(adapter, priv::clearCounters, {});
    EXPECT_EQ(cleared.status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(queryU32(adapter, priv::txRetryFailed), 0u);
    // A link lost through the reset would have this second to show itself in the node state or as
    // a disconnect indication.
    zelsim::advanceMs(1'000);
    EXPECT_EQ(queryU32(adapter, priv::nodeState), nodeAssociated);
    for (size_t i = before; i < adapter.miniport->statuses.size(); ++i)
        EXPECT_NE(adapter.miniport->statuses[i].status, NDIS_STATUS_MEDIA_DISCONNECT);

    // A disassociation switches the radio off.
    EXPECT_EQ(zelsim::disconnectThroughNdis(host, adapter), NDIS_STATUS_SUCCESS);
    zelsim::advanceMs(500);
    EXPECT_EQ(host.set(adapter, priv::clearCounters, {}).status, NDIS_STATUS_NOT_ACCEPTED);
}


// A record that does not fit the caller's buffer stays in the log: the caller
// learns its length and reads the same record with a buffer that holds it.
TEST_F(PrivateStats, APacketLogRecordTooLongForTheBufferIsKept)
{
    constexpr uint32_t logEverything = 0x3F;
    constexpr ULONG replyHeader = 16;
    // Set before the adapter is brought up, so that connecting already leaves records in the log
    // for the queries below.
    zelsim::config().setDword("pktLogEnable", logEverything);
    air::addAccessPoint({.ssid = "cafe", .channel = {2412}, .signal = -60});
    Host::Adapter& adapter = connectTo("cafe");

    const auto header = host.query(adapter, priv::packetLogHeader, 8);
    EXPECT_EQ(header.status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(header.bytesDone, 8u);
    EXPECT_EQ(host.query(adapter, priv::packetLogHeader, 7).bytesNeeded, 8u);

    // This buffer holds the reply header and nothing of the record. The refusal here is
    // INVALID_LENGTH, not the BUFFER_TOO_SHORT of the fixed-length records.
    const auto tooShort = host.query(adapter, priv::packetLogRecord, replyHeader);
    ASSERT_EQ(tooShort.status, NDIS_STATUS_INVALID_LENGTH);
    ASSERT_GT(tooShort.bytesNeeded, replyHeader);
    EXPECT_EQ(tooShort.bytesDone, 0u);
    const auto record = host.query(adapter, priv::packetLogRecord, tooShort.bytesNeeded);
    ASSERT_EQ(record.status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(record.bytesDone, tooShort.bytesNeeded);
    EXPECT_EQ(le32At(record.data, 4), 0u) << "the first record was passed over";
    // The word at offset 8 counts the record without its 16-byte header: for a record of 40 bytes
    // the query would ask for 56.
    EXPECT_EQ(le32At(record.data, 8) + replyHeader, tooShort.bytesNeeded);
}

} // namespace
