#pragma once
// The WPA element (vendor element 221, 00-50-F2 type 1) and the RSN element
// (element 48) as the station reads them. Any thread; no lock.

#include <cstdint>
#include <span>

namespace zel {

struct BSSDESCR;

// A cipher or key-management suite as on the air: a 3-byte OUI and a type.
struct Suite {
    uint8_t oui[3];
    uint8_t type;
};
static_assert(sizeof(Suite) == 4);

inline constexpr uint8_t ouiWpa[3] = {0x00, 0x50, 0xF2};
inline constexpr uint8_t ouiRsn[3] = {0x00, 0x0F, 0xAC};
inline constexpr uint8_t ouiCisco[3] = {0x00, 0x40, 0x96};

// Suite types shared by both elements.
namespace suite {
inline constexpr uint8_t Group = 0;
inline constexpr uint8_t Wep40 = 1;
inline constexpr uint8_t Tkip = 2;
inline constexpr uint8_t Ccmp = 4;
inline constexpr uint8_t Wep104 = 5;
inline constexpr uint8_t AkmIeee8021x = 1;
inline constexpr uint8_t AkmPsk = 2;
inline constexpr uint8_t AkmCckm = 0;  // with the Cisco OUI
inline constexpr uint8_t None = 8;     // "no usable suite" where a type is expected
} // namespace suite

bool suiteOuiIs(const Suite& s, const uint8_t (&oui)[3]);
bool suiteIs(const Suite& s, const uint8_t (&oui)[3], uint8_t type);
constexpr Suite makeSuite(const uint8_t (&oui)[3], uint8_t type) { return Suite{{oui[0], oui[1], oui[2]}, type}; }
// The four bytes read little-endian: the type is the top byte.
uint32_t suiteWord(const Suite& s);

inline constexpr uint32_t suiteListCapacity = 8;
inline constexpr uint32_t rsnSuiteListLimit = 4;
struct SUITE_LIST {
    uint16_t count;
    Suite suites[suiteListCapacity];
};

inline constexpr uint32_t pmkidLength = 16;
inline constexpr uint32_t pmkidListCapacity = 8;
struct PMKID_LIST {
    uint16_t count;
    uint8_t pmkids[pmkidListCapacity][pmkidLength];
};

inline constexpr uint8_t wpaElementId = 221;
inline constexpr uint8_t rsnElementId = 48;
inline constexpr uint8_t wpaElementType = 1;
inline constexpr uint16_t securityElementVersion = 1;
inline constexpr uint8_t wpaMinLength = 22;
inline constexpr uint8_t rsnMinLength = 18;

// An element area: id, length, body. A length past the area counts only as far as
// the area goes.

// True when the area holds an RSN element the station can use: element 48 of at
// least 18 bytes, version 1, with pairwise suites and a group suite of type 1 to 6.
bool rsnIeUsable(std::span<const uint8_t> element);
// The BSS's RSN element advertises pre-authentication.
bool rsnPreauthCapable(const BSSDESCR& bss);
// True when the area holds a WPA element: 221, length at least 22, 00-50-F2 type
// 1, version 1.
bool wpaIeUsable(std::span<const uint8_t> element);

// 0; -1, with every output cleared, when the element is no valid WPA element.
int wpaIeParse(std::span<const uint8_t> element, SUITE_LIST& pairwise, Suite& group, SUITE_LIST& akm,
               uint16_t& capabilities);

// Findings of rsnIeParse.
namespace rsnfinding {
inline constexpr uint32_t BadVersion = 0x01;
inline constexpr uint32_t GroupType6 = 0x02;
inline constexpr uint32_t BadPairwise = 0x04;
inline constexpr uint32_t BadAkm = 0x08;
inline constexpr uint32_t ReservedCapabilities = 0x10;
inline constexpr uint32_t Malformed = 0x20;  // no usable element: the outputs are cleared
} // namespace rsnfinding
// The findings (0 nothing to report); the outputs are cleared when the element is
// malformed.
uint32_t rsnIeParse(std::span<const uint8_t> element, Suite& group, SUITE_LIST& pairwise, SUITE_LIST& akm,
                    PMKID_LIST& pmkids, uint16_t& capabilities);

// The longest elements the builders write: a WPA element with eight suites in
// each list, an RSN element with four and one PMKID.
inline constexpr uint32_t wpaIeMaxLength = 82;
inline constexpr uint32_t rsnIeMaxLength = 2 + 2 + 4 + 2 + 4 * suiteListCapacity + 2 + 4 * suiteListCapacity + 2 + 2 +
                                           pmkidLength;

// The WPA element: with a pairwise count outside 1-8 only OUI, type and version;
// the AKM list only when its count is 1-8, the capabilities only after it and
// only when non-zero. Returns the address just past the element.
uint8_t* wpaIeBuild(const SUITE_LIST& pairwise, const Suite& group, const SUITE_LIST& akm, uint16_t capabilities,
                    uint8_t* out);
// The RSN element with both lists (at most suiteListCapacity suites each), the
// capabilities, and with a PMKID list its count and its first PMKID. Returns the
// address just past the element.
uint8_t* rsnIeBuild(const SUITE_LIST& pairwise, const Suite& group, const SUITE_LIST& akm, uint16_t capabilities,
                    const PMKID_LIST* pmkids, uint8_t* out);

// What bssSecurityIeParse accepted of a peer's element.
enum class PeerSecurityPath : uint8_t { None, Wpa, Rsn };
struct PeerSecurity {
    PeerSecurityPath path;
    Suite pairwise;
    Suite group;
    Suite akm;
};

// The station answering an association request: the peer's WPA and RSN elements
// (either may be null) against the station's own. An 802.11 status code: 0
// accepted, 1, 12, 13, 41, 42 or 43; `result` says which element was accepted.
uint16_t bssSecurityIeParse(const uint8_t* peerWpa, const uint8_t* peerRsn, const uint8_t* ownWpa,
                            const uint8_t* ownRsn, uint8_t wpaEnabled, uint8_t rsnEnabled, PeerSecurity& result);

// An element that starts at `element` (identifier, length, body) as a span of
// its own length; empty for null.
std::span<const uint8_t> elementSpan(const uint8_t* element);

struct WLAN_DEV_INFO;
struct INFO_ELEMENT_SET;
struct SIB;
// Common thread, at PASSIVE_LEVEL: may clear the peer's key entry under the key
// lock. The station running a BSS checks the WPA or RSN element of a received
// association request and records what it accepted in the peer's node. An 802.11
// status code, 0 accepted.
uint16_t assocReqSecurityCheck(WLAN_DEV_INFO& adapter, const INFO_ELEMENT_SET& request, SIB& peer);

// Common thread. The WPA or RSN element an additional-SSID record of an SSID-list
// element describes, into the descriptor's areas: false when there is no record
// or its SSID is empty; else true, with the group code in `group`.
bool ssidSecurityIeBuild(const uint8_t* record, uint8_t (&wpa)[82], uint8_t (&rsn)[176], uint32_t* group);

} // namespace zel
