// The WPA and RSN element parsers, and the answer to a peer's elements. The input
// is two elements back to back, the peer's and the station's own, each as many
// bytes as its length byte says (as far as the input goes); the first byte picks
// which parser sees them. Whatever parses must come back the same through the
// builders.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <utility>
#include <algorithm>

#include "security/ie/security_ie.h"

using namespace zel;

namespace {

std::span<const uint8_t> nextElement(std::span<const uint8_t>& in)
{
    if (in.size() < 2)
        return std::exchange(in, {});
    const size_t n = std::min<size_t>(in.size(), size_t{2} + in[1]);
    const auto element = in.first(n);
    in = in.subspan(n);
    return element;
}

bool sameList(const SUITE_LIST& a, const SUITE_LIST& b)
{
    return a.count == b.count && std::memcmp(a.suites, b.suites, a.count * sizeof(Suite)) == 0;
}

void check(bool ok)
{
    if (!ok)
        std::abort();
}

void wpaRoundTrip(std::span<const uint8_t> element)
{
    SUITE_LIST pairwise{}, akm{};
    Suite group{};
    uint16_t caps = 0;
    if (wpaIeParse(element, pairwise, group, akm, caps) != 0) {
        check(pairwise.count == 0 && akm.count == 0);
        return;
    }
    check(pairwise.count <= suiteListCapacity && akm.count <= suiteListCapacity);
    if (pairwise.count == 0 || akm.count == 0)
        return;
    uint8_t rebuilt[wpaIeMaxLength];
    const uint8_t* end = wpaIeBuild(pairwise, group, akm, caps, rebuilt);
    SUITE_LIST p2{}, a2{};
    Suite g2{};
    uint16_t c2 = 0;
    check(wpaIeParse({rebuilt, static_cast<size_t>(end - rebuilt)}, p2, g2, a2, c2) == 0);
    check(sameList(pairwise, p2) && sameList(akm, a2) && suiteWord(group) == suiteWord(g2) && caps == c2);
}

void rsnRoundTrip(std::span<const uint8_t> element)
{
    Suite group{};
    SUITE_LIST pairwise{}, akm{};
    PMKID_LIST pmkids{};
    uint16_t caps = 0;
    const uint32_t findings = rsnIeParse(element, group, pairwise, akm, pmkids, caps);
    check(pairwise.count <= rsnSuiteListLimit && akm.count <= rsnSuiteListLimit && pmkids.count <= 1);
    if (findings & rsnfinding::Malformed) {
        check(pairwise.count == 0 && akm.count == 0 && suiteWord(group) == 0);
        return;
    }
    uint8_t rebuilt[rsnIeMaxLength];
    const uint8_t* end = rsnIeBuild(pairwise, group, akm, caps, &pmkids, rebuilt);
    Suite g2{};
    SUITE_LIST p2{}, a2{};
    PMKID_LIST k2{};
    uint16_t c2 = 0;
    const uint32_t again = rsnIeParse({rebuilt, static_cast<size_t>(end - rebuilt)}, g2, p2, a2, k2, c2);
    check((again & rsnfinding::Malformed) == 0);
    check(sameList(pairwise, p2) && sameList(akm, a2) && suiteWord(group) == suiteWord(g2) && caps == c2 &&
          k2.count == pmkids.count);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    std::span<const uint8_t> in{data + 1, size - 1};
    const auto peer = nextElement(in);
    const auto own = nextElement(in);

    wpaRoundTrip(peer);
    rsnRoundTrip(peer);

    // The answer reads each element only through its own length byte, so give it
    // copies that hold as much as that byte claims.
    uint8_t peerArea[2 + 255] = {};
    uint8_t ownArea[2 + 255] = {};
    std::memcpy(peerArea, peer.data(), peer.size());
    std::memcpy(ownArea, own.data(), own.size());
    PeerSecurity result{};
    const bool peerIsWpa = mode & 1;
    const uint16_t status = bssSecurityIeParse(peerIsWpa ? peerArea : nullptr, peerIsWpa ? nullptr : peerArea,
                                               peerIsWpa ? ownArea : nullptr, peerIsWpa ? nullptr : ownArea,
                                               mode & 2, mode & 4, result);
    check(status == 0 || result.path == PeerSecurityPath::None);

    uint8_t record[38] = {};
    std::memcpy(record, in.data(), std::min(in.size(), sizeof record));
    uint8_t wpa[82];
    uint8_t rsn[176];
    uint32_t group = 0;
    if (ssidSecurityIeBuild(record, wpa, rsn, &group))
        check(group <= 15);
    return 0;
}
