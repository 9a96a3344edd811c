#pragma once
// The PHY mode the station works in with a BSS it is about to join: 11a, 11b,
// 11g, 11na or 11ng, with or without 40 MHz. Common thread; no lock.

namespace zel {

struct WLAN_DEV_INFO;
struct BSSDESCR;

// Decides from what the BSS offers, what the configuration enables, what the
// device allows on the channel and the BSS's ciphers, and writes the result into
// the flags of the descriptor's channel entry (what the radio is tuned with) and
// its rate-table index. Also sets `aggrEnable` for
// an independent BSS with HT, and `htLegacyCipherOk` for a TKIP-only BSS.
void wlanJoinChanFlags(WLAN_DEV_INFO& adapter, BSSDESCR& bss);

} // namespace zel
