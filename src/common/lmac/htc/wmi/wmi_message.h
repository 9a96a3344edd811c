#pragma once
// The WMI wire format and the bookkeeping that does not depend on the context's
// locks and events: the 4-byte message header, the command table, the matching of
// a response to the command that waits for it, the event ring and the batch of
// register writes. Pure; the caller holds whatever lock guards the state.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "base/byte_reader.h"
#include "base/endian.h"
#include "base/ring.h"

namespace zel {

struct NBUF_DESC;

struct WmiCommandHeader {
    be16 id;        // command or event id; bit 0x1000 marks an event
    be16 sequence;
};
inline constexpr size_t wmiHeaderLength = 4;
static_assert(sizeof(WmiCommandHeader) == wmiHeaderLength);

inline constexpr uint16_t wmiEventFlag = 0x1000;

enum class WmiCommand : uint16_t {
    Echo = 1,
    AccessMemory = 2,
    DisableIntr = 3,
    EnableIntr = 4,
    RxLink = 5,
    ZelInit = 6,
    AbortTxq = 7,
    StopTxDma = 8,
    StopDmaRecv = 9,
    AbortTxDma = 10,
    DrainTxq = 11,
    DrainTxqAll = 12,
    StartRecv = 13,
    StopRecv = 14,
    FlushRecv = 15,
    SetMode = 16,
    Reset = 17,
    NodeCreate = 18,
    NodeRemove = 19,
    VapRemove = 20,
    VapCreate = 21,
    BeaconUpdate = 22,
    RegRead = 23,
    RegWrite = 24,
    RcStateChange = 25,
    RcRateUpdate = 26,
    DebugInfo = 27,
    HostAttach = 28,
    TargetIcUpdate = 29,
    TargetStats = 30,
    TxAggrEnable = 31,
    TargetDetach = 32,
    TargetTxqEnable = 33,
    BtCoex = 34,
};

struct WmiCommandName {
    uint8_t trace;  // the command is named in the debug trace
    const char* name;
};

// Indexed by command id.
inline constexpr WmiCommandName wmiCmdNames[] = {
    {0, ""},
    {0, "WMI_ECHO_CMDID"},
    {0, "WMI_ACCESS_MEMORY_CMDID"},
    {1, "WMI_DISABLE_INTR_CMDID"},
    {1, "WMI_ENABLE_INTR_CMDID"},
    {1, "WMI_RX_LINK_CMDID"},
    {0, "WMI_ZEL_INIT_CMDID"},
    {1, "WMI_ABORT_TXQ_CMDID"},
    {1, "WMI_STOP_TX_DMA_CMDID"},
    {1, "WMI_STOP_DMA_RECV_CMDID"},
    {1, "WMI_ABORT_TX_DMA_CMDID"},
    {1, "WMI_DRAIN_TXQ_CMDID"},
    {1, "WMI_DRAIN_TXQ_ALL_CMDID"},
    {1, "WMI_START_RECV_CMDID"},
    {1, "WMI_STOP_RECV_CMDID"},
    {1, "WMI_FLUSH_RECV_CMDID"},
    {0, "WMI_SET_MODE_CMDID"},
    {1, "WMI_RESET_CMDID"},
    {0, "WMI_NODE_CREATE_CMDID"},
    {0, "WMI_NODE_REMOVE_CMDID"},
    {0, "WMI_VAP_REMOVE_CMDID"},
    {0, "WMI_VAP_CREATE_CMDID"},
    {0, "WMI_BEACON_UPDATE_CMDID"},
    {0, "WMI_REG_READ_CMDID"},
    {0, "WMI_REG_WRITE_CMDID"},
    {1, "WMI_RC_STATE_CHANGE_CMDID"},
    {1, "WMI_RC_RATE_UPDATE_CMDID"},
    {0, "WMI_DEBUG_INFO_CMDID"},
    {1, "WMI_HOST_ATTACH"},
    {1, "WMI_TARGET_IC_UPDATE_CMDID"},
    {1, "WMI_TGT_STATS_CMDID"},
    {1, "WMI_TX_AGGR_ENABLE_CMDID"},
    {1, "WMI_TGT_DETACH_CMDID"},
    {1, "WMI_TGT_TXQ_ENABLE_CMD"},
    {1, "WMI_BT_COEX_CMDID"},
};
inline constexpr size_t wmiCommandCount = sizeof(wmiCmdNames) / sizeof(wmiCmdNames[0]);
static_assert(wmiCommandCount == static_cast<size_t>(WmiCommand::BtCoex) + 1);

// The table row of a command id, or none for an id the table does not hold.
constexpr const WmiCommandName* wmiCommandName(uint16_t id)
{
    return id < wmiCommandCount ? &wmiCmdNames[id] : nullptr;
}

struct WmiMessage {
    uint16_t id;
    uint16_t sequence;
    std::span<const uint8_t> body;  // after the header
    bool isEvent() const { return (id & wmiEventFlag) != 0; }
};

// A received message; none when it is shorter than its header.
constexpr std::optional<WmiMessage> wmiParseMessage(std::span<const uint8_t> bytes)
{
    ByteReader r{bytes};
    WmiMessage m{};
    m.id = r.be16();
    m.sequence = r.be16();
    if (!r.ok())
        return std::nullopt;
    m.body = r.rest();
    return m;
}

// The command in flight, as its response must name it.
struct WmiWaiter {
    bool waiting;
    uint16_t id;
    uint16_t sequence;
    uint8_t* response;       // where the response goes, or null
    uint32_t responseLength; // how many bytes the caller takes
    bool answered;
};

// True when the response belongs to the command that waits: same id, same
// sequence number. Anything else is a late answer to a command that gave up.
constexpr bool wmiResponseMatches(const WmiWaiter& waiter, const WmiMessage& message)
{
    return waiter.waiting && !waiter.answered && message.id == waiter.id && message.sequence == waiter.sequence;
}

// Copies the response into the waiter's buffer: at most what the caller takes and
// at most what arrived. The bytes copied.
inline size_t wmiTakeResponse(WmiWaiter& waiter, std::span<const uint8_t> body)
{
    size_t copied = 0;
    if (waiter.response != nullptr && waiter.responseLength != 0) {
        copied = body.size() < waiter.responseLength ? body.size() : waiter.responseLength;
        ByteReader{body}.copyTo(std::span<uint8_t>{waiter.response, copied});
    }
    waiter.answered = true;
    return copied;
}

struct WmiEventRecord {
    uint32_t id;
    NBUF_DESC* buffer;
    const uint8_t* data;  // past the WMI header
    uint32_t length;
};

// Events waiting for the event tasklet. One slot stays free, as on the target's
// side of the same ring: it holds at most 255 events.
class WmiEventRing {
public:
    static constexpr size_t slots = 256;
    static constexpr size_t capacity = slots - 1;

    bool full() const { return ring_.size() >= capacity; }
    bool empty() const { return ring_.empty(); }
    size_t size() const { return ring_.size(); }
    bool put(const WmiEventRecord& record) { return !full() && ring_.put(record); }
    std::optional<WmiEventRecord> take() { return ring_.take(); }

private:
    Ring<WmiEventRecord, slots> ring_;
};

// Register writes collected for one WMI_REG_WRITE command, in big-endian form.
struct RegWritePair {
    be32 address;
    be32 value;
};
static_assert(sizeof(RegWritePair) == 8);

inline constexpr uint32_t regWriteBatchPairs = 62;  // 496 bytes: one command-pipe transfer

struct RegWriteBatch {
    RegWritePair pairs[regWriteBatchPairs];
    uint32_t count;
};

// Adds a pair; true when the batch is now full and must be sent.
constexpr bool regBatchAppend(RegWriteBatch& batch, uint32_t address, uint32_t value)
{
    batch.pairs[batch.count].address = address;
    batch.pairs[batch.count].value = value;
    ++batch.count;
    return batch.count == regWriteBatchPairs;
}

// Moves what the batch holds into `out` and empties it; the pairs moved.
constexpr uint32_t regBatchTake(RegWriteBatch& batch, RegWritePair (&out)[regWriteBatchPairs])
{
    const uint32_t count = batch.count;
    for (uint32_t i = 0; i < count; ++i)
        out[i] = batch.pairs[i];
    batch.count = 0;
    return count;
}

} // namespace zel
