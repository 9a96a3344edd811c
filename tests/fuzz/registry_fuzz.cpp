// The registry readers of a starting adapter: the walk of the parameter table over
// whatever values the adapter's key holds, each of any type and text, then the
// network-address override and the stored WEP keys and LEAP password deciphered
// as a station start does. The contexts are fresh each run, as zelInitialize
// allocates them.
//
// Input: a run of values, each two bytes naming the setting (little-endian: a row
// of the table, or past its end the network address), a type byte (bit 7: a
// string of the length in bits 0-6, each character taken from a byte of its own;
// else a DWORD of the next four bytes).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ndis/adapter.h"
#include "ndis/config/registry_table.h"
#include "ndis/config/stored_keys.h"
#include "ndis/os/os_memory.h"
#include "security/crypto/blowfish.h"
#include "sim/kernel/bench.h"

using namespace zel;

extern "C" const char* __asan_default_options() { return "detect_leaks=0:malloc_context_size=0"; }

namespace {

constexpr uint8_t stringFlag = 0x80;
constexpr uint8_t lengthMask = 0x7F;

std::string nameOf(uint16_t pick)
{
    const size_t row = pick % (registryParamCount + 1);
    return row < registryParamCount ? registryParamTable[row].keyName8 : "NetworkAddress";
}

// Registry text is UTF-16 on the way in; the bench stores it from UTF-8, so each
// byte stands for one printable character, hexadecimal digits most often.
char characterOf(uint8_t byte)
{
    static constexpr char hex[] = "0123456789abcdefABCDEF";
    if (byte < 0x80)
        return hex[byte % (sizeof hex - 1)];
    return static_cast<char>(0x20 + byte % 0x5F);
}

struct Contexts {
    WLAN_DEV_INFO* adapter;
    OS_DEV_INFO* os;
    zelsim::Miniport* miniport;
};

Contexts& contexts()
{
    static Contexts* made = nullptr;
    if (made == nullptr) {
        zelsim::reset(1);
        zelsim::keepHistory(false);
        made = new Contexts{nullptr, nullptr, &zelsim::createMiniport(zelsim::device())};
    }
    return *made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Contexts& c = contexts();
    zelsim::Registry store = zelsim::config();
    std::vector<std::string> set;
    size_t at = 0;
    while (at + 3 <= size) {
        const std::string name = nameOf(static_cast<uint16_t>(data[at] | data[at + 1] << 8));
        const uint8_t type = data[at + 2];
        at += 3;
        if (type & stringFlag) {
            std::string text;
            for (size_t n = type & lengthMask; n > 0 && at < size; --n)
                text += characterOf(data[at++]);
            store.setString(name, text);
        } else {
            if (at + 4 > size)
                break;
            uint32_t value;
            std::memcpy(&value, data + at, sizeof value);
            at += 4;
            store.setDword(name, value);
        }
        set.push_back(name);
    }

    auto* adapter = static_cast<WLAN_DEV_INFO*>(std::calloc(1, sizeof(WLAN_DEV_INFO)));
    auto* os = static_cast<OS_DEV_INFO*>(std::calloc(1, sizeof(OS_DEV_INFO)));
    adapter->pOsDevInfo = os;
    adapterLocksInit(*adapter);
    os->pWlanDevInfo = adapter;
    os->miniportAdapterHandle = c.miniport->block;

    const size_t live = zelsim::liveAllocations();
    zelsim::runOnNdisThread([&] {
        NDIS_STATUS status = NDIS_STATUS_FAILURE;
        NDIS_HANDLE configuration = nullptr;
        NdisOpenConfiguration(&status, &configuration, zelsim::wrapperConfigurationContext(zelsim::device()));
        if (status != NDIS_STATUS_SUCCESS)
            std::abort();
        status = ParseRegistryParameters(*adapter, configuration, adapter->config);
        NdisCloseConfiguration(configuration);
        if (status != NDIS_STATUS_SUCCESS)
            return;
        adapter->activeConfig = adapter->config;
        if (blowfishCtxInit(*adapter, os->cardCfgId.view()) != NDIS_STATUS_SUCCESS)
            return;
        decryptLeapPassword(*adapter);
        decryptRegistryKeys(*adapter);
        adapter->pBlowfishCtx.reset();
    });
    zelsim::runUntilIdle();
    // Whatever the readers took for themselves they gave back.
    if (zelsim::liveAllocations() != live)
        std::abort();

    for (const std::string& name : set)
        store.remove(name);
    std::free(adapter);
    std::free(os);
    return 0;
}
