#pragma once
// The receive-chain (spatial-multiplexing) power save. Its state lives in the
// power block (RxChainPowerSave); the tracking flags are set by the connect
// confirm and by a change of the power source.

#include <cstdint>

namespace zel {

struct WLAN_DEV_INFO;

// Common thread; each resets the chip, so no lock may be held. The state moves
// only when the reset ran; otherwise the chain settings in force before are
// restored and the next tick tries again.
// Remembers the chain settings and drops the receiver to one chain.
void smpsEnter(WLAN_DEV_INFO& adapter);
// Gives the receiver back the remembered chains and tells an HT access point.
void smpsLeave(WLAN_DEV_INFO& adapter);
// Every tick of the connection poll: carries out a requested change and, while
// tracking an association, weighs the traffic of each period of `smpsTicks`.
void smpsPoll(WLAN_DEV_INFO& adapter);
// Common thread, from the link-down: the remembered chains come back without a
// reset; the next reset or join applies them.
void smpsLinkDown(WLAN_DEV_INFO& adapter);

// Any thread: frames received or sent while traffic is tracked.
void smpsFramesSeen(WLAN_DEV_INFO& adapter, uint32_t frames);

} // namespace zel
