#include "ndis/config/stored_keys.h"

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "ndis/adapter.h"
#include "ndis/error_log.h"
#include "ndis/os/os_memory.h"
#include "security/crypto/blowfish.h"

namespace zel {

namespace {

constexpr uint32_t cipherBlockLength = 8;
constexpr uint16_t shortKeyLength = 5;  // bytes of a 40-bit WEP key

// A block is two little-endian words, the first the left half.
void decipherBlock(const BLOWFISH_CTX& ctx, std::span<const uint8_t> in, std::span<uint8_t> out, uint32_t mask)
{
    ByteReader reader{in};
    uint32_t left = reader.le32();
    uint32_t right = reader.le32();
    blowfishDecrypt(ctx, left, right);
    left ^= mask;
    right ^= mask;
    ByteWriter writer{out};
    writer.le32(left);
    writer.le32(right);
}

KEY_ENTRY* keySlots(WLAN_CONFIG& block, uint32_t index)
{
    KEY_ENTRY* const slots[] = {&block.key0, &block.key1, &block.key2, &block.key3, &block.uniqKey};
    return index < std::size(slots) ? slots[index] : nullptr;
}

} // namespace

NDIS_STATUS blowfishCtxInit(WLAN_DEV_INFO& adapter, std::span<const char> key)
{
    if (!adapter.pBlowfishCtx) {
        adapter.pBlowfishCtx = OsBlock<BLOWFISH_CTX>::allocate();
        if (!adapter.pBlowfishCtx) {
            logInitFailure(adapter.pOsDevInfo->miniportAdapterHandle, ErrorCode::OutOfResources, blowfishCtxLocation,
                           &adapter);
            return NDIS_STATUS_RESOURCES;
        }
    }
    blowfishInit(*adapter.pBlowfishCtx, reinterpret_cast<const uint8_t*>(key.data()),
                 static_cast<uint32_t>(key.size()));
    return NDIS_STATUS_SUCCESS;
}

void decipherKeySlot(WLAN_DEV_INFO& adapter, const KEY_ENTRY& stored, KEY_ENTRY& plain)
{
    if (!adapter.pBlowfishCtx || plain.keyLength == 0)
        return;
    const uint32_t blocks = plain.keyLength == shortKeyLength ? 1 : 2;
    const uint32_t mask = adapter.config.keyStorageMask;
    for (uint32_t b = 0; b < blocks; ++b) {
        const uint32_t at = b * cipherBlockLength;
        decipherBlock(*adapter.pBlowfishCtx, std::span<const uint8_t>(stored.key).subspan(at, cipherBlockLength),
                      std::span<uint8_t>(plain.key).subspan(at, cipherBlockLength), mask);
    }
}

void decryptRegistryKeys(WLAN_DEV_INFO& adapter)
{
    for (uint32_t i = 0; KEY_ENTRY* stored = keySlots(adapter.config, i); ++i)
        decipherKeySlot(adapter, *stored, *keySlots(adapter.activeConfig, i));
}

void decryptLeapPassword(WLAN_DEV_INFO& adapter)
{
    if (!adapter.pBlowfishCtx)
        return;
    uint32_t length = adapter.activeConfig.leapUserPasswdLen;
    if (length > leapUserPasswdSize)
        length = leapUserPasswdSize;
    const uint32_t blocks = (length + cipherBlockLength - 1) / cipherBlockLength;
    const std::span<const uint8_t> stored{adapter.config.leapUserPasswd};
    const std::span<uint8_t> plain{adapter.activeConfig.leapUserPasswd};
    for (uint32_t b = 0; b < blocks; ++b) {
        const uint32_t at = b * cipherBlockLength;
        decipherBlock(*adapter.pBlowfishCtx, stored.subspan(at, cipherBlockLength), plain.subspan(at, cipherBlockLength),
                      0);
    }
}

} // namespace zel
