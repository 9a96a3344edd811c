#include <string>

#include "src/ndis/config/config_files.h"
#include "src/ndis/config/registry_table.h"
#include "src/ndis/error_log.h"
#include "src/ndis/os/os_memory.h"
#include "tests/ndis/config/bench_fixture.h"

namespace zel {
namespace {

class ConfigFiles : public test::ConfigBench {
protected:
    void SetUp() override
    {
        ConfigBench::SetUp();
        handle = os->miniportAdapterHandle;
    }
    void TearDown() override
    {
        adapter->addRegArray.reset();
        ConfigBench::TearDown();
    }
    NDIS_HANDLE handle = nullptr;
};

TEST_F(ConfigFiles, RegisterOverrideFileFillsTheArray)
{
    zelsim::putFile("REGADD.TXT", "0x1234 0x5678\r\n# 0x1 0x2\r\nset 0xA0 to 0xB0\r\n");
    ASSERT_EQ(readAdditiveRegArray(*adapter, handle), NDIS_STATUS_SUCCESS);
    ASSERT_TRUE(adapter->addRegArray);
    ASSERT_EQ(adapter->addRegArray->count, 2u);
    EXPECT_EQ(adapter->addRegArray->pairs[1].reg, 0xA0u);
    EXPECT_EQ(adapter->addRegArray->pairs[1].value, 0xB0u);
    EXPECT_EQ(adapter->addRegArray->pairs[2].reg, 0u);  // the rest stays zero
}

TEST_F(ConfigFiles, RegisterOverrideFileIsOptional)
{
    EXPECT_EQ(readAdditiveRegArray(*adapter, handle), NDIS_STATUS_SUCCESS);
    EXPECT_FALSE(adapter->addRegArray);

    zelsim::putFile("regAdd.txt", "");
    EXPECT_EQ(readAdditiveRegArray(*adapter, handle), NDIS_STATUS_SUCCESS);
    ASSERT_TRUE(adapter->addRegArray);
    EXPECT_EQ(adapter->addRegArray->count, 0u);
}

TEST_F(ConfigFiles, RegisterArrayThatCannotBeAllocated)
{
    zelsim::putFile("regAdd.txt", "0x1 0x2\n");
    zelsim::failNth(zelsim::Fault::Allocation, 1);
    EXPECT_EQ(readAdditiveRegArray(*adapter, handle), NDIS_STATUS_RESOURCES);
    EXPECT_FALSE(adapter->addRegArray);
    ASSERT_FALSE(zelsim::errorLog().empty());
    const auto& entry = zelsim::errorLog().back();
    EXPECT_EQ(static_cast<uint32_t>(entry.code), static_cast<uint32_t>(ErrorCode::OutOfResources));
    ASSERT_EQ(entry.values.size(), 4u);
    EXPECT_EQ(entry.values[1], addRegArrayLocation);
    EXPECT_EQ(entry.values[2], 0u);
    EXPECT_EQ(entry.values[3], 0u);
}

TEST_F(ConfigFiles, FlagsFileSetsLinkPowerAndTheRadioProperty)
{
    struct Case {
        const char* contents;  // null: no file
        bool keysBefore;
        const char* pcieaspm;  // null: not written
        const char* powerSave;
        bool keysAfter;
    };
    const Case cases[] = {
        {"21a1", false, "2", nullptr, true},
        {"4\r\n", true, nullptr, "0", true},  // no fourth character: the entries stay
        {"4100", true, nullptr, "0", false},
        {"9", true, nullptr, nullptr, true},
        {nullptr, true, nullptr, nullptr, true},
    };
    for (const Case& c : cases) {
        const std::string label = c.contents ? c.contents : "(no file)";
        store().remove("pcieaspm");
        store().remove("pciePowerSaveEnable");
        if (c.contents)
            zelsim::putFile("PX7730d.ini", c.contents);
        else
            zelsim::removeFile("PX7730d.ini");
        if (c.keysBefore)
            store().createKey("Ndi\\params\\RadioEnable\\enum");

        withConfiguration([&](NDIS_HANDLE configuration) { applyExtendedFlags(handle, configuration); });

        EXPECT_EQ(store().getString("pcieaspm").value_or("-"), c.pcieaspm ? c.pcieaspm : "-") << label;
        EXPECT_EQ(store().getString("pciePowerSaveEnable").value_or("-"), c.powerSave ? c.powerSave : "-") << label;
        EXPECT_EQ(store().hasKey("Ndi\\params\\RadioEnable\\enum"), c.keysAfter) << label;
        EXPECT_EQ(store().hasKey("Ndi\\params\\RadioEnable"), c.keysAfter) << label;
    }
}

TEST_F(ConfigFiles, RadioPropertyEntriesAndTheModeTheTableReads)
{
    zelsim::putFile("PX7730d.ini", "3001");
    store().setDword("pcieAspm", 1);
    withConfiguration([&](NDIS_HANDLE configuration) {
        applyExtendedFlags(handle, configuration);
        ASSERT_EQ(ParseRegistryParameters(*adapter, configuration, adapter->config), NDIS_STATUS_SUCCESS);
    });
    EXPECT_EQ(adapter->config.pcieAspm, 3);  // the table reads what the flags file wrote
    EXPECT_EQ(store().getString("Ndi\\params\\RadioEnable\\ParamDesc"), "Radio On/Off");
    EXPECT_EQ(store().getString("Ndi\\params\\RadioEnable\\Base"), "10");
    EXPECT_EQ(store().getString("Ndi\\params\\RadioEnable\\default"), "1");
    EXPECT_EQ(store().getString("Ndi\\params\\RadioEnable\\Type"), "enum");
    EXPECT_EQ(store().getString("Ndi\\params\\RadioEnable\\enum\\0"), "Off");
    EXPECT_EQ(store().getString("Ndi\\params\\RadioEnable\\enum\\1"), "On");
}

TEST_F(ConfigFiles, RadioPropertyKeysThatCannotBeMade)
{
    PDEVICE_OBJECT physical = nullptr, functional = nullptr, next = nullptr;
    NdisMGetDeviceProperty(handle, &physical, &functional, &next, nullptr, nullptr);
    zelsim::failNth(zelsim::Fault::OpenDeviceKey, 1);
    EXPECT_EQ(createRadioEnableKeys(physical), NDIS_STATUS_FAILURE);
    zelsim::failNth(zelsim::Fault::CreateKey, 1);  // "Ndi", the first step of the path
    EXPECT_EQ(createRadioEnableKeys(physical), radioEnableKeyNotCreated);
    EXPECT_FALSE(store().hasKey("Ndi\\params\\RadioEnable"));
    zelsim::failNth(zelsim::Fault::OpenDeviceKey, 1);
    EXPECT_EQ(deleteRadioEnableKeys(physical), NDIS_STATUS_FAILURE);
}

} // namespace
} // namespace zel
