#pragma once
// The LEAP client.

namespace zel {

struct WLAN_DEV_INFO;

// Common thread: the LEAP exchange timed out.
void leapTimeout(WLAN_DEV_INFO& adapter);
// PASSIVE_LEVEL, in the station start. Computes the hashes of the stored LEAP
// password; non-zero when they cannot be had.
int leapPasswordHash(WLAN_DEV_INFO& adapter);
// Common thread. Starts the client's exchange with the access point after an association.
void leapStart(WLAN_DEV_INFO& adapter);

} // namespace zel
