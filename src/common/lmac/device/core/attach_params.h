#pragma once
// The device attach parameter block: what the station-device glue gathers from the
// adapter's working configuration for the device object. The glue zero-fills it and
// fills it member by member; zel_dev_attach keeps a copy inside the device object,
// which reads the members by role. Internal: it never crosses a boundary, so its
// layout is the compiler's.

#include <cstdint>

#include "common/lmac/hal/regdomain/channel.h"

namespace zel {

struct ZelDevAttachParams {
    uint16_t calibrationInterval;     // CalibrationTime
    uint8_t gpioPinFunc[3];           // gpioPinFunc0..2
    uint8_t gpioFuncActiveHigh[3];    // gpioFunc0ActHi..2
    uint8_t swapDefaultLed;
    uint16_t linkLedFunc;
    uint16_t activityLedFunc;
    uint8_t customLedGpio;            // low byte of gpioLedCustom
    uint32_t hwTxRetries;
    uint8_t constantOne;              // 1
    uint16_t txPowerOverride;         // overRideTxPower
    uint8_t fccRule3;                 // enableFCC3
    uint32_t constantFour;            // 4
    uint8_t coverageClass;            // userCoverageClass
    HalModes wirelessModes;           // the HAL modes of wModeSelect
    HalModes netBandModes;            // the HAL modes of NetBand
    uint8_t aspmOffOnRfWake;          // pcieDisableAspmOnRfWake; 0 lets open enable link power
    uint8_t pcieAspm;
    uint8_t txAggregation;            // aggrEnable
    uint8_t rxAggregation;            // 0 when addbaReject, else aggrEnable
    uint8_t aggregationByte;          // 0
    uint32_t aggrLimit;
    uint32_t aggrSubframes;
    uint32_t aggrProtDuration;
    uint32_t aggrProtMax;
    uint8_t capabilityReadByte;       // 0: HAL capabilities 58 and 59 are not read
    uint32_t constantTen;             // 10
    uint8_t chainMask[4];             // tx 11n, rx 11n, tx legacy, rx legacy; 0 = ask the HAL
    uint8_t rxChainDetect[4];         // rxChainDetectThreshA/G, rxChainDetectDeltaA/G
    uint8_t wowEnable;
    uint32_t constantOneWord;         // 1
    uint8_t forcePpmConfigured;       // 1 when forcePpm is non-zero
    uint16_t word;                    // 0
    uint8_t swBeaconProcess;
    uint8_t slowAntDivEnable;
    uint8_t slowAntDivThreshold;
    uint32_t slowAntDivMinDwellTime;
    uint32_t slowAntDivSettleTime;
    uint8_t stbc;                     // low byte of stbcEnable
    uint8_t btCoexEnable;
    uint8_t btActiveGpioSelect;
    uint8_t wlanActiveGpioSelect;
    uint8_t btPriorityGpioSelect;
    uint8_t btActivePolarity;
    uint8_t btModule;
    uint8_t btScheme;
    uint8_t btPeriod;
    uint8_t btDutyCycle;
    uint16_t btSingleAnt;
    uint16_t btCoexAgent;
    uint8_t btCoexStompType;
    uint8_t btCoexAggrLimit;
    uint32_t btCoexWeight;
    uint32_t btCoexLowAckPower;
    uint32_t btCoexDisablePta;
    uint8_t btWlanIsolation;
    uint8_t wpsButtonGpio;
    uint8_t wpsButtonSupport;
    // Members the glue leaves at zero; the device reads them by role.
    uint16_t regulatoryCode;          // non-zero: written to the HAL at attach
    char isoCountry[4];
    uint8_t countryFromString;
    uint8_t extendedChannels;
    uint8_t maxAggregationEnable;
    uint32_t maxAggregation;
    uint8_t configBytes[2];
    uint8_t furtherByte;
    uint8_t gpioInputEnable;
    uint8_t gpioInputPin;
    uint8_t timInterruptOff;          // non-zero keeps the TIM interrupt off in station mode
    uint8_t rfkillWaitAtOpen;
    uint8_t capability40Byte;         // follows into flags2 when HAL capability 40 is present
};

} // namespace zel
