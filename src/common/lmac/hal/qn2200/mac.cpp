// MAC methods of the older family: addresses and association, the regulatory write,
// LEDs, TSF and MIB counters, slot time and time-outs, coverage class and quiet
// time, the antenna switch tables, capabilities, the channel-time mark and the
// hooks around the reset. The operating mode, diagnostic requests, quiet time and
// the baseband switch are shared with the qn3300 table.

#include "common/lmac/hal/qn2200/mac.h"

#include <iterator>
#include <algorithm>

#include "common/lmac/hal/helpers.h"
#include "common/lmac/hal/mib_stats.h"
#include "common/lmac/hal/qn2200/reset.h"
#include "common/lmac/hal/qn2200/state.h"
#include "common/lmac/hal/reg_access.h"

namespace zel {

namespace {

// The quiet time: the first two values go into one word, the last two into another.
constexpr uint32_t QuietFirstPair = 0x8100;
constexpr uint32_t QuietSecondPair = 0x80fc;
constexpr unsigned pairHighShift = 16;

// Writing 0 deactivates the baseband.
constexpr uint32_t PhyActive = 0x981c;
constexpr uint32_t phyInactive = 0;

constexpr uint32_t MacRevision = 0x4020;
constexpr uint32_t BusConfig = 0x4010;
constexpr uint32_t StaId1 = 0x8004;
constexpr uint32_t Bssid0 = 0x8008;
constexpr uint32_t Bssid1 = 0x800c;
constexpr uint32_t BssidMask0 = 0x80e0;
constexpr uint32_t BssidMask1 = 0x80e4;
constexpr uint32_t BeaconControl = 0x8020;
constexpr uint32_t TsfLow = 0x804c;
constexpr uint32_t Timeouts = 0x8014;
constexpr uint32_t SlotTime = 0x1070;
constexpr uint32_t EifsTime = 0x10b0;
constexpr uint32_t IndexedSelect = 0x0400;
constexpr uint32_t IndexedValue = 0x0404;
constexpr uint32_t AntennaSwitchA = 0x9960;
constexpr uint32_t AntennaSwitchB = 0x9964;
constexpr uint32_t CcaReading = 0x9864;
constexpr uint32_t PhyObservation = 0x9c1c;
constexpr uint32_t RxControl = 0x8048;
constexpr uint32_t Agc2 = 0xa208;
constexpr uint32_t agcCckBit = 0x2000;
constexpr uint32_t mibRegs[qn2200MibCounters] = {0x8090, 0x808c, 0x8094, 0x8088, 0x8098};

constexpr uint32_t ledField = 0x60;
constexpr unsigned ledShift = 5;
constexpr uint8_t ledTable[] = {0, 1, 1, 1, 1, 2, 2};
constexpr uint32_t led1Bits = 0xa0000;
constexpr uint32_t led2Bits = 0xc0000;
constexpr uint32_t ledOff = 0x80000;

constexpr uint32_t timeoutField = 0x3fff;
constexpr uint32_t slotTimeMin = 6;
constexpr uint8_t protectRegulatory = 0x80;
constexpr uint16_t wordRegDomain = 0xbf;

constexpr uint32_t staIdNoKeySearch = 1u << 27;
constexpr uint32_t staIdCap19 = 1u << 31;
constexpr uint32_t miscCap20 = 0x8;
constexpr uint32_t miscCap2 = 0x4;

qn2200HalState* family(HalState* hal) { return qn2200(hal); }

void setBit(HalState* hal, uint32_t reg, uint32_t bit, bool on)
{
    const uint32_t v = zel_reg_read(hal, reg);
    zel_reg_write(hal, reg, on ? v | bit : v & ~bit);
}

// A station-id bit kept in the defaults the reset writes back and the key cache
// reads, and set in the register at once.
void setStaIdDefault(HalState* hal, uint32_t bit, bool on)
{
    qn2200HalState* s = family(hal);
    s->staIdDefaults = on ? s->staIdDefaults | bit : s->staIdDefaults & ~bit;
    setBit(hal, StaId1, bit, on);
}

bool fiveGHzOfdm(uint32_t flags)
{
    return (flags & (halchan::Band5GHz | halchan::Ofdm)) == (halchan::Band5GHz | halchan::Ofdm) ||
           ((flags & halchan::Band5GHz) != 0 && (flags & halchan::HtAny) != 0);
}

// Frequency rows {upper frequency, value}: the first row covers everything above it;
// otherwise the first later row whose frequency is below wins.
struct NfRow {
    uint16_t upper;
    int16_t value;
};
constexpr NfRow nfRows[] = {{5790, 11}, {5730, 10}, {5690, 9}, {5660, 8}, {5610, 7}, {5530, 5},
                            {5450, 4},  {5379, 2},  {5209, 0}, {3000, 1}, {0, 0}};

} // namespace


void qn2200ApplyOperatingMode(HalState* hal) { qn2200SetOperatingModeBits(hal, hal->operatingMode); }

uint32_t qn2200GetDiagState(HalState* hal, uint32_t request, const void* input, uint32_t inputSize, void** output,
                            uint32_t* outputSize)
{
    return halDiagRequest(hal, request, input, inputSize, output, outputSize) ? 1 : 0;
}

uint32_t qn2200SetQuiet(HalState* hal, uint16_t a, uint16_t b, uint16_t c, uint16_t d)
{
    zel_reg_write(hal, QuietFirstPair, uint32_t{b} << pairHighShift | a);
    zel_reg_write(hal, QuietSecondPair, uint32_t{d} << pairHighShift | c);
    return 0;
}

void qn2200ClearPhyControl(HalState* hal) { zel_reg_write(hal, PhyActive, phyInactive); }

void qn2200SetStateFlag(HalState* hal) { family(hal)->stateFlag = 1; }
void qn2200ClearStateFlag(HalState* hal) { family(hal)->stateFlag = 0; }

void qn2200GetMacAddress(HalState* hal, uint8_t* out) { std::copy_n(family(hal)->macAddress, 6, out); }

uint32_t qn2200SetMacAddress(HalState* hal, const uint8_t* address)
{
    std::copy_n(address, 6, family(hal)->macAddress);
    return 1;
}

void qn2200GetBssIdMask(HalState* hal, uint8_t* out) { std::copy_n(family(hal)->bssidMask, 6, out); }

uint32_t qn2200SetBssIdMask(HalState* hal, const uint8_t* mask)
{
    uint8_t* m = family(hal)->bssidMask;
    std::copy_n(mask, 6, m);
    zel_reg_write(hal, BssidMask0, uint32_t{m[0]} | uint32_t{m[1]} << 8 | uint32_t{m[2]} << 16 | uint32_t{m[3]} << 24);
    zel_reg_write(hal, BssidMask1, uint32_t{m[4]} | uint32_t{m[5]} << 8);
    return 1;
}

uint32_t qn2200SetRegulatoryDomain(HalState* hal, uint16_t code, uint32_t* status)
{
    if (code == hal->caps.regDomain)
        return 1;
    uint32_t result = HAL_OK;
    if ((family(hal)->eepromProtect & protectRegulatory) != 0)
        result = HAL_EEWRITE;
    else if (!hal->priv.eepromWrite(hal, wordRegDomain, code))
        result = HAL_EIO;
    if (result != HAL_OK) {
        if (status != nullptr)
            *status = result;
        return 0;
    }
    hal->caps.regDomain = code;
    hal->reg.eepromCode = code;
    return 1;
}

void qn2200SetLedState(HalState* hal, uint32_t state)
{
    if (state >= std::size(ledTable))
        return;
    const uint32_t v = zel_reg_read(hal, BusConfig) & ~ledField;
    zel_reg_write(hal, BusConfig, v | (uint32_t{ledTable[state]} & 3) << ledShift);
}

void qn2200SetSwLed1(HalState* hal, uint8_t on)
{
    zel_reg_write(hal, BusConfig, (zel_reg_read(hal, BusConfig) & ~led1Bits) | (on != 0 ? led1Bits : ledOff));
}

void qn2200SetSwLed2(HalState* hal, uint8_t on)
{
    zel_reg_write(hal, BusConfig, (zel_reg_read(hal, BusConfig) & ~led2Bits) | (on != 0 ? led2Bits : ledOff));
}

void qn2200WriteAssocId(HalState* hal, const uint8_t* bssid, uint16_t assocId)
{
    qn2200HalState* s = family(hal);
    std::copy_n(bssid, 6, s->bssid);
    s->assocId = assocId;
    zel_reg_write(hal, Bssid0, uint32_t{bssid[0]} | uint32_t{bssid[1]} << 8 | uint32_t{bssid[2]} << 16 |
                                   uint32_t{bssid[3]} << 24);
    zel_reg_write(hal, Bssid1, uint32_t{bssid[4]} | uint32_t{bssid[5]} << 8 | (uint32_t{assocId} & 0x3fff) << 16);
}

uint32_t qn2200GetTsf32(HalState* hal) { return zel_reg_read(hal, TsfLow); }

void qn2200ResetTsf(HalState* hal)
{
    const uint32_t v = zel_reg_read(hal, BeaconControl) | 0x1000000;
    zel_reg_write(hal, BeaconControl, v);
    zel_reg_write(hal, BeaconControl, v);
}

uint32_t qn2200DetectCardPresent(HalState* hal)
{
    const uint32_t v = zel_reg_read(hal, MacRevision) & 0xff;
    return (v >> 4) == qn2200Mac(hal) && (v & 0xf) == qn2200MacRev(hal) ? 1 : 0;
}

void qn2200UpdateMibCounters(HalState* hal, HalMibStats*)
{
    for (unsigned i = 0; i < qn2200MibCounters; ++i)
        family(hal)->mibCounters[i] += zel_reg_read(hal, mibRegs[i]);
}

void qn2200GetMibCounters(HalState* hal, HalMibStats* out)
{
    // The accumulators are kept in register order 0x8090, 0x808c, 0x8094, 0x8088,
    // 0x8098; the caller's record has 0x8088 before 0x8094.
    const uint32_t* m = family(hal)->mibCounters;
    const uint32_t ordered[halMibCounterCount] = {m[0], m[1], m[3], m[2], m[4]};
    std::copy(std::begin(ordered), std::end(ordered), out->counters);
}

uint32_t qn2200SetSlotTime(HalState* hal, uint32_t us)
{
    qn2200HalState* s = family(hal);
    if (us < slotTimeMin || us > halClocksToUsec(hal, 0xffff)) {
        s->slotTime = qn2200Unset;
        return 0;
    }
    zel_reg_write(hal, SlotTime, halUsecToClocks(hal, us));
    s->slotTime = us;
    return 1;
}

uint32_t qn2200GetSlotTime(HalState* hal) { return halClocksToUsec(hal, zel_reg_read(hal, SlotTime) & 0xffff); }

namespace {

uint32_t setTimeout(HalState* hal, uint32_t us, unsigned shift, uint32_t& stored)
{
    if (us > halClocksToUsec(hal, timeoutField)) {
        stored = qn2200Unset;
        return 0;
    }
    const uint32_t old = zel_reg_read(hal, Timeouts) & ~(timeoutField << shift);
    zel_reg_write(hal, Timeouts, old | (halUsecToClocks(hal, us) & timeoutField) << shift);
    stored = us;
    return 1;
}

} // namespace

uint32_t qn2200SetTimeoutLo(HalState* hal, uint32_t us) { return setTimeout(hal, us, 0, family(hal)->timeoutLo); }
uint32_t qn2200GetTimeoutLo(HalState* hal) { return halClocksToUsec(hal, zel_reg_read(hal, Timeouts) & timeoutField); }
uint32_t qn2200SetTimeoutHi(HalState* hal, uint32_t us) { return setTimeout(hal, us, 16, family(hal)->timeoutHi); }
uint32_t qn2200GetTimeoutHi(HalState* hal)
{
    return halClocksToUsec(hal, (zel_reg_read(hal, Timeouts) >> 16) & timeoutField);
}

uint32_t qn2200SetIndexedEnable(HalState* hal, uint16_t index, uint32_t enable)
{
    if (index >= qn2200IndexedEnables)
        return HAL_EINVAL;
    zel_reg_write(hal, IndexedSelect, index);
    zel_reg_write(hal, IndexedValue, enable != 0 ? 1 : 0);
    family(hal)->indexedEnables[index] = static_cast<uint8_t>(enable);
    return HAL_OK;
}

void qn2200SetCoverageClass(HalState* hal, uint8_t coverageClass, uint32_t applyNow)
{
    family(hal)->coverageClass = coverageClass;
    const HalChannel* current = hal->channels.current;
    if (applyNow == 0 || coverageClass == 0 || current == nullptr || !fiveGHzOfdm(current->channelFlags))
        return;
    const uint32_t c = halUsecToClocks(hal, 1);
    const uint32_t k = coverageClass;
    uint32_t d = c * k, s = 3 * d + 360, e = 6 * d + 3680;
    if ((current->channelFlags & halchan::HalfRate) != 0) {
        d = (c >> 1) * k;
        s = 3 * d + 260;
        e = 6 * d + 3500;
    } else if ((current->channelFlags & halchan::QuarterRate) != 0) {
        d = (c >> 2) * k;
        s = 3 * d + 210;
        e = 6 * d + 3400;
    }
    const uint32_t t = (3 * k * c + 1000) & timeoutField;
    zel_reg_write(hal, SlotTime, s);
    zel_reg_write(hal, EifsTime, e);
    zel_reg_write(hal, Timeouts, t << 16 | t);
}

uint32_t qn2200SetAntennaMode(HalState* hal, uint32_t mode, HalChannelSummary* channel, uint8_t*, uint8_t*,
                              uint8_t*)
{
    if (channel == nullptr)
        return 0;
    const uint32_t mac = qn2200Mac(hal);
    uint32_t flags = channel->channelFlags;
    if ((mac == qn2mac::V14 || mac == qn2mac::V15) && (flags & halchan::Cck) != 0)
        flags = (flags & ~halchan::Cck) | halchan::Ofdm;
    unsigned m = 0;
    switch (flags & 0x701e0) {
    case 0x140: m = qn2200ModeA; break;
    case 0xa0: m = qn2200ModeB; break;
    case 0xc0: m = qn2200ModeG; break;
    default: return 0;
    }
    const auto& ac = family(hal)->eeprom.antennaControl;
    const auto v = [&](unsigned i) { return uint32_t{ac[i][m]} & 0x3f; };
    const uint32_t a = v(5) << 24 | v(4) << 18 | v(3) << 12 | v(2) << 6 | v(1);
    const uint32_t b = v(10) << 24 | v(9) << 18 | v(8) << 12 | v(7) << 6 | v(6);
    switch (mode) {
    case 0:
        zel_reg_write(hal, AntennaSwitchA, a);
        zel_reg_write(hal, AntennaSwitchB, b);
        break;
    case 1:
        zel_reg_write(hal, AntennaSwitchA, a);
        zel_reg_write(hal, AntennaSwitchB, a);
        break;
    case 2:
        zel_reg_write(hal, AntennaSwitchA, b);
        zel_reg_write(hal, AntennaSwitchB, b);
        break;
    default: return 0;
    }
    family(hal)->antennaMode = mode;
    return 1;
}

int32_t qn2200GetLnaConfig(HalState*, uint32_t) { return -1; }

void qn2200GetDescInfo(HalState*, uint8_t* out8)
{
    constexpr uint8_t info[8] = {2, 4, 6, 2, 2, 2, 4, 2};
    std::copy(std::begin(info), std::end(info), out8);
}

uint32_t qn2200SelectAntennaConfig(HalState*, uint32_t) { return HAL_EINVAL; }

uint32_t qn2200GetCcaReading(HalState* hal) { return (zel_reg_read(hal, CcaReading) >> 12) & 0x7f; }
uint32_t qn2200GetPhyObservation(HalState* hal) { return zel_reg_read(hal, PhyObservation) & 0xff; }

uint32_t qn2200GetCapability(HalState* hal, HalCap id, uint32_t s, uint32_t* value)
{
    const qn2200HalState* st = family(hal);
    const uint32_t mac = qn2200Mac(hal);
    const auto yesNo = [](bool yes) { return yes ? uint32_t{HAL_OK} : uint32_t{1}; };
    switch (static_cast<uint32_t>(id)) {
    case 1: return s <= 2 || s == 4 || s == 5 || s == 127 ? HAL_OK : HAL_ENOTSUPP;
    case 2:
        if (s == 0)
            return HAL_OK;
        if (s == 1)
            return yesNo((st->staIdDefaults & staIdNoKeySearch) != 0);
        return (st->miscMode & miscCap2) != 0 ? 1 : 0;
    case 3: return (st->miscMode & miscCap2) != 0 ? 1 : 0;
    case 4: return yesNo(st->aniHwCounting != 0);
    case 5:
        if (s == 0)
            return HAL_OK;
        return s == 1 ? yesNo((zel_reg_read(hal, Agc2) & agcCckBit) != 0) : uint32_t{HAL_EINVAL};
    case 16: return s == 1 ? (st->id16Flag == 0 ? 1u : 0u) : 0u;
    case 17:
        if (s == 0)
            return yesNo(st->eeprom.mode11a != 0);
        if (s == 1)
            return yesNo(st->eeprom.mode11g != 0 || st->eeprom.mode11b != 0);
        return 1;
    case 19:
        if (s == 0)
            return HAL_OK;
        return s == 1 ? yesNo((st->staIdDefaults & staIdCap19) != 0) : uint32_t{HAL_EINVAL};
    case 20:
        if (s == 0)
            return (hal->caps.wordA & (1u << 19)) != 0 ? uint32_t{HAL_OK} : uint32_t{HAL_ENOTSUPP};
        return s == 1 ? yesNo((st->miscMode & miscCap20) != 0) : uint32_t{HAL_EINVAL};
    case 22:
        return mac > qn2mac::V5 || (mac == qn2mac::V5 && qn2200MacRev(hal) >= 8) ? uint32_t{HAL_OK}
                                                                                  : uint32_t{HAL_ENOTSUPP};
    case 25:
        if (s != 3)
            break;
        return mac == qn2mac::V9 || (mac == qn2mac::V10 && qn2200MacRev(hal) <= 3 && st->pcieFlag == 1) ||
                       mac == qn2mac::V14
                   ? uint32_t{HAL_ENOTSUPP}
                   : uint32_t{HAL_OK};
    case 26:
        *value = st->powerLimitWord & 0x3f;
        return HAL_OK;
    case 27:
        *value = (st->powerLimitWord >> 8) & 0x3f;
        return HAL_OK;
    default: break;
    }
    return halCapabilityGet(hal, id, s, value);
}

uint32_t qn2200SetCapability(HalState* hal, HalCap id, uint32_t subId, uint32_t v, uint32_t* status)
{
    qn2200HalState* s = family(hal);
    switch (static_cast<uint32_t>(id)) {
    case 2: setStaIdDefault(hal, staIdNoKeySearch, v != 0); return 1;
    case 5: setBit(hal, Agc2, agcCckBit, v != 0); return 1;
    case 11:
        s->rxControlBits = v & 6;
        zel_reg_write(hal, RxControl, s->rxControlBits);
        return 1;
    case 16: s->id16Flag = v != 0 ? 1 : 0; return 1;
    case 19: setStaIdDefault(hal, staIdCap19, v != 0); return 1;
    case 20:
        if ((hal->caps.wordA & (1u << 19)) == 0)
            break;
        s->miscMode = v != 0 ? s->miscMode | miscCap20 : s->miscMode & ~miscCap20;
        return 1;
    default: break;
    }
    return halCapabilitySet(hal, id, subId, v, status) ? 1 : 0;
}

HalModes qn2200GetWirelessModes(HalState* hal)
{
    const qn2200EepromData& ee = family(hal)->eeprom;
    HalModes modes;
    if (ee.mode11a != 0) {
        modes.set(HalMode::A);
        if (ee.doubleRate5Disable == 0)
            modes.set(HalMode::DoubleRate5Static | HalMode::DoubleRate5);
    }
    if (ee.mode11b != 0)
        modes.set(HalMode::B);
    if (ee.mode11g != 0) {
        modes.set(HalMode::G);
        if (ee.doubleRate2Disable == 0)
            modes.set(HalMode::DoubleRate2);
    }
    return modes;
}

bool qn2200RadioChannelOp(HalState* hal, HalChannelSummary* channels, uint32_t count)
{
    const auto op = family(hal)->radio.channelPowerLimits;
    return op != nullptr && op(hal, channels, count);
}

void qn2200PreResetHook(HalState*, HalOpMode) {}

void qn2200PostResetHook(HalState* hal, HalOpMode)
{
    const uint32_t mac = qn2200Mac(hal);
    zel_reg_write(hal, BusConfig, zel_reg_read(hal, BusConfig) & ~0x3000000u);
    zel_reg_write(hal, BusConfig, zel_reg_read(hal, BusConfig) & ~0x2u);
    zel_reg_write(hal, 0x8104, 1);
    zel_reg_write(hal, 0x9870, 0x1f);
    zel_reg_write(hal, 0x9874, 0x7f);
    zel_reg_write(hal, 0x9878,
                  mac == qn2mac::V15 ? 10 : ((family(hal)->attachFlags & qn2200AttachFastClock) != 0 ? 50 : 14));
    zel_reg_write(hal, 0x99f0, 12);
    zel_reg_write(hal, 0x99f4, 0xff);
    zel_reg_write(hal, 0x99f8, qn2200NewerRadio(hal) || mac == qn2mac::V15 ? 20 : 24);
    const uint32_t v = zel_reg_read(hal, 0x801c) & ~0x3f80u;
    zel_reg_write(hal, 0x801c, v | (qn2200NewerRadio(hal) ? 39u : 31u) << 7);
}

int16_t qn2200NoiseFloorAdjust(HalState*, const HalChannel* channel)
{
    const uint16_t f = channel->frequency;
    if (f > nfRows[0].upper)
        return nfRows[0].value;
    for (size_t i = 1; i < std::size(nfRows); ++i)
        if (nfRows[i].upper < f)
            return nfRows[i].value;
    return 0;
}

uint32_t qn2200CheckDfsWait(HalState* hal, HalChannelSummary* out)
{
    HalChannel* current = hal->channels.current;
    if (current == nullptr)
        return 0;
    current->privateFlags |= halpriv::DfsCleared;
    out->frequency = current->frequency;
    out->channelFlags = current->channelFlags;
    out->privateFlags = current->privateFlags;
    out->maxRegPower = current->maxRegPower;
    return 0;
}

namespace {
constexpr uint16_t edge5GHzLow = 4915;
constexpr uint16_t edge5GHzHigh = 6100;
constexpr uint16_t edge2GHzLow = 2312;
constexpr uint16_t edge2GHzHigh = 2732;
} // namespace

bool qn2200GetChannelEdges(HalState* hal, uint32_t bandFlags, uint16_t* low, uint16_t* high)
{
    const qn2200EepromData& ee = qn2200(hal)->eeprom;
    if ((bandFlags & halchan::Band5GHz) != 0) {
        *low = edge5GHzLow;
        *high = edge5GHzHigh;
        return true;
    }
    if ((bandFlags & halchan::Band2GHz) != 0 && (ee.mode11b != 0 || ee.mode11g != 0)) {
        *low = edge2GHzLow;
        *high = edge2GHzHigh;
        return true;
    }
    return false;
}

} // namespace zel
