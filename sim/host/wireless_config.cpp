// The wireless configuration's connect and disconnect, through NDIS, and what the
// air shows of the connect.

#include "sim/host/wireless_config.h"

#include <algorithm>

#include "sim/adapter/adapter.h"
#include "sim/adapter/wire.h"
#include "sim/air/air.h"
#include "sim/kernel/bench.h"

namespace zelsim {

namespace {

// NDIS_802_11_NETWORK_INFRASTRUCTURE, _AUTHENTICATION_MODE and _ENCRYPTION_STATUS.
constexpr uint32_t independent = 0;
constexpr uint32_t infrastructure = 1;
constexpr uint32_t authOpen = 0;
constexpr uint32_t authShared = 1;
constexpr uint32_t wepEnabled = 0;
constexpr uint32_t encryptionDisabled = 1;
// Bit 31 of the key index word marks the key used for sending; the low bits hold the index itself.
constexpr uint32_t transmitKey = 1u << 31;
// Three 32-bit words come before the key bytes: total length, key index and key length.
constexpr size_t wepHeaderSize = 12;
constexpr size_t ssidFieldSize = 32;
constexpr size_t macSize = 6;

// The wait looks for the connect once per step, so the Connected time can be up to this much later
// than the indication.
constexpr int64_t pollMs = 1;

std::vector<uint8_t> word(uint32_t value)
{
    std::vector<uint8_t> out;
    wire::putLe32(out, value);
    return out;
}

// Bytes past the end of the data count as zero, so a short answer never reads out of bounds:
// {0x10, 0x27} gives 0x2710, or 10000.
uint32_t le32At(const std::vector<uint8_t>& data, size_t at = 0)
{
    uint32_t v = 0;
    for (size_t i = 0; i < 4 && at + i < data.size(); ++i)
        v |= uint32_t{data[at + i]} << (8 * i);
    return v;
}

uint16_t le16At(std::span<const uint8_t> data, size_t at)
{
    return at + 2 <= data.size() ? static_cast<uint16_t>(data[at] | data[at + 1] << 8) : 0;
}

// Indications before `from` are ignored, so a media connect left over from an earlier connection
// does not count as this one's.
bool mediaConnected(const Host::Adapter& adapter, size_t from)
{
    const auto& statuses = adapter.miniport->statuses;
    for (size_t i = from; i < statuses.size(); ++i)
        if (statuses[i].status == NDIS_STATUS_MEDIA_CONNECT)
            return true;
    return false;
}

} // namespace

// Makes one pass over the frames and keeps the first answer of each kind, then appends the steps
// in the fixed order join, authentication, association. A step that was not seen is left out, and
// steps already in the result stay.
void connectStepsFromAir(ConnectResult& result, const air::Mac& station, size_t tuningsBefore, unsigned deviceIndex)
{
    std::optional<ConnectStep> authentication;
    std::optional<ConnectStep> association;
    std::optional<air::Channel> bssChannel;
    // Virtual time starts at 0, so -1 can stand for no exchange seen yet.
    int64_t firstExchange = -1;
    for (const air::AirFrame* f : air::air().framesBetween(result.requested, now())) {
        const auto h = air::parseHeader(f->bytes);
        if (!h || h->type != air::fc::typeManagement)
            continue;
        // The offset is clamped because subspan must not start past the end; a frame shorter than
        // the header gets an empty body.
        const auto body = std::span<const uint8_t>{f->bytes}.subspan(
            std::min(f->bytes.size(), air::managementHeaderSize));
        const auto subtype = static_cast<air::Subtype>(h->subtype);
        const bool fromStation = h->hasAddr2 && h->addr2 == station;
        const bool toStation = h->addr1 == station;
        if (fromStation && (subtype == air::Subtype::Authentication || subtype == air::Subtype::AssociationRequest) &&
            firstExchange < 0) {
            firstExchange = f->start;
            bssChannel = f->channel;
        }
        // The station's own requests carry another receiver address and stop here, after they have
        // served to date the first exchange.
        if (!toStation)
            continue;
        // The status follows the algorithm and the sequence number, two bytes each, hence offset
        // 4. Later answers do not move the recorded time.
        if (subtype == air::Subtype::Authentication && !authentication)
            authentication = ConnectStep{ConnectStep::Kind::Authentication, f->end, le16At(body, 4)};
        // Here only the two-byte capability field comes before the status, hence offset 2.
        if ((subtype == air::Subtype::AssociationResponse || subtype == air::Subtype::ReassociationResponse) &&
            !association)
            association = ConnectStep{ConnectStep::Kind::Association, f->end, le16At(body, 2)};
    }
    if (firstExchange >= 0) {
        // The join ends when the radio came to the BSS's channel for the exchange.
        int64_t joined = result.requested;
        const auto& tunings = adapter(deviceIndex).tunings();
        // The last matching tuning no later than the first exchange wins. With tunings to the
        // BSS's channel at 3000 and 7000, one elsewhere at 5000 and the exchange at 8000, the join
        // is at 7000. When none matches, as when the radio was already on the channel, the request
        // time stands.
        for (size_t i = tuningsBefore; i < tunings.size(); ++i)
            if (tunings[i].at <= firstExchange && tunings[i].channel && bssChannel &&
                air::receives(*tunings[i].channel, *bssChannel))
                joined = tunings[i].at;
        result.steps.push_back({ConnectStep::Kind::Join, joined, 0});
    }
    if (authentication)
        result.steps.push_back(*authentication);
    if (association)
        result.steps.push_back(*association);
}

const char* connectStepName(ConnectStep::Kind kind)
{
    switch (kind) {
    case ConnectStep::Kind::Join: return "join";
    case ConnectStep::Kind::Authentication: return "authentication";
    case ConnectStep::Kind::Association: return "association";
    case ConnectStep::Kind::Connected: return "connected";
    }
    return "?";
}

// The pointer leads into `steps`, so it is valid only until that vector changes or the result goes
// away; null when the step was not seen.
const ConnectStep* ConnectResult::step(ConnectStep::Kind kind) const
{
    const auto it = std::find_if(steps.begin(), steps.end(), [&](const ConnectStep& s) { return s.kind == kind; });
    return it == steps.end() ? nullptr : &*it;
}

// Returns early at the first refused set, with `refusedOid` naming it. A time-out instead leaves
// `refusedOid` at 0 and `connected` false, with whatever steps the air showed.
ConnectResult connectThroughNdis(Host& host, Host::Adapter& adapter, const NetworkProfile& profile,
                                 int64_t waitLimitMs)
{
    ConnectResult result;
    const auto set = [&](NDIS_OID oid, std::vector<uint8_t> data) {
        const NDIS_STATUS status = host.set(adapter, oid, std::move(data)).status;
        if (status != NDIS_STATUS_SUCCESS && result.refusedOid == 0) {
            result.refusedOid = oid;
            result.refusedStatus = status;
        }
        return status == NDIS_STATUS_SUCCESS;
    };
    // The || operators keep the sets in this order and skip the rest after a refusal.
    if (!set(oid80211::infrastructureMode, word(profile.adhoc ? independent : infrastructure)) ||
        !set(oid80211::authenticationMode, word(profile.sharedKey ? authShared : authOpen)) ||
        !set(oid80211::encryptionStatus, word(profile.wepKey.empty() ? encryptionDisabled : wepEnabled)))
        return result;
    if (!profile.wepKey.empty()) {
        // For a 5-byte key at index 0 the words are 17, 0x80000000 and 5, followed by the key: 17
        // bytes in all.
        std::vector<uint8_t> wep;
        wire::putLe32(wep, static_cast<uint32_t>(wepHeaderSize + profile.wepKey.size()));
        wire::putLe32(wep, transmitKey | profile.wepKeyIndex);
        wire::putLe32(wep, static_cast<uint32_t>(profile.wepKey.size()));
        wep.insert(wep.end(), profile.wepKey.begin(), profile.wepKey.end());
        if (!set(oid80211::addWep, wep))
            return result;
    }

    std::vector<uint8_t> ssid;
    // The set always carries 36 bytes: "lab" gives length 3, the three letters and 29 zeros, while
    // a 40-byte name gives length 32 and is cut by the resize.
    wire::putLe32(ssid, static_cast<uint32_t>(std::min(profile.ssid.size(), ssidFieldSize)));
    ssid.insert(ssid.end(), profile.ssid.begin(), profile.ssid.end());
    ssid.resize(4 + ssidFieldSize, 0);
    // Both marks are taken before the SSID is set, so that an indication or a tuning that comes
    // during the set still counts.
    const size_t statusesBefore = adapter.miniport->statuses.size();
    // The qualifier is needed because the parameter `adapter` hides the function of that name.
    const size_t tuningsBefore = zelsim::adapter(adapter.deviceIndex).tunings().size();
    result.requested = now();
    if (!set(oid80211::ssid, ssid))
        return result;
    while (now() - result.requested < waitLimitMs * ticksPerMs) {
        if (mediaConnected(adapter, statusesBefore)) {
            result.connected = true;
            break;
        }
        advanceMs(pollMs);
    }
    // The time is taken before the queries below, so any virtual time they use does not shift it.
    const int64_t connectedAt = now();
    // Runs before the check of `connected`, so a failed connect still shows how far its exchanges
    // got.
    connectStepsFromAir(result, zelsim::adapter(adapter.deviceIndex).stationAddress(), tuningsBefore, adapter.deviceIndex);
    if (!result.connected)
        return result;
    result.steps.push_back({ConnectStep::Kind::Connected, connectedAt, 0});

    // Each value is read back on its own; a query that fails leaves that field at its default and
    // does not undo `connected`.
    const auto bssid = host.query(adapter, oid80211::bssid, macSize);
    if (bssid.status == NDIS_STATUS_SUCCESS && bssid.data.size() >= macSize)
        std::copy_n(bssid.data.begin(), macSize, result.bssid.begin());
    const auto name = host.query(adapter, oid80211::ssid, 4 + ssidFieldSize);
    if (name.status == NDIS_STATUS_SUCCESS && name.data.size() >= 4 + ssidFieldSize) {
        // The length comes from the miniport, so it is capped at 32 to keep the copy inside the 36
        // bytes checked above.
        const uint32_t length = std::min<uint32_t>(le32At(name.data), ssidFieldSize);
        result.ssid.assign(name.data.begin() + 4, name.data.begin() + 4 + length);
    }
    const auto rssi = host.query(adapter, oid80211::rssi, 4);
    // The cast restores the sign: 0xFFFFFFC4 becomes -60 dBm.
    if (rssi.status == NDIS_STATUS_SUCCESS)
        result.rssiDbm = static_cast<int32_t>(le32At(rssi.data));
    const auto speed = host.query(adapter, oidGenLinkSpeed, 4);
    if (speed.status == NDIS_STATUS_SUCCESS)
        result.linkSpeed = le32At(speed.data);
    return result;
}

// Returns as soon as the set has its status, without waiting for a disconnect indication.
NDIS_STATUS disconnectThroughNdis(Host& host, Host::Adapter& adapter)
{
    return host.set(adapter, oid80211::disassociate, {}).status;
}

} // namespace zelsim
