#include "common/lmac/hal/qn3300/eeprom_format2.h"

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

using namespace qnee2;

// Registers only this layout programs, named by block and role.
namespace reg2 {
constexpr uint32_t Analog7808 = 0x7808;
constexpr uint32_t Analog785c = 0x785c;
constexpr uint32_t Analog78b4 = 0x78b4;
constexpr uint32_t OpenLoopControl = 0xa270;      // chain 1 at + 0x1000
constexpr uint32_t OpenLoopPower = 0xa398;        // chain 1 at + 0x1000
} // namespace reg2
constexpr uint32_t chainStride = 0x1000;
constexpr uint32_t openLoopEnable = 0x3u << 24;  // bits 24-25
constexpr unsigned openLoopPowerShift = 16;

// How the parameter getter reads each id.
enum class Field : uint8_t { Byte, Signed, Le16, MacWord, Minor, LowNibble, Bit4 };
struct ParamRow {
    uint32_t id;
    Field field;
    uint16_t offset;
    uint16_t minMinor;          // below it the id reads 0
};
constexpr uint32_t param19 = 19;
constexpr uint32_t param24 = 24;
constexpr uint32_t param25 = 25;
constexpr uint32_t param26 = 26;
constexpr ParamRow paramRows[] = {
    {qnparam::Param1, Field::Signed, Param1, 0},
    {qnparam::MacWord0, Field::MacWord, qnee::MacAddress, 0},
    {qnparam::MacWord1, Field::MacWord, qnee::MacAddress + 2, 0},
    {qnparam::MacWord2, Field::MacWord, qnee::MacAddress + 4, 0},
    {qnparam::RegDomain1, Field::Le16, qnee::RegDomain1, 0},
    {qnparam::RegDomain2, Field::Le16, qnee::RegDomain2, 0},
    {qnparam::Capabilities, Field::Le16, qnee::Capabilities, 0},
    {qnparam::OpFlags, Field::Byte, qnee::OpFlags, 0},
    {qnparam::RadioKill, Field::Le16, qnee::RadioKill, 0},
    {qnparam::MinorVersion, Field::Minor, qnee::Version, 0},
    {qnparam::TxMask, Field::Byte, qnee::TxMask, 0},
    {qnparam::RxMask, Field::Byte, qnee::RxMask, 0},
    {param19, Field::Byte, OpenLoop, 0},
    {param24, Field::LowNibble, qnee::FlagsByte30, 0},
    {param25, Field::Signed, Param25, 2},
    {param26, Field::Signed, Param26, 3},
    {qnparam::Param28, Field::Bit4, qnee::FlagsByte30, 0},
};

constexpr uint16_t minorCtlReset = 2;      // up to this minor version each CTL mode starts again at 63
constexpr uint16_t minorOverlap = 2;       // from here the image holds the overlap and HT40 increment
constexpr uint8_t defaultHt40Increment = 2;
constexpr uint8_t boundaryCap = 63;
constexpr uint8_t macHighBonus = 10;
constexpr uint32_t antennaWordMask = 0xffff;

void setField(HalState* hal, uint32_t reg, unsigned shift, unsigned bits, uint32_t value)
{
    const uint32_t mask = ((1u << bits) - 1) << shift;
    halWriteBits(hal, reg, mask, (value << shift) & mask);
}

uint8_t byte(const HalState* hal, size_t offset) { return qn3300ImageU8(hal, offset); }
int8_t signedByte(const HalState* hal, size_t offset) { return static_cast<int8_t>(byte(hal, offset)); }

bool is2GHz(const HalChannel* channel) { return (channel->channelFlags & halchan::Band2GHz) != 0; }
bool isHt40(const HalChannel* channel) { return (channel->channelFlags & halchan::Ht40Any) != 0; }

// Transmit chains of the last reset (low three bits of the mask).
unsigned txChains(const HalState* hal)
{
    constexpr unsigned chainBits = 7;
    return static_cast<unsigned>(std::popcount(qn3300(hal)->resetTxChainMask & chainBits));
}

// What two and three chains take off the scaled power and add to the reported one.
int32_t chainAllowance(unsigned chains)
{
    constexpr int32_t twoChains = 6;
    constexpr int32_t threeChains = 10;
    return chains == 2 ? twoChains : (chains >= 3 ? threeChains : 0);
}

// The six 3-bit analog fields packed from bit 14 up, last field lowest; the top one
// keeps all its bits and loses what does not fit.
uint32_t analogPacked(const HalState* hal)
{
    constexpr unsigned fieldBits = 3;
    constexpr unsigned firstShift = 14;
    constexpr unsigned fields = 6;
    uint32_t packed = 0;
    for (unsigned i = 0; i < fields; ++i) {
        const uint32_t value = byte(hal, AnalogFields + fields - 1 - i);
        const unsigned shift = firstShift + fieldBits * i;
        packed |= (i + 1 == fields ? value : value & 7u) << shift;
    }
    return packed;
}

std::span<const uint8_t> imageAt(const uint8_t* image, size_t offset, size_t length) { return {image + offset, length}; }

bool targets(const uint8_t* image, const HalChannel* channel, const HalChannelCenters& c, Qn3300Targets& t)
{
    constexpr unsigned legacy = 4;
    constexpr unsigned ht = 8;
    auto table = [&](size_t offset, unsigned powers, uint16_t freq, std::span<uint8_t> out) {
        return qn3300TargetPowers(imageAt(image, offset, TargetRecords * (1 + powers)), TargetRecords, powers, freq,
                                  true, out);
    };
    // The layout calibrates 2.4 GHz only; elsewhere every target stays 0.
    if (!is2GHz(channel))
        return true;
    bool ok = table(TargetCck, legacy, c.controlCenter, t.cck);
    ok = table(TargetOfdm, legacy, c.controlCenter, t.ofdm) && ok;
    ok = table(TargetHt20, ht, c.controlCenter, t.ht20) && ok;
    if (isHt40(channel)) {
        ok = table(TargetHt40, ht, c.synthCenter, t.ht40) && ok;
        ok = table(TargetCck, legacy, c.extensionCenter, t.cckExt) && ok;
        ok = table(TargetOfdm, legacy, c.extensionCenter, t.ofdmExt) && ok;
    }
    return ok;
}

// CTL modes of the rate power array.
constexpr uint16_t ctlCck = 1;
constexpr uint16_t ctlOfdm = 2;
constexpr uint16_t ctlHt20 = 5;
constexpr uint16_t ctlHt40 = 7;
constexpr uint16_t ctlExtension = 0x8000;

bool rateArray(HalState* hal, const uint8_t* image, HalChannel* channel, uint16_t ctl, uint16_t antennaReduction,
               uint16_t regulatoryMax, uint8_t powerLimit, std::span<uint8_t, qn3300RatePowers> array)
{
    const int32_t gain = std::max(static_cast<int8_t>(image[AntennaGain]), static_cast<int8_t>(image[AntennaGain + 1]));
    const int32_t reduction = std::min<int32_t>(int32_t{antennaReduction} - gain, 0);
    const int32_t regMax = qn3300ScaledRegulatoryMax(int32_t{regulatoryMax} + reduction, hal->caps.txPowerScale);
    const unsigned chains = txChains(hal);
    const int32_t lowered = std::min<int32_t>(powerLimit, regMax) - chainAllowance(chains);
    const auto scaled = static_cast<uint8_t>(std::clamp<int32_t>(lowered, 0, UINT8_MAX));

    HalChannelCenters c{};
    qn3300GetChannelCenters(hal, channel, &c);
    Qn3300Targets t{};
    if (!targets(image, channel, c, t))
        return false;

    const bool ht40 = isHt40(channel);
    const bool band2 = is2GHz(channel);
    const Qn3300CtlTable ctls{.ids = imageAt(image, CtlIndex, Ctls),
                              .edges = imageAt(image, CtlEdges, Ctls * CtlStride),
                              .ctlStride = CtlStride,
                              .chainStride = CtlChainStride,
                              .edgesPerList = EdgesPerCtl,
                              .chains = Chains};
    using Mode = Qn3300CtlMode;
    const Mode modes[] = {
        {ctlCck, t.cck, c.controlCenter},
        {ctlOfdm, t.ofdm, c.controlCenter},
        {ctlHt20, t.ht20, c.controlCenter},
        {ctlExtension | ctlCck, std::span<uint8_t>{t.cckExt}.first(1), c.extensionCenter},
        {ctlExtension | ctlOfdm, std::span<uint8_t>{t.ofdmExt}.first(1), c.extensionCenter},
        {ctlHt40, t.ht40, c.synthCenter},
    };
    constexpr unsigned modes20 = 3;
    const unsigned modeCount = ht40 ? std::size(modes) : modes20;
    const bool resetPerMode = qn3300ImageMinorVersion(hal) <= minorCtlReset;
    qn3300CtlModesLimit(ctls, chains, ctl, std::span<const Mode>{modes}.first(modeCount), band2, resetPerMode, scaled);
    qn3300FillRatePowers(t, ht40, band2, array);
    return true;
}

constexpr uint32_t overlapMask = 0xf;
constexpr unsigned boundaryShift[qn3300PdGainsMax] = {4, 10, 16, 22};
constexpr unsigned pdadcWords = qn3300PdadcEntries / 4;


// The power of the open-loop pier at the synthesiser centre, or the mean of the two
// around it; false when the image holds no pier.
bool openLoopPower(const uint8_t* image, unsigned chain, uint16_t synthCenter, int32_t& power)
{
    const auto bins = imageAt(image, PierBins, Piers);
    unsigned piers = 0;
    while (piers < Piers && bins[piers] != qn3300BinUnused)
        ++piers;
    if (piers == 0)
        return false;
    const Qn3300PierPair pair = qn3300PierSearch(qn3300FreqToBin(synthCenter, true), bins.first(piers));
    auto pierPower = [&](unsigned pier) {
        return int32_t{static_cast<int8_t>(image[PierData + ChainPierBytes * chain + PierSlot * pier])};
    };
    power = pair.left == pair.right ? pierPower(pair.left) : (pierPower(pair.left) + pierPower(pair.right)) / 2;
    return true;
}

bool powerCalibration(HalState* hal, const uint8_t* image, HalChannel* channel)
{
    const uint8_t overlap = qn3300ImageMinorVersion(hal) >= minorOverlap
                                ? image[GainOverlap]
                                : static_cast<uint8_t>(zel_reg_read(hal, qnreg::PdBoundaries) & overlapMask);
    const unsigned gains = qn3300PdGainsProgram(hal, image[PdGainMask]);
    const bool openLoop = image[OpenLoop] != 0;
    HalChannelCenters c{};
    qn3300GetChannelCenters(hal, channel, &c);

    for (unsigned chain = 0; chain < Chains; ++chain) {
        if (((image[qnee::TxMask] >> chain) & 1u) == 0)
            continue;
        const uint32_t chainOffset = chainStride * chain;
        if (openLoop) {
            int32_t power = 0;
            if (!openLoopPower(image, chain, c.synthCenter, power))
                return false;
            for (const uint32_t reg : {reg2::OpenLoopControl, reg2::OpenLoopControl + chainStride})
                zel_reg_write(hal, reg, zel_reg_read(hal, reg) | openLoopEnable);
            setField(hal, reg2::OpenLoopPower + chainOffset, openLoopPowerShift, 8, static_cast<uint8_t>(power));
            continue;
        }
        const Qn3300PdadcInput input{
            .synthCenter = c.synthCenter,
            .is2GHz = true,
            .pierBins = imageAt(image, PierBins, Piers),
            .pierData = imageAt(image, PierData + ChainPierBytes * chain, ChainPierBytes),
            .pierRecordSize = PierSlot,
            .recordGains = Gains,
            .intercepts = IcptsPerGain,
            .gainsInUse = gains,
            .overlap = overlap,
            .boundaryCap = boundaryCap,
            .fillUnusedWithCap = false,
            .macVersion = hal->familyIdent.macVersion,
            .macRevision = hal->familyIdent.macRevision,
        };
        Qn3300PdadcCurve curve{};
        if (!qn3300PdadcBuild(input, curve))
            return false;
        if (chain == 0) {
            uint32_t boundaries = overlap & overlapMask;
            for (unsigned i = 0; i < qn3300PdGainsMax; ++i)
                boundaries |= uint32_t{curve.boundaries[i]} << boundaryShift[i];
            zel_reg_write(hal, qnreg::PdBoundaries, boundaries);
        }
        qn3300PdadcShift(curve.values, static_cast<int8_t>(image[PowerTableOffset]));
        for (unsigned j = 0; j < pdadcWords; ++j) {
            const uint8_t* v = &curve.values[4 * j];
            zel_reg_write(hal, qnreg::PdadcTable + chainOffset + 4 * j,
                          uint32_t{v[0]} | uint32_t{v[1]} << 8 | uint32_t{v[2]} << 16 | uint32_t{v[3]} << 24);
        }
    }
    return true;
}

} // namespace

uint32_t qn3300Eeprom2GetParam(HalState* hal, uint32_t id)
{
    for (const ParamRow& row : paramRows) {
        if (row.id != id)
            continue;
        if (qn3300ImageMinorVersion(hal) < row.minMinor)
            return 0;
        switch (row.field) {
        case Field::Byte: return byte(hal, row.offset);
        case Field::Signed: return static_cast<uint32_t>(int32_t{signedByte(hal, row.offset)});
        case Field::Le16: return qn3300ImageLe16(hal, row.offset);
        case Field::MacWord: return uint32_t{byte(hal, row.offset)} << 8 | byte(hal, row.offset + 1u);
        case Field::Minor: return qn3300ImageMinorVersion(hal);
        case Field::LowNibble: return byte(hal, row.offset) & 0xfu;
        case Field::Bit4: return (byte(hal, row.offset) >> 4) & 1u;
        }
    }
    return 0;
}

uint32_t qn3300Eeprom2GetAntennaConfig(HalState* hal, HalChannel*, uint32_t subId, uint32_t* out)
{
    if (subId != 0)
        return HAL_EINVAL;
    *out = qn3300ImageLe32(hal, AntennaCommon) & antennaWordMask;
    return HAL_OK;
}

uint16_t qn3300Eeprom2SpurEntry(HalState* hal, uint32_t index, uint32_t)
{
    if (index >= Spur)
        return halSpurNone;
    return qn3300ImageLe16(hal, Spurs + SpurStride * index);
}

bool qn3300Eeprom2SetBoardValues(HalState* hal, HalChannel* channel)
{
    uint32_t common = 0;
    if (qn3300EepromGetAntennaConfig(hal, channel, hal->params.block.defaultAntennaConfig, &common) == HAL_OK)
        zel_reg_write(hal, qnreg::AntennaCommon, common);
    for (unsigned chain = 0; chain < Chains; ++chain) {
        const uint32_t offset = chainStride * chain;
        zel_reg_write(hal, qnreg::AntennaChain0 + offset, qn3300ImageLe32(hal, AntennaChain + 4 * chain));
        setField(hal, qnreg::TxSwitchTiming + offset, 0, 11,
                 (byte(hal, TxFrameToDataStart + chain) & 0x1fu) | uint32_t{byte(hal, TxFrameToXpaOn + chain)} << 5);
        setField(hal, qnreg::TxFrameControl + offset, 12, 5, byte(hal, XatAttenuation + chain));
        setField(hal, qnreg::TxFrameControl + offset, 0, 6, byte(hal, BswAttenuation + chain));
        setField(hal, qnreg::RxGainAttenuation + offset, 7, 7, byte(hal, Attenuation + chain));
        setField(hal, qnreg::RxGainAttenuation + offset, 14, 7, byte(hal, AttenuationMargin + chain));
    }
    setField(hal, qnreg::SwitchSettling, 7, 7, byte(hal, isHt40(channel) ? SwitchSettlingHt40 : SwitchSettling));
    setField(hal, qnreg::AdcDesiredSize, 0, 8, byte(hal, AdcDesiredSize));
    const uint32_t xpa = byte(hal, TxEndToXpa);
    const uint32_t xlna = byte(hal, TxEndToXlna);
    zel_reg_write(hal, qnreg::TxEndDelays, xpa << 24 | xpa << 16 | xlna << 8 | xlna);
    setField(hal, qnreg::PhyTiming9828, 16, 8, byte(hal, RxTiming));
    setField(hal, qnreg::NoiseFloorThreshold, 12, 8, byte(hal, NoiseThreshold));
    setField(hal, qnreg::NoiseFloorThresholdExt, 0, 8, byte(hal, NoiseThreshold));
    constexpr uint32_t keptLowBits = 0x3fff;   // bits 0-13
    const uint32_t packed = analogPacked(hal);
    for (const uint32_t reg : {reg2::Analog7808, reg2::Analog785c})
        zel_reg_write(hal, reg, (zel_reg_read(hal, reg) & keptLowBits) | packed);
    setField(hal, qnreg::PhyTiming9824, 0, 8, byte(hal, Phy9824Low));
    setField(hal, qnreg::PhyTiming9824, 8, 8, byte(hal, Phy9824High));
    setField(hal, reg2::Analog78b4, 30, 2, byte(hal, Analog78b4));
    return true;
}

uint32_t qn3300Eeprom2SetTxPower(HalState* hal, const uint8_t* image, HalChannel* channel, uint16_t ctl,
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
    qn3300ProgramRatePowers(hal, array, powerIndexOffset, ht40, increment, false);

    int32_t maxPower = array[is2GHz(channel) ? qnrate::Cck1L : qnrate::Ofdm6];
    if (hal->familyIdent.macVersion >= qnmac::V80)
        maxPower -= macHighBonus;
    maxPower += chainAllowance(txChains(hal));
    hal->caps.txPowerSubId2 = static_cast<uint32_t>(std::max(maxPower, 0));
    return HAL_OK;
}

} // namespace zel
