#pragma once
// The logic inside the call-down wrappers, as pure functions the wrappers and the
// upcalls share. Any thread; no wait.

#include <cstdint>

namespace zel {

struct SIB;
struct ZelNode;
struct DevNodeHandle;
struct RATE_SET;
struct McsSet;
struct SibMacStats;
struct ZelModeStats;
struct HalTxQueueInfo;
struct DevTxqParams;

// The device node of a station node; none for a node without one.
ZelNode* glueDevNode(SIB* node);
// Fills the handle's legacy rates and, on an HT channel, the MCS indices set in the
// node's MCS set in increasing order, at most as many as the handle holds.
void glueNodeRatesFill(DevNodeHandle& handle, const RATE_SET& legacy, const McsSet& mcs, bool htChannel);
// The beacon signal in dBm from its average scaled by 128 and the channel's noise
// floor (used when negative, that is measured).
int32_t glueBeaconDbm(int32_t scaledRssi, int32_t noiseFloor);
// True when the new value meets the trigger or crossed it since the previous one.
bool glueRssiTriggerCrossed(int32_t trigger, int32_t previous, int32_t dbm);
// The device's protection value for the station's mode byte and protection type.
uint32_t glueTunableValue(uint8_t protectionMode, uint32_t protectionType);

// What the queue-parameter block of the best-effort queue depends on while the
// joined BSS is an HT BSS.
struct GlueTxqContext {
    bool htBestEffortQueue;  // the queue is the HT BSS's best-effort queue
    bool hasBss;
    uint8_t vendorCaps;
    uint32_t isCobble;
    uint32_t registryFenix;
    uint32_t workingFenix;
    bool infrastructure;
    uint8_t bssFlagByte;
    bool width40;
};
void glueTxqBlockBuild(const DevTxqParams& params, const GlueTxqContext& context, HalTxQueueInfo& block);
// Adds one per-mode block of the device to the node's MAC totals.
void macStatsAccumulate(SibMacStats& totals, const ZelModeStats& block);

} // namespace zel
