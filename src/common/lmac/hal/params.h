#pragma once
// The HAL's attach parameters: the block the station-device glue fills from the
// working configuration and hands unchanged through the device attach, and the
// HAL's own copy of it inside the state.

#include <cstdint>

namespace zel {

// The block as the glue builds it, zero-filled first. Internal: it never crosses a
// boundary, so its layout is the compiler's.
struct HalParams {
    uint8_t pciePowerSave;
    uint8_t pcieL1Skp;
    uint32_t pciePowerReset;
    uint8_t pcieClockReq;
    uint32_t pcieWaen;
    uint8_t pcieRestore;
    uint8_t constantOne;
    uint32_t ofdmTrigLow;
    uint32_t ofdmTrigHigh;
    uint32_t cckTrigHigh;
    uint32_t cckTrigLow;
    uint32_t enableAni;
    uint8_t noiseImmunityLevel;
    uint32_t ofdmWeakSignalDetect;
    uint32_t cckWeakSignalThreshold;
    uint8_t spurImmunityLevel;
    uint8_t firStepLevel;
    uint8_t rssiThresholdHigh;
    uint8_t rssiThresholdLow;
    uint16_t antennaSwitch;
    uint16_t spareWord;
    uint32_t forceBias;
    uint32_t forceBiasAuto;
    uint8_t constantTwo;
    uint8_t serializeRegMode;   // 2 = automatic, resolved by zel_auto_by_cpu_count
    uint8_t defaultAntennaConfig;
    uint32_t fastClockEnable;
    uint16_t xpbLevel5;
    uint8_t lowPowerTx;         // bits 0-3: the four option flags of the copy
};

// Value of serializeRegMode that asks the driver to decide.
inline constexpr uint8_t halParamAutomatic = 2;

// Spur entries per band in the parameter copy; 0x8000 marks an empty entry.
inline constexpr unsigned halSpurEntriesPerBand = 5;
inline constexpr uint16_t halSpurNone = 0x8000;

// The HAL's copy: the block's fields one to one, the option byte split into flags,
// and the few fields the copy presets.
struct HalParamCopy {
    uint32_t presetWordA;       // preset to 2 on every attach
    uint32_t presetWordB;       // preset to 10 on every attach
    uint32_t clearedWords[3];   // cleared on every attach
    uint32_t clearedFlag;
    bool lowPowerTxFlags[4];    // bits 0-3 of the block's lowPowerTx byte; the first keeps a saved power block
    HalParams block;
    uint32_t spurMode;
    uint16_t spur5GHz[halSpurEntriesPerBand];
    uint16_t spur2GHz[halSpurEntriesPerBand];
};

} // namespace zel
