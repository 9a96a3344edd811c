// The qn3300 EEPROM readers of the three formats: the image as the chip's EEPROM
// holds it, read through the register window, checked, and then everything the
// HAL takes from it: the parameters, the antenna words, the spur list, the board
// values and the transmit power tables of a few channels.
//
// Input: byte 0 picks the format (bits 0-1), the attach's image placement (bit 2)
// and the channel (bits 3-5); the rest is the image. Its checksum word is made good
// here, so that the fuzzer spends its time behind the check.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/lmac/hal/hal.h"
#include "common/lmac/hal/qn3300/eeprom.h"
#include "common/lmac/hal/qn3300/state.h"
#include "tests/fuzz/register_run.h"

using namespace zel;

namespace {

constexpr uint32_t macOfFormat[] = {qnmac::V80, qnmac::VC0, qnmac::V180, qnmac::V40};
constexpr size_t eepromWords = 0x800;

const HalChannel channels[] = {
    {.frequency = 2412, .channelFlags = halchan::Band2GHz | halchan::Ofdm},
    {.frequency = 2484, .channelFlags = halchan::Band2GHz | halchan::Cck},
    {.frequency = 2437, .channelFlags = halchan::Band2GHz | halchan::Ofdm | halchan::Ht40Above},
    {.frequency = 2462, .channelFlags = halchan::Band2GHz | halchan::Ofdm | halchan::Ht20},
    {.frequency = 5180, .channelFlags = halchan::Band5GHz | halchan::Ofdm},
    {.frequency = 5200, .channelFlags = halchan::Band5GHz | halchan::Ofdm | halchan::Ht40Below},
    {.frequency = 5745, .channelFlags = halchan::Band5GHz | halchan::Ofdm | halchan::Ht20},
    {.frequency = 4920, .channelFlags = halchan::Band5GHz | halchan::Ofdm},
};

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
    auto* state = static_cast<qn3300HalState*>(std::calloc(1, sizeof(qn3300HalState)));
    HalState* hal = &state->head;
    hal->familyIdent.macVersion = macOfFormat[pick & 3];
    hal->familyIdent.macRevision = 1;
    hal->priv.eepromRead = qn3300EepromRead;
    hal->priv.eepromWrite = qn3300EepromWrite;
    if ((pick & 4) != 0)
        state->attachFlags |= qn3300AttachImageAt64;

    // The image at the word the attach will read it from, its checksum made good.
    state->eepromFormat = (pick & 3) == 1 ? HalEepromFormat1 : ((pick & 3) == 2 ? HalEepromFormat2 : HalEepromFormat0);
    const uint32_t start = qn3300EepromImageStart(hal);
    const Qn3300EepromLayout& layout = qn3300EepromLayoutOf(static_cast<HalEepromFormat>(state->eepromFormat));
    std::vector<uint8_t> image(2 * layout.words, 0xff);
    std::memcpy(image.data(), data + 1, std::min(image.size(), size - 1));
    qn3300EepromChecksumUpdate(image, layout.checksumSpan);
    std::vector<uint16_t> words(eepromWords, 0xffff);
    words[0] = qn3300EepromMagic;
    for (size_t i = 0; i < layout.words && start + i < words.size(); ++i)
        words[start + i] = static_cast<uint16_t>(image[2 * i] | image[2 * i + 1] << 8);
    zel::fuzz::RegisterRun run;
    run.registers().setEeprom(std::move(words));

    if (qn3300EepromAttach(hal) == HAL_OK) {
        for (uint32_t id = 0; id <= 30; ++id)
            (void)qn3300EepromGetParam(hal, id);
        for (uint32_t i = 0; i < halSpurEntriesPerBand; ++i) {
            (void)qn3300GetSpurChannel(hal, i, 0);
            (void)qn3300GetSpurChannel(hal, i, 1);
        }
        qn3300CopyCustomerString(hal);
        HalChannel channel = channels[(pick >> 3) & 7];
        for (uint32_t sub = 0; sub < 3; ++sub) {
            uint32_t word = 0;
            (void)qn3300EepromGetAntennaConfig(hal, &channel, sub, &word);
        }
        (void)qn3300EepromAntennaInfo(hal, pick >> 6);
        (void)qn3300EepromSetBoardValues(hal, &channel);
        state->resetTxChainMask = static_cast<uint8_t>(1 + (pick >> 6));
        (void)qn3300EepromSetTxPower(hal, state->eepromImage, &channel, 0x10, 0, 60, 63);
        (void)qn3300EepromSetTxPower(hal, state->eepromImage, &channel, 0, 6, 20, 30);
    }
    std::free(state);
    return 0;
}
