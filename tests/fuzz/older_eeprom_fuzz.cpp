// The older family's EEPROM: an older chip on the bench's register file presents
// the image, the HAL attaches by device id (version and size checks, checksum, the
// parse of the mode sections, piers, power-detector curves of the three layouts,
// target powers and edges), then resets to a channel, which builds the transmit
// power tables from what was parsed, and detaches.
//
// Input: byte 0 picks the chip (bits 0-1) and the channel (bits 2-3); the rest are
// the calibration image's words from its start (word 0xc0), little-endian, over a
// calibrated bench board whose identity words stay. The checksum word is made good
// here, so that the fuzzer spends its time behind the check.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/lmac/hal/hal.h"
#include "sim/adapter/eeprom_builder.h"
#include "tests/common/lmac/hal/qn2200/older_channels.h"
#include "tests/fuzz/register_run.h"

using namespace zel;

namespace {

struct Chip {
    uint32_t mac;
    uint32_t revision;
    uint8_t radio;
};
constexpr Chip chips[] = {{7, 2, 0x51}, {9, 0, 0x62}, {14, 0, 0xa2}, {5, 2, 0x51}};

constexpr HalChannelSummary channels[] = {
    {.frequency = 2412, .channelFlags = 0xc0, .maxRegPower = 20},
    {.frequency = 2484, .channelFlags = 0xa0, .maxRegPower = 20},
    {.frequency = 5180, .channelFlags = 0x140, .maxRegPower = 20},
    {.frequency = 5805, .channelFlags = 0x140, .maxRegPower = 30},
};

constexpr uint32_t olderDeviceId = 0x13;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    zel::fuzz::freshBench();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t pick = data[0];
    const Chip& chip = chips[pick & 3];

    using namespace zelsim::eepromLegacy;
    std::vector<uint16_t> words = zelsim::legacyEepromWords({.calibrated = true});
    const size_t given = std::min<size_t>((size - 1) / 2, imageWords);
    for (size_t i = 0; i < given; ++i)
        words[wordImage + i] = static_cast<uint16_t>(data[1 + 2 * i] | data[2 + 2 * i] << 8);
    // The default image size, so that the checksum below covers what the attach sums.
    words[wordSizeLow] = 0;
    words[wordSizeHigh] = 0;
    uint16_t sum = 0;
    for (unsigned i = wordImage; i < wordChecksum; ++i)
        sum ^= words[i];
    words[wordChecksum] = static_cast<uint16_t>(sum ^ 0xffff);

    zel::fuzz::RegisterRun run;
    run.registers().presentOlderChip(chip.mac, chip.revision, 0x43, chip.radio);
    run.registers().setEeprom(std::move(words));

    HalParams params{};
    const uint32_t bus[3] = {0, 0, 0};
    void* wmiHandle = nullptr;
    struct {
        void* wmi;
    } softc{&wmiHandle};
    uint32_t status = 0;
    HalState* hal =
        zel_hal_attach_os(olderDeviceId, nullptr, reinterpret_cast<ZelDevice*>(&softc), bus, &params, nullptr, &status);
    if (hal != nullptr) {
        zel::test::giveOlderChannels(*hal, channels);
        HalChannelSummary channel = channels[(pick >> 2) & 3];
        uint32_t resetStatus = 0;
        (void)halReset(hal, HalOpMode::Station, &channel, 0, 1, 1, 0, 0, &resetStatus);
        zel_hal_detach(hal);
    }
    return 0;
}
