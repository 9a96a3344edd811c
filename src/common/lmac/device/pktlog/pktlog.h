#pragma once
// The packet log's writer table as the device layer reaches it. A caller skips a
// call while the table or its slot is empty.

#include <cstdint>

namespace zel {

struct ZelDevice;
struct OS_DEV_INFO;

struct PktlogWriterTable {
    uint32_t (*create)(ZelDevice* device);
    void (*destroy)(ZelDevice* device);
    void (*logTxControl)(ZelDevice* device, const void* request, uint16_t flags);
    void (*logTxStatus)(ZelDevice* device, const void* request, uint16_t flags);
    void (*logRx)(ZelDevice* device, const void* request, uint16_t flags);
};

// The rate control's writers, slot 0 a rate find and slot 1 a rate update; the
// published table, or null before the glue published it.
struct PktlogRateWriterTable {
    void (*logRateFind)(ZelDevice* device, const void* request, uint16_t flags);
    void (*logRateUpdate)(ZelDevice* device, const void* request, uint16_t flags);
};
const PktlogRateWriterTable* pktlogRateWriters();

// The request of a receive record: the receive descriptor and its status.
struct zel_buf;
struct HalRxStatus;
struct PktlogRxRequest {
    const zel_buf* buffer;
    const HalRxStatus* status;
};

// The published table, or null before the glue published it.
const PktlogWriterTable* pktlogWriters();
// True when the packet log is enabled for the device.
bool pktlogEnabled(const ZelDevice* device);

// At attach, on the initialising thread. Publishes the writer tables the device
// layer, the HAL and the rate control reach the packet log through.
void pktlogPublishWriters();
// Sizes and enables the log from the working configuration; 0, or non-zero when
// it could not (the adapter runs without a log).
int pktlogSetSizeAndEnable(OS_DEV_INFO* os, uint32_t sizeKb, uint32_t enable);

} // namespace zel
