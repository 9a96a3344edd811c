// EDCA parameters of the device queues: which record each queue takes, and
// which TXOP limit the best-effort queue ends up with.

#include "wlan/data/tx_queue.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/ndis/os/adapter_bench.h"
#include "wlan/node/sib.h"
#include "wlan/rates/bss_context.h"

namespace zel::test {
namespace {

// Records in the element's order BE, BK, VI, VO.
constexpr WMM_PARAM_BLOCK bssSet{
    .qosInfo = 0,
    .reserved = 0,
    .ac = {{0x03, 0xA4, 0}, {0x27, 0xA4, 5}, {0x42, 0x43, 94}, {0x62, 0x32, 47}},
};
// Another BE record, so that a test can see which set the BE queue took.
constexpr WMM_PARAM_BLOCK secondSet{
    .qosInfo = 0,
    .reserved = 0,
    .ac = {{0x01, 0x51, 7}, {0x27, 0xA4, 0}, {0x42, 0x43, 0}, {0x62, 0x32, 0}},
};

TxqEdcaFacts facts()
{
    return {.bssSet = &bssSet,
            .beSet = &bssSet,
            .wmm = true,
            .fenixBurst = true,
            .qz = false,
            .burstTime = 3,
            .ownNode = true,
            .ownQos = true,
            .txopIn1024us = false};
}

void expectParams(const DevTxqParams& p, uint32_t aifs, uint32_t cwMin, uint32_t cwMax, uint32_t txop)
{
    EXPECT_EQ(p.aifs, aifs);
    EXPECT_EQ(p.cwMinExp, cwMin);
    EXPECT_EQ(p.cwMaxExp, cwMax);
    EXPECT_EQ(p.burstTime, txop);
}

TEST(Edca, WmmProgramsFourDataQueuesAndTheBeaconQueue)
{
    TxqEdcaFacts f = facts();
    f.beSet = &secondSet;
    const TxqEdcaPlan plan = txqEdcaPlan(f);
    ASSERT_EQ(plan.count, 5u);
    const uint32_t types[] = {txqHwTypeData, txqHwTypeData, txqHwTypeData, txqHwTypeData, txqHwTypeBeacon};
    const uint32_t subtypes[] = {0, 1, 2, 3, 0};
    for (uint32_t i = 0; i < plan.count; ++i) {
        EXPECT_EQ(plan.entries[i].type, types[i]) << i;
        EXPECT_EQ(plan.entries[i].subtype, subtypes[i]) << i;
    }
    expectParams(plan.entries[0].params, 7, 4, 10, 5 * 32);  // BK, its TXOP
    expectParams(plan.entries[1].params, 1, 1, 5, 7 * 32);   // BE from the chosen set
    expectParams(plan.entries[2].params, 2, 3, 4, 0);        // VI: 94 advertised, none taken
    expectParams(plan.entries[3].params, 2, 2, 3, 47 * 32);  // VO, its TXOP
    expectParams(plan.entries[4].params, 3, 4, 10, 0);       // the BSS's own BE, no TXOP
}

TEST(Edca, WithoutWmmOneDataQueueBurstsOnlyWhenAllowed)
{
    for (const bool burst : {true, false}) {
        TxqEdcaFacts f = facts();
        f.wmm = false;
        f.fenixBurst = burst;
        f.beSet = &secondSet;
        const TxqEdcaPlan plan = txqEdcaPlan(f);
        ASSERT_EQ(plan.count, 2u);
        EXPECT_EQ(plan.entries[0].type, txqHwTypeData);
        EXPECT_EQ(plan.entries[0].subtype, 0u);
        expectParams(plan.entries[0].params, 1, 1, 5, burst ? 7 * 32 : 0);
        EXPECT_EQ(plan.entries[1].type, txqHwTypeBeacon);
        expectParams(plan.entries[1].params, 3, 4, 10, 0);
    }
}

// The best-effort TXOP: the BSS's (7 x 32 us), the configured burst (3 x 32 or
// 3 x 1,024 us) or none.
TEST(Edca, BestEffortTxop)
{
    struct Case {
        bool units1024, ownNode, ownQos, fenix, qz;
        uint32_t wmmTxop;   // txqParamsFromWmm's BE queue
        uint32_t dataTxop;  // txqParamsSetData's
    };
    constexpr uint32_t bss = 7 * 32;
    const Case cases[] = {
        {false, false, false, true, false, bss, bss},
        {false, true, true, true, false, bss, bss},
        {false, true, false, true, false, 3 * 32, 3 * 32},
        {false, true, false, false, false, 0, 0},
        {false, true, false, true, true, 0, 0},
        {true, false, false, true, false, bss, bss},
        {true, true, true, true, false, 3 * 1024, bss},
        {true, true, false, true, false, 3 * 1024, 3 * 32},
        {true, true, true, true, true, 0, bss},
        {true, true, true, false, false, 0, bss},
    };
    for (const Case& c : cases) {
        TxqEdcaFacts f = facts();
        f.beSet = &secondSet;
        f.txopIn1024us = c.units1024;
        f.ownNode = c.ownNode;
        f.ownQos = c.ownQos;
        f.fenixBurst = c.fenix;
        f.qz = c.qz;
        const auto where = ::testing::Message() << "units1024 " << c.units1024 << " own " << c.ownNode << " qos "
                                                << c.ownQos << " fenix " << c.fenix << " qz " << c.qz;
        EXPECT_EQ(txqEdcaPlan(f).entries[1].params.burstTime, c.wmmTxop) << where;
        const TxqEdcaEntry data = txqDataPlan(f);
        EXPECT_EQ(data.subtype, 1u) << where;
        expectParams(data.params, 1, 1, 5, c.dataTxop);
    }
    TxqEdcaFacts f = facts();
    f.wmm = false;
    EXPECT_EQ(txqDataPlan(f).subtype, 0u);
}

class EdcaFacts : public AdapterBench {
protected:
    void SetUp() override
    {
        AdapterBench::SetUp();
        bss = std::make_unique<BSS_CONTEXT>();
        own = std::make_unique<SIB>();
        bss->adapter = adapter;
    }
    std::unique_ptr<BSS_CONTEXT> bss;
    std::unique_ptr<SIB> own;
};

// The BE record comes from the second set while the station's node does not use
// QoS; before the station has a node, from the BSS's. A set nothing filled is
// never used: the BSS's stands in, and without that the coordination function's
// own parameters.
TEST_F(EdcaFacts, SecondSetStandsInForANodeWithoutQos)
{
    adapter->activeConfig.WmmEnabled = 1;
    const TxqEdcaFacts empty = txqEdcaFacts(*adapter, *bss);
    EXPECT_EQ(empty.beSet->ac[0].aciAifsn, 2);
    EXPECT_EQ(empty.beSet->ac[0].ecw, 0xA4);
    // A BSS without WMM parameters: every queue, the beacon queue too, contends
    // as the coordination function does, none with AIFSN 0 and no window.
    const TxqEdcaPlan plan = txqEdcaPlan(empty);
    ASSERT_EQ(plan.count, 5u);
    for (uint32_t i = 0; i < plan.count; ++i)
        expectParams(plan.entries[i].params, 2, 4, 10, 0);
    adapter->pOwnSib = own.get();
    bss->wmm.ac[0] = {.aciAifsn = 3, .ecw = 0xA4, .txop = 0};
    EXPECT_EQ(txqEdcaFacts(*adapter, *bss).beSet, &bss->wmm) << "second set unfilled";
    bss->wmm2.ac[0] = {.aciAifsn = 7, .ecw = 0xA4, .txop = 0};
    adapter->pOwnSib = nullptr;
    EXPECT_EQ(txqEdcaFacts(*adapter, *bss).beSet, &bss->wmm);
    adapter->pOwnSib = own.get();
    EXPECT_EQ(txqEdcaFacts(*adapter, *bss).beSet, &bss->wmm2);
    own->qosNode = 1;
    const TxqEdcaFacts f = txqEdcaFacts(*adapter, *bss);
    EXPECT_EQ(f.beSet, &bss->wmm);
    EXPECT_TRUE(f.ownQos);
    EXPECT_EQ(f.bssSet, &bss->wmm);
}

TEST_F(EdcaFacts, FeatureMaskAndExtendedRangeGateTheBurst)
{
    adapter->activeConfig.fenix = 0xEF;
    bss->tableIndex = RateTableIndex::Qz;
    TxqEdcaFacts f = txqEdcaFacts(*adapter, *bss);
    EXPECT_FALSE(f.fenixBurst);
    EXPECT_TRUE(f.qz);
    adapter->activeConfig.fenix = 0x10;
    bss->tableIndex = RateTableIndex::Ng;
    f = txqEdcaFacts(*adapter, *bss);
    EXPECT_TRUE(f.fenixBurst);
    EXPECT_FALSE(f.qz);
}

// Without a device nothing can be programmed, and the caller hears of it.
TEST_F(EdcaFacts, NoDeviceIsAFailure)
{
    EXPECT_EQ(txqParamsFromWmm(*bss), -1);
    EXPECT_EQ(txqParamsSetData(*adapter, *bss), -1);
    EXPECT_EQ(txqParamsFromWmm(*adapter), -1);  // no BSS context either
    bss->txQueues.qosMode = 2;                   // a mode the queues do not serve
    EXPECT_EQ(txqParamsFromWmm(*bss), 0);
}

} // namespace
} // namespace zel::test
