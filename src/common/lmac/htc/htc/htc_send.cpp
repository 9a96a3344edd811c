// Moving messages over the connected endpoints: the per-endpoint transmit rings and
// the scheduler that feeds them to HIF, control messages that bypass the rings, and
// the receive dispatch with its trailer, panic and watchdog handling.

#include "base/atomic.h"
#include "base/rules.h"
#include "common/lmac/htc/hif/hif.h"
#include "common/lmac/htc/htc/htc.h"
#include "common/lmac/htc/htc/htc_schedule.h"
#include "common/lmac/htc/osl/winxp/nbuf/osl_nbuf.h"
#include "ndis/adapter.h"
#include "usb/recovery.h"

namespace zel {

namespace {

constexpr const char* sendSource = "common/lmac/htc/htc/htc_send.cpp";
// Where the debugger line says a caller named an endpoint that does not exist.
constexpr int creditReportAssertLine = 457;
constexpr int busyAssertLine = 549;
constexpr size_t watchdogLength = sizeof(htcWatchdogReport);

HtcTarget& targetOf(void* context) { return *static_cast<HtcTarget*>(context); }

std::span<const uint8_t> bytesOf(const NBUF_DESC* buffer) { return {buffer->data, osl_nbuf_len(buffer)}; }

void freeEntry(NBUF_DESC* header, NBUF_DESC* data)
{
    osl_nbuf_free(data);
    osl_nbuf_free(header);
}

// Checks that what the header announces arrived; drops nothing itself. A frame
// that passes is cut to its header and payload.
bool acceptFrame(HtcTarget& target, NBUF_DESC* buffer, const HtcHeaderFields& header)
{
    switch (htcCheckFrame(header, osl_nbuf_len(buffer))) {
    case HtcFrameError::None:
        nbuf::setSegLen(*buffer, static_cast<uint32_t>(htcHeaderLength + header.payloadLength));
        return true;
    case HtcFrameError::ShortHeader:
        ++target.drops.shortHeader;
        return false;
    case HtcFrameError::PayloadOverrun:
        ++target.drops.payloadOverrun;
        return false;
    case HtcFrameError::TrailerOverrun:
    case HtcFrameError::BadTrailer:
        ++target.drops.trailerOverrun;
        return false;
    }
    return false;
}

// One queued entry out to HIF; 0, or non-zero when it could not go.
int sendEntry(HtcTarget& target, uint8_t endpointId, const HtcTxEntry& entry)
{
    NBUF_DESC* const carrier = entry.header != nullptr ? entry.header : entry.data;
    uint8_t* const start = osl_nbuf_push_head(carrier, htcHeaderLength);
    if (start == nullptr)
        return -1;
    const auto payloadLength = static_cast<uint16_t>(entry.headerLength + entry.dataLength);
    htcWriteHeader(std::span<uint8_t, htcHeaderLength>{start, htcHeaderLength}, endpointId, 0, payloadLength);
    return HIFSend(target.hif, target.endpoints[endpointId].uplinkPipe, entry.header, entry.data);
}

// One scheduling pass over every endpoint, highest id first; the transmit lock
// is held on entry and on return.
void passOverEndpoints(HtcTarget& target)
{
    for (uint32_t id = htcEndpointCount; id-- > 0;) {
        HtcEndpoint& endpoint = target.endpoints[id];
        const bool data = htcIsDataService(endpoint.serviceId);
        uint32_t quota = data ? htcDataQuota(endpoint.rank) : 0;
        for (;;) {
            if (data && quota-- == 0)
                break;
            if (endpoint.ring.empty())
                break;
            const uint32_t freeSlots = HIFGetFreeQueueNumber(target.hif, endpoint.uplinkPipe);
            if (freeSlots == 0) {
                ++endpoint.slotSkips;
                break;
            }
            if (data && !htcDataMaySend(endpoint.rank, freeSlots, HIFGetMaxQueueNumber(target.hif, endpoint.uplinkPipe)))
                break;
            const HtcTxEntry entry = *endpoint.ring.take();
            // Released around the send, so that USB can pack and complete frames
            // back into HTC without this lock.
            target.txLock.release();
            const int sent = sendEntry(target, static_cast<uint8_t>(id), entry);
            target.txLock.acquire();
            if (sent != 0) {
                ++endpoint.sendFailures;
                freeEntry(entry.header, entry.data);
                break;
            }
        }
    }
}

// Passes run on several threads, and from completions inside a send, but one
// sends at a time: with the lock let go around each send, a second pass would
// hand USB an endpoint's frames out of their order on the ring, and the peer
// takes a frame that arrives behind a later one under the same key for a
// replay. A pass asked for while one sends is run by that one when it is done.
void schedulePass(HtcTarget& target)
{
    target.txLock.acquire();
    if (target.txPassRunning) {
        target.txPassAgain = true;
        target.txLock.release();
        return;
    }
    target.txPassRunning = true;
    do {
        target.txPassAgain = false;
        passOverEndpoints(target);
    } while (target.txPassAgain);
    target.txPassRunning = false;
    target.txLock.release();
}

HtcEndpoint* wmiEndpoint(HtcTarget& target)
{
    for (HtcEndpoint& endpoint : target.endpoints)
        if (endpoint.serviceId == static_cast<uint16_t>(HtcService::Wmi) && !endpoint.parked)
            return &endpoint;
    return nullptr;
}

// A READY right behind the watchdog report means the target restarted itself.
bool readyAfterWatchdog(HtcTarget& target, std::span<const uint8_t> rest)
{
    const auto inner = htcReadHeader(rest);
    if (!inner || inner->endpointId != htcControlEndpoint || inner->flags != 0 ||
        htcCheckFrame(*inner, rest.size()) != HtcFrameError::None)
        return false;
    const auto payload = rest.subspan(htcHeaderLength, inner->payloadLength);
    if (htcControlMessageId(payload) != static_cast<uint16_t>(HtcControlId::Ready))
        return false;
    return HTCProcessReady(&target, payload) == Status::Done;
}

void handleWatchdog(HtcTarget& target, NBUF_DESC* buffer)
{
    osl_nbuf_pull_head(buffer, watchdogLength);
    if (readyAfterWatchdog(target, bytesOf(buffer))) {
        osl_nbuf_free(buffer);
        return;
    }
    // Fatal: with target restart enabled the target counts as lost, and WMI hears
    // of it so that it stops itself.
    if (atomicLoad(targetWatchFlag) == 0) {
        osl_nbuf_free(buffer);
        return;
    }
    HIFSetTargetFatal(target.hif);
    HtcEndpoint* wmi = wmiEndpoint(target);
    if (wmi == nullptr || wmi->rx == nullptr) {
        osl_nbuf_free(buffer);
        return;
    }
    wmi->rx(wmi->context, buffer, htcFatalReportEndpoint);
}

void dispatchControl(HtcTarget& target, std::span<const uint8_t> payload)
{
    const auto id = htcControlMessageId(payload);
    if (!id) {
        ++target.drops.shortControl;
        return;
    }
    switch (static_cast<HtcControlId>(*id)) {
    case HtcControlId::Ready:
        HTCProcessReady(&target, payload);
        break;
    case HtcControlId::ConnectServiceResponse:
        HTCProcessConnectRsp(&target, payload);
        break;
    case HtcControlId::ConfigPipeResponse:
        HTCProcessConfigPipeRsp(&target, payload);
        break;
    default:
        break;
    }
}

Status receiveOnEndpoint(HtcTarget& target, NBUF_DESC* buffer, const HtcHeaderFields& header)
{
    if (htcIsPanicRecord(bytesOf(buffer)) || header.endpointId >= htcEndpointCount) {
        osl_nbuf_free(buffer);
        return Status::Done;
    }
    if (!acceptFrame(target, buffer, header)) {
        osl_nbuf_free(buffer);
        return Status::NotConnected;
    }
    if ((header.flags & htcFlagTrailer) && HTCProcessTrailer(&target, buffer, header) != Status::Done) {
        osl_nbuf_free(buffer);
        return Status::NotConnected;
    }
    osl_nbuf_pull_head(buffer, htcHeaderLength);
    const HtcEndpoint& endpoint = target.endpoints[header.endpointId];
    if (endpoint.rx == nullptr) {
        osl_nbuf_free(buffer);
        return Status::Done;
    }
    endpoint.rx(endpoint.context, buffer, header.endpointId);
    return Status::Done;
}

Status receiveControl(HtcTarget& target, NBUF_DESC* buffer, const HtcHeaderFields& header)
{
    if (header.flags == 0) {
        const bool accepted = acceptFrame(target, buffer, header);
        if (accepted)
            dispatchControl(target, bytesOf(buffer).subspan(htcHeaderLength));
        osl_nbuf_free(buffer);
        return accepted ? Status::Done : Status::NotConnected;
    }
    if (header.flags & htcFlagTrailer) {
        Status result = Status::NotConnected;
        if (acceptFrame(target, buffer, header))
            result = HTCProcessTrailer(&target, buffer, header);
        osl_nbuf_free(buffer);
        return result;
    }
    osl_nbuf_free(buffer);
    return Status::Done;
}

} // namespace

Status HTCSend(HtcTarget* target, NBUF_DESC* header, NBUF_DESC* data, uint8_t endpointId)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    if (endpointId >= htcEndpointCount) {
        freeEntry(header, data);
        return Status::NotConnected;
    }
    return HTCTxSchedule(target, &target->endpoints[endpointId], header, data);
}

Status HTCTxSchedule(HtcTarget* target, HtcEndpoint* endpoint, NBUF_DESC* header, NBUF_DESC* data)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    if (endpoint != nullptr && data != nullptr) {
        target->txLock.acquire();
        const Status queued = HTCTxEnqueue(target, *endpoint, header, data);
        if (queued != Status::Done)
            ++endpoint->ringFullDrops;
        target->txLock.release();
        if (queued != Status::Done)
            freeEntry(header, data);
    }
    schedulePass(*target);
    return Status::Done;
}

void HTCTxFlush(HtcTarget* target) { schedulePass(*target); }

Status HTCTxEnqueue(HtcTarget* target, HtcEndpoint& endpoint, NBUF_DESC* header, NBUF_DESC* data)
{
    assertHeld(target->txLock, ZEL_HERE);
    const HtcTxEntry entry{.headerLength = header != nullptr ? osl_nbuf_len(header) : uint16_t{0},
                           .header = header,
                           .dataLength = osl_nbuf_len(data),
                           .data = data};
    return endpoint.ring.put(entry) ? Status::Done : Status::NothingToDo;
}

int HTCSendCtrl(HtcTarget* target, NBUF_DESC* header, NBUF_DESC* data, uint8_t flags, uint16_t payloadLength,
                uint8_t endpointId)
{
    NBUF_DESC* const carrier = header != nullptr ? header : data;
    if (carrier == nullptr)
        return toInt(Status::Failed);
    if (endpointId >= htcEndpointCount) {
        freeEntry(header, data);
        return toInt(Status::Failed);
    }
    uint8_t* const start = osl_nbuf_push_head(carrier, htcHeaderLength);
    if (start == nullptr) {
        freeEntry(header, data);
        return toInt(Status::Failed);
    }
    htcWriteHeader(std::span<uint8_t, htcHeaderLength>{start, htcHeaderLength}, endpointId, flags, payloadLength);
    const int sent = HIFSend(target->hif, target->endpoints[endpointId].uplinkPipe, header, data);
    // A refused message is still ours; nothing else would give the control buffer back.
    if (sent != 0)
        freeEntry(header, data);
    return sent;
}

bool HTC_busy(HtcTarget* target, uint8_t endpointId, uint32_t threshold)
{
    if (endpointId >= htcEndpointCount) {
        htcAssertFailed("HTC_busy", sendSource, busyAssertLine);
        return false;
    }
    const SpinLockGuard guard{target->txLock};
    return target->endpoints[endpointId].ring.size() >= threshold;
}

void HTCSetEpWmmParams(HtcTarget* target, uint8_t endpointId, uint32_t aifs, uint32_t cwmin, uint32_t cwmax)
{
    if (endpointId >= htcEndpointCount || !htcIsDataService(target->endpoints[endpointId].serviceId))
        return;
    const SpinLockGuard guard{target->txLock};
    HtcEndpoint& endpoint = target->endpoints[endpointId];
    endpoint.aifs = aifs;
    endpoint.aifsCwmin = aifs + cwmin;
    endpoint.cwmin = cwmin;
    endpoint.cwmax = cwmax;

    // The endpoint of each data service; when a service occurs twice the last wins.
    HtcEndpoint* byService[htcDataServiceCount] = {};
    for (HtcEndpoint& candidate : target->endpoints)
        if (htcIsDataService(candidate.serviceId) && !candidate.parked)
            byService[candidate.serviceId - static_cast<uint16_t>(HtcService::DataVoice)] = &candidate;
    HtcEndpoint* ranked[htcDataServiceCount] = {};
    uint32_t sums[htcDataServiceCount] = {};
    uint32_t ranks[htcDataServiceCount] = {};
    uint32_t count = 0;
    for (HtcEndpoint* found : byService)
        if (found != nullptr) {
            ranked[count] = found;
            sums[count++] = found->aifsCwmin;
        }
    htcRankBySum(sums, ranks, count);
    for (uint32_t i = 0; i < count; ++i)
        ranked[i]->rank = ranks[i];
}

void HTCDrainAll(HtcTarget* target)
{
    const SpinLockGuard guard{target->txLock};
    for (HtcEndpoint& endpoint : target->endpoints) {
        if (endpoint.serviceId == 0)
            continue;
        while (const auto entry = endpoint.ring.take())
            freeEntry(entry->headerLength != 0 ? entry->header : nullptr, entry->data);
        endpoint.ring.reset();
    }
}

int HTCRxHandler(void* context, NBUF_DESC* buffer, uint8_t)
{
    HtcTarget& target = targetOf(context);
    // The watchdog report is four bytes on their own, shorter than a header.
    if (htcStartsWith(bytesOf(buffer), htcWatchdogReport)) {
        handleWatchdog(target, buffer);
        return toInt(Status::Done);
    }
    const auto header = htcReadHeader(bytesOf(buffer));
    if (!header) {
        ++target.drops.shortHeader;
        osl_nbuf_free(buffer);
        return toInt(Status::NotConnected);
    }
    if (header->endpointId != htcControlEndpoint)
        return toInt(receiveOnEndpoint(target, buffer, *header));
    return toInt(receiveControl(target, buffer, *header));
}

void HTCTxCompletionHandler(void* context, NBUF_DESC* buffer)
{
    HtcTarget& target = targetOf(context);
    ByteReader r{bytesOf(buffer)};
    const uint8_t endpointId = r.u8();
    if (!r.ok() || endpointId == htcControlEndpoint || endpointId >= htcEndpointCount ||
        osl_nbuf_pull_head(buffer, htcHeaderLength) == nullptr) {
        osl_nbuf_free(buffer);
        return;
    }
    const HtcEndpoint& endpoint = target.endpoints[endpointId];
    if (endpoint.txComplete == nullptr) {
        osl_nbuf_free(buffer);
        return;
    }
    endpoint.txComplete(endpoint.context, buffer, endpointId);
}

Status HTCProcessTrailer(HtcTarget* target, NBUF_DESC* buffer, const HtcHeaderFields& header)
{
    // The receive path has cut the buffer to header and payload and checked that the
    // trailer fits the payload; a trailer that does not lie inside the buffer is
    // malformed all the same.
    ByteReader frame{bytesOf(buffer)};
    frame.skip(htcHeaderLength + header.payloadLength - header.trailerLength);
    const auto trailer = frame.bytes(header.trailerLength);
    const bool wellFormed = frame.ok() && htcWalkTrailer(trailer, [&](std::span<const uint8_t> pairs) {
        HTCProcessCreditRpt(target, pairs, header.endpointId);
    });
    osl_nbuf_trim_tail(buffer, header.trailerLength);
    if (!wellFormed) {
        ++target->drops.badTrailer;
        return Status::NotConnected;
    }
    return Status::Done;
}

void HTCProcessCreditRpt(HtcTarget* target, std::span<const uint8_t> pairs, uint8_t)
{
    // Credits are checked for range and otherwise ignored: flow control rests on
    // the host's own queues.
    const SpinLockGuard guard{target->txLock};
    ByteReader r{pairs};
    while (r.remaining() >= htcCreditPairLength) {
        const uint8_t endpointId = r.u8();
        r.u8();
        if (endpointId >= htcEndpointCount) {
            htcAssertFailed("HTCProcessCreditRpt", sendSource, creditReportAssertLine);
            return;
        }
    }
}

} // namespace zel
