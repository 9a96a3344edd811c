#include "ndis/os/buffer_pool.h"

#include <cstring>

#include "base/atomic.h"
#include "base/rules.h"
#include "base/status.h"
#include "ndis/adapter.h"
#include "ndis/os/os_memory.h"

namespace zel {

namespace {

constexpr uint32_t ndisPacketPoolSize = 512;
constexpr uint32_t ndisProtocolReserved = 16;
constexpr uint32_t ndisBufferPoolSize = 512;

// Control buffers are counted across all adapters: the target's command path
// shares one budget.
uint32_t controlBuffersOut;
uint8_t controlExhausted;

// The count, not only the exhausted flag, bounds what is out: the firmware download
// clears the flag, and with 63 buffers out that must not let a 64th go. At most
// 63 are out at a time, whoever cleared the flag.
bool controlReserve()
{
    for (;;) {
        const uint32_t n = atomicLoad(controlBuffersOut);
        if (n >= controlBuffersMax || atomicLoad(controlExhausted))
            return false;
        if (atomicCompareExchange(controlBuffersOut, n, n + 1) == n) {
            if (n + 1 >= controlBuffersMax)
                atomicStore(controlExhausted, uint8_t{1});
            return true;
        }
    }
}

void controlRelease()
{
    if (atomicDecrement(controlBuffersOut) < controlBuffersMax)
        atomicStore(controlExhausted, uint8_t{0});
}

uint32_t descCount(const WLAN_DEV_INFO& adapter, DescArray array)
{
    switch (array) {
    case DescArray::Small: return smallBufferCount;
    case DescArray::Large: return largeDescCount;
    case DescArray::Wrap: return adapter.activeConfig.numTxDesc + 1;
    case DescArray::Receive: return receiveDescCount;
    case DescArray::Control: return controlBufferCount;
    }
    return 0;
}

// The order in which the arrays are made.
constexpr DescArray descArrayOrder[] = {DescArray::Receive, DescArray::Small, DescArray::Large, DescArray::Wrap,
                                        DescArray::Control};

bool monitorMode(const WLAN_DEV_INFO& adapter) { return adapter.activeConfig.monitorMode != 0; }
uint32_t receiveOffset(const WLAN_DEV_INFO& adapter) { return monitorMode(adapter) ? monitorHeadroom : 0; }

// The fields the data path owns, cleared whenever a descriptor changes hands.
// The clear-text mark goes too: a frame must never inherit a predecessor's
// permission to leave unencrypted.
void resetDataPath(NBUF_DESC& d)
{
    d.destNode = nullptr;
    d.lastSeg = nullptr;
    d.chainHead = nullptr;
    d.completion = nullptr;
    d.completionArg = nullptr;
    d.classWord = 0;
    d.keyCacheIndex = nbuf::noKeyCacheIndex;
    d.pathFlags &= nbuf::pathFlagsKept;
    d.pathFlags2 &= nbuf::pathFlags2Kept;
    d.clearText = 0;
    d.txContext = nullptr;
}

// Back to the state it has on its list: empty, at the start of its buffer.
void resetForList(NBUF_DESC& d)
{
    d.data = d.base;
    d.busData = d.busBase;
    nbuf::setSingle(d, 0);
    d.next = nullptr;
    resetDataPath(d);
}

// Ready for a new frame of `length` bytes.
void resetForUse(NBUF_DESC& d, uint32_t length, uint32_t headroom)
{
    resetDataPath(d);
    d.ndisPacket = nullptr;
    d.ndisBuffer = nullptr;
    d.mapIndex = 0;
    d.next = nullptr;
    nbuf::setSingle(d, length);
    d.data = d.base + headroom;
}

void bind(NBUF_DESC& d, uint8_t* buffer, NBUF_QUEUE& list)
{
    d.base = d.data = buffer;
    d.busBase = d.busData = nbuf::busWord(buffer);
    d.list = &list;
}

// The large buffers lie in one block, each starting 8-aligned.
uint32_t largeStride(uint32_t size) { return (size + 7) & ~uint32_t{7}; }
uint32_t largeAreaBytes(uint32_t size) { return largeBufferCount * largeStride(size); }

// Binds `count` pieces of `size` bytes of `area` to free descriptors on `list`.
int bindArea(DRIVER_BUFFERS& b, uint8_t* area, uint32_t size, uint32_t count, NBUF_QUEUE& list)
{
    for (uint32_t i = 0; i < count; ++i) {
        NBUF_DESC* d = nbufQueuePop(b.freeDescList);
        if (!d)
            return toInt(Status::NoBuffer);
        bind(*d, area + i * size, list);
        nbufQueueAppend(list, d, d);
        atomicIncrement(list.count);
    }
    return 0;
}

// One block per array: the descriptors, then the array of pointers to them.
uint32_t descBlockBytes(uint32_t count) { return count * (sizeof(NBUF_DESC) + sizeof(NBUF_DESC*)); }

int allocDescArray(WLAN_DEV_INFO& adapter, DescArray array, uint32_t count)
{
    DRIVER_BUFFERS& b = adapter.buffers;
    const auto index = static_cast<uint32_t>(array);
    b.descBlocks[index] = OsBlock<uint8_t>::allocateZeroed(descBlockBytes(count));
    if (!b.descBlocks[index])
        return toInt(Status::NoBuffer);
    auto* block = reinterpret_cast<NBUF_DESC*>(b.descBlocks[index].get());
    auto** descs = reinterpret_cast<NBUF_DESC**>(block + count);
    b.descArrays[index] = descs;
    b.descCounts[index] = 0;
    for (uint32_t i = 0; i < count; ++i) {
        NBUF_DESC* d = &block[i];
        d->adapter = &adapter;
        d->list = &b.freeDescList;
        d->keyCacheIndex = nbuf::noKeyCacheIndex;
        descs[i] = d;
        b.descCounts[index] = i + 1;
        nbufQueueAppend(b.freeDescList, d, d);
    }
    return 0;
}

void initLists(DRIVER_BUFFERS& b)
{
    for (NBUF_QUEUE* q : {&b.freeDescList, &b.smallList, &b.largeList, &b.controlList, &b.receiveList})
        if (!q->initialised)
            nbufQueueInit(*q);
}

} // namespace

int hwAllocateDescMemory(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    initLists(adapter.buffers);
    for (const DescArray array : descArrayOrder) {
        if (allocDescArray(adapter, array, descCount(adapter, array)) != 0) {
            hwFreeDescMemory(adapter);
            return toInt(Status::NoBuffer);
        }
    }
    return 0;
}

void hwFreeDescMemory(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    DRIVER_BUFFERS& b = adapter.buffers;
    for (uint32_t a = 0; a < descArrayCount; ++a) {
        b.descBlocks[a].reset();
        b.descArrays[a] = nullptr;
        b.descCounts[a] = 0;
    }
    // Every list held only descriptors of these arrays.
    for (NBUF_QUEUE* q : {&b.freeDescList, &b.smallList, &b.largeList, &b.controlList, &b.receiveList}) {
        q->head = q->tail = nullptr;
        q->count = 0;
    }
}

int hwAllocateBufMemory(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    DRIVER_BUFFERS& b = adapter.buffers;
    initLists(b);

    b.controlArea = OsBlock<uint8_t>::allocate(controlBufferCount * controlBufferSize);
    if (!b.controlArea || bindArea(b, b.controlArea.get(), controlBufferSize, controlBufferCount, b.controlList) != 0)
        return toInt(Status::NoBuffer);

    b.smallArea = OsBlock<uint8_t>::allocate(smallBufferCount * smallBufferSize);
    if (!b.smallArea || bindArea(b, b.smallArea.get(), smallBufferSize, smallBufferCount, b.smallList) != 0)
        return toInt(Status::NoBuffer);

    b.largeBuffers = OsBlock<BufferPair>::allocateZeroed(largeBufferCount);
    if (!b.largeBuffers)
        return toInt(Status::NoBuffer);
    b.largeSize = monitorMode(adapter) ? largeBufferSizeMonitor : largeBufferSize;
    b.largeArea = OsBlock<uint8_t>::allocate(largeAreaBytes(b.largeSize));
    if (!b.largeArea)
        return toInt(Status::NoBuffer);
    for (uint32_t i = 0; i < largeBufferCount; ++i) {
        uint8_t* buffer = b.largeArea.get() + i * largeStride(b.largeSize);
        b.largeBuffers[i] = {buffer, nbuf::busWord(buffer)};
        if (i >= largeDescCount)
            continue;  // the receive path's two scratch buffers
        NBUF_DESC* d = nbufQueuePop(b.freeDescList);
        if (!d)
            return toInt(Status::NoBuffer);
        bind(*d, buffer, b.largeList);
        nbufQueueAppend(b.largeList, d, d);
        atomicIncrement(b.largeList.count);
    }
    return 0;
}

NDIS_STATUS osAllocPacketPools(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    OS_DEV_INFO& os = *adapter.pOsDevInfo;
    DRIVER_BUFFERS& b = adapter.buffers;
    NDIS_STATUS status = NDIS_STATUS_SUCCESS;

    NdisAllocatePacketPool(&status, &os.packetPool, ndisPacketPoolSize, ndisProtocolReserved);
    if (status != NDIS_STATUS_SUCCESS) {
        os.packetPool = nullptr;
        return status;
    }
    NdisAllocateBufferPool(&status, &os.bufferPool, ndisBufferPoolSize);
    if (status != NDIS_STATUS_SUCCESS) {
        os.bufferPool = nullptr;
        return status;
    }

    for (uint32_t i = 0; i < receiveDescCount; ++i) {
        NBUF_DESC* d = nbufQueuePop(b.largeList);
        if (!d)
            return NDIS_STATUS_RESOURCES;
        atomicDecrement(b.largeList.count);
        d->list = &b.receiveList;
        d->data = d->base + receiveOffset(adapter);
        nbuf::setSingle(*d, receiveSegLen);
        d->totalLen = 0;
        d->next = nullptr;
        d->refCount = 1;
        nbufQueueAppend(b.receiveList, d, d);
    }
    atomicStore(adapter.packetsHeld, uint32_t{0});
    return NDIS_STATUS_SUCCESS;
}

void freeNdisPools(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    OS_DEV_INFO* os = adapter.pOsDevInfo;
    DRIVER_BUFFERS& b = adapter.buffers;

    for (NBUF_DESC* d = b.receiveList.head; d; d = d->next)
        if (d->ndisPacket) {
            NdisFreePacket(d->ndisPacket);
            d->ndisPacket = nullptr;
        }
    if (os && os->packetPool) {
        NdisFreePacketPool(os->packetPool);
        os->packetPool = nullptr;
    }
    if (os && os->bufferPool) {
        NdisFreeBufferPool(os->bufferPool);
        os->bufferPool = nullptr;
    }

    b.smallArea.reset();
    b.largeArea.reset();
    b.largeBuffers.reset();
    b.controlArea.reset();

    hwFreeDescMemory(adapter);
    for (NBUF_QUEUE* q : {&b.freeDescList, &b.smallList, &b.largeList, &b.controlList, &b.receiveList})
        nbufQueueDeinit(*q);

    if (os)
        os->sleepPerfData.reset();
}

int osNbufAlloc(WLAN_DEV_INFO& adapter, uint32_t length, NBUF_DESC*& out)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    out = nullptr;
    if (length > largeBufferUsable)
        return toInt(Status::NoBuffer);
    DRIVER_BUFFERS& b = adapter.buffers;
    NBUF_QUEUE& list = length + frameHeadroom <= smallBufferSize ? b.smallList : b.largeList;
    NBUF_DESC* d = nbufQueuePop(list);
    if (!d)
        return toInt(Status::NoBuffer);
    atomicDecrement(list.count);
    resetForUse(*d, length, frameHeadroom);
    out = d;
    return 0;
}

int osCtrlNbufAlloc(WLAN_DEV_INFO& adapter, uint32_t length, uint32_t kind, NBUF_DESC*& out)
{
    out = nullptr;
    if (kind != controlKind || length > controlBufferSize)
        return toInt(Status::NoBuffer);
    if (!controlReserve())
        return toInt(Status::NoBuffer);
    NBUF_QUEUE& list = adapter.buffers.controlList;
    NBUF_DESC* d = nbufQueuePop(list);
    if (!d) {
        controlRelease();
        return toInt(Status::NoBuffer);
    }
    atomicDecrement(list.count);
    resetForUse(*d, length, 0);
    out = d;
    return 0;
}

void osCtrlNbufFree(WLAN_DEV_INFO& adapter, NBUF_DESC* descriptor)
{
    resetForList(*descriptor);
    NBUF_QUEUE& list = *descriptor->list;
    nbufQueueAppend(list, descriptor, descriptor);
    atomicIncrement(list.count);
    controlRelease();
}

void osRxNbufRelease(NBUF_DESC* descriptor, WLAN_DEV_INFO& adapter)
{
    NBUF_QUEUE& list = adapter.buffers.receiveList;
    if (descriptor->list != &list || descriptor->busBase == 0)
        return;
    if (atomicDecrement(descriptor->refCount) != 0)
        return;  // subframes still point into the buffer
    descriptor->data = descriptor->base + receiveOffset(adapter);
    nbuf::setSingle(*descriptor, receiveSegLen);
    descriptor->totalLen = 0;
    resetDataPath(*descriptor);
    descriptor->refCount = 1;
    nbufQueueAppend(list, descriptor, descriptor);
}

void osNbufFree(WLAN_DEV_INFO& adapter, NBUF_DESC* descriptor)
{
    DRIVER_BUFFERS& b = adapter.buffers;
    descriptor->next = nullptr;
    descriptor->ndisPacket = nullptr;
    if (descriptor->list == &b.freeDescList) {
        NBUF_DESC* const parent = descriptor->parent;
        descriptor->parent = nullptr;
        descriptor->refCount = 0;
        nbufFreeDescPut(adapter, descriptor);
        if (parent != nullptr)
            osNbufFree(adapter, parent);  // one reference of the buffer it shared
        return;
    }
    if (descriptor->list == &b.receiveList) {
        osRxNbufRelease(descriptor, adapter);
        return;
    }
    resetForList(*descriptor);
    NBUF_QUEUE& list = *descriptor->list;
    nbufQueueAppend(list, descriptor, descriptor);
    // The control list's count and the driver-wide budget move only through
    // osCtrlNbufFree.
    if (&list != &b.controlList)
        atomicIncrement(list.count);
}

void osCtrlNbufExhaustedClear() { atomicStore(controlExhausted, uint8_t{0}); }

uint32_t osCtrlNbufOutstanding() { return atomicLoad(controlBuffersOut); }

} // namespace zel
