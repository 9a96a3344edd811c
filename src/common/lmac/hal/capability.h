#pragma once
// The capability record each chip family fills at attach and the capability query
// of both families reads. Ids whose role only the query table gives are named by id.

#include <cstdint>

#include "common/lmac/hal/regdomain/channel.h"

namespace zel {

// Capability ids of the query and set methods. Ids whose role only the query's
// table gives, and no caller explains, keep their number as their name.
enum class HalCap : uint32_t {
    RegDomain = 0,          // the EEPROM's regulatory code
    Cipher = 1,             // sub-id: the cipher
    CipherSetting = 2,
    SplitMic = 3,           // TKIP MIC keys in their own key-cache entry
    MibInterrupt = 4,
    Id5 = 5,
    KeyCacheSize = 6,
    TxQueueLimit = 7,       // the transmit queues the chip offers
    Id9 = 9,
    Id10 = 10,
    Id11 = 11,
    Id12 = 12,
    Id13 = 13,
    Id14 = 14,
    TxPower = 15,           // sub-ids 1 to 3: limit, the power taken, scale
    Id16 = 16,
    BssidMask = 18,
    Id19 = 19,
    Id20 = 20,
    Id21 = 21,
    Id22 = 22,
    Id23 = 23,
    Id24 = 24,
    RadioKill = 25,         // sub-id 1: the switch enabled; 2: its GPIO pin and level
    Id28 = 28,
    LinkPower = 29,         // sub-id 0: the attach state; 1: the first parameter byte
    HtAggregation = 30,
    Id31 = 31,
    Id32 = 32,
    TxChainMask = 33,
    RxChainMask = 34,
    HighestTrigLevel = 35,
    GpioCount = 36,
    Wow = 37,
    Id38 = 38,
    Rifs = 39,
    MaxAggregation = 40,
    ForcePpm = 41,
    RtsAggrLimit = 42,      // the longest aggregate that may be sent after RTS
    Id43 = 43,
    Id44 = 44,
    RadarHt40 = 45,
    Id46 = 46,
    Tim = 47,
    SleepNoRxAbort = 48,
    Id49 = 49,
    DescCrossPage = 50,
    RegCapBits = 51,        // regulatory permissions
    RifsDelay = 52,
    WowUnshiftedMask = 55,  // a wake pattern's mask bit n stands for data byte n
    AntennaConfigs2GHz = 56,
    AntennaConfigs5GHz = 57,
    Id58 = 58,
    Id59 = 59,
    BtCoex = 60,
    SmPower = 61,
    Id62 = 62,
    Id63 = 63,
    MinMpduDensity = 64,
    Id65 = 65,
    GpioInput = 66,
    AntComb = 67,
    GenTimers = 68,
    Id96 = 96,
};
inline constexpr uint32_t halCapIdMax = 96;   // ids above it are unknown

struct HalCapabilities {
    uint32_t wordA;               // one bit per supported capability, see halCapabilityGet
    uint32_t wordB;
    HalModes wirelessModes;       // the modes the chip supports
    uint16_t low5GHz, high5GHz;   // band edges, MHz
    uint16_t low2GHz, high2GHz;
    uint16_t regDomain;           // capability 0: the EEPROM's regulatory code
    uint16_t regDomain2;          // the second regulatory word of the EEPROM
    uint32_t keyCacheSize;        // capability 6: entries
    uint32_t txQueueLimit;        // capability 7: the transmit queues the chip offers
    uint32_t value11;             // capability 11
    uint32_t highestTrigLevel;    // capability 35: the highest transmit trigger level
    uint32_t gpioCount;           // capability 36: GPIO pins
    uint32_t rtsAggrLimit;        // capability 42: bytes
    uint32_t value44;             // capability 44
    uint32_t regCapBits;          // capability 51: regulatory permissions
    uint32_t minMpduDensity;      // capability 64
    uint32_t value65;             // capability 65
    uint32_t txChainMask;         // capability 33
    uint32_t rxChainMask;         // capability 34
    int16_t txPowerLimit;         // capability 15 sub-id 1
    uint32_t txPowerSubId2;       // capability 15 sub-id 2
    uint32_t txPowerScale;        // capability 15 sub-id 3, 0 to 4
    bool targetPowerOverride;     // capability 25 sub-id 1 (radio-kill switch enabled)
    uint8_t radioKillByte;        // capability 25 sub-id 2
    uint32_t value29;             // capability 29 sub-id 0 answers when non-zero
};

} // namespace zel
