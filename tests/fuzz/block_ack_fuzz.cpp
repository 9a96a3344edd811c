// Block-ack reordering on the receive side, driven by a peer: ADDBA requests,
// QoS data in any order, BlockAckReqs, DELBAs, teardowns and the passing of time
// that lets the reorder timer release what waited. Every frame taken must come back
// to the buffer lists by the end of the run, handed up or dropped.
//
// Input: a run of records, each an operation byte followed by its arguments.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/byte_reader.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/device/glue/upcall.h"
#include "common/lmac/device/rx/reorder.h"
#include "common/lmac/htc/osl/winxp/nbuf/osl_nbuf.h"
#include "sim/kernel/bench.h"
#include "tests/common/lmac/device/rx/reorder_frames.h"
#include "tests/fuzz/fuzz_adapter.h"

using namespace zel;

namespace {

constexpr const auto& ownMac = test::reorderOwnMac;
constexpr const auto& peerMac = test::reorderPeerMac;
constexpr size_t frameMax = 1500;

enum Op : uint8_t { Addba, QosData, BlockAckReq, RawFrame, Wait, Delba, Teardown, Ops };

int handUp(SIB*, NBUF_DESC* frame, uint32_t)
{
    osl_nbuf_free(frame);
    return 2;
}

DevUpcallTable upcalls{.rxSubframe = handUp};
int stationTag = 0;

struct Rig {
    std::unique_ptr<ZelDevice> device;
    std::unique_ptr<ZelNode> node;
};

Rig& rig()
{
    static Rig* made = nullptr;
    if (made != nullptr)
        return *made;
    fuzz::BenchAdapter& bench = fuzz::benchAdapter();
    made = new Rig;
    made->device = std::make_unique<ZelDevice>();
    ZelDevice& d = *made->device;
    d.os = bench.os;
    d.upcalls = &upcalls;
    d.power.lock.init();
    d.flags.set(DevFlag::RxAggregation);
    d.radio.opMode = HalOpMode::Station;
    std::memcpy(d.radio.macAddress, ownMac, sizeof(ownMac));
    made->node = std::make_unique<ZelNode>();
    made->node->device = &d;
    made->node->station = reinterpret_cast<SIB*>(&stationTag);
    return *made;
}

// QoS data in one of the shapes a peer may send: plain data, a retry, to someone else.
std::vector<uint8_t> qosData(uint16_t seq, uint8_t tid, uint8_t shape)
{
    std::vector<uint8_t> f = test::qosDataFrame(seq, (shape & 4) != 0 ? peerMac : ownMac, tid);
    if ((shape & 1) != 0)
        f[0] = 0x08;
    if ((shape & 2) != 0)
        f[1] |= 0x08;
    return f;
}

void offer(Rig& r, const std::vector<uint8_t>& bytes, uint32_t aggregate)
{
    fuzz::BenchAdapter& bench = fuzz::benchAdapter();
    NBUF_DESC* frame = osl_nbuf_alloc(*bench.os, OslNbufPool::General, static_cast<uint16_t>(bytes.size()));
    if (frame == nullptr)
        return;
    std::memcpy(frame->data, bytes.data(), bytes.size());
    osl_nbuf_set_pktlen(frame, static_cast<uint16_t>(bytes.size()));
    ZelRxStatus status{};
    uint32_t kept = 0;
    zel_ampdu_input_op(r.device.get(), r.node.get(), aggregate, frame, &status, &kept);
    if (kept == 0)
        osl_nbuf_free(frame);
}

} // namespace

// The bench keeps records of its own that outlive a run; the buffer count above is
// the leak check that matters here.
extern "C" const char* __asan_default_options() { return "detect_leaks=0:malloc_context_size=0"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Rig& r = rig();
    const uint32_t before = fuzz::freeBuffers(*fuzz::benchAdapter().adapter);
    zel_rx_node_prepare(r.device.get(), r.node.get());
    ByteReader in{std::span<const uint8_t>{data, size}};
    while (in.ok() && !in.empty()) {
        const uint8_t op = in.u8() % Ops;
        switch (op) {
        case Addba: {
            const uint8_t token = in.u8();
            const uint16_t paramSet = in.le16();
            const uint16_t timeout = in.le16();
            const uint16_t startSeqCtl = in.le16();
            if (in.ok())
                zel_addba_requestprocess(r.device.get(), r.node.get(), token,
                                         reinterpret_cast<const uint8_t*>(&paramSet), timeout, startSeqCtl);
            break;
        }
        case QosData: {
            const uint16_t seq = in.le16();
            const uint8_t tid = in.u8();
            const uint8_t shape = in.u8();
            if (in.ok())
                offer(r, qosData(seq & 0xfff, tid, shape), (shape & 8) != 0 ? 0 : 1);
            break;
        }
        case BlockAckReq: {
            const uint16_t seq = in.le16();
            const uint8_t tid = in.u8();
            if (in.ok())
                offer(r, test::blockAckReqFrame(seq & 0xfff, tid & 0xf), 1);
            break;
        }
        case RawFrame: {
            const uint16_t length = in.le16() % frameMax;
            const auto bytes = in.bytes(length);
            if (in.ok())
                offer(r, std::vector<uint8_t>(bytes.begin(), bytes.end()), 1);
            break;
        }
        case Wait: zelsim::advanceMs(in.u8()); break;
        case Delba: {
            const uint16_t paramSet = in.le16();
            const uint16_t reason = in.le16();
            if (in.ok())
                zel_delba_dispatch(r.device.get(), r.node.get(), reinterpret_cast<const uint8_t*>(&paramSet), reason);
            break;
        }
        case Teardown: zel_rx_aggr_teardown(r.device.get(), r.node.get(), in.u8() % rxTidCount); break;
        }
        zelsim::runUntilIdle();
    }
    zel_rx_node_release(r.device.get(), r.node.get());
    zelsim::runUntilIdle();
    if (fuzz::freeBuffers(*fuzz::benchAdapter().adapter) != before)
        std::abort();
    return 0;
}
