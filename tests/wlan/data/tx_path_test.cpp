// The front of the transmit path on frames built by hand: what classification
// reads of an 802.3 frame and takes out of it, and the key-cache slot a fragment
// gets when there is no key for it.

#include "wlan/data/tx_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/ndis/os/adapter_bench.h"
#include "wlan/data/tx_chain.h"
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
    std::vector<uint8_t> b{0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, static_cast<uint8_t>(type >> 8),
                           static_cast<uint8_t>(type)};
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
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

} // namespace
} // namespace zel::test
