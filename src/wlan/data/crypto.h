#pragma once
// The station's software crypto glue.

#include "wlan/keys/key_entry.h"

namespace zel {

// Common thread, under the key lock. Resets the entry's cipher state by its
// cipher: the CKIP or CMIC key, the CCMP key schedule, the TKIP counters.
void keyCipherStateReset(KEY_ENTRY& key);

// Any thread. The bytes a key's cipher adds behind the body (its MIC or ICV):
// 8 for the AES ciphers, 4 for the others, 0 without a key.
constexpr uint32_t cryptoTrailerLen(const KEY_ENTRY* key)
{
    if (key == nullptr)
        return 0;
    return key->cipher == CipherId::AesOcb || key->cipher == CipherId::AesCcmp ? 8 : 4;
}

struct WLAN_DEV_INFO;
struct NBUF_DESC;

// Receive path, one frame at a time. Deciphers a frame in software where the
// device did not, and checks the replay counters of a frame the device reported in
// error; 0 to go on, anything else drops the frame.
int rxDecryptFrame(WLAN_DEV_INFO& adapter, NBUF_DESC* frame);
// Receive path. The replay check of a protected frame against its key's receive
// counters; 0 accepts, -1 refuses.
int rxReplayCheck(WLAN_DEV_INFO& adapter, KEY_ENTRY* key, NBUF_DESC* frame);
// Receive path. The MIC and CMIC checks of a deciphered frame whose 802.11 header
// and IV are already pulled; 0, or -1 to drop it.
int rxFrameSecurityProcess(WLAN_DEV_INFO& adapter, NBUF_DESC* frame, const uint8_t* source,
                           const uint8_t* destination, const uint8_t* qosControl);

// Common thread. Software or hardware encryption and MIC for the station node,
// from the negotiated suites and what the device can do.
void cryptoSelectSoftware(WLAN_DEV_INFO& adapter);

} // namespace zel

namespace zel {

struct NBUF_DESC;

// The MIC-failure countermeasures of the adapter. Up-times in ms; 0 is none.
struct MIC_COUNTERMEASURES {
    uint32_t firstFailureMs;  // the last MIC failure that did not start them
    uint32_t startMs;         // while set, and for 60 s, only EAPOL frames are sent
    uint8_t reportPending;    // the station's failure report has not been sent yet
};
inline constexpr uint32_t micCountermeasureMs = 60'000;

// Send thread. Writes the IV (and extended IV) of an outgoing fragment behind its
// padded header and advances the key's transmit counter.
void txIvFill(WLAN_DEV_INFO& adapter, KEY_ENTRY& key, uint8_t* header);
// Send thread. The CMIC or Michael MIC of an MSDU before it is fragmented; 0, or
// a status with the chain left to the caller to free. The chain may be replaced.
int txMicAdd(WLAN_DEV_INFO& adapter, KEY_ENTRY& key, NBUF_DESC*& chain);
// Send thread. Encrypts one fragment in software: 0, 2 (no buffer), -1
// (unsupported or failed).
int txEncryptFrame(WLAN_DEV_INFO& adapter, KEY_ENTRY& key, NBUF_DESC* fragment);
// Any thread. The 8 bytes are the EAPOL LLC/SNAP header AA AA 03 00 00 00 88 8E.
bool isEapolSnap(const uint8_t* bytes);

} // namespace zel
