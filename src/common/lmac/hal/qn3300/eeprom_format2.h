#pragma once
// EEPROM format 2: the two-chain, 2.4 GHz layout of MAC version 0x180.
//
// PASSIVE_LEVEL, like every HAL method.

#include <cstddef>
#include <cstdint>

#include "common/lmac/hal/hal.h"

namespace zel {

// Byte offsets of the format's own fields; the modal header starts at 96.
namespace qnee2 {
inline constexpr size_t OpenLoop = 31;
inline constexpr size_t PowerTableOffset = 32;
inline constexpr size_t Param25 = 33;
inline constexpr size_t Param26 = 34;
inline constexpr size_t Customer = 64;
inline constexpr size_t Modal = 96;
inline constexpr size_t AntennaChain = Modal + 0;      // + 4 x chain
inline constexpr size_t AntennaCommon = Modal + 8;
inline constexpr size_t AntennaGain = Modal + 12;      // + chain
inline constexpr size_t SwitchSettling = Modal + 14;
inline constexpr size_t Attenuation = Modal + 15;      // + chain
inline constexpr size_t AttenuationMargin = Modal + 17;
inline constexpr size_t AdcDesiredSize = Modal + 19;
inline constexpr size_t TxEndToXpa = Modal + 20;
inline constexpr size_t RxTiming = Modal + 21;
inline constexpr size_t TxEndToXlna = Modal + 22;
inline constexpr size_t NoiseThreshold = Modal + 23;
inline constexpr size_t Param1 = Modal + 24;
inline constexpr size_t PdGainMask = Modal + 26;
inline constexpr size_t TxFrameToXpaOn = Modal + 28;   // + chain
inline constexpr size_t TxFrameToDataStart = Modal + 30;
inline constexpr size_t GainOverlap = Modal + 32;
inline constexpr size_t Analog78b4 = Modal + 33;
inline constexpr size_t Phy9824Low = Modal + 34;
inline constexpr size_t Phy9824High = Modal + 35;
inline constexpr size_t Ht40Increment = Modal + 36;
inline constexpr size_t BswAttenuation = Modal + 37;   // + chain
inline constexpr size_t XatAttenuation = Modal + 39;   // + chain
inline constexpr size_t SwitchSettlingHt40 = Modal + 41;
inline constexpr size_t AnalogFields = Modal + 43;     // six 3-bit fields
inline constexpr size_t Spurs = 175;
inline constexpr size_t SpurStride = 4;
inline constexpr size_t PierBins = 195;
inline constexpr size_t PierData = 198;
inline constexpr size_t PierSlot = 40;             // power intercepts [4 gains][5], VPD values [4][5]
inline constexpr size_t ChainPierBytes = 120;
inline constexpr size_t TargetCck = 438;
inline constexpr size_t TargetOfdm = 453;
inline constexpr size_t TargetHt20 = 468;
inline constexpr size_t TargetHt40 = 495;
inline constexpr size_t CtlIndex = 522;
inline constexpr size_t CtlEdges = 534;
inline constexpr size_t CtlStride = 16;
inline constexpr size_t CtlChainStride = 8;
inline constexpr unsigned Piers = 3;
inline constexpr unsigned TargetRecords = 3;
inline constexpr unsigned Ctls = 12;
inline constexpr unsigned EdgesPerCtl = 4;
inline constexpr unsigned Gains = 4;
inline constexpr unsigned IcptsPerGain = 5;
inline constexpr unsigned Chains = 2;
inline constexpr unsigned Spur = 5;
} // namespace qnee2

uint32_t qn3300Eeprom2GetParam(HalState*, uint32_t id);
bool qn3300Eeprom2SetBoardValues(HalState*, HalChannel* channel);
uint32_t qn3300Eeprom2SetTxPower(HalState*, const uint8_t* image, HalChannel* channel, uint16_t ctl,
                                 uint16_t antennaReduction, uint16_t regulatoryMax, uint8_t powerLimit);
uint32_t qn3300Eeprom2GetAntennaConfig(HalState*, HalChannel* channel, uint32_t subId, uint32_t* out);
// The spur list entry; 0x8000 for none.
uint16_t qn3300Eeprom2SpurEntry(HalState*, uint32_t index, uint32_t is2GHz);

} // namespace zel
