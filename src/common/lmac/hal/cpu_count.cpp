#include "common/lmac/hal/hal.h"
#include "platform/ndis.h"

namespace zel {

void zel_auto_by_cpu_count(HalParams* block)
{
    // Serialised register access only pays on a machine that can run two threads
    // at once.
    if (block->serializeRegMode == halParamAutomatic && NdisSystemProcessorCount() == 1)
        block->serializeRegMode = 0;
}

} // namespace zel
