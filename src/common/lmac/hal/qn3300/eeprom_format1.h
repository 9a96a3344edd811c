#pragma once
// EEPROM format 1: the single-band, single-chain layout of MAC versions 0xC0 and
// 0x140.
//
// PASSIVE_LEVEL, like every HAL method.

#include <cstddef>
#include <cstdint>

#include "common/lmac/hal/hal.h"

namespace zel {

// Byte offsets of the format's own fields.
namespace qnee1 {
inline constexpr size_t Param20 = 31;
inline constexpr size_t Customer = 32;
inline constexpr size_t AntennaChain0 = 52;
inline constexpr size_t AntennaCommon = 56;
inline constexpr size_t AntennaGain = 60;
inline constexpr size_t SwitchSettling = 61;
inline constexpr size_t Attenuation = 62;
inline constexpr size_t AttenuationMargin = 63;
inline constexpr size_t AdcDesiredSize = 64;
inline constexpr size_t TxEndToXpa = 67;
inline constexpr size_t RxRevision0 = 68;
inline constexpr size_t TxEndToXlna = 69;
inline constexpr size_t NoiseThreshold = 70;
inline constexpr size_t Param1 = 71;
inline constexpr size_t PdGainMask = 72;
inline constexpr size_t TxFrameToXpaOn = 74;
inline constexpr size_t TxFrameToDataStart = 75;
inline constexpr size_t GainOverlap = 76;
inline constexpr size_t AnalogA = 77;
inline constexpr size_t AnalogB = 78;
inline constexpr size_t Analog786c = 79;
inline constexpr size_t Phy9824Low = 80;
inline constexpr size_t Phy9824High = 81;
inline constexpr size_t Ht40Increment = 82;
inline constexpr size_t BswAttenuation = 83;
inline constexpr size_t XatAttenuation = 84;
inline constexpr size_t SwitchSettlingHt40 = 85;
inline constexpr size_t BswMargin = 86;
inline constexpr size_t XatMargin = 87;
inline constexpr size_t Analog782c = 88;
inline constexpr size_t ModalVersion = 89;
inline constexpr size_t Analog7828Low = 90;
inline constexpr size_t AntDiv1 = 91;
inline constexpr size_t AntDiv2 = 93;
inline constexpr size_t Spurs = 100;
inline constexpr size_t SpurStride = 4;
inline constexpr size_t PierBins = 120;
inline constexpr size_t PierData = 123;
inline constexpr size_t PierRecordSize = 20;
inline constexpr size_t TargetCck = 183;
inline constexpr size_t TargetOfdm = 198;
inline constexpr size_t TargetHt20 = 213;
inline constexpr size_t TargetHt40 = 240;
inline constexpr size_t CtlIndex = 267;
inline constexpr size_t CtlEdges = 279;
inline constexpr unsigned Piers = 3;
inline constexpr unsigned TargetRecords = 3;
inline constexpr unsigned Ctls = 12;
inline constexpr unsigned EdgesPerCtl = 4;
inline constexpr unsigned IcptsPerGain = 5;
inline constexpr unsigned Gains = 2;
inline constexpr unsigned Chains = 1;
inline constexpr unsigned Spur = 5;
} // namespace qnee1

uint32_t qn3300Eeprom1GetParam(HalState*, uint32_t id);
bool qn3300Eeprom1SetBoardValues(HalState*, HalChannel* channel);
uint32_t qn3300Eeprom1SetTxPower(HalState*, const uint8_t* image, HalChannel* channel, uint16_t ctl,
                                 uint16_t antennaReduction, uint16_t regulatoryMax, uint8_t powerLimit);
void qn3300Eeprom1PatchIniArrays(HalState*, HalChannel* channel);
uint32_t qn3300Eeprom1GetAntennaConfig(HalState*, HalChannel* channel, uint32_t subId, uint32_t* out);
uint16_t qn3300Eeprom1SpurEntry(HalState*, uint32_t index, uint32_t is2GHz);

} // namespace zel
