// qn3300 power states and wake-on-wireless. Sleep and wake go through the chip's
// real-time-clock block (force wake, status, reset) and the MAC's power-save bit.
// For wake-on-wireless the wake patterns are loaded, a keep-alive frame is parked
// in template memory and the wake conditions are armed before the chip sleeps.

#include "common/lmac/hal/qn3300/power.h"

#include <algorithm>
#include <array>
#include <span>

#include "base/byte_reader.h"
#include "common/lmac/hal/qn3300/attach.h"
#include "common/lmac/hal/qn3300/reset.h"
#include "common/lmac/hal/qn3300/state.h"
#include "common/lmac/hal/reg_access.h"

namespace zel {

namespace {

// The power modes of slot 103, as the state keeps them.
constexpr uint32_t modeAwake = 0;
constexpr uint32_t modeFullSleep = 1;
constexpr uint32_t modeNetworkSleep = 2;

// Real-time-clock block.
constexpr uint32_t RtcReset = 0x7040;
constexpr uint32_t RtcRelease = 0x1;
constexpr uint32_t RtcStatus = 0x7044;
constexpr uint32_t RtcStatusMask = 0xf;
constexpr uint32_t RtcShutDown = 1;
constexpr uint32_t RtcOn = 2;
constexpr uint32_t RtcSleep = 4;
constexpr uint32_t RtcAwakeToo = 8;        // also answered as awake
constexpr uint32_t RtcForceWake = 0x704c;
constexpr uint32_t ForceWake = 0x1;
// Bit 0 is clear in this value, so writing it whole also takes back the force-wake request.
constexpr uint32_t ForceWakeNetworkSleep = 2;

// The MAC's power-save bit.
constexpr uint32_t StaId1 = 0x8004;
constexpr uint32_t StaIdPowerSave = 0x40000;

// MAC 0x140's own clock and power controls; their roles are known by place only.
constexpr uint32_t Power4090 = 0x4090;
constexpr uint32_t Power4090Bit0 = 0x1;
constexpr uint32_t AnalogClock = 0x50040;
constexpr uint32_t AnalogClockAwake = 0x204;
constexpr uint32_t AnalogClockSleep = 0x206;
constexpr uint32_t AnalogClockNetworkSleep = 0x202;
constexpr uint32_t AnalogPower = 0x50044;
constexpr uint32_t AnalogPowerDown = 0x40000;

// Capability word A bit 5 decides how network sleep leaves the force-wake register.
constexpr uint32_t capWordBit5 = 0x20;

constexpr uint32_t HostReset = 0x4000;
constexpr uint32_t HostResetCoreAndBus = 0x101;

// The wake-up waits 50 us between looks at the RTC and gives up after 4000.
constexpr uint32_t wakeStepUs = 50;
// 4000 looks at 50 us each make about 200 ms before the wake-up fails.
constexpr unsigned wakeTries = 4000;

// Spatial-multiplexing power save.
constexpr uint32_t SmPowerControl = 0x8070;
constexpr uint32_t SmPowerEnable = 0x11;
constexpr unsigned SmPowerChainShift = 8;
constexpr uint8_t SmPowerChainMask = 0x7;
constexpr uint32_t SmPowerDynamic = 0x4;
constexpr uint32_t SmPowerStatic = 0x2;
constexpr uint32_t smModeOff = 0;
constexpr uint32_t smModeOn = 1;
constexpr uint32_t smModeDynamic = 2;
constexpr uint32_t smModeStatic = 3;

// Wake-on-wireless pattern memory and the wake controls.
constexpr unsigned wowPatterns = 6;
constexpr uint32_t WowPatternData = 0xe100;
constexpr uint32_t WowPatternDataStride = 0x100;
constexpr unsigned wowPatternDataWords = 64;
constexpr uint32_t WowPatternMask = 0xec00;
constexpr uint32_t WowPatternMaskStride = 0x20;
constexpr unsigned wowPatternMaskWords = 8;
constexpr uint32_t WowLengthLanes0 = 0x8360;     // patterns 0-3, from the top byte down
constexpr uint32_t WowLengthLanes1 = 0x8364;     // patterns 4 and 5
constexpr unsigned wowLanesPerWord = 4;
constexpr uint32_t WowControl = 0x825c;
constexpr uint32_t WowPatternEnables = 0xff;
constexpr uint32_t WowMagicEnable = 0x10000;
constexpr uint32_t WowControlBit18 = 0x40000;
constexpr uint32_t WowControlBit29 = 0x20000000;
constexpr uint32_t Wow8260 = 0x8260;
constexpr uint32_t Wow8260Value = 0x80922;
constexpr uint32_t WowCondition = 0x8270;
constexpr uint32_t WowConditionEnable = 0x1;
constexpr uint32_t Wow8274 = 0x8274;
constexpr uint32_t Wow8274Flag3 = 0x40000000;
constexpr uint32_t Wow8274Default = 0xffffffff;
constexpr uint32_t Wow8278 = 0x8278;
constexpr uint32_t Wow8278Value = 0x7080;
constexpr uint32_t WowKeepAlive = 0x827c;
constexpr uint32_t WowKeepAliveBit0 = 0x1;
constexpr uint32_t WowKeepAliveBit1 = 0x2;
constexpr uint32_t Wow8288 = 0x8288;
constexpr uint32_t Wow8288Value = 4000;
constexpr uint32_t Wow8368 = 0x8368;
constexpr uint32_t Wow8368Value = 0xff;
constexpr uint32_t PcuTimingControl = 0x8018;
constexpr uint32_t PcuTimingField = 0xff00;
constexpr uint32_t PcuTimingWow = 0x20 << 8;
constexpr uint32_t PcuTimingAwake = 0x700;

// The flags of slot 107 and the state word's bits.
constexpr uint32_t wowFlagMagic = 0x1;
constexpr uint32_t wowFlagBit2 = 0x4;
constexpr uint32_t wowFlagBit3 = 0x8;
constexpr unsigned wowStatePatternShift = 8;
constexpr uint32_t wowStatePatterns = 0xff00;
constexpr uint32_t wowStateMagic = 0x20000;
constexpr uint32_t wowStateBit20 = 0x100000;
constexpr uint32_t wowStateBit21 = 0x200000;
// The union of the pattern bits 8-15, the magic bit 17 and bits 20 and 21; other bits of the wake
// control register play no part in the wake reason.
constexpr uint32_t wowStateReported = 0x32ff00;
constexpr uint32_t wowReasonMagic = 0x1;
constexpr uint32_t wowReasonPattern = 0x2;
constexpr uint32_t wowReasonBit20 = 0x4;
constexpr uint32_t wowReasonBit21 = 0x8;

// Bus configuration around the sleep.
constexpr uint32_t BusConfig = 0x4014;
constexpr uint32_t BusConfigWowArm = 0x10608000;
constexpr uint32_t BusConfigWowSleep = 0xf608000;
constexpr uint32_t BusConfigStrobe = 0x200000;
// Clears bits 24-27, which BusConfigWowSleep sets, and keeps all others.
constexpr uint32_t BusConfigWakeKeep = 0xf0ffffff;
constexpr uint32_t BusTuning = 0x4004;
constexpr uint32_t BusTuningWow = 0x64073b;
constexpr uint32_t wowSerdesSettleUs = 1000;

// Receive DMA stop before the sleep.
constexpr uint32_t RxControl = 0x0008;
constexpr uint32_t RxControlStop = 0x20;
constexpr uint32_t RxControlActive = 0x4;
constexpr uint32_t RxDescriptor = 0x000c;

// The keep-alive frame in template memory: a transmit descriptor, then a null data
// frame to the access point.
constexpr uint32_t KeepAliveTemplate = 0xe000;
constexpr unsigned keepAliveWords = 18;
constexpr unsigned keepAliveRateWord = 3;
constexpr unsigned keepAliveChainWord = 7;
constexpr unsigned keepAliveHeaderWord = 12;
constexpr uint32_t keepAliveRateCck = 0x1b;
constexpr uint32_t keepAliveRateOfdm = 0xb;
constexpr unsigned keepAliveChainShift = 2;
// Words 0 to 12 of the 18; writeKeepAlive fills in the rate and chain words and appends five
// address words.
constexpr std::array<uint32_t, keepAliveHeaderWord + 1> keepAliveFixed = {
    0x23f001c, 0, 0x70000, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0x3d0148,   // frame control 0x0148, duration 0x3d
};

qn3300HalState* family(HalState* hal) { return qn3300(hal); }
uint32_t macVersion(const HalState* hal) { return hal->familyIdent.macVersion; }
bool is140(const HalState* hal) { return macVersion(hal) == qnmac::V140; }
bool is80r1OrLater(const HalState* hal)
{
    return macVersion(hal) > qnmac::V80 || (macVersion(hal) == qnmac::V80 && hal->familyIdent.macRevision >= 1);
}

uint32_t read(HalState* hal, uint32_t reg) { return zel_reg_read(hal, reg); }
// Flushes first, so register writes still in the buffer reach the chip before this direct one and
// the order of the source is kept.
void write(HalState* hal, uint32_t reg, uint32_t value)
{
    zel_reg_write_flush(hal);
    zel_reg_write(hal, reg, value);
}
void rmw(HalState* hal, uint32_t reg, uint32_t clear, uint32_t set)
{
    // Without this flush the read below could miss a value that is still waiting in the write
    // buffer.
    zel_reg_write_flush(hal);
    zel_reg_write(hal, reg, (zel_reg_read(hal, reg) & ~clear) | set);
}
// The registers of the wake setup are looked at before and after they are written.
void writeChecked(HalState* hal, uint32_t reg, uint32_t value)
{
    // The values of both reads are dropped. On a PCI bus the second one also pushes the posted
    // write out to the device.
    read(hal, reg);
    write(hal, reg, value);
    read(hal, reg);
}
// The bus configuration takes a new value with its strobe bit, then without.
void strobeBusConfig(HalState* hal, uint32_t value)
{
    // The value passed in must carry the strobe bit, or the two writes would be the same. Both
    // sleep constants include it, and qn3300WowWakeUp adds it.
    write(hal, BusConfig, value);
    write(hal, BusConfig, value & ~BusConfigStrobe);
}

uint32_t rtcStatus(HalState* hal) { return read(hal, RtcStatus) & RtcStatusMask; }

// Undoes the sleep functions below. With setChip 0 it skips the clock block and just clears the
// power-save bit, plus the two power controls on MAC 0x140. A false return leaves the power-save
// bit as it was.
bool setAwake(HalState* hal, uint32_t setChip)
{
    // Clears what setFullSleep sets on this MAC, before the real-time-clock block is asked for its
    // status.
    if (is140(hal)) {
        rmw(hal, Power4090, Power4090Bit0, 0);
        rmw(hal, AnalogPower, AnalogPowerDown, 0);
    }
    if (setChip != 0) {
        // A block that reports shut down needs a power-on reset before the wake request; in other
        // states the reset is not run.
        if (rtcStatus(hal) == RtcShutDown && !qn3300SetResetReg(hal, qn3300ResetPowerOn))
            return false;
        if (is140(hal))
            write(hal, AnalogClock, AnalogClockAwake);
        if (macVersion(hal) == qnmac::V14)
            rmw(hal, RtcReset, 0, RtcRelease);
        // Asks for wake, then looks at the status until it reads on. The request is set again
        // after each look that finds the chip not yet on.
        rmw(hal, RtcForceWake, 0, ForceWake);
        halDelay(hal, wakeStepUs);
        bool awake = false;
        for (unsigned i = 0; i < wakeTries && !awake; ++i) {
            awake = rtcStatus(hal) == RtcOn;
            if (!awake) {
                halDelay(hal, wakeStepUs);
                rmw(hal, RtcForceWake, 0, ForceWake);
            }
        }
        if (!awake)
            return false;
    }
    // Comes last, so the MAC leaves power save only after the wake-up has succeeded.
    rmw(hal, StaId1, StaIdPowerSave, 0);
    return true;
}

void setFullSleep(HalState* hal, uint32_t setChip)
{
    // The MAC enters power save before its clocks are touched; with setChip 0 that is all that
    // happens.
    rmw(hal, StaId1, 0, StaIdPowerSave);
    if (setChip == 0)
        return;
    // The wake request must go first, as it would otherwise hold the chip awake against the steps
    // that follow.
    rmw(hal, RtcForceWake, ForceWake, 0);
    if (is140(hal)) {
        rmw(hal, Power4090, 0, Power4090Bit0);
        write(hal, AnalogClock, AnalogClockSleep);
        rmw(hal, AnalogPower, 0, AnalogPowerDown);
    }
    if (macVersion(hal) != qnmac::V14)
        write(hal, HostReset, HostResetCoreAndBus);
    // MAC 0x140 keeps its release bit; on V14, setAwake sets the bit again.
    if (!is140(hal))
        rmw(hal, RtcReset, RtcRelease, 0);
}

void setNetworkSleep(HalState* hal, uint32_t setChip)
{
    rmw(hal, StaId1, 0, StaIdPowerSave);
    if (setChip == 0)
        return;
    // Without the capability bit the register takes the value 2 as a whole. With it, just the
    // force-wake bit is cleared and the other bits stay.
    if ((hal->caps.wordA & capWordBit5) == 0) {
        write(hal, RtcForceWake, ForceWakeNetworkSleep);
        return;
    }
    rmw(hal, RtcForceWake, ForceWake, 0);
    if (is140(hal))
        write(hal, AnalogClock, AnalogClockNetworkSleep);
}

// A pattern's length byte lives in one byte lane of two registers, the first
// pattern of each in the top byte.
void writePatternLength(HalState* hal, uint32_t index, uint8_t length)
{
    const uint32_t reg = index < wowLanesPerWord ? WowLengthLanes0 : WowLengthLanes1;
    // Index 1 gives shift 16 in the first register; index 4 starts the second register at shift
    // 24, and index 5 follows at 16.
    const unsigned shift = 8 * (wowLanesPerWord - 1 - index % wowLanesPerWord);
    rmw(hal, reg, uint32_t{0xff} << shift, uint32_t{length} << shift);
}

// Takes 4 bytes per word, so 64 words use up 256 bytes. The reader is passed by value, so the
// caller's position does not move.
void writeWords(HalState* hal, uint32_t base, ByteReader bytes, unsigned words)
{
    for (unsigned i = 0; i < words; ++i)
        zel_reg_write_buffered(hal, base + 4 * i, bytes.le32());
    zel_reg_write_flush(hal);
}

// Builds the whole frame in memory and writes it in one buffered run. It uses the stored BSSID and
// own address, so both must be set before wake-on-wireless is enabled.
void writeKeepAlive(HalState* hal)
{
    qn3300HalState* s = family(hal);
    std::array<uint32_t, keepAliveWords> words{};
    std::copy(keepAliveFixed.begin(), keepAliveFixed.end(), words.begin());
    const HalChannel* current = hal->channels.current;
    // With no current channel the OFDM rate code is used.
    words[keepAliveRateWord] =
        current != nullptr && (current->channelFlags & halchan::Cck) != 0 ? keepAliveRateCck : keepAliveRateOfdm;
    // A chain mask of 7 becomes 0x1c.
    words[keepAliveChainWord] = uint32_t{s->resetTxChainMask} << keepAliveChainShift;
    // Address 1 and 3 are the BSSID, address 2 our own, packed little-endian.
    ByteReader bssid{std::span<const uint8_t>{s->bssid}};
    ByteReader own{std::span<const uint8_t>{s->macAddress}};
    const uint32_t bssidLow = bssid.le32();
    const uint32_t bssidHigh = bssid.le16();
    // The own address is read as two bytes, then four, because the six BSSID bytes end in the
    // middle of a word. BSSID 00:11:22:33:44:55 and own address 66:77:88:99:aa:bb give 0x33221100,
    // 0x77665544, 0xbbaa9988, 0x33221100 and 0x00005544.
    const uint32_t ownLow = own.le16();
    const uint32_t ownHigh = own.le32();
    // Starts at word 13; the five words below fill the array up to its last entry, 17.
    unsigned w = keepAliveHeaderWord + 1;
    words[w++] = bssidLow;
    words[w++] = bssidHigh | ownLow << 16;
    words[w++] = ownHigh;
    words[w++] = bssidLow;
    words[w++] = bssidHigh;
    for (unsigned i = 0; i < keepAliveWords; ++i)
        zel_reg_write_buffered(hal, KeepAliveTemplate + 4 * i, words[i]);
    zel_reg_write_flush(hal);
}

// False when receive DMA does not stop: the chip is then left awake as it is,
// with the wake conditions armed.
bool stopReceiveAndSleep(HalState* hal)
{
    rmw(hal, StaId1, 0, StaIdPowerSave);
    write(hal, RxControl, RxControlStop);
    if (halPollRegister(hal, RxControl, RxControlActive, 0) == 0)
        return false;
    // The descriptor pointer is cleared only after the poll has seen receive DMA stop, so it does
    // not change under a running transfer.
    write(hal, RxDescriptor, 0);
    // Exempts V80 from revision 1 on, but not the later MACs, so is80r1OrLater would be the wrong
    // test here.
    if (!(macVersion(hal) == qnmac::V80 && hal->familyIdent.macRevision >= 1))
        write(hal, RtcForceWake, ForceWakeNetworkSleep);
    return true;
}

} // namespace

// An unknown mode returns 0 before any state changes. With setChip 0 the new mode is recorded
// while the chip's clock block is left alone.
uint32_t qn3300SetPowerMode(HalState* hal, uint32_t mode, uint32_t setChip)
{
    qn3300HalState* s = family(hal);
    uint32_t result = 1;
    switch (mode) {
    case modeAwake:
        result = setAwake(hal, setChip) ? 1 : 0;
        break;
    case modeFullSleep:
        setFullSleep(hal, setChip);
        // Set on each full-sleep request, even when setChip is 0.
        s->fullSleepMark = 1;
        break;
    case modeNetworkSleep:
        setNetworkSleep(hal, setChip);
        break;
    default:
        return 0;
    }
    s->powerMode = mode;
    return result;
}

// Asks the chip and not the stored powerMode, so the answer can differ from the last mode
// requested. A status outside the four listed gives qn3300PowerModeUnknown.
uint32_t qn3300GetPowerMode(HalState* hal)
{
    switch (rtcStatus(hal)) {
    case RtcShutDown: return modeFullSleep;
    case RtcOn:
    case RtcAwakeToo: return modeAwake;
    case RtcSleep: return modeNetworkSleep;
    default: return qn3300PowerModeUnknown;
    }
}

void qn3300SetSmPowerMode(HalState* hal, uint32_t mode)
{
    uint32_t unused = 0;
    // A chip without the capability returns here with both the register and smPowerMode unchanged.
    if (hal->methods.getCapability == nullptr || halGetCapability(hal, HalCap::SmPower, 0, &unused) != HAL_OK)
        return;
    qn3300HalState* s = family(hal);
    // A receive chain mask of 3 gives 0x311; the dynamic mode makes that 0x315 and the static mode
    // 0x313.
    const uint32_t base = uint32_t{static_cast<uint8_t>(s->resetRxChainMask & SmPowerChainMask)} << SmPowerChainShift |
                          SmPowerEnable;
    switch (mode) {
    case smModeOff: write(hal, SmPowerControl, 0); break;
    case smModeOn: write(hal, SmPowerControl, base); break;
    case smModeDynamic: write(hal, SmPowerControl, base | SmPowerDynamic); break;
    case smModeStatic: write(hal, SmPowerControl, base | SmPowerStatic); break;
    default: break;
    }
    s->smPowerMode = mode;
}

// data and mask must hold the full qn3300WowPatternBytes and qn3300WowMaskBytes whatever length
// says. The length itself is used from VC0 on; earlier chips ignore it.
void qn3300WowApplyPattern(HalState* hal, const uint8_t* data, const uint8_t* mask, uint32_t index, uint8_t length)
{
    if (index >= wowPatterns)
        return;
    // The mask keeps just the pattern enables and clears all higher bits, the magic enable among
    // them. Patterns therefore have to be loaded before qn3300WowEnable, which sets the higher
    // bits.
    write(hal, WowControl, (read(hal, WowControl) | 1u << index) & WowPatternEnables);
    writeWords(hal, WowPatternData + WowPatternDataStride * index,
               ByteReader{std::span<const uint8_t>{data, qn3300WowPatternBytes}}, wowPatternDataWords);
    writeWords(hal, WowPatternMask + WowPatternMaskStride * index,
               ByteReader{std::span<const uint8_t>{mask, qn3300WowMaskBytes}}, wowPatternMaskWords);
    if (macVersion(hal) >= qnmac::VC0)
        writePatternLength(hal, index, length);
    // Pattern 2 sets bit 10, the same bit qn3300WowEnable carries over and qn3300WowWakeUp tests.
    family(hal)->wowState |= 1u << (wowStatePatternShift + index);
}

// Arms the wake conditions chosen by flags on top of the patterns already loaded, then puts the
// chip to sleep. Returns 0 when receive DMA would not stop.
uint32_t qn3300WowEnable(HalState* hal, uint32_t flags)
{
    qn3300HalState* s = family(hal);
    // The older chips have no use for the condition behind flag bit 3.
    if (macVersion(hal) < qnmac::V80)
        flags &= ~wowFlagBit3;
    // Starts from the pattern bits that qn3300WowApplyPattern collected; the chosen conditions are
    // added on the way down and the result is stored at the end.
    uint32_t state = s->wowState;

    if (is80r1OrLater(hal) && s->pcieFlag != 0) {
        write(hal, BusTuning, BusTuningWow);
        // Each row gives a register in its first column and the value in its second; a list
        // without rows is skipped.
        if (const HalIniArray& list = s->iniArrays[qnini::WowSerdes]; list.rows != nullptr)
            for (uint32_t r = 0; r < list.rowCount; ++r)
                write(hal, list.rows[r * list.columns], list.rows[r * list.columns + 1]);
        halDelay(hal, wowSerdesSettleUs);
    }
    strobeBusConfig(hal, read(hal, BusConfig) | BusConfigWowArm);
    rmw(hal, WowControl, 0, WowControlBit29);
    read(hal, WowControl);

    writeChecked(hal, Wow8260, Wow8260Value);
    writeChecked(hal, Wow8274, (flags & wowFlagBit3) != 0 ? Wow8274Flag3 : Wow8274Default);
    writeChecked(hal, Wow8278, Wow8278Value);
    writeChecked(hal, Wow8288, Wow8288Value);
    writeKeepAlive(hal);

    // Flag bit 2 clears both low bits and is noted in the state; without it bit 1 is set, and bit
    // 0 is cleared either way.
    if ((flags & wowFlagBit2) != 0) {
        rmw(hal, WowKeepAlive, WowKeepAliveBit0 | WowKeepAliveBit1, 0);
        state |= wowStateBit20;
    } else {
        rmw(hal, WowKeepAlive, WowKeepAliveBit0, WowKeepAliveBit1);
    }
    rmw(hal, PcuTimingControl, PcuTimingField, PcuTimingWow);
    if ((flags & wowFlagBit3) != 0) {
        rmw(hal, WowCondition, 0, WowConditionEnable);
        state |= wowStateBit21;
    } else {
        rmw(hal, WowCondition, WowConditionEnable, 0);
    }
    // The flag decides the magic enable alone; bit 18 is set in both branches.
    if ((flags & wowFlagMagic) != 0) {
        rmw(hal, WowControl, 0, WowMagicEnable | WowControlBit18);
        state |= wowStateMagic;
    } else {
        rmw(hal, WowControl, WowMagicEnable, WowControlBit18);
    }
    if (macVersion(hal) >= qnmac::VC0)
        write(hal, Wow8368, Wow8368Value);
    // Runs after all conditions are armed and just before the sleep, and adds bits 24-27, which
    // the first strobe did not set.
    strobeBusConfig(hal, read(hal, BusConfig) | BusConfigWowSleep);
    const bool asleep = stopReceiveAndSleep(hal);
    // Stored even if the sleep failed, because the conditions are armed by then and
    // qn3300WowWakeUp needs the word to report on them.
    s->wowState = state;
    return asleep ? 1 : 0;
}

uint32_t qn3300WowWakeUp(HalState* hal)
{
    qn3300HalState* s = family(hal);
    // A cause counts only if the chip shows it and it was armed. With state 0x20500 and control
    // bits 0x20100 the result is 0x20100, giving reason 3: magic and pattern. Which pattern
    // matched is not told.
    const uint32_t w = read(hal, WowControl) & s->wowState & wowStateReported;
    uint32_t reason = 0;
    if ((w & wowStateMagic) != 0)
        reason |= wowReasonMagic;
    if ((w & wowStatePatterns) != 0)
        reason |= wowReasonPattern;
    if ((w & wowStateBit20) != 0)
        reason |= wowReasonBit20;
    if ((w & wowStateBit21) != 0)
        reason |= wowReasonBit21;
    strobeBusConfig(hal, (read(hal, BusConfig) & BusConfigWakeKeep) | BusConfigStrobe);
    write(hal, PcuTimingControl, PcuTimingAwake);
    // The same condition under which qn3300WowEnable changed the bus tuning and loaded the SerDes
    // list.
    if (is80r1OrLater(hal) && s->pcieFlag != 0)
        qn3300ConfigPcieSerdes(hal, 0);
    // Forgets the loaded patterns too: they must be applied again before the next sleep to be
    // reported as a wake reason.
    s->wowState = 0;
    return reason;
}

} // namespace zel
