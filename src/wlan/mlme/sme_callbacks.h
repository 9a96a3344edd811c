#pragma once
// The SME callbacks: how the MLME reports the result of every exchange to
// connection services. The station registers one table at start; the adapter
// keeps a private copy and the MLME calls through it. Any slot may be empty, and
// an empty slot is skipped. Common thread.

#include <cstdint>
#include <type_traits>

#include "base/status.h"

namespace zel {

struct WLAN_DEV_INFO;
struct SCAN_LIST;

struct STA_SME_CALLBACKS {
    uint32_t version;  // 0 or 1
    void (*authConfirm)(WLAN_DEV_INFO&, const uint8_t* peer, uint16_t algorithm, uint16_t status, uint8_t timedOut);
    void (*authIndication)(WLAN_DEV_INFO&, const uint8_t* peer, uint16_t algorithm);
    void (*deauthConfirm)(WLAN_DEV_INFO&, const uint8_t* peer, uint16_t reason);
    void (*deauthIndication)(WLAN_DEV_INFO&, const uint8_t* peer, uint16_t reason);
    void (*assocConfirm)(WLAN_DEV_INFO&, uint16_t status, uint8_t timedOut);
    void (*assocIndication)(WLAN_DEV_INFO&, const uint8_t* peer);
    void (*reassocConfirm)(WLAN_DEV_INFO&, uint16_t status, uint8_t timedOut);
    void (*reassocIndication)(WLAN_DEV_INFO&, const uint8_t* peer);
    void (*disassocConfirm)(WLAN_DEV_INFO&, const uint8_t* peer, uint16_t reason);
    void (*disassocIndication)(WLAN_DEV_INFO&, const uint8_t* peer, uint16_t reason);
    void (*powerMgtConfirm)(WLAN_DEV_INFO&, int status, uint32_t value);
    void (*scanConfirm)(WLAN_DEV_INFO&, SCAN_LIST* list, uint32_t status, uint32_t aborted, uint32_t merged);
    void (*joinConfirm)(WLAN_DEV_INFO&, uint32_t status);
    void (*startConfirm)(WLAN_DEV_INFO&, uint32_t status);
    void (*leaveConfirm)(WLAN_DEV_INFO&);
    void (*beaconRssi)(WLAN_DEV_INFO&, uint8_t rssi);
};

// Calls one slot of the adapter's copy; nothing without a copy or for an empty
// slot: wlanSmeCall(adapter, &STA_SME_CALLBACKS::joinConfirm, status).
template <typename... Args>
void wlanSmeCall(WLAN_DEV_INFO& adapter, void (*STA_SME_CALLBACKS::*slot)(WLAN_DEV_INFO&, Args...),
                 std::type_identity_t<Args>... args);

// Copies the table into the adapter and marks the base BSS context as having
// callbacks. Status::BadArgument for no table or a version other than 0 or 1 (the adapter
// keeps what it had), Status::NoMemoryForCopy when the copy cannot be allocated.
Status wlanSmeCallbacksRegister(WLAN_DEV_INFO& adapter, const STA_SME_CALLBACKS* table);
// Registers the station's own table with that version.
Status wlanSmeCallbacksInit(WLAN_DEV_INFO& adapter, uint16_t version);
// Frees the copy and clears the base BSS context's mark; nothing without a copy.
void wlanSmeCallbacksFree(WLAN_DEV_INFO& adapter);

// Any thread. The adapter's copy, or none.
const STA_SME_CALLBACKS* wlanSmeCallbacks(const WLAN_DEV_INFO& adapter);

template <typename... Args>
void wlanSmeCall(WLAN_DEV_INFO& adapter, void (*STA_SME_CALLBACKS::*slot)(WLAN_DEV_INFO&, Args...),
                 std::type_identity_t<Args>... args)
{
    const STA_SME_CALLBACKS* table = wlanSmeCallbacks(adapter);
    if (table && table->*slot)
        (table->*slot)(adapter, args...);
}

} // namespace zel
