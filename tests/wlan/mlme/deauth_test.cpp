#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "common/lmac/device/glue/glue.h"
#include "security/ccx/ccx_station.h"
#include "tests/wlan/mlme/exchange_double.h"
#include "wlan/data/tx_frame.h"
#include "wlan/keys/key_entry.h"
#include "wlan/keys/key_table.h"
#include "wlan/mlme/assoc.h"
#include "wlan/mlme/deauth.h"
#include "wlan/scan/bss_descr.h"

namespace zel {
namespace {
void call(std::string what) { test::world.calls.push_back(std::move(what)); }
BSSDESCR* currentBss = nullptr;
KEY_ENTRY defaultKeys[4];
} // namespace

void wlanNodeNewAssoc(WLAN_DEV_INFO&, SIB&, uint32_t enable) { call("newAssoc " + std::to_string(enable)); }
void wlanNodeAssocClear(SIB&) { call("assocClear"); }
void wlanAidFree(WLAN_DEV_INFO&, BSS_CONTEXT*, uint32_t aid) { call("aidFree " + std::to_string(aid)); }
void devNodeCleanup(DevGlueHandle*, DevNodeHandle*) { call("devNodeCleanup"); }
void wlanSibPsQueueClear(WLAN_DEV_INFO&, SIB&) { call("psQueueClear"); }
void ccxDisassocRecord(WLAN_DEV_INFO&) {}
void ccxPrevApRecord(WLAN_DEV_INFO&, uint32_t reason) { call("prevAp " + std::to_string(reason)); }
void keyEntryClear(KEY_ENTRY& entry) { entry = KEY_ENTRY{}; call("keyClear"); }
KEY_ENTRY* keyTableEntry(WLAN_DEV_INFO&, uint32_t index) { return index < 4 ? &defaultKeys[index] : nullptr; }
BSSDESCR* wlanCurrentBss(WLAN_DEV_INFO&) { return currentBss; }

} // namespace zel

namespace zel::test {
namespace {

using dot11::ManagementSubtype;
const Bytes broadcast(6, 0xFF);

Bytes reasonBody(uint16_t reason, bool protectedFrame = false)
{
    Bytes body(protectedFrame ? 8 : 0, 0);
    body.push_back(static_cast<uint8_t>(reason));
    body.push_back(static_cast<uint8_t>(reason >> 8));
    return body;
}

class Deauth : public ::testing::Test {
protected:
    std::unique_ptr<Station> s = std::make_unique<Station>();
    Bytes stranger = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

    void SetUp() override
    {
        currentBss = nullptr;
        associate();
    }
    void associate()
    {
        for (SIB* node : {&s->own, &s->ap})
            node->flags.set(NodeFlag::Authenticated | NodeFlag::Associated);
        s->own.aid = 1 | 0xC000;
        world.calls.clear();
    }
    int deauth(const Bytes& peer, uint16_t reason, uint8_t send = 1)
    {
        return wlanSendDeauth(s->adapter, &s->bss, peer.data(), reason, send);
    }
    Status receive(ManagementSubtype subtype, const Bytes& f)
    {
        world.calls.clear();
        const auto length = static_cast<uint16_t>(f.size());
        return subtype == ManagementSubtype::Deauthentication ? wlanRecvDeauth(s->adapter, &s->bss, f.data(), length)
                                                              : wlanRecvDisassoc(s->adapter, &s->bss, f.data(), length);
    }
};

TEST_F(Deauth, LeavingTheAccessPointDisassociatesFirst)
{
    ASSERT_EQ(deauth(s->bssid(), 3), 0);
    EXPECT_EQ(world.calls, (std::vector<std::string>{"newAssoc 0", "assocClear", "devNodeCleanup", "assocClear",
                                                     "disassocConfirm 8", "deauthConfirm 3"}));
    ASSERT_EQ(world.sent.size(), 1u);
    EXPECT_EQ(world.sent[0].bytes,
              mgtFrame(ManagementSubtype::Deauthentication, s->bssid(), s->ownMac(), s->bssid(), reasonBody(3)));
    EXPECT_EQ(world.sent[0].destination, &s->ap);
    for (const SIB* node : {&s->own, &s->ap}) {
        EXPECT_FALSE(node->flags.any(NodeFlag::Authenticated | NodeFlag::Associated));
        EXPECT_EQ(node->operation, mlmeop::Idle);
    }
    EXPECT_EQ(s->own.aid, 0u);
}

TEST_F(Deauth, NothingChangesWhileAJoinOrScanRuns)
{
    for (uint32_t busy : {mlmeop::JoinAwaitsBeacon, mlmeop::Scanning}) {
        s->own.operation = busy;
        EXPECT_EQ(deauth(s->bssid(), 3), toInt(Status::Busy));
        EXPECT_TRUE(world.sent.empty() && world.calls.empty());
        EXPECT_TRUE(s->own.flags.all(NodeFlag::Authenticated | NodeFlag::Associated));
    }
}

TEST_F(Deauth, AnotherPeerLeavesTheStationsOwnLinkAlone)
{
    // A class-3 frame from a stranger draws a Deauthentication; the station
    // stays with its access point and connection services hear nothing.
    wlanClass3Check(s->adapter, &s->bss, stranger.data());
    ASSERT_EQ(world.sent.size(), 1u);
    EXPECT_EQ(world.sent[0].bytes,
              mgtFrame(ManagementSubtype::Deauthentication, stranger, s->ownMac(), s->bssid(), reasonBody(7)));
    EXPECT_TRUE(world.calls.empty());
    EXPECT_TRUE(s->own.flags.all(NodeFlag::Authenticated | NodeFlag::Associated));
    EXPECT_EQ(s->own.aid, 1u | 0xC000);

    // Nor does the partner of a Qz pair draw one.
    BSSDESCR current{};
    current.qzPair = 1;
    std::memcpy(current.qzBssid, stranger.data(), 6);
    currentBss = &current;
    wlanClass3Check(s->adapter, &s->bss, stranger.data());
    EXPECT_EQ(world.sent.size(), 1u);
}

// The transmit path encrypts what the mark asks for; a TKIP peer's frame also
// carries the integrity element behind the reason, the MIC to come behind it.
TEST_F(Deauth, ProtectedPeerGetsAProtectedFrameAndLosesItsKey)
{
    struct Case {
        CipherId cipher;
        size_t length;
        bool integrity;  // the element behind the reason
    };
    for (const Case c : {Case{CipherId::AesCcmp, 34, false}, Case{CipherId::Tkip, 48, true}}) {
        SCOPED_TRACE(static_cast<int>(c.cipher));
        s = std::make_unique<Station>();
        associate();
        world.sent.clear();
        KEY_ENTRY key{};
        key.cipher = c.cipher;
        s->ap.keys.key = &key;
        s->ap.mgtProtection = 1;
        ASSERT_EQ(deauth(s->bssid(), 3), 0);
        ASSERT_EQ(world.sent.size(), 1u);
        const Bytes& f = world.sent[0].bytes;
        ASSERT_EQ(f.size(), c.length);
        EXPECT_EQ(f[1], dot11::fc1Protected);
        EXPECT_EQ(Bytes(f.begin() + 24, f.begin() + 34), reasonBody(3, true));
        EXPECT_NE(world.sent[0].pathFlags & txflag::MgtProtection, 0u);
        const bool element = std::find(world.calls.begin(), world.calls.end(), "mfp 34") != world.calls.end();
        EXPECT_EQ(element, c.integrity);
        EXPECT_EQ(world.calls.back(), "deauthConfirm 3");
        EXPECT_NE(std::find(world.calls.begin(), world.calls.end(), "keyClear"), world.calls.end());
        EXPECT_EQ(s->ap.mgtProtection, 0);
    }
}

TEST_F(Deauth, NoBufferStillTearsDownWithoutAConfirm)
{
    world.buffersFail = true;
    EXPECT_EQ(deauth(s->bssid(), 3), toInt(Status::TransmitRefused));
    EXPECT_FALSE(s->own.flags.any(NodeFlag::Authenticated));
    EXPECT_EQ(world.calls.back(), "disassocConfirm 8");

    associate();
    EXPECT_EQ(wlanSendDisassoc(s->adapter, &s->bss, s->bss.bssid, 8, 1), Status::TransmitRefused);
    EXPECT_TRUE(world.calls.empty() || world.calls.back() != "disassocConfirm 8");
    EXPECT_EQ(wlanSendDisassoc(s->adapter, &s->bss, broadcast.data(), 3, 0), Status::NoNode);
}

TEST_F(Deauth, ReceivedFramesAreCheckedBeforeTheirReason)
{
    Bytes other = s->bssid();
    other[5] ^= 1;
    const auto fromAp = [&](ManagementSubtype t, const Bytes& to, const Bytes& body, bool p) {
        return mgtFrame(t, to, s->bssid(), s->bssid(), body, p);
    };
    struct Case {
        const char* what;
        bool protectedPeer;
        Bytes frame;
        Status result;
    };
    for (ManagementSubtype t : {ManagementSubtype::Deauthentication, ManagementSubtype::Disassociation}) {
        Bytes shortFrame = fromAp(t, s->ownMac(), reasonBody(1), false);
        shortFrame.pop_back();
        Bytes shortProtected = fromAp(t, broadcast, reasonBody(1, true), true);
        shortProtected.pop_back();
        const Case cases[] = {
            {"25 bytes", false, shortFrame, Status::WrongState},
            {"from another sender", false, mgtFrame(t, s->ownMac(), other, s->bssid(), reasonBody(1)),
             Status::WrongState},
            {"unprotected from a protected peer", true, fromAp(t, broadcast, reasonBody(1), false),
             Status::WrongState},
            {"protected, 33 bytes", true, shortProtected, Status::WrongState},
            {"protected to all", true, fromAp(t, broadcast, reasonBody(1, true), true), Status::Done},
            {"plain", false, fromAp(t, s->ownMac(), reasonBody(1), false), Status::Done},
        };
        for (const Case& c : cases) {
            s = std::make_unique<Station>();
            associate();
            s->ap.mgtProtection = c.protectedPeer;
            EXPECT_EQ(receive(t, c.frame), c.result) << c.what;
            EXPECT_EQ(s->own.flags.any(NodeFlag::Associated), c.result != Status::Done) << c.what;
        }
        const uint32_t counted = t == ManagementSubtype::Deauthentication ? s->own.protectedBcastDeauths
                                                                          : s->own.protectedBcastDisassocs;
        EXPECT_EQ(counted, 0u);
    }

    s->ap.mgtProtection = 1;
    associate();
    EXPECT_EQ(receive(ManagementSubtype::Deauthentication,
                      fromAp(ManagementSubtype::Deauthentication, broadcast, reasonBody(1, true), true)),
              Status::Done);
    EXPECT_EQ(s->own.protectedBcastDeauths, 1u);
}

TEST_F(Deauth, ReceivedFramesEndTheLinkAndTellConnectionServices)
{
    const auto fromAp = [&](ManagementSubtype t, uint16_t reason) {
        return mgtFrame(t, s->ownMac(), s->bssid(), s->bssid(), reasonBody(reason));
    };
    ASSERT_EQ(receive(ManagementSubtype::Disassociation, fromAp(ManagementSubtype::Disassociation, 8)), Status::Done);
    EXPECT_EQ(world.calls.back(), "disassocIndication 8");
    EXPECT_TRUE(s->own.flags.any(NodeFlag::Authenticated));
    EXPECT_FALSE(s->own.flags.any(NodeFlag::Associated) || s->ap.flags.any(NodeFlag::Associated));
    EXPECT_EQ(s->own.aid, 0u);

    associate();
    ASSERT_EQ(receive(ManagementSubtype::Deauthentication, fromAp(ManagementSubtype::Deauthentication, 2)),
              Status::Done);
    EXPECT_EQ(world.calls.front(), "newAssoc 0");
    EXPECT_NE(std::find(world.calls.begin(), world.calls.end(), "disassocConfirm 3"), world.calls.end());
    EXPECT_EQ(world.calls.back(), "deauthIndication 2");
    for (const SIB* node : {&s->own, &s->ap})
        EXPECT_FALSE(node->flags.any(NodeFlag::Authenticated | NodeFlag::Associated));
}

} // namespace
} // namespace zel::test
