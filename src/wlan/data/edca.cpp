// The device transmit queues' EDCA parameters (AIFSN, contention window
// exponents, TXOP limit), from the WMM records of a BSS context.

#include "base/rules.h"
#include "common/lmac/device/glue/register_batch.h"
#include "ndis/adapter.h"
#include "wlan/data/tx_queue.h"
#include "wlan/node/sib.h"
#include "wlan/rates/bss_context.h"
#include "wlan/scan/bss_descr.h"

namespace zel {

namespace {

// The records of a WMM parameter block are in ACI order (IEEE 802.11 9.4.2.28).
constexpr uint32_t aciBe = 0;
constexpr uint32_t aciBk = 1;
constexpr uint32_t aciVi = 2;
constexpr uint32_t aciVo = 3;

constexpr uint8_t aifsnMask = 0x0F;
constexpr uint8_t ecwMask = 0x0F;
constexpr unsigned ecwMaxShift = 4;
constexpr uint32_t txopUnitUs = 32;        // the element's TXOP limit unit
constexpr uint32_t burstUnitLargeUs = 1024;  // burstTime on a device that counts TXOP so
constexpr uint32_t fenixBurstBit = 0x10;

constexpr uint32_t subtype(AccessCategory ac) { return static_cast<uint32_t>(ac); }

// The distributed coordination function's own parameters (IEEE 802.11 10.3.2.3:
// DIFS is two slots past SIFS; aCWmin 15, aCWmax 1023), for a context whose WMM
// records were never filled.
constexpr WMM_AC_RECORD dcfRecord{.aciAifsn = 2, .ecw = (10 << ecwMaxShift) | 4, .txop = 0};
constexpr WMM_PARAM_BLOCK dcfDefaults{.qosInfo = 0, .reserved = 0, .ac = {dcfRecord, dcfRecord, dcfRecord, dcfRecord}};

// A set whose best-effort record has an AIFSN was filled; an AIFSN of 0 would
// let the station transmit ahead of the access point's SIFS-spaced replies.
bool filled(const WMM_PARAM_BLOCK& set) { return (set.ac[aciBe].aciAifsn & aifsnMask) != 0; }

DevTxqParams paramsOf(const WMM_AC_RECORD& record, uint32_t txopUs)
{
    return {
        .aifs = static_cast<uint32_t>(record.aciAifsn & aifsnMask),
        .cwMinExp = static_cast<uint32_t>(record.ecw & ecwMask),
        .cwMaxExp = static_cast<uint32_t>(record.ecw >> ecwMaxShift),
        .burstTime = txopUs,
    };
}

uint32_t recordTxop(const WMM_AC_RECORD& record) { return record.txop * txopUnitUs; }

// The TXOP of the best-effort queue when the station does not take it from the
// BSS: the configured burst, when the feature mask allows it outside the
// extended-range mode.
uint32_t burstTxop(const TxqEdcaFacts& f, uint32_t unitUs)
{
    return f.fenixBurst && !f.qz ? f.burstTime * unitUs : 0;
}

// Without the device's 1,024 us unit: the BSS's TXOP for a QoS station (or one not
// yet up), else the configured burst.
uint32_t dataTxop(const TxqEdcaFacts& f, const WMM_AC_RECORD& be)
{
    return !f.ownNode || f.ownQos ? recordTxop(be) : burstTxop(f, txopUnitUs);
}

int program(WLAN_DEV_INFO& adapter, const TxqEdcaEntry& entry, int32_t& number)
{
    number = devHwqNumber(adapter.glue, entry.type, entry.subtype);
    if (number < 0)
        return -1;
    devTxqParamsSet(adapter.glue, static_cast<uint32_t>(number), entry.params);
    return 0;
}

bool managesQueues(const BSS_CONTEXT& bss)
{
    return bss.txQueues.qosMode == txqQosNone || bss.txQueues.qosMode == txqQosWmm;
}

} // namespace

TxqEdcaPlan txqEdcaPlan(const TxqEdcaFacts& f)
{
    TxqEdcaPlan plan{};
    const auto add = [&](uint32_t type, uint32_t sub, const DevTxqParams& params) {
        plan.entries[plan.count++] = {.type = type, .subtype = sub, .params = params};
    };
    const WMM_AC_RECORD* const bss = f.bssSet->ac;
    const WMM_AC_RECORD& be = f.beSet->ac[aciBe];

    if (!f.wmm) {
        add(txqHwTypeData, 0, paramsOf(be, f.fenixBurst ? recordTxop(be) : 0));
    } else {
        const uint32_t beTxop = f.txopIn1024us ? (f.ownNode ? burstTxop(f, burstUnitLargeUs) : recordTxop(be))
                                               : dataTxop(f, be);
        add(txqHwTypeData, subtype(AccessCategory::Bk), paramsOf(bss[aciBk], recordTxop(bss[aciBk])));
        add(txqHwTypeData, subtype(AccessCategory::Be), paramsOf(be, beTxop));
        // Video takes no TXOP, whatever the BSS advertises for it.
        add(txqHwTypeData, subtype(AccessCategory::Vi), paramsOf(bss[aciVi], 0));
        add(txqHwTypeData, subtype(AccessCategory::Vo), paramsOf(bss[aciVo], recordTxop(bss[aciVo])));
    }
    add(txqHwTypeBeacon, 0, paramsOf(bss[aciBe], 0));
    return plan;
}

TxqEdcaEntry txqDataPlan(const TxqEdcaFacts& f)
{
    const WMM_AC_RECORD& be = f.beSet->ac[aciBe];
    return {
        .type = txqHwTypeData,
        .subtype = f.wmm ? subtype(AccessCategory::Be) : 0,
        .params = paramsOf(be, dataTxop(f, be)),
    };
}

TxqEdcaFacts txqEdcaFacts(WLAN_DEV_INFO& adapter, const BSS_CONTEXT& bss)
{
    const WLAN_CONFIG& active = adapter.activeConfig;
    const SIB* own = adapter.pOwnSib;
    const BSSDESCR* current = wlanCurrentBss(adapter);
    // The second set stands in while the BSS is a Cisco one that marked it, and
    // while the station's own node does not use QoS.
    const bool second = (current != nullptr && current->ciscoType20 != 0) || (own != nullptr && !own->qosNode);
    // A set that nothing filled (a BSS without WMM) gives way to the coordination
    // function's defaults, and an unfilled second set to the BSS's: no queue is
    // ever programmed from an all-zero record.
    const WMM_PARAM_BLOCK* const bssSet = filled(bss.wmm) ? &bss.wmm : &dcfDefaults;
    const WMM_PARAM_BLOCK* const be = second && filled(bss.wmm2) ? &bss.wmm2 : bssSet;
    return {
        .bssSet = bssSet,
        .beSet = be,
        .wmm = active.WmmEnabled != 0,
        .fenixBurst = (active.fenix & fenixBurstBit) != 0,
        .qz = bss.tableIndex == RateTableIndex::Qz,
        .burstTime = active.burstTime,
        .ownNode = own != nullptr,
        .ownQos = own != nullptr && own->qosNode != 0,
        .txopIn1024us = adapter.glue != nullptr && devHasCapability(adapter.glue, DevCapability::TxopUnits) != 0,
    };
}

int txqParamsFromWmm(BSS_CONTEXT& bss)
{
    assertPassiveLevel(ZEL_HERE);
    WLAN_DEV_INFO& adapter = *bss.adapter;
    if (!managesQueues(bss))
        return 0;
    if (adapter.glue == nullptr)
        return -1;
    const TxqEdcaFacts facts = txqEdcaFacts(adapter, bss);
    const TxqEdcaPlan plan = txqEdcaPlan(facts);
    BSS_TX_QUEUES& q = bss.txQueues;
    int result = 0;
    // The queues' registers go to the chip together, not one queue at a time.
    const DevRegisterBatch batch{adapter.glue};
    for (uint32_t i = 0; i < plan.count; ++i) {
        const TxqEdcaEntry& entry = plan.entries[i];
        int32_t number = 0;
        if (program(adapter, entry, number) != 0) {
            result = -1;
            continue;
        }
        if (entry.type != txqHwTypeData)
            continue;
        TX_QUEUE& queue = facts.wmm ? q.ac[entry.subtype] : q.legacy;
        queue.hwQueue = static_cast<uint32_t>(number);
        // With WMM the legacy queue serves a BSS without it, at best effort.
        if (facts.wmm && entry.subtype == subtype(AccessCategory::Be))
            q.legacy.hwQueue = static_cast<uint32_t>(number);
    }
    return result;
}

int txqParamsFromWmm(WLAN_DEV_INFO& adapter)
{
    return adapter.vportBaseBss != nullptr ? txqParamsFromWmm(*adapter.vportBaseBss) : -1;
}

int txqParamsSetData(WLAN_DEV_INFO& adapter, BSS_CONTEXT& bss)
{
    assertPassiveLevel(ZEL_HERE);
    if (!managesQueues(bss))
        return 0;
    if (adapter.glue == nullptr)
        return -1;
    int32_t number = 0;
    return program(adapter, txqDataPlan(txqEdcaFacts(adapter, bss)), number);
}

} // namespace zel
