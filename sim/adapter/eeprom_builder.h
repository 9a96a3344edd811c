#pragma once
// Builds the EEPROM contents of a single-band board (the layout of the 0xC0 and
// 0x140 chips): the magic word, then the 188-word image from word 64 with a valid
// checksum, or on demand one with a fault. Offsets are the bench's own account of
// the layout.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zelsim {

namespace eeprom1 {
inline constexpr uint32_t imageWord = 64;
inline constexpr uint32_t imageWords = 188;
inline constexpr uint32_t imageBytes = 2 * imageWords;
inline constexpr uint16_t magic = 0xa55a;
inline constexpr size_t length = 0;
inline constexpr size_t checksum = 2;
inline constexpr size_t version = 4;
inline constexpr size_t opFlags = 6;
inline constexpr size_t regDomain1 = 8;
inline constexpr size_t regDomain2 = 10;
inline constexpr size_t mac = 12;
inline constexpr size_t rxMask = 18;
inline constexpr size_t txMask = 19;
inline constexpr size_t radioKill = 20;
inline constexpr size_t capabilities = 24;
inline constexpr size_t customer = 32;
inline constexpr size_t antennaChain0 = 52;
inline constexpr size_t antennaCommon = 56;
inline constexpr size_t antennaGain = 60;
inline constexpr size_t pdGainMask = 72;
inline constexpr size_t gainOverlap = 76;
inline constexpr size_t ht40Increment = 82;
inline constexpr size_t modalVersion = 89;
inline constexpr size_t spurs = 100;
inline constexpr size_t pierBins = 120;
inline constexpr size_t pierData = 123;
inline constexpr size_t pierRecord = 20;
inline constexpr size_t targetCck = 183;
inline constexpr size_t targetOfdm = 198;
inline constexpr size_t targetHt20 = 213;
inline constexpr size_t targetHt40 = 240;
inline constexpr size_t ctlIndex = 267;
inline constexpr size_t ctlEdges = 279;
// Multi-byte fields an image of the other byte order holds reversed.
inline constexpr size_t words16[] = {0, 2, 4, 8, 10, 20, 22, 24, 100, 104, 108, 112, 116};
inline constexpr size_t words32[] = {52, 56};
} // namespace eeprom1

enum class EepromFault { None, BadMagic, BadChecksum, BadVersion, ZeroMac, OnesMac, ByteSwapped };

class EepromBuilder {
public:
    // A plausible board: 2.4 GHz only, one chain, three calibration piers, three
    // target power records per table and two CTLs.
    EepromBuilder();

    EepromBuilder& u8(size_t offset, uint8_t value);
    EepromBuilder& le16(size_t offset, uint16_t value);
    EepromBuilder& le32(size_t offset, uint32_t value);
    EepromBuilder& bytes(size_t offset, const std::vector<uint8_t>& values);
    EepromBuilder& macAddress(const std::array<uint8_t, 6>& address);
    EepromBuilder& version(uint16_t version);
    // The checksummed length; the checksum covers at most the image.
    EepromBuilder& length(uint16_t bytes);

    // The image bytes in layout order, checksum in place.
    std::vector<uint8_t> image() const;
    // Every EEPROM word from 0, with the fault asked for.
    std::vector<uint16_t> words(EepromFault fault = EepromFault::None) const;

private:
    std::vector<uint8_t> image_;
};

} // namespace zelsim
