// The key-cache size, which both families' tables share: the capability fill
// leaves the number of entries in the key-cache-size capability.

#include "common/lmac/hal/qn2200/key_cache.h"

namespace zel {

uint32_t qn2200GetKeyCacheSize(HalState* hal) { return static_cast<uint16_t>(hal->caps.value6); }

} // namespace zel
