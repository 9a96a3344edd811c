// Halt, the common stop routine, the restart, the shutdown handler, PnP events,
// the D3 completion and the hang check.

#include "ndis/radio.h"
#include "ndis/request/oids.h"
#include "ndis/request/pnp.h"
#include "tests/ndis/station/station_fixture.h"
#include "wlan/cserv/cserv_info.h"

namespace zel::test {
namespace {

constexpr Flags<NodeFlag> associated{NodeFlag::Authenticated | NodeFlag::Associated | NodeFlag::Joined};

class Halt : public StationTest {
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        start();
    }
};

TEST_F(Halt, WhileAssociatedSaysGoodbyeOnceBeforeTheDeviceStops)
{
    adapter->pOwnSib->flags = associated;
    halt();

    const auto& n = neighbours;
    EXPECT_EQ(n.count("wlanSendDeauth 3 1"), 1);
    EXPECT_LT(n.position("powerSet 0 4"), n.position("wlanSendDeauth 3 1"));
    EXPECT_LT(n.position("wlanSendDeauth 3 1"), n.position("powerSet 0 5"));
    EXPECT_LT(n.position("wlanSendDeauth 3 1"), n.position("usbSendThreadStop"));
    EXPECT_LT(n.position("wlanSendDeauth 3 1"), n.position("devSuspend"));
    EXPECT_EQ(n.stalls, std::vector<uint32_t>{10'000});
    // The count goes down once, with the table entry, whichever path frees it.
    EXPECT_EQ(adapterCount, 0u);
    EXPECT_EQ(adapterTable[testSlot], nullptr);
}

TEST_F(Halt, NotAssociatedSendsNoDeauthentication)
{
    halt();
    EXPECT_FALSE(neighbours.called("wlanSendDeauth 3 1"));
    EXPECT_FALSE(neighbours.called("powerSet 0 4"));
}

TEST_F(Halt, PowerRefusalStillWaitsButSendsNothing)
{
    adapter->pOwnSib->flags = associated;
    neighbours.powerResult = Status::NotFound;
    halt();
    EXPECT_FALSE(neighbours.called("wlanSendDeauth 3 1"));
    EXPECT_EQ(neighbours.stalls, std::vector<uint32_t>{10'000});
}

TEST_F(Halt, AfterSurpriseRemovalAsksNothingOfTheDevice)
{
    adapter->pOwnSib->flags = associated;
    neighbours.present = false;
    halt();
    for (const std::string& call : neighbours.calls)
        EXPECT_NE(call.rfind("devPowerStateSet", 0), 0u) << call;
    EXPECT_FALSE(neighbours.called("wlanSendDeauth 3 1"));
    EXPECT_FALSE(neighbours.called("txqDrainAll"));  // not ready: nothing to drain
    EXPECT_TRUE(neighbours.called("devDetach"));
}

TEST_F(Halt, WaitsForEveryReceivePacketNdisHolds)
{
    adapter->packetsHeld = 3;
    int sleepsWhileHeld = 0;
    WLAN_DEV_INFO* a = adapter;  // NDIS returns one packet per millisecond
    neighbours.onSleep = [&, a](uint32_t us) {
        if (us == 1000 && a->packetsHeld > 0) {
            ++sleepsWhileHeld;
            --a->packetsHeld;
        }
    };
    halt();
    EXPECT_EQ(sleepsWhileHeld, 3);
    EXPECT_LT(neighbours.position("rxDisable"), neighbours.position("devDetach"));
}

TEST_F(Halt, StopsThreadsBeforeTimersAndFreesTheKeysWhileTheDeviceAnswers)
{
    halt();
    const auto& n = neighbours;
    EXPECT_LT(n.position("usbSendThreadStop"), n.position("zelCommonThreadStop"));
    EXPECT_LT(n.position("zelCommonThreadStop"), n.position("stopNdisTimers"));
    EXPECT_LT(n.position("keyTableFree"), n.position("devPowerStateSet 1"));
    EXPECT_LT(n.position("devPowerStateSet 1"), n.position("devDetach"));
}

TEST_F(Halt, ConfigurationStopAndRestartRebuildTheStationOnTheSameContexts)
{
    WLAN_DEV_INFO* const before = adapter;
    OS_DEV_INFO* const beforeOs = os;
    const size_t liveBefore = neighbours.live.size();
    adapter->cserv->operation = 14;  // a connect in progress

    zelShutdownDriver(*adapter, ShutdownEvent::Config);
    EXPECT_TRUE(neighbours.called("cservLinkDown"));
    EXPECT_TRUE(neighbours.called("stopNdisTimers"));
    EXPECT_FALSE(neighbours.called("stopNdisTimers remove"));
    EXPECT_EQ(os->ready, 0);
    EXPECT_EQ(adapter->cserv, nullptr);
    EXPECT_EQ(adapter->pOwnSib, nullptr);

    ASSERT_EQ(restartDriver(*adapter), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(adapter, before);
    EXPECT_EQ(os, beforeOs);
    EXPECT_EQ(os->ready, 1);
    ASSERT_NE(adapter->cserv, nullptr);
    EXPECT_EQ(adapter->cserv->operation, 0u);
    EXPECT_NE(adapter->pOwnSib, nullptr);
    EXPECT_EQ(neighbours.live.size(), liveBefore);
    EXPECT_FALSE(neighbours.called("usbSendThreadStop"));
}

TEST_F(Halt, FailedRestartLeavesNoStation)
{
    zelShutdownDriver(*adapter, ShutdownEvent::Config);
    neighbours.keyTableResult = Status::NoMemory;
    EXPECT_EQ(restartDriver(*adapter), NDIS_STATUS_RESOURCES);
    EXPECT_EQ(os->ready, 0);
    EXPECT_EQ(adapter->pSibBlock, nullptr);
    EXPECT_TRUE(neighbours.called("stopNdisTimers remove"));
}

TEST_F(Halt, PowerDownStopsTimersAndDeviceButKeepsTheStation)
{
    zelShutdownDriver(*adapter, ShutdownEvent::PowerDown);
    EXPECT_EQ(adapter->stopped, 1);
    EXPECT_NE(adapter->cserv, nullptr);
    EXPECT_FALSE(neighbours.called("usbSendThreadStop"));
    EXPECT_FALSE(neighbours.called("cservLinkDown"));
}

// The shutdown handler waits for armed timers only under NDIS 5.1, and never
// sleeps more than six times in all.
struct ShutdownCase {
    uint16_t ndisMinor;
    uint8_t radioOn;
    int armedUntilSleeps;  // the timers stay armed for that many sleeps; -1 for ever
    int sleeps;
};
class ShutdownWaits : public StationTest, public ::testing::WithParamInterface<ShutdownCase> {};

TEST_P(ShutdownWaits, SleepAtMostSixTimes)
{
    const ShutdownCase c = GetParam();
    start();
    os->ndisMinor = c.ndisMinor;
    active().radioEnable = c.radioOn;
    neighbours.timersArmed = 1;
    neighbours.onSleep = [&](uint32_t) {
        if (c.armedUntilSleeps >= 0 && neighbours.sleeps >= c.armedUntilSleeps)
            neighbours.timersArmed = 0;
    };
    zelShutdownHandler(adapter);
    EXPECT_EQ(neighbours.sleeps, c.sleeps);
    EXPECT_EQ(neighbours.sleptUs, uint64_t(c.sleeps) * 20'000);
    EXPECT_TRUE(os->stateFlags.any(AdapterState::ShuttingDown));
    EXPECT_TRUE(neighbours.called("devSuspend"));
    EXPECT_TRUE(neighbours.called("waitForTimers"));
    EXPECT_EQ(adapterCount, 1u);  // only freeing the adapter gives its entry up
}

INSTANTIATE_TEST_SUITE_P(Cases, ShutdownWaits,
                         ::testing::Values(ShutdownCase{1, 1, -1, 6}, ShutdownCase{1, 0, -1, 6},
                                           ShutdownCase{1, 1, 2, 2}, ShutdownCase{0, 1, -1, 0}));

TEST_F(Halt, ShutdownWithTheRadioOffWakesTheDeviceUnlessItIsPoweredDown)
{
    active().radioEnable = 0;
    zelShutdownHandler(adapter);
    EXPECT_LT(neighbours.position("devPowerStateSet 0"), neighbours.position("devSuspend"));

    neighbours.calls.clear();
    adapter->power.powerMode = PowerMode::D3;
    zelShutdownHandler(adapter);
    EXPECT_FALSE(neighbours.called("devPowerStateSet 0"));
    EXPECT_TRUE(neighbours.called("devSuspend"));
}

TEST_F(Halt, PowerProfileChangesFollowTheMainsUnlessOverridden)
{
    auto profile = [&](ULONG value, ULONG length) {
        neighbours.calls.clear();
        zelPnPEventNotifyHandler(adapter, NdisDevicePnPEventPowerProfileChanged, &value, length);
        return neighbours.calls;
    };
    EXPECT_EQ(profile(NdisPowerProfileAcOnLine, 4), std::vector<std::string>{"powerSet 3 0"});
    EXPECT_EQ(profile(NdisPowerProfileBattery, 4), std::vector<std::string>{"powerSet 3 2 send"});
    EXPECT_TRUE(profile(NdisPowerProfileBattery, 2).empty());  // too short to hold the profile
    active().overrideACstatus = 1;
    EXPECT_TRUE(profile(NdisPowerProfileBattery, 4).empty());
}

TEST_F(Halt, SurpriseRemovalWaitsForASetPowerInEitherDirection)
{
    for (bool d3 : {false, true}) {
        neighbours.calls.clear();
        neighbours.sleeps = 0;
        os->usbReady = 1;
        if (d3) {
            os->d3Timer.armedCount = 1;  // the completion timer is still to run
        } else {
            os->threads.pended.kind = PendedKind::Set;
            os->threads.pended.oid = OID_PNP_SET_POWER;
            os->resumeMarker = resumeInProgressMarker;
        }
        neighbours.onSleep = [&](uint32_t us) {
            ASSERT_EQ(us, 70'000u);
            if (neighbours.sleeps == 2) {
                os->d3Timer.armedCount = 0;
                os->threads.pended.kind = PendedKind::None;
                os->resumeMarker = 0;
            }
        };
        neighbours.present = false;
        zelPnPEventNotifyHandler(adapter, NdisDevicePnPEventSurpriseRemoved, nullptr, 0);
        EXPECT_EQ(neighbours.sleeps, 2) << (d3 ? "D3" : "D0");
        EXPECT_EQ(os->usbReady, 0);
        EXPECT_EQ(os->ready, 0);
        EXPECT_EQ(neighbours.calls, (std::vector<std::string>{"devHostTargetStop", "usbRxCancel", "usbIntrCancel",
                                                             "usbTxCancel", "usbCmdCancel"}));
    }
}

TEST_F(Halt, D3CompletionStopsTheTransfersThenCompletesTheSet)
{
    os->usbReady = 1;
    setPowerD3Complete(*adapter);
    EXPECT_EQ(os->usbReady, 0);
    EXPECT_EQ(neighbours.calls,
              (std::vector<std::string>{"devMarkTargetReset", "htcClientStop", "usbRxCancel", "usbIntrCancel",
                                        "usbTxCancel", "usbCmdCancel", "usbTxQueueDrain", "usbCmdQueueDrain",
                                        "NdisMSetInformationComplete"}));
    EXPECT_EQ(neighbours.setCompletions, std::vector<NDIS_STATUS>{NDIS_STATUS_SUCCESS});
}

TEST_F(Halt, HangCheckClearsRecordCountsOnlyWhileTransfersMove)
{
    UsbTxPipe& tx = os->usb.tx;
    UsbRxPipe& rx = os->usb.rx;
    RxStreamCounters& records = rx.parser.counters();
    auto load = [&] {
        tx.framesPacked = 7;
        records.noBuffer = 1;
        records.badTag = 2;
        records.malformed = 3;
        rx.delivered = 4;
    };

    load();
    tx.submitted = 10;
    tx.completed = 9;
    rx.submitted = 20;
    rx.completed = 19;
    EXPECT_FALSE(zelCheckForHang(adapter));
    EXPECT_EQ(tx.framesPacked, 0u);
    EXPECT_EQ(records.noBuffer + records.badTag + rx.delivered, 0u);
    EXPECT_EQ(records.malformed, 3u);
    EXPECT_EQ(os->usb.saved.txSubmitted, 10u);
    EXPECT_EQ(os->usb.saved.rxCompleted, 19u);
    EXPECT_EQ(os->usb.saved.txCompleted, 9u);
    EXPECT_EQ(os->usb.saved.rxSubmitted, 20u);

    load();  // nothing moved since
    EXPECT_FALSE(zelCheckForHang(adapter));
    EXPECT_EQ(tx.framesPacked, 7u);
    EXPECT_EQ(records.noBuffer, 1u);
    EXPECT_EQ(rx.delivered, 4u);

    os->ready = 0;
    tx.submitted = 11;
    EXPECT_FALSE(zelCheckForHang(adapter));
    EXPECT_EQ(tx.framesPacked, 7u);
    EXPECT_EQ(os->usb.saved.txSubmitted, 10u);
}

} // namespace
} // namespace zel::test
