#pragma once
// The capability record each chip family fills at attach and the capability query
// of both families reads. Ids whose role only the query table gives are named by id.

#include <cstdint>

namespace zel {

struct HalCapabilities {
    uint32_t wordA;               // one bit per supported capability, see halCapabilityGet
    uint32_t wordB;
    uint32_t wirelessModes;       // HAL mode bits the chip supports
    uint16_t low5GHz, high5GHz;   // band edges, MHz
    uint16_t low2GHz, high2GHz;
    uint16_t regDomain;           // capability 0: the EEPROM's regulatory code
    uint16_t regDomain2;          // the second regulatory word of the EEPROM
    uint32_t value6;              // capability 6
    uint32_t txQueueLimit;        // capability 7: the transmit queues the chip offers
    uint32_t value11;             // capability 11
    uint32_t value33;             // capability 33
    uint32_t value34;             // capability 34
    uint32_t value35;             // capability 35: the highest transmit power step
    uint32_t value36;             // capability 36
    uint32_t value42;             // capability 42
    uint32_t value44;             // capability 44
    uint32_t regCapBits;          // capability 51: regulatory permissions
    uint32_t value64;             // capability 64
    uint32_t value65;             // capability 65
    uint8_t txChainMask;
    uint8_t rxChainMask;
    int16_t txPowerLimit;         // capability 15 sub-id 1
    uint32_t txPowerSubId2;       // capability 15 sub-id 2
    uint32_t txPowerScale;        // capability 15 sub-id 3, 0 to 4
    bool targetPowerOverride;     // capability 25 sub-id 1 (radio-kill switch enabled)
    uint8_t radioKillByte;        // capability 25 sub-id 2
    uint32_t value29;             // capability 29 sub-id 0 answers when non-zero
};

} // namespace zel
