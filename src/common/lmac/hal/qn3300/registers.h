#pragma once
// Registers of the qn3300 family that the attach and the EEPROM code touch. Where
// only a register's place is known it is named by its block and role.

#include <cstdint>

namespace zel::qnreg {

// Chip control and identity.
inline constexpr uint32_t RtcForceWake = 0x704c;
inline constexpr uint32_t ForceWakeOn = 3;            // wake, and keep awake
inline constexpr uint32_t MacRevision = 0x4020;
inline constexpr uint32_t PhyRevision = 0x9818;

// The radio's shift-register readback.
inline constexpr uint32_t PhyRadioSelect = 0x9800;
inline constexpr uint32_t RadioSelectAll = 7;
inline constexpr uint32_t AnalogShiftSelect = 0x98d8;
inline constexpr uint32_t AnalogShiftRevision = 0x7058;  // selects the revision word
inline constexpr uint32_t AnalogShiftClock = 0x9880;
inline constexpr uint32_t AnalogShiftPulse = 0x10000;
inline constexpr unsigned AnalogShiftPulses = 8;
inline constexpr uint32_t RadioReadback = 0x9c00;

// Bus interface: the SerDes programming words and the bus configuration.
inline constexpr uint32_t SerdesData = 0x4040;
inline constexpr uint32_t SerdesControl = 0x4044;
inline constexpr uint32_t BusConfig = 0x4014;
inline constexpr uint32_t BusConfigSerdesDone = 0x80000;
inline constexpr uint32_t BusTuning = 0x4004;

// GPIO block.
inline constexpr uint32_t GpioInOut = 0x4048;
inline constexpr uint32_t GpioOutputEnable = 0x404c;
inline constexpr uint32_t GpioOutputSelect = 0x4060;
inline constexpr uint32_t GpioPin2Enable = 0x10;          // bit 4 of the enable register
inline constexpr uint32_t GpioPin3Drive = 0xc0;           // bits 6-7
inline constexpr uint32_t GpioPin3Select = 0xf8000;       // bits 15-19
inline constexpr uint32_t GpioPin3Level = 0x8;            // bit 3: EEPROM write protection

// EEPROM windows and status.
inline constexpr uint32_t EepromWindow = 0x2000;          // + 4 x word offset
inline constexpr uint32_t EepromMemoryWindow = 0x0ffff000; // + 2 x even word offset
inline constexpr uint32_t EepromMemoryOffsetMask = 0x7ffe;
inline constexpr uint32_t EepromStatus = 0x407c;
inline constexpr uint32_t EepromBusy = 0xf0000;           // bits 16-19

// Transmit power: the rate power registers, four 6-bit fields each.
inline constexpr uint32_t RatePower0 = 0x9934;
inline constexpr uint32_t RatePower1 = 0x9938;
inline constexpr uint32_t RatePower2 = 0xa234;
inline constexpr uint32_t RatePower3 = 0xa238;
inline constexpr uint32_t RatePower4 = 0xa38c;
inline constexpr uint32_t RatePower5 = 0xa390;
inline constexpr uint32_t RatePowerHt40a = 0xa3cc;
inline constexpr uint32_t RatePowerHt40b = 0xa3d0;
inline constexpr uint32_t RatePowerDup = 0xa3d4;

// Power detector calibration.
inline constexpr uint32_t PdGainConfig = 0xa258;
inline constexpr uint32_t PdBoundaries = 0xa26c;
inline constexpr uint32_t PdadcTable = 0xa280;            // + 4 x j, 32 words

// Baseband and analog registers the board values program.
inline constexpr uint32_t AntennaCommon = 0x9964;
inline constexpr uint32_t AntennaChain0 = 0x9960;
inline constexpr uint32_t TxSwitchTiming = 0x9920;
inline constexpr uint32_t TxFrameControl = 0xa20c;
inline constexpr uint32_t RxGainAttenuation = 0x9848;
inline constexpr uint32_t AntennaDiversity = 0x99ac;
inline constexpr uint32_t PhyControlA208 = 0xa208;
inline constexpr uint32_t Analog7828 = 0x7828;
inline constexpr uint32_t Analog782c = 0x782c;
inline constexpr uint32_t Analog786c = 0x786c;
inline constexpr uint32_t Analog7838 = 0x7838;
inline constexpr uint32_t SwitchSettling = 0x9844;
inline constexpr uint32_t AdcDesiredSize = 0x9850;
inline constexpr uint32_t TxEndDelays = 0x9834;
inline constexpr uint32_t PhyTiming9828 = 0x9828;
inline constexpr uint32_t NoiseFloorThreshold = 0x9864;
inline constexpr uint32_t NoiseFloorThresholdExt = 0x99b8;
inline constexpr uint32_t PhyTiming9824 = 0x9824;

} // namespace zel::qnreg
