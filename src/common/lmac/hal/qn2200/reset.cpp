// The older family's reset: the DMA stopped and the chip reset, the PLL and RF mode
// of the channel, the reset's own arrays and the RF back end's, the board values
// from the EEPROM, transmit power, the analog banks and the synthesizer, then the
// MAC state the reset must keep. A fast channel change retunes the synthesizer
// alone. Also the chip control of slots 3 and 4.

#include "common/lmac/hal/qn2200/reset.h"

#include <algorithm>
#include <bit>

#include "base/byte_reader.h"
#include "common/lmac/hal/helpers.h"
#include "common/lmac/hal/op_mode.h"
#include "common/lmac/hal/qn2200/ani.h"
#include "common/lmac/hal/qn2200/attach.h"
#include "common/lmac/hal/qn2200/gpio.h"
#include "common/lmac/hal/qn2200/mac.h"
#include "common/lmac/hal/qn2200/rf_tables.h"
#include "common/lmac/hal/qn2200/state.h"
#include "common/lmac/hal/qn2200/tx_power.h"
#include "common/lmac/hal/qn2200/tx_queue.h"
#include "common/lmac/hal/reg_access.h"
#include "common/lmac/hal/regdomain/regdomain.h"

namespace zel {

namespace {

// MAC registers.
constexpr uint32_t Command = 0x0008;
constexpr uint32_t commandRxDisable = 0x20;
constexpr uint32_t commandRxEnabled = 0x4;
constexpr uint32_t RxCommand = 0x0014;
constexpr uint32_t TxConfig = 0x0030;
constexpr uint32_t RxConfig = 0x0034;
constexpr uint32_t Interrupts = 0x0024;
constexpr uint32_t InterruptMask = 0x00a0;
constexpr uint32_t InterruptMaskSecondary = 0x00ac;
constexpr uint32_t interruptSecondaryBits = 0x70000;
constexpr uint32_t intrImage = 0x80965;
constexpr uint32_t intrImageAccessPoint = 0x81965;
constexpr uint32_t InterruptStatus = 0x0080;
constexpr uint32_t SleepStatus = 0x00c0;
constexpr uint32_t QueueDisable = 0x0880;
constexpr uint32_t queuesAll = 0x3ff;
constexpr uint32_t QueueEnable = 0x0840;
constexpr uint32_t QueueStatus0 = 0x0a00;
constexpr uint32_t queueFrameBits = 0x3;
constexpr uint32_t QueueCbr0 = 0x1000;
constexpr uint32_t ResetControl = 0x4000;
constexpr uint32_t resetBits = 0x3;
constexpr uint32_t resetPci = 0x10;
constexpr uint32_t BusConfig = 0x4010;
constexpr uint32_t busConfigKept = 0xfe0060;
constexpr uint32_t GpioControl = 0x4014;
constexpr uint32_t GpioOut = 0x4018;
constexpr uint32_t StaId0 = 0x8000;
constexpr uint32_t StaId1 = 0x8004;
constexpr uint32_t staIdKeptBits = (1u << 21) | (1u << 25);
constexpr uint32_t staIdAlways = 0x800000;
constexpr uint32_t Bssid0 = 0x8008;
constexpr uint32_t Bssid1 = 0x800c;
constexpr uint32_t BeaconControl = 0x8018;
constexpr uint32_t beaconDefault = 1921;
constexpr uint32_t TimerMode = 0x8020;
constexpr uint32_t timerModeCleared = 0xfe7fffff;
constexpr uint32_t RxFilterControl = 0x8048;
constexpr uint32_t DefaultAntenna = 0x8058;
constexpr uint32_t BssidMask0 = 0x80e0;
constexpr uint32_t BssidMask1 = 0x80e4;
constexpr uint32_t PowerLanes = 0x80e8;
constexpr uint32_t powerLaneSpread = 0x10101;
constexpr uint32_t FrameTiming = 0x8108;
constexpr uint32_t frameTimingValue = 0x52;
constexpr uint32_t QosMap = 0x8118;
constexpr uint32_t qosMapValue = 0x100aa;
constexpr uint32_t QosPriority = 0x811c;
constexpr uint32_t qosPriorityValue = 0x3210;
constexpr uint32_t MiscMode = 0x8120;
constexpr uint32_t SeqPreserve = 0x1140;
constexpr uint32_t AckTiming = 0x8060;
constexpr uint32_t ackTimingValue = 15;

// Baseband registers.
constexpr uint32_t PhyControl = 0x9800;
constexpr uint32_t phyControlDefault = 7;
constexpr uint32_t PhyTurbo = 0x9804;
constexpr uint32_t PhyTiming = 0x9808;
constexpr uint32_t phyTimingHold = 0x3800;
constexpr uint32_t PhyActive = 0x981c;
constexpr uint32_t PhyMode = 0x9824;
constexpr uint32_t PhyFrameControl = 0x982c;
constexpr uint32_t phyFrameControlValue = 0x2a002;
constexpr uint32_t AgcControl = 0x9860;
constexpr uint32_t agcCalibrate = 0x1;
constexpr uint32_t agcNoiseFloor = 0x2;
constexpr uint32_t AgcNoise = 0x9864;
constexpr uint32_t PhyTxEnd = 0x9878;
constexpr uint32_t phyTxEndValue = 14;
constexpr uint32_t Pll = 0x987c;
constexpr uint32_t PhySynthDelay = 0x9914;
constexpr uint32_t synthDelayMask = 0x3fff;
constexpr uint32_t TimingControl3 = 0x9814;
constexpr uint32_t IqCal = 0x9920;
constexpr uint32_t iqCalWindow = 0xf000;
constexpr uint32_t iqCalStart = 0x10000;
constexpr uint32_t iqCalEnable = 0x800;
constexpr uint32_t IqCorrI = 0x9c10;
constexpr uint32_t IqCorrQ = 0x9c14;
constexpr uint32_t IqCorrR = 0x9c18;
constexpr uint32_t RfBusRequest = 0x997c;
constexpr uint32_t RfBusGrant = 0x9c20;
constexpr uint32_t PhyStatus = 0x9c24;
constexpr uint32_t phyStatusBusy = 0x10;
constexpr uint32_t CckOfdmDelta = 0x994c;
constexpr uint32_t RfMode = 0xa200;
constexpr uint32_t PhyGainCtl = 0xa228;
constexpr uint32_t PhyOverlap = 0xa254;
constexpr uint32_t PhyChannel11 = 0xa24c;

constexpr uint32_t powerAwake = 0;
constexpr uint32_t setChip = 1;
constexpr uint32_t pllSettleUs = 300;
constexpr uint32_t resetSettleUs = 15;
constexpr uint32_t dmaStopRounds = 10;
constexpr uint32_t dmaStopIntervalUs = 50;
constexpr uint32_t queueCount = 10;
constexpr uint32_t writesPerStall = 64;
constexpr uint32_t fastChangeArg = 8;
constexpr uint32_t pciStatusWord = 6;
constexpr uint32_t pciStatusReads = 32;

constexpr uint32_t bandBits = halchan::Band2GHz | halchan::Band5GHz;
constexpr uint32_t modulationBits = halchan::Cck | halchan::Ofdm;

qn2200HalState* family(HalState* hal) { return qn2200(hal); }
uint32_t macVersion(const HalState* hal) { return qn2200Mac(hal); }

bool has(uint32_t flags, uint32_t bits) { return (flags & bits) == bits; }
bool isOneOf(uint32_t v, std::initializer_list<uint32_t> list) { return std::find(list.begin(), list.end(), v) != list.end(); }

void setStatus(uint32_t* status, uint32_t code)
{
    if (status != nullptr)
        *status = code;
}

void rmw(HalState* hal, uint32_t reg, uint32_t clear, uint32_t set)
{
    zel_reg_write(hal, reg, (zel_reg_read(hal, reg) & ~clear) | set);
}

void setField(HalState* hal, uint32_t reg, unsigned shift, uint32_t mask, uint32_t value)
{
    rmw(hal, reg, mask << shift, (value & mask) << shift);
}

bool wake(HalState* hal) { return qn2200SetPowerMode(hal, powerAwake, setChip) != 0; }

// A 2.4 GHz channel as the PLL sees it: CCK, OFDM that is not double rate, or HT.
bool isPlain2GHz(uint32_t f)
{
    return has(f, halchan::Cck | halchan::Band2GHz) ||
           (has(f, halchan::Ofdm | halchan::Band2GHz) && (f & halchan::DoubleRate) == 0) ||
           ((f & halchan::HtAny) != 0 && (f & halchan::Band2GHz) != 0);
}

bool newerClockGroup(const HalState* hal)
{
    return isOneOf(macVersion(hal), {qn2mac::V7, qn2mac::V11, qn2mac::V14, qn2mac::V15}) || qn2200NewerRadio(hal);
}

bool fastChangeChip(const HalState* hal)
{
    return isOneOf(macVersion(hal), {qn2mac::V7, qn2mac::V11, qn2mac::V10, qn2mac::V9});
}

HalChannelSummary summaryOf(const HalChannel* record)
{
    return {.frequency = record->frequency, .channelFlags = record->channelFlags,
            .privateFlags = record->privateFlags, .maxRegPower = record->maxRegPower,
            .maxTxPower = record->maxTxPower, .minTxPower = record->minTxPower, .regClass = record->regClass};
}

// Chips 0x0e and 0x0f program a CCK channel as OFDM; the guard restores both
// copies of the flags when the reset returns.
class CckAsOfdm {
public:
    CckAsOfdm(HalState* hal, HalChannel* record, HalChannelSummary* caller)
    {
        if (!isOneOf(macVersion(hal), {qn2mac::V14, qn2mac::V15}))
            return;
        if (record != nullptr && (record->channelFlags & halchan::Cck) != 0) {
            record_ = record;
            recordFlags_ = record->channelFlags;
            record->channelFlags = (record->channelFlags & ~halchan::Cck) | halchan::Ofdm;
        }
        if (caller != nullptr && (caller->channelFlags & halchan::Cck) != 0) {
            caller_ = caller;
            callerFlags_ = caller->channelFlags;
            caller->channelFlags = (caller->channelFlags & ~halchan::Cck) | halchan::Ofdm;
        }
    }
    ~CckAsOfdm()
    {
        if (record_ != nullptr)
            record_->channelFlags = recordFlags_;
        if (caller_ != nullptr)
            caller_->channelFlags = callerFlags_;
    }
    CckAsOfdm(const CckAsOfdm&) = delete;
    CckAsOfdm& operator=(const CckAsOfdm&) = delete;

private:
    HalChannel* record_ = nullptr;
    HalChannelSummary* caller_ = nullptr;
    uint32_t recordFlags_ = 0;
    uint32_t callerFlags_ = 0;
};

struct AddressWords {
    uint32_t low;
    uint32_t high;
};
AddressWords addressWords(std::span<const uint8_t, qn2200MacAddressLength> address)
{
    ByteReader r{address};
    const uint32_t low = r.le32();
    return {low, r.le16()};
}


// The synthesizer's settling time for a channel.
uint32_t synthWaitUs(HalState* hal, uint32_t flags, bool withRateFactor)
{
    const uint32_t delay = zel_reg_read(hal, PhySynthDelay) & synthDelayMask;
    uint32_t us = (flags & halchan::Cck) != 0 ? delay * 4 / 22 : delay / 10;
    if (withRateFactor) {
        if ((flags & halchan::HalfRate) != 0)
            us *= 2;
        else if ((flags & halchan::QuarterRate) != 0)
            us *= 4;
    }
    return us + 100;
}

bool fastChangeSkips(uint32_t reg)
{
    return (reg >= 0x8020 && reg <= 0x8038) || (reg >= 0x80d4 && reg <= 0x80dc);
}

// The reset's arrays, then the back end's, one write count across all.
void writeArrays(HalState* hal, uint32_t modeColumn, uint32_t freqColumn, bool fastChange)
{
    qn2200HalState* s = family(hal);
    uint32_t writes = 0;
    const auto write = [hal, &writes](uint32_t reg, uint32_t value) {
        zel_reg_write(hal, reg, value);
        if (++writes % writesPerStall == 0)
            halDelay(hal, 1);
    };
    const qn2200IniArray& modes = qn2200ResetModesArray();
    for (uint32_t i = 0; i < modes.rowCount; ++i)
        write(modes.reg(i), modes.value(i, modeColumn - 1));
    const qn2200IniArray& common = qn2200ResetCommonArray();
    for (uint32_t i = 0; i < common.rowCount; ++i)
        if (!fastChange || !fastChangeSkips(common.reg(i)))
            write(common.reg(i), common.value(i, 0));
    if (s->radio.writeIni != nullptr)
        s->radio.writeIni(hal, modeColumn, freqColumn, &writes);
}

// Signed tenths of the EEPROM's CCK-to-OFDM delta at a channel, as a shift of 0.2 dB units.
int32_t cckOfdmOffset(const qn2200EepromData& ee, uint32_t frequency)
{
    int32_t b = ee.cckOfdmPowerDelta;
    if (frequency == 2484)
        b -= static_cast<int32_t>(ee.ch14FilterCckDelta);
    return b;
}

void phyRevisionFixes(HalState* hal, const HalChannel* record)
{
    const qn2200HalState* s = family(hal);
    const uint16_t phy = hal->familyIdent.phyRevision;
    if (phy >= 0x42) {
        zel_reg_write(hal, PhyFrameControl, phyFrameControlValue);
        uint32_t delta = 0;
        const uint32_t f = record->channelFlags;
        if ((has(f, halchan::Ofdm | halchan::Band2GHz) || (f & halchan::HtAny) != 0) &&
            (f & halchan::Band2GHz) != 0) {
            const int32_t b = cckOfdmOffset(s->eeprom, record->frequency);
            const int32_t o = (b * 2) / 10;
            delta = ((static_cast<uint32_t>(-o) & 0x3f) << 12 | (static_cast<uint32_t>(-b) & 0x3f)) << 6;
        }
        zel_reg_write(hal, CckOfdmDelta, delta);
        rmw(hal, PhyGainCtl, 0x200, 0);
        rmw(hal, PhyGainCtl, 0x1f400, 0x800);
        zel_reg_write(hal, AckTiming, ackTimingValue);
    }
    if (phy >= 0x43)
        zel_reg_write(hal, PhyOverlap, 0);
}

void restoreIndexedEnables(HalState* hal)
{
    uint32_t value = 0;
    if (qn2200GetCapability(hal, HalCap::Id12, 0, &value) != HAL_OK)
        return;
    zel_reg_write(hal, 0x0420, 1);
    zel_reg_write(hal, 0x0600, 0);
    rmw(hal, 0x0600, 0, 8);
    zel_reg_write(hal, 0x0604, 0x100201);
    zel_reg_write(hal, 0x0620, 0);
    for (uint32_t i = 0; i < qn2200IndexedEnables; ++i) {
        zel_reg_write(hal, 0x0400, i);
        zel_reg_write(hal, 0x0404, family(hal)->indexedEnables[i]);
    }
}

void resetQueues(HalState* hal)
{
    qn2200HalState* s = family(hal);
    for (uint32_t q = 0; q < queueCount; ++q)
        zel_reg_write(hal, QueueCbr0 + 4 * q, 1u << q);
    s->txIntrQueueMask = 0;
    for (uint32_t q = 0; q < s->txQueueCount; ++q)
        qn2200ResetTxQueue(hal, q);
}

// The per-lane power ceiling of the channel.
void writePowerLanes(HalState* hal, const HalChannel* record)
{
    const qn2200HalState* s = family(hal);
    const HalChannelSummary summary = summaryOf(record);
    const bool band2 = (record->channelFlags & halchan::Band2GHz) != 0;
    int32_t p = std::min<int32_t>(record->maxTxPower, hal->caps.txPowerLimit & 0x3f);
    const int32_t regulatory =
        2 * record->maxRegPower -
        static_cast<int32_t>(regdomChannelMaxPower(
            hal, &summary, static_cast<uint32_t>(band2 ? s->eeprom.antennaGainMax2 : s->eeprom.antennaGainMax5)));
    p = std::clamp(std::min(p, regulatory), 0, 63);
    zel_reg_write(hal, PowerLanes, static_cast<uint32_t>(p) * powerLaneSpread);
}

void restoreUserSettings(HalState* hal)
{
    qn2200HalState* s = family(hal);
    if (s->miscMode != 0)
        zel_reg_write(hal, MiscMode, s->miscMode);
    if (s->slotTime != qn2200Unset)
        qn2200SetSlotTime(hal, s->slotTime);
    if (s->timeoutLo != qn2200Unset)
        qn2200SetTimeoutLo(hal, s->timeoutLo);
    if (s->timeoutHi != qn2200Unset)
        qn2200SetTimeoutHi(hal, s->timeoutHi);
    if (s->rxControlBits != 0)
        zel_reg_write(hal, RxFilterControl, s->rxControlBits);
}

void waitPhyIdle(HalState* hal)
{
    const uint32_t saved = zel_reg_read(hal, PhyTiming);
    zel_reg_write(hal, PhyTiming, phyTimingHold);
    for (uint32_t i = 0; i < 20 && (zel_reg_read(hal, PhyStatus) & phyStatusBusy) != 0; ++i)
        halDelay(hal, 200);
    zel_reg_write(hal, PhyTiming, saved);
}

void startIqCalibration(HalState* hal)
{
    rmw(hal, IqCal, 0, iqCalWindow);
    rmw(hal, IqCal, 0, iqCalStart);
    family(hal)->iqState = Qn2200Iq::Running;
}

// The steps both the reset and the fast change take for an OFDM channel.
void ofdmSteps(HalState* hal, const HalChannel* record)
{
    const uint32_t f = record->channelFlags;
    if ((f & halchan::Ofdm) == 0)
        return;
    const bool chip = isOneOf(macVersion(hal), {qn2mac::V10, qn2mac::V9}) || family(hal)->eeprom.version >= 0x5003;
    if (chip && (f & halchan::Cck) == 0)
        qn2200SpurMitigate(hal, record);
    qn2200SetDeltaSlope(hal, record);
}

uint32_t fullReset(HalState* hal, HalOpMode opMode, HalChannel* record, bool fast)
{
    qn2200HalState* s = family(hal);
    const uint32_t mac = macVersion(hal);
    const uint32_t f = record->channelFlags;

    uint32_t beacon = zel_reg_read(hal, BeaconControl);
    if (beacon == 0)
        beacon = beaconDefault;
    qn2200PreResetHook(hal, opMode);
    (void)qn2200GetRfGainState(hal);
    if (!qn2200ChannelInit(hal, record))
        return HAL_EIO;
    zel_reg_write(hal, BeaconControl, beacon);

    const uint32_t column = qn2200ModeColumn(f);
    if (column == 0)
        return HAL_EINVAL;
    const uint32_t band = column >= 3 ? 2 : 1;
    zel_reg_write(hal, PhyControl, phyControlDefault);
    writeArrays(hal, column, band, fast);
    if ((f & (halchan::HalfRate | halchan::QuarterRate)) != 0)
        qn2200SetHalfQuarterTiming(hal, record);
    phyRevisionFixes(hal, record);
    zel_reg_write(hal, PhyTxEnd, phyTxEndValue);
    if (isOneOf(mac, {qn2mac::V10, qn2mac::V9, qn2mac::V15})) {
        const uint32_t want = record->frequency == 2462 || record->frequency == 2467 ? 0 : 1;
        if (zel_reg_read(hal, PhyChannel11) != want)
            zel_reg_write(hal, PhyChannel11, want);
    }
    uint16_t out = 0;
    if (qn2200SetTxPower(hal, record, &out, 63, 0, 0) == 0)
        return HAL_EIO;
    if (s->radio.setBanks == nullptr || !s->radio.setBanks(hal, record, column, 0))
        return HAL_EIO;
    ofdmSteps(hal, record);
    if (!qn2200SetBoardValues(hal, record))
        return HAL_EIO;
    return HAL_OK;
}

uint32_t finishReset(HalState* hal, HalOpMode opMode, HalChannel* record, bool fast, uint32_t savedSeq,
                     uint32_t antenna, uint32_t staIdBits, uint32_t busBits, uint32_t gpioControl, uint32_t gpioOut)
{
    qn2200HalState* s = family(hal);
    const uint32_t mac = macVersion(hal);
    const uint32_t f = record->channelFlags;
    if (fast)
        zel_reg_write(hal, SeqPreserve, savedSeq);
    const AddressWords mac0 = addressWords(s->macAddress);
    zel_reg_write(hal, StaId0, mac0.low);
    zel_reg_write(hal, StaId1, mac0.high | s->staIdDefaults | staIdBits | staIdAlways);
    qn2200SetOperatingModeBits(hal, opMode);
    const AddressWords mask = addressWords(s->bssidMask);
    zel_reg_write(hal, BssidMask0, mask.low);
    zel_reg_write(hal, BssidMask1, mask.high);
    rmw(hal, BusConfig, 0, busBits);
    zel_reg_write(hal, GpioControl, gpioControl);
    zel_reg_write(hal, GpioOut, gpioOut);
    zel_reg_write(hal, DefaultAntenna, antenna);
    const AddressWords bssid = addressWords(s->bssid);
    zel_reg_write(hal, Bssid0, bssid.low);
    zel_reg_write(hal, Bssid1, bssid.high | uint32_t{s->assocId} << 16);
    zel_reg_write(hal, InterruptStatus, 0xffffffff);

    if (s->radio.setChannel == nullptr || !s->radio.setChannel(hal, record))
        return HAL_EIO;
    hal->channels.current = record;
    qn2200SetCoverageClass(hal, s->coverageClass, 1);
    qn2200SetRateDurations(hal, record);
    if (qn2200NewerRadio(hal) && (f & (halchan::HalfRate | halchan::QuarterRate)) != 0)
        setField(hal, PhyMode, 0, 0xf, (f & halchan::HalfRate) != 0 ? 12 : 13);

    zel_reg_write(hal, PhyActive, 1);
    halDelay(hal, synthWaitUs(hal, f, true));
    waitPhyIdle(hal);

    rmw(hal, AgcControl, 0, agcCalibrate | agcNoiseFloor);
    if (!has(f, halchan::Cck | halchan::Band2GHz) && s->iqState != Qn2200Iq::Done)
        startIqCalibration(hal);
    else
        s->iqState = Qn2200Iq::None;

    restoreIndexedEnables(hal);
    resetQueues(hal);
    zel_reg_write(hal, InterruptMask,
                  opMode == HalOpMode::AccessPoint ? intrImageAccessPoint : intrImage);
    rmw(hal, InterruptMaskSecondary, 0, interruptSecondaryBits);
    if (s->radioKillEnabled != 0)
        qn2200SetupRfKillGpio(hal);
    (void)halPollRegister(hal, AgcControl, agcCalibrate, 0);
    qn2200PostResetHook(hal, opMode);

    rmw(hal, TimerMode, ~timerModeCleared, 0);
    if (mac > qn2mac::V5 || (mac == qn2mac::V5 && qn2200MacRev(hal) >= 8)) {
        zel_reg_write(hal, QosMap, qosMapValue);
        zel_reg_write(hal, QosPriority, qosPriorityValue);
    }
    zel_reg_write(hal, FrameTiming, frameTimingValue);
    writePowerLanes(hal, record);
    restoreUserSettings(hal);
    hal->operatingMode = opMode;
    s->txTrigLevel = static_cast<uint16_t>((zel_reg_read(hal, TxConfig) >> 4) & 0x3f);
    return HAL_OK;
}

} // namespace

uint32_t qn2200ModeColumn(uint32_t flags)
{
    switch (flags & halchan::CompareMask) {
    case halchan::Cck | halchan::Band2GHz: return 3;
    case halchan::Ofdm | halchan::Band2GHz: return 4;
    case halchan::Ofdm | halchan::Band2GHz | halchan::DoubleRate: return 5;
    case halchan::Ofdm | halchan::Band5GHz: return 1;
    case halchan::Ofdm | halchan::Band5GHz | halchan::DoubleRate: return 2;
    default: return 0;
    }
}

uint32_t qn2200StopDma(HalState* hal)
{
    rmw(hal, Command, 0, commandRxDisable);
    rmw(hal, QueueDisable, 0, queuesAll);
    bool rxDone = false, queuesDone = false, framesDone = false;
    for (uint32_t round = 0; round < dmaStopRounds; ++round) {
        if (!rxDone)
            rxDone = (zel_reg_read(hal, Command) & commandRxEnabled) == 0;
        if (!queuesDone)
            queuesDone = (zel_reg_read(hal, QueueEnable) & queuesAll) == 0;
        if (queuesDone && !framesDone) {
            uint32_t sum = 0;
            for (uint32_t q = 0; q < queueCount; ++q)
                sum += zel_reg_read(hal, QueueStatus0 + 4 * q) & queueFrameBits;
            framesDone = sum == 0;
        }
        if (rxDone && queuesDone && framesDone)
            return 1;
        halDelay(hal, dmaStopIntervalUs);
    }
    return 0;
}

uint32_t qn2200ChipReset(HalState* hal, uint32_t mask)
{
    const uint32_t mac = macVersion(hal);
    qn2200HalState* s = family(hal);
    const bool noPciReset = mac == qn2mac::V9 || mac == qn2mac::V14 ||
                            (mac == qn2mac::V10 && qn2200MacRev(hal) <= 3 && s->pcieFlag != 0);
    if (noPciReset)
        mask &= ~resetPci;
    if ((mask & (0x1 | resetPci)) != 0) {
        wake(hal);
        zel_reg_write(hal, Interrupts, 0);
        (void)zel_reg_read(hal, Interrupts);
        if (qn2200StopDma(hal) != 0) {
            mask &= ~resetPci;
        } else {
            mask |= 0x3 | (noPciReset ? 0 : resetPci);
            const bool oldBus = mac < qn2mac::V5 || (mac == qn2mac::V5 && qn2200MacRev(hal) < 5);
            if (oldBus && hal->busBlock[0] == 0) {
                for (uint32_t i = 0; i < pciStatusReads; ++i) {
                    uint16_t word = 0;
                    zel_hal_os_callback(hal, pciStatusWord, &word, sizeof(word));
                }
            }
        }
        halDelay(hal, resetSettleUs);
        (void)zel_reg_read(hal, 0x000c);
    }
    zel_reg_write(hal, ResetControl, mask);
    halDelay(hal, resetSettleUs);
    const uint32_t ok = halPollRegister(hal, ResetControl, resetBits, mask & resetBits);
    if ((mask & 0x1) == 0) {
        zel_reg_write(hal, RxCommand, 0);
        wake(hal);
        (void)zel_reg_read(hal, SleepStatus);
    }
    return ok;
}

uint32_t qn2200PhyDisable(HalState* hal) { return qn2200ChipReset(hal, 0x2); }

uint32_t qn2200Disable(HalState* hal)
{
    if (!wake(hal))
        return 0;
    return qn2200ChipReset(hal, 0x13);
}

bool qn2200ChannelInit(HalState* hal, const HalChannel* channel)
{
    if (qn2200ChipReset(hal, 0x13) == 0)
        return false;
    wake(hal);
    if (qn2200ChipReset(hal, 0) == 0)
        return false;
    family(hal)->fastChangeFlag = 0;
    if (channel == nullptr)
        return true;
    const uint32_t f = channel->channelFlags;
    const uint32_t mac = macVersion(hal);
    const bool plain2 = isPlain2GHz(f);
    uint32_t pll = 0;
    uint32_t base = 0;
    if (mac == qn2mac::V9 || mac == qn2mac::V10) {
        pll = plain2 ? 0xeb : 4;
        base = 8;
    } else if (newerClockGroup(hal)) {
        pll = plain2 ? 0xeb : (f & halchan::HalfRate) != 0 ? 0x1ea : (f & halchan::QuarterRate) != 0 ? 0x2ea : 0xea;
        base = 8;
    } else {
        pll = plain2 ? 0xab : (f & halchan::HalfRate) != 0 ? 0x1aa : (f & halchan::QuarterRate) != 0 ? 0x2aa : 0xaa;
    }
    const uint32_t turbo = (f & halchan::DoubleRate) != 0 ? 3 : 0;
    uint32_t rf = base;
    const bool mixed = has(f, halchan::Cck | halchan::Ofdm);
    if (mixed || (has(f, halchan::Ofdm | halchan::Band2GHz) && (f & halchan::DoubleRate) == 0) ||
        ((f & halchan::HtAny) != 0 && (f & halchan::Band2GHz) != 0))
        rf |= 4;
    if ((f & halchan::Ofdm) == 0)
        rf |= 1;
    if ((f & halchan::Band5GHz) == 0)
        rf |= 2;
    const auto setPll = [hal, pll] {
        if (zel_reg_read(hal, Pll) != pll)
            zel_reg_write(hal, Pll, pll);
        halDelay(hal, pllSettleUs);
    };
    if ((f & halchan::Band2GHz) != 0) {
        zel_reg_write(hal, PhyTurbo, turbo);
        zel_reg_write(hal, RfMode, rf);
        setPll();
    } else {
        setPll();
        zel_reg_write(hal, PhyTurbo, turbo);
        zel_reg_write(hal, RfMode, rf);
    }
    return true;
}

bool qn2200FastChannelChange(HalState* hal, HalChannel* record)
{
    qn2200HalState* s = family(hal);
    for (uint32_t q = 0; q < queueCount; ++q)
        if (hal->methods.numTxPending != nullptr && halNumTxPending(hal, q) != 0)
            return false;
    zel_reg_write(hal, RfBusRequest, 1);
    bool granted = false;
    for (uint32_t i = 0; i < 100 && !granted; ++i) {
        granted = zel_reg_read(hal, RfBusGrant) != 0;
        if (!granted)
            halDelay(hal, 5);
    }
    if (!granted || s->radio.setChannel == nullptr || !s->radio.setChannel(hal, record))
        return false;
    hal->channels.current = record;
    halDelay(hal, synthWaitUs(hal, record->channelFlags, false));
    uint16_t out = 0;
    if (qn2200SetTxPower(hal, record, &out, 63, 0, 0) == 0)
        return false;
    zel_reg_write(hal, RfBusRequest, 0);
    ofdmSteps(hal, record);
    rmw(hal, AgcControl, 0, agcNoiseFloor);
    return true;
}

uint32_t qn2200Reset(HalState* hal, HalOpMode opMode, HalChannelSummary* channel, uint32_t, uint8_t, uint8_t, uint32_t,
                     uint32_t fastChange, uint32_t* status)
{
    qn2200HalState* s = family(hal);
    if (channel == nullptr || std::popcount(channel->channelFlags & bandBits) != 1 ||
        std::popcount(channel->channelFlags & modulationBits) != 1) {
        setStatus(status, HAL_EINVAL);
        return 0;
    }
    if (!wake(hal))
        return 0;
    HalChannel* record = regdomChannelFind(hal, channel);
    if (record == nullptr || !halOpModeKnown(opMode)) {
        setStatus(status, HAL_EINVAL);
        return 0;
    }
    const CckAsOfdm asOfdm{hal, record, channel};
    const bool fast = fastChange == fastChangeArg;
    uint32_t savedSeq = 0;
    if (fast) {
        savedSeq = zel_reg_read(hal, SeqPreserve);
        // The chip's last reading belongs to the channel it is still on.
        HalChannel* current = hal->channels.current;
        qn2200StoreNoiseFloor(hal, current);
        if ((s->aniFlags & 1) != 0) {
            hal->channels.current = record;
            qn2200AniChannelReset(hal, 1);
            hal->channels.current = current;
        }
        if (fastChangeChip(hal) && s->fastChangeFlag != 1 && current != nullptr && current != record &&
            current->frequency != record->frequency &&
            (current->channelFlags & halchan::CompareMask) == (record->channelFlags & halchan::CompareMask) &&
            qn2200FastChannelChange(hal, record)) {
            if ((record->privateFlags & halpriv::Dfs) == 0)
                record->privateFlags &= ~halpriv::Blocked;
            channel->channelFlags = record->channelFlags;
            channel->privateFlags = record->privateFlags;
            return 1;
        }
    }

    const uint32_t antenna = std::max<uint32_t>(zel_reg_read(hal, DefaultAntenna), 1);
    const uint32_t staIdBits = zel_reg_read(hal, StaId1) & staIdKeptBits;
    const uint32_t busBits = zel_reg_read(hal, BusConfig) & busConfigKept;
    const uint32_t gpioControl = zel_reg_read(hal, GpioControl);
    const uint32_t gpioOut = zel_reg_read(hal, GpioOut);
    if (const uint32_t code = fullReset(hal, opMode, record, fast); code != HAL_OK) {
        setStatus(status, code == HAL_EINVAL ? HAL_EINVAL : HAL_EIO);
        return 0;
    }
    if (const uint32_t code =
            finishReset(hal, opMode, record, fast, savedSeq, antenna, staIdBits, busBits, gpioControl, gpioOut);
        code != HAL_OK) {
        setStatus(status, code);
        return 0;
    }
    if (fast) {
        if ((record->privateFlags & halpriv::Dfs) == 0)
            record->privateFlags &= ~halpriv::Blocked;
        record->onAirTsf = 0;
        record->tunedAtTsf = hal->methods.getTsf64 != nullptr ? halGetTsf64(hal) : 0;
        qn2200TxStartMethodSelect(hal, 1);
    }
    channel->channelFlags = record->channelFlags;
    channel->privateFlags = record->privateFlags;
    return 1;
}

} // namespace zel
