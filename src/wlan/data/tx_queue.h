#pragma once
// The station's transmit queues. Common thread.

#include <cstdint>

namespace zel {

struct WLAN_DEV_INFO;
struct BSS_CONTEXT;

struct SIB;
// Frees the frames queued for the node, completing them with `status`.
void txqDrainList(BSS_CONTEXT* bss, SIB& node, uint32_t status);
// Programs the data queue from the context's best-effort record; 0 or a failure.
int txqParamsSetData(WLAN_DEV_INFO& adapter, BSS_CONTEXT& bss);
// Frees every frame of every transmit queue of the adapter, completing each with
// `status`.
void txqDrainAll(WLAN_DEV_INFO& adapter, uint32_t status);
// Sets up the context's queues for its QoS mode; 0 or a failure.
int txqInitAll(BSS_CONTEXT& bss);
// Unlinks the context's queues; their frames must have been drained.
void txqDeinitAll(BSS_CONTEXT& bss);
// Programs the device queues from the context's WMM parameters; 0 or a failure.
int txqParamsFromWmm(BSS_CONTEXT& bss);

} // namespace zel
