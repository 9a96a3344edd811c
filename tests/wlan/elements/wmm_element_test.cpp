// The WMM and maker elements the station builds and reads, and the WPS walk.

#include <gtest/gtest.h>

#include <memory>

#include "base/byte_writer.h"
#include "tests/wlan/scan/scan_double.h"
#include "wlan/elements/info_element.h"
#include "wlan/elements/wmm_element.h"
#include "wlan/rates/bss_context.h"

namespace zel::test {
namespace {

struct Rig {
    std::unique_ptr<TablesAdapter> tables = std::make_unique<TablesAdapter>();
    WLAN_DEV_INFO& adapter = tables->adapter;
    BSS_CONTEXT bss{};
};

TEST(WmmElements, AParameterElementRoundTripsThroughTheContext)
{
    Rig rig;
    rig.adapter.activeConfig.WmmEnabled = 1;
    rig.bss.wmm.qosInfo = 0x81;
    const WMM_AC_RECORD records[4] = {{0x03, 0xA4, 0}, {0x27, 0xA4, 0}, {0x42, 0x43, 94}, {0x62, 0x32, 47}};
    for (int i = 0; i < 4; ++i)
        rig.bss.wmm.ac[i] = records[i];
    uint8_t frame[64] = {};
    ByteWriter out(frame);
    ieBuildWmmParam(rig.adapter, rig.bss, out);
    ASSERT_EQ(out.written(), 26u);
    EXPECT_EQ(frame[1], 24);

    BSS_CONTEXT parsed{};
    ieParseWmmParam(rig.adapter, parsed, frame);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(parsed.wmm.ac[i].aciAifsn, records[i].aciAifsn);
        EXPECT_EQ(parsed.wmm.ac[i].txop, records[i].txop);
    }

    rig.adapter.activeConfig.WmmEnabled = 0;
    ByteWriter none(frame);
    ieBuildWmmParam(rig.adapter, rig.bss, none);
    ieBuildWmmInfo(rig.adapter, none);
    EXPECT_EQ(none.written(), 0u);
}

// A built TSPEC asks for EDCA in its first TS Info byte and reads back whole.
TEST(WmmElements, ATspecAsksForEdcaAndRoundTrips)
{
    Rig rig;
    rig.adapter.activeConfig.WmmEnabled = 1;
    uint8_t frame[2 + 61] = {};
    ByteWriter out(frame);
    ieBuildWmmTspec(rig.adapter, out);
    ASSERT_EQ(out.written(), sizeof frame);
    EXPECT_EQ(frame[1], 61);
    EXPECT_EQ(frame[8], 0x80);  // TS Info: access policy EDCA
    for (size_t i = 9; i < sizeof frame; ++i)
        EXPECT_EQ(frame[i], 0) << i;

    frame[10] = 0x5A;  // the caller fills a field
    WMM_TSPEC_RECORD record{};
    ieParseWmmTspec(rig.adapter, record, frame);
    EXPECT_EQ(record.body[0], 0x80);
    EXPECT_EQ(record.body[2], 0x5A);
}

TEST(WmmElements, TheCiscoFormKeepsTheTxopLimit)
{
    Rig rig;
    WMM_PARAM_BLOCK block{};
    block.ac[2].txop = 94;
    const Bytes cisco = vendor(ciscoOui, 2, {1, 1, 0, 0, 0x42, 0x43, 0x10, 0x00});
    ieParseWmmAcParams(rig.adapter, block, cisco.data());
    EXPECT_EQ(block.ac[2].aciAifsn, 0x42);
    EXPECT_EQ(block.ac[2].ecw, 0x43);
    EXPECT_EQ(block.ac[2].txop, 94);
    // The maker's form counts only with its feature bit.
    const Bytes maker = vendor(makerOui, 2, {1, 1, 0, 0, 0x42, 0x55, 0x10, 0x00});
    ieParseWmmAcParams(rig.adapter, block, maker.data());
    EXPECT_EQ(block.ac[2].ecw, 0x43);
    rig.adapter.activeConfig.fenix = 0x20;
    ieParseWmmAcParams(rig.adapter, block, maker.data());
    EXPECT_EQ(block.ac[2].ecw, 0x55);
    EXPECT_EQ(block.ac[2].txop, 16);
}

TEST(WpsAttributes, TheWalkMustEndAtTheElementsEnd)
{
    Rig rig;
    struct Case {
        const char* what;
        Bytes attributes;
        int32_t result;
        uint16_t password;
    };
    const Case cases[] = {
        {"no attributes", {}, 4, 0xFFFF},
        {"push button", {0x10, 0x12, 0x00, 0x02, 0x00, 0x04}, 10, 4},
        {"two attributes", {0x10, 0x4A, 0x00, 0x01, 0x10, 0x10, 0x12, 0x00, 0x02, 0x00, 0x00}, 15, 0},
        {"less than a header", {0x10, 0x12}, wpsMalformed, 0xFFFF},
        {"value past the end", {0x10, 0x12, 0x00, 0x08, 0x00, 0x04}, wpsMalformed, 0xFFFF},
    };
    for (const Case& c : cases) {
        const Bytes wps = vendor(wifiOui, 4, c.attributes);
        uint16_t password = 0xFFFF;
        EXPECT_EQ(wpsFindAttribute(rig.adapter, &password, wps.data(), wps[1]), c.result) << c.what;
        if (c.result != wpsMalformed) {
            EXPECT_EQ(password, c.password) << c.what;
        }
    }
}

} // namespace
} // namespace zel::test
