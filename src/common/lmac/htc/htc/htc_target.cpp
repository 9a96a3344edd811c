// The HTC target object, its endpoint records and the set-up exchange with the
// target: READY, the service connections, the data pipe's configuration and
// SETUP_COMPLETE.

#include "base/rules.h"
#include "common/lmac/device/os_shim.h"
#include "common/lmac/htc/hif/hif.h"
#include "common/lmac/htc/htc/htc.h"
#include "common/lmac/htc/osl/winxp/nbuf/osl_nbuf.h"
#include "ndis/adapter.h"

namespace zel {

namespace {

constexpr uint32_t readyWaitMs = 5'000;
constexpr uint32_t controlWaitMs = 2'000;
// Control buffers for the messages without metadata.
constexpr uint16_t controlBufferLength = 58;
constexpr uint8_t firstServiceEndpoint = 1;

// Kept once by HTCInit; plain data, so no constructor runs.
HtcClientCallbacks clientCallbacks;
bool clientRegistered;

// PASSIVE_LEVEL. True when the event was signalled in time.
bool waitEvent(KEVENT& event, uint32_t milliseconds)
{
    LARGE_INTEGER timeout;
    timeout.QuadPart = -static_cast<int64_t>(milliseconds) * 10'000;  // relative, 100 ns units
    return KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout) == STATUS_SUCCESS;
}

// A zeroed control buffer whose data starts behind the room for the HTC header.
NBUF_DESC* controlBufferAlloc(HtcTarget& target, uint16_t length)
{
    NBUF_DESC* buffer = osl_nbuf_alloc(*target.os, OslNbufPool::Control, length);
    if (buffer == nullptr)
        return nullptr;
    NdisZeroMemory(buffer->data, osl_nbuf_len(buffer));
    osl_nbuf_pull_head(buffer, htcHeaderLength);
    return buffer;
}

// Writes one control message into the buffer's data and sends exactly that much
// on endpoint 0.
template <typename Write>
Status sendControl(HtcTarget& target, NBUF_DESC* buffer, Write&& write)
{
    const size_t length = write(std::span<uint8_t>{buffer->data, osl_nbuf_len(buffer)});
    nbuf::setSegLen(*buffer, static_cast<uint32_t>(length));
    // HIF answers 0 or -1.
    return HTCSendCtrl(&target, nullptr, buffer, 0, static_cast<uint16_t>(length), htcControlEndpoint) == 0
               ? Status::Done
               : Status::Failed;
}

void clearRecord(HtcEndpoint& endpoint)
{
    endpoint.serviceId = 0;
    endpoint.parked = 0;
    endpoint.context = nullptr;
    endpoint.txComplete = nullptr;
    endpoint.rx = nullptr;
    endpoint.connectWord = 0;
}

// Under the control lock. The record holding the parked request for the service.
HtcEndpoint* findParked(HtcTarget& target, uint16_t serviceId)
{
    for (uint32_t id = htcEndpointCount - 1; id >= firstServiceEndpoint; --id) {
        HtcEndpoint& endpoint = target.endpoints[id];
        if (endpoint.parked && endpoint.serviceId == serviceId)
            return &endpoint;
    }
    return nullptr;
}

void unpark(HtcTarget& target, HtcEndpoint& record, uint16_t serviceId)
{
    const SpinLockGuard guard{target.controlLock};
    if (record.parked && record.serviceId == serviceId)
        clearRecord(record);
}

} // namespace

Status HTCInit(const HtcClientCallbacks& callbacks)
{
    assertPassiveLevel(ZEL_HERE);
    if (clientRegistered)
        return Status::Done;
    clientRegistered = true;
    clientCallbacks = callbacks;
    HIFRegisterDeviceHooks({.deviceInserted = HTCCreate, .deviceRemoved = HTCDeviceRemoved});
    return Status::Done;
}

void* HTCCreate(HifDevice* device, OS_DEV_INFO* os)
{
    auto* target = static_cast<HtcTarget*>(zel_zalloc(sizeof(HtcTarget)));
    if (target == nullptr)
        return nullptr;
    target->controlLock.init();
    target->txLock.init();
    target->os = os;
    target->hif = device;
    target->lastConnectEndpoint = -1;
    for (uint32_t id = 0; id < htcEndpointCount; ++id)
        target->endpoints[id].endpointId = id;
    HIFRegisterCallbacks(device, target,
                         {.context = target, .txComplete = HTCTxCompletionHandler, .rx = HTCRxHandler});

    KeInitializeEvent(&target->controlResponse, SynchronizationEvent, FALSE);
    // Not signalled: HTCWaitTarget waits for READY. (Created signalled and taken at
    // once comes to the same, but would look like a lock the thread holds.)
    KeInitializeEvent(&target->ready, SynchronizationEvent, FALSE);

    HtcEndpoint& control = target->endpoints[htcControlEndpoint];
    HIFGetDefaultPipe(device, control.uplinkPipe, control.downlinkPipe);
    control.self = &control;

    os->htcTarget = target;
    if (clientCallbacks.targetCreated != nullptr)
        clientCallbacks.targetCreated(os, target);
    return target;
}

void HTCDeviceRemoved(HtcTarget* target)
{
    if (clientCallbacks.targetRemoved != nullptr)
        clientCallbacks.targetRemoved(target->adapter);
}

void HTCSetOsHandles(HtcTarget* target, WLAN_DEV_INFO* adapter, OS_DEV_INFO* os, const uint32_t* clientWord)
{
    target->adapter = adapter;
    target->os = os;
    target->clientWord = clientWord != nullptr ? *clientWord : 0;
}

HifDevice* HTCGetHifHandle(HtcTarget* target) { return target->hif; }

Status HTCWaitTarget(HtcTarget* target)
{
    assertPassiveLevel(ZEL_HERE);
    HIFStart(target->hif);
    return waitEvent(target->ready, readyWaitMs) ? Status::Done : Status::Failed;
}

Status HTCConnectService(HtcTarget* target, const HtcServiceConnectReq& request, int32_t& endpointId)
{
    assertPassiveLevel(ZEL_HERE);
    HtcEndpoint* record = nullptr;
    {
        const SpinLockGuard guard{target->controlLock};
        for (uint32_t id = htcEndpointCount - 1; id >= firstServiceEndpoint && record == nullptr; --id)
            if (target->endpoints[id].serviceId == 0)
                record = &target->endpoints[id];
        if (record == nullptr)
            return Status::NotConnected;
        record->serviceId = request.serviceId;
        record->parked = 1;
        record->connectWord = request.connectWord;
        record->uplinkPipe = MapSvc2ULPipe(request.serviceId);
        record->downlinkPipe = MapSvc2DLPipe(request.serviceId);
        record->context = request.context;
        record->txComplete = request.txComplete;
        record->rx = request.rx;
    }

    const uint8_t metadataLength =
        request.metadata != nullptr && request.metadataLength <= htcMaxMetadataLength ? request.metadataLength : 0;
    NBUF_DESC* buffer =
        controlBufferAlloc(*target, static_cast<uint16_t>(htcHeaderLength + htcConnectServiceLength + metadataLength));
    if (buffer == nullptr) {
        unpark(*target, *record, request.serviceId);
        return Status::NoBuffer;
    }

    // A late answer to an earlier exchange must not stand for this one.
    KeClearEvent(&target->controlResponse);
    target->lastConnectEndpoint = -1;
    const HtcConnectServiceFields fields{.serviceId = request.serviceId,
                                         .connectionFlags = request.connectionFlags,
                                         .downlinkPipe = record->downlinkPipe,
                                         .uplinkPipe = record->uplinkPipe,
                                         .metadataLength = metadataLength};
    const Status sent = sendControl(*target, buffer, [&](std::span<uint8_t> out) { return htcWriteConnectService(out, fields); });
    if (sent != Status::Done) {
        unpark(*target, *record, request.serviceId);
        return sent;
    }

    const bool answered = waitEvent(target->controlResponse, controlWaitMs);
    if (!answered)
        unpark(*target, *record, request.serviceId);
    endpointId = target->lastConnectEndpoint;
    return answered ? Status::Done : Status::Failed;
}

Status HTCConfigPipe(HtcTarget* target, uint8_t pipe, uint8_t credits)
{
    assertPassiveLevel(ZEL_HERE);
    NBUF_DESC* buffer = controlBufferAlloc(*target, controlBufferLength);
    if (buffer == nullptr)
        return Status::NoBuffer;
    KeClearEvent(&target->controlResponse);
    const Status sent = sendControl(*target, buffer, [&](std::span<uint8_t> out) { return htcWriteConfigPipe(out, pipe, credits); });
    if (sent != Status::Done)
        return sent;
    if (!waitEvent(target->controlResponse, controlWaitMs))
        return Status::Failed;
    return target->configPipeStatus == htcStatusOk ? Status::Done : Status::Failed;
}

Status HTCStart(HtcTarget* target)
{
    assertPassiveLevel(ZEL_HERE);
    // A refused or unanswered pipe configuration does not stop the start.
    HTCConfigPipe(target, static_cast<uint8_t>(HifPipe::DataOut), static_cast<uint8_t>(target->creditCount));
    NBUF_DESC* buffer = controlBufferAlloc(*target, controlBufferLength);
    if (buffer == nullptr)
        return Status::NoBuffer;
    return sendControl(*target, buffer, [](std::span<uint8_t> out) { return htcWriteSetupComplete(out); });
}

void HTCDestroy(HtcTarget* target)
{
    HTCDrainAll(target);
    KeSetEvent(&target->ready, 0, FALSE);
    if (target->os != nullptr && target->os->htcTarget == target)
        target->os->htcTarget = nullptr;
    target->controlLock.free();
    target->txLock.free();
    zel_free(target);
}

Status HTCProcessReady(HtcTarget* target, std::span<const uint8_t> payload)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    const auto ready = htcParseReady(payload);
    if (!ready) {
        ++target->drops.shortControl;
        return Status::NotConnected;
    }
    target->creditCount = ready->creditCount;
    target->creditSize = ready->creditSize;
    HtcEndpoint& control = target->endpoints[htcControlEndpoint];
    control.serviceId = htcControlServiceId;
    control.maxMessageLength = htcControlMaxMessage;
    KeSetEvent(&target->ready, 0, FALSE);
    return Status::Done;
}

Status HTCProcessConnectRsp(HtcTarget* target, std::span<const uint8_t> payload)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    const auto response = htcParseConnectResponse(payload);
    if (!response) {
        ++target->drops.shortControl;
        return Status::NotConnected;
    }
    Status result = Status::Done;
    {
        const SpinLockGuard guard{target->controlLock};
        HtcEndpoint* parked = findParked(*target, response->serviceId);
        if (parked == nullptr) {
            // Nothing waits for it: an answer that came after its request gave up.
            ++target->drops.strayConnect;
            return Status::NotConnected;
        }
        // The request's fields, before its record may be refilled below.
        const struct {
            uint16_t serviceId;
            void* context;
            HtcTxCompleteFn txComplete;
            HtcRxFn rx;
            uint32_t connectWord;
            uint8_t uplinkPipe;
            uint8_t downlinkPipe;
        } request{parked->serviceId, parked->context, parked->txComplete, parked->rx,
                  parked->connectWord, parked->uplinkPipe, parked->downlinkPipe};
        clearRecord(*parked);
        const bool validEndpoint =
            response->endpointId >= firstServiceEndpoint && response->endpointId < htcEndpointCount;
        if (!validEndpoint)
            ++target->drops.badEndpoint;
        if (response->status != htcStatusOk || !validEndpoint) {
            target->lastConnectEndpoint = -1;
            result = Status::NotConnected;
        } else {
            HtcEndpoint& endpoint = target->endpoints[response->endpointId];
            endpoint.serviceId = request.serviceId;
            endpoint.parked = 0;
            endpoint.txComplete = request.txComplete;
            endpoint.rx = request.rx;
            endpoint.context = request.context;
            endpoint.connectWord = request.connectWord;
            endpoint.uplinkPipe = request.uplinkPipe;
            endpoint.downlinkPipe = request.downlinkPipe;
            endpoint.maxMessageLength = response->maxMessageLength;
            endpoint.endpointId = response->endpointId;
            endpoint.self = &endpoint;
            endpoint.creditSize = target->creditSize;
            endpoint.creditsPerMessage = htcCreditsPerMessage(endpoint.maxMessageLength, target->creditSize);
            target->lastConnectEndpoint = response->endpointId;
        }
    }
    KeSetEvent(&target->controlResponse, 0, FALSE);
    return result;
}

Status HTCProcessConfigPipeRsp(HtcTarget* target, std::span<const uint8_t> payload)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    const auto response = htcParseConfigPipeResponse(payload);
    if (!response) {
        ++target->drops.shortControl;
        return Status::NotConnected;
    }
    target->configPipeStatus = response->status;
    KeSetEvent(&target->controlResponse, 0, FALSE);
    return Status::Done;
}

} // namespace zel
