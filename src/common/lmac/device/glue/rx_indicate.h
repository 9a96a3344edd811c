#pragma once
// The logic of the receive, transmit-status, node-rate and PS-Poll upcalls, as pure
// functions the upcalls use. Any thread; no wait.

#include <cstdint>
#include <span>

#include "wlan/node/sib.h"

namespace zel {

struct PsPollPacing;
struct DevTxRssiStatus;

// The key-cache index a received frame carries. devRxKeyIndexFromFrame asks for the
// key id of a protected data frame's IV (0 for any other frame, or one too short to
// hold its IV). An index of the upper key-cache quarters whose slot holds no key,
// or that lies past the slots, falls back to its lower quarter.
uint32_t glueRxKeyIndex(uint32_t argument, std::span<const uint8_t> frame, uint32_t slotCount,
                        bool (*hasKey)(const void* context, uint32_t slot), const void* context);
// The result word of a transmit context from the completion flags.
uint32_t glueTxResult(uint8_t completionFlags);
// Folds one transmit status into a node's averaged acknowledgement RSSI.
void glueLinkAverage(SibLinkAverages& averages, const DevTxRssiStatus& status);
// True when this request from the device sends a PS-Poll.
bool gluePsPollStep(PsPollPacing& pacing, uint32_t value);

// Capability flags of the node-rate update.
namespace noderate {
inline constexpr uint32_t DualStream = 0x1;
inline constexpr uint32_t Width40 = 0x2;
inline constexpr uint32_t ShortGi = 0x4;
inline constexpr uint32_t Ht = 0x8;
inline constexpr unsigned RxStbcShift = 6;
inline constexpr uint32_t Stbc = 0x100;
} // namespace noderate

struct GlueNodeHt {
    bool ht;
    bool twoStreams;
    uint16_t htCap;  // HT capability information
    bool width40;    // the node uses 40 MHz
};

struct GlueNodeRateInputs {
    bool htCapable;   // the device has its HT MAC capability
    bool htChannel;   // the station's channel is an HT channel
    GlueNodeHt node;
    uint8_t txChainMask;
    bool channel40;
    bool sgi20Enabled;
    bool local40;
    bool stbcEnabled;
};
uint32_t glueNodeRateFlags(const GlueNodeRateInputs& in);

} // namespace zel
