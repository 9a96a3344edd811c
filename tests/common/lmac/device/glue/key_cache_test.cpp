// The key-cache glue through a recording operations table: which device entries a
// key becomes, what a reset clears, and which slot the search hands out.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "common/lmac/device/glue/dev_ops.h"
#include "common/lmac/device/glue/glue.h"
#include "common/lmac/device/glue/key_cache.h"
#include "common/lmac/hal/key_val.h"
#include "ndis/adapter.h"
#include "wlan/keys/key_entry.h"
#include "wlan/keys/key_table.h"
#include "wlan/node/sib.h"

namespace zel {
namespace {

struct Installed {
    uint16_t entry;
    uint8_t type;
    uint16_t length;
    std::vector<uint8_t> key;
    std::vector<uint8_t> mic;
    bool peer;
};

struct Seen {
    std::vector<Installed> installs;
    std::vector<uint16_t> resets;
    bool tkipCipher = true;
    bool splitMic = false;
    uint32_t cacheSize = 128;
};
Seen seen;

ZelDevOps recordingOps()
{
    ZelDevOps ops{};
    ops.zel_keyset = [](ZelDevice*, uint16_t entry, const HalKeyVal* key, const uint8_t* mac) -> uint32_t {
        seen.installs.push_back({entry, static_cast<uint8_t>(key->type), key->length, {key->key, key->key + key->length},
                                 {key->mic, key->mic + halKeyBytes}, mac != nullptr});
        return 1;
    };
    ops.zel_key_reset = [](ZelDevice*, uint16_t entry, uint32_t) -> uint32_t {
        seen.resets.push_back(entry);
        return 1;
    };
    ops.zel_has_cipher = [](ZelDevice*, HalCipher) -> uint32_t { return seen.tkipCipher ? 1 : 0; };
    ops.zel_has_capability = [](ZelDevice*, uint32_t) -> uint32_t { return seen.splitMic ? 1 : 0; };
    ops.zel_keycache_size = [](ZelDevice*) -> uint32_t { return seen.cacheSize; };
    return ops;
}

constexpr uint8_t peerMac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

class KeyCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        seen = Seen{};
        ops = recordingOps();
        adapter = std::make_unique<WLAN_DEV_INFO>();
        maps = std::make_unique<KEY_TABLE>();
        maps->slotCount = keyCacheMapSlots;
        maps->mask = keyMaskByte;
        glue.adapter = adapter.get();
        glue.ops = &ops;
        glue.device = reinterpret_cast<ZelDevice*>(&deviceStandIn);
        adapter->glue = &glue;
        bss.linkState = 1;
    }

    KeyCacheScope scope() { return {&glue, maps.get(), &bss}; }
    void set(uint16_t slot, const uint8_t* peer, const KEY_ENTRY* key, uint32_t masked = 0)
    {
        keyCacheSet(scope(), slot, peer, key, masked, scratch);
    }

    static KEY_ENTRY key(CipherId cipher, uint16_t bits)
    {
        KEY_ENTRY entry{};
        entry.cipher = cipher;
        entry.keyLength = bits;
        entry.aesKeyLength = bits;
        for (uint8_t i = 0; i < keyMaterialLength; ++i) {
            entry.key[i] = static_cast<uint8_t>(0x10 + i);
            entry.aesKey[i] = static_cast<uint8_t>(0x40 + i);
        }
        for (uint8_t i = 0; i < keyMicKeyLength; ++i) {
            entry.txMicKey[i] = static_cast<uint8_t>(0xA0 + i);
            entry.rxMicKey[i] = static_cast<uint8_t>(0xB0 + i);
        }
        return entry;
    }

    SIB* node(uint32_t index, uint32_t lastActivityMs, uint32_t linkState = 0)
    {
        nodes[index] = SIB{};
        nodes[index].lastActivityMs = lastActivityMs;
        nodes[index].linkState = linkState;
        nodes[index].keySlots[0] = keySlotNone;
        return &nodes[index];
    }

    ZelDevOps ops{};
    DevGlueHandle glue{};
    std::unique_ptr<WLAN_DEV_INFO> adapter;
    std::unique_ptr<KEY_TABLE> maps;
    SIB bss{};
    SIB nodes[4]{};
    int deviceStandIn = 0;
    HalKeyVal scratch{};
};

TEST_F(KeyCache, KeyLengthsAndCiphersDecideWhatIsInstalled)
{
    struct Case {
        CipherId cipher;
        uint16_t bits;
        int installs;  // at the slot itself
        uint8_t type;
        uint16_t length;
        uint8_t firstByte;
    };
    const Case cases[] = {
        {CipherId::Wep, 40, 1, 0, 5, 0x10},
        {CipherId::Wep, 104, 1, 0, 13, 0x10},
        {CipherId::Wep, 64, 0, 0, 0, 0},  // 8 bytes: no such key
        {CipherId::AesCcmp, 128, 1, 2, 16, 0x40},  // the second key area
        {CipherId::Ckip, 128, 1, 5, 16, 0x10},
        {static_cast<CipherId>(9), 128, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        seen.installs.clear();
        const KEY_ENTRY entry = key(c.cipher, c.bits);
        set(5, nullptr, &entry);
        SCOPED_TRACE(static_cast<int>(c.cipher) * 1000 + c.bits);
        ASSERT_EQ(seen.installs.size(), static_cast<size_t>(c.installs));
        if (c.installs == 0)
            continue;
        EXPECT_EQ(seen.installs[0].entry, 5);
        EXPECT_EQ(seen.installs[0].type, c.type);
        EXPECT_EQ(seen.installs[0].length, c.length);
        EXPECT_EQ(seen.installs[0].key.front(), c.firstByte);
    }
}

TEST_F(KeyCache, MaskedKeysAreUnmaskedAndNoKeyBytesStayBehind)
{
    KEY_ENTRY entry = key(CipherId::Wep, 40);
    const uint8_t plain[5] = {1, 2, 3, 4, 5};
    for (unsigned i = 0; i < 5; ++i)
        entry.key[i] = plain[i] ^ keyMaskByte;
    set(4, peerMac, &entry, 1);
    ASSERT_EQ(seen.installs.size(), 1u);
    EXPECT_EQ(seen.installs[0].key, std::vector<uint8_t>(plain, plain + 5));
    EXPECT_TRUE(seen.installs[0].peer);
    // The descriptor the key passed through is blank once the call is over.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&scratch);
    for (size_t i = 0; i < sizeof(HalKeyVal); ++i)
        EXPECT_EQ(bytes[i], 0) << "byte " << i;
}

TEST_F(KeyCache, TkipLayoutsFollowTheDeviceAndThePeer)
{
    const KEY_ENTRY entry = key(CipherId::Tkip, 128);
    const std::vector<uint8_t> micA(entry.txMicKey, entry.txMicKey + 8);
    const std::vector<uint8_t> micB(entry.rxMicKey, entry.rxMicKey + 8);
    auto firstHalf = [](const Installed& i) { return std::vector<uint8_t>(i.mic.begin(), i.mic.begin() + 8); };
    auto secondHalf = [](const Installed& i) { return std::vector<uint8_t>(i.mic.begin() + 8, i.mic.end()); };

    // Split MIC keys: the slot, its first companion for the peer, and entry 16.
    seen.splitMic = true;
    maps->key[5 + 64] = const_cast<KEY_ENTRY*>(&entry);
    set(5, peerMac, &entry);
    ASSERT_EQ(seen.installs.size(), 3u);
    EXPECT_EQ(seen.installs[0].entry, 5);
    EXPECT_FALSE(seen.installs[0].peer);
    EXPECT_EQ(firstHalf(seen.installs[0]), micA);
    EXPECT_EQ(seen.installs[1].entry, 37);
    EXPECT_TRUE(seen.installs[1].peer);
    EXPECT_EQ(firstHalf(seen.installs[1]), micB);
    EXPECT_EQ(seen.installs[2].entry, 16);
    EXPECT_EQ(seen.installs[2].type, 5);
    EXPECT_EQ(maps->key[5 + 64], nullptr);

    // One entry with both MIC keys, B first.
    seen = Seen{};
    set(5, peerMac, &entry);
    ASSERT_EQ(seen.installs.size(), 2u);
    EXPECT_EQ(seen.installs[0].type, 4);
    EXPECT_EQ(firstHalf(seen.installs[0]), micB);
    EXPECT_EQ(secondHalf(seen.installs[0]), micA);
    EXPECT_EQ(seen.installs[1].entry, 16);

    // A group key: one entry with MIC key B.
    seen = Seen{};
    set(2, nullptr, &entry);
    ASSERT_EQ(seen.installs.size(), 1u);
    EXPECT_EQ(seen.installs[0].entry, 2);
    EXPECT_EQ(firstHalf(seen.installs[0]), micB);
}

TEST_F(KeyCache, PairwiseAesKeysAddAClearSideEntry)
{
    const KEY_ENTRY entry = key(CipherId::AesCcmp, 128);
    set(0, peerMac, &entry);
    set(5, peerMac, &entry);
    ASSERT_EQ(seen.installs.size(), 4u);
    EXPECT_EQ(seen.installs[1].entry, 32);
    EXPECT_EQ(seen.installs[1].type, 5);
    EXPECT_EQ(seen.installs[3].entry, 16);
    // Without a record the slot is cleared to no cipher.
    seen.installs.clear();
    set(7, nullptr, nullptr);
    ASSERT_EQ(seen.installs.size(), 1u);
    EXPECT_EQ(seen.installs[0].type, 5);
}

TEST_F(KeyCache, ResetTakesTheOwnersCompanionsAndSideEntriesWhileUnauthorised)
{
    SIB* a = node(0, 0);
    SIB* b = node(1, 0);
    KEY_ENTRY entry = key(CipherId::Tkip, 128);
    maps->owner[5] = maps->owner[37] = maps->owner[101] = a;
    maps->owner[69] = b;
    maps->key[5] = &entry;
    keyCacheReset(scope(), 5);
    EXPECT_EQ(seen.resets, (std::vector<uint16_t>{37, 101, 5}));
    EXPECT_EQ(maps->owner[37], nullptr);
    EXPECT_EQ(maps->owner[69], b);

    seen.resets.clear();
    bss.linkState = 0;
    entry.cipher = CipherId::AesCcmp;
    maps->key[0] = &entry;
    keyCacheReset(scope(), 0);
    EXPECT_EQ(seen.resets, (std::vector<uint16_t>{32, 64, 96, 32, 0}));

    seen.resets.clear();
    seen.cacheSize = 3;
    EXPECT_EQ(devKeyCacheClearAll(&glue), 1u);
    EXPECT_EQ(seen.resets, (std::vector<uint16_t>{0, 1, 2}));
}

TEST_F(KeyCache, SearchSkipsReservedSlots)
{
    // While the BSS is not joined the static slots of every row stay out of the
    // search, and entry 16 always does.
    bss.linkState = 0;
    std::vector<uint16_t> handed;
    for (int i = 0; i < 28; ++i)
        handed.push_back(keyCacheSlotAlloc(scope(), keySlotNone, node(0, 0), CipherId::AesCcmp, nullptr));
    for (const uint16_t slot : handed) {
        EXPECT_GE(slot, 4);
        EXPECT_NE(slot, 16);
    }
    EXPECT_EQ(handed[12], 17);
    EXPECT_EQ(handed[27], 36);  // after 4-15 and 17-31: 32-35 skipped

    bss.linkState = 1;
    for (uint16_t s = 4; s < keyCacheMapSlots; ++s)
        maps->owner[s] = nullptr;
    maps->slotCount = 40;
    for (uint16_t s = 4; s < 32; ++s)
        maps->owner[s] = &bss;  // the joined BSS node is never evicted
    EXPECT_EQ(keyCacheSlotAlloc(scope(), keySlotNone, node(0, 0), CipherId::AesCcmp, nullptr), 32);
}

TEST_F(KeyCache, TkipSlotsComeWithTheirCompanionsOrNotAtAll)
{
    SIB* owner = node(0, 0);
    SIB* other = node(1, 0);
    maps->owner[4 + 32] = other;  // slot 4's companions are not free
    uint8_t companions = 9;
    EXPECT_EQ(keyCacheSlotAlloc(scope(), keySlotNone, owner, CipherId::Tkip, &companions), 5);
    EXPECT_EQ(companions, 1);
    EXPECT_EQ(maps->owner[5 + 32], owner);
    EXPECT_EQ(maps->owner[5 + 96], owner);

    // Asked for by number: taken from its owner; the companions only when free.
    EXPECT_EQ(keyCacheSlotAlloc(scope(), 4, owner, CipherId::Tkip, &companions), 4);
    EXPECT_EQ(companions, 0);
    EXPECT_EQ(maps->owner[4], owner);
    EXPECT_EQ(maps->owner[4 + 32], other);
    EXPECT_EQ(keyCacheSlotAlloc(scope(), keyCacheMapSlots, owner, CipherId::AesCcmp, &companions), keySlotNone);
}

TEST_F(KeyCache, AFullCacheEvictsTheLongestIdleOwnerNotAssociatedFirst)
{
    maps->slotCount = 8;  // slots 4-7 searched
    SIB* associatedOld = node(0, 100, 1);
    SIB* idleOld = node(1, 300);
    SIB* idleNew = node(2, 500);
    SIB* busy = node(3, 50);
    busy->txPending[0] = 1;
    maps->owner[4] = associatedOld;
    maps->owner[5] = idleNew;
    maps->owner[6] = idleOld;
    maps->owner[7] = busy;
    idleOld->keySlots[0] = 6;
    KEY_ENTRY entry = key(CipherId::Wep, 40);
    maps->key[6] = &entry;
    SIB newcomer{};

    EXPECT_EQ(keyCacheSlotAlloc(scope(), keySlotNone, &newcomer, CipherId::Wep, nullptr), 6);
    EXPECT_EQ(maps->owner[6], &newcomer);
    EXPECT_EQ(maps->key[6], nullptr);
    EXPECT_EQ(idleOld->keySlots[0], keySlotNone);
    EXPECT_EQ(seen.resets.back(), 6);
    newcomer.txPending[0] = 1;

    // Only associated or busy owners left: the associated one goes.
    maps->owner[5] = associatedOld;
    EXPECT_EQ(keyCacheSlotAlloc(scope(), keySlotNone, &newcomer, CipherId::Wep, nullptr), 4);
    // Nobody idle at all: none.
    for (uint16_t s = 4; s < 8; ++s)
        maps->owner[s] = busy;
    EXPECT_EQ(keyCacheSlotAlloc(scope(), keySlotNone, &newcomer, CipherId::Wep, nullptr), keySlotNone);
}

} // namespace
} // namespace zel
