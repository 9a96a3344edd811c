#pragma once
// `zelsim run --tap`: the bench on the wall clock between two TAP devices, so
// that Linux's own IP stacks talk through the driver and the bench's air. One
// namespace holds the protocol edge above the miniport (the station's end), the
// other takes the wired host's place behind the access point. ping and iperf3
// run between them over the driver's WPA2-CCMP link, then iperf3 again over a
// bare veth pair between the same namespaces, for the reference.

#include <cstdint>

namespace zelsim::tap {

// The exit status when the machine cannot run it (no TAP device, no right to
// make namespaces, a program missing): the reason is printed.
inline constexpr int skipped = 77;

struct TapOptions {
    uint64_t seed = 1;
    unsigned pings = 100;
    unsigned iperfSeconds = 10;
};

// 0 when both pings lost nothing and iperf3 measured both ways over both
// links; 1 otherwise; `skipped`.
int run(const TapOptions& options);

} // namespace zelsim::tap
