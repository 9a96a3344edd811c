#pragma once
// The stored WEP keys and the stored LEAP password. The registry (and the
// configuration tool behind it) keeps them enciphered with Blowfish under the
// card-configuration identifier; they stay enciphered in `config`, and each
// station start deciphers them into `activeConfig`, so that a restart never
// deciphers a key that is already plain.
//
// PASSIVE_LEVEL, in the station start: zelInitialize, or restartDriver on the
// common thread. No lock: nothing else touches the key slots while the station
// starts.

#include <cstdint>
#include <span>

#include "platform/ndis.h"

namespace zel {

struct WLAN_DEV_INFO;
struct KEY_ENTRY;

// Error-log location of a failed cipher-context allocation.
inline constexpr uint32_t blowfishCtxLocation = 23;

// Creates the adapter's Blowfish context when it has none yet and keys it with
// `key`. NDIS_STATUS_RESOURCES (after an error-log entry) when it cannot be had.
// The context lives until the station's resources are freed.
NDIS_STATUS blowfishCtxInit(WLAN_DEV_INFO& adapter, std::span<const char> key);

// Deciphers each stored key of `config` whose active slot holds a key into the
// active slot: one block for a 40-bit key, two otherwise, each half combined
// with keyStorageMask. Nothing without a cipher context.
void decryptRegistryKeys(WLAN_DEV_INFO& adapter);

// Deciphers the stored LEAP password of `config` into `activeConfig`: whole blocks
// covering the active leapUserPasswdLen, within the password field. Nothing
// without a cipher context.
void decryptLeapPassword(WLAN_DEV_INFO& adapter);

// One stored key slot into a plain one, as decryptRegistryKeys does it, for code
// that takes a key straight from the registry image.
void decipherKeySlot(WLAN_DEV_INFO& adapter, const KEY_ENTRY& stored, KEY_ENTRY& plain);

} // namespace zel
