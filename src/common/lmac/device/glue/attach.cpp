// The glue handle's attach and detach, and the two parameter blocks the attach
// gathers from the adapter's working configuration.

#include <cstring>

#include "common/lmac/device/core/attach.h"
#include "common/lmac/device/core/attach_params.h"
#include "common/lmac/device/glue/channel_list.h"
#include "common/lmac/device/glue/channel_map.h"
#include "common/lmac/device/glue/dev_ops.h"
#include "common/lmac/device/glue/glue.h"
#include "common/lmac/device/glue/glue_attach.h"
#include "common/lmac/device/glue/htc_client.h"
#include "common/lmac/device/glue/upcall.h"
#include "common/lmac/device/os_shim.h"
#include "common/lmac/device/pktlog/pktlog.h"
#include "common/lmac/hal/hal.h"
#include "common/lmac/hal/params.h"
#include "ndis/adapter.h"

namespace zel {
namespace {

// Tag of the glue handle; reads "ZelH" in a pool dump.
constexpr uint32_t glueHandleTag = 'Z' | ('e' << 8) | ('l' << 16) | (uint32_t{'H'} << 24);

// What the transmit and receive set-up are asked for at attach. This adapter's
// frames go to the target over HTC, so it needs no host transmit descriptors
// (a descriptor-ring adapter takes 2,048); the beacon buffers are still made.
constexpr uint32_t attachTxDescriptors = 0;
constexpr uint32_t attachRxBuffers = 256;

// Constant members of the two blocks; the device layer and the HAL give them
// their meaning.
constexpr uint8_t deviceConstantOne = 1;
constexpr uint32_t deviceConstantFour = 4;
constexpr uint32_t deviceConstantTen = 10;
constexpr uint32_t deviceConstantOneWord = 1;
constexpr uint8_t halConstantOne = 1;
constexpr uint8_t halConstantTwo = 2;

constexpr uint32_t lowByte = 0xff;
constexpr uint32_t lowHalf = 0xffff;

} // namespace

void glueAttachParamsFill(WLAN_CONFIG& config, ZelDevAttachParams& p)
{
    p = ZelDevAttachParams{};
    // The HT40 modes bring their HT20 modes along, in the working copy as well.
    config.wModeSelect = staModesWithHt20(config.wModeSelect);
    config.NetBand = staModesWithHt20(config.NetBand);

    p.calibrationInterval = config.CalibrationTime;
    p.gpioPinFunc[0] = config.gpioPinFunc0;
    p.gpioPinFunc[1] = config.gpioPinFunc1;
    p.gpioPinFunc[2] = config.gpioPinFunc2;
    p.gpioFuncActiveHigh[0] = config.gpioFunc0ActHi;
    p.gpioFuncActiveHigh[1] = config.gpioFunc1ActHi;
    p.gpioFuncActiveHigh[2] = config.gpioFunc2ActHi;
    p.swapDefaultLed = config.swapDefaultLED;
    p.linkLedFunc = config.LinkLEDFunc;
    p.activityLedFunc = config.ActivityLEDFunc;
    p.customLedGpio = static_cast<uint8_t>(config.gpioLedCustom & lowByte);
    p.hwTxRetries = config.HwTxRetries;
    p.constantOne = deviceConstantOne;
    p.txPowerOverride = config.overRideTxPower;
    p.fccRule3 = config.enableFCC3;
    p.constantFour = deviceConstantFour;
    p.coverageClass = config.userCoverageClass;
    p.wirelessModes = staModesToHalModes(config.wModeSelect);
    p.netBandModes = staModesToHalModes(config.NetBand);
    p.aspmOffOnRfWake = config.pcieDisableAspmOnRfWake;
    p.pcieAspm = config.pcieAspm;
    p.txAggregation = config.aggrEnable;
    p.rxAggregation = config.addbaReject ? 0 : config.aggrEnable;
    p.aggregationByte = 0;
    p.aggrLimit = config.aggrLimit;
    p.aggrSubframes = config.aggrSubframes;
    p.aggrProtDuration = config.aggrProtDuration;
    p.aggrProtMax = config.aggrProtMax;
    p.constantTen = deviceConstantTen;
    p.chainMask[0] = config.txChainSelect;
    p.chainMask[1] = config.rxChainSelect;
    p.chainMask[2] = config.txChainSelectLegacy;
    p.chainMask[3] = config.rxChainSelectLegacy;
    p.rxChainDetect[0] = config.rxChainDetectThreshA;
    p.rxChainDetect[1] = config.rxChainDetectThreshG;
    p.rxChainDetect[2] = config.rxChainDetectDeltaA;
    p.rxChainDetect[3] = config.rxChainDetectDeltaG;
    p.wowEnable = config.wowEnable;
    p.constantOneWord = deviceConstantOneWord;
    p.forcePpmConfigured = config.forcePpm != 0 ? 1 : 0;
    p.swBeaconProcess = config.swBeaconProcess;
    p.slowAntDivEnable = config.slowAntDivEnable;
    p.slowAntDivThreshold = config.slowAntDivThreshold;
    p.slowAntDivMinDwellTime = config.slowAntDivMinDwellTime;
    p.slowAntDivSettleTime = config.slowAntDivSettleTime;
    p.stbc = static_cast<uint8_t>(config.stbcEnable & lowByte);
    p.btCoexEnable = config.btCoexEnable;
    p.btActiveGpioSelect = config.btActiveGpioSelect;
    p.wlanActiveGpioSelect = config.wlanActiveGpioSelect;
    p.btPriorityGpioSelect = config.btPriorityGpioSelect;
    p.btActivePolarity = config.btActivePolarity;
    p.btModule = config.btModule;
    p.btScheme = config.btScheme;
    p.btPeriod = config.btPeriod;
    p.btDutyCycle = config.btDutyCycle;
    p.btSingleAnt = config.btSingleAnt;
    p.btCoexAgent = config.btCoexAgent;
    p.btCoexStompType = config.btCoexStompType;
    p.btCoexAggrLimit = config.btCoexAggrLimit;
    p.btCoexWeight = config.btCoexWeight;
    p.btCoexLowAckPower = config.btCoexLowACKPwr;
    p.btCoexDisablePta = config.btCoexDisablePTA;
    p.btWlanIsolation = config.btWlanIsolation;
    p.wpsButtonGpio = config.wpsButtonGpio;
    p.wpsButtonSupport = config.wpsBtnSupport;
}

void glueAttachHalParamsFill(const WLAN_CONFIG& config, HalParams& p)
{
    std::memset(&p, 0, sizeof(p));
    p.pciePowerSave = config.pciePowerSaveEnable;
    p.pcieL1Skp = config.pcieL1SKPEnable;
    p.pciePowerReset = config.pciePowerReset;
    p.pcieClockReq = config.pcieClockReq;
    p.pcieWaen = config.pcieWaen;
    p.pcieRestore = config.pcieRestore;
    p.constantOne = halConstantOne;
    p.ofdmTrigLow = config.ofdmTrigLow;
    p.ofdmTrigHigh = config.ofdmTrigHigh;
    p.cckTrigHigh = config.cckTrigHigh;
    p.cckTrigLow = config.cckTrigLow;
    p.enableAni = config.enableANI;
    p.noiseImmunityLevel = config.noiseImmunityLvl;
    p.ofdmWeakSignalDetect = config.ofdmWeakSigDet;
    p.cckWeakSignalThreshold = config.cckWeakSigThr;
    p.spurImmunityLevel = config.spurImmunityLvl;
    p.firStepLevel = config.firStepLvl;
    p.rssiThresholdHigh = config.rssiThrHigh;
    p.rssiThresholdLow = config.rssiThrLow;
    p.antennaSwitch = static_cast<uint16_t>(config.antennaSwitch & lowHalf);
    p.forceBias = config.forceBias;
    p.forceBiasAuto = config.forceBiasAuto;
    p.constantTwo = halConstantTwo;
    p.serializeRegMode = static_cast<uint8_t>(config.serializeRegMode);
    zel_auto_by_cpu_count(&p);
    p.defaultAntennaConfig = config.defaultAntCfg;
    p.fastClockEnable = config.fastClockEnable;
    p.xpbLevel5 = config.xpblevel5;
    p.lowPowerTx = config.lowPowerTx;
}

DevGlueHandle* glueAttach(uint16_t devId, uint32_t registerBase, WLAN_DEV_INFO* adapter, OS_DEV_INFO* os)
{
    void* memory = nullptr;
    if (NdisAllocateMemoryWithTag(&memory, sizeof(DevGlueHandle), glueHandleTag) != NDIS_STATUS_SUCCESS || !memory)
        return nullptr;
    std::memset(memory, 0, sizeof(DevGlueHandle));
    auto* glue = static_cast<DevGlueHandle*>(memory);
    glue->adapter = adapter;

    // The blocks are large; they live on the heap only for the attach.
    struct Blocks {
        ZelDevAttachParams device;
        HalParams hal;
    };
    auto blocks = HostBlock<Blocks>::allocate();
    if (!blocks) {
        devDetach(glue);
        return nullptr;
    }
    glueAttachParamsFill(adapter->activeConfig, blocks->device);
    glueAttachHalParamsFill(adapter->activeConfig, blocks->hal);
    const uint32_t busBlock[3] = {0, registerBase, 0};

    pktlogPublishWriters();
    bool attached = false;
    if (succeeded(htcClientRegister(os))) {
        attached = zel_dev_attach(devId, busBlock, glue, &devUpcallTable, os, &glue->device, &glue->ops,
                                  &blocks->device, &blocks->hal) == NDIS_STATUS_SUCCESS &&
                   glue->device != nullptr && glue->ops != nullptr;
    }
    blocks.reset();
    if (attached) {
        os->device = glue->device;
        attached = glue->ops->zel_tx_dma_setup(glue->device, attachTxDescriptors) == 0 &&
                   glue->ops->zel_rx_init(glue->device, attachRxBuffers) == 0;
    }
    if (!attached) {
        devDetach(glue);
        return nullptr;
    }

    // A missing packet log or target record costs a feature, not the adapter.
    pktlogSetSizeAndEnable(os, adapter->activeConfig.pktLogSizeKB, adapter->activeConfig.pktLogEnable);
    devTargetVapCreate(glue);
    devTargetNodeCreate(glue);
    devTargetIcUpdate(glue);
    return glue;
}

void devDetach(DevGlueHandle* glue)
{
    if (!glue)
        return;
    WLAN_DEV_INFO* adapter = glue->adapter;
    if (glue->device) {
        glue->ops->zel_rx_cleanup(glue->device);
        glue->ops->zel_tx_cleanup(glue->device);
        zel_dev_free(glue->device);
        glue->device = nullptr;
        glue->ops = nullptr;
        if (adapter && adapter->pOsDevInfo)
            adapter->pOsDevInfo->device = nullptr;
    }
    if (adapter && adapter->pOsDevInfo)
        htcClientDeviceRemoved(adapter->pOsDevInfo);
    glueChannelListsFree(*glue);
    NdisFreeMemory(glue, 0, 0);
}

int devHostTargetStop(DevGlueHandle* glue)
{
    htcClientWmiStop(glue->adapter);
    return 0;
}

} // namespace zel
