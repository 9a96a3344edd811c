// The registry as the driver reaches it with the Zw key routines, and the
// configuration store as tests and `zelsim --set` fill it.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "platform/ndis.h"
#include "sim/kernel/bench_fixture.h"

namespace {

using zelsim::BenchTest;

// These tests drive the simulated registry from two sides: through handles with the Zw key
// routines, as a driver would, and through zelsim::config(), which addresses the same store by
// path from the driver key. The fixture helpers obtain a device object and build object
// attributes, so each test deals only with key names and status codes. Writes made on one side are
// checked on the other. Key and value names match without regard to case on both sides. The last
// test leaves handles aside and feeds the store with setting strings and a profile file.
class Registry : public BenchTest {
protected:
    // The miniport exists just long enough to be asked for its device object. Callers use the
    // pointer after the miniport is destroyed, so it must refer to something that outlives the
    // miniport.
    PDEVICE_OBJECT physicalDevice()
    {
        // NdisMGetDeviceProperty gives the PDO of the adapter's device.
        zelsim::Miniport& miniport = zelsim::createMiniport(zelsim::device(0));
        PDEVICE_OBJECT pdo = nullptr;
        NdisMGetDeviceProperty(miniport.block, &pdo, nullptr, nullptr, nullptr, nullptr);
        zelsim::destroyMiniport(miniport);
        return pdo;
    }

    // Creates or opens a key relative to parent. The attributes hold a pointer to name rather than
    // a copy, so both locals have to stay alive until ZwCreateKey returns.
    NTSTATUS create(HANDLE parent, const char16_t* path, HANDLE* key, ULONG* disposition = nullptr)
    {
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, path);
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, parent, nullptr);
        return ZwCreateKey(key, KEY_ALL_ACCESS, &attributes, 0, nullptr, REG_OPTION_NON_VOLATILE, disposition);
    }

    // Unlike create, this never adds a key: a missing path comes back as
    // STATUS_OBJECT_NAME_NOT_FOUND.
    NTSTATUS open(HANDLE parent, const char16_t* path, HANDLE* key)
    {
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, path);
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, parent, nullptr);
        return ZwOpenKey(key, KEY_ALL_ACCESS, &attributes);
    }
};

TEST_F(Registry, CreatesOneLevelAtATimeUnderTheDriverKey)
{
    HANDLE driverKey;
    ASSERT_EQ(IoOpenDeviceRegistryKey(physicalDevice(), PLUGPLAY_REGKEY_DRIVER, KEY_ALL_ACCESS, &driverKey),
              STATUS_SUCCESS);
    HANDLE key;
    EXPECT_EQ(create(driverKey, u"Ndi\\params", &key), STATUS_OBJECT_NAME_NOT_FOUND) << "Ndi does not exist yet";
    ULONG disposition = 0;
    ASSERT_EQ(create(driverKey, u"Ndi", &key, &disposition), STATUS_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    ZwClose(key);
    // The other spelling must find the key made above, which the disposition proves; a
    // case-sensitive store would report a new key here.
    ASSERT_EQ(create(driverKey, u"ndi", &key, &disposition), STATUS_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    ZwClose(key);
    ASSERT_EQ(create(driverKey, u"Ndi\\params", &key), STATUS_SUCCESS);

    UNICODE_STRING valueName = constUnicodeString(u"ParamDesc");
    const char16_t text[] = u"Radio On/Off";
    // The size is in bytes and includes the terminator: 12 characters plus the null make 13 units,
    // or 26 bytes.
    ASSERT_EQ(ZwSetValueKey(key, &valueName, 0, REG_SZ, const_cast<char16_t*>(text), sizeof text), STATUS_SUCCESS);
    EXPECT_EQ(zelsim::config().getString("NDI\\Params\\paramdesc"), "Radio On/Off");

    alignas(8) uint8_t buffer[64];
    ULONG needed = 0;
    // Sixteen bytes hold the 12-byte header but not all the data, so the result is an overflow
    // that still reports the full size, 12 + 26 = 38.
    EXPECT_EQ(ZwQueryValueKey(key, &valueName, KeyValuePartialInformation, buffer, 16, &needed),
              STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(needed, offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data) + sizeof text);
    ASSERT_EQ(ZwQueryValueKey(key, &valueName, KeyValuePartialInformation, buffer, sizeof buffer, &needed),
              STATUS_SUCCESS);
    const auto* info = reinterpret_cast<const KEY_VALUE_PARTIAL_INFORMATION*>(buffer);
    EXPECT_EQ(info->Type, REG_SZ);
    EXPECT_EQ(std::memcmp(info->Data, text, sizeof text), 0);
    ZwClose(key);
    ZwClose(driverKey);
}

TEST_F(Registry, DeletesOnlyKeysWithoutSubkeys)
{
    // The store creates the whole path in one call, whereas ZwCreateKey needs every parent to
    // exist already.
    zelsim::config().createKey("Ndi\\params\\RadioEnable\\enum");
    HANDLE driverKey, key;
    ASSERT_EQ(IoOpenDeviceRegistryKey(physicalDevice(), PLUGPLAY_REGKEY_DRIVER, KEY_ALL_ACCESS, &driverKey),
              STATUS_SUCCESS);
    ASSERT_EQ(open(driverKey, u"Ndi\\params\\RadioEnable", &key), STATUS_SUCCESS);
    // RadioEnable still has enum below it, so the delete must fail and leave both keys in place.
    EXPECT_FALSE(NT_SUCCESS(ZwDeleteKey(key)));
    ZwClose(key);
    ASSERT_EQ(open(driverKey, u"Ndi\\params\\RadioEnable\\enum", &key), STATUS_SUCCESS);
    EXPECT_EQ(ZwDeleteKey(key), STATUS_SUCCESS);
    // Deleting a key does not close its handle, so the handle is still given back.
    ZwClose(key);
    EXPECT_FALSE(zelsim::config().hasKey("Ndi\\params\\RadioEnable\\enum"));
    EXPECT_TRUE(zelsim::config().hasKey("Ndi\\params\\RadioEnable"));
    EXPECT_EQ(open(driverKey, u"Ndi\\params\\RadioEnable\\enum", &key), STATUS_OBJECT_NAME_NOT_FOUND);
    ZwClose(driverKey);
}

TEST_F(Registry, FaultsOnDemand)
{
    zelsim::failNth(zelsim::Fault::OpenDeviceKey, 1);
    HANDLE driverKey;
    EXPECT_FALSE(NT_SUCCESS(IoOpenDeviceRegistryKey(physicalDevice(), PLUGPLAY_REGKEY_DRIVER, KEY_ALL_ACCESS,
                                                    &driverKey)));
    // The fault was set for the first request only, so the same call now succeeds.
    ASSERT_EQ(IoOpenDeviceRegistryKey(physicalDevice(), PLUGPLAY_REGKEY_DRIVER, KEY_ALL_ACCESS, &driverKey),
              STATUS_SUCCESS);
    zelsim::failNth(zelsim::Fault::CreateKey, 1);
    HANDLE key;
    EXPECT_FALSE(NT_SUCCESS(create(driverKey, u"Ndi", &key)));
    ZwClose(driverKey);
}

TEST_F(Registry, SettingsAndProfiles)
{
    auto config = zelsim::config();
    struct Case {
        const char* setting;
        bool ok;
        ULONG type;
    };
    const Case cases[] = {
        {"ssid=home net", true, REG_SZ},    {"NdisVersion=dword:0x50000", true, REG_DWORD},
        {"blob=hex:01,ff", true, REG_BINARY}, {"bad=dword:12z", false, REG_NONE},
        {"noequals", false, REG_NONE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(config.apply(c.setting), c.ok) << c.setting;
        if (c.ok) {
            // The name is whatever precedes the equals sign. This has to stay inside the check of
            // c.ok, because strchr returns null for "noequals".
            const std::string name(c.setting, std::strchr(c.setting, '='));
            EXPECT_EQ(config.getType(name), c.type) << c.setting;
        }
    }
    EXPECT_EQ(config.getString("SSID"), "home net");
    EXPECT_EQ(config.getDword("ndisversion"), 0x50000u);

    // The process id keeps test processes that run at the same time from sharing a file.
    const auto profile = std::filesystem::temp_directory_path() / ("zelsim-profile-" + std::to_string(::getpid()));
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before loadProfile reads it. The text covers a comment, a blank line and spaces around the
    // equals sign.
    std::ofstream(profile) << "# a profile\n\nccode = DE\nRadioEnable=dword:0\n";
    EXPECT_TRUE(config.loadProfile(profile.string()));
    EXPECT_EQ(config.getString("ccode"), "DE");
    EXPECT_EQ(config.getDword("RadioEnable"), 0u);
    std::filesystem::remove(profile);
    EXPECT_FALSE(config.loadProfile(profile.string()));
}

} // namespace
