// The bench's supplicant and authenticator face each other with nothing
// between them: the 4-way and group key handshakes of WPA and WPA2 end with
// the same keys on both sides, and the wrong passphrase, a replay or a
// tampered frame end with none.

#include <gtest/gtest.h>

#include <deque>

#include "sim/air/authenticator.h"
#include "sim/host/supplicant.h"

namespace zelsim {
namespace {

using namespace air;

// eightyTwoElevenFrame() repeats this address and the next byte by byte, so a change here must be
// made there too.
constexpr Mac apAddress{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
constexpr Mac staAddress{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

// An authenticator and a supplicant with a queue each way; frames move only
// when the test pumps them, so that it can drop, replay or change one.
struct Link {
    // The authenticator's passphrase is fixed, so passing another one here makes the two sides
    // disagree.
    explicit Link(KeyProtocol protocol, std::string staPassphrase = "correct horse")
    {
        // The second byte of each element counts the bytes after it: 2 for WPA2 and 4 for WPA.
        // Both sides receive the same element.
        const Bytes element = protocol == KeyProtocol::Wpa2 ? Bytes{0x30, 0x02, 0x01, 0x00}
                                                            : Bytes{0xdd, 0x04, 0x00, 0x50, 0xf2, 0x01};
        // Built in the constructor body, when the queues declared further down already exist for
        // the callbacks to fill. The callbacks hold `this`, so a Link must stay where it was
        // constructed.
        auth = std::make_unique<Authenticator>(
            AuthenticatorConfig{protocol, "home", "correct horse", apAddress, element, 1},
            [this](const Mac&, Bytes f) { toSta.push_back(std::move(f)); });
        sta = std::make_unique<Supplicant>(
            SupplicantConfig{protocol, "home", std::move(staPassphrase), staAddress, apAddress, element, element, 2},
            [this](Bytes f) { toAp.push_back(std::move(f)); },
            [this](const SupplicantKey& key) { installed.push_back(key); });
    }
    // Delivers frames until both queues are empty. A delivery may queue an answer the other way,
    // so the outer loop checks both again; one call therefore carries a whole handshake.
    void pump()
    {
        while (!toSta.empty() || !toAp.empty()) {
            while (!toSta.empty()) {
                Bytes f = std::move(toSta.front());
                toSta.pop_front();
                sta->receive(f);
            }
            while (!toAp.empty()) {
                Bytes f = std::move(toAp.front());
                toAp.pop_front();
                auth->receive(staAddress, f);
            }
        }
    }
    std::unique_ptr<Authenticator> auth;
    std::unique_ptr<Supplicant> sta;
    std::deque<Bytes> toSta, toAp;
    // Keys in the order the supplicant installed them. After a complete first handshake, entry 0
    // is the pairwise key and entry 1 the group key.
    std::vector<SupplicantKey> installed;
};

// A data frame with a 24-byte header going from the access point to the station: receiver,
// transmitter, then the original source as the third address. The payload follows an LLC/SNAP
// header.
Bytes eightyTwoElevenFrame()
{
    Bytes f = {0x08, 0x02, 0, 0, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x02, 0, 0, 0, 0, 0x01,
               0x02, 0, 0, 0, 0x0e, 0x01, 0x10, 0x00};
    const Bytes body = llcSnap(etherTypeIpv4, Bytes(40, 0x5a));
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

TEST(Handshake, BothProtocolsEndWithTheSameKeysOnBothSides)
{
    for (const KeyProtocol protocol : {KeyProtocol::Wpa, KeyProtocol::Wpa2}) {
        SCOPED_TRACE(protocol == KeyProtocol::Wpa ? "WPA" : "WPA2");
        Link link(protocol);
        link.auth->associated(staAddress, {});
        link.pump();
        EXPECT_EQ(link.auth->state(staAddress), Authenticator::State::Done);
        EXPECT_EQ(link.auth->dropped(), 0u);
        EXPECT_EQ(link.sta->dropped(), 0u);
        ASSERT_TRUE(link.sta->pairwiseDone());
        ASSERT_TRUE(link.sta->groupDone());
        ASSERT_EQ(link.installed.size(), 2u);
        EXPECT_TRUE(link.installed[0].pairwise);
        // TKIP needs 32 bytes, a 16-byte encryption key and two 8-byte Michael keys; CCMP needs
        // only its 16-byte key.
        EXPECT_EQ(link.installed[0].material.size(), protocol == KeyProtocol::Wpa ? 32u : 16u);
        EXPECT_FALSE(link.installed[1].pairwise);
        EXPECT_EQ(link.installed[1].index, link.auth->group().id);
        EXPECT_EQ(link.installed[1].material, link.auth->groupKey());

        std::vector<std::string> order;
        for (const auto& e : link.auth->events())
            order.push_back(e.what);
        // WPA2 delivers the group key inside message 3, so four messages are enough. WPA sends it
        // in a separate two-message exchange, which makes six.
        const std::vector<std::string> expected =
            protocol == KeyProtocol::Wpa
                ? std::vector<std::string>{"message 1 of 4", "message 2 of 4", "message 3 of 4", "message 4 of 4",
                                           "group key 1 of 2", "group key 2 of 2"}
                : std::vector<std::string>{"message 1 of 4", "message 2 of 4", "message 3 of 4", "message 4 of 4"};
        EXPECT_EQ(order, expected);

        // Data both ways under the pairwise key, and from the access point under the group key.
        LinkKey* apKey = link.auth->pairwise(staAddress);
        ASSERT_NE(apKey, nullptr);
        const Bytes plain = eightyTwoElevenFrame();
        // Each side protects with its own copy of the key and the other side opens the result.
        // Getting the whole frame back shows that the copies agree.
        EXPECT_EQ(unprotectFrame(protectFrame(plain, *apKey), link.sta->pairwise()).frame, plain);
        EXPECT_EQ(unprotectFrame(protectFrame(plain, link.sta->pairwise()), *apKey).frame, plain);
        EXPECT_EQ(unprotectFrame(protectFrame(plain, link.auth->group()), link.sta->group()).frame, plain);
    }
}

TEST(Handshake, GroupRekeyMovesBothSidesToTheNewKey)
{
    for (const KeyProtocol protocol : {KeyProtocol::Wpa, KeyProtocol::Wpa2}) {
        Link link(protocol);
        link.auth->associated(staAddress, {});
        link.pump();
        // Copied before the rekey, since the comparisons below need the old values.
        const Bytes oldKey = link.auth->groupKey();
        const uint8_t oldId = link.auth->group().id;
        link.auth->rekeyGroup();
        // Until the station has answered, the old key stays in use for sending.
        EXPECT_EQ(link.auth->group().id, oldId);
        // Carries the new key to the station and its answer back; only then does group() change.
        link.pump();
        EXPECT_NE(link.auth->groupKey(), oldKey);
        EXPECT_NE(link.auth->group().id, oldId);
        // The rekey appends to the list, so the newest key is the last entry and not entry 1.
        EXPECT_EQ(link.installed.back().material, link.auth->groupKey());
        EXPECT_EQ(link.installed.back().index, link.auth->group().id);
        EXPECT_EQ(link.auth->dropped() + link.sta->dropped(), 0u);
    }
}

TEST(Handshake, TheWrongPassphraseEndsWithNoKeys)
{
    Link link(KeyProtocol::Wpa2, "wrong horse");
    link.auth->associated(staAddress, {});
    link.pump();
    // Message 1 carries no MIC, so the station answers it even with the wrong passphrase. The MIC
    // of message 2 then fails at the authenticator, which drops that one frame and stays where it
    // was.
    EXPECT_EQ(link.auth->state(staAddress), Authenticator::State::SentMessage1);
    EXPECT_EQ(link.auth->dropped(), 1u);
    EXPECT_EQ(link.auth->pairwise(staAddress), nullptr);
    EXPECT_TRUE(link.installed.empty());
}

TEST(Handshake, ReplayedAndTamperedFramesAreDroppedAndCounted)
{
    Link link(KeyProtocol::Wpa2);
    link.auth->associated(staAddress, {});
    // The frames are moved by hand instead of with pump(), so that message 3 can be caught before
    // the station sees it.
    link.sta->receive(link.toSta.front()); // message 1
    link.toSta.pop_front();
    link.auth->receive(staAddress, link.toAp.front()); // message 2
    link.toAp.pop_front();
    const Bytes message3 = link.toSta.front();
    link.toSta.pop_front();

    Bytes tampered = message3;
    // The nonce starts at byte 17: 4 bytes of EAPOL header, 1 of descriptor type, 2 of key
    // information, 2 of key length and 8 of replay counter. Byte 20 is therefore its fourth byte.
    tampered[20] ^= 1; // inside the ANonce, under the MIC
    link.sta->receive(tampered);
    EXPECT_EQ(link.sta->dropped(), 1u);
    EXPECT_FALSE(link.sta->pairwiseDone());

    // The genuine frame must still be accepted, so the tampered one may not have used up its
    // replay counter.
    link.sta->receive(message3);
    EXPECT_TRUE(link.sta->pairwiseDone());
    link.sta->receive(message3); // the same replay counter again
    EXPECT_EQ(link.sta->dropped(), 2u);
    // Still one pairwise and one group key: the replay installed nothing again. Reinstalling a key
    // could restart its packet numbers.
    EXPECT_EQ(link.installed.size(), 2u);

    // A copy that stays in the queue, so the same message can be delivered twice. The second
    // delivery is counted as dropped and leaves the state at Done.
    const Bytes message4 = link.toAp.front();
    link.auth->receive(staAddress, message4);
    link.auth->receive(staAddress, message4);
    EXPECT_EQ(link.auth->state(staAddress), Authenticator::State::Done);
    EXPECT_EQ(link.auth->dropped(), 1u);
}

TEST(Handshake, AMichaelFailureReportReachesTheAuthenticator)
{
    Link link(KeyProtocol::Wpa);
    link.auth->associated(staAddress, {});
    link.pump();
    // Sent after the handshake because the report is a key frame protected with the keys it
    // produced. It waits in the queue until the second pump().
    link.sta->reportMicFailure(true);
    link.pump();
    EXPECT_EQ(link.auth->micFailureReports(), 1u);
}

TEST(AddKeyRecord, HasTheLayoutOfTheNdisKeyRecord)
{
    const SupplicantKey pairwise{.pairwise = true, .index = 0, .material = Bytes(16, 0xab), .rsc = 0x0102};
    const auto record = addKeyRecord(pairwise, apAddress);
    // 32 bytes of fixed fields and then the 16-byte key, which starts at byte 32.
    ASSERT_EQ(record.size(), 48u);
    EXPECT_EQ(record[0], 48);                                    // Length
    // The top byte of the little-endian key index: 0x80, 0x40 and 0x20 together make 0xe0.
    EXPECT_EQ(record[7], 0xe0);                                  // transmit, pairwise, RSC valid
    EXPECT_EQ(record[8], 16);                                    // KeyLength
    EXPECT_TRUE(std::equal(apAddress.begin(), apAddress.end(), record.begin() + 12));
    EXPECT_EQ(record[24], 0x02);                                 // KeyRSC, little-endian
    EXPECT_EQ(record[25], 0x01);
    EXPECT_EQ(record[32], 0xab);
    const SupplicantKey group{.pairwise = false, .index = 2, .material = Bytes(32, 1), .rsc = 0};
    const auto g = addKeyRecord(group, apAddress);
    EXPECT_EQ(g[4], 2);
    // Neither transmit nor pairwise is set for a group key. The RSC bit is set although the
    // counter is 0, and the key's index, 2, sits in the low byte at offset 4.
    EXPECT_EQ(g[7], 0x20);
    EXPECT_EQ(g[12], 0xff); // the broadcast BSSID of a group key
}

} // namespace
} // namespace zelsim
