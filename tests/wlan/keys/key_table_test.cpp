// The key table: adding, masking, binding and removing keys, and what reaches the
// device's key cache.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "tests/wlan/keys/station_double.h"
#include "security/cipher/ckip.h"
#include "wlan/keys/key_table.h"

namespace zel {
namespace {

using test::world;

std::array<uint8_t, 32> masked(uint8_t first, uint8_t mask = keyMaskByte)
{
    std::array<uint8_t, 32> bytes{};
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>((first + i) ^ mask);
    return bytes;
}

class KeyTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(keyTableInit(s.a(), 5, 3), Status::Done);
        s.a().keyTable.maskInUse = 1;
    }
    KEY_ENTRY* add(uint16_t index, uint16_t bits = 128, CipherId cipher = CipherId::Wep)
    {
        const auto bytes = masked(0x10);
        return wlanKeyTableAdd(s.a(), index, cipher, bits, bytes.data());
    }
    KEY_TABLE& table() { return s.a().keyTable; }
    test::Station s;
};

TEST_F(KeyTable, AddGivesFlagsByIndexAndRefusesWhatItCannotHold)
{
    struct Case {
        uint16_t index, bits;
        bool stored;
        uint16_t flags;
    };
    const Case cases[] = {
        {2, 40, true, 0x8002},     {4, 104, true, 0x8004},   {0x8000, 128, true, 0x800C},
        {5, 128, true, 0x800C},    {8, 128, false, 0},       {1, 0, false, 0},
        {1, 256, true, 0x8001},    {1, 264, false, 0},
    };
    for (const Case& c : cases) {
        KEY_ENTRY* entry = add(c.index, c.bits);
        ASSERT_EQ(entry != nullptr, c.stored) << c.index << "/" << c.bits;
        if (entry) {
            EXPECT_EQ(entry->flags, c.flags) << c.index;
        }
    }
}

TEST_F(KeyTable, DynamicEntriesRunOut)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(add(keyIndexAnyDynamic), nullptr);
    EXPECT_EQ(add(keyIndexAnyDynamic), nullptr);

    test::Station bare;
    ASSERT_EQ(keyTableInit(bare.a(), 5, 0), Status::Done);
    const auto bytes = masked(1);
    EXPECT_EQ(wlanKeyTableAdd(bare.a(), keyIndexAnyDynamic, CipherId::Wep, 40, bytes.data()), nullptr);
}

TEST_F(KeyTable, KeysStayMaskedAndTheDeviceIsToldSo)
{
    KEY_ENTRY* entry = add(1, 104);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->key[0], 0x10 ^ keyMaskByte);
    EXPECT_EQ(entry->key[12], (0x10 + 12) ^ keyMaskByte);
    EXPECT_EQ(entry->key[13], 0);  // nothing past the key length

    ASSERT_EQ(wlanKeyCacheSet(s.a(), 1, nullptr, nullptr, entry), 1);
    ASSERT_EQ(world.writes.size(), 1u);
    EXPECT_EQ(world.writes[0].masked, 1u);
    EXPECT_EQ(world.writes[0].firstKeyByte, 0x10);  // what the device recovers
    EXPECT_FALSE(world.writes[0].pairwise);
}

TEST_F(KeyTable, A256BitKeySplitsIntoKeyAndMicBytes)
{
    KEY_ENTRY* entry = add(4, 256, CipherId::Tkip);
    ASSERT_NE(entry, nullptr);
    for (uint32_t i = 0; i < keyMaterialLength; ++i) {
        EXPECT_EQ(entry->key[i], (0x10 + i) ^ keyMaskByte) << i;
        EXPECT_EQ(entry->micKey[i], (0x20 + i) ^ keyMaskByte) << i;
    }
    EXPECT_EQ(entry->aesKeyLength, 0);
    EXPECT_EQ(entry->aesKey[0], 0);
}

TEST_F(KeyTable, AddResetsEveryReplayCounterOfThePreviousKey)
{
    KEY_ENTRY* entry = add(4, 128, CipherId::Tkip);
    ASSERT_NE(entry, nullptr);
    for (uint32_t i = 0; i < keySeqCount; ++i) {
        entry->rxSeq[i] = entry->rxMicSeq[i] = 77;
        entry->candidatePn[i] = 5;
    }
    entry = add(4, 128, CipherId::Tkip);
    for (uint32_t i = 0; i < keySeqCount; ++i) {
        EXPECT_EQ(entry->rxSeq[i], keySeqNone) << i;
        EXPECT_EQ(entry->rxMicSeq[i], keySeqNone) << i;
        EXPECT_EQ(entry->candidatePn[i], 0u) << i;
    }
    EXPECT_EQ(entry->txIv, 0u);

    s.own().peerRole = 1;  // the station runs the BSS: it starts the counters
    entry = add(4, 128, CipherId::Tkip);
    EXPECT_EQ(entry->rxSeq[3], 0u);
    EXPECT_EQ(entry->rxMicSeq[3], 0u);
    EXPECT_EQ(entry->txIv, ~0u);  // the first frame sent carries 0
}

TEST_F(KeyTable, TkipWithoutItsMicCompanionsFallsBackToTheHost)
{
    SIB& low = s.node(1);
    SIB& high = s.node(2);
    KEY_ENTRY* first = add(keyIndexAnyDynamic, 128, CipherId::Tkip);
    KEY_ENTRY* second = add(keyIndexAnyDynamic, 128, CipherId::Tkip);
    EXPECT_EQ(wlanKeyCacheSet(s.a(), 5, &low, low.mac, first), 5);
    EXPECT_EQ(first->cipher, CipherId::Tkip);
    EXPECT_EQ(low.keys.swEncrypt, 0);
    EXPECT_EQ(wlanKeyCacheSet(s.a(), 40, &high, high.mac, second), 40);
    EXPECT_EQ(second->cipher, CipherId::TkipSoftware);
    EXPECT_EQ(high.keys.swEncrypt, 1);
    EXPECT_EQ(wlanKeyCacheSet(s.a(), 200, &high, high.mac, second), keySlotAny);  // past the cache
}

TEST_F(KeyTable, RemovingAnEntryUnbindsEveryNodeAndFreesItsSlots)
{
    KEY_ENTRY* group = add(0, 40);
    ASSERT_EQ(wlanKeyCacheSet(s.a(), 0, nullptr, nullptr, group), 0);
    SIB& a = s.node(1);
    SIB& b = s.node(2);
    for (SIB* n : {&a, &b}) {
        n->keys.key = group;
        EXPECT_NE(keyCacheEnsureSlot(s.a(), *n, nullptr), keySlotNone);
    }
    keyTableRemove(s.a(), 0);
    for (SIB* n : {&a, &b}) {
        EXPECT_EQ(n->keys.key, nullptr);
        EXPECT_EQ(n->keySlots[0], keySlotNone);
    }
    EXPECT_TRUE(keyEntryIsEmpty(*group));
    for (uint16_t slot = 0; slot < table().slotCount; ++slot)
        EXPECT_EQ(table().key[slot], nullptr) << slot;
    EXPECT_EQ(world.frees.size(), 3u);  // the two nodes' slots and default slot 0
}

TEST_F(KeyTable, RebindingANodeFreesItsDynamicEntryAndKeepsItsSlot)
{
    SIB& n = s.node(1);
    KEY_ENTRY* pairwise = add(keyIndexAnyDynamic, 128);
    KEY_ENTRY* group = add(2, 40);
    n.keys.key = pairwise;
    const uint16_t slot = keyCacheEnsureSlot(s.a(), n, nullptr);
    ASSERT_NE(slot, keySlotNone);

    wlanKeyEnable(s.a(), n, 2);
    EXPECT_EQ(n.keys.key, group);
    EXPECT_EQ(n.keySlots[0], slot);
    EXPECT_EQ(table().key[slot], group);
    EXPECT_EQ(pairwise->flags, 0);  // free again, not merely emptied
    EXPECT_EQ(add(keyIndexAnyDynamic), pairwise);
}

TEST_F(KeyTable, ReleasingANodeDropsItsKeys)
{
    SIB& dynamicUser = s.node(1);
    SIB& staticUser = s.node(2);
    KEY_ENTRY* pairwise = add(keyIndexAnyDynamic, 128);
    KEY_ENTRY* group = add(1, 40);
    dynamicUser.keys.key = pairwise;
    staticUser.keys.key = group;
    keyCacheEnsureSlot(s.a(), dynamicUser, nullptr);
    keyCacheEnsureSlot(s.a(), staticUser, nullptr);

    keyNodeRelease(s.a(), &dynamicUser);
    keyNodeRelease(s.a(), &staticUser);
    keyNodeRelease(s.a(), nullptr);
    EXPECT_TRUE(keyEntryIsEmpty(*pairwise));
    EXPECT_FALSE(keyEntryIsEmpty(*group));
    for (SIB* n : {&dynamicUser, &staticUser}) {
        EXPECT_EQ(n->keys.key, nullptr);
        EXPECT_EQ(n->keySlots[0], keySlotNone);
    }
}

TEST_F(KeyTable, TkipInstallSplitsTheMicKeysByRole)
{
    struct Case {
        bool accessPoint;
        uint16_t index;
        uint8_t rx, tx;  // first byte of each MIC key; 0 for none
    };
    const Case cases[] = {
        {false, keyIndexAnyDynamic, 0x20, 0x28},
        {true, keyIndexAnyDynamic, 0x28, 0x20},
        {false, 1, 0x20, 0},
        {true, 1, 0, 0x20},
    };
    SIB& ap = s.node(1);
    for (const Case& c : cases) {
        s.own().peerRole = c.accessPoint ? 1 : 0;
        KEY_ENTRY* entry = add(c.index, 256);
        ASSERT_NE(entry, nullptr);
        const uint16_t index = static_cast<uint16_t>(entry - table().entries.get());
        ASSERT_EQ(keyInstall(s.a(), ap, 1, index, keySlotAny, 0x02AC0F00), Status::Done);
        EXPECT_EQ(entry->cipher, CipherId::Tkip);
        EXPECT_EQ(entry->keyLength, 128);
        EXPECT_EQ(entry->rxMicKey[0], c.rx) << c.accessPoint << c.index;
        EXPECT_EQ(entry->txMicKey[0], c.tx) << c.accessPoint << c.index;
        EXPECT_EQ(entry->micKey[0], 0);
        EXPECT_EQ(entry->key[0], 0x10 ^ keyMaskByte);  // masked again
        keyTableRemove(s.a(), index);
    }
    EXPECT_EQ(keyInstall(s.a(), ap, 1, 3, keySlotAny, 2), Status::Failed);  // nothing at 3
}

// A CMIC key's context outlives its re-keying: the outgoing MMH key, derived from
// the key itself and not its masked copy, stays as the previous one, so that
// frames sent just before the re-keying still check. A later install of another
// cipher builds that cipher's own context.
TEST_F(KeyTable, ReKeyingACmicKeyKeepsTheOutgoingMmhKey)
{
    s.own().security.flags.set(NodeSecurity::Cmic);
    SIB& ap = s.node(1);
    const auto rekey = [&](uint8_t first, uint32_t suite) {
        const auto bytes = masked(first);
        KEY_ENTRY* entry = wlanKeyTableAdd(s.a(), 1, CipherId::Wep, 128, bytes.data());
        EXPECT_NE(entry, nullptr);
        EXPECT_EQ(keyInstall(s.a(), ap, 1, 1, keySlotAny, suite), Status::Done);
        return entry;
    };
    const auto context = [](const KEY_ENTRY* entry) { return static_cast<const CKIP_CTX*>(entry->cipherContext); };

    KEY_ENTRY* entry = rekey(0x10, 1);
    ASSERT_NE(context(entry), nullptr);
    for (uint8_t i = 0; i < ckipKeyLength; ++i)
        EXPECT_EQ(context(entry)->key[i], 0x10 + i) << int{i};
    EXPECT_EQ(context(entry)->previousValid, 0);
    const std::vector<uint8_t> outgoing(context(entry)->mmhKey, context(entry)->mmhKey + cmicKeyLength);

    rekey(0x40, 1);
    ASSERT_NE(context(entry), nullptr);
    EXPECT_EQ(context(entry)->key[0], 0x40);
    EXPECT_EQ(entry->key[0], 0x40 ^ keyMaskByte);  // the table's copy stays masked
    EXPECT_EQ(context(entry)->previousValid, 1);
    EXPECT_EQ(std::vector<uint8_t>(context(entry)->previousMmhKey, context(entry)->previousMmhKey + cmicKeyLength),
              outgoing);
    EXPECT_NE(std::vector<uint8_t>(context(entry)->mmhKey, context(entry)->mmhKey + cmicKeyLength), outgoing);

    s.own().security.flags = {};
    rekey(0x70, 0x04AC0F00);
    EXPECT_EQ(entry->cipher, CipherId::AesCcmp);
    EXPECT_NE(entry->cipherContext, nullptr);
    keyTableFree(s.a());
    EXPECT_EQ(world.liveAllocations, 0);
}

TEST_F(KeyTable, CreationFailsCleanlyAndFreeingReturnsAllMemory)
{
    add(1, 40);
    KEY_ENTRY* ccmp = add(keyIndexAnyDynamic, 128);
    SIB& n = s.node(1);
    const uint16_t index = static_cast<uint16_t>(ccmp - table().entries.get());
    ASSERT_EQ(keyInstall(s.a(), n, 1, index, keySlotAny, 4), Status::Done);
    EXPECT_NE(ccmp->cipherContext, nullptr);
    keyTableFree(s.a());
    EXPECT_EQ(world.liveAllocations, 0);
    EXPECT_EQ(wlanKeyCacheMaps(s.a()), nullptr);

    world.failNext = 1;
    EXPECT_EQ(keyTableInit(s.a(), 5, 0), Status::NoMemory);
    EXPECT_EQ(wlanKeyCacheMaps(s.a()), nullptr);
    EXPECT_EQ(world.liveAllocations, 0);
}

} // namespace
} // namespace zel
