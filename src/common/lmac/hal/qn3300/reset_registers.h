/*
 * Supplies the offsets that the register accessors take, with the masks, field values and whole
 * words that belong to them. A bit or value constant as a rule belongs to the offset declared just
 * above it. Some constants are complete words, some are bits to merge into what the register
 * already holds, and some are plain numbers that must be shifted into place first, so check which
 * kind one is before using it. The RIFS and spur code touch a few of the same registers under
 * names of their own, so a change to how one is programmed has to be checked there too.
 */
#pragma once
// Registers and bits of the qn3300 family that the reset and the per-channel
// baseband programming touch. Where only a register's place is known it is named
// by its block and role; the values written there are the chip's, not ours.

#include <cstdint>

namespace zel::qnreset {

// Chip control, power and clocks.
inline constexpr uint32_t ResetControl = 0x7000;
inline constexpr uint32_t ResetWarm = 1;
// Sets both bits of ResetBits, where warm sets only bit 0. The register value differs from the
// reset kind: qn3300ResetCold is 2 but the value here is 3, so a kind has to be translated and not
// written as it is.
inline constexpr uint32_t ResetCold = 3;
inline constexpr uint32_t ResetBits = 0x3;
inline constexpr uint32_t PllControl = 0x7014;
inline constexpr uint32_t RtcReset = 0x7040;
inline constexpr uint32_t RtcStatus = 0x7044;
// Apply this before comparing with RtcStatusOn, so that higher bits cannot spoil the match: 0x12 &
// 0xf gives 2, while 0x12 itself is not equal to 2.
inline constexpr uint32_t RtcStatusMask = 0xf;
inline constexpr uint32_t RtcStatusOn = 2;
inline constexpr uint32_t ClockSelect = 0x7048;
inline constexpr uint32_t ClockSelectPll = 2;
inline constexpr uint32_t RtcForceWake = 0x704c;
inline constexpr uint32_t ForceWakeOn = 3;
inline constexpr uint32_t AnalogClock140 = 0x50040;      // MAC 0x140 analog clock control
inline constexpr uint32_t AnalogClock140Value = 0x204;
inline constexpr uint32_t AnalogFixup140 = 0x50044;      // MAC 0x140 reset fix-up control
inline constexpr uint32_t AnalogFixupHold = 0x20;
// Bit 14, separate from the hold bit 5 (0x20), so releasing is a value of its own and not just the
// hold bit cleared.
inline constexpr uint32_t AnalogFixupRelease = 0x4000;

// Host interface.
inline constexpr uint32_t HostReset = 0x4000;
inline constexpr uint32_t HostResetCore = 1;
// HostResetCore (bit 0) with bit 8 added.
inline constexpr uint32_t HostResetCoreAndBus = 0x101;
inline constexpr uint32_t HostConfig = 0x4024;
inline constexpr uint32_t HostConfigDma = 0x4;
inline constexpr uint32_t HostConfig180 = 0xc0;
inline constexpr uint32_t HostIntrCause = 0x4028;
inline constexpr uint32_t HostIntrBusErrors = 0x3000;  // bits 12-13
inline constexpr uint32_t HostIntrEnable = 0x402c;
// Includes both bits of HostIntrBusErrors: 0x23f60 & 0x3000 is 0x3000.
inline constexpr uint32_t HostIntrEnableValue = 0x23f60;
inline constexpr uint32_t HostIntrPriority = 0x4034;
inline constexpr uint32_t HostMisc = 0x4054;
inline constexpr uint32_t HostMiscNew = 0x20000;
inline constexpr uint32_t HostDmaBurst = 0x4080;
inline constexpr uint32_t HostDmaBurstValue = 8;

// DMA and interrupts.
inline constexpr uint32_t RxCommand = 0x0014;
inline constexpr uint32_t RxCommand14Busy = 0x1a;      // bits 1, 3 and 4
inline constexpr uint32_t RxCommandWide = 10;
inline constexpr uint32_t RxCommandDefault = 5;
inline constexpr uint32_t RxMitigation = 0x002c;
inline constexpr uint32_t RxMitigationLast = 500;      // low half
// Neither count is shifted yet. Joined into one word they give 2000 << 16 | 500, which is
// 0x07d001f4.
inline constexpr uint32_t RxMitigationFirst = 2000;    // high half
inline constexpr uint32_t TxConfig = 0x0030;
inline constexpr uint32_t RxConfig = 0x0034;
inline constexpr uint32_t DmaSizeMask = 0x7;
// Clear DmaSizeMask before merging this in, because an OR alone keeps old bits: a field holding 2
// would become 7 and not 5.
inline constexpr uint32_t DmaSize128 = 5;
inline constexpr uint32_t TxTrigShift = 4;
// Equals TxTrigMask << TxTrigShift. Use this one on the register word and TxTrigMask on the
// unshifted level: level 8 sits in the register as 0x80, and 63 is the largest level that fits.
inline constexpr uint32_t TxTrigField = 0x3f0;         // bits 4-9
inline constexpr uint32_t TxTrigMask = 0x3f;
inline constexpr uint32_t TxTimeouts = 0x0064;
inline constexpr uint32_t TxTimeoutsValue = 0x190000;  // 25 in the high half
inline constexpr uint32_t RxTimeouts = 0x006c;
inline constexpr uint32_t RxTimeoutsValue = 0xf0000;   // 15 in the high half
inline constexpr uint32_t IntrStatusClear = 0x0080;
inline constexpr uint32_t IntrMaskPrimary = 0x00a0;
inline constexpr uint32_t IntrMaskSecondary = 0x00ac;
inline constexpr uint32_t IntrMaskSecondaryBit = 0x800000;
inline constexpr uint32_t QueueMaskBase = 0x1000;      // + 4 x queue: the queue's own bit
// Offsets run from 0x1000 for queue 0 to 0x1024 for queue 9, whose own bit is 0x200.
inline constexpr unsigned QueueMaskCount = 10;
inline constexpr uint32_t QueueParams180A = 0x1030;
inline constexpr uint32_t QueueParams180B = 0x1070;
inline constexpr uint32_t QueueParams180C = 0x10b0;
inline constexpr uint32_t LedConfig = 0x1f04;
inline constexpr uint32_t LedSavedBits = 0xff8;
// Bits 0 and 1 lie outside LedSavedBits (bits 3-11), so they can be merged with the saved bits
// without changing them.
inline constexpr uint32_t LedEnable = 3;
// LedEnable plus bit 10, which does fall inside LedSavedBits.
inline constexpr uint32_t Led14 = 0x403;

// PCU: station identity, timing and filtering.
inline constexpr uint32_t StaId0 = 0x8000;
inline constexpr uint32_t StaId1 = 0x8004;
inline constexpr uint32_t StaIdBit25 = 0x2000000;
inline constexpr uint32_t StaIdBit24 = 0x1000000;
inline constexpr uint32_t StaIdBit23 = 0x800000;
inline constexpr uint32_t StaIdBit22 = 0x400000;
inline constexpr uint32_t StaIdBit29 = 0x20000000;
inline constexpr uint32_t Bssid0 = 0x8008;
inline constexpr uint32_t Bssid1 = 0x800c;
inline constexpr uint32_t AssocIdMask = 0x3fff;
// The id is masked to 14 bits and then moved to the high half, leaving the low 16 bits free: id 5
// becomes 0x50000.
inline constexpr unsigned AssocIdShift = 16;
inline constexpr uint32_t PcuTiming8014 = 0x8014;
inline constexpr uint32_t PcuTiming8014Value180 = 0x16001d56;
inline constexpr uint32_t PcuRetry = 0x8018;
inline constexpr uint32_t PcuRetryValue = 0x700;
inline constexpr uint32_t PcuTiming801c = 0x801c;
inline constexpr uint32_t PcuTiming801cValue180 = 0x12e00074;
inline constexpr uint32_t RxFilterControl = 0x8048;
inline constexpr uint32_t RxFilterMisc = 0x2000020;
inline constexpr uint32_t DefaultAntenna = 0x8058;
inline constexpr uint32_t BssidMask0 = 0x80e0;
inline constexpr uint32_t BssidMask1 = 0x80e4;
inline constexpr uint32_t PcuMisc8108 = 0x8108;
inline constexpr uint32_t PcuMisc8108Value = 0x52;
inline constexpr uint32_t PcuRxDma = 0x8114;
inline constexpr uint32_t PcuRxDmaValue = 0x200;
inline constexpr uint32_t PcuMisc8118 = 0x8118;
inline constexpr uint32_t PcuMisc8118Value = 0x100aa;
inline constexpr uint32_t PcuMisc811c = 0x811c;
inline constexpr uint32_t PcuMisc811cValue = 0x3210;
inline constexpr uint32_t MiscMode = 0x8120;
inline constexpr uint32_t PcuMisc81ec = 0x81ec;
inline constexpr uint32_t PcuMisc81ecValue = 0xff;
inline constexpr uint32_t PcuMask81f0 = 0x81f0;          // four all-ones words, 0x81f0-0x81fc
inline constexpr unsigned PcuMaskWords = 4;
inline constexpr uint32_t PcuMisc8264 = 0x8264;
inline constexpr uint32_t PcuMisc8264Bit = 0x20000000;
inline constexpr uint32_t MacMode11n = 0x8318;
inline constexpr uint32_t TxChainMask = 0x832c;
inline constexpr uint32_t PcuRxFifo = 0x8340;
inline constexpr uint32_t PcuRxFifoC0 = 0x380;
inline constexpr uint32_t PcuRxFifoDefault = 0x700;
inline constexpr uint32_t PcuMisc8344 = 0x8344;
inline constexpr uint32_t PcuMisc8344Bit6 = 0x40;
inline constexpr uint32_t PcuMisc8344Bit17 = 0x20000;
inline constexpr uint32_t PcuMisc8344Bit20 = 0x100000;
inline constexpr uint32_t PcuMisc8344Bit25 = 0x2000000;
inline constexpr uint32_t PcuMisc8358 = 0x8358;
inline constexpr uint32_t PcuMisc8358Bit10 = 0x400;
inline constexpr uint32_t PcuMisc8358Bit31 = 0x80000000;

// Analog fields of the board values.
inline constexpr uint32_t Analog7828 = 0x7828;
inline constexpr uint32_t Analog782c = 0x782c;
inline constexpr uint32_t Analog786c = 0x786c;

// Baseband.
inline constexpr uint32_t PhyRadioSelect = 0x9800;
inline constexpr uint32_t RadioSelectAll = 7;
inline constexpr uint32_t PhyTurbo = 0x9804;
// Bit 11 overlaps none of the PhyTurbo values below, so an old word masked with it can be ORed
// with them. Base, HT40 and extension above together make 0x3d4.
inline constexpr uint32_t PhyTurboKeep = 0x800;
inline constexpr uint32_t PhyTurboBase = 0x3c0;
inline constexpr uint32_t PhyTurboHt40 = 0x4;
inline constexpr uint32_t PhyTurboExtAbove = 0x10;
inline constexpr uint32_t PhyTurboExt25MHz = 0x20;
inline constexpr uint32_t PhyTimingDelta = 0x9814;
inline constexpr uint32_t PhyActive = 0x981c;
inline constexpr uint32_t PhyActiveOn = 1;
inline constexpr uint32_t PhyActiveOff = 0;
inline constexpr uint32_t PhyTiming9824 = 0x9824;
inline constexpr uint32_t PhyAdcControl = 0x982c;
inline constexpr uint32_t PhyAdcWindow = 0x9830;
// RIFS code saves this register and AdcDesiredSize before its first change and writes the whole
// words back when RIFS is turned off. A value programmed in between is lost at that point.
inline constexpr uint32_t SwitchSettling = 0x9844;
inline constexpr uint32_t RxGainAttenuation = 0x9848;
inline constexpr uint32_t AdcDesiredSize = 0x9850;
inline constexpr uint32_t Synthesizer = 0x9874;
// Not the delay that the RIFS code changes, which is the next register, 0x9918.
inline constexpr uint32_t PhyRxDelay = 0x9914;
inline constexpr uint32_t PhyRxDelayMask = 0x3fff;
inline constexpr uint32_t RfBusRequest = 0x997c;
inline constexpr uint32_t RfBusGrant = 0x9c20;
inline constexpr uint32_t RfBusGranted = 0x1;
inline constexpr uint32_t RxChainMask = 0x99a4;
inline constexpr uint32_t RxChainMaskCal = 0xa39c;
inline constexpr uint32_t PhyHalfGiDelta = 0x99d0;
inline constexpr uint32_t PhyRfMode = 0xa200;
inline constexpr uint32_t RfModeBandB = 0x4;
inline constexpr uint32_t RfMode2GHz = 0x2;
// Contains RfModeBandB (0x4) as well as bit 8, so a test for any common bit would also match plain
// band B. Compare the whole 0x104.
inline constexpr uint32_t RfModeFastClock = 0x104;
inline constexpr uint32_t PhyRfMode180Bit7 = 0x80;
inline constexpr uint32_t PhyA204 = 0xa204;
inline constexpr uint32_t PhyA208 = 0xa208;
inline constexpr uint32_t TxFrameControl = 0xa20c;
// Covers the low six bits of PhyA208, not of TxFrameControl just above.
inline constexpr uint32_t PhyA208FastChangeBits = 0x3f;
inline constexpr uint32_t PhyAnalogA22c = 0xa22c;
// Leaves bit 6 (0x40) clear, the bit that the second spur routine clears in this same register by
// read and write back.
inline constexpr uint32_t PhyAnalogA22cValue = 0x11;
inline constexpr uint32_t PdGainConfig = 0xa258;
inline constexpr uint32_t PhyChainA268 = 0xa268;
inline constexpr uint32_t PhyChainA268Bit6 = 0x40;
inline constexpr uint32_t PhyChainA268Bit0 = 0x1;

} // namespace zel::qnreset
