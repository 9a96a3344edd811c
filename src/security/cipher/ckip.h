#pragma once
// CKIP and CMIC on key entries. Common thread, under the key lock.

#include "wlan/keys/key_entry.h"

namespace zel {

// Installs the entry's key bytes (unmasked by the caller) and derives the MMH key;
// 0, or the allocation result.
int ckipSetKey(KEY_ENTRY& key);
// Frees the entry's CKIP context, if it has one.
void ckipCtxFree(KEY_ENTRY& key);

} // namespace zel
