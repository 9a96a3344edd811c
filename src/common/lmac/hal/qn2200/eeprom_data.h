#pragma once
// The older family's EEPROM as the attach parses it: the capability header, the
// three per-mode sections (11a, 11b, 11g), the calibration piers, the raw transmit
// power calibration in one of three layouts, the target powers and the conformance
// test limits. Internal: the words are read one by one, so the record's layout is
// the compiler's.

#include <cstdint>

namespace zel {

inline constexpr unsigned qn2200Modes = 3;        // 11a, 11b, 11g
inline constexpr unsigned qn2200ModeA = 0;
inline constexpr unsigned qn2200ModeB = 1;
inline constexpr unsigned qn2200ModeG = 2;
inline constexpr unsigned qn2200AntennaControls = 11;
inline constexpr unsigned qn2200Piers5GHz = 10;
inline constexpr unsigned qn2200Piers2GHz = 3;
inline constexpr unsigned qn2200PcdacPoints = 11;
inline constexpr unsigned qn2200MaxCtls = 32;
inline constexpr unsigned qn2200CtlEdges = 8;
inline constexpr unsigned qn2200SpurEntries = 5;
inline constexpr unsigned qn2200PdGains = 4;
inline constexpr unsigned qn2200Map2Points = 5;
inline constexpr uint16_t qn2200UnusedBin = 255;

struct qn2200PcdacPier {
    uint16_t channel;          // MHz
    uint16_t pcdacMin;
    uint16_t pcdacMax;
    uint16_t numPcdac;
    uint16_t pcdac[qn2200PcdacPoints];
    uint16_t power[qn2200PcdacPoints];   // hundredths of a dB
};

struct qn2200TargetPower {
    uint16_t power54, power48, power36, power6to24;   // half dB
    uint16_t testChannel;                               // MHz
};

struct qn2200CtlEdge {
    uint16_t channel;          // MHz, or 255
    uint16_t power;            // half dB
    uint32_t flag;
};

// Layout 1: per pier, up to four gains of up to four points.
struct qn2200Map1Gain {
    uint16_t gain;
    uint16_t points;
    uint16_t pcdac[4];
    int16_t power[4];
};
struct qn2200Map1Pier {
    uint16_t channel;
    int16_t maxPower;
    qn2200Map1Gain gains[qn2200PdGains];
};
struct qn2200Map1Table {
    uint16_t count;
    uint16_t channels[qn2200Piers5GHz];
    qn2200Map1Pier piers[qn2200Piers5GHz];
};

// Layout 2: per pier, up to four gains of four or five points (power in quarter dB).
struct qn2200Map2Gain {
    uint16_t gain;
    uint16_t points;
    uint16_t vpd[qn2200Map2Points];
    int16_t power[qn2200Map2Points];
};
struct qn2200Map2Pier {
    uint16_t channel;
    uint16_t gainCount;
    qn2200Map2Gain gains[qn2200PdGains];
};
struct qn2200Map2Table {
    uint16_t count;
    uint16_t gainMask;
    uint16_t channels[qn2200Piers5GHz];
    qn2200Map2Pier piers[qn2200Piers5GHz];
};

template <unsigned N>
struct qn2200TargetPowers {
    uint16_t count;
    qn2200TargetPower entries[N];
};

struct qn2200EepromData {
    uint16_t version;
    uint16_t attachWords[2];
    uint16_t doubleRate5Disable, doubleRate2Disable;
    uint16_t rfKill;
    uint16_t deviceType;
    uint16_t doubleRate2WMaxPower5, doubleRate2WMaxPower2;
    uint16_t extendedRangeTargetPower5, extendedRangeTargetPower2;
    uint16_t mode11a;
    uint16_t regulatoryWord;
    uint16_t mode11b, mode11g;
    int8_t antennaGainMax5, antennaGainMax2;
    uint8_t cckOfdmPowerDelta;
    uint8_t clockFlag;
    uint16_t targetPowersStart;
    uint16_t fixedBias5, fixedBias2;
    uint16_t cckOfdmGainDelta;
    uint16_t ch14FilterCckDelta;
    uint16_t calMapType;
    uint16_t auxStart;
    uint16_t switchSettling[qn2200Modes], txRxAtten[qn2200Modes];
    uint16_t txEndToXlnaOn[qn2200Modes], thresh62[qn2200Modes];
    uint16_t txEndToXpaOff[qn2200Modes], txFrameToXpaOn[qn2200Modes];
    int16_t noiseFloorThresh[qn2200Modes];
    uint16_t xlnaGain[qn2200Modes], xgain[qn2200Modes], xpd[qn2200Modes];
    uint16_t antennaControl[qn2200AntennaControls][qn2200Modes];
    int8_t adcDesiredSize[qn2200Modes], pgaDesiredSize[qn2200Modes];
    uint16_t falseDetectBackoff[qn2200Modes];
    uint16_t rxTxMargin[qn2200Modes];
    uint16_t marginTxRx[qn2200Modes];
    uint16_t calPowerStart;
    uint16_t switchSettlingDoubleRate[2], txRxAttenDoubleRate[2], rxTxMarginDoubleRate[2];
    int8_t adcDesiredSizeDoubleRate[2], pgaDesiredSizeDoubleRate[2];
    uint32_t disableExtendedRange5, disableExtendedRange2;
    uint16_t ob1, db1, ob2, db2, ob3, db3, ob4, db4;
    uint16_t ob11b, db11b, ob11g, db11g;
    uint16_t ob2GHz[2], db2GHz[2];
    uint16_t numCtls;
    uint16_t ctlCode[qn2200MaxCtls];
    uint16_t iqCalI[2], iqCalQ[2];
    uint16_t calPier11g[qn2200Piers2GHz], calPier11b[qn2200Piers2GHz];
    uint16_t cornerValues[4];     // gSel, pd84, pd90, clip
    uint16_t channels11a[qn2200Piers5GHz];
    uint16_t numChannels11a;
    qn2200PcdacPier pcdacPiers11a[qn2200Piers5GHz];
    uint16_t numChannels2G;
    uint16_t channels11g[qn2200Piers2GHz], channels11b[qn2200Piers2GHz];
    qn2200PcdacPier pcdacPiers11g[qn2200Piers2GHz], pcdacPiers11b[qn2200Piers2GHz];
    uint16_t spurChannels[qn2200SpurEntries][2];
    qn2200TargetPowers<8> targetPowers11a;
    qn2200TargetPowers<3> targetPowers11g;
    qn2200TargetPowers<2> targetPowers11b;
    // One row for every code the CTL list can name, so that no code reaches past it.
    qn2200CtlEdge ctlEdges[qn2200MaxCtls][qn2200CtlEdges];
    // Layout 1 keeps one allocated table per mode; layout 2 keeps its tables here.
    qn2200Map1Table* map1[qn2200Modes];
    qn2200Map2Table map2[qn2200Modes];
};

} // namespace zel
