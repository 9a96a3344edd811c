// The receive data path: the key of a protected frame, reassembly, and the
// conversion of a data frame into the Ethernet frames NDIS is given.

#include <cstring>

#include "base/atomic.h"
#include "base/byte_reader.h"
#include "base/dot11.h"
#include "base/status.h"
#include "ndis/adapter.h"
#include "ndis/os/os_memory.h"
#include "ndis/receive.h"
#include "security/ccx/ccx.h"
#include "wlan/data/crypto.h"
#include "wlan/data/nbuf_queue.h"
#include "wlan/data/rx_data.h"
#include "wlan/data/rx_frame.h"
#include "wlan/keys/key_entry.h"
#include "wlan/keys/key_table.h"
#include "wlan/node/sib.h"

namespace zel {

namespace {

using namespace dot11;

constexpr uint32_t ivLength = 4;
constexpr uint32_t extIvLength = 8;
constexpr uint8_t extIvBit = 0x20;  // in the IV's key-id byte
constexpr uint32_t keyIdByte = 3;

constexpr uint32_t ethHeaderLength = 14;
constexpr uint32_t snapLength = 8;
constexpr uint32_t ethSnapLength = ethHeaderLength + snapLength;
constexpr uint8_t llcSnapByte = 0xAA;
constexpr uint16_t ethertypeEapol = 0x888E;
constexpr uint16_t ethertypeAarp = 0x80F3;
constexpr uint16_t ethertypeIpx = 0x8137;
// Differs from bridgeTunnel in the last byte only; rxDeliver treats the two differently for AARP
// and IPX.
constexpr uint8_t rfc1042[6] = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00};
constexpr uint8_t bridgeTunnel[6] = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0xF8};
// Shortest frame worth delivering: an 802.3 header and an LLC header.
constexpr uint32_t shortestDelivered = 17;

constexpr uint8_t amsduPresent = 0x80;  // in the QoS control's first byte
constexpr uint32_t amsduSubheader = ethHeaderLength;
constexpr uint32_t amsduShortest = 8;

// Paired frames: two MSDUs of one peer in one frame, the second possibly carried
// on in the peer's next paired frame. A 4-byte big-endian word leads them: bits
// 0-10 the continuation's length, 11-21 the pair sequence, 22-23 the header's
// extra words; a nonzero top byte marks an ordinary frame.
constexpr uint16_t ethertypePaired = 0x88BD;
constexpr uint32_t pairWordLength = 4;
constexpr uint32_t pairLengthMask = 0x7FF;
constexpr unsigned pairSequenceShift = 11;
constexpr uint32_t pairSequenceMask = 0x7FF;
constexpr unsigned pairWordsShift = 22;
constexpr uint32_t pairWordsMask = 0x3;
constexpr unsigned pairTagShift = 24;
constexpr uint32_t pairLengthLimit = 0x600;
constexpr unsigned pairFlagShift = 10;  // the pair sequence of a pending partial, in its data-path flags
constexpr uint32_t pairFlagMask = pairSequenceMask << pairFlagShift;

constexpr uint8_t eapolTypeEapPacket = 0;
constexpr uint8_t eapCodeRequest = 1;
constexpr uint8_t eapTypeIdentity = 1;
constexpr uint32_t eapRequestIdentityLength = 17;  // SNAP, EAPOL header, EAP header, type
constexpr ULONG eapIdentityPauseUs = 50000;

// Results that tell refused frames apart: 9 for a clear frame that rxClearTextCheck turns down, 10
// from rxKeyLookup for a frame it has no key question for, 19 for one too short or badly laid out.
constexpr int resultClearText = 9;
constexpr int resultNotProtected = 10;
constexpr int resultShort = 19;

// Headers and subframes are padded to four bytes: a 26-byte QoS header takes 28, a 24-byte one
// stays 24.
constexpr uint32_t roundUp4(uint32_t n) { return (n + 3) & ~3u; }

uint16_t be16At(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// Adds one to a statistics word of the station's own node and of the sender's node; when both are
// the same node it counts once. Either may be null.
void countNodes(WLAN_DEV_INFO& adapter, SIB* node, size_t word)
{
    if (adapter.pOwnSib != nullptr)
        rxCount(adapter.pOwnSib->stats, word, 1);
    if (node != nullptr && node != adapter.pOwnSib)
        rxCount(node->stats, word, 1);
}

// Frees the chain and passes the result through, so that an error path is a single return and the
// caller has nothing left to free.
int freeWith(WLAN_DEV_INFO& adapter, NBUF_DESC* chain, int result)
{
    osNbufChainFree(adapter, chain);
    return result;
}

// The 48-bit packet number of a CCMP or TKIP frame's IV; none for a frame
// without an extended IV.
std::optional<uint64_t> packetNumber(const NBUF_DESC& frame, uint32_t ivOffset, CipherId cipher)
{
    // The full eight bytes must be there before the flag byte is looked at, since the upper four
    // are read right after it.
    if (nbuf::segLen(frame) < ivOffset + extIvLength)
        return std::nullopt;
    const uint8_t* iv = frame.data + ivOffset;
    if (!(iv[keyIdByte] & extIvBit))
        return std::nullopt;
    // Both ciphers keep the upper 32 bits in bytes 4 to 7, lowest first; they differ in the low
    // 16. For 0x1234, CCMP has 0x34 in byte 0 and 0x12 in byte 1, while TKIP has 0x12 in byte 0
    // and 0x34 in byte 2, byte 1 being no part of the number.
    const uint64_t high = uint64_t{iv[4]} << 16 | uint64_t{iv[5]} << 24 | uint64_t{iv[6]} << 32 |
                          uint64_t{iv[7]} << 40;
    if (cipher == CipherId::AesCcmp)
        return high | iv[0] | uint64_t{iv[1]} << 8;
    return high | iv[2] | uint64_t{iv[0]} << 8;
}

uint32_t ivLengthAt(const NBUF_DESC& frame, uint32_t ivOffset)
{
    // With too few bytes to read the flag, the short length is assumed and nothing past the
    // segment is touched.
    if (nbuf::segLen(frame) < ivOffset + ivLength)
        return ivLength;
    return (frame.data[ivOffset + keyIdByte] & extIvBit) ? extIvLength : ivLength;
}

// ---- reassembly ----

void release(WLAN_DEV_INFO& adapter, RX_DEFRAG_ENTRY& entry)
{
    // The chain pointer is null once a finished frame has been handed out. Resetting the entry
    // also clears inUse, which makes the slot free again.
    if (entry.chain != nullptr)
        osNbufChainFree(adapter, entry.chain);
    entry = RX_DEFRAG_ENTRY{};
}

uint32_t slots(const WLAN_DEV_INFO& adapter)
{
    // The configured slot count is capped at the size of the array the loops index.
    return adapter.defragSlots < rxDefragSlotsMax ? adapter.defragSlots : rxDefragSlotsMax;
}

// Frees the first entry at least the time-out old; with `force`, else the oldest.
bool expire(WLAN_DEV_INFO& adapter, bool force)
{
    // Frees at most one entry per call and returns whether it did. A timed-out entry is taken
    // before the oldest one is considered.
    const uint32_t now = osGetSystemUpTime();
    const uint32_t timeout = adapter.activeConfig.defragTimeoutMs;
    RX_DEFRAG_ENTRY* oldest = nullptr;
    for (uint32_t i = 0; i < slots(adapter); ++i) {
        RX_DEFRAG_ENTRY& e = adapter.rx.defrag[i];
        if (!e.inUse)
            continue;
        // The unsigned difference survives the wrap of the millisecond clock: started at
        // 0xFFFFFFF0 and looked at at 0x10, an entry is 32 ms old.
        if (now - e.startMs >= timeout) {
            release(adapter, e);
            return true;
        }
        // The signed difference orders start times across the same wrap, as long as they lie less
        // than 2^31 ms apart.
        if (oldest == nullptr || static_cast<int32_t>(e.startMs - oldest->startMs) < 0)
            oldest = &e;
    }
    if (force && oldest != nullptr) {
        release(adapter, *oldest);
        return true;
    }
    return false;
}

RX_DEFRAG_ENTRY* freeEntry(WLAN_DEV_INFO& adapter)
{
    for (uint32_t i = 0; i < slots(adapter); ++i)
        if (!adapter.rx.defrag[i].inUse)
            return &adapter.rx.defrag[i];
    return nullptr;
}

// The body of a fragment: what follows its padded header and, when protected, its IV.
uint32_t bodyOffset(const NBUF_DESC& frame, const RxHeader& h)
{
    // For a 26-byte header and an extended IV the body starts at 28 + 8 = 36; unprotected, at 28.
    const uint32_t header = roundUp4(h.headerLen);
    return (h.fc1 & fc1Protected) ? header + ivLengthAt(frame, header) : header;
}

// A fragment is as long as its received length says: the frame check sequence
// and the trailer of the cipher that deciphered it are off that by now, though
// still in the buffer and in the total.
NBUF_DESC* startFragment(WLAN_DEV_INFO& adapter, NBUF_DESC* frame, const RxHeader& h)
{
    // Starts a reassembly with fragment 0 and returns null on every path, because the frame is now
    // either held by the entry or freed. When no slot is free, one reassembly in progress is given
    // up for the new one.
    RX_DEFRAG_ENTRY* entry = freeEntry(adapter);
    if (entry == nullptr && expire(adapter, true))
        entry = freeEntry(adapter);
    const uint32_t offset = bodyOffset(*frame, h);
    // The length test also keeps the subtraction for payloadLen below from going negative. A first
    // fragment spread over several segments is not accepted, since later bodies are copied in
    // behind its data.
    if (entry == nullptr || nbuf::hasMore(*frame) || frame->rxLength < offset) {
        osNbufChainFree(adapter, frame);
        return nullptr;
    }
    const bool protectedFrame = (h.fc1 & fc1Protected) != 0;
    const uint32_t header = roundUp4(h.headerLen);
    *entry = RX_DEFRAG_ENTRY{};
    entry->inUse = 1;
    std::memcpy(entry->transmitter, h.addr2, addressLength);
    entry->sequence = h.sequence();
    entry->headerLen = static_cast<uint16_t>(offset);
    entry->payloadLen = static_cast<uint16_t>(frame->rxLength - offset);
    entry->startMs = osGetSystemUpTime();
    entry->chain = frame;
    // The key pointer is kept to compare later fragments with. rxDefragment flushes the entries
    // when the key epoch moves, before such a pointer is used again.
    entry->key = frame->key;
    entry->protectedFrame = protectedFrame;
    if (protectedFrame && frame->key != nullptr)
        entry->lastPn = packetNumber(*frame, header, frame->key->cipher).value_or(0);
    // The kept header becomes that of the joined frame, so its second frame control byte must no
    // longer announce more fragments.
    frame->data[1] &= static_cast<uint8_t>(~fc1MoreFragments);
    return nullptr;
}

RX_DEFRAG_ENTRY* findEntry(WLAN_DEV_INFO& adapter, const RxHeader& h)
{
    // Fragments are joined strictly in order. After fragment 1, only fragment 2 matches: a
    // repeated 1 or an early 3 finds no entry and is freed by the caller, while the reassembly
    // stays open.
    for (uint32_t i = 0; i < slots(adapter); ++i) {
        RX_DEFRAG_ENTRY& e = adapter.rx.defrag[i];
        if (e.inUse && e.sequence == h.sequence() && e.lastFragment + 1 == h.fragment() &&
            rxSameMac(e.transmitter, h.addr2))
            return &e;
    }
    return nullptr;
}

// A later fragment belongs to the entry only under the same key and protection,
// with the packet number right after the last one's.
bool continues(const RX_DEFRAG_ENTRY& entry, const NBUF_DESC& frame, const RxHeader& h)
{
    const bool protectedFrame = (h.fc1 & fc1Protected) != 0;
    if (protectedFrame != (entry.protectedFrame != 0) || frame.key != entry.key)
        return false;
    if (!protectedFrame || entry.key == nullptr)
        return true;
    // Other ciphers have no packet number to follow here, so the same key and protection are
    // enough for them.
    if (entry.key->cipher != CipherId::AesCcmp && entry.key->cipher != CipherId::Tkip &&
        entry.key->cipher != CipherId::TkipSoftware)
        return true;
    const auto pn = packetNumber(frame, roundUp4(h.headerLen), entry.key->cipher);
    // With 41 as the last number only 42 passes; a fragment without an extended IV yields no
    // number and fails.
    return pn && *pn == entry.lastPn + 1;
}

NBUF_DESC* joinFragment(WLAN_DEV_INFO& adapter, NBUF_DESC* frame, const RxHeader& h)
{
    // Copies the fragment's body behind the first fragment and frees its own buffer. Returns the
    // joined frame once the last fragment is in, otherwise null; in both cases the frame passed in
    // is gone.
    RX_DEFRAG_ENTRY* entry = findEntry(adapter, h);
    if (entry == nullptr) {
        osNbufChainFree(adapter, frame);
        return nullptr;
    }
    const uint32_t offset = bodyOffset(*frame, h);
    // Fragments travel in one segment each; a fragment shorter than its own
    // header, or from another key, ends the reassembly.
    if (nbuf::hasMore(*frame) || frame->rxLength < offset || !continues(*entry, *frame, h)) {
        release(adapter, *entry);
        osNbufChainFree(adapter, frame);
        return nullptr;
    }
    const uint32_t payload = frame->rxLength - offset;
    const uint32_t total = entry->payloadLen + payload;
    NBUF_DESC* first = entry->chain;
    // The bytes left in the first fragment's buffer after its received length. Without a base
    // pointer the room is 0, so any body that is not empty ends the reassembly.
    const uint32_t room = first->base != nullptr
                              ? static_cast<uint32_t>(first->base + receiveSegLen - (first->data + first->rxLength))
                              : 0;
    if (total > rxReassembledMax || payload > room) {
        release(adapter, *entry);
        osNbufChainFree(adapter, frame);
        return nullptr;
    }
    // The copy begins at the received length, not the total, and so overwrites the check sequence
    // and cipher trailer still lying behind the first body. The total is then set to match, or it
    // would go on counting them.
    std::memcpy(first->data + first->rxLength, frame->data + offset, payload);
    first->rxLength += payload;
    first->totalLen = first->rxLength;
    entry->payloadLen = static_cast<uint16_t>(total);
    entry->lastFragment = h.fragment();
    // For the ciphers with packet numbers, continues() has just shown that this fragment's number
    // is lastPn + 1, so adding one records it.
    if (entry->protectedFrame && entry->key != nullptr)
        ++entry->lastPn;
    osNbufChainFree(adapter, frame);
    if (h.fc1 & fc1MoreFragments)
        return nullptr;
    // The frame now belongs to the caller. The entry is cleared by hand because release() would
    // free the chain.
    entry->chain = nullptr;
    *entry = RX_DEFRAG_ENTRY{};
    first->pathFlags |= rxpath::Reassembled;
    return first;
}

// ---- delivery ----

bool equal6(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, 6) == 0; }

// The SNAP ethertype of the LLC at the head segment's start, 0 for none.
uint16_t snapEthertype(const NBUF_DESC& chain)
{
    // Returning 0 for a short or non-SNAP head lets callers compare the result with an ethertype
    // without a length check of their own.
    if (nbuf::segLen(chain) < snapLength || chain.data[0] != llcSnapByte)
        return 0;
    return be16At(chain.data + snapLength - 2);
}

NBUF_DESC* subframeAt(WLAN_DEV_INFO& adapter, NBUF_DESC& parent, uint8_t* at, uint32_t length);

// Cuts an aggregate into its subframes and delivers them one by one. The chain is used up on every
// path: the last subframe goes up in the chain itself, and what cannot be cut is freed.
int rxAmsduSplit(WLAN_DEV_INFO& adapter, NBUF_DESC* chain)
{
    // Subframes share the buffer of a received frame, whose references are counted.
    if (chain->list != &adapter.buffers.receiveList)
        return freeWith(adapter, chain, 0);
    // Some configurations expect the subframe length low byte first; the usual order is high byte
    // first.
    const bool swapped = adapter.activeConfig.swapAmsduLen != 0;
    for (;;) {
        const uint32_t remaining = nbuf::segLen(*chain);
        if (remaining < amsduSubheader)
            break;
        const uint8_t* p = chain->data + 2 * addressLength;
        const uint32_t length = swapped ? static_cast<uint32_t>(p[0] | (p[1] << 8)) : be16At(p);
        if (length < amsduShortest)
            break;
        const uint32_t whole = length + amsduSubheader;
        // The last subframe carries no padding and needs no extra descriptor, so the chain itself
        // is passed on.
        if (remaining == whole)
            return rxDeliver(adapter, chain);
        // Later subframes start on a four-byte boundary. With 100 bytes left and a length of 33,
        // the subframe is 47 bytes, the step 48, and 52 bytes remain.
        const uint32_t step = roundUp4(whole);
        if (remaining < step)
            break;
        NBUF_DESC* sub = subframeAt(adapter, *chain, chain->data, whole);
        if (sub == nullptr)
            return freeWith(adapter, chain, toInt(Status::NoBuffer));
        // The parent is moved past the subframe only after subframeAt has taken its address from
        // the same data pointer.
        rxPull(*chain, step);
        rxDeliver(adapter, sub);
    }
    return freeWith(adapter, chain, 0);
}

void dropPending(SIB& node, WLAN_DEV_INFO& adapter)
{
    // Gives up the partial frame a node is waiting to complete and counts the loss; does nothing
    // when none is waiting.
    if (node.rxPath.pairPending == nullptr)
        return;
    osNbufChainFree(adapter, node.rxPath.pairPending);
    node.rxPath.pairPending = nullptr;
    ++node.stats.words[rxstat::pairDrops];
}

// A descriptor for `length` bytes at `at` inside `parent`'s buffer.
NBUF_DESC* subframeAt(WLAN_DEV_INFO& adapter, NBUF_DESC& parent, uint8_t* at, uint32_t length)
{
    NBUF_DESC* sub = nbufFreeDescGet(adapter);
    if (sub == nullptr)
        return nullptr;
    // No bytes are copied: the new descriptor points into the parent's buffer. It takes over the
    // sender, the BSS and the four-address flag, but none of the parent's other path flags.
    sub->srcNode = parent.srcNode;
    sub->bssContext = parent.bssContext;
    sub->pathFlags |= parent.pathFlags & rxpath::FourAddress;
    sub->data = at;
    sub->busData = nbuf::busWord(at);
    nbuf::setSingle(*sub, length);
    sub->rxLength = length;
    rxSubframeAttach(*sub, parent);
    return sub;
}

// Splits a paired frame. A result of -2 hands the chain back as it came, for ordinary delivery;
// with any other result it has been delivered, freed or kept as the node's partial frame, and the
// caller must leave it alone.
int rxPairSplit(WLAN_DEV_INFO& adapter, NBUF_DESC* chain)
{
    if (nbuf::segLen(*chain) < snapLength)
        return freeWith(adapter, chain, 0);
    rxPull(*chain, snapLength);
    if (nbuf::segLen(*chain) < pairWordLength)
        return freeWith(adapter, chain, resultShort);
    const uint8_t* p = chain->data;
    // For example 0x00402864 has top byte 0, one extra word, pair sequence 5 and a continuation of
    // 100 bytes, which makes the header 4 + 4 = 8 bytes long.
    const uint32_t word = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    if ((word >> pairTagShift) != 0) {
        // The SNAP header goes back on, because the caller carries on with the frame as if it had
        // not been looked at.
        rxPush(*chain, snapLength);
        return -2;  // an ordinary frame after all
    }
    SIB* node = chain->srcNode;
    if (node == nullptr || chain->list != &adapter.buffers.receiveList)
        return freeWith(adapter, chain, resultShort);
    const uint32_t continuation = word & pairLengthMask;
    const uint32_t sequence = (word >> pairSequenceShift) & pairSequenceMask;
    const uint32_t headerLength = pairWordLength + 4 * ((word >> pairWordsShift) & pairWordsMask);

    // The rest of the node's partial frame, when this frame carries it on. It
    // must lie within what arrived.
    NBUF_DESC* pending = node->rxPath.pairPending;
    // The pair sequence counts in 11 bits: 0 follows 0x7FF.
    const uint32_t pendingSequence = (pending != nullptr ? pending->pathFlags & pairFlagMask : 0) >> pairFlagShift;
    // The partial frame is completed only by the very next pair sequence and only if the
    // continuation fills exactly what it lacks: a frame of 1014 bytes of which 600 came needs a
    // continuation of 414.
    if (pending != nullptr && ((pendingSequence + 1) & pairSequenceMask) == sequence &&
        pending->totalLen == nbuf::segLen(*pending) + continuation &&
        headerLength + continuation <= nbuf::segLen(*chain)) {
        NBUF_DESC* tail = subframeAt(adapter, *chain, chain->data + headerLength, continuation);
        if (tail != nullptr) {
            pending->next = tail;
            pending->lenFlags |= nbuf::moreSegments;
            // Cleared before delivery, so the dropPending further down does not free a frame that
            // has already gone up. If no descriptor was left for the tail, the partial frame stays
            // pending and is dropped there.
            node->rxPath.pairPending = nullptr;
            rxDeliver(adapter, pending);
        }
    }
    // Kept in the flags in case this chain itself ends up as the partial frame; the next paired
    // frame is then checked against it.
    chain->pathFlags = (chain->pathFlags & ~pairFlagMask) | (sequence << pairFlagShift);
    // The next subframe starts at the first offset past the continuation that is two more than a
    // multiple of four, which puts the data behind its 14-byte header on a four-byte boundary. A
    // header of 8 and a continuation of 100 end at 108, and (113 & ~3) - 2 gives 110.
    const uint32_t skip = ((continuation + 5 + headerLength) & ~3u) - 2;
    if (nbuf::segLen(*chain) < skip)
        return freeWith(adapter, chain, resultShort);
    rxPull(*chain, skip);
    // A partial frame that this one did not complete can no longer be, since its continuation had
    // to come now.
    dropPending(*node, adapter);

    for (;;) {
        const uint32_t remaining = nbuf::segLen(*chain);
        if (remaining < amsduSubheader)
            break;
        const uint32_t length = be16At(chain->data + 2 * addressLength);
        // Values from 0x600 up are ethertypes in an Ethernet header, not lengths.
        if (length >= pairLengthLimit || length < amsduShortest)
            return freeWith(adapter, chain, resultShort);
        const uint32_t whole = length + amsduSubheader;
        if (remaining == whole)
            return rxDeliver(adapter, chain);
        if (remaining < whole) {
            // The rest comes in the node's next paired frame.
            chain->totalLen = whole;
            // The node owns the chain from here on, with totalLen telling how long the frame must
            // become. It is released by its completion or by dropPending.
            node->rxPath.pairPending = chain;
            return 0;
        }
        const uint32_t step = roundUp4(whole);
        if (remaining < step)
            return freeWith(adapter, chain, resultShort);
        NBUF_DESC* sub = subframeAt(adapter, *chain, chain->data, whole);
        if (sub == nullptr)
            return freeWith(adapter, chain, toInt(Status::NoBuffer));
        rxPull(*chain, step);
        rxDeliver(adapter, sub);
    }
    // Fewer than 14 bytes cannot hold another header, so the remainder is discarded without an
    // error.
    return freeWith(adapter, chain, 0);
}

} // namespace

// The partial frame is reachable only through its node, so this has to run before the node goes
// away. A frame released here counts as a pair drop.
void rxNodeRelease(WLAN_DEV_INFO& adapter, SIB& node) { dropPending(node, adapter); }

// Finds the key for a protected frame from the key cache index it was received with and leaves it
// in frame->key. The frame is not freed on any result: 0 means a key was found, 10 that the frame
// is unprotected, unparsable or without a sender node, and -1 that no usable key exists.
int rxKeyLookup(WLAN_DEV_INFO& adapter, NBUF_DESC* frame)
{
    frame->key = nullptr;
    SIB* node = frame->srcNode;
    const auto h = rxHeaderParse(*frame);
    if (!h || !(h->fc1 & fc1Protected) || node == nullptr)
        return resultNotProtected;
    const KEY_TABLE& table = adapter.keyTable;
    const uint32_t index = frame->rxKeyCacheIndex;
    // The index must lie within both the table's own slot count and the map's bound before it is
    // used.
    KEY_ENTRY* entry = index < table.slotCount && index < keyCacheMapSlots ? table.key[index] : nullptr;
    // A group key is taken as it is. A pairwise key used for a unicast frame must be the sender
    // node's own, in a node whose first key slot is assigned, once that node has a key at all.
    if (entry != nullptr && (entry->flags & KeyFlag::InUse) && entry->keyLength != 0 &&
        (!(entry->flags & KeyFlag::Pairwise) || group(h->addr1) || node->keys.key == nullptr ||
         (node->keys.key == entry && node->keySlots[0] != keySlotNone))) {
        frame->key = entry;
        return 0;
    }
    countNodes(adapter, node, rxstat::undecryptable);
    return -1;
}

NBUF_DESC* rxDefragment(WLAN_DEV_INFO& adapter, NBUF_DESC* frame)
{
    // Entries hold pointers to keys. When the key epoch has moved since the last frame, the
    // unfinished reassemblies are thrown away before any of those pointers is compared or
    // followed.
    if (const uint32_t epoch = atomicLoad(adapter.rx.keyEpoch); epoch != adapter.rx.defragEpoch) {
        rxDefragFlush(adapter);
        adapter.rx.defragEpoch = epoch;
    }
    // Clears at most one timed-out entry per received frame, so stale reassemblies go away while
    // traffic continues.
    expire(adapter, false);
    const auto h = rxHeaderParse(*frame);
    if (!h) {
        osNbufChainFree(adapter, frame);
        return nullptr;
    }
    const uint8_t type = h->fc0 & fc0TypeMask;
    if ((type == fc0TypeData || type == fc0TypeManagement) && adapter.pOwnSib != nullptr)
        rxCount(adapter.pOwnSib->stats, stat::rxFragments, 1);
    const bool more = (h->fc1 & fc1MoreFragments) != 0;
    // A whole frame passes straight through. Otherwise null means the frame was stored, merged or
    // freed, and the caller must not touch it again.
    if (!more && h->fragment() == 0)
        return frame;
    if (h->fragment() == 0)
        return startFragment(adapter, frame, *h);
    return joinFragment(adapter, frame, *h);
}

void rxDefragFlush(WLAN_DEV_INFO& adapter)
{
    // Goes over the full array, not just slots(), so entries beyond a slot count that has since
    // been lowered are freed as well.
    for (RX_DEFRAG_ENTRY& entry : adapter.rx.defrag)
        if (entry.inUse)
            release(adapter, entry);
}

int rxDataFrame(WLAN_DEV_INFO& adapter, NBUF_DESC* chain)
{
    rxSegmentsFix(*chain);
    return rxDataFrameHandle(adapter, chain);
}

// Takes a data frame from its 802.11 header to delivery: addresses, replay check, IV, security,
// clear-text rule, then aggregate, paired or plain frame. It uses up the chain whatever it
// returns; 0 also covers frames dropped because they carry no data or do not parse.
int rxDataFrameHandle(WLAN_DEV_INFO& adapter, NBUF_DESC* chain)
{
    const auto parsed = rxHeaderParse(*chain);
    if (!parsed)
        return freeWith(adapter, chain, 0);
    const RxHeader& h = *parsed;
    const uint8_t subtype = h.fc0 & fc0SubtypeMask;
    // Only plain data and QoS data go on; null-function and similar subtypes have nothing to
    // deliver.
    if (subtype != 0 && subtype != fc0QosSubtype)
        return freeWith(adapter, chain, 0);
    const uint32_t padded = roundUp4(h.headerLen);
    if (nbuf::segLen(*chain) < padded)
        return freeWith(adapter, chain, 0);
    chain->classWord = 0;
    // The address fields change places with the DS bits. From an access point the source is the
    // third address; towards one, the destination is. A fourth address, when present, is the
    // source.
    const uint8_t* source = h.addr4 ? h.addr4 : (h.fc1 & fc1FromDs) ? h.addr3 : h.addr2;
    const uint8_t* destination = (h.fc1 & fc1ToDs) ? h.addr3 : h.addr1;
    uint8_t sa[addressLength];
    uint8_t da[addressLength];
    // Copied out because the Ethernet header is later written over this area: with an unprotected
    // 24-byte header it lands on bytes 10 to 23, where the second and third addresses were.
    std::memcpy(sa, source, addressLength);
    std::memcpy(da, destination, addressLength);
    uint8_t qos[qosControlLength] = {static_cast<uint8_t>(h.qosControl), static_cast<uint8_t>(h.qosControl >> 8)};
    if (h.addr4)
        chain->pathFlags |= rxpath::FourAddress;
    // The traffic identifier goes into bits 4 and up: TID 5 gives 0x50.
    if (h.qos)
        chain->classWord = static_cast<uint16_t>((h.qosControl & qosTidMask) << 4);
    const bool amsdu = h.qos && (qos[0] & amsduPresent);
    const bool protectedFrame = (h.fc1 & fc1Protected) != 0;
    rxPull(*chain, padded);

    if (protectedFrame) {
        // The IV is still at the head of the segment at this point; it is pulled only after the
        // replay check has passed.
        const int replay = rxReplayCheck(adapter, chain->key, chain);
        if (replay != 0) {
            // The statistics report the access point's replays: counted in both.
            countNodes(adapter, chain->srcNode, stat::rxReplays);
            return freeWith(adapter, chain, replay);
        }
        // A segment under four bytes counts as having a short IV, and the length test that follows
        // then rejects it.
        const uint32_t iv = nbuf::segLen(*chain) >= ivLength && (chain->data[keyIdByte] & extIvBit) ? extIvLength
                                                                                                  : ivLength;
        if (nbuf::segLen(*chain) < iv)
            return freeWith(adapter, chain, -1);
        rxPull(*chain, iv);
        if (rxFrameSecurityProcess(adapter, chain, sa, da, h.qos ? qos : nullptr) == -1)
            return freeWith(adapter, chain, -1);
    }

    const uint16_t ethertype = snapEthertype(*chain);
    // NdisMSleep requires PASSIVE_LEVEL, so this path cannot run at a raised IRQL. An identity
    // request is held back for 50 ms before it goes up.
    if (ethertype == ethertypeEapol && isEapRequestIdentity(chain))
        NdisMSleep(eapIdentityPauseUs);
    if (const int refused = rxClearTextCheck(adapter, chain, ethertype, protectedFrame); refused != 0)
        return freeWith(adapter, chain, refused);

    if (amsdu)
        return rxAmsduSplit(adapter, chain);
    if (ethertype == ethertypePaired) {
        const int paired = rxPairSplit(adapter, chain);
        if (paired != -2)
            return paired;
    }

    // An ordinary frame from the same node ends the wait for a continuation, so a partial paired
    // frame is given up here.
    if (SIB* node = chain->srcNode)
        dropPending(*node, adapter);
    // Taken before the Ethernet header is pushed, since the length field must count only what
    // follows those 14 bytes. It is stored high byte first: 300 becomes 0x01, 0x2C.
    const uint32_t length = chain->totalLen;
    rxPush(*chain, ethHeaderLength);
    std::memcpy(chain->data, da, addressLength);
    std::memcpy(chain->data + addressLength, sa, addressLength);
    chain->data[12] = static_cast<uint8_t>(length >> 8);
    chain->data[13] = static_cast<uint8_t>(length);
    return rxDeliver(adapter, chain);
}

// Returns 0 when the frame may go on and 9 when it is refused, in which case it is counted as
// undecryptable. It does not free the chain; the caller does.
int rxClearTextCheck(WLAN_DEV_INFO& adapter, NBUF_DESC* chain, uint16_t ethertype, bool protectedFrame)
{
    if (protectedFrame || ethertype == ethertypeEapol)
        return 0;
    // With a key installed nothing but EAPOL arrives in the clear, whatever the
    // mixed-privacy setting of the Cisco extensions says.
    const bool refused = (adapter.activeConfig.privacyInvoked && ccxModeCheck(adapter) == -1) ||
                         keyTableTxKeyInstalled(adapter);
    if (!refused)
        return 0;
    countNodes(adapter, chain->srcNode, rxstat::undecryptable);
    return resultClearText;
}

bool isEapRequestIdentity(const NBUF_DESC* chain)
{
    // Looks only at the head segment. A short frame makes the reader fail, and ok() is tested
    // before the SNAP bytes are used.
    ByteReader r{chain->data, nbuf::segLen(*chain)};
    const auto snap = r.bytes(snapLength);
    r.skip(1);  // EAPOL version
    const uint8_t eapolType = r.u8();
    r.skip(2);  // EAPOL body length
    const uint8_t code = r.u8();
    r.skip(3);  // identifier, EAP length
    const uint8_t eapType = r.u8();
    static_assert(snapLength + 4 + 4 + 1 == eapRequestIdentityLength);
    return r.ok() && snap[0] == llcSnapByte && be16At(snap.data() + 6) == ethertypeEapol &&
           eapolType == eapolTypeEapPacket && code == eapCodeRequest && eapType == eapTypeIdentity;
}

// Last step for every kind of data frame: expects an 802.3 header at the head, turns encapsulated
// frames into Ethernet II, counts the frame and queues it for NDIS. The chain is used up on both
// results, 0 and 19.
int rxDeliver(WLAN_DEV_INFO& adapter, NBUF_DESC* chain)
{
    // Also guarantees that the first LLC byte, at offset 14, can be read.
    if (nbuf::segLen(*chain) < shortestDelivered)
        return freeWith(adapter, chain, resultShort);
    uint8_t* p = chain->data;
    if (p[ethHeaderLength] == llcSnapByte) {
        if (nbuf::segLen(*chain) < ethSnapLength)
            return freeWith(adapter, chain, resultShort);
        const uint8_t* snap = p + ethHeaderLength;
        const uint16_t type = be16At(snap + 6);
        // AARP and IPX under the RFC 1042 prefix keep their length field and SNAP header; under
        // the bridge-tunnel prefix the header is removed whatever the type.
        if (equal6(snap, bridgeTunnel) || (equal6(snap, rfc1042) && type != ethertypeAarp && type != ethertypeIpx)) {
            uint8_t addresses[2 * addressLength];
            std::memcpy(addresses, p, sizeof(addresses));
            // Moving the start 8 bytes on puts the SNAP ethertype, at offset 20, at offset 12 of
            // the new frame, so only the 12 address bytes need moving. They go through a copy
            // because the old and new places overlap by four bytes.
            rxPull(*chain, snapLength);
            std::memcpy(chain->data, addresses, sizeof(addresses));
        }
    }
    SIB* own = adapter.pOwnSib;
    if (own != nullptr) {
        rxCount(own->stats, stat::rxFrames, 1);
        // The recovery thread turns this into the receive rate that defers scans.
        if (adapter.pOsDevInfo != nullptr)
            adapter.pOsDevInfo->threads.rates.txFrameCount = own->stats.counter64(stat::rxFrames);
    }
    // Skipped when the sender is the station's own node, which was counted above.
    if (chain->srcNode != nullptr && chain->srcNode != own)
        rxCount(chain->srcNode->stats, stat::rxFrames, 1);
    rxQueueNdisPacket(adapter, chain);
    return 0;
}

} // namespace zel
