#include <gtest/gtest.h>

#include <vector>

#include "tests/wlan/tables_double.h"
#include "wlan/channel/channel.h"
#include "wlan/rates/bss_context.h"
#include "wlan/rates/rate_tables.h"

namespace zel::test {
namespace {

class RateTables : public ::testing::Test {
protected:
    TablesAdapter t;
    WLAN_DEV_INFO& adapter = t.adapter;
    BSS_CONTEXT bss{};

    void SetUp() override
    {
        bss.adapter = &adapter;
        adapter.vportBaseBss = &bss;
        ASSERT_EQ(wlanRateTablesCreate(adapter), Status::Done);
    }
    void TearDown() override
    {
        wlanRateTablesFree(adapter);
        EXPECT_EQ(world.liveAllocations, 0);
    }
    const WLAN_RATE_TABLE& table(RateTableIndex i) { return *wlanRateTable(adapter, i); }
    std::vector<uint8_t> rates() { return {bss.rateSet.rates, bss.rateSet.rates + bss.rateSet.count}; }
};

TEST_F(RateTables, TemplatesAsTheTablesStart)
{
    const uint32_t counts[rateTableCount] = {8, 8, 4, 12, 8, 13, 24, 28};
    for (uint32_t i = 0; i < rateTableCount; ++i)
        EXPECT_EQ(table(static_cast<RateTableIndex>(i)).count, counts[i]) << i;
    const WLAN_RATE_TABLE& g = table(RateTableIndex::G);
    EXPECT_EQ(g.rows[4].kbps, 6000u);
    EXPECT_EQ(g.rows[4].valid, 0u);  // 6 and 9 Mbit/s are left to the rate control
    EXPECT_EQ(g.rows[1].flags, rateflag::Basic | rateflag::ShortPreamble);
    const WLAN_RATE_TABLE& ng = table(RateTableIndex::Ng);
    EXPECT_EQ(ng.rows[27].code, 15u);
    EXPECT_EQ(ng.rows[27].kbps, 130000u);
    EXPECT_EQ(ng.rows[27].flags, rateflag::LastMcs);
    const WLAN_RATE_TABLE& qz = table(RateTableIndex::Qz);
    EXPECT_EQ(qz.rows[0].kbps, 250u);
    EXPECT_EQ(qz.rows[5].flags, rateflag::Basic);   // 6 Mbit/s
    EXPECT_EQ(qz.rows[6].flags, 0u);                // 9 Mbit/s
    EXPECT_EQ(qz.rows[9].flags, rateflag::Basic);   // 24 Mbit/s
    EXPECT_EQ(table(RateTableIndex::KelvoA).rows[0].phy, RatePhy::KelvoOfdm);
}

TEST_F(RateTables, CreateRefreshesTheFirstTableAndFailsWhole)
{
    WLAN_RATE_TABLE* a = adapter.rateTables.tables[0].get();
    a->rows[0].kbps = 1;
    ASSERT_EQ(wlanRateTablesCreate(adapter), Status::Done);
    EXPECT_EQ(adapter.rateTables.tables[0].get(), a);
    EXPECT_EQ(a->rows[0].kbps, 6000u);

    wlanRateTablesFree(adapter);
    world.failAllocationsFrom = world.allocations + 3;
    EXPECT_EQ(wlanRateTablesCreate(adapter), Status::NoMemory);
    EXPECT_EQ(world.liveAllocations, 0);
    for (const OsBlock<WLAN_RATE_TABLE>& tbl : adapter.rateTables.tables)
        EXPECT_FALSE(tbl);
}

TEST_F(RateTables, TableOfChannelFlags)
{
    struct Case {
        Flags<ChanFlag> flags;
        RateTableIndex index;
    };
    const Case cases[] = {
        {chan::Mode11na, RateTableIndex::Na},      {chan::Mode11ng, RateTableIndex::Ng},
        {chan::Mode11g, RateTableIndex::G},        {chan::ModeKelvo11g, RateTableIndex::KelvoG},
        {chan::Mode11b, RateTableIndex::B},        {chan::ModeKelvo11a, RateTableIndex::KelvoA},
        {chan::Mode11a, RateTableIndex::A},        {chan::Mode11na | ChanFlag::Qz, RateTableIndex::Qz},
        {chan::Mode11g | ChanFlag::Qz, RateTableIndex::Qz},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wlanRateTableIndex(adapter, c.flags), c.index) << std::hex << c.flags.bits();
}

TEST_F(RateTables, ElevenGRatesInNegotiationOrder)
{
    ASSERT_EQ(wlanBssRatesSelect(adapter, bss, RateTableIndex::G, RateTableIndex::G, 54000, 1000), Status::Done);
    EXPECT_EQ(rates(), (std::vector<uint8_t>{0x82, 0x84, 0x8b, 0x96, 12, 24, 48, 72, 18, 36, 96, 108}));
    EXPECT_EQ(bss.currentRate, 11);

    adapter.activeConfig.gdraft5 = 1;
    ASSERT_EQ(wlanBssRatesSelect(adapter, bss, RateTableIndex::G, RateTableIndex::G, 54000, 1000), Status::Done);
    EXPECT_EQ(rates(), (std::vector<uint8_t>{0x82, 0x84, 0x8b, 0x96, 12, 18, 24, 36, 48, 72, 96, 108}));

    EXPECT_EQ(wlanBssRatesSelect(adapter, bss, RateTableIndex::G, RateTableIndex::G, 54000, 7), Status::Failed);
    EXPECT_EQ(wlanBssRatesSelect(adapter, bss, RateTableIndex::G, RateTableIndex::G, 7, 1000), Status::Failed);
}

TEST_F(RateTables, McsSets)
{
    struct Case {
        uint8_t rxChains;
        uint8_t legacyCipher;
        uint8_t byte0, byte1;
    };
    for (const Case& c : {Case{0, 0, 0xff, 0xff}, Case{1, 0, 0xff, 0x00}, Case{0, 1, 0xff, 0x7f}}) {
        adapter.activeConfig.rxChainSelect = c.rxChains;
        adapter.htLegacyCipherOk = c.legacyCipher;
        ASSERT_EQ(wlanBssRatesSelect(adapter, bss, RateTableIndex::Na, RateTableIndex::Na, 6000, 6000), Status::Done);
        EXPECT_EQ(bss.supportedMcs.bytes[0], c.byte0);
        EXPECT_EQ(bss.supportedMcs.bytes[1], c.byte1);
        EXPECT_TRUE(bss.basicMcs.empty());
        EXPECT_EQ(bss.rateSet.count, 8);  // the HT rows are no legacy rates
    }
}

TEST_F(RateTables, BasicMarksOfTheElevenGTable)
{
    wlanRateTableBasicMark(adapter, 3);
    const WLAN_RATE_TABLE& g = table(RateTableIndex::G);
    for (uint32_t r = 0; r < g.count; ++r) {
        const uint32_t code = g.rows[r].code & rateValueMask;
        EXPECT_EQ((g.rows[r].code & rateBasic) != 0, code == 12 || code == 24 || code == 48) << code;
    }
    wlanRateTableBasicReset(adapter, 0);
    EXPECT_EQ(table(RateTableIndex::B).count, 2u);
}

TEST_F(RateTables, FixedRateRows)
{
    wlanRateIndexByCode(adapter, 11000);
    EXPECT_EQ(adapter.rateTables.fixedRow[static_cast<size_t>(RateTableIndex::B)], 3);
    EXPECT_EQ(adapter.rateTables.fixedRow[static_cast<size_t>(RateTableIndex::Ng)], 3);
    wlanRateIndexByCode(adapter, 13000);  // the last row of that rate: MCS 8
    EXPECT_EQ(adapter.rateTables.fixedRow[static_cast<size_t>(RateTableIndex::Na)], 16);
}

TEST_F(RateTables, WmmBlocksFromTheDefaults)
{
    wlanWmmDefaultsLoad(adapter);
    adapter.activeConfig.WmmEnabled = 1;
    bss.tableIndex = RateTableIndex::G;
    wlanBssWmmSetup(adapter, bss, RateTableIndex::G, true);
    // ACI order BE, BK, VI, VO.
    const WMM_AC_RECORD be{0x03, 0xa4, 0};
    const WMM_AC_RECORD vo{0x62, 0x32, 47};
    EXPECT_EQ(bss.wmm.ac[0].aciAifsn, be.aciAifsn);
    EXPECT_EQ(bss.wmm.ac[0].ecw, be.ecw);
    EXPECT_EQ(bss.wmm.ac[1].aciAifsn, 0x27);  // BK: ACI 1, AIFSN 7
    EXPECT_EQ(bss.wmm.ac[3].aciAifsn, vo.aciAifsn);
    EXPECT_EQ(bss.wmm.ac[3].ecw, vo.ecw);
    EXPECT_EQ(bss.wmm.ac[3].txop, vo.txop);
    EXPECT_EQ(bss.maker.ac[2].aciAifsn, 0x42);  // legacy AIFSN 2 for VI
    EXPECT_EQ(bss.maker.ac[2].ecw, 0xa4);

    adapter.activeConfig.fenix = 0x10;
    adapter.activeConfig.burstTime = 2;
    wlanBssWmmSetup(adapter, bss, RateTableIndex::G, true);
    EXPECT_EQ(bss.maker.ac[0].txop, 64);

    adapter.activeConfig.WmmEnabled = 0;
    wlanBssWmmSetup(adapter, bss, RateTableIndex::B, true);
    EXPECT_EQ(bss.wmm.ac[3].aciAifsn, 0x62);
    EXPECT_EQ(bss.wmm.ac[3].ecw, 0xa5);
    EXPECT_EQ(bss.wmm.ac[0].txop, 64);
}

TEST(HtAirTime, Microseconds)
{
    struct Case {
        uint32_t length, mcs, width40;
        bool shortGi;
        uint32_t us;
    };
    const Case cases[] = {
        {1500, 7, 0, false, 224},  // 47 symbols, one stream
        {1500, 7, 0, true, 206},   // (18 * 47 + 4) / 5 + 4 + 32
        {1500, 15, 1, false, 88},  // 12 symbols, two streams
        {0, 0, 0, false, 40},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wlanHtTxTime(c.length, c.mcs, c.width40, c.shortGi), c.us) << c.length << "/" << c.mcs;
}

} // namespace
} // namespace zel::test
