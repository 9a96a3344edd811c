#pragma once
// What NDIS does to a miniport, through the handler set the driver
// registered: driver entry, initialise, query, set, send, return packet,
// reset, PnP events, shutdown, check-for-hang and halt. Each handler runs on
// an "ndis" fiber at the level NDIS documents for it; the host then lets the
// bench run until a pended request or reset has completed.

#include <memory>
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

    NTSTATUS driverEntry();
    const NDIS_MINIPORT_CHARACTERISTICS& characteristics() const;

    struct Adapter {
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
    RequestResult set(Adapter& adapter, NDIS_OID oid, std::vector<uint8_t> data);

    // Gives the frames to the send handler in one call. Returns each packet's
    // completion status, NDIS_STATUS_PENDING for one not completed yet.
    std::vector<NDIS_STATUS> send(Adapter& adapter, const std::vector<std::vector<uint8_t>>& frames);
    // Frees the packets completed since; returns how many are still out.
    size_t collectSendCompletions(Adapter& adapter);

    // Hands indicated packets back through the return-packet handler.
    void returnPacket(Adapter& adapter, PNDIS_PACKET packet);
    void returnAllPackets(Adapter& adapter);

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

private:
    RequestResult request(Adapter& adapter, Miniport::Request kind, NDIS_OID oid, std::vector<uint8_t> buffer);

    DriverEntryRoutine entry_;
    std::vector<std::unique_ptr<Adapter>> adapters_;
};

} // namespace zelsim
