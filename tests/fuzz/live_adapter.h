#pragma once
// A whole adapter brought up on the bench through NDIS, as a protocol sees it:
// the driver entered, the board's EEPROM in place, the firmware loaded and the
// host-target services connected. Made once per process; what a run does to it
// stays for the next run, as on a real adapter.

#include "ndis/adapter.h"
#include "sim/host/host.h"

namespace zel::fuzz {

struct LiveAdapter {
    zelsim::Host* host;
    zelsim::Host::Adapter* ndis;
    WLAN_DEV_INFO* adapter;
    OS_DEV_INFO* os;
};

// The adapter, brought up on first use; the process ends when it does not come up.
LiveAdapter& liveAdapter();

// A fresh bench and a fresh adapter in place of the live one, for a target
// whose input left the adapter where no later input could reach anything: the
// same bring-up as the first, on the same settings.
LiveAdapter& replaceLiveAdapter();

// What a target sets in the registry and on the board before its adapter comes
// up, called once by liveAdapter(); a target that defines none gets the bench's
// defaults with wake-on-wireless on.
void liveAdapterSettings();

// Runs `body` at DISPATCH_LEVEL on a fiber of its own, as a USB completion
// would, then lets every fiber that can run do so.
void onCompletionPath(const std::function<void()>& body);

} // namespace zel::fuzz
