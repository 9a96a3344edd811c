// The glue's transmit entry: which fragments of a chain reach the device, and what
// becomes of the ones that do not.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "common/lmac/device/glue/dev_ops.h"
#include "common/lmac/device/glue/glue.h"
#include "common/lmac/device/glue/tx_submit.h"
#include "ndis/adapter.h"
#include "ndis/os/nbuf.h"
#include "sim/kernel/bench_fixture.h"
#include "wlan/data/nbuf_queue.h"

namespace zel {
namespace {

constexpr unsigned fragments = 3;
constexpr uint8_t fcData = 0x08;
constexpr uint8_t fcReservedType = 0x0C;

std::vector<const NBUF_DESC*> submitted;
int refuseAt = -1;

class TxSubmit : public zelsim::BenchTest {
protected:
    void SetUp() override
    {
        zelsim::BenchTest::SetUp();
        submitted.clear();
        refuseAt = -1;
        ops.zel_tx_submit = [](ZelDevice*, NBUF_DESC* frame, zel_tx_control*) -> uint32_t {
            if (static_cast<int>(submitted.size()) == refuseAt)
                return static_cast<uint32_t>(NDIS_STATUS_RESOURCES);
            submitted.push_back(frame);
            return 0;
        };
        ops.zel_bt_coex_state_get = [](ZelDevice*, uint32_t) -> uint32_t { return 0; };
        adapter = std::make_unique<WLAN_DEV_INFO>();
        glue.adapter = adapter.get();
        glue.ops = &ops;
        glue.device = reinterpret_cast<ZelDevice*>(&deviceStandIn);
        nbufQueueInit(freed);
    }

    void TearDown() override
    {
        nbufQueueDeinit(freed);
        zelsim::BenchTest::TearDown();
    }

    // Three one-segment fragments of one MSDU, linked as the data path links them.
    // A freed fragment goes back to `freed`.
    NBUF_DESC* chain(uint8_t fc0)
    {
        for (unsigned i = 0; i < fragments; ++i) {
            NBUF_DESC& d = frames[i];
            d = NBUF_DESC{};
            payload[i].fill(0);
            payload[i][0] = fc0;
            payload[i][1] = i + 1 < fragments ? 0x04 : 0x00;  // More Fragments
            payload[i][22] = static_cast<uint8_t>(i);          // fragment number
            d.base = d.data = payload[i].data();
            nbuf::setSingle(d, static_cast<uint32_t>(payload[i].size()));
            d.list = &freed;
            d.next = i + 1 < fragments ? &frames[i + 1] : nullptr;
        }
        return &frames[0];
    }

    ZelDevOps ops{};
    std::unique_ptr<WLAN_DEV_INFO> adapter;
    DevGlueHandle glue{};
    int deviceStandIn = 0;
    NBUF_QUEUE freed{};
    std::array<NBUF_DESC, fragments> frames{};
    std::array<std::array<uint8_t, 64>, fragments> payload{};
};

TEST_F(TxSubmit, EveryFragmentGoesDownInOrder)
{
    EXPECT_EQ(devTxStart(&glue, nullptr, chain(fcData)), Status::Done);
    ASSERT_EQ(submitted.size(), fragments);
    for (unsigned i = 0; i < fragments; ++i)
        EXPECT_EQ(submitted[i], &frames[i]);
    EXPECT_EQ(freed.count, 0u);
}

TEST_F(TxSubmit, WhatTheDeviceDidNotTakeIsFreedToTheLastFragment)
{
    const struct {
        uint8_t fc0;
        int refuseAt;
        Status result;
        size_t taken;
    } cases[] = {
        {fcReservedType, -1, Status::Failed, 0},  // no control record for the first fragment
        {fcData, 0, Status::NoMemory, 0},
        {fcData, 1, Status::NoMemory, 1},
    };
    for (const auto& c : cases) {
        submitted.clear();
        freed.head = freed.tail = nullptr;
        freed.count = 0;
        refuseAt = c.refuseAt;
        EXPECT_EQ(devTxStart(&glue, nullptr, chain(c.fc0)), c.result) << c.refuseAt;
        EXPECT_EQ(submitted.size(), c.taken);
        EXPECT_EQ(freed.count, fragments - c.taken) << "fc " << int(c.fc0) << ", refused at " << c.refuseAt;
    }
}

} // namespace
} // namespace zel
