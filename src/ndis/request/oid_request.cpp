// The OID request frame: the checks made before an OID is looked at, the route of
// each OID to its case with the length it needs, the common tail of the queries,
// the private values that stand for documented OIDs, and the tunnel.

#include "ndis/request/oid_request.h"

#include <algorithm>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "base/rules.h"
#include "ndis/adapter.h"
#include "ndis/request/dot11_query.h"
#include "ndis/request/dot11_set.h"
#include "ndis/request/general.h"
#include "ndis/request/oids.h"
#include "ndis/request/pnp.h"
#include "ndis/request/private_control.h"
#include "ndis/request/private_stats.h"
#include "ndis/request/profile.h"
#include "ndis/request/wifi_test.h"

namespace zel {

namespace {

// Where an OID goes. A missing query case answers NOT_SUPPORTED, a missing set
// case INVALID_OID; a request shorter than the case needs is refused before the
// case runs.
struct OidRoute {
    NDIS_OID first;
    NDIS_OID last;
    OidQueryCase query;
    OidSetCase set;
    ULONG queryNeeds;
    ULONG setNeeds;
};

constexpr OidRoute one(NDIS_OID oid, OidQueryCase query, OidSetCase set = nullptr, ULONG queryNeeds = 0,
                       ULONG setNeeds = 0)
{
    return {oid, oid, query, set, queryNeeds, setNeeds};
}

constexpr OidRoute range(NDIS_OID first, NDIS_OID last, OidQueryCase query, OidSetCase set)
{
    return {first, last, query, set, 0, 0};
}

NDIS_STATUS queryTunnel(OidQuery& request);

constexpr ULONG wordLength = sizeof(uint32_t);
constexpr ULONG tunnelHeaderLength = 24;
constexpr ULONG networkAddressListHeader = 12;

constexpr uint32_t maximumLookahead = 4095;
constexpr uint32_t maximumFrameSize = 1500;
constexpr uint32_t maximumTotalSize = 1514;
constexpr uint32_t transmitBufferSpace = 12112;
constexpr uint32_t receiveBufferSpace = 387584;
constexpr uint32_t maximumSendPackets = 8;
constexpr uint32_t vendorDriverVersion = 0x00070007;
constexpr uint32_t physicalMediumWirelessLan = 1;
constexpr uint32_t hardwareStatusReady = 0;

// The first row that holds the OID wins: single OIDs first, then the families
// whose cases are their own.
constexpr OidRoute oidRoutes[] = {
    one(OID_GEN_SUPPORTED_LIST, querySupportedList),
    one(OID_GEN_HARDWARE_STATUS, answerWord<hardwareStatusReady>),
    one(OID_GEN_MEDIA_SUPPORTED, queryMedium),
    one(OID_GEN_MEDIA_IN_USE, queryMedium),
    one(OID_GEN_MAXIMUM_LOOKAHEAD, answerWord<maximumLookahead>),
    one(OID_GEN_MAXIMUM_FRAME_SIZE, answerWord<maximumFrameSize>),
    one(OID_GEN_LINK_SPEED, queryLinkSpeed),
    one(OID_GEN_TRANSMIT_BUFFER_SPACE, answerWord<transmitBufferSpace>),
    one(OID_GEN_RECEIVE_BUFFER_SPACE, answerWord<receiveBufferSpace>),
    one(OID_GEN_TRANSMIT_BLOCK_SIZE, answerWord<maximumFrameSize>),
    one(OID_GEN_RECEIVE_BLOCK_SIZE, answerWord<maximumLookahead>),
    one(OID_GEN_VENDOR_ID, queryVendorId),
    one(OID_GEN_VENDOR_DESCRIPTION, queryVendorDescription),
    one(OID_GEN_CURRENT_PACKET_FILTER, nullptr, setCurrentPacketFilter, 0, wordLength),
    one(OID_GEN_CURRENT_LOOKAHEAD, answerWord<maximumLookahead>, setAccepted, 0, wordLength),
    one(OID_GEN_DRIVER_VERSION, queryDriverVersion),
    one(OID_GEN_MAXIMUM_TOTAL_SIZE, answerWord<maximumTotalSize>),
    one(OID_GEN_PROTOCOL_OPTIONS, nullptr, setAccepted),
    one(OID_GEN_MAC_OPTIONS, queryMacOptions),
    one(OID_GEN_MEDIA_CONNECT_STATUS, queryMediaConnectStatus),
    one(OID_GEN_MAXIMUM_SEND_PACKETS, answerWord<maximumSendPackets>),
    one(OID_GEN_VENDOR_DRIVER_VERSION, answerWord<vendorDriverVersion>),
    one(OID_GEN_SUPPORTED_GUIDS, querySupportedGuids),
    one(OID_GEN_NETWORK_LAYER_ADDRESSES, nullptr, setNetworkLayerAddresses, 0, networkAddressListHeader),
    one(OID_GEN_PHYSICAL_MEDIUM, answerWord<physicalMediumWirelessLan>),
    one(OID_GEN_XMIT_OK, queryXmitOk),
    one(OID_GEN_RCV_OK, queryRcvOk),
    one(OID_GEN_XMIT_ERROR, queryXmitError),
    one(OID_GEN_RCV_ERROR, queryRcvError),
    one(OID_GEN_RCV_NO_BUFFER, answerWord<0>),

    one(OID_802_3_PERMANENT_ADDRESS, queryPermanentAddress),
    one(OID_802_3_CURRENT_ADDRESS, queryCurrentAddress),
    one(OID_802_3_MULTICAST_LIST, nullptr, setMulticastList, 0, macAddressLength),
    one(OID_802_3_MAXIMUM_LIST_SIZE, answerWord<multicastListCapacity>),
    one(OID_802_3_RCV_ERROR_ALIGNMENT, answerWord<0>),
    one(OID_802_3_XMIT_ONE_COLLISION, queryOneCollision),
    one(OID_802_3_XMIT_MORE_COLLISIONS, queryMoreCollisions),

    one(OID_PNP_CAPABILITIES, queryPnpCapabilities),
    one(OID_PNP_SET_POWER, nullptr, setPnpSetPower, 0, wordLength),
    one(OID_PNP_QUERY_POWER, queryPnpQueryPower, nullptr, wordLength),
    // The pattern sets refuse a device without wake-on-wireless before they look
    // at the length, so they check it themselves.
    one(OID_PNP_ADD_WAKE_UP_PATTERN, nullptr, setAddWakeUpPattern),
    one(OID_PNP_REMOVE_WAKE_UP_PATTERN, nullptr, setRemoveWakeUpPattern),
    one(OID_PNP_ENABLE_WAKE_UP, queryEnableWakeUp, setEnableWakeUp, 0, wordLength),
    one(OID_PNP_WAKE_UP_OK, queryWakeUpOk),
    one(OID_PNP_WAKE_UP_ERROR, queryWakeUpError),
    one(OID_ZEL_PNP_WAKE_REASON, queryWakeReason),

    one(OID_ZEL_OID_TUNNEL, queryTunnel, nullptr, tunnelHeaderLength),

    range(0x0D010000, 0x0D02FFFF, dot11QueryInformation, dot11SetInformation),

    // The private range is split by family: the read-outs (queries only; a set of
    // one of them is a control OID), the profile, the Wi-Fi test commands, and the
    // control and state OIDs, which take the rest. Clearing the counters is the
    // one set of the read-outs.
    one(0xFF100003, privateStatsQuery, privateStatsSet),
    range(0xFF000000, 0xFF000015, privateStatsQuery, privateControlSet),
    range(0xFF000019, 0xFF00001A, privateStatsQuery, privateControlSet),
    one(0xFF00001E, privateStatsQuery, privateControlSet),
    one(0xFF000021, privateStatsQuery, privateControlSet),
    one(0xFF000025, privateStatsQuery, privateControlSet),
    range(0xFF00002A, 0xFF00002C, privateStatsQuery, privateControlSet),
    one(0xFF000031, privateStatsQuery, privateControlSet),
    range(0xFF000050, 0xFF000054, privateStatsQuery, privateControlSet),
    one(0xFF000058, privateStatsQuery, privateControlSet),
    range(0xFF100000, 0xFF10000E, privateStatsQuery, privateControlSet),
    range(0xFF100011, 0xFF100012, privateStatsQuery, privateControlSet),
    one(0xFF100015, privateStatsQuery, privateControlSet),
    range(0xFF100017, 0xFF100018, privateStatsQuery, privateControlSet),
    one(0xFF10001A, privateStatsQuery, privateControlSet),
    range(0xFF100100, 0xFF100101, privateStatsQuery, privateControlSet),
    range(0xFF100104, 0xFF100107, privateStatsQuery, privateControlSet),
    range(0xFF100200, 0xFF100205, privateStatsQuery, privateControlSet),
    range(0xFF400007, 0xFF400008, privateStatsQuery, privateControlSet),

    one(OID_ZEL_CONFIG_PROFILE, configProfileQuery, configProfileSet),
    one(OID_ZEL_WFA_STA_CLI, nullptr, wifiTestSet),

    range(0xFF000000, 0xFFFFFFFF, privateControlQuery, privateControlSet),
};

const OidRoute* findRoute(NDIS_OID oid)
{
    for (const OidRoute& route : oidRoutes)
        if (oid >= route.first && oid <= route.last)
            return &route;
    return nullptr;
}

// Private values that stand for documented OIDs and share their cases.
struct OidAlias {
    NDIS_OID privateOid;
    NDIS_OID standardOid;
    bool queryOnly;
};

constexpr OidAlias oidAliases[] = {
    {OID_ZEL_DRIVER_VERSION, OID_GEN_DRIVER_VERSION, true},
    {OID_ZEL_VENDOR_DRIVER_VERSION, OID_GEN_VENDOR_DRIVER_VERSION, true},
    {OID_ZEL_CURRENT_ADDRESS, OID_802_3_CURRENT_ADDRESS, true},
    {OID_ZEL_PERMANENT_ADDRESS, OID_802_3_PERMANENT_ADDRESS, true},
    {OID_ZEL_BSSID, OID_802_11_BSSID, false},
    {OID_ZEL_SSID, OID_802_11_SSID, false},
    {OID_ZEL_NETWORK_TYPES_SUPPORTED, OID_802_11_NETWORK_TYPES_SUPPORTED, true},
    {OID_ZEL_NETWORK_TYPE_IN_USE, OID_802_11_NETWORK_TYPE_IN_USE, false},
    {OID_ZEL_RSSI, OID_802_11_RSSI, true},
    {OID_ZEL_INFRASTRUCTURE_MODE, OID_802_11_INFRASTRUCTURE_MODE, false},
    {OID_ZEL_SUPPORTED_RATES, OID_802_11_SUPPORTED_RATES, true},
    {OID_ZEL_CONFIGURATION, OID_802_11_CONFIGURATION, false},
    {OID_ZEL_ADD_WEP, OID_802_11_ADD_WEP, false},
    {OID_ZEL_REMOVE_WEP, OID_802_11_REMOVE_WEP, false},
    {OID_ZEL_DISASSOCIATE, OID_802_11_DISASSOCIATE, false},
    {OID_ZEL_BSSID_LIST, OID_802_11_BSSID_LIST, true},
    {OID_ZEL_AUTHENTICATION_MODE, OID_802_11_AUTHENTICATION_MODE, false},
    {OID_ZEL_PRIVACY_FILTER, OID_802_11_PRIVACY_FILTER, false},
    {OID_ZEL_BSSID_LIST_SCAN, OID_802_11_BSSID_LIST_SCAN, false},
    {OID_ZEL_ENCRYPTION_STATUS, OID_802_11_ENCRYPTION_STATUS, false},
    {OID_ZEL_RELOAD_DEFAULTS, OID_802_11_RELOAD_DEFAULTS, false},
    {OID_ZEL_CAPABILITY_CCKM, OID_802_11_CAPABILITY, true},
};

const OidAlias* findAlias(NDIS_OID oid)
{
    for (const OidAlias& alias : oidAliases)
        if (alias.privateOid == oid)
            return &alias;
    return nullptr;
}

std::span<uint8_t> bufferOf(PVOID informationBuffer, ULONG length)
{
    if (!informationBuffer)
        return {};
    return {static_cast<uint8_t*>(informationBuffer), length};
}

// The checked copy of a query's answer into the caller's buffer.
NDIS_STATUS queryTail(OidQuery& request)
{
    const std::span<const uint8_t> result = request.result();
    if (result.size() > request.buffer.size())
        return oidBufferTooShort(request.bytesNeeded, static_cast<ULONG>(result.size()));
    ByteWriter{request.buffer}.bytes(result);
    request.bytesWritten = static_cast<ULONG>(result.size());
    return NDIS_STATUS_SUCCESS;
}

// A held value is read back once, by the documented OID only, and is forgotten
// by any query of it.
bool takeHeld(uint32_t& held, bool mayAnswer, OidQuery& request)
{
    const uint32_t value = held;
    held = 0;
    if (!mayAnswer || value == 0)
        return false;
    request.answer(value);
    return true;
}

bool answeredFromHeld(OidQuery& request)
{
    OS_DEV_INFO& os = *request.adapter.pOsDevInfo;
    const bool holding = os.oidPrivacyFlag == 0 && !request.throughPrivateValue();
    if (request.oid == OID_802_11_AUTHENTICATION_MODE)
        return takeHeld(os.heldAuthMode, holding, request);
    if (request.oid == OID_802_11_ENCRYPTION_STATUS)
        return takeHeld(os.heldEncryptionStatus, holding && os.keyRemovedFlag == 0, request);
    return false;
}

// While a configuration profile is in force the supplicant's authentication-mode
// and encryption-status sets are kept instead of applied. True when the set is
// finished here.
bool heldInsteadOfApplied(OidSet& request, NDIS_STATUS& status)
{
    OS_DEV_INFO& os = *request.adapter.pOsDevInfo;
    if (os.oidPrivacyFlag != 0)
        return false;
    const bool authMode = request.requestedOid == OID_802_11_AUTHENTICATION_MODE;
    const bool encryption = request.requestedOid == OID_802_11_ENCRYPTION_STATUS;
    if (!authMode && !encryption)
        return false;
    ByteReader in{request.buffer};
    const uint32_t value = in.le32();
    if (!in.ok()) {
        status = oidBufferTooShort(request.bytesNeeded, wordLength);
        return true;
    }
    if (authMode) {
        os.heldAuthMode = value;
        status = NDIS_STATUS_SUCCESS;
        return true;
    }
    os.heldEncryptionStatus = value;
    if (os.keyRemovedFlag != 0)
        return false;  // a removed key makes the encryption status take effect
    status = NDIS_STATUS_SUCCESS;
    return true;
}

// The tunnel: a 24-byte header (direction, inner OID, unused, inner length, and
// the inner request's byte counts written back), then the inner buffer.
namespace tunnel {
constexpr size_t bytesDoneOffset = 16;
constexpr uint32_t directionQuery = 0;
} // namespace tunnel

NDIS_STATUS queryTunnel(OidQuery& request)
{
    ByteReader header{request.buffer};
    const uint32_t direction = header.le32();
    const NDIS_OID innerOid = header.le32();
    header.skip(sizeof(uint32_t));
    const uint32_t innerLength = header.le32();
    request.filled();

    const std::span<uint8_t> inner = request.buffer.subspan(tunnelHeaderLength);
    if (innerLength > inner.size())
        return NDIS_STATUS_INVALID_LENGTH;
    // One level only: a tunnel inside a tunnel would recurse once per 24 bytes of
    // the caller's buffer, on a kernel stack of 12 KB.
    if (innerOid == OID_ZEL_OID_TUNNEL)
        return NDIS_STATUS_NOT_SUPPORTED;
    // A D3 set pends and is completed later as a set; inside a query it would leave
    // the query open for ever and complete a set NDIS never made.
    if (direction != tunnel::directionQuery && innerOid == OID_PNP_SET_POWER &&
        ByteReader{inner.first(innerLength)}.le32() == static_cast<uint32_t>(DevicePowerState::D3))
        return NDIS_STATUS_NOT_SUPPORTED;

    ULONG bytesDone = 0;
    NDIS_STATUS status;
    if (direction == tunnel::directionQuery) {
        status = zelQueryInformation(request.adapter, innerOid, inner.data(), innerLength, &request.bytesWritten,
                                     &request.bytesNeeded);
        bytesDone = request.bytesWritten;
    } else {
        status = zelSetInformation(request.adapter, innerOid, inner.data(), innerLength, &bytesDone,
                                   &request.bytesNeeded);
    }
    ByteWriter{request.buffer.subspan(tunnel::bytesDoneOffset)}.le32(bytesDone).le32(request.bytesNeeded);
    return status;
}

} // namespace

NDIS_STATUS zelSetInformation(WLAN_DEV_INFO& adapter, NDIS_OID oid, PVOID informationBuffer,
                              ULONG informationBufferLength, PULONG bytesRead, PULONG bytesNeeded)
{
    assertPassiveLevel(ZEL_HERE);
    assertNotHeld(adapter.usbLock, ZEL_HERE);
    ULONG readSink = 0;
    ULONG neededSink = 0;
    ULONG& read = bytesRead ? *bytesRead : readSink;
    ULONG& needed = bytesNeeded ? *bytesNeeded : neededSink;
    needed = 0;
    read = informationBufferLength;

    if (!adapter.pOsDevInfo || !adapter.pOsDevInfo->ready)
        return NDIS_STATUS_RESOURCES;

    const OidAlias* alias = findAlias(oid);
    OidSet request{adapter, alias ? alias->standardOid : oid, oid,
                   bufferOf(informationBuffer, informationBufferLength), read, needed};

    NDIS_STATUS status = NDIS_STATUS_INVALID_OID;
    if (heldInsteadOfApplied(request, status))
        return status;

    const OidRoute* route = (alias && alias->queryOnly) ? nullptr : findRoute(request.oid);
    if (!route || !route->set) {
        status = NDIS_STATUS_INVALID_OID;
    } else if (request.buffer.size() < route->setNeeds) {
        status = oidBufferTooShort(needed, route->setNeeds);
    } else {
        status = route->set(request);
    }
    if (status == NDIS_STATUS_INVALID_OID)
        read = 0;
    return status;
}

NDIS_STATUS zelQueryInformation(WLAN_DEV_INFO& adapter, NDIS_OID oid, PVOID informationBuffer,
                                ULONG informationBufferLength, PULONG bytesWritten, PULONG bytesNeeded)
{
    assertPassiveLevel(ZEL_HERE);
    assertNotHeld(adapter.usbLock, ZEL_HERE);
    ULONG writtenSink = 0;
    ULONG neededSink = 0;
    ULONG& written = bytesWritten ? *bytesWritten : writtenSink;
    ULONG& needed = bytesNeeded ? *bytesNeeded : neededSink;
    written = 0;
    needed = 0;

    if (!adapter.pOsDevInfo || !adapter.pOsDevInfo->ready)
        return NDIS_STATUS_RESOURCES;

    const OidAlias* alias = findAlias(oid);
    OidQuery request{adapter, alias ? alias->standardOid : oid, oid,
                     bufferOf(informationBuffer, informationBufferLength), written, needed};

    if (answeredFromHeld(request))
        return queryTail(request);

    const OidRoute* route = findRoute(request.oid);
    if (!route || !route->query)
        return NDIS_STATUS_NOT_SUPPORTED;
    if (request.buffer.size() < route->queryNeeds)
        return oidBufferTooShort(needed, route->queryNeeds);

    const NDIS_STATUS status = route->query(request);
    if (status != NDIS_STATUS_SUCCESS || !request.usesTail())
        return status;
    return queryTail(request);
}

} // namespace zel
