/*
 * Builds a bare adapter by hand on the simulated kernel, without going through the driver's entry
 * point, and shares it with each caller in the process. The two zeroed contexts are linked to each
 * other first, then given buffers and packet pools, and the common thread starts last. A step that
 * reports failure aborts the process.
 */
#include "tests/fuzz/fuzz_adapter.h"

#include <cstdlib>

#include "ndis/os/buffer_pool.h"
#include "sim/kernel/bench.h"
#include "usb/driver_threads.h"

namespace zel::fuzz {

namespace {

constexpr uint32_t txDescriptors = 64;

} // namespace

BenchAdapter& benchAdapter()
{
    static BenchAdapter* made = nullptr;
    if (made != nullptr)
        return *made;
    zelsim::reset(1);
    zelsim::keepHistory(false);
    auto* adapter = static_cast<WLAN_DEV_INFO*>(std::calloc(1, sizeof(WLAN_DEV_INFO)));
    auto* os = static_cast<OS_DEV_INFO*>(std::calloc(1, sizeof(OS_DEV_INFO)));
    adapter->pOsDevInfo = os;
    adapterLocksInit(*adapter);
    os->pWlanDevInfo = adapter;
    adapter->activeConfig.numTxDesc = txDescriptors;
    zelsim::Miniport& miniport = zelsim::createMiniport(zelsim::device());
    miniport.adapterContext = adapter;
    os->miniportAdapterHandle = miniport.block;
    if (hwAllocateDescMemory(*adapter) != 0 || hwAllocateBufMemory(*adapter) != 0 ||
        osAllocPacketPools(*adapter) != NDIS_STATUS_SUCCESS)
        std::abort();
    os->stateFlags.set(AdapterState::TimersMayRun | AdapterState::TimersInitialised);
    if (zelCommonThreadStart(*adapter) != 0)
        std::abort();
    // Set only after the steps above have succeeded, so later calls return the finished adapter.
    made = new BenchAdapter{adapter, os};
    return *made;
}

uint32_t freeBuffers(const WLAN_DEV_INFO& adapter)
{
    return adapter.buffers.smallList.count + adapter.buffers.largeList.count;
}

} // namespace zel::fuzz
