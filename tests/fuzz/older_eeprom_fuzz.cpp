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
#include <cstdlib>
#include <span>
#include <vector>

#include "common/lmac/hal/hal.h"
#include "common/lmac/htc/wmi/wmi.h"
#include "common/lmac/htc/wmi/wmi_message.h"
#include "sim/adapter/eeprom_builder.h"
#include "sim/adapter/register_file.h"
#include "sim/kernel/bench.h"
#include "tests/common/lmac/hal/qn2200/older_channels.h"

using namespace zel;

namespace {

zelsim::Registers* registers = nullptr;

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

// Each run starts on a bench as fresh as a test's, clock at 0, with no records
// kept. The bench's own leak check judges what the HAL allocates.
void freshBench()
{
    zelsim::reset(1);
    zelsim::keepHistory(false);
}

} // namespace

namespace zel {

// The register commands, served by the bench's register file as the target serves them.
Status wmi_cmd(WmiContext*, uint16_t id, const uint8_t* payload, uint16_t length, uint8_t* response,
               uint32_t responseLength, uint32_t)
{
    const std::span<const uint8_t> body{payload, length};
    if (id == static_cast<uint16_t>(WmiCommand::RegRead))
        registers->serveRead(body, {response, responseLength});
    else if (id == static_cast<uint16_t>(WmiCommand::RegWrite))
        registers->serveWrite(body);
    return Status::Done;
}

} // namespace zel

// The bench's leak check above is the one that matters, so the sanitizer's own is
// off, and it records no allocation sites, which would cost more than the run.
extern "C" const char* __asan_default_options() { return "detect_leaks=0:malloc_context_size=0"; }

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    freshBench();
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

    // A fresh register file each run. A run frees what it allocated, the bench's
    // records included (the reset at its end), so the fuzzer finds no leak to chase.
    zelsim::Registers chipRegisters;
    registers = &chipRegisters;
    registers->presentOlderChip(chip.mac, chip.revision, 0x43, chip.radio);
    registers->setEeprom(std::move(words));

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
    zelsim::runUntilIdle();
    zelsim::checkLeaks();
    if (!zelsim::findings().empty())
        std::abort();
    registers = nullptr;
    freshBench();
    return 0;
}
