// The Beacon of a BSS the station started, as the device asks for it: whether
// the double-rate mode may be offered on the channel, then the frame itself.
// The device adds the TIM and the timestamp.

#include <algorithm>
#include <cstring>

#include "base/byte_writer.h"
#include "base/dot11.h"
#include "base/rules.h"
#include "common/lmac/device/glue/channel_list.h"
#include "ndis/adapter.h"
#include "ndis/os/buffer_pool.h"
#include "ndis/os/nbuf.h"
#include "wlan/channel/channel.h"
#include "wlan/elements/info_element.h"
#include "wlan/elements/wmm_element.h"
#include "wlan/mlme/mlme.h"
#include "wlan/node/sib.h"
#include "wlan/rates/bss_context.h"
#include "wlan/rates/rate_element.h"
#include "wlan/scan/bss_descr.h"

namespace zel {
namespace {

constexpr uint32_t beaconRoom = 4095;
constexpr uint8_t broadcast[dot11::addressLength] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
constexpr uint16_t capSpectrumManagement = static_cast<uint16_t>(dot11::Capability::SpectrumManagement);
constexpr uint16_t adhocBand11g = 3;

constexpr uint32_t fenixKelvoBeacon = 0x02;
constexpr uint32_t fenixSecondKelvo = 0x80;
constexpr uint8_t makerCapKelvo = 0x01;
constexpr uint8_t makerCapSecondKelvo = 0x10;
// The capability byte of the maker capability element follows the OUI, the type
// and the 2-byte version.
constexpr size_t makerCapsByte = elementHeaderLength + vendorHeaderLength + 2;

// The channels on which the double-rate mode may run, by band.
constexpr uint16_t kelvoChannels2GHz[] = {2437, 2312, 2367, 2512, 2572};
constexpr uint16_t kelvoChannels5GHz[] = {5200, 5240, 5280, 5540, 5580, 5620, 5660, 5765, 5805};

constexpr uint8_t dsParamsId = toByte(ElementId::DsParams);
constexpr uint8_t cfParamsId = toByte(ElementId::CfParams);
constexpr size_t cfParamsLength = 6;
constexpr size_t htCapVendorLength = vendorHeaderLength + htCapBodyLength;
constexpr size_t htInfoVendorLength = vendorHeaderLength + htInfoBodyLength;

template <size_t N>
bool listed(const uint16_t (&list)[N], uint16_t frequency)
{
    return std::find(std::begin(list), std::end(list), frequency) != std::end(list);
}

bool kelvoEligible(WLAN_DEV_INFO& adapter, const WLAN_CHANNEL* home)
{
    if (home == nullptr || !(adapter.activeConfig.fenix & fenixKelvoBeacon))
        return false;
    const WlanModes modes = glueWirelessModesGet(adapter.glue);
    return (modes.any(WlanMode::KelvoG) && listed(kelvoChannels2GHz, home->frequency)) ||
           (modes.any(WlanMode::KelvoA) && listed(kelvoChannels5GHz, home->frequency));
}

// A stored element, whole, when its area holds one.
void storedElement(ByteWriter& out, const uint8_t* area, size_t areaSize)
{
    const auto element = ieStored(area, areaSize);
    if (!element.empty())
        out.bytes(element);
}

// The vendor form of a stored HT element: the OUI and type of the settings, then
// the plain element's body.
void vendorHtElement(ByteWriter& out, const WLAN_CONFIG& config, uint8_t type, const uint8_t* area, size_t areaSize,
                     size_t bodyLength)
{
    const auto element = ieStored(area, areaSize);
    if (element.size() != elementHeaderLength + bodyLength)
        return;
    out.u8(vendorElementId).u8(static_cast<uint8_t>(vendorHeaderLength + bodyLength));
    out.u8(static_cast<uint8_t>(config.htOui >> 16)).u8(static_cast<uint8_t>(config.htOui >> 8));
    out.u8(static_cast<uint8_t>(config.htOui)).u8(type);
    out.bytes(element.subspan(elementHeaderLength));
}

void independentElements(WLAN_DEV_INFO& adapter, ByteWriter& out, const BSSDESCR& bss)
{
    const WLAN_CONFIG& config = adapter.activeConfig;
    storedElement(out, bss.ibssParams, sizeof bss.ibssParams);
    ieBuildWmmInfo(adapter, out);
    if (config.AdhocBand == adhocBand11g) {
        storedElement(out, bss.erp, sizeof bss.erp);
        storedElement(out, bss.extendedRates, sizeof bss.extendedRates);
    }
    if (!bss.channel->flags.any(ChanFlag::Ht) || !bss.adhocHt)
        return;
    if (config.htAdhocPrivateIe)
        storedElement(out, bss.makerAdhocHt, sizeof bss.makerAdhocHt);
    storedElement(out, bss.htCap, sizeof bss.htCap);
    storedElement(out, bss.htInfo, sizeof bss.htInfo);
    if (config.htVendorIeEnable) {
        vendorHtElement(out, config, config.htCapId, bss.htCap, sizeof bss.htCap, htCapBodyLength);
        vendorHtElement(out, config, config.htInfoId, bss.htInfo, sizeof bss.htInfo, htInfoBodyLength);
    }
    static_assert(htCapVendorLength == 30 && htInfoVendorLength == 26);
}

} // namespace

NBUF_DESC* wlanBeaconBuild(WLAN_DEV_INFO& adapter, BSS_CONTEXT& bssContext, uint16_t beaconInterval)
{
    BSSDESCR* bss = adapter.pOwnBss;
    const SIB* own = adapter.pOwnSib;
    if (bss == nullptr || own == nullptr || bss->channel == nullptr)
        return nullptr;
    NBUF_DESC* frame = wlanMgtFrameAlloc(adapter, beaconRoom, dot11::ManagementSubtype::Beacon, broadcast, own->mac,
                                         bssContext.bssid);
    if (frame == nullptr)
        return nullptr;
    const WLAN_CONFIG& config = adapter.activeConfig;
    ByteWriter out{std::span<uint8_t>(frame->data, beaconRoom).subspan(dot11::managementHeaderLength)};

    uint16_t capability = static_cast<uint16_t>(bss->capability & ~capSpectrumManagement);
    const WLAN_CHANNEL* current = config.pCurChannel;
    if (current && chanListBandFlagGet(adapter.glue, current->flags))
        capability |= capSpectrumManagement;
    out.le64(0).le16(beaconInterval).le16(capability);

    out.u8(bss->ssid.id).u8(bss->ssid.length).bytes({bss->ssid.ssid, bss->ssid.length});
    uint8_t supported[elementHeaderLength + rateSetCapacity]{};
    out.bytes({supported, wlanSupportedRatesIeWrite(bssContext.rateSet, supported, config.gdraft5 != 0)});

    bss->dsParams[0] = dsParamsId;
    bss->dsParams[1] = 1;
    bss->dsParams[2] = static_cast<uint8_t>(wlanFreqToChan(bss->channel->frequency, bss->channel->flags));
    out.bytes(bss->dsParams);
    // CFP count, period, maximum and remaining duration.
    if (bss->cfParams[0] == cfParamsId && bss->cfParams[1] == cfParamsLength && bss->cfParams[3] != 0) {
        bss->cfParams[2] = static_cast<uint8_t>(bss->cfParams[3] - 1);
        out.bytes(bss->cfParams);
    }
    if (bss->type == BssType::Independent)
        independentElements(adapter, out, *bss);

    if (!out.ok()) {
        osNbufChainFree(adapter, frame);
        return nullptr;
    }
    const uint32_t length = static_cast<uint32_t>(dot11::managementHeaderLength + out.written());
    frame->totalLen = length;
    nbuf::setSingle(*frame, length);
    frame->bssContext = &bssContext;
    return frame;
}

NBUF_DESC* wlanBeaconSetup(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    BSSDESCR* bss = adapter.pOwnBss;
    BSS_CONTEXT* context = adapter.vportBaseBss;
    if (bss == nullptr || context == nullptr)
        return nullptr;
    const WLAN_CHANNEL* home = adapter.activeConfig.pHomeChannel;
    const bool eligible = kelvoEligible(adapter, home);
    const bool second = eligible && home && home->flags.any(ChanFlag::Band2GHz) &&
                        (adapter.activeConfig.fenix & fenixSecondKelvo);
    if (ieStored(bss->makerCaps, sizeof bss->makerCaps).size() > makerCapsByte) {
        uint8_t& caps = bss->makerCaps[makerCapsByte];
        caps = static_cast<uint8_t>(eligible ? caps | makerCapKelvo : caps & ~makerCapKelvo);
        caps = static_cast<uint8_t>(second ? caps | makerCapSecondKelvo : caps & ~makerCapSecondKelvo);
    }
    adapter.kelvoInUse = 0;
    adapter.kelvo2InUse = 0;
    adapter.kelvoActive = 0;
    return wlanBeaconBuild(adapter, *context, bss->beaconInterval);
}

} // namespace zel
