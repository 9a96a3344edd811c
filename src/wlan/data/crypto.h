#pragma once
// The station's software crypto glue: when the host rather than the device
// encrypts or checks a frame, the IV and MIC of every protected frame, the replay
// check and the MIC-failure countermeasures.
//
// The transmit side runs on the send thread, the receive side on the common
// thread; neither takes the key lock. Key bytes are unmasked only into local
// copies that are wiped afterwards, so both directions may use one key at once.

#include <cstdint>

#include "wlan/keys/key_entry.h"

namespace zel {

struct WLAN_DEV_INFO;
struct NBUF_DESC;

// Flags of the MIC-failure event indicated to NDIS.
inline constexpr uint32_t micFailurePairwise = 0x06;
inline constexpr uint32_t micFailureGroup = 0x0E;

// Where a MIC failure was found.
enum class MicFailureSource : uint32_t { KeyMessage = 1, ReceivedFrame = 2 };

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

// Any thread. The IV bytes a key's frames carry behind the header: 8 for CCMP
// and TKIP, 4 for the others.
constexpr uint32_t keyIvLength(const KEY_ENTRY& key)
{
    return key.cipher == CipherId::AesCcmp || key.cipher == CipherId::Tkip || key.cipher == CipherId::TkipSoftware
               ? 8
               : 4;
}

// Any thread. True when the host, not the device, must run the key's cipher on a
// frame (with or without management-frame protection); the same rule with the
// device's MIC support for micOnly.
bool cryptoInSoftware(WLAN_DEV_INFO& adapter, const KEY_ENTRY& key, bool mgtProtection);
bool cryptoMicInSoftware(WLAN_DEV_INFO& adapter, const KEY_ENTRY& key, bool mgtProtection);

// Send thread. Writes the IV (and extended IV) of an outgoing fragment from the
// key's one transmit counter, and advances it. `header` is the padded 802.11
// header with the IV area behind it.
void txIvFill(WLAN_DEV_INFO& adapter, KEY_ENTRY& key, uint8_t* header);
// Send thread. The MIC of an outgoing MSDU before fragmentation (Michael, or
// CMIC); may replace the chain by one buffer. 0, or 2 with the chain unchanged
// when no buffer was had.
int txMicAdd(WLAN_DEV_INFO& adapter, KEY_ENTRY& key, NBUF_DESC*& frame);
// Send thread. Encrypts one fragment in software and writes its trailer behind
// the body (the caller grows the last segment by cryptoTrailerLen). 0; 2 when no
// buffer was had; -1 for a cipher or key the host cannot run.
int txEncryptFrame(WLAN_DEV_INFO& adapter, KEY_ENTRY& key, NBUF_DESC* fragment);

// Receive tasklet, before the FCS is taken off. For a protected frame with its
// key found: software decryption where the device did not decrypt, and the
// replay check of a frame the device reported an error for. 0 to go on; any
// other value drops the frame (the caller frees it).
int rxDecryptFrame(WLAN_DEV_INFO& adapter, NBUF_DESC* frame);
// Receive tasklet. Decrypts the body of a received frame (header, IV, body,
// trailer and FCS in its first segment) in software. 0 (also when there is
// nothing to decrypt), 2 no buffer, 25 failure.
int rxDecryptBody(WLAN_DEV_INFO& adapter, KEY_ENTRY& key, NBUF_DESC* frame);
// Receive tasklet. The replay check of a protected frame whose first data segment
// starts at its IV, with its TID in bits 4-7 of the class word. 0 accept, -1
// replay. A TKIP value only becomes the last verified one once its MIC passed.
int rxReplayCheck(WLAN_DEV_INFO& adapter, KEY_ENTRY* key, NBUF_DESC* frame);
// The same on a PN or TSC already read, for a counter index (TID, 0 for non-QoS).
int rxReplayCheckValue(KEY_ENTRY& key, uint32_t index, uint64_t value);

// Receive tasklet. The MIC and CMIC checks of a frame whose data starts behind the
// IV. 0 or -1 (the caller drops the frame).
int rxFrameSecurityProcess(WLAN_DEV_INFO& adapter, NBUF_DESC* frame, const uint8_t* source,
                           const uint8_t* destination, const uint8_t* qosControl);
int rxMicCheck(WLAN_DEV_INFO& adapter, NBUF_DESC* frame, const uint8_t* source, const uint8_t* destination,
               const uint8_t* qosControl);

// Common thread. Indicates a MIC failure to NDIS and runs the 60-second rule:
// 1 when this failure starts the countermeasures, else 0.
int micFailureCountermeasures(WLAN_DEV_INFO& adapter, NBUF_DESC* frame, const uint8_t* destination,
                              MicFailureSource source);

// Common thread. Software or hardware encryption and MIC for the station node,
// from the negotiated suites and what the device can do.
void cryptoSelectSoftware(WLAN_DEV_INFO& adapter);

// Any thread. True when the 8 bytes are the EAPOL LLC/SNAP header.
bool isEapolSnap(const uint8_t* bytes);

} // namespace zel

namespace zel {

// The MIC-failure countermeasures of the adapter. Up-times in ms; 0 is none.
struct MIC_COUNTERMEASURES {
    uint32_t firstFailureMs;  // the last MIC failure that did not start them
    uint32_t startMs;         // while set, and for 60 s, only EAPOL frames are sent
    uint8_t reportPending;    // the station's failure report has not been sent yet
};
inline constexpr uint32_t micCountermeasureMs = 60'000;

// Any thread. True while the countermeasures run at up-time `nowMs`; a window
// found over is closed.
inline bool micCountermeasuresActive(MIC_COUNTERMEASURES& cm, uint32_t nowMs)
{
    if (cm.startMs == 0)
        return false;
    if (nowMs - cm.startMs < micCountermeasureMs)
        return true;
    cm.startMs = 0;
    return false;
}

} // namespace zel
