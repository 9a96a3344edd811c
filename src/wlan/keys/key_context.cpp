// The cipher contexts of key entries, which the ciphers create and free.

#include "security/cipher/ccmp.h"
#include "security/cipher/ckip.h"
#include "security/cipher/tkip.h"
#include "wlan/keys/key_table.h"

namespace zel {

bool keyHoldsCkipContext(const KEY_ENTRY& entry)
{
    return entry.cipherContext && (entry.cipher == CipherId::Wep || entry.cipher == CipherId::Ckip);
}

void keyCipherContextFree(KEY_ENTRY& entry)
{
    if (!entry.cipherContext)
        return;
    switch (entry.cipher) {
    // WEP itself keeps no context: one under a WEP entry is its CMIC state, even
    // after an install cleared the entry's CMIC flag.
    case CipherId::Wep:
    case CipherId::Ckip:
        ckipCtxFree(entry);
        break;
    case CipherId::AesCcmp:
        ccmpKeyFree(entry);
        break;
    case CipherId::Tkip:
    case CipherId::TkipSoftware:
        tkipKeyFree(entry);
        break;
    default:
        break;
    }
}

} // namespace zel
