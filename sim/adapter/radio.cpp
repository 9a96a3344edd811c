// The adapter's radio: the channel it is tuned to, read from the synthesizer and
// baseband mode words the host wrote; the frames the host hands to the target,
// put on the air; the frames heard, passed through the receive filter and up the
// data-in pipe behind their receive header.

#include <algorithm>
#include <vector>

#include "sim/adapter/cipher_engine.h"
#include "sim/adapter/target.h"
#include "sim/kernel/bench.h"

namespace zelsim {

namespace {

// What the receiver hands the host: the MAC header padded to a 4-byte boundary,
// the body, and the frame check sequence (CRC-32, IEEE 802.3, sent low byte first).
std::vector<uint8_t> asReceived(const std::vector<uint8_t>& frame)
{
    constexpr size_t baseHeader = 24;
    constexpr size_t address4 = 6;
    constexpr size_t qosControl = 2;
    size_t header = 0;
    if (frame.size() >= baseHeader && (frame[0] & 0x0C) == 0x08) {
        header = baseHeader + ((frame[1] & 0x03) == 0x03 ? address4 : 0) + ((frame[0] & 0x80) ? qosControl : 0);
        if (header > frame.size())
            header = 0;
    }
    std::vector<uint8_t> out(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(header));
    out.resize((header + 3) & ~size_t{3}, 0);
    out.insert(out.end(), frame.begin() + static_cast<std::ptrdiff_t>(header), frame.end());
    uint32_t crc = 0xFFFFFFFF;
    for (uint8_t byte : frame) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0);
    }
    crc = ~crc;
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    return out;
}

// The synthesizer word: bit 29 selects the 2.4 GHz synthesizer, bit 28 its
// fractional divider, bits 26-27 the reference step of the integer divider of
// 5 GHz; the low 26 bits are the divider. A fractional divider counts the
// frequency in 1/15 MHz steps scaled by 2^16 (2.4 GHz) or 2^15 (5 GHz); an
// integer one in 20 MHz (reference 3) or 10 MHz (reference 2) steps, its low nine
// bits at 17 and the rest at 10.
constexpr uint32_t synthBand2GHz = 1u << 29;
constexpr uint32_t synthFractional = 1u << 28;
constexpr unsigned synthReferenceShift = 26;
constexpr uint32_t synthReferenceMask = 0x3;
constexpr uint32_t synthDividerMask = 0x3ffffff;
constexpr uint32_t fractionalStepsPerMhz = 15;
constexpr unsigned fractionalScale2GHz = 16;
constexpr unsigned fractionalScale5GHz = 15;
constexpr unsigned integerLowShift = 17;
constexpr uint32_t integerLowMask = 0x1ff;
constexpr unsigned integerHighShift = 10;
constexpr uint32_t integerHighMask = 0x7f;
constexpr unsigned integerLowBits = 9;
constexpr uint32_t reference20MHz = 3;
constexpr uint32_t reference10MHz = 2;
constexpr uint32_t step20MHz = 20;
constexpr uint32_t step10MHz = 10;

// Baseband mode: bit 2 runs 40 MHz, bit 4 puts the extension channel above.
constexpr uint32_t mode40MHz = 0x4;
constexpr uint32_t modeExtensionAbove = 0x10;
constexpr uint16_t halfPairMHz = 10;

// The bands the synthesizers reach.
constexpr uint32_t band2GHzLow = 2300;
constexpr uint32_t band2GHzHigh = 2600;
constexpr uint32_t band5GHzLow = 4900;
constexpr uint32_t band5GHzHigh = 6000;

// Receive filter bits: the frame classes the receiver passes up.
constexpr uint32_t filterUnicast = 0x1;
constexpr uint32_t filterMulticast = 0x2;
constexpr uint32_t filterBroadcast = 0x4;
constexpr uint32_t filterBeacon = 0x10;
constexpr uint32_t filterPromiscuous = 0x20;
constexpr uint32_t filterProbeRequest = 0x80;

// The rate codes the receive header carries: the target's code of each legacy
// rate (500 kbit/s units), an MCS with bit 7 set.
struct RateCode {
    uint8_t rate;
    uint8_t code;
};
constexpr RateCode rateCodes[] = {
    {2, 0x1b},  {4, 0x1a},  {11, 0x19}, {22, 0x18}, {12, 0x0b}, {18, 0x0f},
    {24, 0x0a}, {36, 0x0e}, {48, 0x09}, {72, 0x0d}, {96, 0x08}, {108, 0x0c},
};
constexpr uint8_t rateCodeMcs = 0x80;
constexpr uint8_t headerShortGuard = 0x04;
constexpr uint8_t header40MHz = 0x08;
constexpr int rssiMax = 127;

// The services whose frames travel behind a target header, and its length.
struct ServiceHeader {
    uint16_t service;
    size_t length;
};
constexpr uint16_t serviceBeacon = 0x101;
constexpr uint16_t serviceManagement = 0x104;
constexpr uint16_t serviceBestEffort = 0x107;
constexpr size_t beaconHeaderSize = 4;
constexpr ServiceHeader serviceHeaders[] = {
    {serviceBeacon, beaconHeaderSize},
    {serviceManagement, targetMgmtHeaderSize},
    {0x105, targetDataHeaderSize},
    {0x106, targetDataHeaderSize},
    {serviceBestEffort, targetDataHeaderSize},
    {0x108, targetDataHeaderSize},
};

constexpr size_t beaconTimestampOffset = 24;
constexpr size_t beaconTimestampEnd = beaconTimestampOffset + 8;

// How loud the adapter's own frames are at the access points.
constexpr int8_t stationSignalDbm = -45;

std::optional<air::Channel> decodeChannel(uint32_t synth, uint32_t mode)
{
    const uint32_t divider = synth & synthDividerMask;
    uint32_t centre = 0;
    if (synth & synthBand2GHz) {
        if (!(synth & synthFractional))
            return std::nullopt;
        centre = (divider * fractionalStepsPerMhz + (1u << fractionalScale2GHz) - 1) >> fractionalScale2GHz;
        if (centre < band2GHzLow || centre > band2GHzHigh)
            return std::nullopt;
    } else {
        if (synth & synthFractional) {
            centre = (divider * fractionalStepsPerMhz + (1u << fractionalScale5GHz) - 1) >> fractionalScale5GHz;
        } else {
            const uint32_t reference = (synth >> synthReferenceShift) & synthReferenceMask;
            const uint32_t n = ((divider >> integerLowShift) & integerLowMask) |
                               ((divider >> integerHighShift) & integerHighMask) << integerLowBits;
            centre = n * (reference == reference20MHz ? step20MHz : reference == reference10MHz ? step10MHz : 0);
        }
        if (centre < band5GHzLow || centre > band5GHzHigh)
            return std::nullopt;
    }
    air::Channel channel{static_cast<uint16_t>(centre)};
    if (mode & mode40MHz) {
        channel.width = air::width40;
        channel.secondaryAbove = (mode & modeExtensionAbove) != 0;
        channel.frequency = static_cast<uint16_t>(channel.secondaryAbove ? centre - halfPairMHz : centre + halfPairMHz);
    }
    return channel;
}

// The older board's synthesizer: a low word at 0x989c (bit 0 set) and a high
// word at 0x98d8, which latches the pair. Together they carry a 12-bit word whose
// bits 4-11 are the channel select, shifted out bit-reversed, and bit 1 the
// raster flag: the select counts 5 MHz steps, four to a unit, from 2192 MHz, or
// from 2224 MHz with the flag. The board has no 5 GHz radio: the RF mode word
// must name 2.4 GHz (bit 1).
constexpr uint32_t olderSynthLow = 0x989c;
constexpr uint32_t olderSynthHigh = 0x98d8;
constexpr uint32_t olderRfMode = 0xa200;
constexpr uint32_t olderRfMode2GHz = 0x2;
constexpr uint32_t olderLowMask = 0xfe;
constexpr uint32_t olderHighMask = 0x0f;
constexpr uint32_t olderRasterFlag = 0x2;
constexpr uint32_t olderBase = 2192;
constexpr uint32_t olderBaseFlagged = 2224;
constexpr uint32_t olderStepMHz = 5;
constexpr uint32_t olderSelectPerStep = 4;

uint32_t reverseByte(uint32_t value)
{
    uint32_t out = 0;
    for (unsigned i = 0; i < 8; ++i)
        out |= ((value >> i) & 1u) << (7 - i);
    return out;
}

std::optional<air::Channel> decodeOlderChannel(uint32_t low, uint32_t high, uint32_t rfMode)
{
    if ((rfMode & olderRfMode2GHz) == 0)
        return std::nullopt;
    const uint32_t word = (high & olderHighMask) << 8 | (low & olderLowMask);
    const uint32_t select = reverseByte(word >> 4 & 0xff);
    const uint32_t centre =
        ((word & olderRasterFlag) ? olderBaseFlagged : olderBase) + olderStepMHz * (select / olderSelectPerStep);
    if (centre < band2GHzLow || centre > band2GHzHigh)
        return std::nullopt;
    return air::Channel{static_cast<uint16_t>(centre)};
}

air::Mac addressAt(Registers& registers, uint32_t low, uint32_t high)
{
    const uint32_t l = registers.peek(low);
    const uint32_t h = registers.peek(high) & chip::addressHighMask;
    return {static_cast<uint8_t>(l), static_cast<uint8_t>(l >> 8), static_cast<uint8_t>(l >> 16),
            static_cast<uint8_t>(l >> 24), static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8)};
}

// Whether the receive filter passes a frame up.
bool passes(uint32_t filter, const air::Header& h, const air::Mac& own, const air::Mac& bssid)
{
    if (filter & filterPromiscuous)
        return true;
    if (h.type == air::fc::typeControl)
        return false;
    if (air::isManagement(h, air::Subtype::Beacon))
        return (filter & filterBeacon) || ((filter & filterBroadcast) && h.hasAddr3 && h.addr3 == bssid);
    if (air::isManagement(h, air::Subtype::ProbeRequest))
        return (filter & filterProbeRequest) != 0;
    if (h.addr1 == own)
        return (filter & filterUnicast) != 0;
    // A group frame of the own BSS: a data frame from the distribution system
    // names the BSSID as its transmitter, every other frame in address 3.
    const bool fromDs = h.type == air::fc::typeData && (h.flags & (air::fc::toDs | air::fc::fromDs)) == air::fc::fromDs;
    const bool ownBss = fromDs ? h.hasAddr2 && h.addr2 == bssid : h.hasAddr3 && h.addr3 == bssid;
    if (!air::isGroup(h.addr1) || !ownBss)
        return false;
    // The multicast hash is not modelled: the bit takes every group address.
    return (filter & (h.addr1 == air::broadcastAddress ? filterBroadcast : filterMulticast)) != 0;
}

} // namespace

void Adapter::State::joinAir()
{
    airId = air::air().join(radio);
    airGeneration = usbGeneration();
    registers.onWrite([this](uint32_t address, uint32_t value) { radioWrite(address, value); });
}

void Adapter::State::leaveAir()
{
    // After a reset the air is another one, which never knew this radio.
    if (airGeneration == usbGeneration())
        air::air().leave(airId);
}

void Adapter::State::radioWrite(uint32_t address, uint32_t)
{
    beaconTimerWrite(address);
    std::optional<air::Channel> channel;
    if (board == Board::Older) {
        if (address != olderSynthHigh)
            return;
        channel = decodeOlderChannel(registers.peek(olderSynthLow), registers.peek(olderSynthHigh),
                                     registers.peek(olderRfMode));
    } else {
        if (address != chip::synthesizer && address != chip::basebandMode)
            return;
        channel = decodeChannel(registers.peek(chip::synthesizer), registers.peek(chip::basebandMode));
    }
    if (channel == tuned)
        return;
    tuned = channel;
    if (keepsHistory())
        tunings.push_back({now(), channel, wmi.size(), registers.writes().size()});
}

std::optional<air::Channel> Adapter::State::Radio::listening()
{
    if (adapter.firmware.state != FirmwareState::Running || !usbPlugged(adapter.index))
        return std::nullopt;
    return adapter.tuned;
}

void Adapter::State::Radio::hear(const air::AirFrame& frame)
{
    State& a = adapter;
    ++a.radioCounts.heard;
    const auto header = air::parseHeader(frame.bytes);
    if (header)
        a.beaconHeard(*header, frame.bytes);
    const uint32_t filter = a.registers.peek(chip::receiveFilter);
    if (!header || !passes(filter, *header, addressAt(a.registers, chip::stationIdLow, chip::stationIdHigh),
                           addressAt(a.registers, chip::bssidLow, chip::bssidHigh))) {
        ++a.radioCounts.filtered;
        return;
    }
    ReceiveHeader rx{};
    rx.tsf = a.registers.tsf();
    rx.rssi = static_cast<uint8_t>(std::clamp(frame.signal - air::noiseFloorDbm, 0, rssiMax));
    if (frame.rate.ht) {
        rx.rateCode = static_cast<uint8_t>(rateCodeMcs | frame.rate.value);
        rx.flags = static_cast<uint8_t>((frame.rate.shortGuard ? headerShortGuard : 0) |
                                        (frame.channel.width == air::width40 ? header40MHz : 0));
    } else {
        for (const RateCode& c : rateCodes)
            if (c.rate == frame.rate.value)
                rx.rateCode = c.code;
    }
    const Opened opened = openReceived(a.registers, frame.bytes);
    rx.status = opened.status;
    rx.keyIndex = opened.keyIndex;
    a.receivedFrame(serviceBestEffort, rx, asReceived(opened.frame));
}

void Adapter::State::transmitFrame(uint8_t endpoint, std::span<const uint8_t> payload)
{
    std::optional<uint16_t> service;
    for (const auto& connection : connections)
        if (connection.status == 0 && connection.endpoint == endpoint)
            service = connection.service;
    const auto header = std::find_if(std::begin(serviceHeaders), std::end(serviceHeaders),
                                     [&](const ServiceHeader& h) { return service && h.service == *service; });
    if (header == std::end(serviceHeaders))
        return;
    if (payload.size() < header->length) {
        problem("a frame of " + std::to_string(payload.size()) + " bytes on service " + std::to_string(*service) +
                ", shorter than its target header");
        return;
    }
    const auto channel = radio.listening();
    if (!channel) {
        ++radioCounts.unsent;
        return;
    }
    const auto frame = payload.subspan(header->length);
    std::vector<uint8_t> bytes(frame.begin(), frame.end());
    DataRate sending{air::baseRate(*channel), *channel};
    // A beacon leaves with the TSF of its moment in its timestamp.
    if (*service == serviceBeacon) {
        if (bytes.size() < beaconTimestampEnd) {
            problem("a beacon of " + std::to_string(bytes.size()) + " bytes, too short for its timestamp");
            return;
        }
        const uint64_t tsf = registers.tsf();
        for (size_t i = 0; i < 8; ++i)
            bytes[beaconTimestampOffset + i] = static_cast<uint8_t>(tsf >> (8 * i));
        ++beaconTimerCounts.beaconsSent;
    } else {
        // The other services name the key-cache entry the frame leaves under.
        const std::vector<uint8_t> target(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(header->length));
        uint8_t keyKind = static_cast<uint8_t>(TxKeyKind::None);
        uint8_t keyIndex = txNoKey;
        if (header->length == targetMgmtHeaderSize) {
            const auto fields = decodeMgmtHeader(target);
            keyKind = fields->keyType;
            keyIndex = fields->keyIndex;
        } else {
            const auto fields = decodeDataHeader(target);
            keyKind = fields->keyType;
            keyIndex = fields->keyIndex;
            // Data to a single station goes at the rate control's choice for its node.
            if (const auto h = air::parseHeader(bytes); h && !air::isGroup(h->addr1))
                sending = dataRate(fields->nodeIndex, *channel);
        }
        Sealed sealed = sealForTransmit(registers, keyKind, keyIndex, bytes);
        if (!sealed.problem.empty())
            problem(sealed.problem);
        bytes = std::move(sealed.frame);
    }
    ++radioCounts.sent;
    air::air().transmit(airId, std::move(bytes), sending.channel, sending.rate, stationSignalDbm);
}

std::optional<air::Channel> Adapter::tunedChannel() const { return state_->tuned; }
const std::vector<Tuning>& Adapter::tunings() const { return state_->tunings; }
const RadioCounts& Adapter::radioCounts() const { return state_->radioCounts; }
air::Mac Adapter::stationAddress() { return addressAt(state_->registers, chip::stationIdLow, chip::stationIdHigh); }

} // namespace zelsim
