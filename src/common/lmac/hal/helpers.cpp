#include "common/lmac/hal/helpers.h"

#include <algorithm>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "common/lmac/hal/reg_access.h"
#include "common/lmac/hal/regdomain/regdomain.h"
#include "platform/ndis.h"

namespace zel {

namespace {

struct ModeRow {
    uint32_t clockMhz;
    int16_t noiseFloor;  // dBm
};

// By mode index: full-rate OFDM, double rate, CCK, 2.4 GHz OFDM, 2.4 GHz double
// rate, HT.
constexpr ModeRow modeRows[halModeCount] = {{40, -96}, {80, -93}, {22, -98}, {44, -96}, {88, -93}, {40, -96}};
constexpr uint32_t clockWithoutChannel = 22;
// The channel flag that selects the last mode row.
constexpr uint32_t htModeFlag = 0x800;

// Air time.
constexpr uint32_t cckLongPreambleUs = 192;
constexpr uint32_t cckShortPreambleUs = 96;
constexpr uint32_t cckSifsUs = 10;
constexpr uint32_t ofdmServiceTailBits = 22;
constexpr uint32_t ackLength = 14;

// Symbols for a frame: the ceiling of (8L + 22) / b. A rate too slow to carry one bit
// a symbol has no air time to give.
uint32_t symbols(uint32_t length, uint32_t bitsPerSymbol)
{
    if (bitsPerSymbol == 0)
        return 0;
    return (bitsPerSymbol + 8 * length + ofdmServiceTailBits - 1) / bitsPerSymbol;
}

uint32_t currentFlags(const HalState* hal)
{
    return hal->channels.current != nullptr ? hal->channels.current->channelFlags : 0;
}

// Contention windows are 2^n - 1 slots.
uint32_t roundContentionWindow(uint32_t value)
{
    constexpr uint32_t cwCap = 1024;
    const uint32_t capped = value < cwCap ? value : cwCap;
    uint32_t window = 1;
    while (window < capped)
        window = (window << 1) | 1;
    return window;
}

constexpr uint32_t aifsDefault = 2;
constexpr uint32_t aifsMax = 255;
constexpr uint32_t cwMaxDefault = 1023;
constexpr uint16_t retryDefault = 10;
constexpr uint16_t retryMax = 15;
constexpr uint32_t uapsdSubtype = 4;

// Capability table.
enum class CapKind : uint8_t { FlagA, FlagAInverted, FlagB, Value, ValueNonZero, Fixed, FixedValue1, NotSupported };
struct CapRow {
    uint8_t id;
    CapKind kind;
    uint8_t bit;                         // flag kinds
    uint32_t HalCapabilities::* field;   // value kinds
};

constexpr CapRow capRows[] = {
    {12, CapKind::FlagA, 2, nullptr},   {13, CapKind::FlagA, 3, nullptr},   {14, CapKind::FlagA, 4, nullptr},
    {21, CapKind::FlagA, 8, nullptr},   {9, CapKind::FlagA, 16, nullptr},   {18, CapKind::FlagA, 17, nullptr},
    {19, CapKind::FlagA, 18, nullptr},  {23, CapKind::FlagA, 20, nullptr},  {24, CapKind::FlagA, 21, nullptr},
    {30, CapKind::FlagA, 22, nullptr},  {96, CapKind::FlagA, 23, nullptr},  {31, CapKind::FlagA, 26, nullptr},
    {32, CapKind::FlagA, 27, nullptr},  {37, CapKind::FlagA, 29, nullptr},  {38, CapKind::FlagA, 30, nullptr},
    {39, CapKind::FlagA, 31, nullptr},  {10, CapKind::FlagAInverted, 15, nullptr},
    {40, CapKind::FlagB, 0, nullptr},   {41, CapKind::FlagB, 1, nullptr},   {45, CapKind::FlagB, 2, nullptr},
    {46, CapKind::FlagB, 3, nullptr},   {47, CapKind::FlagB, 4, nullptr},   {48, CapKind::FlagB, 5, nullptr},
    {49, CapKind::FlagB, 6, nullptr},   {50, CapKind::FlagB, 7, nullptr},   {55, CapKind::FlagB, 8, nullptr},
    {60, CapKind::FlagB, 9, nullptr},   {68, CapKind::FlagB, 10, nullptr},  {62, CapKind::FlagB, 11, nullptr},
    {63, CapKind::FlagB, 12, nullptr},  {66, CapKind::FlagB, 13, nullptr},  {67, CapKind::FlagB, 14, nullptr},
    {6, CapKind::Value, 0, &HalCapabilities::keyCacheSize},       {7, CapKind::Value, 0, &HalCapabilities::txQueueLimit},
    {11, CapKind::Value, 0, &HalCapabilities::value11},     {33, CapKind::Value, 0, &HalCapabilities::txChainMask},
    {34, CapKind::Value, 0, &HalCapabilities::rxChainMask},     {35, CapKind::Value, 0, &HalCapabilities::highestTrigLevel},
    {36, CapKind::Value, 0, &HalCapabilities::gpioCount},     {44, CapKind::Value, 0, &HalCapabilities::value44},
    {51, CapKind::Value, 0, &HalCapabilities::regCapBits},  {64, CapKind::Value, 0, &HalCapabilities::minMpduDensity},
    {65, CapKind::Value, 0, &HalCapabilities::value65},     {42, CapKind::ValueNonZero, 0, &HalCapabilities::rtsAggrLimit},
    {28, CapKind::Fixed, 0, nullptr},   {56, CapKind::FixedValue1, 0, nullptr}, {57, CapKind::FixedValue1, 0, nullptr},
    {1, CapKind::NotSupported, 0, nullptr},  {2, CapKind::NotSupported, 0, nullptr},
    {3, CapKind::NotSupported, 0, nullptr},  {5, CapKind::NotSupported, 0, nullptr},
    {20, CapKind::NotSupported, 0, nullptr}, {22, CapKind::NotSupported, 0, nullptr},
    {58, CapKind::NotSupported, 0, nullptr}, {59, CapKind::NotSupported, 0, nullptr},
};

constexpr uint32_t capRadioKillSupportBit = 28;
constexpr uint32_t txPowerScaleMax = 4;

uint32_t supportedIf(bool on) { return on ? HAL_OK : HAL_ENOTSUPP; }

uint32_t capabilitySpecial(HalState* hal, HalCap id, uint32_t subId, uint32_t* value)
{
    const HalCapabilities& caps = hal->caps;
    if (id == HalCap::RegDomain) {
        *value = caps.regDomain;
        return HAL_OK;
    }
    if (id == HalCap::TxPower) {
        switch (subId) {
        case 0: return HAL_OK;
        case 1: *value = static_cast<uint32_t>(static_cast<int32_t>(caps.txPowerLimit)); return HAL_OK;
        case 2: *value = caps.txPowerSubId2; return HAL_OK;
        case 3: *value = caps.txPowerScale; return HAL_OK;
        default: return HAL_ENOTSUPP;
        }
    }
    if (id == HalCap::RadioKill) {
        switch (subId) {
        case 0: return supportedIf(((caps.wordA >> capRadioKillSupportBit) & 1) != 0);
        case 1: return supportedIf(caps.targetPowerOverride);
        case 2: {
            // Bit 1 of the stored byte is the polarity, bits 2-4 the GPIO pin.
            const uint32_t byte = caps.radioKillByte;
            *value = (((byte >> 1) & 1) << 16) | ((byte >> 2) & 7);
            return HAL_OK;
        }
        default: return HAL_ENOTSUPP;
        }
    }
    if (id == HalCap::LinkPower) {
        switch (subId) {
        case 0: return supportedIf(caps.value29 != 0);
        case 1: return supportedIf(hal->params.block.pciePowerSave == 1);
        default: return HAL_ENOTSUPP;
        }
    }
    return HAL_EINVAL;
}

} // namespace

uint32_t halBitReverse(uint32_t value, uint32_t n)
{
    uint32_t reversed = 0;
    for (uint32_t i = 0; i < n; ++i, value >>= 1)
        reversed = (reversed << 1) | (value & 1);
    return reversed;
}

void qn2200ModifyRfBuffer(std::span<uint32_t> buffer, uint32_t value, uint32_t n, uint32_t first, uint32_t lane)
{
    constexpr uint32_t bitsPerWord = 8;
    if (first == 0 || n == 0 || lane >= 4)
        return;
    uint32_t bits = halBitReverse(value, n);
    uint32_t word = (first - 1) / bitsPerWord;
    uint32_t offset = (first - 1) % bitsPerWord;
    const uint32_t laneShift = bitsPerWord * lane;
    for (uint32_t left = n; left > 0 && word < buffer.size(); ++word, offset = 0) {
        const uint32_t take = std::min(bitsPerWord - offset, left);
        const uint32_t mask = ((1u << take) - 1) << (offset + laneShift);
        buffer[word] = (buffer[word] & ~mask) | ((bits << (offset + laneShift)) & mask);
        bits >>= take;
        left -= take;
    }
}

uint16_t halFrameAirtime(HalState* hal, const HalRateTable* table, uint32_t length, uint32_t rateIndex,
                         bool shortPreamble)
{
    if (rateIndex >= halRateMax)
        return 0;
    const HalRate& rate = table->info[rateIndex];
    const uint32_t kbps = rate.rateKbps;
    if (kbps == 0)
        return 0;
    uint32_t us = 0;
    switch (rate.phy) {
    case HalPhy::Cck: {
        const uint32_t preamble =
            shortPreamble && rate.shortPreamble != 0 ? cckShortPreambleUs : cckLongPreambleUs;
        us = 8'000 * length / kbps + preamble + cckSifsUs;
        break;
    }
    case HalPhy::Ofdm: {
        const uint32_t flags = currentFlags(hal);
        if (flags & halchan::QuarterRate) {
            const uint32_t bits = 16 * kbps / 1'000;
            us = 16 * (symbols(length, bits) + 9);
        } else if (flags & halchan::HalfRate) {
            const uint32_t bits = 8 * kbps / 1'000;
            us = 8 * symbols(length, bits) + 72;
        } else {
            const uint32_t bits = 4 * kbps / 1'000;
            us = 4 * symbols(length, bits) + 36;
        }
        break;
    }
    case HalPhy::DoubleRate: {
        const uint32_t bits = 8 * kbps / 1'000;
        us = 4 * symbols(length, bits) + 22;
        break;
    }
    case HalPhy::ExtendedRange: {
        const uint32_t bits = 4 * kbps / 1'000;
        us = (kbps < 1'000 ? 173 : 76) + 4 * symbols(length, bits) + 16;
        break;
    }
    default:
        return 0;
    }
    return static_cast<uint16_t>(us);
}

uint32_t halModeIndexOfFlags(uint32_t f)
{
    constexpr uint32_t kindMask = halchan::DoubleRate | halchan::Ofdm | halchan::Band2GHz;
    if (f & halchan::Cck)
        return 2;
    if ((f & kindMask) == (halchan::Ofdm | halchan::Band2GHz) || ((f & halchan::Band2GHz) && (f & halchan::HtAny)))
        return 3;
    if ((f & kindMask) == kindMask)
        return 4;
    if (f & halchan::DoubleRate)
        return 1;
    if (f & htModeFlag)
        return 5;
    return 0;
}

uint32_t halChannelModeIndex(HalState*, const HalChannelSummary* channel)
{
    return halModeIndexOfFlags(channel->channelFlags);
}

uint32_t halModeClockMhz(uint32_t modeIndex) { return modeIndex < halModeCount ? modeRows[modeIndex].clockMhz : 0; }

int16_t halModeNoiseFloor(uint32_t modeIndex) { return modeIndex < halModeCount ? modeRows[modeIndex].noiseFloor : 0; }

uint32_t halFreqToChannelNumber(HalState* hal, uint32_t f, uint32_t flags)
{
    constexpr uint32_t channel14 = 2484;
    constexpr uint32_t psLow = 4941;
    constexpr uint32_t psHigh = 4989;
    const auto publicSafety = [&]() -> bool { return regdomIsPublicSafety(hal) && f >= psLow && f <= psHigh; };
    // Public-safety channels sit on 5 MHz and 2.5 MHz offsets; the number counts tenths.
    const auto psNumber = [&]() { return (10 * f + (f % 5 == 2 ? 5 : 0) - 49'400) / 5; };
    const auto lowBand = [&]() { return f < channel14 ? (f - 2407) / 5 : (f - 2512) / 20 + 15; };
    if (flags & halchan::Band2GHz)
        return f == channel14 ? 14 : lowBand();
    if (flags & halchan::Band5GHz) {
        if (publicSafety())
            return psNumber();
        return f <= 5'000 ? (f - 4'000) / 5 : (f - 5'000) / 5;
    }
    if (f == channel14)
        return 14;
    if (f < channel14)
        return (f - 2407) / 5;
    if (f >= 5'000)
        return (f - 5'000) / 5;
    if (publicSafety())
        return psNumber();
    if (f < 4'901)
        return (f - 2512) / 20 + 15;
    return (f - 4'000) / 5;
}

static uint32_t currentClock(const HalState* hal)
{
    if (hal->channels.current == nullptr)
        return clockWithoutChannel;
    return modeRows[halModeIndexOfFlags(hal->channels.current->channelFlags)].clockMhz;
}

uint32_t halUsecToClocks(HalState* hal, uint32_t microseconds) { return microseconds * currentClock(hal); }

uint32_t halClocksToUsec(HalState* hal, uint32_t clocks) { return clocks / currentClock(hal); }

void halRateTableInit(HalState* hal, HalRateTable* table)
{
    if (table->rateCodeToIndex[0] != 0)
        return;
    for (uint8_t& entry : table->rateCodeToIndex)
        entry = halRateNone;
    const uint32_t count = table->rateCount < 0 ? 0
                           : static_cast<uint32_t>(table->rateCount) < halRateMax ? static_cast<uint32_t>(table->rateCount)
                                                                                 : halRateMax;
    for (uint32_t i = 0; i < count; ++i) {
        HalRate& rate = table->info[i];
        table->rateCodeToIndex[rate.rateCode] = static_cast<uint8_t>(i);
        table->rateCodeToIndex[static_cast<uint8_t>(rate.rateCode | rate.shortPreamble)] = static_cast<uint8_t>(i);
        rate.ackDurationLong = halFrameAirtime(hal, table, ackLength, rate.controlRate, false);
        rate.ackDurationShort = halFrameAirtime(hal, table, ackLength, rate.controlRate, true);
    }
}

uint32_t halCapabilityGet(HalState* hal, HalCap id, uint32_t subId, uint32_t* value)
{
    if (static_cast<uint32_t>(id) > halCapIdMax)
        return HAL_EINVAL;
    uint32_t ignored = 0;
    uint32_t* out = value != nullptr ? value : &ignored;
    const HalCapabilities& caps = hal->caps;
    for (const CapRow& row : capRows) {
        if (row.id != static_cast<uint32_t>(id))
            continue;
        switch (row.kind) {
        case CapKind::FlagA: return supportedIf(((caps.wordA >> row.bit) & 1) != 0);
        case CapKind::FlagAInverted: return supportedIf(((caps.wordA >> row.bit) & 1) == 0);
        case CapKind::FlagB: return supportedIf(((caps.wordB >> row.bit) & 1) != 0);
        case CapKind::Value: *out = caps.*row.field; return HAL_OK;
        case CapKind::ValueNonZero: *out = caps.*row.field; return supportedIf(*out != 0);
        case CapKind::Fixed: return HAL_OK;
        case CapKind::FixedValue1: *out = 1; return HAL_OK;
        case CapKind::NotSupported: return HAL_ENOTSUPP;
        }
    }
    return capabilitySpecial(hal, id, subId, out);
}

bool halCapabilitySet(HalState* hal, HalCap id, uint32_t subId, uint32_t value, uint32_t* status)
{
    if (id == HalCap::TxPower && subId == 3) {
        hal->caps.txPowerScale = value < txPowerScaleMax ? value : txPowerScaleMax;
        return true;
    }
    if (id == HalCap::RadioKill && subId == 1) {
        hal->caps.targetPowerOverride = value != 0;
        return true;
    }
    if (id == HalCap::RadioKill && subId == 2)
        return false;
    if (status != nullptr)
        *status = HAL_EINVAL;
    return false;
}

bool halTxQueuePropsApply(HalState*, HalTxQueueState* queue, const HalTxQueueInfo* props)
{
    if (queue->type == HalTxQueueType::Inactive)
        return false;
    HalTxQueueInfo& q = queue->props;
    q.version = props->version;
    q.subtype = props->subtype;
    q.flags = props->flags;
    q.priority = props->priority;
    q.aifs = props->aifs == halTxqDefault ? aifsDefault : (props->aifs < aifsMax ? props->aifs : aifsMax);
    q.cwMin = props->cwMin == halTxqDefault ? halTxqDefault : roundContentionWindow(props->cwMin);
    q.cwMax = props->cwMax == halTxqDefault ? cwMaxDefault : roundContentionWindow(props->cwMax);
    const auto retry = [](uint16_t limit) -> uint16_t {
        return limit == 0 ? retryDefault : (limit < retryMax ? limit : retryMax);
    };
    q.shortRetry = retry(props->shortRetry);
    q.longRetry = retry(props->longRetry);
    for (unsigned i = 0; i < sizeof(q.extra) / sizeof(q.extra[0]); ++i)
        q.extra[i] = props->extra[i];
    if (q.subtype == uapsdSubtype && queue->type == HalTxQueueType::Data)
        queue->uapsd = true;
    return true;
}

bool halTxQueuePropsRead(HalState*, HalTxQueueInfo* props, const HalTxQueueState* queue)
{
    if (queue->type == HalTxQueueType::Inactive)
        return false;
    *props = queue->props;
    return true;
}

uint32_t halRegisterRangeDump(std::span<const uint8_t> ranges, void*, uint32_t size, HalState* hal, uint8_t* output)
{
    constexpr uint32_t headerAndOne = 8;
    constexpr uint32_t wordBytes = 4;
    constexpr uint32_t registerStep = 4;
    ByteReader list{ranges};
    ByteWriter out{std::span<uint8_t>{output, size}};
    while (out.remaining() >= headerAndOne) {
        const uint32_t start = list.le16();
        const uint32_t end = list.le16();
        // The list carries no count: it ends where the caller's input ends.
        if (!list.ok())
            break;
        out.le32(start << 16 | end);
        for (uint32_t reg = start; reg <= end && out.remaining() >= wordBytes; reg += registerStep)
            out.le32(zel_reg_read(hal, reg));
    }
    return static_cast<uint32_t>(out.written());
}

bool halDiagRequest(HalState* hal, uint32_t request, const void* input, uint32_t inputSize, void** output,
                    uint32_t* outputSize)
{
    if (output == nullptr || outputSize == nullptr)
        return false;
    ByteReader in{std::span<const uint8_t>{static_cast<const uint8_t*>(input), input != nullptr ? inputSize : 0}};
    const auto answer = [&](void* where, uint32_t size) {
        *output = where;
        *outputSize = size;
        return true;
    };
    // The EEPROM requests name a word offset; the family's image bounds it where the
    // family keeps one.
    const auto offsetAllowed = [&](uint32_t offset) {
        const void* image = nullptr;
        uint32_t imageSize = 0;
        if (hal->priv.eepromGetImage == nullptr || !hal->priv.eepromGetImage(hal, &image, &imageSize))
            return true;
        return offset < imageSize / sizeof(uint16_t);
    };
    switch (static_cast<HalDiag>(request)) {
    case HalDiag::Revisions:
        return answer(&hal->ident, sizeof(hal->ident));
    case HalDiag::EepromImage: {
        const void* image = nullptr;
        uint32_t size = 0;
        if (hal->priv.eepromGetImage == nullptr || !hal->priv.eepromGetImage(hal, &image, &size))
            return false;
        return answer(const_cast<void*>(image), size);
    }
    case HalDiag::RegisterDump: {
        if (*output == nullptr)
            return false;
        const uint32_t written = halRegisterRangeDump(in.rest(), nullptr, *outputSize, hal, static_cast<uint8_t*>(*output));
        *outputSize = written;
        return true;
    }
    case HalDiag::EepromRead: {
        const uint32_t offset = in.le16();
        uint16_t word = 0;
        if (!in.ok() || !offsetAllowed(offset) || hal->priv.eepromRead == nullptr ||
            !hal->priv.eepromRead(hal, offset, &word))
            return false;
        hal->diagScratch = word;
        return answer(&hal->diagScratch, sizeof(uint16_t));
    }
    case HalDiag::EepromWrite: {
        const uint32_t offset = in.le16();
        const uint16_t value = in.le16();
        if (!in.ok() || !offsetAllowed(offset) || hal->priv.eepromWrite == nullptr)
            return false;
        return hal->priv.eepromWrite(hal, offset, value);
    }
    case HalDiag::RegisterRead: {
        const uint32_t reg = in.le32();
        if (!in.ok())
            return false;
        hal->diagScratch = zel_reg_read(hal, reg);
        return answer(&hal->diagScratch, sizeof(uint32_t));
    }
    case HalDiag::RegisterWrite: {
        const uint32_t reg = in.le32();
        const uint32_t value = in.le32();
        if (!in.ok())
            return false;
        zel_reg_write(hal, reg, value);
        return true;
    }
    case HalDiag::BusWord:
        return answer(&hal->busBlock[1], sizeof(uint32_t));
    default:
        return false;
    }
}

int16_t halChannelNoiseFloor(HalState* hal, const HalChannelSummary* channel)
{
    const HalChannel* record = regdomChannelFind(hal, channel);
    if (record == nullptr)
        return 0;
    if (record->calibratedNoiseFloor != 0)
        return record->calibratedNoiseFloor;
    const int16_t adjust = hal->priv.getNfAdjust != nullptr ? hal->priv.getNfAdjust(hal, record) : 0;
    return static_cast<int16_t>(halModeNoiseFloor(halModeIndexOfFlags(record->channelFlags)) + adjust);
}

uint32_t halChipRevGet(HalState* hal, uint32_t index)
{
    const HalRevisionBlock& id = hal->ident;
    switch (index) {
    case 0: return id.macVersion;
    case 1: return id.macRevision;
    case 2: return id.phyRevision;
    case 3: return id.radioRevision5GHz;
    case 4: return id.radioRevision2GHz;
    default: return 0;
    }
}

void halIdentCopy(HalState* hal, uint8_t* out) { NdisMoveMemory(out, hal->customerIdent, halCustomerIdentLength); }

bool halChannelPhyInfo(HalState* hal, const HalChannelSummary* channel, HalChannelPhyInfo* out)
{
    const uint32_t mode = halModeIndexOfFlags(channel->channelFlags);
    if (mode >= halModeCount)
        return false;
    out->macClockMhz = static_cast<uint8_t>(modeRows[mode].clockMhz);
    out->defaultNoiseFloor = modeRows[mode].noiseFloor;
    out->ccaReading = hal->methods.getCcaReading != nullptr ? static_cast<uint8_t>(halGetCcaReading(hal)) : 0;
    return true;
}

uint32_t halStateWordGet(HalState* hal) { return hal->params.block.enableAni; }

} // namespace zel
