#include "common/lmac/device/core/descdma.h"

#include "common/lmac/device/core/hal_call.h"
#include "common/lmac/device/os_shim.h"
#include "platform/ndis.h"

namespace zel {

namespace {

constexpr uint32_t pageSize = 4096;
// The last offset in a page at which a descriptor still fits before the boundary.
constexpr uintptr_t lastDescOffset = 0xF7F;

} // namespace

void zel_buf_list_init(zel_buf_list& list)
{
    list.first = nullptr;
    list.last = &list.first;
}

void zel_buf_list_append(zel_buf_list& list, zel_buf& buffer)
{
    buffer.next = nullptr;
    buffer.prevLink = list.last;
    *list.last = &buffer;
    list.last = &buffer.next;
}

void zel_buf_list_remove(zel_buf_list& list, zel_buf& buffer)
{
    if (buffer.next != nullptr)
        buffer.next->prevLink = buffer.prevLink;
    else
        list.last = buffer.prevLink;
    *buffer.prevLink = buffer.next;
    buffer.next = nullptr;
    buffer.prevLink = nullptr;
}

uint32_t zel_descdma_size(uint32_t count, uint32_t perBuffer, bool crossing)
{
    uint32_t size = count * perBuffer * zelDescSize;
    if (crossing)
        return size;
    // One spare descriptor per page spanned, and again for what the spares add.
    uint32_t added = size;
    while ((added = added / pageSize * zelDescSize) != 0)
        size += added;
    return size;
}

uint32_t zel_descdma_place(uintptr_t blockAddress, uint32_t offset, uint32_t stride, uint32_t buffersLeft,
                           uint32_t size, bool crossing)
{
    if (crossing)
        return offset;
    // Room for this buffer and the ones after it, counted from one stride further on.
    const auto roomAfterSkip = [&] { return uint64_t{offset} + uint64_t{stride} * (buffersLeft + 1) <= size; };
    while ((blockAddress + offset) % pageSize > lastDescOffset && roomAfterSkip())
        offset += stride;
    return offset;
}

NDIS_STATUS zel_descdma_setup(ZelDevice* device, zel_descdma& area, zel_buf_list& list, const char* name,
                              uint32_t count, uint32_t perBuffer)
{
    const bool crossing = halHasCap(*device, HalCap::DescCrossPage);
    area = {};
    area.name = name;
    area.size = zel_descdma_size(count, perBuffer, crossing);
    area.block = static_cast<uint8_t*>(zel_malloc(area.size));
    if (area.block == nullptr) {
        area = {};
        return NDIS_STATUS_RESOURCES;
    }
    area.blockAddress = reinterpret_cast<uintptr_t>(area.block);
    area.buffers = static_cast<zel_buf*>(zel_zalloc(sizeof(zel_buf) * count));
    if (area.buffers == nullptr) {
        zel_free(area.block);
        area = {};
        return NDIS_STATUS_RESOURCES;
    }
    area.count = count;
    zel_buf_list_init(list);

    const uint32_t stride = perBuffer * zelDescSize;
    uint32_t offset = 0;
    for (uint32_t i = 0; i < count; ++i) {
        offset = zel_descdma_place(area.blockAddress, offset, stride, count - i, area.size, crossing);
        zel_buf& buffer = area.buffers[i];
        buffer.desc = reinterpret_cast<HalDesc*>(area.block + offset);
        buffer.descAddress = area.blockAddress + offset;
        offset += stride;
        zel_buf_list_append(list, buffer);
    }
    return NDIS_STATUS_SUCCESS;
}

void zel_descdma_cleanup(ZelDevice*, zel_descdma& area, zel_buf_list& list)
{
    zel_free(area.block);
    zel_buf_list_init(list);
    zel_free(area.buffers);
    area = {};
}

uint64_t zel_bswap64(uint64_t value) { return __builtin_bswap64(value); }

} // namespace zel
