#pragma once
// The security a BSS offers, and that of a peer asking the station to associate,
// against the configured WPA and WPA2 settings. Read the active configuration
// without a lock.

#include <cstdint>

namespace zel {

struct WLAN_DEV_INFO;
struct BSSDESCR;
struct INFO_ELEMENT_SET;
struct SIB;

// Any thread. True when the BSS may be joined under wpaEnabled and wpa2Enabled.
bool bssSecurityMatch(const WLAN_DEV_INFO& adapter, const BSSDESCR& bss);

// Any thread. True when the BSS's RSN element is well formed and asks for
// pre-authentication (bit 0 of its capabilities).
bool rsnPreauthCapable(const BSSDESCR& bss);

// assocReqSecurityCheck, declared with the element routines in security_ie.h,
// lives beside these.

} // namespace zel
