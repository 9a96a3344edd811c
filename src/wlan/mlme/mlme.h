#pragma once
// The station's MAC management.

#include <cstdint>

namespace zel {

struct WLAN_DEV_INFO;
struct NBUF_DESC;
struct SIB;

struct BSS_CONTEXT;
// Common thread. Gives an association ID back to the BSS context's pool.
void wlanAidFree(WLAN_DEV_INFO& adapter, BSS_CONTEXT* bss, uint32_t aid);

// Common thread: the MLME timer's callback.
void wlanMlmeTimeout(WLAN_DEV_INFO& adapter);

// The transmit-completion thread, or the thread that drains a transmit queue. What
// a sent management frame finishes; the caller frees the frame.
void wlanMgtTxComplete(WLAN_DEV_INFO& adapter, NBUF_DESC* frame);

// Management and block-ack frames. Common thread. The frame routines own the frame.
int wlanRecvMgtFrame(WLAN_DEV_INFO& adapter, NBUF_DESC* frame);
// The beacon of the started BSS, or none.
NBUF_DESC* wlanBeaconSetup(WLAN_DEV_INFO& adapter);
// 0 when the frame was sent on.
int wlanSendBar(WLAN_DEV_INFO& adapter, SIB* node, uint32_t tid, uint16_t startSeq);
int wlanSendAddbaRequest(WLAN_DEV_INFO& adapter, SIB* node, uint32_t tid, uint32_t bufferSize);
int wlanSendDelba(WLAN_DEV_INFO& adapter, SIB* node, uint32_t tid, uint32_t direction, uint16_t reason);
// Common or NDIS's thread; takes no lock. Sends the peer a Deauthentication, but
// only with the send flag. 0; 3 while a join or scan runs (nothing is sent); or 7.
int wlanSendDeauth(WLAN_DEV_INFO& adapter, BSS_CONTEXT* bss, const uint8_t* peer, uint16_t reason,
                   uint8_t sendFlag);
// Common thread. The HT Notify Channel Width action frame to the destination,
// announcing the local channel width; 0 when sent.
int wlanSendNotifyChanWidth(WLAN_DEV_INFO& adapter, const uint8_t* destination);
// Non-zero when aggregation is configured and the node is an HT node.
uint32_t wlanHtAggrAllowed(WLAN_DEV_INFO& adapter, SIB* node);

// Common thread. Sets up (enable 1) or takes down (enable 0) what a peer's new
// association needs beyond its keys.
void wlanNodeNewAssoc(WLAN_DEV_INFO& adapter, SIB& node, uint32_t enable);

// Common thread. The power-save beacon timing of the BSS, from a received beacon
// or (none) from the settings alone.
void wlanBeaconPowerSync(WLAN_DEV_INFO& adapter, NBUF_DESC* frame);

} // namespace zel
