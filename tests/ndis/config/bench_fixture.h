#pragma once
// An adapter's two contexts, zeroed as zelInitialize allocates them, and the
// bench's configuration store behind an open NDIS configuration handle. The
// adapter's miniport block is the bench's.

#include <cstdlib>
#include <cstring>

#include "sim/kernel/bench.h"
#include "sim/kernel/bench_fixture.h"
#include "src/ndis/adapter.h"

namespace zel::test {

class ConfigBench : public zelsim::BenchTest {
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
    }
    void TearDown() override
    {
        zelsim::destroyMiniport(*miniport);
        std::free(adapter);
        std::free(os);
        BenchTest::TearDown();
    }

    // Runs `body` with the adapter's configuration open, as zelInitialize does.
    template <typename Body>
    void withConfiguration(Body body)
    {
        NDIS_STATUS status = NDIS_STATUS_FAILURE;
        NDIS_HANDLE configuration = nullptr;
        NdisOpenConfiguration(&status, &configuration, zelsim::wrapperConfigurationContext(zelsim::device()));
        ASSERT_EQ(status, NDIS_STATUS_SUCCESS);
        body(configuration);
        NdisCloseConfiguration(configuration);
    }

    zelsim::Registry store() { return zelsim::config(); }

    zelsim::Miniport* miniport = nullptr;
    WLAN_DEV_INFO* adapter = nullptr;
    OS_DEV_INFO* os = nullptr;
};

} // namespace zel::test
