#pragma once
// Builds the EEPROM contents of a board: the magic word, then the image with a
// valid checksum, or on demand one with a fault. Three layouts: the single-band,
// single-chain one of the 0xC0 and 0x140 chips (188 words from word 64), the
// two-chain 2.4 GHz one of 0x180 (363 words from word 256) and the two-band,
// three-chain one of the older chips (1779 words from word 256). Offsets are the
// bench's own account of the layouts.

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
// Bands of the op-flags byte: the board's radios.
inline constexpr uint8_t bands5GHz = 0x01;
inline constexpr uint8_t bands2GHz = 0x02;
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

// The two-chain 2.4 GHz layout; modal fields start at 96.
namespace eeprom2 {
inline constexpr uint32_t imageWord = 256;
inline constexpr uint32_t imageWords = 363;
inline constexpr size_t openLoop = 31;
inline constexpr size_t powerTableOffset = 32;
inline constexpr size_t customer = 64;
inline constexpr size_t modal = 96;
inline constexpr size_t antennaChain0 = 96;
inline constexpr size_t antennaChain1 = 100;
inline constexpr size_t antennaCommon = 104;
inline constexpr size_t antennaGain = 108;        // two signed bytes
inline constexpr size_t param1 = 120;
inline constexpr size_t pdGainMask = 122;
inline constexpr size_t gainOverlap = 128;
inline constexpr size_t ht40Increment = 132;
inline constexpr size_t analogFields = 139;       // six
inline constexpr size_t spurs = 175;
inline constexpr size_t pierBins = 195;
inline constexpr size_t pierData = 198;           // chain c pier k: 198 + 120c + 40k
inline constexpr size_t targetCck = 438;
inline constexpr size_t targetOfdm = 453;
inline constexpr size_t targetHt20 = 468;
inline constexpr size_t targetHt40 = 495;
inline constexpr size_t ctlIndex = 522;
inline constexpr size_t ctlEdges = 534;           // 16 bytes a CTL, 8 a chain count
} // namespace eeprom2

// The two-band layout; band 0 (5 GHz) modal header at 128, band 1 (2.4 GHz) at 232.
namespace eeprom0 {
inline constexpr uint32_t imageWord = 256;
inline constexpr uint32_t imageWords = 1779;
inline constexpr size_t customer = 64;
inline constexpr size_t modal5 = 128;
inline constexpr size_t modal2 = 232;
inline constexpr size_t modalBiasLevel = 49;
inline constexpr size_t modalFlags = 70;
inline constexpr size_t pierBins5 = 336;
inline constexpr size_t pierBins2 = 344;
inline constexpr size_t pierData5 = 348;          // chain c pier k: 348 + 320c + 40k
inline constexpr size_t pierData2 = 1308;         // chain c pier k: 1308 + 160c + 40k
inline constexpr size_t targetOfdm5 = 1788;
inline constexpr size_t targetHt20_5 = 1828;
inline constexpr size_t targetHt40_5 = 1900;
inline constexpr size_t targetCck = 1972;
inline constexpr size_t targetOfdm2 = 1987;
inline constexpr size_t targetHt20_2 = 2007;
inline constexpr size_t targetHt40_2 = 2043;
inline constexpr size_t ctlIndex = 2079;
inline constexpr size_t ctlEdges = 2103;          // 48 bytes a CTL, 16 a chain count
} // namespace eeprom0

enum class EepromLayout { SingleChain, TwoChain, DualBand };

enum class EepromFault { None, BadMagic, BadChecksum, BadVersion, ZeroMac, OnesMac, ByteSwapped };

class EepromBuilder {
public:
    // A plausible board: 2.4 GHz only, one chain, three calibration piers, three
    // target power records per table and two CTLs.
    EepromBuilder();
    // A plausible board of the layout. TwoChain: closed-loop power control, three
    // piers, chains 0 and 1. DualBand: minor version 22, chains 0-2, eight 5 GHz and
    // four 2.4 GHz piers. Both with the CTLs 0x11 and 0x12 (and 0x10 on 5 GHz).
    explicit EepromBuilder(EepromLayout layout);

    EepromBuilder& u8(size_t offset, uint8_t value);
    EepromBuilder& le16(size_t offset, uint16_t value);
    EepromBuilder& le32(size_t offset, uint32_t value);
    EepromBuilder& bytes(size_t offset, const std::vector<uint8_t>& values);
    EepromBuilder& macAddress(const std::array<uint8_t, 6>& address);
    EepromBuilder& version(uint16_t version);
    // The bands the board has (eeprom1::bands2GHz, bands5GHz); the op-flags byte of
    // every layout, with the HT bits cleared (HT 20 and 40 MHz in each band).
    EepromBuilder& bands(uint8_t bands);
    // The checksummed length; the checksum covers at most the image.
    EepromBuilder& length(uint16_t bytes);

    // The image bytes in layout order, checksum in place.
    std::vector<uint8_t> image() const;
    // Every EEPROM word from 0, with the fault asked for (ByteSwapped: the
    // single-chain layout only).
    std::vector<uint16_t> words(EepromFault fault = EepromFault::None) const;

private:
    void twoChain();
    void dualBand();

    uint32_t imageWord_ = eeprom1::imageWord;
    uint32_t imageWords_ = eeprom1::imageWords;
    std::vector<uint8_t> image_;
};

// The older chips' EEPROM: words from 0, with the identity and capability words
// the attach reads and the image from word 0xc0 checksummed so that its words XOR
// to 0xffff. Word places are the bench's own account of the layout.
namespace eepromLegacy {
inline constexpr uint16_t wordMac = 2;            // three words, the last first
inline constexpr uint16_t wordCustomer = 0xb0;    // six words, low byte first
inline constexpr uint16_t wordRegDomain = 0xbf;
inline constexpr uint16_t wordImage = 0xc0;
inline constexpr uint16_t wordVersion = 0xc1;
inline constexpr uint16_t wordCaps = 0xc2;        // bit 0 11a, bit 1 11b, bit 2 11g
inline constexpr uint16_t wordCapabilities = 0xc9;
inline constexpr uint16_t wordRegulatory = 0xca;
inline constexpr uint16_t wordSizeLow = 0x1b;     // with the high word's bits 4-15, the size in words
inline constexpr uint16_t wordSizeHigh = 0x1c;    // 0: the image's default size
inline constexpr uint16_t imageWords = 0x340;
inline constexpr uint16_t wordChecksum = wordImage + imageWords - 1;   // a spare word that balances the XOR
inline constexpr uint16_t caps11b = 0x2;
inline constexpr uint16_t caps11g = 0x4;

// The calibration of a 2.4 GHz board of version 5.0 and later: the header words
// that place it, the 11b and 11g mode sections with their power-detector gain
// mask, the power-detector curves of layout 2 (two channels, two gains), the
// target powers and the spur list.
inline constexpr uint16_t wordCalPlace = 0xc4;    // bits 14-15 the layout
inline constexpr uint16_t wordTargetsAt = 0xc5;   // bits 0-11
inline constexpr uint16_t wordCurvesAt = 0xc8;    // bits 4-15
inline constexpr uint16_t wordSection11b = 0xf2;
inline constexpr uint16_t wordSection11g = 0x10d;
inline constexpr uint16_t sectionGainWord = 9;    // bits 1-4 the gain mask
inline constexpr uint16_t wordSpurs = 0x138;      // five a band, 5 GHz first
inline constexpr uint16_t curves = 0x180;
inline constexpr uint16_t targets = 0x200;        // 11a's; 11b's 16 words on, 11g's 20
inline constexpr uint16_t layoutCurves = 2;
inline constexpr uint16_t spurNone = 0x8000;
} // namespace eepromLegacy

struct LegacyEeprom {
    uint16_t version = 0x5003;
    uint16_t caps = eepromLegacy::caps11b | eepromLegacy::caps11g;
    std::array<uint8_t, 6> mac{0x00, 0x03, 0x7f, 0x22, 0x00, 0x13};
    uint16_t regDomain = 0x10;
    std::string customer = "BENCH-OLDER";
    bool badChecksum = false;
    // The size words; left 0 the attach checksums the default image.
    uint16_t sizeLow = 0;
    uint16_t sizeHigh = 0;
    // With the calibration a reset needs to set the transmit power.
    bool calibrated = false;
};
std::vector<uint16_t> legacyEepromWords(const LegacyEeprom& board);

} // namespace zelsim
