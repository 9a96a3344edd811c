// Whole adapters through NDIS, from initialise to halt: what a protocol asks
// after the start-up, the power transitions, two adapters side by side, the
// shutdown, the transmit stall rule, a restart on the same contexts and the
// radio switch. Each ends with a halt that leaves nothing behind.

#include <numeric>

#include "ndis/adapter.h"
#include "ndis/miniport.h"
#include "ndis/radio.h"
#include "ndis/teardown.h"
#include "system_bench.h"

namespace {

using namespace systest;

class Lifecycle : public SystemTest {
protected:
    // Halts the adapter and checks what a halt must leave: the terminator word as
    // the command pipe's last transfer and no adapter in the table.
    void haltCleanly(Host::Adapter& adapter)
    {
        host.halt(adapter);
        EXPECT_TRUE(adapter.halted);
        EXPECT_TRUE(lastCommandTransferIsTerminator(adapter.deviceIndex));
    }

    zel::WLAN_DEV_INFO& context(Host::Adapter& adapter)
    {
        return *static_cast<zel::WLAN_DEV_INFO*>(adapter.context());
    }
};

// The table zelsim prints: the stretches follow each other without a gap, in
// start-up order, and together hold every WMI command and register write.
TEST_F(Lifecycle, StartupStepsAccountForAllTraffic)
{
    Host::Adapter& adapter = bringUp();
    const auto& steps = adapter.startup;
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps.front().name, "contexts, configuration, attributes");
    EXPECT_EQ(steps.front().start, 0);
    for (size_t i = 1; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].start, steps[i - 1].end) << steps[i].name;
        EXPECT_NE(steps[i].name, steps[i - 1].name);
    }
    const auto wmi = std::accumulate(steps.begin(), steps.end(), size_t{0},
                                     [](size_t n, const Host::StartupStep& s) { return n + s.wmiCommands; });
    const auto writes = std::accumulate(steps.begin(), steps.end(), size_t{0},
                                        [](size_t n, const Host::StartupStep& s) { return n + s.registerWrites; });
    // What came after the initialise returned belongs to none of them.
    EXPECT_LE(wmi, zelsim::adapter(0).wmiCommands().size());
    EXPECT_LE(writes, zelsim::adapter(0).registers().writes().size());
    EXPECT_GT(wmi, 0u);
    // The USB bring-up waits for the device three times.
    EXPECT_GE(steps[1].end - steps[1].start, 300 * zelsim::ticksPerMs);
    if (adapter.status == NDIS_STATUS_SUCCESS) {
        EXPECT_EQ(steps.back().name, "station start");
        host.halt(adapter);
    }
}

TEST_F(Lifecycle, AnswersAProtocolThenSuspendsResumesAndHalts)
{
    Host::Adapter& adapter = bringUp();
    ASSERT_EQ(adapter.status, NDIS_STATUS_SUCCESS);

    const auto list = host.query(adapter, oid::supportedList, 4 * 512);
    ASSERT_EQ(list.status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(list.bytesDone, 4 * supportedOids);
    const auto address = boardAddress(0);
    EXPECT_EQ(permanentAddress(adapter), std::vector<uint8_t>(address.begin(), address.end()));
    EXPECT_EQ(queryU32(adapter, oid::mediaConnectStatus), mediaDisconnected);
    const uint32_t speed = queryU32(adapter, oid::linkSpeed);
    EXPECT_GT(speed, 0u);
    EXPECT_LE(speed, firstLinkSpeedMax);

    EXPECT_EQ(setPower(adapter, deviceD3), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(setPower(adapter, deviceD0), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(queryU32(adapter, oid::mediaConnectStatus), mediaDisconnected);
    EXPECT_FALSE(host.checkForHang(adapter));

    haltCleanly(adapter);
    EXPECT_EQ(zel::adapterCount, 0u);
    for (auto* slot : zel::adapterTable)
        EXPECT_EQ(slot, nullptr);
}

// Nothing the text keeps per adapter is shared: each answers with its own
// board, and one's halt leaves the other running.
TEST_F(Lifecycle, TwoAdaptersKeepTheirOwnState)
{
    Host::Adapter& first = bringUp(0);
    Host::Adapter& second = bringUp(1);
    ASSERT_EQ(first.status, NDIS_STATUS_SUCCESS);
    ASSERT_EQ(second.status, NDIS_STATUS_SUCCESS);
    EXPECT_NE(first.context(), second.context());
    EXPECT_EQ(zel::adapterCount, 2u);
    EXPECT_NE(context(first).adapterSlot, context(second).adapterSlot);
    EXPECT_NE(context(first).pOwnSib, context(second).pOwnSib);
    EXPECT_NE(context(first).glue, context(second).glue);

    const auto a0 = boardAddress(0), a1 = boardAddress(1);
    EXPECT_EQ(permanentAddress(first), std::vector<uint8_t>(a0.begin(), a0.end()));
    EXPECT_EQ(permanentAddress(second), std::vector<uint8_t>(a1.begin(), a1.end()));

    EXPECT_EQ(setPower(first, deviceD3), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(queryU32(second, oid::mediaConnectStatus), mediaDisconnected);
    EXPECT_EQ(setPower(first, deviceD0), NDIS_STATUS_SUCCESS);

    const size_t secondCommands = zelsim::adapter(1).transfers(zelsim::Pipe::CommandOut).size();
    haltCleanly(first);
    EXPECT_EQ(zel::adapterCount, 1u);
    // The first adapter's halt said nothing to the second's target.
    EXPECT_EQ(zelsim::adapter(1).terminators(), 0u);
    EXPECT_GE(zelsim::adapter(1).transfers(zelsim::Pipe::CommandOut).size(), secondCommands);
    EXPECT_EQ(permanentAddress(second), std::vector<uint8_t>(a1.begin(), a1.end()));
    haltCleanly(second);
    EXPECT_EQ(zel::adapterCount, 0u);
}

TEST_F(Lifecycle, ShutdownStopsTheDeviceAndHaltStillCompletes)
{
    Host::Adapter& adapter = bringUp();
    ASSERT_EQ(adapter.status, NDIS_STATUS_SUCCESS);
    const int64_t before = zelsim::now();
    host.shutdown(adapter);
    // The waits for armed timers sleep at most six times 20 ms.
    EXPECT_LE(zelsim::now() - before, 120 * zelsim::ticksPerMs + zelsim::ticksPerMs);
    EXPECT_EQ(zel::adapterCount, 1u);
    haltCleanly(adapter);
}

// With eight transfer contexts and the data-out pipe stuck, the recovery
// thread's stall rule counts seven stalled checks, 100 ms apart, and then resets
// the chip on the channel it is on.
TEST_F(Lifecycle, TransmitStallResetsTheChipAfterTheSeventhCheck)
{
    zelsim::config().setDword("maxTxUrb", 8);
    Host::Adapter& adapter = bringUp();
    ASSERT_EQ(adapter.status, NDIS_STATUS_SUCCESS);
    zelsim::Adapter& target = zelsim::adapter(0);
    target.holdTransfers(zelsim::Pipe::DataOut, 64);
    for (uint8_t i = 0; i < 8; ++i)
        host.send(adapter, {ethernetFrame(0, i)});
    ASSERT_GT(zelsim::usbPending(0, zelsim::endpointAddress(zelsim::Pipe::DataOut)), 4u);

    const size_t resetsBefore = target.registers().writesTo(zelsim::chip::resetControl).size();
    zelsim::advanceMs(6 * 100 + 50);
    EXPECT_EQ(target.registers().writesTo(zelsim::chip::resetControl).size(), resetsBefore)
        << "reset before the seventh stalled check";
    zelsim::advanceMs(200);
    EXPECT_GT(target.registers().writesTo(zelsim::chip::resetControl).size(), resetsBefore);
    EXPECT_FALSE(host.checkForHang(adapter));
    haltCleanly(adapter);
}

// A configuration change stops the station only; the restart builds it again
// on the same contexts, pipes and threads.
TEST_F(Lifecycle, RestartAfterAConfigurationChangeKeepsTheContexts)
{
    Host::Adapter& adapter = bringUp();
    ASSERT_EQ(adapter.status, NDIS_STATUS_SUCCESS);
    zel::WLAN_DEV_INFO& ctx = context(adapter);
    auto* const os = ctx.pOsDevInfo;
    auto* const glue = ctx.glue;
    const size_t threads = zelsim::systemThreads().size();

    NDIS_STATUS restarted = NDIS_STATUS_FAILURE;
    zelsim::runOnNdisThread([&] {
        zel::zelShutdownDriver(ctx, zel::ShutdownEvent::Config);
        restarted = zel::restartDriver(ctx);
    });
    EXPECT_EQ(restarted, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(ctx.pOsDevInfo, os);
    EXPECT_EQ(ctx.glue, glue);
    EXPECT_NE(ctx.pOwnSib, nullptr);
    EXPECT_NE(ctx.pOwnBss, nullptr);
    EXPECT_EQ(os->ready, 1);
    EXPECT_EQ(zelsim::systemThreads().size(), threads);
    EXPECT_EQ(queryU32(adapter, oid::mediaConnectStatus), mediaDisconnected);
    haltCleanly(adapter);
}

TEST_F(Lifecycle, RadioOffAndOnAgain)
{
    Host::Adapter& adapter = bringUp();
    ASSERT_EQ(adapter.status, NDIS_STATUS_SUCCESS);
    zel::WLAN_DEV_INFO& ctx = context(adapter);
    int off = 1;
    int on = 1;
    zelsim::runOnNdisThread([&] { off = zel::zelDrvRadioDisable(ctx); });
    EXPECT_EQ(off, 0);
    EXPECT_EQ(zel::zelDrvRadioIsOn(ctx), 0);
    EXPECT_EQ(ctx.stopped, 1);
    zelsim::runOnNdisThread([&] { on = zel::zelDrvRadioEnable(ctx); });
    EXPECT_EQ(on, 0);
    EXPECT_EQ(zel::zelDrvRadioIsOn(ctx), 1);
    EXPECT_EQ(ctx.stopped, 0);
    haltCleanly(adapter);
}

// Frames still queued when the adapter goes to D3 are handed back completed;
// after D0 the adapter sends again.
TEST_F(Lifecycle, SuspendWithTrafficQueuedCompletesItAndResumeSendsAgain)
{
    Host::Adapter& adapter = bringUp();
    ASSERT_EQ(adapter.status, NDIS_STATUS_SUCCESS);
    zelsim::Adapter& target = zelsim::adapter(0);
    target.holdTransfers(zelsim::Pipe::DataOut, 4);
    std::vector<std::vector<uint8_t>> frames;
    for (uint8_t i = 0; i < 12; ++i)
        frames.push_back(ethernetFrame(0, i));
    host.send(adapter, frames);

    EXPECT_EQ(setPower(adapter, deviceD3), NDIS_STATUS_SUCCESS);
    zelsim::advanceMs(100);
    EXPECT_EQ(host.collectSendCompletions(adapter), 0u);
    EXPECT_EQ(setPower(adapter, deviceD0), NDIS_STATUS_SUCCESS);

    const size_t sent = target.transfers(zelsim::Pipe::DataOut).size();
    host.send(adapter, {ethernetFrame(0, 0x77)});
    zelsim::advanceMs(50);
    EXPECT_GT(target.transfers(zelsim::Pipe::DataOut).size(), sent);
    EXPECT_EQ(host.collectSendCompletions(adapter), 0u);
    haltCleanly(adapter);
}

} // namespace
