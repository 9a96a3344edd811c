#pragma once
// A bare qn3300 state on the bench for the methods that need no reset: register
// commands served by the simulated adapter's register file, the capability word,
// key-cache size and overrides as the attach leaves them, and the EEPROM and
// baseband routines these methods call played by doubles.

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "sim/adapter/register_file.h"
#include "sim/kernel/bench_fixture.h"
#include "src/common/lmac/hal/hal.h"
#include "src/common/lmac/hal/qn3300/state.h"

namespace zel::test {

struct MacDoubles {
    zelsim::Registers* registers = nullptr;
    // Called after the register file served a read of `address`.
    std::function<void(uint32_t address)> afterRead;
    std::map<uint32_t, uint32_t> eepromParams;
    bool eepromWriteOk = true;
    std::vector<uint32_t> eepromWrites;      // parameter ids
    bool txPowerOk = true;
    std::vector<int16_t> txPowerLimits;      // the ceiling each table computation saw
};
extern MacDoubles macDoubles;

// Channel records a test can make current.
namespace macchan {
inline constexpr uint32_t ofdm5GHz = halchan::Ofdm | halchan::Band5GHz;
inline constexpr uint32_t ht20At5GHz = halchan::Ht20 | halchan::Band5GHz;
inline constexpr uint32_t ht40At5GHz = halchan::Ht40Above | halchan::Band5GHz;
inline constexpr uint32_t ofdm2GHz = halchan::Ofdm | halchan::Band2GHz;
inline constexpr uint32_t cck2GHz = halchan::Cck | halchan::Band2GHz;
inline constexpr uint32_t ht20At2GHz = halchan::Ht20 | halchan::Band2GHz;
} // namespace macchan

class MacBench : public zelsim::BenchTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A state of the chip with its register channel open.
    HalState* chip(uint32_t macVersion, uint16_t macRevision = 1);
    // Makes a channel current (the record lives in the state's list).
    HalChannel* tune(HalState* hal, uint16_t frequency, uint32_t flags);

    std::vector<uint32_t> writesTo(uint32_t address) const { return regs.writesTo(address); }
    // The key-cache entry as the register file holds it.
    std::vector<uint32_t> entry(unsigned n) { return regs.keyCacheEntry(n); }

    zelsim::Registers regs;
    void* wmiHandle = nullptr;
    std::vector<HalState*> owned;
};

} // namespace zel::test
