#pragma once
// The station's software crypto glue.

#include "wlan/keys/key_entry.h"

namespace zel {

// Common thread, under the key lock. Resets the entry's cipher state by its
// cipher: the CKIP or CMIC key, the CCMP key schedule, the TKIP counters.
void keyCipherStateReset(KEY_ENTRY& key);

// Any thread. The bytes a key's cipher adds behind the body (its MIC or ICV):
// 8 for the AES ciphers, 4 for the others, 0 without a key.
constexpr uint32_t cryptoTrailerLen(const KEY_ENTRY* key)
{
    if (key == nullptr)
        return 0;
    return key->cipher == CipherId::AesOcb || key->cipher == CipherId::AesCcmp ? 8 : 4;
}

struct WLAN_DEV_INFO;
// Common thread. Software or hardware encryption and MIC for the station node,
// from the negotiated suites and what the device can do.
void cryptoSelectSoftware(WLAN_DEV_INFO& adapter);

} // namespace zel
