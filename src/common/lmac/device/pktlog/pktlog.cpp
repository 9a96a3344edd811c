// The packet log's state, its ring and the read-out.

#include "common/lmac/device/pktlog/pktlog.h"

#include <cstring>

#include "base/byte_writer.h"
#include "base/rules.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/device/os_shim.h"
#include "ndis/adapter.h"
#include "ndis/os/os_memory.h"

namespace zel {

namespace {

constexpr uint32_t bytesPerKb = 1024;

// Record header fields, by offset.
constexpr size_t recordFlagsAt = 0;
constexpr size_t recordTypeAt = 4;
constexpr size_t recordSizeAt = 6;
constexpr size_t recordTimeAt = 8;

// The read-out's reply: sequence number, record length, next sequence, record.
constexpr uint32_t replySequenceAt = 4;
constexpr uint32_t replyLengthAt = 8;
constexpr uint32_t replyNextAt = 12;
constexpr uint32_t replyHeaderSize = 16;
constexpr uint32_t queryHeaderSize = 8;

constexpr PktlogWriterTable writerTable = {
    .create = pktlogCreate,
    .destroy = pktlogDestroy,
    .logTxControl = pktlogLogTxControl,
    .logTxStatus = pktlogLogTxStatus,
    .logRx = pktlogLogRx,
    .logText = pktlogLogText,
    .spare6 = nullptr,
    .spare7 = nullptr,
    .spare8 = nullptr,
};
constexpr PktlogRateWriterTable rateWriterTable = {
    .logRateFind = pktlogLogRateFind,
    .logRateUpdate = pktlogLogRateUpdate,
};
constexpr PktlogHalWriterTable halWriterTable = {.logAni = pktlogLogAni};

const PktlogWriterTable* publishedWriters = nullptr;
const PktlogRateWriterTable* publishedRateWriters = nullptr;
const PktlogHalWriterTable* publishedHalWriters = nullptr;

uint8_t* area(const ZelPktlogState& state) { return reinterpret_cast<uint8_t*>(state.ring + 1); }

uint16_t sizeAt(const ZelPktlogState& state, uint32_t offset)
{
    uint16_t size = 0;
    std::memcpy(&size, area(state) + offset + recordSizeAt, sizeof(size));
    return size;
}

// The read offset past the oldest record. A record whose payload did not fit
// before the end has it at offset 0.
uint32_t dropOldest(const ZelPktlogState& state, uint32_t read)
{
    const uint32_t ringSize = state.ringSize;
    const uint32_t size = sizeAt(state, read);
    uint32_t next = read + pktlogRecordHeaderSize + size;
    if (next > ringSize)
        next = size;
    if (ringSize - next < pktlogRecordHeaderSize)
        next = 0;
    return next;
}

// Every drop walks over one record; a ring holds at most this many.
uint32_t dropBound(const ZelPktlogState& state) { return state.ringSize / pktlogRecordHeaderSize + 2; }

void writeHeader(uint8_t* at, uint32_t flags, PktlogType type, uint16_t size)
{
    ByteWriter header{at, pktlogRecordHeaderSize};
    header.le32(flags).le16(static_cast<uint16_t>(type)).le16(size).le32(osGetSystemUpTime());
    static_assert(recordFlagsAt == 0 && recordTypeAt == 4 && recordSizeAt == 6 && recordTimeAt == 8);
}

ZelPktlogState* stateOf(OS_DEV_INFO* os)
{
    if (os == nullptr || os->device == nullptr)
        return nullptr;
    return os->device->pktlog;
}

void putWord(void* buffer, uint32_t at, uint32_t value)
{
    ByteWriter{static_cast<uint8_t*>(buffer) + at, sizeof(uint32_t)}.le32(value);
}

} // namespace

const PktlogWriterTable* pktlogWriters() { return publishedWriters; }
const PktlogRateWriterTable* pktlogRateWriters() { return publishedRateWriters; }
const PktlogHalWriterTable* pktlogHalWriters() { return publishedHalWriters; }

bool pktlogEnabled(const ZelDevice* device) { return device != nullptr && device->pktlog != nullptr; }

int pktlogPublishWriters()
{
    publishedWriters = &writerTable;
    publishedRateWriters = &rateWriterTable;
    publishedHalWriters = &halWriterTable;
    return 0;
}

uint32_t pktlogCreate(ZelDevice* device)
{
    assertPassiveLevel(ZEL_HERE);
    auto* state = static_cast<ZelPktlogState*>(zel_zalloc(sizeof(ZelPktlogState)));
    if (state == nullptr)
        return NDIS_STATUS_RESOURCES;
    state->size = pktlogDefaultSize;
    state->lock.init();
    device->pktlog = state;
    return 0;
}

void pktlogDestroy(ZelDevice* device)
{
    assertPassiveLevel(ZEL_HERE);
    ZelPktlogState* state = device->pktlog;
    if (state == nullptr)
        return;
    state->enable = 0;
    zel_free(state->ring);
    state->lock.free();
    zel_free(state);
    device->pktlog = nullptr;
}

NDIS_STATUS pktlogSetEnable(ZelDevice* device, uint32_t enable)
{
    assertPassiveLevel(ZEL_HERE);
    ZelPktlogState* state = device != nullptr ? device->pktlog : nullptr;
    if (state == nullptr)
        return NDIS_STATUS_FAILURE;
    state->enable = 0;
    if (enable != 0 && state->ring == nullptr) {
        auto* ring = static_cast<PktlogRingHeader*>(zel_malloc(sizeof(PktlogRingHeader) + size_t{state->size}));
        if (ring == nullptr)
            return NDIS_STATUS_RESOURCES;
        *ring = {.magic = pktlogMagic, .version = pktlogVersion, .readOffset = pktlogRingEmpty, .writeOffset = 0};
        state->ring = ring;
        state->ringSize = state->size;
    }
    state->enable = enable;
    return NDIS_STATUS_SUCCESS;
}

int pktlogSetSizeAndEnable(OS_DEV_INFO* os, uint32_t sizeKb, uint32_t enable)
{
    assertPassiveLevel(ZEL_HERE);
    ZelPktlogState* state = stateOf(os);
    if (state == nullptr)
        return static_cast<int>(NDIS_STATUS_FAILURE);
    state->size = sizeKb * bytesPerKb;
    if (state->size < pktlogMinConfiguredSize) {
        state->enable = 0;
        state->savedEnable = 0;
        return static_cast<int>(NDIS_STATUS_INVALID_LENGTH);
    }
    const NDIS_STATUS status = pktlogSetEnable(os->device, enable);
    state->savedEnable = 0;
    return static_cast<int>(status);
}

uint8_t* pktlogReserveRecord(ZelPktlogState& state, PktlogType type, uint16_t n, uint32_t flags)
{
    // A payload of more than half the ring could wrap over its own header.
    const uint32_t size = state.ringSize;
    if (state.ring == nullptr || 2 * uint64_t{n} + pktlogRecordHeaderSize > size)
        return nullptr;
    const SpinLockGuard held{state.lock};
    PktlogRingHeader& ring = *state.ring;
    int32_t r = ring.readOffset;
    const uint32_t w = ring.writeOffset;
    uint32_t drops = dropBound(state);
    auto drop = [&] {
        r = static_cast<int32_t>(dropOldest(state, static_cast<uint32_t>(r)));
        return --drops != 0;
    };

    if (r < 0)
        r = static_cast<int32_t>(w);
    else if (w <= static_cast<uint32_t>(r) && static_cast<uint32_t>(r) < w + pktlogRecordHeaderSize)
        drop();
    writeHeader(area(state) + w, flags, type, n);

    uint32_t p = w + pktlogRecordHeaderSize;
    if (size - p < n) {
        if (p <= static_cast<uint32_t>(r))
            while (static_cast<uint32_t>(r) < size && p <= static_cast<uint32_t>(r) && drop()) {
            }
        p = 0;
    }
    if (p <= static_cast<uint32_t>(r))
        while (static_cast<uint32_t>(r) < p + n && drop() && static_cast<uint32_t>(r) >= p) {
        }
    uint32_t next = p + n;
    if (size - next < pktlogRecordHeaderSize)
        next = 0;
    ring.readOffset = r;
    ring.writeOffset = next;
    return area(state) + p;
}

uint32_t pktlogOldestLength(const ZelPktlogState& state)
{
    if (state.ring == nullptr || state.ring->readOffset < 0)
        return 0;
    return pktlogRecordHeaderSize + sizeAt(state, static_cast<uint32_t>(state.ring->readOffset));
}

uint32_t pktlogReadRecord(ZelPktlogState& state, uint32_t& length, uint8_t* out)
{
    PktlogRingHeader& ring = *state.ring;
    if (ring.readOffset < 0) {
        length = 0;
        return 1;
    }
    const uint32_t read = static_cast<uint32_t>(ring.readOffset);
    const uint32_t size = sizeAt(state, read);
    length = pktlogRecordHeaderSize + size;
    std::memcpy(out, area(state) + read, pktlogRecordHeaderSize);
    const uint32_t payload = state.ringSize - read < length ? 0 : read + pktlogRecordHeaderSize;
    std::memcpy(out + pktlogRecordHeaderSize, area(state) + payload, size);
    const uint32_t next = dropOldest(state, read);
    ring.readOffset = static_cast<int32_t>(next);
    return next == ring.writeOffset ? 1 : 0;
}

NDIS_STATUS pktlogQueryHeader(OS_DEV_INFO* os, void* buffer, uint32_t length, uint32_t* written, uint32_t* needed)
{
    const ZelPktlogState* state = stateOf(os);
    if (state == nullptr || state->ring == nullptr)
        return NDIS_STATUS_FAILURE;
    if (length < queryHeaderSize) {
        *needed = queryHeaderSize;
        return NDIS_STATUS_INVALID_LENGTH;
    }
    ByteWriter{buffer, queryHeaderSize}.le32(state->ring->version).le32(0);
    *written = queryHeaderSize;
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS pktlogReadForQuery(OS_DEV_INFO* os, void* buffer, uint32_t length, uint32_t* written, uint32_t* needed)
{
    ZelPktlogState* state = stateOf(os);
    if (state == nullptr || state->ring == nullptr)
        return NDIS_STATUS_FAILURE;
    uint32_t& sequence = os->pktlogReadSequence;
    // Logging pauses for the whole read-out.
    const bool pausing = sequence == 0 && state->enable != 0;
    if (pausing) {
        state->savedEnable = state->enable;
        state->enable = 0;
    }

    uint32_t recordLength = 0;
    uint32_t caughtUp = 0;
    {
        // A writer that looked at the flags before the pause may still be reserving.
        const SpinLockGuard held{state->lock};
        const uint32_t oldest = pktlogOldestLength(*state);
        if (length < replyHeaderSize + oldest) {
            if (pausing)
                state->enable = state->savedEnable;
            *needed = replyHeaderSize + oldest;
            return NDIS_STATUS_INVALID_LENGTH;
        }
        caughtUp = pktlogReadRecord(*state, recordLength, static_cast<uint8_t*>(buffer) + replyHeaderSize);
        if (caughtUp != 0)
            state->ring->readOffset = pktlogRingEmpty;
    }
    putWord(buffer, replyLengthAt, recordLength);
    *written = recordLength + replyHeaderSize;
    const uint32_t number = sequence;
    putWord(buffer, replySequenceAt, number);
    ++sequence;
    putWord(buffer, replyNextAt, sequence + 1);
    if (caughtUp != 0) {
        putWord(buffer, replyNextAt, number);
        sequence = 0;
        state->enable = state->savedEnable;
    }
    return NDIS_STATUS_SUCCESS;
}

} // namespace zel
