// The BSSID list as a supplicant reads it, and the scan that fills it.

#include "sim/host/bss_list.h"

#include <algorithm>

#include "sim/adapter/adapter.h"
#include "sim/adapter/wire.h"

namespace zelsim {

namespace {

// NDIS_WLAN_BSSID_EX: the fixed part up to the elements, and its fields' sizes.
constexpr size_t entryFixedSize = 116;
// The sizes add up to entryFixedSize: 4 (length) + 6 (MAC) + 2 (padding) + 4 + 32 (SSID) + 3 × 4 +
// 32 (configuration) + 4 + 16 (rates) + 4 (element length) = 116.
constexpr size_t ssidFieldSize = 32;
constexpr size_t ratesFieldSize = 16;
constexpr uint32_t configurationSize = 32;
constexpr size_t frequencyHoppingSize = 16;
constexpr size_t entryAlignment = 4;
constexpr size_t countSize = 4;
constexpr size_t fixedFieldsSize = 12; // timestamp, beacon interval, capability

constexpr uint32_t kbpsPerRateUnit = 500;
constexpr uint16_t band2GHzBase = 2407;
constexpr uint16_t channel14 = 2484;
constexpr uint16_t band5GHzBase = 5000;
constexpr uint16_t channelSpacing = 5;

// The fourth byte of a key management suite, after its three OUI bytes; RSN and WPA elements share
// the number.
constexpr uint8_t akmPsk = 2;
constexpr uint16_t htCapWidth40 = 0x0002;
constexpr uint16_t htCapShortGuard20 = 0x0020;
constexpr uint16_t htCapShortGuard40 = 0x0040;
constexpr uint8_t htOpAnyWidth = 0x04;
constexpr size_t mcsStreamsMax = 4;
// The MCS bitmap follows two bytes of capability info and one of A-MPDU parameters, with one
// bitmap byte per stream.
constexpr size_t mcsSetOffset = 3;
// MCS 7 of one stream: 65 Mbit/s at 20 MHz, 135 at 40; the short guard adds a ninth.
constexpr uint32_t mcs7Kbps20 = 65'000;
constexpr uint32_t mcs7Kbps40 = 135'000;

constexpr int64_t stepMs = 100;

// Whether a suite list after the group suite names PSK key management: the
// pairwise count and suites, then the key management count and suites.
bool offersPsk(std::span<const uint8_t> afterVersion, std::span<const uint8_t, 3> oui)
{
    // The four bytes skipped first are the group suite. With one pairwise suite, the count of 1
    // skips four more, and the key management count is read at offset 10. A list cut short fails
    // the reader, which ends in false.
    wire::Reader r(afterVersion);
    r.bytes(4);
    r.bytes(4 * size_t{r.le16()});
    const uint16_t count = r.le16();
    for (uint16_t i = 0; i < count && r.ok(); ++i) {
        const auto suite = r.bytes(4);
        if (r.ok() && std::equal(oui.begin(), oui.end(), suite.begin()) && suite[3] == akmPsk)
            return true;
    }
    return false;
}

std::vector<air::Element> elementsOf(const BssEntry& entry)
{
    // Elements that do not parse count as none, so the queries below fall back to the capability
    // bits and the rates field.
    return air::parseElements(entry.elements).value_or(std::vector<air::Element>{});
}

std::optional<BssEntry> decodeEntry(std::span<const uint8_t> bytes, std::string& error)
{
    wire::Reader r(bytes);
    BssEntry e;
    e.length = r.le32();
    const auto mac = r.bytes(6);
    std::copy(mac.begin(), mac.end(), e.bssid.begin());
    r.bytes(2);
    const uint32_t ssidLength = r.le32();
    const auto ssid = r.bytes(ssidFieldSize);
    e.privacy = r.le32();
    e.rssi = static_cast<int32_t>(r.le32());
    e.networkType = r.le32();
    const uint32_t configLength = r.le32();
    e.beaconPeriod = r.le32();
    e.atimWindow = r.le32();
    e.dsConfig = r.le32();
    r.bytes(frequencyHoppingSize);
    e.infrastructure = r.le32();
    for (uint8_t rate : r.bytes(ratesFieldSize))
        if (rate != 0)
            e.rates.push_back(rate);
    const uint32_t ieLength = r.le32();
    // One test covers all the reads above; the lengths among them are put to use only after it.
    if (!r.ok()) {
        error = "an entry shorter than its fixed part";
        return std::nullopt;
    }
    // decodeBssidList steps by this length, so it must cover the fixed part, stay within the bytes
    // left and keep the next entry aligned to four.
    if (e.length % entryAlignment || e.length < entryFixedSize || e.length > bytes.size()) {
        error = "an entry of length " + std::to_string(e.length) + " in " + std::to_string(bytes.size()) + " bytes";
        return std::nullopt;
    }
    // Elements of 50 bytes need 116 + 50 = 166, so the smallest aligned length that holds them is
    // 168. The lower bound of 12 leaves room for the timestamp, interval and capability read
    // below.
    if (ieLength < fixedFieldsSize || entryFixedSize + ieLength > e.length) {
        error = "an entry whose elements (" + std::to_string(ieLength) + " bytes) do not fit its length " +
                std::to_string(e.length);
        return std::nullopt;
    }
    if (ssidLength > ssidFieldSize || configLength != configurationSize) {
        error = "an entry with SSID length " + std::to_string(ssidLength) + " and configuration length " +
                std::to_string(configLength);
        return std::nullopt;
    }
    e.ssid.assign(ssid.begin(), ssid.begin() + ssidLength);
    wire::Reader ies(bytes.subspan(entryFixedSize, ieLength));
    e.timestamp = ies.le64();
    e.beaconInterval = ies.le16();
    e.capability = ies.le16();
    const auto rest = ies.rest();
    e.elements.assign(rest.begin(), rest.end());
    // An entry is refused here when its elements do not parse, so elementsOf finds a readable list
    // in each entry that decodeBssidList returns.
    if (!air::parseElements(e.elements)) {
        error = "an entry whose elements run past their length";
        return std::nullopt;
    }
    return e;
}

} // namespace

const char* securityName(BssSecurity security)
{
    switch (security) {
    case BssSecurity::Open: return "open";
    case BssSecurity::Wep: return "WEP";
    case BssSecurity::WpaPsk: return "WPA-PSK";
    case BssSecurity::Wpa2Psk: return "WPA2-PSK";
    case BssSecurity::Wpa: return "WPA";
    case BssSecurity::Wpa2: return "WPA2";
    }
    return "?";
}

unsigned BssEntry::channel() const
{
    // 2437 MHz gives (2437 - 2407) / 5 = 6 and 5180 MHz gives (5180 - 5000) / 5 = 36. Channel 14
    // lies off the 5 MHz grid, where the formula would say 15, so it is tested first. A frequency
    // at or below 2407 gives 0.
    const uint16_t f = frequency();
    if (f > band5GHzBase)
        return (f - band5GHzBase) / channelSpacing;
    if (f == channel14)
        return 14;
    return f > band2GHzBase ? (f - band2GHzBase) / channelSpacing : 0;
}

bool BssEntry::hidden() const
{
    return std::all_of(ssid.begin(), ssid.end(), [](char c) { return c == 0; });
}

BssSecurity BssEntry::security() const
{
    // RSN is looked for before WPA, so a BSS that offers both counts as WPA2. The offsets step
    // over the version (2 bytes) in RSN, and over OUI, type and version (3 + 1 + 2) in WPA;
    // std::min keeps subspan within a shorter body, which then offers no PSK.
    const auto elements = elementsOf(*this);
    if (const air::Element* rsn = air::findElement(elements, air::eid::rsn))
        return offersPsk(rsn->body.subspan(std::min<size_t>(2, rsn->body.size())), air::rsnOui) ? BssSecurity::Wpa2Psk
                                                                                                : BssSecurity::Wpa2;
    if (const air::Element* wpa = air::findVendor(elements, air::wifiOui, air::vendorWpa))
        return offersPsk(wpa->body.subspan(std::min<size_t>(6, wpa->body.size())), air::wifiOui) ? BssSecurity::WpaPsk
                                                                                                 : BssSecurity::Wpa;
    return (capability & air::cap::privacy) ? BssSecurity::Wep : BssSecurity::Open;
}

// The pointer is only compared with null, within the expression that keeps the temporary vector
// alive.
bool BssEntry::ht() const { return air::findElement(elementsOf(*this), air::eid::htCapabilities) != nullptr; }

uint32_t BssEntry::highestRateKbps() const
{
    uint32_t best = 0;
    const auto elements = elementsOf(*this);
    // The mask takes the flag bit off each rate before scaling: 108 units make 54,000 kbit/s.
    for (const air::Element& e : elements)
        if (e.id == air::eid::rates || e.id == air::eid::extendedRates)
            for (uint8_t rate : e.body)
                best = std::max(best, (rate & air::rateMask) * kbpsPerRateUnit);
    for (uint8_t rate : rates)
        best = std::max(best, (rate & air::rateMask) * kbpsPerRateUnit);

    const air::Element* caps = air::findElement(elements, air::eid::htCapabilities);
    if (caps == nullptr || caps->body.size() < mcsSetOffset + mcsStreamsMax)
        return best;
    wire::Reader r(caps->body);
    const uint16_t info = r.le16();
    size_t streams = 0;
    // Each non-zero bitmap byte counts as one stream, whichever of its rates are set.
    for (size_t s = 0; s < mcsStreamsMax; ++s)
        streams += caps->body[mcsSetOffset + s] != 0;
    const air::Element* operation = air::findElement(elements, air::eid::htOperation);
    // A 40 MHz rate needs both the capability and an operation element that allows the wider
    // channel; otherwise the 20 MHz figures and their own short guard bit apply.
    const bool wide = (info & htCapWidth40) && operation != nullptr && operation->body.size() > 1 &&
                      (operation->body[1] & htOpAnyWidth);
    uint32_t ht = static_cast<uint32_t>(streams) * (wide ? mcs7Kbps40 : mcs7Kbps20);
    // Two streams at 40 MHz with the short guard give 2 × 135,000 × 10 / 9 = 300,000. Four streams
    // stay well within 32 bits even before the division.
    if (info & (wide ? htCapShortGuard40 : htCapShortGuard20))
        ht = ht * 10 / 9;
    return std::max(best, ht);
}

BssList decodeBssidList(std::span<const uint8_t> buffer)
{
    BssList list;
    wire::Reader r(buffer);
    const uint32_t items = r.le32();
    if (!r.ok()) {
        list.error = "a list shorter than its count";
        return list;
    }
    size_t offset = countSize;
    // The first entry that fails ends the list but keeps those before it, so a count larger than
    // the buffer can hold stops at the buffer's end. Entries of 168 and 200 bytes move the offset
    // from 4 to 172 and then 372.
    for (uint32_t i = 0; i < items; ++i) {
        auto entry = decodeEntry(buffer.subspan(offset), list.error);
        if (!entry) {
            list.error = "entry " + std::to_string(i) + ": " + list.error;
            return list;
        }
        offset += entry->length;
        list.entries.push_back(std::move(*entry));
    }
    if (offset != buffer.size())
        list.error = std::to_string(buffer.size() - offset) + " bytes after the last of " + std::to_string(items) +
                     " entries";
    return list;
}

ScanResult readBssidList(Host& host, Host::Adapter& adapter)
{
    ScanResult result;
    auto answer = host.query(adapter, oid80211::bssidList, countSize);
    // The second query is made once only: if the list has outgrown bytesNeeded by then, that
    // status is what the caller sees. bytesNeeded stays 0 when four bytes were enough.
    if (answer.status == NDIS_STATUS_BUFFER_TOO_SHORT) {
        result.bytesNeeded = answer.bytesNeeded;
        answer = host.query(adapter, oid80211::bssidList, answer.bytesNeeded);
    }
    result.listStatus = answer.status;
    if (answer.status == NDIS_STATUS_SUCCESS) {
        // The unused tail is cut off, or decodeBssidList would report it as bytes after the last
        // entry.
        answer.data.resize(std::min<size_t>(answer.bytesDone, answer.data.size()));
        result.list = decodeBssidList(answer.data);
    }
    return result;
}

ScanResult scanThroughNdis(Host& host, Host::Adapter& adapter)
{
    Adapter& below = zelsim::adapter(adapter.deviceIndex);
    // Counted before the request, so that a retuning made while the set handler runs belongs to
    // this scan.
    const size_t tuningsBefore = below.tunings().size();
    const int64_t start = now();
    const NDIS_STATUS scan = host.set(adapter, oid80211::bssidListScan, {}).status;
    // -1 stands for no retuning seen yet; a radio that never retunes is waited for until
    // scanWaitLimitMs.
    int64_t lastTuning = -1;
    // A refused request starts no scan to wait for.
    while (scan == NDIS_STATUS_SUCCESS && now() - start < scanWaitLimitMs * ticksPerMs) {
        advanceMs(stepMs);
        if (below.tunings().size() > tuningsBefore)
            lastTuning = below.tunings().back().at;
        // With checks every 100 ms, a last retuning at 2,350 ms ends the wait at 3,400 ms, the
        // first check at least 1,000 ms later.
        if (lastTuning >= 0 && now() - lastTuning >= scanQuietMs * ticksPerMs)
            break;
    }
    ScanResult result = readBssidList(host, adapter);
    result.scanStatus = scan;
    result.retunings = below.tunings().size() - tuningsBefore;
    // The quiet time is left out: the count ends at the last retuning, not at the end of the wait.
    result.scanTicks = lastTuning >= 0 ? lastTuning - start : 0;
    return result;
}

} // namespace zelsim
