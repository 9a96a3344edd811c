// The general and 802.3 OIDs.

#include "ndis/request/general.h"

#include "base/byte_reader.h"
#include "base/rules.h"
#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "ndis/request/awake_vote.h"
#include "ndis/request/link_speed.h"
#include "ndis/request/oid_list.h"
#include "wlan/node/node_stats.h"
#include "wlan/node/sib.h"

namespace zel {
namespace {

// The medium a monitoring adapter reports instead of 802.3: no protocol binds to
// it, so nothing sends while the adapter only listens.
constexpr uint32_t mediumMonitor = 0xFFFFFFFB;
constexpr uint32_t medium802_3 = 0;

namespace macOption {
constexpr uint32_t copyLookaheadData = 0x01;
constexpr uint32_t transfersNotPend = 0x04;
constexpr uint32_t noLoopback = 0x08;
constexpr uint32_t priority8021p = 0x40;
constexpr uint32_t vlan8021q = 0x200;
constexpr uint32_t always = copyLookaheadData | transfersNotPend | noLoopback;
constexpr uint32_t withQos = always | priority8021p | vlan8021q;
} // namespace macOption

namespace packetType {
constexpr uint32_t directed = 0x01;
constexpr uint32_t multicast = 0x02;
constexpr uint32_t allMulticast = 0x04;
constexpr uint32_t broadcast = 0x08;
constexpr uint32_t promiscuous = 0x20;
constexpr uint32_t plain = directed | multicast | allMulticast | broadcast;
} // namespace packetType

// Network address lists: the address types that carry an IPv4 address, and the
// length of such an address record (port, padding, address, eight zero bytes).
constexpr uint16_t addressTypeAny = 0;
constexpr uint16_t addressTypeTcpIp = 2;
constexpr uint16_t ipAddressRecordLength = 16;
constexpr size_t ipAddressRecordPortAndPad = 4;

constexpr size_t vendorIdLength = 4;
constexpr unsigned ndisMajorShift = 8;

const NODE_STATS* ownStats(const WLAN_DEV_INFO& adapter)
{
    return adapter.pOwnSib ? wlanSibStats(*adapter.pOwnSib) : nullptr;
}

uint32_t ownWord(const WLAN_DEV_INFO& adapter, size_t index)
{
    const NODE_STATS* stats = ownStats(adapter);
    return stats ? stats->word(index) : 0;
}

// A 64-bit counter, or its low half when the caller brought only 4 bytes.
NDIS_STATUS answerCounter(OidQuery& request, size_t lowWord)
{
    const NODE_STATS* stats = ownStats(request.adapter);
    const uint64_t value = stats ? stats->counter64(lowWord) : 0;
    if (request.buffer.size() >= sizeof(uint64_t))
        request.answer64(value);
    else
        request.answer(static_cast<uint32_t>(value));
    return NDIS_STATUS_SUCCESS;
}

uint32_t retriesSum(const WLAN_DEV_INFO& adapter, size_t from, size_t to)
{
    uint32_t sum = 0;
    for (size_t n = from; n <= to; ++n)
        sum += ownWord(adapter, stat::retryHistA + n) + ownWord(adapter, stat::retryHistB + n);
    return sum;
}

bool carriesIpv4(uint16_t type) { return type == addressTypeAny || type == addressTypeTcpIp; }

} // namespace

NDIS_STATUS setAccepted(OidSet&) { return NDIS_STATUS_SUCCESS; }

NDIS_STATUS querySupportedList(OidQuery& request)
{
    request.answer(oidSupportedListBytes());
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS querySupportedGuids(OidQuery& request)
{
    request.answer(oidGuidTableBytes());
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryMedium(OidQuery& request)
{
    request.answer(request.adapter.activeConfig.monitorMode ? mediumMonitor : medium802_3);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryLinkSpeed(OidQuery& request)
{
    request.answer(linkSpeed(request.adapter));
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryVendorId(OidQuery& request)
{
    request.answer(std::span<const uint8_t>(request.adapter.activeConfig.macAddr, vendorIdLength));
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryVendorDescription(OidQuery& request)
{
    // The string goes out with its terminating NUL.
    static constexpr uint8_t emptyString[] = {0};
    const RegistryString& desc = request.adapter.pOsDevInfo->driverDesc;
    if (!desc.counted.buffer) {
        request.answer(std::span<const uint8_t>(emptyString));
        return NDIS_STATUS_SUCCESS;
    }
    request.answer(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(desc.counted.buffer),
                                            size_t{desc.counted.length} + 1));
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryDriverVersion(OidQuery& request)
{
    const OS_DEV_INFO& os = *request.adapter.pOsDevInfo;
    request.answer16(static_cast<uint16_t>((os.ndisMajor << ndisMajorShift) + os.ndisMinor));
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryMacOptions(OidQuery& request)
{
    const bool qos = request.adapter.pOsDevInfo->connected && request.adapter.qosAssociated;
    request.answer(qos ? macOption::withQos : macOption::always);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryMediaConnectStatus(OidQuery& request)
{
    request.answer(static_cast<uint32_t>(getMediaConnectStatus(request.adapter)));
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryXmitOk(OidQuery& request) { return answerCounter(request, stat::txFrames); }
NDIS_STATUS queryRcvOk(OidQuery& request) { return answerCounter(request, stat::rxFrames); }

NDIS_STATUS queryXmitError(OidQuery& request)
{
    request.answer(ownWord(request.adapter, stat::txFailed));
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryRcvError(OidQuery& request)
{
    request.answer(ownWord(request.adapter, stat::rxErrors));
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryPermanentAddress(OidQuery& request)
{
    request.answer(std::span<const uint8_t>(request.adapter.activeConfig.permAddr));
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryCurrentAddress(OidQuery& request)
{
    request.answer(std::span<const uint8_t>(request.adapter.activeConfig.macAddr));
    return NDIS_STATUS_SUCCESS;
}

// A frame sent after one retry counts as one collision, after more as several.
NDIS_STATUS queryOneCollision(OidQuery& request)
{
    request.answer(retriesSum(request.adapter, 1, 1));
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryMoreCollisions(OidQuery& request)
{
    request.answer(retriesSum(request.adapter, 2, retryHistogramLength - 1));
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS setCurrentPacketFilter(OidSet& request)
{
    const uint32_t filter = ByteReader{request.buffer}.le32();
    const AwakeVote awake{request.adapter};
    if (!awake.granted())
        return NDIS_STATUS_NOT_ACCEPTED;
    return setPacketFilter(request.adapter, filter);
}

NDIS_STATUS setPacketFilter(WLAN_DEV_INFO& adapter, uint32_t filter)
{
    assertPassiveLevel(ZEL_HERE);
    if (adapter.promiscAllowed) {
        if (filter & packetType::promiscuous) {
            adapter.promiscOn = 1;
            devRxFilterFlag2Set(adapter.glue);
        } else {
            adapter.promiscOn = 0;
            devRxFilterFlag2Clear(adapter.glue);
        }
        adapter.packetFilter = filter;
        return NDIS_STATUS_SUCCESS;
    }
    if (filter & ~packetType::plain)
        return NDIS_STATUS_NOT_SUPPORTED;
    if (filter & packetType::directed)
        devRxFilterFlag8Clear(adapter.glue);
    adapter.packetFilter = filter;
    return NDIS_STATUS_SUCCESS;
}

MediaState getMediaConnectStatus(const WLAN_DEV_INFO& adapter)
{
    const bool ownLink = adapter.pOwnSib && wlanSibPeerRole(*adapter.pOwnSib) != 0;
    const bool monitoring = adapter.activeConfig.monitorMode == 1;
    if (ownLink || adapter.pOsDevInfo->connected || monitoring)
        return MediaState::Connected;
    return MediaState::Disconnected;
}

// The station's IPv4 address, which the Cisco extensions put in their elements.
// Only the first IPv4 address of the list counts; a list without one leaves the
// address as it was, an empty TCP/IP list clears it.
NDIS_STATUS setNetworkLayerAddresses(OidSet& request)
{
    WLAN_DEV_INFO& adapter = request.adapter;
    ByteReader list{request.buffer};
    const uint32_t count = list.le32();
    const uint16_t listType = list.le16();
    if (count == 0) {
        if (carriesIpv4(listType))
            adapter.ipv4Address = 0;
        return NDIS_STATUS_SUCCESS;
    }
    for (uint32_t n = 0; n < count; ++n) {
        const uint16_t length = list.le16();
        const uint16_t type = list.le16();
        if (!list.ok())
            break;
        if (length == ipAddressRecordLength && carriesIpv4(type)) {
            ByteReader record = list.sub(ipAddressRecordLength);
            record.skip(ipAddressRecordPortAndPad);
            const uint32_t address = record.be32();
            if (record.ok())
                adapter.ipv4Address = address;
            break;
        }
        list.skip(length);
        if (!list.ok())
            break;
    }
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS setMulticastList(OidSet& request)
{
    WLAN_DEV_INFO& adapter = request.adapter;
    const size_t length = request.buffer.size();
    if (length % macAddressLength != 0)
        return NDIS_STATUS_INVALID_LENGTH;
    const size_t count = length / macAddressLength;
    if (count > multicastListCapacity)
        return NDIS_STATUS_MULTICAST_FULL;
    {
        const AwakeVote awake{adapter};
        if (!awake.granted())
            return NDIS_STATUS_NOT_ACCEPTED;
        ByteReader in{request.buffer};
        in.copyTo(std::span<uint8_t>(adapter.mcastList, length));
        adapter.mcastCount = static_cast<uint32_t>(count);
    }
    WLAN_CONFIG& active = adapter.activeConfig;
    ByteReader{request.buffer}.copyTo(std::span<uint8_t>(active.mcastMirror, length));
    active.mcastMirrorCount = static_cast<uint32_t>(count);
    return NDIS_STATUS_SUCCESS;
}

} // namespace zel
