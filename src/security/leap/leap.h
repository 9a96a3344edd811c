#pragma once
// The LEAP client: the station's own EAP exchange with the access point after an
// association, and the keys the access point then sends.

#include <cstdint>

namespace zel {

struct WLAN_DEV_INFO;
struct NBUF_DESC;
struct SIB;

inline constexpr uint32_t leapHashLength = 16;
inline constexpr uint32_t leapChallengeLength = 8;
inline constexpr uint32_t leapResponseLength = 24;

// Where an exchange stands.
enum class LeapState : uint32_t {
    Idle = 0,
    IdentityRequested = 2,
    IdentitySent = 3,
    ChallengeAnswered = 4,
    ApChallenged = 5,
    Authenticated = 6,
};

// The exchange with one access point, in its node; cleared when an exchange ends.
struct LEAP_STATE {
    LeapState state;
    uint8_t sessionKey[leapHashLength];
    uint8_t stationChallenge[leapChallengeLength];
    uint8_t expectedResponse[leapResponseLength];
    uint8_t apChallenge[leapChallengeLength];
    uint8_t stationResponse[leapResponseLength];
    uint64_t replayCounter;  // highest EAPOL-Key replay counter accepted
};

// The adapter's share: the hashes of its own password, and whether an exchange is
// timed. The receive tasklet, the LEAP timer and the association callbacks all run
// on the common thread, one at a time, so neither this nor LEAP_STATE has a lock.
struct LEAP_CLIENT {
    uint8_t ntHash[leapHashLength];
    uint8_t hashHash[leapHashLength];
    uint8_t hashesValid;
    uint8_t exchangeActive;  // the LEAP timer runs for an exchange
    uint32_t refused;        // frames dropped as malformed or from another sender
};

// Common thread: the LEAP exchange timed out.
void leapTimeout(WLAN_DEV_INFO& adapter);
// PASSIVE_LEVEL, in the station start. Computes the hashes of the stored LEAP
// password; non-zero when they cannot be had.
int leapPasswordHash(WLAN_DEV_INFO& adapter);
// Common thread. Starts the client's exchange with the access point after an association.
void leapStart(WLAN_DEV_INFO& adapter);
// Common thread, the receive tasklet's hand-off. An EAPOL frame (Ethernet II) from the access point; the frame
// is always freed.
void leapRx(WLAN_DEV_INFO& adapter, NBUF_DESC* frame);
// Common thread. Ends the exchange: with a node, deauthenticates it when asked
// and clears its state; cancels the timer.
void leapReset(WLAN_DEV_INFO& adapter, SIB* node, bool deauthenticate);
// The MS-CHAP response to an 8-byte challenge under a 16-byte password hash: the
// hash padded to 21 bytes with zeros, each 7 bytes the key of one DES block.
void leapChallengeResponse(const uint8_t (&hash)[leapHashLength], const uint8_t (&challenge)[leapChallengeLength],
                           uint8_t (&response)[leapResponseLength]);
// MD4 of the password, each byte widened to a UTF-16LE character; at most 64
// bytes of it are read.
void leapNtHash(const uint8_t* password, uint32_t length, uint8_t (&hash)[leapHashLength]);
// Halt. Wipes the password hashes.
void leapHashesClear(WLAN_DEV_INFO& adapter);

} // namespace zel
