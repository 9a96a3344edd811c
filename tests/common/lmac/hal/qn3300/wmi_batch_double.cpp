// Buffered register writes as WMI keeps them, for the rigs that run the family's
// code over the bench's register file: the batch goes out through the rig's own
// wmi_cmd whenever it fills or is flushed.

#include <cstdint>

#include "src/common/lmac/htc/wmi/wmi.h"
#include "src/common/lmac/htc/wmi/wmi_message.h"

namespace zel {

namespace {
RegWriteBatch batch{};
void sendBatch(WmiContext* context)
{
    RegWritePair held[regWriteBatchPairs];
    const uint32_t n = regBatchTake(batch, held);
    uint8_t response[4];
    if (n != 0)
        wmi_cmd(context, static_cast<uint16_t>(WmiCommand::RegWrite), reinterpret_cast<const uint8_t*>(held),
                static_cast<uint16_t>(n * sizeof(RegWritePair)), response, 4, 0);
}
} // namespace

void wmi_reg_write_buffered(WmiContext* context, uint32_t address, uint32_t value)
{
    if (regBatchAppend(batch, address, value))
        sendBatch(context);
}
void wmi_reg_write_flush(WmiContext* context) { sendBatch(context); }

} // namespace zel
