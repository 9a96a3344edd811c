// What the measurements collect from received frames and the device's counters,
// and what they write into their report elements.

#include <cstring>
#include <numeric>

#include "tests/security/ccx/meas_world.h"

namespace zel::test {
namespace {

using Collectors = MeasFixture;

// A received frame with a 24-byte header; `body` follows it.
struct Frame {
    std::vector<uint8_t> bytes;
    NBUF_DESC desc{};

    Frame(uint8_t fc0, uint8_t fc1, const uint8_t* a1, const uint8_t* a2, const uint8_t* a3,
          std::vector<uint8_t> body = {}, uint8_t rssi = 30)
    {
        bytes.assign(24, 0);
        bytes[0] = fc0;
        bytes[1] = fc1;
        std::memcpy(&bytes[4], a1, 6);
        std::memcpy(&bytes[10], a2, 6);
        std::memcpy(&bytes[16], a3, 6);
        bytes.insert(bytes.end(), body.begin(), body.end());
        bind(rssi);
    }
    void bind(uint8_t rssi)
    {
        desc = {};
        desc.data = bytes.data();
        nbuf::setSingle(desc, static_cast<uint32_t>(bytes.size()));
        desc.rx.rssi = rssi;
    }
};

std::array<uint8_t, 6> address(uint8_t last, uint8_t first = 0x00) { return {first, 0x40, 0x96, 0x00, 0x00, last}; }

// A Beacon body: fixed fields, an SSID, and the elements given.
std::vector<uint8_t> beaconBody(std::vector<uint8_t> elements)
{
    std::vector<uint8_t> body(12, 0);
    body[8] = 100;  // beacon interval
    body.insert(body.end(), {0, 2, 'a', 'p'});
    body.insert(body.end(), elements.begin(), elements.end());
    return body;
}

// The Cisco type-1 element naming a mask of `bits` low bits.
std::vector<uint8_t> type1(uint8_t bits) { return {221, 6, 0x00, 0x40, 0x96, 1, 0, bits}; }

TEST(BssidMask, ClearsTheLowBitsTheCiscoElementsName)
{
    const uint8_t bssid[6] = {0, 1, 2, 3, 4, 0x2F};
    const auto t1 = type1(3);
    const auto t5 = std::vector<uint8_t>{221, 6, 0x00, 0x40, 0x96, 5, 0, 2};
    const auto none = type1(0);
    const std::vector<uint8_t> truncated = {221, 4, 0x00, 0x40, 0x96, 1};
    struct Case {
        const char* what;
        const uint8_t* type1;
        const uint8_t* type5;
        uint8_t last;
        bool masked;
    };
    const Case cases[] = {
        {"type 1 names three bits", t1.data(), t5.data(), 0x28, true},
        {"type 5 serves without type 1", nullptr, t5.data(), 0x2C, true},
        {"no element", nullptr, nullptr, 0x2F, false},
        {"a mask of zero bits", none.data(), nullptr, 0x2F, false},
        {"an element too short for its mask byte", truncated.data(), nullptr, 0x2F, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CcxMaskedAddress m = ccxBssidMask(bssid, c.type1, c.type5);
        EXPECT_EQ(m.address[5], c.last);
        EXPECT_EQ(m.masked, c.masked);
        EXPECT_EQ(std::memcmp(m.address, bssid, 5), 0);
    }
    const uint8_t even[6] = {0, 1, 2, 3, 4, 0x28};
    EXPECT_FALSE(ccxBssidMask(even, t1.data(), nullptr).masked) << "no bit to clear";
}

TEST_F(Collectors, NoiseHistogramDensitiesAddUpTo255)
{
    struct Case {
        const char* what;
        std::array<uint32_t, 8> bins;
        std::array<uint32_t, 8> densities;
    };
    const Case cases[] = {
        {"no cycles", {}, {}},
        {"all in one bin", {100, 0, 0, 0, 0, 0, 0, 0}, {255, 0, 0, 0, 0, 0, 0, 0}},
        {"equal remainders: the owed units go in bin order",
         {2, 2, 2, 2, 2, 2, 2, 2},
         {32, 32, 32, 32, 32, 32, 32, 31}},
        {"largest remainders first", {1, 1, 1, 0, 0, 0, 0, 0}, {85, 85, 85, 0, 0, 0, 0, 0}},
        {"a large histogram", {100000, 50000, 30000, 0, 0, 0, 0, 20000}, {128, 64, 38, 0, 0, 0, 0, 25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::copy(c.bins.begin(), c.bins.end(), ccx().noiseHist);
        adapter->ccxBusy.noiseHist = 1;
        ccx().rxFilterUsers = 1;
        ccxNoiseHistStop(*adapter);  // the final sample adds nothing: the counters stand still
        EXPECT_EQ(adapter->ccxBusy.noiseHist, 0);
        EXPECT_EQ(std::vector<uint32_t>(ccx().noiseHist, ccx().noiseHist + 8),
                  std::vector<uint32_t>(c.densities.begin(), c.densities.end()));
    }
    EXPECT_EQ(world.rxFilterClears, static_cast<int>(std::size(cases)));
}

TEST_F(Collectors, NoiseSamplesFileIdleAndForeignCyclesByTheObservedLevel)
{
    world.phy.noiseFloor = -100;
    world.phy.cca = 20;
    ccxChanLoadStart(*adapter);
    world.observation = 10;  // below the quiet level
    ccxNoiseCountersRead(*adapter);
    world.cycles = {.txBusy = 10, .rxBusy = 0, .mediumBusy = 40, .cycles = 100, .status = {0, 0}};
    world.observation = 30;  // above it
    ccxNoiseHistSample(*adapter, 0);
    // Idle cycles (60) at the old level: (-100 + 10 + 92) / 5 = 0; the others'
    // (30) at the new one: (-100 + 30 + 92) / 5 = 4.
    EXPECT_EQ(ccx().noiseHist[0], 60u);
    EXPECT_EQ(ccx().noiseHist[4], 30u);
    EXPECT_EQ(std::accumulate(ccx().noiseHist, ccx().noiseHist + 8, 0u), 90u);
}

TEST_F(Collectors, ADeviceWhoseCycleCounterStandsStillIsIncapable)
{
    ccx().cycleCounterRunning = 0;
    receive(requestPayload(3, 0, 0, {measElement(1, 0, 1, 1, 0, 50), measElement(2, 1, 2, 1, 0, 50)}));
    EXPECT_EQ(counter(MeasCounter::ItemsIncapable), 2u);
    EXPECT_TRUE(world.sent.empty());
    EXPECT_EQ(adapter->ccxBusy.noiseHist, 0);
}

TEST_F(Collectors, ReceivedAirtimeByRateAndPreamble)
{
    struct Case {
        uint16_t length;
        uint8_t flags;
        uint32_t airtime;
    };
    const Case cases[] = {
        {110, 0x10, 110 * 80 / 110 + 192},  // CCK 11 Mbit/s, long preamble
        {110, 0x14, 110 * 80 / 110 + 96},  // short preamble
        {100, 0x13, 100 * 80 / 10 + 192},  // 1 Mbit/s
        {54, 0x04, 54 * 8 / 54 + 20},  // OFDM 54 Mbit/s
        {60, 0x03, 60 * 8 / 6 + 20},  // 6 Mbit/s
    };
    for (const Case& c : cases) {
        ccxRxAirtimeReset(*adapter);
        ccxRxAirtimeAccount(*adapter, {c.length, c.flags, 0}, 0);
        EXPECT_EQ(ccx().rxAirtime, c.airtime) << "flags " << int{c.flags};
    }
    ccxRxAirtimeAccount(*adapter, {14, 0, 40}, ccxRxKindControl);
    ccxRxAirtimeAccount(*adapter, {14, 0, 20}, ccxRxKindControl);
    EXPECT_EQ(ccx().ctlFrameCount, 2u);
    EXPECT_EQ(ccx().ctlSignalSum, 60u);
}

class FrameMeasurement : public Collectors {
protected:
    void SetUp() override
    {
        Collectors::SetUp();
        world.phy.noiseFloor = -90;
        // A frame measurement on the home channel, running.
        receive(requestPayload(3, 0, 0, {measElement(6, 0, 4, 1, 0, 100)}));
        ASSERT_EQ(adapter->ccxBusy.frameMeas, 1);
    }
    std::vector<ReportElement> report()
    {
        fireTimer();
        EXPECT_EQ(world.sent.size(), 1u);
        return world.sent.empty() ? std::vector<ReportElement>{} : reportElements(world.sent[0].payload);
    }
};

TEST_F(FrameMeasurement, TransmittersAndTheirBssidsComeFromTheHeader)
{
    const auto a1 = address(1), a3 = address(3);
    struct Case {
        const char* what;
        uint8_t fc0;
        uint8_t fc1;
        uint8_t bssid;  // 0: not recorded
    };
    const Case cases[] = {
        {"management: address 3", 0x80, 0, 3},
        {"PS-Poll: address 1", 0xA4, 0, 1},
        {"another control frame is not recorded", 0xD4, 0, 0},
        {"data to the DS: address 1", 0x08, 0x01, 1},
        {"data from the DS: address 2", 0x08, 0x02, 2},
        {"data within the BSS: address 3", 0x08, 0x00, 3},
    };
    uint8_t transmitter = 0x10;
    uint32_t rows = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto tx = address(transmitter++);
        Frame f(c.fc0, c.fc1, a1.data(), tx.data(), a3.data());
        if (c.fc0 == 0xA4)  // PS-Poll: no third address
            f.bytes.resize(16), f.bind(30);
        ccxFrameReportCollect(*adapter, f.desc);
        if (!c.bssid) {
            EXPECT_EQ(ccx().frameRowCount, rows);
            continue;
        }
        ASSERT_EQ(ccx().frameRowCount, ++rows);
        const CCX_FRAME_ROW& row = ccx().frameTable[rows - 1];
        EXPECT_EQ(std::memcmp(row.transmitter, tx.data(), 6), 0);
        const uint8_t* expected = c.bssid == 1 ? a1.data() : c.bssid == 2 ? tx.data() : a3.data();
        EXPECT_EQ(std::memcmp(row.bssid, expected, 6), 0);
        EXPECT_EQ(row.signalDbm, -60);
        EXPECT_EQ(row.frameCount, 1);
    }

    // A header cut short is not read past its end.
    Frame cut(0x08, 0x00, a1.data(), address(0x77).data(), a3.data());
    cut.bytes.resize(20);
    cut.bind(30);
    ccxFrameReportCollect(*adapter, cut.desc);
    EXPECT_EQ(ccx().frameRowCount, rows);
}

TEST_F(FrameMeasurement, TheTableHoldsAtMost104TransmittersAndA255thFrameFreezesTheRow)
{
    const auto bss = address(0xEE);
    for (uint32_t i = 0; i < 105; ++i) {
        auto tx = address(static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8));
        Frame f(0x08, 0x02, bss.data(), tx.data(), bss.data());
        ccxFrameReportCollect(*adapter, f.desc);
    }
    EXPECT_EQ(ccx().frameRowCount, 104u);

    auto first = address(0);
    Frame f(0x08, 0x02, bss.data(), first.data(), bss.data(), {}, 40);
    for (int i = 0; i < 300; ++i)
        ccxFrameReportCollect(*adapter, f.desc);
    EXPECT_EQ(ccx().frameTable[0].frameCount, 255);
    const int8_t frozen = ccx().frameTable[0].signalDbm;
    Frame loud(0x08, 0x02, bss.data(), first.data(), bss.data(), {}, 90);
    ccxFrameReportCollect(*adapter, loud.desc);
    EXPECT_EQ(ccx().frameTable[0].signalDbm, frozen);

    const auto elements = report();
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_EQ(elements[0].body.size(), 104u * 14);
    EXPECT_EQ(std::memcmp(elements[0].body.data(), first.data(), 6), 0);
    EXPECT_EQ(elements[0].body[13], 255);
    EXPECT_EQ(world.rxFilterSets, 1);
    EXPECT_EQ(world.rxFilterClears, 1);
}

TEST_F(FrameMeasurement, ASecondFrameMeasurementIsRefused)
{
    // The new request stops the old one's measurement first; its own second frame
    // measurement then finds the first running.
    receive(requestPayload(4, 0, 0, {measElement(6, 0, 4, 1, 0, 100), measElement(7, 1, 4, 1, 0, 100)}));
    EXPECT_EQ(counter(MeasCounter::ItemsRefused), 1u);
    EXPECT_EQ(adapter->ccxBusy.frameMeas, 1);
}

class BeaconMeasurement : public Collectors {
protected:
    void SetUp() override
    {
        Collectors::SetUp();
        world.phy.noiseFloor = -95;
        receive(requestPayload(3, 0, 0, {measElement(6, 0, 3, 1, 1, 100)}));  // active scan
        ASSERT_EQ(adapter->ccxBusy.beaconMeas, 1);
        EXPECT_EQ(world.probes, 1);
    }
    void hear(uint8_t last, std::vector<uint8_t> elements = {}, uint8_t fc0 = 0x80)
    {
        const auto bssid = address(last);
        const uint8_t bcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        Frame f(fc0, 0, bcast, bssid.data(), bssid.data(), beaconBody(std::move(elements)));
        ccxBeaconReportCollect(*adapter, f.desc);
    }
};

TEST_F(BeaconMeasurement, TheTableHoldsAtMost61BssesHeardOnTheRadiosChannel)
{
    for (uint32_t i = 0; i < 62; ++i)
        hear(static_cast<uint8_t>(i));
    EXPECT_EQ(ccx().beaconRowCount, 61u);
    hear(0);  // a known BSS is refreshed
    EXPECT_EQ(ccx().beaconRowCount, 61u);
}

TEST_F(BeaconMeasurement, FramesThatAreNotBeaconsFromThisChannelAreIgnored)
{
    hear(1, {3, 1, 6});  // DS Parameter Set: channel 6
    hear(2, {}, 0x40);  // a Probe Request
    const auto bssid = address(3);
    Frame cut(0x80, 0, bssid.data(), bssid.data(),
              bssid.data());  // no fixed fields
    ccxBeaconReportCollect(*adapter, cut.desc);
    EXPECT_EQ(ccx().beaconRowCount, 0u);
    hear(4, {3, 1, 1});
    hear(5, {}, 0x50);  // a Probe Response
    EXPECT_EQ(ccx().beaconRowCount, 2u);
}

TEST_F(BeaconMeasurement, BssesBehindOneMaskedBssidAreReportedOnce)
{
    hear(0x21, type1(3));
    hear(0x22, type1(3));  // behind the same masked BSSID
    hear(0x23);  // no mask: always reported
    hear(0x31, type1(3));
    ASSERT_EQ(ccx().beaconRowCount, 4u);
    fireTimer();
    ASSERT_EQ(world.sent.size(), 1u);
    const auto elements = reportElements(world.sent[0].payload);
    ASSERT_EQ(elements.size(), 3u);
    EXPECT_EQ(elements[0].body[7], 0x21);
    EXPECT_EQ(elements[1].body[7], 0x23);
    EXPECT_EQ(elements[2].body[7], 0x31);
    EXPECT_EQ(elements[0].param, 1);
    EXPECT_EQ(static_cast<int8_t>(elements[0].body[1]), 30 - 95);
    EXPECT_EQ(adapter->ccxBusy.beaconMeas, 0);
    // The element copy: the SSID, then the type-1 element.
    const std::vector<uint8_t> copy(elements[0].body.begin() + 24, elements[0].body.end());
    std::vector<uint8_t> expected = {0, 2, 'a', 'p'};
    const auto t1 = type1(3);
    expected.insert(expected.end(), t1.begin(), t1.end());
    EXPECT_EQ(copy, expected);
}

} // namespace
} // namespace zel::test

namespace zel::test {
namespace {

TEST_F(BeaconMeasurement, ABeaconTableRequestDoesNotReplaceTheTableOfARunningMeasurement)
{
    // Its own request pre-empts the fixture's, so the passive measurement runs
    // beside the table request of the same request.
    receive(requestPayload(4, 0, 0, {measElement(6, 0, 3, 1, 0, 100), measElement(7, 1, 3, 1, 2, 0)}));
    EXPECT_EQ(counter(MeasCounter::ItemsRefused), 1u);
    ASSERT_EQ(adapter->ccxBusy.beaconMeas, 1);
    hear(0x22);
    EXPECT_EQ(ccx().beaconRowCount, 1u) << "the running measurement keeps its own table";
}

} // namespace
} // namespace zel::test
