// The software crypto glue: one transmit counter per key, weak WEP IVs skipped,
// frames the host encrypts open at a peer and back here, the replay window, the
// Michael check and the 60-second rule, and which ciphers the host takes on.

#include <gtest/gtest.h>
#include <nettle/ccm.h>

#include <cstring>
#include <vector>

#include "base/dot11.h"
#include "security/cipher/ccmp.h"
#include "security/cipher/ckip.h"
#include "security/cipher/tkip.h"
#include "security/crypto/crc32.h"
#include "security/ie/security_ie.h"
#include "tests/wlan/data/crypto/crypto_world.h"
#include "wlan/data/crypto.h"
#include "wlan/data/rx_frame.h"
#include "wlan/data/tx_data.h"
#include "wlan/data/tx_frame.h"
#include "wlan/keys/key_table.h"
#include "wlan/rates/bss_context.h"

namespace zel {
namespace {

using test::world;

const uint8_t tk[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                        0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

class Glue : public ::testing::Test {
protected:
    void SetUp() override { cryptoTablesInit(); }
    void install(CipherId cipher, uint16_t bits = 128)
    {
        key.cipher = cipher;
        key.keyLength = bits;
        key.flags = KeyFlag::InUse | KeyFlag::Pairwise | 1;  // key id 1
        for (uint32_t k = 0; k < 16; ++k) {
            key.key[k] = static_cast<uint8_t>(tk[k] ^ keyMaskByte);
            key.aesKey[k] = tk[k];
        }
        for (uint32_t k = 0; k < 8; ++k)
            key.txMicKey[k] = key.rxMicKey[k] = static_cast<uint8_t>(0x40 + k);
        for (uint32_t i = 0; i < keySeqCount; ++i)
            key.rxSeq[i] = key.rxMicSeq[i] = keySeqNone;
        keyCipherStateReset(key);
    }
    void TearDown() override
    {
        if (key.cipher == CipherId::AesCcmp)
            ccmpKeyFree(key);
        else if (key.cipher == CipherId::Tkip)
            tkipKeyFree(key);
        EXPECT_EQ(world.liveAllocations, 0);
        EXPECT_EQ(world.liveBuffers, 0);
    }

    // A (QoS) data frame to the access point: header, zeroed IV, body.
    static std::vector<uint8_t> dataFrame(bool qos, uint8_t tid, const std::vector<uint8_t>& body, uint32_t iv = 8)
    {
        std::vector<uint8_t> f(qos ? 28 : 24);
        f[0] = qos ? 0x88 : 0x08;
        f[1] = dot11::fc1ToDs | dot11::fc1Protected;
        for (uint8_t k = 0; k < 6; ++k) {
            f[4 + k] = static_cast<uint8_t>(0xB0 + k);  // the access point
            f[10 + k] = static_cast<uint8_t>(0x20 + k);
            f[16 + k] = static_cast<uint8_t>(0x30 + k);
        }
        if (qos)
            f[24] = tid;
        f.resize(f.size() + iv);
        f.insert(f.end(), body.begin(), body.end());
        return f;
    }

    test::CryptoStation s;
    KEY_ENTRY key{};
};

TEST_F(Glue, OneTransmitCounterServesEveryTidAndCarriesIntoTheHighWord)
{
    install(CipherId::AesCcmp);
    key.txIv = 0xFFFE;
    std::vector<uint64_t> pns;
    for (const uint8_t tid : {0, 5, 5, 7}) {
        auto f = dataFrame(true, tid, {});
        txIvFill(s.a(), key, f.data());
        const uint8_t* iv = &f[28];
        EXPECT_EQ(iv[3], 0x20 | 1 << 6);  // Extended IV, key id 1
        pns.push_back(uint64_t{iv[4]} << 16 | uint64_t{iv[5]} << 24 | uint64_t{iv[1]} << 8 | iv[0]);
    }
    EXPECT_EQ(pns, (std::vector<uint64_t>{0xFFFF, 0x10000, 0x10001, 0x10002}));
}

TEST_F(Glue, WepIvsThatLeakKeyBytesAreNeverUsed)
{
    install(CipherId::Wep, 104);
    key.txIv = 0x00FF02;  // the next value, 03 FF 00, is weak
    auto f = dataFrame(false, 0, {}, 4);
    std::vector<uint32_t> seen;
    for (int n = 0; n < 20; ++n) {
        txIvFill(s.a(), key, f.data());
        EXPECT_EQ(f[27], 1 << 6);  // key id 1
        EXPECT_FALSE(f[25] == 0xFF && f[24] >= 3 && f[24] < 16) << n;
        seen.push_back(key.txIv);
    }
    EXPECT_GT(seen.front(), 0x00FF0Fu);
}

// The MPDU as a CCMP peer opens it: Nettle's CCM over 802.11's nonce and AAD.
bool peerOpensCcmp(const std::vector<uint8_t>& f, uint32_t header, std::vector<uint8_t>& clear)
{
    const uint8_t* h = &f[header];
    uint8_t nonce[13] = {static_cast<uint8_t>(f[0] & 0x80 ? f[24] & 0x0F : 0)};
    std::memcpy(&nonce[1], &f[10], 6);
    const uint8_t pn[6] = {h[7], h[6], h[5], h[4], h[1], h[0]};
    std::memcpy(&nonce[7], pn, 6);
    std::vector<uint8_t> aad = {static_cast<uint8_t>(f[0] & 0x8F), static_cast<uint8_t>(f[1] & 0xC7)};
    aad.insert(aad.end(), f.begin() + 4, f.begin() + 22);
    aad.push_back(f[22] & 0x0F);
    aad.push_back(0);
    if (f[0] & 0x80) {
        aad.push_back(f[24] & 0x0F);
        aad.push_back(0);
    }
    ccm_aes128_ctx ctx;
    ccm_aes128_set_key(&ctx, tk);
    const size_t length = f.size() - header - 8 - 8;
    clear.resize(length);
    return ccm_aes128_decrypt_message(&ctx, 13, nonce, aad.size(), aad.data(), 8, length, clear.data(),
                                      &f[header + 8]) == 1;
}

TEST_F(Glue, CcmpFramesTheHostSealsOpenAtAPeerAndBackHere)
{
    world.hwCcmp = false;
    install(CipherId::AesCcmp);
    const std::vector<uint8_t> body(37, 0x5C);
    NBUF_DESC* frame = test::makeFrame(s.a(), dataFrame(true, 6, body));
    txIvFill(s.a(), key, frame->data);
    ASSERT_EQ(txEncryptFrame(s.a(), key, frame), 0);
    std::vector<uint8_t> air(frame->data, frame->data + frame->totalLen + 8);
    std::vector<uint8_t> clear;
    ASSERT_TRUE(peerOpensCcmp(air, 28, clear));
    EXPECT_EQ(clear, body);

    // Back through the receive glue, with the FCS the device leaves on.
    air.insert(air.end(), 4, 0);
    NBUF_DESC* rx = test::makeFrame(s.a(), air);
    rx->key = &key;
    EXPECT_EQ(rxDecryptFrame(s.a(), rx), 0);
    EXPECT_EQ(rx->rxLength, air.size() - 8);
    EXPECT_EQ(std::vector<uint8_t>(rx->data + 36, rx->data + 36 + body.size()), body);
    // The stored key bytes stay masked throughout.
    EXPECT_EQ(key.key[0], tk[0] ^ keyMaskByte);

    // A flipped bit is a decryption failure.
    air[40] ^= 1;
    NBUF_DESC* forged = test::makeFrame(s.a(), air);
    forged->key = &key;
    EXPECT_EQ(rxDecryptFrame(s.a(), forged), 25);
    test::freeFrame(s.a(), frame);
    test::freeFrame(s.a(), rx);
    test::freeFrame(s.a(), forged);
}

// A body cut across buffers is joined behind the header before the cipher runs:
// what goes out is the frame a one-buffer body gives.
TEST_F(Glue, ABodyAcrossSegmentsIsJoinedBehindTheHeader)
{
    world.hwCcmp = false;
    install(CipherId::AesCcmp);
    std::vector<uint8_t> body(300);
    for (size_t k = 0; k < body.size(); ++k)
        body[k] = static_cast<uint8_t>(k);
    const auto whole = dataFrame(true, 2, body);
    NBUF_DESC* one = test::makeFrame(s.a(), whole);
    txIvFill(s.a(), key, one->data);
    ASSERT_EQ(txEncryptFrame(s.a(), key, one), 0);

    key.txIv = 0;  // the same PN again
    const size_t cut = 36 + 10;
    NBUF_DESC* head = test::makeFrame(s.a(), std::vector<uint8_t>(whole.begin(), whole.begin() + cut));
    NBUF_DESC* rest = test::makeFrame(s.a(), std::vector<uint8_t>(whole.begin() + cut, whole.end()));
    head->next = rest;
    head->lenFlags |= nbuf::moreSegments;
    head->totalLen = static_cast<uint32_t>(whole.size());
    txIvFill(s.a(), key, head->data);
    ASSERT_EQ(txEncryptFrame(s.a(), key, head), 0);
    ASSERT_NE(head->next, nullptr);
    EXPECT_EQ(nbuf::segLen(*head), 36u);
    EXPECT_EQ(std::vector<uint8_t>(head->next->data, head->next->data + body.size() + 8),
              std::vector<uint8_t>(one->data + 36, one->data + 36 + body.size() + 8));
    test::freeFrame(s.a(), one);
    test::freeFrame(s.a(), head);
}

TEST_F(Glue, TkipAndWepFramesTheHostEncryptsDecryptHere)
{
    const std::vector<uint8_t> body(29, 0xA7);
    world.hwWep = false;
    for (const CipherId cipher : {CipherId::TkipSoftware, CipherId::Wep}) {
        SCOPED_TRACE(static_cast<int>(cipher));
        install(cipher, cipher == CipherId::Wep ? 104 : 128);
        const uint32_t iv = cipher == CipherId::Wep ? 4 : 8;
        NBUF_DESC* frame = test::makeFrame(s.a(), dataFrame(false, 0, body, iv));
        txIvFill(s.a(), key, frame->data);
        ASSERT_EQ(txEncryptFrame(s.a(), key, frame), 0);
        EXPECT_NE(std::vector<uint8_t>(frame->data + 24 + iv, frame->data + 24 + iv + body.size()), body);
        std::vector<uint8_t> air(frame->data, frame->data + frame->totalLen + 4);
        air.insert(air.end(), 4, 0);  // FCS
        NBUF_DESC* rx = test::makeFrame(s.a(), air);
        rx->key = &key;
        EXPECT_EQ(rxDecryptFrame(s.a(), rx), 0);
        EXPECT_EQ(std::vector<uint8_t>(rx->data + 24 + iv, rx->data + 24 + iv + body.size()), body);
        EXPECT_EQ(key.key[0], tk[0] ^ keyMaskByte);
        test::freeFrame(s.a(), frame);
        test::freeFrame(s.a(), rx);
        if (cipher != CipherId::Wep)
            tkipKeyFree(key);
    }
}

// The fragments of one MSDU are one-segment frames linked through `next`. The
// host encrypts them one after the other, and each keeps its own body and its
// link to the next: all three go out, in order, each opening to its own slice.
TEST_F(Glue, FragmentsTheHostEncryptsStayApartAndInOrder)
{
    world.hwCcmp = false;
    world.hwWep = false;
    std::vector<uint8_t> msdu(250);
    for (size_t k = 0; k < msdu.size(); ++k)
        msdu[k] = static_cast<uint8_t>(k * 7);
    const size_t slice[] = {0, 100, 200, 250};
    struct Case {
        CipherId cipher;
        uint16_t bits;
        uint32_t iv, trailer;
    };
    const Case cases[] = {
        {CipherId::AesCcmp, 128, 8, 8},
        {CipherId::TkipSoftware, 128, 8, 4},
        {CipherId::Wep, 104, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.cipher));
        install(c.cipher, c.bits);
        NBUF_DESC* fragments[3] = {};
        for (uint8_t i = 0; i < 3; ++i) {
            auto bytes = dataFrame(false, 0, {msdu.begin() + slice[i], msdu.begin() + slice[i + 1]}, c.iv);
            bytes[22] = i; // fragment number
            if (i < 2)
                bytes[1] |= dot11::fc1MoreFragments;
            fragments[i] = test::makeFrame(s.a(), bytes);
            if (i > 0)
                fragments[i - 1]->next = fragments[i];
        }
        for (NBUF_DESC* f = fragments[0]; f; f = f->next) {
            txIvFill(s.a(), key, f->data);
            ASSERT_EQ(txEncryptFrame(s.a(), key, f), 0);
        }

        NBUF_DESC* f = fragments[0];
        for (uint8_t i = 0; i < 3; ++i, f = f->next) {
            ASSERT_EQ(f, fragments[i]) << "fragment " << int{i};
            ASSERT_FALSE(nbuf::hasMore(*f));
            const size_t body = slice[i + 1] - slice[i];
            const uint32_t header = 24 + c.iv;
            ASSERT_EQ(nbuf::segLen(*f), header + body);
            std::vector<uint8_t> air(f->data, f->data + header + body + c.trailer);
            const std::vector<uint8_t> expected(msdu.begin() + slice[i], msdu.begin() + slice[i + 1]);
            if (c.cipher == CipherId::AesCcmp) {
                std::vector<uint8_t> clear;
                ASSERT_TRUE(peerOpensCcmp(air, 24, clear));
                EXPECT_EQ(clear, expected);
                continue;
            }
            air.insert(air.end(), 4, 0); // FCS
            NBUF_DESC* rx = test::makeFrame(s.a(), air);
            rx->key = &key;
            EXPECT_EQ(rxDecryptFrame(s.a(), rx), 0);
            EXPECT_EQ(std::vector<uint8_t>(rx->data + header, rx->data + header + body), expected);
            test::freeFrame(s.a(), rx);
        }
        EXPECT_EQ(f, nullptr);
        test::freeFrame(s.a(), fragments[0]);
        if (c.cipher == CipherId::AesCcmp)
            ccmpKeyFree(key);
        else if (c.cipher == CipherId::TkipSoftware)
            tkipKeyFree(key);
    }
    key.cipher = CipherId::Wep; // nothing left for the teardown to free
}

// The same cut the whole way down: the transmit path fragments a built frame and
// closes the pad behind a QoS header. Where the host seals, each fragment reaches
// the device as header, IV, sealed body and trailer, and opens at a peer to its
// own slice of the MSDU (a TKIP MSDU with the Michael MIC it got before the cut);
// where the device seals, as header, IV and clear slice. Either way the total,
// and the frame length of the control record, also count the trailer and the FCS
// the device appends.
TEST_F(Glue, FragmentsReachTheDeviceAsHeaderIvBodyAndTrailer)
{
    world.txKey = &key;
    s.a().activeConfig.FragThreshold = 124; // 100 bytes of body behind a 24-byte header
    std::vector<uint8_t> msdu(250);
    for (size_t k = 0; k < msdu.size(); ++k)
        msdu[k] = static_cast<uint8_t>(k * 7);
    struct Case {
        CipherId cipher;
        uint16_t bits;
        bool qos;
        bool device; // seals it
        uint32_t iv, trailer;
    };
    const Case cases[] = {
        {CipherId::AesCcmp, 128, false, false, 8, 8}, {CipherId::TkipSoftware, 128, false, false, 8, 4},
        {CipherId::Wep, 104, false, false, 4, 4},     {CipherId::Ckip, 104, false, false, 4, 4},
        {CipherId::AesCcmp, 128, true, false, 8, 8},  {CipherId::TkipSoftware, 128, true, false, 8, 4},
        {CipherId::Ckip, 128, true, false, 4, 4},     {CipherId::AesCcmp, 128, false, true, 8, 8},
        {CipherId::AesCcmp, 128, true, true, 8, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.cipher) << (c.qos ? " QoS" : "")
                                        << (c.device ? " by the device" : ""));
        world.hwCcmp = world.hwWep = c.device;
        install(c.cipher, c.bits);
        world.handedDown.clear();
        // As encapsulation leaves it: the pad behind a QoS header is in the buffer
        // but not in the total.
        NBUF_DESC* frame = test::makeFrame(s.a(), dataFrame(c.qos, 3, msdu, c.iv));
        const uint32_t header = c.qos ? 26 : 24;
        frame->totalLen = header + c.iv + static_cast<uint32_t>(msdu.size());
        frame->pathFlags = txflag::Built80211 | (c.qos ? txflag::QosData : 0);
        frame->key = &key;
        frame->keyCacheIndex = keySlotAny;
        std::vector<uint8_t> sent = msdu;
        if (c.cipher == CipherId::TkipSoftware) {
            ASSERT_EQ(txMicAdd(s.a(), key, frame), 0);
            const uint8_t* const mic = frame->data + dot11::paddedHeaderLength(frame->data) + c.iv + msdu.size();
            sent.insert(sent.end(), mic, mic + tkipMicLength);
        }
        const size_t slice[] = {0, 100, 200, sent.size()};
        ASSERT_EQ(wlanTxPrepare(s.a(), nullptr, frame), 0);

        ASSERT_EQ(world.handedDown.size(), 3u);
        for (uint8_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(testing::Message() << "fragment " << int{i});
            const std::vector<uint8_t>& air = world.handedDown[i].bytes;
            const uint32_t body = static_cast<uint32_t>(slice[i + 1] - slice[i]);
            const uint32_t sealed = header + c.iv + body + c.trailer;
            ASSERT_EQ(air.size(), c.device ? sealed - c.trailer : sealed);
            EXPECT_EQ(world.handedDown[i].totalLen, sealed + 4);
            EXPECT_EQ(world.handedDown[i].frameLength, sealed + 4);
            EXPECT_EQ(air[22] & 0x0F, i);
            EXPECT_EQ((air[1] & dot11::fc1MoreFragments) != 0, i < 2);
            if (c.qos) {
                EXPECT_EQ(air[24], 3); // the QoS control, right behind the addresses
            }
            const std::vector<uint8_t> expected(sent.begin() + slice[i], sent.begin() + slice[i + 1]);
            if (c.device) {
                EXPECT_EQ(std::vector<uint8_t>(air.begin() + header + c.iv, air.end()), expected);
                continue;
            }
            if (c.cipher == CipherId::AesCcmp) {
                std::vector<uint8_t> clear;
                EXPECT_TRUE(peerOpensCcmp(air, header, clear));
                EXPECT_EQ(clear, expected);
                continue;
            }
            // Received, the header is padded again and the FCS is still on.
            const uint32_t padded = dot11::paddedHeaderLength(air.data());
            std::vector<uint8_t> heard(air);
            heard.insert(heard.begin() + header, padded - header, 0);
            heard.insert(heard.end(), 4, 0);
            NBUF_DESC* rx = test::makeFrame(s.a(), heard);
            rx->key = &key;
            EXPECT_EQ(rxDecryptFrame(s.a(), rx), 0);
            EXPECT_EQ(std::vector<uint8_t>(rx->data + padded + c.iv, rx->data + padded + c.iv + body), expected);
            test::freeFrame(s.a(), rx);
        }
        if (c.cipher == CipherId::AesCcmp)
            ccmpKeyFree(key);
        else if (c.cipher == CipherId::TkipSoftware)
            tkipKeyFree(key);
        else if (c.cipher == CipherId::Ckip)
            ckipCtxFree(key);
    }
    key.cipher = CipherId::Wep; // nothing left for the teardown to free
}

// A CMIC covers the whole MSDU behind header and IV, the same whether a QoS
// header and its pad lie in front, which the frame's total leaves out.
TEST_F(Glue, ACmicCoversTheWholeMsduBehindAnyHeader)
{
    install(CipherId::Ckip, 104);
    key.flags |= KeyFlag::Cmic;
    std::vector<uint8_t> msdu = {0xAA, 0xAA, 0x03, 0x00, 0x40, 0x96, 0x00, 0x02};
    msdu.resize(16 + 40, 0x3C); // the CMIC header's MIC and sequence fields, then the payload
    for (const bool qos : {false, true}) {
        SCOPED_TRACE(qos ? "QoS" : "plain");
        NBUF_DESC* frame = test::makeFrame(s.a(), dataFrame(qos, 5, msdu, 4));
        const uint32_t padded = qos ? 28 : 24;
        frame->totalLen = (qos ? 26 : 24) + 4 + static_cast<uint32_t>(msdu.size());
        ASSERT_EQ(txMicAdd(s.a(), key, frame), 0);
        uint8_t* const sent = frame->data + padded + 4;
        // Received, checked with the frame's source and destination.
        EXPECT_EQ(cmicCheck(key, sent, static_cast<uint32_t>(msdu.size()), frame->data + 10, frame->data + 16), 0);
        test::freeFrame(s.a(), frame);
    }
    ckipCtxFree(key);
    key.cipher = CipherId::Wep;
}

TEST_F(Glue, ManagementProtectionReceiveLeavesTheTransmitPnAlone)
{
    world.hwCcmp = false;
    install(CipherId::AesCcmp);
    key.txIv = 0x1234;
    key.txIvHigh = 0x56;
    auto bytes = dataFrame(false, 0, std::vector<uint8_t>(22, 1));
    bytes[22 + 0] = 0;
    bytes.insert(bytes.end(), 12, 0);  // MIC and FCS
    bytes[24] = 0x99;                    // a PN of the peer's
    bytes[27] = 0x20;
    NBUF_DESC* rx = test::makeFrame(s.a(), bytes);
    rx->key = &key;
    rx->pathFlags = txflag::MgtProtection;
    rxDecryptBody(s.a(), key, rx);
    EXPECT_EQ(key.txIv, 0x1234u);
    EXPECT_EQ(key.txIvHigh, 0x56u);
    test::freeFrame(s.a(), rx);
}

TEST(Replay, CcmpWindowFollowsAJumpOnlyAfterARunOfCloseFrames)
{
    KEY_ENTRY key{};
    key.cipher = CipherId::AesCcmp;
    for (uint32_t i = 0; i < keySeqCount; ++i)
        key.rxSeq[i] = keySeqNone;
    struct Step {
        uint32_t tid;
        uint64_t pn;
        int result;
    };
    const Step steps[] = {
        {0, 1, 0}, {0, 1, -1}, {0, 2, 0},  // the same PN twice is a replay
        {3, 1, 0},                         // each TID has its own window
        {0, 5002, -1},                     // a jump of 5,000 far from the last PN seen
    };
    for (const Step& st : steps)
        EXPECT_EQ(rxReplayCheckValue(key, st.tid, st.pn), st.result) << st.pn;
    // Frames that keep close to the jump are delivered, the window stays...
    for (uint64_t pn = 5003; pn <= 5011; ++pn)
        EXPECT_EQ(rxReplayCheckValue(key, 0, pn), 0) << pn;
    EXPECT_EQ(key.rxSeq[0], 2u);
    // ...until the eleventh in a row moves it.
    EXPECT_EQ(rxReplayCheckValue(key, 0, 5012), 0);
    EXPECT_EQ(key.rxSeq[0], 5012u);
    EXPECT_EQ(rxReplayCheckValue(key, 0, 4), -1);
    // A jump that lies within 1,000 of the last PN seen on another TID passes.
    key.lastPn = 9000;
    EXPECT_EQ(rxReplayCheckValue(key, 3, 9500), 0);
}

TEST(Replay, TkipCountsAValueOnlyOnceItsMicPassed)
{
    KEY_ENTRY key{};
    key.cipher = CipherId::Tkip;
    for (uint32_t i = 0; i < keySeqCount; ++i)
        key.rxMicSeq[i] = keySeqNone;
    EXPECT_EQ(rxReplayCheckValue(key, 2, 10), 0);
    EXPECT_EQ(rxReplayCheckValue(key, 2, 10), 0);  // the MIC has not passed yet
    key.rxMicSeq[2] = key.candidatePn[2];
    EXPECT_EQ(rxReplayCheckValue(key, 2, 10), -1);
    EXPECT_EQ(rxReplayCheckValue(key, 2, 11), 0);
}

TEST_F(Glue, MichaelFailuresIndicateAndTwoWithinAMinuteStartTheCountermeasures)
{
    world.hwTkipMic = false;
    install(CipherId::Tkip);
    // An MSDU with its Michael MIC, as the transmit glue makes it.
    const std::vector<uint8_t> body(40, 0x77);
    auto mpdu = dataFrame(false, 0, body);
    mpdu.resize(mpdu.size() + 8);
    NBUF_DESC* tx = test::makeFrame(s.a(), mpdu);
    tx->totalLen = static_cast<uint32_t>(mpdu.size() - 8);
    nbuf::setSingle(*tx, tx->totalLen);
    ASSERT_EQ(txMicAdd(s.a(), key, tx), 0);
    ASSERT_EQ(tx->totalLen, mpdu.size());
    std::vector<uint8_t> msdu(tx->data + 32, tx->data + tx->totalLen);
    test::freeFrame(s.a(), tx);

    const uint8_t* da = &mpdu[16];  // to the DS: Address 3 and Address 2
    const uint8_t* sa = &mpdu[10];
    const auto received = [&](bool forged, uint32_t atMs) {
        world.nowMs = atMs;
        auto bytes = msdu;
        if (forged)
            bytes[3] ^= 0x10;
        NBUF_DESC* rx = test::makeFrame(s.a(), bytes);
        rx->key = &key;
        const int result = rxFrameSecurityProcess(s.a(), rx, sa, da, nullptr);
        const uint32_t left = nbuf::segLen(*rx);
        test::freeFrame(s.a(), rx);
        return std::pair{result, left};
    };
    EXPECT_EQ(received(false, 1000), std::pair(0, static_cast<uint32_t>(body.size())));
    EXPECT_TRUE(world.micEvents.empty());

    EXPECT_EQ(received(true, 1000).first, -1);
    EXPECT_EQ(received(true, 61000).first, -1);  // 60,000 ms later: a new first failure
    EXPECT_EQ(s.a().micCountermeasures.startMs, 0u);
    EXPECT_EQ(received(true, 120999).first, -1);  // 59,999 ms later: countermeasures
    EXPECT_EQ(s.a().micCountermeasures.startMs, 120999u);
    EXPECT_EQ(world.micEvents, (std::vector<uint32_t>{micFailurePairwise, micFailurePairwise, micFailurePairwise}));
    EXPECT_EQ(s.own->stats.counter64(52), 3u);
    EXPECT_TRUE(micCountermeasuresActive(s.a().micCountermeasures, 180998));
    EXPECT_FALSE(micCountermeasuresActive(s.a().micCountermeasures, 180999));
    EXPECT_EQ(s.a().micCountermeasures.startMs, 0u);
}

// A device that does Michael but reports a failure gets a second opinion from the
// host: a right MIC clears the mark, a wrong one is a failure reported. An MSDU
// joined from fragments, which the device never saw whole, is checked here too.
TEST_F(Glue, ADeviceReportedMicErrorIsCheckedAgainInSoftware)
{
    world.hwTkipMic = false;
    install(CipherId::Tkip);
    auto mpdu = dataFrame(false, 0, std::vector<uint8_t>(20, 0x31));
    mpdu.resize(mpdu.size() + 8);
    NBUF_DESC* tx = test::makeFrame(s.a(), mpdu);
    nbuf::setSingle(*tx, static_cast<uint32_t>(mpdu.size() - 8));
    ASSERT_EQ(txMicAdd(s.a(), key, tx), 0);
    const std::vector<uint8_t> msdu(tx->data + 32, tx->data + tx->totalLen);
    test::freeFrame(s.a(), tx);

    world.hwTkipMic = true;
    for (const bool forged : {false, true}) {
        auto bytes = msdu;
        bytes[0] ^= forged ? 1 : 0;
        NBUF_DESC* rx = test::makeFrame(s.a(), bytes);
        rx->key = &key;
        rx->rx.errors = 0x02;
        EXPECT_EQ(rxMicCheck(s.a(), rx, &mpdu[10], &mpdu[16], nullptr), forged ? -1 : 0);
        EXPECT_EQ(rx->rx.errors, forged ? 0x02 : 0x00);
        test::freeFrame(s.a(), rx);

        NBUF_DESC* joined = test::makeFrame(s.a(), bytes);
        joined->key = &key;
        joined->rx.errors = 0;
        joined->pathFlags |= rxpath::Reassembled;
        EXPECT_EQ(rxMicCheck(s.a(), joined, &mpdu[10], &mpdu[16], nullptr), forged ? -1 : 0);
        test::freeFrame(s.a(), joined);
    }
    EXPECT_EQ(world.micEvents.size(), 2u);
}

TEST_F(Glue, TkipBelowTheThresholdOnAMicCapableDeviceGetsNoSoftwareMic)
{
    install(CipherId::Tkip);
    s.a().activeConfig.FragThreshold = 2346;
    auto mpdu = dataFrame(false, 0, std::vector<uint8_t>(40, 0x12));
    const uint32_t length = static_cast<uint32_t>(mpdu.size());
    mpdu.resize(length + 8, 0xEE);
    NBUF_DESC* tx = test::makeFrame(s.a(), mpdu);
    nbuf::setSingle(*tx, length);
    ASSERT_EQ(txMicAdd(s.a(), key, tx), 0);
    EXPECT_EQ(tx->totalLen, length + 8);
    EXPECT_EQ(tx->data[length], 0xEE);  // the device writes it
    test::freeFrame(s.a(), tx);
}

// A MIC the host adds moves a frame of several segments into one buffer. What
// decides whether it fits is what the segments hold: behind a QoS header that is
// two bytes more than the total, and the last two bytes the buffer could take.
TEST_F(Glue, AMichaelMicTheBufferCannotTakeIsRefused)
{
    install(CipherId::Tkip);
    world.hwTkipMic = false;
    const auto whole = dataFrame(true, 0, std::vector<uint8_t>(4054, 0x12));
    const size_t cut = 28 + 8;
    NBUF_DESC* head = test::makeFrame(s.a(), std::vector<uint8_t>(whole.begin(), whole.begin() + cut));
    NBUF_DESC* rest = test::makeFrame(s.a(), std::vector<uint8_t>(whole.begin() + cut, whole.end()));
    head->next = rest;
    head->lenFlags |= nbuf::moreSegments;
    head->totalLen = static_cast<uint32_t>(whole.size()) - 2; // 4,088: the MIC would just fit it
    ASSERT_EQ(txMicAdd(s.a(), key, head), toInt(Status::NoBuffer));
    EXPECT_EQ(s.a().txPath.drops, 1u);
    test::freeFrame(s.a(), head);
}

// In the extended-range mode the fragmenter cuts at its own, shorter threshold: a
// frame it will cut gets the Michael MIC from the host even where the device
// could add it to a whole frame, and the MIC bytes go down in the last fragment.
TEST_F(Glue, TkipTheExtendedRangeModeCutsGetsItsMicFromTheHost)
{
    install(CipherId::Tkip);
    world.txKey = &key;
    s.a().activeConfig.FragThreshold = 2346;
    s.a().activeConfig.QzFragThreshold = 256;
    BSS_CONTEXT qz{};
    qz.tableIndex = RateTableIndex::Qz;
    const std::vector<uint8_t> msdu(400, 0x12);
    NBUF_DESC* tx = test::makeFrame(s.a(), dataFrame(false, 0, msdu));
    tx->totalLen = nbuf::segLen(*tx);
    tx->bssContext = &qz;
    tx->key = &key;
    tx->keyCacheIndex = keySlotAny;
    const uint32_t held = nbuf::segLen(*tx);
    ASSERT_EQ(txMicAdd(s.a(), key, tx), 0);
    EXPECT_EQ(nbuf::segLen(*tx), held + tkipMicLength);
    EXPECT_EQ(tx->totalLen, held + tkipMicLength);
    std::vector<uint8_t> sent(msdu);
    sent.insert(sent.end(), tx->data + held, tx->data + held + tkipMicLength);

    // Cut at 232 bytes behind header and IV; the device seals each piece.
    world.handedDown.clear();
    ASSERT_EQ(wlanTxPrepare(s.a(), nullptr, tx), 0);
    ASSERT_EQ(world.handedDown.size(), 2u);
    std::vector<uint8_t> carried;
    for (const test::HandedDown& f : world.handedDown) {
        EXPECT_EQ(f.totalLen, f.bytes.size() + 4 + 4); // the device's ICV and FCS
        carried.insert(carried.end(), f.bytes.begin() + 32, f.bytes.end());
    }
    EXPECT_EQ(carried, sent);
}

TEST_F(Glue, SoftwareFlagsFollowTheNegotiatedSuitesAndTheDevice)
{
    SIB& own = *s.own;
    own.security.rsnPairwise = makeSuite(ouiRsn, suite::Ccmp);
    own.security.rsnGroup = makeSuite(ouiRsn, suite::Tkip);
    world.hwCcmp = true;
    world.hwTkipMic = false;
    cryptoSelectSoftware(s.a());
    EXPECT_EQ(own.keys.swEncrypt, 0);
    EXPECT_EQ(own.keys.swMic, 1);
    world.hwCcmp = false;
    cryptoSelectSoftware(s.a());
    EXPECT_EQ(own.keys.swEncrypt, 1);
    own.peerRole = 1;  // the station runs the BSS
    cryptoSelectSoftware(s.a());
    EXPECT_EQ(own.keys.swEncrypt, 0);
    EXPECT_EQ(own.keys.swMic, 0);
}

} // namespace
} // namespace zel
