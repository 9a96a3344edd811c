#include "security/ie/security_ie.h"

#include <algorithm>
#include <cstring>

#include "base/byte_reader.h"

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
    if (!body.empty() && !readList(body, suiteListCapacity, a))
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
    uint32_t findings = version != securityElementVersion ? rsnfinding::BadVersion : 0;
    if (!rsnIeUsable(element))
        return findings;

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
        return findings;
    };
    if (!readList(body, rsnSuiteListLimit, pairwise))
        return clear();
    for (uint16_t i = 0; i < pairwise.count; ++i)
        if (pairwise.suites[i].type == 0 || pairwise.suites[i].type > rsnPairwiseTypeMax)
            findings |= rsnfinding::BadPairwise;

    if (body.empty())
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

} // namespace zel
