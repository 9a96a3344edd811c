// The transmit queues and what the BSS sets for transmission: slot time, protection and
// power limit.

#include <algorithm>
#include <cstring>

#include "base/rules.h"
#include "common/lmac/device/glue/calldown.h"
#include "common/lmac/device/glue/channel_map.h"
#include "common/lmac/device/glue/dev_ops.h"
#include "common/lmac/device/glue/tx_queue.h"
#include "common/lmac/device/glue/wrapper.h"
#include "common/lmac/hal/tx_queue.h"
#include "ndis/adapter.h"
#include "ndis/os/nbuf.h"
#include "wlan/node/sib.h"
#include "wlan/scan/bss_descr.h"

namespace zel {

using namespace calldown;

namespace {

// HalTxQueueInfo keeps the constant-bit-rate pair, then the burst time, in its
// trailing words.
constexpr size_t burstTimeWord = 2;

} // namespace

void devUpdateSlot(DevGlueHandle* glue, uint32_t shortSlot)
{
    assertPassiveLevel(ZEL_HERE);
    constexpr uint32_t shortSlotUs = 9;
    constexpr uint32_t longSlotUs = 20;
    const Flags<ChanFlag> kind = wlanChanMode(currentChannelFlags(glue));
    if (kind == chan::Mode11g || kind == chan::Mode11ng)
        ops(glue).zel_updateslot(dev(glue), shortSlot ? shortSlotUs : longSlotUs);
}

uint32_t glueTunableValue(uint8_t protectionMode, uint32_t protectionType)
{
    constexpr uint32_t none = 0;
    constexpr uint32_t rtsCts = 2;
    constexpr uint32_t ctsToSelf = 1;
    if (protectionMode == 0)
        return none;
    return protectionType == 0 ? rtsCts : protectionType == 1 ? ctsToSelf : none;
}

uint32_t devTxTunableSet(DevGlueHandle* glue, uint8_t protectionMode, uint32_t protectionType)
{
    assertPassiveLevel(ZEL_HERE);
    return ops(glue).zel_tx_tunable_set(dev(glue), glueTunableValue(protectionMode, protectionType));
}

uint32_t devTxPowerLimitSet(DevGlueHandle* glue, int16_t limit, uint32_t argument)
{
    assertPassiveLevel(ZEL_HERE);
    // txPowerLimit is the 5 GHz limit, txPowerLimit2 the 2.4 GHz one.
    const bool band2GHz = currentChannelFlags(glue).any(ChanFlag::Band2GHz);
    const auto bandLimit = static_cast<int16_t>(band2GHz ? config(glue).txPowerLimit2 : config(glue).txPowerLimit);
    return ops(glue).zel_txpowlimit_set2(dev(glue), std::min(limit, bandLimit), argument);
}

int32_t devHwqNumber(DevGlueHandle* glue, uint32_t type, uint32_t subtype)
{
    return ops(glue).zel_hwq_number(dev(glue), type, subtype);
}

uint32_t devHwqDepth(DevGlueHandle* glue, uint32_t queue) { return ops(glue).zel_hwq_depth_get(dev(glue), queue); }

void glueTxqBlockBuild(const DevTxqParams& params, const GlueTxqContext& context, HalTxQueueInfo& block)
{
    std::memset(&block, 0, sizeof(block));
    block.aifs = params.aifs;
    block.cwMin = (1u << params.cwMinExp) - 1;
    block.cwMax = (1u << params.cwMaxExp) - 1;
    block.extra[burstTimeWord] = params.burstTime;
    if (!context.htBestEffortQueue)
        return;
    constexpr uint32_t fenixQuarterCwMin = 0x400;
    constexpr uint32_t fenixTightQueue = 0x10;
    constexpr uint32_t tightAifs = 2;
    constexpr uint32_t tightBurstUs = 2048;
    constexpr uint8_t bssQosPeer = 0x2;
    if (!context.hasBss || (context.vendorCaps == 0 && context.isCobble != 1)) {
        block.cwMin >>= (context.registryFenix & fenixQuarterCwMin) ? 2 : 1;
        if (context.workingFenix & fenixTightQueue) {
            block.cwMax = 2 * block.cwMin + 1;
            block.aifs = tightAifs;
        }
    } else if (context.infrastructure && (context.bssFlagByte & bssQosPeer)) {
        if (context.width40)
            block.cwMin >>= 1;
        if (context.workingFenix & fenixTightQueue) {
            block.cwMax = 2 * block.cwMin + 1;
            block.aifs = tightAifs;
            block.extra[burstTimeWord] = tightBurstUs;
        }
    }
}

int devTxqParamsSet(DevGlueHandle* glue, uint32_t queue, const DevTxqParams& params)
{
    WLAN_DEV_INFO& adapter = *glue->adapter;
    GlueTxqContext context{};
    SIB* bss = wlanBssSib(adapter);
    constexpr uint32_t queueTypeData = 1;
    constexpr uint32_t subtypeBestEffort = 1;
    if (bss && bss->htNode &&
        ops(glue).zel_hwq_number(dev(glue), queueTypeData, subtypeBestEffort) == static_cast<int32_t>(queue)) {
        const BSSDESCR* descr = wlanCurrentBss(adapter);
        context.htBestEffortQueue = true;
        context.hasBss = descr != nullptr;
        context.vendorCaps = descr ? wlanBssVendorCaps(*descr) : 0;
        context.infrastructure = descr && wlanBssType(*descr) == BssType::Infrastructure;
        context.isCobble = adapter.config.isCobble;
        context.registryFenix = adapter.config.fenix;
        context.workingFenix = adapter.activeConfig.fenix;
        context.bssFlagByte = wlanSibFlagByte(*bss);
        context.width40 = currentChannelFlags(glue).any(ChanFlag::Ht40Allowed);
    }
    HalTxQueueInfo block;
    glueTxqBlockBuild(params, context, block);
    return zeroOrFail(ops(glue).zel_txq_update(dev(glue), queue, &block));
}

void devTxFlush(DevGlueHandle* glue) { ops(glue).zel_tx_flush(dev(glue)); }

uint8_t* wbufDataGet(NBUF_DESC* buffer) { return buffer->data; }

} // namespace zel
