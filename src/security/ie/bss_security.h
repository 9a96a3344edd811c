#pragma once
// Whether the security a BSS offers fits the configured WPA and WPA2 settings.
// Any thread; reads the active configuration without a lock.

namespace zel {

struct WLAN_DEV_INFO;
struct BSSDESCR;

bool bssSecurityMatch(const WLAN_DEV_INFO& adapter, const BSSDESCR& bss);

} // namespace zel
