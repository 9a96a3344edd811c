#include "base/rules.h"
#include "common/lmac/htc/wmi/wmi.h"

#include "base/atomic.h"
#include "base/scope_guard.h"
#include "common/lmac/device/os_shim.h"
#include "common/lmac/htc/htc/htc.h"
#include "common/lmac/htc/osl/winxp/nbuf/osl_nbuf.h"
#include "ndis/adapter.h"
#include "ndis/os/buffer_pool.h"

namespace zel {

namespace {

constexpr uint32_t commandLockWaitMs = 5'000;
constexpr uint32_t responseWaitMs = 2'000;
// Five unanswered commands in a row: the target is taken as gone until wmi_start.
constexpr uint8_t timeoutsBeforeStop = 5;
// Room for the HTC and the WMI header in front of a command's payload.
constexpr uint16_t commandHeadroom = htcHeaderLength + wmiHeaderLength;
constexpr uint32_t regWriteResponseLength = 4;
constexpr uint32_t unusedTimeout = 100;

constexpr const char* wmiSource = "common/lmac/htc/wmi/wmi.cpp";
constexpr int emptyRingAssertLine = 65;

WmiContext& contextOf(void* context) { return *static_cast<WmiContext*>(context); }

int waitEvent(KEVENT& event, uint32_t milliseconds)
{
    LARGE_INTEGER timeout;
    timeout.QuadPart = -static_cast<int64_t>(milliseconds) * 10'000;  // relative, 100 ns units
    return KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout) == STATUS_SUCCESS ? 0 : 1;
}

void releaseCommandLock(WmiContext& context) { KeSetEvent(&context.commandLock, 0, FALSE); }

bool isStopped(WmiContext& context) { return atomicLoad(context.stopped) != 0; }

void sendRegWrites(WmiContext& context, const RegWritePair* pairs, uint32_t count)
{
    uint8_t response[regWriteResponseLength] = {};
    // A lost batch has no status path to its callers; the HAL goes on.
    wmi_cmd(&context, static_cast<uint16_t>(WmiCommand::RegWrite), reinterpret_cast<const uint8_t*>(pairs),
            static_cast<uint16_t>(count * sizeof(RegWritePair)), response, regWriteResponseLength, unusedTimeout);
}

} // namespace

int wmi_cmd_lock_wait(KEVENT& event) { return waitEvent(event, commandLockWaitMs); }

int wmi_rsp_wait(KEVENT& event) { return waitEvent(event, responseWaitMs); }

WmiContext* wmi_attach(WLAN_DEV_INFO* client, OS_DEV_INFO* os, WmiEventFn callback)
{
    assertPassiveLevel(ZEL_HERE);
    auto* context = static_cast<WmiContext*>(zel_zalloc(sizeof(WmiContext)));
    if (context == nullptr)
        return nullptr;
    context->client = client;
    context->os = os;
    context->eventCallback = callback;
    context->eventLock.init();
    context->responseLock.init();
    KeInitializeEvent(&context->commandLock, SynchronizationEvent, TRUE);
    KeInitializeEvent(&context->responseEvent, SynchronizationEvent, FALSE);
    zel_tasklet_init(*os, context->eventTasklet, wmi_evthdl_tasklet, context);
    os->wmiContext = context;
    return context;
}

Status wmi_connect(HtcTarget* target, WmiContext* context, uint32_t& endpoint)
{
    assertPassiveLevel(ZEL_HERE);
    const HtcServiceConnectReq request{.serviceId = static_cast<uint16_t>(HtcService::Wmi),
                                       .connectionFlags = 0,
                                       .metadata = nullptr,
                                       .metadataLength = 0,
                                       .context = context,
                                       .txComplete = wmi_tx_complete,
                                       .rx = WmiCtrl_EpRecv,
                                       .connectWord = 0};
    int32_t assigned = -1;
    const Status result = HTCConnectService(target, request, assigned);
    context->htc = target;
    // A refused or unanswered connection leaves WMI unconnected, so that commands
    // fail at once instead of going to no endpoint.
    context->endpoint = result == Status::Done && assigned > 0 ? static_cast<uint32_t>(assigned) : 0;
    endpoint = context->endpoint;
    return result;
}

void wmi_start(WmiContext* context)
{
    assertPassiveLevel(ZEL_HERE);
    KeClearEvent(&context->responseEvent);
    if (wmi_cmd_lock_wait(context->commandLock) != 0)
        return;
    atomicStore(context->stopped, uint16_t{0});
    // The count of time-outs in a row starts afresh with the target.
    context->consecutiveTimeouts = 0;
    releaseCommandLock(*context);
}

void wmi_stop(WmiContext* context)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    atomicStore(context->stopped, uint16_t{1});
    KeSetEvent(&context->responseEvent, 0, FALSE);
}

void wmi_detach(WmiContext* context)
{
    assertPassiveLevel(ZEL_HERE);
    if (context == nullptr)
        return;
    wmi_stop(context);
    zel_tasklet_kill(*context->os, context->eventTasklet);
    // Events nobody will run any more still hold their buffers.
    while (const auto event = context->events.take())
        osl_nbuf_free(event->buffer);
    if (context->os->wmiContext == context)
        context->os->wmiContext = nullptr;
    context->eventLock.free();
    context->responseLock.free();
    zel_free(context);
}

NBUF_DESC* wmi_cmd_buf_alloc(uint16_t length, uint32_t alignment, OS_DEV_INFO* os, uint16_t headroom)
{
    const uint32_t slack = alignment > 1 ? alignment - 1 : 0;
    const uint32_t total = length + slack + headroom;
    if (total > controlBufferSize)
        return nullptr;
    NBUF_DESC* buffer = osl_nbuf_alloc(*os, OslNbufPool::Control, static_cast<uint16_t>(total));
    if (buffer == nullptr)
        return nullptr;
    NdisZeroMemory(buffer->data, total);
    if (slack != 0) {
        const auto address = reinterpret_cast<uintptr_t>(buffer->data);
        const auto pad = static_cast<uint16_t>((alignment - address % alignment) % alignment);
        osl_nbuf_pull_head(buffer, pad);
    }
    osl_nbuf_pull_head(buffer, headroom);
    nbuf::setSegLen(*buffer, length);
    return buffer;
}

Status wmi_cmd_send(WmiContext* context, uint16_t commandId, NBUF_DESC* buffer)
{
    ++context->sequence;
    uint8_t* const start = osl_nbuf_push_head(buffer, wmiHeaderLength);
    if (start == nullptr) {
        osl_nbuf_free(buffer);
        return Status::Done;
    }
    auto& header = *reinterpret_cast<WmiCommandHeader*>(start);
    header.id = commandId;
    header.sequence = context->sequence;
    if (const WmiCommandName* name = wmiCommandName(commandId); name != nullptr && name->trace)
        zel_dprintf("WMI %s seq %u\n", name->name, context->sequence);
    HTCSend(context->htc, nullptr, buffer, static_cast<uint8_t>(context->endpoint));
    return Status::Done;
}

namespace {

// Under the command lock, not stopped: sends the command and waits for its answer.
Status exchange(WmiContext& context, uint16_t commandId, NBUF_DESC* buffer, uint8_t* response,
                uint32_t responseLength)
{
    {
        const SpinLockGuard guard{context.responseLock};
        context.waiter = {.waiting = true,
                          .id = commandId,
                          .sequence = static_cast<uint16_t>(context.sequence + 1),
                          .response = response,
                          .responseLength = responseLength,
                          .answered = false};
    }
    KeClearEvent(&context.responseEvent);
    wmi_cmd_send(&context, commandId, buffer);
    wmi_rsp_wait(context.responseEvent);

    bool answered = false;
    {
        // After this no late response can reach the caller's buffer.
        const SpinLockGuard guard{context.responseLock};
        answered = context.waiter.answered;
        context.waiter = {};
    }
    if (isStopped(context))
        return Status::Failed;
    if (!answered) {
        if (++context.consecutiveTimeouts >= timeoutsBeforeStop)
            atomicStore(context.stopped, uint16_t{1});
        return Status::Failed;
    }
    context.consecutiveTimeouts = 0;
    return Status::Done;
}

// Under the command lock, not stopped: register writes still held go out ahead of
// the command about to be sent, so that the target takes every command and write
// in the order they were made.
void sendHeldWrites(WmiContext& context)
{
    const uint32_t count = context.batch.count;
    if (count == 0)
        return;
    context.batch.count = 0;
    const auto length = static_cast<uint16_t>(count * sizeof(RegWritePair));
    NBUF_DESC* buffer = wmi_cmd_buf_alloc(length, 0, context.os, commandHeadroom);
    // Lost like the pairs of a batch whose command fails; the HAL goes on.
    if (buffer == nullptr)
        return;
    NdisMoveMemory(buffer->data, context.batch.pairs, length);
    uint8_t response[regWriteResponseLength] = {};
    exchange(context, static_cast<uint16_t>(WmiCommand::RegWrite), buffer, response, regWriteResponseLength);
}

} // namespace

Status wmi_cmd(WmiContext* context, uint16_t commandId, const uint8_t* payload, uint16_t length, uint8_t* response,
               uint32_t responseLength, uint32_t)
{
    assertPassiveLevel(ZEL_HERE);
    if (context == nullptr)
        return Status::NotFound;
    if (context->endpoint == 0)
        return Status::NotConnected;
    NBUF_DESC* buffer = wmi_cmd_buf_alloc(length, 0, context->os, commandHeadroom);
    if (buffer == nullptr)
        return Status::NoBuffer;
    if (payload != nullptr && length != 0)
        NdisMoveMemory(buffer->data, payload, length);

    // A wedged lock must not hang the driver: after the wait, go on as if held.
    wmi_cmd_lock_wait(context->commandLock);
    const ScopeGuard unlock{[&] { releaseCommandLock(*context); }};
    if (isStopped(*context)) {
        osl_nbuf_free(buffer);
        return Status::Failed;
    }
    sendHeldWrites(*context);
    if (isStopped(*context)) {
        osl_nbuf_free(buffer);
        return Status::Failed;
    }
    return exchange(*context, commandId, buffer, response, responseLength);
}

void wmi_tx_complete(void*, NBUF_DESC* buffer, uint8_t) { osl_nbuf_free(buffer); }

void WmiCtrl_EpRecv(void* context, NBUF_DESC* buffer, uint8_t endpoint)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    WmiContext& wmi = contextOf(context);
    if (isStopped(wmi)) {
        osl_nbuf_free(buffer);
        return;
    }
    if (endpoint == htcFatalReportEndpoint) {
        wmi_stop(&wmi);
        osl_nbuf_free(buffer);
        return;
    }
    wmi_recv(&wmi, buffer);
}

Status wmi_recv(WmiContext* context, NBUF_DESC* buffer)
{
    const auto message = wmiParseMessage({buffer->data, osl_nbuf_len(buffer)});
    if (!message) {
        ++context->drops.shortMessages;
        osl_nbuf_free(buffer);
        return Status::Done;
    }
    if (!message->isEvent()) {
        bool matched = false;
        {
            const SpinLockGuard guard{context->responseLock};
            if (wmiResponseMatches(context->waiter, *message)) {
                wmiTakeResponse(context->waiter, message->body);
                matched = true;
            }
        }
        if (matched)
            KeSetEvent(&context->responseEvent, 0, FALSE);
        else
            ++context->drops.strayResponses;
        osl_nbuf_free(buffer);
        return Status::Done;
    }

    bool queued = false;
    {
        const SpinLockGuard guard{context->eventLock};
        queued = context->events.put({.id = message->id,
                                      .buffer = buffer,
                                      .data = message->body.data(),
                                      .length = static_cast<uint32_t>(message->body.size())});
    }
    if (!queued) {
        ++context->drops.eventsDropped;
        osl_nbuf_free(buffer);
        return Status::NothingToDo;
    }
    zel_tasklet_schedule(context->eventTasklet);
    return Status::Done;
}

void wmi_evthdl_tasklet(void* argument)
{
    assertPassiveLevel(ZEL_HERE);
    WmiContext& context = contextOf(argument);
    std::optional<WmiEventRecord> event;
    {
        const SpinLockGuard guard{context.eventLock};
        event = context.events.take();
    }
    if (!event) {
        htcAssertFailed("wmi_evthdl_tasklet", wmiSource, emptyRingAssertLine);
        return;
    }
    if (context.eventCallback != nullptr)
        context.eventCallback(context.client, event->id, event->data, event->length);
    osl_nbuf_free(event->buffer);
}

void wmi_reg_write_buffered(WmiContext* context, uint32_t address, uint32_t value)
{
    assertPassiveLevel(ZEL_HERE);
    if (context == nullptr)
        return;
    RegWritePair full[regWriteBatchPairs];
    uint32_t count = 0;
    wmi_cmd_lock_wait(context->commandLock);
    if (regBatchAppend(context->batch, address, value))
        count = regBatchTake(context->batch, full);
    releaseCommandLock(*context);
    // Sent once the lock is free. A command from elsewhere can slip in before them;
    // within a batch the pairs keep their order.
    if (count != 0)
        sendRegWrites(*context, full, count);
}

void wmi_reg_write_flush(WmiContext* context)
{
    assertPassiveLevel(ZEL_HERE);
    if (context == nullptr)
        return;
    RegWritePair held[regWriteBatchPairs];
    wmi_cmd_lock_wait(context->commandLock);
    const uint32_t count = regBatchTake(context->batch, held);
    releaseCommandLock(*context);
    if (count != 0)
        sendRegWrites(*context, held, count);
}

} // namespace zel
