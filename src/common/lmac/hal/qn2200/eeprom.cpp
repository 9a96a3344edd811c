// The older family's EEPROM: words read through the chip's EEPROM window, and the
// calibration parsed once at attach. Every word goes through the private read
// operation, so an unreadable word ends the parse.

#include "common/lmac/hal/qn2200/eeprom.h"

#include <algorithm>
#include <bit>
#include <iterator>

#include "common/lmac/hal/qn2200/gpio.h"
#include "common/lmac/hal/qn2200/state.h"
#include "common/lmac/hal/reg_access.h"

namespace zel {

namespace {

// The EEPROM window.
constexpr uint32_t EepromAddress = 0x6000;
// A read or a write needs the address in place first, since the command register starts the
// transfer for whatever address was last written.
constexpr uint32_t EepromData = 0x6004;
constexpr uint32_t EepromCommand = 0x6008;
constexpr uint32_t EepromStatus = 0x600c;
constexpr uint32_t commandRead = 1;
constexpr uint32_t commandWrite = 2;
constexpr uint32_t statusReadMask = 0x3;
constexpr uint32_t statusReadDone = 0x2;
constexpr uint32_t statusWriteError = 0x4;
constexpr uint32_t statusWriteDone = 0x8;
constexpr unsigned writePolls = 15'000;

// The write protection: a GPIO pin or the GPIO configuration register.
constexpr uint32_t GpioConfig = 0x4014;
constexpr uint32_t gpioConfigOpen = 0xffff;
constexpr uint32_t protectPinPcie = 3;
constexpr uint32_t protectPinPci = 4;

// The major version sits in the top four bits and the minor in the low ones, 0x3002 being 3.2, so
// plain integer comparison orders versions correctly.
constexpr uint16_t v32 = 0x3002;
constexpr uint16_t v33 = 0x3003;
constexpr uint16_t v34 = 0x3004;
constexpr uint16_t v40 = 0x4000;
constexpr uint16_t v41 = 0x4001;
constexpr uint16_t v42 = 0x4002;
constexpr uint16_t v43 = 0x4003;
constexpr uint16_t v46 = 0x4006;
constexpr uint16_t v50 = 0x5000;
constexpr uint16_t v53 = 0x5003;

// Header offsets by version: 3.2, then 3.3 and later.
enum HeaderIndex : unsigned { HdrCaps = 0, HdrAntenna, Hdr11a, Hdr11b, Hdr11g, HdrCtls, HdrCount };
// Row 0 serves versions up to 3.2, row 1 the later ones. The three mode entries must stay adjacent
// and in mode order, because readHeader indexes them as Hdr11a + m.
constexpr uint16_t headerOffsets[2][HdrCount] = {{0xc2, 0xc4, 0xc5, 0xd0, 0xda, 0xe4},
                                                 {0xc2, 0xc3, 0xd4, 0xf2, 0x10d, 0x128}};

constexpr uint16_t wordRegulatoryOld = 0xcf;
constexpr uint16_t wordRegulatory = 0xca;
constexpr uint16_t wordOb2GHzOld = 0xec;
constexpr uint16_t wordDb2GHzOld = 0xed;
constexpr uint16_t wordPiers32 = 0x100;
constexpr uint16_t wordPiers = 0x150;
constexpr uint16_t calBaseOld = 0x100;
constexpr uint16_t calBase33 = 0x150;
// Distance from the calibration base to the target powers. It must match the 85 that
// readTargetPowers adds, so that from version 4.0 the sum lands exactly on targetPowersStart.
constexpr uint16_t targetPowersBias = 85;

constexpr uint16_t numPcdacDefault = 11;
constexpr uint16_t channels11bDefault[qn2200Piers2GHz] = {2412, 2447, 2484};
constexpr uint16_t channels11gDefault[qn2200Piers2GHz] = {2312, 2412, 2484};
// Percent of the way from the lowest to the highest PCDAC at which each power point was taken. The
// spacing is uneven up to version 3.2 and even in steps of ten afterwards.
constexpr uint8_t intercepts32[qn2200PcdacPoints] = {0, 5, 10, 20, 30, 50, 70, 85, 90, 95, 100};
constexpr uint8_t intercepts[qn2200PcdacPoints] = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
constexpr uint16_t powerScale = 50;

// Both bounds are inclusive and the result is shifted down to bit 0: bits(0xabcd, 4, 7) gives 0xc.
constexpr uint16_t bits(uint16_t w, unsigned lo, unsigned hi)
{
    return static_cast<uint16_t>((w >> lo) & ((1u << (hi - lo + 1)) - 1));
}
// Only the low byte counts and its bit 7 is the sign, so 0xca becomes -54. For the high byte of a
// word, callers shift right by 8 first.
constexpr int8_t sbyte(uint16_t v) { return static_cast<int8_t>(v & 0xff); }

// `width` bits of a run of words read as one bit string from the top bit of the
// first word down, starting `from` bits in.
uint16_t packedBits(const uint16_t* words, unsigned from, unsigned width)
{
    uint32_t value = 0;
    // Bit 0 of the string is bit 15 of words[0]. With from = 14 and width = 7 the loop takes the
    // two lowest bits of the first word, then the five highest of the second.
    for (unsigned b = from; b < from + width; ++b)
        value = value << 1 | ((words[b / 16] >> (15 - b % 16)) & 1u);
    return static_cast<uint16_t>(value);
}

// Reads words in order from a start; the first failure sticks.
class WordCursor {
public:
    WordCursor(HalState* hal, uint32_t offset) : hal_(hal), offset_(offset) {}
    uint16_t next()
    {
        uint16_t value = 0;
        // After a failure the EEPROM is not touched again and each later word reads as 0. Callers
        // can therefore run through a whole section and test ok() once at its end, but must not
        // rely on the parsed values before that test.
        if (ok_ && !hal_->priv.eepromRead(hal_, offset_, &value)) {
            ok_ = false;
            value = 0;
        }
        // The offset moves on even after a failed read, so a position never depends on whether the
        // reads succeeded.
        ++offset_;
        return value;
    }
    // Passes over words without reading them, so a skipped word cannot make the cursor fail.
    void skip(uint32_t words) { offset_ += words; }
    uint32_t offset() const { return offset_; }
    bool ok() const { return ok_; }

private:
    HalState* hal_;
    uint32_t offset_;
    bool ok_ = true;
};

// For isolated words whose failure ends the caller at once; runs of words go through WordCursor
// instead.
bool read(HalState* hal, uint32_t offset, uint16_t& value) { return hal->priv.eepromRead(hal, offset, &value); }

// Start of the calibration area that readMap0, readTargetPowers and readCtls add fixed distances
// to. From version 4.0 the header supplies the position of the target powers and the base is
// worked back from it: a start of 0x1a5 gives 0x1a5 - 85 = 0x150, the fixed base of 3.3.
uint16_t calBase(const qn2200EepromData& ee)
{
    if (ee.version < v33)
        return calBaseOld;
    if (ee.version < v40)
        return calBase33;
    return static_cast<uint16_t>(ee.targetPowersStart - targetPowersBias);
}

// Parses one mode's header section in word order. Each c.next() must run under exactly the version
// and mode conditions that put the word there, because one read too many or too few shifts every
// field after it.
void readModeSection(WordCursor& c, qn2200EepromData& ee, unsigned m)
{
    uint16_t w = c.next();
    ee.switchSettling[m] = bits(w, 8, 14);
    ee.txRxAtten[m] = bits(w, 2, 7);
    auto& ac = ee.antennaControl;
    // This six-bit value straddles two words: its top two bits end this word and its low four open
    // the next. Parts of 2 and 9 make 2 << 4 | 9 = 41. The later pairs of = and |= in this
    // function join split fields the same way.
    ac[0][m] = static_cast<uint16_t>(bits(w, 0, 1) << 4);
    w = c.next();
    ac[0][m] |= bits(w, 12, 15);
    ac[1][m] = bits(w, 6, 11);
    ac[2][m] = bits(w, 0, 5);
    w = c.next();
    ac[3][m] = bits(w, 10, 15);
    ac[4][m] = bits(w, 4, 9);
    ac[5][m] = static_cast<uint16_t>(bits(w, 0, 3) << 2);
    w = c.next();
    ac[5][m] |= bits(w, 14, 15);
    ac[6][m] = bits(w, 8, 13);
    ac[7][m] = bits(w, 2, 7);
    ac[8][m] = static_cast<uint16_t>(bits(w, 0, 1) << 4);
    w = c.next();
    ac[8][m] |= bits(w, 12, 15);
    ac[9][m] = bits(w, 6, 11);
    ac[10][m] = bits(w, 0, 5);
    w = c.next();
    ee.adcDesiredSize[m] = sbyte(w >> 8);
    // The 5 GHz section spends one word more here than the other two, since it holds four ob/db
    // pairs and they do not fit in what is left of the current word.
    if (m == qn2200ModeA) {
        ee.ob4 = bits(w, 5, 7);
        ee.db4 = bits(w, 2, 4);
        ee.ob3 = static_cast<uint16_t>(bits(w, 0, 1) << 1);
        w = c.next();
        ee.ob3 |= bits(w, 15, 15);
        ee.db3 = bits(w, 12, 14);
        ee.ob2 = bits(w, 9, 11);
        ee.db2 = bits(w, 6, 8);
        ee.ob1 = bits(w, 3, 5);
        ee.db1 = bits(w, 0, 2);
    } else if (m == qn2200ModeB) {
        ee.ob11b = bits(w, 4, 6);
        ee.db11b = bits(w, 0, 2);
    } else {
        ee.ob11g = bits(w, 4, 6);
        ee.db11g = bits(w, 0, 2);
    }
    w = c.next();
    ee.txEndToXlnaOn[m] = bits(w, 8, 15);
    ee.thresh62[m] = bits(w, 0, 7);
    w = c.next();
    ee.txEndToXpaOff[m] = bits(w, 8, 15);
    ee.txFrameToXpaOn[m] = bits(w, 0, 7);
    w = c.next();
    ee.pgaDesiredSize[m] = sbyte(w >> 8);
    ee.noiseFloorThresh[m] = sbyte(w);
    w = c.next();
    ee.xlnaGain[m] = bits(w, 5, 12);
    ee.xgain[m] = bits(w, 1, 4);
    ee.xpd[m] = bits(w, 0, 0);
    // These bits belong to the word already in w, so this block must stay ahead of the next
    // c.next().
    if (ee.version >= v40) {
        if (m == qn2200ModeA)
            ee.fixedBias5 = bits(w, 13, 13);
        else if (m == qn2200ModeG)
            ee.fixedBias2 = bits(w, 13, 13);
    }
    // Version 3.3 added this word. For older versions readHeader fills ob2GHz and db2GHz from two
    // separate words after all sections are parsed.
    if (ee.version >= v33) {
        w = c.next();
        ee.falseDetectBackoff[m] = bits(w, 6, 12);
        if (m == qn2200ModeA) {
            ee.extendedRangeTargetPower5 = bits(w, 0, 5);
        } else {
            // The 2.4 GHz pairs are indexed 0 for mode B and 1 for mode G, not by m.
            const unsigned k = m == qn2200ModeB ? 0 : 1;
            ee.ob2GHz[k] = bits(w, 0, 2);
            ee.db2GHz[k] = bits(w, 3, 5);
        }
        if (ee.version >= v34)
            ee.rxTxMargin[m] = bits(w, 13, 15);
    }
    if (ee.version >= v34) {
        w = c.next();
        // The margin's low three bits came from the top of the previous word and its high three
        // are here: 5 followed by 2 gives 5 | 2 << 3 = 21. The plain assignment above has to run
        // first, as it clears the field.
        ee.rxTxMargin[m] |= static_cast<uint16_t>(bits(w, 0, 2) << 3);
        if (m == qn2200ModeG) {
            ee.cckOfdmPowerDelta = static_cast<uint8_t>(bits(w, 3, 10));
            if (ee.version >= v46)
                ee.ch14FilterCckDelta = bits(w, 11, 15);
        }
        if (m == qn2200ModeA && ee.version >= v40) {
            ee.iqCalI[0] = bits(w, 8, 13);
            ee.iqCalQ[0] = bits(w, 3, 7);
        }
    }
    if (ee.version < v40)
        return;

    // The mode's own words of version 4.0 and later.
    if (m == qn2200ModeA) {
        // Version 4.0 has no further words for this mode, so returning before the read keeps the
        // cursor from running past the section.
        if (ee.version < v41)
            return;
        w = c.next();
        ee.marginTxRx[0] = bits(w, 0, 5);
        // In the double rate arrays index 0 is filled from the 5 GHz section and index 1 from the
        // mode G section; mode B has no entry.
        if (ee.version >= v50) {
            ee.switchSettlingDoubleRate[0] = bits(w, 6, 12);
            ee.txRxAttenDoubleRate[0] = bits(w, 13, 15);
            w = c.next();
            ee.txRxAttenDoubleRate[0] |= static_cast<uint16_t>(bits(w, 0, 2) << 3);
            // Seven low bits of an eight-bit signed value. The eighth, which is the sign, is bit 0
            // of the next word, so sbyte may be applied only after both parts are joined.
            uint16_t adc = bits(w, 9, 15);
            ee.rxTxMarginDoubleRate[0] = bits(w, 3, 8);
            w = c.next();
            adc |= static_cast<uint16_t>(bits(w, 0, 0) << 7);
            ee.adcDesiredSizeDoubleRate[0] = sbyte(adc);
            ee.pgaDesiredSizeDoubleRate[0] = sbyte(bits(w, 1, 8));
        }
    } else if (m == qn2200ModeB) {
        // The three mode B piers take two bytes of this word and the low byte of the next. They
        // are stored as frequencies already, and map1Channels later copies them without
        // converting.
        w = c.next();
        ee.calPier11b[0] = qn2200Bin2GHz(ee.version, bits(w, 0, 7));
        ee.calPier11b[1] = qn2200Bin2GHz(ee.version, bits(w, 8, 15));
        w = c.next();
        ee.calPier11b[2] = qn2200Bin2GHz(ee.version, bits(w, 0, 7));
        if (ee.version >= v41)
            ee.marginTxRx[1] = bits(w, 8, 13);
    } else {
        w = c.next();
        ee.calPier11g[0] = qn2200Bin2GHz(ee.version, bits(w, 0, 7));
        ee.calPier11g[1] = qn2200Bin2GHz(ee.version, bits(w, 8, 15));
        w = c.next();
        // The word between the second and third mode G piers holds two power limits, so the third
        // pier comes one word later than it does in mode B.
        ee.doubleRate2WMaxPower2 = bits(w, 0, 6);
        ee.extendedRangeTargetPower2 = bits(w, 7, 12);
        w = c.next();
        ee.calPier11g[2] = qn2200Bin2GHz(ee.version, bits(w, 0, 7));
        if (ee.version >= v41)
            ee.marginTxRx[2] = bits(w, 8, 13);
        w = c.next();
        ee.iqCalI[1] = bits(w, 5, 10);
        ee.iqCalQ[1] = bits(w, 0, 4);
        if (ee.version >= v42) {
            w = c.next();
            ee.cckOfdmGainDelta = bits(w, 0, 7);
            if (ee.version >= v50) {
                ee.switchSettlingDoubleRate[1] = bits(w, 8, 14);
                ee.txRxAttenDoubleRate[1] = bits(w, 15, 15);
                w = c.next();
                ee.txRxAttenDoubleRate[1] |= static_cast<uint16_t>(bits(w, 0, 4) << 1);
                // Split 5 + 3 here, where the 5 GHz section splits the same value 7 + 1; the sign
                // again arrives with the second word.
                uint16_t adc = bits(w, 11, 15);
                ee.rxTxMarginDoubleRate[1] = bits(w, 5, 10);
                w = c.next();
                adc |= static_cast<uint16_t>(bits(w, 0, 2) << 5);
                ee.adcDesiredSizeDoubleRate[1] = sbyte(adc);
                ee.pgaDesiredSizeDoubleRate[1] = sbyte(bits(w, 3, 10));
            }
        }
    }
}

// Reads the fixed part of the EEPROM. It depends on ee.version being set by the caller, and
// everything later in the parse depends on the mode bits, layout type, start offsets and CTL codes
// it stores.
bool readHeader(HalState* hal, qn2200EepromData& ee)
{
    // Defaults for fields that only newer versions carry. They must be set before the mode
    // sections are parsed, which overwrite cckOfdmGainDelta from version 4.2 and
    // ch14FilterCckDelta from 4.6.
    ee.cckOfdmGainDelta = 15;
    ee.ch14FilterCckDelta = 15;
    ee.numCtls = ee.version < v33 ? 16 : qn2200MaxCtls;
    ee.rxTxMargin[0] = ee.rxTxMargin[1] = ee.rxTxMargin[2] = ee.version < v34 ? 10 : 0;
    if (ee.version < v34)
        ee.cckOfdmPowerDelta = 15;
    const uint16_t* offsets = headerOffsets[ee.version <= v32 ? 0 : 1];

    uint16_t w = 0;
    if (!read(hal, offsets[HdrCaps], w))
        return false;
    ee.doubleRate5Disable = bits(w, 15, 15);
    // Before version 4.0 the capability word is not consulted for this; the answer comes from the
    // attach parameters instead.
    ee.doubleRate2Disable = ee.version >= v40 ? bits(w, 3, 3) : (hal->params.lowPowerTxFlags[1] ? 1 : 0);
    ee.rfKill = bits(w, 14, 14);
    ee.deviceType = bits(w, 11, 13);
    ee.doubleRate2WMaxPower5 = bits(w, 4, 10);
    ee.mode11a = bits(w, 0, 0);
    ee.mode11b = bits(w, 1, 1);
    ee.mode11g = bits(w, 2, 2);

    // From version 3.3 this run starts at 0xc3. Version 4.0 also takes 0xc4 and 0xc5, and version
    // 5.0 skips 0xc6 and 0xc7 to reach calPowerStart at 0xc8.
    WordCursor header{hal, offsets[HdrAntenna]};
    w = header.next();
    ee.antennaGainMax5 = sbyte(w >> 8);
    ee.antennaGainMax2 = sbyte(w);
    if (ee.version >= v40) {
        w = header.next();
        ee.calMapType = bits(w, 14, 15);
        ee.disableExtendedRange5 = bits(w, 13, 13);
        ee.disableExtendedRange2 = bits(w, 12, 12);
        ee.auxStart = bits(w, 0, 11);
        w = header.next();
        ee.targetPowersStart = bits(w, 0, 11);
        ee.clockFlag = static_cast<uint8_t>(bits(w, 14, 14));
        if (ee.version >= v50) {
            header.skip(2);
            ee.calPowerStart = bits(header.next(), 4, 15);
        }
    }
    if (!header.ok())
        return false;

    for (unsigned m = 0; m < qn2200Modes; ++m) {
        // Each section gets a cursor of its own, because the sections start at fixed offsets while
        // the number of words used in them varies with version and mode.
        WordCursor section{hal, offsets[Hdr11a + m]};
        readModeSection(section, ee, m);
        if (!section.ok())
            return false;
    }
    if (ee.version < v33) {
        if (!read(hal, wordOb2GHzOld, w))
            return false;
        ee.ob2GHz[0] = bits(w, 0, 2);
        ee.db2GHz[0] = bits(w, 3, 5);
        if (!read(hal, wordDb2GHzOld, w))
            return false;
        ee.ob2GHz[1] = bits(w, 0, 2);
        ee.db2GHz[1] = bits(w, 3, 5);
    }
    ee.cornerValues[0] = 0;
    ee.cornerValues[1] = 1;
    ee.cornerValues[2] = 1;
    ee.cornerValues[3] = 4;

    WordCursor ctls{hal, offsets[HdrCtls]};
    // Two codes share a word, the lower index in the high byte. The k + 1 test keeps the second
    // store inside the array. A code of 0 marks an unused entry, which readCtls passes over.
    for (unsigned k = 0; k + 1 < qn2200MaxCtls && k < ee.numCtls; k += 2) {
        w = ctls.next();
        ee.ctlCode[k] = bits(w, 8, 15);
        ee.ctlCode[k + 1] = bits(w, 0, 7);
    }
    // The spur channels follow directly after the CTL codes, so the same cursor carries on. They
    // are stored one whole band after the other.
    if (ee.version >= v53) {
        for (unsigned band = 0; band < 2; ++band)
            for (unsigned k = 0; k < qn2200SpurEntries; ++k)
                ee.spurChannels[k][band] = ctls.next();
    }
    if (!ctls.ok())
        return false;
    // Replaces what the mode sections stored in these two fields for versions up to 3.2, so it has
    // to come after the section loop.
    if (ee.version <= v32) {
        constexpr int16_t nf[qn2200Modes] = {-54, -1, -1};
        constexpr uint16_t t62[qn2200Modes] = {15, 28, 28};
        std::copy(std::begin(nf), std::end(nf), ee.noiseFloorThresh);
        std::copy(std::begin(t62), std::end(t62), ee.thresh62);
    }
    if (!read(hal, ee.version < v40 ? wordRegulatoryOld : wordRegulatory, ee.regulatoryWord))
        return false;
    // The regulatory word can still turn the 5 GHz mode on when the capability word leaves it off,
    // through bit 15 before version 4.0 and bit 11 from then on. This must be settled before the
    // pier and power readers test mode11a.
    if (ee.mode11a == 0)
        ee.mode11a = bits(ee.regulatoryWord, ee.version < v40 ? 15 : 11, ee.version < v40 ? 15 : 11);
    return true;
}

bool readFreqPiers(HalState* hal, qn2200EepromData& ee)
{
    // Layouts 1 and 2 have no use for the 5 GHz piers when that mode is off. Layout 0 reads its 5
    // GHz data whatever the mode bit says, so there the list is still needed.
    if (ee.version >= v40 && ee.calMapType != 0 && ee.mode11a == 0)
        return true;
    if (ee.version <= v32) {
        // Ten 7-bit bins packed from the top bit of word 0x100 down.
        uint16_t w[5] = {};
        for (unsigned i = 0; i < 5; ++i)
            if (!read(hal, wordPiers32 + i, w[i]))
                return false;
        // The count comes from eepromLegacyPreset and is capped at the array size. Without the
        // preset it would not describe the ten bins stored here.
        const unsigned count = std::min<unsigned>(ee.numChannels11a, qn2200Piers5GHz);
        for (unsigned i = 0; i < count; ++i)
            ee.channels11a[i] = qn2200Bin5GHz(ee.version, packedBits(w, 7 * i, 7));
        return true;
    }
    WordCursor c{hal, wordPiers};
    const unsigned count = std::min<unsigned>(ee.numChannels11a, qn2200Piers5GHz);
    // Two bins per word with the high byte first, the reverse of the byte order in layouts 1 and
    // 2. The inner test drops the low byte of the last word when the count is odd.
    for (unsigned i = 0; i < count; i += 2) {
        const uint16_t w = c.next();
        ee.channels11a[i] = qn2200Bin5GHz(ee.version, bits(w, 8, 15));
        if (i + 1 < count)
            ee.channels11a[i + 1] = qn2200Bin5GHz(ee.version, bits(w, 0, 7));
    }
    return c.ok();
}

// Unpacks one pier of layout 0 from exactly five words: a maximum, a minimum and eleven power
// points, all six bits wide and packed from the top bit down. The PCDAC values are not stored but
// computed from the two limits.
void readPcdacPier(WordCursor& c, const qn2200EepromData& ee, qn2200PcdacPier& pier)
{
    uint16_t p[qn2200PcdacPoints] = {};
    uint16_t w = c.next();
    pier.pcdacMax = bits(w, 10, 15);
    pier.pcdacMin = bits(w, 4, 9);
    p[0] = static_cast<uint16_t>(bits(w, 0, 3) << 2);
    w = c.next();
    p[0] |= bits(w, 14, 15);
    p[1] = bits(w, 8, 13);
    p[2] = bits(w, 2, 7);
    p[3] = static_cast<uint16_t>(bits(w, 0, 1) << 4);
    w = c.next();
    p[3] |= bits(w, 12, 15);
    p[4] = bits(w, 6, 11);
    p[5] = bits(w, 0, 5);
    w = c.next();
    p[6] = bits(w, 10, 15);
    p[7] = bits(w, 4, 9);
    p[8] = static_cast<uint16_t>(bits(w, 0, 3) << 2);
    w = c.next();
    p[8] |= bits(w, 14, 15);
    p[9] = bits(w, 8, 13);
    p[10] = bits(w, 2, 7);
    const uint8_t* pct = ee.version <= v32 ? intercepts32 : intercepts;
    // Only power is limited by numPcdac; all PCDAC steps are filled in regardless. With a minimum
    // of 10 and a maximum of 60, the 30 percent step is (70 * 10 + 30 * 60) / 100 = 25, rounded
    // down in general.
    const unsigned n = std::min<unsigned>(pier.numPcdac, qn2200PcdacPoints);
    for (unsigned i = 0; i < qn2200PcdacPoints; ++i)
        pier.pcdac[i] = static_cast<uint16_t>(((100 - pct[i]) * pier.pcdacMin + pct[i] * pier.pcdacMax) / 100);
    for (unsigned i = 0; i < n; ++i)
        pier.power[i] = static_cast<uint16_t>(p[i] * powerScale);
}

bool readMap0(HalState* hal, qn2200EepromData& ee)
{
    const uint16_t base = calBase(ee);
    struct Band {
        bool on;
        uint16_t start;
        const uint16_t* channels;
        qn2200PcdacPier* piers;
        unsigned count;
    };
    // The distances from the base follow from five words per pier: five words of pier bins, ten 5
    // GHz piers up to 55, three mode B piers up to 70 and three mode G piers up to 85, where the
    // target powers begin.
    const Band bands[] = {
        {true, static_cast<uint16_t>(base + 5), ee.channels11a, ee.pcdacPiers11a,
         std::min<unsigned>(ee.numChannels11a, qn2200Piers5GHz)},
        {ee.mode11b != 0, static_cast<uint16_t>(base + 55), ee.channels11b, ee.pcdacPiers11b,
         std::min<unsigned>(ee.numChannels2G, qn2200Piers2GHz)},
        {ee.mode11g != 0, static_cast<uint16_t>(base + 70), ee.channels11g, ee.pcdacPiers11g,
         std::min<unsigned>(ee.numChannels2G, qn2200Piers2GHz)},
    };
    for (const Band& band : bands) {
        if (!band.on)
            continue;
        // Each band starts from its own fixed position, so a band that is off needs no skipping.
        WordCursor c{hal, band.start};
        for (unsigned i = 0; i < band.count; ++i) {
            band.piers[i].channel = band.channels[i];
            readPcdacPier(c, ee, band.piers[i]);
        }
        if (!c.ok())
            return false;
    }
    return true;
}

// The channel list of a mode for layouts 1 and 2.
unsigned map1Channels(HalState* hal, const qn2200EepromData& ee, unsigned m, uint16_t* out, WordCursor& c)
{
    unsigned n = 0;
    if (m == qn2200ModeA) {
        // Bins lie low byte first and a zero byte ends the list. The cursor stops after the word
        // holding the end, and readMap1 takes the pier data from there. A failed read also yields
        // 0 and so ends the loop.
        while (n < qn2200Piers5GHz) {
            const uint16_t w = c.next();
            const uint16_t lo = bits(w, 0, 7);
            const uint16_t hi = bits(w, 8, 15);
            if (lo == 0)
                break;
            out[n++] = qn2200Bin5GHz(ee.version, lo);
            if (hi == 0 || n == qn2200Piers5GHz)
                break;
            out[n++] = qn2200Bin5GHz(ee.version, hi);
        }
        (void)hal;
        return n;
    }
    // The 2.4 GHz piers were parsed with the mode sections, so nothing is read from the cursor
    // here. Unused entries are dropped, which packs the remaining ones together.
    const uint16_t* piers = m == qn2200ModeB ? ee.calPier11b : ee.calPier11g;
    for (unsigned i = 0; i < qn2200Piers2GHz; ++i)
        if (piers[i] != qn2200UnusedBin)
            out[n++] = piers[i];
    return n;
}

// Turns the stored deltas of one pier into curves for one or two gains. The mask may have one or
// two of its gain bits set; none or more than two makes the parse fail.
bool map1Expand(qn2200Map1Pier& pier, uint16_t gainMask, int16_t pwr[4], uint16_t delta[3], int16_t high[3],
                uint16_t pcdacStart)
{
    int first = -1;
    int second = -1;
    for (unsigned g = 0; g < qn2200PdGains; ++g) {
        if ((gainMask & (1u << g)) == 0)
            continue;
        // The lowest set bit becomes the first gain and the next one the second: a mask of 0b1001
        // selects gains 0 and 3.
        if (first < 0)
            first = static_cast<int>(g);
        else if (second < 0)
            second = static_cast<int>(g);
        else
            return false;
    }
    if (first < 0)
        return false;
    // All gains are reset, so those outside the mask keep zero points and only their own index.
    for (unsigned g = 0; g < qn2200PdGains; ++g) {
        pier.gains[g] = {};
        pier.gains[g].gain = static_cast<uint16_t>(g);
    }
    qn2200Map1Gain& lo = pier.gains[first];
    // The first gain has four points whose PCDAC values accumulate: a start of 1 with deltas 10,
    // 12 and 15 gives 1, 11, 23 and 38.
    lo.points = 4;
    lo.pcdac[0] = pcdacStart;
    lo.pcdac[1] = static_cast<uint16_t>(pcdacStart + delta[0]);
    lo.pcdac[2] = static_cast<uint16_t>(lo.pcdac[1] + delta[1]);
    lo.pcdac[3] = static_cast<uint16_t>(lo.pcdac[2] + delta[2]);
    std::copy(pwr, pwr + 4, lo.power);
    // The second gain has three points at fixed PCDAC values, so only its powers are stored. With
    // a single gain in the mask the high values are ignored.
    if (second >= 0) {
        qn2200Map1Gain& hi = pier.gains[second];
        hi.points = 3;
        hi.pcdac[0] = 20;
        hi.pcdac[1] = 35;
        hi.pcdac[2] = 63;
        std::copy(high, high + 3, hi.power);
    }
    return true;
}

bool readMap1(HalState* hal, qn2200EepromData& ee)
{
    // One cursor serves all modes, because each enabled mode's data follows the previous one
    // without a gap. A mode that is off takes up no words.
    WordCursor c{hal, wordPiers};
    const uint16_t modeOn[qn2200Modes] = {ee.mode11a, ee.mode11b, ee.mode11g};
    for (unsigned m = 0; m < qn2200Modes; ++m) {
        if (modeOn[m] == 0)
            continue;
        auto* table = static_cast<qn2200Map1Table*>(zel_hal_malloc(nullptr, sizeof(qn2200Map1Table)));
        if (table == nullptr)
            return false;
        // The table is handed to ee before it is filled, so eepromLegacyDetach can free it when
        // any later step fails.
        ee.map1[m] = table;
        table->count = static_cast<uint16_t>(map1Channels(hal, ee, m, table->channels, c));
        if (table->count == 0)
            return false;
        for (unsigned i = 0; i < table->count; ++i) {
            // Each declarator is a complete expression, so the five reads happen from left to
            // right. As arguments of a single call their order would not be guaranteed.
            uint16_t w0 = c.next(), w1 = c.next(), w2 = c.next(), w3 = c.next(), w4 = c.next();
            int16_t pwr[4] = {sbyte(w0), sbyte(w0 >> 8), sbyte(w1), sbyte(w1 >> 8)};
            uint16_t delta[3] = {bits(w2, 0, 4), bits(w2, 5, 9), bits(w2, 10, 14)};
            int16_t high[3] = {sbyte(w3), sbyte(w3 >> 8), sbyte(w4)};
            uint16_t pcdacStart = 1;
            int16_t maxPower = sbyte(w4 >> 8);
            // From version 4.3 the high byte of the fifth word holds the PCDAC start instead of
            // the maximum power, and the fourth power of the first gain, its last point, serves as
            // the maximum.
            if (ee.version >= v43) {
                pcdacStart = bits(w4, 8, 13);
                maxPower = pwr[3];
            }
            qn2200Map1Pier& pier = table->piers[i];
            pier.channel = table->channels[i];
            pier.maxPower = maxPower;
            if (!map1Expand(pier, ee.xgain[m], pwr, delta, high, pcdacStart))
                return false;
        }
        if (!c.ok())
            return false;
    }
    return true;
}

// A field of layout 2 that may straddle two words: `lo` bits from the first at
// `shift`, the rest from the start of the next.
struct Field2 {
    uint8_t word;
    uint8_t shift;
    uint8_t width;
};
// Per gain: power start (5), Vpd start (7), then the deltas of points 1-3 (4 and 6 bits).
constexpr Field2 gainFields[qn2200PdGains][8] = {
    {{0, 0, 5}, {0, 5, 7}, {0, 12, 4}, {1, 0, 6}, {1, 6, 4}, {1, 10, 6}, {2, 0, 4}, {2, 4, 6}},
    {{2, 10, 5}, {2, 15, 7}, {3, 6, 4}, {3, 10, 6}, {4, 0, 4}, {4, 4, 6}, {4, 10, 4}, {4, 14, 6}},
    {{5, 4, 5}, {5, 9, 7}, {6, 0, 4}, {6, 4, 6}, {6, 10, 4}, {6, 14, 6}, {7, 4, 4}, {7, 8, 6}},
    {{7, 14, 5}, {8, 3, 7}, {8, 10, 4}, {8, 14, 6}, {9, 4, 4}, {9, 8, 6}, {9, 14, 6}, {10, 2, 6}},
};
// Gain 3's third power delta spans w9 14-15 and w10 0-1: four bits.
constexpr Field2 gain3Delta3 = {9, 14, 4};
// The fifth point of the last gain, by gain count.
constexpr Field2 lastPoint[qn2200PdGains][2] = {
    {{2, 10, 4}, {2, 14, 6}},
    {{5, 4, 4}, {5, 8, 6}},
    {{7, 14, 4}, {8, 2, 6}},
    {{10, 8, 4}, {10, 12, 6}},
};
// Each gain takes 5 + 7 + 3 * 10 = 42 bits and the last one 10 more, rounded up to whole words:
// two gains need 94 bits, hence 6 words, and four need 178, hence 12.
constexpr unsigned wordsPerPier[qn2200PdGains + 1] = {0, 4, 6, 9, 12};

uint16_t field(const uint16_t* w, Field2 f)
{
    // The following word is always loaded, even when the field ends in the first, so the array
    // must reach one word past the highest one named in the tables. For {2, 15, 7} the result is
    // bit 15 of w[2] as the lowest bit, with the low six bits of w[3] above it.
    const uint32_t pair = uint32_t{w[f.word]} | uint32_t{w[f.word + 1]} << 16;
    return static_cast<uint16_t>((pair >> f.shift) & ((1u << f.width) - 1));
}

bool readMap2(HalState* hal, qn2200EepromData& ee)
{
    const uint16_t modeOn[qn2200Modes] = {ee.mode11a, ee.mode11b, ee.mode11g};
    constexpr unsigned pierLimit[qn2200Modes] = {qn2200Piers5GHz, 4, 4};
    // Modes lie one after another from calPowerStart, but the position of each depends on the size
    // of the one before, so start is moved forward at the end of each enabled mode.
    uint32_t start = ee.calPowerStart;
    for (unsigned m = 0; m < qn2200Modes; ++m) {
        if (modeOn[m] == 0)
            continue;
        qn2200Map2Table& t = ee.map2[m];
        t = {};
        t.gainMask = static_cast<uint16_t>(ee.xgain[m] & 0xf);
        WordCursor c{hal, start};
        unsigned n = 0;
        for (unsigned i = 0; i < pierLimit[m] / 2; ++i) {
            const uint16_t w = c.next();
            const uint16_t lo = bits(w, 0, 7);
            const uint16_t hi = bits(w, 8, 15);
            if (lo == 0)
                break;
            t.channels[n++] = m == qn2200ModeA ? qn2200Bin5GHz(ee.version, lo) : qn2200Bin2GHz(ee.version, lo);
            if (hi == 0)
                break;
            t.channels[n++] = m == qn2200ModeA ? qn2200Bin5GHz(ee.version, hi) : qn2200Bin2GHz(ee.version, hi);
        }
        t.count = static_cast<uint16_t>(n);
        const unsigned gains = static_cast<unsigned>(std::popcount(unsigned{t.gainMask}));
        // The pier list has a fixed room of five words for 5 GHz and two otherwise, even if a zero
        // bin ended it early. The cursor is therefore set again instead of continuing from where
        // the list stopped.
        const uint32_t dataStart = start + (m == qn2200ModeA ? 5 : 2);
        c = WordCursor{hal, dataStart};
        for (unsigned p = 0; p < n; ++p) {
            uint16_t w[13] = {};
            for (unsigned i = 0; i < wordsPerPier[gains]; ++i)
                w[i] = c.next();
            qn2200Map2Pier& pier = t.piers[p];
            pier.channel = t.channels[p];
            pier.gainCount = static_cast<uint16_t>(gains);
            for (unsigned g = 0; g < qn2200PdGains; ++g)
                pier.gains[g] = {.gain = static_cast<uint16_t>(g)};
            // Gains from the highest set bit (k = 0) down.
            unsigned k = 0;
            // The stored order runs from the highest gain bit down while pier.gains is indexed by
            // the bit itself. With a mask of 0b0110, gain 2 uses the first row of gainFields and
            // gain 1 the second.
            for (int g = qn2200PdGains - 1; g >= 0; --g) {
                if ((t.gainMask & (1u << g)) == 0)
                    continue;
                const Field2* f = gainFields[k];
                qn2200Map2Gain& gain = pier.gains[g];
                // Only the gain stored last has a fifth point. Its place depends on how many gains
                // there are, hence the lookup by gains - 1 further down.
                const bool last = k + 1 == gains;
                gain.points = last ? 5 : 4;
                // The start power counts in steps twice as large as the deltas: a start of 5 and a
                // first delta of 3 give 20 and then 20 + 2 * 3 = 26. Vpd values accumulate
                // unscaled.
                gain.power[0] = static_cast<int16_t>(field(w, f[0]) * 4);
                gain.vpd[0] = field(w, f[1]);
                for (unsigned pt = 1; pt <= 3; ++pt) {
                    const Field2 pf = k == 3 && pt == 3 ? gain3Delta3 : f[2 * pt];
                    gain.power[pt] = static_cast<int16_t>(gain.power[pt - 1] + 2 * field(w, pf));
                    gain.vpd[pt] = static_cast<uint16_t>(gain.vpd[pt - 1] + field(w, f[2 * pt + 1]));
                }
                if (last) {
                    gain.power[4] = static_cast<int16_t>(gain.power[3] + 2 * field(w, lastPoint[gains - 1][0]));
                    gain.vpd[4] = static_cast<uint16_t>(gain.vpd[3] + field(w, lastPoint[gains - 1][1]));
                }
                ++k;
            }
        }
        if (!c.ok())
            return false;
        // Moves past the pier list and all pier data of this mode. Ten 5 GHz piers with two gains
        // put the next mode at start + 5 + 6 * 10.
        start = dataStart + wordsPerPier[gains] * n;
    }
    return true;
}

bool readRawPowerCal(HalState* hal, qn2200EepromData& ee)
{
    // The layout type is only parsed from version 4.0 on, so the version is tested first and
    // everything else falls back to layout 0.
    if (ee.version >= v40 && ee.calMapType == 1)
        return readMap1(hal, ee);
    if (ee.version >= v50 && ee.calMapType == 2)
        return readMap2(hal, ee);
    return readMap0(hal, ee);
}

// The number of stored slots is the capacity of the output table, deduced as N. Each slot takes
// two words whether it is used or not.
template <unsigned N>
bool readTargets(HalState* hal, const qn2200EepromData& ee, uint32_t start, bool is5GHz, qn2200TargetPowers<N>& out)
{
    WordCursor c{hal, start};
    out.count = 0;
    for (unsigned i = 0; i < N; ++i) {
        const uint16_t w0 = c.next();
        const uint16_t w1 = c.next();
        qn2200TargetPower t{};
        uint16_t bin = 0;
        if (ee.version < v33) {
            bin = bits(w0, 9, 15);
            t.power6to24 = bits(w0, 3, 8);
            // The 36 Mbit/s power crosses the word boundary, with its high bits at the end of w0.
            // Up to version 3.2 it splits 3 + 3, later 2 + 4, because the bin grew from seven bits
            // to eight.
            t.power36 = static_cast<uint16_t>(bits(w0, 0, 2) << 3 | bits(w1, 13, 15));
            t.power48 = bits(w1, 7, 12);
            t.power54 = bits(w1, 1, 6);
        } else {
            bin = bits(w0, 8, 15);
            t.power6to24 = bits(w0, 2, 7);
            t.power36 = static_cast<uint16_t>(bits(w0, 0, 1) << 4 | bits(w1, 12, 15));
            t.power48 = bits(w1, 6, 11);
            t.power54 = bits(w1, 0, 5);
        }
        // An empty slot has already used its two words, so skipping it keeps the cursor aligned.
        // The entries kept stay adjacent, and count may end up below N.
        if (bin == 0)
            continue;
        t.testChannel = is5GHz ? qn2200Bin5GHz(ee.version, bin) : qn2200Bin2GHz(ee.version, bin);
        out.entries[out.count++] = t;
    }
    return c.ok();
}

bool readTargetPowers(HalState* hal, qn2200EepromData& ee)
{
    // The fixed distances reflect two words per slot: 16 words for 5 GHz from 85, four for mode B
    // from 101 and six for mode G from 105, which ends at 111 where readCtls starts.
    const uint16_t base = calBase(ee);
    if (!readTargets(hal, ee, base + 85u, true, ee.targetPowers11a))
        return false;
    if (ee.mode11b == 0 && ee.mode11g == 0)
        return true;
    return readTargets(hal, ee, base + 101u, false, ee.targetPowers11b) &&
           readTargets(hal, ee, base + 105u, false, ee.targetPowers11g);
}

bool readCtls(HalState* hal, qn2200EepromData& ee)
{
    // Eight edges of 7 + 6 bits make 104 bits, which fit in seven words. Version 3.3 added a flag
    // and widened the channel to eight bits, which takes eight words.
    const unsigned perCtl = ee.version < v33 ? 7 : 8;
    WordCursor c{hal, calBase(ee) + 111u};
    for (unsigned k = 0; k < ee.numCtls && k < qn2200MaxCtls; ++k) {
        const uint16_t code = ee.ctlCode[k];
        // An unused code still has its block in the EEPROM, so the cursor must step over it for
        // later blocks to line up.
        if (code == 0) {
            c.skip(perCtl);
            continue;
        }
        qn2200CtlEdge* row = ee.ctlEdges[k];
        uint16_t w[8] = {};
        for (unsigned i = 0; i < perCtl; ++i)
            w[i] = c.next();
        if (ee.version < v33) {
            // Eight 7-bit channels then eight 6-bit powers, from the top bit down.
            for (unsigned j = 0; j < qn2200CtlEdges; ++j) {
                row[j].channel = packedBits(w, 7 * j, 7);
                row[j].power = packedBits(w, 7 * qn2200CtlEdges + 6 * j, 6);
            }
        } else {
            // The first four words hold the channels and the next four the powers and flags. In
            // both halves the even edge is in the high byte and the odd one in the low byte.
            for (unsigned j = 0; j < 4; ++j) {
                row[2 * j].channel = bits(w[j], 8, 15);
                row[2 * j + 1].channel = bits(w[j], 0, 7);
                row[2 * j].power = bits(w[4 + j], 8, 13);
                row[2 * j].flag = bits(w[4 + j], 14, 14);
                row[2 * j + 1].power = bits(w[4 + j], 0, 5);
                row[2 * j + 1].flag = bits(w[4 + j], 6, 6);
            }
        }
        // The low three bits of the code give the mode; 0 and 3 convert on the 5 GHz scale and the
        // others on the 2.4 GHz one.
        const bool is5GHz = (code & 7) == 0 || (code & 7) == 3;
        // Conversion has to wait until both channel and power are known, because an edge with both
        // at zero is empty and must keep channel 0 instead of becoming the frequency of bin 0.
        for (unsigned j = 0; j < qn2200CtlEdges; ++j) {
            if (row[j].channel == 0 && row[j].power == 0)
                continue;
            row[j].channel = is5GHz ? qn2200Bin5GHz(ee.version, row[j].channel)
                                    : qn2200Bin2GHz(ee.version, row[j].channel);
        }
    }
    return c.ok();
}

// The write protection is a GPIO pin or the GPIO configuration register.
struct WriteProtection {
    HalState* hal;
    uint32_t pin = 0;
    bool viaPin = false;
    bool viaConfig = false;
    uint32_t savedConfig = 0;

    // Lifts the protection for the lifetime of the object. On a chip that matches none of the
    // cases neither flag is set, and both constructor and destructor leave the hardware alone.
    explicit WriteProtection(HalState* h) : hal(h)
    {
        const uint32_t mac = qn2200Mac(hal);
        const bool pcie = qn2200(hal)->pcieFlag != 0;
        // The register method is checked first: a PCIe part of V14 uses it, while other PCIe parts
        // use pin 3. Off PCIe, V15 uses the register and four listed versions use pin 4.
        if (pcie ? mac == qn2mac::V14 : mac == qn2mac::V15) {
            viaConfig = true;
        } else if (pcie) {
            viaPin = true;
            pin = protectPinPcie;
        } else if (mac == qn2mac::V7 || mac == qn2mac::V9 || mac == qn2mac::V10 || mac == qn2mac::V11) {
            viaPin = true;
            pin = protectPinPci;
        }
        if (viaConfig) {
            // The old value has to be saved before the register is overwritten, as the destructor
            // writes it back.
            savedConfig = zel_reg_read(hal, GpioConfig);
            zel_reg_write(hal, GpioConfig, gpioConfigOpen);
        } else if (viaPin) {
            // The pin is made an output and then driven low to allow writing; the destructor
            // drives it high again.
            hal->priv.gpioCfgOutput(hal, pin, 0);
            hal->priv.gpioSet(hal, pin, 0);
        }
    }
    ~WriteProtection()
    {
        if (viaConfig)
            zel_reg_write(hal, GpioConfig, savedConfig);
        else if (viaPin)
            hal->priv.gpioSet(hal, pin, 1);
    }
    // Copying is ruled out because a second object would put the protection back while the first
    // still counts on it being lifted.
    WriteProtection(const WriteProtection&) = delete;
    WriteProtection& operator=(const WriteProtection&) = delete;
};

} // namespace

// Up to version 3.2 the scale changes step at bin 63: bin 62 gives 5100 + 620 = 5720 and bin 63
// gives 5410 + 315 = 5725. Later versions use 5 MHz steps from 4800, so bin 76 is 5180.
uint16_t qn2200Bin5GHz(uint16_t version, uint16_t bin)
{
    if (bin == qn2200UnusedBin)
        return bin;
    if (version <= v32)
        return static_cast<uint16_t>(bin < 63 ? 5100 + 10 * bin : 5410 + 5 * bin);
    return static_cast<uint16_t>(4800 + 5 * bin);
}

uint16_t qn2200Bin2GHz(uint16_t version, uint16_t bin)
{
    // The unused marker passes through unchanged, so map1Channels can still recognise it after
    // conversion. Otherwise bin 112 gives 2412, or bin 12 up to version 3.2.
    if (bin == qn2200UnusedBin)
        return bin;
    return static_cast<uint16_t>(version <= v32 ? 2400 + bin : 2300 + bin);
}

// On failure *value is left untouched, so a caller must check the result before using it. The data
// register is read only after the poll reports completion.
bool qn2200EepromRead(HalState* hal, uint32_t offset, uint16_t* value)
{
    zel_reg_write(hal, EepromAddress, offset);
    zel_reg_write(hal, EepromCommand, commandRead);
    if (halPollRegister(hal, EepromStatus, statusReadMask, statusReadDone) == 0)
        return false;
    *value = static_cast<uint16_t>(zel_reg_read(hal, EepromData));
    return true;
}

bool qn2200EepromWrite(HalState* hal, uint32_t offset, uint16_t value)
{
    // Being a named local, the object lives until the function returns, so the protection stays
    // lifted while the write is polled and is restored on every return path.
    const WriteProtection lifted{hal};
    zel_reg_write(hal, EepromAddress, offset);
    zel_reg_write(hal, EepromData, value);
    zel_reg_write(hal, EepromCommand, commandWrite);
    // Waits one delay unit before each status read, at most 15,000 times. Done is tested before
    // the error bit, so it wins if both are set, and running out of polls counts as failure.
    for (unsigned i = 0; i < writePolls; ++i) {
        halDelay(hal, 1);
        const uint32_t status = zel_reg_read(hal, EepromStatus);
        if ((status & statusWriteDone) != 0)
            return true;
        if ((status & statusWriteError) != 0)
            return false;
    }
    return false;
}

// Fills in what the EEPROM does not store for layout 0. It has to run before eepromLegacyAttach,
// which takes the pier counts, the number of PCDAC points and the 2.4 GHz channels from here.
void eepromLegacyPreset(qn2200EepromData& ee)
{
    for (auto& pier : ee.pcdacPiers11a)
        pier.numPcdac = numPcdacDefault;
    for (auto& pier : ee.pcdacPiers11b)
        pier.numPcdac = numPcdacDefault;
    for (auto& pier : ee.pcdacPiers11g)
        pier.numPcdac = numPcdacDefault;
    ee.numChannels11a = qn2200Piers5GHz;
    ee.numChannels2G = qn2200Piers2GHz;
    std::copy(std::begin(channels11bDefault), std::end(channels11bDefault), ee.channels11b);
    std::copy(std::begin(channels11gDefault), std::end(channels11gDefault), ee.channels11g);
}

// The order is fixed, since each step uses what earlier ones stored, above all the header. The
// first failure stops the chain and leaves ee partly filled, possibly with layout 1 tables that
// eepromLegacyDetach must free.
bool eepromLegacyAttach(HalState* hal, qn2200EepromData& ee)
{
    return readHeader(hal, ee) && readFreqPiers(hal, ee) && readRawPowerCal(hal, ee) && readTargetPowers(hal, ee) &&
           readCtls(hal, ee);
}

void eepromLegacyDetach(HalState*, qn2200EepromData& ee)
{
    // Iterating by reference lets the loop clear the stored pointers themselves, so a second call
    // finds nothing left to free.
    for (auto*& table : ee.map1) {
        if (table != nullptr)
            zel_hal_free(table);
        table = nullptr;
    }
}

} // namespace zel
