#pragma once
// Deauthentication and disassociation, sent and received. Common thread; no lock.

#include <cstdint>

#include "base/status.h"

namespace zel {

struct WLAN_DEV_INFO;
struct BSS_CONTEXT;

// A Disassociation to the peer, sent only with the send flag; Done, NoNode (no
// frame to send and no node) or TransmitRefused.
Status wlanSendDisassoc(WLAN_DEV_INFO& adapter, BSS_CONTEXT* bss, const uint8_t* peer, uint16_t reason,
                        uint8_t sendFlag);

// The dispatcher's handlers: Done or WrongState.
Status wlanRecvDeauth(WLAN_DEV_INFO& adapter, BSS_CONTEXT* bss, const uint8_t* frame, uint16_t length);
Status wlanRecvDisassoc(WLAN_DEV_INFO& adapter, BSS_CONTEXT* bss, const uint8_t* frame, uint16_t length);

// The receive path, for a frame that needs an association from a sender that
// has none: a Deauthentication with reason 7, unless the sender is the Qz
// partner of the joined BSS.
void wlanClass3Check(WLAN_DEV_INFO& adapter, BSS_CONTEXT* bss, const uint8_t* sender);
// Reports that the peer's association ended, to connection services.
void wlanDisassocIndicate(WLAN_DEV_INFO& adapter, const uint8_t* peer, uint16_t reason);

} // namespace zel
