#pragma once
// An older-family chip on the bench: the register file presents its identity and
// EEPROM, register commands are served by it, and the HAL is attached by device id
// as the device layer attaches it. Channels are the few a test tunes to.

#include <cstdint>
#include <vector>

#include "sim/adapter/eeprom_builder.h"
#include "sim/adapter/register_file.h"
#include "sim/kernel/bench_fixture.h"
#include "src/common/lmac/hal/hal.h"
#include "src/common/lmac/hal/qn2200/state.h"

namespace zel::test {

namespace olderchan {
inline constexpr HalChannelSummary g2412{.frequency = 2412, .channelFlags = 0xc0, .maxRegPower = 20};
inline constexpr HalChannelSummary g2437{.frequency = 2437, .channelFlags = 0xc0, .maxRegPower = 20};
inline constexpr HalChannelSummary b2484{.frequency = 2484, .channelFlags = 0xa0, .maxRegPower = 20};
inline constexpr HalChannelSummary a5180{.frequency = 5180, .channelFlags = 0x140, .maxRegPower = 20};
} // namespace olderchan

class OlderBoard : public zelsim::BenchTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Presents the chip and its EEPROM, then attaches by the family's device id.
    HalState* attach(uint32_t macVersion, uint32_t macRevision, uint8_t radio = 0x51,
                     const zelsim::LegacyEeprom& eeprom = {}, uint32_t deviceId = 0x13);
    // The channel list a reset finds its channels in, and layout-2 calibration of
    // the 2.4 GHz modes so that the back ends can build their power tables.
    void giveChannels();
    void giveCalibration();
    uint32_t reset(const HalChannelSummary& channel, uint32_t fastChange = 0);

    // Forgets the writes so far; the two below count from here.
    void mark() { mark_ = regs.writes().size(); }
    std::vector<uint32_t> writesTo(uint32_t address) const;
    size_t writeCount() const { return regs.writes().size() - mark_; }

    zelsim::Registers regs;
    HalState* hal = nullptr;
    qn2200HalState* s = nullptr;
    uint32_t status = 0;
    HalChannelSummary lastChannel{};

private:
    size_t mark_ = 0;
    void* wmiHandle_ = nullptr;
    struct {
        void* wmi;
    } softc_{};
};

} // namespace zel::test
