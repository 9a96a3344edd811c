// The front of the transmit path on frames built by hand: what classification
// reads of an 802.3 frame and takes out of it, and the key-cache slot a fragment
// gets when there is no key for it.

#include "wlan/data/tx_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "security/cipher/tkip.h"
#include "tests/ndis/os/adapter_bench.h"
#include "wlan/data/crypto.h"
#include "wlan/data/tx_chain.h"
#include "wlan/data/tx_frame.h"
#include "wlan/keys/key_table.h"

namespace zel::test {
namespace {

class TxPath : public AdapterBench {
protected:
    void SetUp() override
    {
        AdapterBench::SetUp();
        buildBuffers();
    }

    // An 802.3 frame in one buffer: addresses, its length, then `llc`.
    NBUF_DESC* frame(const std::vector<uint8_t>& llc)
    {
        NBUF_DESC* d = nullptr;
        EXPECT_EQ(osNbufAlloc(*adapter, static_cast<uint32_t>(14 + llc.size()), d), 0);
        std::memset(d->data, 0x02, 12);
        d->data[12] = static_cast<uint8_t>(llc.size() >> 8);
        d->data[13] = static_cast<uint8_t>(llc.size());
        std::memcpy(d->data + 14, llc.data(), llc.size());
        d->totalLen = nbuf::segLen(*d);
        return d;
    }
};

std::vector<uint8_t> snap(uint16_t type, std::vector<uint8_t> rest)
{
    const uint8_t header[] = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, static_cast<uint8_t>(type >> 8),
                              static_cast<uint8_t>(type)};
    rest.insert(rest.begin(), std::begin(header), std::end(header));
    return rest;
}

// With WMM the highest priority wins; a VLAN tag or an IP header that the frame
// does not hold whole is not read, and the frame stays as it was.
TEST_F(TxPath, ClassificationReadsOnlyWhatTheFrameHolds)
{
    adapter->activeConfig.WmmEnabled = 1;
    struct Case {
        const char* what;
        std::vector<uint8_t> llc;
        uint16_t bufferClass;
        uint16_t expected;
        uint32_t length;  // of the frame afterwards
    };
    const Case cases[] = {
        {"no priority anywhere", snap(0x0806, {0, 1, 0x08, 0}), 0, 0x01, 26},
        {"IP precedence 6", snap(0x0800, {0x45, 0xC0}), 0, 0x63, 24},
        {"IP header cut before its TOS", snap(0x0800, {0x45}), 0, 0x01, 23},
        {"VLAN priority 5", snap(0x8100, {0xA0, 0x01, 0x08, 0x00}), 0, 0x52, 22},
        {"VLAN tag cut short", snap(0x8100, {0xA0, 0x01}), 0, 0x01, 24},
        {"NDIS's priority beats a lower tag", snap(0x8100, {0x20, 0x01, 0x08, 0x00}), 0x40, 0x42, 22},
    };
    for (const Case& c : cases) {
        NBUF_DESC* f = frame(c.llc);
        f->classWord = c.bufferClass;
        EXPECT_EQ(txClassify(*adapter, f), c.expected) << c.what;
        EXPECT_EQ(f->totalLen, c.length) << c.what;
        osNbufChainFree(*adapter, f);
    }
}

// Taking a VLAN tag out moves the addresses over it, hands the SNAP header the
// inner type and lowers the 802.3 length by the tag's four bytes.
TEST_F(TxPath, AVlanTagGoesAndTheLengthFollows)
{
    NBUF_DESC* f = frame(snap(0x8100, {0xA0, 0x01, 0x08, 0x00, 0x45, 0x00}));
    txClassify(*adapter, f);
    const std::vector<uint8_t> got(f->data, f->data + nbuf::segLen(*f));
    const std::vector<uint8_t> expected{2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 10, 0xAA, 0xAA, 0x03,
                                        0, 0, 0, 0x08, 0x00, 0x45, 0x00};
    EXPECT_EQ(got, expected);
    osNbufChainFree(*adapter, f);
}

// A protected fragment with no key to go with gets no slot, and nothing is
// written into it; an unprotected one without a node needs none.
TEST_F(TxPath, AProtectedFragmentWithoutAKeyHasNoSlot)
{
    std::vector<uint8_t> header(24 + 8 + 8, 0);
    header[0] = 0x08;
    header[1] = 0x41;  // ToDS, protected
    NBUF_DESC* f = nullptr;
    ASSERT_EQ(osNbufAlloc(*adapter, static_cast<uint32_t>(header.size()), f), 0);
    std::memcpy(f->data, header.data(), header.size());
    f->totalLen = static_cast<uint32_t>(header.size());
    EXPECT_EQ(wlanTxKeySelect(*adapter, *f), keySlotAny);
    EXPECT_EQ(f->key, nullptr);
    EXPECT_EQ(f->totalLen, header.size());
    EXPECT_TRUE(std::equal(header.begin(), header.end(), f->data));

    f->data[1] = 0x01;
    EXPECT_EQ(wlanTxKeySelect(*adapter, *f), 0u);
    EXPECT_EQ(f->totalLen, header.size());

    // On its way down such a frame goes no further: freed, counted, refused.
    f->data[1] = 0x41;
    os->ready = 1;
    const uint32_t freeLarge = listLength(buffers().largeList);
    const uint32_t freeSmall = listLength(buffers().smallList);
    EXPECT_EQ(wlanTxPrepare(*adapter, nullptr, f), -1);
    EXPECT_EQ(adapter->txPath.drops, 1u);
    EXPECT_EQ(listLength(buffers().largeList) + listLength(buffers().smallList), freeLarge + freeSmall + 1);
}

// A software Michael MIC goes behind the MSDU, inside its buffer. An MSDU whose
// buffer ends right behind it moves into one with room, and the bytes past that
// buffer's end (the pool's next buffer) stay as they were; one too long for any
// buffer with its MIC is refused, counted and left whole to its caller.
TEST_F(TxPath, ASoftwareMicNeverRunsPastItsBuffer)
{
    KEY_ENTRY key{};
    key.cipher = CipherId::TkipSoftware;
    for (uint8_t k = 0; k < sizeof key.txMicKey; ++k)
        key.txMicKey[k] = static_cast<uint8_t>(0x40 + k);
    const auto msdu = [](uint32_t length) {
        std::vector<uint8_t> f(length);
        for (uint32_t i = 0; i < length; ++i)
            f[i] = static_cast<uint8_t>(i * 7);
        f[0] = 0x08;
        f[1] = 0x41; // ToDS, protected
        return f;
    };
    // The MIC the same MSDU gets in a buffer with room to spare.
    const auto expectedMic = [&](const std::vector<uint8_t>& bytes) {
        NBUF_DESC* roomy = nullptr;
        EXPECT_EQ(osNbufAlloc(*adapter, static_cast<uint32_t>(bytes.size()), roomy), 0);
        std::memcpy(roomy->data, bytes.data(), bytes.size());
        EXPECT_EQ(txMicAdd(*adapter, key, roomy), 0);
        std::vector<uint8_t> mic(roomy->data + bytes.size(), roomy->data + bytes.size() + tkipMicLength);
        osNbufChainFree(*adapter, roomy);
        return mic;
    };

    struct Case {
        const char* what;
        uint32_t buffer; // the length asked of the pool
        uint32_t length; // of the MSDU, placed at the buffer's end
        int status;
        bool moves;
    };
    const Case cases[] = {
        {"small buffer with room", 120, 100, 0, false},
        {"small buffer, MSDU at its end", 156, 156, 0, true},
        {"large buffer, longest MSDU that fits with its MIC", 4096, 4088, 0, true},
        {"large buffer, MSDU too long for any", 4096, 4089, 2, false},
        {"large buffer filled", 4096, 4096, 2, false},
    };
    for (const Case& c : cases) {
        const bool small = c.buffer + frameHeadroom <= smallBufferSize;
        const uint32_t size = small ? smallBufferSize : buffers().largeSize;
        const uint32_t stride = small ? smallBufferSize : (size + 7) & ~7u;
        NBUF_DESC* f = nullptr;
        NBUF_DESC* neighbour = nullptr;
        ASSERT_EQ(osNbufAlloc(*adapter, c.buffer, f), 0);
        ASSERT_EQ(osNbufAlloc(*adapter, c.buffer, neighbour), 0);
        ASSERT_EQ(neighbour->base, f->base + stride) << c.what; // a fresh pool hands buffers out in order
        uint8_t* const past = f->base + size;
        std::memset(past, 0x5A, tkipMicLength);

        const auto bytes = msdu(c.length);
        f->data += c.buffer - c.length;
        std::memcpy(f->data, bytes.data(), bytes.size());
        nbuf::setSingle(*f, c.length);
        NBUF_DESC* const before = f;
        const uint32_t drops = adapter->txPath.drops;
        EXPECT_EQ(txMicAdd(*adapter, key, f), c.status) << c.what;
        EXPECT_EQ(f != before, c.moves) << c.what;
        EXPECT_EQ(std::count(past, past + tkipMicLength, 0x5A), tkipMicLength) << c.what;
        if (c.status == 0) {
            ASSERT_EQ(f->totalLen, c.length + tkipMicLength) << c.what;
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), f->data)) << c.what;
            EXPECT_EQ(std::vector<uint8_t>(f->data + c.length, f->data + f->totalLen), expectedMic(bytes)) << c.what;
        } else {
            EXPECT_EQ(f->totalLen, c.length) << c.what;
            EXPECT_EQ(adapter->txPath.drops, drops + 1) << c.what;
        }
        osNbufChainFree(*adapter, f);
        osNbufChainFree(*adapter, neighbour);
    }
}

// A chain whose MSDU and MIC would not fit one buffer is refused before it is
// joined: joining 4,090 bytes into a buffer that holds 4,096 would leave the MIC
// half outside.
TEST_F(TxPath, AChainTooLongForItsMicIsRefusedWhole)
{
    KEY_ENTRY key{};
    key.cipher = CipherId::TkipSoftware;
    NBUF_DESC* head = nullptr;
    NBUF_DESC* body = nullptr;
    ASSERT_EQ(osNbufAlloc(*adapter, 32, head), 0);
    ASSERT_EQ(osNbufAlloc(*adapter, 4058, body), 0);
    std::memset(head->data, 0, 32);
    head->data[0] = 0x08;
    head->data[1] = 0x41;
    head->next = body;
    head->lenFlags |= nbuf::moreSegments;
    head->totalLen = 32 + 4058;
    const uint32_t freeLarge = listLength(buffers().largeList);
    EXPECT_EQ(txMicAdd(*adapter, key, head), 2);
    EXPECT_EQ(head->next, body);
    EXPECT_EQ(head->totalLen, 4090u);
    EXPECT_EQ(listLength(buffers().largeList), freeLarge);
    EXPECT_EQ(adapter->txPath.drops, 1u);
    osNbufChainFree(*adapter, head);
}

// A protected frame whose buffer ends too close behind it is copied into one with
// room for a cipher's trailer, keeping every mark of the frame; an unprotected one,
// or one with the room, stays where it is.
TEST_F(TxPath, LinearizingLeavesRoomForTheTrailerOfAProtectedFrame)
{
    struct Case {
        const char* what;
        uint8_t fc1;
        uint32_t length; // in a small buffer, whose last byte the longest fills
        bool moves;
    };
    const Case cases[] = {
        {"protected, at the buffer's end", 0x41, 156, true},
        {"protected, seven bytes before it", 0x41, 149, true},
        {"protected, eight bytes before it", 0x41, 148, false},
        {"unprotected, at the buffer's end", 0x01, 156, false},
    };
    constexpr uint32_t marks = txflag::Built80211 | txflag::QosData;
    for (const Case& c : cases) {
        NBUF_DESC* f = nullptr;
        ASSERT_EQ(osNbufAlloc(*adapter, 156, f), 0);
        for (uint32_t i = 0; i < c.length; ++i)
            f->data[i] = static_cast<uint8_t>(i);
        f->data[0] = 0x88;
        f->data[1] = c.fc1;
        nbuf::setSingle(*f, c.length);
        f->pathFlags = marks;
        const std::vector<uint8_t> bytes(f->data, f->data + c.length);
        NBUF_DESC* const before = f;
        NBUF_DESC* const flat = txLinearize(*adapter, f);
        ASSERT_NE(flat, nullptr) << c.what;
        EXPECT_EQ(flat != before, c.moves) << c.what;
        EXPECT_EQ(std::vector<uint8_t>(flat->data, flat->data + nbuf::segLen(*flat)), bytes) << c.what;
        EXPECT_EQ(flat->totalLen, c.length) << c.what;
        EXPECT_EQ(flat->pathFlags & marks, marks) << c.what;
        if (c.fc1 == 0x41) {
            EXPECT_GE(osNbufTailroom(*adapter, *flat), 8u) << c.what;
        }
        osNbufChainFree(*adapter, flat);
    }
}

} // namespace
} // namespace zel::test
