#include "tests/fuzz/live_adapter.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sim/adapter/adapter.h"
#include "sim/adapter/eeprom_builder.h"
#include "sim/kernel/bench.h"

extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);

namespace zel::fuzz {

namespace {

LiveAdapter* made = nullptr;

// A fresh bench with the adapter brought up on it, as at the first input.
LiveAdapter* bringUp()
{
    zelsim::reset(1);
    // Wake-on-wireless on, so that its requests are served rather than refused.
    zelsim::config().setDword("wowEnable", 1);
    zelsim::adapter(0).registers().setEeprom(zelsim::EepromBuilder{}.words());
    liveAdapterSettings();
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
    return new LiveAdapter{host, &ndis, adapter, adapter->pOsDevInfo};
}

} // namespace

LiveAdapter& liveAdapter()
{
    if (made == nullptr)
        made = bringUp();
    return *made;
}

LiveAdapter& replaceLiveAdapter()
{
    // The driver keeps tables of its adapters beyond any one of them, so the old
    // one is halted as NDIS would before the bench goes; the host object's few
    // blocks stay behind with it.
    made->host->halt(*made->ndis);
    made = bringUp();
    return *made;
}

__attribute__((weak)) void liveAdapterSettings() {}

void onCompletionPath(const std::function<void()>& body)
{
    zelsim::runOnNdisThread(body, DISPATCH_LEVEL);
    zelsim::runUntilIdle();
}

} // namespace zel::fuzz

// What a run leaves in the adapter stays for the next, so a run that allocates
// more than it frees leaks nothing.
extern "C" const char* __asan_default_options() { return "detect_leaks=0:malloc_context_size=0"; }

// The adapter comes up before the first input, so that what an input reaches is
// told apart from the bring-up. libFuzzer's second run of an input that
// allocated more than it freed, to look for a leak, is turned off (a flag given
// on the command line still wins).
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static char noLeakRuns[] = "-detect_leaks=0";
    static std::vector<char*> arguments;
    arguments.assign(*argv, *argv + *argc);
    arguments.insert(arguments.begin() + (arguments.empty() ? 0 : 1), noLeakRuns);
    arguments.push_back(nullptr);
    *argc = static_cast<int>(arguments.size() - 1);
    *argv = arguments.data();
    zel::fuzz::liveAdapter();
    return 0;
}
