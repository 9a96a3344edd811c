#pragma once
// The transmit queues and what the BSS sets for transmission: slot time,
// protection and power limit.

#include <cstdint>

namespace zel {

struct DevGlueHandle;
struct NBUF_DESC;

void devUpdateSlot(DevGlueHandle* glue, uint32_t shortSlot);
uint32_t devTxTunableSet(DevGlueHandle* glue, uint8_t protectionMode, uint32_t protectionType);
uint32_t devTxPowerLimitSet(DevGlueHandle* glue, int16_t limit, uint32_t argument);

// Transmit queues.
int32_t devHwqNumber(DevGlueHandle* glue, uint32_t type, uint32_t subtype);
uint32_t devHwqDepth(DevGlueHandle* glue, uint32_t queue);
// {AIFSN, ECWmin, ECWmax, TXOP in microseconds}.
struct DevTxqParams {
    uint32_t aifs;
    uint32_t cwMinExp;
    uint32_t cwMaxExp;
    uint32_t burstTime;
};
int devTxqParamsSet(DevGlueHandle* glue, uint32_t queue, const DevTxqParams& params);
// Empties the device's transmit queues.
void devTxFlush(DevGlueHandle* glue);

// The data of a buffer. Any IRQL.
uint8_t* wbufDataGet(NBUF_DESC* buffer);

} // namespace zel
