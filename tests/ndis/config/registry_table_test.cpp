#include <cstdio>
#include <string>
#include <string_view>

#include "src/ndis/config/registry_table.h"
#include "tests/ndis/config/bench_fixture.h"

namespace zel {
namespace {

using test::ConfigBench;

std::string narrow(const REGISTRY_PARAM& row) { return row.keyName8; }

bool isInteger(const REGISTRY_PARAM& row)
{
    return row.kind == ParamKind::Integer || row.kind == ParamKind::HexInteger;
}

// The key-length rows fill a field of the key slot that their key row rewrites.
bool isKeyLength(const REGISTRY_PARAM& row)
{
    const std::string_view name = row.keyName8;
    return name.starts_with("keyLength") || name == "uniqKeyLength";
}

bool signedRange(const REGISTRY_PARAM& row) { return row.minValue > row.maxValue; }

std::string hexText(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

// A value within the limits that differs from the default where the limits allow.
uint32_t acceptedValue(const REGISTRY_PARAM& row)
{
    if (signedRange(row))
        return static_cast<uint32_t>(-10);
    return row.defaultValue != row.maxValue ? row.maxValue : row.minValue;
}

class RegistryTable : public ConfigBench {
protected:
    NDIS_STATUS parse()
    {
        NDIS_STATUS result = NDIS_STATUS_FAILURE;
        withConfiguration([&](NDIS_HANDLE configuration) {
            result = ParseRegistryParameters(*adapter, configuration, adapter->config);
        });
        return result;
    }

    uint8_t* place(const REGISTRY_PARAM& row, uint32_t offset)
    {
        auto* base = row.target == ParamTarget::Config ? reinterpret_cast<uint8_t*>(&adapter->config)
                                                       : reinterpret_cast<uint8_t*>(os);
        return base + offset;
    }
    uint32_t integerAt(const REGISTRY_PARAM& row)
    {
        uint32_t value = 0;
        std::memcpy(&value, place(row, row.offset), row.size);
        return value;
    }
    std::string countedAt(const REGISTRY_PARAM& row)
    {
        const auto& counted = *reinterpret_cast<const CountedString*>(place(row, row.offset));
        EXPECT_EQ(counted.length, counted.maximumLength) << narrow(row);
        EXPECT_EQ(counted.buffer[counted.length], '\0') << narrow(row);
        return {counted.buffer, counted.length};
    }
    std::string ssid(uint32_t index)
    {
        const SsidElement& e = adapter->config.ssidList.ssids[index];
        return {reinterpret_cast<const char*>(e.ssid), e.length};
    }
};

// Every row, read from the store, lands in its field; then every row, given a
// value outside its limits or of the wrong type, keeps its default.
TEST_F(RegistryTable, EveryRowReadsItsValueOrKeepsItsDefault)
{
    constexpr std::string_view storedKey = "0123456789ABCDEF";  // one block: key lengths read as 5
    for (const REGISTRY_PARAM& row : registryParamTable) {
        const std::string name = narrow(row);
        if (isInteger(row)) {
            if (row.kind == ParamKind::HexInteger)
                store().setString(name, hexText(acceptedValue(row)));
            else
                store().setDword(name, acceptedValue(row));
            continue;
        }
        switch (row.kind) {
        case ParamKind::WepKey: store().setString(name, storedKey); break;
        case ParamKind::MacAddress: store().setString(name, "00904C00000" + name.substr(name.size() - 1)); break;
        case ParamKind::LeapPassword: store().setString(name, "A1b2"); break;
        default: store().setString(name, "v-" + name); break;
        }
    }
    ASSERT_EQ(parse(), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(adapter->config.rejectedSettings, 0u);

    for (const REGISTRY_PARAM& row : registryParamTable) {
        const std::string name = narrow(row);
        switch (row.kind) {
        case ParamKind::Integer:
        case ParamKind::HexInteger: EXPECT_EQ(integerAt(row), acceptedValue(row)) << name; break;
        case ParamKind::CountedString: EXPECT_EQ(countedAt(row), ("v-" + name).substr(0, row.size - 1)) << name; break;
        case ParamKind::PlainString: {
            const auto length = *reinterpret_cast<const uint32_t*>(place(row, row.offset2));
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(place(row, row.offset)), length), "v-" + name);
            break;
        }
        case ParamKind::WepKey: {
            const auto& slot = *reinterpret_cast<const KEY_ENTRY*>(place(row, row.offset));
            EXPECT_EQ(slot.keyLength, 5) << name;
            EXPECT_EQ(slot.key[0], 0x01) << name;
            EXPECT_EQ(slot.key[7], 0xEF) << name;
            break;
        }
        case ParamKind::MacAddress: {
            const uint8_t* mac = place(row, row.offset);
            EXPECT_EQ(mac[2], 0x4C) << name;
            EXPECT_EQ(mac[5], name.back() - '0') << name;
            break;
        }
        case ParamKind::LeapPassword:
            EXPECT_EQ(place(row, row.offset)[0], 0xA1);
            EXPECT_EQ(place(row, row.offset)[1], 0xB2);
            break;
        case ParamKind::Ssid: break;
        }
    }
    ASSERT_EQ(adapter->config.ssidList.count, 3u);
    EXPECT_EQ(ssid(0), "v-Ssid");
    EXPECT_EQ(ssid(2), "v-Ssid3");
    EXPECT_EQ(os->mapRegisters, 512u);

    // Now nothing the store holds may be taken.
    store().remove("leapUserPasswd");
    std::memset(static_cast<void*>(&adapter->config), 0, sizeof adapter->config);
    uint32_t refused = 0;
    for (const REGISTRY_PARAM& row : registryParamTable) {
        const std::string name = narrow(row);
        ++refused;
        if (signedRange(row)) {
            store().setDword(name, row.maxValue + 1);
        } else if (isInteger(row) && row.maxValue != UINT32_MAX) {
            store().setDword(name, row.maxValue + 1);
        } else if (isInteger(row) && row.minValue != 0) {
            store().setDword(name, row.minValue - 1);
        } else if (isInteger(row)) {
            --refused;  // full range: only text that is no number, which reads as no value
            store().setString(name, "many");
        } else if (row.kind == ParamKind::LeapPassword) {
            --refused;  // a bad password fails the table; see below
        } else {
            store().setDword(name, 1);  // a number where text belongs
        }
    }
    ASSERT_EQ(parse(), NDIS_STATUS_SUCCESS);
    for (const REGISTRY_PARAM& row : registryParamTable) {
        const std::string name = narrow(row);
        if (isKeyLength(row)) {
            EXPECT_EQ(integerAt(row), 0u) << name;  // the key row that follows found no key
        } else if (isInteger(row)) {
            EXPECT_EQ(integerAt(row), row.defaultValue) << name;
        } else if (row.kind == ParamKind::CountedString) {
            EXPECT_EQ(countedAt(row), row.defaultString ? row.defaultString : "") << name;
        } else if (row.kind == ParamKind::WepKey) {
            EXPECT_EQ(reinterpret_cast<const KEY_ENTRY*>(place(row, row.offset))->keyLength, 0) << name;
        }
    }
    // The five rows read twice count twice.
    EXPECT_EQ(adapter->config.rejectedSettings, refused);
    EXPECT_EQ(adapter->config.ssidList.count, 0u);
    EXPECT_EQ(adapter->config.prefBssidList[1][2], 0);
}

TEST_F(RegistryTable, IntegerLimits)
{
    struct Case {
        const char* key;
        uint32_t stored;
        uint32_t expected;
        uint32_t WLAN_CONFIG::*field32;
        uint16_t WLAN_CONFIG::*field16;
    };
    const Case cases[] = {
        {"beaconInterval", 10, 100, nullptr, &WLAN_CONFIG::beaconInterval},
        {"beaconInterval", 1000, 1000, nullptr, &WLAN_CONFIG::beaconInterval},
        {"beaconInterval", 1001, 100, nullptr, &WLAN_CONFIG::beaconInterval},
        {"numTxDesc", 100, 192, &WLAN_CONFIG::numTxDesc, nullptr},
        {"TransmitRate11ng", 0x8F8F8F8F, 0x8F8F8F8F, &WLAN_CONFIG::TransmitRate11ng, nullptr},
        {"TransmitRate11ng", 0x90000000, 0x8C8C8C8C, &WLAN_CONFIG::TransmitRate11ng, nullptr},
        {"connRefreshTime", 300, 300, nullptr, &WLAN_CONFIG::connRefreshTime},
        {"connRefreshTime", 601, 10, nullptr, &WLAN_CONFIG::connRefreshTime},
        {"apStaTxPowerDelta", static_cast<uint32_t>(-255), static_cast<uint32_t>(-255), &WLAN_CONFIG::apStaTxPowerDelta, nullptr},
        {"apStaTxPowerDelta", 256, 6, &WLAN_CONFIG::apStaTxPowerDelta, nullptr},
        {"apStaTxPowerDelta", static_cast<uint32_t>(-256), 6, &WLAN_CONFIG::apStaTxPowerDelta, nullptr},
        {"keyStorageMask", 0x12345678, 0x12345678, &WLAN_CONFIG::keyStorageMask, nullptr},
    };
    for (const Case& c : cases) {
        std::memset(static_cast<void*>(&adapter->config), 0, sizeof adapter->config);
        store().setDword(c.key, c.stored);
        ASSERT_EQ(parse(), NDIS_STATUS_SUCCESS);
        const uint32_t got = c.field32 ? adapter->config.*c.field32 : adapter->config.*c.field16;
        EXPECT_EQ(got, c.expected) << c.key << " " << c.stored;
    }
}

TEST_F(RegistryTable, NoValuesGivesEveryDefault)
{
    ASSERT_EQ(parse(), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(adapter->config.rejectedSettings, 0u);
    EXPECT_EQ(std::string(os->ccode.view().data(), os->ccode.view().size()), "US");
    EXPECT_TRUE(os->driverDesc.empty());
    EXPECT_EQ(adapter->config.key0.keyLength, 0);
    EXPECT_EQ(adapter->config.keyStorageMask, keyStorageMaskDefault);
    EXPECT_EQ(adapter->config.ssidList.count, 0u);
    for (const REGISTRY_PARAM& row : registryParamTable) {
        if (isInteger(row) && !isKeyLength(row)) {
            EXPECT_EQ(integerAt(row), row.defaultValue) << narrow(row);
        }
    }

    // Resetting to the defaults gives the same settings over changed ones.
    WLAN_CONFIG& active = adapter->activeConfig;
    active = adapter->config;
    active.beaconInterval = 500;
    active.key0.keyLength = 5;
    active.leapUserPasswd[0] = 0x55;
    const char ssidText[] = "old";
    wlanSsidListAdd(active.ssidList, reinterpret_cast<const uint8_t*>(ssidText), 3);
    std::memcpy(os->ccode.storage, "XX", 3);
    ASSERT_EQ(ReadDriverDefaultRegistryParameters(*adapter, active), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(active.beaconInterval, 100);
    EXPECT_EQ(active.key0.keyLength, 0);
    EXPECT_EQ(active.leapUserPasswd[0], 0);
    EXPECT_EQ(active.ssidList.count, 0u);
    EXPECT_EQ(std::string(os->ccode.view().data(), os->ccode.view().size()), "US");
}

TEST_F(RegistryTable, StringRows)
{
    store().setString("keyLength0", "13");
    store().setString("key0", "0123456789ABCDEF");  // 32 digits needed
    store().setString("prefBssid1", "00904C000001");
    store().setString("prefBssid2", "00904C00000");  // 11 digits
    store().setString("prefBssid3", "00904C0000012");  // 13 digits
    store().setString("Ssid", "ANY");
    store().setString("Ssid2", std::string(40, 's'));
    withConfiguration([](NDIS_HANDLE configuration) {
        // A character that has no 8-bit form.
        std::u16string euro = u"caf\u20AC";
        NDIS_STRING keyword{10, 10, const_cast<char16_t*>(u"Ssid3")};
        NDIS_CONFIGURATION_PARAMETER value{};
        value.ParameterType = NdisParameterString;
        value.ParameterData.StringData = {8, 8, euro.data()};
        NDIS_STATUS status = NDIS_STATUS_FAILURE;
        NdisWriteConfiguration(&status, configuration, &keyword, &value);
        ASSERT_EQ(status, NDIS_STATUS_SUCCESS);
    });
    store().setString("ccode", "GERMANY");
    store().setString("clist", std::string(100, '1'));
    store().setString("DriverDesc", std::string(registryStringMax + 1, 'd'));
    store().setString("clientName", "a-rather-long-client-name");
    store().setDword("defaultKey", 3);
    store().setString("NetworkAddress", "02AABBCCDDEE");
    ASSERT_EQ(parse(), NDIS_STATUS_SUCCESS);

    const WLAN_CONFIG& c = adapter->config;
    EXPECT_EQ(c.key0.keyLength, 0);
    EXPECT_EQ(c.prefBssidList[0][5], 1);
    EXPECT_EQ(c.prefBssidList[1][2], 0);
    EXPECT_EQ(c.prefBssidList[2][2], 0);
    ASSERT_EQ(c.ssidList.count, 2u);
    EXPECT_EQ(c.ssidList.ssids[0].length, 0);
    EXPECT_EQ(c.ssidList.ssids[1].length, ssidMaxLength);
    EXPECT_EQ(std::string(os->ccode.view().data(), os->ccode.view().size()), "GER");
    EXPECT_EQ(os->clist.view().size(), 79u);
    EXPECT_TRUE(os->driverDesc.empty());  // too long: the default stays
    EXPECT_EQ(c.clientNameLen, clientNameSize - 1);
    EXPECT_EQ(c.clientName[clientNameSize - 1], '\0');
    EXPECT_EQ(c.defaultKeyInUse, 3);
    const uint8_t address[] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
    EXPECT_EQ(std::memcmp(c.macAddr, address, sizeof address), 0);
    // key0, prefBssid2, prefBssid3, Ssid3 and DriverDesc.
    EXPECT_EQ(c.rejectedSettings, 5u);
}

TEST_F(RegistryTable, ShortNetworkAddressLeavesTheStationAddress)
{
    store().setString("NetworkAddress", "02AABBCCDD");
    ASSERT_EQ(parse(), NDIS_STATUS_SUCCESS);
    const uint8_t zero[macAddressLength] = {};
    EXPECT_EQ(std::memcmp(adapter->config.macAddr, zero, sizeof zero), 0);
}

TEST_F(RegistryTable, LeapPasswordThatIsNotHexFailsTheTable)
{
    struct Case {
        const char* password;
        NDIS_STATUS status;
    };
    for (const Case c : {Case{"12G4", leapPasswordMalformed}, Case{"12G", leapPasswordMalformed},
                         Case{"123", NDIS_STATUS_SUCCESS}}) {
        store().setString("leapUserPasswd", c.password);
        EXPECT_EQ(parse(), c.status) << c.password;
    }
}

} // namespace
} // namespace zel
