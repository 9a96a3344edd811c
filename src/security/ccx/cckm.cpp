// Fast roaming with the Cisco key management: the key request key, its wiping
// when the link goes down, and the element with the integrity code that each
// reassociation request carries.

#include "security/ccx/cckm.h"

#include <cstring>

#include "base/byte_writer.h"
#include "ndis/adapter.h"
#include "security/ccx/ccx.h"
#include "security/ccx/ccx_station.h"
#include "security/crypto/hmac.h"
#include "security/crypto/wipe.h"
#include "wlan/elements/info_element.h"
#include "wlan/node/sib.h"
#include "wlan/scan/bss_descr.h"

namespace zel {
namespace {

constexpr size_t krkRecordOffset = 32;
constexpr uint8_t cckmElementId = 156;
constexpr uint8_t cckmBodyLength = 24;
constexpr uint8_t cckmElementType = 0;
constexpr size_t cckmMicLength = 8;
constexpr size_t timestampLength = 8;

// Station address, AP address, the security element (at most 257 bytes), the
// timestamp and the reassociation number.
constexpr size_t messageRoom = 2 * 6 + elementHeaderLength + elementMaxLength + timestampLength + 4;

bool cckmActive(const SIB& own) { return own.security.flags.any(NodeSecurity::Cckm); }

} // namespace

int ccxCckmKrkSet(WLAN_DEV_INFO& adapter, const uint8_t* record)
{
    SIB* own = adapter.pOwnSib;
    if (!own || !record)
        return -1;
    std::memcpy(own->cckm.krk, record + krkRecordOffset, cckmKrkLength);
    own->cckm.krkValid = 1;
    own->cckm.reassocNumber = 1;
    return 0;
}

void ccxCckmStateClear(WLAN_DEV_INFO& adapter)
{
    SIB* own = adapter.pOwnSib;
    if (!own)
        return;
    // The key goes whether or not CCKM was negotiated: a key the host set before
    // an association that never came must not outlive the link either.
    crypto::wipe(own->cckm.krk, sizeof own->cckm.krk);
    crypto::wipe(own->cckm.mic, sizeof own->cckm.mic);
    own->cckm.krkValid = 0;
    own->security.flags.clear(NodeSecurity::Cckm);
}

int ccxCckmMic(WLAN_DEV_INFO& adapter, const uint8_t* apAddress, const uint8_t* securityElement)
{
    SIB* own = adapter.pOwnSib;
    if (!securityElement || !apAddress || !own || !cckmActive(*own) || !own->cckm.krkValid)
        return -1;
    const BSSDESCR* current = wlanCurrentBss(adapter);
    const bool rsn = current && wlanRsnElementValid(current->rsn);

    ++own->cckm.reassocNumber;
    uint8_t message[messageRoom];
    ByteWriter out{message, sizeof message};
    out.bytes({own->mac, sizeof own->mac}).bytes({apAddress, 6});
    if (securityElement[1] != 0)
        out.bytes({securityElement, securityElement[1] + elementHeaderLength});
    out.le64(own->beaconTsf).le32(own->cckm.reassocNumber);
    const auto text = out.result();
    if (rsn)
        hmacSha1(text.data(), static_cast<uint32_t>(text.size()), own->cckm.krk, cckmKrkLength,
                 std::span<uint8_t, sha1DigestLength>{own->cckm.mic, sha1DigestLength});
    else
        hmacMd5(text.data(), static_cast<uint32_t>(text.size()), own->cckm.krk, cckmKrkLength,
                std::span<uint8_t, md5DigestLength>{own->cckm.mic, md5DigestLength});
    return 0;
}

bool ccxCckmIeBuild(WLAN_DEV_INFO& adapter, ByteWriter& out, const uint8_t* bssid, const uint8_t* securityElement)
{
    SIB* own = adapter.pOwnSib;
    if (out.remaining() < ccxCckmIeRoom || ccxCckmMic(adapter, bssid, securityElement) != 0)
        return false;
    out.u8(cckmElementId).u8(cckmBodyLength).bytes(ciscoOui).u8(cckmElementType);
    out.le64(own->beaconTsf).le32(own->cckm.reassocNumber).bytes({own->cckm.mic, cckmMicLength});
    return true;
}

} // namespace zel
