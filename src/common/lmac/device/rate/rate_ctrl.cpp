#include "common/lmac/device/rate/rate_ctrl.h"

#include <cstring>

#include "base/rules.h"
#include "common/lmac/device/chan/modes.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/device/core/hal_call.h"
#include "common/lmac/device/glue/htc_client.h"
#include "common/lmac/device/glue/upcall.h"
#include "common/lmac/device/rate/rate_11n.h"
#include "common/lmac/device/rate/rate_legacy.h"
#include "common/lmac/device/vap.h"
#include "common/lmac/hal/hal.h"
#include "ndis/adapter.h"
#include "ndis/os/os_memory.h"
#include "platform/ndis.h"

namespace zel {

namespace {

// HAL capability 35: the highest transmit trigger level.
constexpr uint32_t fixedRateNone = 0xffffffff;
constexpr uint8_t perUnknown = 100;
constexpr unsigned bitsPerByte = 8;
// The last fixed-rate byte cannot carry an MCS code; 0x70-0x7f stand for 0x80-0x8f.
constexpr uint8_t lastByteMcsFirst = 0x70;
constexpr uint8_t lastByteMcsLast = 0x7f;
constexpr uint8_t lastByteMcsShift = 0x10;
constexpr uint8_t stbcCodeLast = rcHtCodeBase + 7;
// The target's transmit-status event carries the PER rate control reports.
constexpr unsigned targetPerByte = 1;

template <class T>
T* rcAlloc()
{
    void* memory = nullptr;
    if (NdisAllocateMemoryWithTag(&memory, sizeof(T), rateCtrlTag) != NDIS_STATUS_SUCCESS)
        return nullptr;
    NdisZeroMemory(memory, sizeof(T));
    return static_cast<T*>(memory);
}

template <class T>
void rcFree(T* object)
{
    if (object != nullptr)
        NdisFreeMemory(object, sizeof(T), 0);
}

uint8_t byteOf(uint32_t word, unsigned i) { return static_cast<uint8_t>(word >> (i * bitsPerByte)); }

const Rc11nTable* htTableOf(const RateCtrlNode& node) { return node.vap != nullptr ? node.vap->htTable : nullptr; }

// A fixed rate on the qn3300 family: each series' code and tries from the vap's two
// configuration words.
void fixedSeries11n(const ZelDevice& device, const RateCtrlNode& node, const Rc11nTable* table, uint32_t rates,
                    uint32_t tries, zel_rate_series (&series)[rcSeriesMax])
{
    for (unsigned i = 0; i < rcSeriesMax; ++i) {
        uint8_t code = byteOf(rates, i);
        if (i == rcSeriesMax - 1 && code >= lastByteMcsFirst && code <= lastByteMcsLast)
            code = static_cast<uint8_t>(code + lastByteMcsShift);
        const uint8_t row = device.radio.rateCodeMap[code];
        uint8_t flags = 0;
        if ((code & rcHtCodeBase) != 0) {
            flags = static_cast<uint8_t>(node.capabilities & (rccap::DualStream | rccap::Width40 | rccap::ShortGi));
            if ((node.streamFlags & rcstream::Stbc) != 0 && code <= stbcCodeLast)
                flags |= rcseries::Stbc;
        }
        uint32_t length = 0;
        if (table != nullptr && row < table->rowCount && row < rcRowMax) {
            const bool wide = (flags & rcseries::Width40) != 0;
            const bool sgi = (flags & rcseries::ShortGi) != 0;
            const RcSameRate which = wide && sgi ? RcSameRate::Ht40Sgi
                                     : sgi       ? RcSameRate::Ht20Sgi
                                     : wide      ? RcSameRate::Ht40
                                                 : RcSameRate::Ht20;
            const uint8_t same = table->rows[row].sameRate[static_cast<unsigned>(which)];
            length = same < rcRowMax ? table->rows[same].length4ms : 0;
        }
        series[i] = {.rateIndex = row, .tries = byteOf(tries, i), .flags = flags, .spare = 0, .maxAggrLength = length};
    }
}

} // namespace

void zel_rate_tables_init(ZelDevice*) {}

RateCtrlDevice* zel_rate_attach(ZelDevice* device)
{
    auto* rate = rcAlloc<RateCtrlDevice>();
    if (rate == nullptr)
        return nullptr;
    rate->device = device;
    rate->fixedRow = rcNoFixedRow;
    HalState* hal = device->hal;
    const uint32_t magic = hal != nullptr ? hal->magic : 0;
    if (magic == halMagicQn2200) {
        rate->family = RcFamily::Legacy;
        std::memcpy(rate->legacy, rcLegacyTables().byMode, sizeof(rate->legacy));
    } else if (magic == halMagicQn3300) {
        rate->family = RcFamily::Ht;
        std::memcpy(rate->ht, rc11nTables().byMode, sizeof(rate->ht));
    }
    uint32_t level = 0;
    if (hal != nullptr && hal->methods.getCapability != nullptr)
        halGetCapability(hal, HalCap::HighestTrigLevel, 0, &level);
    rate->highestTrigLevel = level;
    return rate;
}

void zel_rate_detach(RateCtrlDevice* rate) { rcFree(rate); }

RateCtrlVap* zel_rate_create_vap(ZelDevice* device, ZelVap* vap)
{
    assertPassiveLevel(ZEL_HERE);
    auto* rate = rcAlloc<RateCtrlVap>();
    if (rate == nullptr)
        return nullptr;
    rate->legacyTable = nullptr;
    rate->htTable = nullptr;
    rate->device = device->rateCtrl;
    rate->vap = vap;
    return rate;
}

void zel_rate_free_vap(ZelDevice*, RateCtrlVap* rate) { rcFree(rate); }

RateCtrlNode* zel_rate_node_alloc(ZelDevice*, RateCtrlVap* vapRate, ZelNode*)
{
    if (vapRate == nullptr)
        return nullptr;
    auto* rate = rcAlloc<RateCtrlNode>();
    if (rate == nullptr)
        return nullptr;
    rate->vap = vapRate;
    rate->device = vapRate->device;
    // The RSSI history starts old, so the first find treats it as stale; only the
    // threshold aging starts now.
    rate->thresholdAgingMs = osGetSystemUpTime();
    return rate;
}

void zel_rate_node_free(ZelDevice*, RateCtrlNode* rate) { rcFree(rate); }

void zel_rate_setup(ZelDevice* device, ZelVap* vap, uint32_t up)
{
    RateCtrlDevice* rate = device->rateCtrl;
    RateCtrlVap* vapRate = vap->rateCtrl;
    if (rate == nullptr || vapRate == nullptr)
        return;
    const uint32_t channelFlags = device->radio.curchan.channelFlags;
    const RcLegacyTables& legacy = rcLegacyTables();
    const Rc11nTables& ht = rc11nTables();
    constexpr size_t mode0 = devModeIndex(DevMode::A);
    if ((channelFlags & halchan::HalfRate) != 0) {
        rate->legacy[mode0] = rate->family == RcFamily::Legacy ? legacy.halfRate : nullptr;
        rate->ht[mode0] = rate->family == RcFamily::Ht ? ht.halfRate : nullptr;
    } else if ((channelFlags & halchan::QuarterRate) != 0) {
        rate->legacy[mode0] = rate->family == RcFamily::Legacy ? legacy.quarterRate : nullptr;
        rate->ht[mode0] = rate->family == RcFamily::Ht ? ht.quarterRate : nullptr;
    } else {
        rate->legacy[mode0] = rate->family == RcFamily::Legacy ? legacy.byMode[mode0] : nullptr;
        rate->ht[mode0] = rate->family == RcFamily::Ht ? ht.byMode[mode0] : nullptr;
    }
    const size_t mode = devModeIndex(device->radio.curMode);
    vapRate->legacyTable = mode < rcModeCount ? rate->legacy[mode] : nullptr;
    vapRate->htTable = mode < rcModeCount ? rate->ht[mode] : nullptr;

    rate->fixedRow = rcNoFixedRow;
    if (vap->config[0] != fixedRateNone) {
        const uint8_t row = device->radio.rateCodeMap[byteOf(vap->config[0], 0)];
        if (row != rcCodeNone)
            rate->fixedRow = row;
    }
    const DevUpcallTable* upcalls = device->upcalls;
    if (up != 0 && upcalls != nullptr && upcalls->bssNodeUpdate != nullptr)
        upcalls->bssNodeUpdate(device->glue, 0);   // the glue finds the BSS node itself
}

void zel_rate_newassoc(ZelDevice* device, ZelNode* node, uint32_t newNode, uint32_t capabilities,
                       const uint8_t* legacyRates, const uint8_t* htRates)
{
    RateCtrlNode* rate = node != nullptr ? node->rate : nullptr;
    if (newNode == 0 || rate == nullptr || rate->device == nullptr)
        return;
    switch (rate->device->family) {
    case RcFamily::Ht:
        if (const Rc11nTable* table = htTableOf(*rate))
            rcNewAssoc11n(*device, *rate, *table, newNode, capabilities, legacyRates, htRates);
        break;
    case RcFamily::Legacy:
        rcRateSetInit(*rate->device, *rate, legacyRates, device->radio.curMode);
        break;
    case RcFamily::None:
        break;
    }
}

void zel_rate_sm_pwrsave(ZelDevice* device, ZelNode* node, uint32_t)
{
    const DevUpcallTable* upcalls = device->upcalls;
    if (node != nullptr && upcalls != nullptr && upcalls->nodeRateInfo != nullptr)
        upcalls->nodeRateInfo(device->glue, node->station, 1);
}

void zel_rate_findrate(ZelDevice* device, ZelNode* node, uint32_t shortPreamble, uint32_t frameLength,
                       uint32_t totalTries, uint32_t findFlags, uint32_t priorityClass,
                       zel_rate_series (&series)[rcSeriesMax], uint32_t* probe, uint32_t lowest)
{
    uint32_t probed = 0;
    if (probe != nullptr)
        *probe = 0;
    RateCtrlNode* rate = node != nullptr ? node->rate : nullptr;
    if (rate == nullptr || rate->device == nullptr || rate->vap == nullptr)
        return;
    switch (rate->device->family) {
    case RcFamily::Ht: {
        const Rc11nTable* table = htTableOf(*rate);
        const ZelVap* vap = rate->vap->vap;
        if (totalTries == 0 || vap == nullptr)
            return;
        if (vap->config[0] != fixedRateNone) {
            fixedSeries11n(*device, *rate, table, vap->config[0], vap->config[1], series);
            return;
        }
        if (table == nullptr)
            return;
        rcRateFindSeries11n(*device, *rate, *table, priorityClass, totalTries, rcSeriesMax, findFlags, series,
                            probed, lowest != 0);
        if (probe != nullptr)
            *probe = probed;
        break;
    }
    case RcFamily::Legacy:
        rcSeriesFind(*device, *rate, shortPreamble, frameLength, series, lowest != 0);
        break;
    case RcFamily::None:
        break;
    }
}

void zel_rate_tx_complete(ZelDevice* device, ZelNode* node, const RateTxStatus& status,
                          const zel_rate_series (&series)[rcSeriesMax], uint32_t priorityClass, uint32_t frameCount,
                          uint32_t unackedCount)
{
    RateCtrlNode* rate = node != nullptr ? node->rate : nullptr;
    if (rate == nullptr || rate->device == nullptr || rate->vap == nullptr)
        return;
    switch (rate->device->family) {
    case RcFamily::Ht: {
        const ZelVap* vap = rate->vap->vap;
        const Rc11nTable* table = htTableOf(*rate);
        if (table == nullptr || (vap != nullptr && vap->config[0] != fixedRateNone))
            return;
        rcTxComplete11n(*device, *rate, *table, status, series, priorityClass, frameCount, unackedCount);
        break;
    }
    case RcFamily::Legacy:
        rcTxComplete(*device, *rate, status, series);
        break;
    case RcFamily::None:
        break;
    }
}

uint8_t zel_rate_get_per(ZelDevice* device, ZelNode* node, uint32_t rateKbps)
{
    const RateCtrlDevice* rate = device->rateCtrl;
    switch (rate != nullptr ? rate->family : RcFamily::None) {
    case RcFamily::Ht:
        return device->os != nullptr ? device->os->htcClient.targetTxBytes[targetPerByte] : perUnknown;
    case RcFamily::Legacy:
        return rcPerLookup(*device, node != nullptr ? node->rate : nullptr, rateKbps);
    case RcFamily::None:
        break;
    }
    return perUnknown;
}

uint8_t zel_rate_index_by_dot11rate(ZelDevice*, ZelNode* node, uint8_t dot11Rate)
{
    const RateCtrlNode* rate = node != nullptr ? node->rate : nullptr;
    if (rate == nullptr || rate->vap == nullptr)
        return 0;
    const uint8_t wanted = dot11Rate & rcDot11RateMask;
    if (const Rc11nTable* t = rate->vap->htTable) {
        for (uint32_t r = 0; r < t->rowCount && r < rcRowMax; ++r)
            if ((t->rows[r].dot11Rate & rcDot11RateMask) == wanted)
                return static_cast<uint8_t>(r);
    } else if (const RcLegacyTable* t = rate->vap->legacyTable) {
        for (uint32_t r = 0; r < t->rowCount && r < rcLegacyRowMax; ++r)
            if ((t->rows[r].dot11Rate & rcDot11RateMask) == wanted)
                return static_cast<uint8_t>(r);
    }
    return 0;
}

} // namespace zel
