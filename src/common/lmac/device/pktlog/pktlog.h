#pragma once
// The packet log's writer table as the device layer reaches it. A caller skips a
// call while the table or its slot is empty.

#include <cstdint>

namespace zel {

struct ZelDevice;

struct PktlogWriterTable {
    uint32_t (*create)(ZelDevice* device);
    void (*destroy)(ZelDevice* device);
};

// The published table, or null before the glue published it.
const PktlogWriterTable* pktlogWriters();
// True when the packet log is enabled for the device.
bool pktlogEnabled(const ZelDevice* device);

} // namespace zel
