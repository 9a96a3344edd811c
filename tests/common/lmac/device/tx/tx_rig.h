#pragma once
// A device with its transmit pool, one data queue, a beacon queue and an
// interface, over the qn3300 family's own descriptor methods. The queue methods
// are recorded; completions are made by writing the status words the chip would.

#include <array>
#include <deque>
#include <vector>

#include "common/lmac/device/glue/upcall.h"
#include "common/lmac/device/tx/tx_done.h"
#include "common/lmac/device/tx/tx_path.h"
#include "common/lmac/device/vap.h"
#include "common/lmac/hal/qn3300/tx_desc.h"
#include "common/lmac/hal/rate_table.h"
#include "common/lmac/hal/helpers.h"
#include "common/lmac/hal/tx_desc.h"
#include "common/lmac/htc/osl/winxp/nbuf/osl_nbuf.h"
#include "ndis/os/nbuf.h"
#include "tests/common/lmac/device/queue_hal.h"

namespace zel {

struct TxRecord {
    std::vector<std::pair<uint32_t, uint32_t>> txDp;   // queue, address
    std::vector<uint32_t> dmaStarts;
    std::vector<uint32_t> dmaStops;
    uint32_t firstDescSetups = 0;
    std::vector<std::array<HalRateSeries, 4>> scenarios;
    std::vector<uint32_t> scenarioFlags;
    std::vector<std::pair<const NBUF_DESC*, DevTxCompletion>> completions;
    std::vector<DevTxRssiStatus> rssi;
};
inline TxRecord* txRecord = nullptr;

// Status words of a qn3300 descriptor the completion reads.
inline constexpr unsigned statusWordDone = 23;
inline constexpr unsigned statusWordErrors = 15;
inline constexpr uint32_t statusDone = 0x1;
inline constexpr uint32_t statusRetryLimit = 0x2;
inline constexpr uint32_t statusFiltered = 0x8;
inline constexpr unsigned longRetryShift = 8;

class TxTest : public QueueTest {
protected:
    static constexpr uint32_t dataQueue = 0;
    static constexpr uint32_t descriptors = 4;   // 16 buffers

    void SetUp() override
    {
        QueueTest::SetUp();
        txRecord = &record;
        HalMethodTable& m = hal().state.methods;
        m.set11nTxDesc = [](HalState* h, HalDesc* d, uint32_t l, uint32_t t, uint32_t p, uint32_t k, uint32_t kt,
                            uint32_t f) {
            ++txRecord->firstDescSetups;
            qn3300Set11nTxDesc(h, d, l, t, p, k, kt, f);
        };
        m.fillTxDesc = qn3300FillTxDesc;
        m.procTxDesc = qn3300ProcTxDesc;
        m.clearTxDescStatus = qn3300ClearTxDescStatus;
        m.getTxDescAirtime = qn3300GetTxDescAirtime;
        m.set11nRateScenario = [](HalState* h, HalDesc* d, HalDesc* last, uint32_t u, uint32_t r, uint32_t c,
                                  const HalRateSeries* s, uint32_t n, uint32_t f) {
            txRecord->scenarios.push_back({s[0], s[1], s[2], s[3]});
            txRecord->scenarioFlags.push_back(f);
            qn3300Set11nRateScenario(h, d, last, u, r, c, s, n, f);
        };
        m.set11nBurstDuration = qn3300Set11nBurstDuration;
        m.setTxDP = [](HalState*, uint32_t q, uint32_t a) -> uint32_t {
            txRecord->txDp.emplace_back(q, a);
            return 1;
        };
        m.startTxDma = [](HalState*, uint32_t q) -> uint32_t {
            txRecord->dmaStarts.push_back(q);
            return 1;
        };
        m.stopTxDma = [](HalState*, uint32_t q) -> uint32_t {
            txRecord->dmaStops.push_back(q);
            return 1;
        };
        m.getTxIntrQueue = [](HalState*, uint32_t*) {};
        m.setInterrupts = [](HalState*, uint32_t) -> uint32_t { return 0; };

        ZelDevice& d = device();
        d.flags.set(DevFlag::Invalid);   // the target is not asked to drain
        ASSERT_EQ(zel_tx_dma_setup(&d, descriptors), NDIS_STATUS_SUCCESS);
        ASSERT_NE(zel_hwq_create(&d, hwqtype::Data, 1), nullptr);
        d.queues.beaconQueue = 9;
        rates.rateCount = 3;
        rates.info[0] = {.valid = true, .phy = HalPhy::Cck, .rateKbps = 1000, .rateCode = 0x1b, .shortPreamble = 0,
                         .dot11Rate = 2, .controlRate = 0, .ackDurationLong = 304, .ackDurationShort = 304};
        rates.info[1] = {.valid = true, .phy = HalPhy::Ofdm, .rateKbps = 24000, .rateCode = 0x09,
                         .shortPreamble = 0, .dot11Rate = 48, .controlRate = 1, .ackDurationLong = 28,
                         .ackDurationShort = 28};
        rates.info[2] = {.valid = true, .phy = static_cast<HalPhy>(4), .rateKbps = 65000, .rateCode = 0x87,
                         .shortPreamble = 0, .dot11Rate = 0x87, .controlRate = 1, .ackDurationLong = 28,
                         .ackDurationShort = 28};
        d.radio.currentRates = &rates;
        d.radio.txChainMask = 1;
        upcalls.txComplete = [](NBUF_DESC* f, const DevTxCompletion* c) {
            txRecord->completions.emplace_back(f, *c);
        };
        upcalls.txStatusRssi = [](SIB*, const DevTxRssiStatus* s) { txRecord->rssi.push_back(*s); };
        d.upcalls = &upcalls;
        node.device = &d;
        node.station = reinterpret_cast<SIB*>(&node);   // never followed by the recording upcall
        vap.txq.lock.init();
        d.vaps[0] = &vap;
    }

    void TearDown() override
    {
        zel_tx_cleanup(&device());
        txRecord = nullptr;
        QueueTest::TearDown();
    }

    // A frame of `segments` descriptors of `each` bytes, the first holding a
    // management (or data) header.
    NBUF_DESC* frame(uint32_t segments, uint32_t each = 64, uint8_t fc0 = 0xd0)
    {
        Frame& f = frames.emplace_back();
        f.bytes.assign(segments * each, 0);
        f.bytes[0] = fc0;
        f.segments.resize(segments);
        for (uint32_t i = 0; i < segments; ++i) {
            NBUF_DESC& s = f.segments[i];
            s = {};
            s.data = f.bytes.data() + i * each;
            s.busData = 0x1000 * (i + 1);
            nbuf::setSegLen(s, each);
            if (i + 1 < segments)
                s.lenFlags |= nbuf::moreSegments;
        }
        for (uint32_t i = 0; i + 1 < segments; ++i)
            f.segments[i].next = &f.segments[i + 1];
        f.segments[0].totalLen = segments * each;
        return &f.segments[0];
    }

    zel_tx_control control(uint32_t flags = txflag::Management, uint32_t descFlags = 0)
    {
        zel_tx_control c{};
        c.node = &node;
        c.queue = dataQueue;
        c.frameFlags = flags;
        c.descFlags = descFlags;
        c.keyIndex = halTxKeyIndexNone;
        c.frameLength = 64;
        c.device = &device();
        return c;
    }

    void send(NBUF_DESC* f, zel_tx_control c) { zel_tx_submit(&device(), f, &c); }

    zel_txq& queue() { return device().queues.txq[dataQueue]; }
    uint32_t freeBuffers()
    {
        uint32_t n = 0;
        for (zel_buf* b = device().queues.buffers.freeList.first; b != nullptr; b = b->next)
            ++n;
        return n;
    }
    // The first buffer of the oldest frame the chip has not finished.
    zel_buf* pendingFirst()
    {
        zel_buf* b = queue().frames.first;
        return b != nullptr && (b->txStatusBits & txbufstatus::Holding) != 0 ? b->next : b;
    }
    // Marks the frame whose first buffer is given as finished by the chip.
    static void finish(zel_buf* first, uint32_t errors = 0)
    {
        HalTxDescWords& w = halTxWords(first->lastBuf->desc);
        w.word[statusWordErrors] = errors;
        w.word[statusWordDone] = statusDone;
    }

    struct Frame {
        std::vector<uint8_t> bytes;
        std::vector<NBUF_DESC> segments;
    };
    std::deque<Frame> frames;   // stable addresses
    TxRecord record;
    HalRateTable rates{};
    DevUpcallTable upcalls{};
    ZelNode node{};
    ZelVap vap{};
};

} // namespace zel
