#pragma once
// A receive descriptor's memory as the device layer lays it out: the hardware words,
// then the status record.

#include <cstdint>

#include "src/common/lmac/hal/rx_desc.h"

namespace zel {
struct HalDesc;
}

namespace zel::test {

class RxDescImage {
public:
    HalDesc* desc() { return reinterpret_cast<HalDesc*>(bytes_); }
    uint32_t word(unsigned n) const { return words().word[n]; }
    void setWord(unsigned n, uint32_t value) { words().word[n] = value; }
    void fill(uint32_t value)
    {
        for (unsigned i = 0; i < halRxDescWordCount; ++i)
            setWord(i, value);
    }
    HalRxStatus& status() { return *reinterpret_cast<HalRxStatus*>(bytes_ + halRxStatusOffset); }

private:
    HalRxDescWords& words() { return *reinterpret_cast<HalRxDescWords*>(bytes_); }
    const HalRxDescWords& words() const { return *reinterpret_cast<const HalRxDescWords*>(bytes_); }
    alignas(8) uint8_t bytes_[halRxStatusOffset + sizeof(HalRxStatus)] = {};
};

} // namespace zel::test
