#pragma once
// The station's MAC management: what every management exchange shares. The one
// MLME timer and its kinds, the own node's operation word, the management header
// and its sequence numbers, the receive dispatcher, the completion of sent
// management frames and the power-save change that shares the timer.
//
// Everything here runs on the common thread unless its declaration says
// otherwise. There is no MLME lock: only the common thread changes the operation
// word, the node flags and the MLME timer, and a transmit completion reads them
// on whatever thread the device layer reports it.

#include <cstdint>

#include "base/dot11.h"
#include "base/status.h"

namespace zel {

struct WLAN_DEV_INFO;
struct NBUF_DESC;
struct SIB;
struct BSS_CONTEXT;

// What the one MLME timer is armed for. The timer's second argument word holds
// the kind and is cleared when it fires.
enum class MlmeTimerKind : uint32_t {
    None = 0,
    Authentication = 1,
    Association = 2,
    Join = 3,
    ScanStep = 4,  // the scan's channel timer
    Idle = 5,      // nothing arms it; expires without effect
    PowerSave = 6,
    Reassociation = 7,
};
// For the bench's trace.
const char* mlmeTimerKindName(MlmeTimerKind kind);

// A power-save change that powerSet has not finished in this time is confirmed
// as timed out.
inline constexpr uint32_t mlmePowerSaveTimeoutMs = 50;

// Values of a node's operation word (SIB::operation): the exchange it awaits.
// On the own node the station is the requester; on a peer's node the station
// answered as the access point of a BSS it started.
namespace mlmeop {
inline constexpr uint32_t Idle = 0;
inline constexpr uint32_t AuthSeq2Awaited = 0x1;      // own: transaction 1 sent
inline constexpr uint32_t AuthSeq4Awaited = 0x10;     // own: transaction 3 sent
inline constexpr uint32_t AuthSeq2Sent = 0x4;         // peer: the station sent transaction 2
inline constexpr uint32_t AuthSeq4Sent = 0x40;        // peer: the station sent transaction 4
inline constexpr uint32_t AssocRequestSent = 0x100;   // own
inline constexpr uint32_t ReassocRequestSent = 0x10000;  // own
inline constexpr uint32_t AssocResponseSent = 0x400;     // peer
inline constexpr uint32_t ReassocResponseSent = 0x40000; // peer
// Own, a bit beside the others: a scan runs. The scan state machine alone sets
// and clears it; every other change of the word keeps it.
inline constexpr uint32_t Scanning = 0x1000;
inline constexpr uint32_t JoinAwaitsBeacon = 0x2000;  // own
inline constexpr uint32_t PowerChangePending = 0x100000;  // own
} // namespace mlmeop
// For the bench's trace: the exchange an operation word names ("idle", "auth-2",
// ..., "scan" for the scan bit alone).
const char* mlmeOperationName(uint32_t operation);

// Sets the own node's operation word to `operation`, keeping the scan bit.
void wlanOwnOperationSet(WLAN_DEV_INFO& adapter, uint32_t operation);
// The own node's operation word without the scan bit; 0 without an own node.
uint32_t wlanOwnOperation(const WLAN_DEV_INFO& adapter);

// Common thread. Arms the MLME timer for `periodMs` with `kind`; 0, or -1 when
// the adapter's timers may not run.
int wlanMlmeTimerArm(WLAN_DEV_INFO& adapter, MlmeTimerKind kind, uint32_t periodMs);
// Any thread up to DISPATCH_LEVEL. Cancels the MLME timer and forgets its kind.
void wlanMlmeTimerCancel(WLAN_DEV_INFO& adapter);
// Common thread: the MLME timer's callback.
void wlanMlmeTimeout(WLAN_DEV_INFO& adapter);

// Fills a 24-byte management header: the subtype, the next sequence number
// (modulo 4,096) and address 1. The caller writes addresses 2 and 3.
void wlanMgtHeaderBuild(WLAN_DEV_INFO& adapter, uint8_t* header, dot11::ManagementSubtype subtype,
                        const uint8_t* destination);
// Common thread. A management frame of `room` bytes, zeroed, its header built
// with addresses 2 and 3; none when no buffer is left.
NBUF_DESC* wlanMgtFrameAlloc(WLAN_DEV_INFO& adapter, uint32_t room, dot11::ManagementSubtype subtype,
                             const uint8_t* destination, const uint8_t* address2, const uint8_t* address3);
// Common thread. Marks a management frame of `bodyLength` body bytes for
// management-frame protection: the Protected bit, and for a peer whose key is
// TKIP the integrity element, after which the frame is 8 bytes shorter.
void wlanMgtFrameProtect(WLAN_DEV_INFO& adapter, NBUF_DESC* frame, uint16_t bodyLength);

// Common thread. The send step every MLME sender shares, on a frame whose header
// and body are built: sets the frame's destination node and BSS context, keeps
// the class word (voice from the allocation, or the sender's choice), sets `awaiting`'s operation word to `operation` (the own node's keeps its
// scan bit) and hands the frame to the power gate, which owns it from then on.
// Done, or TransmitRefused with the operation word back at 0.
Status wlanMgtFrameSend(WLAN_DEV_INFO& adapter, NBUF_DESC* frame, SIB* destination, BSS_CONTEXT* bss,
                        SIB* awaiting, uint32_t operation);

// Common thread, from the station's receive path for every management frame: the
// dispatcher. It always frees the frame.
void wlanRecvMgtFrame(WLAN_DEV_INFO& adapter, NBUF_DESC* frame);

// The transmit-completion thread, or the thread that drains a transmit queue.
// What a sent management frame finishes; the caller frees the frame.
void wlanMgtTxComplete(WLAN_DEV_INFO& adapter, NBUF_DESC* frame);

// Common thread; powerSet takes the power lock, so none may be held. Asks for a
// power-save change: mode 0 the level-1 vote (flag set: take it, clear: release
// it), mode 1 the fake sleep (flag set: enter, clear: leave). Done, Accepted
// (the power-management confirm follows within 50 ms), WrongState while an
// exchange runs, Refused.
Status wlanPowerChangeRequest(WLAN_DEV_INFO& adapter, uint16_t mode, uint8_t flag);
// The completion powerSet calls for a pending change.
void wlanPowerChangeDone(WLAN_DEV_INFO& adapter, Status status, uint32_t value);
// What the MLME timer does for a change that did not complete in time.
void wlanPowerSaveTimeout(WLAN_DEV_INFO& adapter, Status status, uint32_t value);

// Common thread. Gives an association ID back to the BSS context's pool.
void wlanAidFree(WLAN_DEV_INFO& adapter, BSS_CONTEXT* bss, uint32_t aid);

// Common thread, from the device's beacon request. The beacon of the started
// BSS, after the double-rate mode's eligibility on its channel is settled; none
// without a started BSS or a buffer.
NBUF_DESC* wlanBeaconSetup(WLAN_DEV_INFO& adapter);
// The beacon frame of the own descriptor and the BSS context, at most 4,095
// bytes; none when no buffer is left or the elements do not fit.
NBUF_DESC* wlanBeaconBuild(WLAN_DEV_INFO& adapter, BSS_CONTEXT& bss, uint16_t beaconInterval);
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
