// The qn3300 antenna methods: the antenna mode and chain masks, the LNA
// configuration of the receive chains, the EEPROM's antenna configurations and the
// antenna-combining fields of fast diversity; and the two extension methods the
// device layer calls around a reset.

#include "common/lmac/hal/ant_comb.h"
#include "common/lmac/hal/qn3300/eeprom.h"
#include "common/lmac/hal/qn3300/gpio.h"
#include "common/lmac/hal/qn3300/registers.h"
#include "common/lmac/hal/qn3300/state.h"
#include "common/lmac/hal/reg_access.h"

namespace zel {

namespace {

constexpr uint32_t antennaCommon = qnreg::AntennaCommon;     // LNA nibbles
constexpr uint32_t antennaDiversity = qnreg::AntennaDiversity;
constexpr uint32_t fastDiversityBit = 0x1000000;
constexpr uint32_t phyControlA208 = qnreg::PhyControlA208;
constexpr uint32_t lnaMode2Bit = 1u << 13;   // set for LNA mode 2 only
constexpr uint32_t lnaModeSwitched = 2;

constexpr uint32_t nibble = 0xf;
constexpr uint32_t lnaA = 1;
constexpr uint32_t lnaB = 4;

// The chain-0 LNA nibbles at bits 24, 20, 16 and 12 for modes 0-2, and the
// chain-1 nibbles at bits 8 and 4 for modes 0, 1 and the rest.
constexpr unsigned chain0Shifts[] = {24, 20, 16, 12};
constexpr uint32_t chain0Modes[][4] = {{lnaB, lnaB, lnaA, lnaA}, {lnaA, lnaA, lnaB, lnaB}, {lnaA, lnaB, lnaB, lnaA}};
constexpr uint32_t chain0ModeCount = 3;
constexpr unsigned chain1Shifts[] = {8, 4};
constexpr uint32_t chain1Modes[][2] = {{lnaA, lnaA}, {lnaB, lnaB}, {lnaB, lnaA}};
constexpr uint32_t chain1Other = 2;

// Antenna-combining fields of 0x99ac.
constexpr unsigned mainShift = 27;
constexpr unsigned altShift = 25;
constexpr unsigned biasShift = 9;

// Antenna modes of the chips that switch chain masks.
constexpr uint32_t modeRestore = 0;
constexpr uint32_t modeSingle = 1;
constexpr uint32_t modeSecond = 2;
constexpr uint8_t maskFirst = 1;
constexpr uint8_t maskSecond = 2;
constexpr uint8_t twoChainsMask = 2;

uint32_t macVersion(const HalState* hal) { return hal->familyIdent.macVersion; }

void rmw(HalState* hal, uint32_t reg, uint32_t clear, uint32_t set)
{
    zel_reg_write(hal, reg, (zel_reg_read(hal, reg) & ~clear) | set);
}

template <size_t N>
bool nibblesAre(uint32_t v, const unsigned (&shifts)[N], const uint32_t (&want)[N])
{
    for (size_t i = 0; i < N; ++i)
        if (((v >> shifts[i]) & nibble) != want[i])
            return false;
    return true;
}

template <size_t N>
void setNibbles(HalState* hal, const unsigned (&shifts)[N], const uint32_t (&values)[N])
{
    uint32_t clear = 0;
    uint32_t set = 0;
    for (size_t i = 0; i < N; ++i) {
        clear |= nibble << shifts[i];
        set |= values[i] << shifts[i];
    }
    rmw(hal, antennaCommon, clear, set);
}

} // namespace

uint32_t qn3300SetAntennaMode(HalState* hal, uint32_t mode, HalChannelSummary*, uint8_t* txChainMask,
                              uint8_t* rxChainMask, uint8_t* changed)
{
    qn3300HalState* s = qn3300(hal);
    const uint32_t mac = macVersion(hal);
    if (mac != qnmac::V80 && mac != qnmac::V180) {
        s->antennaMode = mode;
        return 1;
    }
    if (s->chainMasksSaved == 0) {
        s->savedTxChainMask = *txChainMask;
        s->savedRxChainMask = *rxChainMask;
        s->chainMasksSaved = 1;
    }
    switch (mode) {
    case modeRestore:
        *txChainMask = s->savedTxChainMask;
        *rxChainMask = s->savedRxChainMask;
        break;
    case modeSingle:
        *txChainMask = maskFirst;
        *rxChainMask = maskFirst;
        break;
    case modeSecond:
        *rxChainMask = maskSecond;
        if (hal->caps.txChainMask > twoChainsMask)
            *txChainMask = maskSecond;
        break;
    default:
        return 1;
    }
    *changed = 1;
    return 1;
}

int32_t qn3300GetLnaConfig(HalState* hal, uint32_t which)
{
    const uint32_t v = zel_reg_read(hal, antennaCommon);
    if (which != 0) {
        if (nibblesAre(v, chain1Shifts, chain1Modes[0]))
            return 0;
        return nibblesAre(v, chain1Shifts, chain1Modes[1]) ? 1 : -1;
    }
    if (nibblesAre(v, chain0Shifts, chain0Modes[0]))
        return 0;
    return nibblesAre(v, chain0Shifts, chain0Modes[1]) ? 1 : -1;
}

void qn3300SetLnaConfig(HalState* hal, uint32_t which, uint32_t mode)
{
    if (which != 0) {
        setNibbles(hal, chain1Shifts, chain1Modes[mode < chain1Other ? mode : chain1Other]);
        return;
    }
    rmw(hal, antennaDiversity, fastDiversityBit, 0);
    rmw(hal, phyControlA208, lnaMode2Bit, mode == lnaModeSwitched ? lnaMode2Bit : 0);
    if (mode < chain0ModeCount)
        setNibbles(hal, chain0Shifts, chain0Modes[mode]);
}

uint32_t qn3300SelectAntennaConfig(HalState* hal, uint32_t index)
{
    HalChannel* channel = hal->channels.current;
    if (channel == nullptr)
        return HAL_EINVAL;
    const qn3300HalState* s = qn3300(hal);
    const uint32_t count = (channel->channelFlags & halchan::Band5GHz) != 0 ? s->antennaBytes[1] : s->antennaBytes[0];
    uint32_t value = 0;
    if (index >= count || qn3300EepromGetAntennaConfig(hal, channel, index, &value) != HAL_OK)
        return HAL_EINVAL;
    zel_reg_write(hal, antennaCommon, value);
    return HAL_OK;
}

void qn3300GetAntDivConfig(HalState* hal, HalAntComb* out)
{
    const uint32_t v = zel_reg_read(hal, antennaDiversity);
    out->mainConfig = static_cast<uint8_t>((v >> mainShift) & halLnaConfigMask);
    out->altConfig = static_cast<uint8_t>((v >> altShift) & halLnaConfigMask);
    out->fastDivBias = static_cast<uint8_t>((v >> biasShift) & halFastDivBiasMask);
}

void qn3300SetAntDivConfig(HalState* hal, const HalAntComb* config)
{
    const uint32_t clear = uint32_t{halLnaConfigMask} << mainShift | uint32_t{halLnaConfigMask} << altShift |
                           uint32_t{halFastDivBiasMask} << biasShift;
    const uint32_t set = static_cast<uint32_t>(config->mainConfig & halLnaConfigMask) << mainShift |
                         static_cast<uint32_t>(config->altConfig & halLnaConfigMask) << altShift |
                         static_cast<uint32_t>(config->fastDivBias & halFastDivBiasMask) << biasShift;
    rmw(hal, antennaDiversity, clear, set);
}

void qn3300RequestResetFixup(HalState* hal) { hal->resetFixup = 1; }

void qn3300SetBoardValueMode(HalState* hal, uint32_t mode)
{
    hal->boardValueMode = mode;
    if (macVersion(hal) == qnmac::V140 && hal->channels.current != nullptr)
        (void)qn3300EepromSetBoardValues(hal, hal->channels.current);
}

} // namespace zel
