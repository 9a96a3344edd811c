#pragma once
// A qn3300 HAL on the bench: its register commands served by the simulated
// adapter's register file, and the modules built after it played by small doubles
// whose calls the tests can read.

#include <cstdint>
#include <vector>

#include "sim/adapter/eeprom_builder.h"
#include "sim/adapter/register_file.h"
#include "sim/kernel/bench_fixture.h"
#include "src/common/lmac/hal/hal.h"
#include "src/common/lmac/hal/qn3300/state.h"

namespace zel::test {

// What the doubles of the later modules do and saw.
struct Doubles {
    zelsim::Registers* registers = nullptr;
    bool resetOk = true;
    bool radioOk = true;
    uint32_t radioStatus = 0;
    uint32_t gpio0 = 0;
    std::vector<uint32_t> powerModes;
    unsigned aniAttaches = 0;
    unsigned aniDetaches = 0;
    unsigned alternateGpio = 0;
    unsigned radioDetaches = 0;
    std::vector<uint32_t> capabilitySets;
};
extern Doubles doubles;

// Revision register values.
constexpr uint32_t newEncoding(uint32_t macVersion, uint32_t revision, bool pcie)
{
    return macVersion << 12 | revision << 8 | (pcie ? 0 : 0x2000) | 0xff;
}
// The radio readback register that yields `revision`.
uint32_t radioReadback(uint8_t revision);

class ChipBench : public zelsim::BenchTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Presets the chip: its revision, radio and EEPROM.
    void chip(uint32_t revisionRegister, uint8_t radio = 0xd1,
              const std::vector<uint16_t>& eeprom = zelsim::EepromBuilder{}.words());
    HalState* attach(uint32_t* status, uint32_t deviceId = 0x23, const HalParams* params = nullptr);
    // A state as the allocator leaves it, talking to the register file.
    HalState* allocated(uint32_t macVersion = qnmac::VC0, uint16_t macRevision = 1);

    zelsim::Registers regs;
    void* wmiHandle = nullptr;   // the first word of the device context
    HalParams params{};
    std::vector<HalState*> owned;
};

} // namespace zel::test
