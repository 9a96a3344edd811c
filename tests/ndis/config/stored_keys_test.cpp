#include <nettle/blowfish.h>

#include <string>
#include <vector>

#include "src/ndis/config/registry_table.h"
#include "src/ndis/config/stored_keys.h"
#include "src/ndis/error_log.h"
#include "src/ndis/os/os_memory.h"
#include "src/security/crypto/blowfish.h"
#include "tests/ndis/config/bench_fixture.h"

namespace zel {
namespace {

constexpr char cardId[] = "ZelCard-0042";

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }

// Enciphers as the configuration tool stores a secret: each 8-byte block is two
// little-endian words (left first), each combined with `mask`, then Blowfish.
std::string storedHex(const std::vector<uint8_t>& plain, uint32_t mask)
{
    blowfish_ctx ctx;
    blowfish_set_key(&ctx, sizeof cardId - 1, reinterpret_cast<const uint8_t*>(cardId));
    std::string hex;
    for (size_t at = 0; at + 8 <= plain.size(); at += 8) {
        const uint32_t words[2] = {le32(&plain[at]) ^ mask, le32(&plain[at + 4]) ^ mask};
        uint8_t block[8];
        for (int w = 0; w < 2; ++w)
            for (int i = 0; i < 4; ++i)
                block[4 * w + i] = static_cast<uint8_t>(words[w] >> (24 - 8 * i));  // Nettle is big-endian
        blowfish_encrypt(&ctx, sizeof block, block, block);
        for (int w = 0; w < 2; ++w)
            for (int i = 3; i >= 0; --i) {
                char byte[3];
                std::snprintf(byte, sizeof byte, "%02X", block[4 * w + i]);
                hex += byte;
            }
    }
    return hex;
}

class StoredKeys : public test::ConfigBench {
protected:
    void TearDown() override
    {
        adapter->pBlowfishCtx.reset();
        ConfigBench::TearDown();
    }
    // What each station start does with the stored secrets.
    void startStation()
    {
        ASSERT_EQ(blowfishCtxInit(*adapter, os->cardCfgId.view()), NDIS_STATUS_SUCCESS);
        decryptLeapPassword(*adapter);
        decryptRegistryKeys(*adapter);
    }
};

TEST_F(StoredKeys, ComeBackWholeHoweverOftenTheStationStarts)
{
    constexpr uint32_t mask = 0x0BADF00D;
    const std::vector<uint8_t> wep104 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0, 0, 0};
    const std::vector<uint8_t> wep40 = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0, 0, 0};
    const std::vector<uint8_t> password = {'s', 'e', 'c', 'r', 'e', 't', '-', 'p', 'w', 'd', 0, 0, 0, 0, 0, 0};
    store().setString("CardCfgId", cardId);
    store().setDword("keyStorageMask", mask);
    store().setDword("keyLength0", 13);
    store().setString("key0", storedHex(wep104, mask));
    store().setDword("keyLength1", 5);
    store().setString("key1", storedHex(wep40, mask));
    store().setDword("leapUserPasswdLen", 10);
    store().setString("leapUserPasswd", storedHex(password, 0));
    withConfiguration([&](NDIS_HANDLE configuration) {
        ASSERT_EQ(ParseRegistryParameters(*adapter, configuration, adapter->config), NDIS_STATUS_SUCCESS);
    });
    adapter->activeConfig = adapter->config;
    const WLAN_CONFIG stored = adapter->config;

    for (int start = 0; start < 3; ++start) {
        startStation();
        const WLAN_CONFIG& active = adapter->activeConfig;
        EXPECT_EQ(std::memcmp(active.key0.key, wep104.data(), 13), 0) << "start " << start;
        EXPECT_EQ(std::memcmp(active.key1.key, wep40.data(), 5), 0) << "start " << start;
        EXPECT_EQ(active.key2.keyLength, 0);
        EXPECT_EQ(std::memcmp(active.key2.key, stored.key2.key, keyMaterialLength), 0);
        EXPECT_EQ(std::memcmp(active.leapUserPasswd, password.data(), 10), 0) << "start " << start;
        // The registry copy keeps the enciphered form for the next start.
        EXPECT_EQ(std::memcmp(adapter->config.key0.key, stored.key0.key, keyMaterialLength), 0);
        EXPECT_EQ(std::memcmp(adapter->config.leapUserPasswd, stored.leapUserPasswd, leapUserPasswdSize), 0);
    }
}

TEST_F(StoredKeys, ContextThatCannotBeAllocated)
{
    zelsim::failNth(zelsim::Fault::Allocation, 1);
    EXPECT_EQ(blowfishCtxInit(*adapter, std::span<const char>(cardId, sizeof cardId - 1)), NDIS_STATUS_RESOURCES);
    EXPECT_FALSE(adapter->pBlowfishCtx);
    ASSERT_FALSE(zelsim::errorLog().empty());
    const auto& entry = zelsim::errorLog().back();
    EXPECT_EQ(static_cast<uint32_t>(entry.code), static_cast<uint32_t>(ErrorCode::OutOfResources));
    ASSERT_EQ(entry.values.size(), 4u);
    EXPECT_EQ(entry.values[1], blowfishCtxLocation);
    EXPECT_EQ(entry.values[2], static_cast<ULONG>(reinterpret_cast<uintptr_t>(adapter)));

    // Without a context nothing is deciphered.
    adapter->activeConfig.key0.keyLength = 5;
    adapter->activeConfig.key0.key[0] = 0x42;
    decryptRegistryKeys(*adapter);
    EXPECT_EQ(adapter->activeConfig.key0.key[0], 0x42);
}

} // namespace
} // namespace zel
