#pragma once
// The station's software crypto glue.

#include "wlan/keys/key_entry.h"

namespace zel {

// Common thread, under the key lock. Resets the entry's cipher state by its
// cipher: the CKIP or CMIC key, the CCMP key schedule, the TKIP counters.
void keyCipherStateReset(KEY_ENTRY& key);

} // namespace zel
