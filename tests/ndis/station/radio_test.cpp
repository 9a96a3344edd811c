// The radio switch and the link quality.

#include "ndis/radio.h"
#include "tests/ndis/station/station_fixture.h"
#include "wlan/cserv/cserv_info.h"

namespace zel::test {
namespace {

struct QualityCase {
    int32_t noise;
    int32_t rssi128;
    int32_t quality;
};

TEST(SignalQuality, FollowsTheNoiseAndTheRoundedAverage)
{
    const QualityCase cases[] = {
        {-96, 0, 0},          // 2 x (-96) + 190 = -2, held at 0
        {-96, 128 * 46, 90},  // 2 x (-50) + 190
        {-96, 128 * 60, 100}, // 118, held at 100
        {0, 128 * 46, 90},    // an unmeasured floor counts as -96
        {-50, 127, 92},       // 127/128 rounds up to 1 dB
        {-50, 64, 92},        // a half rounds up
        {-50, 63, 90},
        {-50, -127, 90},      // toward zero: 0 dB
        {-50, -192, 88},      // -1.5 dB toward zero: -1
    };
    for (const QualityCase& c : cases)
        EXPECT_EQ(signalQualityFrom(c.noise, c.rssi128), c.quality) << c.noise << " " << c.rssi128;
}

class Radio : public StationTest {
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        start();
    }
};

TEST_F(Radio, QualityIsReportedOnlyWhileConnected)
{
    int32_t quality = 0;
    EXPECT_EQ(getSignalQuality(nullptr, &quality), -1);
    EXPECT_EQ(getSignalQuality(adapter, nullptr), -1);
    EXPECT_EQ(getSignalQuality(adapter, &quality), 0);
    EXPECT_EQ(quality, signalQualityNotConnected);

    os->connected = 1;
    neighbours.noiseFloor = -90;
    neighbours.haveAverages = true;
    neighbours.averages.beaconRssi = 128 * 30;
    EXPECT_EQ(getSignalQuality(adapter, &quality), 1);
    EXPECT_EQ(quality, 2 * (-90 + 30) + 190);
}

struct EnableCase {
    uint32_t hw;
    uint32_t sw;
    uint8_t adhocUnsupported;
    bool enables;
};

TEST_F(Radio, EnablesOnlyWhenBothSwitchesAndTheBandAllow)
{
    const EnableCase cases[] = {{1, 1, 0, true}, {0, 1, 0, false}, {1, 0, 0, false}, {1, 1, 1, false}};
    for (const EnableCase& c : cases) {
        active().radioEnable = 0;
        adapter->stopped = 1;
        neighbours.calls.clear();
        neighbours.hwRadio = c.hw;
        neighbours.swRadio = c.sw;
        active().adhocBandUnsupported = c.adhocUnsupported;
        neighbours.powerResult = Status::WrongState;
        const Status result = zelDrvRadioEnable(*adapter);
        if (c.enables) {
            EXPECT_EQ(result, Status::WrongState);  // the radio vote's answer
            EXPECT_EQ(neighbours.calls, (std::vector<std::string>{"devRadioEnable", "rxEnable", "powerSet 2 0"}));
            EXPECT_EQ(active().radioEnable, 1);
            EXPECT_EQ(adapter->stopped, 0);
        } else {
            EXPECT_EQ(result, Status::Done);
            EXPECT_TRUE(neighbours.calls.empty());
            EXPECT_EQ(active().radioEnable, 0);
        }
    }
    neighbours.powerResult = Status::Done;
    neighbours.calls.clear();
    EXPECT_EQ(zelDrvRadioEnable(*adapter), Status::Done);  // already on
    EXPECT_TRUE(neighbours.calls.empty());
}

TEST_F(Radio, DisableDropsTheLinkAndStopsReceive)
{
    adapter->pOwnSib->flags = Flags<NodeFlag>{NodeFlag::Authenticated | NodeFlag::Associated | NodeFlag::Joined};
    adapter->pOwnSib->operation = 0x100;
    adapter->cserv->requestCount = 4;
    adapter->cserv->resetAllowed = 1;
    EXPECT_EQ(zelDrvRadioDisable(*adapter), Status::Done);
    EXPECT_EQ(neighbours.calls,
              (std::vector<std::string>{"osIndicateConnectStatus 0", "cservScanAbort", "powerSet 0 2", "devRadioDisable",
                                        "rxDisable", "txqDrainAll", "powerSet 0 3", "powerSet 2 2"}));
    EXPECT_EQ(active().radioEnable, 0);
    EXPECT_EQ(adapter->stopped, 1);
    EXPECT_TRUE(adapter->pOwnSib->flags.none(NodeFlag::Authenticated | NodeFlag::Associated | NodeFlag::Joined));
    EXPECT_EQ(adapter->pOwnSib->operation, 0u);
    EXPECT_EQ(adapter->cserv->requestCount, 0u);  // the scan attempts start over

    neighbours.calls.clear();
    EXPECT_EQ(zelDrvRadioDisable(*adapter), Status::Done);  // already off
    EXPECT_TRUE(neighbours.calls.empty());
}

TEST_F(Radio, DisableRefusedByPowerManagementKeepsTheRadioOn)
{
    neighbours.powerAnswer = [](uint32_t source, uint32_t) { return source == 0 ? Status::NotFound : Status::Done; };
    EXPECT_EQ(zelDrvRadioDisable(*adapter), Status::Failed);
    EXPECT_EQ(active().radioEnable, 1);
    EXPECT_EQ(adapter->stopped, 0);
    EXPECT_FALSE(neighbours.called("devRadioDisable"));
}

TEST_F(Radio, HardwareSwitchActsOnlyOnAChange)
{
    zelDrvRadioSwitch(os, 1);
    EXPECT_TRUE(neighbours.calls.empty());
    zelDrvRadioSwitch(os, 0);
    EXPECT_TRUE(neighbours.called("devRadioDisable"));
    neighbours.calls.clear();
    zelDrvRadioSwitch(os, 1);
    EXPECT_TRUE(neighbours.called("devRadioEnable"));
}

} // namespace
} // namespace zel::test
