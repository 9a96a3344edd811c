// Whole adapters through NDIS, from initialise to halt: what a protocol asks
// after the start-up, the power transitions, two adapters side by side, the
// shutdown, the transmit stall rule, a restart on the same contexts and the
// radio switch. Each ends with a halt that leaves nothing behind.

#include <numeric>

#include "system_bench.h"

// What reads the driver's own state runs only on the driver linked from its
// sources; the rest runs on the loaded zel.sys as well.
#if !ZEL_LOADED_IMAGE
#include "common/lmac/device/core/device.h"
#include "common/lmac/device/glue/dev_ops.h"
#include "common/lmac/device/glue/glue.h"
#include "common/lmac/device/htc_client/htc_open.h"
#include "common/lmac/hal/reg_access.h"
#include "ndis/adapter.h"
#include "ndis/radio.h"
#include "ndis/teardown.h"
#include "usb/data_out.h"
#include "wlan/channel/channel_list.h"
#endif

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

#if !ZEL_LOADED_IMAGE
    zel::WLAN_DEV_INFO& context(Host::Adapter& adapter)
    {
        return *static_cast<zel::WLAN_DEV_INFO*>(adapter.context());
    }

    // Hands frames to the data-out pipe from below the station, as HTC does; the
    // station's own data path does not send yet. Returns how many were taken.
    size_t sendBelow(Host::Adapter& adapter, std::vector<std::vector<uint8_t>>& frames)
    {
        size_t taken = 0;
        zelsim::runOnNdisThread(
            [&] {
                for (auto& frame : frames)
                    taken += zel::usbHifSendData(*context(adapter).pOsDevInfo, frame.data(),
                                                 static_cast<uint16_t>(frame.size()), nullptr) == 0;
            },
            DISPATCH_LEVEL);
        return taken;
    }

    // HTC frames of the best-effort data service: the 8-byte HTC header, the
    // target's 36-byte data header and an 802.11 data frame.
    static std::vector<std::vector<uint8_t>> dataFrames(size_t count, uint8_t endpoint)
    {
        constexpr size_t payloadLength = zelsim::targetDataHeaderSize + 24 + 8;
        std::vector<std::vector<uint8_t>> frames;
        for (size_t i = 0; i < count; ++i) {
            std::vector<uint8_t> frame{endpoint, 0, 0, static_cast<uint8_t>(payloadLength), 0, 0, 0, 0};
            frame.resize(8 + payloadLength, static_cast<uint8_t>(i));
            frame[8 + zelsim::targetDataHeaderSize] = 0x08; // data
            frames.push_back(std::move(frame));
        }
        return frames;
    }
#endif
};

// The start-up, the halt and what lies between them, on each board.
class BoardLifecycle : public Lifecycle, public ::testing::WithParamInterface<zelsim::Board> {
    OnBoard board_{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Boards, BoardLifecycle, ::testing::ValuesIn(boards), boardTestName);

// The table zelsim prints: one row per step the driver announces, in start-up
// order and without a gap; together they hold every WMI command and register
// write that reached the adapter before the initialise returned. The
// announcements are filtered prints: a start-up and halt put nothing on the
// debugger.
TEST_P(BoardLifecycle, StartupStepsAccountForAllTraffic)
{
    Host::Adapter& adapter = bringUp();
    ASSERT_EQ(adapter.status, NDIS_STATUS_SUCCESS);
#if !ZEL_LOADED_IMAGE
    // The USB product id chose the chip family the HAL attached.
    EXPECT_EQ(context(adapter).devId, GetParam() == zelsim::Board::Older ? 0x13 : 0x23);
#endif
    const auto& steps = adapter.startup;
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps.front().name, "contexts");
    EXPECT_EQ(steps.front().start, 0);
    EXPECT_EQ(steps.back().end, adapter.startupEnd);
    for (size_t i = 1; i < steps.size(); ++i)
        EXPECT_EQ(steps[i].start, steps[i - 1].end) << steps[i].name;
    const auto wmi = std::accumulate(steps.begin(), steps.end(), size_t{0},
                                     [](size_t n, const Host::StartupStep& s) { return n + s.wmiCommands; });
    const auto writes = std::accumulate(steps.begin(), steps.end(), size_t{0},
                                        [](size_t n, const Host::StartupStep& s) { return n + s.registerWrites; });
    EXPECT_EQ(wmi, zelsim::adapter(0).wmiCommands().size());
    EXPECT_EQ(writes, zelsim::adapter(0).registers().writes().size());

    const auto step = [&](const std::string& name) {
        const auto found = std::find_if(steps.begin(), steps.end(), [&](const auto& s) { return s.name == name; });
        EXPECT_NE(found, steps.end()) << name;
        return found == steps.end() ? Host::StartupStep{} : *found;
    };
    // The USB bring-up waits for the device three times 100 ms; the HAL's view
    // of the hardware is where the chip is programmed.
    EXPECT_GE(step("USB device and firmware").end - step("USB device and firmware").start, 300 * zelsim::ticksPerMs);
    EXPECT_GT(step("HAL view").registerWrites, 0u);
    EXPECT_GT(step("HAL view").wmiCommands, 0u);
    EXPECT_EQ(step("contexts").wmiCommands, 0u);
    EXPECT_EQ(steps.back().name, "wake capabilities");
    haltCleanly(adapter);
    EXPECT_EQ(zelsim::debugLines(), std::vector<std::string>{});
}

TEST_P(BoardLifecycle, AnswersAProtocolThenSuspendsResumesAndHalts)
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
#if !ZEL_LOADED_IMAGE
    EXPECT_EQ(zel::adapterCount, 0u);
    for (auto* slot : zel::adapterTable)
        EXPECT_EQ(slot, nullptr);
#endif
}

// The start clears every entry of the chip's key cache, so that the station has
// the whole cache to hand out.
TEST_F(Lifecycle, TheStartClearsTheWholeKeyCache)
{
    constexpr unsigned keyCacheEntries = 128;
    constexpr auto keyTypeWord = [](unsigned entry) { return 0x8800 + 32 * entry + 0x14; };
    constexpr uint32_t keyTypeClear = 7;

    Host::Adapter& adapter = bringUp();
    ASSERT_EQ(adapter.status, NDIS_STATUS_SUCCESS);
    zelsim::Registers& regs = zelsim::adapter(0).registers();
    for (unsigned entry : {0u, 1u, keyCacheEntries / 2, keyCacheEntries - 1}) {
        const auto types = regs.writesTo(keyTypeWord(entry));
        ASSERT_FALSE(types.empty()) << "entry " << entry;
        EXPECT_EQ(types.back(), keyTypeClear) << "entry " << entry;
    }
    haltCleanly(adapter);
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
#if !ZEL_LOADED_IMAGE
    EXPECT_EQ(zel::adapterCount, 2u);
    EXPECT_NE(context(first).adapterSlot, context(second).adapterSlot);
    EXPECT_NE(context(first).pOwnSib, context(second).pOwnSib);
    EXPECT_NE(context(first).glue, context(second).glue);
#endif

    const auto a0 = boardAddress(0), a1 = boardAddress(1);
    EXPECT_EQ(permanentAddress(first), std::vector<uint8_t>(a0.begin(), a0.end()));
    EXPECT_EQ(permanentAddress(second), std::vector<uint8_t>(a1.begin(), a1.end()));

    EXPECT_EQ(setPower(first, deviceD3), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(queryU32(second, oid::mediaConnectStatus), mediaDisconnected);
    EXPECT_EQ(setPower(first, deviceD0), NDIS_STATUS_SUCCESS);

    const size_t secondCommands = zelsim::adapter(1).transfers(zelsim::Pipe::CommandOut).size();
    haltCleanly(first);
#if !ZEL_LOADED_IMAGE
    EXPECT_EQ(zel::adapterCount, 1u);
#endif
    // The first adapter's halt said nothing to the second's target.
    EXPECT_EQ(zelsim::adapter(1).terminators(), 0u);
    EXPECT_GE(zelsim::adapter(1).transfers(zelsim::Pipe::CommandOut).size(), secondCommands);
    EXPECT_EQ(permanentAddress(second), std::vector<uint8_t>(a1.begin(), a1.end()));
    haltCleanly(second);
    expectNoAdapterCounted("two halts");
}

#if !ZEL_LOADED_IMAGE
// What the start-up settles for one adapter stays that adapter's: the HT vendor
// OUI of each configuration, and each HAL's print buffer. The operation table is
// the one read-only table both use.
TEST_F(Lifecycle, TwoAdaptersDoNotShareWhatTheirStartSettled)
{
    zelsim::config(1).setDword("htOui", 0x112233);
    Host::Adapter& first = bringUp(0);
    Host::Adapter& second = bringUp(1);
    ASSERT_EQ(first.status, NDIS_STATUS_SUCCESS);
    ASSERT_EQ(second.status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(context(first).htVendorOui, (std::array<uint8_t, 3>{0x00, 0x90, 0x4C}));
    EXPECT_EQ(context(second).htVendorOui, (std::array<uint8_t, 3>{0x11, 0x22, 0x33}));

    zel::HalState* hal0 = context(first).glue->device->hal;
    zel::HalState* hal1 = context(second).glue->device->hal;
    ASSERT_NE(hal0, hal1);
    zel::zel_debug_print(hal0, "first");
    zel::zel_debug_print(hal1, "second");
    EXPECT_STREQ(zel::halPrintBuffer(hal0), "first");
    EXPECT_STREQ(zel::halPrintBuffer(hal1), "second");

    EXPECT_EQ(context(first).glue->ops, &zel::zelDevOps);
    EXPECT_EQ(context(second).glue->ops, &zel::zelDevOps);
    EXPECT_EQ(zel::zelDevOps.zel_open, &zel::zel_htc_open);
    haltCleanly(first);
    haltCleanly(second);
}
#endif

TEST_P(BoardLifecycle, ShutdownStopsTheDeviceAndHaltStillCompletes)
{
    Host::Adapter& adapter = bringUp();
    ASSERT_EQ(adapter.status, NDIS_STATUS_SUCCESS);
    const int64_t before = zelsim::now();
    host.shutdown(adapter);
    // The waits for armed timers sleep at most six times 20 ms.
    EXPECT_LE(zelsim::now() - before, 120 * zelsim::ticksPerMs + zelsim::ticksPerMs);
#if !ZEL_LOADED_IMAGE
    EXPECT_EQ(zel::adapterCount, 1u);
#endif
    haltCleanly(adapter);
}

#if !ZEL_LOADED_IMAGE
// With eight transfer contexts and the data-out pipe stuck, the recovery
// thread's stall rule counts seven stalled checks, 100 ms apart, and then resets
// the chip on the channel it is on.
TEST_F(Lifecycle, TransmitStallResetsTheChipAfterTheSeventhCheck)
{
    zelsim::config().setDword("maxTxUrb", 8);
    Host::Adapter& adapter = bringUp();
    ASSERT_EQ(adapter.status, NDIS_STATUS_SUCCESS);
    zelsim::Adapter& target = zelsim::adapter(0);
    const auto endpoint = target.endpointOf(0x107);
    ASSERT_TRUE(endpoint.has_value());
    zel::WLAN_CHANNEL* const channel = zel::wlanCurrentChannel(context(adapter));
    // The station stays on its channel: no connection poll starts a scan.
    context(adapter).mediaStreamMode = 1;

    target.holdTransfers(zelsim::Pipe::DataOut, 8);
    // One frame a transfer: each finds the packer idle and a context free.
    auto frames = dataFrames(8, *endpoint);
    for (auto& frame : frames) {
        std::vector<std::vector<uint8_t>> one{frame};
        ASSERT_EQ(sendBelow(adapter, one), 1u);
        frame = std::move(one.front());
        zelsim::runUntilIdle();
    }
    ASSERT_EQ(zelsim::usbPending(0, zelsim::endpointAddress(zelsim::Pipe::DataOut)), 8u);

    const size_t resetsBefore = target.registers().writesTo(zelsim::chip::resetControl).size();
    zelsim::advanceMs(600);
    EXPECT_EQ(target.registers().writesTo(zelsim::chip::resetControl).size(), resetsBefore)
        << "reset before the seventh stalled check";
    zelsim::advanceMs(150);
    EXPECT_GT(target.registers().writesTo(zelsim::chip::resetControl).size(), resetsBefore);
    EXPECT_EQ(zel::wlanCurrentChannel(context(adapter)), channel);
    EXPECT_FALSE(host.checkForHang(adapter));
    haltCleanly(adapter);
}

// A configuration change stops the station only; the restart builds it again
// on the same contexts, pipes and threads.
TEST_P(BoardLifecycle, RestartAfterAConfigurationChangeKeepsTheContexts)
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

TEST_P(BoardLifecycle, RadioOffAndOnAgain)
{
    Host::Adapter& adapter = bringUp();
    ASSERT_EQ(adapter.status, NDIS_STATUS_SUCCESS);
    zel::WLAN_DEV_INFO& ctx = context(adapter);
    zel::Status off = zel::Status::BadArgument;
    zel::Status on = zel::Status::BadArgument;
    zelsim::runOnNdisThread([&] { off = zel::zelDrvRadioDisable(ctx); });
    EXPECT_EQ(off, zel::Status::Done);
    EXPECT_EQ(zel::zelDrvRadioIsOn(ctx), 0);
    EXPECT_EQ(ctx.stopped, 1);
    zelsim::runOnNdisThread([&] { on = zel::zelDrvRadioEnable(ctx); });
    EXPECT_EQ(on, zel::Status::Done);
    EXPECT_EQ(zel::zelDrvRadioIsOn(ctx), 1);
    EXPECT_EQ(ctx.stopped, 0);
    haltCleanly(adapter);
}

// Sends queued when the adapter goes to D3 and back: NDIS gets every packet
// back completed (the station has no link, so each is dropped and completed at
// once), the frames queued on the data-out pipe are taken off it, and after D0
// the pipe carries frames again.
TEST_F(Lifecycle, SuspendAndResumeWithSendsQueuedLeaveNothingQueued)
{
    Host::Adapter& adapter = bringUp();
    ASSERT_EQ(adapter.status, NDIS_STATUS_SUCCESS);
    zelsim::Adapter& target = zelsim::adapter(0);
    const auto endpoint = target.endpointOf(0x107);
    ASSERT_TRUE(endpoint.has_value());
    const uint8_t dataOut = zelsim::endpointAddress(zelsim::Pipe::DataOut);

    // The two transfer contexts are held by the target; the rest waits in the ring.
    target.holdTransfers(zelsim::Pipe::DataOut, 2);
    auto below = dataFrames(60, *endpoint);
    ASSERT_EQ(sendBelow(adapter, below), below.size());
    zelsim::runUntilIdle();
    ASSERT_EQ(zelsim::usbPending(0, dataOut), 2u);
    ASSERT_GT(zel::usbTxQueuePeek(context(adapter), nullptr), 0u);

    const auto sendAndExpectCompleted = [&] {
        std::vector<std::vector<uint8_t>> frames;
        for (uint8_t i = 0; i < 12; ++i)
            frames.push_back(ethernetFrame(0, i));
        for (const NDIS_STATUS status : host.send(adapter, frames))
            EXPECT_EQ(status, NDIS_STATUS_SUCCESS);
        EXPECT_EQ(host.collectSendCompletions(adapter), 0u);
    };
    sendAndExpectCompleted();
    EXPECT_EQ(setPower(adapter, deviceD3), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(zelsim::usbPending(0, dataOut), 0u);
    EXPECT_EQ(zel::usbTxQueuePeek(context(adapter), nullptr), 0u);
    sendAndExpectCompleted();
    EXPECT_EQ(setPower(adapter, deviceD0), NDIS_STATUS_SUCCESS);
    sendAndExpectCompleted();

    const size_t delivered = target.transfers(zelsim::Pipe::DataOut).size();
    auto after = dataFrames(1, *target.endpointOf(0x107));
    EXPECT_EQ(sendBelow(adapter, after), 1u);
    zelsim::advanceMs(50);
    EXPECT_GT(target.transfers(zelsim::Pipe::DataOut).size(), delivered);
    EXPECT_EQ(zel::usbTxQueuePeek(context(adapter), nullptr), 0u);
    haltCleanly(adapter);
}
#endif

} // namespace
