// The receive path from a received 802.11 frame to the NDIS indication: what the
// filter keeps, duplicates, protection without privacy, reassembly, the Ethernet
// frame that goes up (in the buffer it came in, not a copy) and the packet filter.

#include "wlan/data/rx_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "ndis/os/packets.h"
#include "ndis/receive.h"
#include "tests/ndis/os/adapter_bench.h"
#include "wlan/keys/key_entry.h"
#include "wlan/data/rx_frame.h"
#include "wlan/node/sib.h"
#include "wlan/rates/bss_context.h"
#include "wlan/scan/bss_descr.h"

namespace zel::test {
namespace {

constexpr uint8_t stationMac[6] = {0x02, 0, 0, 0, 0, 1};
constexpr uint8_t apMac[6] = {0x02, 0, 0, 0, 0, 0xAA};
constexpr uint8_t hostMac[6] = {0x02, 0, 0, 0, 0, 0xBB};
constexpr uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

constexpr uint8_t fcData = 0x08;
constexpr uint8_t fcQosData = 0x88;
constexpr uint8_t fcNullData = 0x48;
constexpr uint8_t fcAck = 0xD4;
constexpr uint8_t fcProbeRequest = 0x40;
constexpr uint8_t fromDs = 0x02;
constexpr uint8_t moreFrags = 0x04;
constexpr uint8_t retry = 0x08;
constexpr uint8_t protectedBit = 0x40;

std::vector<uint8_t> snap(uint16_t type)
{
    return {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type)};
}

// A data frame from the access point to `to`, the body behind its header, with
// four bytes standing for the frame check sequence.
std::vector<uint8_t> dataFrame(std::vector<uint8_t> body, const uint8_t* to = stationMac, uint8_t fc0 = fcData,
                               uint8_t fc1 = fromDs, uint16_t sequenceControl = 0x0100)
{
    std::vector<uint8_t> f{fc0, fc1, 0, 0};
    f.insert(f.end(), to, to + 6);
    f.insert(f.end(), apMac, apMac + 6);
    f.insert(f.end(), hostMac, hostMac + 6);
    f.push_back(static_cast<uint8_t>(sequenceControl));
    f.push_back(static_cast<uint8_t>(sequenceControl >> 8));
    if (fc0 & 0x80)
        f.insert(f.end(), {0x05, 0x00, 0x00, 0x00});  // QoS control (TID 5) and the device's padding
    f.insert(f.end(), body.begin(), body.end());
    f.insert(f.end(), {0xC0, 0xFF, 0xEE, 0x00});
    return f;
}

std::vector<uint8_t> ipv4Body(size_t payload = 20)
{
    std::vector<uint8_t> b = snap(0x0800);
    for (size_t i = 0; i < payload; ++i)
        b.push_back(static_cast<uint8_t>(i));
    return b;
}

class RxPath : public AdapterBench {
protected:
    void SetUp() override
    {
        AdapterBench::SetUp();
        buildBuffers();
        bss = std::make_unique<BSS_CONTEXT>();
        ownBss = std::make_unique<BSSDESCR>();
        own = std::make_unique<SIB>();
        peer = std::make_unique<SIB>();
        bss->adapter = adapter;
        std::memcpy(bss->bssid, apMac, 6);
        std::memcpy(ownBss->bssid, apMac, 6);
        adapter->vportBaseBss = bss.get();
        adapter->pOwnBss = ownBss.get();
        adapter->pOwnSib = own.get();
        own->flags.set(NodeFlag::Authenticated | NodeFlag::Associated);
        std::memcpy(peer->mac, apMac, 6);
        std::memset(peer->rxSeqA, 0xFF, sizeof peer->rxSeqA);
        std::memcpy(adapter->activeConfig.macAddr, stationMac, 6);
        adapter->activeConfig.bssType = static_cast<uint32_t>(BssType::Infrastructure);
        adapter->activeConfig.defragTimeoutMs = 512;
        adapter->defragSlots = rxDefragSlotsMax;
        adapter->packetFilter = 0x01 | 0x08;
        // No device below: the power code has nothing to wake.
        adapter->power.powerMode = PowerMode::D2;
    }
    void TearDown() override
    {
        rxDefragFlush(*adapter);
        returnAll();
        AdapterBench::TearDown();
    }

    NBUF_DESC* received(const std::vector<uint8_t>& bytes, uint8_t errors = 0)
    {
        NBUF_DESC* d = nbufQueuePop(buffers().receiveList);
        EXPECT_NE(d, nullptr);
        if (!bytes.empty())
            std::memcpy(d->data, bytes.data(), bytes.size());
        nbuf::setSingle(*d, static_cast<uint32_t>(bytes.size()));
        d->rxLength = static_cast<uint32_t>(bytes.size());
        d->rx = NbufRxInfo{};
        d->rx.errors = errors;
        d->rxKeyCacheIndex = nbuf::noKeyCacheIndex;
        return d;
    }

    // What the device glue does with a received frame: the filter, the node, then
    // the receive path. The filter's verdict.
    int receive(const std::vector<uint8_t>& bytes, uint8_t errors = 0)
    {
        NBUF_DESC* d = received(bytes, errors);
        if (rxFrameFilter(*adapter, d) != 0) {
            osNbufChainFree(*adapter, d);
            return -1;
        }
        d->srcNode = peer.get();
        rxProcessFrame(*adapter, d);
        return 0;
    }

    std::vector<zelsim::ReceivedPacket>& indicated() { return miniport->received; }

    void returnAll()
    {
        for (zelsim::ReceivedPacket& p : indicated())
            if (p.held) {
                p.held = false;
                zelReturnPacket(adapter, p.packet);
            }
    }

    std::unique_ptr<BSS_CONTEXT> bss;
    std::unique_ptr<BSSDESCR> ownBss;
    std::unique_ptr<SIB> own;
    std::unique_ptr<SIB> peer;
};

TEST_F(RxPath, DataFrameGoesUpAsEthernetInItsOwnBuffer)
{
    const uint32_t before = listLength(buffers().receiveList);
    ASSERT_EQ(receive(dataFrame(ipv4Body())), 0);
    ASSERT_EQ(indicated().size(), 1u);
    const zelsim::ReceivedPacket& p = indicated()[0];
    std::vector<uint8_t> expected(stationMac, stationMac + 6);
    expected.insert(expected.end(), hostMac, hostMac + 6);
    expected.insert(expected.end(), {0x08, 0x00});
    for (uint8_t i = 0; i < 20; ++i)
        expected.push_back(i);
    EXPECT_EQ(p.data, expected);
    EXPECT_EQ(p.oobStatus, NDIS_STATUS_SUCCESS);
    EXPECT_TRUE(p.held);
    EXPECT_EQ(adapter->packetsHeld, 1u);
    // The buffer stays with NDIS until it is returned.
    EXPECT_EQ(listLength(buffers().receiveList), before - 1);
    returnAll();
    EXPECT_EQ(listLength(buffers().receiveList), before);
    EXPECT_EQ(own->stats.counter64(stat::rxFrames), 1u);
    EXPECT_EQ(peer->stats.counter64(stat::rxFrames), 1u);
    // The count the receive rate is taken from.
    EXPECT_EQ(os->threads.rates.txFrameCount, 1u);
}

TEST_F(RxPath, QosHeaderAndItsPaddingAreSkipped)
{
    ASSERT_EQ(receive(dataFrame(ipv4Body(), stationMac, fcQosData)), 0);
    ASSERT_EQ(indicated().size(), 1u);
    EXPECT_EQ(indicated()[0].data.size(), 14u + 20u);
    EXPECT_EQ(indicated()[0].userPriority, 5u);
}

TEST_F(RxPath, FilterDropsWhatTheStationMustNotSee)
{
    std::vector<uint8_t> own = dataFrame(ipv4Body());
    std::memcpy(own.data() + 10, stationMac, 6);  // the station's own frame coming back
    std::vector<uint8_t> otherBss = dataFrame(ipv4Body());
    otherBss[10] = 0x42;
    std::vector<uint8_t> headerOnly = dataFrame({});
    headerOnly.pop_back();
    std::vector<uint8_t> groupSender = dataFrame(ipv4Body());
    groupSender[10] = 0x01;
    // A wildcard probe request names no BSS, the own one least of all.
    std::vector<uint8_t> probe = dataFrame({0x00, 0x00}, broadcast, fcProbeRequest, 0);
    std::memcpy(probe.data() + 10, hostMac, 6);
    std::memcpy(probe.data() + 16, broadcast, 6);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint8_t errors;
    };
    const Case cases[] = {
        {"empty", {}, 0},
        {"shorter than the FCS", {0x08, 0x02, 0}, 0},
        {"header without a whole FCS", headerOnly, 0},
        {"deciphering failed", dataFrame(ipv4Body()), rxstatus::DecryptError},
        {"own transmission", own, 0},
        {"another BSS's data", otherBss, 0},
        {"group transmitter", groupSender, 0},
        {"control frame", dataFrame({}, stationMac, fcAck), 0},
        {"null data", dataFrame({}, stationMac, fcNullData), 0},
        {"probe request in an infrastructure BSS", probe, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(receive(c.bytes, c.errors), -1) << c.what;
    EXPECT_TRUE(indicated().empty());

    // A MIC failure goes on to the checks behind the filter.
    NBUF_DESC* mic = received(dataFrame(ipv4Body()), rxstatus::DecryptError | rxstatus::MicError);
    EXPECT_EQ(rxFrameFilter(*adapter, mic), 0);
    osNbufChainFree(*adapter, mic);

    // A member of an IBSS answers probes.
    adapter->activeConfig.bssType = static_cast<uint32_t>(BssType::Independent);
    NBUF_DESC* ibssProbe = received(probe);
    EXPECT_EQ(rxFrameFilter(*adapter, ibssProbe), 0);
    osNbufChainFree(*adapter, ibssProbe);
    adapter->activeConfig.bssType = static_cast<uint32_t>(BssType::Infrastructure);

    adapter->rxBlocked = 1;
    EXPECT_EQ(receive(dataFrame(ipv4Body())), -1) << "blocked";
    rxEnable(*adapter);
    EXPECT_EQ(receive(dataFrame(ipv4Body())), 0);
}

TEST_F(RxPath, RetriedDuplicateIsDroppedOnceAndCounted)
{
    receive(dataFrame(ipv4Body(), stationMac, fcData, fromDs, 0x0230));
    receive(dataFrame(ipv4Body(), stationMac, fcData, fromDs | retry, 0x0230));
    receive(dataFrame(ipv4Body(), stationMac, fcData, fromDs, 0x0230));  // no Retry: a new frame
    EXPECT_EQ(indicated().size(), 2u);
    // The statistics report the own node's count.
    EXPECT_EQ(own->stats.counter64(stat::rxDuplicates), 1u);
    EXPECT_EQ(peer->stats.counter64(stat::rxDuplicates), 1u);
}

// A protected frame whose packet number is not past the last accepted one is
// dropped, and counted where the statistics look for it: in the transmitter's
// node as well as in the own.
TEST_F(RxPath, ReplayedFrameIsDroppedAndCountedForItsSender)
{
    KEY_ENTRY key{};
    key.cipher = CipherId::AesCcmp;
    key.keyLength = 128;
    key.flags = KeyFlag::InUse;
    std::fill(std::begin(key.rxSeq), std::end(key.rxSeq), keySeqNone);
    key.rxSeq[0] = 10;
    std::vector<uint8_t> body = {5, 0, 0, 0x20, 0, 0, 0, 0};  // PN 5, extended IV
    const std::vector<uint8_t> payload = ipv4Body();
    body.insert(body.end(), payload.begin(), payload.end());
    NBUF_DESC* d = received(dataFrame(body, stationMac, fcData, fromDs | protectedBit));
    d->srcNode = peer.get();
    d->key = &key;
    EXPECT_NE(rxDataFrame(*adapter, d), 0);
    EXPECT_TRUE(indicated().empty());
    EXPECT_EQ(own->stats.words[stat::rxReplays], 1u);
    EXPECT_EQ(peer->stats.words[stat::rxReplays], 1u);
}

TEST_F(RxPath, ProtectedFrameWithoutPrivacyIsDropped)
{
    receive(dataFrame(ipv4Body(), stationMac, fcData, fromDs | protectedBit));
    EXPECT_TRUE(indicated().empty());
    EXPECT_EQ(own->stats.counter64(rxstat::protectedNoPrivacy), 1u);
    EXPECT_EQ(peer->stats.counter64(rxstat::discards), 1u);
}

TEST_F(RxPath, SnapHeadersBecomeEthernetIIExceptIpxAndAarp)
{
    receive(dataFrame(snap(0x8137), stationMac, fcData, fromDs, 0x0010));
    std::vector<uint8_t> arp = snap(0x0806);
    arp.resize(arp.size() + 28);
    receive(dataFrame(arp, stationMac, fcData, fromDs, 0x0020));
    ASSERT_EQ(indicated().size(), 2u);
    // IPX keeps its LLC behind an 802.3 length.
    EXPECT_EQ(indicated()[0].data.size(), 14u + 8u);
    EXPECT_EQ(indicated()[0].data[12], 0x00);
    EXPECT_EQ(indicated()[0].data[13], 8);
    EXPECT_EQ(indicated()[1].data.size(), 14u + 28u);
    EXPECT_EQ(indicated()[1].data[12], 0x08);
    EXPECT_EQ(indicated()[1].data[13], 0x06);
}

TEST_F(RxPath, PacketFilterDecidesWhatGoesUp)
{
    adapter->packetFilter = 0x01;
    receive(dataFrame(ipv4Body(), broadcast, fcData, fromDs, 0x0010));
    EXPECT_TRUE(indicated().empty());
    EXPECT_EQ(own->stats.counter64(rxstat::broadcast), 0u);
    adapter->packetFilter = 0x08;
    receive(dataFrame(ipv4Body(), broadcast, fcData, fromDs, 0x0020));
    receive(dataFrame(ipv4Body(), stationMac, fcData, fromDs, 0x0030));  // directed, not asked for
    EXPECT_EQ(indicated().size(), 1u);
    EXPECT_EQ(own->stats.counter64(rxstat::broadcast), 1u);
}

TEST_F(RxPath, UnprotectedDataIsRefusedOnceAKeyIsExpected)
{
    adapter->activeConfig.privacyInvoked = 1;
    receive(dataFrame(ipv4Body(), stationMac, fcData, fromDs, 0x0010));
    EXPECT_TRUE(indicated().empty());
    EXPECT_EQ(own->stats.words[rxstat::undecryptable], 1u);
    std::vector<uint8_t> eapol = snap(0x888E);
    eapol.insert(eapol.end(), {0x02, 0x03, 0x00, 0x00});  // an EAPOL-Key header, in the clear
    receive(dataFrame(eapol, stationMac, fcData, fromDs, 0x0020));
    EXPECT_EQ(indicated().size(), 1u);
}

// An installed key ends clear-text data whatever else says privacy is off: only
// EAPOL still arrives unprotected.
TEST_F(RxPath, UnprotectedDataIsRefusedWhileAKeyIsInstalled)
{
    adapter->keyTable.entries = OsBlock<KEY_ENTRY>::allocateZeroed();
    KEY_ENTRY& key = *adapter->keyTable.entries;
    key.flags = KeyFlag::InUse;
    key.keyLength = 128;
    key.cipher = CipherId::AesCcmp;
    adapter->keyTable.initialised = 1;
    adapter->keyTable.entryCount = 1;
    receive(dataFrame(ipv4Body(), stationMac, fcData, fromDs, 0x0010));
    EXPECT_TRUE(indicated().empty());
    EXPECT_EQ(peer->stats.words[rxstat::undecryptable], 1u);
    std::vector<uint8_t> eapol = snap(0x888E);
    eapol.insert(eapol.end(), {0x02, 0x03, 0x00, 0x00});
    receive(dataFrame(eapol, stationMac, fcData, fromDs, 0x0020));
    EXPECT_EQ(indicated().size(), 1u);
    adapter->keyTable.initialised = 0;
    adapter->keyTable.entries.reset();
}

// The key of a protected frame is the one the key-cache map gives the slot the
// device reported, only within the map's slots and only where it holds a key.
TEST_F(RxPath, KeyLookupStaysWithinTheMap)
{
    KEY_ENTRY group{};
    group.flags = static_cast<uint16_t>(KeyFlag::InUse | 1);
    group.keyLength = 128;
    adapter->keyTable.slotCount = 4;
    adapter->keyTable.key[1] = &group;
    struct Case {
        uint32_t slot;
        int result;
    };
    const Case cases[] = {{1, 0}, {2, -1}, {4, -1}, {keyCacheMapSlots + 3, -1}, {nbuf::noKeyCacheIndex, -1}};
    for (const Case& c : cases) {
        NBUF_DESC* d = received(dataFrame(ipv4Body(), broadcast, fcData, fromDs | protectedBit));
        d->srcNode = peer.get();
        d->rxKeyCacheIndex = static_cast<uint16_t>(c.slot);
        EXPECT_EQ(rxKeyLookup(*adapter, d), c.result) << c.slot;
        EXPECT_EQ(d->key, c.result == 0 ? &group : nullptr) << c.slot;
        osNbufChainFree(*adapter, d);
    }
    EXPECT_EQ(peer->stats.words[rxstat::undecryptable], 4u);
    adapter->keyTable.slotCount = 0;
    adapter->keyTable.key[1] = nullptr;
}

// Protected fragments join only under the key of the first and with packet
// numbers that follow one another; what joins is each body without the MIC the
// deciphering took off.
TEST_F(RxPath, ProtectedFragmentsJoinUnderOneKeyInPacketNumberOrder)
{
    KEY_ENTRY key{};
    key.cipher = CipherId::AesCcmp;
    KEY_ENTRY other = key;
    constexpr uint32_t mic = 8;
    const std::vector<uint8_t> payload = ipv4Body(12);
    const auto fragment = [&](uint16_t sequenceControl, uint8_t pn, const KEY_ENTRY* k, bool more) {
        std::vector<uint8_t> body = {pn, 0, 0, 0x20, 0, 0, 0, 0};
        body.insert(body.end(), payload.begin(), payload.end());
        body.insert(body.end(), mic, 0xEE);
        NBUF_DESC* d = received(dataFrame(body, stationMac, fcData,
                                          static_cast<uint8_t>(fromDs | protectedBit | (more ? moreFrags : 0)),
                                          sequenceControl));
        d->key = const_cast<KEY_ENTRY*>(k);
        d->rxLength -= mic;  // as deciphering leaves it
        rxTrimFcs(*d);
        return rxDefragment(*adapter, d);
    };
    const auto inUse = [&] {
        uint32_t n = 0;
        for (const RX_DEFRAG_ENTRY& e : adapter->rx.defrag)
            n += e.inUse;
        return n;
    };
    EXPECT_EQ(fragment(0x0100, 1, &key, true), nullptr);
    EXPECT_EQ(fragment(0x0101, 3, &key, false), nullptr) << "a packet number skipped";
    EXPECT_EQ(inUse(), 0u);
    EXPECT_EQ(fragment(0x0200, 5, &key, true), nullptr);
    EXPECT_EQ(fragment(0x0201, 6, &other, false), nullptr) << "another key";
    EXPECT_EQ(inUse(), 0u);
    EXPECT_EQ(fragment(0x0300, 7, &key, true), nullptr);
    NBUF_DESC* whole = fragment(0x0301, 8, &key, false);
    ASSERT_NE(whole, nullptr);
    // The first fragment's header and IV, then both bodies.
    ASSERT_EQ(whole->rxLength, 24u + 8u + 2 * 20u);
    std::vector<uint8_t> bodies = payload;
    bodies.insert(bodies.end(), payload.begin(), payload.end());
    EXPECT_TRUE(std::equal(bodies.begin(), bodies.end(), whole->data + 32));
    osNbufChainFree(*adapter, whole);
}

// The receive path waits a moment before handing up an EAP Request/Identity, so
// that the supplicant is ready for it; a frame that stops short of the EAP type
// is none, whatever byte lies behind it.
TEST_F(RxPath, OnlyAWholeEapRequestIdentityHoldsTheReceivePath)
{
    const auto waited = [&](std::vector<uint8_t> eap, uint16_t sequenceControl) {
        std::vector<uint8_t> body = snap(0x888E);
        body.insert(body.end(), eap.begin(), eap.end());
        std::vector<uint8_t> f = dataFrame(body, stationMac, fcData, fromDs, sequenceControl);
        f[f.size() - 4] = 0x01;  // the frame check sequence starts with the Identity type
        const uint32_t before = osGetSystemUpTime();
        receive(f);
        return osGetSystemUpTime() - before;
    };
    EXPECT_GE(waited({0x01, 0x00, 0x00, 0x05, 0x01, 0x07, 0x00, 0x05, 0x01}, 0x0010), 50u);
    EXPECT_LT(waited({0x01, 0x00, 0x00, 0x05, 0x01, 0x07, 0x00, 0x05}, 0x0020), 50u);
    EXPECT_EQ(indicated().size(), 2u);
}

// Fragments of one sequence number from one transmitter: the body of the second
// joins the first, and only the last completes the frame.
TEST_F(RxPath, FragmentsAreReassembledAndBadOnesEndTheReassembly)
{
    const std::vector<uint8_t> body = ipv4Body(40);
    const std::vector<uint8_t> first(body.begin(), body.begin() + 24);
    const std::vector<uint8_t> second(body.begin() + 24, body.end());
    receive(dataFrame(first, stationMac, fcData, fromDs | moreFrags, 0x0100));
    EXPECT_TRUE(indicated().empty());
    receive(dataFrame(second, stationMac, fcData, fromDs, 0x0101));
    ASSERT_EQ(indicated().size(), 1u);
    EXPECT_EQ(indicated()[0].data.size(), 14u + 40u);
    EXPECT_EQ(indicated()[0].data[14 + 39], 39);


    // A later fragment shorter than its own header is dropped without touching
    // the frame being reassembled.
    receive(dataFrame(first, stationMac, fcData, fromDs | moreFrags, 0x0200));
    std::vector<uint8_t> shortFragment = dataFrame({}, stationMac, fcData, fromDs, 0x0201);
    shortFragment.resize(20);
    NBUF_DESC* d = received(shortFragment);
    d->totalLen = 20;
    d->srcNode = peer.get();
    rxProcessFrame(*adapter, d);
    receive(dataFrame(second, stationMac, fcData, fromDs, 0x0201));
    EXPECT_EQ(indicated().size(), 2u);

    // A rekey or a lost link in between: the halves never meet.
    receive(dataFrame(first, stationMac, fcData, fromDs | moreFrags, 0x0250));
    rxDefragInvalidate(adapter->rx);
    receive(dataFrame(second, stationMac, fcData, fromDs, 0x0251));
    EXPECT_EQ(indicated().size(), 2u);

    // Past the largest MSDU nothing is delivered.
    const std::vector<uint8_t> big(1200, 0x11);
    receive(dataFrame(big, stationMac, fcData, fromDs | moreFrags, 0x0300));
    receive(dataFrame(big, stationMac, fcData, fromDs, 0x0301));
    EXPECT_EQ(indicated().size(), 2u);
    for (const RX_DEFRAG_ENTRY& e : adapter->rx.defrag)
        EXPECT_FALSE(e.inUse);

    // The whole frame is judged by the header it keeps, its first fragment's:
    // the buffer of the last one is back on the receive list by then.
    const auto withRssi = [&](const std::vector<uint8_t>& bytes, uint8_t rssi) {
        NBUF_DESC* f = received(bytes);
        f->rx.rssi = rssi;
        ASSERT_EQ(rxFrameFilter(*adapter, f), 0);
        f->srcNode = peer.get();
        rxProcessFrame(*adapter, f);
    };
    withRssi(dataFrame(first, stationMac, fcData, fromDs | moreFrags, 0x0180), 40);
    withRssi(dataFrame(second, broadcast, fcData, fromDs, 0x0181), 20);
    ASSERT_EQ(indicated().size(), 3u);
    EXPECT_EQ(own->rxPath.lastRssi, 40) << "a unicast frame's signal is recorded";
}

// Two subframes: the first goes up in a descriptor that points into the frame's
// buffer, the last (which fills the frame exactly) in the frame's own; the buffer
// comes back only when NDIS has returned both.
TEST_F(RxPath, AmsduSubframesShareTheBufferTillBothReturn)
{
    const uint32_t before = listLength(buffers().receiveList);
    const auto subframe = [](const uint8_t* da, std::vector<uint8_t> body) {
        std::vector<uint8_t> sub(da, da + 6);
        sub.insert(sub.end(), hostMac, hostMac + 6);
        sub.push_back(static_cast<uint8_t>(body.size() >> 8));
        sub.push_back(static_cast<uint8_t>(body.size()));
        sub.insert(sub.end(), body.begin(), body.end());
        return sub;
    };
    std::vector<uint8_t> body = subframe(stationMac, ipv4Body(10));  // 32 bytes: no padding behind it
    const std::vector<uint8_t> last = subframe(broadcast, ipv4Body(30));
    body.insert(body.end(), last.begin(), last.end());
    std::vector<uint8_t> f = dataFrame(body, stationMac, fcQosData);
    f[24] |= 0x80;  // A-MSDU present
    ASSERT_EQ(receive(f), 0);
    ASSERT_EQ(indicated().size(), 2u);
    EXPECT_EQ(indicated()[0].data.size(), 14u + 10u);
    EXPECT_EQ(indicated()[1].data.size(), 14u + 30u);
    EXPECT_EQ(indicated()[1].data[0], 0xFF);
    EXPECT_EQ(listLength(buffers().receiveList), before - 1);
    zelReturnPacket(adapter, indicated()[1].packet);
    indicated()[1].held = false;
    EXPECT_EQ(listLength(buffers().receiveList), before - 1);
    returnAll();
    EXPECT_EQ(listLength(buffers().receiveList), before);
}

// A paired frame carries one whole MSDU and the start of a second; the peer's
// next paired frame carries the rest. A continuation that claims more than
// arrived completes nothing.
TEST_F(RxPath, PairedFramesCarryTheirSecondHalfOver)
{
    const uint32_t before = listLength(buffers().receiveList);
    const auto pairWord = [](uint32_t continuation, uint32_t sequence) {
        const uint32_t w = continuation | (sequence << 11);
        return std::vector<uint8_t>{static_cast<uint8_t>(w >> 24), static_cast<uint8_t>(w >> 16),
                                    static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)};
    };
    const auto subframe = [](std::vector<uint8_t> body) {
        std::vector<uint8_t> sub(stationMac, stationMac + 6);
        sub.insert(sub.end(), hostMac, hostMac + 6);
        sub.push_back(static_cast<uint8_t>(body.size() >> 8));
        sub.push_back(static_cast<uint8_t>(body.size()));
        sub.insert(sub.end(), body.begin(), body.end());
        return sub;
    };
    // After the pair word, (0 + 5 + 4) & ~3 less 2 = 6 bytes are skipped: the
    // word and two bytes of padding ahead of the first subframe.
    std::vector<uint8_t> first = snap(0x88BD);
    const std::vector<uint8_t> w1 = pairWord(0, 1);
    first.insert(first.end(), w1.begin(), w1.end());
    first.insert(first.end(), {0, 0});
    const std::vector<uint8_t> whole = subframe(ipv4Body(10));  // 32 bytes
    first.insert(first.end(), whole.begin(), whole.end());
    const std::vector<uint8_t> split = subframe(ipv4Body(30));  // 52 bytes, 20 of them carried over
    first.insert(first.end(), split.begin(), split.end() - 20);
    receive(dataFrame(first, stationMac, fcData, fromDs, 0x0100));
    ASSERT_EQ(indicated().size(), 1u);
    ASSERT_NE(peer->rxPath.pairPending, nullptr);
    returnAll();  // the pending half keeps its buffer

    std::vector<uint8_t> second = snap(0x88BD);
    const std::vector<uint8_t> w2 = pairWord(20, 2);
    second.insert(second.end(), w2.begin(), w2.end());
    second.insert(second.end(), split.end() - 20, split.end());
    second.insert(second.end(), {0, 0, 0});  // up to the next 4-byte boundary, less 2
    receive(dataFrame(second, stationMac, fcData, fromDs, 0x0110));
    ASSERT_EQ(indicated().size(), 2u);
    EXPECT_EQ(indicated()[1].data.size(), 14u + 30u);
    EXPECT_EQ(indicated()[1].data.back(), 29);
    EXPECT_EQ(peer->rxPath.pairPending, nullptr);
    returnAll();
    EXPECT_EQ(listLength(buffers().receiveList), before) << "after the pair";

    // A continuation longer than its frame completes nothing; the next ordinary
    // frame from the peer drops the stale half.
    receive(dataFrame(first, stationMac, fcData, fromDs, 0x0120));
    std::vector<uint8_t> liar = snap(0x88BD);
    const std::vector<uint8_t> w3 = pairWord(400, 2);
    liar.insert(liar.end(), w3.begin(), w3.end());
    receive(dataFrame(liar, stationMac, fcData, fromDs, 0x0130));
    EXPECT_EQ(indicated().size(), 3u);
    returnAll();
    EXPECT_EQ(listLength(buffers().receiveList), before - 1) << "the pending half";
    receive(dataFrame(ipv4Body(), stationMac, fcData, fromDs, 0x0140));
    EXPECT_EQ(indicated().size(), 4u);
    EXPECT_EQ(peer->rxPath.pairPending, nullptr);
    EXPECT_EQ(peer->stats.words[rxstat::pairDrops], 1u);
    returnAll();
    EXPECT_EQ(listLength(buffers().receiveList), before);

    // The pair sequence wraps from its last value to 0.
    const auto withWord = [](std::vector<uint8_t> frame, const std::vector<uint8_t>& word) {
        std::copy(word.begin(), word.end(), frame.begin() + 8);
        return frame;
    };
    receive(dataFrame(withWord(first, pairWord(0, 0x7FF)), stationMac, fcData, fromDs, 0x0150));
    receive(dataFrame(withWord(second, pairWord(20, 0)), stationMac, fcData, fromDs, 0x0160));
    ASSERT_EQ(indicated().size(), 6u);
    EXPECT_EQ(indicated()[5].data.size(), 14u + 30u);
    EXPECT_EQ(peer->stats.words[rxstat::pairDrops], 1u);
    returnAll();
}

// One received frame yields at most a batch of Ethernet frames: those beyond it
// are dropped and counted, the batch goes up whole.
TEST_F(RxPath, AFullBatchDropsTheRestAndCountsThem)
{
    for (uint32_t i = 0; i < rxBatchCapacity + 1; ++i) {
        std::vector<uint8_t> ethernet(stationMac, stationMac + 6);
        ethernet.insert(ethernet.end(), hostMac, hostMac + 6);
        ethernet.insert(ethernet.end(), {0x08, 0x00, static_cast<uint8_t>(i)});
        NBUF_DESC* d = received(ethernet);
        d->totalLen = static_cast<uint32_t>(ethernet.size());
        rxQueueNdisPacket(*adapter, d);
    }
    EXPECT_EQ(own->stats.counter64(rxstat::batchDrops), 1u);
    rxIndicateBatch(*adapter);
    ASSERT_EQ(indicated().size(), rxBatchCapacity);
    EXPECT_EQ(indicated().back().data.back(), rxBatchCapacity - 1);
    EXPECT_EQ(adapter->rx.batchCount, 0u);
}

TEST_F(RxPath, NoMiniportHandleFreesTheBatch)
{
    const uint32_t before = listLength(buffers().receiveList);
    os->miniportAdapterHandle = nullptr;
    receive(dataFrame(ipv4Body()));
    os->miniportAdapterHandle = miniport->block;
    EXPECT_TRUE(indicated().empty());
    EXPECT_EQ(listLength(buffers().receiveList), before);
}

} // namespace
} // namespace zel::test
