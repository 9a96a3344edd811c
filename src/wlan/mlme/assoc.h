#pragma once
// Association and reassociation: the station's requests, and its answers as the
// access point of a BSS it started. Common thread; no lock.

#include <cstdint>

#include "base/status.h"

namespace zel {

struct WLAN_DEV_INFO;
struct BSS_CONTEXT;
struct SIB;

// Connection services' entries: an (Re)Association Request to the peer and the
// MLME timer for `timeoutMs`. The capability area is not read. Done,
// BadArgument, WrongState or TransmitRefused.
Status wlanAssocRequestStart(WLAN_DEV_INFO& adapter, const uint8_t* peer, uint32_t timeoutMs,
                             const void* capabilityArea, uint16_t listenInterval);
Status wlanReassocRequestStart(WLAN_DEV_INFO& adapter, const uint8_t* peer, uint32_t timeoutMs,
                               const void* capabilityArea, uint16_t listenInterval);
// Report an outcome to connection services: Done on success, Refused after a
// failure, NoNode when the node of the current BSS is missing.
Status wlanAssocConfirm(WLAN_DEV_INFO& adapter, uint16_t status, uint8_t timedOut);
Status wlanReassocConfirm(WLAN_DEV_INFO& adapter, uint16_t status, uint8_t timedOut);

// The dispatcher's handlers.
Status wlanRecvAssocResponse(WLAN_DEV_INFO& adapter, const uint8_t* frame, uint16_t length, uint8_t reassociation);
Status wlanRecvAssocRequest(WLAN_DEV_INFO& adapter, BSS_CONTEXT* bss, const uint8_t* frame, uint16_t length,
                            uint8_t reassociation);

// As the access point of a started BSS: an association ID with bits 14 and 15
// set, or 0 when none is left. wlanAidFree (mlme.h) gives one back.
uint32_t wlanAidAlloc(WLAN_DEV_INFO& adapter, BSS_CONTEXT* bss);

// Clears what the node negotiated at its association.
void wlanNodeAssocClear(SIB& node);

} // namespace zel
