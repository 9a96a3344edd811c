// The qn3300 attach: a state from the template, the chip woken and identified, its
// arrays and calibrations bound by MAC version, the bus SerDes programmed, and the
// EEPROM, radio back end and noise immunity attached.

#include "common/lmac/hal/qn3300/attach.h"

#include <algorithm>

#include "common/lmac/hal/helpers.h"
#include "common/lmac/hal/qn3300/ani.h"
#include "common/lmac/hal/qn3300/calibration.h"
#include "common/lmac/hal/qn3300/eeprom.h"
#include "common/lmac/hal/qn3300/gpio.h"
#include "common/lmac/hal/qn3300/ini_arrays.h"
#include "common/lmac/hal/qn3300/mac.h"
#include "common/lmac/hal/qn3300/method_table.h"
#include "common/lmac/hal/qn3300/power.h"
#include "common/lmac/hal/qn3300/radio.h"
#include "common/lmac/hal/qn3300/registers.h"
#include "common/lmac/hal/qn3300/reset.h"
#include "common/lmac/hal/qn3300/state.h"
#include "common/lmac/hal/qn3300/tx_power.h"
#include "common/lmac/hal/reg_access.h"
#include "platform/ndis.h"

namespace zel {

namespace {

constexpr uint16_t deviceIdV14 = 11;          // the one device id whose chip is known before it answers
constexpr uint32_t powerAwake = 0;
constexpr uint32_t powerFullSleep = 1;
constexpr uint32_t setChip = 1;
constexpr uint32_t timeoutNone = 0xffffffff;
constexpr uint32_t keyCacheCapDefault = 0x8000000;
constexpr uint32_t beaconIntervalDefault = 100;
constexpr int16_t txPowerLimitDefault = 63;
constexpr uint32_t resetKindPowerOn = 0;
constexpr uint32_t gpioOpsTarget = 1;

// The revision register: the new encoding has 0xFF in its low byte.
constexpr uint32_t revisionNewEncoding = 0xff;
constexpr uint32_t revisionLowByte = 0xff;
constexpr unsigned newVersionShift = 12;
constexpr uint32_t newVersionMask = 0xfffc0;
constexpr unsigned newRevisionShift = 8;
constexpr uint32_t newRevisionMask = 0xf;
constexpr uint32_t newLegacyBus = 0x2000;     // bit 13 set: not PCI Express
constexpr unsigned oldVersionShift = 4;
constexpr uint32_t oldVersionMask = 0xf;
constexpr uint32_t oldRevisionMask = 0x7;
constexpr uint32_t phyRevisionMask = 0xffff;

// The radio revision: the top byte of the readback, nibbles swapped, bits reversed.
constexpr unsigned radioByteShift = 24;
constexpr uint32_t radioClassMask = 0xf0;
constexpr uint16_t radioRevisionClass0 = 0xc0;
constexpr uint32_t radioClasses[] = {0xc0, 0xd0, 0xe0, 0xf0};

constexpr uint32_t supportedMacVersions[] = {qnmac::V0C, qnmac::V0D, qnmac::V14, qnmac::V40,
                                             qnmac::V80, qnmac::VC0, qnmac::V140, qnmac::V180};

// Calibration type bits.
constexpr uint32_t calIq = 0x8;
constexpr uint32_t calIqAdc = 0xe;            // IQ, ADC gain, ADC DC
constexpr uint32_t calIqDc = 0xc;             // IQ, ADC DC

constexpr uint32_t aniMask40 = 0x30;
constexpr uint32_t aniMaskOld = 0xff;
constexpr uint32_t aniMaskNew = 0xfd;

constexpr uint16_t macSumZero = 0;
constexpr uint32_t macSumAllOnes = 0x2fffd;

constexpr uint16_t trigLevelLow = 4;
constexpr uint16_t trigLevelDefault = 8;
constexpr int16_t noiseFloor80 = -112;
constexpr int16_t noiseFloorC0 = -118;
constexpr int16_t noiseFloorDefault = -85;

// Noise-immunity level tables, level 0-4: four levels alike, then the top one.
constexpr int32_t aniLevelDefaults[qn3300AniLevelTables][2] = {{-55, -62}, {-14, -12}, {-64, -70}, {-78, -80}};

// Band edges of the private channel-edge operation, MHz.
constexpr uint16_t edge5GHzLow = 4920;
constexpr uint16_t edge5GHzHigh = 6100;
constexpr uint16_t edge2GHzLow = 2312;
constexpr uint16_t edge2GHzHigh = 2732;

// The default SerDes sequence of a chip not on PCI Express, and the one of MAC 0x80
// revision 0 and of the older chips on it.
constexpr uint32_t serdesPlain[] = {0x9248fc00, 0x24924924, 0x28000029, 0x57160824, 0x25980579,
                                    0x00000000, 0x1aaabe40, 0xbe105554, 0x000e1007};
constexpr uint32_t serdes80r0[] = {0x9248fd00, 0x24924924, 0xa8000019, 0x13160820, 0xe5980560,
                                   0x401deffd, 0x1aaabe40, 0xbe105554, 0x00043007};
constexpr uint32_t serdes80r0Variant = 0x401deffc;
constexpr unsigned serdesVariantWord = 5;
constexpr uint32_t serdesOld[] = {0x9248fc00, 0x24924924, 0x28000039, 0x53160824, 0xe5980579,
                                  0x001defff, 0x1aaabe40, 0xbe105554, 0x000e3007};
constexpr uint32_t serdesSettleUs = 1000;
constexpr uint8_t serdesNever = 2;
constexpr uint32_t busTuning80 = 0x0040073b;
constexpr uint32_t busTuningDefault = 0x0000073f;

qn3300HalState* family(HalState* hal) { return qn3300(hal); }
uint32_t macVersion(const HalState* hal) { return hal->familyIdent.macVersion; }
uint16_t macRevision(const HalState* hal) { return hal->familyIdent.macRevision; }

// The parameter block's roles as this family reads them.
uint8_t serdesMode(const HalState* hal) { return hal->params.block.pciePowerSave; }
uint8_t serdesVariant(const HalState* hal) { return hal->params.block.pcieL1Skp; }
uint32_t busTuningParam(const HalState* hal) { return hal->params.block.pciePowerReset; }

bool isOneOf(uint32_t value, std::span<const uint32_t> list)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

void fail(uint32_t* status, uint32_t code)
{
    if (status != nullptr)
        *status = code;
}

void writeSequence(HalState* hal, std::span<const uint32_t> words, bool buffered)
{
    for (const uint32_t word : words) {
        if (buffered)
            zel_reg_write_buffered(hal, qnreg::SerdesData, word);
        else
            zel_reg_write(hal, qnreg::SerdesData, word);
    }
    if (buffered) {
        zel_reg_write_buffered(hal, qnreg::SerdesControl, 0);
        zel_reg_write_flush(hal);
    } else {
        zel_reg_write(hal, qnreg::SerdesControl, 0);
    }
}

void defaultSerdes(HalState* hal) { writeSequence(hal, serdesPlain, true); }

bool radioProbe(HalState* hal)
{
    zel_reg_write(hal, qnreg::PhyRadioSelect, qnreg::RadioSelectAll);
    zel_reg_write_buffered(hal, qnreg::AnalogShiftSelect, qnreg::AnalogShiftRevision);
    for (unsigned i = 0; i < qnreg::AnalogShiftPulses; ++i)
        zel_reg_write_buffered(hal, qnreg::AnalogShiftClock, qnreg::AnalogShiftPulse);
    zel_reg_write_flush(hal);
    const uint32_t top = (zel_reg_read(hal, qnreg::RadioReadback) >> radioByteShift) & 0xff;
    const uint32_t swapped = ((top & 0x0f) << 4) | (top >> 4);
    const auto revision = static_cast<uint16_t>(halBitReverse(swapped, 8));
    const uint32_t radioClass = revision & radioClassMask;
    if (radioClass == 0) {
        hal->familyIdent.radioRevision5GHz = radioRevisionClass0;
        return true;
    }
    if (!isOneOf(radioClass, radioClasses))
        return false;
    hal->familyIdent.radioRevision5GHz = revision;
    return true;
}

void bindCalibrations(HalState* hal)
{
    qn3300HalState* s = family(hal);
    const uint32_t mac = macVersion(hal);
    if (mac == qnmac::V14) {
        s->calDescriptors[0] = &qn3300IqCalMulti;
        s->calTypeMask = calIq;
        s->pcieFlag = 0;
        return;
    }
    if (mac == qnmac::V140)
        s->pcieFlag = 0;
    if (mac < qnmac::V40)
        return;
    const bool single = mac >= qnmac::V80;
    s->calDescriptors[0] = &qn3300AdcDcInitCal;
    s->calDescriptors[1] = single ? &qn3300IqCalSingle : &qn3300IqCalMulti;
    s->calDescriptors[2] = single ? &qn3300AdcGainCalSingle : &qn3300AdcGainCalMulti;
    s->calDescriptors[3] = single ? &qn3300AdcDcCalSingle : &qn3300AdcDcCalMulti;
    s->calTypeMask = mac == qnmac::V180 ? calIqDc : calIqAdc;
}

void presetAni(HalState* hal)
{
    qn3300HalState* s = family(hal);
    const uint32_t mac = macVersion(hal);
    s->aniCommandMask = mac == qnmac::V40 ? aniMask40 : (mac < qnmac::V80 ? aniMaskOld : aniMaskNew);
    if (mac == qnmac::V40) {
        s->rifsState = 1;
        hal->params.block.enableAni = 1;
    }
}

void aniLevelTables(HalState* hal)
{
    for (unsigned t = 0; t < qn3300AniLevelTables; ++t)
        for (unsigned level = 0; level < qn3300AniLevels; ++level)
            family(hal)->aniLevels[t][level] = aniLevelDefaults[t][level + 1 < qn3300AniLevels ? 0 : 1];
}

// The chip's own GPIO pin 2 is read once so that its input latch holds a value.
void primeGpio2(HalState* hal)
{
    zel_reg_write(hal, qnreg::GpioOutputEnable, zel_reg_read(hal, qnreg::GpioOutputEnable) | qnreg::GpioPin2Enable);
    (void)zel_reg_read(hal, qnreg::GpioOutputEnable);
    (void)zel_reg_read(hal, qnreg::GpioInOut);
}

uint32_t readMacAddress(HalState* hal)
{
    const uint32_t words[3] = {qn3300EepromGetParam(hal, qnparam::MacWord0), qn3300EepromGetParam(hal, qnparam::MacWord1),
                               qn3300EepromGetParam(hal, qnparam::MacWord2)};
    uint32_t sum = 0;
    for (unsigned i = 0; i < 3; ++i) {
        family(hal)->macAddress[2 * i] = static_cast<uint8_t>(words[i] >> 8);
        family(hal)->macAddress[2 * i + 1] = static_cast<uint8_t>(words[i]);
        sum += words[i];
    }
    return sum == macSumZero || sum == macSumAllOnes ? HAL_EEBADMAC : HAL_OK;
}

void finishAttach(HalState* hal)
{
    qn3300HalState* s = family(hal);
    const uint32_t mac = macVersion(hal);
    s->txTrigLevel = mac == qnmac::VC0 || mac == qnmac::V140 ? trigLevelLow : trigLevelDefault;
    hal->nominalNoiseFloor =
        mac == qnmac::V80 ? noiseFloor80 : (mac == qnmac::VC0 || mac == qnmac::V140 ? noiseFloorC0 : noiseFloorDefault);
}

// Leaves no memory behind and the chip in full sleep.
HalState* failureExit(HalState* hal, uint32_t code, uint32_t* status)
{
    if (macVersion(hal) != qnmac::V14)
        qn3300AniDetach(hal);
    if (family(hal)->radioOps.detach != nullptr)
        family(hal)->radioOps.detach(hal);
    qn3300SetPowerMode(hal, powerFullSleep, setChip);
    zel_hal_free(hal);
    fail(status, code);
    return nullptr;
}

// The chip-level part of the attach, once the chip is awake; HAL_OK or the failure code.
uint32_t attachChip(HalState* hal)
{
    qn3300HalState* s = family(hal);

    // Some boards answer only through the memory window; that window then serves
    // every EEPROM read.
    uint16_t magic = 0;
    if (qn3300EepromRead(hal, 0, &magic) && magic != qn3300EepromMagic) {
        uint16_t viaMemory = 0;
        if (qn3300EepromReadMemoryWindow(hal, 0, &viaMemory) && viaMemory == qn3300EepromMagic)
            hal->priv.eepromRead = qn3300EepromReadMemoryWindow;
    }
    if (macVersion(hal) != qnmac::V140)
        qn3300SetAlternateGpioOps(hal, gpioOpsTarget);
    if (!isOneOf(macVersion(hal), supportedMacVersions))
        return HAL_ENOTSUPP;
    bindCalibrations(hal);
    hal->familyIdent.phyRevision = static_cast<uint16_t>(zel_reg_read(hal, qnreg::PhyRevision) & phyRevisionMask);
    presetAni(hal);
    qn3300BindIniArrays(hal);
    if (s->pcieFlag != 0)
        qn3300ConfigPcieSerdes(hal, 0);
    else
        defaultSerdes(hal);
    if (macVersion(hal) == qnmac::V180 && macRevision(hal) >= 1) {
        qn3300BindIniArray(hal, qnini::OtherChannels2GHz);
        qn3300BindIniArray(hal, qnini::Channel14For2GHz);
    }

    if (!radioProbe(hal))
        return HAL_ENOTSUPP;
    if (const uint32_t code = qn3300EepromAttach(hal); code != HAL_OK)
        return code;
    qn3300CopyCustomerString(hal);
    uint32_t radioStatus = HAL_OK;
    if (!qn3300RadioAttach(hal, &radioStatus))
        // A back end that fails without saying why still fails the attach.
        return radioStatus != HAL_OK ? radioStatus : HAL_EIO;
    if (macVersion(hal) != qnmac::V14) {
        aniLevelTables(hal);
        qn3300AniAttach(hal);
    }
    if (macVersion(hal) == qnmac::V180) {
        qn3300BindIniArray(hal, qnini::RxGain180);
        qn3300BindIniArray(hal, qnini::TxGain180);
    }
    return HAL_OK;
}

} // namespace

const Qn3300Template qn3300HalTemplate = {
    .magic = halMagicQn3300,
    .interfaceVersion = halInterfaceVersion,
    .methods = &qn3300Methods,
    .ext =
        {
            .requestResetFixup = qn3300RequestResetFixup,
            .setBoardValueMode = qn3300SetBoardValueMode,
            .setTxPowerRegs = qn3300SetTxPowerRegs,
            .eepromRequest = qn3300EepromRequest,
            .analogCalPeriodic = qn3300AnalogCalPeriodic,
        },
    .priv =
        {
            .getChannelEdges = qn3300GetChannelEdges,
            .getWirelessModes = qn3300GetWirelessModes,
            .eepromRead = qn3300EepromRead,
            .eepromWrite = qn3300EepromWrite,
            .eepromGetImage = qn3300EepromGetImage,
            .gpioCfgInput = qn3300GpioCfgInput,
            .gpioCfgOutput = qn3300GpioCfgOutput,
            .gpioGet = qn3300GpioGet,
            .gpioSet = qn3300GpioSet,
            .gpioSetMasked = qn3300GpioSetMasked,
            .gpioSetIntr = qn3300GpioSetIntr,
            .radioChannelOp = qn3300RadioChannelOp,
            .getNfAdjust = qn3300GetNfAdjust,
            .getSpurChannel = nullptr,
        },
};

HalState* qn3300AllocState(uint16_t deviceId, void* osDevice, ZelDevice* softc, uint32_t bus0, uint32_t bus1,
                           uint32_t bus2, const HalParams* params, uint32_t* status)
{
    auto* s = static_cast<qn3300HalState*>(zel_hal_malloc(nullptr, sizeof(qn3300HalState)));
    if (s == nullptr) {
        fail(status, HAL_ENOMEM);
        return nullptr;
    }
    HalState* hal = &s->head;
    hal->magic = qn3300HalTemplate.magic;
    hal->interfaceVersion = qn3300HalTemplate.interfaceVersion;
    hal->methods = *qn3300HalTemplate.methods;
    hal->ext = qn3300HalTemplate.ext;
    hal->priv = qn3300HalTemplate.priv;
    hal->osDevice = osDevice;
    hal->softc = softc;
    hal->busBlock[0] = bus0;
    hal->busBlock[1] = bus1;
    hal->busBlock[2] = bus2;
    hal->familyIdent.deviceId = deviceId;
    hal->familyIdent.subId = 0;
    s->attachFlags = 0;
    if (params != nullptr)
        halParamsCopy(hal, params);
    if (deviceId == deviceIdV14)
        hal->familyIdent.macVersion = qnmac::V14;
    if (hal->familyIdent.macVersion != qnmac::V14)
        s->attachFlags |= qn3300AttachImageAt64;
    s->antennaWords[0] = hal->params.block.antennaSwitch;
    s->antennaWords[1] = hal->params.block.spareWord;
    hal->caps.txPowerLimit = txPowerLimitDefault;
    hal->caps.txPowerScale = 0;
    std::fill(std::begin(s->timeoutOverrides), std::end(s->timeoutOverrides), timeoutNone);
    s->keyCacheCapWord = keyCacheCapDefault;
    s->beaconIntervalWord = beaconIntervalDefault;
    std::fill(std::begin(s->bssidMask), std::end(s->bssidMask), uint8_t{0xff});
    hal->priv.eepromRead = qn3300EepromRead;
    hal->priv.eepromWrite = qn3300EepromWrite;
    return hal;
}

namespace {

// Power-on reset, wake, the chip's identity and EEPROM, capabilities and address;
// HAL_OK or the failure code.
uint32_t bringUp(HalState* hal)
{
    zel_reg_write(hal, qnreg::RtcForceWake, qnreg::ForceWakeOn);
    if (!qn3300SetResetReg(hal, resetKindPowerOn))
        return HAL_EIO;
    if (qn3300SetPowerMode(hal, powerAwake, setChip) == 0)
        return HAL_EIO;
    if (const uint32_t code = attachChip(hal); code != HAL_OK)
        return code;
    if (!qn3300FillCapabilityInfo(hal))
        return HAL_ECAPS;
    if (const uint32_t code = readMacAddress(hal); code != HAL_OK)
        return code;
    primeGpio2(hal);
    finishAttach(hal);
    return HAL_OK;
}

} // namespace

HalState* qn3300Attach(uint16_t deviceId, void* osDevice, ZelDevice* softc, uint32_t bus0, uint32_t bus1,
                       uint32_t bus2, const HalParams* params, uint32_t* status)
{
    HalState* hal = qn3300AllocState(deviceId, osDevice, softc, bus0, bus1, bus2, params, status);
    if (hal == nullptr)
        return nullptr;
    hal->busBlock[0] = bus0;
    hal->busBlock[1] = bus1;
    hal->busBlock[2] = bus2;
    // The first word of the device context is its WMI handle.
    hal->regChannel = softc != nullptr ? *reinterpret_cast<WmiContext**>(softc) : nullptr;
    hal->attachWords[0] = 0;
    hal->attachWords[1] = 0;
    hal->attachWords[2] = 1;

    uint32_t code = HAL_OK;
    {
        // The bring-up's writes go out together between its reads and waits, and
        // all of them before the failure path or the caller sees the chip.
        const HalCall call{hal};
        code = bringUp(hal);
    }
    if (code != HAL_OK)
        return failureExit(hal, code, status);
    return hal;
}

void qn3300Detach(HalState* hal)
{
    if (hal == nullptr)
        return;
    if (macVersion(hal) != qnmac::V14)
        qn3300AniDetach(hal);
    if (family(hal)->radioOps.detach != nullptr)
        family(hal)->radioOps.detach(hal);
    qn3300SetPowerMode(hal, powerFullSleep, setChip);
    zel_hal_free(hal);
}

void qn3300ReadRevisions(HalState* hal)
{
    qn3300HalState* s = family(hal);
    const uint32_t value = zel_reg_read(hal, qnreg::MacRevision);
    if ((value & revisionLowByte) == revisionNewEncoding) {
        hal->familyIdent.macVersion = (value >> newVersionShift) & newVersionMask;
        hal->familyIdent.macRevision = static_cast<uint16_t>((value >> newRevisionShift) & newRevisionMask);
        s->pcieFlag = (value & newLegacyBus) == 0 ? 1 : 0;
        return;
    }
    if (hal->familyIdent.macVersion != qnmac::V14)
        hal->familyIdent.macVersion = (value >> oldVersionShift) & oldVersionMask;
    hal->familyIdent.macRevision = static_cast<uint16_t>(value & oldRevisionMask);
    if (hal->familyIdent.macVersion == qnmac::V0C)
        s->pcieFlag = 1;
}

void qn3300ConfigPcieSerdes(HalState* hal, uint32_t restore)
{
    if (family(hal)->pcieFlag == 0 || serdesMode(hal) == serdesNever || restore != 0)
        return;
    const uint32_t mac = macVersion(hal);
    if (mac > qnmac::V80 || (mac == qnmac::V80 && macRevision(hal) >= 1)) {
        if (const HalIniArray* rows = qn3300BusSerdesArray(hal)) {
            for (uint32_t r = 0; r < rows->rowCount; ++r)
                zel_reg_write(hal, rows->rows[r * rows->columns], rows->rows[r * rows->columns + 1]);
        }
        halDelay(hal, serdesSettleUs);
    } else if (mac == qnmac::V80) {
        uint32_t words[std::size(serdes80r0)];
        std::copy(std::begin(serdes80r0), std::end(serdes80r0), words);
        if (serdesVariant(hal) != 0)
            words[serdesVariantWord] = serdes80r0Variant;
        writeSequence(hal, words, false);
        halDelay(hal, serdesSettleUs);
    } else {
        writeSequence(hal, serdesOld, true);
    }
    zel_reg_write(hal, qnreg::BusConfig, zel_reg_read(hal, qnreg::BusConfig) | qnreg::BusConfigSerdesDone);
    if (mac != qnmac::VC0 && mac != qnmac::V140) {
        const uint32_t tuning = busTuningParam(hal) != 0 ? busTuningParam(hal)
                                                         : (mac == qnmac::V80 ? busTuning80 : busTuningDefault);
        zel_reg_write(hal, qnreg::BusTuning, tuning);
    }
}

uint32_t qn3300GetChipResetFlag(HalState* hal) { return family(hal)->chipResetFlag; }

bool qn3300GetChannelEdges(HalState*, uint32_t bandFlags, uint16_t* low, uint16_t* high)
{
    if ((bandFlags & halchan::Band5GHz) != 0) {
        *low = edge5GHzLow;
        *high = edge5GHzHigh;
        return true;
    }
    if ((bandFlags & halchan::Band2GHz) != 0) {
        *low = edge2GHzLow;
        *high = edge2GHzHigh;
        return true;
    }
    return false;
}

int16_t qn3300GetNfAdjust(HalState*, const HalChannel*) { return 0; }

bool qn3300RadioChannelOp(HalState* hal, HalChannelSummary* channels, uint32_t count)
{
    const auto op = family(hal)->radioOps.presetChannelPower;
    return op != nullptr && op(hal, channels, count);
}

} // namespace zel
