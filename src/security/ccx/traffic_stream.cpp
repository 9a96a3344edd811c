// CCX traffic streams: the voice stream (user priority 6 or 7) the station asked
// its access point to admit, the medium budget a roaming candidate must carry,
// and the WMM TSPEC element that asks for it again.

#include <cstring>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "ndis/adapter.h"
#include "security/ccx/ccx_info.h"
#include "security/ccx/ccx_station.h"
#include "wlan/elements/info_element.h"
#include "wlan/elements/wmm_element.h"
#include "wlan/scan/bss_descr.h"

namespace zel {
namespace {

constexpr uint32_t userPriorityVideo = 6;
constexpr uint32_t userPriorityVoice = 7;
// Rates below this (bit/s) name no stream worth budgeting.
constexpr uint32_t rateFloor = 1000;
// The budget's scale: admitted airtime in 1/31 units of a second.
constexpr uint32_t budgetScale = 31;
// The last byte of the metrics report names the admitted priority.
constexpr size_t reportPriorityAt = ccxTsmReportBytes - 1;

// QBSS Load (8.4.2.30): station count, channel utilisation, available admission
// capacity.
constexpr uint8_t qbssLoadBodyLength = 5;
constexpr size_t qbssCapacityAt = elementHeaderLength + 3;

uint32_t le32At(const uint8_t* p)
{
    ByteReader r{p, sizeof(uint32_t)};
    return r.le32();
}

bool streamAdmitted(const CCX_INFO& ccx) { return ccx.up6Admitted || ccx.up7Admitted; }

} // namespace

int ccxTspecRecord(WLAN_DEV_INFO& adapter, uint32_t userPriority, const uint8_t* element, uint32_t kind)
{
    CCX_INFO* ccx = adapter.pCcxInfo;
    if (ccx == nullptr || element == nullptr || element[1] < wmmTspecElementLength - elementHeaderLength)
        return -1;
    const uint8_t* body = element + wmmTspecBodyOffset;
    const uint32_t minDataRate = le32At(body + tspec::MinDataRate);
    const uint32_t minPhyRate = le32At(body + tspec::MinPhyRate);
    if (minDataRate < rateFloor || minPhyRate < rateFloor ||
        (userPriority != userPriorityVideo && userPriority != userPriorityVoice))
        return -1;
    const bool video = userPriority == userPriorityVideo;
    std::memcpy(video ? ccx->up6Tspec : ccx->up7Tspec, body, wmmTspecBodyLength);
    if (kind == ccxTspecRequested) {
        (video ? ccx->up6Requested : ccx->up7Requested) = 1;
    } else if (kind == ccxTspecAdmitted) {
        (video ? ccx->up6Admitted : ccx->up7Admitted) = 1;
        ccx->tsmReport[reportPriorityAt] = static_cast<uint8_t>(userPriority);
    }
    ccx->admittedBudget = minDataRate / (minPhyRate / rateFloor) * budgetScale;
    if (streamAdmitted(*ccx))
        adapter.tsStreamAdmitted = 1;
    return 0;
}

uint32_t ccxTsPriorityGet(const WLAN_DEV_INFO& adapter)
{
    const CCX_INFO* ccx = adapter.pCcxInfo;
    if (ccx == nullptr)
        return 0;
    if (ccx->up7Admitted || ccx->up7Requested)
        return userPriorityVoice;
    if (ccx->up6Admitted || ccx->up6Requested)
        return userPriorityVideo;
    return 0;
}

uint8_t* wmmTspecIeBuild(WLAN_DEV_INFO& adapter, uint8_t* out, uint32_t, uint32_t fromUp6)
{
    const CCX_INFO* ccx = adapter.pCcxInfo;
    if (ccx == nullptr || out == nullptr)
        return out;
    const uint8_t* record = fromUp6 ? ccx->up6Tspec : ccx->up7Tspec;
    ByteWriter w{out, wmmTspecElementLength};
    w.u8(vendorElementId).u8(wmmTspecElementLength - elementHeaderLength).bytes(wifiOui);
    w.u8(static_cast<uint8_t>(WifiType::Wmm)).u8(static_cast<uint8_t>(WmmSubtype::Tspec)).u8(1);
    // The stream's user priority doubles as its TSID.
    constexpr uint8_t keptBits = 0x01 | 0xE0;
    const uint8_t priority = record[tspec::TsInfo1] >> tspec::PriorityShift & tspec::PriorityMask;
    w.u8(static_cast<uint8_t>((record[tspec::TsInfo0] & keptBits) | priority << tspec::TsidShift));
    w.u8(record[tspec::TsInfo1]).u8(0);
    w.bytes({record + tspec::NominalMsduSize, tspec::MediumTime - tspec::NominalMsduSize});
    w.le16(0);
    return out + w.written();
}

void ccxTspecFlagsClear(WLAN_DEV_INFO& adapter)
{
    if (CCX_INFO* ccx = adapter.pCcxInfo) {
        ccx->up6Admitted = 0;
        ccx->up7Admitted = 0;
        ccx->up6Requested = 0;
        ccx->up7Requested = 0;
    }
}

bool ccxBssAdmitCheck(WLAN_DEV_INFO& adapter, const BSSDESCR& entry)
{
    const CCX_INFO* ccx = adapter.pCcxInfo;
    if (ccx == nullptr || !streamAdmitted(*ccx))
        return true;
    const auto load = ieStored(entry.qbssLoad, sizeof entry.qbssLoad);
    if (load.size() < elementHeaderLength + qbssLoadBodyLength || load[0] != toByte(ElementId::QbssLoad))
        return true;
    const uint16_t capacity = static_cast<uint16_t>(load[qbssCapacityAt] | load[qbssCapacityAt + 1] << 8);
    return capacity >= ccx->admittedBudget;
}

} // namespace zel
