// The packet log: the ring's placement and dropping, the read-out through the two
// vendor queries with their length rules, and the records the writers make.

#include "common/lmac/device/pktlog/pktlog.h"

#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <vector>

#include "common/lmac/device/core/descdma.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/hal/hal.h"
#include "common/lmac/hal/rx_desc.h"
#include "ndis/adapter.h"
#include "ndis/os/nbuf.h"
#include "sim/kernel/bench_fixture.h"

namespace zel::test {
namespace {

class PacketLog : public zelsim::BenchTest {
protected:
    void SetUp() override
    {
        BenchTest::SetUp();
        hal_ = std::make_unique<HalState>();
        hal_->ident.macVersion = 0x14;
        hal_->ident.macRevision = 2;
        device_ = std::make_unique<ZelDevice>();
        device_->hal = hal_.get();
        os_ = std::make_unique<OS_DEV_INFO>();
        os_->device = device_.get();
        ASSERT_EQ(pktlogCreate(device_.get()), 0u);
    }

    void TearDown() override
    {
        pktlogDestroy(device_.get());
        EXPECT_EQ(device_->pktlog, nullptr);
        BenchTest::TearDown();
    }

    // A ring of `bytes` bytes logging every kind.
    void ring(uint32_t bytes, uint32_t kinds = 0x3f)
    {
        state().size = bytes;
        ASSERT_EQ(pktlogSetEnable(device_.get(), kinds), NDIS_STATUS_SUCCESS);
    }

    // A record whose payload is n copies of its marker.
    void put(uint16_t n, uint8_t marker)
    {
        uint8_t* payload = pktlogReserveRecord(state(), PktlogType::Text, n, 0);
        ASSERT_NE(payload, nullptr);
        std::memset(payload, marker, n);
    }

    struct Reply {
        NDIS_STATUS status;
        uint32_t written;
        uint32_t sequence, length, next;
        std::vector<uint8_t> record;
    };
    Reply read(uint32_t bufferLength = 4096)
    {
        std::vector<uint8_t> buffer(bufferLength, 0xee);
        Reply r{};
        uint32_t needed = 0;
        r.status = pktlogReadForQuery(os_.get(), buffer.data(), bufferLength, &r.written, &needed);
        if (r.status == NDIS_STATUS_INVALID_LENGTH)
            r.written = needed;
        if (r.status != NDIS_STATUS_SUCCESS)
            return r;
        std::memcpy(&r.sequence, &buffer[4], 4);
        std::memcpy(&r.length, &buffer[8], 4);
        std::memcpy(&r.next, &buffer[12], 4);
        r.record.assign(buffer.begin() + 16, buffer.begin() + 16 + r.length);
        return r;
    }

    ZelPktlogState& state() { return *device_->pktlog; }
    PktlogRingHeader& header() { return *state().ring; }
    ZelDevice* device() { return device_.get(); }
    OS_DEV_INFO* os() { return os_.get(); }

private:
    std::unique_ptr<HalState> hal_;
    std::unique_ptr<ZelDevice> device_;
    std::unique_ptr<OS_DEV_INFO> os_;
};

uint16_t sizeOf(const std::vector<uint8_t>& record) { return static_cast<uint16_t>(record[6] | record[7] << 8); }

TEST_F(PacketLog, AFullRingDropsItsOldestRecordsAndReadsOutInOrder)
{
    struct Case {
        const char* name;
        uint16_t payload;
        int records;
        int32_t read;
        uint32_t write;
        std::vector<uint8_t> markers;  // of the records left, in read-out order
    } cases[] = {
        {"one record", 20, 1, 0, 32, {1}},
        {"header wraps", 20, 4, 32, 32, {2, 3, 4}},
        {"payload wraps", 30, 3, 42, 30, {2, 3}},
    };
    for (const Case& c : cases) {
        pktlogDestroy(device());
        ASSERT_EQ(pktlogCreate(device()), 0u);
        ring(100);
        EXPECT_EQ(header().readOffset, pktlogRingEmpty) << c.name;
        EXPECT_EQ(header().writeOffset, 0u) << c.name;
        for (int i = 1; i <= c.records; ++i)
            put(c.payload, static_cast<uint8_t>(i));
        EXPECT_EQ(header().readOffset, c.read) << c.name;
        EXPECT_EQ(header().writeOffset, c.write) << c.name;
        std::vector<uint8_t> markers;
        for (;;) {
            const Reply r = read();
            ASSERT_EQ(r.status, NDIS_STATUS_SUCCESS) << c.name;
            ASSERT_EQ(r.length, 12u + c.payload) << c.name;
            ASSERT_EQ(sizeOf(r.record), c.payload) << c.name;
            for (size_t i = 12; i < r.record.size(); ++i)
                ASSERT_EQ(r.record[i], r.record[12]) << c.name;
            markers.push_back(r.record[12]);
            if (r.next == r.sequence)
                break;
        }
        EXPECT_EQ(markers, c.markers) << c.name;
        EXPECT_EQ(header().readOffset, pktlogRingEmpty) << c.name;
    }
}

// Whatever mix of sizes is written, the read-out is the newest records, whole and
// in order.
TEST_F(PacketLog, ManyRecordsOfMixedSizesReadBackIntact)
{
    std::mt19937 random(7);
    for (uint32_t size : {100u, 257u, 1000u}) {
        pktlogDestroy(device());
        ASSERT_EQ(pktlogCreate(device()), 0u);
        ring(size);
        const uint16_t largest = static_cast<uint16_t>((size - 12) / 2);
        std::vector<uint16_t> sizes;
        for (int i = 0; i < 300; ++i) {
            sizes.push_back(static_cast<uint16_t>(random() % (largest + 1)));
            put(sizes.back(), static_cast<uint8_t>(i));
        }
        std::vector<int> got;
        for (;;) {
            const Reply r = read();
            ASSERT_EQ(r.status, NDIS_STATUS_SUCCESS);
            ASSERT_GE(r.length, 12u);
            const uint8_t marker = r.record.size() > 12 ? r.record[12] : 0;
            for (size_t i = 12; i < r.record.size(); ++i)
                ASSERT_EQ(r.record[i], marker) << size;
            got.push_back(static_cast<int>(sizeOf(r.record)));
            if (r.next == r.sequence)
                break;
        }
        ASSERT_FALSE(got.empty());
        ASSERT_LE(got.size(), sizes.size());
        const std::vector<int> newest(sizes.end() - static_cast<long>(got.size()), sizes.end());
        EXPECT_EQ(got, newest) << size;
    }
}

TEST_F(PacketLog, AReadOutNumbersItsRecordsPausesLoggingAndEmptiesTheRing)
{
    ring(1000, pktlogkind::Text);
    for (const char* text : {"a", "b", "c"})
        EXPECT_EQ(pktlogLogText(device(), text, 0), 1u);
    std::vector<uint32_t> sequence, next;
    for (int i = 0; i < 3; ++i) {
        const Reply r = read();
        ASSERT_EQ(r.status, NDIS_STATUS_SUCCESS);
        EXPECT_EQ(r.written, r.length + 16);
        sequence.push_back(r.sequence);
        next.push_back(r.next);
        if (i == 0) {
            EXPECT_EQ(state().enable, 0u);  // paused
            EXPECT_EQ(pktlogLogText(device(), "lost", 0), 0u);
        }
    }
    EXPECT_EQ(sequence, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(next, (std::vector<uint32_t>{2, 3, 2}));
    EXPECT_EQ(state().enable, pktlogkind::Text);
    EXPECT_EQ(header().readOffset, pktlogRingEmpty);

    const Reply empty = read();
    EXPECT_EQ(empty.status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(empty.length, 0u);
    EXPECT_EQ(empty.written, 16u);
    EXPECT_EQ(empty.next, empty.sequence);
    EXPECT_EQ(state().enable, pktlogkind::Text);
}

TEST_F(PacketLog, QueriesKeepTheirLengthRules)
{
    uint8_t buffer[64] = {};
    uint32_t written = 0, needed = 0;
    EXPECT_EQ(pktlogQueryHeader(os(), buffer, 8, &written, &needed), NDIS_STATUS_FAILURE);  // no ring yet
    EXPECT_EQ(pktlogReadForQuery(os(), buffer, 64, &written, &needed), NDIS_STATUS_FAILURE);
    ring(1000, pktlogkind::Text);
    EXPECT_EQ(pktlogQueryHeader(os(), buffer, 7, &written, &needed), NDIS_STATUS_INVALID_LENGTH);
    EXPECT_EQ(needed, 8u);
    EXPECT_EQ(pktlogQueryHeader(os(), buffer, 8, &written, &needed), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(written, 8u);
    uint32_t version = 0, zero = 1;
    std::memcpy(&version, buffer, 4);
    std::memcpy(&zero, buffer + 4, 4);
    EXPECT_EQ(version, pktlogVersion);
    EXPECT_EQ(zero, 0u);

    // A buffer too short for the oldest record takes nothing and leaves logging on.
    EXPECT_EQ(pktlogLogText(device(), "abc", 0), 1u);
    const Reply tooShort = read(30);
    EXPECT_EQ(tooShort.status, NDIS_STATUS_INVALID_LENGTH);
    EXPECT_EQ(tooShort.written, 16u + 12 + 3);
    EXPECT_EQ(state().enable, pktlogkind::Text);
    const Reply r = read(31);
    ASSERT_EQ(r.status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(sizeOf(r.record), 3);  // no terminator
    EXPECT_EQ(std::string(r.record.begin() + 12, r.record.end()), "abc");
    uint32_t flags = 0;
    std::memcpy(&flags, r.record.data(), 4);
    EXPECT_EQ(flags, 0x14u << 16 | 2u << 4);  // the MAC's version and revision
}

TEST_F(PacketLog, ARecordKindThatIsOffOrTooLargeForTheRingIsNotLogged)
{
    ring(40, pktlogkind::Text);
    EXPECT_EQ(pktlogLogText(device(), nullptr, 0), 0u);
    EXPECT_EQ(pktlogLogText(device(), "0123456789abcdef", 0), 0u);  // 16 + 12 over half of 40
    EXPECT_EQ(header().readOffset, pktlogRingEmpty);
    HalRxStatus status{};
    zel_buf buffer{};
    const PktlogRxRequest request{&buffer, &status};
    pktlogLogRx(device(), &request, 0);  // receive records are off
    EXPECT_EQ(header().readOffset, pktlogRingEmpty);
}

TEST_F(PacketLog, AReceiveRecordOfAnAckKeepsItsReceiverTail)
{
    ring(1000, pktlogkind::Rx);
    uint8_t ack[14] = {0xd4, 0x00, 0x00, 0x00, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    HalRxStatus status{};
    status.dataLength = sizeof(ack);
    status.rssiCtl[0] = 30;
    status.rate = 0x1b;
    zel_buf buffer{};
    buffer.status = ack;
    const PktlogRxRequest request{&buffer, &status};
    pktlogLogRx(device(), &request, 0);
    const Reply r = read();
    ASSERT_EQ(r.length, 12u + 56);
    const uint8_t* p = r.record.data() + 12;
    EXPECT_EQ(p[0], 0xd4);
    EXPECT_EQ(p[1], 0x00);
    EXPECT_EQ(p[6] | p[7], 0);                           // no second address
    EXPECT_EQ(p[8] | p[9] << 8, 0x4455);                 // the receiver's last two bytes
    uint32_t word0 = 0, errors = 0;
    std::memcpy(&word0, p + 12, 4);
    std::memcpy(&errors, p + 12 + 32, 4);
    EXPECT_EQ(word0, 30u | 0x1bu << 24);
    EXPECT_EQ(errors, 3u);  // no error
    // Where the body ends, as an offset in the record area: the first record's
    // payload starts at 12.
    uint32_t self = 0, self2 = 0;
    std::memcpy(&self, p + 48, 4);
    std::memcpy(&self2, p + 52, 4);
    EXPECT_EQ(self, 12u + 56);
    EXPECT_EQ(self2, self);
}

TEST_F(PacketLog, AConfiguredSizeTooSmallForARecordLeavesTheLogOff)
{
    EXPECT_EQ(pktlogSetSizeAndEnable(os(), 0, 0x3f), static_cast<int>(NDIS_STATUS_INVALID_LENGTH));
    EXPECT_EQ(state().ring, nullptr);
    EXPECT_EQ(state().enable, 0u);
    EXPECT_EQ(pktlogSetSizeAndEnable(os(), 1, 0x3f), 0);
    ASSERT_NE(state().ring, nullptr);
    EXPECT_EQ(state().ringSize, 1024u);
    EXPECT_EQ(state().enable, 0x3fu);
}

TEST_F(PacketLog, TheReceiveStatusErrorWordNamesEachError)
{
    struct Case {
        uint8_t status;
        uint8_t phyError;
        uint8_t flags;
        uint32_t word;
    } cases[] = {
        {0, 0, 0, 3},
        {halrx::CrcError, 0, 0, 5},
        {halrx::PhyError, 9, 0, 1 | 9 << 8},
        {halrx::DecryptError, 0, 0, 1 | 8},
        {halrx::MicError, 0, 0, 1 | 0x20},
        {0, 0, 0x10 | 0x80, 3 | 0x40 | 0x10000000},
        {halrx::CrcError, 0, 0x20 | 0x40, 5 | 0x40000 | 0x40000000},
    };
    for (const Case& c : cases) {
        HalRxStatus s{};
        s.status = c.status;
        s.phyError = c.phyError;
        s.flags = c.flags;
        uint32_t words[pktlogRxStatusWords];
        pktlogCopyRxStatus(s, words);
        EXPECT_EQ(words[8], c.word) << int{c.status} << "/" << int{c.flags};
    }
}

TEST_F(PacketLog, TheTransmitControlRecordNamesTheAddressesByDirection)
{
    ring(1000, pktlogkind::Tx);
    struct Case {
        uint8_t fc1;
        uint16_t bssid, source, destination;
    } cases[] = {
        {0x00, 0x0303, 0x0202, 0x0101},
        {0x01, 0x0101, 0x0202, 0x0303},
        {0x02, 0x0202, 0x0303, 0x0101},
    };
    for (const Case& c : cases) {
        uint8_t frame[24] = {0x08, c.fc1};
        for (int a = 0; a < 3; ++a)
            frame[4 + 6 * a + 4] = frame[4 + 6 * a + 5] = static_cast<uint8_t>(a + 1);
        NBUF_DESC nbuf{};
        nbuf.data = frame;
        nbuf.lenFlags = sizeof(frame);
        zel_buf buffer{};
        buffer.frame = &nbuf;
        const PktlogTxRequest request{&buffer, nullptr};
        pktlogLogTxControl(device(), &request, 0);
        const Reply r = read();
        ASSERT_EQ(r.length, 12u + 64);
        const uint8_t* p = r.record.data() + 12;
        EXPECT_EQ(p[4] << 8 | p[5], c.bssid) << int{c.fc1};
        EXPECT_EQ(p[6] << 8 | p[7], c.source) << int{c.fc1};
        EXPECT_EQ(p[8] << 8 | p[9], c.destination) << int{c.fc1};
    }
    zel_buf headerless{};
    const PktlogTxRequest none{&headerless, nullptr};
    pktlogLogTxControl(device(), &none, 0);
    EXPECT_EQ(header().readOffset, pktlogRingEmpty);
}

} // namespace
} // namespace zel::test
