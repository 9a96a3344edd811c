/*
 * Builds EEPROM contents for the bench: a byte image in one of three layouts, filled with sample
 * calibration data, and separately a legacy layout assembled directly as 16-bit words. The
 * builder's constructors fill image_ through chained setters, so a caller can then overwrite
 * fields at will. The checksum is not kept in image_: image() and words() each work on a copy and
 * compute it last, over the declared length. words() also places the image behind a magic word and
 * can plant one fault. The legacy path is a free function that packs its bit fields into words and
 * likewise sums at the end.
 */
#include "sim/adapter/eeprom_builder.h"

#include <algorithm>

namespace zelsim {

namespace {

constexpr uint16_t magicSwapped = 0x5aa5;
constexpr uint16_t goodVersion = 0xe003;
// Differs from goodVersion only in its top four bits, 0xd for 0xe, so the low byte stays the same.
constexpr uint16_t badVersion = 0xd003;

uint16_t le16At(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// XOR of the little-endian words in the first `bytes` bytes. The bound i + 1 < bytes drops an odd
// last byte, so a length of 7 covers three words; 0 gives 0.
uint16_t xorWords(const std::vector<uint8_t>& b, size_t bytes)
{
    uint16_t x = 0;
    for (size_t i = 0; i + 1 < bytes; i += 2)
        x ^= le16At(b, i);
    return x;
}

// Limits the declared length to the bytes present. The length is a field that a caller can set to
// anything up to 0xffff, and without this limit the checksum would read past the image.
size_t span(uint16_t length, size_t image) { return std::min<size_t>(length, image); }

} // namespace

// The image starts zeroed, so a field not set here reads as 0. No checksum is stored, since later
// setter calls would make it stale.
EepromBuilder::EepromBuilder() : image_(eeprom1::imageBytes, 0)
{
    using namespace eeprom1;
    length(static_cast<uint16_t>(imageBytes));
    version(goodVersion);
    u8(opFlags, 0x02);                   // 2.4 GHz
    le16(regDomain1, 0x0010);
    le16(regDomain2, 0x0000);
    macAddress({0x00, 0x03, 0x7f, 0x4a, 0x5b, 0x6c});
    u8(rxMask, 1);
    u8(txMask, 1);
    le16(capabilities, 0x0000);
    const std::string name = "ZELBENCH0001";
    bytes(customer, std::vector<uint8_t>(name.begin(), name.end()));
    le32(antennaChain0, 0x00000110);
    le32(antennaCommon, 0x00000220);
    u8(antennaGain, 0);
    u8(pdGainMask, 0x6);                 // gains 2 and 1
    u8(gainOverlap, 5);
    u8(ht40Increment, 2);
    // Spur slots lie four bytes apart; only the first two bytes of each are written and the rest
    // stay zero.
    for (size_t i = 0; i < 5; ++i)
        le16(spurs + 4 * i, 0x8000);
    bytes(pierBins, {112, 137, 172});    // 2412, 2437, 2472 MHz
    for (size_t p = 0; p < 3; ++p) {
        const size_t at = pierData + pierRecord * p;
        // Power intercepts of two gains, then their detector readings.
        bytes(at, {20, 30, 40, 50, 60, 40, 50, 60, 70, 80});
        // Shifts the readings by 4 per pier so that the piers can be told apart: the second starts
        // at 14 and reads 14, 44, 74, 104, 134 for the first gain and 14, 39, 64, 89, 114 for the
        // second.
        const auto base = static_cast<uint8_t>(10 + 4 * p);
        bytes(at + 10, {base, static_cast<uint8_t>(base + 30), static_cast<uint8_t>(base + 60),
                        static_cast<uint8_t>(base + 90), static_cast<uint8_t>(base + 120), base,
                        static_cast<uint8_t>(base + 25), static_cast<uint8_t>(base + 50),
                        static_cast<uint8_t>(base + 75), static_cast<uint8_t>(base + 100)});
    }
    for (size_t r = 0; r < 3; ++r) {
        // Channel bins count MHz from 2300, as in pierBins: 112 is 2412 MHz.
        const uint8_t bin = r == 0 ? 112 : (r == 1 ? 137 : 172);
        bytes(targetCck + 5 * r, {bin, 36, 36, 34, 32});
        bytes(targetOfdm + 5 * r, {bin, 34, 32, 30, 28});
        bytes(targetHt20 + 9 * r, {bin, 32, 32, 30, 30, 28, 26, 24, 22});
        bytes(targetHt40 + 9 * r, {bin, 30, 30, 28, 28, 26, 24, 22, 20});
    }
    // CTL 0x11: CCK of domain 0x10; 0x12: OFDM.
    bytes(ctlIndex, {0x11, 0x12});
    // Each edge is a bin and its limit byte, four edges to a list; here 0xff fills the bin of the
    // unused fourth edge. The second CTL's list follows 8 bytes on.
    bytes(ctlEdges, {112, 0x60, 137, 0x5e, 172, 0x58, 0xff, 0});
    bytes(ctlEdges + 8, {112, 0x5c, 137, 0x5a, 172, 0x54, 0xff, 0});
}

// The default image is built first. The two other layouts then replace it whole, while any other
// value of `layout` keeps it.
EepromBuilder::EepromBuilder(EepromLayout layout) : EepromBuilder()
{
    if (layout == EepromLayout::TwoChain)
        twoChain();
    else if (layout == EepromLayout::DualBand)
        dualBand();
}

namespace {

// The header every layout shares, on a fresh image of `bytes` bytes.
void header(EepromBuilder& b, uint16_t version, uint8_t opFlags, uint8_t chains, size_t customer)
{
    using namespace eeprom1;
    // The version, address and chain masks go through eeprom1 offsets for both layouts; the
    // customer text's place differs, so the caller passes it.
    b.version(version);
    b.u8(opFlags, opFlags);
    b.le16(regDomain1, 0x0010);
    b.macAddress({0x00, 0x03, 0x7f, 0x4a, 0x5b, 0x6c});
    b.u8(rxMask, chains);
    b.u8(txMask, chains);
    const std::string name = "ZELBENCH0002";
    b.bytes(customer, std::vector<uint8_t>(name.begin(), name.end()));
}

// One byte of bin followed by the powers, so four powers make a 5-byte record and eight a 9-byte
// one. These sizes must match the strides of the tables the records are written to.
std::vector<uint8_t> targetRecord(uint8_t bin, const std::vector<uint8_t>& powers)
{
    std::vector<uint8_t> r(1 + powers.size());
    r[0] = bin;
    std::copy(powers.begin(), powers.end(), r.begin() + 1);
    return r;
}

} // namespace

void EepromBuilder::twoChain()
{
    using namespace eeprom2;
    imageWord_ = imageWord;
    imageWords_ = imageWords;
    // assign drops every byte of the default image. It has to come before the setters, which write
    // into the new image and are bounds-checked against its size.
    image_.assign(2 * imageWords, 0);
    length(static_cast<uint16_t>(image_.size()));
    header(*this, 0xe003, 0x02, 0x3, customer);
    // Negative values are stored in two's complement: -5 becomes 0xfb.
    u8(powerTableOffset, static_cast<uint8_t>(-5));
    le32(antennaChain0, 0x00000110);
    le32(antennaChain1, 0x00000120);
    le32(antennaCommon, 0x00012220);
    u8(antennaGain, 2);
    u8(antennaGain + 1, 4);
    u8(param1, static_cast<uint8_t>(-3));
    u8(pdGainMask, 0x6);                 // gains 2 and 1
    u8(gainOverlap, 5);
    u8(ht40Increment, 2);
    bytes(analogFields, {1, 2, 3, 4, 5, 6});
    for (size_t i = 0; i < 5; ++i)
        le16(spurs + 4 * i, 0x8000);
    bytes(pierBins, {112, 137, 172});    // 2412, 2437, 2472 MHz
    for (size_t c = 0; c < 2; ++c)
        for (size_t k = 0; k < 3; ++k) {
            // Power intercepts of four gains, then their detector readings; open-loop
            // boards read only the first intercept.
            const size_t at = pierData + 120 * c + 40 * k;
            // Makes each chain and pier distinct, with a further 10 on the last pier: chain 1,
            // pier 2 gives 20 + 4 + 1 + 10 = 35. The highest point, low + 32, is then 67 and fits
            // a byte.
            const auto low = static_cast<uint8_t>(20 + 2 * k + c + 10 * (k == 2));
            const auto vpd = static_cast<uint8_t>(10 + 4 * k);
            // A pier takes 40 bytes: 20 of intercepts (four gains of five points), then 20 of
            // readings. Three piers make the chain stride of 120.
            for (size_t g = 0; g < 4; ++g) {
                bytes(at + 5 * g, {low, static_cast<uint8_t>(low + 8), static_cast<uint8_t>(low + 16),
                                   static_cast<uint8_t>(low + 24), static_cast<uint8_t>(low + 32)});
                bytes(at + 20 + 5 * g, {vpd, static_cast<uint8_t>(vpd + 30), static_cast<uint8_t>(vpd + 60),
                                        static_cast<uint8_t>(vpd + 90), static_cast<uint8_t>(vpd + 120)});
            }
        }
    for (size_t r = 0; r < 3; ++r) {
        const uint8_t bin = r == 0 ? 112 : (r == 1 ? 137 : 172);
        bytes(targetCck + 5 * r, targetRecord(bin, {36, 36, 34, 32}));
        bytes(targetOfdm + 5 * r, targetRecord(bin, {34, 32, 30, 28}));
        bytes(targetHt20 + 9 * r, targetRecord(bin, {32, 32, 30, 30, 28, 26, 24, 22}));
        bytes(targetHt40 + 9 * r, targetRecord(bin, {30, 30, 28, 28, 26, 24, 22, 20}));
    }
    // CTL 0x11: CCK of domain 0x10; 0x12: OFDM. One list per chain count.
    bytes(ctlIndex, {0x11, 0x12});
    // Lists are grouped by CTL, then by chain count: 0x11 has those at 0 and 8, 0x12 those at 16
    // and 24. In each pair only the limit of the first edge differs, 0x60 against 0x5a for 0x11.
    bytes(ctlEdges, {112, 0x60, 137, 0x5e, 172, 0x58, 0xff, 0});
    bytes(ctlEdges + 8, {112, 0x5a, 137, 0x5e, 172, 0x58, 0xff, 0});
    bytes(ctlEdges + 16, {112, 0x5c, 137, 0x5a, 172, 0x54, 0xff, 0});
    bytes(ctlEdges + 24, {112, 0x56, 137, 0x5a, 172, 0x54, 0xff, 0});
}

void EepromBuilder::dualBand()
{
    using namespace eeprom0;
    imageWord_ = imageWord;
    imageWords_ = imageWords;
    // Replaces the default image, as in twoChain(), so it must precede the setters.
    image_.assign(2 * imageWords, 0);
    length(static_cast<uint16_t>(image_.size()));
    header(*this, 0xe016, 0x03, 0x7, customer);
    u8(41, static_cast<uint8_t>(-5));
    // Both bands' blocks have the same inner offsets and nearly the same values; `band` is added
    // to the antenna words and one byte so that a mix-up of the two blocks shows.
    for (const size_t m : {modal5, modal2}) {
        const uint8_t band = m == modal5 ? 0 : 1;
        for (size_t c = 0; c < 3; ++c)
            le32(m + 4 * c, 0x00000110 + 0x10 * static_cast<uint32_t>(c) + band);
        le32(m + 12, 0x00032220 + band);
        bytes(m + 16, {2, 6, 4});        // antenna gains
        bytes(m + 20, {30, 31, 32});     // attenuation per chain
        u8(m + 35, static_cast<uint8_t>(0x40 + band));
        u8(m + 38, 0x6);                 // gains 2 and 1
        u8(m + 46, 5);
        u8(m + 47, 3);
        u8(m + 48, 4);
        u8(m + modalBiasLevel, 2);
        u8(m + 50, 3);                   // power decrease for two chains
        u8(m + 51, 5);                   // and three
        u8(m + 54, 2);
        for (size_t i = 0; i < 5; ++i)
            le16(m + 84 + 4 * i, 0x8000);
    }
    // These bins count 5 MHz steps from 4800: 100 is 5300 MHz and 180 is 5700. The unused piers
    // hold 0xff.
    bytes(pierBins5, {100, 120, 140, 160, 180, 0xff, 0xff, 0xff});   // 5300-5700 MHz
    bytes(pierBins2, {112, 137, 172, 0xff});
    // Writes one 40-byte pier. The intercepts of the two unused gains, bytes 10-19, and their
    // readings, bytes 30-39, stay zero.
    auto pier = [&](size_t at, size_t k) {
        // Power intercepts of four gains (two in use), then their detector readings.
        bytes(at, {20, 30, 40, 50, 60, 40, 50, 60, 70, 80});
        const auto base = static_cast<uint8_t>(10 + 4 * k);
        std::vector<uint8_t> vpd;
        // Two gains of five readings each, rising by 30 and then by 25. Pier 0 gives 10, 40, 70,
        // 100, 130, then 10, 35, 60, 85, 110.
        for (const uint8_t step : {30, 25})
            for (uint8_t i = 0; i < 5; ++i)
                vpd.push_back(static_cast<uint8_t>(base + step * i));
        bytes(at + 20, vpd);
    };
    // The chain strides leave room for every pier slot, used or not: 8 x 40 = 320 bytes at 5 GHz
    // and 4 x 40 = 160 at 2.4 GHz.
    for (size_t c = 0; c < 3; ++c) {
        for (size_t k = 0; k < 5; ++k)
            pier(pierData5 + 320 * c + 40 * k, k);
        for (size_t k = 0; k < 3; ++k)
            pier(pierData2 + 160 * c + 40 * k, k);
    }
    for (size_t r = 0; r < 8; ++r) {
        // Records 5 to 7 get the bin 0xff but still carry powers, so a reader has to go by the bin
        // to see that they are unused.
        const uint8_t bin = r < 5 ? static_cast<uint8_t>(100 + 20 * r) : 0xff;
        bytes(targetOfdm5 + 5 * r, targetRecord(bin, {30, 28, 26, 24}));
        bytes(targetHt20_5 + 9 * r, targetRecord(bin, {28, 28, 26, 26, 24, 22, 20, 18}));
        bytes(targetHt40_5 + 9 * r, targetRecord(bin, {26, 26, 24, 24, 22, 20, 18, 16}));
    }
    for (size_t r = 0; r < 3; ++r) {
        const uint8_t bin = r == 0 ? 112 : (r == 1 ? 137 : 172);
        bytes(targetCck + 5 * r, targetRecord(bin, {36, 36, 34, 32}));
    }
    for (size_t r = 0; r < 4; ++r) {
        const uint8_t bin = r == 0 ? 112 : (r == 1 ? 137 : (r == 2 ? 172 : 0xff));
        bytes(targetOfdm2 + 5 * r, targetRecord(bin, {34, 32, 30, 28}));
        bytes(targetHt20_2 + 9 * r, targetRecord(bin, {32, 32, 30, 30, 28, 26, 24, 22}));
        bytes(targetHt40_2 + 9 * r, targetRecord(bin, {30, 30, 28, 28, 26, 24, 22, 20}));
    }
    // CTL 0x10: 11A of domain 0x10; 0x11: CCK; 0x12: OFDM. Lists for 1, 2 and 3 chains.
    bytes(ctlIndex, {0x10, 0x11, 0x12});
    const std::vector<uint8_t> a = {100, 0x54, 140, 0x50, 180, 0x4c, 0xff, 0};
    const std::vector<uint8_t> cck = {112, 0x60, 137, 0x5e, 172, 0x58, 0xff, 0};
    const std::vector<uint8_t> ofdm = {112, 0x5c, 137, 0x5a, 172, 0x54, 0xff, 0};
    // A list has room for eight edges, 16 bytes, and three lists make the 48 bytes of one CTL. The
    // four edges written leave the second half zero, and all three chain counts get equal limits.
    for (size_t chains = 0; chains < 3; ++chains) {
        bytes(ctlEdges + 16 * chains, a);
        bytes(ctlEdges + 48 + 16 * chains, cck);
        bytes(ctlEdges + 96 + 16 * chains, ofdm);
    }
}

// Every setter ends here, so at() bounds all of them: an offset past the current layout's image
// throws std::out_of_range. Wider setters write byte by byte, so those bytes before the failing
// one remain written.
EepromBuilder& EepromBuilder::u8(size_t offset, uint8_t value)
{
    image_.at(offset) = value;
    return *this;
}

EepromBuilder& EepromBuilder::le16(size_t offset, uint16_t value)
{
    u8(offset, static_cast<uint8_t>(value));
    return u8(offset + 1, static_cast<uint8_t>(value >> 8));
}

EepromBuilder& EepromBuilder::le32(size_t offset, uint32_t value)
{
    le16(offset, static_cast<uint16_t>(value));
    return le16(offset + 2, static_cast<uint16_t>(value >> 16));
}

EepromBuilder& EepromBuilder::bytes(size_t offset, const std::vector<uint8_t>& values)
{
    for (size_t i = 0; i < values.size(); ++i)
        u8(offset + i, values[i]);
    return *this;
}

// Stored in transmission order, the first octet at the lowest offset.
EepromBuilder& EepromBuilder::macAddress(const std::array<uint8_t, 6>& address)
{
    for (size_t i = 0; i < address.size(); ++i)
        u8(eeprom1::mac + i, address[i]);
    return *this;
}

EepromBuilder& EepromBuilder::version(uint16_t v) { return le16(eeprom1::version, v); }
EepromBuilder& EepromBuilder::bands(uint8_t bands) { return u8(eeprom1::opFlags, bands); }
EepromBuilder& EepromBuilder::length(uint16_t bytes) { return le16(eeprom1::length, bytes); }

// Leaves image_ untouched, so setters can go on after a call and the next call sums afresh.
std::vector<uint8_t> EepromBuilder::image() const
{
    std::vector<uint8_t> b = image_;
    // The checksum field must be zero while summing. Storing the complement then makes the XOR of
    // all covered words 0xffff: if the rest gives 0x1234, 0xedcb is stored.
    b[eeprom1::checksum] = b[eeprom1::checksum + 1] = 0;
    const auto sum = static_cast<uint16_t>(~xorWords(b, span(le16At(b, eeprom1::length), b.size())));
    b[eeprom1::checksum] = static_cast<uint8_t>(sum);
    b[eeprom1::checksum + 1] = static_cast<uint8_t>(sum >> 8);
    return b;
}

// Lays the image out as the words of the device. Faults in the contents are planted before the
// checksum is computed, so it still matches and the reader meets only the intended fault.
std::vector<uint16_t> EepromBuilder::words(EepromFault fault) const
{
    using namespace eeprom1;
    std::vector<uint8_t> b = image_;
    if (fault == EepromFault::BadVersion)
        b[eeprom1::version] = static_cast<uint8_t>(badVersion), b[eeprom1::version + 1] = static_cast<uint8_t>(badVersion >> 8);
    if (fault == EepromFault::ZeroMac || fault == EepromFault::OnesMac)
        std::fill(b.begin() + mac, b.begin() + mac + 6, fault == EepromFault::ZeroMac ? 0x00 : 0xff);
    b[checksum] = b[checksum + 1] = 0;

    // Words that neither the magic nor the image covers read as 0xffff.
    std::vector<uint16_t> out(imageWord_ + imageWords_, 0xffff);
    out[0] = fault == EepromFault::BadMagic ? 0x1234 : magic;

    if (fault == EepromFault::ByteSwapped) {
        // Written by a tool of the other byte order: its multi-byte fields are stored
        // big-endian, and so is each 16-bit word.
        for (const size_t at : words16)
            std::swap(b[at], b[at + 1]);
        for (const size_t at : words32)
            std::reverse(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + 4));
        // The length field is already big-endian at this point, so it is read high byte first.
        const size_t bytes = span(static_cast<uint16_t>(b[eeprom1::length] << 8 | b[eeprom1::length + 1]), b.size());
        // Summing after the field swaps is enough: swapping the bytes of every word merely swaps
        // the bytes of their XOR, so the checksum holds in either byte order.
        const auto sum = static_cast<uint16_t>(~xorWords(b, bytes));
        b[checksum] = static_cast<uint8_t>(sum);
        b[checksum + 1] = static_cast<uint8_t>(sum >> 8);
        out[0] = magicSwapped;
        // Packs each pair high byte first. A swapped 16-bit field thus regains its word value,
        // while two neighbouring byte fields change places: bytes 0x02, 0x01 give 0x0201 here and
        // 0x0102 in the normal path.
        for (uint32_t i = 0; i < imageWords_; ++i)
            out[imageWord_ + i] = static_cast<uint16_t>(b[2 * i] << 8 | b[2 * i + 1]);
        return out;
    }

    auto sum = static_cast<uint16_t>(~xorWords(b, span(le16At(b, eeprom1::length), b.size())));
    // One flipped bit is enough for the XOR over the image to miss 0xffff.
    if (fault == EepromFault::BadChecksum)
        sum ^= 0x0100;
    b[checksum] = static_cast<uint8_t>(sum);
    b[checksum + 1] = static_cast<uint8_t>(sum >> 8);
    for (uint32_t i = 0; i < imageWords_; ++i)
        out[imageWord_ + i] = le16At(b, 2 * i);
    return out;
}

namespace {

// A field of a power-detector curve: `width` bits from bit `shift` of word
// `word`, running on into the next word.
struct CurveField {
    uint8_t word;
    uint8_t shift;
    uint8_t width;
};

// Joins two words so that a field may cross their boundary: {2, 15, 7} puts its lowest bit in bit
// 15 of word 2 and the other six in bits 0-5 of word 3. Neighbouring bits are kept and value bits
// beyond the width dropped. The following word is always read and written back, so it must exist
// even when the field does not reach it.
void putField(std::vector<uint16_t>& w, size_t at, CurveField f, uint32_t value)
{
    const uint32_t mask = (1u << f.width) - 1;
    uint32_t pair = uint32_t{w[at + f.word]} | uint32_t{w[at + f.word + 1]} << 16;
    pair = (pair & ~(mask << f.shift)) | (value & mask) << f.shift;
    w[at + f.word] = static_cast<uint16_t>(pair);
    w[at + f.word + 1] = static_cast<uint16_t>(pair >> 16);
}

// One channel's curves of two gains, six words: the higher gain first with four
// points, then the lower with five. A point is a power (the first in 1 dB
// steps, the others as 0.5 dB rises) and a detector reading (a start and rises).
void putCurves(std::vector<uint16_t>& w, size_t at)
{
    using F = CurveField;
    // The fields are packed without gaps. Each table alternates power and reading, which gain()
    // relies on with indices 2 * point and 2 * point + 1.
    constexpr F high[8] = {{0, 0, 5}, {0, 5, 7}, {0, 12, 4}, {1, 0, 6}, {1, 6, 4}, {1, 10, 6}, {2, 0, 4}, {2, 4, 6}};
    constexpr F low[8] = {{2, 10, 5}, {2, 15, 7}, {3, 6, 4}, {3, 10, 6}, {4, 0, 4}, {4, 4, 6}, {4, 10, 4}, {4, 14, 6}};
    constexpr F lowLast[2] = {{5, 4, 4}, {5, 8, 6}};
    constexpr uint32_t powerRise = 6;   // 3 dB a point
    constexpr uint32_t readingRise = 30;
    const auto gain = [&](const F (&f)[8], uint32_t firstPower, uint32_t firstReading) {
        putField(w, at, f[0], firstPower);
        putField(w, at, f[1], firstReading);
        for (unsigned point = 1; point <= 3; ++point) {
            putField(w, at, f[2 * point], powerRise);
            putField(w, at, f[2 * point + 1], readingRise);
        }
    };
    // Gives powers of 15, 18, 21 and 24 dB with readings 10, 40, 70 and 100.
    gain(high, 15, 10);
    gain(low, 5, 10);
    // The lower gain's fifth point, outside gain()'s shared four: 5 + 4 x 3 = 17 dB, reading 130.
    putField(w, at, lowLast[0], powerRise);
    putField(w, at, lowLast[1], readingRise);
}

// A target power record: the channel's bin, then the powers of 6-24, 36, 48 and
// 54 Mbit/s in 0.5 dB.
void putTarget(std::vector<uint16_t>& w, size_t at, uint16_t bin)
{
    constexpr uint16_t p24 = 30, p36 = 32, p48 = 34, p54 = 36;
    // The 36 Mbit/s power straddles the words: its top two bits end the first and its low four
    // begin the second. Bin 112 gives 0x707a and 0x08a4.
    w[at] = static_cast<uint16_t>(bin << 8 | p24 << 2 | p36 >> 4);
    w[at + 1] = static_cast<uint16_t>((p36 & 0xf) << 12 | p48 << 6 | p54);
}

void putCalibration(std::vector<uint16_t>& w)
{
    using namespace eepromLegacy;
    constexpr uint16_t gainMask = 0x3;           // gains 0 and 1
    constexpr uint16_t bins[2] = {112, 184};     // 2412 and 2484 MHz, from 2300
    constexpr unsigned curveWords = 6;
    w[wordCalPlace] = static_cast<uint16_t>(layoutCurves << 14);
    w[wordTargetsAt] = targets;
    // The place of the curves is held from bit 4 up, so the word offset is shifted.
    w[wordCurvesAt] = static_cast<uint16_t>(curves << 4);
    for (const uint16_t section : {wordSection11b, wordSection11g})
        w[section + sectionGainWord] = static_cast<uint16_t>(gainMask << 1);
    for (unsigned i = 0; i < 10; ++i)
        w[wordSpurs + i] = spurNone;
    // 11b's curves, then 11g's: two words of channel bins, then each channel's.
    size_t at = curves;
    // Each mode takes 2 + 2 x 6 = 14 words, so 11g's begin 14 words after 11b's. The second bin
    // word stays zero, as two channels fit in the first.
    for (unsigned mode = 0; mode < 2; ++mode) {
        w[at] = static_cast<uint16_t>(bins[1] << 8 | bins[0]);
        at += 2;
        for (unsigned channel = 0; channel < 2; ++channel, at += curveWords)
            putCurves(w, at);
    }
    // Two records of two words fill a table, so the second table starts right after the first.
    for (const size_t table : {size_t{targets} + 16, size_t{targets} + 20})
        for (unsigned i = 0; i < 2; ++i)
            putTarget(w, table + 2 * i, bins[i]);
}

} // namespace

std::vector<uint16_t> legacyEepromWords(const LegacyEeprom& board)
{
    using namespace eepromLegacy;
    std::vector<uint16_t> w(wordImage + imageWords, 0);
    // The address is stored backwards by words, each high byte first: 00:03:7f:4a:5b:6c becomes
    // 0x5b6c, 0x7f4a, 0x0003 from wordMac up.
    for (unsigned i = 0; i < 3; ++i)
        w[wordMac + 2 - i] = static_cast<uint16_t>(board.mac[2 * i] << 8 | board.mac[2 * i + 1]);
    for (unsigned i = 0; i < 6; ++i) {
        // Text shorter than 12 characters is padded with zeros; anything beyond 12 is ignored.
        const auto at = [&](size_t k) { return k < board.customer.size() ? static_cast<uint8_t>(board.customer[k]) : 0; };
        w[wordCustomer + i] = static_cast<uint16_t>(at(2 * i) | at(2 * i + 1) << 8);
    }
    w[wordRegDomain] = board.regDomain;
    w[wordVersion] = board.version;
    w[wordCaps] = board.caps;
    w[wordSizeLow] = board.sizeLow;
    w[wordSizeHigh] = board.sizeHigh;
    if (board.calibrated)
        putCalibration(w);
    // Has to follow every write to the summed words, calibration included. The sum and checksum
    // XOR to 0xffff, or to 0xfffe with badChecksum, which flips bit 0.
    uint16_t sum = 0;
    for (unsigned i = wordImage; i < wordChecksum; ++i)
        sum ^= w[i];
    w[wordChecksum] = static_cast<uint16_t>(sum ^ 0xffff ^ (board.badChecksum ? 1 : 0));
    return w;
}

} // namespace zelsim
