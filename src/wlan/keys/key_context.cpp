// The cipher contexts of key entries, which the ciphers create and free.

#include "security/cipher/ccmp.h"
#include "security/cipher/ckip.h"
#include "security/cipher/tkip.h"
#include "wlan/keys/key_table.h"

namespace zel {

void keyCipherContextFree(KEY_ENTRY& entry)
{
    if (!entry.cipherContext)
        return;
    switch (entry.cipher) {
    case CipherId::Wep:
        if (entry.flags & KeyFlag::Cmic)
            ckipCtxFree(entry);
        break;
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
