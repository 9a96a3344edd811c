#pragma once
// The transmit control record: what the glue tells the device about one frame
// (or one fragment) it hands down. Internal; its layout is the compiler's.

#include <cstdint>

namespace zel {

struct ZelNode;
struct ZelDevice;

// Frame flags of zel_tx_control::frameFlags.
namespace txflag {
inline constexpr uint32_t Group = 1u << 0;         // group-addressed
inline constexpr uint32_t Fragment = 1u << 1;      // More Fragments or a non-zero fragment number
inline constexpr uint32_t Management = 1u << 2;
inline constexpr uint32_t Data = 1u << 3;          // rate control applies
inline constexpr uint32_t Qos = 1u << 4;           // a QoS data frame (its header is 2 bytes longer)
inline constexpr uint32_t McastQueue = 1u << 5;
inline constexpr uint32_t ShortPreamble = 1u << 6;
inline constexpr uint32_t AmpduAllowed = 1u << 7;
inline constexpr uint32_t NoRateControl = 1u << 8;  // the fixed rate applies
inline constexpr uint32_t BlockAckReq = 1u << 9;
inline constexpr uint32_t PsPoll = 1u << 10;
inline constexpr uint32_t ReadAirtime = 1u << 11;
} // namespace txflag

// Descriptor flags of zel_tx_control::descFlags.
namespace txdesc {
inline constexpr uint32_t ClearDestMask = 1u << 0;
inline constexpr uint32_t NoAck = 1u << 1;
inline constexpr uint32_t Rts = 1u << 2;
inline constexpr uint32_t CtsToSelf = 1u << 3;
inline constexpr uint32_t CompletionInterrupt = 1u << 4;
} // namespace txdesc

// Packet types of zel_tx_control::packetType.
enum class TxPacketType : uint32_t { Normal = 0, Atim = 1, PsPoll = 2, Beacon = 3, ProbeResponse = 4 };

// Key types of zel_tx_control::keyType, as the target's transmit header carries them.
enum class TxKeyType : uint32_t { None = 0, Wep = 1, AesCcm = 2, Tkip = 3 };

inline constexpr uint32_t txNoKeyIndex = 0xFFFFFFFF;
inline constexpr uint16_t txMaxPower = 63;

struct zel_rate_series_entry {
    uint8_t rateIndex;  // 0xFF none
    uint8_t tries;
    uint8_t flags;
    uint8_t spare;
    uint32_t maxAggrLength;
};

struct zel_tx_control {
    ZelNode* node;
    uint32_t vapIndex;
    uint32_t queue;
    uint32_t frameFlags;  // txflag
    uint32_t packetType;  // TxPacketType
    uint32_t descFlags;   // txdesc
    uint32_t keyIndex;
    uint32_t keyType;     // TxKeyType
    uint16_t txPower;     // half dB
    uint16_t sequence;
    uint16_t tid;
    uint16_t frameLength;
    uint8_t fixedRate;    // 500 kb/s units; 0 the management rate
    uint32_t multicastRate;  // kb/s
    uint16_t nextFragmentLength;
    ZelDevice* device;
    zel_rate_series_entry series[4];
};

} // namespace zel
