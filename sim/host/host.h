#pragma once
// What NDIS does to a miniport, through the handler set the driver
// registered: driver entry, initialise, query, set, send, return packet,
// reset, PnP events, shutdown, check-for-hang and halt. Each handler runs on
// an "ndis" fiber at the level NDIS documents for it; the host then lets the
// bench run until a pended request or reset has completed.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/kernel/bench.h"

namespace zelsim {

class Host {
public:
    using DriverEntryRoutine = NTSTATUS(NTAPI*)(PDRIVER_OBJECT, PUNICODE_STRING);

    // How long NDIS waits for a pended request or reset before calling it lost.
    static constexpr int64_t completionLimit = 60'000 * ticksPerMs;

    explicit Host(DriverEntryRoutine entry) : entry_(entry) {}
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    NTSTATUS driverEntry();
    const NDIS_MINIPORT_CHARACTERISTICS& characteristics() const;

    // One step of the start-up as the driver announces it (see
    // startup_steps.cpp): the virtual time it took and the WMI commands and
    // register writes that reached the adapter meanwhile.
    struct StartupStep {
        std::string name;
        int64_t start = 0; // virtual time, 100 ns ticks
        int64_t end = 0;
        size_t wmiCommands = 0;
        size_t registerWrites = 0;
        size_t registerWriteCommands = 0; // the register-write commands that carried them
    };

    struct Adapter {
        unsigned deviceIndex = 0;
        std::vector<StartupStep> startup; // the steps the initialise went through
        // The waits made while the initialise ran, as indexes into waits().
        size_t startupWaitsBegin = 0;
        size_t startupWaitsEnd = 0;
        // The kernel's trace of the initialise, as offsets into trace().
        size_t startupTraceBegin = 0;
        size_t startupTraceEnd = 0;
        int64_t startupEnd = 0; // virtual time the initialise returned
        Miniport* miniport = nullptr;
        NDIS_STATUS status = NDIS_STATUS_FAILURE;
        NDIS_STATUS openError = NDIS_STATUS_SUCCESS;
        UINT selectedMedium = ~0u;
        bool halted = false;
        std::vector<PNDIS_PACKET> sendsOut; // given to the miniport, not completed yet
        NDIS_HANDLE context() const { return miniport->adapterContext; }
    };

    // Initialises an adapter on bench device `deviceIndex`; status says how
    // it went (the adapter exists either way).
    Adapter& initialize(std::vector<NDIS_MEDIUM> media = {NdisMedium802_3}, unsigned deviceIndex = 0);

    struct RequestResult {
        NDIS_STATUS status = NDIS_STATUS_FAILURE;
        ULONG bytesDone = 0; // written by a query, read by a set
        ULONG bytesNeeded = 0;
        std::vector<uint8_t> data;
        bool completedLate = false; // the handler returned NDIS_STATUS_PENDING
    };
    RequestResult query(Adapter& adapter, NDIS_OID oid, ULONG length);
    // A query whose buffer carries what the OID asks about (e.g. a device power
    // state); the answer overwrites it.
    RequestResult query(Adapter& adapter, NDIS_OID oid, std::vector<uint8_t> buffer);
    RequestResult set(Adapter& adapter, NDIS_OID oid, std::vector<uint8_t> data);
    // What a protocol does as it binds: sets the packet filter to its own,
    // broadcast and multicast frames. Until then the miniport indicates nothing.
    NDIS_STATUS bindProtocol(Adapter& adapter);

    // Gives the frames to the send handler in one call. Returns each packet's
    // completion status, NDIS_STATUS_PENDING for one not completed yet.
    std::vector<NDIS_STATUS> send(Adapter& adapter, const std::vector<std::vector<uint8_t>>& frames);
    // Frees the packets completed since; returns how many are still out.
    size_t collectSendCompletions(Adapter& adapter);

    // Hands indicated packets back through the return-packet handler.
    void returnPacket(Adapter& adapter, PNDIS_PACKET packet);
    void returnAllPackets(Adapter& adapter);
    // Forgets the packets already handed back, for a host that indicates
    // without end and reads nothing of what went before.
    void forgetReturnedPackets(Adapter& adapter);

    struct ResetResult {
        NDIS_STATUS status = NDIS_STATUS_FAILURE;
        BOOLEAN addressingReset = FALSE;
    };
    ResetResult reset(Adapter& adapter);
    void pnpEvent(Adapter& adapter, NDIS_DEVICE_PNP_EVENT event, std::vector<uint8_t> information = {});
    void shutdown(Adapter& adapter);
    bool checkForHang(Adapter& adapter);
    // Returns every held packet first, as NDIS does before a halt.
    void halt(Adapter& adapter);

    // Runs `action` at the `n`th switch point of the kernel from now (1 = the
    // next one): between two kernel calls of whatever fiber runs then, as a
    // device that goes away at a random instant would.
    void atSwitchPoint(unsigned n, std::function<void()> action);
    // Switch points passed since the host began counting (the first watch).
    unsigned switchPoints() const { return switchPoints_; }

private:
    RequestResult request(Adapter& adapter, Miniport::Request kind, NDIS_OID oid, std::vector<uint8_t> buffer);

    struct Watch {
        unsigned at;
        std::function<void()> action;
    };
    void watch();
    void atSwitchPoint();

    DriverEntryRoutine entry_;
    std::vector<std::unique_ptr<Adapter>> adapters_;
    std::vector<Watch> watches_;
    std::function<void()> stepRecorder_;
    unsigned switchPoints_ = 0;
    bool observing_ = false;
};

// Follows the start-up of the adapter on bench device `deviceIndex` by the
// steps the driver announces on the debugger: call it at each switch point while
// the initialise runs, then `finish` once it has returned.
class StartupRecorder {
public:
    StartupRecorder(std::vector<Host::StartupStep>& steps, unsigned deviceIndex);
    void operator()();
    void finish();

private:
    void close();
    std::vector<Host::StartupStep>& steps_;
    unsigned deviceIndex_;
    size_t linesRead_;
    bool open_ = false;
    size_t wmiStart_ = 0;
    size_t writesStart_ = 0;
};

// The name of the routine that holds `address` (a return address into the
// driver), without its parameters; empty when the bench cannot tell.
std::string routineAt(uintptr_t address);

} // namespace zelsim
