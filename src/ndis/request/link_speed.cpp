// The link speed reported to NDIS.

#include "ndis/request/link_speed.h"

#include <algorithm>
#include <bit>

#include "ndis/adapter.h"
#include "wlan/channel/channel.h"
#include "wlan/channel/channel_list.h"
#include "wlan/node/sib.h"
#include "wlan/scan/bss_descr.h"

namespace zel {
namespace {

// Speeds in units of 100 bit/s.
namespace speed {
constexpr uint32_t cck11 = 110'000;
constexpr uint32_t ofdm54 = 540'000;
constexpr uint32_t doubleRate108 = 1'080'000;
constexpr uint32_t ht20OneChain = 650'000;
constexpr uint32_t ht20TwoChains = 1'300'000;
constexpr uint32_t ht40OneChain = 1'350'000;
constexpr uint32_t ht40TwoChains = 2'700'000;
constexpr uint32_t ht40ShortGiOneChain = 1'500'000;
constexpr uint32_t ht40ShortGiTwoChains = 3'000'000;
} // namespace speed

// Node rates are in kbit/s.
constexpr uint32_t kbitPer100Bit = 10;


// HT capability information bits.
constexpr uint16_t htCapWidth40 = 0x0002;
constexpr uint16_t htCapShortGi40 = 0x0040;

// Capability bits of the maker's element that mean a double-rate link.
constexpr uint8_t makerCapsDoubleRate = 0x02 | 0x04;

// The fenix bits of the double-rate modes.
constexpr uint32_t fenixDoubleRate = 0x0C;

// The ad hoc band settings.
enum class AdhocBand : uint16_t { B = 0, A = 1, DoubleRateA = 2, G = 3, DoubleRateG = 4 };

constexpr uint32_t bssTypeInfrastructure = 1;
constexpr uint32_t bssTypeIndependent = 2;
// capLinkSp: 2 allows a double-rate channel its 108 Mbit/s.
constexpr uint8_t capLinkSpDoubleRate = 2;

struct Link {
    const BSSDESCR* bss;
    const SIB* ownNode;
    Flags<NodeFlag> ownFlags;
    Flags<ChanFlag> chanFlags;
    bool oneChain;
};

uint32_t byChains(const Link& link, uint32_t oneChain, uint32_t more) { return link.oneChain ? oneChain : more; }

bool infrastructure(const Link& link) { return link.bss && wlanBssType(*link.bss) == BssType::Infrastructure; }
bool independent(const Link& link) { return link.bss && wlanBssType(*link.bss) == BssType::Independent; }

bool connected(const Link& link)
{
    return (infrastructure(link) && link.ownFlags.all(NodeFlag::Authenticated | NodeFlag::Associated)) ||
           (independent(link) && link.ownFlags.all(NodeFlag::Joined));
}

// The node whose rates are the link's when the registry asks for measured speeds.
const SIB* rateNode(WLAN_DEV_INFO& adapter, const Link& link)
{
    if (!link.ownFlags.all(NodeFlag::Associated))
        return link.ownNode;
    const uint8_t* bssid = link.bss ? wlanBssId(*link.bss) : nullptr;
    return bssid ? wlanSibFind(adapter, bssid) : nullptr;
}

uint32_t htSpeed(const WLAN_DEV_INFO& adapter, const Link& link, uint32_t current)
{
    const WLAN_CONFIG& active = adapter.activeConfig;
    const Flags<ChanFlag> mode = wlanChanMode(link.chanFlags);
    const uint32_t ht20 = byChains(link, speed::ht20OneChain, speed::ht20TwoChains);
    const bool width40 = link.chanFlags.any(ChanFlag::Ht40Allowed) &&
                         (mode == chan::Mode11na || active.enable2GHzHt40Cap);
    if (!width40)
        return ht20;
    if (!infrastructure(link))
        return byChains(link, speed::ht40ShortGiOneChain, speed::ht40ShortGiTwoChains);
    const std::optional<uint16_t> cap = wlanBssHtCapInfo(*link.bss);
    if (!cap)
        return current;
    if (!(*cap & htCapWidth40))
        return ht20;
    if (active.shortGI && (*cap & htCapShortGi40))
        return byChains(link, speed::ht40ShortGiOneChain, speed::ht40ShortGiTwoChains);
    return byChains(link, speed::ht40OneChain, speed::ht40TwoChains);
}

uint32_t connectedSpeed(const WLAN_DEV_INFO& adapter, const Link& link, uint32_t result)
{
    const Flags<ChanFlag> mode = wlanChanMode(link.chanFlags);
    if (link.chanFlags.any(ChanFlag::Band2GHz)) {
        if (mode == chan::Mode11b)
            result = speed::cck11;
        else if (mode == chan::Mode11g)
            result = speed::ofdm54;
    }
    if (mode == chan::Mode11na || mode == chan::Mode11ng)
        result = htSpeed(adapter, link, result);
    if (link.chanFlags.any(ChanFlag::Kelvo))
        result = speed::doubleRate108;
    if (adapter.activeConfig.bssType == bssTypeInfrastructure && link.ownNode &&
        (wlanSibMakerCaps(*link.ownNode) & makerCapsDoubleRate))
        result = speed::doubleRate108;
    return result;
}

uint32_t adhocBandSpeed(uint16_t adhocBand, uint32_t result)
{
    switch (static_cast<AdhocBand>(adhocBand)) {
    case AdhocBand::B:
        return speed::cck11;
    case AdhocBand::DoubleRateA:
    case AdhocBand::DoubleRateG:
        return speed::doubleRate108;
    case AdhocBand::A:
    case AdhocBand::G:
        return speed::ofdm54;
    }
    return result;
}

uint32_t configuredBandSpeed(const WLAN_CONFIG& active, const Link& link, uint32_t result)
{
    const WlanModes netBand = active.NetBand;
    if (netBand.any(WlanMode::B))
        result = speed::cck11;
    if (netBand.any(WlanMode::A | WlanMode::G))
        result = speed::ofdm54;
    if (netBand.any(WlanMode::KelvoA | WlanMode::KelvoG))
        result = speed::doubleRate108;
    if (netBand.any(WlanMode::Na40 | WlanMode::Ng40))
        result = byChains(link, speed::ht40ShortGiOneChain, speed::ht40ShortGiTwoChains);
    else if (netBand.any(WlanMode::Na | WlanMode::Ng))
        result = byChains(link, speed::ht20OneChain, speed::ht20TwoChains);
    if (active.fenix & fenixDoubleRate)
        result = speed::doubleRate108;
    return result;
}

} // namespace

uint32_t linkSpeed(WLAN_DEV_INFO& adapter)
{
    OS_DEV_INFO& os = *adapter.pOsDevInfo;
    const WLAN_CONFIG& active = adapter.activeConfig;
    Link link{};
    link.bss = adapter.pOwnBss;
    link.ownNode = adapter.pOwnSib;
    link.ownFlags = adapter.pOwnSib ? wlanSibFlags(*adapter.pOwnSib) : Flags<NodeFlag>{};
    link.chanFlags = active.pCurChannel ? wlanChannelFlags(*active.pCurChannel) : Flags<ChanFlag>{};
    link.oneChain = std::popcount(static_cast<unsigned>(active.rxChainSelect)) <= 1;

    uint32_t result = speed::ofdm54;
    if (active.updatelinkspeed == 1) {
        if (const SIB* node = rateNode(adapter, link))
            return kbitPer100Bit * std::max(wlanSibTxRate(adapter, *node), wlanSibRxRate(adapter, *node));
    }

    if (connected(link))
        result = connectedSpeed(adapter, link, result);
    else if (active.bssType == bssTypeIndependent)
        result = adhocBandSpeed(active.AdhocBand, result);
    else
        result = configuredBandSpeed(active, link, result);

    // The first answer after start-up is capped, whatever the link.
    if (os.linkSpeedCapOnce == 1) {
        result = std::min(result, speed::ofdm54);
        os.linkSpeedCapOnce = 0;
    }
    if (result > speed::ofdm54 && active.capLinkSp != 0)
        result = (active.capLinkSp == capLinkSpDoubleRate && link.chanFlags.any(ChanFlag::Kelvo)) ? speed::doubleRate108
                                                                                                  : speed::ofdm54;
    adapter.lastLinkSpeed = result;
    return result;
}

} // namespace zel
