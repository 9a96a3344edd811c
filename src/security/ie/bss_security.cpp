// The security a BSS offers against what the configuration enables.

#include "security/ie/bss_security.h"

#include "ndis/adapter.h"
#include "wlan/scan/bss_descr.h"

namespace zel {

bool bssSecurityMatch(const WLAN_DEV_INFO& adapter, const BSSDESCR& bss)
{
    const WLAN_CONFIG& config = adapter.activeConfig;
    if (wlanRsnElementValid(bss.rsn))
        return true;
    const bool wpa = wlanWpaElementValid(bss.wpa);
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

} // namespace zel
