#pragma once
// EEPROM format 0: the two-band layout of the MAC versions before 0xC0 and of 0x80.
//
// PASSIVE_LEVEL, like every HAL method.

#include <cstddef>
#include <cstdint>

#include "common/lmac/hal/hal.h"

namespace zel {

// Byte offsets of the format's own fields. Modal fields are relative to the modal
// header of a band: 5 GHz at 128, 2.4 GHz at 232.
namespace qnee0 {
inline constexpr size_t ValueHookBit = 31;
inline constexpr size_t Param17 = 32;
inline constexpr size_t Param18 = 34;
inline constexpr size_t Param22 = 35;
inline constexpr size_t Param19 = 36;
inline constexpr size_t Analog7890 = 37;
inline constexpr size_t Param20 = 38;
inline constexpr size_t Param21 = 39;
inline constexpr size_t PhyA27c = 40;
inline constexpr size_t Param27 = 41;
inline constexpr size_t Param23 = 42;
inline constexpr size_t Customer = 64;
inline constexpr size_t Modal5GHz = 128;
inline constexpr size_t Modal2GHz = 232;
namespace modal {
inline constexpr size_t AntennaChain = 0;        // + 4 x chain
inline constexpr size_t AntennaCommon = 12;
inline constexpr size_t AntennaGain = 16;        // + chain
inline constexpr size_t SwitchSettling = 19;
inline constexpr size_t Attenuation = 20;        // + chain
inline constexpr size_t AttenuationMargin = 23;  // + chain
inline constexpr size_t AdcDesiredSize = 26;
inline constexpr size_t AdcDesiredSizeHigh = 27;
inline constexpr size_t TxEndToXpa = 31;
inline constexpr size_t RxTiming = 32;
inline constexpr size_t TxEndToXlna = 33;
inline constexpr size_t NoiseThreshold = 34;
inline constexpr size_t BandParam = 35;
inline constexpr size_t PdGainMask = 38;
inline constexpr size_t TxFrameToXpaOn = 40;     // + chain
inline constexpr size_t TxFrameToDataStart = 43; // + chain
inline constexpr size_t GainOverlap = 46;
inline constexpr size_t AnalogA = 47;
inline constexpr size_t AnalogB = 48;
inline constexpr size_t BiasLevel = 49;
inline constexpr size_t TwoChainDecrease = 50;
inline constexpr size_t ThreeChainDecrease = 51;
inline constexpr size_t Phy9824Low = 52;
inline constexpr size_t Phy9824High = 53;
inline constexpr size_t Ht40Increment = 54;
inline constexpr size_t BswAttenuation = 55;     // + chain
inline constexpr size_t XatAttenuation = 58;     // + chain
inline constexpr size_t SwitchSettlingHt40 = 61;
inline constexpr size_t BswMargin = 62;          // + chain
inline constexpr size_t XatMargin = 65;          // + chain
inline constexpr size_t AnalogAChain1 = 68;
inline constexpr size_t AnalogBChain1 = 69;
inline constexpr size_t Flags = 70;
inline constexpr size_t Misc = 71;
inline constexpr size_t BiasByFrequency = 72;    // 3 x u16
inline constexpr size_t Spurs = 84;
inline constexpr size_t SpurStride = 4;
inline constexpr size_t Size = 104;
} // namespace modal
inline constexpr size_t PierBins5GHz = 336;
inline constexpr size_t PierBins2GHz = 344;
inline constexpr size_t PierData5GHz = 348;
inline constexpr size_t PierData2GHz = 1308;
inline constexpr size_t PierRecord = 40;
inline constexpr size_t TargetOfdm5GHz = 1788;
inline constexpr size_t TargetHt20_5GHz = 1828;
inline constexpr size_t TargetHt40_5GHz = 1900;
inline constexpr size_t TargetCck = 1972;
inline constexpr size_t TargetOfdm2GHz = 1987;
inline constexpr size_t TargetHt20_2GHz = 2007;
inline constexpr size_t TargetHt40_2GHz = 2043;
inline constexpr size_t CtlIndex = 2079;
inline constexpr size_t CtlEdges = 2103;
inline constexpr size_t CtlStride = 48;
inline constexpr size_t CtlChainStride = 16;
inline constexpr size_t OverrideMarker = 3556;
inline constexpr size_t OverrideSaved = 3557;
inline constexpr unsigned Piers5GHz = 8;
inline constexpr unsigned Piers2GHz = 4;
inline constexpr unsigned Targets5GHz = 8;
inline constexpr unsigned TargetsCck = 3;
inline constexpr unsigned Targets2GHz = 4;
inline constexpr unsigned Ctls = 24;
inline constexpr unsigned EdgesPerCtl = 8;
inline constexpr unsigned IcptsPerGain = 5;
inline constexpr unsigned Gains = 4;
inline constexpr unsigned Chains = 3;
inline constexpr unsigned Spur = 5;
inline constexpr unsigned BiasEntries = 3;
} // namespace qnee0

uint32_t qn3300Eeprom0GetParam(HalState*, uint32_t id);
bool qn3300Eeprom0SetBoardValues(HalState*, HalChannel* channel);
uint32_t qn3300Eeprom0IniValueHook(HalState*, const uint8_t* image, uint32_t reg, uint32_t value);
uint32_t qn3300Eeprom0SetTxPower(HalState*, const uint8_t* image, HalChannel* channel, uint16_t ctl,
                                 uint16_t antennaReduction, uint16_t regulatoryMax, uint8_t powerLimit);
// Before the arrays are written: the bias level into the state's copy of the
// converter array (MAC version 0x40 only).
void qn3300Eeprom0PatchIniArrays(HalState*, HalChannel* channel);
uint8_t qn3300Eeprom0AntennaInfo(HalState*, uint32_t selector);
uint32_t qn3300Eeprom0GetAntennaConfig(HalState*, HalChannel* channel, uint32_t subId, uint32_t* out);
// The spur entry of the band's modal header; 0x8000 for none.
uint16_t qn3300Eeprom0SpurEntry(HalState*, uint32_t index, uint32_t is2GHz);
// After a good check: the format's parameter override.
void qn3300Eeprom0Override(HalState*);
// Recomputes the format's checksum in the image over what the EEPROM holds; the new
// checksum word.
uint16_t qn3300Eeprom0ChecksumUpdate(HalState*);
// Byte-swapped images: puts the multi-byte fields of both modal headers back in order.
void qn3300Eeprom0SwapModal(HalState*);

} // namespace zel
