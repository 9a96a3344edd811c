#pragma once
// The configuration block: every setting of the adapter, one field per registry
// value of the parameter table (named by its value name), plus the settings that
// start-up derives. There are two of them in the adapter: `config`, just as the
// registry gave it, and `activeConfig`, the one that applies. Stored WEP keys and
// the stored LEAP password stay enciphered in `config`; the station start deciphers
// them into `activeConfig` afresh each time it runs.
//
// No lock: filled in zelInitialize before any driver thread runs, then changed on
// the common thread (OIDs, station start).

#include <cstdint>

#include "ndis/config/text.h"
#include "wlan/channel/channel.h"
#include "wlan/keys/key_entry.h"
#include "wlan/scan/ssid_list.h"

namespace zel {

struct WLAN_CHANNEL_LIST;
struct WLAN_CHANNEL;

inline constexpr uint32_t leapUserNameSize = 64;
inline constexpr uint32_t leapUserPasswdSize = 64;
inline constexpr uint32_t clientNameSize = 17;  // 16 characters and a NUL
inline constexpr uint32_t prefBssidCount = 4;
inline constexpr uint32_t countryCodeSize = 4;
inline constexpr uint32_t multicastListCapacity = 32;

// NetBand and wModeSelect are 16-bit settings; a wider word keeps only these modes.
inline constexpr WlanModes settingModes = WlanModes::fromBits(0xffff);

struct WLAN_CONFIG {
    WLAN_CHANNEL_LIST* pClist;  // always the first field

    // Settings no registry value fills.
    uint8_t permAddr[macAddressLength];  // the device's own address
    uint8_t macAddr[macAddressLength];   // the station's: "NetworkAddress", else permAddr
    uint16_t capInfo;                    // capability information the station advertises
    WLAN_CHANNEL* pCurChannel;
    WLAN_CHANNEL* pHomeChannel;
    uint16_t ccxReportLimit;
    uint32_t defragTimeoutMs;
    uint8_t authOpen;       // open system allowed
    uint8_t authShared;     // shared key allowed
    uint8_t authOpenFirst;  // open system tried first
    uint8_t currentCountry[countryCodeSize];
    uint16_t defaultKeyInUse;
    uint8_t leapCredsFromOid;
    uint16_t txPowerLimit;
    uint16_t txPowerLimit2;
    uint8_t adhocBandUnsupported;
    uint8_t swRetryEnabled;
    uint8_t countryFromDevice;
    uint8_t clistParsed;
    uint32_t savedFenix;
    uint32_t privOidEnable;
    WlanModes wirelessModes;
    uint8_t wowCapable;
    uint8_t sgi20Capable;
    // Registry values refused while the block was filled (out of range, wrongly
    // typed, too long or malformed); each such setting kept its default.
    uint32_t rejectedSettings;

    // Settings of the registry parameter table, in table order. The key-length
    // values (keyLength0 .. keyLength3, uniqKeyLength) are the keyLength fields of
    // the key slots; they count bytes here, not bits.
    uint16_t BusConfig;
    uint8_t rateCtrlEnable;
    uint32_t TriggerAdj;
    uint16_t CalibrationTime;
    uint8_t gpioPinFunc0;
    uint8_t gpioPinFunc1;
    uint8_t gpioPinFunc2;
    uint8_t gpioFunc0ActHi;
    uint8_t gpioFunc1ActHi;
    uint8_t gpioFunc2ActHi;
    uint8_t WiFiLEDEnable;
    uint8_t softLEDEnable;
    uint8_t swapDefaultLED;
    uint8_t LinkLEDDefaultOn;
    uint16_t ActivityLEDFunc;
    uint16_t LinkLEDFunc;
    uint8_t OemLinkLED;
    uint32_t gpioLedCustom;
    uint32_t TransmitRate11a;
    uint32_t TransmitRate11b;
    uint32_t TransmitRate11g;
    uint32_t TransmitRate108g;
    uint32_t TransmitRateKelvo;
    uint32_t TransmitRate11Qz;
    uint32_t TransmitRate11na;
    uint32_t TransmitRate11ng;
    uint32_t txRateTries;
    uint32_t txTryRTSCTS;
    uint8_t tx11nRateMax;
    uint32_t antennaSwitch;
    uint16_t antennaSwitchSwap;
    uint32_t writeBlockSize;
    uint32_t writeBlockDelay;
    uint8_t MinimumRate11a;
    uint8_t MinimumRate11b;
    uint8_t MinimumRate11g;
    uint8_t MinimumRate108g;
    uint8_t MinimumRateKelvo;
    uint8_t MinimumRate11Qz;
    uint8_t MinimumRate11na;
    uint8_t MinimumRate11ng;
    uint8_t shortGI;
    uint8_t iqOverride;
    uint8_t iqLogCountMax;
    uint8_t iCoff;
    uint8_t qCoff;
    uint32_t gtt;
    uint32_t userSupportedMCS;
    uint8_t modeCTS;
    uint8_t rateCTS;
    uint8_t shortSlotTime;
    uint8_t gdraft5;
    uint8_t protectionType;
    uint8_t protectionTypeSpare;  // cleared at start-up; no row fills it
    uint8_t ack6Mb;
    uint8_t adhoc11gProtection;
    uint32_t cwmMode;
    uint8_t cwmExtOffset;
    uint32_t cwmExtProtMode;
    uint32_t cwmExtProtSpacing;
    uint32_t cwmEnable;
    uint32_t cwmExtBusyThreshold;
    uint8_t cwmIgnoreExtCCA;
    SSID_LIST ssidList;  // Ssid, Ssid2, Ssid3
    uint32_t bssType;
    uint16_t listenTime;  // ms; set by power management from the sleep profile
    uint16_t beaconInterval;
    uint16_t FragThreshold;
    uint16_t QzFragThreshold;
    uint16_t RTSThreshold;
    uint32_t HwTxRetries;
    uint32_t SwTxRetryScale;
    uint32_t maxConsTxFail;
    uint8_t shortPreamble;
    uint16_t atimWindow;
    uint16_t cfpDuration;
    WlanModes NetBand;
    uint16_t AdhocBand;
    WlanModes wModeSelect;
    uint16_t RD;
    uint16_t tpc;
    uint16_t adhocChannel;
    uint8_t ignore11dBeacon;
    uint32_t cclevel;
    uint32_t quietDuration;
    uint32_t quietOffset;
    uint8_t quietAckCtsAllow;
    uint8_t extendedChanMode;
    uint16_t overRideTxPower;
    uint8_t enableFCC3;
    uint8_t capLinkSp;
    uint32_t EncryptionAlg;
    uint8_t privacyInvoked;
    KEY_ENTRY key0;
    KEY_ENTRY key1;
    KEY_ENTRY key2;
    KEY_ENTRY key3;
    KEY_ENTRY uniqKey;
    uint16_t defaultKey;
    uint8_t leapEnabled;
    char leapUserName[leapUserNameSize];
    uint32_t leapUserNameLen;
    uint32_t leapUserPasswdLen;
    uint8_t leapUserPasswd[leapUserPasswdSize];
    uint32_t leapTimeout;
    uint32_t authType;
    uint32_t authTypeUseOnly;
    uint8_t wpaEnabled;
    uint8_t wpa2Enabled;
    uint8_t mixedPrivacyAllow;
    uint32_t wpa2PreauthThres;
    uint8_t halEnableHwMfp;
    uint32_t roamRssiA;
    uint32_t roamRssiB;
    uint32_t roamRssiBOnly;
    uint32_t roamRateA;
    uint32_t roamRateB;
    uint32_t roamRateBOnly;
    uint32_t bssAgingPeriod;
    uint8_t clearListOnScan;
    uint8_t bkScanEnable;
    uint8_t bkPeriodicScanEnable;
    uint16_t scanPendingCriterion;
    uint16_t bkScanMaxDeferralTime;
    uint32_t scanTimePreSleep;
    uint32_t sleepTimePostScan;
    uint32_t scanType;
    uint32_t noBeaconTimeout;
    uint8_t reAssocEnable;
    uint8_t prefBssidList[prefBssidCount][macAddressLength];  // prefBssid1 .. prefBssid4
    uint32_t qzToNormRateThresh;
    uint32_t qzToNormCountThresh;
    uint32_t normToQzCountThresh;
    uint32_t scanTimeValid;
    uint32_t apStaTxPowerDelta;  // signed, -255 .. 255
    uint8_t swBeaconProcess;
    uint32_t shortTermRssiValues;
    uint32_t shortTermAvgInterval;
    uint32_t deltaRssiThresh;
    uint8_t scanReduceLevel;
    uint8_t radioEnable;
    uint32_t SleepMode;
    uint16_t SleepTimePwrSave;
    uint16_t SleepTimePerf;
    uint32_t AwakeTimePwrSave;
    uint32_t AwakeTimePerf;
    uint8_t SleepLogEnable;
    uint16_t SleepSampleTime;
    uint16_t RollingAvgPeriod;
    uint32_t overrideACstatus;
    uint16_t enable32KHzClock;
    uint8_t wowEnable;
    uint8_t forceWake;
    uint8_t psPollEnable;
    uint8_t translateNullSsid;
    uint8_t prohibitAny;
    uint8_t pciePowerSaveEnable;
    uint8_t pcieDisableAspmOnRfWake;
    uint8_t pcieAspm;
    uint8_t pcieL1SKPEnable;
    uint8_t pcieRxErrNotify;
    uint8_t hostifIntrSyncEnable;
    uint32_t pciePowerReset;
    uint32_t pcieWaen;
    uint8_t pcieClockReq;
    uint8_t pcieRestore;
    uint8_t WmmEnabled;
    uint8_t uapsdEnabledBE;
    uint8_t uapsdEnabledBK;
    uint8_t uapsdEnabledVI;
    uint8_t uapsdEnabledVO;
    uint8_t FastChannelChange;
    uint8_t AckPolicyBE;
    uint8_t AckPolicyBK;
    uint8_t AckPolicyVI;
    uint8_t AckPolicyVO;
    uint32_t fenix;
    uint32_t DmaStopWaitTime;
    uint32_t disableKelvoG;
    uint32_t compProc;
    uint32_t compWinSize;
    uint32_t burstTime;
    uint8_t burstSeqThreshold;
    char clientName[clientNameSize];
    uint32_t clientNameLen;
    uint8_t eneConfigEnable;
    uint16_t minHomeChannelTime;
    uint32_t pktLogEnable;
    uint32_t pktLogSizeKB;
    uint8_t pktLogOptions;
    uint8_t pciDetectEnable;
    uint32_t qzQueueFrameLimit;
    uint8_t singleWriteKC;
    uint32_t regCapBits;
    uint16_t connRefreshTime;  // 16 bits: the setting reaches 600; its element carries the low byte
    uint8_t userCoverageClass;
    uint8_t enErrService;
    uint8_t enTxStomp;
    uint8_t rmEnable;
    uint8_t rmAllowAnyRequester;
    uint16_t rmMaxOffChanTime;
    uint16_t rmOffChanTimeWhenBusy;
    uint16_t minSibAge;
    uint16_t localSubnetRequired;
    uint8_t ccx5FeatureEnable;
    uint32_t ccxMFPPolicy;
    uint32_t ofdmTrigLow;
    uint32_t ofdmTrigHigh;
    uint32_t cckTrigLow;
    uint32_t cckTrigHigh;
    uint8_t enableANI;
    uint8_t noiseImmunityLvl;
    uint8_t ofdmWeakSigDet;
    uint8_t cckWeakSigThr;
    uint8_t spurImmunityLvl;
    uint8_t firStepLvl;
    uint8_t rssiThrHigh;
    uint8_t rssiThrLow;
    uint32_t aniPeriod;
    uint16_t pciCacheLineSize;
    uint32_t debugMode;
    uint8_t aggrEnable;
    uint16_t aggrLimit;
    uint8_t aggrSubframes;
    uint8_t aggrAddbaAuto;
    uint8_t aggrProtEnable;
    uint16_t aggrProtDuration;
    uint16_t aggrProtMax;
    uint8_t rifsTx;
    uint8_t addbaReject;
    uint32_t rifsMode;
    uint8_t rifsBurstBar;
    uint8_t rifsFrames;
    uint8_t halRifsEnable;
    uint8_t monitorMode;
    uint8_t txChainSelect;
    uint8_t rxChainSelect;
    uint8_t rxChainDetect;
    uint8_t rx2ChainSelect40BSSEnable;
    uint8_t rxChainDetectThreshA;
    uint8_t rxChainDetectThreshG;
    uint8_t rxChainDetectDeltaA;
    uint8_t rxChainDetectDeltaG;
    uint8_t rxChainDetectRef;
    uint8_t thresh62;
    uint8_t thresh62Ext;
    uint8_t txChainSelectLegacy;
    uint8_t rxChainSelectLegacy;
    uint32_t userClkMode;
    uint8_t softEEPROM;
    uint8_t enableTPC;
    uint8_t maxTPC;
    uint32_t numTxDesc;
    uint8_t promiscuous;
    uint32_t serializeRegMode;
    uint8_t htVendorIeEnable;
    uint32_t htOui;
    uint8_t htCapId;
    uint8_t htInfoId;
    uint8_t htDupIeEnable;
    uint8_t swapAmsduLen;
    uint8_t hal24MhzEnable;
    uint32_t forcePpm;
    uint32_t forceBias;
    uint32_t forceBiasAuto;
    uint8_t smpsEnable;
    uint8_t smpsDynamic;
    uint32_t smpsTicks;
    uint32_t smpsDisableThreshold;
    uint32_t smpsEnableThreshold;
    uint8_t enable2GHzHt40Cap;
    uint32_t surpriseRemovalOk;
    uint8_t btCoexEnable;
    uint8_t btModule;
    uint8_t btActiveGpioSelect;
    uint8_t wlanActiveGpioSelect;
    uint8_t btPriorityGpioSelect;
    uint8_t btActivePolarity;
    uint8_t btScheme;
    uint8_t btPeriod;
    uint8_t btDutyCycle;
    uint16_t btSingleAnt;
    uint16_t btCoexAgent;
    uint8_t btCoexAFHSideBand;
    uint8_t btCoexStompType;
    uint8_t btCoexAggrLimit;
    uint32_t btCoexWeight;
    uint32_t btCoexLowACKPwr;
    uint32_t btCoexDisablePTA;
    uint8_t btWlanIsolation;
    uint8_t slowAntDivEnable;
    uint8_t slowAntDivThreshold;
    uint32_t slowAntDivMinDwellTime;
    uint32_t slowAntDivSettleTime;
    uint8_t defaultAntCfg;
    uint8_t htAdhocEnable;
    uint8_t htAdhocAggrEnable;
    uint8_t htAdhocPrivateIe;
    uint32_t htEnableWepTkip;
    uint32_t htEnableWepTkipAgg;
    uint32_t fastClockEnable;
    uint32_t stbcEnable;
    uint8_t intolerant40;
    uint8_t enable2040Coexist;
    uint32_t isCobble;
    uint32_t forceNormalSlotMrvl;
    uint8_t PSPXLinkMode;
    uint32_t ant_pow_ctrl_enable;
    uint16_t xpblevel5;
    uint8_t lowPowerTx;
    uint8_t maxTxUrb;
    uint8_t maxRxUrb;
    uint16_t maxTxStreamPkgNum;
    uint32_t txStreamL1PkgNumThr;
    uint16_t txStreamL1AggNumThr;
    uint8_t updatelinkspeed;
    uint8_t wpsButtonGpio;
    uint8_t wpsBtnSupport;
    uint8_t eepromWriteEnable;
    // The value the stored WEP keys were combined with before they were enciphered.
    uint32_t keyStorageMask;
    // The multicast list as the last OID_802_3_MULTICAST_LIST gave it.
    uint32_t mcastMirrorCount;
    uint8_t mcastMirror[multicastListCapacity * macAddressLength];
};

// The pairs of the register-override file, kept until halt.
inline constexpr uint32_t addRegPairCapacity = 129;

struct ADD_REG_ARRAY {
    struct Pair {
        uint32_t reg;
        uint32_t value;
    };
    Pair pairs[addRegPairCapacity];
    uint32_t count;         // pairs stored
    uint32_t skippedLines;  // pieces of text that held no pair (comments included)
};

} // namespace zel
