/*
 * Plays the NDIS side of a miniport: each operation runs a registered handler through
 * runOnNdisThread and intoDriver, then gathers what the driver reported in the adapter's Miniport
 * record. Requests and resets clear their completion slot, call the handler and, if it pends, run
 * the bench until the slot fills or completionLimit passes. Sends and received packets are tracked
 * by pointer until completed or handed back. A switch point observer, installed by initialize or
 * by a timed action, feeds the start-up recorder and the watches. driverEntry has to run before
 * initialize, which needs the registered handlers.
 */
#include "sim/host/host.h"

#include "sim/adapter/adapter.h"
#include "sim/kernel/driver_call.h"

#include <algorithm>

namespace zelsim {

// The observer captures this host, so it is removed before the members go. Packets still in
// sendsOut were never completed and are freed here, since collectSendCompletions frees completed
// ones only.
Host::~Host()
{
    if (observing_)
        onSwitchPoint({});
    for (auto& adapter : adapters_)
        for (PNDIS_PACKET packet : adapter->sendsOut)
            freeHostPacket(packet);
}

NTSTATUS Host::driverEntry()
{
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    runOnNdisThread([&] { status = entry_(driverObject(), registryPath()); });
    return status;
}

const NDIS_MINIPORT_CHARACTERISTICS& Host::characteristics() const
{
    // With no miniport registered the caller gets a zeroed set, whose handlers are null and whose
    // NDIS version is 0, so checkForHang and shutdown can test it like a real one.
    static const NDIS_MINIPORT_CHARACTERISTICS none{};
    const NDIS_MINIPORT_CHARACTERISTICS* registered = registeredMiniport();
    return registered ? *registered : none;
}

Host::Adapter& Host::initialize(std::vector<NDIS_MEDIUM> media, unsigned deviceIndex)
{
    auto adapter = std::make_unique<Adapter>();
    adapter->deviceIndex = deviceIndex;
    Device& dev = device(deviceIndex);
    // The adapter is plugged in before NDIS initialises its miniport, as PnP does.
    zelsim::adapter(deviceIndex);
    adapter->miniport = &createMiniport(dev);
    // The vector owns the adapter through a pointer, so this reference stays valid when later
    // adapters make adapters_ grow.
    Adapter& a = *adapter;
    adapters_.push_back(std::move(adapter));
    // Without registered handlers the adapter is still returned, with its status left at
    // NDIS_STATUS_FAILURE.
    const auto* handlers = registeredMiniport();
    if (!handlers)
        return a;
    StartupRecorder recorder{a.startup, deviceIndex};
    // The recorder is a local that stepRecorder_ refers to, so stepRecorder_ has to be cleared
    // before this method returns.
    stepRecorder_ = [&recorder] { recorder(); };
    watch();
    a.startupWaitsBegin = waits().size();
    a.startupTraceBegin = trace().size();
    runOnNdisThread([&] {
        a.status = intoDriver(handlers->InitializeHandler, &a.openError, &a.selectedMedium, media.data(),
                              static_cast<UINT>(media.size()), a.miniport->block, wrapperConfigurationContext(dev));
    });
    recorder.finish();
    stepRecorder_ = nullptr;
    a.startupWaitsEnd = waits().size();
    a.startupTraceEnd = trace().size();
    a.startupEnd = now();
    if (a.status == NDIS_STATUS_SUCCESS && !a.miniport->attributesSet)
        reportFinding("no-attributes", "initialise succeeded without NdisMSetAttributesEx");
    return a;
}

Host::RequestResult Host::request(Adapter& adapter, Miniport::Request kind, NDIS_OID oid,
                                  std::vector<uint8_t> buffer)
{
    const auto& handlers = characteristics();
    Miniport& miniport = *adapter.miniport;
    RequestResult result;
    result.data = std::move(buffer);
    // Both are set before the handler runs, as it may complete the request before it returns.
    // Clearing the slot keeps an earlier request's completion from being taken for this one.
    miniport.pendingRequest = kind;
    miniport.requestCompletion.reset();
    runOnNdisThread(
        [&] {
            const auto length = static_cast<ULONG>(result.data.size());
            // An empty buffer goes down as a null pointer with length 0, as in the scan request.
            PVOID information = result.data.empty() ? nullptr : result.data.data();
            result.status = kind == Miniport::Request::Query
                                ? intoDriver(handlers.QueryInformationHandler, adapter.context(), oid, information, length,
                                             &result.bytesDone, &result.bytesNeeded)
                                : intoDriver(handlers.SetInformationHandler, adapter.context(), oid, information, length,
                                             &result.bytesDone, &result.bytesNeeded);
        },
        DISPATCH_LEVEL);
    // An answer given at once is final, so a filled completion slot means the driver answered
    // twice.
    if (result.status != NDIS_STATUS_PENDING) {
        if (miniport.requestCompletion)
            reportFinding("completed-twice", "a request answered at once was also completed");
        miniport.pendingRequest = Miniport::Request::None;
        return result;
    }
    result.completedLate = true;
    // The buffer and both counts live in result, which stays in place while the bench runs, so the
    // driver can fill them until it completes. After a timeout the status returned is still
    // NDIS_STATUS_PENDING.
    if (!runUntil([&] { return miniport.requestCompletion.has_value(); }, completionLimit)) {
        reportFinding("never-completed", "a pended request was not completed");
        miniport.pendingRequest = Miniport::Request::None;
        return result;
    }
    result.status = *miniport.requestCompletion;
    return result;
}

Host::RequestResult Host::query(Adapter& adapter, NDIS_OID oid, ULONG length)
{
    // The buffer starts zeroed, so bytes the driver leaves alone read as 0.
    return request(adapter, Miniport::Request::Query, oid, std::vector<uint8_t>(length, 0));
}

Host::RequestResult Host::query(Adapter& adapter, NDIS_OID oid, std::vector<uint8_t> buffer)
{
    return request(adapter, Miniport::Request::Query, oid, std::move(buffer));
}

Host::RequestResult Host::set(Adapter& adapter, NDIS_OID oid, std::vector<uint8_t> data)
{
    return request(adapter, Miniport::Request::Set, oid, std::move(data));
}

NDIS_STATUS Host::bindProtocol(Adapter& adapter)
{
    constexpr NDIS_OID currentPacketFilter = 0x0001010E;
    constexpr uint32_t directed = 0x01;
    constexpr uint32_t multicast = 0x02;
    constexpr uint32_t broadcast = 0x08;
    // The filter is 0x01 | 0x02 | 0x08 = 0x0B, passed as a little-endian 32-bit value: 0B 00 00
    // 00.
    constexpr uint32_t filter = directed | multicast | broadcast;
    return set(adapter, currentPacketFilter,
               {static_cast<uint8_t>(filter), static_cast<uint8_t>(filter >> 8), static_cast<uint8_t>(filter >> 16),
                static_cast<uint8_t>(filter >> 24)})
        .status;
}

std::vector<NDIS_STATUS> Host::send(Adapter& adapter, const std::vector<std::vector<uint8_t>>& frames)
{
    std::vector<PNDIS_PACKET> packets;
    for (const auto& frame : frames)
        packets.push_back(hostPacket(frame));
    // Recorded as out before the call, so the packets are tracked even when the handler completes
    // them before it returns.
    adapter.sendsOut.insert(adapter.sendsOut.end(), packets.begin(), packets.end());
    const auto& handlers = characteristics();
    runOnNdisThread(
        [&] {
            intoDriver(handlers.SendPacketsHandler, adapter.context(), packets.empty() ? nullptr : packets.data(),
                       static_cast<UINT>(packets.size()));
        },
        DISPATCH_LEVEL);
    std::vector<NDIS_STATUS> statuses;
    // Statuses are read before collectSendCompletions, which frees the completed packets and drops
    // their completions. A packet without a completion keeps NDIS_STATUS_PENDING and is left for a
    // later collection.
    for (PNDIS_PACKET packet : packets) {
        NDIS_STATUS status = NDIS_STATUS_PENDING;
        for (const auto& completion : adapter.miniport->sendCompletions)
            if (completion.packet == packet)
                status = completion.status;
        statuses.push_back(status);
    }
    collectSendCompletions(adapter);
    return statuses;
}

size_t Host::collectSendCompletions(Adapter& adapter)
{
    auto& completions = adapter.miniport->sendCompletions;
    // The predicate also frees the packet it removes. With A, B and C out and completions for A
    // and C, those two are freed and 1 is returned.
    std::erase_if(adapter.sendsOut, [&](PNDIS_PACKET packet) {
        const bool done = std::any_of(completions.begin(), completions.end(),
                                      [&](const SendCompletion& c) { return c.packet == packet; });
        if (done)
            freeHostPacket(packet);
        return done;
    });
    // Completions of freed packets are forgotten, so that a later packet at
    // the same address is judged by its own completion.
    std::erase_if(completions, [&](const SendCompletion& c) {
        return std::find(adapter.sendsOut.begin(), adapter.sendsOut.end(), c.packet) == adapter.sendsOut.end();
    });
    return adapter.sendsOut.size();
}

void Host::returnPacket(Adapter& adapter, PNDIS_PACKET packet)
{
    for (auto& received : adapter.miniport->received)
        if (received.packet == packet && received.held) {
            // Cleared before the call, so a second return of the same packet finds no held record
            // and is reported. The loop ends after the handler, which may have changed the
            // received list by indicating more.
            received.held = false;
            const auto& handlers = characteristics();
            runOnNdisThread([&] { intoDriver(handlers.ReturnPacketHandler, adapter.context(), packet); }, DISPATCH_LEVEL);
            return;
        }
    reportFinding("bad-return", "the host returns a packet the miniport does not wait for");
}

void Host::returnAllPackets(Adapter& adapter)
{
    // The packets are copied out first because the return handler may change the received list
    // while this runs.
    std::vector<PNDIS_PACKET> held;
    for (const auto& received : adapter.miniport->received)
        if (received.held)
            held.push_back(received.packet);
    for (PNDIS_PACKET packet : held)
        returnPacket(adapter, packet);
}

void Host::forgetReturnedPackets(Adapter& adapter)
{
    // Held records stay, since returnPacket needs them to accept the packet later.
    std::erase_if(adapter.miniport->received, [](const ReceivedPacket& received) { return !received.held; });
}

Host::ResetResult Host::reset(Adapter& adapter)
{
    const auto& handlers = characteristics();
    Miniport& miniport = *adapter.miniport;
    ResetResult result;
    // The same order as in request: the pending flag is set and the old completion cleared before
    // the handler can complete the reset.
    miniport.resetPending = true;
    miniport.resetCompletion.reset();
    runOnNdisThread([&] { result.status = intoDriver(handlers.ResetHandler, &result.addressingReset, adapter.context()); },
                    DISPATCH_LEVEL);
    if (result.status != NDIS_STATUS_PENDING) {
        miniport.resetPending = false;
        return result;
    }
    if (!runUntil([&] { return miniport.resetCompletion.has_value(); }, completionLimit)) {
        reportFinding("never-completed", "a pended reset was not completed");
        miniport.resetPending = false;
        return result;
    }
    result.status = *miniport.resetCompletion;
    // A late reset says through its completion whether addressing was lost, so that value replaces
    // what the handler wrote.
    result.addressingReset = miniport.resetAddressing;
    return result;
}

void Host::pnpEvent(Adapter& adapter, NDIS_DEVICE_PNP_EVENT event, std::vector<uint8_t> information)
{
    const auto& handlers = characteristics();
    runOnNdisThread([&] {
        intoDriver(handlers.PnPEventNotifyHandler, adapter.context(), event,
                   information.empty() ? nullptr : information.data(), static_cast<ULONG>(information.size()));
    });
}

void Host::shutdown(Adapter& adapter)
{
    const auto& handlers = characteristics();
    Miniport& miniport = *adapter.miniport;
    // NDIS 5.0 miniports register theirs; 5.1 ones give it in the handler set.
    W_MINIPORT_SHUTDOWN_HANDLER handler = miniport.shutdownHandler;
    PVOID context = miniport.shutdownContext;
    // A registered handler wins and gets the context it was registered with. The one in the
    // handler set is read only from minor version 1 on, and gets the adapter context. With
    // neither, nothing is called.
    if (!handler && handlers.MinorNdisVersion >= 1) {
        handler = handlers.AdapterShutdownHandler;
        context = adapter.context();
    }
    if (handler)
        runOnNdisThread([&] { intoDriver(handler, context); });
}

bool Host::checkForHang(Adapter& adapter)
{
    const auto& handlers = characteristics();
    // A miniport without this handler counts as not hung.
    BOOLEAN hung = FALSE;
    if (handlers.CheckForHangHandler)
        runOnNdisThread([&] { hung = intoDriver(handlers.CheckForHangHandler, adapter.context()); }, DISPATCH_LEVEL);
    return hung != FALSE;
}

void Host::halt(Adapter& adapter)
{
    // Held packets go back and finished sends are collected first, so what remains in sendsOut
    // really is unfinished. Those packets are reported but not freed here; the destructor does
    // that.
    returnAllPackets(adapter);
    collectSendCompletions(adapter);
    if (!adapter.sendsOut.empty())
        reportFinding("never-completed", std::to_string(adapter.sendsOut.size()) +
                                             " send packet(s) were never completed before halt");
    const auto& handlers = characteristics();
    runOnNdisThread([&] { intoDriver(handlers.HaltHandler, adapter.context()); });
    adapter.halted = true;
}

void Host::watch()
{
    // The kernel forgets its observer at every reset; a host may outlive one.
    onSwitchPoint([this] { atSwitchPoint(); });
    observing_ = true;
}

void Host::atSwitchPoint()
{
    // Counted before the watches are compared, and the recorder runs before any action can change
    // the state it records.
    ++switchPoints_;
    if (stepRecorder_)
        stepRecorder_();
    if (watches_.empty())
        return;
    // An action may add watches of its own.
    std::vector<Watch> due;
    // Due watches leave the list before any action runs, so an action can add to watches_ without
    // disturbing the loop, and none runs twice if it passes switch points itself.
    std::erase_if(watches_, [&](Watch& w) {
        if (w.at != switchPoints_)
            return false;
        due.push_back(std::move(w));
        return true;
    });
    for (Watch& w : due)
        w.action();
}

void Host::atSwitchPoint(unsigned n, std::function<void()> action)
{
    // At a count of 10, n = 1 gives 11, which the next switch point reaches. n must be at least 1,
    // as 0 names a point already counted.
    watches_.push_back(Watch{switchPoints_ + n, std::move(action)});
    watch();
}

} // namespace zelsim
