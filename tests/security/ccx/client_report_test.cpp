// Client reports: the record writer's room rules, the groups' order and their
// stop at the first record that does not fit, the security record, and the rate
// lists.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "security/ccx/ccx_info.h"
#include "security/ccx/client_report.h"
#include "security/ie/security_ie.h"
#include "tests/base/rules_double.h"
#include "wlan/channel/channel.h"
#include "wlan/keys/negotiation.h"
#include "wlan/node/sib.h"
#include "wlan/rates/rate_tables.h"
#include "wlan/scan/bss_descr.h"

namespace zel {

namespace {
uint16_t hardwareModes = 0xD;
WLAN_RATE_TABLE* gTable = nullptr;
} // namespace

WlanModes glueWirelessModesGet(DevGlueHandle*) { return WlanModes::fromBits(hardwareModes); }
void devCustomerIdentGet(DevGlueHandle*, uint8_t* buffer) { std::memcpy(buffer, "ZEL-OEM", 7); }
const WLAN_RATE_TABLE* wlanRateTable(const WLAN_DEV_INFO&, RateTableIndex index)
{
    return index == RateTableIndex::G ? gTable : nullptr;
}
uint16_t wlanFreqToChan(uint16_t frequency, Flags<ChanFlag> flags)
{
    return flags.any(ChanFlag::Band5GHz) ? static_cast<uint16_t>((frequency - 5000) / 5)
                                    : static_cast<uint16_t>((frequency - 2407) / 5);
}
bool suiteIs(const Suite& s, const uint8_t (&oui)[3], uint8_t type)
{
    return std::memcmp(s.oui, oui, 3) == 0 && s.type == type;
}

namespace {

using Bytes = std::vector<uint8_t>;

struct Record {
    uint16_t type;
    Bytes value;
};
// The records a group wrote, read back.
std::vector<Record> records(const uint8_t* buffer, uint32_t written)
{
    std::vector<Record> out;
    for (uint32_t at = 0; at + 4 <= written;) {
        const uint16_t type = static_cast<uint16_t>(buffer[at] | buffer[at + 1] << 8);
        const uint16_t length = static_cast<uint16_t>(buffer[at + 2] | buffer[at + 3] << 8);
        out.push_back({type, Bytes(buffer + at + 4, buffer + at + 4 + length)});
        at += 4 + length;
    }
    return out;
}

struct ClientReport : ::testing::Test {
    std::unique_ptr<WLAN_DEV_INFO> adapter = std::make_unique<WLAN_DEV_INFO>();
    std::unique_ptr<CCX_INFO> ccx = std::make_unique<CCX_INFO>();
    std::unique_ptr<SIB> own = std::make_unique<SIB>();
    std::unique_ptr<BSSDESCR> bss = std::make_unique<BSSDESCR>();
    std::unique_ptr<WLAN_RATE_TABLE> table = std::make_unique<WLAN_RATE_TABLE>();
    WLAN_CHANNEL channels[3] = {{.frequency = 2412, .flags = ChanFlag::Band2GHz},
                                {.frequency = 2462, .flags = ChanFlag::Band2GHz | ChanFlag::Kelvo},
                                {.frequency = 5180, .flags = ChanFlag::Band5GHz}};
    WLAN_CHANNEL_LIST list{.count = 3, .channels = channels, .capacity = 3};
    uint8_t buffer[512];
    uint32_t written = 0xFFFF;

    ClientReport()
    {
        hardwareModes = 0xD;
        gTable = table.get();
        adapter->pCcxInfo = ccx.get();
        adapter->pOwnSib = own.get();
        adapter->pOwnBss = bss.get();
        adapter->activeConfig.pClist = &list;
        adapter->config.pClist = &list;
        bss->rateTableIndex = 3;
        std::memset(buffer, 0xEE, sizeof(buffer));
    }
    void rates(std::initializer_list<uint8_t> codes)
    {
        own->rateSet.count = 0;
        for (uint8_t c : codes)
            own->rateSet.rates[own->rateSet.count++] = c;
        ccxRateListsBuild(*adapter);
    }
};

TEST_F(ClientReport, RecordNeedsMoreThanItsHeadAndMovesOnlyWhenWritten)
{
    uint32_t offset = 0;
    EXPECT_EQ(ccxClrptTlvPut(*adapter, buffer, 4, offset, 6, 0), clrpt::NoRoom);
    EXPECT_EQ(ccxClrptTlvPut(*adapter, buffer, 12, offset, 4, 0), clrpt::NoRoom) << "13 bytes needed";
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(ccxClrptTlvPut(*adapter, buffer, 13, offset, 4, 0), clrpt::Written);
    EXPECT_EQ(offset, 13u);
    EXPECT_EQ(buffer[0] | buffer[1] << 8, 4);
    EXPECT_EQ(buffer[2] | buffer[3] << 8, 9);

    offset = 0;
    EXPECT_EQ(ccxClrptTlvPut(*adapter, buffer, 7, offset, 14, 0x20), clrpt::NoRoom) << "asks for 8, writes 7";
    EXPECT_EQ(ccxClrptTlvPut(*adapter, buffer, 8, offset, 14, 0x20), clrpt::Written);
    EXPECT_EQ(offset, 7u);
    offset = 0;
    EXPECT_EQ(ccxClrptTlvPut(*adapter, buffer, sizeof(buffer), offset, 99, 0), clrpt::UnknownType);
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(buffer[2] | buffer[3] << 8, 0);
}

TEST_F(ClientReport, AFourByteBufferGetsNothing)
{
    EXPECT_NE(ccxClrptGroup3(*adapter, buffer, 4, written), 0);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(Bytes(buffer, buffer + 4), Bytes(4, 0));
}

TEST_F(ClientReport, GroupStopsAtTheFirstRecordThatDoesNotFitAndKeepsTheRest)
{
    // Group 3: type 12 (6 bytes), then the channel records of the 2.4 GHz band.
    EXPECT_EQ(ccxClrptGroup3(*adapter, buffer, 6 + 3 + 6 - 1, written), clrpt::NoRoom);
    EXPECT_EQ(written, 6u);
    const auto r = records(buffer, written);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].type, 12);
    EXPECT_EQ(r[0].value, (Bytes{0x74, 0}));
    EXPECT_EQ(buffer[6], 0) << "the rest of the buffer is zeroed";

    EXPECT_EQ(ccxClrptGroup3(*adapter, buffer, sizeof(buffer), written), 0);
    const auto all = records(buffer, written);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all[1].type, 13);
    EXPECT_EQ(all[1].value, (Bytes{0x04, 0x00, 1})) << "the Kelvo and 5 GHz channels are left out";
    EXPECT_EQ(all.back().type, 16);
    EXPECT_EQ(all.back().value, (Bytes{7, 0, 0, 0}));
}

TEST_F(ClientReport, AnElevenGAssociationOfCckRatesReportsTheCckTriple)
{
    rates({0x96, 0x0B});  // 11 basic, 5.5
    EXPECT_EQ(ccxClrptGroup1(*adapter, buffer, sizeof(buffer), written), 0);
    const auto r = records(buffer, written);
    std::vector<uint16_t> types;
    for (const Record& x : r)
        types.push_back(x.type);
    EXPECT_EQ(types, (std::vector<uint16_t>{4, 10, 13, 14, 15, 12, 32, 33, 35, 41}));
    EXPECT_EQ(r[2].value, (Bytes{0x20, 0x00, 1}));
    EXPECT_EQ(r[3].value, (Bytes{0x20, 0x00, 1}));
    EXPECT_EQ(r[4].value, (Bytes{0x20, 0x00, 22, 0, 11, 0}));
    EXPECT_EQ(r[5].value, (Bytes{0x20, 0x00}));
    EXPECT_EQ(r[7].value, (Bytes{0, 0, 0})) << "an open network";
}

TEST_F(ClientReport, SecurityRecordNamesKeyManagementProtocolAndCipher)
{
    struct Case {
        const char* why;
        Flags<NodeSecurity> flags;
        Suite pairwise;
        Suite akm;
        Bytes expected;
    } cases[] = {
        {"RSN CCMP 802.1X", NodeSecurity::Rsn, {{0x00, 0x0F, 0xAC}, 4}, {{0x00, 0x0F, 0xAC}, 1}, {2, 5, 5}},
        {"RSN TKIP PSK", NodeSecurity::Rsn, {{0x00, 0x0F, 0xAC}, 2}, {{0x00, 0x0F, 0xAC}, 2}, {1, 5, 3}},
        {"RSN CCKM", NodeSecurity::Rsn | NodeSecurity::Cckm, {{0x00, 0x0F, 0xAC}, 9}, {{0x00, 0x0F, 0xAC}, 2},
         {2, 6, 0xFF}},
        {"WPA CKIP PSK", NodeSecurity::Wpa, {{0x00, 0x40, 0x96}, 0}, {{0x00, 0x50, 0xF2}, 2}, {1, 3, 4}},
        {"WPA WEP-104 CCKM", NodeSecurity::Wpa | NodeSecurity::Cckm, {{0x00, 0x50, 0xF2}, 5},
         {{0x00, 0x50, 0xF2}, 1}, {2, 4, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        own->security = SIB_SECURITY{};
        own->security.flags = c.flags;
        own->security.rsnPairwise = own->security.wpaPairwise = c.pairwise;
        own->security.rsnAkm = own->security.wpaAkm = c.akm;
        uint32_t offset = 0;
        ASSERT_EQ(ccxClrptTlvPut(*adapter, buffer, sizeof(buffer), offset, 33, 0), clrpt::Written);
        EXPECT_EQ(Bytes(buffer + 4, buffer + 7), c.expected);
    }
}

TEST_F(ClientReport, RateListsSplitByModulation)
{
    const std::pair<RatePhy, uint8_t> rows[] = {
        {RatePhy::Cck, 2}, {RatePhy::Cck, 22}, {RatePhy::Cck, 44}, {RatePhy::Ofdm, 12}, {RatePhy::Ofdm, 108}};
    table->count = 0;
    for (const auto& [phy, code] : rows)
        table->rows[table->count++] = RATE_ROW{.valid = 1, .phy = phy, .code = code};
    rates({0x82, 0x84, 0x8B, 0x96, 0x0C, 0x6C});
    EXPECT_EQ(Bytes(ccx->assocDsssRates.rates, ccx->assocDsssRates.rates + ccx->assocDsssRates.count), (Bytes{2, 4}));
    EXPECT_EQ(ccx->assocCckRates.count, 2);
    EXPECT_EQ(Bytes(ccx->assocOfdmRates.rates, ccx->assocOfdmRates.rates + ccx->assocOfdmRates.count),
              (Bytes{12, 108}));
    EXPECT_EQ(ccx->supportedDsssRates.count, 1);
    EXPECT_EQ(ccx->supportedCckRates.count, 1) << "a CCK row of another code is skipped";
    EXPECT_EQ(ccx->supportedOfdmRates.count, 2);

    // Group 2 on a dual-band adapter: one rate record per supported list.
    EXPECT_EQ(ccxClrptGroup2(*adapter, buffer, sizeof(buffer), written), 0);
    const auto r = records(buffer, written);
    ASSERT_EQ(r.size(), 9u);
    EXPECT_EQ(r[4].type, 8);
    EXPECT_EQ(r[4].value, (Bytes{0x04, 0x00, 2, 0, 0xA1, 0xFF, 0xE2, 0xFF}));
    EXPECT_EQ(r[8].value, (Bytes{0x74, 0}));
}

} // namespace
} // namespace zel

namespace zel {
// The adapter owns some of its blocks, so its take-down links the free; no case
// allocates through it.
void osMemFree(void* pointer, uint32_t) { std::free(pointer); }
} // namespace zel
