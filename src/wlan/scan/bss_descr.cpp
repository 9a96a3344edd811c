// What the rest of the station reads of a BSS descriptor.

#include "wlan/scan/bss_descr.h"

#include <cstring>

#include "base/byte_reader.h"
#include "base/rules.h"
#include "ndis/os/os_memory.h"
#include "wlan/elements/info_element.h"

namespace zel {
namespace {

constexpr size_t elementHeader = 2;
constexpr uint8_t makerCapsType = 1;
constexpr uint16_t makerCapsVersion = 1;
constexpr uint8_t makerCapsMinLength = 6;
constexpr uint8_t capsCapable = 0x01;
constexpr uint8_t capsKelvo = 0x80;

bool ouiIs(ByteReader& r, const uint8_t (&oui)[3])
{
    const auto b = r.bytes(3);
    return r.ok() && b[0] == oui[0] && b[1] == oui[1] && b[2] == oui[2];
}

} // namespace

BssDescrPtr::~BssDescrPtr() { reset(); }

void BssDescrPtr::reset()
{
    if (descr_ == nullptr)
        return;
    wlanBssDescrReleaseIes(*descr_);
    osMemFree(descr_, sizeof(BSSDESCR));
    descr_ = nullptr;
}

BssDescrPtr wlanBssDescrAlloc()
{
    assertAtMostDispatchLevel(ZEL_HERE);
    auto* descr = static_cast<BSSDESCR*>(osMemAlloc(sizeof(BSSDESCR)));
    if (descr != nullptr)
        std::memset(static_cast<void*>(descr), 0, sizeof(BSSDESCR));
    return BssDescrPtr{descr};
}

void wlanBssDescrReleaseIes(BSSDESCR& descr)
{
    if (descr.savedIes != nullptr)
        osMemFree(descr.savedIes, descr.savedIesLength);
    descr.savedIes = nullptr;
    descr.savedIesLength = 0;
}

bool wlanSsidIsHidden(const SsidElement* ssid)
{
    if (ssid == nullptr || ssid->length == 0)
        return true;
    const uint8_t length = ssid->length < ssidMaxLength ? ssid->length : ssidMaxLength;
    if (length == 1 && ssid->ssid[0] == ' ')
        return true;
    for (uint8_t i = 0; i < length; ++i)
        if (ssid->ssid[i] != 0)
            return false;
    return true;
}

bool wlanIeEqual(const uint8_t* a, const uint8_t* b)
{
    if (a == nullptr || b == nullptr)
        return false;
    return std::memcmp(a, b, elementHeader + a[1]) == 0;
}

BssType wlanBssType(const BSSDESCR& bss) { return bss.type; }

const uint8_t* wlanBssId(const BSSDESCR& bss) { return bss.bssid; }

std::optional<uint16_t> wlanBssHtCapInfo(const BSSDESCR& bss)
{
    ByteReader r(bss.htCap, sizeof bss.htCap);
    r.u8();
    const uint8_t length = r.u8();
    const uint16_t info = r.le16();
    if (length < sizeof info || !r.ok())
        return std::nullopt;
    return info;
}

namespace {

// The capability byte of a descriptor's maker capability element; none without
// a valid element.
std::optional<uint8_t> makerCapsByte(const BSSDESCR& bss)
{
    ByteReader r(bss.makerCaps, sizeof bss.makerCaps);
    const uint8_t id = r.u8();
    const uint8_t length = r.u8();
    const bool oui = ouiIs(r, makerOui);
    const uint8_t type = r.u8();
    const uint16_t version = r.le16();
    const uint8_t caps = r.u8();
    if (!r.ok() || id != vendorElementId || length < makerCapsMinLength || !oui || type != makerCapsType ||
        version != makerCapsVersion)
        return std::nullopt;
    return caps;
}

} // namespace

MakerCaps wlanMakerCapsOf(const BSSDESCR* bss)
{
    const std::optional<uint8_t> caps = bss ? makerCapsByte(*bss) : std::nullopt;
    if (!caps)
        return {};
    return {(*caps & capsCapable) != 0, (*caps & capsKelvo) != 0};
}

uint8_t wlanBssVendorCaps(const BSSDESCR& bss) { return makerCapsByte(bss).value_or(0); }

AcParamForm wlanAcParamFormOf(const BSSDESCR* bss)
{
    if (!bss)
        return AcParamForm::None;
    ByteReader r(bss->acParams, sizeof bss->acParams);
    r.u8();
    if (r.u8() == 0)
        return AcParamForm::None;
    ByteReader oui = r;
    if (ouiIs(oui, ciscoOui))
        return AcParamForm::Cisco;
    return AcParamForm::Maker;
}

} // namespace zel
