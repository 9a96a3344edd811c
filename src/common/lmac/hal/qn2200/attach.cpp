// The older family's attach: a state from the template, the chip woken and
// identified, its registers self-tested, the EEPROM read, checksummed and parsed,
// the capability block filled, and the RF back end, gain ladder and noise immunity
// attached. Each step that fails ends the attach with its status code.

#include "common/lmac/hal/qn2200/attach.h"

#include <algorithm>
#include <iterator>

#include "common/lmac/hal/helpers.h"
#include "common/lmac/hal/qn2200/ani.h"
#include "common/lmac/hal/qn2200/eeprom.h"
#include "common/lmac/hal/qn2200/gpio.h"
#include "common/lmac/hal/qn2200/mac.h"
#include "common/lmac/hal/qn2200/method_table.h"
#include "common/lmac/hal/qn2200/reset.h"
#include "common/lmac/hal/qn2200/rf.h"
#include "common/lmac/hal/qn2200/state.h"
#include "common/lmac/hal/qn2200/tx_power.h"
#include "common/lmac/hal/qn2200/tx_queue.h"
#include "common/lmac/hal/qn3300/tx_queue.h"
#include "common/lmac/hal/reg_access.h"

namespace zel {

namespace {

constexpr uint32_t powerAwake = 0;
constexpr uint32_t powerFullSleep = 1;
constexpr uint32_t setChip = 1;

constexpr uint32_t MacRevision = 0x4020;
constexpr uint32_t BusConfig = 0x4010;
constexpr uint32_t busSizeShift = 3;
constexpr uint32_t busSizeMask = 0x3;
constexpr uint32_t busSizePcie = 0;
constexpr uint32_t busSizeNormal = 2;
constexpr uint32_t busConfigMac5 = 0x1000;
constexpr uint32_t PhyRevision = 0x9818;
constexpr uint32_t PhyRadioSelect = 0x9800;
constexpr uint32_t radioSelectFirst = 7;
constexpr uint32_t radioSelectSecond = 0x4007;
constexpr uint32_t AnalogShiftSelect = 0x98d0;
constexpr uint32_t analogShiftRevision = 0x1c16;
constexpr uint32_t AnalogShiftClock = 0x9880;
constexpr uint32_t analogShiftPulse = 0x10000;
constexpr unsigned analogShiftPulses = 8;
constexpr uint32_t RadioReadback = 0x9c00;
constexpr uint32_t radioSettleUs = 2000;
constexpr uint32_t SerdesData = 0x4080;
constexpr uint32_t SerdesControl = 0x4084;
constexpr uint32_t BusTuning = 0x407c;
constexpr uint32_t busTuningDefault = 0xf;
constexpr uint8_t serdesNever = 2;

constexpr uint32_t selfTestRegs[] = {0x8000, 0x9820};
constexpr uint32_t selfTestPatterns[] = {0x55555555, 0xaaaaaaaa, 0x66666666, 0x99999999};
constexpr uint32_t selfTestSettleUs = 100;

constexpr uint16_t wordVersion = 0xc1;
constexpr uint16_t wordProtectPcie = 1;
constexpr uint16_t wordProtect = 0x3f;
constexpr uint16_t wordSerdes = 2;
constexpr uint16_t serdesWordDefault = 0x40;
constexpr uint16_t wordSizeLow = 0x1b;
constexpr uint16_t wordSizeHigh = 0x1c;
constexpr uint16_t wordChecksumStart = 0xc0;
constexpr uint32_t checksumWordsDefault = 0x340;
constexpr uint16_t checksumGood = 0xffff;
constexpr uint16_t wordRegDomain = 0xbf;
constexpr uint16_t wordCustomer = 0xb0;
constexpr uint16_t wordCapabilities = 0xc9;
constexpr uint16_t wordFastClock = 0x0b;
constexpr uint16_t wordRadioKill = 0x0f;
constexpr uint16_t wordMac[3] = {4, 3, 2};
constexpr uint32_t macSumAllOnes = 0x2fffd;
constexpr uint16_t versionMin = 0x3002;

constexpr int16_t noiseFloorNominal = -85;
constexpr uint32_t staIdDefault = 0x8000000;
constexpr uint32_t powerLimitDefault = 0x3f3f3f;
constexpr uint32_t beaconIntervalDefault = 100;
constexpr int16_t txPowerLimitDefault = 63;

// Noise-immunity level tables, level 0-4: four levels alike, then the top one.
constexpr int32_t aniLevelDefaults[qn2200AniLevelTables][2] = {{-55, -62}, {-14, -12}, {-64, -70}, {-78, -80}};

constexpr uint16_t edge5GHzLow = 4915;
constexpr uint16_t edge5GHzHigh = 6100;
constexpr uint16_t edge2GHzLow = 2312;
constexpr uint16_t edge2GHzHigh = 2732;
constexpr uint16_t edge2GHzHighNew = 2500;

qn2200HalState* family(HalState* hal) { return qn2200(hal); }

void fail(uint32_t* status, uint32_t code)
{
    if (status != nullptr)
        *status = code;
}

uint16_t readRadioRevision(HalState* hal)
{
    zel_reg_write(hal, AnalogShiftSelect, analogShiftRevision);
    for (unsigned i = 0; i < analogShiftPulses; ++i)
        zel_reg_write(hal, AnalogShiftClock, analogShiftPulse);
    const uint32_t top = (zel_reg_read(hal, RadioReadback) >> 24) & 0xff;
    const uint32_t swapped = ((top & 0x0f) << 4) | (top >> 4);
    return static_cast<uint16_t>(halBitReverse(swapped, 8));
}

bool selfTest(HalState* hal)
{
    for (const uint32_t reg : selfTestRegs) {
        const uint32_t saved = zel_reg_read(hal, reg);
        bool good = true;
        for (uint32_t i = 0; i < 256 && good; ++i) {
            const uint32_t value = i << 16 | i;
            zel_reg_write(hal, reg, value);
            good = zel_reg_read(hal, reg) == value;
        }
        for (const uint32_t value : selfTestPatterns) {
            if (!good)
                break;
            zel_reg_write(hal, reg, value);
            good = zel_reg_read(hal, reg) == value;
        }
        zel_reg_write(hal, reg, saved);
        if (!good)
            return false;
    }
    halDelay(hal, selfTestSettleUs);
    return true;
}

// HAL_OK, or the code of the first check that fails.
uint32_t checkEeprom(HalState* hal)
{
    qn2200HalState* s = family(hal);
    uint16_t version = 0;
    if (!qn2200EepromRead(hal, wordVersion, &version))
        return HAL_ECAPS;
    if (version < versionMin)
        return HAL_EEVERSION;
    s->eeprom.version = version;
    const uint16_t protectWord = s->pcieFlag != 0 && qn2200PcieCapable(hal) ? wordProtectPcie : wordProtect;
    if (!qn2200EepromRead(hal, protectWord, &s->eepromProtect))
        return HAL_ECAPS;
    uint16_t low = 0, high = 0;
    if (!qn2200EepromRead(hal, wordSizeHigh, &high) || !qn2200EepromRead(hal, wordSizeLow, &low))
        return HAL_ECAPS;
    uint32_t words = checksumWordsDefault;
    if (high != 0) {
        // A size that ends before the image would wrap into billions of reads.
        const uint32_t size = (uint32_t{high} & 0xfff0) << 12 | low;
        if (size <= wordChecksumStart)
            return HAL_EEBADSUM;
        words = size - wordChecksumStart;
    }
    uint16_t sum = 0;
    for (uint32_t i = 0; i < words; ++i) {
        uint16_t w = 0;
        if (!qn2200EepromRead(hal, wordChecksumStart + i, &w))
            return HAL_ECAPS;
        sum ^= w;
    }
    return sum == checksumGood ? HAL_OK : HAL_EEBADSUM;
}

uint32_t readCustomerString(HalState* hal)
{
    uint16_t domain = 0;
    if (!qn2200EepromRead(hal, wordRegDomain, &domain))
        return HAL_ECAPS;
    uint8_t text[12] = {};
    for (unsigned i = 0; i < 6; ++i) {
        uint16_t w = 0;
        if (!qn2200EepromRead(hal, wordCustomer + i, &w))
            return HAL_ECAPS;
        text[2 * i] = static_cast<uint8_t>(w);
        text[2 * i + 1] = static_cast<uint8_t>(w >> 8);
    }
    if (text[11] == 0xff) {
        std::reverse(text, text + 11);
        text[11] = 0;
    }
    std::copy(std::begin(text), std::end(text), hal->customerIdent);
    hal->customerIdent[12] = 0;
    hal->caps.regDomain = domain;
    hal->reg.eepromCode = domain;
    return HAL_OK;
}

uint32_t readMacAddress(HalState* hal)
{
    uint32_t sum = 0;
    for (unsigned i = 0; i < 3; ++i) {
        uint16_t w = 0;
        if (!qn2200EepromRead(hal, wordMac[i], &w))
            return HAL_ECAPS;
        family(hal)->macAddress[2 * i] = static_cast<uint8_t>(w >> 8);
        family(hal)->macAddress[2 * i + 1] = static_cast<uint8_t>(w);
        sum += w;
    }
    return sum == 0 || sum == macSumAllOnes ? HAL_EEBADMAC : HAL_OK;
}

uint32_t attachRadio(HalState* hal)
{
    const uint32_t mac = qn2200Mac(hal);
    uint32_t status = HAL_OK;
    bool ok = false;
    if (mac == qn2mac::V10 || mac == qn2mac::V9)
        ok = qn2200RadioAttach(hal, &status);
    else if (mac == qn2mac::V7 || mac == qn2mac::V5)
        ok = radioAAttach(hal, &status);
    else if (qn2200NewerRadio(hal))
        ok = radioDAttach(hal, &status);
    else if (mac == qn2mac::V14 || mac == qn2mac::V15)
        ok = radioBAttach(hal, &status);
    else
        ok = radioCAttach(hal, &status);
    if (ok)
        return HAL_OK;
    return status != HAL_OK ? status : HAL_EIO;
}

void aniLevelTables(HalState* hal)
{
    for (unsigned t = 0; t < qn2200AniLevelTables; ++t)
        for (unsigned level = 0; level < qn2200AniLevels; ++level)
            family(hal)->aniLevels[t][level] = aniLevelDefaults[t][level + 1 < qn2200AniLevels ? 0 : 1];
}

uint32_t attachChip(HalState* hal)
{
    qn2200HalState* s = family(hal);
    const uint32_t revision = zel_reg_read(hal, MacRevision);
    hal->familyIdent.macVersion = (revision >> 4) & 0xf;
    hal->familyIdent.macRevision = static_cast<uint16_t>(revision & 0xf);
    const uint32_t mac = qn2200Mac(hal);
    if (!qn2200IsSupported(mac, qn2200MacRev(hal)))
        return HAL_ENOTSUPP;

    const uint32_t busSize = (zel_reg_read(hal, BusConfig) >> busSizeShift) & busSizeMask;
    if (busSize == busSizePcie && qn2200PcieCapable(hal))
        s->pcieFlag = 1;
    else if (busSize != busSizeNormal)
        return HAL_ESIZE;

    if (!qn2200ChannelInit(hal, nullptr))
        return HAL_EIO;
    hal->familyIdent.phyRevision = static_cast<uint16_t>(zel_reg_read(hal, PhyRevision));
    if (qn2200PcieCapable(hal) && s->pcieFlag != 0) {
        uint16_t w = 0;
        if (qn2200EepromRead(hal, wordSerdes, &w))
            s->serdesVariant = w != serdesWordDefault ? 1 : 0;
        qn2200ConfigPcieSerdes(hal, 0);
    }
    if (!selfTest(hal))
        return HAL_ESELFTEST;

    s->attachFlags &= ~qn2200AttachFastClock;
    if (mac == qn2mac::V14) {
        uint16_t version = 0, clock = 0;
        if (qn2200EepromRead(hal, wordVersion, &version) && version >= 0x5004 &&
            qn2200EepromRead(hal, wordFastClock, &clock) && clock == 1)
            s->attachFlags |= qn2200AttachFastClock;
    }
    if (mac >= qn2mac::V5)
        zel_reg_write(hal, BusConfig, zel_reg_read(hal, BusConfig) | busConfigMac5);

    zel_reg_write(hal, PhyRadioSelect, radioSelectFirst);
    uint16_t radio = readRadioRevision(hal);
    if (radio == 0) {
        if (mac == qn2mac::V5 && qn2200MacRev(hal) == 9 && hal->familyIdent.phyRevision == 0x43)
            radio = 0x46;
        else if (mac == qn2mac::V7 || mac == qn2mac::V11)
            radio = 0x51;
        else if (mac == qn2mac::V10 || mac == qn2mac::V9)
            radio = 0x62;
        else if (mac == qn2mac::V14 || mac == qn2mac::V15)
            radio = 0xa2;
    }
    hal->familyIdent.radioRevision5GHz = radio;
    if (mac != qn2mac::V10 && mac != qn2mac::V9 && (radio & 0xf0) == 0x30 && (radio & 0x0f) < 5)
        return HAL_ENOTSUPP;

    if (const uint32_t code = checkEeprom(hal); code != HAL_OK)
        return code;
    eepromLegacyPreset(s->eeprom);
    if (!eepromLegacyAttach(hal, s->eeprom))
        return HAL_ECAPS;
    if (s->eeprom.version < 0x5003 && (mac == qn2mac::V10 || mac == qn2mac::V9)) {
        // Boards of this age leave four analog fields out; these are their settings.
        s->eeprom.attachWords[0] = 0x668;
        s->eeprom.attachWords[1] = 0x4b0;
        s->eeprom.auxStart = 0x8000;
        s->eeprom.calPowerStart = 0x8000;
    }

    if (s->eeprom.mode11a != 0 && (radio & 0xf0) == 0x10) {
        zel_reg_write(hal, PhyRadioSelect, radioSelectSecond);
        halDelay(hal, radioSettleUs);
        const uint16_t second = readRadioRevision(hal);
        zel_reg_write(hal, PhyRadioSelect, radioSelectFirst);
        halDelay(hal, radioSettleUs);
        hal->familyIdent.radioRevision2GHz = second;
        if ((second & 0xf0) != 0x20)
            return HAL_ENOTSUPP;
    }
    if (const uint32_t code = readCustomerString(hal); code != HAL_OK)
        return code;
    if (!qn2200FillCapabilityInfo(hal))
        return HAL_ECAPS;
    if (const uint32_t code = attachRadio(hal); code != HAL_OK)
        return code;
    hal->nominalNoiseFloor = noiseFloorNominal;
    qn2200GainLadderInit(hal);
    if (const uint32_t code = readMacAddress(hal); code != HAL_OK)
        return code;
    aniLevelTables(hal);
    qn2200AniAttach(hal);
    return HAL_OK;
}

uint32_t suppressedTxStart(HalState* hal, uint32_t)
{
    HalChannelSummary local{};
    qn2200CheckDfsWait(hal, &local);
    return 1;
}

} // namespace

bool qn2200IsSupported(uint32_t mac, uint16_t revision)
{
    switch (mac) {
    case qn2mac::V5:
    case qn2mac::V7: return revision >= 2 && revision <= 15;
    case qn2mac::V10:
    case qn2mac::V9:
    case qn2mac::V14:
    case qn2mac::V15: return true;
    default: return false;
    }
}

HalState* qn2200NewState(uint16_t deviceId, void* osDevice, ZelDevice* softc, uint32_t bus0, uint32_t bus1,
                         uint32_t bus2, const HalParams* params, uint32_t* status)
{
    auto* s = static_cast<qn2200HalState*>(zel_hal_malloc(nullptr, sizeof(qn2200HalState)));
    if (s == nullptr) {
        fail(status, HAL_ENOMEM);
        return nullptr;
    }
    HalState* hal = &s->head;
    hal->magic = halMagicQn2200;
    hal->interfaceVersion = halInterfaceVersion;
    hal->methods = qn2200Methods;
    hal->priv = qn2200PrivateOps;
    hal->osDevice = osDevice;
    hal->softc = softc;
    hal->busBlock[0] = bus0;
    hal->busBlock[1] = bus1;
    hal->busBlock[2] = bus2;
    hal->familyIdent.deviceId = deviceId;
    if (params != nullptr)
        halParamsCopy(hal, params);
    hal->caps.txPowerLimit = txPowerLimitDefault;
    hal->caps.txPowerScale = 0;
    std::fill(std::begin(s->timeoutOverrides), std::end(s->timeoutOverrides), qn2200Unset);
    s->slotTime = s->timeoutLo = s->timeoutHi = qn2200Unset;
    s->antennaWord = hal->params.block.antennaSwitch;
    s->staIdDefaults = staIdDefault;
    s->powerLimitWord = powerLimitDefault;
    s->beaconInterval = beaconIntervalDefault;
    s->presetField = 2;
    std::fill(std::begin(s->bssidMask), std::end(s->bssidMask), uint8_t{0xff});
    return hal;
}

HalState* qn2200Attach(uint16_t deviceId, void* osDevice, ZelDevice* softc, uint32_t bus0, uint32_t bus1,
                       uint32_t bus2, const HalParams* params, uint32_t* status)
{
    HalState* hal = qn2200NewState(deviceId, osDevice, softc, bus0, bus1, bus2, params, status);
    if (hal == nullptr)
        return nullptr;
    // The first word of the device context is its WMI handle.
    hal->regChannel = softc != nullptr ? *reinterpret_cast<WmiContext**>(softc) : nullptr;
    uint32_t code = HAL_OK;
    {
        // Its writes go out together between its reads and waits, and all of them
        // before the detach of a failed attach writes again.
        const HalCall call{hal};
        if (qn2200SetPowerMode(hal, powerAwake, setChip) == 0)
            code = HAL_EIO;
        else
            code = attachChip(hal);
    }
    if (code != HAL_OK) {
        qn2200Detach(hal);
        fail(status, code);
        return nullptr;
    }
    return hal;
}

void qn2200Detach(HalState* hal)
{
    if (hal == nullptr)
        return;
    qn2200HalState* s = family(hal);
    qn2200AniDetach(hal);
    if (s->radio.detach != nullptr)
        s->radio.detach(hal);
    qn2200Disable(hal);
    qn2200SetPowerMode(hal, powerFullSleep, setChip);
    eepromLegacyDetach(hal, s->eeprom);
    zel_hal_free(hal);
}

void qn2200ConfigPcieSerdes(HalState* hal, uint32_t restore)
{
    const qn2200HalState* s = family(hal);
    const HalParams& p = hal->params.block;
    if (s->pcieFlag == 0 || p.pciePowerSave == serdesNever)
        return;
    if (restore != 0 && p.pcieRestore == 0)
        return;
    const bool variantParam = p.pcieL1Skp != 0;
    const uint32_t sixth = restore != 0 ? (variantParam ? 0x001dfffe : 0x001dffff)
                                        : (variantParam ? 0x001deffe : 0x001defff);
    const uint32_t words[] = {0x9248fc00, 0x24924924, 0x28000039, 0x53160824,
                              s->serdesVariant != 0 ? 0xf6800579u : 0xe5980579u,
                              sixth, 0x1aaabe40, 0xbe105554, 0x000e3007};
    for (const uint32_t w : words)
        zel_reg_write(hal, SerdesData, w);
    zel_reg_write(hal, SerdesControl, 0);
    zel_reg_write(hal, BusTuning, p.pciePowerReset != 0 ? p.pciePowerReset : busTuningDefault);
}

void qn2200TxStartMethodSelect(HalState* hal, uint32_t enable)
{
    hal->methods.startTxDma = enable == 1 ? qn3300StartTxDma : suppressedTxStart;
}

bool qn2200FillCapabilityInfo(HalState* hal)
{
    qn2200HalState* s = family(hal);
    qn2200EepromData& ee = s->eeprom;
    HalCapabilities& caps = hal->caps;
    const uint32_t mac = qn2200Mac(hal);
    const uint16_t rev = qn2200MacRev(hal);

    uint16_t w = 0;
    if (ee.version >= 0x5001 && !qn2200EepromRead(hal, wordCapabilities, &w))
        return false;
    if ((hal->familyIdent.radioRevision5GHz & 0xf0) == 0x40)
        ee.mode11a = 0;
    if (mac == qn2mac::V7 && rev == 8 && w == 0)
        w = 5;
    if ((mac == qn2mac::V7 && rev == 8) || (mac == qn2mac::V10 && rev == 4) || mac == qn2mac::V14 ||
        mac == qn2mac::V15) {
        w |= 5;
        ee.mode11b = 1;
        ee.mode11g = 1;
    }

    HalModes modes;
    if (ee.mode11a != 0)
        modes.set(ee.doubleRate5Disable == 0 ? HalMode::A | HalMode::DoubleRate5Static : HalMode::A);
    if (ee.mode11b != 0)
        modes.set(HalMode::B);
    if (ee.mode11g != 0) {
        modes.set(HalMode::G);
        if (ee.doubleRate2Disable == 0)
            modes.set(HalMode::DoubleRate2);
    }
    caps.wirelessModes = modes;
    caps.low5GHz = edge5GHzLow;
    caps.high5GHz = edge5GHzHigh;
    caps.low2GHz = edge2GHzLow;
    const bool narrow2GHz = qn2200NewerRadio(hal) || mac == qn2mac::V7 || mac == qn2mac::V11 ||
                            mac == qn2mac::V10 || mac == qn2mac::V9 || mac == qn2mac::V14 || mac == qn2mac::V15;
    caps.high2GHz = narrow2GHz ? edge2GHzHighNew : edge2GHzHigh;

    const auto bit = [](bool on, unsigned n) { return on ? 1u << n : 0u; };
    const bool w0 = (w & 1) != 0, w1 = (w & 2) != 0, w2 = (w & 4) != 0, w3 = (w & 8) != 0;
    uint32_t a = bit(true, 14) | bit(true, 0) | bit(true, 1) | bit(true, 11);
    a |= bit(!w1, 9);
    a |= bit(!w1 && (mac > qn2mac::V5 || (mac == qn2mac::V5 && rev >= 4)), 12);
    if (rev > 1 || mac == qn2mac::V11) {
        const bool ofdmModes = modes.any(HalMode::A | HalMode::G);
        a |= bit(!w3, 3) | bit(!w0 && ofdmModes, 2) | bit(!w2 && ofdmModes, 4) | bit(true, 5) | bit(true, 7);
    }
    a |= bit(!(ee.disableExtendedRange5 != 0 && ee.disableExtendedRange2 != 0), 8);
    a |= 0xfu << 15;
    a |= bit(mac > qn2mac::V5 || (mac == qn2mac::V5 && rev == 8), 19);
    a |= qn2200NewerRadio(hal) ? 0x300000u : 0u;
    s->radioKillEnabled = 0;
    if (ee.rfKill != 0 && qn2200EepromRead(hal, wordRadioKill, &s->radioKillWord))
        s->radioKillEnabled = 1;
    a |= bit(s->radioKillEnabled != 0, 28);
    a |= bit(mac == qn2mac::V14, 29);
    caps.wordA = a;

    if (mac >= qn2mac::V7)
        s->miscMode |= 0x4;
    // Capabilities 7 and 6 come from W as in the newer family: the transmit queues
    // and the key-cache size.
    const uint32_t txQueues = (uint32_t{w} >> 4) & 0x1f;
    caps.txQueueLimit = txQueues != 0 ? txQueues : 10;
    s->txQueueCount = static_cast<uint16_t>(caps.txQueueLimit < halTxQueueMax ? caps.txQueueLimit : halTxQueueMax);
    const uint32_t keyCacheSizeLog2 = (uint32_t{w} >> 12) & 0xf;
    caps.keyCacheSize = keyCacheSizeLog2 != 0 ? 1u << keyCacheSizeLog2 : 128;
    caps.highestTrigLevel = 37;
    caps.gpioCount = 6;
    caps.rtsAggrLimit = 0;
    caps.txChainMask = 0;
    caps.rxChainMask = 0;
    caps.wordB = bit(mac >= qn2mac::V7, 4) | bit(true, 5) | bit(true, 7);

    uint16_t reg = 0;
    if (!qn2200EepromRead(hal, ee.version < 0x4000 ? 0xcf : 0xca, &reg))
        return false;
    uint32_t cap51 = 0;
    if (ee.version < 0x4000) {
        cap51 = (reg & 0x4000) != 0 ? 0x400 : ((reg & 0x8000) != 0 ? 0xc00 : 0x400);
        if ((cap51 & 0x800) != 0)
            cap51 += 0x80;
    } else if (ee.version < 0x5003) {
        cap51 = (reg & 0x800) == 0 ? ((reg & 0x40) | 0x400) : (reg | 0x480u);
    } else {
        cap51 = reg;
        if ((reg & 0x80) == 0)
            cap51 &= ~0x400u;
    }
    caps.regCapBits = cap51;
    return true;
}

} // namespace zel
