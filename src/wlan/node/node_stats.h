#pragma once
// The statistics block of a node: 264 counters of 32 bits that the device's
// statistics operations fill and the OIDs read by index. A 64-bit counter takes two
// consecutive words, low word first.
//
// No lock: filled and read on the common thread.

#include <cstddef>
#include <cstdint>

namespace zel {

inline constexpr size_t nodeStatsWords = 264;
inline constexpr size_t retryHistogramLength = 16;

// Word indices of the counters with a standard meaning.
namespace stat {
inline constexpr size_t rxFrames = 0;           // 64 bits
inline constexpr size_t rxGroup1 = 4;           // 64 bits
inline constexpr size_t rxGroup2 = 6;           // 64 bits
inline constexpr size_t rxFragments = 12;       // 64 bits
inline constexpr size_t rxErrors = 22;
inline constexpr size_t rxFcsErrors = 25;
inline constexpr size_t rxDuplicates = 30;      // 64 bits
inline constexpr size_t rxDecryptErrors = 34;   // 64 bits
inline constexpr size_t rxDecryptErrors2 = 50;  // 64 bits
inline constexpr size_t rxMicFailures = 52;     // 64 bits
inline constexpr size_t rxReplays = 57;
inline constexpr size_t txFrames = 66;          // 64 bits
inline constexpr size_t txUnicast = 68;         // 64 bits
inline constexpr size_t txGroup1 = 70;          // 64 bits
inline constexpr size_t txGroup2 = 74;          // 64 bits
inline constexpr size_t txErrors = 76;          // 64 bits
inline constexpr size_t txBytes = 78;           // 64 bits
inline constexpr size_t txFailed = 85;
inline constexpr size_t txRetryFailed = 86;     // failed after every retry
inline constexpr size_t ackFailed = 91;
inline constexpr size_t rtsSuccess = 92;        // 64 bits
inline constexpr size_t rtsFailed = 94;
inline constexpr size_t txRetries = 102;        // 64 bits
inline constexpr size_t txFragments = 104;      // 64 bits
inline constexpr size_t retryHistA = 106;       // 16 words: sent after n retries
inline constexpr size_t retryHistB = 122;       // 16 words, second series
inline constexpr size_t txFailRun = 140;        // consecutive transmit failures
inline constexpr size_t beaconRssiAvg = 146;    // scaled by 128
inline constexpr size_t wakeUpOk = 262;
inline constexpr size_t wakeUpError = 263;
} // namespace stat

struct NODE_STATS {
    uint32_t words[nodeStatsWords];

    uint32_t word(size_t index) const { return index < nodeStatsWords ? words[index] : 0; }
    uint64_t counter64(size_t low) const { return (uint64_t{word(low + 1)} << 32) | word(low); }
};
static_assert(sizeof(NODE_STATS) == nodeStatsWords * sizeof(uint32_t));

// A signal value scaled by 128 as a whole number, rounded half away from zero.
constexpr int32_t signalFromScaled(int32_t scaled)
{
    constexpr int32_t scale = 128;
    if (scaled % scale >= scale / 2)
        scaled += scale - 1;
    return scaled / scale;
}

} // namespace zel
