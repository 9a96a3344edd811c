// The qn3300 reset: a fast retune when the chip can keep its MAC state, otherwise
// a chip reset followed by every register block in the order the hardware needs.
// Long runs are buffered and flushed at the points below; a write that a stall, a
// poll or a read-modify-write depends on is flushed before it.

#include "common/lmac/hal/qn3300/reset.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <optional>

#include "base/byte_reader.h"
#include "common/lmac/hal/helpers.h"
#include "common/lmac/hal/op_mode.h"
#include "common/lmac/hal/qn2200/reset.h"
#include "common/lmac/hal/qn3300/attach.h"
#include "common/lmac/hal/qn3300/baseband.h"
#include "common/lmac/hal/qn3300/calibration.h"
#include "common/lmac/hal/qn3300/eeprom.h"
#include "common/lmac/hal/qn3300/gpio.h"
#include "common/lmac/hal/qn3300/mac.h"
#include "common/lmac/hal/qn3300/reset_registers.h"
#include "common/lmac/hal/qn3300/spur.h"
#include "common/lmac/hal/qn3300/state.h"
#include "common/lmac/hal/qn3300/tx_queue.h"
#include "common/lmac/hal/reg_access.h"
#include "common/lmac/hal/regdomain/regdomain.h"

namespace zel {

namespace {

namespace r = qnreset;

// The channel flags that fastKind compares; a difference in any of them rules out a fast change.
constexpr uint32_t modeMask = 0x701f0;
constexpr uint32_t modeCountBits = halchan::Cck | halchan::Ofdm | halchan::HtAny;
constexpr uint32_t bandBits = halchan::Band2GHz | halchan::Band5GHz;
constexpr uint32_t ofdmOrHt = halchan::Ofdm | halchan::HtAny;

constexpr uint32_t powerAwake = 0;
constexpr uint32_t setChip = 1;
constexpr uint32_t resetSettleUs = 50;
constexpr uint32_t fixupSettleUs = 50;
constexpr unsigned fastChangeQueues = 10;
// Marks a timeout the user never set. Zero is a real override and is written back.
constexpr uint32_t noOverride = 0xffffffff;

// Chain masks the chips can drive.
constexpr uint8_t oneChain = 1;
constexpr uint8_t twoChains = 3;

// MAC 0x80 switches its 5 GHz front end with GPIO 9.
constexpr uint32_t frontEndGpio = 9;
constexpr uint32_t gpioOutputSignal = 0;

// Capability ids the reset asks.
constexpr uint32_t capRadioKillGpio = 1;

// The interrupt mask image of a reset, with and without receive mitigation.
constexpr uint32_t intrMitigated = 0x81800924;
constexpr uint32_t intrPlain = 0x00800925;
constexpr uint32_t intrTx = 0x40;
constexpr uint32_t intrAccessPoint = 0x1000;  // added in access-point mode
constexpr uint32_t allOnes = 0xffffffff;

constexpr uint16_t revision180Fixes = 3;
constexpr uint32_t queueParams180A = 0x3ab;
constexpr uint32_t queueParams180B = 0x420;
constexpr uint32_t queueParams180C = 0xa5eb;

constexpr uint32_t lowHalf = 0xffff;
constexpr uint32_t highHalf = 0xffff0000;
constexpr unsigned halfShift = 16;

qn3300HalState* family(HalState* hal) { return qn3300(hal); }
uint32_t macVersion(const HalState* hal) { return hal->familyIdent.macVersion; }
uint16_t macRevision(const HalState* hal) { return hal->familyIdent.macRevision; }
// Gates both the early register changes in programChip and the later fixes180 block, so the two
// stay in step.
bool is180Fixed(const HalState* hal) { return macVersion(hal) == qnmac::V180 && macRevision(hal) >= revision180Fixes; }

// Callers may pass a null status pointer. Only failures are reported through here; a successful
// reset leaves *status as it was.
void setStatus(uint32_t* status, uint32_t code)
{
    if (status != nullptr)
        *status = code;
}

// A plain write after the queued ones, so that the wire keeps their order.
void write(HalState* hal, uint32_t reg, uint32_t value)
{
    zel_reg_write_flush(hal);
    zel_reg_write(hal, reg, value);
}

// Flushing first lets the read see writes that are still queued, so a queued change to the same
// register is not lost when the new value goes out.
void rmw(HalState* hal, uint32_t reg, uint32_t clear, uint32_t set)
{
    zel_reg_write_flush(hal);
    zel_reg_write(hal, reg, (zel_reg_read(hal, reg) & ~clear) | set);
}

// A 6-byte address as the two registers that hold it: the first four bytes and
// the last two, each little-endian.
struct AddressWords {
    uint32_t low;
    uint32_t high;
};
// The bytes 01 02 03 04 05 06 give low 0x04030201 and high 0x0605. The upper half of `high` is
// always zero, which is what lets writeIdentity OR flags and the association id into the same
// register.
AddressWords addressWords(std::span<const uint8_t, qn3300MacAddressLength> address)
{
    ByteReader r{address};
    const uint32_t low = r.le32();
    return {low, r.le16()};
}

// A missing power method counts as a failure to wake, the same as a method that returns 0.
bool wake(HalState* hal)
{
    return hal->methods.setPowerMode != nullptr && halSetPowerMode(hal, powerAwake, setChip) != 0;
}

// Tells only whether the query succeeded; the value it returned is dropped. A missing capability
// method reads as "no".
bool capabilityAnswers(HalState* hal, HalCap id, uint32_t subId)
{
    uint32_t value = 0;
    return hal->methods.getCapability != nullptr && halGetCapability(hal, id, subId, &value) == HAL_OK;
}

// Called only once a fast change or a full reset has succeeded, so a failed reset leaves the
// caller's flags alone.
void copyToCaller(HalChannelSummary* channel, const HalChannel* record)
{
    channel->channelFlags = record->channelFlags;
    channel->privateFlags = record->privateFlags;
}

void spurMitigate(HalState* hal, const HalChannelSummary* channel, const HalChannel* record)
{
    if (macVersion(hal) >= qnmac::V80)
        qn3300SpurMitigate2(hal, channel, record);
    else
        qn3300SpurMitigate(hal, channel);
}

// Fails when no radio operation is installed, so a caller handles that case just like a failed
// tune.
bool setChannel(HalState* hal, HalChannel* record)
{
    const auto op = family(hal)->radioOps.setChannel;
    return op != nullptr && op(hal, record);
}

// Chains the chip lacks are dropped without an error: with the two-chain limit a request of 7
// becomes 3, and 5 becomes 1. Other MAC versions keep the mask as given.
void storeChainMasks(HalState* hal, uint8_t tx, uint8_t rx)
{
    const uint32_t mac = macVersion(hal);
    uint8_t limit = 0xff;
    if (mac == qnmac::VC0 || mac == qnmac::V140)
        limit = oneChain;
    else if (mac == qnmac::V80 || mac == qnmac::V180)
        limit = twoChains;
    family(hal)->resetTxChainMask = tx & limit;
    family(hal)->resetRxChainMask = rx & limit;
}

// A fast change is possible only on a chip that kept its state since the last
// reset, onto a channel of the same mode.
enum class FastKind { None, Retune, SameMode };

FastKind fastKind(HalState* hal, HalOpMode opMode, const HalChannelSummary* channel, uint32_t fastChange)
{
    // Without a current channel, or after a full sleep, there is no programmed state to build on,
    // so nothing short of a chip reset will do.
    const HalChannel* current = hal->channels.current;
    if (current == nullptr || family(hal)->fullSleepMark == 1 ||
        (channel->channelFlags & modeMask) != (current->channelFlags & modeMask))
        return FastKind::None;
    const uint32_t mac = macVersion(hal);
    // A request for the frequency already in use is not a retune: it falls through, and unless the
    // next test accepts it, leads to a full reset. A V140 chip that changes frequency with
    // `fastChange` set stops here and is never reported as SameMode.
    if (fastChange != 0 && mac != qnmac::V80 && channel->frequency != current->frequency)
        return FastKind::Retune;
    // These two chips also serve a reset into the operating mode they already run
    // by a fast change, whatever the caller allowed.
    if ((mac == qnmac::V140 || mac == qnmac::V80) && opMode == hal->operatingMode)
        return FastKind::SameMode;
    return FastKind::None;
}

// Without mitigation a station gets 0x00800925 | 0x40 = 0x00800965, and an access point
// 0x00801965. The image is also kept in the HAL state, so that the software copy and the register
// agree after a reset.
void initInterruptMasks(HalState* hal, HalOpMode opMode)
{
    qn3300HalState* s = family(hal);
    uint32_t image = (s->rxIntrMitigation != 0 ? intrMitigated : intrPlain) | intrTx;
    if (opMode == HalOpMode::AccessPoint)
        image |= intrAccessPoint;
    s->interruptMask = image;
    zel_reg_write_buffered(hal, r::IntrMaskPrimary, image);
    // The secondary mask is one of the programmed registers, so this read is answered from the
    // batch read and does not break up the queued run.
    zel_reg_write_buffered(hal, r::IntrMaskSecondary,
                           zel_reg_read(hal, r::IntrMaskSecondary) | r::IntrMaskSecondaryBit);
    zel_reg_write_buffered(hal, r::HostIntrCause, allOnes);
    zel_reg_write_buffered(hal, r::HostIntrEnable, r::HostIntrEnableValue);
    zel_reg_write_buffered(hal, r::HostIntrPriority, 0);
    zel_reg_write_flush(hal);
}

void initPcuMisc(HalState* hal)
{
    zel_reg_write_buffered(hal, r::PcuMisc8118, r::PcuMisc8118Value);
    zel_reg_write_buffered(hal, r::PcuMisc811c, r::PcuMisc811cValue);
    zel_reg_write_buffered(hal, r::PcuMisc8108, r::PcuMisc8108Value);
    zel_reg_write_buffered(hal, r::PcuMisc81ec, r::PcuMisc81ecValue);
    for (unsigned i = 0; i < r::PcuMaskWords; ++i)
        zel_reg_write_buffered(hal, r::PcuMask81f0 + 4 * i, allOnes);
    zel_reg_write_flush(hal);
}

// What the user set through the MAC methods survives the reset.
void restoreUserSettings(HalState* hal)
{
    // Runs after the chip reset and the register tables, since either could overwrite these
    // values. A zero bit set or a noOverride entry means the user changed nothing, and the
    // register keeps its programmed value.
    qn3300HalState* s = family(hal);
    if (s->miscModeBits != 0)
        rmw(hal, r::MiscMode, 0, s->miscModeBits);
    const uint32_t* o = s->timeoutOverrides;
    if (o[0] != noOverride && hal->methods.setSlotTime != nullptr)
        halSetSlotTime(hal, o[0]);
    if (o[1] != noOverride && hal->methods.setTimeoutLo != nullptr)
        halSetTimeoutLo(hal, o[1]);
    if (o[2] != noOverride && hal->methods.setTimeoutHi != nullptr)
        halSetTimeoutHi(hal, o[2]);
    // Needs no method check, unlike the three above: it calls the family's own function directly.
    if (o[3] != noOverride)
        qn3300SetGlobalTxTimeout(hal, o[3]);
    if (s->rxControlBits != 0)
        rmw(hal, r::RxFilterControl, 0, s->rxControlBits);
}

// Sets the DMA sizes, the transmit trigger level and the receive FIFO. V140 is the one version
// that gets no write to the receive FIFO register here.
void initDma(HalState* hal)
{
    const uint32_t mac = macVersion(hal);
    zel_reg_write_buffered(hal, r::HostConfig, zel_reg_read(hal, r::HostConfig) | r::HostConfigDma);
    halWriteBits(hal, r::TxConfig, r::DmaSizeMask, r::DmaSize128);
    zel_reg_write_flush(hal);
    // The trigger level shares TxConfig with the DMA size. It is masked before the shift so that a
    // large stored level cannot spill into neighbouring fields.
    halWriteBits(hal, r::TxConfig, r::TxTrigField, (family(hal)->txTrigLevel & r::TxTrigMask) << r::TxTrigShift);
    zel_reg_write_buffered(hal, r::RxConfig, (zel_reg_read(hal, r::RxConfig) & ~r::DmaSizeMask) | r::DmaSize128);
    zel_reg_write_buffered(hal, r::PcuRxDma, r::PcuRxDmaValue);
    if (mac == qnmac::VC0)
        zel_reg_write_buffered(hal, r::PcuRxFifo, r::PcuRxFifoC0);
    else if (mac != qnmac::V140)
        zel_reg_write_buffered(hal, r::PcuRxFifo, r::PcuRxFifoDefault);
    zel_reg_write_flush(hal);
}

// Station identity, BSSID and the retry limits, in one batch.
void writeIdentity(HalState* hal, uint32_t defaultAntenna, uint32_t savedBit25)
{
    qn3300HalState* s = family(hal);
    // The station register is built from scratch, not read back: the chip has been reset since bit
    // 25 was saved, so the caller has to hand that bit in. Any bit that belongs in this register
    // and is missing here must be added by a later read-modify-write, as programChip does with bit
    // 29.
    uint32_t staId1 = addressWords(s->macAddress).high | r::StaIdBit23 | s->keyCacheCapWord | savedBit25;
    if (s->staIdParamFlag != 0)
        staId1 |= r::StaIdBit24;
    zel_reg_write_buffered(hal, r::StaId0, addressWords(s->macAddress).low);
    zel_reg_write_buffered(hal, r::StaId1, staId1);
    zel_reg_write_buffered(hal, r::BssidMask0, addressWords(s->bssidMask).low);
    zel_reg_write_buffered(hal, r::BssidMask1, addressWords(s->bssidMask).high);
    zel_reg_write_buffered(hal, r::DefaultAntenna, defaultAntenna);
    zel_reg_write_buffered(hal, r::Bssid0, addressWords(s->bssid).low);
    zel_reg_write_buffered(hal, r::Bssid1,
                           addressWords(s->bssid).high | uint32_t{s->assocId & r::AssocIdMask} << r::AssocIdShift);
    zel_reg_write_buffered(hal, r::IntrStatusClear, allOnes);
    zel_reg_write_buffered(hal, r::PcuRetry, r::PcuRetryValue);
    zel_reg_write_flush(hal);
}

// Gives each queue mask register its own bit, so register 3 holds 0x8, then resets every queue the
// HAL counts.
void resetTxQueues(HalState* hal)
{
    for (unsigned q = 0; q < r::QueueMaskCount; ++q)
        zel_reg_write_buffered(hal, r::QueueMaskBase + 4 * q, 1u << q);
    zel_reg_write_flush(hal);
    qn3300HalState* s = family(hal);
    // Cleared before the loop so that no bit from before the reset outlives it.
    s->txIntrQueueMask = 0;
    for (uint32_t q = 0; q < s->txQueueCount; ++q)
        if (hal->methods.resetTxQueue != nullptr)
            halResetTxQueue(hal, q);
}

void applyRifs(HalState* hal)
{
    // A chip that reports RIFS as unsupported while the state says it is on has the state and the
    // saved words wiped. Otherwise the delay is applied again for the stored state, but only with
    // a current channel and a chip that answers the delay capability.
    qn3300HalState* s = family(hal);
    uint32_t value = 0;
    if (halCapabilityGet(hal, HalCap::Rifs, 0, &value) == HAL_ENOTSUPP && s->rifsState != 0) {
        s->rifsState = 0;
        std::fill(std::begin(s->rifsSaved), std::end(s->rifsSaved), 0u);
    } else if (hal->channels.current != nullptr && capabilityAnswers(hal, HalCap::RifsDelay, 0)) {
        qn3300ApplyRifsDelay(hal, s->rifsState);
    }
}

// Every step flushes what is queued ahead of it, so these writes reach the chip one by one in the
// order listed.
void fixes180(HalState* hal)
{
    write(hal, r::QueueParams180A, queueParams180A);
    write(hal, r::QueueParams180B, queueParams180B);
    write(hal, r::QueueParams180C, queueParams180C);
    write(hal, r::PcuTiming8014, r::PcuTiming8014Value180);
    write(hal, r::PcuTiming801c, r::PcuTiming801cValue180);
    rmw(hal, r::PcuMisc8264, 0, r::PcuMisc8264Bit);
    rmw(hal, r::HostConfig, 0, r::HostConfig180);
    rmw(hal, r::PcuMisc8344, 0, r::PcuMisc8344Bit17);
}

// V14 and V140 take the wide command, the others the default. On V14 the command is written only
// when the busy bit is clear; otherwise the register is left alone, with no wait and no error.
void writeRxCommand(HalState* hal)
{
    const uint32_t mac = macVersion(hal);
    if (mac == qnmac::V14) {
        zel_reg_write_flush(hal);
        if ((zel_reg_read(hal, r::RxCommand) & r::RxCommand14Busy) == 0)
            zel_reg_write(hal, r::RxCommand, r::RxCommandWide);
    } else {
        write(hal, r::RxCommand, mac == qnmac::V140 ? r::RxCommandWide : r::RxCommandDefault);
    }
}

// The registers that the programming after a chip reset and a fast channel change
// read to change some of their bits. Each is a configuration register only the host
// changes, so one command reads them all where the first of them is read, and the
// later reads are answered from it and from the writes made since: the writes held
// between them stay held. An address a path does not use costs only its word there.
constexpr uint32_t programmedRegisters[] = {
    r::TxConfig,       r::RxConfig,          r::IntrMaskSecondary, r::HostConfig,     r::StaId1,
    r::RxFilterControl, r::PcuMisc8344,      r::PhyTurbo,          r::PhyTimingDelta, r::PhyTiming9824,
    r::PhyAdcControl,  r::SwitchSettling,    r::RxGainAttenuation, r::AdcDesiredSize, r::Synthesizer,
    r::PhyRxDelay,     r::PhyHalfGiDelta,    r::PhyA204,           r::TxFrameControl, r::PhyAnalogA22c,
    r::PdGainConfig,   r::Analog7828,        r::Analog782c,        r::Analog786c,
};

// Reads the programmed registers in one command, after `first` when there is one;
// the value of the first address read.
static_assert(std::size(programmedRegisters) + 1 <= halRegReadBatch, "one command");

// With `first` the batch holds 25 addresses, without it 24. The local values are dropped on
// return: the gain is that later reads of these registers need no command of their own. A fast
// change passes no `first` and ignores the result.
uint32_t readWithProgrammed(HalState* hal, std::optional<uint32_t> first)
{
    uint32_t addresses[1 + std::size(programmedRegisters)];
    uint32_t values[std::size(addresses)];
    uint16_t n = 0;
    if (first)
        addresses[n++] = *first;
    for (const uint32_t address : programmedRegisters)
        addresses[n++] = address;
    // Prefilled so that a word the command does not deliver reads as a failed read and not as
    // stack garbage.
    std::fill(std::begin(values), std::end(values), halRegReadFailed);
    return zel_wmi_reg_read_multi(hal, addresses, values, n);
}

// Everything after the chip reset; HAL_OK or the status of the failure.
uint32_t programChip(HalState* hal, HalOpMode opMode, HalChannelSummary* channel, HalChannel* record,
                     uint32_t htMacMode, uint32_t defaultAntenna, uint32_t savedBit25, uint32_t savedLed)
{
    // The order matters throughout: register tables first, then board values, tuning, queues and
    // interrupts, and calibration only once the PHY is active. Each failing step returns at once
    // and leaves the chip partly programmed, so a failed reset has to be followed by another
    // before the chip is used.
    qn3300HalState* s = family(hal);
    const uint32_t mac = macVersion(hal);
    const uint32_t f = channel->channelFlags;

    // Must come after the chip reset and before the first change, because the later
    // read-modify-writes build on the values fetched here.
    const uint32_t hostMisc = readWithProgrammed(hal, r::HostMisc);
    if (mac >= qnmac::V80)
        write(hal, r::HostMisc, hostMisc | r::HostMiscNew);
    if (mac == qnmac::V80 && hal->caps.wirelessModes.any(HalMode::A)) {
        // The level is set before the pin is made an output, so that it starts out driving the
        // right value: 0 for 5 GHz, 1 otherwise.
        if (hal->methods.gpioSet != nullptr)
            halGpioSet(hal, frontEndGpio, (f & halchan::Band5GHz) ? 0 : 1);
        if (hal->methods.gpioCfgOutput != nullptr)
            halGpioCfgOutput(hal, frontEndGpio, gpioOutputSignal);
    }
    if (is180Fixed(hal)) {
        rmw(hal, r::PcuMisc8358, 0, r::PcuMisc8358Bit10);
        rmw(hal, r::PhyRfMode, 0, r::PhyRfMode180Bit7);
        // Bit 31 is taken low and then high in two separate writes; merging them would lose the
        // transition.
        rmw(hal, r::PcuMisc8358, r::PcuMisc8358Bit31, 0);
        rmw(hal, r::PcuMisc8358, 0, r::PcuMisc8358Bit31);
    }
    if (const uint32_t code = qn3300ProcessIni(hal, channel, record, htMacMode); code != HAL_OK)
        return code;
    applyRifs(hal);
    // A channel with neither OFDM nor HT has no use for the slope, so it is skipped.
    if (f & ofdmOrHt)
        qn3300SetDeltaSlope(hal, record);
    spurMitigate(hal, channel, record);
    if (!qn3300EepromSetBoardValues(hal, record))
        return HAL_EIO;
    // Only these two versions get an antenna bank here, and only when the attach installed the
    // operation.
    if ((mac == qnmac::V0C || mac == qnmac::V0D) && s->radioOps.setAntennaBank != nullptr)
        s->radioOps.setAntennaBank(hal, record);
    qn2200SetOperatingModeBits(hal, opMode);
    writeIdentity(hal, defaultAntenna, savedBit25);
    if (!setChannel(hal, record))
        return HAL_EIO;
    resetTxQueues(hal);
    initInterruptMasks(hal, opMode);
    if (capabilityAnswers(hal, HalCap::RadioKill, capRadioKillGpio))
        qn3300ResetAux(hal);
    initPcuMisc(hal);
    restoreUserSettings(hal);
    if (is180Fixed(hal))
        fixes180(hal);
    // fastKind compares the next request with this value. It changes only now, so a reset that
    // failed in an earlier step still shows the old mode.
    hal->operatingMode = opMode;
    // Has to follow writeIdentity, which writes the whole register without bit 29 and would wipe
    // it.
    rmw(hal, r::StaId1, 0, r::StaIdBit29);
    initDma(hal);
    write(hal, r::HostDmaBurst, r::HostDmaBurstValue);
    if (s->rxIntrMitigation != 0) {
        // The register holds two 16-bit fields, the last-frame value in the low half and the
        // first-frame value in the high half. Each write clears only its own half and keeps the
        // other.
        rmw(hal, r::RxMitigation, lowHalf, r::RxMitigationLast);
        rmw(hal, r::RxMitigation, highHalf, r::RxMitigationFirst << halfShift);
    }
    // Qn3300Reset turned the PHY off before the chip reset; it has to be on again before the
    // calibration can run.
    qn3300ActivatePhy(hal, channel);
    if (!qn3300InitCal(hal, channel))
        return HAL_ESELFTEST;
    const uint8_t rx = s->resetRxChainMask;
    // Only the masks 5 (binary 101) and 3 (binary 011), two chains each, are written here; for 1
    // or 7 both registers stay as they are.
    if (rx == 5 || rx == 3) {
        zel_reg_write_buffered(hal, r::RxChainMask, rx);
        zel_reg_write_buffered(hal, r::RxChainMaskCal, rx);
    }
    // The LED bits were read before the chip reset and are put back here, except on V14, which
    // takes a fixed value.
    zel_reg_write_buffered(hal, r::LedConfig, mac == qnmac::V14 ? r::Led14 : savedLed | r::LedEnable);
    zel_reg_write_flush(hal);
    if (s->btCoexMode != 0)
        qn3300InitBtCoex(hal);
    if (capabilityAnswers(hal, HalCap::SmPower, 0) && hal->methods.setSmPowerMode != nullptr)
        halSetSmPowerMode(hal, s->smPowerMode);
    writeRxCommand(hal);
    // Like bit 29, this bit is added after the identity write so that it is not overwritten.
    if (mac == qnmac::V14)
        rmw(hal, r::StaId1, 0, r::StaIdBit22);
    return HAL_OK;
}

} // namespace

// Returns null for a channel that is not well formed. Exactly one band bit must be set, and the
// mode bits must be odd in number: OFDM alone counts 1 and passes, CCK with OFDM counts 2 and is
// refused. The rest is up to the regulatory table lookup.
HalChannel* qn3300CheckChannel(HalState* hal, const HalChannelSummary* channel)
{
    const uint32_t f = channel->channelFlags;
    if (std::popcount(f & bandBits) != 1 || std::popcount(f & modeCountBits) % 2 == 0)
        return nullptr;
    return regdomChannelFind(hal, channel);
}

// Returns 1 on success, and 0 with the reason in *status on failure. A fast change is tried first
// when fastKind allows it; if it fails, that is not reported, and control falls through to the
// full chip reset.
uint32_t qn3300Reset(HalState* hal, HalOpMode opMode, HalChannelSummary* channel, uint32_t htMacMode, uint8_t txChainMask,
                     uint8_t rxChainMask, uint32_t extSpacing, uint32_t fastChange, uint32_t* status)
{
    qn3300HalState* s = family(hal);
    const uint32_t mac = macVersion(hal);
    // These fields and the chain masks are stored before the channel is checked, so they change
    // even when the call is refused.
    s->analogCalPhase = 0;
    s->txPowerSet = 0;
    s->extSpacing = extSpacing;
    storeChainMasks(hal, txChainMask, rxChainMask);

    HalChannel* record = qn3300CheckChannel(hal, channel);
    if (record == nullptr) {
        setStatus(status, HAL_EINVAL);
        return 0;
    }
    // A chip that cannot be woken has failed like any other hardware stage.
    if (!wake(hal)) {
        setStatus(status, HAL_EIO);
        return 0;
    }
    // Has to happen while the chip still holds its readings, before a retune or reset replaces
    // them. After a full sleep there is nothing worth storing.
    if (hal->channels.current != nullptr && s->fullSleepMark != 1)
        qn3300StoreNoiseFloor(hal, hal->channels.current);
    if (mac == qnmac::V140)
        qn3300WriteBandArray(hal, channel);

    // Both kinds run the same retune; the kind matters afterwards, where only SameMode also writes
    // the fast-change array.
    if (const FastKind kind = fastKind(hal, opMode, channel, fastChange); kind != FastKind::None) {
        if (qn3300FastChannelChange(hal, channel, record, htMacMode)) {
            copyToCaller(channel, record);
            qn3300LoadNf(hal, hal->channels.current);
            qn3300StartNfCal(hal);
            if (kind == FastKind::SameMode)
                qn3300WriteFastChangeArray(hal, channel);
            return 1;
        }
    }

    // A fast change that failed part way may have left writes in the queue; they go out before the
    // kept registers are read.
    zel_reg_write_flush(hal);
    // What the reset keeps, read in one command: nothing is written between them.
    const uint32_t keptRegisters[] = {r::DefaultAntenna, r::StaId1, r::LedConfig};
    uint32_t kept[std::size(keptRegisters)] = {halRegReadFailed, halRegReadFailed, halRegReadFailed};
    zel_wmi_reg_read_multi(hal, keptRegisters, kept, static_cast<uint16_t>(std::size(keptRegisters)));
    uint32_t defaultAntenna = kept[0];
    // A register that reads 0 names no antenna, so antenna 1 is used instead.
    if (defaultAntenna == 0)
        defaultAntenna = 1;
    const uint32_t savedBit25 = kept[1] & r::StaIdBit25;
    const uint32_t savedLed = kept[2] & r::LedSavedBits;

    // The PHY is switched off before the chip is reset under it.
    write(hal, r::PhyActive, r::PhyActiveOff);
    const bool fixup = mac == qnmac::V140 && hal->resetFixup != 0;
    // The fixup brackets the chip reset: hold, settle for 50 us, reset, release, settle again. It
    // runs once, and resetFixup is cleared only after the reset succeeded, so a failed attempt
    // does it again next time.
    if (fixup) {
        write(hal, r::AnalogFixup140, r::AnalogFixupHold);
        halDelay(hal, fixupSettleUs);
    }
    if (!qn3300ChipReset(hal, channel)) {
        setStatus(status, HAL_EIO);
        return 0;
    }
    if (fixup) {
        hal->resetFixup = 0;
        write(hal, r::AnalogFixup140, r::AnalogFixupRelease);
        halDelay(hal, fixupSettleUs);
    }
    if (const uint32_t code = programChip(hal, opMode, channel, record, htMacMode, defaultAntenna, savedBit25, savedLed);
        code != HAL_OK) {
        setStatus(status, code);
        return 0;
    }
    copyToCaller(channel, record);
    // Starts the time accounting of the channel afresh. Without a TSF method the tuning time is 0.
    if (HalChannel* current = hal->channels.current) {
        current->onAirTsf = 0;
        current->tunedAtTsf = hal->methods.getTsf64 != nullptr ? halGetTsf64(hal) : 0;
    }
    return 1;
}

// Retunes without a chip reset. False means the caller must do a full reset: the bus request may
// still be set and the channel half changed.
bool qn3300FastChannelChange(HalState* hal, HalChannelSummary* channel, HalChannel* record, uint32_t htMacMode)
{
    // Any frame pending on queues 0 to 9 rules the change out. This comes before the first
    // register access, so refusing here leaves the chip untouched.
    for (uint32_t q = 0; q < fastChangeQueues; ++q)
        if (hal->methods.numTxPending != nullptr && halNumTxPending(hal, q) != 0)
            return false;
    readWithProgrammed(hal, std::nullopt);
    // The baseband must give up the RF bus before the synthesizer is touched; without a grant
    // nothing has been retuned yet.
    write(hal, r::RfBusRequest, 1);
    if (halPollRegister(hal, r::RfBusGrant, r::RfBusGranted, r::RfBusGranted) == 0)
        return false;
    qn3300Set11nRegs(hal, channel, htMacMode);
    if (!setChannel(hal, record))
        return false;
    if (!qn3300ApplyTxPowerTables(hal, record))
        return false;
    // The synthesizer needs time to settle before the bus is handed back, or the baseband would
    // run on an unstable frequency.
    halDelay(hal, qn3300SynthDelayUs(hal, channel));
    write(hal, r::RfBusRequest, 0);
    if (channel->channelFlags & ofdmOrHt)
        qn3300SetDeltaSlope(hal, record);
    spurMitigate(hal, channel, record);
    if (record->firstUse == 0)
        record->firstUse = 1;
    return true;
}

// Takes only the warm and cold kinds; a power-on request returns false here and goes through
// qn3300SetResetReg instead.
bool qn3300ResetChipCore(HalState* hal, uint32_t kind)
{
    if (kind != qn3300ResetWarm && kind != qn3300ResetCold)
        return false;
    zel_reg_write_buffered(hal, r::RtcForceWake, r::ForceWakeOn);
    // With a bus error pending, the host interrupts are switched off and the bus part is reset
    // along with the core.
    if (zel_reg_read(hal, r::HostIntrCause) & r::HostIntrBusErrors) {
        zel_reg_write_buffered(hal, r::HostIntrEnable, 0);
        zel_reg_write_buffered(hal, r::HostReset, r::HostResetCoreAndBus);
    } else {
        zel_reg_write_buffered(hal, r::HostReset, r::HostResetCore);
    }
    zel_reg_write_buffered(hal, r::ResetControl, kind == qn3300ResetWarm ? r::ResetWarm : r::ResetCold);
    // The flush has to come before the delay, which would otherwise run out while the reset
    // command was still queued.
    zel_reg_write_flush(hal);
    halDelay(hal, resetSettleUs);
    // Writing 0 releases the reset; it is complete only when the chip reads the bits back as 0.
    zel_reg_write(hal, r::ResetControl, 0);
    if (halPollRegister(hal, r::ResetControl, r::ResetBits, 0) == 0)
        return false;
    if (macVersion(hal) != qnmac::V14)
        zel_reg_write(hal, r::HostReset, 0);
    family(hal)->chipResetFlag = 1;
    // No channel is known at this level, so the PLL gets a channel-independent setup;
    // qn3300ChipReset sets it again for the real channel.
    qn3300InitPll(hal, nullptr);
    return true;
}

bool qn3300PowerOnReset(HalState* hal)
{
    zel_reg_write_buffered(hal, r::RtcForceWake, r::ForceWakeOn);
    zel_reg_write_buffered(hal, r::RtcReset, 0);
    // The low and high writes are flushed separately so that the chip sees both levels.
    zel_reg_write_flush(hal);
    zel_reg_write_buffered(hal, r::RtcReset, 1);
    zel_reg_write_flush(hal);
    if (halPollRegister(hal, r::RtcStatus, r::RtcStatusMask, r::RtcStatusOn) == 0)
        return false;
    // The revisions are read before the reset kind is chosen, because the choice depends on the
    // MAC version: cold for V14, warm for the others.
    qn3300ReadRevisions(hal);
    return qn3300ResetChipCore(hal, macVersion(hal) == qnmac::V14 ? qn3300ResetCold : qn3300ResetWarm);
}

// The reset stage of qn3300Reset, always a warm one. The chip is woken again after it, and then
// the PLL and the RF mode are set for the channel.
bool qn3300ChipReset(HalState* hal, const HalChannelSummary* channel)
{
    write(hal, r::RtcForceWake, r::ForceWakeOn);
    if (!qn3300ResetChipCore(hal, qn3300ResetWarm) || !wake(hal))
        return false;
    // Cleared only after both the reset and the wake succeeded; from here on fastKind may consider
    // a fast change again.
    family(hal)->fullSleepMark = 0;
    qn3300InitPll(hal, channel);
    qn3300SetRfMode(hal, channel);
    return true;
}

bool qn3300SetResetReg(HalState* hal, uint32_t kind)
{
    write(hal, r::RtcForceWake, r::ForceWakeOn);
    if (kind == qn3300ResetPowerOn)
        return qn3300PowerOnReset(hal);
    return qn3300ResetChipCore(hal, kind);
}

// Leaves the chip in the state after a warm reset, with no channel programmed. Unlike
// qn3300Disable it does not go through the power method first.
uint32_t qn3300PhyDisable(HalState* hal)
{
    write(hal, r::RtcForceWake, r::ForceWakeOn);
    return qn3300ResetChipCore(hal, qn3300ResetWarm) ? 1 : 0;
}

// Wakes the chip first and gives up with 0 if that fails, then performs a cold reset where
// qn3300PhyDisable uses a warm one.
uint32_t qn3300Disable(HalState* hal)
{
    if (!wake(hal))
        return 0;
    write(hal, r::RtcForceWake, r::ForceWakeOn);
    return qn3300ResetChipCore(hal, qn3300ResetCold) ? 1 : 0;
}

} // namespace zel
