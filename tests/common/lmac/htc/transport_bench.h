#pragma once
// An adapter brought up on the bench as far as the host-target transport: the USB
// bring-up of the start-up, the driver buffers, and HIF, HTC and WMI on top, with
// the nine services connected by a client of the test's own. What the services
// receive and what HTC hands back is recorded here.
//
// Driver code runs on the bench's NDIS thread, where it may wait.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "common/lmac/device/glue/dev_ops.h"
#include "common/lmac/device/glue/glue.h"
#include "common/lmac/htc/hif/hif.h"
#include "common/lmac/htc/htc/htc.h"
#include "common/lmac/htc/osl/winxp/nbuf/osl_nbuf.h"
#include "common/lmac/htc/wmi/wmi.h"
#include "ndis/adapter.h"
#include "ndis/config/registry_table.h"
#include "ndis/os/buffer_pool.h"
#include "ndis/os/nbuf.h"
#include "ndis/os/os_memory.h"
#include "ndis/startup.h"
#include "ndis/teardown.h"
#include "sim/adapter/adapter.h"
#include "sim/kernel/bench.h"
#include "sim/kernel/bench_fixture.h"
#include "sim/kernel/usb_function.h"
#include "usb/driver_threads.h"
#include "usb/pipes.h"
#include "usb/recovery.h"

namespace zel::test {

inline constexpr int64_t secondTicks = 1000 * zelsim::ticksPerMs;

// The services after WMI, in the order the client connects them.
inline constexpr HtcService servicesAfterWmi[] = {
    HtcService::Beacon,         HtcService::Reserved1,      HtcService::Reserved2,
    HtcService::Management,     HtcService::DataBestEffort, HtcService::DataBackground,
    HtcService::DataVideo,      HtcService::DataVoice,
};

struct ReceivedFrame {
    uint8_t endpoint;
    std::vector<uint8_t> bytes;
};

struct WmiEvent {
    uint32_t id;
    std::vector<uint8_t> data;
};

// What the device layer sees when the recovery thread reloads the target: a
// stand-in device whose operations count their calls.
struct StandInDevice {
    unsigned opens = 0;
    unsigned suspends = 0;
    unsigned flushes = 0;
    unsigned targetResets = 0;
    unsigned polls = 0;
    unsigned targetRecords = 0;
    std::vector<ReceivedFrame> frames;  // what HTC handed the device after the reload
};

class TransportBench : public zelsim::BenchTest {
protected:
    void SetUp() override
    {
        BenchTest::SetUp();
        current = this;
        target = &zelsim::adapter(0);
        onNdis([&] {
            adapter = static_cast<WLAN_DEV_INFO*>(osMemAlloc(sizeof(WLAN_DEV_INFO)));
            os = static_cast<OS_DEV_INFO*>(osMemAlloc(sizeof(OS_DEV_INFO)));
            ASSERT_TRUE(adapter && os);
            std::memset(static_cast<void*>(adapter), 0, sizeof(WLAN_DEV_INFO));
            std::memset(static_cast<void*>(os), 0, sizeof(OS_DEV_INFO));
            adapter->pOsDevInfo = os;
            zel::adapterLocksInit(*adapter);
            os->pWlanDevInfo = adapter;
            miniport = &zelsim::createMiniport(zelsim::device());
            miniport->adapterContext = adapter;
            os->miniportAdapterHandle = miniport->block;
            ASSERT_EQ(ReadDriverDefaultRegistryParameters(*adapter, adapter->activeConfig), NDIS_STATUS_SUCCESS);
        });
    }

    void TearDown() override
    {
        if (adapter) {
            onNdis([&] {
                stopDriverThreads(*adapter);
                adapter->glue = nullptr;
                // Nothing may complete into HTC once it is gone: end every
                // transfer and hand back what still waits first.
                os->usbReady = 0;
                if (adapter->built.any(Built::CmdPipe)) {
                    usbRxCancel(*adapter);
                    usbIntrCancel(*adapter);
                    usbTxCancel(*adapter);
                    usbCmdCancel(*adapter);
                    usbWaitPipeRecovery(*adapter);
                    usbTxQueueDrain(*adapter);
                    usbCmdQueueDrain(*adapter);
                }
                HIFDeviceRemoved(*os);
                freeResources(adapter);
            });
        }
        zelsim::destroyMiniport(*miniport);
        current = nullptr;
        BenchTest::TearDown();
    }

    void onNdis(const std::function<void()>& body) { ASSERT_TRUE(zelsim::runOnNdisThread(body)); }
    bool waitFor(const std::function<bool()>& done, int64_t limit = 5 * secondTicks)
    {
        return zelsim::runUntil(done, limit);
    }

    // The USB bring-up of the start-up, then the driver buffers and pools.
    void bringUpUsb()
    {
        onNdis([&] {
            ASSERT_EQ(hwAttachTarget(*adapter, nullptr), NDIS_STATUS_SUCCESS);
            ASSERT_EQ(hwAllocateSharedMemory(*adapter), NDIS_STATUS_SUCCESS);
            adapter->built.set(Built::PacketPools);
            ASSERT_EQ(osAllocPacketPools(*adapter), NDIS_STATUS_SUCCESS);
            // Sent buffers come back to the test's services, not to a station.
            usbSendCompleteThreadStop(*adapter);
        });
    }

    // HIF, HTC and WMI, and the nine services, in the client's order.
    void startTransport()
    {
        onNdis([&] {
            HTCInit({.targetCreated = targetCreated, .targetRemoved = targetRemoved});
            htc = static_cast<HtcTarget*>(HIFDeviceInserted(*os));
            ASSERT_NE(htc, nullptr);
            HTCSetOsHandles(htc, adapter, os, &clientWord);
            wmi = wmi_attach(adapter, os, eventArrived);
            ASSERT_NE(wmi, nullptr);
            ASSERT_EQ(HTCWaitTarget(htc), Status::Done);
            uint32_t wmiEndpoint = 0;
            ASSERT_EQ(wmi_connect(htc, wmi, wmiEndpoint), Status::Done);
            endpointOf[static_cast<uint16_t>(HtcService::Wmi)] = wmiEndpoint;
            for (const HtcService service : servicesAfterWmi) {
                int32_t endpoint = -1;
                ASSERT_EQ(connect(service, endpoint), Status::Done);
                endpointOf[static_cast<uint16_t>(service)] = static_cast<uint32_t>(endpoint);
            }
            ASSERT_EQ(HTCStart(htc), Status::Done);
        });
        ASSERT_TRUE(waitFor([&] { return target->setupComplete(); }));
    }

    Status connect(HtcService service, int32_t& endpoint)
    {
        const HtcServiceConnectReq request{.serviceId = static_cast<uint16_t>(service),
                                           .connectionFlags = 0,
                                           .metadata = nullptr,
                                           .metadataLength = 0,
                                           .context = this,
                                           .txComplete = sent,
                                           .rx = received,
                                           .connectWord = 0};
        return HTCConnectService(htc, request, endpoint);
    }

    uint8_t endpoint(HtcService service) { return static_cast<uint8_t>(endpointOf[static_cast<uint16_t>(service)]); }

    // A frame for an endpoint: a general buffer holding `body`, with room for the
    // HTC header in front.
    NBUF_DESC* frame(const std::vector<uint8_t>& body)
    {
        NBUF_DESC* buffer = osl_nbuf_alloc(*os, OslNbufPool::General, static_cast<uint16_t>(body.size()));
        if (buffer == nullptr)
            return nullptr;
        std::memcpy(buffer->data, body.data(), body.size());
        nbuf::setSegLen(*buffer, static_cast<uint32_t>(body.size()));
        return buffer;
    }

    // Sends the frames on an endpoint in one go at DISPATCH_LEVEL, as the send
    // path does, so that no transfer completes in between.
    void send(HtcService service, const std::vector<std::vector<uint8_t>>& bodies)
    {
        ASSERT_TRUE(zelsim::runOnNdisThread(
            [&] {
                for (const auto& body : bodies) {
                    NBUF_DESC* buffer = frame(body);
                    ASSERT_NE(buffer, nullptr);
                    ASSERT_EQ(HTCSend(htc, nullptr, buffer, endpoint(service)), Status::Done);
                }
            },
            DISPATCH_LEVEL));
    }

    // One WMI command from the NDIS thread; its result and the virtual time it took.
    struct CommandResult {
        Status result;
        int64_t ticks;
        std::vector<uint8_t> response;
    };
    CommandResult command(uint16_t id, std::vector<uint8_t> payload = {}, uint32_t responseLength = 4)
    {
        CommandResult r{};
        r.response.assign(responseLength, 0xEE);
        onNdis([&] {
            const int64_t start = zelsim::now();
            r.result = wmi_cmd(wmi, id, payload.empty() ? nullptr : payload.data(),
                               static_cast<uint16_t>(payload.size()), r.response.data(), responseLength, 0);
            r.ticks = zelsim::now() - start;
        });
        return r;
    }

    // Makes the recovery thread's target restart reach a device: a glue handle
    // over the stand-in device.
    void attachStandInDevice()
    {
        glue.device = reinterpret_cast<ZelDevice*>(&device);
        glue.ops = &standInOps();
        glue.adapter = adapter;
        adapter->glue = &glue;
    }

    static TransportBench* current;

    zelsim::Miniport* miniport = nullptr;
    zelsim::Adapter* target = nullptr;
    WLAN_DEV_INFO* adapter = nullptr;
    OS_DEV_INFO* os = nullptr;
    HtcTarget* htc = nullptr;
    WmiContext* wmi = nullptr;
    uint32_t clientWord = 0;
    std::map<uint16_t, uint32_t> endpointOf;

    std::vector<ReceivedFrame> frames;        // received, per endpoint in arrival order
    std::vector<std::vector<uint8_t>> completed;  // frames HTC handed back as sent, without the HTC header
    std::vector<WmiEvent> events;
    StandInDevice device;
    DevGlueHandle glue{};

private:
    static Status targetCreated(OS_DEV_INFO*, HtcTarget*) { return Status::Done; }

    static void targetRemoved(WLAN_DEV_INFO* adapter)
    {
        OS_DEV_INFO* os = adapter->pOsDevInfo;
        if (os->wmiContext != nullptr)
            wmi_detach(os->wmiContext);
        if (os->htcTarget != nullptr)
            HTCDestroy(os->htcTarget);
    }

    static void sent(void* context, NBUF_DESC* buffer, uint8_t)
    {
        auto& self = *static_cast<TransportBench*>(context);
        self.completed.emplace_back(buffer->data, buffer->data + osl_nbuf_len(buffer));
        osl_nbuf_free(buffer);
    }

    static void received(void* context, NBUF_DESC* buffer, uint8_t endpoint)
    {
        auto& self = *static_cast<TransportBench*>(context);
        self.frames.push_back({endpoint, {buffer->data, buffer->data + osl_nbuf_len(buffer)}});
        osl_nbuf_free(buffer);
    }

    static void eventArrived(WLAN_DEV_INFO*, uint32_t id, const uint8_t* data, uint32_t length)
    {
        current->events.push_back({id, {data, data + length}});
    }

    static StandInDevice& standIn(ZelDevice* device) { return *reinterpret_cast<StandInDevice*>(device); }

    static ZelDevOps& standInOps()
    {
        static ZelDevOps ops = [] {
            ZelDevOps o{};
            o.zel_open = [](ZelDevice* d, HalChannelSummary*) -> NDIS_STATUS { return ++standIn(d).opens, 0; };
            o.zel_suspend = [](ZelDevice* d) -> NDIS_STATUS { return ++standIn(d).suspends, 0; };
            o.zel_tx_flush = [](ZelDevice* d) { ++standIn(d).flushes; };
            o.zel_mark_target_reset = [](ZelDevice* d) { return ++standIn(d).targetResets, 0; };
            o.zel_periodic_poll = [](ZelDevice* d) { ++standIn(d).polls; };
            o.zel_wmi_vap_create = [](ZelDevice* d, const uint8_t*, uint16_t) { return ++standIn(d).targetRecords, 0; };
            o.zel_wmi_node_create = [](ZelDevice* d, const uint8_t*, uint16_t) { return ++standIn(d).targetRecords, 0; };
            o.zel_get_config_param = [](ZelDevice*, uint32_t, void*) -> NDIS_STATUS { return 0; };
            o.zel_wmi_ic_update = [](ZelDevice* d, const uint8_t*, uint16_t) { return ++standIn(d).targetRecords, 0; };
            o.zel_htc_wmi_event = [](ZelDevice* d, NBUF_DESC* buffer) {
                standIn(d).frames.push_back({0, {buffer->data, buffer->data + osl_nbuf_len(buffer)}});
                osl_nbuf_free(buffer);
            };
            return o;
        }();
        return ops;
    }
};

inline TransportBench* TransportBench::current = nullptr;

} // namespace zel::test
