// An access point: its beacon, its probe response and the frames it answers.

#include "sim/air/access_point.h"

#include <algorithm>

#include "sim/adapter/wire.h"
#include "sim/kernel/bench.h"

namespace zelsim::air {

namespace {

// The bench clock runs in ticks of 0.1 us: now() and the times given to the air are ticks, while
// TSF values are microseconds.
constexpr int64_t ticksPerUs = 10;
constexpr uint64_t usPerTu = 1024;
// A response leaves a short interframe space and a slot or two after the request.
constexpr int64_t responseDelayTicks = 50 * ticksPerUs;

// Codes count 500 kbit/s and 0x80 marks a basic rate: 0x82 is a basic 1 Mbit/s, 0x6c is 108, or 54
// Mbit/s. Order matters, as body() puts the first ones in the rates element and the rest in the
// extended one.
constexpr uint8_t rates2GHz[] = {0x82, 0x84, 0x8b, 0x96, 0x0c, 0x12, 0x18, 0x24, 0x30, 0x48, 0x60, 0x6c};
constexpr uint8_t rates5GHz[] = {0x8c, 0x12, 0x98, 0x24, 0xb0, 0x48, 0x60, 0x6c};
constexpr uint8_t firstOfdmRate = 12;

// TIM: DTIM count, DTIM period, bitmap control, one byte of virtual bitmap.
constexpr size_t timSize = 4;

// Country: the letters, the environment (' ': any), then first channel, number
// of channels and maximum power (dBm) triplets; padded to an even length.
constexpr uint8_t environmentAny = ' ';
struct Subband {
    uint8_t first;
    uint8_t count;
    uint8_t maxPowerDbm;
};
constexpr Subband subbands2GHz[] = {{1, 11, 30}};
// The count is of channels, not of channel numbers: {36, 4, 17} covers 36, 40, 44 and 48.
constexpr Subband subbands5GHz[] = {{36, 4, 17}, {52, 4, 24}, {100, 11, 24}, {149, 5, 30}};

// HT capabilities information and the elements' fields.
constexpr uint16_t htCapWidth40 = 0x0002;
constexpr uint16_t htCapSmPowerSaveOff = 0x000c;
constexpr uint16_t htCapShortGuard20 = 0x0020;
constexpr uint16_t htCapShortGuard40 = 0x0040;
// The low two bits hold 3, for a length of 2^(13 + 3) - 1 bytes; the next three hold 6, which
// stands for 8 us.
constexpr uint8_t htAmpduParameters = 0x1b; // 64 KB, 8 us spacing
constexpr size_t mcsSetSize = 16;
constexpr size_t mcsTxDefinedByte = 12;
constexpr uint8_t mcsTxDefined = 0x01;
constexpr uint8_t allMcsOfStream = 0xff;
constexpr size_t htCapTailSize = 2 + 4 + 1; // extended capabilities, beamforming, antenna selection
constexpr uint8_t htOpSecondaryAbove = 0x01;
constexpr uint8_t htOpSecondaryBelow = 0x03;
constexpr uint8_t htOpAnyWidth = 0x04;
constexpr size_t htOpTailSize = 2 + 2 + mcsSetSize;

// WMM parameter element: OUI type 2, subtype 1, version 1, then the QoS info,
// a reserved byte and the four access categories' records.
constexpr uint8_t wmmParameterSubtype = 1;
constexpr uint8_t wmmVersion = 1;
// The first byte has the AIFSN in its low four bits and the category index in bits 5 and 6. The
// second has the exponents of the contention window, minimum in the low half. Video's 0x42, 0x43,
// 94 reads as index 2, AIFSN 2, a window from 2^3 - 1 = 7 to 2^4 - 1 = 15, and 94 * 32 = 3008 us.
struct AcRecord {
    uint8_t aciAifsn;
    uint8_t ecw;
    uint16_t txopLimit; // 32 us
};
constexpr AcRecord wmmDefaults[] = {
    {0x03, 0xa4, 0},  // best effort
    {0x27, 0xa4, 0},  // background
    {0x42, 0x43, 94}, // video
    {0x62, 0x32, 47}, // voice
};

// Cipher and key management suites.
constexpr uint16_t securityVersion = 1;
constexpr uint8_t suiteTkip = 2;
constexpr uint8_t suiteCcmp = 4;
constexpr uint8_t akmPsk = 2;

bool hasOfdm(const std::vector<uint8_t>& rates)
{
    return std::any_of(rates.begin(), rates.end(), [](uint8_t r) { return (r & rateMask) >= firstOfdmRate; });
}

void putSuite(std::vector<uint8_t>& out, std::span<const uint8_t, 3> oui, uint8_t type)
{
    wire::putBytes(out, oui);
    wire::putU8(out, type);
}

// Group, one pairwise suite, one key management suite.
void putSuites(std::vector<uint8_t>& out, std::span<const uint8_t, 3> oui, uint8_t cipher)
{
    // Counts and version are little-endian, and one cipher serves both group and pairwise keys.
    // This makes 18 bytes: 2 + 4 + 2 + 4 + 2 + 4.
    wire::putLe16(out, securityVersion);
    putSuite(out, oui, cipher);
    wire::putLe16(out, 1);
    putSuite(out, oui, cipher);
    wire::putLe16(out, 1);
    putSuite(out, oui, akmPsk);
}

} // namespace

// hear() takes the first row that matches the subtype. A management frame without a row is dropped
// and leaves no peer record.
const AccessPoint::Handler AccessPoint::handlers[] = {
    {Subtype::ProbeRequest, &AccessPoint::onProbeRequest},
    {Subtype::Authentication, &AccessPoint::onAuthentication},
    {Subtype::AssociationRequest, &AccessPoint::onAssociationRequest},
    {Subtype::ReassociationRequest, &AccessPoint::onReassociationRequest},
    {Subtype::Deauthentication, &AccessPoint::onDeauthentication},
    {Subtype::Disassociation, &AccessPoint::onDisassociation},
};

// Members are built in the order of their declaration, so config_ is ready when the seed reads it.
// Mixing in the last three BSSID bytes gives access points that differ there different random
// sequences under the same bench seed.
AccessPoint::AccessPoint(AccessPointConfig config)
    : config_(std::move(config)), id_(air().join(*this)),
      random_(seed() ^ (uint64_t{config_.bssid[3]} << 16 | uint64_t{config_.bssid[4]} << 8 | config_.bssid[5]))
{
    setUpLink();
    scheduleBeacon();
}

void AccessPoint::stop()
{
    on_ = false;
    // Queued callbacks are not cancelled; they compare their round and do nothing when it is old.
    // on_ alone would not do: after a stop and a start within one beacon interval, the old beacon
    // callback would find it true again and run a second chain of beacons.
    ++round_;
}

void AccessPoint::start()
{
    // Must leave a running access point alone: a new round would drop the probe responses still
    // waiting.
    if (on_)
        return;
    on_ = true;
    ++round_;
    scheduleBeacon();
}

// Derived from the bench clock, so it runs on while the access point is off. Parts of a
// microsecond are dropped: at tick 25 with a start of 1000 it reads 1002.
uint64_t AccessPoint::tsf() const { return config_.tsfStart + static_cast<uint64_t>(now() / ticksPerUs); }

std::optional<Channel> AccessPoint::listening()
{
    if (!on_)
        return std::nullopt;
    return config_.channel;
}

// Target beacon times are the multiples of the interval on the access point's TSF.
void AccessPoint::scheduleBeacon()
{
    // An interval of 100 gives a period of 102400 us. The interval must not be 0, as the next line
    // divides by the period.
    const uint64_t period = uint64_t{config_.beaconInterval} * usPerTu;
    // The + 1 makes the target strictly later than now: at exactly 102400 the next is 204800, so a
    // beacon sent on its target time does not schedule itself again for the same instant.
    const uint64_t next = (tsf() / period + 1) * period;
    // Goes back from TSF to bench time. With a start of 50000, the first beacon is due at TSF
    // 102400, which is 52400 us or tick 524000.
    const int64_t at = static_cast<int64_t>(next - config_.tsfStart) * ticksPerUs;
    const uint64_t round = round_;
    // The callback holds a plain pointer, so the access point must stay alive as long as its
    // callbacks are queued.
    AccessPoint* self = this;
    air().at(at, [self, round] { self->sendBeacon(round); });
}

void AccessPoint::sendBeacon(uint64_t round)
{
    if (round != round_ || !on_)
        return;
    send(beaconFrame());
    // Counted after the frame is built, since body() derives the DTIM count from the beacons sent
    // before this one. The next beacon is scheduled only from here, so a stale callback ends its
    // chain.
    ++beacons_;
    scheduleBeacon();
}

void AccessPoint::send(std::vector<uint8_t> frame) { send(std::move(frame), baseRate(config_.channel)); }

// An HT frame fills the primary 20 MHz alone, which every station of the
// network hears whatever its width.
void AccessPoint::send(std::vector<uint8_t> frame, const Rate& rate)
{
    // A copy, so that narrowing it for an HT frame leaves the configured channel as it is.
    Channel on = config_.channel;
    if (rate.ht)
        on.width = width20;
    air().transmit(id_, std::move(frame), on, rate, config_.signal);
}

// The rate the access point's rate control settles on, on the bench's clean
// air, for a station that asked to associate with these elements: the fastest
// MCS of the streams both take when both are HT, else the fastest legacy rate
// both list, else the base rate.
Rate AccessPoint::stationRate(const std::vector<Element>& elements) const
{
    constexpr size_t mcsSetAt = 3; // after the capabilities and the A-MPDU parameters
    constexpr unsigned mcsPerStream = 8;
    const Element* ht = config_.ht ? findElement(elements, eid::htCapabilities) : nullptr;
    // A body too short to hold the whole MCS set is passed over, and the legacy rates decide.
    if (ht != nullptr && ht->body.size() >= mcsSetAt + mcsSetSize) {
        std::optional<uint8_t> fastest;
        // The scan goes upwards, so the last bit found is the fastest: with two streams and set
        // bytes 0xff, 0x0f it ends at 1 * 8 + 3 = MCS 11. Four streams are the limit, MCS 0 to 31.
        for (unsigned s = 0; s < config_.streams && s < 4; ++s)
            for (unsigned bit = 0; bit < mcsPerStream; ++bit)
                if (ht->body[mcsSetAt + s] & (1u << bit))
                    fastest = static_cast<uint8_t>(s * mcsPerStream + bit);
        if (fastest)
            return {true, *fastest, false};
    }
    // Both sides are compared without the basic-rate bit, so a station's 0x0c matches the access
    // point's 0x8c.
    std::vector<uint8_t> common;
    const std::vector<uint8_t> ours = rates();
    for (uint8_t id : {eid::rates, eid::extendedRates})
        if (const Element* listed = findElement(elements, id))
            for (uint8_t code : listed->body)
                if (std::any_of(ours.begin(), ours.end(), [code](uint8_t r) { return (r & rateMask) == (code & rateMask); }))
                    common.push_back(code);
    return fastestLegacy(common, config_.channel).value_or(baseRate(config_.channel));
}

std::vector<uint8_t> AccessPoint::beaconFrame()
{
    // Beacons and probe responses draw on one sequence counter. Building a frame uses up a number
    // even if it is never sent, but does not move the DTIM count.
    return managementFrame(Subtype::Beacon, broadcastAddress, config_.bssid, config_.bssid, sequence_++, body(true));
}

std::vector<uint8_t> AccessPoint::probeResponseFrame(const Mac& destination)
{
    return managementFrame(Subtype::ProbeResponse, destination, config_.bssid, config_.bssid, sequence_++,
                           body(false));
}

uint16_t AccessPoint::capability() const
{
    // A configured value replaces the whole field; none of the bits below are added to it.
    if (config_.capability)
        return *config_.capability;
    uint16_t bits = config_.independent ? cap::ibss : cap::ess;
    // Shared Key authentication needs a WEP key, so it sets privacy even where the security is
    // given as Open.
    if (config_.security != Security::Open || config_.sharedKey)
        bits |= cap::privacy;
    if (!config_.channel.is5GHz())
        bits |= cap::shortPreamble | cap::shortSlot;
    return bits;
}

std::vector<uint8_t> AccessPoint::rates() const
{
    if (!config_.rates.empty())
        return config_.rates;
    if (config_.channel.is5GHz())
        return {std::begin(rates5GHz), std::end(rates5GHz)};
    return {std::begin(rates2GHz), std::end(rates2GHz)};
}

std::vector<uint8_t> AccessPoint::securityElement() const
{
    using namespace wire;
    std::vector<uint8_t> element;
    if (config_.security == Security::Wpa2Psk) {
        std::vector<uint8_t> rsn;
        putSuites(rsn, rsnOui, suiteCcmp);
        putLe16(rsn, 0); // RSN capabilities
        putElement(element, eid::rsn, rsn);
    } else if (config_.security == Security::WpaPsk) {
        // WPA travels in a vendor element: OUI and type come first, then the same suite list as
        // RSN but with the other OUI. The body is 3 + 1 + 18 = 22 bytes.
        std::vector<uint8_t> wpa;
        putBytes(wpa, wifiOui);
        putU8(wpa, vendorWpa);
        putSuites(wpa, wifiOui, suiteTkip);
        putElement(element, eid::vendor, wpa);
    }
    return element;
}

std::vector<uint8_t> AccessPoint::body(bool beacon)
{
    using namespace wire;
    const Channel& channel = config_.channel;
    std::vector<uint8_t> out;
    // Read once, so that both halves belong to the same instant; low word first makes it one
    // 64-bit little-endian field.
    const uint64_t timestamp = tsf();
    putLe32(out, static_cast<uint32_t>(timestamp));
    putLe32(out, static_cast<uint32_t>(timestamp >> 32));
    putLe16(out, config_.beaconInterval);
    putLe16(out, capability());

    // Only the beacon hides the name. A probe response carries it, since a hidden network answers
    // just those requests that name it.
    putElement(out, eid::ssid, beacon && config_.hidden ? std::string_view{} : std::string_view{config_.ssid});
    const std::vector<uint8_t> all = rates();
    const size_t first = std::min(all.size(), ratesElementMax);
    putElement(out, eid::rates, std::span{all}.first(first));
    if (!channel.is5GHz()) {
        const uint8_t number = static_cast<uint8_t>(channel.number());
        putElement(out, eid::dsParameters, std::span{&number, 1});
    }
    if (config_.independent) {
        const uint8_t atimWindow[2] = {0, 0};
        putElement(out, eid::ibssParameters, atimWindow);
    } else if (beacon) {
        // A configured period of 0 becomes 1, which keeps the remainder below defined.
        const uint8_t period = std::max<uint8_t>(config_.dtimPeriod, 1);
        // Counts down to the DTIM: with a period of 3, successive beacons carry 2, 1, 0 and then 2
        // again.
        const uint8_t count = static_cast<uint8_t>((period - 1 - beacons_ % period));
        const uint8_t tim[timSize] = {count, period, 0, 0};
        putElement(out, eid::tim, tim);
    }
    if (config_.country.size() == 2) {
        std::vector<uint8_t> country{static_cast<uint8_t>(config_.country[0]), static_cast<uint8_t>(config_.country[1]),
                                     environmentAny};
        for (const Subband& s : channel.is5GHz() ? std::span<const Subband>{subbands5GHz}
                                                 : std::span<const Subband>{subbands2GHz}) {
            putU8(country, s.first);
            putU8(country, s.count);
            putU8(country, s.maxPowerDbm);
        }
        // The body has 3 bytes plus 3 for each subband: one subband makes 6 and needs no padding,
        // four make 15 and get one zero byte.
        if (country.size() % 2)
            putU8(country, 0);
        putElement(out, eid::country, country);
    }
    if (!channel.is5GHz() && hasOfdm(all)) {
        const uint8_t erp = 0;
        putElement(out, eid::erp, std::span{&erp, 1});
    }
    if (all.size() > first)
        putElement(out, eid::extendedRates, std::span{all}.subspan(first));
    // The security element has two possible places: RSN goes ahead of the HT elements, while WPA,
    // being a vendor element, follows them.
    if (config_.security == Security::Wpa2Psk)
        putBytes(out, securityElement());
    if (config_.ht)
        putHt(out);
    if (config_.security == Security::WpaPsk)
        putBytes(out, securityElement());
    if (config_.wmm)
        putWmm(out);
    return out;
}

void AccessPoint::putHt(std::vector<uint8_t>& out) const
{
    using namespace wire;
    const Channel& channel = config_.channel;
    const bool wide = channel.width == width40;
    std::vector<uint8_t> caps;
    // The 40 MHz bits appear only on a 40 MHz channel: the field is 0x002c on 20 MHz and 0x006e on
    // 40 MHz.
    putLe16(caps, static_cast<uint16_t>(htCapSmPowerSaveOff | htCapShortGuard20 |
                                        (wide ? htCapWidth40 | htCapShortGuard40 : 0)));
    putU8(caps, htAmpduParameters);
    std::vector<uint8_t> mcs(mcsSetSize, 0);
    // One byte of eight MCS for each stream: two streams set the first two bytes, MCS 0 to 15. The
    // limit of four matches the one in stationRate().
    for (uint8_t s = 0; s < config_.streams && s < 4; ++s)
        mcs[s] = allMcsOfStream;
    mcs[mcsTxDefinedByte] = mcsTxDefined;
    putBytes(caps, mcs);
    // Zeros complete the fixed 26 bytes of the element: 2 + 1 + 16 + 7.
    caps.resize(caps.size() + htCapTailSize, 0);
    putElement(out, eid::htCapabilities, caps);

    std::vector<uint8_t> operation;
    putU8(operation, static_cast<uint8_t>(channel.number()));
    // With a 40 MHz channel this is 0x05 for a secondary channel above and 0x07 for one below; 0
    // means no secondary channel.
    putU8(operation, wide ? static_cast<uint8_t>((channel.secondaryAbove ? htOpSecondaryAbove : htOpSecondaryBelow) |
                                                 htOpAnyWidth)
                          : 0);
    operation.resize(operation.size() + htOpTailSize, 0);
    putElement(out, eid::htOperation, operation);
}

void AccessPoint::putWmm(std::vector<uint8_t>& out) const
{
    using namespace wire;
    std::vector<uint8_t> wmm;
    putBytes(wmm, wifiOui);
    putU8(wmm, vendorWmm);
    putU8(wmm, wmmParameterSubtype);
    putU8(wmm, wmmVersion);
    putU8(wmm, 0); // QoS info: parameter set count 0
    putU8(wmm, 0);
    for (const AcRecord& ac : wmmDefaults) {
        putU8(wmm, ac.aciAifsn);
        putU8(wmm, ac.ecw);
        putLe16(wmm, ac.txopLimit);
    }
    putElement(out, eid::vendor, wmm);
}

void AccessPoint::hear(const AirFrame& frame)
{
    if (!on_)
        return;
    const auto header = parseHeader(frame.bytes);
    // Data frames leave here, before the address and length checks below, which apply to
    // management frames only.
    if (header && header->type == fc::typeData)
        return onData(*header, frame.bytes);
    // The length check must come before the subspan below, whose offset may not lie past the end
    // of the frame.
    if (!header || header->type != fc::typeManagement || !header->hasAddr3 ||
        frame.bytes.size() < managementHeaderSize)
        return;
    if (header->addr1 != config_.bssid && header->addr1 != broadcastAddress)
        return;
    const auto body = std::span{frame.bytes}.subspan(managementHeaderSize);
    for (const Handler& handler : handlers) {
        if (static_cast<uint8_t>(handler.subtype) != header->subtype)
            continue;
        // Creates the record at a station's first handled frame, even one its handler then
        // ignores. The map keeps the reference valid when other stations are added.
        Peer& peer = peers_[header->addr2];
        peer.address = header->addr2;
        (this->*handler.handle)(peer, *header, body);
        return;
    }
}

void AccessPoint::onProbeRequest(Peer& peer, const Header& header, std::span<const uint8_t> body)
{
    ++peer.probeRequests;
    // hear() has checked the receiver address; this is the BSSID field, which can name another
    // network in a broadcast request.
    if (header.addr3 != config_.bssid && header.addr3 != broadcastAddress)
        return;
    const auto elements = parseElements(body);
    if (!elements)
        return;
    const Element* ssid = findElement(*elements, eid::ssid);
    if (ssid == nullptr || ssid->body.size() > ssidMax)
        return;
    const bool wildcard = ssid->body.empty();
    // With both ends given, the comparison includes the lengths, so "ze" does not match "zel".
    const bool named = std::equal(ssid->body.begin(), ssid->body.end(), config_.ssid.begin(), config_.ssid.end());
    if ((wildcard && config_.hidden) || (!wildcard && !named))
        return;
    // A request made on another channel, heard here by its spill-over, is not answered.
    const Element* ds = findElement(*elements, eid::dsParameters);
    if (ds != nullptr && ds->body.size() == 1 && ds->body[0] != config_.channel.number())
        return;

    // Copied because header refers to a local of hear(), which is gone by the time the callback
    // runs.
    const Mac destination = header.addr2;
    const uint64_t round = round_;
    AccessPoint* self = this;
    air().at(now() + responseDelayTicks, [self, round, destination] {
        if (round != self->round_ || !self->on_)
            return;
        // Built now and not when the request came, so that timestamp and sequence number are those
        // of the moment it is sent.
        self->send(self->probeResponseFrame(destination));
        ++self->probeResponses_;
    });
}

AccessPoint& addAccessPoint(AccessPointConfig config)
{
    // The air takes ownership and the caller gets a reference. The constructor has already joined
    // the air with its own address, so the object is created on the heap, where it stays put as
    // ownership passes.
    return air().keep(std::make_unique<AccessPoint>(std::move(config)));
}

} // namespace zelsim::air
