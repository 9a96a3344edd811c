// The host-target receive tasklet and the packet log: each frame the target hands
// over is recorded once, before its status is judged, with a HAL receive status
// made from the target's receive header; nothing is recorded without a receive
// writer or while frames are flushed.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

#include "common/lmac/device/antenna.h"
#include "common/lmac/device/core/descdma.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/device/led.h"
#include "common/lmac/device/pktlog/pktlog.h"
#include "common/lmac/device/rx/htc_rx.h"
#include "common/lmac/device/os_shim.h"
#include "common/lmac/device/rx/rx_deliver.h"
#include "common/lmac/hal/hal.h"
#include "common/lmac/hal/rx_desc.h"
#include "common/lmac/htc/osl/winxp/nbuf/osl_nbuf.h"
#include "ndis/os/nbuf.h"
#include "sim/kernel/bench_fixture.h"

namespace zel {

namespace {

struct Logged {
    const NBUF_DESC* frame;
    const void* statusWord;
    HalRxStatus status;
    uint16_t flags;
};
std::vector<Logged> logged;
std::vector<const NBUF_DESC*> deliveredFrames;
std::vector<const NBUF_DESC*> freed;

// Copies the HAL status by value, so an entry does not depend on how long the request lives. The
// frame and the status word stay pointers, since the tests compare addresses.
void logRx(ZelDevice*, const void* request, uint16_t flags)
{
    const auto* r = static_cast<const PktlogRxRequest*>(request);
    logged.push_back({r->buffer->frame, r->buffer->status, *r->status, flags});
}

PktlogWriterTable writerTable{};
// Separate from the table so that two situations can be told apart: no table at all (null here)
// and a table whose logRx is null.
const PktlogWriterTable* published = nullptr;

} // namespace

// What htc_rx.cpp reaches outside itself.
const PktlogWriterTable* pktlogWriters() { return published; }
// calloc supplies the zeroed memory the name promises, and zel_free() has to pair with it.
void* zel_zalloc(size_t size) { return std::calloc(1, size); }
void zel_free(void* pointer) { std::free(pointer); }
// Leaves arrived frames waiting, which lets a test queue several before it processes them in one
// go.
void zel_tasklet_schedule(zel_tasklet&) {}
void zel_ant_comb_rx(ZelAntComb*, const HtcRxHeader*) {}
void zel_led_report_data_flow(ZelDevice*, uint32_t) {}
uint32_t zel_rx_deliver_up(ZelDevice*, NBUF_DESC* frame, ZelRxStatus*, uint32_t)
{
    deliveredFrames.push_back(frame);
    return 0;
}
// Only notes the pointer. The descriptors are members of the fixture, so really freeing one would
// corrupt memory.
void osl_nbuf_free(NBUF_DESC* buffer) { freed.push_back(buffer); }
// The HAL's method wrappers open a call scope; no register traffic is watched.
HalCall::HalCall(HalState* hal) : hal_(hal) {}
HalCall::~HalCall() {}
uint16_t osl_nbuf_len(const NBUF_DESC* buffer) { return static_cast<uint16_t>(nbuf::segLen(*buffer)); }
uint16_t osl_nbuf_total_len(const NBUF_DESC* buffer) { return static_cast<uint16_t>(buffer->totalLen); }
void osl_nbuf_set_pktlen(NBUF_DESC* buffer, uint16_t length) { buffer->frameLen = length; }
// Moves the start of the data past n bytes and shortens the segment by as much; totalLen is left
// alone. n must not exceed the segment's length.
uint8_t* osl_nbuf_pull_head(NBUF_DESC* buffer, uint16_t n)
{
    buffer->data += n;
    nbuf::setSegLen(*buffer, nbuf::segLen(*buffer) - n);
    return buffer->data;
}

namespace {

constexpr uint16_t payloadLength = 32;
constexpr unsigned frameCount = 3;

// What the target puts in front of a frame.
struct Header {
    // Eight different bytes, so a wrong byte order or the wrong half of the timestamp shows up in
    // the comparison.
    uint64_t tsf = 0x1122334455667788;
    uint8_t status = 0;
    uint8_t phyError = 0;
    uint8_t rssi = 40;
    uint8_t keyIndex = 2;
    uint8_t rateCode = 0x87;
    uint8_t flags = 0;
};

class HtcRxPacketLog : public zelsim::BenchTest {
protected:
    void SetUp() override
    {
        zelsim::BenchTest::SetUp();
        logged.clear();
        deliveredFrames.clear();
        freed.clear();
        writerTable = {};
        writerTable.logRx = logRx;
        published = &writerTable;
        device = std::make_unique<ZelDevice>();
        ASSERT_EQ(zel_htc_rx_init(device.get(), frameCount), 0u);
    }

    void TearDown() override
    {
        // Must come before the reset, since the cleanup works on the device.
        zel_htc_rx_cleanup(device.get());
        device.reset();
        zelsim::BenchTest::TearDown();
    }

    // Frame i arrives from the target behind this header.
    NBUF_DESC* arrive(unsigned i, const Header& h)
    {
        // A slot's buffer and descriptor are overwritten on reuse, so a frame that arrived earlier
        // in slot i has to be processed first.
        std::array<uint8_t, htcRxHeaderLength + payloadLength>& b = bytes[i];
        b.fill(0);
        // Most significant byte first: k = 0 shifts by 56 and stores 0x11, k = 7 shifts by 0 and
        // stores 0x88.
        for (unsigned k = 0; k < 8; ++k)
            b[k] = static_cast<uint8_t>(h.tsf >> (56 - 8 * k));
        // The length is big-endian too and counts the payload without the header: 32 is 0x00,
        // 0x20.
        b[8] = 0;
        b[9] = payloadLength;
        b[10] = h.status;
        b[11] = h.phyError;
        b[12] = h.rssi;
        b[19] = h.keyIndex;
        b[20] = h.rateCode;
        b[26] = h.flags;
        b[htcRxHeaderLength] = 0x08;  // a data frame
        NBUF_DESC& f = frames[i];
        // Starts from an empty descriptor, because processing the previous frame in this slot
        // moved its data pointer past the header.
        f = NBUF_DESC{};
        f.data = b.data();
        f.totalLen = b.size();
        nbuf::setSegLen(f, b.size());
        zel_htc_wmi_event(device.get(), &f);
        return &f;
    }

    std::unique_ptr<ZelDevice> device;
    std::array<std::array<uint8_t, htcRxHeaderLength + payloadLength>, frameCount> bytes{};
    std::array<NBUF_DESC, frameCount> frames{};
};

TEST_F(HtcRxPacketLog, EveryFrameIsRecordedOnceEvenOneDroppedForItsStatus)
{
    NBUF_DESC* good = arrive(0, {.flags = htcrx::FlagShortGi | htcrx::Flag40MHz});
    NBUF_DESC* crc = arrive(1, {.status = htcrx::CrcError});
    NBUF_DESC* next = arrive(2, {});
    zel_htc_rx_process(device.get(), 0);

    // The frame with the CRC error is freed and not delivered, and it does not hold up the one
    // behind it.
    EXPECT_EQ(deliveredFrames, (std::vector<const NBUF_DESC*>{good, next}));
    EXPECT_EQ(freed, (std::vector<const NBUF_DESC*>{crc}));
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_EQ(logged[0].frame, good);
    EXPECT_EQ(logged[1].frame, crc);
    EXPECT_EQ(logged[2].frame, next);

    const Logged& first = logged[0];
    EXPECT_EQ(first.statusWord, bytes[0].data() + htcRxHeaderLength);  // the 802.11 frame, header gone
    EXPECT_EQ(first.flags, 0);
    // The HAL status holds just the low 32 bits of the target's 64-bit time.
    EXPECT_EQ(first.status.timestamp, 0x55667788u);
    EXPECT_EQ(first.status.dataLength, payloadLength);
    EXPECT_EQ(first.status.status, 0);
    EXPECT_EQ(first.status.rssi, 40);
    EXPECT_EQ(first.status.keyIndex, 2);
    EXPECT_EQ(first.status.rate, 0x87);
    EXPECT_EQ(first.status.flags, halrx::FlagShortGi | halrx::Flag40MHz);
    EXPECT_EQ(logged[1].status.status, halrx::CrcError);
}

TEST_F(HtcRxPacketLog, NothingIsRecordedWithoutAReceiveWriterOrWhileFlushing)
{
    // Each case takes away one condition only: the first keeps logRx set in a table that is not
    // published, the last has a working writer and fails on the flush alone, which also stops
    // delivery.
    struct Case {
        const char* name;
        const PktlogWriterTable* table;
        bool hasLogRx;
        uint32_t flush;
        size_t delivered;
    } cases[] = {
        {"no writer table", nullptr, true, 0, 2},
        {"table without a receive writer", &writerTable, false, 0, 2},
        {"flush", &writerTable, true, 1, 0},
    };
    for (const Case& c : cases) {
        logged.clear();
        deliveredFrames.clear();
        // Set in every round, because the case before may have left it null.
        writerTable.logRx = c.hasLogRx ? logRx : nullptr;
        published = c.table;
        arrive(0, {});
        arrive(1, {});
        zel_htc_rx_process(device.get(), c.flush);
        EXPECT_TRUE(logged.empty()) << c.name;
        EXPECT_EQ(deliveredFrames.size(), c.delivered) << c.name;
    }
}

TEST(HtcRxPktlogStatus, ErrorBitsTakeTheHalsNamesAndOnlyAPhyErrorKeepsItsCode)
{
    struct Case {
        uint8_t status;
        uint8_t phyError;
        uint8_t halStatus;
        // The PHY code 0x3F comes out as 0x1F, the most that five bits hold, and as 0 unless the
        // PHY error bit is set, even beside other errors. Key miss and the bit 0x80 have no
        // counterpart in the HAL status and vanish.
        uint8_t halPhyError;
    } cases[] = {
        {0, 0x3F, 0, 0},
        {htcrx::CrcError, 0, halrx::CrcError, 0},
        {htcrx::PhyError, 0x3F, halrx::PhyError, 0x1F},
        {htcrx::DecryptFailed, 0, halrx::DecryptError, 0},
        {htcrx::MicFailure, 0, halrx::MicError, 0},
        {htcrx::KeyMiss | 0x80, 0, 0, 0},
        {htcrx::CrcError | htcrx::MicFailure, 7, halrx::CrcError | halrx::MicError, 0},
    };
    for (const Case& c : cases) {
        HtcRxHeader h{};
        h.status = c.status;
        h.phyError = c.phyError;
        h.flags = 0x73;  // neither short guard interval nor 40 MHz
        const HalRxStatus s = htcRxPktlogStatus(h);
        EXPECT_EQ(s.status, c.halStatus) << int{c.status};
        EXPECT_EQ(s.phyError, c.halPhyError) << int{c.status};
        EXPECT_EQ(s.flags, 0) << int{c.status};
        // The OR is 0 only if every one of these fields is 0, so one check covers them all.
        EXPECT_EQ(s.rssiCtl[0] | s.rssiExt[0] | s.antenna | s.more | s.isAggregate, 0);
    }
}

} // namespace
} // namespace zel
