#include "tests/fuzz/live_adapter.h"

#include <cstdio>
#include <cstdlib>

#include "sim/adapter/adapter.h"
#include "sim/adapter/eeprom_builder.h"
#include "sim/kernel/bench.h"

extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);

namespace zel::fuzz {

LiveAdapter& liveAdapter()
{
    static LiveAdapter* made = nullptr;
    if (made != nullptr)
        return *made;
    zelsim::reset(1);
    // Wake-on-wireless on, so that its requests are served rather than refused.
    zelsim::config().setDword("wowEnable", 1);
    zelsim::adapter(0).registers().setEeprom(zelsim::EepromBuilder{}.words());
    auto* host = new zelsim::Host{DriverEntry};
    if (host->driverEntry() != STATUS_SUCCESS)
        std::abort();
    zelsim::Host::Adapter& ndis = host->initialize({NdisMedium802_3});
    if (ndis.status != NDIS_STATUS_SUCCESS) {
        std::fprintf(stderr, "the bench adapter did not come up: %x\n", static_cast<unsigned>(ndis.status));
        std::abort();
    }
    zelsim::keepHistory(false);
    auto* adapter = static_cast<WLAN_DEV_INFO*>(ndis.context());
    made = new LiveAdapter{host, &ndis, adapter, adapter->pOsDevInfo};
    return *made;
}

void onCompletionPath(const std::function<void()>& body)
{
    zelsim::runOnNdisThread(body, DISPATCH_LEVEL);
    zelsim::runUntilIdle();
}

} // namespace zel::fuzz

// The adapter comes up before the first input, so that what an input reaches is
// told apart from the bring-up.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    zel::fuzz::liveAdapter();
    return 0;
}
