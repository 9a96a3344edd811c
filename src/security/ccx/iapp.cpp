// IAPP frames: the sender every CCX message goes through, the receive dispatcher
// the receive hand-off calls for frames under the Cisco SNAP header, and the
// messages small enough to live here.

#include "security/ccx/iapp.h"

#include <algorithm>
#include <cstring>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "base/dot11.h"
#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "ndis/indication.h"
#include "ndis/os/buffer_pool.h"
#include "ndis/os/os_memory.h"
#include "ndis/os/packets.h"
#include "security/ccx/ccx.h"
#include "security/ccx/ccx_info.h"
#include "security/ccx/ccx_station.h"
#include "security/ccx/collectors.h"
#include "security/ccx/measurement.h"
#include "wlan/channel/channel_list.h"
#include "wlan/cserv/cserv.h"
#include "wlan/cserv/cserv_info.h"
#include "wlan/data/nbuf_queue.h"
#include "wlan/data/tx_data.h"
#include "wlan/keys/key_table.h"
#include "wlan/node/own_node.h"
#include "wlan/node/sib.h"
#include "wlan/power/power.h"
#include "wlan/scan/bss_descr.h"
#include "wlan/scan/scan_list.h"
#include "wlan/scan/scan_table.h"

namespace zel {

namespace {

// The sender writes these six bytes and then a two-byte protocol id, so the SNAP header takes
// eight bytes in all.
constexpr uint8_t ciscoSnap[6] = {0xAA, 0xAA, 0x03, 0x00, 0x40, 0x96};
constexpr uint32_t macLength = dot11::addressLength;
// In the received header the two bytes at offset 12 hold the SNAP protocol id. ccxIappRx takes
// only the value 0 for IAPP.
constexpr uint32_t ethTypeOffset = 2 * macLength;
// Room the sender allocates beyond the payload: the largest header (802.11 four
// address, SNAP, IAPP) with room to spare for the data path's own.
constexpr uint32_t sendRoom = 84;
constexpr uint8_t dataFourAddressFlags = dot11::fc1ToDs | dot11::fc1FromDs;

// Subtypes.
constexpr uint8_t linkTestRequest = 0x01;
constexpr uint8_t linkTestReply = 0x81;
// Shares its value with linkTestReply. The two cannot be confused, because the frame type picks
// the handler before the subtype is looked at.
constexpr uint8_t apListPlain = 0x81;
constexpr uint8_t apListDirectedRoam = 0x82;
constexpr uint8_t failedApReportSubtype = 0x8E;
constexpr uint8_t prevApReportSubtype = 0;

// Link test: what the reply overwrites in the request's payload.
constexpr uint32_t linkTestMinPayload = 12;
constexpr uint32_t linkTestSequenceOffset = 0;
constexpr uint32_t linkTestAttemptsOffset = 8;
constexpr uint32_t linkTestSignalOffset = 9;
constexpr uint8_t completionRetryMask = 0x0F;

// AP list elements: id, length, then the row's fields; sub-elements from byte 11.
constexpr uint8_t apListElementId = 40;
// 2 + 6 + 3 = 11. It counts the id and length bytes, so an element's own length byte must be at
// least 9.
constexpr uint32_t apElementHeadLength = 11;  // id, length, BSSID and bytes 8-10
constexpr uint8_t subElementThresholds = 1;
constexpr uint8_t subElementSubnet = 3;
constexpr uint8_t subnetLength = 5;
constexpr uint32_t apListDirectedReason = 4;

// Failed-AP reasons and the private OIDs' codes.
constexpr uint16_t failedAuthRefused = 1;
constexpr uint16_t authStatusChallengeFailure = 13;
constexpr uint32_t authFailureRecordMin = 18;
// The code takes bytes 8 to 11 and the BSSID bytes 12 to 17, which is why a record needs at least
// 18 bytes.
constexpr uint32_t authFailureCodeOffset = 8;
constexpr uint32_t authFailureBssidOffset = 12;
constexpr uint32_t failedApReportLength = 24;
// A row holds the reason in bytes 0 and 1, low byte first, then the BSSID. An all-zero BSSID marks
// the row as free.
constexpr uint32_t failedApRowReason = 0;
constexpr uint32_t failedApRowBssid = 2;

// Previous-AP report.
constexpr uint32_t prevApReportLength = 61;
constexpr uint16_t prevApTagAddress = 0x009B;
// A tag's length counts what follows it: OUI 4, BSSID 6, channel 2, SSID length 2, SSID 32 and
// seconds 2 make 48. The reason tag has OUI 4 and reason 1, which is 5. With two four-byte tag
// heads the report is 4 + 48 + 4 + 5 = 61 bytes.
constexpr uint16_t prevApTagAddressLength = 48;
constexpr uint16_t prevApTagReason = 0x009C;
constexpr uint16_t prevApTagReasonLength = 5;
constexpr uint8_t ciscoOuiZero[4] = {0x00, 0x40, 0x96, 0x00};
constexpr uint32_t ssidFieldLength = 32;
constexpr uint32_t msPerSecond = 1000;

// The location response's header to the host: u16 subtype, u16 payload length.
constexpr uint32_t locationResponseHead = 4;

constexpr uint8_t noAddress[macLength] = {};

CCX_INFO* context(WLAN_DEV_INFO& adapter) { return adapter.pCcxInfo; }

bool isGroup(const uint8_t* address) { return (address[0] & dot11::groupAddressBit) != 0; }
bool sameMac(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, macLength) == 0; }
bool isZero(const uint8_t* address) { return sameMac(address, noAddress); }

const uint8_t* ownAddress(const WLAN_DEV_INFO& adapter) { return adapter.activeConfig.macAddr; }

const uint8_t* currentBssid(const WLAN_DEV_INFO& adapter)
{
    return adapter.pOwnBss != nullptr ? adapter.pOwnBss->bssid : nullptr;
}

void countRefused(WLAN_DEV_INFO& adapter)
{
    if (CCX_INFO* ccx = context(adapter))
        ++ccx->iappRefused;
}

// The IAPP header, read from the bytes behind the SNAP header.
struct IappHeader {
    // A valid length is never below the header's own size, which lets callers subtract
    // iapp::headerLength without wrapping.
    uint16_t length;  // the payload and this header
    uint8_t type;
    uint8_t subtype;
    // Both addresses point into the received frame and are not copies, so they hold only as long
    // as the frame's bytes do.
    const uint8_t* destination;
    const uint8_t* source;
};

std::optional<IappHeader> parseHeader(ByteReader in)
{
    // Braced initializers are evaluated left to right, so these reads follow the wire order:
    // length, type, subtype.
    IappHeader h{.length = in.be16(), .type = in.u8(), .subtype = in.u8()};
    h.destination = in.bytes(macLength).data();
    h.source = in.bytes(macLength).data();
    if (!in.ok() || h.length < iapp::headerLength)
        return std::nullopt;
    return h;
}

// A sender of the current BSS: its address equals the BSSID, both masked as the
// BSS's mask elements say, so an AP answering for several BSSIDs is accepted from
// any of them.
bool fromCurrentAp(const WLAN_DEV_INFO& adapter, const uint8_t* sender)
{
    const BSSDESCR* bss = adapter.pOwnBss;
    if (bss == nullptr)
        return false;
    // An element whose length byte is zero was not present in the BSS's frames as far as this code
    // is concerned, and is passed on as null.
    const uint8_t* type1 = bss->ccxType1[1] != 0 ? bss->ccxType1 : nullptr;
    const uint8_t* type5 = bss->ccxType5[1] != 0 ? bss->ccxType5 : nullptr;
    // Both sides must go through the same mask. If three low bits are cleared, senders ending in
    // 0x51 and 0x56 both become 0x50 and match.
    return sameMac(ccxBssidMask(sender, type1, type5).address, ccxBssidMask(bss->bssid, type1, type5).address);
}

// The scan-list entry of the current BSS on the home channel's mode.
BSSDESCR* scanEntry(WLAN_DEV_INFO& adapter, const uint8_t* bssid, const SsidElement* ssid)
{
    if (adapter.cserv == nullptr)
        return nullptr;
    const WLAN_CHANNEL* home = adapter.activeConfig.pHomeChannel;
    // Without a home channel the current BSS's own flags are used, and without either the lookup
    // runs with no flags set.
    const Flags<ChanFlag> flags =
        home != nullptr ? home->flags : (adapter.pOwnBss ? adapter.pOwnBss->flags : Flags<ChanFlag>{});
    return wlanScanListFindBss(adapter.cserv->scanList, bssid, ssid, flags);
}

// A message from the station to the current AP, 802.3 form.
int sendToCurrentAp(WLAN_DEV_INFO& adapter, uint8_t type, uint8_t subtype, const uint8_t* payload, uint32_t length)
{
    const uint8_t* bssid = currentBssid(adapter);
    if (bssid == nullptr)
        return -1;
    // The BSSID serves as both the frame and the IAPP destination, and the station's address as
    // both sources. The result is ccxFrameSend's, so 0 means the frame was handed on.
    return ccxFrameSend(adapter, ownAddress(adapter), type, payload, length, subtype, bssid, ownAddress(adapter),
                        bssid, 0, false);
}

// The same security condition both senders of the previous-AP report check.
bool linkSecured(const WLAN_DEV_INFO& adapter)
{
    // With privacy in use the link counts as ready only once a transmit key is installed. That is
    // why both the association and the key installation try to send the report.
    return !adapter.activeConfig.privacyInvoked || keyTableTxKeyInstalled(adapter);
}

void prevApReportAfterLink(WLAN_DEV_INFO& adapter)
{
    // The send succeeds once and then sets prevApReported, so a second call stops here and the
    // roam is neither counted nor indicated twice.
    if (ccxPrevApReportSend(adapter) != 0)
        return;
    ccxRoamCountUpdate(adapter, 1);
    ccxRoamReportIndicate(adapter);
}

uint8_t* failedRowBssid(uint8_t (&row)[ccxFailedApRowBytes]) { return row + failedApRowBssid; }

} // namespace

int ccxFrameSend(WLAN_DEV_INFO& adapter, const uint8_t* iappSource, uint8_t type, const uint8_t* payload,
                 uint32_t payloadLength, uint8_t subtype, const uint8_t* frameDestination, const uint8_t* frameSource,
                 const uint8_t* iappDestination, uint16_t protocolId, uint32_t fourAddress)
{
    // Returns 0 when the frame was handed to the transmit path. The payload is copied into a new
    // buffer, so callers may pass stack memory or bytes of a received frame.
    if (adapter.chipResetInProgress)
        return -1;
    // Four-address frames skip these checks and leave through powerFrameTransmit instead. The
    // power request is not made at all while a channel change is in progress.
    if (!fourAddress && (adapter.chanChangeInProgress || powerSendRequest(adapter) != Status::Done))
        return -1;
    // Bounding the length first keeps the size sums below from overflowing. A null payload is
    // accepted only with length zero.
    if (payloadLength > ethernetFrameMax || (payloadLength != 0 && payload == nullptr))
        return -1;
    const uint32_t outer = fourAddress ? dot11::fourAddressHeaderLength : iapp::ethernetHeaderLength;
    // The largest headers are 30 + 8 + 16 = 54 bytes, which leaves 30 of the 84 bytes of sendRoom
    // unused.
    const uint32_t total = outer + iapp::snapLength + iapp::headerLength + payloadLength;
    NBUF_DESC* frame = nullptr;
    if (osNbufAlloc(adapter, payloadLength + sendRoom, frame) != 0 || frame == nullptr)
        return -1;
    std::memset(frame->data, 0, payloadLength + sendRoom);

    ByteWriter out{frame->data, total};
    if (fourAddress) {
        out.u8(dot11::fc0TypeData).u8(dataFourAddressFlags).le16(0);
        out.bytes({frameDestination, macLength}).bytes({frameSource, macLength});
        // The fill covers 14 bytes, because the two-byte sequence control field lies between
        // addresses 3 and 4 and is zeroed with them.
        out.fill(0, dot11::fourAddressHeaderLength - dot11::address3Offset);  // addresses 3 and 4 zero
    } else {
        out.bytes({frameDestination, macLength}).bytes({frameSource, macLength});
        // The 802.3 length leaves out the Ethernet header, while the IAPP length below also leaves
        // out SNAP. For a 12-byte payload they are 8 + 16 + 12 = 36 and 12 + 16 = 28.
        out.be16(static_cast<uint16_t>(iapp::snapLength + iapp::headerLength + payloadLength));
    }
    out.bytes(ciscoSnap).be16(protocolId);
    out.be16(static_cast<uint16_t>(payloadLength + iapp::headerLength)).u8(type).u8(subtype);
    out.bytes({iappDestination, macLength}).bytes({iappSource, macLength});
    if (payloadLength != 0)
        out.bytes({payload, payloadLength});
    nbuf::setSingle(*frame, total);
    // The completion callback knows its frame by this context pointer. The status block lives in
    // CCX_INFO rather than on the stack because the completion may come after this function has
    // returned.
    if (type == iapp::TypeLinkTest) {
        frame->completion = reinterpret_cast<void*>(&ccxIappTxDoneCb);
        if (CCX_INFO* ccx = context(adapter))
            frame->txContext = &ccx->linkTestTxStatus;
    }

    if (fourAddress) {
        // A failure on this path returns the status value itself, so callers should test for
        // non-zero and not for -1.
        const Status sent = powerFrameTransmit(adapter, frame);
        return sent == Status::Done ? 0 : static_cast<int>(sent);
    }
    wlanTxFrameAttach(adapter, *frame);
    return txDataFrame(adapter, frame);
}

int ccxIappRx(WLAN_DEV_INFO& adapter, NBUF_DESC& frame, const uint8_t* ethernetHeader)
{
    // This test is what allows the context to be used without a check further down. Without a
    // context or a connection the frame is ignored and not counted as refused.
    if (context(adapter) == nullptr || !wlanOwnNodeConnected(adapter))
        return 0;
    const uint8_t* const destination = ethernetHeader;
    const uint8_t* const source = ethernetHeader + macLength;
    const uint16_t protocolId = static_cast<uint16_t>(ethernetHeader[ethTypeOffset] << 8 | ethernetHeader[ethTypeOffset + 1]);
    // frame.data already points at the IAPP header here. The Ethernet header is reached only
    // through its own pointer.
    const uint32_t available = nbuf::segLen(frame);
    const auto header = protocolId == 0 ? parseHeader(ByteReader{frame.data, available}) : std::nullopt;
    if (!header) {
        countRefused(adapter);
        return -1;
    }
    // A length that claims more than arrived is cut to what arrived.
    const uint32_t payloadLength = std::min<uint32_t>(header->length, available) - iapp::headerLength;
    // The payload length above cannot wrap, since parsing succeeded only with a whole header
    // present and a length field of at least 16. A field of 40 with 30 bytes arrived gives 14; a
    // field of 28 with 60 arrived gives 12, and the trailing bytes are ignored.
    const uint8_t* const iappHeader = frame.data;
    const uint8_t* const payload = frame.data + iapp::headerLength;

    int result = 0;
    switch (header->type) {
    case iapp::TypeRadioMeasurement: {
        if (!adapter.activeConfig.rmEnable)
            break;
        // The check uses the sender in the Ethernet header, not the source inside the IAPP header.
        // The configuration can open measurement requests to any sender.
        if (!adapter.activeConfig.rmAllowAnyRequester && !fromCurrentAp(adapter, source)) {
            countRefused(adapter);
            result = -1;
            break;
        }
        // The engine reads the frame from behind the IAPP header; it gets it back as it was.
        frame.data += iapp::headerLength;
        frame.totalLen -= iapp::headerLength;
        // The segment is cut to the claimed payload, so the engine does not read trailing padding
        // as measurement elements.
        nbuf::setSegLen(frame, payloadLength);
        ccxMeasRequestRx(adapter, frame, header->subtype, ethernetHeader);
        frame.data -= iapp::headerLength;
        frame.totalLen += iapp::headerLength;
        // Restored from the saved value, because payload plus header can be shorter than what
        // arrived.
        nbuf::setSegLen(frame, available);
        break;
    }
    case iapp::TypeApList:
        // The list steers roaming: only the current AP may send it.
        if (!fromCurrentAp(adapter, source)) {
            countRefused(adapter);
            result = -1;
            break;
        }
        // Set before the list is parsed, so it records that the AP sent a list even when no
        // element in it is usable.
        context(adapter)->apListReceived = 1;
        ccxApListRx(adapter, header->subtype, payload, payloadLength);
        // A list sent to the broadcast address has been processed in full by now. The -1 here is
        // not a refusal, and the counter stays as it is.
        if (destination[0] == 0xFF)
            result = -1;
        break;
    case iapp::TypeLinkTest:
        ccxLinkTestRx(adapter, header->subtype, frame, payloadLength, ethernetHeader);
        break;
    case iapp::TypeLocation:
        // A location message is dropped when either destination, the frame's or the IAPP header's,
        // is a group address.
        if (isGroup(destination) || isGroup(header->destination)) {
            result = -1;
            break;
        }
        ccxLocationResponseIndicate(adapter, iappHeader, payloadLength + iapp::headerLength);
        break;
    // The station sends these two types itself. Received ones are accepted without action and are
    // not counted as refused.
    case iapp::TypePrevAp:
    case iapp::TypeFailedAp: break;
    default:
        countRefused(adapter);
        result = -1;
        break;
    }
    return result;
}

uint32_t ccxIappTxDoneCb(WLAN_DEV_INFO& adapter, NBUF_DESC* frame)
{
    CCX_INFO* ccx = context(adapter);
    // Comparing the context pointer keeps the statistics limited to link-test frames sent by
    // ccxFrameSend.
    if (ccx == nullptr || frame == nullptr || frame->txContext != &ccx->linkTestTxStatus)
        return 1;
    // The low four bits count rounds, and each round stands for HwTxRetries + 1 tries. Two rounds
    // with HwTxRetries at 3 give 2 * 4 = 8 attempts.
    const uint32_t retries = ccx->linkTestTxStatus.status & completionRetryMask;
    ccx->linkTestTxAttempts = static_cast<uint8_t>(retries * (adapter.activeConfig.HwTxRetries + 1));
    frame->txContext = nullptr;
    return 1;
}

void ccxLinkTestRx(WLAN_DEV_INFO& adapter, uint8_t subtype, NBUF_DESC& frame, uint32_t payloadLength,
                   const uint8_t* ethernetHeader)
{
    CCX_INFO* ccx = context(adapter);
    // The reply writes up to byte 9 of the payload, so shorter requests are dropped. Replies from
    // others are ignored, which keeps two stations from answering each other without end.
    if (ccx == nullptr || subtype != linkTestRequest || payloadLength < linkTestMinPayload)
        return;
    uint8_t* const payload = frame.data + iapp::headerLength;
    ++ccx->linkTestSequence;
    payload[linkTestSequenceOffset] = static_cast<uint8_t>(ccx->linkTestSequence >> 8);
    payload[linkTestSequenceOffset + 1] = static_cast<uint8_t>(ccx->linkTestSequence);
    // This is the count from the last completed link-test frame, as this reply has not been sent
    // yet. It is zero after an association.
    payload[linkTestAttemptsOffset] = ccx->linkTestTxAttempts;
    // Zeroed so that without a home channel the noise floor adds nothing to the signal.
    DevChanPhyInfo phy{};
    if (WLAN_CHANNEL* home = adapter.activeConfig.pHomeChannel)
        devChanPhyInfoGet(adapter.glue, home, &phy);
    // The byte carries the magnitude only. An rssi of 40 over a noise floor of -95 gives -55, sent
    // as 55.
    const int32_t signal = static_cast<int32_t>(frame.rx.rssi) + phy.noiseFloor;
    payload[linkTestSignalOffset] = static_cast<uint8_t>(signal < 0 ? -signal : signal);
    const uint8_t* requester = ethernetHeader + macLength;
    // The request's payload is changed in place and sent back at the same length, so the bytes not
    // overwritten return to the requester unchanged.
    ccxFrameSend(adapter, ownAddress(adapter), iapp::TypeLinkTest, payload, payloadLength, linkTestReply, requester,
                 ownAddress(adapter), requester, 0, false);
}

void ccxApListRx(WLAN_DEV_INFO& adapter, uint8_t subtype, const uint8_t* payload, uint32_t length)
{
    CCX_INFO* ccx = context(adapter);
    if (ccx == nullptr)
        return;
    if (subtype == apListPlain || subtype == apListDirectedRoam) {
        // Count the leading AP elements that lie whole inside the payload.
        uint32_t count = 0;
        for (ByteReader walk{payload, length}; walk.remaining() >= 2;) {
            // The first pass only sizes the table. It stops at the first foreign, short or cut
            // element, so a good element behind a bad one is not counted. The second pass relies
            // on these checks and must visit the same elements.
            const uint8_t id = walk.u8();
            const uint8_t elementLength = walk.u8();
            if (id != apListElementId || elementLength + 2u < apElementHeadLength || walk.remaining() < elementLength)
                break;
            walk.skip(elementLength);
            ++count;
        }
        // The old list goes before the new one is known to be usable, so an empty list or a failed
        // allocation leaves the station without one.
        ccxApListFree(adapter);
        // This return also skips the directed roam below, so subtype 0x82 without a usable element
        // only empties the list.
        if (count == 0)
            return;
        auto* rows = static_cast<CcxApRow*>(osMemAlloc(count * ccxApRowBytes));
        if (rows == nullptr)
            return;
        std::memset(rows, 0, count * ccxApRowBytes);
        ByteReader walk{payload, length};
        for (uint32_t i = 0; i < count; ++i) {
            walk.skip(1);
            // The sub-reader ends with this element, so a bad sub-element length cannot reach into
            // the next AP's element.
            ByteReader element = walk.sub(walk.u8());
            CcxApRow& row = rows[i];
            element.copyTo(row.bssid);
            row.value8 = element.u8();
            row.band = element.u8();
            row.value10 = element.u8();
            while (element.remaining() >= 2) {
                // The head is peeked and not consumed, because the read below takes id, length and
                // body as one piece. If that piece runs past the element, the rest is ignored but
                // the row is kept.
                const auto head = element.peekRest();
                const uint8_t id = head[0];
                const uint8_t subLength = head[1];
                const auto sub = element.bytes(2u + subLength);
                if (sub.empty())
                    break;
                if (id == subElementThresholds && subLength == ccxApThresholdsLength) {
                    // The copy starts at the id byte, so byte 1 of the stored field is the
                    // sub-element's length.
                    std::memcpy(row.thresholds, sub.data(), sizeof(row.thresholds));
                    // The threshold only rises here: it ends as the highest of its earlier value
                    // and those of all rows that carry one.
                    ccx->roamThreshold = std::max(ccx->roamThreshold, row.roamThresholdDbm());
                } else if (id == subElementSubnet && subLength == subnetLength) {
                    std::memcpy(row.subnet, sub.data(), sizeof(row.subnet));
                }
            }
            // The table was zeroed, so byte 1 equals 5 only if a valid subnet sub-element was
            // copied. Other rows get 1 as the first body byte.
            if (row.subnet[1] != subnetLength)
                row.subnet[2] = 1;
            if (BSSDESCR* entry = wlanScanListFindBssid(adapter, row.bssid))
                entry->ccxMark |= ccxKnownBss;
        }
        // The table is attached only once every row is filled.
        ccx->apList = rows;
        // The count fits 16 bits: an element takes at least 11 bytes and the payload comes from a
        // 16-bit length, so there are fewer than 6,000 rows.
        ccx->apListCount = static_cast<uint16_t>(count);
    }
    if (subtype != apListDirectedRoam)
        return;
    // The current AP is marked bad before the join is started, so the choice of the next AP can
    // take the mark into account.
    if (const BSSDESCR* own = adapter.pOwnBss) {
        if (BSSDESCR* entry = scanEntry(adapter, own->bssid, &own->ssid))
            entry->status = apstate::BadAp;
    }
    // Recorded before cservJoinBest, while the AP being left is still the current BSS.
    ccxPrevApRecord(adapter, apListDirectedReason);
    cservJoinBest(adapter);
}

int ccxFailedApAdd(WLAN_DEV_INFO& adapter, const uint8_t* bssid, const uint8_t* ssidElement, uint32_t reason)
{
    // Returns 0 when the AP is stored or already found, 1 without a context or BSSID, and 2 when
    // no row is free.
    CCX_INFO* ccx = context(adapter);
    if (ccx == nullptr || bssid == nullptr)
        return 1;
    if (ssidElement != nullptr) {
        SsidElement ssid{};
        std::memcpy(&ssid, ssidElement, std::min<uint32_t>(2u + ssidElement[1], sizeof(ssid)));
        // The copy is bounded by the structure, but the copied length byte is still the sender's.
        // A claimed length of 40 is cut to 32 here.
        ssid.length = std::min<uint8_t>(ssid.length, ssidMaxLength);
        if (BSSDESCR* entry = scanEntry(adapter, bssid, &ssid))
            entry->status |= apstate::BadAp;
    }
    for (auto& row : ccx->failedAps) {
        uint8_t* rowBssid = failedRowBssid(row);
        // An AP found before the first free row keeps the reason it was first stored with.
        if (sameMac(rowBssid, bssid))
            return 0;
        if (isZero(rowBssid)) {
            row[failedApRowReason] = static_cast<uint8_t>(reason);
            row[failedApRowReason + 1] = static_cast<uint8_t>(reason >> 8);
            std::memcpy(rowBssid, bssid, macLength);
            return 0;
        }
    }
    return 2;
}

void ccxFailedApFind(WLAN_DEV_INFO& adapter, const uint8_t* bssid)
{
    CCX_INFO* ccx = context(adapter);
    if (ccx == nullptr || bssid == nullptr)
        return;
    // Finding the AP means forgetting it: its row is zeroed and thereby free again.
    for (auto& row : ccx->failedAps)
        if (sameMac(failedRowBssid(row), bssid)) {
            std::memset(row, 0, sizeof(row));
            return;
        }
}

void ccxFailedApListClear(WLAN_DEV_INFO& adapter)
{
    if (CCX_INFO* ccx = context(adapter))
        std::memset(ccx->failedAps, 0, sizeof(ccx->failedAps));
}

void ccxFailedApReport(WLAN_DEV_INFO& adapter, const uint8_t* newAp)
{
    CCX_INFO* ccx = context(adapter);
    const uint8_t* bssid = currentBssid(adapter);
    // Reports go to the current AP, so nothing is sent until the AP named as new is really the one
    // the station is on.
    if (ccx == nullptr || newAp == nullptr || bssid == nullptr || !sameMac(newAp, bssid))
        return;
    // The AP just joined no longer counts as failed, so it is taken out before the others are
    // reported to it.
    ccxFailedApFind(adapter, bssid);
    bool first = true;
    for (auto& row : ccx->failedAps) {
        const uint8_t* rowBssid = failedRowBssid(row);
        if (!isZero(rowBssid) && !sameMac(rowBssid, bssid)) {
            // The scan is aborted once, before the first report, and not at all when there is
            // nothing to report.
            if (first)
                cservScanAbort(adapter);
            first = false;
            const auto reason = static_cast<uint16_t>(row[failedApRowReason] | row[failedApRowReason + 1] << 8);
            ccxFailedApReportSend(adapter, rowBssid, reason);
        }
        // The row is cleared whether or not its report went out, so a failed send is not repeated
        // later.
        std::memset(row, 0, sizeof(row));
    }
}

int ccxFailedApReportSend(WLAN_DEV_INFO& adapter, const uint8_t* bssid, uint16_t reason)
{
    if (bssid == nullptr)
        return -1;
    uint8_t payload[failedApReportLength] = {};
    // Reason and BSSID fill 8 of the 24 bytes; the other 16 stay zero. The reason goes out high
    // byte first, unlike in the table row.
    ByteWriter{payload, sizeof(payload)}.be16(reason).bytes({bssid, macLength});
    return sendToCurrentAp(adapter, iapp::TypeFailedAp, failedApReportSubtype, payload, sizeof(payload));
}

void ccxAuthFailedCb(WLAN_DEV_INFO& adapter, const uint8_t* peer, uint16_t status)
{
    if (status == authStatusChallengeFailure && adapter.activeConfig.leapEnabled && peer != nullptr) {
        // The address of the id byte is the address of the whole SSID element. Without a BSS it is
        // null, and the AP is listed without marking a scan entry.
        const uint8_t* ssid = adapter.pOwnBss != nullptr ? &adapter.pOwnBss->ssid.id : nullptr;
        ccxFailedApAdd(adapter, peer, ssid, failedAuthRefused);
    }
}

namespace {

// The two private OIDs differ only in which code means what.
struct AuthFailureCodes {
    uint32_t linkDown;  // reason 2, and the link goes down
    uint32_t reason3;
    uint32_t reason4;
    uint32_t report;
};

uint32_t authFailureSet(WLAN_DEV_INFO& adapter, const void* buffer, uint32_t length, uint32_t* needed,
                        const AuthFailureCodes& codes)
{
    // Only this path writes `needed`, so the caller can retry with a large enough buffer.
    if (length < authFailureRecordMin || buffer == nullptr) {
        if (needed != nullptr)
            *needed = authFailureRecordMin;
        return 15;
    }
    // Without LEAP the record is accepted and has no effect.
    if (!adapter.activeConfig.leapEnabled)
        return 0;
    ByteReader in{buffer, length};
    in.skip(authFailureCodeOffset);
    const uint32_t code = in.le32();
    in.skip(authFailureBssidOffset - authFailureCodeOffset - 4);
    const uint8_t* bssid = in.bytes(macLength).data();
    const uint8_t* ssid = adapter.pOwnBss != nullptr ? &adapter.pOwnBss->ssid.id : nullptr;
    if (code == codes.linkDown) {
        // The AP must be recorded before the link goes down, since `ssid` points into the current
        // BSS.
        ccxFailedApAdd(adapter, bssid, ssid, 2);
        cservLinkDown(adapter, 0, 1, 0);
    } else if (code == codes.reason3) {
        ccxFailedApAdd(adapter, bssid, ssid, 3);
    } else if (code == codes.reason4) {
        ccxFailedApAdd(adapter, bssid, ssid, 4);
    } else if (code == codes.report) {
        // Here the record's BSSID names the AP that was joined, not one that failed.
        ccxFailedApReport(adapter, bssid);
    }
    return 0;
}

} // namespace

uint32_t ccxAuthFailureSet(WLAN_DEV_INFO& adapter, const void* buffer, uint32_t length, uint32_t* needed)
{
    return authFailureSet(adapter, buffer, length, needed, {.linkDown = 1, .reason3 = 2, .reason4 = 3, .report = 4});
}

uint32_t ccxAuthFailureSet2(WLAN_DEV_INFO& adapter, const void* buffer, uint32_t length, uint32_t* needed)
{
    // The same number differs between the two OIDs: code 2 stores reason 3 through the first, but
    // stores reason 2 and drops the link through this one. Codes outside the set do nothing.
    return authFailureSet(adapter, buffer, length, needed, {.linkDown = 2, .reason3 = 3, .reason4 = 4, .report = 0});
}

int ccxPrevApReportSend(WLAN_DEV_INFO& adapter)
{
    CCX_INFO* ccx = context(adapter);
    if (ccx == nullptr || ccx->prevApReported || adapter.pOwnBss == nullptr || !adapter.pOwnBss->ccxCapable)
        return -1;
    uint8_t payload[prevApReportLength] = {};
    const uint8_t ssidLength = std::min<uint8_t>(ccx->prevApSsid[1], ssidFieldLength);
    // Whole seconds since the disassociation, rounded down: 2,500 ms are reported as 2.
    const uint32_t seconds = (osGetSystemUpTime() - ccx->disassocTime) / msPerSecond;
    ByteWriter out{payload, sizeof(payload)};
    out.be16(prevApTagAddress).be16(prevApTagAddressLength).bytes(ciscoOuiZero);
    out.bytes(ccx->prevApBssid).be16(ccx->prevApChannel).be16(ssidLength);
    // The SSID is padded to 32 bytes, so the fields behind it keep fixed offsets whatever its
    // length.
    out.bytes({ccx->prevApSsid + 2, ssidLength}).fill(0, ssidFieldLength - ssidLength);
    out.be16(static_cast<uint16_t>(seconds));
    out.be16(prevApTagReason).be16(prevApTagReasonLength).bytes(ciscoOuiZero).u8(ccx->prevApReason);
    const int result = sendToCurrentAp(adapter, iapp::TypePrevAp, prevApReportSubtype, payload, sizeof(payload));
    // Set only on success, so a failed send can be tried again by the next association or key
    // installation.
    if (result == 0)
        ccx->prevApReported = 1;
    return result;
}

void ccxKeyPlumbed(WLAN_DEV_INFO& adapter)
{
    if (context(adapter) != nullptr && wlanOwnNodeConnected(adapter) && linkSecured(adapter))
        prevApReportAfterLink(adapter);
}

void ccxAssocDone(WLAN_DEV_INFO& adapter, uint32_t reassociation)
{
    CCX_INFO* ccx = context(adapter);
    if (ccx == nullptr)
        return;
    if (!reassociation)
        ccx->roamNode = nullptr;
    if (linkSecured(adapter))
        prevApReportAfterLink(adapter);
    ccx->linkTestTxAttempts = 0;
    // A list received under an earlier association does not carry over; a new one has to arrive.
    ccxApListFree(adapter);
}

int ccxLocationRequestSend(WLAN_DEV_INFO& adapter, const uint8_t* buffer, uint32_t length)
{
    // The host's buffer holds subtype, one ignored byte, the payload length low byte first, then
    // the payload. A length of 4 needs at least 8 bytes, otherwise nothing is sent.
    ByteReader in{buffer, length};
    const uint8_t subtype = in.u8();
    in.skip(1);
    const uint16_t payloadLength = in.le16();
    const auto payload = in.bytes(payloadLength);
    if (!in.ok())
        return -1;
    return sendToCurrentAp(adapter, iapp::TypeLocation, subtype, payload.data(), payloadLength);
}

void ccxLocationResponseIndicate(WLAN_DEV_INFO& adapter, const uint8_t* iappHeader, uint32_t length)
{
    if (iappHeader == nullptr || length < iapp::headerLength)
        return;
    const auto header = parseHeader(ByteReader{iappHeader, length});
    if (!header)
        return;
    // Only the bytes that arrived go to the host, whatever the length field says.
    const uint32_t payloadLength = std::min<uint32_t>(header->length, length) - iapp::headerLength;
    // The host gets a four-byte head plus the payload, without the IAPP addresses. Ten payload
    // bytes make a 14-byte indication.
    const uint32_t total = locationResponseHead + payloadLength;
    const auto response = OsBlock<uint8_t>::allocate(total);
    if (!response)
        return;
    ByteWriter{response.get(), total}
        .le16(header->subtype)
        .le16(static_cast<uint16_t>(payloadLength))
        .bytes({iappHeader + iapp::headerLength, payloadLength});
    osIndicateCcxLocationResponse(adapter, response.get(), total);
}

} // namespace zel
