#pragma once
// An adapter's two contexts on the bench, below them the simulated adapter, and a
// stand-in for HTC that records what the USB layer hands up. Driver code runs on
// the bench's NDIS thread, where it may wait.

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "common/lmac/htc/hif/hif.h"
#include "common/lmac/htc/osl/winxp/nbuf/osl_nbuf.h"
#include "ndis/adapter.h"
#include "ndis/config/registry_table.h"
#include "ndis/os/buffer_pool.h"
#include "sim/adapter/adapter.h"
#include "sim/kernel/bench.h"
#include "sim/kernel/bench_fixture.h"
#include "sim/kernel/usb_function.h"
#include "usb/bringup.h"
#include "usb/firmware/firmware.h"
#include "usb/pipes.h"
#include "usb/recovery.h"

namespace zel::test {

// What the USB layer handed to HTC.
struct HtcRecorder {
    std::vector<NBUF_DESC*> sent;
    std::vector<std::vector<uint8_t>> dataIn;
    std::vector<std::vector<uint8_t>> messages;
    WLAN_DEV_INFO* adapter = nullptr;
    std::function<void(NBUF_DESC*)> onSent;  // HTC sending more from inside its callback

    static void txComplete(void* context, NBUF_DESC* buffer)
    {
        auto& self = *static_cast<HtcRecorder*>(context);
        self.sent.push_back(buffer);
        if (self.onSent)
            self.onSent(buffer);
    }
    static int rx(void* context, NBUF_DESC* buffer, uint8_t pipe)
    {
        auto& self = *static_cast<HtcRecorder*>(context);
        std::vector<uint8_t> bytes(buffer->data, buffer->data + nbuf::segLen(*buffer));
        (pipe == static_cast<uint8_t>(HifPipe::DataIn) ? self.dataIn : self.messages).push_back(std::move(bytes));
        osl_nbuf_free(buffer);
        return 0;
    }
};

class UsbBench : public zelsim::BenchTest {
protected:
    void SetUp() override
    {
        BenchTest::SetUp();
        adapter = static_cast<WLAN_DEV_INFO*>(std::calloc(1, sizeof(WLAN_DEV_INFO)));
        os = static_cast<OS_DEV_INFO*>(std::calloc(1, sizeof(OS_DEV_INFO)));
        adapter->pOsDevInfo = os;
        zel::adapterLocksInit(*adapter);
        os->pWlanDevInfo = adapter;
        miniport = &zelsim::createMiniport(zelsim::device());
        os->miniportAdapterHandle = miniport->block;
        target = &zelsim::adapter(0);
        onNdis([&] {
            ReadDriverDefaultRegistryParameters(*adapter, adapter->activeConfig);
            NdisMGetDeviceProperty(os->miniportAdapterHandle, nullptr, nullptr, &os->nextDeviceObject, nullptr,
                                   nullptr);
        });
        recorder.adapter = adapter;
        hif.os = os;
        hif.callbacks = {&recorder, HtcRecorder::txComplete, HtcRecorder::rx};
    }

    void TearDown() override
    {
        onNdis([&] {
            usbRecoveryThreadStop(*adapter);
            os->usbReady = 0;
            if (pipesUp) {
                usbRxCancel(*adapter);
                usbIntrCancel(*adapter);
                usbTxCancel(*adapter);
                usbCmdCancel(*adapter);
                usbWaitPipeRecovery(*adapter);
                usbTxQueueDrain(*adapter);
                usbCmdQueueDrain(*adapter);
                usbRxPipeFree(*adapter);
                usbIntrPipeFree(*adapter);
                usbTxPipeFree(*adapter);
                usbCmdPipeFree(*adapter);
            }
            if (buffersUp)
                freeNdisPools(*adapter);
            usbFreeDescriptors(*adapter);
        });
        zelsim::destroyMiniport(*miniport);
        std::free(adapter);
        std::free(os);
        BenchTest::TearDown();
    }

    void onNdis(const std::function<void()>& body) { ASSERT_TRUE(zelsim::runOnNdisThread(body)); }

    // The bring-up up to a selected configuration.
    bool loadAndConfigure()
    {
        bool ok = false;
        onNdis([&] {
            if (usbGetDeviceDescriptor(*adapter) != 0)
                return;
            const FirmwareImage image = chooseFirmwareImage(adapter->activeConfig.isCobble, usbDeviceRelease(*adapter));
            usbPreDownloadRequest(*adapter);
            ok = usbDownloadFirmware(*adapter, firmwareImageBytes(image), firmwareLoadAddress) == 0 &&
                 usbGetConfigDescriptor(*adapter) == 0 && usbSelectConfiguration(*adapter) == 0;
        });
        return ok;
    }

    // Bring-up, the driver buffers and the four pipes, with HTC attached.
    void startPipes()
    {
        ASSERT_TRUE(loadAndConfigure());
        onNdis([&] {
            adapter->activeConfig.numTxDesc = 192;
            ASSERT_EQ(hwAllocateDescMemory(*adapter), 0);
            ASSERT_EQ(hwAllocateBufMemory(*adapter), 0);
            ASSERT_EQ(osAllocPacketPools(*adapter), NDIS_STATUS_SUCCESS);
            buffersUp = true;
            ASSERT_EQ(usbTxPipeAlloc(*adapter), 0);
            ASSERT_EQ(usbRxPipeAlloc(*adapter), 0);
            ASSERT_EQ(usbIntrPipeAlloc(*adapter), 0);
            ASSERT_EQ(usbCmdPipeAlloc(*adapter), 0);
            pipesUp = true;
            os->hifDevice = &hif;
            os->usbReady = 1;
        });
    }

    // An HTC frame: the 8-byte header (endpoint, flags, big-endian length) and a body.
    static std::vector<uint8_t> htcFrame(uint8_t endpoint, size_t bodyLength, uint8_t seed)
    {
        std::vector<uint8_t> f(8 + bodyLength, 0);
        f[0] = endpoint;
        f[2] = static_cast<uint8_t>(bodyLength >> 8);
        f[3] = static_cast<uint8_t>(bodyLength);
        for (size_t i = 0; i < bodyLength; ++i)
            f[8 + i] = static_cast<uint8_t>(seed + i);
        return f;
    }

    zelsim::Miniport* miniport = nullptr;
    zelsim::Adapter* target = nullptr;
    WLAN_DEV_INFO* adapter = nullptr;
    OS_DEV_INFO* os = nullptr;
    HifDevice hif{};
    HtcRecorder recorder;
    bool buffersUp = false;
    bool pipesUp = false;
};

} // namespace zel::test
