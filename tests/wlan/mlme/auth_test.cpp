#include <gtest/gtest.h>

#include <memory>

#include "ndis/os/os_memory.h"
#include "tests/wlan/mlme/exchange_double.h"
#include "wlan/mlme/auth.h"

namespace zel {
// The reset the responder sends before it answers a peer.
int wlanSendDeauth(WLAN_DEV_INFO&, BSS_CONTEXT*, const uint8_t*, uint16_t reason, uint8_t sendFlag)
{
    test::world.calls.push_back("deauth " + std::to_string(reason) + " " + std::to_string(sendFlag));
    return 0;
}
} // namespace zel

namespace zel::test {
namespace {

using dot11::ManagementSubtype;
constexpr uint16_t open = 0;
constexpr uint16_t shared = 1;

Bytes le16s(std::initializer_list<uint16_t> values)
{
    Bytes out;
    for (uint16_t v : values) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
    return out;
}

Bytes challenge(uint8_t length, uint8_t first = 0x40)
{
    Bytes e = {16, length};
    for (uint8_t i = 0; i < length; ++i)
        e.push_back(static_cast<uint8_t>(first + i));
    return e;
}

Bytes cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class Auth : public ::testing::Test {
protected:
    std::unique_ptr<Station> s = std::make_unique<Station>();
    WLAN_DEV_INFO& adapter() { return s->adapter; }

    // An answer from the access point to the station.
    Bytes fromAp(const Bytes& body) { return mgtFrame(ManagementSubtype::Authentication, s->ownMac(), s->bssid(), s->bssid(), body); }

    Status request(uint16_t algorithm) { return wlanSendAuthRequest(adapter(), s->bss.bssid, algorithm, 150); }
    Status auth2(const Bytes& f) { return wlanRecvAuth2(adapter(), f.data(), static_cast<uint16_t>(f.size())); }
    Status auth4(const Bytes& f) { return wlanRecvAuth4(adapter(), f.data(), static_cast<uint16_t>(f.size())); }
};

TEST_F(Auth, RequestIsTransactionOneToTheJoinedAccessPoint)
{
    ASSERT_EQ(request(open), Status::Done);
    ASSERT_EQ(world.sent.size(), 1u);
    EXPECT_EQ(world.sent[0].bytes,
              mgtFrame(ManagementSubtype::Authentication, s->bssid(), s->ownMac(), s->bssid(), le16s({open, 1, 0})));
    EXPECT_EQ(world.sent[0].destination, &s->ap);
    EXPECT_EQ(s->own.operation, mlmeop::AuthSeq2Awaited);
    EXPECT_EQ(world.timerKind, MlmeTimerKind::Authentication);
    EXPECT_EQ(world.timerMs, 150u);

    // Shared key waits for two answers.
    s = std::make_unique<Station>();
    ASSERT_EQ(request(shared), Status::Done);
    EXPECT_EQ(world.timerMs, 300u);
}

// Management frames go as voice; a sender that chose another class keeps it
// (Probe Responses go as video).
TEST_F(Auth, AManagementFrameGoesAsVoiceUnlessItsSenderChoseAClass)
{
    constexpr uint16_t voice = 3;
    constexpr uint16_t video = 2;
    ASSERT_EQ(request(open), Status::Done);
    ASSERT_EQ(world.sent.size(), 1u);
    EXPECT_EQ(world.sent[0].classWord, voice);

    const Bytes own = s->ownMac();
    NBUF_DESC* frame = wlanMgtFrameAlloc(adapter(), 40, ManagementSubtype::ProbeResponse, s->bss.bssid, own.data(),
                                         own.data());
    ASSERT_NE(frame, nullptr);
    frame->classWord = video;
    frame->totalLen = 40;
    ASSERT_EQ(wlanMgtFrameSend(adapter(), frame, nullptr, nullptr, nullptr, 0), Status::Done);
    ASSERT_EQ(world.sent.size(), 2u);
    EXPECT_EQ(world.sent[1].classWord, video);
}

TEST_F(Auth, RequestRefusedChangesNothing)
{
    struct Case {
        const char* what;
        void (*setUp)(Station&);
        Status result;
    };
    const Case cases[] = {
        {"an exchange runs", [](Station& t) { t.own.operation = mlmeop::AssocRequestSent; }, Status::WrongState},
        {"not joined", [](Station& t) { t.own.flags.clear(NodeFlag::Joined); }, Status::WrongState},
        {"already authenticated", [](Station& t) { t.own.flags.set(NodeFlag::Authenticated); }, Status::WrongState},
        {"an IBSS peer", [](Station& t) { t.ap.capability |= uint16_t(dot11::Capability::Ibss); }, Status::BadArgument},
        {"not the joined peer", [](Station& t) { t.ap.peerRole = 0; }, Status::BadArgument},
        {"no node", [](Station&) { world.nodes = {}; }, Status::BadArgument},
    };
    for (const Case& c : cases) {
        s = std::make_unique<Station>();
        s->adapter.activeConfig.privacyInvoked = 1;
        s->own.authAlgorithm = 7;
        s->ap.authAlgorithm = 7;
        c.setUp(*s);
        const uint32_t operation = s->own.operation;
        EXPECT_EQ(request(shared), c.result) << c.what;
        EXPECT_EQ(s->own.authAlgorithm, 7) << c.what;
        EXPECT_EQ(s->ap.authAlgorithm, 7) << c.what;
        EXPECT_EQ(s->own.operation, operation) << c.what;
        EXPECT_TRUE(world.sent.empty() && world.calls.empty()) << c.what;
    }
}

TEST_F(Auth, RequestWithStaticWepBindsTheDefaultKey)
{
    s->adapter.activeConfig.privacyInvoked = 1;
    s->adapter.activeConfig.defaultKeyInUse = 2;
    ASSERT_EQ(request(shared), Status::Done);
    EXPECT_EQ(world.calls, std::vector<std::string>{"keyEnable 2"});

    s = std::make_unique<Station>();
    world.transmitResult = Status::SendFailed;
    EXPECT_EQ(request(open), Status::TransmitRefused);
    EXPECT_EQ(s->own.operation, mlmeop::Idle);
    EXPECT_EQ(world.timerKind, MlmeTimerKind::None);
}

TEST_F(Auth, OpenSystemAnswerGivesOneConfirm)
{
    Bytes other = s->bssid();
    other[5] ^= 1;
    const Bytes success = fromAp(le16s({open, 2, 0}));
    struct Case {
        const char* what;
        Bytes frame;
        Status result;
        std::vector<std::string> calls;
        bool authenticated;
    };
    const Case cases[] = {
        {"success", success, Status::Done, {"authConfirm 0 0 0"}, true},
        {"refused", fromAp(le16s({open, 2, 13})), Status::Done, {"authConfirm 0 13 0"}, false},
        {"short", Bytes(success.begin(), success.end() - 1), Status::BadArgument, {}, false},
        {"other algorithm", fromAp(le16s({shared, 2, 0})), Status::BadArgument, {}, false},
        {"from another sender",
         mgtFrame(ManagementSubtype::Authentication, s->ownMac(), other, s->bssid(), le16s({open, 2, 0})),
         Status::WrongState, {}, false},
        {"for another BSS",
         mgtFrame(ManagementSubtype::Authentication, s->ownMac(), s->bssid(), other, le16s({open, 2, 0})),
         Status::WrongState, {}, false},
    };
    for (const Case& c : cases) {
        s = std::make_unique<Station>();
        ASSERT_EQ(request(open), Status::Done);
        world.calls.clear();
        EXPECT_EQ(auth2(c.frame), c.result) << c.what;
        EXPECT_EQ(world.calls, c.calls) << c.what;
        EXPECT_EQ(s->own.flags.any(NodeFlag::Authenticated), c.authenticated) << c.what;
        EXPECT_EQ(s->ap.flags.any(NodeFlag::Authenticated), c.authenticated) << c.what;
    }

    // Unsolicited, and the same answer twice: only the first is taken.
    s = std::make_unique<Station>();
    EXPECT_EQ(auth2(success), Status::WrongState);
    ASSERT_EQ(request(open), Status::Done);
    EXPECT_EQ(auth2(success), Status::Done);
    EXPECT_EQ(auth2(success), Status::WrongState);
    EXPECT_EQ(world.calls, std::vector<std::string>{"authConfirm 0 0 0"});
}

TEST_F(Auth, SharedKeyEchoesTheChallengeUnderWep)
{
    ASSERT_EQ(request(shared), Status::Done);
    const Bytes text = challenge(128);
    ASSERT_EQ(auth2(fromAp(cat(le16s({shared, 2, 0}), text))), Status::Done);
    ASSERT_EQ(world.sent.size(), 2u);
    Bytes expected = mgtFrame(ManagementSubtype::Authentication, s->bssid(), s->ownMac(), s->bssid(),
                              cat(cat(Bytes(4, 0), le16s({shared, 3, 0})), text), true);
    expected[22] = 1 << 4;  // the second frame's sequence number
    EXPECT_EQ(world.sent[1].bytes, expected);
    EXPECT_EQ(world.sent[1].destination, nullptr);
    EXPECT_EQ(s->own.operation, mlmeop::AuthSeq4Awaited);
    EXPECT_EQ(world.timerKind, MlmeTimerKind::Authentication) << "the first timer keeps running";
    EXPECT_TRUE(world.calls.empty());

    const Bytes four = fromAp(le16s({shared, 4, 0}));
    EXPECT_EQ(auth4(Bytes(four.begin(), four.end() - 1)), Status::BadArgument);
    EXPECT_EQ(auth4(four), Status::Done);
    EXPECT_EQ(auth4(four), Status::WrongState);
    EXPECT_EQ(world.calls, std::vector<std::string>{"authConfirm 1 0 0"});
    EXPECT_TRUE(s->own.flags.any(NodeFlag::Authenticated) && s->ap.flags.any(NodeFlag::Authenticated));
}

TEST_F(Auth, SharedKeyChallengeMustBeWhole)
{
    struct Case {
        const char* what;
        Bytes body;
        size_t sent;  // frames in all
        std::vector<std::string> calls;
    };
    const Bytes head = le16s({shared, 2, 0});
    const Bytes whole = challenge(128);
    const Case cases[] = {
        {"no element", head, 1, {"authConfirm 1 15 0"}},
        {"an empty element", cat(head, {16, 0}), 1, {"authConfirm 1 15 0"}},
        {"cut short", cat(head, Bytes(whole.begin(), whole.end() - 1)), 1, {"authConfirm 1 15 0"}},
        {"length 252", cat(head, challenge(252)), 1, {"authConfirm 1 15 0"}},
        {"length 251", cat(head, challenge(251)), 2, {}},
        {"a refusal", cat(le16s({shared, 2, 13}), challenge(128)), 1, {"authConfirm 1 13 0"}},
    };
    for (const Case& c : cases) {
        s = std::make_unique<Station>();
        ASSERT_EQ(request(shared), Status::Done);
        EXPECT_EQ(auth2(fromAp(c.body)), Status::Done) << c.what;
        EXPECT_EQ(world.sent.size(), c.sent) << c.what;
        EXPECT_EQ(world.calls, c.calls) << c.what;
        if (c.sent == 2) {
            EXPECT_EQ(world.sent.back().bytes.size(), 34u + 253u) << "the largest element echoed";
        }
    }
}

// The station as the access point of a BSS it started.
class AuthResponder : public Auth {
protected:
    SIB peer{};
    Bytes peerMac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

    void SetUp() override
    {
        s->own.flags.set(NodeFlag::PeerNode);
        std::copy(peerMac.begin(), peerMac.end(), peer.mac);
        world.nodes.push_back(&peer);
    }
    void TearDown() override
    {
        if (peer.elementBuffer)
            osMemFree(peer.elementBuffer, sibElementBufferSize);
        EXPECT_EQ(world.memoryOut, 0);
    }
    Bytes fromPeer(const Bytes& body, bool protectedFrame = false)
    {
        return mgtFrame(ManagementSubtype::Authentication, s->bssid(), peerMac, s->bssid(), body, protectedFrame);
    }
    Bytes toPeer(const Bytes& body, uint16_t sequence)
    {
        Bytes f = mgtFrame(ManagementSubtype::Authentication, peerMac, s->bssid(), s->bssid(), body);
        f[22] = static_cast<uint8_t>(sequence << 4);
        return f;
    }
    Status auth1(const Bytes& f) { return wlanRecvAuth1(adapter(), &s->bss, f.data(), uint16_t(f.size())); }
    Status auth3(const Bytes& f, uint8_t rxError = 0)
    {
        return wlanRecvAuthShared3(adapter(), &s->bss, f.data(), uint16_t(f.size()), rxError);
    }
};

TEST_F(AuthResponder, ChallengeComesFromTheRandomSource)
{
    world.randomNext = 0x40;
    ASSERT_EQ(auth1(fromPeer(le16s({shared, 1, 0}))), Status::Done);
    EXPECT_EQ(world.calls, std::vector<std::string>{"deauth 1 0"});
    ASSERT_EQ(world.sent.size(), 1u);
    EXPECT_EQ(world.sent[0].bytes, toPeer(cat(le16s({shared, 2, 0}), challenge(128, 0x40)), 0));
    EXPECT_EQ(peer.operation, mlmeop::AuthSeq2Sent);

    // The next peer gets another challenge.
    peer.operation = 0;
    ASSERT_EQ(auth1(fromPeer(le16s({shared, 1, 0}))), Status::Done);
    EXPECT_NE(Bytes(world.sent[1].bytes.begin() + 32, world.sent[1].bytes.end()),
              Bytes(world.sent[0].bytes.begin() + 32, world.sent[0].bytes.end()));
}

TEST_F(AuthResponder, AlgorithmNotAllowedIsRefusedInAShortAnswer)
{
    s->adapter.activeConfig.authOpen = 0;
    ASSERT_EQ(auth1(fromPeer(le16s({open, 1, 0}))), Status::Done);
    EXPECT_EQ(world.sent.at(0).bytes, toPeer(le16s({open, 2, 13}), 0));

    s->adapter.activeConfig.authShared = 0;
    world.memoryFails = true;
    ASSERT_EQ(auth1(fromPeer(le16s({shared, 1, 0}))), Status::Done) << "no challenge is made";
    EXPECT_EQ(world.sent.at(1).bytes, toPeer(le16s({shared, 2, 13}), 1));

    s->adapter.activeConfig.authShared = 1;
    EXPECT_EQ(auth1(fromPeer(le16s({shared, 1, 0}))), Status::TransmitRefused);
    EXPECT_EQ(world.sent.size(), 2u);
}

TEST_F(AuthResponder, TransactionThreeIsChecked)
{
    const Bytes wep(4, 0);
    const Bytes good = cat(le16s({shared, 3, 0}), challenge(128, 0x40));
    Bytes wrongText = good;
    wrongText.back() ^= 1;
    struct Case {
        const char* what;
        bool challengeOut;
        Bytes body;
        uint8_t rxError;
        Status result;
        uint16_t status;  // of the answer, when one is sent
    };
    const Case cases[] = {
        {"the challenge", true, good, 0, Status::Done, 0},
        {"a failed decryption", true, good, 1, Status::Done, 15},
        {"another text", true, wrongText, 0, Status::Done, 15},
        {"another algorithm", true, cat(le16s({open, 3, 0}), challenge(128, 0x40)), 0, Status::Done, 13},
        {"transaction 5", true, cat(le16s({shared, 5, 0}), challenge(128, 0x40)), 0, Status::Done, 14},
        {"cut short", true, Bytes(good.begin(), good.end() - 1), 0, Status::BadArgument, 0},
        {"none outstanding", false, good, 0, Status::Done, 12},
        {"fields only, none outstanding", false, le16s({shared, 3, 0}), 0, Status::Done, 12},
        {"shorter than its fields", false, le16s({shared, 3}), 0, Status::BadArgument, 0},
    };
    for (const Case& c : cases) {
        world.sent.clear();
        world.randomNext = 0x40;
        peer.operation = 0;
        if (c.challengeOut)
            ASSERT_EQ(auth1(fromPeer(le16s({shared, 1, 0}))), Status::Done);
        else
            peer.operation = mlmeop::AuthSeq2Sent;
        if (!c.challengeOut && peer.elementBuffer) {
            osMemFree(peer.elementBuffer, sibElementBufferSize);
            peer.elementBuffer = nullptr;
        }
        world.sent.clear();
        EXPECT_EQ(auth3(fromPeer(cat(wep, c.body), true), c.rxError), c.result) << c.what;
        if (c.result != Status::Done) {
            EXPECT_TRUE(world.sent.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(world.sent.size(), 1u) << c.what;
        const Bytes answer = world.sent[0].bytes;
        const uint16_t algorithm = c.body[0] | c.body[1] << 8;
        EXPECT_EQ(Bytes(answer.begin() + 24, answer.end()), le16s({algorithm, 4, c.status})) << c.what;
        EXPECT_EQ(answer[1], 0) << "the answer is not protected";
        EXPECT_EQ(peer.elementBuffer, nullptr) << c.what;
        EXPECT_EQ(peer.operation, mlmeop::AuthSeq4Sent) << c.what;
    }

    // Without an exchange with the peer the sequence is out of order.
    peer.operation = 0;
    world.sent.clear();
    ASSERT_EQ(auth3(fromPeer(cat(wep, good), true)), Status::Done);
    EXPECT_EQ(Bytes(world.sent.at(0).bytes.begin() + 24, world.sent[0].bytes.end()), le16s({shared, 4, 14}));
}

} // namespace
} // namespace zel::test
