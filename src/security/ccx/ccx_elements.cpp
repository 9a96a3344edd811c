// The Cisco elements: what the station keeps of an access point's Aironet and
// vendor elements, the elements it answers with in its requests, and the
// management-frame protection element that protected frames carry.

#include <algorithm>
#include <cstring>
#include <span>

#include "base/byte_writer.h"
#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "security/ccx/ccx.h"
#include "security/ccx/ccx_info.h"
#include "security/ccx/ccx_station.h"
#include "security/ccx/client_report.h"
#include "wlan/elements/info_element.h"
#include "wlan/node/sib.h"
#include "wlan/rates/bss_context.h"
#include "wlan/scan/bss_descr.h"

namespace zel {
namespace {

// Offsets inside whole elements, from the id byte.
constexpr size_t aironetFlagsOffset = 10;
constexpr size_t aironetNameOffset = 12;
constexpr size_t aironetNameLength = 16;
constexpr uint8_t aironetMmh = 0x10;
constexpr uint8_t aironetKeyPermute = 0x08;
constexpr size_t vendorTypeOffset = 5;
constexpr size_t vendorDataOffset = 6;
constexpr size_t versionBodyMin = 5;  // OUI, type and the version byte
constexpr size_t ipv4Offset = 6;
constexpr size_t ipv4Length = 4;

// The vendor types of the Cisco OUI.
enum class CcxType : uint8_t { RadioMgmt = 1, Version = 3, AcParams = 4, Mfp = 16, Profile = 18, MfpCap = 20 };

// The type-4 element the access point sends its AC parameters in, and the WMM
// parameter form the descriptor keeps them in.
constexpr uint8_t acParamsBodyLength = 22;
constexpr size_t acParamsQosInfoOffset = 7;
constexpr size_t acParamsRecordsOffset = 8;
constexpr size_t acRecordsLength = 16;
constexpr uint8_t wmmParamForm[] = {vendorElementId, 24, 0x00, 0x40, 0x96, 2, 1, 1};

// Elements the station sends.
constexpr uint8_t aironetBodyLength = 30;
constexpr uint8_t aironetClientFlags = 0x66;
constexpr uint8_t aironetAskBoth = aironetMmh | aironetKeyPermute;
constexpr uint8_t element149BodyLength = 10;
constexpr uint8_t radioMgmtCapable = 1;
constexpr uint32_t aironetRoom = 32;
constexpr uint32_t element149Room = 12;
constexpr uint32_t radioMgmtRoom = 8;
constexpr uint32_t shortVendorRoom = 7;  // version, MFP capability and profile elements
constexpr uint8_t mfpCapVersion5Bits = 0x06;
constexpr uint8_t mfpCapOffered = 0x01;
constexpr uint8_t ccxVersionWithMfp = 5;
constexpr uint8_t featureMfp = 0x01;  // of "ccx5FeatureEnable"
constexpr uint16_t capabilityPrivacy = 0x0010;

// The management-frame protection element: vendor header, frame control, BSSID.
constexpr uint8_t mfpBodyLength = 12;
constexpr size_t mfpFrameControlOffset = 6;
constexpr size_t mfpBssidOffset = 8;
constexpr size_t mfpElementLength = mfpBssidOffset + 6;
constexpr uint32_t frameControlLength = 2;
constexpr uint8_t fc1Retry = 0x08;
constexpr uint8_t fc1PowerMgmt = 0x10;
constexpr uint8_t fc1MoreData = 0x20;
constexpr uint8_t fc1Protected = 0x40;
constexpr uint8_t fc1Cleared = fc1Retry | fc1PowerMgmt | fc1MoreData;

size_t wholeLength(const uint8_t* element) { return element[1] + elementHeaderLength; }

template <size_t N>
void keepIfFits(uint8_t (&area)[N], const uint8_t* element)
{
    if (element && wholeLength(element) <= N)
        std::memcpy(area, element, wholeLength(element));
}

void vendorHeader(ByteWriter& out, uint8_t bodyLength, CcxType type)
{
    out.u8(vendorElementId).u8(bodyLength).bytes(ciscoOui).u8(static_cast<uint8_t>(type));
}

const CCX_INFO* ccxOf(const WLAN_DEV_INFO& adapter) { return adapter.pCcxInfo; }
uint8_t versionOf(const WLAN_DEV_INFO& adapter) { return ccxOf(adapter) ? ccxOf(adapter)->version : 0; }
uint32_t profileFlagsOf(const WLAN_DEV_INFO& adapter) { return ccxOf(adapter) ? ccxOf(adapter)->profileFlags : 0; }

bool radioMgmtAnswered(const WLAN_DEV_INFO& adapter, const BSSDESCR& bss)
{
    return bss.ccxType1[1] != 0 && adapter.activeConfig.rmEnable;
}

void aironetStore(BSSDESCR& bss, const uint8_t* aironet)
{
    if (!aironet || wholeLength(aironet) < aironetNameOffset + aironetNameLength)
        return;
    bss.ccxCapable = 1;
    const uint8_t flags = aironet[aironetFlagsOffset];
    bss.ckipFlags[0] = (flags & aironetKeyPermute) ? 1 : 0;
    bss.ckipFlags[1] = (flags & aironetMmh) ? 1 : 0;
    std::memcpy(bss.ccxApName, aironet + aironetNameOffset, aironetNameLength);
    keepIfFits(bss.aironet, aironet);
}

void aironetBuild(const WLAN_DEV_INFO& adapter, const BSSDESCR& bss, ByteWriter& out)
{
    const WLAN_CONFIG& c = adapter.activeConfig;
    const bool offered = (bss.ckipFlags[0] || bss.ckipFlags[1]) && (bss.capability & capabilityPrivacy);
    uint8_t name[aironetNameLength] = {};
    std::memcpy(name, c.clientName, std::min<size_t>({sizeof name, sizeof c.clientName, c.clientNameLen}));
    out.u8(toByte(ElementId::Aironet)).u8(aironetBodyLength).le16(0).u8(aironetClientFlags);
    out.u8(static_cast<uint8_t>(c.connRefreshTime)).fill(0, 4).u8(offered ? aironetAskBoth : 0).u8(0);
    out.bytes(name).fill(0, 4);
}

void element149Build(const WLAN_DEV_INFO& adapter, ByteWriter& out)
{
    out.u8(toByte(ElementId::Cisco149)).u8(element149BodyLength).bytes(ciscoOui).u8(0);
    out.be32(adapter.ipv4Address).le16(0);
}

uint8_t mfpCapFlags(const WLAN_DEV_INFO& adapter, const BSSDESCR& bss)
{
    const WLAN_CONFIG& c = adapter.activeConfig;
    const bool featureOn = (c.ccx5FeatureEnable & featureMfp) != 0;
    bool offered = false;
    if (c.ccxMFPPolicy == 1)
        offered = featureOn;
    else if (c.ccxMFPPolicy == 0)
        offered = bss.ciscoType20 && wlanRsnElementValid(bss.rsn) && featureOn;
    return static_cast<uint8_t>(mfpCapVersion5Bits | (offered ? mfpCapOffered : 0));
}

} // namespace

void ccxBssIeStore(WLAN_DEV_INFO& adapter, BSSDESCR& bss, const INFO_ELEMENT_SET& elements)
{
    aironetStore(bss, elements[IeSlot::Aironet]);
    if (const uint8_t* version = elements[IeSlot::CiscoType3]; version && version[1] >= versionBodyMin) {
        bss.ccxVersionPresent = 1;
        bss.ccxVersion = version[vendorDataOffset];
        keepIfFits(bss.ccxVersionIe, version);
    }
    keepIfFits(bss.ccxType20Ie, elements[IeSlot::CiscoType20]);
    keepIfFits(bss.ccxType1, elements[IeSlot::CiscoType1]);
    keepIfFits(bss.ccxType5, elements[IeSlot::CiscoType5]);
    keepIfFits(bss.ccxType19Ie, elements[IeSlot::CiscoType19]);
    if (ccxApIeStore(adapter, bss, elements) == 0)
        keepIfFits(bss.ccxType4Ie, elements[IeSlot::CiscoType4]);
    devGetTsf64(adapter.glue, &bss.rxTsf);
}

int ccxApIeStore(WLAN_DEV_INFO&, BSSDESCR& bss, const INFO_ELEMENT_SET& elements)
{
    const uint8_t* ac = elements[IeSlot::CiscoType4];
    if (!ac || ac[1] != acParamsBodyLength)
        return -1;
    std::memset(bss.acParams, 0, sizeof bss.acParams);
    ByteWriter out{bss.acParams, sizeof bss.acParams};
    out.bytes(wmmParamForm).u8(ac[acParamsQosInfoOffset]).u8(0);
    out.bytes({ac + acParamsRecordsOffset, std::min<size_t>(ac[1] - vendorDataOffset, acRecordsLength)});
    return 0;
}

void ccxAssocRespIeApply(WLAN_DEV_INFO& adapter, const INFO_ELEMENT_SET& elements)
{
    const uint8_t* aironet = elements[IeSlot::Aironet];
    const uint8_t flags = aironet && wholeLength(aironet) > aironetFlagsOffset ? aironet[aironetFlagsOffset] : 0;
    if (SIB* own = adapter.pOwnSib) {
        own->ccxMmh = (flags & aironetMmh) ? 1 : 0;
        own->ccxKeyPermute = (flags & aironetKeyPermute) ? 1 : 0;
    }
    if (BSSDESCR* current = wlanCurrentBss(adapter)) {
        const uint8_t* e149 = elements[IeSlot::Cisco149];
        current->apIpv4Address = 0;
        if (e149 && wholeLength(e149) >= ipv4Offset + ipv4Length)
            std::memcpy(&current->apIpv4Address, e149 + ipv4Offset, ipv4Length);
    }
    ccxRateListsBuild(adapter);
}

uint32_t ccxIeSpaceGet(WLAN_DEV_INFO& adapter, uint32_t kind)
{
    const BSSDESCR* bss = wlanCurrentBss(adapter);
    if (!bss || !bss->ccxCapable)
        return 0;
    if (kind == ccxKindProbe)
        return adapter.ccxBusy.beaconMeas && radioMgmtAnswered(adapter, *bss) ? radioMgmtRoom : 0;
    uint32_t room = aironetRoom + element149Room;
    if (bss->ccxVersionPresent)
        room += shortVendorRoom;
    if (radioMgmtAnswered(adapter, *bss))
        room += radioMgmtRoom;
    if (versionOf(adapter) >= ccxVersionWithMfp)
        room += shortVendorRoom;
    if (profileFlagsOf(adapter) & ccxprofile::Element18)
        room += shortVendorRoom;
    return room;
}

void ccxRequestIeBuild(WLAN_DEV_INFO& adapter, ByteWriter& out, uint32_t kind)
{
    const BSSDESCR* bss = wlanCurrentBss(adapter);
    if (!bss || !bss->ccxCapable)
        return;
    const auto radioMgmt = [&] {
        vendorHeader(out, 6, CcxType::RadioMgmt);
        out.u8(radioMgmtCapable).u8(0);
    };
    if (kind == ccxKindProbe) {
        if (adapter.ccxBusy.beaconMeas && radioMgmtAnswered(adapter, *bss))
            radioMgmt();
        return;
    }
    aironetBuild(adapter, *bss, out);
    element149Build(adapter, out);
    if (radioMgmtAnswered(adapter, *bss))
        radioMgmt();
    const uint8_t version = versionOf(adapter);
    if (bss->ccxVersionPresent) {
        vendorHeader(out, 5, CcxType::Version);
        out.u8(version);
    }
    if (version >= ccxVersionWithMfp) {
        vendorHeader(out, 5, CcxType::MfpCap);
        out.u8(mfpCapFlags(adapter, *bss));
        if ((profileFlagsOf(adapter) & ccxprofile::Element18) && kind == ccxKindAssoc) {
            vendorHeader(out, 5, CcxType::Profile);
            out.u8(static_cast<uint8_t>(ccxOf(adapter)->profileValue));
        }
    }
}

void ccxMfpFeatureSync(WLAN_DEV_INFO& adapter)
{
    if (adapter.pOsDevInfo && adapter.pOsDevInfo->oidPrivacyFlag)
        adapter.activeConfig.ccx5FeatureEnable &= static_cast<uint8_t>(~featureMfp);
    else
        adapter.activeConfig.ccx5FeatureEnable = adapter.config.ccx5FeatureEnable;
}

void ccxMfpIeAdd(WLAN_DEV_INFO& adapter, uint8_t* frame, uint32_t length)
{
    const BSS_CONTEXT* bss = adapter.vportBaseBss;
    if (!frame || !bss || length < frameControlLength)
        return;
    ByteWriter out{frame + length, mfpElementLength};
    vendorHeader(out, mfpBodyLength, CcxType::Mfp);
    out.u8(frame[0]).u8(static_cast<uint8_t>((frame[1] & ~fc1Cleared) | fc1Protected)).bytes(bss->bssid);
}

int ccxMfpIeCheck(WLAN_DEV_INFO& adapter, const uint8_t* element)
{
    static constexpr uint8_t header[] = {vendorElementId, mfpBodyLength, 0x00, 0x40, 0x96,
                                         static_cast<uint8_t>(CcxType::Mfp)};
    const BSS_CONTEXT* bss = adapter.vportBaseBss;
    if (!element || !bss || std::memcmp(element, header, sizeof header) != 0)
        return -1;
    const uint8_t fc1 = element[mfpFrameControlOffset + 1];
    if ((fc1 & fc1Cleared) || !(fc1 & fc1Protected))
        return -1;
    return std::memcmp(element + mfpBssidOffset, bss->bssid, sizeof bss->bssid) == 0 ? 0 : -1;
}

} // namespace zel
