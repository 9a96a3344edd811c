#include "ndis/config/registry_table.h"

#include <cstring>
#include <string_view>
#include <utility>

#include "base/byte_reader.h"
#include "base/rules.h"
#include "ndis/adapter.h"
#include "wlan/scan/ssid_list.h"

namespace zel {

namespace {

// Counted strings of the OS-side context, capacities including the NUL.
constexpr uint32_t driverDescCapacity = 136;
constexpr uint32_t providerNameCapacity = 68;
constexpr uint32_t cardCfgIdCapacity = 40;
constexpr uint32_t clistCapacity = 80;
constexpr uint32_t ccodeCapacity = 4;

template <size_t N>
constexpr NDIS_STRING wide(const char16_t (&name)[N])
{
    return {static_cast<USHORT>((N - 1) * sizeof(char16_t)), static_cast<USHORT>(N * sizeof(char16_t)),
            const_cast<char16_t*>(name)};
}

template <size_t N>
constexpr REGISTRY_PARAM integerRow(ParamKind kind, ParamTarget target, const char16_t (&name)[N], const char* name8,
                                    size_t offset, size_t size, uint32_t defaultValue, uint32_t minValue,
                                    uint32_t maxValue)
{
    return {wide(name), name8, kind, target, static_cast<uint32_t>(offset), static_cast<uint32_t>(size), 0,
            defaultValue, minValue, maxValue, nullptr};
}

template <size_t N>
constexpr REGISTRY_PARAM intRow(const char16_t (&name)[N], const char* name8, size_t offset, size_t size,
                                uint32_t defaultValue, uint32_t minValue, uint32_t maxValue)
{
    return integerRow(ParamKind::Integer, ParamTarget::Config, name, name8, offset, size, defaultValue, minValue,
                      maxValue);
}

template <size_t N>
constexpr REGISTRY_PARAM hexRow(const char16_t (&name)[N], const char* name8, size_t offset, size_t size,
                                uint32_t defaultValue, uint32_t minValue, uint32_t maxValue)
{
    return integerRow(ParamKind::HexInteger, ParamTarget::Config, name, name8, offset, size, defaultValue, minValue,
                      maxValue);
}

template <size_t N>
constexpr REGISTRY_PARAM osIntRow(const char16_t (&name)[N], const char* name8, size_t offset, size_t size,
                                  uint32_t defaultValue, uint32_t minValue, uint32_t maxValue)
{
    return integerRow(ParamKind::Integer, ParamTarget::OsDevInfo, name, name8, offset, size, defaultValue, minValue,
                      maxValue);
}

template <size_t N>
constexpr REGISTRY_PARAM stringKindRow(ParamKind kind, ParamTarget target, const char16_t (&name)[N],
                                       const char* name8, size_t offset, size_t size, size_t offset2,
                                       const char* defaultString)
{
    return {wide(name), name8, kind, target, static_cast<uint32_t>(offset), static_cast<uint32_t>(size),
            static_cast<uint32_t>(offset2), 0, 0, 0, defaultString};
}

template <size_t N>
constexpr REGISTRY_PARAM countedRow(const char16_t (&name)[N], const char* name8, size_t offset, size_t offset2,
                                    uint32_t capacity, const char* defaultString)
{
    return stringKindRow(ParamKind::CountedString, ParamTarget::OsDevInfo, name, name8, offset, capacity, offset2,
                         defaultString);
}

template <size_t N>
constexpr REGISTRY_PARAM ssidRow(const char16_t (&name)[N], const char* name8)
{
    return stringKindRow(ParamKind::Ssid, ParamTarget::Config, name, name8, offsetof(WLAN_CONFIG, ssidList),
                         sizeof(SSID_LIST), 0, nullptr);
}

template <size_t N>
constexpr REGISTRY_PARAM keyRow(const char16_t (&name)[N], const char* name8, size_t offset, size_t size)
{
    return stringKindRow(ParamKind::WepKey, ParamTarget::Config, name, name8, offset, size, 0, nullptr);
}

template <size_t N>
constexpr REGISTRY_PARAM stringRow(const char16_t (&name)[N], const char* name8, size_t offset, size_t fieldSize,
                                   uint32_t characters, size_t lengthOffset, size_t lengthSize)
{
    return stringKindRow(ParamKind::PlainString, ParamTarget::Config, name, name8, offset,
                         characters <= fieldSize ? characters : 0, lengthOffset, nullptr);
}

template <size_t N>
constexpr REGISTRY_PARAM leapPasswordRow(const char16_t (&name)[N], const char* name8, size_t offset,
                                         size_t fieldSize, uint32_t bytes)
{
    return stringKindRow(ParamKind::LeapPassword, ParamTarget::Config, name, name8, offset,
                         bytes <= fieldSize ? bytes : 0, 0, nullptr);
}

template <size_t N>
constexpr REGISTRY_PARAM macRow(const char16_t (&name)[N], const char* name8, size_t offset, size_t size)
{
    return stringKindRow(ParamKind::MacAddress, ParamTarget::Config, name, name8, offset, size, 0, nullptr);
}

} // namespace

// A field of the configuration block as a row addresses it: its offset and width.
#define ZEL_CONFIG_FIELD(field) offsetof(WLAN_CONFIG, field), sizeof(std::declval<WLAN_CONFIG&>().field)
// A counted string of the OS-side context: the count and its inline buffer.
#define ZEL_OS_STRING(field) offsetof(OS_DEV_INFO, field.counted), offsetof(OS_DEV_INFO, field.storage)

constexpr REGISTRY_PARAM registryParamTable[registryParamCount] = {
    countedRow(u"DriverDesc", "DriverDesc", ZEL_OS_STRING(driverDesc), driverDescCapacity, nullptr),
    countedRow(u"ProviderName", "ProviderName", ZEL_OS_STRING(providerName), providerNameCapacity, nullptr),
    intRow(u"BusConfig", "BusConfig", ZEL_CONFIG_FIELD(BusConfig), 128, 0, 65535),
    osIntRow(u"MapRegisters", "MapRegisters", offsetof(OS_DEV_INFO, mapRegisters), sizeof(uint32_t), 256, 32, 512),
    intRow(u"rateCtrlEnable", "rateCtrlEnable", ZEL_CONFIG_FIELD(rateCtrlEnable), 1, 0, 1),
    intRow(u"TriggerAdj", "TriggerAdj", ZEL_CONFIG_FIELD(TriggerAdj), 1000, 100, 32767),
    intRow(u"CalibrationTime", "CalibrationTime", ZEL_CONFIG_FIELD(CalibrationTime), 30, 0, 65535),
    intRow(u"gpioPinFunc0", "gpioPinFunc0", ZEL_CONFIG_FIELD(gpioPinFunc0), 255, 0, 255),
    intRow(u"gpioPinFunc1", "gpioPinFunc1", ZEL_CONFIG_FIELD(gpioPinFunc1), 255, 0, 255),
    intRow(u"gpioPinFunc2", "gpioPinFunc2", ZEL_CONFIG_FIELD(gpioPinFunc2), 255, 0, 255),
    intRow(u"gpioFunc0ActHi", "gpioFunc0ActHi", ZEL_CONFIG_FIELD(gpioFunc0ActHi), 0, 0, 1),
    intRow(u"gpioFunc1ActHi", "gpioFunc1ActHi", ZEL_CONFIG_FIELD(gpioFunc1ActHi), 0, 0, 1),
    intRow(u"gpioFunc2ActHi", "gpioFunc2ActHi", ZEL_CONFIG_FIELD(gpioFunc2ActHi), 0, 0, 1),
    intRow(u"WiFiLEDEnable", "WiFiLEDEnable", ZEL_CONFIG_FIELD(WiFiLEDEnable), 0, 0, 1),
    intRow(u"softLEDEnable", "softLEDEnable", ZEL_CONFIG_FIELD(softLEDEnable), 0, 0, 1),
    intRow(u"swapDefaultLED", "swapDefaultLED", ZEL_CONFIG_FIELD(swapDefaultLED), 0, 0, 1),
    intRow(u"LinkLEDDefaultOn", "LinkLEDDefaultOn", ZEL_CONFIG_FIELD(LinkLEDDefaultOn), 0, 0, 1),
    intRow(u"ActivityLEDFunc", "ActivityLEDFunc", ZEL_CONFIG_FIELD(ActivityLEDFunc), 0, 0, 65535),
    intRow(u"LinkLEDFunc", "LinkLEDFunc", ZEL_CONFIG_FIELD(LinkLEDFunc), 0, 0, 65535),
    intRow(u"OemLinkLED", "OemLinkLED", ZEL_CONFIG_FIELD(OemLinkLED), 0, 0, 1),
    intRow(u"gpioLedCustom", "gpioLedCustom", ZEL_CONFIG_FIELD(gpioLedCustom), 0, 0, 256),
    hexRow(u"TransmitRate11a", "TransmitRate11a", ZEL_CONFIG_FIELD(TransmitRate11a), 0xD0D0D0D, 0x8080808, 0xF0F0F0F),
    hexRow(u"TransmitRate11b", "TransmitRate11b", ZEL_CONFIG_FIELD(TransmitRate11b), 0x1B1B1B1B, 0x18181818, 0x1B1B1B1B),
    hexRow(u"TransmitRate11g", "TransmitRate11g", ZEL_CONFIG_FIELD(TransmitRate11g), 0xD0D0D0D, 0x8080808, 0x1B1B1B1B),
    hexRow(u"TransmitRate108g", "TransmitRate108g", ZEL_CONFIG_FIELD(TransmitRate108g), 0xB0B0B0B, 0x8080808, 0xE0E0E0E),
    hexRow(u"TransmitRateKelvo", "TransmitRateKelvo", ZEL_CONFIG_FIELD(TransmitRateKelvo), 0xB0B0B0B, 0x8080808, 0xF0F0F0F),
    hexRow(u"TransmitRate11Qz", "TransmitRate11Qz", ZEL_CONFIG_FIELD(TransmitRate11Qz), 0x3030303, 0x3030303, 0xF0F0F0F),
    hexRow(u"TransmitRate11na", "TransmitRate11na", ZEL_CONFIG_FIELD(TransmitRate11na), 0x86868686, 0x8080808, 0x8F8F8F8F),
    hexRow(u"TransmitRate11ng", "TransmitRate11ng", ZEL_CONFIG_FIELD(TransmitRate11ng), 0x8C8C8C8C, 0x8080808, 0x8F8F8F8F),
    hexRow(u"txRateTries", "txRateTries", ZEL_CONFIG_FIELD(txRateTries), 0x4040202, 0x1010101, 0xA0A0A0A),
    hexRow(u"txTryRTSCTS", "txTryRTSCTS", ZEL_CONFIG_FIELD(txTryRTSCTS), 0x0, 0x0, 0x1010101),
    hexRow(u"tx11nRateMax", "tx11nRateMax", ZEL_CONFIG_FIELD(tx11nRateMax), 0xF, 0x0, 0xFF),
    intRow(u"antennaSwitch", "antennaSwitch", ZEL_CONFIG_FIELD(antennaSwitch), 0, 0, 2),
    intRow(u"antennaSwitchSwap", "antennaSwitchSwap", ZEL_CONFIG_FIELD(antennaSwitchSwap), 0, 0, 1),
    intRow(u"writeBlockSize", "writeBlockSize", ZEL_CONFIG_FIELD(writeBlockSize), 64, 1, 64),
    intRow(u"writeBlockDelay", "writeBlockDelay", ZEL_CONFIG_FIELD(writeBlockDelay), 1, 1, 10),
    intRow(u"MinimumRate11a", "MinimumRate11a", ZEL_CONFIG_FIELD(MinimumRate11a), 0, 0, 7),
    intRow(u"MinimumRate11b", "MinimumRate11b", ZEL_CONFIG_FIELD(MinimumRate11b), 0, 0, 3),
    intRow(u"MinimumRate11g", "MinimumRate11g", ZEL_CONFIG_FIELD(MinimumRate11g), 0, 0, 11),
    intRow(u"MinimumRate108g", "MinimumRate108g", ZEL_CONFIG_FIELD(MinimumRate108g), 0, 0, 7),
    intRow(u"MinimumRateKelvo", "MinimumRateKelvo", ZEL_CONFIG_FIELD(MinimumRateKelvo), 0, 0, 7),
    intRow(u"MinimumRate11Qz", "MinimumRate11Qz", ZEL_CONFIG_FIELD(MinimumRate11Qz), 0, 0, 12),
    intRow(u"MinimumRate11na", "MinimumRate11na", ZEL_CONFIG_FIELD(MinimumRate11na), 0, 0, 23),
    intRow(u"MinimumRate11ng", "MinimumRate11ng", ZEL_CONFIG_FIELD(MinimumRate11ng), 0, 0, 27),
    intRow(u"shortGI", "shortGI", ZEL_CONFIG_FIELD(shortGI), 1, 0, 1),
    intRow(u"iqOverride", "iqOverride", ZEL_CONFIG_FIELD(iqOverride), 0, 0, 1),
    intRow(u"iqLogCountMax", "iqLogCountMax", ZEL_CONFIG_FIELD(iqLogCountMax), 15, 0, 15),
    intRow(u"iCoff", "iCoff", ZEL_CONFIG_FIELD(iCoff), 0, 0, 63),
    intRow(u"qCoff", "qCoff", ZEL_CONFIG_FIELD(qCoff), 0, 0, 31),
    intRow(u"gtt", "gtt", ZEL_CONFIG_FIELD(gtt), 0, 0, 65535),
    hexRow(u"userSupportedMCS", "userSupportedMCS", ZEL_CONFIG_FIELD(userSupportedMCS), 0xFFFF, 0x0, 0xFFFFFFFF),
    intRow(u"modeCTS", "modeCTS", ZEL_CONFIG_FIELD(modeCTS), 2, 0, 15),
    intRow(u"rateCTS", "rateCTS", ZEL_CONFIG_FIELD(rateCTS), 4, 0, 15),
    intRow(u"shortSlotTime", "shortSlotTime", ZEL_CONFIG_FIELD(shortSlotTime), 1, 0, 1),
    intRow(u"gdraft5", "gdraft5", ZEL_CONFIG_FIELD(gdraft5), 0, 0, 1),
    intRow(u"protectionType", "protectionType", ZEL_CONFIG_FIELD(protectionType), 0, 0, 1),
    intRow(u"ack6Mb", "ack6Mb", ZEL_CONFIG_FIELD(ack6Mb), 0, 0, 1),
    intRow(u"adhoc11gProtection", "adhoc11gProtection", ZEL_CONFIG_FIELD(adhoc11gProtection), 0, 0, 1),
    intRow(u"cwmMode", "cwmMode", ZEL_CONFIG_FIELD(cwmMode), 1, 0, 15),
    intRow(u"cwmExtOffset", "cwmExtOffset", ZEL_CONFIG_FIELD(cwmExtOffset), 255, 0, 255),
    intRow(u"cwmExtProtMode", "cwmExtProtMode", ZEL_CONFIG_FIELD(cwmExtProtMode), 0, 0, 15),
    intRow(u"cwmExtProtSpacing", "cwmExtProtSpacing", ZEL_CONFIG_FIELD(cwmExtProtSpacing), 0, 0, 15),
    intRow(u"cwmEnable", "cwmEnable", ZEL_CONFIG_FIELD(cwmEnable), 1, 0, 1),
    intRow(u"cwmExtBusyThreshold", "cwmExtBusyThreshold", ZEL_CONFIG_FIELD(cwmExtBusyThreshold), 30, 0, 100),
    intRow(u"cwmIgnoreExtCCA", "cwmIgnoreExtCCA", ZEL_CONFIG_FIELD(cwmIgnoreExtCCA), 0, 0, 1),
    ssidRow(u"Ssid", "Ssid"),
    ssidRow(u"Ssid2", "Ssid2"),
    ssidRow(u"Ssid3", "Ssid3"),
    intRow(u"bssType", "bssType", ZEL_CONFIG_FIELD(bssType), 1, 1, 3),
    intRow(u"beaconInterval", "beaconInterval", ZEL_CONFIG_FIELD(beaconInterval), 100, 20, 1000),
    intRow(u"FragThreshold", "FragThreshold", ZEL_CONFIG_FIELD(FragThreshold), 2346, 256, 32767),
    intRow(u"QzFragThreshold", "QzFragThreshold", ZEL_CONFIG_FIELD(QzFragThreshold), 540, 256, 32767),
    intRow(u"RTSThreshold", "RTSThreshold", ZEL_CONFIG_FIELD(RTSThreshold), 2346, 0, 32767),
    intRow(u"HwTxRetries", "HwTxRetries", ZEL_CONFIG_FIELD(HwTxRetries), 4, 1, 15),
    intRow(u"SwTxRetryScale", "SwTxRetryScale", ZEL_CONFIG_FIELD(SwTxRetryScale), 6, 0, 15),
    intRow(u"maxConsTxFail", "maxConsTxFail", ZEL_CONFIG_FIELD(maxConsTxFail), 256, 0, 256),
    intRow(u"shortPreamble", "shortPreamble", ZEL_CONFIG_FIELD(shortPreamble), 1, 0, 1),
    intRow(u"atimWindow", "atimWindow", ZEL_CONFIG_FIELD(atimWindow), 0, 0, 1000),
    intRow(u"cfpDuration", "cfpDuration", ZEL_CONFIG_FIELD(cfpDuration), 0, 0, 1000),
    intRow(u"NetBand", "NetBand", ZEL_CONFIG_FIELD(NetBand), 63263, 0, 65535),
    intRow(u"AdhocBand", "AdhocBand", ZEL_CONFIG_FIELD(AdhocBand), 3, 0, 4),
    intRow(u"wModeSelect", "wModeSelect", ZEL_CONFIG_FIELD(wModeSelect), 63263, 0, 65535),
    intRow(u"RD", "RD", ZEL_CONFIG_FIELD(RD), 0, 0, 64),
    intRow(u"tpc", "tpc", ZEL_CONFIG_FIELD(tpc), 0, 0, 4),
    countedRow(u"ccode", "ccode", ZEL_OS_STRING(ccode), ccodeCapacity, "US"),
    intRow(u"adhocChannel", "adhocChannel", ZEL_CONFIG_FIELD(adhocChannel), 0, 0, 65535),
    countedRow(u"clist", "clist", ZEL_OS_STRING(clist), clistCapacity, nullptr),
    intRow(u"ignore11dBeacon", "ignore11dBeacon", ZEL_CONFIG_FIELD(ignore11dBeacon), 0, 0, 1),
    intRow(u"cclevel", "cclevel", ZEL_CONFIG_FIELD(cclevel), 0, 0, 1),
    intRow(u"quietDuration", "quietDuration", ZEL_CONFIG_FIELD(quietDuration), 0, 0, 1000),
    intRow(u"quietOffset", "quietOffset", ZEL_CONFIG_FIELD(quietOffset), 10, 0, 1000),
    intRow(u"quietAckCtsAllow", "quietAckCtsAllow", ZEL_CONFIG_FIELD(quietAckCtsAllow), 0, 0, 1),
    intRow(u"extendedChanMode", "extendedChanMode", ZEL_CONFIG_FIELD(extendedChanMode), 1, 0, 1),
    intRow(u"overRideTxPower", "overRideTxPower", ZEL_CONFIG_FIELD(overRideTxPower), 0, 0, 30),
    intRow(u"enableFCC3", "enableFCC3", ZEL_CONFIG_FIELD(enableFCC3), 0, 0, 1),
    intRow(u"capLinkSp", "capLinkSp", ZEL_CONFIG_FIELD(capLinkSp), 0, 0, 2),
    intRow(u"EncryptionAlg", "EncryptionAlg", ZEL_CONFIG_FIELD(EncryptionAlg), 2, 0, 9),
    intRow(u"privacyInvoked", "privacyInvoked", ZEL_CONFIG_FIELD(privacyInvoked), 0, 0, 1),
    intRow(u"keyLength0", "keyLength0", ZEL_CONFIG_FIELD(key0.keyLength), 16, 5, 16),
    keyRow(u"key0", "key0", ZEL_CONFIG_FIELD(key0)),
    intRow(u"keyLength1", "keyLength1", ZEL_CONFIG_FIELD(key1.keyLength), 16, 5, 16),
    keyRow(u"key1", "key1", ZEL_CONFIG_FIELD(key1)),
    intRow(u"keyLength2", "keyLength2", ZEL_CONFIG_FIELD(key2.keyLength), 16, 5, 16),
    keyRow(u"key2", "key2", ZEL_CONFIG_FIELD(key2)),
    intRow(u"keyLength3", "keyLength3", ZEL_CONFIG_FIELD(key3.keyLength), 16, 5, 16),
    keyRow(u"key3", "key3", ZEL_CONFIG_FIELD(key3)),
    intRow(u"uniqKeyLength", "uniqKeyLength", ZEL_CONFIG_FIELD(uniqKey.keyLength), 16, 5, 16),
    keyRow(u"uniqKey", "uniqKey", ZEL_CONFIG_FIELD(uniqKey)),
    intRow(u"defaultKey", "defaultKey", ZEL_CONFIG_FIELD(defaultKey), 0, 0, 4),
    intRow(u"leapEnabled", "leapEnabled", ZEL_CONFIG_FIELD(leapEnabled), 0, 0, 1),
    stringRow(u"leapUserName", "leapUserName", ZEL_CONFIG_FIELD(leapUserName), leapUserNameSize, ZEL_CONFIG_FIELD(leapUserNameLen)),
    intRow(u"leapUserPasswdLen", "leapUserPasswdLen", ZEL_CONFIG_FIELD(leapUserPasswdLen), 0, 0, 256),
    leapPasswordRow(u"leapUserPasswd", "leapUserPasswd", ZEL_CONFIG_FIELD(leapUserPasswd), leapUserPasswdSize),
    intRow(u"leapTimeout", "leapTimeout", ZEL_CONFIG_FIELD(leapTimeout), 30000, 500, 60000),
    countedRow(u"CardCfgId", "CardCfgId", ZEL_OS_STRING(cardCfgId), cardCfgIdCapacity, nullptr),
    intRow(u"authType", "authType", ZEL_CONFIG_FIELD(authType), 3, 1, 9),
    intRow(u"authTypeUseOnly", "authTypeUseOnly", ZEL_CONFIG_FIELD(authTypeUseOnly), 0, 0, 2),
    intRow(u"wpaEnabled", "wpaEnabled", ZEL_CONFIG_FIELD(wpaEnabled), 0, 0, 1),
    intRow(u"wpa2Enabled", "wpa2Enabled", ZEL_CONFIG_FIELD(wpa2Enabled), 0, 0, 1),
    intRow(u"mixedPrivacyAllow", "mixedPrivacyAllow", ZEL_CONFIG_FIELD(mixedPrivacyAllow), 0, 0, 1),
    intRow(u"wpa2PreauthThres", "wpa2PreauthThres", ZEL_CONFIG_FIELD(wpa2PreauthThres), 4, 1, 16),
    intRow(u"halEnableHwMfp", "halEnableHwMfp", ZEL_CONFIG_FIELD(halEnableHwMfp), 0, 0, 1),
    intRow(u"roamRssiA", "roamRssiA", ZEL_CONFIG_FIELD(roamRssiA), 24, 0, 95),
    intRow(u"roamRssiB", "roamRssiB", ZEL_CONFIG_FIELD(roamRssiB), 24, 0, 95),
    intRow(u"roamRssiBOnly", "roamRssiBOnly", ZEL_CONFIG_FIELD(roamRssiBOnly), 24, 0, 95),
    intRow(u"roamRateA", "roamRateA", ZEL_CONFIG_FIELD(roamRateA), 24000, 0, 54000),
    intRow(u"roamRateB", "roamRateB", ZEL_CONFIG_FIELD(roamRateB), 9000, 0, 11000),
    intRow(u"roamRateBOnly", "roamRateBOnly", ZEL_CONFIG_FIELD(roamRateBOnly), 5000, 0, 11000),
    intRow(u"bssAgingPeriod", "bssAgingPeriod", ZEL_CONFIG_FIELD(bssAgingPeriod), 120, 0, 65535),
    intRow(u"clearListOnScan", "clearListOnScan", ZEL_CONFIG_FIELD(clearListOnScan), 0, 0, 1),
    intRow(u"bkScanEnable", "bkScanEnable", ZEL_CONFIG_FIELD(bkScanEnable), 1, 0, 1),
    intRow(u"bkPeriodicScanEnable", "bkPeriodicScanEnable", ZEL_CONFIG_FIELD(bkPeriodicScanEnable), 0, 0, 1),
    intRow(u"scanPendingCriterion", "scanPendingCriterion", ZEL_CONFIG_FIELD(scanPendingCriterion), 650, 0, 65535),
    intRow(u"bkScanMaxDeferralTime", "bkScanMaxDeferralTime", ZEL_CONFIG_FIELD(bkScanMaxDeferralTime), 500, 0, 65535),
    intRow(u"scanTimePreSleep", "scanTimePreSleep", ZEL_CONFIG_FIELD(scanTimePreSleep), 300, 0, 65535),
    intRow(u"sleepTimePostScan", "sleepTimePostScan", ZEL_CONFIG_FIELD(sleepTimePostScan), 60, 0, 65535),
    intRow(u"scanType", "scanType", ZEL_CONFIG_FIELD(scanType), 2, 0, 2),
    intRow(u"noBeaconTimeout", "noBeaconTimeout", ZEL_CONFIG_FIELD(noBeaconTimeout), 3000, 0, 65535),
    intRow(u"reAssocEnable", "reAssocEnable", ZEL_CONFIG_FIELD(reAssocEnable), 1, 0, 1),
    macRow(u"prefBssid1", "prefBssid1", ZEL_CONFIG_FIELD(prefBssidList[0])),
    macRow(u"prefBssid2", "prefBssid2", ZEL_CONFIG_FIELD(prefBssidList[1])),
    macRow(u"prefBssid3", "prefBssid3", ZEL_CONFIG_FIELD(prefBssidList[2])),
    macRow(u"prefBssid4", "prefBssid4", ZEL_CONFIG_FIELD(prefBssidList[3])),
    intRow(u"qzToNormRateThresh", "qzToNormRateThresh", ZEL_CONFIG_FIELD(qzToNormRateThresh), 7, 0, 12),
    intRow(u"qzToNormCountThresh", "qzToNormCountThresh", ZEL_CONFIG_FIELD(qzToNormCountThresh), 3, 0, 255),
    intRow(u"normToQzCountThresh", "normToQzCountThresh", ZEL_CONFIG_FIELD(normToQzCountThresh), 0, 0, 255),
    intRow(u"scanTimeValid", "scanTimeValid", ZEL_CONFIG_FIELD(scanTimeValid), 60, 0, 600),
    intRow(u"apStaTxPowerDelta", "apStaTxPowerDelta", ZEL_CONFIG_FIELD(apStaTxPowerDelta), 0x6, 0xFFFFFF01, 0xFF),
    intRow(u"swBeaconProcess", "swBeaconProcess", ZEL_CONFIG_FIELD(swBeaconProcess), 1, 0, 1),
    intRow(u"shortTermRssiValues", "shortTermRssiValues", ZEL_CONFIG_FIELD(shortTermRssiValues), 5, 1, 16),
    intRow(u"shortTermAvgInterval", "shortTermAvgInterval", ZEL_CONFIG_FIELD(shortTermAvgInterval), 5000, 0, 30000),
    intRow(u"deltaRssiThresh", "deltaRssiThresh", ZEL_CONFIG_FIELD(deltaRssiThresh), 5, 0, 255),
    intRow(u"scanReduceLevel", "scanReduceLevel", ZEL_CONFIG_FIELD(scanReduceLevel), 0, 0, 255),
    intRow(u"radioEnable", "radioEnable", ZEL_CONFIG_FIELD(radioEnable), 1, 0, 1),
    intRow(u"SleepMode", "SleepMode", ZEL_CONFIG_FIELD(SleepMode), 0, 0, 2),
    intRow(u"SleepTimePwrSave", "SleepTimePwrSave", ZEL_CONFIG_FIELD(SleepTimePwrSave), 1000, 100, 65535),
    intRow(u"SleepTimePerf", "SleepTimePerf", ZEL_CONFIG_FIELD(SleepTimePerf), 100, 100, 65535),
    intRow(u"AwakeTimePwrSave", "AwakeTimePwrSave", ZEL_CONFIG_FIELD(AwakeTimePwrSave), 200, 1, 65535),
    intRow(u"AwakeTimePerf", "AwakeTimePerf", ZEL_CONFIG_FIELD(AwakeTimePerf), 200, 1, 65535),
    intRow(u"SleepLogEnable", "SleepLogEnable", ZEL_CONFIG_FIELD(SleepLogEnable), 0, 0, 1),
    intRow(u"SleepSampleTime", "SleepSampleTime", ZEL_CONFIG_FIELD(SleepSampleTime), 10, 10, 1000),
    intRow(u"RollingAvgPeriod", "RollingAvgPeriod", ZEL_CONFIG_FIELD(RollingAvgPeriod), 10, 1, 60),
    intRow(u"overrideACstatus", "overrideACstatus", ZEL_CONFIG_FIELD(overrideACstatus), 0, 0, 2),
    intRow(u"enable32KHzClock", "enable32KHzClock", ZEL_CONFIG_FIELD(enable32KHzClock), 2, 0, 2),
    intRow(u"wowEnable", "wowEnable", ZEL_CONFIG_FIELD(wowEnable), 0, 0, 1),
    intRow(u"forceWake", "forceWake", ZEL_CONFIG_FIELD(forceWake), 0, 0, 1),
    intRow(u"psPollEnable", "psPollEnable", ZEL_CONFIG_FIELD(psPollEnable), 1, 0, 1),
    intRow(u"translateNullSsid", "translateNullSsid", ZEL_CONFIG_FIELD(translateNullSsid), 0, 0, 1),
    intRow(u"prohibitAny", "prohibitAny", ZEL_CONFIG_FIELD(prohibitAny), 0, 0, 1),
    intRow(u"pciePowerSaveEnable", "pciePowerSaveEnable", ZEL_CONFIG_FIELD(pciePowerSaveEnable), 0, 0, 2),
    intRow(u"pcieDisableAspmOnRfWake", "pcieDisableAspmOnRfWake", ZEL_CONFIG_FIELD(pcieDisableAspmOnRfWake), 0, 0, 1),
    intRow(u"pcieAspm", "pcieAspm", ZEL_CONFIG_FIELD(pcieAspm), 0, 0, 3),
    intRow(u"pcieL1SKPEnable", "pcieL1SKPEnable", ZEL_CONFIG_FIELD(pcieL1SKPEnable), 1, 0, 1),
    intRow(u"pcieRxErrNotify", "pcieRxErrNotify", ZEL_CONFIG_FIELD(pcieRxErrNotify), 0, 0, 1),
    intRow(u"hostifIntrSyncEnable", "hostifIntrSyncEnable", ZEL_CONFIG_FIELD(hostifIntrSyncEnable), 0, 0, 1),
    intRow(u"pcieDisableAspmOnRfWake", "pcieDisableAspmOnRfWake", ZEL_CONFIG_FIELD(pcieDisableAspmOnRfWake), 0, 0, 1),
    intRow(u"pcieAspm", "pcieAspm", ZEL_CONFIG_FIELD(pcieAspm), 0, 0, 3),
    intRow(u"pcieL1SKPEnable", "pcieL1SKPEnable", ZEL_CONFIG_FIELD(pcieL1SKPEnable), 1, 0, 1),
    intRow(u"pcieRxErrNotify", "pcieRxErrNotify", ZEL_CONFIG_FIELD(pcieRxErrNotify), 0, 0, 1),
    intRow(u"pciePowerReset", "pciePowerReset", ZEL_CONFIG_FIELD(pciePowerReset), 0x100, 0x0, 0xFFFFFFFF),
    intRow(u"pcieWaen", "pcieWaen", ZEL_CONFIG_FIELD(pcieWaen), 0x0, 0x0, 0xFFFFFFFF),
    intRow(u"pcieClockReq", "pcieClockReq", ZEL_CONFIG_FIELD(pcieClockReq), 0, 0, 1),
    intRow(u"pcieRestore", "pcieRestore", ZEL_CONFIG_FIELD(pcieRestore), 0, 0, 1),
    intRow(u"WmmEnabled", "WmmEnabled", ZEL_CONFIG_FIELD(WmmEnabled), 1, 0, 1),
    intRow(u"uapsdEnabledBE", "uapsdEnabledBE", ZEL_CONFIG_FIELD(uapsdEnabledBE), 0, 0, 1),
    intRow(u"uapsdEnabledBK", "uapsdEnabledBK", ZEL_CONFIG_FIELD(uapsdEnabledBK), 0, 0, 1),
    intRow(u"uapsdEnabledVI", "uapsdEnabledVI", ZEL_CONFIG_FIELD(uapsdEnabledVI), 0, 0, 1),
    intRow(u"uapsdEnabledVO", "uapsdEnabledVO", ZEL_CONFIG_FIELD(uapsdEnabledVO), 0, 0, 1),
    intRow(u"FastChannelChange", "FastChannelChange", ZEL_CONFIG_FIELD(FastChannelChange), 0, 0, 1),
    intRow(u"AckPolicyBE", "AckPolicyBE", ZEL_CONFIG_FIELD(AckPolicyBE), 0, 0, 1),
    intRow(u"AckPolicyBK", "AckPolicyBK", ZEL_CONFIG_FIELD(AckPolicyBK), 0, 0, 1),
    intRow(u"AckPolicyVI", "AckPolicyVI", ZEL_CONFIG_FIELD(AckPolicyVI), 0, 0, 1),
    intRow(u"AckPolicyVO", "AckPolicyVO", ZEL_CONFIG_FIELD(AckPolicyVO), 0, 0, 1),
    intRow(u"fenix", "fenix", ZEL_CONFIG_FIELD(fenix), 255, 0, 65535),
    intRow(u"DmaStopWaitTime", "DmaStopWaitTime", ZEL_CONFIG_FIELD(DmaStopWaitTime), 4, 4, 65535),
    intRow(u"disableKelvoG", "disableKelvoG", ZEL_CONFIG_FIELD(disableKelvoG), 2, 0, 2),
    intRow(u"compProc", "compProc", ZEL_CONFIG_FIELD(compProc), 0, 0, 3),
    intRow(u"compWinSize", "compWinSize", ZEL_CONFIG_FIELD(compWinSize), 4096, 256, 4096),
    intRow(u"burstTime", "burstTime", ZEL_CONFIG_FIELD(burstTime), 2, 0, 1023),
    intRow(u"burstSeqThreshold", "burstSeqThreshold", ZEL_CONFIG_FIELD(burstSeqThreshold), 3, 2, 255),
    stringRow(u"clientName", "clientName", ZEL_CONFIG_FIELD(clientName), clientNameSize - 1, ZEL_CONFIG_FIELD(clientNameLen)),
    intRow(u"eneConfigEnable", "eneConfigEnable", ZEL_CONFIG_FIELD(eneConfigEnable), 0, 0, 1),
    intRow(u"minHomeChannelTime", "minHomeChannelTime", ZEL_CONFIG_FIELD(minHomeChannelTime), 200, 100, 65535),
    intRow(u"pktLogEnable", "pktLogEnable", ZEL_CONFIG_FIELD(pktLogEnable), 0, 0, 65535),
    intRow(u"pktLogSizeKB", "pktLogSizeKB", ZEL_CONFIG_FIELD(pktLogSizeKB), 512, 0, 32768),
    intRow(u"pktLogOptions", "pktLogOptions", ZEL_CONFIG_FIELD(pktLogOptions), 0, 0, 255),
    intRow(u"pciDetectEnable", "pciDetectEnable", ZEL_CONFIG_FIELD(pciDetectEnable), 0, 0, 2),
    intRow(u"pcieClockReq", "pcieClockReq", ZEL_CONFIG_FIELD(pcieClockReq), 0, 0, 1),
    intRow(u"qzQueueFrameLimit", "qzQueueFrameLimit", ZEL_CONFIG_FIELD(qzQueueFrameLimit), 4, 0, 65535),
    intRow(u"singleWriteKC", "singleWriteKC", ZEL_CONFIG_FIELD(singleWriteKC), 0, 0, 1),
    intRow(u"regCapBits", "regCapBits", ZEL_CONFIG_FIELD(regCapBits), 0, 0, 31),
    intRow(u"connRefreshTime", "connRefreshTime", ZEL_CONFIG_FIELD(connRefreshTime), 10, 0, 600),
    intRow(u"userCoverageClass", "userCoverageClass", ZEL_CONFIG_FIELD(userCoverageClass), 255, 0, 255),
    intRow(u"enErrService", "enErrService", ZEL_CONFIG_FIELD(enErrService), 255, 0, 1),
    intRow(u"enTxStomp", "enTxStomp", ZEL_CONFIG_FIELD(enTxStomp), 255, 0, 1),
    intRow(u"rmEnable", "rmEnable", ZEL_CONFIG_FIELD(rmEnable), 1, 0, 1),
    intRow(u"rmAllowAnyRequester", "rmAllowAnyRequester", ZEL_CONFIG_FIELD(rmAllowAnyRequester), 0, 0, 1),
    intRow(u"rmMaxOffChanTime", "rmMaxOffChanTime", ZEL_CONFIG_FIELD(rmMaxOffChanTime), 250, 10, 500),
    intRow(u"rmOffChanTimeWhenBusy", "rmOffChanTimeWhenBusy", ZEL_CONFIG_FIELD(rmOffChanTimeWhenBusy), 200, 10, 500),
    intRow(u"minSibAge", "minSibAge", ZEL_CONFIG_FIELD(minSibAge), 60, 0, 65535),
    intRow(u"localSubnetRequired", "localSubnetRequired", ZEL_CONFIG_FIELD(localSubnetRequired), 0, 0, 1),
    intRow(u"ccx5FeatureEnable", "ccx5FeatureEnable", ZEL_CONFIG_FIELD(ccx5FeatureEnable), 1, 0, 255),
    intRow(u"ccxMFPPolicy", "ccxMFPPolicy", ZEL_CONFIG_FIELD(ccxMFPPolicy), 0, 0, 1),
    intRow(u"ofdmTrigLow", "ofdmTrigLow", ZEL_CONFIG_FIELD(ofdmTrigLow), 200, 0, 65535),
    intRow(u"ofdmTrigHigh", "ofdmTrigHigh", ZEL_CONFIG_FIELD(ofdmTrigHigh), 500, 0, 65535),
    intRow(u"cckTrigLow", "cckTrigLow", ZEL_CONFIG_FIELD(cckTrigLow), 100, 0, 65535),
    intRow(u"cckTrigHigh", "cckTrigHigh", ZEL_CONFIG_FIELD(cckTrigHigh), 200, 0, 65535),
    intRow(u"enableANI", "enableANI", ZEL_CONFIG_FIELD(enableANI), 1, 0, 1),
    intRow(u"noiseImmunityLvl", "noiseImmunityLvl", ZEL_CONFIG_FIELD(noiseImmunityLvl), 4, 0, 4),
    intRow(u"ofdmWeakSigDet", "ofdmWeakSigDet", ZEL_CONFIG_FIELD(ofdmWeakSigDet), 1, 0, 1),
    intRow(u"cckWeakSigThr", "cckWeakSigThr", ZEL_CONFIG_FIELD(cckWeakSigThr), 0, 0, 1),
    intRow(u"spurImmunityLvl", "spurImmunityLvl", ZEL_CONFIG_FIELD(spurImmunityLvl), 2, 0, 7),
    intRow(u"firStepLvl", "firStepLvl", ZEL_CONFIG_FIELD(firStepLvl), 0, 0, 2),
    intRow(u"rssiThrHigh", "rssiThrHigh", ZEL_CONFIG_FIELD(rssiThrHigh), 40, 0, 127),
    intRow(u"rssiThrLow", "rssiThrLow", ZEL_CONFIG_FIELD(rssiThrLow), 7, 0, 127),
    intRow(u"aniPeriod", "aniPeriod", ZEL_CONFIG_FIELD(aniPeriod), 100, 0, 65535),
    intRow(u"pciCacheLineSize", "pciCacheLineSize", ZEL_CONFIG_FIELD(pciCacheLineSize), 0, 0, 15),
    intRow(u"debugMode", "debugMode", ZEL_CONFIG_FIELD(debugMode), 0, 0, 65535),
    intRow(u"aggrEnable", "aggrEnable", ZEL_CONFIG_FIELD(aggrEnable), 1, 0, 1),
    intRow(u"aggrLimit", "aggrLimit", ZEL_CONFIG_FIELD(aggrLimit), 65535, 0, 65535),
    intRow(u"aggrSubframes", "aggrSubframes", ZEL_CONFIG_FIELD(aggrSubframes), 32, 2, 64),
    intRow(u"aggrAddbaAuto", "aggrAddbaAuto", ZEL_CONFIG_FIELD(aggrAddbaAuto), 1, 0, 1),
    intRow(u"aggrProtEnable", "aggrProtEnable", ZEL_CONFIG_FIELD(aggrProtEnable), 0, 0, 1),
    intRow(u"aggrProtDuration", "aggrProtDuration", ZEL_CONFIG_FIELD(aggrProtDuration), 8192, 0, 32767),
    intRow(u"aggrProtMax", "aggrProtMax", ZEL_CONFIG_FIELD(aggrProtMax), 8192, 0, 65535),
    intRow(u"rifsTx", "rifsTx", ZEL_CONFIG_FIELD(rifsTx), 0, 0, 1),
    intRow(u"addbaReject", "addbaReject", ZEL_CONFIG_FIELD(addbaReject), 0, 0, 1),
    intRow(u"rifsMode", "rifsMode", ZEL_CONFIG_FIELD(rifsMode), 0, 0, 2),
    intRow(u"rifsBurstBar", "rifsBurstBar", ZEL_CONFIG_FIELD(rifsBurstBar), 0, 0, 1),
    intRow(u"rifsFrames", "rifsFrames", ZEL_CONFIG_FIELD(rifsFrames), 32, 2, 64),
    intRow(u"halRifsEnable", "halRifsEnable", ZEL_CONFIG_FIELD(halRifsEnable), 1, 0, 1),
    intRow(u"monitorMode", "monitorMode", ZEL_CONFIG_FIELD(monitorMode), 0, 0, 1),
    intRow(u"txChainSelect", "txChainSelect", ZEL_CONFIG_FIELD(txChainSelect), 0, 0, 7),
    intRow(u"rxChainSelect", "rxChainSelect", ZEL_CONFIG_FIELD(rxChainSelect), 0, 0, 7),
    intRow(u"rxChainDetect", "rxChainDetect", ZEL_CONFIG_FIELD(rxChainDetect), 0, 0, 1),
    intRow(u"rx2ChainSelect40BSSEnable", "rx2ChainSelect40BSSEnable", ZEL_CONFIG_FIELD(rx2ChainSelect40BSSEnable), 1, 0, 1),
    intRow(u"rxChainDetectThreshA", "rxChainDetectThreshA", ZEL_CONFIG_FIELD(rxChainDetectThreshA), 35, 0, 128),
    intRow(u"rxChainDetectThreshG", "rxChainDetectThreshG", ZEL_CONFIG_FIELD(rxChainDetectThreshG), 35, 0, 128),
    intRow(u"rxChainDetectDeltaA", "rxChainDetectDeltaA", ZEL_CONFIG_FIELD(rxChainDetectDeltaA), 30, 0, 128),
    intRow(u"rxChainDetectDeltaG", "rxChainDetectDeltaG", ZEL_CONFIG_FIELD(rxChainDetectDeltaG), 30, 0, 128),
    intRow(u"rxChainDetectRef", "rxChainDetectRef", ZEL_CONFIG_FIELD(rxChainDetectRef), 0, 0, 2),
    intRow(u"thresh62", "thresh62", ZEL_CONFIG_FIELD(thresh62), 255, 0, 255),
    intRow(u"thresh62Ext", "thresh62Ext", ZEL_CONFIG_FIELD(thresh62Ext), 255, 0, 255),
    intRow(u"txChainSelectLegacy", "txChainSelectLegacy", ZEL_CONFIG_FIELD(txChainSelectLegacy), 1, 0, 7),
    intRow(u"rxChainSelectLegacy", "rxChainSelectLegacy", ZEL_CONFIG_FIELD(rxChainSelectLegacy), 1, 0, 7),
    intRow(u"userClkMode", "userClkMode", ZEL_CONFIG_FIELD(userClkMode), 0, 0, 2),
    intRow(u"softEEPROM", "softEEPROM", ZEL_CONFIG_FIELD(softEEPROM), 0, 0, 1),
    intRow(u"enableTPC", "enableTPC", ZEL_CONFIG_FIELD(enableTPC), 1, 0, 1),
    intRow(u"maxTPC", "maxTPC", ZEL_CONFIG_FIELD(maxTPC), 30, 0, 30),
    intRow(u"numTxDesc", "numTxDesc", ZEL_CONFIG_FIELD(numTxDesc), 192, 192, 65535),
    intRow(u"promiscuous", "promiscuous", ZEL_CONFIG_FIELD(promiscuous), 0, 0, 1),
    intRow(u"serializeRegMode", "serializeRegMode", ZEL_CONFIG_FIELD(serializeRegMode), 2, 0, 2),
    intRow(u"htVendorIeEnable", "htVendorIeEnable", ZEL_CONFIG_FIELD(htVendorIeEnable), 1, 0, 1),
    hexRow(u"htOui", "htOui", ZEL_CONFIG_FIELD(htOui), 0x904C, 0x0, 0xFFFFFF),
    intRow(u"htCapId", "htCapId", ZEL_CONFIG_FIELD(htCapId), 51, 0, 255),
    intRow(u"htInfoId", "htInfoId", ZEL_CONFIG_FIELD(htInfoId), 52, 0, 255),
    intRow(u"htDupIeEnable", "htDupIeEnable", ZEL_CONFIG_FIELD(htDupIeEnable), 1, 0, 1),
    intRow(u"swapAmsduLen", "swapAmsduLen", ZEL_CONFIG_FIELD(swapAmsduLen), 0, 0, 1),
    intRow(u"hal24MhzEnable", "hal24MhzEnable", ZEL_CONFIG_FIELD(hal24MhzEnable), 0, 0, 1),
    intRow(u"forcePpm", "forcePpm", ZEL_CONFIG_FIELD(forcePpm), 2, 0, 511),
    intRow(u"forceBias", "forceBias", ZEL_CONFIG_FIELD(forceBias), 0, 0, 7),
    intRow(u"forceBiasAuto", "forceBiasAuto", ZEL_CONFIG_FIELD(forceBiasAuto), 1, 0, 1),
    intRow(u"smpsEnable", "smpsEnable", ZEL_CONFIG_FIELD(smpsEnable), 0, 0, 1),
    intRow(u"smpsDynamic", "smpsDynamic", ZEL_CONFIG_FIELD(smpsDynamic), 0, 0, 1),
    intRow(u"smpsTicks", "smpsTicks", ZEL_CONFIG_FIELD(smpsTicks), 5, 1, 10),
    hexRow(u"smpsDisableThreshold", "smpsDisableThreshold", ZEL_CONFIG_FIELD(smpsDisableThreshold), 0x1F4, 0x0, 0xFFFFFFFF),
    hexRow(u"smpsEnableThreshold", "smpsEnableThreshold", ZEL_CONFIG_FIELD(smpsEnableThreshold), 0x64, 0x0, 0xFFFFFFFF),
    intRow(u"enable2GHzHt40Cap", "enable2GHzHt40Cap", ZEL_CONFIG_FIELD(enable2GHzHt40Cap), 1, 0, 1),
    intRow(u"surpriseRemovalOk", "surpriseRemovalOk", ZEL_CONFIG_FIELD(surpriseRemovalOk), 0, 0, 1),
    intRow(u"btCoexEnable", "btCoexEnable", ZEL_CONFIG_FIELD(btCoexEnable), 0, 0, 5),
    intRow(u"btModule", "btModule", ZEL_CONFIG_FIELD(btModule), 1, 0, 255),
    intRow(u"btActiveGpioSelect", "btActiveGpioSelect", ZEL_CONFIG_FIELD(btActiveGpioSelect), 7, 0, 255),
    intRow(u"wlanActiveGpioSelect", "wlanActiveGpioSelect", ZEL_CONFIG_FIELD(wlanActiveGpioSelect), 8, 0, 255),
    intRow(u"btPriorityGpioSelect", "btPriorityGpioSelect", ZEL_CONFIG_FIELD(btPriorityGpioSelect), 6, 0, 255),
    intRow(u"btActivePolarity", "btActivePolarity", ZEL_CONFIG_FIELD(btActivePolarity), 1, 0, 1),
    intRow(u"btScheme", "btScheme", ZEL_CONFIG_FIELD(btScheme), 2, 0, 4),
    intRow(u"btPeriod", "btPeriod", ZEL_CONFIG_FIELD(btPeriod), 40, 0, 200),
    intRow(u"btDutyCycle", "btDutyCycle", ZEL_CONFIG_FIELD(btDutyCycle), 50, 0, 99),
    intRow(u"btSingleAnt", "btSingleAnt", ZEL_CONFIG_FIELD(btSingleAnt), 0, 0, 1),
    intRow(u"btCoexAgent", "btCoexAgent", ZEL_CONFIG_FIELD(btCoexAgent), 0, 0, 1),
    intRow(u"btCoexAFHSideBand", "btCoexAFHSideBand", ZEL_CONFIG_FIELD(btCoexAFHSideBand), 7, 0, 20),
    intRow(u"btCoexStompType", "btCoexStompType", ZEL_CONFIG_FIELD(btCoexStompType), 2, 0, 3),
    intRow(u"btCoexAggrLimit", "btCoexAggrLimit", ZEL_CONFIG_FIELD(btCoexAggrLimit), 0, 0, 16),
    intRow(u"btCoexWeight", "btCoexWeight", ZEL_CONFIG_FIELD(btCoexWeight), 0x0, 0x0, 0xFFFFFFFF),
    intRow(u"btCoexLowACKPwr", "btCoexLowACKPwr", ZEL_CONFIG_FIELD(btCoexLowACKPwr), 0x280301, 0x0, 0xFFFFFF),
    intRow(u"btCoexDisablePTA", "btCoexDisablePTA", ZEL_CONFIG_FIELD(btCoexDisablePTA), 0x0, 0x0, 0xFFFFFFFF),
    intRow(u"btWlanIsolation", "btWlanIsolation", ZEL_CONFIG_FIELD(btWlanIsolation), 25, 20, 30),
    intRow(u"slowAntDivEnable", "slowAntDivEnable", ZEL_CONFIG_FIELD(slowAntDivEnable), 1, 0, 1),
    intRow(u"slowAntDivThreshold", "slowAntDivThreshold", ZEL_CONFIG_FIELD(slowAntDivThreshold), 40, 0, 255),
    intRow(u"slowAntDivMinDwellTime", "slowAntDivMinDwellTime", ZEL_CONFIG_FIELD(slowAntDivMinDwellTime), 0x3E8, 0x0, 0xFFFFFFFF),
    intRow(u"slowAntDivSettleTime", "slowAntDivSettleTime", ZEL_CONFIG_FIELD(slowAntDivSettleTime), 0x14, 0x0, 0xFFFFFFFF),
    intRow(u"defaultAntCfg", "defaultAntCfg", ZEL_CONFIG_FIELD(defaultAntCfg), 0, 0, 255),
    intRow(u"htAdhocEnable", "htAdhocEnable", ZEL_CONFIG_FIELD(htAdhocEnable), 1, 0, 1),
    intRow(u"htAdhocAggrEnable", "htAdhocAggrEnable", ZEL_CONFIG_FIELD(htAdhocAggrEnable), 0, 0, 1),
    intRow(u"htAdhocPrivateIe", "htAdhocPrivateIe", ZEL_CONFIG_FIELD(htAdhocPrivateIe), 0, 0, 1),
    intRow(u"htEnableWepTkip", "htEnableWepTkip", ZEL_CONFIG_FIELD(htEnableWepTkip), 1, 0, 3),
    intRow(u"htEnableWepTkipAgg", "htEnableWepTkipAgg", ZEL_CONFIG_FIELD(htEnableWepTkipAgg), 1, 0, 1),
    intRow(u"fastClockEnable", "fastClockEnable", ZEL_CONFIG_FIELD(fastClockEnable), 1, 0, 1),
    intRow(u"stbcEnable", "stbcEnable", ZEL_CONFIG_FIELD(stbcEnable), 0, 0, 1),
    intRow(u"intolerant40", "intolerant40", ZEL_CONFIG_FIELD(intolerant40), 0, 0, 1),
    intRow(u"enable2040Coexist", "enable2040Coexist", ZEL_CONFIG_FIELD(enable2040Coexist), 1, 0, 1),
    intRow(u"isCobble", "isCobble", ZEL_CONFIG_FIELD(isCobble), 0, 0, 1),
    intRow(u"forceNormalSlotMrvl", "forceNormalSlotMrvl", ZEL_CONFIG_FIELD(forceNormalSlotMrvl), 0, 0, 1),
    intRow(u"PSPXLinkMode", "PSPXLinkMode", ZEL_CONFIG_FIELD(PSPXLinkMode), 0, 0, 1),
    intRow(u"ant_pow_ctrl_enable", "ant_pow_ctrl_enable", ZEL_CONFIG_FIELD(ant_pow_ctrl_enable), 0, 0, 1),
    intRow(u"xpblevel5", "xpblevel5", ZEL_CONFIG_FIELD(xpblevel5), 256, 0, 65535),
    intRow(u"lowPowerTx", "lowPowerTx", ZEL_CONFIG_FIELD(lowPowerTx), 0, 0, 15),
    intRow(u"maxTxUrb", "maxTxUrb", ZEL_CONFIG_FIELD(maxTxUrb), 2, 1, 8),
    intRow(u"maxRxUrb", "maxRxUrb", ZEL_CONFIG_FIELD(maxRxUrb), 4, 1, 8),
    intRow(u"maxTxStreamPkgNum", "maxTxStreamPkgNum", ZEL_CONFIG_FIELD(maxTxStreamPkgNum), 19, 1, 20),
    intRow(u"txStreamL1PkgNumThr", "txStreamL1PkgNumThr", ZEL_CONFIG_FIELD(txStreamL1PkgNumThr), 5000, 0, 20000),
    intRow(u"txStreamL1AggNumThr", "txStreamL1AggNumThr", ZEL_CONFIG_FIELD(txStreamL1AggNumThr), 10, 0, 20),
    intRow(u"updatelinkspeed", "updatelinkspeed", ZEL_CONFIG_FIELD(updatelinkspeed), 0, 0, 1),
    intRow(u"wpsButtonGpio", "wpsButtonGpio", ZEL_CONFIG_FIELD(wpsButtonGpio), 13, 0, 255),
    intRow(u"wpsBtnSupport", "wpsBtnSupport", ZEL_CONFIG_FIELD(wpsBtnSupport), 0, 0, 1),
    intRow(u"eepromWriteEnable", "eepromWriteEnable", ZEL_CONFIG_FIELD(eepromWriteEnable), 0, 0, 1),
    hexRow(u"keyStorageMask", "keyStorageMask", ZEL_CONFIG_FIELD(keyStorageMask), keyStorageMaskDefault, 0x0, 0xFFFFFFFF),
};

#undef ZEL_CONFIG_FIELD
#undef ZEL_OS_STRING

namespace {

constexpr uint32_t targetSize(ParamTarget target)
{
    return target == ParamTarget::Config ? sizeof(WLAN_CONFIG) : target == ParamTarget::OsDevInfo ? sizeof(OS_DEV_INFO) : 0;
}

constexpr bool isIntegerKind(ParamKind kind) { return kind == ParamKind::Integer || kind == ParamKind::HexInteger; }

constexpr bool signedLimits(const REGISTRY_PARAM& row) { return row.minValue > row.maxValue; }

// Every row must fit its target; an integer row must have a width the walk can
// write and limits that the width can hold, so that an accepted value is never cut.
constexpr bool rowIsSound(const REGISTRY_PARAM& row)
{
    if (row.size == 0 || row.offset + row.size > targetSize(row.target))
        return false;
    if (isIntegerKind(row.kind)) {
        if (row.size != 1 && row.size != 2 && row.size != 4)
            return false;
        const uint64_t widthMax = (uint64_t{1} << (8 * row.size)) - 1;
        return signedLimits(row) ? row.size == sizeof(uint32_t) : row.maxValue <= widthMax;
    }
    if (row.kind == ParamKind::PlainString || row.kind == ParamKind::CountedString)
        return row.offset2 + sizeof(uint32_t) <= targetSize(row.target);
    return true;
}

constexpr bool tableIsSound()
{
    for (const REGISTRY_PARAM& row : registryParamTable)
        if (!rowIsSound(row))
            return false;
    return true;
}
static_assert(tableIsSound(), "a registry row does not fit its field");

constexpr uint16_t shortKeyLength = 5;  // bytes of a 40-bit WEP key
constexpr uint32_t oneCipherBlock = 8;
constexpr uint32_t twoCipherBlocks = 16;
constexpr uint8_t highestNarrowCharacter = 0xFF;

// A string value in 8-bit characters, as the string rows work on it.
struct RowText {
    char chars[registryStringMax + 1];
    size_t length;

    void assign(const char* text)
    {
        length = 0;
        for (; text && text[length] != '\0' && length < registryStringMax; ++length)
            chars[length] = text[length];
        chars[length] = '\0';
    }
    std::string_view view() const { return {chars, length}; }
};

enum class Read { Absent, Refused, Taken };

// Where the walk takes values from: the adapter's registry key, or nowhere (every
// row keeps its default).
class RowSource {
public:
    explicit RowSource(NDIS_HANDLE configuration) : configuration_(configuration) {}

    Read integer(const REGISTRY_PARAM& row, uint32_t& value) const
    {
        const auto* parameter = read(row, row.kind == ParamKind::HexInteger ? NdisParameterHexInteger : NdisParameterInteger);
        if (parameter == nullptr)
            return Read::Absent;
        if (parameter->ParameterType != NdisParameterInteger && parameter->ParameterType != NdisParameterHexInteger)
            return Read::Refused;
        value = parameter->ParameterData.IntegerData;
        return Read::Taken;
    }

    // A string of at most registryStringMax characters, each of which fits 8 bits.
    Read string(const REGISTRY_PARAM& row, RowText& text) const
    {
        const auto* parameter = read(row, NdisParameterString);
        if (parameter == nullptr)
            return Read::Absent;
        if (parameter->ParameterType != NdisParameterString)
            return Read::Refused;
        const NDIS_STRING& value = parameter->ParameterData.StringData;
        if (value.Buffer == nullptr && value.Length != 0)
            return Read::Refused;
        ByteReader reader{value.Buffer, value.Length};
        size_t length = 0;
        while (reader.remaining() >= sizeof(char16_t)) {
            const uint16_t c = reader.le16();
            if (c == 0)
                break;
            if (c > highestNarrowCharacter || length == registryStringMax)
                return Read::Refused;
            text.chars[length++] = static_cast<char>(c);
        }
        text.length = length;
        text.chars[length] = '\0';
        return Read::Taken;
    }

private:
    const NDIS_CONFIGURATION_PARAMETER* read(const REGISTRY_PARAM& row, NDIS_PARAMETER_TYPE type) const
    {
        if (configuration_ == nullptr)
            return nullptr;
        NDIS_STATUS status = NDIS_STATUS_FAILURE;
        PNDIS_CONFIGURATION_PARAMETER parameter = nullptr;
        NDIS_STRING name = row.keyName;
        NdisReadConfiguration(&status, &parameter, configuration_, &name, type);
        return status == NDIS_STATUS_SUCCESS ? parameter : nullptr;
    }

    NDIS_HANDLE configuration_;
};

bool withinLimits(const REGISTRY_PARAM& row, uint32_t value)
{
    if (signedLimits(row)) {
        const auto v = static_cast<int32_t>(value);
        return v >= static_cast<int32_t>(row.minValue) && v <= static_cast<int32_t>(row.maxValue);
    }
    return value >= row.minValue && value <= row.maxValue;
}

void writeInteger(uint8_t* field, uint32_t size, uint32_t value)
{
    if (size == sizeof(uint8_t)) {
        const auto v = static_cast<uint8_t>(value);
        std::memcpy(field, &v, sizeof v);
    } else if (size == sizeof(uint16_t)) {
        const auto v = static_cast<uint16_t>(value);
        std::memcpy(field, &v, sizeof v);
    } else {
        std::memcpy(field, &value, sizeof value);
    }
}

class TableWalk {
public:
    TableWalk(OS_DEV_INFO& os, WLAN_CONFIG& block, RowSource source) : os_(os), block_(block), source_(source) {}

    NDIS_STATUS run()
    {
        block_.rejectedSettings = 0;
        wlanSsidListClear(block_.ssidList);
        for (const REGISTRY_PARAM& row : registryParamTable)
            if (const NDIS_STATUS status = apply(row); status != NDIS_STATUS_SUCCESS)
                return status;
        block_.defaultKeyInUse = block_.defaultKey;
        return NDIS_STATUS_SUCCESS;
    }

private:
    uint8_t* field(const REGISTRY_PARAM& row, uint32_t offset) const
    {
        auto* base = row.target == ParamTarget::Config ? reinterpret_cast<uint8_t*>(&block_) : reinterpret_cast<uint8_t*>(&os_);
        return base + offset;
    }

    void reject() { ++block_.rejectedSettings; }

    NDIS_STATUS apply(const REGISTRY_PARAM& row)
    {
        // Nothing in the table may name a raw address.
        if (row.target == ParamTarget::Absolute)
            return NDIS_STATUS_SUCCESS;
        if (isIntegerKind(row.kind)) {
            applyInteger(row);
            return NDIS_STATUS_SUCCESS;
        }
        RowText text;
        text.assign(row.defaultString);
        const Read read = source_.string(row, text);
        if (read == Read::Refused) {
            reject();
            text.assign(row.defaultString);
        }
        return applyString(row, text, read == Read::Taken);
    }

    void applyInteger(const REGISTRY_PARAM& row)
    {
        uint32_t value = row.defaultValue;
        uint32_t read = 0;
        switch (source_.integer(row, read)) {
        case Read::Taken:
            if (withinLimits(row, read))
                value = read;
            else
                reject();
            break;
        case Read::Refused:
            reject();
            break;
        case Read::Absent:
            break;
        }
        writeInteger(field(row, row.offset), row.size, value);
    }

    NDIS_STATUS applyString(const REGISTRY_PARAM& row, const RowText& text, bool fromRegistry)
    {
        uint8_t* place = field(row, row.offset);
        switch (row.kind) {
        case ParamKind::Ssid:
            if (fromRegistry)
                wlanSsidListAdd(*reinterpret_cast<SSID_LIST*>(place), reinterpret_cast<const uint8_t*>(text.chars),
                                static_cast<uint32_t>(text.length));
            break;
        case ParamKind::WepKey: {
            // The key is kept enciphered: one cipher block for a 40-bit key, two otherwise.
            auto& slot = *reinterpret_cast<KEY_ENTRY*>(place);
            const uint32_t bytes = slot.keyLength == shortKeyLength ? oneCipherBlock : twoCipherBlocks;
            if (!hexStringToKey(text.view(), slot, slot.keyLength, bytes) && fromRegistry)
                reject();
            break;
        }
        case ParamKind::PlainString: {
            const size_t n = text.length < row.size ? text.length : row.size;
            std::memset(place, 0, row.size);
            std::memcpy(place, text.chars, n);
            writeInteger(field(row, row.offset2), sizeof(uint32_t), static_cast<uint32_t>(n));
            break;
        }
        case ParamKind::CountedString: {
            auto& counted = *reinterpret_cast<CountedString*>(place);
            auto* buffer = reinterpret_cast<char*>(field(row, row.offset2));
            const size_t capacity = row.size < sizeof(RegistryString::storage) ? row.size : sizeof(RegistryString::storage);
            const size_t n = text.length < capacity - 1 ? text.length : capacity - 1;
            std::memcpy(buffer, text.chars, n);
            buffer[n] = '\0';
            counted.length = static_cast<uint16_t>(n);
            counted.maximumLength = static_cast<uint16_t>(n);
            counted.buffer = buffer;
            break;
        }
        case ParamKind::MacAddress: {
            constexpr size_t digits = 2 * macAddressLength;
            uint8_t address[macAddressLength] = {};
            if (text.length != digits || !hexStringToMac(text.view(), address)) {
                std::memset(address, 0, sizeof address);
                if (fromRegistry)
                    reject();
            }
            std::memcpy(place, address, sizeof address);
            break;
        }
        case ParamKind::LeapPassword: {
            std::memset(place, 0, row.size);
            if (!hexStringToBytesA(leading(text.view(), 2 * size_t{row.size}), std::span<uint8_t>(place, row.size)))
                return leapPasswordMalformed;
            break;
        }
        case ParamKind::Integer:
        case ParamKind::HexInteger:
            break;
        }
        return NDIS_STATUS_SUCCESS;
    }

    OS_DEV_INFO& os_;
    WLAN_CONFIG& block_;
    RowSource source_;
};

// "NetworkAddress" overrides the station's address when it is a whole address.
void readNetworkAddress(NDIS_HANDLE configuration, WLAN_CONFIG& block)
{
    NDIS_STATUS status = NDIS_STATUS_FAILURE;
    PVOID address = nullptr;
    UINT length = 0;
    NdisReadNetworkAddress(&status, &address, &length, configuration);
    if (status != NDIS_STATUS_SUCCESS || address == nullptr || length != macAddressLength)
        return;
    ByteReader reader{address, length};
    reader.copyTo(block.macAddr);
}

} // namespace

bool hexStringToKey(std::string_view text, KEY_ENTRY& slot, uint16_t keyLength, uint32_t byteCount)
{
    uint8_t bytes[keyMaterialLength] = {};
    const size_t digits = 2 * size_t{byteCount};
    if (byteCount > keyMaterialLength || text.size() < digits ||
        !hexStringToBytesA(leading(text, digits), std::span<uint8_t>(bytes, byteCount))) {
        slot.keyLength = 0;
        return false;
    }
    std::memcpy(slot.key, bytes, byteCount);
    slot.keyLength = keyLength;
    return true;
}

NDIS_STATUS ParseRegistryParameters(WLAN_DEV_INFO& adapter, NDIS_HANDLE configuration, WLAN_CONFIG& block)
{
    assertPassiveLevel(ZEL_HERE);
    const NDIS_STATUS status = TableWalk{*adapter.pOsDevInfo, block, RowSource{configuration}}.run();
    if (status != NDIS_STATUS_SUCCESS)
        return status;
    readNetworkAddress(configuration, block);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS ReadDriverDefaultRegistryParameters(WLAN_DEV_INFO& adapter, WLAN_CONFIG& block)
{
    assertPassiveLevel(ZEL_HERE);
    return TableWalk{*adapter.pOsDevInfo, block, RowSource{nullptr}}.run();
}

} // namespace zel
