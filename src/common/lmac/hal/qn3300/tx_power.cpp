// The transmit power ceiling and the signal-dependent power sets of the qn3300
// family. The sets live in the saved power block that the board values of EEPROM
// formats 0 and 1 fill in station mode:
//
//   words  0- 8  near set (nine rate power words, in register order)
//   words  9-17  middle set
//   words 18-26  far set (the rate power registers as the board values left them)
//   word  27     0x7838, shared by the three sets
//   words 28-30  0x7828: far (as read), near, middle
//   words 31-33  0x782c: far (as read), near, middle
//
// The far set is the unchanged reading of the registers, rate words and analog
// words alike; the two derived analog words follow in set order.

#include "common/lmac/hal/qn3300/tx_power.h"

#include <algorithm>

#include "common/lmac/hal/qn3300/baseband.h"
#include "common/lmac/hal/qn3300/registers.h"
#include "common/lmac/hal/qn3300/state.h"
#include "common/lmac/hal/reg_access.h"

namespace zel {

namespace {

constexpr int16_t powerCeiling = 63;

// Beacon signal thresholds of the near and middle sets.
constexpr int32_t nearAbove = 56;
constexpr int32_t middleAbove = 36;

// The option flags of the parameter copy, in order.
constexpr unsigned enableFeature = 0;
constexpr unsigned enableNear = 1;
constexpr unsigned enableMiddle = 2;
constexpr unsigned enableFar = 3;

// Places in the saved power block.
constexpr unsigned blockShared7838 = 27;
constexpr unsigned block7828 = 28;
constexpr unsigned block782c = 31;
constexpr uint32_t nearAnalogBit = 0x2;       // 0x7838: the near set's extra reduction

constexpr uint32_t setRegisters[qn3300PowerSetWords] = {
    qnreg::RatePower0, qnreg::RatePower1, qnreg::RatePower2,     qnreg::RatePower3,     qnreg::RatePower4,
    qnreg::RatePower5, qnreg::RatePowerHt40a, qnreg::RatePowerHt40b, qnreg::RatePowerDup,
};

// A rate power word holds four 6-bit powers, one a byte.
constexpr uint32_t powerFieldMask = 0x3f;
constexpr unsigned powerFields = 4;

uint32_t macVersion(const HalState* hal) { return hal->familyIdent.macVersion; }

unsigned setFirstWord(uint8_t set) { return (set - qn3300PowerSetNear) * qn3300PowerSetWords; }

// Slot 9 may have lowered the ceiling since the block was saved.
uint32_t clampWord(uint32_t word, uint32_t ceiling)
{
    for (unsigned field = 0; field < powerFields; ++field) {
        const unsigned shift = 8 * field;
        const uint32_t power = (word >> shift) & powerFieldMask;
        if (power > ceiling)
            word = (word & ~(powerFieldMask << shift)) | ceiling << shift;
    }
    return word;
}

// The position of an analog word of a set among its three.
unsigned analogPlace(uint8_t set)
{
    switch (set) {
    case qn3300PowerSetNear:
        return 1;
    case qn3300PowerSetMiddle:
        return 2;
    default:
        return 0;
    }
}

uint8_t chooseSet(const HalState* hal, int32_t signal)
{
    const bool* enabled = hal->params.lowPowerTxFlags;
    if (enabled[enableNear] && signal > nearAbove)
        return qn3300PowerSetNear;
    if (enabled[enableMiddle] && signal > middleAbove)
        return qn3300PowerSetMiddle;
    if (enabled[enableFar])
        return qn3300PowerSetFar;
    return qn3300PowerSetNone;
}

} // namespace

bool qn3300PowerSetsEnabled(const HalState* hal)
{
    return hal->operatingMode == HalOpMode::Station && hal->params.lowPowerTxFlags[enableFeature];
}

void qn3300PowerSetAnalog(const HalState* hal, uint8_t set, uint32_t* analog7828, uint32_t* analog782c)
{
    const uint32_t* block = qn3300(hal)->savedPowerBlock;
    *analog7828 = block[block7828 + analogPlace(set)];
    *analog782c = block[block782c + analogPlace(set)];
}

uint32_t qn3300SetTxPowerLimit(HalState* hal, uint32_t limit, uint32_t)
{
    hal->caps.txPowerLimit = limit >= static_cast<uint32_t>(powerCeiling) ? powerCeiling : static_cast<int16_t>(limit);
    HalChannel* current = hal->channels.current;
    if (current == nullptr)
        return 1;
    return qn3300ApplyTxPowerTables(hal, current) ? 1 : 0;
}

void qn3300SetTxPowerRegs(HalState* hal, int32_t beaconSignal)
{
    if (!qn3300PowerSetsEnabled(hal))
        return;
    qn3300HalState* s = qn3300(hal);
    const uint8_t set = chooseSet(hal, beaconSignal);
    if (set == qn3300PowerSetNone || set == s->txPowerSet)
        return;
    s->txPowerSet = set;
    const uint32_t mac = macVersion(hal);
    if (mac != qnmac::V140 && mac != qnmac::V80)
        return;
    const auto ceiling = static_cast<uint32_t>(std::clamp<int16_t>(hal->caps.txPowerLimit, 0, powerCeiling));
    const uint32_t* words = &s->savedPowerBlock[setFirstWord(set)];
    for (unsigned i = 0; i < qn3300PowerSetWords; ++i)
        zel_reg_write(hal, setRegisters[i], clampWord(words[i], ceiling));
    if (mac != qnmac::V140)
        return;
    uint32_t a7828 = 0;
    uint32_t a782c = 0;
    qn3300PowerSetAnalog(hal, set, &a7828, &a782c);
    const uint32_t shared = s->savedPowerBlock[blockShared7838];
    zel_reg_write(hal, qnreg::Analog7838, set == qn3300PowerSetNear ? shared | nearAnalogBit : shared);
    zel_reg_write(hal, qnreg::Analog7828, a7828);
    zel_reg_write(hal, qnreg::Analog782c, a782c);
}

} // namespace zel
