// The LEAP client on an adapter whose sends, timer, deauthentications and key
// installations the case records, against an access point played by the case.

#include <gtest/gtest.h>
#include <nettle/arcfour.h>
#include <nettle/des.h>
#include <nettle/hmac.h>
#include <nettle/md4.h>
#include <nettle/md5.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ndis/adapter.h"
#include "ndis/indication.h"
#include "ndis/os/buffer_pool.h"
#include "ndis/os/nbuf.h"
#include "ndis/os/os_random.h"
#include "ndis/os/os_timer.h"
#include "security/ccx/ccx_station.h"
#include "security/leap/leap.h"
#include "tests/security/hex.h"
#include "tests/security/leap/leap_world.h"
#include "usb/driver_threads.h"
#include "wlan/cserv/cserv_info.h"
#include "wlan/data/nbuf_queue.h"
#include "wlan/keys/key_plumb.h"
#include "wlan/mlme/mlme.h"
#include "wlan/node/sib.h"
#include "wlan/power/power.h"
#include "wlan/rates/bss_context.h"
#include "wlan/scan/bss_descr.h"

namespace zel {
namespace {

using test::Bytes;
using test::hex;
using test::world;

const uint8_t apAddress[6] = {0x00, 0x40, 0x96, 0x01, 0x02, 0x03};
const uint8_t stationAddress[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};

// MS-CHAP as RFC 2759 defines it, with Nettle's DES and MD4.
Bytes ntHash(const std::string& password)
{
    Bytes wide;
    for (char c : password)
        wide.insert(wide.end(), {static_cast<uint8_t>(c), 0});
    md4_ctx ctx;
    md4_init(&ctx);
    md4_update(&ctx, wide.size(), wide.data());
    Bytes out(16);
    md4_digest(&ctx, 16, out.data());
    return out;
}
Bytes md4Of(const Bytes& in)
{
    md4_ctx ctx;
    md4_init(&ctx);
    md4_update(&ctx, in.size(), in.data());
    Bytes out(16);
    md4_digest(&ctx, 16, out.data());
    return out;
}
Bytes challengeResponse(const Bytes& hash, const Bytes& challenge)
{
    Bytes padded = hash;
    padded.resize(21);
    Bytes out;
    for (int i = 0; i < 3; ++i) {
        const uint8_t* k = &padded[7 * i];
        uint8_t key[8] = {static_cast<uint8_t>(k[0]),
                          static_cast<uint8_t>(k[0] << 7 | k[1] >> 1),
                          static_cast<uint8_t>(k[1] << 6 | k[2] >> 2),
                          static_cast<uint8_t>(k[2] << 5 | k[3] >> 3),
                          static_cast<uint8_t>(k[3] << 4 | k[4] >> 4),
                          static_cast<uint8_t>(k[4] << 3 | k[5] >> 5),
                          static_cast<uint8_t>(k[5] << 2 | k[6] >> 6),
                          static_cast<uint8_t>(k[6] << 1)};
        des_fix_parity(8, key, key);
        des_ctx des;
        des_set_key(&des, key);
        uint8_t block[8];
        des_encrypt(&des, 8, block, challenge.data());
        out.insert(out.end(), block, block + 8);
    }
    return out;
}

class Leap : public ::testing::Test {
public:
    void SetUp() override
    {
        world = {};
        world.apNode = &ap;
        world.current = bss.get();
        std::memcpy(ap.mac, apAddress, 6);
        std::memcpy(context->bssid, apAddress, 6);
        own.flags.set(NodeFlag::Associated);
        a().pOwnSib = &own;
        a().vportBaseBss = context.get();
        a().cserv = cserv.get();
        cserv->requestCount = 7;
        WLAN_CONFIG& c = a().activeConfig;
        std::memcpy(c.macAddr, stationAddress, 6);
        c.leapTimeout = 30000;
        setCredentials("User", "clientPass");
    }
    void TearDown() override { EXPECT_EQ(world.liveFrames, 0); }
    WLAN_DEV_INFO& a() { return *adapter; }

    void setCredentials(const std::string& name, const std::string& password)
    {
        WLAN_CONFIG& c = a().activeConfig;
        std::memcpy(c.leapUserName, name.data(), name.size());
        c.leapUserNameLen = static_cast<uint32_t>(name.size());
        std::memset(c.leapUserPasswd, 0, sizeof c.leapUserPasswd);
        std::memcpy(c.leapUserPasswd, password.data(), password.size());
        c.leapUserPasswdLen = static_cast<uint32_t>(password.size());
        a().leap.hashesValid = 0;
        ASSERT_EQ(leapPasswordHash(a()), 0);
        hash = ntHash(password);
    }

    // An EAPOL frame from `source` as the receive hand-off passes it on.
    void receive(uint8_t type, const Bytes& body, uint8_t version = 1, const uint8_t* source = apAddress,
                 int lengthBias = 0)
    {
        Bytes f(stationAddress, stationAddress + 6);
        f.insert(f.end(), source, source + 6);
        f.insert(f.end(), {0x88, 0x8E, version, type});
        const uint16_t length = static_cast<uint16_t>(body.size() + lengthBias);
        f.insert(f.end(), {static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
        f.insert(f.end(), body.begin(), body.end());
        NBUF_DESC* frame = nullptr;
        osNbufAlloc(a(), static_cast<uint32_t>(f.size()), frame);
        std::memcpy(frame->data, f.data(), f.size());
        nbuf::setSingle(*frame, static_cast<uint32_t>(f.size()));
        leapRx(a(), frame);
    }
    static Bytes eap(uint8_t code, uint8_t id, const Bytes& rest, int lengthBias = 0)
    {
        const uint16_t length = static_cast<uint16_t>(4 + rest.size() + lengthBias);
        Bytes p{code, id, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
        p.insert(p.end(), rest.begin(), rest.end());
        return p;
    }
    static Bytes leapData(uint8_t count, const Bytes& value, const std::string& name = "ap")
    {
        Bytes d{17, 1, 0, count};
        d.insert(d.end(), value.begin(), value.end());
        d.insert(d.end(), name.begin(), name.end());
        return d;
    }
    // The EAP packet of the last frame sent, from its EAP header on.
    Bytes lastEap() const
    {
        const Bytes& f = world.sent.back();
        return Bytes(f.begin() + 26, f.end());
    }

    // Drives the exchange to the access point's answer, which it returns.
    Bytes authenticate()
    {
        leapStart(a());
        receive(0, eap(1, 1, {1}));
        receive(0, eap(1, 2, leapData(8, apChallenge)));
        receive(0, eap(3, 3, {}));
        const Bytes request = lastEap();
        const Bytes challenge(request.begin() + 8, request.begin() + 16);
        const Bytes answer = challengeResponse(md4Of(hash), challenge);
        receive(0, eap(2, 3, leapData(24, answer)));
        return answer;
    }
    Bytes sessionKey(const Bytes& answer)
    {
        Bytes m = md4Of(hash);
        const Bytes stationChallenge = Bytes(ap.leap.stationChallenge, ap.leap.stationChallenge + 8);
        m.insert(m.end(), stationChallenge.begin(), stationChallenge.end());
        m.insert(m.end(), answer.begin(), answer.end());
        m.insert(m.end(), apChallenge.begin(), apChallenge.end());
        const Bytes response = challengeResponse(hash, apChallenge);
        m.insert(m.end(), response.begin(), response.end());
        md5_ctx ctx;
        md5_init(&ctx);
        md5_update(&ctx, m.size(), m.data());
        Bytes out(16);
        md5_digest(&ctx, 16, out.data());
        return out;
    }
    // An RC4 EAPOL-Key signed under the session key.
    void receiveKey(const Bytes& session, uint64_t replay, uint8_t index, uint16_t keyLength, const Bytes& material)
    {
        Bytes body{1, static_cast<uint8_t>(keyLength >> 8), static_cast<uint8_t>(keyLength)};
        for (int i = 7; i >= 0; --i)
            body.push_back(static_cast<uint8_t>(replay >> (8 * i)));
        for (int i = 0; i < 16; ++i)
            body.push_back(static_cast<uint8_t>(0x30 + i));  // IV
        body.push_back(index);
        body.resize(body.size() + 16);  // signature
        body.insert(body.end(), material.begin(), material.end());
        Bytes eapol{1, 3, static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size())};
        eapol.insert(eapol.end(), body.begin(), body.end());
        hmac_md5_ctx h;
        hmac_md5_set_key(&h, 16, session.data());
        hmac_md5_update(&h, eapol.size(), eapol.data());
        hmac_md5_digest(&h, 16, &body[28]);
        receive(3, body);
    }

    std::unique_ptr<WLAN_DEV_INFO> adapter = std::make_unique<WLAN_DEV_INFO>();
    std::unique_ptr<BSS_CONTEXT> context = std::make_unique<BSS_CONTEXT>();
    std::unique_ptr<BSSDESCR> bss = std::make_unique<BSSDESCR>();
    std::unique_ptr<CSERV_INFO> cserv = std::make_unique<CSERV_INFO>();
    SIB own{};
    SIB ap{};
    Bytes hash;
    const Bytes apChallenge = hex("d02e4386bce91226");
};

TEST(LeapHashes, FollowTheMsChapExamples)
{
    const std::string password = "clientPass";
    uint8_t nt[16];
    leapNtHash(reinterpret_cast<const uint8_t*>(password.data()), static_cast<uint32_t>(password.size()), nt);
    EXPECT_EQ(Bytes(nt, nt + 16), hex("44EBBA8D5312B8D611474411F56989AE"));
    EXPECT_EQ(Bytes(nt, nt + 16), ntHash(password));
    EXPECT_EQ(md4Of(Bytes(nt, nt + 16)), hex("41C00C584BD2D91C4017A2A12FA59F3F"));
    uint8_t response[24];
    const uint8_t challenge[8] = {0xD0, 0x2E, 0x43, 0x86, 0xBC, 0xE9, 0x12, 0x26};
    leapChallengeResponse(nt, challenge, response);
    EXPECT_EQ(Bytes(response, response + 24), hex("82309ECD8D708B5EA08FAA3981CD83544233114A3D85D6DF"));
}

TEST_F(Leap, HashesArePerAdapterAndTheClearPasswordIsWiped)
{
    EXPECT_EQ(Bytes(a().leap.ntHash, a().leap.ntHash + 16), hash);
    EXPECT_EQ(Bytes(a().leap.hashHash, a().leap.hashHash + 16), md4Of(hash));
    EXPECT_EQ(Bytes(a().activeConfig.leapUserPasswd, a().activeConfig.leapUserPasswd + 64), Bytes(64, 0));

    // A second adapter with its own password leaves the first one's hashes alone.
    auto other = std::make_unique<WLAN_DEV_INFO>();
    std::memcpy(other->activeConfig.leapUserPasswd, "other", 5);
    other->activeConfig.leapUserPasswdLen = 5;
    leapPasswordHash(*other);
    EXPECT_EQ(Bytes(a().leap.ntHash, a().leap.ntHash + 16), hash);
    EXPECT_EQ(Bytes(other->leap.ntHash, other->leap.ntHash + 16), ntHash("other"));

    // A restart with the password already wiped keeps the hashes.
    leapPasswordHash(a());
    EXPECT_EQ(Bytes(a().leap.ntHash, a().leap.ntHash + 16), hash);

    // A length past the field reads only the field.
    std::memset(other->activeConfig.leapUserPasswd, 'p', 64);
    other->activeConfig.leapUserPasswdLen = 256;
    leapPasswordHash(*other);
    EXPECT_EQ(Bytes(other->leap.ntHash, other->leap.ntHash + 16), ntHash(std::string(64, 'p')));

    leapHashesClear(a());
    EXPECT_EQ(Bytes(a().leap.ntHash, a().leap.ntHash + 16), Bytes(16, 0));
    EXPECT_EQ(a().leap.hashesValid, 0);
}

TEST_F(Leap, AWholeExchangeAuthenticatesAndInstallsBothKeys)
{
    leapStart(a());
    ASSERT_EQ(world.sent.size(), 1u);
    const Bytes start = world.sent[0];
    EXPECT_EQ(Bytes(start.begin(), start.begin() + 12), hex("004096010203 020000000001"));
    EXPECT_EQ(Bytes(start.begin() + 12, start.end()), hex("000c aaaa03000000888e 01010000"));
    EXPECT_TRUE(world.timerArmed);
    EXPECT_EQ(world.timerMs, 30000u);

    receive(0, eap(1, 1, {1}));
    EXPECT_EQ(lastEap(), eap(2, 1, {1, 'U', 's', 'e', 'r'}));

    receive(0, eap(1, 2, leapData(8, apChallenge)));
    Bytes response{17, 1, 0, 24};
    const Bytes nt = challengeResponse(hash, apChallenge);
    response.insert(response.end(), nt.begin(), nt.end());
    response.insert(response.end(), {'U', 's', 'e', 'r'});
    EXPECT_EQ(lastEap(), eap(2, 2, response));
    EXPECT_EQ(lastEap().size(), 4u + 32u);  // EAP length: name + 32

    receive(0, eap(3, 3, {}));
    const Bytes request = lastEap();
    EXPECT_EQ(Bytes(request.begin(), request.begin() + 8), hex("01030014 11 01 00 08"));
    const Bytes challenge(request.begin() + 8, request.begin() + 16);
    EXPECT_EQ(challenge, Bytes(ap.leap.stationChallenge, ap.leap.stationChallenge + 8));

    const Bytes answer = challengeResponse(md4Of(hash), challenge);
    receive(0, eap(2, 3, leapData(24, answer)));
    EXPECT_EQ(ap.leap.state, LeapState::Authenticated);
    EXPECT_EQ(world.connects, 1);
    EXPECT_EQ(cserv->requestCount, 0u);
    EXPECT_FALSE(world.timerArmed);
    const Bytes session = sessionKey(answer);
    EXPECT_EQ(Bytes(ap.leap.sessionKey, ap.leap.sessionKey + 16), session);

    receiveKey(session, 1, 0x80, 13, {});
    ASSERT_EQ(world.keys.size(), 1u);
    const Bytes& unicast = world.keys[0];
    ASSERT_EQ(unicast.size(), 32u + 13u);
    EXPECT_EQ(Bytes(unicast.begin(), unicast.begin() + 12), hex("34000000 00000080 0d000000"));
    EXPECT_EQ(Bytes(unicast.begin() + 32, unicast.end()), Bytes(session.begin(), session.begin() + 13));
    EXPECT_EQ(world.calls, std::vector<std::string>{"report"});

    Bytes rc4Key;
    for (int i = 0; i < 16; ++i)
        rc4Key.push_back(static_cast<uint8_t>(0x30 + i));
    rc4Key.insert(rc4Key.end(), session.begin(), session.end());
    const Bytes group = hex("0102030405");
    Bytes material(5);
    arcfour_ctx rc4;
    arcfour_set_key(&rc4, rc4Key.size(), rc4Key.data());
    arcfour_crypt(&rc4, 5, material.data(), group.data());
    receiveKey(session, 2, 0x01, 5, material);
    ASSERT_EQ(world.keys.size(), 2u);
    EXPECT_EQ(Bytes(world.keys[1].begin() + 4, world.keys[1].begin() + 8), hex("01000000"));
    EXPECT_EQ(Bytes(world.keys[1].begin() + 32, world.keys[1].end()), group);
    EXPECT_TRUE(world.deauths.empty());
}

TEST_F(Leap, AnEmptyUserNameGivesAnIdentityOfFiveBytes)
{
    setCredentials("", "clientPass");
    leapStart(a());
    receive(0, eap(1, 9, {1}));
    EXPECT_EQ(lastEap(), hex("02090005 01"));
}

TEST_F(Leap, AUserNameLengthPastItsFieldSendsOnlyTheField)
{
    WLAN_CONFIG& c = a().activeConfig;
    std::memset(c.leapUserName, 'n', sizeof c.leapUserName);
    c.leapUserNameLen = 300;
    leapStart(a());
    receive(0, eap(1, 9, {1}));
    Bytes want = hex("02090045 01");
    want.insert(want.end(), 64, 'n');
    EXPECT_EQ(lastEap(), want);
}

TEST_F(Leap, OtherRequestsAreAnsweredWithANakOfferingLeap)
{
    leapStart(a());
    receive(0, eap(1, 4, {4, 0x10}));
    EXPECT_EQ(lastEap(), hex("02040006 03 11"));
    EXPECT_TRUE(world.deauths.empty());
}

TEST_F(Leap, BrokenSequencesDeauthenticate)
{
    struct Case {
        const char* what;
        std::function<void(Leap&, const Bytes&)> frame;
        bool deauth;
    };
    const auto answerWith = [](Leap& t, Bytes answer) {
        t.receive(0, eap(2, 3, leapData(24, answer)));
    };
    const Case cases[] = {
        {"EAPOL version 2", [](Leap& t, const Bytes&) { t.receive(0, eap(1, 1, {1}), 2); }, true},
        {"an EAPOL-Key shorter than its descriptor", [](Leap& t, const Bytes&) { t.receive(3, Bytes(43, 0)); }, true},
        {"an answer right in 23 of 24 bytes",
         [&](Leap& t, const Bytes& right) {
             Bytes wrong = right;
             wrong[23] ^= 1;
             answerWith(t, wrong);
         },
         true},
        {"an answer whose count is not 24",
         [](Leap& t, const Bytes& right) { t.receive(0, eap(2, 3, leapData(23, right))); }, true},
        {"an EAP packet where a key is due", nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world.deauths.clear();
        leapStart(a());
        receive(0, eap(1, 1, {1}));
        receive(0, eap(1, 2, leapData(8, apChallenge)));
        receive(0, eap(3, 3, {}));
        const Bytes request = lastEap();
        const Bytes challenge(request.begin() + 8, request.begin() + 16);
        const Bytes right = challengeResponse(md4Of(hash), challenge);
        if (c.frame) {
            c.frame(*this, right);
        } else {
            answerWith(*this, right);
            receive(0, eap(3, 4, {}));
        }
        EXPECT_EQ(world.deauths, std::vector<uint16_t>{1});
        EXPECT_EQ(ap.leap.state, LeapState::Idle);
        EXPECT_FALSE(world.timerArmed);
        EXPECT_FALSE(a().leap.exchangeActive);
    }
}

TEST_F(Leap, BadKeysDeauthenticateAndInstallNothing)
{
    struct Case {
        const char* what;
        uint64_t replay;
        uint8_t index;
        uint16_t keyLength;
        Bytes material;
        bool badSignature;
    };
    const Case cases[] = {
        {"a replay counter equal to the last one", 1, 0x80, 13, {}, false},
        {"a wrong signature", 9, 0x80, 13, {}, true},
        {"a key length of 7", 9, 0x80, 7, {}, false},
        {"a broadcast key longer than the frame", 9, 0x01, 13, Bytes(5, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes session = sessionKey(authenticate());
        receiveKey(session, 1, 0x80, 5, {});
        world.keys.clear();
        world.deauths.clear();
        receiveKey(c.badSignature ? Bytes(16, 0) : session, c.replay, c.index, c.keyLength, c.material);
        EXPECT_TRUE(world.keys.empty());
        EXPECT_EQ(world.deauths, std::vector<uint16_t>{1});
    }
}

TEST_F(Leap, IgnoredFramesLeaveTheExchangeWhereItWas)
{
    leapStart(a());
    receive(0, eap(1, 1, {1}));
    receive(0, eap(1, 2, leapData(8, apChallenge)));
    const size_t sent = world.sent.size();
    receive(0, eap(3, 3, {0}));                              // a Success of EAP length 5
    const uint8_t other[6] = {0x00, 0x40, 0x96, 0x09, 0x09, 0x09};
    receive(0, eap(3, 3, {}), 1, other);                     // from another sender
    receive(0, eap(3, 3, {}, 20));                           // EAP length past the frame
    receive(0, eap(3, 3, {}), 1, apAddress, 30);             // EAPOL length past the frame
    receive(0, eap(2, 0, {2, 'x'}));                         // a Notification-type response
    EXPECT_EQ(world.sent.size(), sent);
    EXPECT_EQ(ap.leap.state, LeapState::ChallengeAnswered);
    EXPECT_EQ(a().leap.refused, 3u);
    EXPECT_TRUE(world.deauths.empty());

    own.flags.clear(NodeFlag::Associated);  // not associated: only freed
    receive(0, eap(3, 3, {}));
    EXPECT_EQ(ap.leap.state, LeapState::ChallengeAnswered);
}

TEST_F(Leap, AnEapFailureRecordsTheAccessPointAndTheTimerRunsOn)
{
    leapStart(a());
    receive(0, eap(1, 1, {1}));
    receive(0, eap(4, 1, {}));
    EXPECT_EQ(ap.leap.state, LeapState::Idle);
    EXPECT_EQ(world.failedAps, std::vector<uint32_t>{3});
    EXPECT_TRUE(world.timerArmed);
}

TEST_F(Leap, ATimeoutRecordsTheAccessPointAndDeauthenticatesItUnderAPowerVote)
{
    leapStart(a());
    ap.flags.set(NodeFlag::Associated);
    leapTimeout(a());
    EXPECT_EQ(world.failedAps, std::vector<uint32_t>{2});
    EXPECT_EQ(world.deauths, std::vector<uint16_t>{1});
    EXPECT_EQ(world.calls, (std::vector<std::string>{"power 4", "power 5"}));
    EXPECT_FALSE(world.timerArmed);
    EXPECT_FALSE(a().leap.exchangeActive);
}

TEST_F(Leap, AStartThatCannotSendDeauthenticates)
{
    world.failSend = true;
    leapStart(a());
    EXPECT_EQ(world.deauths, std::vector<uint16_t>{1});
    EXPECT_FALSE(world.timerArmed);
    EXPECT_FALSE(a().leap.exchangeActive);
}

} // namespace
} // namespace zel
