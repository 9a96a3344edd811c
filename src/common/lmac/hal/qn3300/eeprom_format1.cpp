#include "common/lmac/hal/qn3300/eeprom_format1.h"

#include <algorithm>
#include <bit>

#include "common/lmac/hal/qn3300/baseband.h"
#include "common/lmac/hal/qn3300/eeprom.h"
#include "common/lmac/hal/qn3300/eeprom_power.h"
#include "common/lmac/hal/qn3300/registers.h"
#include "common/lmac/hal/qn3300/state.h"
#include "common/lmac/hal/reg_access.h"

namespace zel {

namespace {

using namespace qnee1;

// How the parameter getter reads each id.
enum class Field : uint8_t { Byte, Le16, MacWord, Minor, Bit4, HighNibble };
struct ParamRow {
    uint32_t id;
    Field field;
    uint16_t offset;
};
constexpr ParamRow paramRows[] = {
    {qnparam::Param1, Field::Byte, Param1},
    {qnparam::MacWord0, Field::MacWord, qnee::MacAddress},
    {qnparam::MacWord1, Field::MacWord, qnee::MacAddress + 2},
    {qnparam::MacWord2, Field::MacWord, qnee::MacAddress + 4},
    {qnparam::RegDomain1, Field::Le16, qnee::RegDomain1},
    {qnparam::RegDomain2, Field::Le16, qnee::RegDomain2},
    {qnparam::Capabilities, Field::Le16, qnee::Capabilities},
    {qnparam::OpFlags, Field::Byte, qnee::OpFlags},
    {qnparam::RadioKill, Field::Le16, qnee::RadioKill},
    {qnparam::Param12, Field::Byte, AnalogA},
    {qnparam::Param13, Field::Byte, AnalogB},
    {qnparam::MinorVersion, Field::Minor, qnee::Version},
    {qnparam::TxMask, Field::Byte, qnee::TxMask},
    {qnparam::RxMask, Field::Byte, qnee::RxMask},
    {qnparam::Param20, Field::Byte, Param20},
    {qnparam::Param28, Field::Bit4, qnee::FlagsByte30},
    {qnparam::ModalVersion, Field::Byte, ModalVersion},
    {qnparam::AntDivControl1, Field::HighNibble, AntDiv1},
    {qnparam::AntDivControl2, Field::HighNibble, AntDiv2},
};

constexpr uint16_t minorCtlReset = 2;      // up to this minor version each CTL mode starts again at 63
constexpr uint16_t minorOverlap = 2;       // from here the image holds the overlap and HT40 increment
constexpr uint16_t minorTiming = 3;        // from here the image holds the frame timing fields
constexpr uint8_t modalDiversity = 3;      // from this modal version on the diversity fields apply
constexpr uint8_t defaultAttenuation = 23;
constexpr uint8_t defaultHt40Increment = 2;
constexpr uint8_t boundaryCap = 58;
constexpr uint32_t boardMode4 = 4;
constexpr uint32_t phy9824BoardMode4 = 0x01000e08;
constexpr uint8_t macHighBonus = 10;

// A field of `bits` bits at `shift`, read-modify-written with a direct write.
void setField(HalState* hal, uint32_t reg, unsigned shift, unsigned bits, uint32_t value)
{
    const uint32_t mask = ((1u << bits) - 1) << shift;
    halWriteBits(hal, reg, mask, (value << shift) & mask);
}

uint8_t byte(const HalState* hal, size_t offset) { return qn3300ImageU8(hal, offset); }

bool is2GHz(const HalChannel* channel) { return (channel->channelFlags & halchan::Band2GHz) != 0; }
bool isHt40(const HalChannel* channel) { return (channel->channelFlags & halchan::Ht40Any) != 0; }

// Antenna diversity: register 0x99ac bits 24-30 from the parameter word and the two
// control nibbles, then the diversity bit of 0xa208.
constexpr uint32_t divField = 0x7f000000;
constexpr uint32_t divSetting1 = 0x52000000;
constexpr uint32_t divSetting2 = 0x2c000000;
constexpr uint32_t divKeepMask = 0xf3ff81ff;
constexpr uint32_t divCapableBits = 0x12000000;
constexpr unsigned divLowShift = 24;
constexpr unsigned divHighShift = 25;
constexpr unsigned a208DiversityShift = 13;
constexpr uint32_t capWordBDiversity = 1u << 14;

void antennaDiversity(HalState* hal)
{
    const uint8_t control1 = byte(hal, AntDiv1) >> 4;
    const uint8_t control2 = byte(hal, AntDiv2) >> 4;
    const uint16_t word = qn3300(hal)->antennaWords[0];
    uint32_t value = zel_reg_read(hal, qnreg::AntennaDiversity) & ~divField;
    if (word == 0)
        value |= uint32_t{control1 & 1u} << divLowShift |
                 uint32_t{((control1 & 6u) << 3 | (control2 & 0xfu))} << divHighShift;
    else if (word == 1)
        value |= divSetting1;
    else if (word == 2)
        value |= divSetting2;
    zel_reg_write(hal, qnreg::AntennaDiversity, value);
    setField(hal, qnreg::PhyControlA208, a208DiversityShift, 1, word == 0 ? (control1 >> 3) & 1u : 0);
    if ((hal->caps.wordB & capWordBDiversity) != 0 && word != 1 && word != 2)
        zel_reg_write(hal, qnreg::AntennaDiversity, (value & divKeepMask) | divCapableBits);
}

void analogFields(HalState* hal)
{
    const uint32_t mac = hal->familyIdent.macVersion;
    const uint8_t a = byte(hal, AnalogA);
    const uint8_t b = byte(hal, AnalogB);
    if (mac == qnmac::V140) {
        setField(hal, qnreg::Analog7828, 18, 3, a & 7u);
        setField(hal, qnreg::Analog7828, 15, 3, (a >> 4) & 7u);
        setField(hal, qnreg::Analog7828, 12, 3, byte(hal, Analog7828Low) & 7u);
        setField(hal, qnreg::Analog7828, 21, 3, b & 7u);
        setField(hal, qnreg::Analog782c, 29, 3, byte(hal, Analog782c));
        setField(hal, qnreg::Analog786c, 2, 2, byte(hal, Analog786c) & 3u);
    } else if (mac == qnmac::VC0) {
        for (const unsigned shift : {21u, 18u, 15u, 12u, 9u})
            setField(hal, qnreg::Analog7828, shift, 3, a & 7u);
        for (const unsigned shift : {6u, 3u, 0u})
            setField(hal, qnreg::Analog7828, shift, 3, b & 7u);
        setField(hal, qnreg::Analog782c, 29, 3, b);
        for (const unsigned shift : {26u, 23u, 20u, 17u, 14u, 11u})
            setField(hal, qnreg::Analog782c, shift, 3, b & 7u);
        setField(hal, qnreg::Analog786c, 2, 2, byte(hal, Analog786c) & 3u);
    }
}

// What the power-register extension restores from in station mode.
constexpr uint32_t savedFixedWords[] = {
    0x1a1a1a1a, 0x0c121a1a, 0x1a1a1a1a, 0x1a1a1a1a, 0x1a1a1a1a, 0x0c12161a, 0x14141414, 0x0a101414, 0x0a0a0a0a,
    0x1e1e1e1e, 0x1e1e1e1e, 0x1e1e1e1e, 0x1e1e1e1e, 0x1e1e1e1e, 0x1e1e1e1e, 0x18181818, 0x18181818, 0x18181818,
};
constexpr uint32_t savedRateRegisters[] = {
    qnreg::RatePower0, qnreg::RatePower1, qnreg::RatePower2,     qnreg::RatePower3,     qnreg::RatePower4,
    qnreg::RatePower5, qnreg::RatePowerHt40a, qnreg::RatePowerHt40b, qnreg::RatePowerDup,
};

void savePowerBlock(HalState* hal)
{
    uint32_t* block = qn3300(hal)->savedPowerBlock;
    unsigned n = 0;
    for (const uint32_t word : savedFixedWords)
        block[n++] = word;
    for (const uint32_t reg : savedRateRegisters)
        block[n++] = zel_reg_read(hal, reg);
    block[n++] = zel_reg_read(hal, qnreg::Analog7838);
    const uint32_t a7828 = zel_reg_read(hal, qnreg::Analog7828);
    block[n++] = a7828;
    block[n++] = (a7828 & 0xff249fff) | 0x249000;
    block[n++] = (a7828 & 0xff492fff) | 0x492000;
    const uint32_t a782c = zel_reg_read(hal, qnreg::Analog782c);
    block[n++] = a782c;
    block[n++] = (a782c & 0x1fffffff) | 0x20000000;
    block[n++] = (a782c & 0x1fffffff) | 0x40000000;
}

// CTL modes of the rate power array.
constexpr uint16_t ctlCck = 1;
constexpr uint16_t ctlOfdm = 2;
constexpr uint16_t ctlHt20 = 5;
constexpr uint16_t ctlHt40 = 7;
constexpr uint16_t ctlExtension = 0x8000;
constexpr uint16_t ctlModeMask = 7;
constexpr uint16_t ctlAllGroup = 0xe0;
constexpr uint16_t ctlGroupMask = 0xf8;

struct TargetSet {
    uint8_t cck[4];
    uint8_t ofdm[4];
    uint8_t ht20[8];
    uint8_t ht40[8];
    uint8_t cckExt[4];
    uint8_t ofdmExt[4];
};

std::span<const uint8_t> imageAt(const uint8_t* image, size_t offset, size_t length)
{
    return {image + offset, length};
}

bool targets(const HalState* hal, const uint8_t* image, const HalChannel* channel, const HalChannelCenters& c,
             TargetSet& t)
{
    constexpr unsigned legacy = 4;
    constexpr unsigned ht = 8;
    const bool band2 = is2GHz(channel);
    auto table = [&](size_t offset, unsigned powers, uint16_t freq, std::span<uint8_t> out) {
        return qn3300TargetPowers(imageAt(image, offset, TargetRecords * (1 + powers)), TargetRecords, powers, freq,
                                  band2, out);
    };
    bool ok = table(TargetCck, legacy, c.controlCenter, t.cck);
    ok = table(TargetOfdm, legacy, c.controlCenter, t.ofdm) && ok;
    ok = table(TargetHt20, ht, c.controlCenter, t.ht20) && ok;
    if (isHt40(channel)) {
        ok = table(TargetHt40, ht, c.synthCenter, t.ht40) && ok;
        ok = table(TargetCck, legacy, c.extensionCenter, t.cckExt) && ok;
        ok = table(TargetOfdm, legacy, c.extensionCenter, t.ofdmExt) && ok;
    }
    (void)hal;
    return ok;
}

// The transmit chains of the last reset, as the CTL edges count them: at least one
// and no more than the format has.
unsigned chainCount(const HalState* hal)
{
    constexpr uint8_t chainBits = 7;
    const auto chains = static_cast<unsigned>(std::popcount(static_cast<unsigned>(qn3300(hal)->resetTxChainMask & chainBits)));
    return std::clamp(chains, 1u, Chains);
}

uint8_t ctlLimit(const HalState* hal, const uint8_t* image, uint16_t ctl, uint16_t mode, uint16_t frequency,
                 bool band2, uint8_t limit)
{
    const uint16_t wanted = static_cast<uint16_t>((ctl & ~ctlModeMask) | (mode & ctlModeMask));
    const unsigned chainOffset = chainCount(hal) - 1;
    for (unsigned i = 0; i < Ctls; ++i) {
        const uint8_t id = image[CtlIndex + i];
        if (id == 0)
            break;
        if (wanted != id && wanted != ((id & ctlModeMask) | ctlAllGroup))
            continue;
        const unsigned slot = std::min(i + chainOffset, Ctls - 1);
        const uint8_t edge =
            qn3300CtlEdgePower(imageAt(image, CtlEdges + 2 * EdgesPerCtl * slot, 2 * EdgesPerCtl), EdgesPerCtl,
                               frequency, band2);
        if ((ctl & ctlGroupMask) == ctlAllGroup) {
            limit = std::min(limit, edge);
            continue;
        }
        return edge;
    }
    return limit;
}

void lower(std::span<uint8_t> powers, uint8_t cap)
{
    for (uint8_t& p : powers)
        p = std::min(p, cap);
}

// Coexistence mode 4 with its flag bit 1 and a level below 30 takes 2 x (30 - level)
// off each power that can give it.
void coexistence(const HalState* hal, std::span<uint8_t> powers)
{
    constexpr uint32_t coexMode = 4;
    constexpr uint32_t coexFlag = 0x2;
    constexpr uint8_t coexLevelTop = 30;
    const qn3300HalState* s = qn3300(hal);
    if (s->btCoexMode != coexMode || (s->btCoexFlags & coexFlag) == 0 || s->btCoexLevel >= coexLevelTop)
        return;
    const auto cut = static_cast<uint8_t>(2 * (coexLevelTop - s->btCoexLevel));
    for (uint8_t& p : powers)
        if (p >= cut)
            p = static_cast<uint8_t>(p - cut);
}

bool rateArray(HalState* hal, const uint8_t* image, HalChannel* channel, uint16_t ctl, uint16_t antennaReduction,
               uint16_t regulatoryMax, uint8_t powerLimit, std::span<uint8_t, qn3300RatePowers> array)
{
    const int32_t reduction = std::min<int32_t>(int32_t{antennaReduction} - image[AntennaGain], 0);
    const int32_t regMax = qn3300ScaledRegulatoryMax(int32_t{regulatoryMax} + reduction, hal->caps.txPowerScale);
    const auto scaled = static_cast<uint8_t>(std::clamp<int32_t>(std::min<int32_t>(powerLimit, regMax), 0, 255));

    HalChannelCenters c{};
    qn3300GetChannelCenters(hal, channel, &c);
    TargetSet t{};
    if (!targets(hal, image, channel, c, t))
        return false;

    const bool ht40 = isHt40(channel);
    const bool band2 = is2GHz(channel);
    const bool resetPerMode = qn3300ImageMinorVersion(hal) <= minorCtlReset;
    struct Mode {
        uint16_t ctl;
        std::span<uint8_t> powers;
        uint16_t frequency;
        bool coexistence;
    };
    const Mode modes[] = {
        {ctlCck, t.cck, c.controlCenter, false},
        {ctlOfdm, t.ofdm, c.controlCenter, true},
        {ctlHt20, t.ht20, c.controlCenter, true},
        {ctlExtension | ctlCck, std::span<uint8_t>{t.cckExt}.first(1), c.extensionCenter, false},
        {ctlExtension | ctlOfdm, std::span<uint8_t>{t.ofdmExt}.first(1), c.extensionCenter, false},
        {ctlHt40, t.ht40, c.synthCenter, true},
    };
    const unsigned modeCount = ht40 ? std::size(modes) : 3;
    uint8_t limit = qn3300MaxPower;
    for (unsigned m = 0; m < modeCount; ++m) {
        if (resetPerMode)
            limit = qn3300MaxPower;
        limit = ctlLimit(hal, image, ctl, modes[m].ctl, modes[m].frequency, band2, limit);
        lower(modes[m].powers, std::min(limit, scaled));
        if (modes[m].coexistence)
            coexistence(hal, modes[m].powers);
    }

    using namespace qnrate;
    std::fill(array.begin(), array.end(), uint8_t{0});
    for (unsigned i = Ofdm6; i < Ofdm36; ++i)
        array[i] = t.ofdm[0];
    array[Xr] = t.ofdm[0];
    array[Ofdm36] = t.ofdm[1];
    array[Ofdm48] = t.ofdm[2];
    array[Ofdm54] = t.ofdm[3];
    array[Cck1L] = t.cck[0];
    array[Cck2L] = array[Cck2S] = t.cck[1];
    array[Cck5L] = array[Cck5S] = t.cck[2];
    array[Cck11L] = array[Cck11S] = t.cck[3];
    for (unsigned i = 0; i < 8; ++i)
        array[Ht20 + i] = t.ht20[i];
    if (ht40) {
        for (unsigned i = 0; i < 8; ++i)
            array[Ht40 + i] = t.ht40[i];
        array[DupCck] = array[DupOfdm] = t.ht40[0];
        array[ExtCck] = t.cckExt[0];
        array[ExtOfdm] = t.ofdmExt[0];
    }
    return true;
}

constexpr unsigned gainCountShift = 14;
constexpr unsigned gain0Shift = 16;
constexpr unsigned gain1Shift = 18;
constexpr uint32_t gainConfigMask = 0x3fc000;   // bits 14-21
constexpr uint32_t overlapMask = 0xf;
constexpr unsigned boundaryShift[qn3300PdGainsMax] = {4, 10, 16, 22};
constexpr unsigned pdadcWords = qn3300PdadcEntries / 4;

bool powerCalibration(HalState* hal, const uint8_t* image, HalChannel* channel)
{
    const uint8_t mask = image[PdGainMask];
    const uint8_t overlap = qn3300ImageMinorVersion(hal) >= minorOverlap
                                ? image[GainOverlap]
                                : static_cast<uint8_t>(zel_reg_read(hal, qnreg::PdBoundaries) & overlapMask);
    uint8_t gainValues[Gains] = {};
    unsigned gains = 0;
    for (int bit = 3; bit >= 0 && gains < Gains; --bit)
        if ((mask >> bit) & 1u)
            gainValues[gains++] = static_cast<uint8_t>(bit);
    const uint32_t config = (zel_reg_read(hal, qnreg::PdGainConfig) & ~gainConfigMask) |
                            (gains > 0 ? gains - 1 : 0) << gainCountShift | uint32_t{gainValues[0]} << gain0Shift |
                            uint32_t{gainValues[1]} << gain1Shift;
    zel_reg_write(hal, qnreg::PdGainConfig, config);

    if ((image[qnee::TxMask] & 1u) == 0)
        return true;
    HalChannelCenters c{};
    qn3300GetChannelCenters(hal, channel, &c);
    const Qn3300PdadcInput input{
        .synthCenter = c.synthCenter,
        .is2GHz = is2GHz(channel),
        .pierBins = imageAt(image, PierBins, Piers),
        .pierData = imageAt(image, PierData, Piers * PierRecordSize),
        .pierRecordSize = PierRecordSize,
        .recordGains = Gains,
        .intercepts = IcptsPerGain,
        .gainsInUse = gains,
        .overlap = overlap,
        .boundaryCap = boundaryCap,
        .fillUnusedWithCap = true,
        .macVersion = hal->familyIdent.macVersion,
        .macRevision = hal->familyIdent.macRevision,
    };
    Qn3300PdadcCurve curve{};
    if (!qn3300PdadcBuild(input, curve))
        return false;
    uint32_t boundaries = overlap & overlapMask;
    for (unsigned i = 0; i < qn3300PdGainsMax; ++i)
        boundaries |= uint32_t{curve.boundaries[i]} << boundaryShift[i];
    zel_reg_write_buffered(hal, qnreg::PdBoundaries, boundaries);
    for (unsigned j = 0; j < pdadcWords; ++j) {
        const uint8_t* v = &curve.values[4 * j];
        zel_reg_write_buffered(hal, qnreg::PdadcTable + 4 * j,
                               uint32_t{v[0]} | uint32_t{v[1]} << 8 | uint32_t{v[2]} << 16 | uint32_t{v[3]} << 24);
    }
    zel_reg_write_flush(hal);
    return true;
}

} // namespace

uint32_t qn3300Eeprom1GetParam(HalState* hal, uint32_t id)
{
    for (const ParamRow& row : paramRows) {
        if (row.id != id)
            continue;
        switch (row.field) {
        case Field::Byte: return byte(hal, row.offset);
        case Field::Le16: return qn3300ImageLe16(hal, row.offset);
        case Field::MacWord: return uint32_t{byte(hal, row.offset)} << 8 | byte(hal, row.offset + 1u);
        case Field::Minor: return qn3300ImageMinorVersion(hal);
        case Field::Bit4: return (byte(hal, row.offset) >> 4) & 1u;
        case Field::HighNibble: return byte(hal, row.offset) >> 4;
        }
    }
    return 0;
}

uint32_t qn3300Eeprom1GetAntennaConfig(HalState* hal, HalChannel*, uint32_t subId, uint32_t* out)
{
    if (subId != 0)
        return HAL_EINVAL;
    *out = qn3300ImageLe32(hal, AntennaCommon);
    return HAL_OK;
}

uint16_t qn3300Eeprom1SpurEntry(HalState* hal, uint32_t index, uint32_t)
{
    if (index >= Spur)
        return halSpurNone;
    return qn3300ImageLe16(hal, Spurs + SpurStride * index);
}

bool qn3300Eeprom1SetBoardValues(HalState* hal, HalChannel* channel)
{
    const uint32_t mac = hal->familyIdent.macVersion;
    const uint16_t minor = qn3300ImageMinorVersion(hal);
    uint32_t common = 0;
    if (qn3300EepromGetAntennaConfig(hal, channel, 0, &common) == HAL_OK)
        zel_reg_write(hal, qnreg::AntennaCommon, common);
    zel_reg_write(hal, qnreg::AntennaChain0, qn3300ImageLe32(hal, AntennaChain0));
    setField(hal, qnreg::TxSwitchTiming, 0, 11,
             (byte(hal, TxFrameToDataStart) & 0x1fu) | uint32_t{byte(hal, TxFrameToXpaOn)} << 5);

    uint8_t attenuation = defaultAttenuation;
    if (minor >= minorTiming) {
        setField(hal, qnreg::TxFrameControl, 12, 5, byte(hal, XatAttenuation));
        setField(hal, qnreg::TxFrameControl, 0, 6, byte(hal, BswAttenuation));
        setField(hal, qnreg::TxFrameControl, 17, 5, byte(hal, XatMargin));
        setField(hal, qnreg::TxFrameControl, 6, 6, byte(hal, BswMargin));
        attenuation = byte(hal, Attenuation);
    }
    setField(hal, qnreg::RxGainAttenuation, 7, 7, attenuation);
    setField(hal, qnreg::RxGainAttenuation, 14, 7, byte(hal, AttenuationMargin));

    if (byte(hal, ModalVersion) >= modalDiversity)
        antennaDiversity(hal);
    analogFields(hal);
    if (mac == qnmac::V140 && hal->operatingMode == HalOpMode::Station && hal->params.lowPowerTxFlags[0])
        savePowerBlock(hal);

    setField(hal, qnreg::SwitchSettling, 7, 7, byte(hal, SwitchSettling));
    setField(hal, qnreg::AdcDesiredSize, 0, 8, byte(hal, AdcDesiredSize));
    const uint32_t xpa = byte(hal, TxEndToXpa);
    const uint32_t xlna = byte(hal, TxEndToXlna);
    zel_reg_write(hal, qnreg::TxEndDelays, xpa << 24 | xpa << 16 | xlna << 8 | xlna);
    if (mac == qnmac::V140 && hal->familyIdent.macRevision == 0)
        setField(hal, qnreg::PhyTiming9828, 16, 8, byte(hal, RxRevision0));
    setField(hal, qnreg::NoiseFloorThreshold, 12, 8, byte(hal, NoiseThreshold));
    setField(hal, qnreg::NoiseFloorThresholdExt, 0, 8, byte(hal, NoiseThreshold));
    if (minor >= minorOverlap) {
        if (mac == qnmac::V140 && hal->boardValueMode == boardMode4) {
            zel_reg_write(hal, qnreg::PhyTiming9824, phy9824BoardMode4);
        } else {
            setField(hal, qnreg::PhyTiming9824, 0, 8, byte(hal, Phy9824Low));
            setField(hal, qnreg::PhyTiming9824, 8, 8, byte(hal, Phy9824High));
        }
    }
    if (minor >= minorTiming && isHt40(channel))
        setField(hal, qnreg::SwitchSettling, 7, 7, byte(hal, SwitchSettlingHt40));
    return true;
}

uint32_t qn3300Eeprom1SetTxPower(HalState* hal, const uint8_t* image, HalChannel* channel, uint16_t ctl,
                                 uint16_t antennaReduction, uint16_t regulatoryMax, uint8_t powerLimit)
{
    if (image == nullptr || channel == nullptr)
        return HAL_EIO;
    uint8_t array[qn3300RatePowers] = {};
    if (!rateArray(hal, image, channel, ctl, antennaReduction, regulatoryMax, powerLimit, array))
        return HAL_EIO;
    if (!powerCalibration(hal, image, channel))
        return HAL_EIO;
    constexpr int32_t powerIndexOffset = 0;
    const bool ht40 = isHt40(channel);
    const uint8_t increment =
        qn3300ImageMinorVersion(hal) >= minorOverlap ? image[Ht40Increment] : defaultHt40Increment;
    qn3300ProgramRatePowers(hal, array, powerIndexOffset, ht40, increment, true);

    unsigned reported = qnrate::Ofdm6;
    if (ht40)
        reported = qnrate::Ht40;
    else if ((channel->channelFlags & halchan::Ht20) != 0)
        reported = qnrate::Ht20;
    int32_t maxPower = array[reported];
    if (hal->familyIdent.macVersion >= qnmac::V80)
        maxPower -= macHighBonus;
    hal->caps.txPowerSubId2 = static_cast<uint32_t>(std::max(maxPower, 0));
    return HAL_OK;
}

void qn3300Eeprom1PatchIniArrays(HalState*, HalChannel*)
{
    // The MAC versions of this format carry no per-channel array patch.
}

} // namespace zel
