// The host-target road's rules, tested as pure routines.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "common/lmac/device/core/device.h"
#include "common/lmac/device/glue/tx_submit.h"
#include "common/lmac/device/rx/htc_rx.h"
#include "common/lmac/device/rx/rx_filter.h"
#include "common/lmac/device/rx/rx_ring.h"
#include "common/lmac/device/tx/htc_tx.h"

namespace zel {
namespace {

// --- transmit headers ---------------------------------------------------------

TEST(HtcTxHeader, DataHeaderCarriesControlFieldsBigEndian)
{
    zel_tx_control c{};
    c.vapIndex = 2;
    c.keyType = static_cast<uint32_t>(TxKeyType::AesCcm);
    c.keyIndex = 5;
    c.descFlags = txdesc::Rts;
    c.frameFlags = txflag::Data | txflag::NoRateControl;
    std::array<uint8_t, htcDataHeaderLength> h{};
    h.fill(0xEE);
    htcDataHeaderWrite(h, c, {.aggregation = true, .nodeIndex = 7, .classNibble = 6, .protectionMode = 0});
    const std::array<uint8_t, 10> head{1, 7, 2, 6, 0, 0, 0x01, 0x02, 2, 5};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), h.begin()));
    for (size_t i = 10; i < h.size(); ++i)
        EXPECT_EQ(h[i], 0) << i;
}

TEST(HtcTxHeader, ProtectionModeAndTkipFragments)
{
    struct Case {
        uint32_t mode;
        uint32_t descFlags;
        uint8_t expect;
    } cases[] = {{1, 0, 2}, {2, txdesc::Rts, 1}, {0, txdesc::Rts, 2}, {0, txdesc::CtsToSelf, 0}};
    for (const Case& k : cases) {
        zel_tx_control c{};
        c.descFlags = k.descFlags;
        std::array<uint8_t, htcDataHeaderLength> h{};
        htcDataHeaderWrite(h, c, {.protectionMode = k.mode});
        EXPECT_EQ(h[0], 2);  // no aggregation
        EXPECT_EQ(h[7], k.expect) << static_cast<uint32_t>(k.mode);
    }
    zel_tx_control c{};
    c.keyType = static_cast<uint32_t>(TxKeyType::Tkip);
    c.frameFlags = txflag::Fragment;
    std::array<uint8_t, htcDataHeaderLength> h{};
    htcDataHeaderWrite(h, c, {});
    EXPECT_EQ(h[8], static_cast<uint8_t>(TxKeyType::Wep));
}

TEST(HtcTxHeader, ManagementHeaderAndServices)
{
    zel_tx_control c{};
    c.vapIndex = 1;
    c.keyType = 1;
    c.keyIndex = 3;
    std::array<uint8_t, htcMgmtHeaderLength> h{};
    h.fill(0xEE);
    htcMgmtHeaderWrite(h, c, 9);
    EXPECT_EQ(h, (std::array<uint8_t, 8>{9, 1, 0, 0, 1, 3, 0, 0}));
    EXPECT_EQ(htcDataService(0), 0x107);
    EXPECT_EQ(htcDataService(1), 0x108);
    EXPECT_EQ(htcDataService(2), 0x106);
    EXPECT_EQ(htcDataService(3), 0x105);
    EXPECT_EQ(htcDataService(9), 0x108);
}

// A data frame carrying an IPv4 header with these fragment bytes, its EtherType
// at `e`: by default a QoS data frame without cipher as the host hands it down,
// with no pad behind its 26-byte header.
constexpr size_t qosEtherType = 32;
std::vector<uint8_t> ipFrame(uint8_t flagsByte, uint8_t offsetLow, size_t e = qosEtherType)
{
    std::vector<uint8_t> f(e + 40, 0);
    f[0] = e == qosEtherType ? 0x88 : 0x08;
    f[e] = 0x08;
    f[e + 1] = 0x00;
    f[e + 2] = 0x45;
    f[e + 8] = flagsByte;
    f[e + 9] = offsetLow;
    return f;
}

TEST(HtcTxFragments, FieldReadOnlyFromWholeIpv4Frames)
{
    zel_tx_control qos{};
    qos.frameFlags = txflag::Data | txflag::Qos;
    EXPECT_EQ(htcIpFragmentField(ipFrame(0x20, 0), qos), 0x0020);
    EXPECT_EQ(htcIpFragmentField(ipFrame(0x00, 0xB9), qos), 0xB900);

    zel_tx_control frag = qos;
    frag.frameFlags |= txflag::Fragment;
    EXPECT_EQ(htcIpFragmentField(ipFrame(0x20, 0), frag), 0);

    auto v6 = ipFrame(0x20, 0);
    v6[qosEtherType + 2] = 0x60;
    EXPECT_EQ(htcIpFragmentField(v6, qos), 0);
    auto shortFrame = ipFrame(0x20, 0);
    shortFrame.resize(qosEtherType + 21);
    EXPECT_EQ(htcIpFragmentField(shortFrame, qos), 0);

    zel_tx_control wep{};
    wep.keyType = static_cast<uint32_t>(TxKeyType::Wep);  // EtherType at 34 without QoS
    EXPECT_EQ(htcIpFragmentField(ipFrame(0x20, 0, 34), wep), 0x0020);
}

TEST(HtcTxFragments, DroppedFirstFragmentTakesItsFollowersUntilAWholeFrame)
{
    uint8_t state = 0;
    EXPECT_FALSE(htcFragmentPasses(state, 0x0020, true));   // first, endpoint busy
    EXPECT_FALSE(htcFragmentPasses(state, 0xB920, false));  // middle
    EXPECT_FALSE(htcFragmentPasses(state, 0x7201, false));  // last (offset high bits)
    EXPECT_TRUE(htcFragmentPasses(state, 0x0000, true));    // whole datagram clears
    EXPECT_TRUE(htcFragmentPasses(state, 0xB900, false));   // a follower without a dropped head
    EXPECT_TRUE(htcFragmentPasses(state, 0x0020, false));
    EXPECT_TRUE(htcFragmentPasses(state, 0x0040, false));   // don't-fragment bit alone
}

// --- receive header and status -------------------------------------------------

std::vector<uint8_t> rxHeader(uint16_t length, uint8_t status, uint8_t rssi, uint8_t rate, uint8_t flags,
                              uint8_t rssiInvalid = 0)
{
    std::vector<uint8_t> h(htcRxHeaderLength, 0);
    h[0] = 0x01;
    h[7] = 0x02;  // TSF 0x0100000000000002
    h[8] = static_cast<uint8_t>(length >> 8);
    h[9] = static_cast<uint8_t>(length);
    h[10] = status;
    h[11] = 0x23;
    h[12] = rssi;
    h[19] = 4;
    h[20] = rate;
    h[24] = rssiInvalid;
    h[26] = flags;
    h[28] = 0x12;
    return h;
}

TEST(HtcRxHeader, ParsesBigEndianFieldsAndRefusesShortInput)
{
    const auto bytes = rxHeader(300, 0, 40, 0x87, 0x0C);
    const auto h = htcRxHeaderParse(bytes);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->tsf, 0x0100000000000002ull);
    EXPECT_EQ(h->length, 300);
    EXPECT_EQ(h->rssi, 40);
    EXPECT_EQ(h->keyIndex, 4);
    EXPECT_EQ(h->rateCode, 0x87);
    EXPECT_EQ(h->flags, 0x0C);
    EXPECT_EQ(h->trailer[0], 0x12000000u);
    EXPECT_FALSE(htcRxHeaderParse(std::span(bytes).first(39)));
}

TEST(HtcRxStatus, HtRatesScaleForWidthAndGuardInterval)
{
    struct Case {
        uint8_t flags;
        uint32_t kbps;
        uint32_t statusFlags;
    } cases[] = {{0x00, 130'000, 0}, {0x08, 270'000, rxflag::Width40}, {0x0C, 300'000, rxflag::Width40 | rxflag::ShortGi}};
    for (const Case& k : cases) {
        HtcRxCounters counters{};
        uint8_t last = 0;
        ZelRxStatus s;
        const auto h = *htcRxHeaderParse(rxHeader(10, 0, 50, 0x87, k.flags));
        ASSERT_TRUE(htcRxStatusBuild(h, false, false, {130'000, 0x87}, last, counters, s));
        EXPECT_EQ(s.rateKbps, k.kbps);
        EXPECT_EQ(s.flags, rxflag::RssiValid | k.statusFlags);
        EXPECT_EQ(s.signal, static_cast<uint8_t>(50 - 95));
        EXPECT_EQ(s.rateIndex, 0x87);
    }
}

TEST(HtcRxStatus, ErrorsCountDropOrFlagByMode)
{
    struct Case {
        uint8_t status;
        bool control;
        bool monitor;
        bool delivered;
        uint32_t flags;
    } cases[] = {
        {0x01, false, false, false, 0},                       // CRC: dropped outside monitor mode
        {0x01, false, true, true, rxflag::CrcError},          // kept in monitor mode
        {0x02, false, true, false, 0},                        // PHY errors always go
        {0x04, false, false, false, 0},                       // decryption failed
        {0x08, false, false, true, rxflag::MicError},         // MIC failure goes up as such
        {0x10, false, false, true, rxflag::DecryptError},     // key miss: no key for it
        {0x10, true, false, true, 0},                         // a control frame has no key
        {0x40, false, false, false, 0},                       // unknown error bit
    };
    for (const Case& k : cases) {
        HtcRxCounters counters{};
        uint8_t last = 0;
        ZelRxStatus s;
        const auto h = *htcRxHeaderParse(rxHeader(10, k.status, 30, 0x0B, 0));
        EXPECT_EQ(htcRxStatusBuild(h, k.control, k.monitor, {6000, 1}, last, counters, s), k.delivered)
            << int(k.status);
        if (k.delivered) {
            EXPECT_EQ(s.flags & ~rxflag::RssiValid, k.flags) << int(k.status);
        }
        EXPECT_EQ(counters.errors, 1u);
    }
    HtcRxCounters counters{};
    uint8_t last = 0;
    ZelRxStatus s;
    htcRxStatusBuild(*htcRxHeaderParse(rxHeader(10, 0x02, 30, 0x0B, 0)), false, false, {}, last, counters, s);
    EXPECT_EQ(counters.phyErrorsByCode[0x03], 1u);
}

TEST(HtcRxStatus, InvalidRssiTakesTheLastValidOne)
{
    HtcRxCounters counters{};
    uint8_t last = 0;
    ZelRxStatus s;
    htcRxStatusBuild(*htcRxHeaderParse(rxHeader(10, 0, 44, 0, 0)), false, false, {}, last, counters, s);
    htcRxStatusBuild(*htcRxHeaderParse(rxHeader(10, 0, 99, 0, 0, 1)), false, false, {}, last, counters, s);
    EXPECT_EQ(s.rssi, 44);
}

// --- receive filter and chain masks ----------------------------------------------

TEST(RxFilter, ByOperatingMode)
{
    struct Case {
        HalOpMode mode;
        bool scanning;
        uint32_t expect;
    } cases[] = {{HalOpMode::Station, false, 0x17},
                 {HalOpMode::AccessPoint, false, 0x4097},
                 {HalOpMode::Monitor, false, 0xA6},
                 {HalOpMode::Monitor, true, 0xB6},
                 {HalOpMode::Adhoc, false, 0x97}};
    for (const Case& k : cases) {
        const RxFilterInputs in{.halFilter = 0x2100 | 0x8, .opMode = k.mode, .stationFlags = 4, .scanning = k.scanning};
        EXPECT_EQ(rxFilterCompute(in), k.expect | 0x2100) << static_cast<uint32_t>(k.mode);
    }
    EXPECT_EQ(rxFilterCompute({.opMode = HalOpMode::Station, .stationFlags = 4 | 8}), 0x07u);
    EXPECT_EQ(rxFilterCompute({.opMode = HalOpMode::Station, .stationFlags = 4 | 2}), 0x37u);
}

TEST(RxChainMask, EvaluationByReferenceChain)
{
    EXPECT_EQ(rxChainMaskEvaluate({0, 20, 15}, {30, 10, 29}, 0x7), 0x5);
    EXPECT_EQ(rxChainMaskEvaluate({0, 20, 15}, {19, 10, 29}, 0x7), 0x0);
    EXPECT_EQ(rxChainMaskEvaluate({1, 20, 5}, {0, 30, 10}, 0x7), 0x3);
    EXPECT_EQ(rxChainMaskEvaluate({2, 20, 5}, {0, 10, 30}, 0x7), 0x5);
    EXPECT_EQ(rxChainMaskEvaluate({7, 20, 5}, {0, 10, 30}, 0x7), 0x7);
}

// --- transmit control fill ------------------------------------------------------

std::vector<uint8_t> dot11(uint8_t fc0, uint8_t fc1, bool group, size_t length, uint16_t seq = 0)
{
    std::vector<uint8_t> f(length, 0);
    f[0] = fc0;
    f[1] = fc1;
    f[4] = group ? 0x01 : 0x02;
    f[22] = static_cast<uint8_t>(seq);
    f[23] = static_cast<uint8_t>(seq >> 8);
    return f;
}

TEST(TxControlFill, RtsForLongUnicastNoAckForGroup)
{
    TxFillFacts facts{.totalLength = 3000, .keySlot = 0x7fff, .rtsThreshold = 2346};
    bool ac1 = false;
    zel_tx_control c{};
    ASSERT_EQ(txControlFill(dot11(0x08, 0x01, false, 3000), facts, c, ac1), 0);
    EXPECT_EQ(c.descFlags, txdesc::ClearDestMask | txdesc::Rts);
    EXPECT_EQ(c.keyIndex, txNoKeyIndex);
    EXPECT_EQ(c.txPower, 63);
    c = {};
    ASSERT_EQ(txControlFill(dot11(0x08, 0x02, true, 3000), facts, c, ac1), 0);
    EXPECT_EQ(c.descFlags, txdesc::ClearDestMask | txdesc::NoAck);
    EXPECT_EQ(c.multicastRate, 6000u);
    EXPECT_TRUE(c.frameFlags & txflag::Group);
}

TEST(TxControlFill, FrameKindsAndKeys)
{
    bool ac1 = false;
    zel_tx_control c{};
    TxFillFacts facts{.totalLength = 100, .keySlot = 0x7fff, .btCoexActive = true, .rtsThreshold = 2346};
    ASSERT_EQ(txControlFill(dot11(0xA4, 0, false, 30), facts, c, ac1), 0);  // PS-Poll
    EXPECT_EQ(c.packetType, static_cast<uint32_t>(TxPacketType::PsPoll));
    EXPECT_EQ(c.fixedRate, 48);
    EXPECT_TRUE(c.frameFlags & txflag::PsPoll);

    c = {};
    ASSERT_EQ(txControlFill(dot11(0x80, 0, true, 60), facts, c, ac1), 0);  // beacon
    EXPECT_EQ(c.packetType, static_cast<uint32_t>(TxPacketType::Beacon));
    EXPECT_EQ(c.frameFlags & (txflag::Management | txflag::NoRateControl), txflag::Management | txflag::NoRateControl);

    c = {};
    ASSERT_EQ(txControlFill(dot11(0x48, 0x01, false, 30), facts, c, ac1), 0);  // null data
    EXPECT_TRUE(ac1);
    EXPECT_TRUE(c.frameFlags & txflag::NoRateControl);

    c = {};
    EXPECT_EQ(txControlFill(dot11(0x0C, 0, false, 30), facts, c, ac1), -1);  // reserved type

    struct Key {
        CipherId cipher;
        bool raised;
        uint32_t index;
        TxKeyType type;
    } keys[] = {{CipherId::Wep, false, 5, TxKeyType::Wep},   {CipherId::AesCcmp, false, 5, TxKeyType::AesCcm},
                {CipherId::Tkip, false, 5, TxKeyType::Tkip}, {CipherId::Ckip, false, 5, TxKeyType::None},
                {CipherId::Tkip, true, 21, TxKeyType::None}, {CipherId::AesCcmp, true, 37, TxKeyType::None}};
    for (const Key& k : keys) {
        TxFillFacts f{.pathFlags = k.raised ? txpath::RaisedKeyIndex : 0u, .totalLength = 100, .keySlot = 5,
                      .hasKey = true, .cipher = k.cipher, .rtsThreshold = 2346};
        c = {};
        ASSERT_EQ(txControlFill(dot11(0x08, 0x01, false, 100), f, c, ac1), 0);
        EXPECT_EQ(c.keyIndex, k.index) << static_cast<int>(k.cipher);
        EXPECT_EQ(c.keyType, static_cast<uint32_t>(k.type)) << static_cast<int>(k.cipher);
    }
}

TEST(TxControlFill, FragmentsAndQosNoAck)
{
    bool ac1 = false;
    zel_tx_control c{};
    TxFillFacts facts{.totalLength = 500, .keySlot = 0x7fff, .rtsThreshold = 2346, .nextFragmentLength = 400};
    ASSERT_EQ(txControlFill(dot11(0x08, 0x05, false, 500), facts, c, ac1), 0);  // More Fragments
    EXPECT_TRUE(c.frameFlags & txflag::Fragment);
    EXPECT_EQ(c.nextFragmentLength, 400);
    c = {};
    ASSERT_EQ(txControlFill(dot11(0x08, 0x01, false, 500, 0x0012), facts, c, ac1), 0);  // fragment 2
    EXPECT_TRUE(c.frameFlags & txflag::Fragment);

    auto qos = dot11(0x88, 0x01, false, 500);
    qos[24] = 0x20;  // no acknowledgement
    c = {};
    ASSERT_EQ(txControlFill(qos, facts, c, ac1), 0);
    EXPECT_TRUE(c.descFlags & txdesc::NoAck);
    EXPECT_EQ(c.frameLength, 500); // the total never counts the pad behind a QoS header
}

} // namespace
} // namespace zel
