// Power modes and wake-on-wireless of the older family.

#include <cstdint>
#include <iterator>

#include "common/lmac/hal/qn2200/mac.h"
#include "common/lmac/hal/qn2200/state.h"
#include "common/lmac/hal/reg_access.h"

namespace zel {

namespace {

constexpr uint32_t SleepControl = 0x4004;
constexpr uint32_t sleepBits = 0x30000;
constexpr uint32_t sleepFull = 0x10000;
constexpr uint32_t sleepNetwork = 0x20000;
constexpr unsigned sleepShift = 16;
constexpr uint32_t BusConfig = 0x4010;
constexpr uint32_t busAsleep = 0x10000;
constexpr uint32_t StaId1 = 0x8004;
constexpr uint32_t staIdPowerSave = 0x40000;
constexpr unsigned wakeChecks = 40;
constexpr uint32_t wakeFirstUs = 10;
constexpr uint32_t wakeRetryUs = 50;

enum PowerMode : uint32_t { Awake = 0, FullSleep = 1, NetworkSleep = 2 };

// Wake-on-wireless.
constexpr uint32_t WowPatternEnable = 0x8154;
constexpr uint32_t WowPatternData = 0x7104;
constexpr uint32_t WowPatternMask = 0x7c00;
constexpr uint32_t patternStride = 0x100;
constexpr uint32_t maskStride = 0x20;
constexpr uint32_t patternCount = 6;
constexpr unsigned patternWords = 64;
constexpr unsigned maskWords = 8;
constexpr uint32_t WowReason = 0x8174;
constexpr uint32_t WowControl = 0x4068;
constexpr uint32_t GpioConfig = 0x4014;
constexpr uint32_t GpioOut = 0x4018;
constexpr uint32_t KeepAlive = 0x7000;

uint32_t le32(const uint8_t* b)
{
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

void update(HalState* hal, uint32_t reg, uint32_t clear, uint32_t set)
{
    zel_reg_write(hal, reg, (zel_reg_read(hal, reg) & ~clear) | set);
}

void writeKeepAlive(HalState* hal)
{
    const qn2200HalState* s = qn2200(hal);
    const uint8_t* b = s->bssid;
    const uint8_t* m = s->macAddress;
    // Control words 2-5 of a legacy transmit descriptor: 28 bytes at power 63 with
    // antenna 1, duration 0x7fff, seven tries of series 0, rate code 0x0d.
    const uint32_t words[] = {0x23f001c, 0, 0x7ffff, 13,
                              // A null data frame to the distribution system, duration 60.
                              0x003c0148, le32(b), uint32_t{b[4]} | uint32_t{b[5]} << 8 | uint32_t{m[0]} << 16 |
                                                       uint32_t{m[1]} << 24,
                              le32(m + 2), le32(b), uint32_t{b[4]} | uint32_t{b[5]} << 8};
    for (unsigned i = 0; i < std::size(words); ++i)
        zel_reg_write(hal, KeepAlive + 4 * i, words[i]);
}

} // namespace

uint32_t qn2200SetPowerMode(HalState* hal, uint32_t mode, uint32_t setChip)
{
    qn2200HalState* s = qn2200(hal);
    uint32_t result = 1;
    switch (mode) {
    case Awake:
        if (setChip != 0) {
            update(hal, SleepControl, sleepBits, 0);
            halDelay(hal, wakeFirstUs);
            unsigned check = 0;
            for (; check < wakeChecks; ++check) {
                if ((zel_reg_read(hal, BusConfig) & busAsleep) == 0)
                    break;
                halDelay(hal, wakeRetryUs);
                update(hal, SleepControl, sleepBits, 0);
            }
            if (check == wakeChecks) {
                result = 0;
                break;
            }
        }
        update(hal, StaId1, staIdPowerSave, 0);
        break;
    case FullSleep:
        update(hal, StaId1, 0, staIdPowerSave);
        if (setChip != 0)
            update(hal, SleepControl, sleepNetwork, sleepFull);
        s->fullSleepMark = 1;
        break;
    case NetworkSleep:
        update(hal, StaId1, 0, staIdPowerSave);
        if (setChip != 0)
            update(hal, SleepControl, sleepFull, sleepNetwork);
        break;
    default: return 0;
    }
    s->powerMode = mode;
    return result;
}

uint32_t qn2200GetPowerMode(HalState* hal) { return (zel_reg_read(hal, SleepControl) >> sleepShift) & 3; }

void qn2200WowApplyPattern(HalState* hal, const uint8_t* data, const uint8_t* mask, uint32_t index, uint8_t)
{
    if (index >= patternCount)
        return;
    zel_reg_write(hal, WowPatternEnable, (zel_reg_read(hal, WowPatternEnable) | 1u << index) & 0xff);
    for (unsigned k = 0; k < patternWords; ++k)
        zel_reg_write(hal, WowPatternData + patternStride * index + 4 * k, le32(data + 4 * k));
    for (unsigned k = 0; k < maskWords; ++k)
        zel_reg_write(hal, WowPatternMask + maskStride * index + 4 * k, le32(mask + 4 * k));
}

uint32_t qn2200WowEnable(HalState* hal, uint32_t flags)
{
    zel_reg_write(hal, 0x8164, 0);
    zel_reg_write(hal, 0x8188, 0);
    zel_reg_write(hal, 0x818c, 0);
    zel_reg_write(hal, 0x8160, 0xff);
    writeKeepAlive(hal);
    if ((flags & 0x2) != 0)
        zel_reg_write(hal, 0x8150, 1);
    zel_reg_write(hal, GpioOut, 0);
    zel_reg_write(hal, GpioConfig, 15);
    zel_reg_write(hal, GpioOut, 1);
    update(hal, WowControl, 0, 0x440);
    update(hal, WowControl, 0x40, 0);
    update(hal, WowControl, 0, 0x490);
    return 1;
}

uint32_t qn2200WowWakeUp(HalState* hal)
{
    zel_reg_write(hal, GpioOut, 0);
    zel_reg_write(hal, GpioConfig, 15);
    zel_reg_write(hal, GpioOut, 2);
    const uint32_t reason = zel_reg_read(hal, WowReason);
    const uint32_t v = zel_reg_read(hal, WowControl) | 0x40;
    zel_reg_write(hal, WowControl, v);
    zel_reg_write(hal, WowControl, v & ~0x40u);
    return reason;
}

} // namespace zel
