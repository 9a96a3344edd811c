// Head, tail and headroom of a transmit chain, and the header lengths the data
// paths share.

#include "wlan/data/tx_chain.h"

#include <cstring>

#include "base/dot11.h"
#include "ndis/adapter.h"
#include "ndis/os/buffer_pool.h"
#include "ndis/os/nbuf.h"
#include "wlan/data/nbuf_queue.h"
#include "wlan/keys/key_entry.h"

namespace zel {

namespace {

// The flags a new segment of a frame takes over from the frame's head.
constexpr uint32_t frameFlagsCarried = 0x0F | 0x10 | 0x20 | 0x40 | 0x200000 | 0x400000 | 0x1000000;

// Ciphers whose IV is followed by an extended IV.
bool hasExtendedIv(CipherId cipher)
{
    return cipher == CipherId::AesCcmp || cipher == CipherId::Tkip || cipher == CipherId::TkipSoftware;
}

} // namespace

NBUF_DESC* osNbufFirstData(NBUF_DESC* chain)
{
    for (NBUF_DESC* d = chain; d != nullptr; d = nbuf::hasMore(*d) ? d->next : nullptr)
        if (nbuf::segLen(*d) != 0)
            return d;
    return nullptr;
}

uint8_t* osNbufChainPush(NBUF_DESC* chain, uint32_t n)
{
    chain->data -= n;
    chain->busData -= n;
    nbuf::setSegLen(*chain, nbuf::segLen(*chain) + n);
    chain->totalLen += n;
    return chain->data;
}

uint8_t* osNbufChainPull(NBUF_DESC* chain, uint32_t n)
{
    chain->totalLen -= n;
    NBUF_DESC* first = osNbufFirstData(chain);
    if (first == nullptr || nbuf::segLen(*first) < n)
        return nullptr;
    uint8_t* const old = first->data;
    first->data += n;
    first->busData += n;
    nbuf::setSegLen(*first, nbuf::segLen(*first) - n);
    return old;
}

uint8_t* osNbufChainPeek(NBUF_DESC* chain, uint32_t n)
{
    NBUF_DESC* first = osNbufFirstData(chain);
    return first != nullptr && first->data != nullptr && nbuf::segLen(*first) >= n ? first->data : nullptr;
}

uint32_t osNbufChainLen(const NBUF_DESC* chain)
{
    uint32_t total = 0;
    for (const NBUF_DESC* d = chain; d != nullptr; d = nbuf::hasMore(*d) ? d->next : nullptr)
        total += nbuf::segLen(*d);
    return total;
}

uint32_t osNbufHeadroom(const NBUF_DESC& head)
{
    return head.base != nullptr && head.data >= head.base ? static_cast<uint32_t>(head.data - head.base) : 0;
}

uint32_t osNbufTailroom(const WLAN_DEV_INFO& adapter, const NBUF_DESC& segment)
{
    const DRIVER_BUFFERS& b = adapter.buffers;
    uint32_t size = 0;
    if (segment.list == &b.smallList)
        size = smallBufferSize;
    else if (segment.list == &b.largeList)
        size = b.largeSize;
    if (size == 0 || segment.base == nullptr || segment.parent != nullptr || segment.data < segment.base)
        return 0;
    const uintptr_t used = static_cast<uintptr_t>(segment.data - segment.base) + nbuf::segLen(segment);
    return used < size ? static_cast<uint32_t>(size - used) : 0;
}

void osNbufCopyFrameFields(NBUF_DESC& to, const NBUF_DESC& from)
{
    to.srcNode = from.srcNode;
    to.destNode = from.destNode;
    to.completion = from.completion;
    to.completionArg = from.completionArg;
    to.bssContext = from.bssContext;
    to.key = from.key;
    to.keyCacheIndex = from.keyCacheIndex;
    to.timeStampMs = from.timeStampMs;
    to.classWord = from.classWord;
    to.clearText = from.clearText;
    to.txContext = from.txContext;
    to.pathFlags = (to.pathFlags & ~frameFlagsCarried) | (from.pathFlags & frameFlagsCarried);
}

int osNbufEnsureHeadroom(WLAN_DEV_INFO& adapter, NBUF_DESC*& chain, uint32_t n)
{
    if (osNbufHeadroom(*chain) >= n)
        return 0;
    NBUF_DESC* head = nullptr;
    if (osNbufAlloc(adapter, 0, head) != 0 || head == nullptr)
        return toInt(Status::NoBuffer);
    if (osNbufHeadroom(*head) < n) {
        osNbufFree(adapter, head);
        return toInt(Status::NoBuffer);
    }
    osNbufCopyFrameFields(*head, *chain);
    head->totalLen = chain->totalLen;
    head->lastSeg = chain->lastSeg;
    nbuf::setSegLen(*head, 0);
    NBUF_DESC* rest = chain;
    if (nbuf::segLen(*rest) == 0 && nbuf::hasMore(*rest)) {
        NBUF_DESC* const next = rest->next;
        osNbufFree(adapter, rest);
        rest = next;
    }
    head->next = rest;
    head->lenFlags |= nbuf::moreSegments;
    chain = head;
    return 0;
}

NBUF_DESC* osNbufChainTrim(WLAN_DEV_INFO& adapter, NBUF_DESC* chain, uint32_t n)
{
    if (chain->totalLen <= n) {
        osNbufChainFree(adapter, chain);
        return nullptr;
    }
    const uint32_t keep = chain->totalLen - n;
    uint32_t seen = 0;
    NBUF_DESC* d = chain;
    for (;;) {
        const uint32_t length = nbuf::segLen(*d);
        if (seen + length >= keep || !nbuf::hasMore(*d)) {
            nbuf::setSegLen(*d, keep - seen);
            if (nbuf::hasMore(*d)) {
                NBUF_DESC* const after = d->next;
                d->lenFlags &= ~nbuf::moreSegments;
                d->next = nullptr;
                osNbufChainFree(adapter, after);
            }
            break;
        }
        seen += length;
        d = d->next;
    }
    chain->totalLen = keep;
    chain->lastSeg = d;
    return chain;
}

uint32_t ieee80211HdrLen(const uint8_t* header)
{
    const auto type = dot11::frameType(header[dot11::frameControlOffset]);
    const uint8_t subtype = dot11::frameSubtype(header[dot11::frameControlOffset]);
    switch (type) {
    case dot11::FrameType::Management: return dot11::managementHeaderLength;
    case dot11::FrameType::Control: {
        constexpr uint32_t shortControl = 12;  // 10 bytes, padded
        constexpr uint32_t control = 16;
        const bool ctsOrAck = subtype == static_cast<uint8_t>(dot11::ControlSubtype::Cts) ||
                              subtype == static_cast<uint8_t>(dot11::ControlSubtype::Ack);
        return ctsOrAck ? shortControl : control;
    }
    default: return dot11::paddedHeaderLength(header);
    }
}

uint32_t cryptoIvLen(const uint8_t* header, const KEY_ENTRY* key)
{
    constexpr uint32_t ivLength = 4;
    constexpr uint32_t extendedIvLength = 8;
    if (key == nullptr || (header[1] & dot11::fc1Protected) == 0)
        return 0;
    return hasExtendedIv(key->cipher) ? extendedIvLength : ivLength;
}

bool isCcxSnapHeader(const uint8_t* bytes)
{
    static constexpr uint8_t ccxSnap[8] = {0xAA, 0xAA, 0x03, 0x00, 0x40, 0x96, 0x00, 0x00};
    return std::memcmp(bytes, ccxSnap, sizeof ccxSnap) == 0;
}

} // namespace zel
