#include "security/ie/security_ie.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "base/dot11.h"

namespace zel {

namespace {

constexpr size_t elementHeader = 2;
constexpr uint8_t groupTypeMax = 6;
constexpr uint8_t rsnPairwiseTypeMax = 5;
constexpr uint8_t rsnAkmTypeMax = 2;
constexpr uint16_t rsnCapabilityBitsKnown = 0x003F;
constexpr uint8_t wpaOuiType[4] = {0x00, 0x50, 0xF2, wpaElementType};

// The element's body as far as both its length byte and the area allow.
ByteReader bodyOf(std::span<const uint8_t> element, uint8_t& id, uint8_t& length)
{
    ByteReader head{element};
    id = head.u8();
    length = head.u8();
    if (!head.ok())
        return ByteReader{};
    const size_t available = element.size() - elementHeader;
    return ByteReader{element.subspan(elementHeader, std::min<size_t>(length, available))};
}

Suite readSuite(ByteReader& r)
{
    Suite s{};
    r.copyTo(std::span<uint8_t>{reinterpret_cast<uint8_t*>(&s), sizeof s});
    return s;
}

// A counted list of suites; false when the count exceeds `limit` or the suites run
// past the element.
bool readList(ByteReader& r, uint32_t limit, SUITE_LIST& out)
{
    const uint16_t count = r.le16();
    if (!r.ok() || count > limit || r.remaining() < size_t{count} * sizeof(Suite))
        return false;
    out.count = count;
    for (uint16_t i = 0; i < count; ++i)
        out.suites[i] = readSuite(r);
    return true;
}

} // namespace

bool suiteOuiIs(const Suite& s, const uint8_t (&oui)[3]) { return std::memcmp(s.oui, oui, sizeof oui) == 0; }
bool suiteIs(const Suite& s, const uint8_t (&oui)[3], uint8_t type) { return suiteOuiIs(s, oui) && s.type == type; }
uint32_t suiteWord(const Suite& s)
{
    return uint32_t{s.oui[0]} | uint32_t{s.oui[1]} << 8 | uint32_t{s.oui[2]} << 16 | uint32_t{s.type} << 24;
}

bool rsnIeUsable(std::span<const uint8_t> element)
{
    uint8_t id = 0;
    uint8_t length = 0;
    ByteReader body = bodyOf(element, id, length);
    if (id != rsnElementId || length < rsnMinLength)
        return false;
    const uint16_t version = body.le16();
    const Suite group = readSuite(body);
    const uint16_t pairwise = body.le16();
    return body.ok() && version == securityElementVersion && group.type >= 1 && group.type <= groupTypeMax &&
           pairwise > 0;
}

bool wpaIeUsable(std::span<const uint8_t> element)
{
    uint8_t id = 0;
    uint8_t length = 0;
    ByteReader body = bodyOf(element, id, length);
    if (id != wpaElementId || length < wpaMinLength)
        return false;
    const auto ouiType = body.bytes(sizeof wpaOuiType);
    const uint16_t version = body.le16();
    return body.ok() && std::equal(ouiType.begin(), ouiType.end(), wpaOuiType) &&
           version == securityElementVersion;
}

int wpaIeParse(std::span<const uint8_t> element, SUITE_LIST& pairwise, Suite& group, SUITE_LIST& akm,
               uint16_t& capabilities)
{
    pairwise = {};
    group = {};
    akm = {};
    capabilities = 0;
    if (!wpaIeUsable(element))
        return -1;
    uint8_t id = 0;
    uint8_t length = 0;
    ByteReader body = bodyOf(element, id, length);
    body.skip(sizeof wpaOuiType + sizeof(uint16_t));
    const Suite g = readSuite(body);
    SUITE_LIST p{};
    SUITE_LIST a{};
    uint16_t caps = 0;
    if (!readList(body, suiteListCapacity, p))
        return -1;
    if (body.remaining() >= sizeof(uint16_t) && !readList(body, suiteListCapacity, a))
        return -1;
    if (body.remaining() >= sizeof caps)
        caps = body.le16();
    group = g;
    pairwise = p;
    akm = a;
    capabilities = caps;
    return 0;
}

uint32_t rsnIeParse(std::span<const uint8_t> element, Suite& group, SUITE_LIST& pairwise, SUITE_LIST& akm,
                    PMKID_LIST& pmkids, uint16_t& capabilities)
{
    group = {};
    pairwise = {};
    akm = {};
    pmkids = {};
    capabilities = 0;
    uint8_t id = 0;
    uint8_t length = 0;
    ByteReader body = bodyOf(element, id, length);
    const uint16_t version = body.le16();
    uint32_t findings = body.ok() && version != securityElementVersion ? rsnfinding::BadVersion : 0;
    if (!rsnIeUsable(element))
        return findings | rsnfinding::Malformed;

    const Suite g = readSuite(body);
    if (g.type == groupTypeMax)
        findings |= rsnfinding::GroupType6;
    group = g;

    const auto clear = [&] {
        group = {};
        pairwise = {};
        akm = {};
        pmkids = {};
        capabilities = 0;
        return findings | rsnfinding::Malformed;
    };
    if (!readList(body, rsnSuiteListLimit, pairwise))
        return clear();
    for (uint16_t i = 0; i < pairwise.count; ++i)
        if (pairwise.suites[i].type == 0 || pairwise.suites[i].type > rsnPairwiseTypeMax)
            findings |= rsnfinding::BadPairwise;

    if (body.remaining() < sizeof(uint16_t))
        return findings;
    if (!readList(body, rsnSuiteListLimit, akm))
        return clear();
    for (uint16_t i = 0; i < akm.count; ++i) {
        const Suite& s = akm.suites[i];
        if ((suiteOuiIs(s, ouiRsn) && (s.type == 0 || s.type > rsnAkmTypeMax)) ||
            (suiteOuiIs(s, ouiCisco) && s.type != suite::AkmCckm))
            findings |= rsnfinding::BadAkm;
    }

    if (body.remaining() < sizeof capabilities)
        return findings;
    capabilities = body.le16();
    if (capabilities & ~rsnCapabilityBitsKnown)
        findings |= rsnfinding::ReservedCapabilities;

    if (body.remaining() < sizeof(uint16_t))
        return findings;
    const uint16_t count = body.le16();
    if (count > 1 || body.remaining() < size_t{count} * pmkidLength)
        return clear();
    pmkids.count = count;
    for (uint16_t i = 0; i < count; ++i)
        body.copyTo(pmkids.pmkids[i]);
    return findings;
}

namespace {

void writeSuite(ByteWriter& w, const Suite& s) { w.bytes(std::span<const uint8_t>{&s.oui[0], sizeof s}); }

void writeList(ByteWriter& w, const SUITE_LIST& list)
{
    const uint16_t count = std::min<uint16_t>(list.count, suiteListCapacity);
    w.le16(count);
    for (uint16_t i = 0; i < count; ++i)
        writeSuite(w, list.suites[i]);
}

bool countBuildable(const SUITE_LIST& list) { return list.count >= 1 && list.count <= suiteListCapacity; }

// Identifier, then the length byte written once the body is known.
uint8_t* finishElement(uint8_t* out, const ByteWriter& w)
{
    out[1] = static_cast<uint8_t>(w.written() - elementHeader);
    return out + w.written();
}

} // namespace

std::span<const uint8_t> elementSpan(const uint8_t* element)
{
    if (!element)
        return {};
    return std::span<const uint8_t>{element, elementHeader + element[1]};
}

uint8_t* wpaIeBuild(const SUITE_LIST& pairwise, const Suite& group, const SUITE_LIST& akm, uint16_t capabilities,
                    uint8_t* out)
{
    ByteWriter w{out, wpaIeMaxLength};
    w.u8(wpaElementId).u8(0).bytes(wpaOuiType).le16(securityElementVersion);
    if (countBuildable(pairwise)) {
        writeSuite(w, group);
        writeList(w, pairwise);
        if (countBuildable(akm)) {
            writeList(w, akm);
            if (capabilities)
                w.le16(capabilities);
        }
    }
    return finishElement(out, w);
}

uint8_t* rsnIeBuild(const SUITE_LIST& pairwise, const Suite& group, const SUITE_LIST& akm, uint16_t capabilities,
                    const PMKID_LIST* pmkids, uint8_t* out)
{
    ByteWriter w{out, rsnIeMaxLength};
    w.u8(rsnElementId).u8(0).le16(securityElementVersion);
    writeSuite(w, group);
    writeList(w, pairwise);
    writeList(w, akm);
    w.le16(capabilities);
    if (pmkids) {
        const uint16_t count = pmkids->count ? 1 : 0;  // callers pass at most one
        w.le16(count);
        if (count)
            w.bytes(pmkids->pmkids[0]);
    }
    return finishElement(out, w);
}

namespace {

// The security mask of an additional-SSID record (bit 0 least significant).
namespace ssidmask {
inline constexpr uint32_t GroupCode = 0x0000000F;
inline constexpr uint32_t WpaAny = 0x00000FE0;  // bits 5-11
inline constexpr uint32_t RsnAny = 0x0007F000;  // bits 12-18
inline constexpr uint32_t WpaWep40 = 1u << 5, WpaWep104 = 1u << 6, WpaTkip = 1u << 7, WpaCcmp = 1u << 8;
inline constexpr uint32_t RsnWep40 = 1u << 12, RsnWep104 = 1u << 13, RsnTkip = 1u << 14, RsnCcmp = 1u << 15;
inline constexpr uint32_t WpaAkm8021x = 1u << 25, WpaAkmPsk = 1u << 26, WpaAkmCckm = 1u << 29;
inline constexpr uint32_t RsnAkm8021x = 1u << 27, RsnAkmPsk = 1u << 28, RsnAkmGroup = 1u << 30;
} // namespace ssidmask

// Group cipher codes of the mask.
namespace groupcode {
inline constexpr uint32_t None = 0, Wep40 = 1, Wep104 = 2, Tkip = 3, Ccmp = 4, CiscoType1 = 5, CiscoType0 = 6;
} // namespace groupcode
inline constexpr uint8_t rsnGroupOther = 8;  // what an RSN element names for any other code
inline constexpr uint16_t ssidElementCapabilities = 0x0028;

constexpr uint32_t ssidRecordMaskOffset = 1;
constexpr uint32_t ssidRecordLengthOffset = 5;

struct MaskSuite {
    uint32_t bit;
    const uint8_t (&oui)[3];
    uint8_t type;
};

void listFromMask(SUITE_LIST& list, uint32_t mask, std::span<const MaskSuite> table)
{
    list = {};
    for (const MaskSuite& row : table)
        if (mask & row.bit)
            list.suites[list.count++] = makeSuite(row.oui, row.type);
}

std::optional<uint8_t> standardGroupType(uint32_t code)
{
    switch (code) {
    case groupcode::Wep40: return suite::Wep40;
    case groupcode::Wep104: return suite::Wep104;
    case groupcode::Tkip: return suite::Tkip;
    case groupcode::Ccmp: return suite::Ccmp;
    default: return std::nullopt;
    }
}

Suite rsnGroupFromCode(uint32_t code)
{
    if (code == groupcode::None)
        return {};
    const auto type = standardGroupType(code);
    return makeSuite(ouiRsn, type ? *type : rsnGroupOther);
}

Suite wpaGroupFromCode(uint32_t code)
{
    if (code == groupcode::None)
        return {};
    if (code == groupcode::CiscoType1)
        return makeSuite(ouiCisco, 1);
    if (code == groupcode::CiscoType0)
        return makeSuite(ouiCisco, 0);
    const auto type = standardGroupType(code);
    return makeSuite(ouiWpa, type ? *type : suite::Group);
}

} // namespace

bool ssidSecurityIeBuild(const uint8_t* record, uint8_t (&wpa)[82], uint8_t (&rsn)[176], uint32_t* group)
{
    if (!record || record[ssidRecordLengthOffset] == 0)
        return false;
    const uint32_t mask = static_cast<uint32_t>(record[ssidRecordMaskOffset]) << 24 |
                          static_cast<uint32_t>(record[ssidRecordMaskOffset + 1]) << 16 |
                          static_cast<uint32_t>(record[ssidRecordMaskOffset + 2]) << 8 |
                          record[ssidRecordMaskOffset + 3];
    const uint32_t code = mask & ssidmask::GroupCode;
    if (group)
        *group = code;

    SUITE_LIST pairwise{};
    SUITE_LIST akm{};
    if (mask & ssidmask::RsnAny) {
        static constexpr MaskSuite pairwiseRows[] = {{ssidmask::RsnWep40, ouiRsn, suite::Wep40},
                                                     {ssidmask::RsnWep104, ouiRsn, suite::Wep104},
                                                     {ssidmask::RsnTkip, ouiRsn, suite::Tkip},
                                                     {ssidmask::RsnCcmp, ouiRsn, suite::Ccmp}};
        static constexpr MaskSuite akmRows[] = {{ssidmask::RsnAkm8021x, ouiRsn, suite::AkmIeee8021x},
                                                {ssidmask::RsnAkmPsk, ouiRsn, suite::AkmPsk},
                                                {ssidmask::RsnAkmGroup, ouiRsn, 0}};
        listFromMask(pairwise, mask, pairwiseRows);
        listFromMask(akm, mask, akmRows);
        std::memset(rsn, 0, sizeof rsn);
        rsnIeBuild(pairwise, rsnGroupFromCode(code), akm, ssidElementCapabilities, nullptr, rsn);
    } else if (mask & ssidmask::WpaAny) {
        static constexpr MaskSuite pairwiseRows[] = {{ssidmask::WpaWep40, ouiWpa, suite::Wep40},
                                                     {ssidmask::WpaWep104, ouiWpa, suite::Wep104},
                                                     {ssidmask::WpaTkip, ouiWpa, suite::Tkip},
                                                     {ssidmask::WpaCcmp, ouiWpa, suite::Ccmp}};
        static constexpr MaskSuite akmRows[] = {{ssidmask::WpaAkmCckm, ouiCisco, suite::AkmCckm},
                                                {ssidmask::WpaAkm8021x, ouiWpa, suite::AkmIeee8021x},
                                                {ssidmask::WpaAkmPsk, ouiWpa, suite::AkmPsk}};
        listFromMask(pairwise, mask, pairwiseRows);
        listFromMask(akm, mask, akmRows);
        std::memset(wpa, 0, sizeof wpa);
        wpaIeBuild(pairwise, wpaGroupFromCode(code), akm, ssidElementCapabilities, wpa);
    }
    return true;
}

namespace {

bool listHas(const SUITE_LIST& list, const Suite& s)
{
    for (uint16_t i = 0; i < list.count && i < suiteListCapacity; ++i)
        if (suiteWord(list.suites[i]) == suiteWord(s))
            return true;
    return false;
}

uint16_t status(dot11::StatusCode code) { return dot11::value(code); }

struct ParsedRsn {
    Suite group{};
    SUITE_LIST pairwise{};
    SUITE_LIST akm{};
    PMKID_LIST pmkids{};
    uint16_t capabilities = 0;
    uint32_t findings = 0;

    explicit ParsedRsn(std::span<const uint8_t> element)
        : findings(rsnIeParse(element, group, pairwise, akm, pmkids, capabilities))
    {
    }
};

uint16_t peerWpaCheck(const uint8_t* peerWpa, const uint8_t* ownWpa, PeerSecurity& result)
{
    if (!wpaIeUsable(elementSpan(peerWpa)))
        return status(dot11::StatusCode::Unspecified);
    SUITE_LIST peerPairwise{}, peerAkm{}, ownPairwise{}, ownAkm{};
    Suite peerGroup{}, ownGroup{};
    uint16_t peerCaps = 0, ownCaps = 0;
    if (wpaIeParse(elementSpan(peerWpa), peerPairwise, peerGroup, peerAkm, peerCaps) != 0 ||
        wpaIeParse(elementSpan(ownWpa), ownPairwise, ownGroup, ownAkm, ownCaps) != 0)
        return status(dot11::StatusCode::Refused);
    if (peerPairwise.count != 1 || !listHas(ownPairwise, peerPairwise.suites[0]) ||
        suiteWord(peerGroup) != suiteWord(ownGroup) || peerAkm.count != 1 || !listHas(ownAkm, peerAkm.suites[0]))
        return status(dot11::StatusCode::AlgorithmUnsupported);
    result = {PeerSecurityPath::Wpa, peerPairwise.suites[0], peerGroup, peerAkm.suites[0]};
    return status(dot11::StatusCode::Success);
}

uint16_t peerRsnCheck(const uint8_t* peerRsn, const uint8_t* ownRsn, PeerSecurity& result)
{
    if (!rsnIeUsable(elementSpan(peerRsn)))
        return status(dot11::StatusCode::Refused);
    const ParsedRsn peer{elementSpan(peerRsn)};
    const ParsedRsn own{elementSpan(ownRsn)};
    if (peer.findings || own.findings)
        return status(dot11::StatusCode::Refused);
    if (suiteWord(peer.group) != suiteWord(own.group))
        return status(dot11::StatusCode::InvalidGroupCipher);
    if (peer.pairwise.count != 1)
        return status(dot11::StatusCode::Refused);
    if (!listHas(own.pairwise, peer.pairwise.suites[0]))
        return status(dot11::StatusCode::InvalidPairwiseCipher);
    if (peer.akm.count != 1)
        return status(dot11::StatusCode::Refused);
    if (!listHas(own.akm, peer.akm.suites[0]))
        return status(dot11::StatusCode::InvalidAkmp);
    if (peer.pmkids.count > 1)
        return status(dot11::StatusCode::Refused);
    result = {PeerSecurityPath::Rsn, peer.pairwise.suites[0], peer.group, peer.akm.suites[0]};
    return status(dot11::StatusCode::Success);
}

} // namespace

uint16_t bssSecurityIeParse(const uint8_t* peerWpa, const uint8_t* peerRsn, const uint8_t* ownWpa,
                            const uint8_t* ownRsn, uint8_t wpaEnabled, uint8_t rsnEnabled, PeerSecurity& result)
{
    result = {};
    if (wpaEnabled && peerWpa)
        return peerWpaCheck(peerWpa, ownWpa, result);
    if (rsnEnabled && peerRsn)
        return peerRsnCheck(peerRsn, ownRsn, result);
    // A security element the station does not offer is no open association: an
    // RSN element that parses names key management the station lacks.
    if (peerRsn)
        return ParsedRsn{elementSpan(peerRsn)}.findings ? status(dot11::StatusCode::Refused)
                                                         : status(dot11::StatusCode::InvalidAkmp);
    if (peerWpa)
        return status(dot11::StatusCode::Refused);
    return status(dot11::StatusCode::Success);
}

} // namespace zel
