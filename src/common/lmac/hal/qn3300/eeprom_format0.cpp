/*
 * Serves one EEPROM layout: it answers parameter queries, programs board-dependent registers, and
 * turns stored target powers, CTL edges and calibration piers into transmit power registers.
 * Band-dependent fields exist twice, in a 5 GHz and a 2.4 GHz modal block, so methods first pick a
 * block offset and add field offsets to it. Board and parameter code reads the state's image
 * through accessors that give 0 past its end, whereas the power code indexes the image pointer it
 * is passed, which must cover the whole layout. Setting the power runs in order through the rate
 * array, the calibration curves, the rate registers and the reported maximum, and stops at the
 * first failure. The bias override alters the state's image in place, so the checksum update has
 * to take it out for the length of its calculation.
 */
#include "common/lmac/hal/qn3300/eeprom_format0.h"

#include <algorithm>
#include <bit>

#include "common/lmac/hal/qn3300/baseband.h"
#include "common/lmac/hal/qn3300/eeprom.h"
#include "common/lmac/hal/qn3300/eeprom_power.h"
#include "common/lmac/hal/qn3300/registers.h"
#include "common/lmac/hal/qn3300/state.h"
#include "common/lmac/hal/reg_access.h"
#include "platform/hal.h"

namespace zel {

namespace {

using namespace qnee0;

// Registers only this layout programs, named by block and role.
namespace reg0 {
constexpr uint32_t Analog7810 = 0x7810;
constexpr uint32_t Analog7818 = 0x7818;
constexpr uint32_t Analog7834 = 0x7834;
constexpr uint32_t Analog783c = 0x783c;
constexpr uint32_t Analog7890 = 0x7890;
constexpr uint32_t Analog7894 = 0x7894;
constexpr uint32_t PhyA3d8 = 0xa3d8;
constexpr uint32_t PhyA204 = 0xa204;
constexpr uint32_t Phy9944 = 0x9944;
constexpr uint32_t PhyA27c = 0xa27c;
constexpr uint32_t NoiseFloorThresholdOld = 0x99bc;
constexpr uint32_t ChainPowerDecrease = 0xa3c8;
} // namespace reg0

// How the parameter getter reads each id.
enum class Field : uint8_t { Byte, Signed, Le16, MacWord, Minor, LowNibble, Bit4, Nonzero };
// One parameter: where it lies from the image start, how it is decoded and the first minor version
// that holds it. A Minor row ignores its offset, because that value comes from the version
// accessor.
struct ParamRow {
    uint32_t id;
    Field field;
    uint16_t offset;
    uint16_t minMinor;          // below it the id reads `fallback`
    int8_t fallback;
};
// Ids this layout answers beyond those in the shared qnparam list.
constexpr uint32_t param0 = 0;
constexpr uint32_t param10 = 10;
constexpr uint32_t param11 = 11;
constexpr uint32_t param17 = 17;
constexpr uint32_t param18 = 18;
constexpr uint32_t param19 = 19;
constexpr uint32_t param21 = 21;
constexpr uint32_t param22 = 22;
constexpr uint32_t param23 = 23;
constexpr uint32_t param24 = 24;
constexpr uint32_t param27 = 27;
// Widened with its sign on return, so an image below minor version 21 reads as 0xfffffffb and the
// caller has to treat the result as signed.
constexpr int8_t noPowerOffset = -5;
// Searched from the top for the first matching id, so ids must stay unique. An id without a row,
// such as 25 or 29, reads as 0.
constexpr ParamRow paramRows[] = {
    {param0, Field::Byte, Modal5GHz + modal::BandParam, 0, 0},
    {qnparam::Param1, Field::Byte, Modal2GHz + modal::BandParam, 0, 0},
    {qnparam::MacWord0, Field::MacWord, qnee::MacAddress, 0, 0},
    {qnparam::MacWord1, Field::MacWord, qnee::MacAddress + 2, 0, 0},
    {qnparam::MacWord2, Field::MacWord, qnee::MacAddress + 4, 0, 0},
    {qnparam::RegDomain1, Field::Le16, qnee::RegDomain1, 0, 0},
    {qnparam::RegDomain2, Field::Le16, qnee::RegDomain2, 0, 0},
    {qnparam::Capabilities, Field::Le16, qnee::Capabilities, 0, 0},
    {qnparam::OpFlags, Field::Byte, qnee::OpFlags, 0, 0},
    {qnparam::RadioKill, Field::Le16, qnee::RadioKill, 0, 0},
    {param10, Field::Byte, Modal5GHz + modal::AnalogA, 0, 0},
    {param11, Field::Byte, Modal5GHz + modal::AnalogB, 0, 0},
    {qnparam::Param12, Field::Byte, Modal2GHz + modal::AnalogA, 0, 0},
    {qnparam::Param13, Field::Byte, Modal2GHz + modal::AnalogB, 0, 0},
    {qnparam::MinorVersion, Field::Minor, qnee::Version, 0, 0},
    {qnparam::TxMask, Field::Byte, qnee::TxMask, 0, 0},
    {qnparam::RxMask, Field::Byte, qnee::RxMask, 0, 0},
    {param17, Field::Byte, Param17, 0, 0},
    {param18, Field::Byte, Param18, 0, 0},
    {param19, Field::Nonzero, Param19, 19, 0},
    {qnparam::Param20, Field::Byte, Param20, 0, 0},
    {param21, Field::Byte, Param21, 19, 0},
    {param22, Field::Byte, Param22, 20, 0},
    {param23, Field::Byte, Param23, 22, 0},
    {param24, Field::LowNibble, qnee::FlagsByte30, 0, 0},
    {param27, Field::Signed, Param27, 21, noPowerOffset},
    {qnparam::Param28, Field::Bit4, qnee::FlagsByte30, 0, 0},
};

// Tested with "at most", while the minor versions below are tested with "at least". An image of
// minor version 2 therefore restarts its CTL modes and also supplies its own overlap.
constexpr uint16_t minorCtlReset = 2;       // up to this minor version each CTL mode starts again at 63
constexpr uint16_t minorOverlap = 2;        // from here the image holds the overlap, 0x9824 and HT40 increment
constexpr uint16_t minorAttenuation = 3;    // from here per-chain attenuation and frame timing
constexpr uint16_t minorA204 = 19;
constexpr uint16_t minor7890 = 20;
constexpr uint16_t minorBiasPatch = 7;
constexpr uint16_t versionSecondAntenna = 0xe0d;
constexpr uint8_t flagSecondAntenna = 0x80;
constexpr uint8_t flag7894Bit21 = 0x20;
constexpr uint8_t flagA3d8Bit0 = 0x40;
// The two attenuations stand in for images below minor version 3, which have no per-chain values.
constexpr uint8_t attenuation2GHz = 23;
constexpr uint8_t attenuation5GHz = 44;
constexpr uint8_t defaultHt40Increment = 2;
constexpr uint8_t boundaryCap = 63;
constexpr uint8_t macHighBonus = 10;
constexpr uint8_t biasUnset = 0xff;
// Distance between the register blocks of neighbouring chains: chain 2 lies 0x2000 above chain 0
// unless the chains are swapped.
constexpr uint32_t chainStride = 0x1000;
constexpr uint8_t swappedChainMask = 5;
constexpr uint32_t antennaWordMask = 0xffff;
constexpr unsigned highHalfShift = 16;
constexpr uint32_t settle7890Us = 100;

// Masks the shifted value, so an EEPROM byte too large for its field cannot spill into the
// neighbouring bits: 0x23 in a 5-bit field at bit 12 is written as 0x3000 under mask 0x1f000. The
// width must stay below 32, or the shift is undefined.
void setField(HalState* hal, uint32_t reg, unsigned shift, unsigned bits, uint32_t value)
{
    const uint32_t mask = ((1u << bits) - 1) << shift;
    halWriteBits(hal, reg, mask, (value << shift) & mask);
}

uint8_t byte(const HalState* hal, size_t offset) { return qn3300ImageU8(hal, offset); }
bool is2GHz(const HalChannel* channel) { return (channel->channelFlags & halchan::Band2GHz) != 0; }
bool isHt40(const HalChannel* channel) { return (channel->channelFlags & halchan::Ht40Any) != 0; }
size_t modalOf(bool band2) { return band2 ? Modal2GHz : Modal5GHz; }
size_t modalOf(const HalChannel* channel) { return modalOf(is2GHz(channel)); }

uint32_t mac(const HalState* hal) { return hal->familyIdent.macVersion; }
uint16_t revision(const HalState* hal) { return hal->familyIdent.macRevision; }
// Chips that program every chain, not chain 0 alone.
bool everyChain(const HalState* hal) { return mac(hal) == qnmac::V14 || mac(hal) >= qnmac::V40 || revision(hal) >= 1; }

// Chains 1 and 2 trade register blocks when a mask of chains 0 and 2 is in use.
uint32_t chainOffset(const HalState* hal, unsigned chain)
{
    const qn3300HalState* s = qn3300(hal);
    // Either mask being 5 is enough. Chain 1 then uses offset 0x2000, chain 2 uses 0x1000 and
    // chain 0 stays put. Board values and calibration curves both take their offsets from here, so
    // that one chain's settings land in the same block; the reset chain masks must be set
    // beforehand.
    const bool swapped =
        everyChain(hal) && (s->resetRxChainMask == swappedChainMask || s->resetTxChainMask == swappedChainMask);
    if (swapped && chain == 1)
        return 2 * chainStride;
    if (swapped && chain == 2)
        return chainStride;
    return chainStride * chain;
}

// Counts active chains rather than finding the highest one: mask 5 gives 2, so the two-chain power
// decrease applies to it.
unsigned txChains(const HalState* hal)
{
    constexpr unsigned chainBits = 7;
    return static_cast<unsigned>(std::popcount(qn3300(hal)->resetTxChainMask & chainBits));
}

// The argument m must be the modal block of the channel's own band; the channel itself only
// selects the default attenuation.
void chainValues(HalState* hal, const HalChannel* channel, size_t m)
{
    const uint16_t minor = qn3300ImageMinorVersion(hal);
    const bool high = mac(hal) >= qnmac::V80;
    // The cut to two chains is for V80 exactly; later versions run through all of Chains.
    const unsigned chains = mac(hal) == qnmac::V80 ? 2 : Chains;
    for (unsigned c = 0; c < chains; ++c) {
        const uint32_t off = chainOffset(hal, c);
        zel_reg_write(hal, qnreg::AntennaChain0 + off, qn3300ImageLe32(hal, m + modal::AntennaChain + 4 * c));
        setField(hal, qnreg::TxSwitchTiming + off, 5, 6, byte(hal, m + modal::TxFrameToXpaOn + c));
        setField(hal, qnreg::TxSwitchTiming + off, 0, 5, byte(hal, m + modal::TxFrameToDataStart + c));
        // On chips that program chain 0 alone, the other chains still receive the antenna word and
        // switch timing above and miss only the attenuation and margin.
        if (c != 0 && !everyChain(hal))
            continue;
        uint8_t attenuation = is2GHz(channel) ? attenuation2GHz : attenuation5GHz;
        if (minor >= minorAttenuation) {
            attenuation = byte(hal, m + modal::Attenuation + c);
            // The same EEPROM bytes go to different bit positions by chip: from V80 on the fields
            // are wider and two margins are added, while older chips take a 4-bit and a 5-bit
            // field and no margins here.
            if (high) {
                setField(hal, qnreg::TxFrameControl + off, 12, 5, byte(hal, m + modal::XatAttenuation + c));
                setField(hal, qnreg::TxFrameControl + off, 0, 6, byte(hal, m + modal::BswAttenuation + c));
                setField(hal, qnreg::TxFrameControl + off, 17, 5, byte(hal, m + modal::XatMargin + c));
                setField(hal, qnreg::TxFrameControl + off, 6, 6, byte(hal, m + modal::BswMargin + c));
            } else {
                setField(hal, qnreg::TxFrameControl + off, 10, 4, byte(hal, m + modal::XatAttenuation + c));
                setField(hal, qnreg::TxFrameControl + off, 0, 5, byte(hal, m + modal::BswAttenuation + c));
            }
        }
        const uint8_t margin = byte(hal, m + modal::AttenuationMargin + c);
        // The margin is read for every minor version, unlike the attenuation. From V80 on both
        // share one register as 7-bit fields; before that they are 6-bit fields in two registers.
        if (high) {
            setField(hal, qnreg::RxGainAttenuation + off, 7, 7, attenuation);
            setField(hal, qnreg::RxGainAttenuation + off, 14, 7, margin);
        } else {
            setField(hal, qnreg::RxGainAttenuation + off, 12, 6, attenuation);
            setField(hal, qnreg::TxFrameControl + off, 18, 6, margin);
        }
    }
}

// Has no effect below V80. Each band has its own pair of registers and its own shifts for the A
// and B values, so programming one band leaves the other's fields alone.
void analogValues(HalState* hal, const HalChannel* channel, size_t m)
{
    if (mac(hal) < qnmac::V80)
        return;
    const bool band2 = is2GHz(channel);
    const uint32_t chain0 = band2 ? reg0::Analog7810 : reg0::Analog7818;
    const uint32_t chain1 = band2 ? reg0::Analog7834 : reg0::Analog783c;
    const unsigned shiftA = band2 ? 23 : 16;
    const unsigned shiftB = band2 ? 26 : 19;
    setField(hal, chain0, shiftA, 3, byte(hal, m + modal::AnalogA));
    setField(hal, chain0, shiftB, 3, byte(hal, m + modal::AnalogB));
    setField(hal, chain1, shiftA, 3, byte(hal, m + modal::AnalogAChain1));
    setField(hal, chain1, shiftB, 3, byte(hal, m + modal::AnalogBChain1));
    const uint8_t flags = byte(hal, m + modal::Flags);
    // Only the low two bits reach the register. For a 5 GHz channel this is also where a bias
    // forced by qn3300Eeprom0Override takes effect, since it replaced this byte in the image.
    setField(hal, reg0::Analog7894, 30, 2, byte(hal, m + modal::BiasLevel));
    setField(hal, reg0::Analog7894, 21, 1, (flags & flag7894Bit21) != 0 ? 1 : 0);
    setField(hal, reg0::PhyA3d8, 0, 1, (flags & flagA3d8Bit0) != 0 ? 1 : 0);
}

// What the power-register extension restores from in station mode: the rate power
// registers with each byte limited to 20, then to 30, then as they are.
constexpr uint32_t savedRateRegisters[] = {
    qnreg::RatePower0, qnreg::RatePower1, qnreg::RatePower2,     qnreg::RatePower3,     qnreg::RatePower4,
    qnreg::RatePower5, qnreg::RatePowerHt40a, qnreg::RatePowerHt40b, qnreg::RatePowerDup,
};
// Limits the four bytes separately, with no carry between them: 0x28140a1e with limit 0x14 becomes
// 0x14140a14.
uint32_t bytesLimited(uint32_t word, uint32_t limit)
{
    uint32_t out = 0;
    for (unsigned shift = 0; shift < 32; shift += 8)
        out |= std::min((word >> shift) & 0xffu, limit) << shift;
    return out;
}
// Words 0 to 8 hold the registers limited to 20, words 9 to 17 limited to 30 and words 18 to 26
// unchanged; whoever restores from the block depends on that order. It captures what the registers
// hold at the time of the call, so a later power change does not update it by itself.
void savePowerBlock(HalState* hal)
{
    constexpr uint32_t limits[] = {0x14, 0x1e};
    uint32_t* block = qn3300(hal)->savedPowerBlock;
    unsigned n = 0;
    for (const uint32_t limit : limits)
        for (const uint32_t reg : savedRateRegisters)
            block[n++] = bytesLimited(zel_reg_read(hal, reg), limit);
    for (const uint32_t reg : savedRateRegisters)
        block[n++] = zel_reg_read(hal, reg);
}
// Three groups of nine registers need 27 words, and each register added to the list costs three
// more.
static_assert(3 * std::size(savedRateRegisters) <= qn3300SavedPowerWords);

// CTL modes of the rate power array.
constexpr uint16_t ctl11a = 0;
constexpr uint16_t ctlCck = 1;
constexpr uint16_t ctlOfdm = 2;
constexpr uint16_t ctlHt20 = 5;
constexpr uint16_t ctlHt20_5GHz = 6;
constexpr uint16_t ctlHt40 = 7;
constexpr uint16_t ctlHt40_5GHz = 8;
// Combined with a base mode to mark the same rates on the extension channel, for example 0x8002
// for OFDM.
constexpr uint16_t ctlExtension = 0x8000;

// Checks no bounds: offset plus length must lie inside the image behind the pointer.
std::span<const uint8_t> imageAt(const uint8_t* image, size_t offset, size_t length) { return {image + offset, length}; }

// Fills the targets of the channel's band and returns false if any lookup fails. Members that do
// not apply, such as CCK on 5 GHz or the HT40 ones on a narrower channel, are left as the caller
// initialised them.
bool targets(const uint8_t* image, const HalChannel* channel, const HalChannelCenters& c, Qn3300Targets& t)
{
    constexpr unsigned legacy = 4;
    constexpr unsigned ht = 8;
    const bool band2 = is2GHz(channel);
    // A table entry takes one byte more than its powers, so legacy entries are 5 bytes long and HT
    // entries 9. The count and number of powers passed must match the table at that offset.
    auto table = [&](size_t offset, unsigned count, unsigned powers, uint16_t freq, std::span<uint8_t> out) {
        return qn3300TargetPowers(imageAt(image, offset, count * (1 + powers)), count, powers, freq, band2, out);
    };
    const bool ht40 = isHt40(channel);
    if (!band2) {
        bool ok = table(TargetOfdm5GHz, Targets5GHz, legacy, c.controlCenter, t.ofdm);
        ok = table(TargetHt20_5GHz, Targets5GHz, ht, c.controlCenter, t.ht20) && ok;
        if (ht40) {
            // The wide HT40 rates are looked up at the synthesizer centre and the legacy rates of
            // the second half at the extension centre; every other lookup uses the control centre.
            ok = table(TargetHt40_5GHz, Targets5GHz, ht, c.synthCenter, t.ht40) && ok;
            ok = table(TargetOfdm5GHz, Targets5GHz, legacy, c.extensionCenter, t.ofdmExt) && ok;
        }
        return ok;
    }
    bool ok = table(TargetCck, TargetsCck, legacy, c.controlCenter, t.cck);
    ok = table(TargetOfdm2GHz, Targets2GHz, legacy, c.controlCenter, t.ofdm) && ok;
    ok = table(TargetHt20_2GHz, Targets2GHz, ht, c.controlCenter, t.ht20) && ok;
    if (ht40) {
        ok = table(TargetHt40_2GHz, Targets2GHz, ht, c.synthCenter, t.ht40) && ok;
        ok = table(TargetCck, TargetsCck, legacy, c.extensionCenter, t.cckExt) && ok;
        ok = table(TargetOfdm2GHz, Targets2GHz, legacy, c.extensionCenter, t.ofdmExt) && ok;
    }
    return ok;
}

// Folds the power limits into one cap, looks up the targets, lowers them by the CTL edges and
// spreads them over the rates. The array is written only in the last step, so a failed lookup
// leaves it untouched.
bool rateArray(HalState* hal, const uint8_t* image, HalChannel* channel, uint16_t ctl, uint16_t antennaReduction,
               uint16_t regulatoryMax, uint8_t powerLimit, std::span<uint8_t, qn3300RatePowers> array)
{
    const size_t m = modalOf(channel);
    const int32_t gain = *std::max_element(image + m + modal::AntennaGain, image + m + modal::AntennaGain + Chains);
    // Only an antenna gain above the permitted reduction lowers the limit. With a reduction of 6,
    // a gain of 10 gives -4, while a gain of 4 would give +2 and is cut to 0, so a weak antenna
    // does not raise the power.
    const int32_t reduction = std::min<int32_t>(int32_t{antennaReduction} - gain, 0);
    const int32_t regMax = qn3300ScaledRegulatoryMax(int32_t{regulatoryMax} + reduction, hal->caps.txPowerScale);
    const unsigned chains = txChains(hal);
    int32_t lowered = std::min<int32_t>(powerLimit, regMax);
    if (chains == 2)
        lowered -= image[m + modal::TwoChainDecrease];
    else if (chains >= 3)
        lowered -= image[m + modal::ThreeChainDecrease];
    // The chain decrease can exceed the limit: 4 less 6 is -2, which would wrap to 254 in a byte,
    // close to no limit at all. The clamp makes it 0.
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
    // Order matters in both lists: the modes usable without HT40 come first, so the count below
    // can simply cut the tail off. The spans refer to t itself, not to copies, so t must outlive
    // them and a power lowered through a span is seen by the fill step.
    const Mode modes2GHz[] = {
        {ctlCck, t.cck, c.controlCenter},
        {ctlOfdm, t.ofdm, c.controlCenter},
        {ctlHt20, t.ht20, c.controlCenter},
        {ctlExtension | ctlCck, std::span<uint8_t>{t.cckExt}.first(1), c.extensionCenter},
        {ctlExtension | ctlOfdm, std::span<uint8_t>{t.ofdmExt}.first(1), c.extensionCenter},
        {ctlHt40, t.ht40, c.synthCenter},
    };
    const Mode modes5GHz[] = {
        {ctl11a, t.ofdm, c.controlCenter},
        {ctlHt20_5GHz, t.ht20, c.controlCenter},
        {ctlExtension | ctl11a, std::span<uint8_t>{t.ofdmExt}.first(1), c.extensionCenter},
        {ctlHt40_5GHz, t.ht40, c.synthCenter},
    };
    const std::span<const Mode> modes = band2 ? std::span<const Mode>{modes2GHz} : std::span<const Mode>{modes5GHz};
    const size_t modeCount = ht40 ? modes.size() : (band2 ? 3 : 2);
    // The version comes from the state's image but the tables from the passed pointer, so both
    // must hold the same EEPROM content.
    const bool resetPerMode = qn3300ImageMinorVersion(hal) <= minorCtlReset;
    qn3300CtlModesLimit(ctls, chains, ctl, modes.first(modeCount), band2, resetPerMode, scaled);
    // Has to follow the CTL limiting, because it reads the targets that step works on.
    qn3300FillRatePowers(t, ht40, band2, array);
    return true;
}

constexpr uint32_t overlapMask = 0xf;
// Four 6-bit boundaries sit directly above the 4-bit overlap and end at bit 27. They are combined
// without masking, so each must stay at or below 63, the cap handed to the curve builder.
constexpr unsigned boundaryShift[qn3300PdGainsMax] = {4, 10, 16, 22};
constexpr unsigned pdadcWords = qn3300PdadcEntries / 4;


// Builds and programs the power detector curve of each chain in the image's transmit mask. When a
// curve cannot be built it returns false at once, and the chains before it keep the values already
// written.
bool powerCalibration(HalState* hal, const uint8_t* image, HalChannel* channel)
{
    const bool band2 = is2GHz(channel);
    const size_t m = modalOf(band2);
    // An image below minor version 2 has no overlap, so the nibble now in the chain 0 register is
    // used for the curves and written back with the boundaries.
    const uint8_t overlap = qn3300ImageMinorVersion(hal) >= minorOverlap
                                ? image[m + modal::GainOverlap]
                                : static_cast<uint8_t>(zel_reg_read(hal, qnreg::PdBoundaries) & overlapMask);
    const unsigned gains = qn3300PdGainsProgram(hal, image[m + modal::PdGainMask]);
    HalChannelCenters c{};
    qn3300GetChannelCenters(hal, channel, &c);
    const unsigned piers = band2 ? Piers2GHz : Piers5GHz;
    const size_t chainBytes = size_t{piers} * PierRecord;

    for (unsigned chain = 0; chain < Chains; ++chain) {
        if (((image[qnee::TxMask] >> chain) & 1u) == 0)
            continue;
        const Qn3300PdadcInput input{
            .synthCenter = c.synthCenter,
            .is2GHz = band2,
            .pierBins = imageAt(image, band2 ? PierBins2GHz : PierBins5GHz, piers),
            .pierData = imageAt(image, (band2 ? PierData2GHz : PierData5GHz) + chainBytes * chain, chainBytes),
            .pierRecordSize = PierRecord,
            .recordGains = Gains,
            .intercepts = IcptsPerGain,
            .gainsInUse = gains,
            .overlap = overlap,
            .boundaryCap = boundaryCap,
            .fillUnusedWithCap = false,
            .macVersion = mac(hal),
            .macRevision = revision(hal),
        };
        Qn3300PdadcCurve curve{};
        if (!qn3300PdadcBuild(input, curve))
            return false;
        // The calibration data above are indexed by the chain's own number; only the register
        // destination moves when chains 1 and 2 are swapped.
        const uint32_t off = chainOffset(hal, chain);
        // Chips that program chain 0 alone get no boundaries for the other chains, yet the table
        // below is written for every chain in the mask.
        if (chain == 0 || everyChain(hal)) {
            uint32_t boundaries = overlap & overlapMask;
            for (unsigned i = 0; i < qn3300PdGainsMax; ++i)
                boundaries |= uint32_t{curve.boundaries[i]} << boundaryShift[i];
            zel_reg_write_buffered(hal, qnreg::PdBoundaries + off, boundaries);
        }
        // Packs four entries per register with the first in the low byte, whatever the host's byte
        // order: 1, 2, 3, 4 becomes 0x04030201.
        for (unsigned j = 0; j < pdadcWords; ++j) {
            const uint8_t* v = &curve.values[4 * j];
            zel_reg_write_buffered(hal, qnreg::PdadcTable + off + 4 * j,
                                   uint32_t{v[0]} | uint32_t{v[1]} << 8 | uint32_t{v[2]} << 16 | uint32_t{v[3]} << 24);
        }
        // Pushes out this chain's buffered writes; without it they could still be waiting when the
        // method returns.
        zel_reg_write_flush(hal);
    }
    return true;
}

void reverse(std::span<uint8_t> image, size_t offset, size_t length)
{
    std::reverse(image.begin() + static_cast<std::ptrdiff_t>(offset),
                 image.begin() + static_cast<std::ptrdiff_t>(offset + length));
}

} // namespace

// An unknown id returns 0, just like a field that holds 0, so the caller cannot tell the two
// apart.
uint32_t qn3300Eeprom0GetParam(HalState* hal, uint32_t id)
{
    for (const ParamRow& row : paramRows) {
        if (row.id != id)
            continue;
        // Checked before the decoding, so bytes that have no meaning in an older image are not
        // interpreted.
        if (qn3300ImageMinorVersion(hal) < row.minMinor)
            return static_cast<uint32_t>(int32_t{row.fallback});
        switch (row.field) {
        case Field::Byte: return byte(hal, row.offset);
        case Field::Signed: return static_cast<uint32_t>(int32_t{static_cast<int8_t>(byte(hal, row.offset))});
        case Field::Le16: return qn3300ImageLe16(hal, row.offset);
        // High byte first, unlike the Le16 fields: bytes 0x12, 0x34 give 0x1234.
        case Field::MacWord: return uint32_t{byte(hal, row.offset)} << 8 | byte(hal, row.offset + 1u);
        case Field::Minor: return qn3300ImageMinorVersion(hal);
        case Field::LowNibble: return byte(hal, row.offset) & 0xfu;
        case Field::Bit4: return (byte(hal, row.offset) >> 4) & 1u;
        case Field::Nonzero: return byte(hal, row.offset) != 0 ? 1 : 0;
        }
    }
    return 0;
}

// Reports whether the band has a second antenna configuration; a nonzero selector means 2.4 GHz.
// The same condition guards sub-id 1 in qn3300Eeprom0GetAntennaConfig, so the two must change
// together.
uint8_t qn3300Eeprom0AntennaInfo(HalState* hal, uint32_t selector)
{
    constexpr uint8_t oneConfiguration = 1;
    constexpr uint8_t twoConfigurations = 2;
    const size_t m = modalOf(selector != 0);
    if (qn3300ImageLe16(hal, qnee::Version) >= versionSecondAntenna &&
        (byte(hal, m + modal::Flags) & flagSecondAntenna) != 0)
        return twoConfigurations;
    return oneConfiguration;
}

// The common antenna word packs two configurations: from 0x01200110, sub-id 0 yields 0x0110 and
// sub-id 1 yields 0x0120. A null channel reads the 5 GHz block, and on HAL_EINVAL the output is
// not written.
uint32_t qn3300Eeprom0GetAntennaConfig(HalState* hal, HalChannel* channel, uint32_t subId, uint32_t* out)
{
    const size_t m = channel != nullptr ? modalOf(channel) : Modal5GHz;
    const uint32_t word = qn3300ImageLe32(hal, m + modal::AntennaCommon);
    if (subId == 0) {
        *out = word & antennaWordMask;
        return HAL_OK;
    }
    if (subId == 1 && qn3300ImageLe16(hal, qnee::Version) >= versionSecondAntenna &&
        (byte(hal, m + modal::Flags) & flagSecondAntenna) != 0) {
        *out = word >> highHalfShift;
        return HAL_OK;
    }
    return HAL_EINVAL;
}

uint16_t qn3300Eeprom0SpurEntry(HalState* hal, uint32_t index, uint32_t is2GHz)
{
    // Keeps an index past the table from reading whatever follows it in the image.
    if (index >= Spur)
        return halSpurNone;
    return qn3300ImageLe16(hal, modalOf(is2GHz != 0) + modal::Spurs + modal::SpurStride * index);
}

// Programs the band's board values and returns true on every path. Several later writes refine
// fields set earlier, so the order of the steps matters.
bool qn3300Eeprom0SetBoardValues(HalState* hal, HalChannel* channel)
{
    const size_t m = modalOf(channel);
    const uint16_t minor = qn3300ImageMinorVersion(hal);
    const bool high = mac(hal) >= qnmac::V80;
    uint32_t common = 0;
    // If the configured antenna choice does not exist for this band, the common antenna register
    // keeps its previous value.
    if (qn3300EepromGetAntennaConfig(hal, channel, hal->params.block.defaultAntennaConfig, &common) == HAL_OK)
        zel_reg_write(hal, qnreg::AntennaCommon, common);
    chainValues(hal, channel, m);
    analogValues(hal, channel, m);
    if (mac(hal) == qnmac::V80 && hal->operatingMode == HalOpMode::Station && hal->params.lowPowerTxFlags[0])
        savePowerBlock(hal);

    setField(hal, qnreg::SwitchSettling, 7, 7, byte(hal, m + modal::SwitchSettling));
    setField(hal, qnreg::AdcDesiredSize, 0, 8, byte(hal, m + modal::AdcDesiredSize));
    if (!high)
        setField(hal, qnreg::AdcDesiredSize, 8, 8, byte(hal, m + modal::AdcDesiredSizeHigh));
    const uint32_t xpa = byte(hal, m + modal::TxEndToXpa);
    const uint32_t xlna = byte(hal, m + modal::TxEndToXlna);
    // Both delays fill two bytes each: 2 and 14 give 0x02020e0e.
    zel_reg_write(hal, qnreg::TxEndDelays, xpa << 24 | xpa << 16 | xlna << 8 | xlna);
    setField(hal, qnreg::PhyTiming9828, 16, 8, byte(hal, m + modal::RxTiming));
    const uint8_t threshold = byte(hal, m + modal::NoiseThreshold);
    // From V80 on the threshold takes 8 bits; older chips have 7, so 0xce is written there as
    // 0x4e.
    if (high) {
        setField(hal, qnreg::NoiseFloorThreshold, 12, 8, threshold);
        setField(hal, qnreg::NoiseFloorThresholdExt, 0, 8, threshold);
    } else {
        setField(hal, qnreg::NoiseFloorThreshold, 12, 7, threshold);
        setField(hal, reg0::NoiseFloorThresholdOld, 16, 7, threshold);
    }
    if (minor >= minorOverlap) {
        setField(hal, qnreg::PhyTiming9824, 0, 8, byte(hal, m + modal::Phy9824Low));
        setField(hal, qnreg::PhyTiming9824, 8, 8, byte(hal, m + modal::Phy9824High));
    }
    // Replaces the settling time written above, so it must stay after that write. Other channels
    // and images below minor version 3 keep the general value.
    if (minor >= minorAttenuation && isHt40(channel))
        setField(hal, qnreg::SwitchSettling, 7, 7, byte(hal, m + modal::SwitchSettlingHt40));
    // Carries two fields: 0x16 gives 2 from bits 0 and 1 for PhyA204 and 5 from bits 2 to 4 for
    // Phy9944.
    const uint8_t misc = byte(hal, m + modal::Misc);
    const bool laterRevision = mac(hal) > qnmac::V80 || (mac(hal) == qnmac::V80 && revision(hal) >= 1);
    if (laterRevision && minor >= minorA204)
        setField(hal, reg0::PhyA204, 2, 2, misc & 3u);
    if (mac(hal) == qnmac::V80 && revision(hal) >= 1 && minor >= minor7890) {
        // On 5 GHz a nonzero Param22 byte forces the bit to 0; otherwise the image's own bit is
        // used.
        const bool clear = !is2GHz(channel) && byte(hal, Param22) != 0;
        setField(hal, reg0::Analog7890, 18, 1, clear ? 0 : byte(hal, Analog7890) & 1u);
        // Separates the analog write from the PHY writes that follow; keep it between them.
        halDelay(hal, settle7890Us);
        setField(hal, reg0::Phy9944, 3, 3, (misc >> 2) & 7u);
        setField(hal, reg0::PhyA27c, 10, 5, byte(hal, PhyA27c));
    }
    return true;
}

// Changes bit 22 of a single register's initial value and passes every other value through. It
// tests the low byte of the little-endian version word, so 11 is the first that qualifies, and a
// null image leaves the value alone.
uint32_t qn3300Eeprom0IniValueHook(HalState* hal, const uint8_t* image, uint32_t reg, uint32_t value)
{
    constexpr uint16_t hookDevice = 0x29;
    constexpr uint8_t hookVersionLow = 10;
    constexpr uint32_t hookBit = 1u << 22;
    if (image == nullptr || hal->familyIdent.deviceId != hookDevice || reg != reg0::Analog7894 ||
        image[qnee::Version] <= hookVersionLow)
        return value;
    return (image[ValueHookBit] & 1u) != 0 ? value | hookBit : value & ~hookBit;
}

// Puts the band's bias level into the converter array in memory, not into the chip, so it must run
// before that array is written out.
void qn3300Eeprom0PatchIniArrays(HalState* hal, HalChannel* channel)
{
    if (channel == nullptr || mac(hal) != qnmac::V40 || qn3300ImageMinorVersion(hal) < minorBiasPatch)
        return;
    const bool band2 = is2GHz(channel);
    const size_t m = modalOf(band2);
    constexpr unsigned levelShift = 14;
    constexpr uint16_t binMask = 0xff;
    uint8_t level = byte(hal, m + modal::BiasLevel);
    if (level == biasUnset) {
        const uint8_t bin = qn3300FreqToBin(channel->frequency, band2);
        // The level is the top two bits of an entry and the bin its low byte. The last entry whose
        // bin does not exceed the channel's wins, which needs ascending bins; a zero entry ends
        // the list. With 0x4010, 0x8040, 0, bin 0x30 gives level 1 and bin 0x50 gives level 2. The
        // first entry applies even below its own bin.
        level = static_cast<uint8_t>(qn3300ImageLe16(hal, m + modal::BiasByFrequency) >> levelShift);
        for (unsigned i = 1; i < BiasEntries; ++i) {
            const uint16_t entry = qn3300ImageLe16(hal, m + modal::BiasByFrequency + 2 * i);
            if (entry == 0 || (entry & binMask) > bin)
                break;
            level = static_cast<uint8_t>(entry >> levelShift);
        }
    }
    // Only the state's own copy of the converter array may change.
    qn3300HalState* s = qn3300(hal);
    const HalIniArray& array = s->iniArrays[qnini::Converter];
    const unsigned row = band2 ? 7 : 6;
    const unsigned shift = band2 ? 3 : 6;
    // If the array still points at another table, or the row is out of range, the patch is
    // silently skipped.
    if (array.rows != s->converterCopy || array.columns != qn3300ConverterCopyColumns || row >= array.rowCount)
        return;
    uint32_t& word = s->converterCopy[row * qn3300ConverterCopyColumns + 1];
    // Replaces two bits only: bits 3 and 4 of row 7 for 2.4 GHz, bits 6 and 7 of row 6 for 5 GHz,
    // where level 2 sets 0x80.
    word = (word & ~(3u << shift)) | uint32_t{level & 3u} << shift;
}

// Bit 8 of the parameter enables the override and its low byte is the bias, so 0x102 forces 2. Run
// it after the image has been checked, since it alters bytes the checksum covers, and once per
// image read, since a second call would save the forced bias as the original.
void qn3300Eeprom0Override(HalState* hal)
{
    constexpr uint32_t overrideOn = 0x100;
    constexpr uint32_t overrideValue = 0xff;
    constexpr size_t biasByte = Modal5GHz + modal::BiasLevel;
    qn3300HalState* s = qn3300(hal);
    const uint32_t word = hal->params.block.forceBias;
    if (mac(hal) != qnmac::V80 || (word & overrideOn) == 0)
        return;
    s->eepromOverridden = true;
    // Saved before the marker is written, as the checksum update needs the EEPROM's own word back.
    s->eepromTailWord = qn3300ImageLe16(hal, OverrideMarker);
    s->eepromImage[OverrideSaved] = s->eepromImage[biasByte];
    s->eepromImage[biasByte] = static_cast<uint8_t>(word & overrideValue);
    s->eepromImage[OverrideMarker] = 1;
}

// Computes the checksum as if no override were active, then puts the override back, so the stored
// checksum matches the EEPROM while the forced bias stays in use.
uint16_t qn3300Eeprom0ChecksumUpdate(HalState* hal)
{
    constexpr size_t biasByte = Modal5GHz + modal::BiasLevel;
    constexpr size_t imageBytes = OverrideSaved + 1;
    qn3300HalState* s = qn3300(hal);
    const std::span<uint8_t> image{s->eepromImage, imageBytes};
    if (!s->eepromOverridden || image[OverrideMarker] != 1)
        return qn3300EepromChecksumUpdate(image, imageBytes);
    // The checksum is the EEPROM's: its bias byte and last word, not the override's.
    const uint8_t bias = image[biasByte];
    // Read before the tail word is put back, because that write can replace this byte; the last
    // step restores it.
    const uint8_t saved = image[OverrideSaved];
    image[biasByte] = saved;
    qn3300ImagePutLe16(hal, OverrideMarker, s->eepromTailWord);
    const uint16_t checksum = qn3300EepromChecksumUpdate(image, imageBytes);
    image[biasByte] = bias;
    image[OverrideMarker] = 1;
    image[OverrideSaved] = saved;
    return checksum;
}

// Reverses the multi-byte modal fields of both bands in place, so a second call undoes the first.
// Single-byte fields need nothing, and a new multi-byte modal field has to be added here.
void qn3300Eeprom0SwapModal(HalState* hal)
{
    const std::span<uint8_t> image{qn3300(hal)->eepromImage};
    constexpr size_t words32[] = {modal::AntennaChain, modal::AntennaChain + 4, modal::AntennaChain + 8,
                                  modal::AntennaCommon};
    for (const size_t m : {Modal5GHz, Modal2GHz}) {
        for (const size_t at : words32)
            reverse(image, m + at, 4);
        for (unsigned i = 0; i < BiasEntries; ++i)
            reverse(image, m + modal::BiasByFrequency + 2 * i, 2);
        for (unsigned i = 0; i < Spur; ++i)
            reverse(image, m + modal::Spurs + modal::SpurStride * i, 2);
    }
}

// Every failure returns HAL_EIO. A failed target lookup happens before any register write, but a
// failed calibration may leave some chains already programmed; in both cases the reported maximum
// keeps its old value.
uint32_t qn3300Eeprom0SetTxPower(HalState* hal, const uint8_t* image, HalChannel* channel, uint16_t ctl,
                                 uint16_t antennaReduction, uint16_t regulatoryMax, uint8_t powerLimit)
{
    if (image == nullptr || channel == nullptr)
        return HAL_EIO;
    uint8_t array[qn3300RatePowers] = {};
    if (!rateArray(hal, image, channel, ctl, antennaReduction, regulatoryMax, powerLimit, array))
        return HAL_EIO;
    if (!powerCalibration(hal, image, channel))
        return HAL_EIO;
    const size_t m = modalOf(channel);
    constexpr int32_t powerIndexOffset = 0;
    const bool ht40 = isHt40(channel);
    const uint8_t increment =
        qn3300ImageMinorVersion(hal) >= minorOverlap ? image[m + modal::Ht40Increment] : defaultHt40Increment;
    qn3300ProgramRatePowers(hal, array, powerIndexOffset, ht40, increment, false);
    constexpr uint32_t decreaseMask = 0x3f;
    constexpr unsigned threeChainShift = 6;
    // The two-chain decrease takes bits 0 to 5 and the three-chain one bits 6 to 11: 6 and 10 give
    // 0x286.
    zel_reg_write(hal, reg0::ChainPowerDecrease,
                  (image[m + modal::ThreeChainDecrease] & decreaseMask) << threeChainShift |
                      (image[m + modal::TwoChainDecrease] & decreaseMask));

    // The maximum is read from one representative rate, not searched for. HT40 is tested first, so
    // it wins over an HT20 flag.
    unsigned reported = qnrate::Ofdm6;
    if (ht40)
        reported = qnrate::Ht40;
    else if ((channel->channelFlags & halchan::Ht20) != 0)
        reported = qnrate::Ht20;
    int32_t maxPower = array[reported];
    if (mac(hal) >= qnmac::V80)
        maxPower -= macHighBonus;
    // From V80 on, 10 has been taken off, so an entry of 34 reports 24; an entry of 6 reports 0,
    // because the floor keeps -4 from wrapping in the unsigned field.
    hal->caps.txPowerSubId2 = static_cast<uint32_t>(std::max(maxPower, 0));
    return HAL_OK;
}

} // namespace zel
