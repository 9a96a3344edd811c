#pragma once
// BSS descriptors: one fixed-size record for every BSS the station hears, built
// from a Beacon or Probe Response. Element areas hold the whole element, id and
// length first; a length byte of 0 means absent. Changed on the common thread
// only; no lock.

#include <cstdint>
#include <optional>
#include <span>

#include "wlan/channel/channel.h"
#include "wlan/rates/rate_set.h"
#include "wlan/scan/ssid_list.h"

namespace zel {

// The PHY of a BSS, as IEEE dot11PHYType numbers it.
enum class BssPhy : uint32_t { Dsss = 2, Ofdm = 4, HrDsss = 5, Erp = 6 };

struct WLAN_CHANNEL;

enum class BssType : uint32_t { Infrastructure = 1, Independent = 2 };

struct BSSDESCR {
    WLAN_CHANNEL* channel;
    uint32_t rateTableIndex;  // the PHY mode of the BSS, in rate-table order
    Flags<ChanFlag> flags;    // channel flags that describe the BSS
    uint8_t country[255];
    uint8_t bssid[6];
    SsidElement ssid;
    BssType type;
    uint16_t beaconInterval;  // TU
    uint8_t dtimPeriod;
    uint8_t timestamp[8];
    uint8_t dsParams[3];
    uint8_t cfParams[8];
    uint8_t ibssParams[4];
    uint8_t tim[256];
    uint16_t capability;  // bit 4 privacy, bit 10 short slot time
    uint8_t wpa[82];
    uint8_t rsn[176];
    uint8_t ckipFlags[2];
    uint8_t cisco150[8];
    uint8_t powerConstraint[3];
    uint8_t qbssLoad[7];
    int32_t rssi;
    uint32_t lastHeardMs;
    uint16_t timOffset;
    uint8_t status;  // apstate bits
    uint8_t fromProbeResponse;
    uint32_t ccxMark;  // ccxKnownBss
    uint8_t ccxType1[8];   // the Cisco type-1 element, whole; a length byte of 0 means absent
    uint8_t ccxType5[8];   // the Cisco type-5 element, whole, likewise
    uint64_t rxTsf;        // the device's TSF when the frame was received
    uint8_t ccxCapable;    // it sent the Aironet element
    uint8_t erp[3];
    RATE_SET rateSet;
    uint8_t supportedRates[14];
    uint8_t extendedRates[255];
    uint8_t makerCaps[11];
    uint8_t makerType4[12];
    uint8_t acParams[26];  // a maker parameters element or its Cisco form
    uint8_t makerAdhocHt[7];
    uint8_t adhocHt;
    uint8_t wmm[26];
    uint8_t htCap[28];   // plain form, element 45 or 51
    uint8_t htInfo[24];  // plain form, element 61 or 52
    uint8_t wps[262];
    uint8_t wpsKept;
    uint8_t pushButton;
    uint8_t pin;
    uint32_t wpsTimeSec;
    BssPhy phyType;
    uint8_t qzBaseBssid[6];
    uint16_t qzBaseInterval;
    uint8_t qzBaseCaps;
    uint8_t qzBssid[6];
    uint16_t qzInterval;
    uint8_t qzCaps;
    uint8_t qzPair;
    uint8_t qzMark;
    uint8_t penalty;
    uint32_t penaltyTime;
    uint8_t* savedIes;
    uint32_t savedIesLength;
    uint8_t ssidListByte;
    uint8_t newEntry;
    uint8_t ssidListEntry[38];
    uint8_t ciscoType20;
    uint8_t hasVendorHtCap;
    uint8_t hasMakerType4;
    uint8_t hasOui001018;  // marked only with the vendor HT Capabilities element
    uint8_t hasOui000C43;
    uint8_t hasOui005043;  // the association response carried the vendor element of that OUI

    // What the Cisco client keeps of the BSS's elements; whole elements, id and
    // length first, a length byte of 0 meaning none.
    uint8_t ccxApName[16];
    uint8_t aironet[32];
    uint8_t ccxVersionPresent;
    uint8_t ccxVersion;
    uint8_t ccxVersionIe[7];
    uint8_t ccxType20Ie[7];
    uint8_t ccxType19Ie[10];
    uint8_t ccxType4Ie[24];
    uint32_t apIpv4Address;  // network byte order, from the association response; 0 none

    // Connection services' own words.
    int32_t preference;       // preferred-AP rank; 0 none
    uint32_t barredUntil;     // up-time (ms) before which the status bits stay
    uint32_t selectionTrace;  // how far the entry got in the last selection
};

// The status bits of a descriptor, as connection services keep them.
namespace apstate {
inline constexpr uint8_t BadAp = 0x01;    // not a candidate
inline constexpr uint8_t ApRetry = 0x10;  // one failure seen
} // namespace apstate

// The CCX mark of a BSS the CCX AP list knows.
inline constexpr uint32_t ccxKnownBss = 0x80000000;

// Any thread.
BssType wlanBssType(const BSSDESCR& bss);
// The 6-byte BSSID.
const uint8_t* wlanBssId(const BSSDESCR& bss);
// The capability information of the BSS's HT Capabilities element, if it sent one.
std::optional<uint16_t> wlanBssHtCapInfo(const BSSDESCR& bss);

// What the station reads of a descriptor's maker capability element: bit 0 of
// its capability byte, and whether double-rate operation is on. Nothing for no
// descriptor or no valid element.
struct MakerCaps {
    bool capable;
    bool kelvoOn;
};
MakerCaps wlanMakerCapsOf(const BSSDESCR* bss);

// Which form of AC parameter element a descriptor holds.
enum class AcParamForm { None, Maker, Cisco };
AcParamForm wlanAcParamFormOf(const BSSDESCR* bss);

struct WLAN_DEV_INFO;
struct NBUF_DESC;
struct INFO_ELEMENT_SET;

// A descriptor the caller owns: one zeroed allocation of the descriptor's size,
// freed (with any saved elements) when the owner goes.
class BssDescrPtr {
public:
    BssDescrPtr() = default;
    explicit BssDescrPtr(BSSDESCR* descr) : descr_(descr) {}
    BssDescrPtr(BssDescrPtr&& other) : descr_(other.descr_) { other.descr_ = nullptr; }
    BssDescrPtr& operator=(BssDescrPtr&&) = delete;
    BssDescrPtr(const BssDescrPtr&) = delete;
    ~BssDescrPtr();

    void reset();
    explicit operator bool() const { return descr_ != nullptr; }
    BSSDESCR* get() const { return descr_; }
    BSSDESCR* operator->() const { return descr_; }
    BSSDESCR& operator*() const { return *descr_; }

private:
    BSSDESCR* descr_ = nullptr;
};

// IRQL <= DISPATCH_LEVEL. A zeroed descriptor; empty when memory is short.
BssDescrPtr wlanBssDescrAlloc();
// Frees a descriptor's saved elements and clears its buffer fields.
void wlanBssDescrReleaseIes(BSSDESCR& descr);

// Common thread. The descriptor of the BSS that sent a received Beacon or Probe
// Response whose elements are `elements`; offChannel says the frame named another
// channel in its DS Parameter Set. Empty when the allocation fails.
BssDescrPtr wlanBssDescrFromFrame(WLAN_DEV_INFO& adapter, const NBUF_DESC& frame, const INFO_ELEMENT_SET& elements,
                                  bool fromProbeResponse, bool offChannel);
// Common thread. The PHY of a BSS from its elements and channel.
BssPhy wlanBssPhyType(WLAN_DEV_INFO& adapter, const INFO_ELEMENT_SET& elements, const WLAN_CHANNEL& channel);
// Common thread. Adds the partner BSS of a descriptor's Qz pair to the adapter's
// scan list, with a node of its own.
void wlanPeerBssAdd(WLAN_DEV_INFO& adapter, const BSSDESCR& descr);

// Any thread. Whether a stored or received whole element is an RSN element of
// version 1 with a group cipher of type 1..6 and at least one pairwise suite, or a
// WPA element of version 1; none is not valid.
bool wlanRsnElementValid(const uint8_t* element);
bool wlanWpaElementValid(const uint8_t* element);

// Any thread. True for a missing SSID element, an empty one, a single blank or all
// zero bytes.
bool wlanSsidIsHidden(const SsidElement* ssid);
// Any thread. Whole elements compared by the first one's length; a missing one is
// never equal.
bool wlanIeEqual(const uint8_t* a, const uint8_t* b);

// Common thread. The BSS the station is joined to, or is starting; none otherwise.
BSSDESCR* wlanCurrentBss(WLAN_DEV_INFO& adapter);
// The peer's vendor capability byte, from its association response and beacons.
uint8_t wlanBssVendorCaps(const BSSDESCR& bss);

} // namespace zel
