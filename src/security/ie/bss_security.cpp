// The security a BSS offers, and a peer's association request, against what the
// configuration enables.

#include "security/ie/bss_security.h"

#include <algorithm>
#include <cstring>

#include "base/byte_reader.h"
#include "base/dot11.h"
#include "base/rules.h"
#include "ndis/adapter.h"
#include "security/ie/security_ie.h"
#include "wlan/elements/info_element.h"
#include "wlan/keys/key_table.h"
#include "wlan/node/sib.h"
#include "wlan/scan/bss_descr.h"

namespace zel {
namespace {

constexpr uint8_t rsnPreauthBit = 0x01;
constexpr uint8_t groupTypeMax = 6;

void recordElement(uint8_t (&area)[sibSecurityIeArea], const uint8_t* element)
{
    std::memset(area, 0, sizeof area);
    const auto bytes = elementSpan(element);
    std::memcpy(area, bytes.data(), std::min<size_t>(bytes.size(), sizeof area));
}

} // namespace

bool bssSecurityMatch(const WLAN_DEV_INFO& adapter, const BSSDESCR& bss)
{
    const WLAN_CONFIG& config = adapter.activeConfig;
    if (rsnIeUsable(bss.rsn))
        return true;
    const bool wpa = wpaIeUsable(bss.wpa);
    // The SSID list element of the BSS names a further SSID it serves.
    const bool additionalSsid = bss.ssidListByte != 0;
    if (!config.wpaEnabled && !config.wpa2Enabled)
        return true;
    if (config.wpaEnabled && !config.wpa2Enabled)
        return wpa || additionalSsid;
    if (!config.wpaEnabled)
        return additionalSsid;
    return wpa || additionalSsid;
}

bool rsnPreauthCapable(const BSSDESCR& bss)
{
    if (bss.rsn[0] != rsnElementId || bss.rsn[1] < rsnMinLength)
        return false;
    ByteReader body{std::span<const uint8_t>{&bss.rsn[2], std::min<size_t>(bss.rsn[1], sizeof bss.rsn - 2)}};
    const uint16_t version = body.le16();
    body.skip(3);
    const uint8_t groupType = body.u8();
    const uint16_t pairwise = body.le16();
    if (!body.ok() || version != securityElementVersion || groupType < 1 || groupType > groupTypeMax ||
        pairwise < 1 || pairwise > rsnSuiteListLimit)
        return false;
    body.skip(size_t{pairwise} * sizeof(Suite));
    const uint16_t akm = body.le16();
    if (!body.ok() || akm > rsnSuiteListLimit)
        return false;
    body.skip(size_t{akm} * sizeof(Suite));
    const uint8_t capabilities = body.u8();
    return body.ok() && (capabilities & rsnPreauthBit) != 0;
}

uint16_t assocReqSecurityCheck(WLAN_DEV_INFO& adapter, const INFO_ELEMENT_SET& request, SIB& peer)
{
    assertPassiveLevel(ZEL_HERE);
    const WLAN_CONFIG& config = adapter.activeConfig;
    const uint8_t* const wpa = request[IeSlot::Wpa];
    const uint8_t* const rsn = request[IeSlot::Rsn];
    const uint16_t refused = dot11::value(dot11::StatusCode::Refused);

    if (!config.wpaEnabled && !config.wpa2Enabled)
        return wpa || rsn ? refused : dot11::value(dot11::StatusCode::Success);
    if (!wpa && !rsn)
        return refused;
    if (peer.keys.key)
        keyEntryClear(*peer.keys.key);
    if (wpa && (!config.wpaEnabled || rsn))
        return refused;

    const BSSDESCR* own = wlanCurrentBss(adapter);
    PeerSecurity accepted{};
    const uint16_t status = bssSecurityIeParse(wpa, rsn, own ? own->wpa : nullptr, own ? own->rsn : nullptr,
                                               config.wpaEnabled, config.wpa2Enabled, accepted);
    if (status != dot11::value(dot11::StatusCode::Success))
        return status;

    SIB_SECURITY& security = peer.security;
    if (accepted.path == PeerSecurityPath::Wpa) {
        security.flags.set(NodeSecurity::Wpa);
        security.flags.clear(NodeSecurity::Rsn);
        security.wpaPairwise = accepted.pairwise;
        security.wpaGroup = accepted.group;
        security.wpaAkm = accepted.akm;
        recordElement(security.peerWpaIe, wpa);
    } else if (accepted.path == PeerSecurityPath::Rsn) {
        security.flags.set(NodeSecurity::Rsn);
        security.flags.clear(NodeSecurity::Wpa);
        security.rsnPairwise = accepted.pairwise;
        security.rsnPairwiseCount = 1;
        security.rsnGroup = accepted.group;
        security.rsnAkm = accepted.akm;
        security.rsnAkmCount = 1;
        recordElement(security.peerRsnIe, rsn);
    }
    return dot11::value(dot11::StatusCode::Success);
}

} // namespace zel
