#pragma once
// An adapter's two contexts, zeroed as initialise allocates them, on a miniport
// block of the bench, with the pieces of start-up a test asks for: the driver
// buffers and the driver threads. Whatever a test built and still holds is taken
// down before the bench checks for leaks, so a failing case reports its own
// fault and not a cascade.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "ndis/adapter.h"
#include "ndis/os/buffer_pool.h"
#include "ndis/os/nbuf.h"
#include "ndis/os/os_memory.h"
#include "sim/kernel/bench.h"
#include "sim/kernel/bench_fixture.h"
#include "usb/driver_threads.h"
#include "wlan/data/nbuf_queue.h"

namespace zel::test {

// Descriptors of the wrap array in these tests.
inline constexpr uint32_t testTxDescCount = 64;

// Descriptors on a list, by walking it.
inline uint32_t listLength(const NBUF_QUEUE& queue)
{
    uint32_t n = 0;
    for (const NBUF_DESC* d = queue.head; d; d = d->next)
        ++n;
    return n;
}

class AdapterBench : public zelsim::BenchTest {
protected:
    void SetUp() override
    {
        BenchTest::SetUp();
        adapter = static_cast<WLAN_DEV_INFO*>(std::calloc(1, sizeof(WLAN_DEV_INFO)));
        os = static_cast<OS_DEV_INFO*>(std::calloc(1, sizeof(OS_DEV_INFO)));
        adapter->pOsDevInfo = os;
        zel::adapterLocksInit(*adapter);
        os->pWlanDevInfo = adapter;
        adapter->activeConfig.numTxDesc = testTxDescCount;
        miniport = &zelsim::createMiniport(zelsim::device());
        miniport->adapterContext = adapter;
        os->miniportAdapterHandle = miniport->block;
    }

    void TearDown() override
    {
        zelCommonThreadStop(*adapter);
        usbSendThreadStop(*adapter);
        usbSendCompleteThreadStop(*adapter);
        if (buffersBuilt)
            freeNdisPools(*adapter);
        zelsim::destroyMiniport(*miniport);
        std::free(adapter);
        std::free(os);
        BenchTest::TearDown();
    }

    // The descriptors, buffers, NDIS pools and receive list, as initialise makes them.
    void buildBuffers()
    {
        buffersBuilt = true;
        ASSERT_EQ(hwAllocateDescMemory(*adapter), 0);
        ASSERT_EQ(hwAllocateBufMemory(*adapter), 0);
        ASSERT_EQ(osAllocPacketPools(*adapter), NDIS_STATUS_SUCCESS);
    }

    DRIVER_BUFFERS& buffers() { return adapter->buffers; }
    DRIVER_THREADS& threads() { return os->threads; }

    zelsim::Miniport* miniport = nullptr;
    WLAN_DEV_INFO* adapter = nullptr;
    OS_DEV_INFO* os = nullptr;
    bool buffersBuilt = false;
};

} // namespace zel::test
