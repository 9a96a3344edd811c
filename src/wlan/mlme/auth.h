#pragma once
// Authentication: the station's requests to its access point, and its answers
// as the access point of a BSS it started. Common thread; no lock.

#include <cstdint>

#include "base/status.h"

namespace zel {

struct WLAN_DEV_INFO;
struct BSS_CONTEXT;

// Sends transaction 1 to the joined access point and arms the MLME timer for
// `timeoutMs`. Done, BadArgument, WrongState (an exchange runs) or TransmitRefused.
Status wlanSendAuthRequest(WLAN_DEV_INFO& adapter, const uint8_t* peer, uint16_t algorithm, uint32_t timeoutMs);
// Reports an authentication outcome to connection services; Done.
Status wlanAuthConfirm(WLAN_DEV_INFO& adapter, uint16_t algorithm, uint16_t status, const uint8_t* peer,
                       uint8_t timedOut);

// The dispatcher's handlers; `frame` is the whole frame, `length` its received length.
Status wlanRecvAuth1(WLAN_DEV_INFO& adapter, BSS_CONTEXT* bss, const uint8_t* frame, uint16_t length);
Status wlanRecvAuth2(WLAN_DEV_INFO& adapter, const uint8_t* frame, uint16_t length);
Status wlanRecvAuthShared3(WLAN_DEV_INFO& adapter, BSS_CONTEXT* bss, const uint8_t* frame, uint16_t length,
                           uint8_t rxError);
Status wlanRecvAuth4(WLAN_DEV_INFO& adapter, const uint8_t* frame, uint16_t length);

} // namespace zel
