#pragma once
// A qn3300 state ready for resets on the bench: register commands served by the
// simulated adapter's register file and counted, the arrays bound for the chosen
// chip, a small channel list, and the modules built after the reset played by
// doubles that log their calls. Shared by the reset tests and the HAL benchmark.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/adapter/register_file.h"
#include "src/common/lmac/hal/hal.h"
#include "src/common/lmac/hal/qn3300/state.h"

namespace zel::test {

// What crossed the WMI boundary.
struct WireStats {
    unsigned readCommands = 0;
    unsigned writeCommands = 0;        // plain and buffered
    unsigned bufferedCommands = 0;     // flushed batches
    unsigned bufferedPairs = 0;
    unsigned plainWrites = 0;
    unsigned largestBatch = 0;
    unsigned heldAcrossTime = 0;       // batches whose pairs waited while the clock moved
    // Runs of buffered writes (from one flush to the next) longer than one command.
    unsigned longRuns = 0;
    unsigned longRunCommands = 0;
    unsigned longRunPairs = 0;
};

// What the doubles do and saw.
struct RigDoubles {
    bool wakeOk = true;
    bool initCalOk = true;
    bool radioOk = true;
    bool boardValuesOk = true;
    uint32_t txPowerResult = 0;
    uint32_t busyQueue = 0xffffffff;   // a queue that reports pending frames
    uint8_t lastPowerLimit = 0;
    uint16_t lastAntennaReduction = 0;  // half dB
    uint16_t lastRegulatoryMax = 0;     // half dB
    std::vector<std::string> calls;     // names of the later modules' routines, in order
    std::map<uint32_t, uint32_t> eepromParams;  // what the EEPROM answers; 0 for the rest
};

// The channels the rig's list holds, sorted as the channel-list build sorts them.
namespace rigchan {
inline constexpr HalChannelSummary g2412Ht20{.frequency = 2412, .channelFlags = 0x10080};
inline constexpr HalChannelSummary g2437{.frequency = 2437, .channelFlags = 0xc0};
inline constexpr HalChannelSummary g2462{.frequency = 2462, .channelFlags = 0xc0};
inline constexpr HalChannelSummary g2484{.frequency = 2484, .channelFlags = 0xc0};
inline constexpr HalChannelSummary a5180Ht40{.frequency = 5180, .channelFlags = 0x20100};
inline constexpr HalChannelSummary a5200Ht40{.frequency = 5200, .channelFlags = 0x20100};
inline constexpr HalChannelSummary a5220Dr{.frequency = 5220, .channelFlags = 0x150};
} // namespace rigchan

class ResetRig {
public:
    // Call after the bench kernel is reset.
    explicit ResetRig(uint32_t macVersion, uint16_t macRevision = 1);
    ~ResetRig();
    ResetRig(const ResetRig&) = delete;
    ResetRig& operator=(const ResetRig&) = delete;

    // Slot 2 as the device layer calls it; the status is kept in lastStatus.
    uint32_t reset(HalChannelSummary channel, uint32_t fastChange = 0, HalOpMode opMode = HalOpMode::Station, uint8_t txMask = 7,
                   uint8_t rxMask = 7);
    // Forgets what was logged so far.
    void clearLogs();
    // Writes to `address` since the last clearLogs.
    std::vector<uint32_t> writesTo(uint32_t address) const;
    size_t writeCount() const;

    HalState* hal = nullptr;
    qn3300HalState* state = nullptr;
    zelsim::Registers regs;
    uint32_t lastStatus = 0;
    HalChannelSummary lastChannel{};

private:
    size_t writesBefore_ = 0;
};

extern WireStats wire;
extern RigDoubles rig;

// Logs a call of a later module's routine.
void call(const char* name);

} // namespace zel::test
