#pragma once
// An adapter as start-up leaves it before the station start: both contexts, the
// device glue and an adapter-table entry, all from the double's counted memory.
// A case that does not halt the adapter has it freed at the end, and every case
// ends with no memory left behind and no free of the wrong length.

#include <gtest/gtest.h>

#include <cstring>

#include "ndis/adapter.h"
#include "ndis/miniport.h"
#include "ndis/os/os_memory.h"
#include "ndis/station_start.h"
#include "ndis/teardown.h"
#include "tests/ndis/station/station_double.h"

namespace zel {
DevGlueHandle* testGlue();
}

namespace zel::test {

inline constexpr uint32_t testSlot = 3;
inline constexpr uintptr_t testHandle = 0x4A11;

class StationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        neighbours = Neighbours{};
        adapter = static_cast<WLAN_DEV_INFO*>(osMemAlloc(sizeof(WLAN_DEV_INFO)));
        std::memset(static_cast<void*>(adapter), 0, sizeof(WLAN_DEV_INFO));
        os = static_cast<OS_DEV_INFO*>(osMemAlloc(sizeof(OS_DEV_INFO)));
        std::memset(static_cast<void*>(os), 0, sizeof(OS_DEV_INFO));
        adapter->pOsDevInfo = os;
        os->pWlanDevInfo = adapter;
        os->miniportAdapterHandle = reinterpret_cast<NDIS_HANDLE>(testHandle);
        os->ndisMajor = 5;
        os->ndisMinor = 1;
        adapterLocksInit(*adapter);
        adapter->glue = testGlue();
        adapter->built = Flags<Built>{Built::Timers};
        adapterTable.fill(nullptr);
        adapterTable[testSlot] = adapter;
        adapter->adapterSlot = testSlot;
        adapterCount = 1;

        for (WLAN_CONFIG* c : {&adapter->config, &active()}) {
            c->bssType = 1;
            c->NetBand = WlanMode::B | WlanMode::G;
            c->wirelessModes = WlanMode::B | WlanMode::G;
            c->beaconInterval = 100;
            c->atimWindow = 0x0102;
            c->radioEnable = 1;
            c->sleepTimePostScan = 3;
            c->scanTimePreSleep = 7;
        }
    }

    void TearDown() override
    {
        if (adapter)
            freeResources(adapter);
        EXPECT_TRUE(neighbours.live.empty()) << neighbours.live.size() << " allocations left behind";
        EXPECT_EQ(neighbours.badFrees, 0);
    }

    WLAN_CONFIG& active() { return adapter->activeConfig; }

    // The station start as initialise runs it.
    void start()
    {
        ASSERT_EQ(initializeHal(*adapter), NDIS_STATUS_SUCCESS);
        ASSERT_EQ(startStation(*adapter), NDIS_STATUS_SUCCESS);
        neighbours.calls.clear();
    }

    // Halting frees the contexts; the fixture must not free them again.
    void halt()
    {
        zelHalt(adapter);
        adapter = nullptr;
        os = nullptr;
    }

    WLAN_DEV_INFO* adapter = nullptr;
    OS_DEV_INFO* os = nullptr;
};

} // namespace zel::test
