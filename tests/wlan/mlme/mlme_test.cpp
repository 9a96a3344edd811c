#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "tests/wlan/mlme/mlme_double.h"
#include "wlan/channel/channel.h"
#include "wlan/mlme/mlme.h"

namespace zel::test {
namespace {

using dot11::ManagementSubtype;

const std::vector<uint8_t> broadcast(6, 0xFF);

// A management frame of `length` bytes in all: the header to `to`, then the body
// given, zero-padded.
std::vector<uint8_t> frame(ManagementSubtype subtype, std::vector<uint8_t> to, size_t length,
                           std::vector<uint8_t> body = {}, bool protectedFrame = false)
{
    std::vector<uint8_t> f(length, 0);
    if (length > 0)
        f[0] = dot11::frameControl0(subtype);
    if (length > 1 && protectedFrame)
        f[1] = dot11::fc1Protected;
    for (size_t i = 0; i < to.size() && 4 + i < length; ++i)
        f[4 + i] = to[i];
    for (size_t i = 0; i < body.size() && 24 + i < length; ++i)
        f[24 + i] = body[i];
    return f;
}

class Mlme : public ::testing::Test {
protected:
    void SetUp() override { smeTable = STA_SME_CALLBACKS{}; }

    std::vector<uint8_t> ownMac() const { return {s->own.mac, s->own.mac + 6}; }

    // Hands the frame to the dispatcher; what it called.
    std::vector<std::string> receive(std::vector<uint8_t> bytes, uint8_t rxStatus = 0)
    {
        RxFrame rx{std::move(bytes), &s->bss};
        rx.desc.rxStatus = rxStatus;
        world.calls.clear();
        world.framesFreed = 0;
        wlanRecvMgtFrame(s->adapter, &rx.desc);
        EXPECT_EQ(world.framesFreed, 1) << "the dispatcher frees every frame once";
        return world.calls;
    }

    std::unique_ptr<MlmeStation> s = std::make_unique<MlmeStation>();
};

TEST_F(Mlme, DispatcherReadsNoFieldItsFrameDoesNotCarry)
{
    struct Case {
        ManagementSubtype subtype;
        bool protectedFrame;
        size_t length;
        std::vector<uint8_t> body;
        std::vector<std::string> handled;
    };
    const std::vector<std::string> none;
    const Case cases[] = {
        {ManagementSubtype::ProbeRequest, false, 23, {}, none},
        {ManagementSubtype::ProbeRequest, false, 24, {}, {"probeRequest"}},
        {ManagementSubtype::Authentication, false, 27, {0, 0, 1}, none},
        {ManagementSubtype::Authentication, false, 28, {0, 0, 1, 0}, {"auth1"}},
        {ManagementSubtype::Authentication, false, 30, {1, 0, 2, 0}, {"auth2"}},
        {ManagementSubtype::Authentication, false, 30, {1, 0, 3, 0}, none},
        {ManagementSubtype::Authentication, false, 30, {1, 0, 4, 0}, {"auth4"}},
        {ManagementSubtype::Authentication, true, 28, {}, {"auth3"}},
        {ManagementSubtype::Action, false, 25, {0}, none},
        {ManagementSubtype::Action, false, 26, {0, 4}, {"activity", "chanSwitch"}},
        {ManagementSubtype::Action, true, 33, {0, 0, 0, 0, 0, 0, 0, 0, 0}, none},
        {ManagementSubtype::Action, true, 34, {0, 0, 0, 0, 0, 0, 0, 0, 0, 4}, {"activity", "chanSwitch"}},
        {ManagementSubtype::Action, false, 26, {0, 5}, {"activity"}},
        {ManagementSubtype::Action, false, 26, {17, 0}, {"activity", "addtsRequest"}},
        {ManagementSubtype::Action, false, 26, {17, 1}, {"activity", "addtsResponse"}},
        {ManagementSubtype::Action, false, 26, {99, 0}, {"activity"}},
        {ManagementSubtype::Beacon, false, 36, {}, {"beacon"}},
        {ManagementSubtype::ProbeResponse, false, 36, {}, {"probeResponse"}},
        {ManagementSubtype::ProbeResponse, true, 36, {}, none},
        {ManagementSubtype::Deauthentication, true, 26, {}, {"deauth"}},
        {ManagementSubtype::Disassociation, false, 26, {}, {"disassoc"}},
        {ManagementSubtype::AssocResponse, false, 30, {}, {"assocResponse"}},
        {ManagementSubtype::ReassocResponse, false, 30, {}, {"reassocResponse"}},
        {ManagementSubtype::AssocRequest, false, 28, {}, {"assocRequest"}},
        {ManagementSubtype::Atim, false, 24, {}, none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(receive(frame(c.subtype, ownMac(), c.length, c.body, c.protectedFrame)), c.handled)
            << "subtype " << int(c.subtype) << " length " << c.length << (c.protectedFrame ? " protected" : "");
}

TEST_F(Mlme, DispatcherTakesOnlyFramesForTheStation)
{
    std::vector<uint8_t> other = ownMac();
    other[5] ^= 1;
    std::vector<uint8_t> group = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
    EXPECT_EQ(receive(frame(ManagementSubtype::ProbeRequest, ownMac(), 24)).size(), 1u);
    EXPECT_EQ(receive(frame(ManagementSubtype::ProbeRequest, broadcast, 24)).size(), 1u);
    EXPECT_TRUE(receive(frame(ManagementSubtype::ProbeRequest, other, 24)).empty());
    EXPECT_TRUE(receive(frame(ManagementSubtype::ProbeRequest, group, 24)).empty());

    // As the access point of its own BSS the station answers to the BSSID.
    s->own.peerRole = 1;
    EXPECT_TRUE(receive(frame(ManagementSubtype::ProbeRequest, ownMac(), 24)).empty());
    EXPECT_EQ(receive(frame(ManagementSubtype::ProbeRequest, {s->bss.bssid, s->bss.bssid + 6}, 24)).size(), 1u);
}

TEST_F(Mlme, ActionFramesFollowProtectionAndTheEnabledModes)
{
    const std::vector<uint8_t> addba = {3, 0};
    s->adapter.activeConfig.NetBand = WlanMode::G;
    EXPECT_EQ(receive(frame(ManagementSubtype::Action, ownMac(), 26, addba)), std::vector<std::string>{"activity"});
    s->adapter.activeConfig.NetBand = WlanMode::G | WlanMode::Ng;
    EXPECT_EQ(receive(frame(ManagementSubtype::Action, ownMac(), 26, addba)),
              (std::vector<std::string>{"activity", "addbaRequest"}));

    // A sender whose frames must be protected is not heard without protection.
    EXPECT_TRUE(receive(frame(ManagementSubtype::Action, ownMac(), 26, addba), 0x01).empty());

    // A protected one to everyone is counted; its category sits behind the cipher header.
    std::vector<uint8_t> body(8, 0);
    body.insert(body.end(), {3, 2});
    EXPECT_EQ(receive(frame(ManagementSubtype::Action, broadcast, 34, body, true), 0x01),
              (std::vector<std::string>{"activity", "delba"}));
    EXPECT_EQ(s->own.protectedBcastActions, 1u);
}

TEST_F(Mlme, SequenceNumbersWrapAt4096)
{
    uint8_t header[24];
    s->adapter.mgtSequence = 4095;
    wlanMgtHeaderBuild(s->adapter, header, ManagementSubtype::ProbeRequest, broadcast.data());
    EXPECT_EQ(header[0], 0x40);
    EXPECT_EQ(header[22] | header[23] << 8, 4095 << 4);
    EXPECT_EQ(s->adapter.mgtSequence, 0);
    wlanMgtHeaderBuild(s->adapter, header, ManagementSubtype::ProbeRequest, broadcast.data());
    EXPECT_EQ(header[22] | header[23] << 8, 0);
    EXPECT_EQ(std::memcmp(header + 4, broadcast.data(), 6), 0);
}

void joinConfirmed(WLAN_DEV_INFO&, uint32_t status) { world.calls.push_back("join " + std::to_string(status)); }
void powerConfirmed(WLAN_DEV_INFO&, int status, uint32_t value)
{
    world.calls.push_back("power " + std::to_string(status) + " " + std::to_string(value));
}

TEST_F(Mlme, TimerKindsEachEndTheirExchangeAndKeepTheScanBit)
{
    smeTable.joinConfirm = joinConfirmed;
    smeTable.powerMgtConfirm = powerConfirmed;
    struct Case {
        MlmeTimerKind kind;
        uint32_t operation;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {MlmeTimerKind::Authentication, mlmeop::AuthSeq2Awaited, {"authConfirm 1 16 1"}},
        {MlmeTimerKind::Association, mlmeop::AssocRequestSent, {"assocConfirm 1 1"}},
        {MlmeTimerKind::Reassociation, mlmeop::ReassocRequestSent, {"reassocConfirm 1 1"}},
        {MlmeTimerKind::Join, mlmeop::JoinAwaitsBeacon, {"join 4"}},
        {MlmeTimerKind::ScanStep, mlmeop::Idle, {"scanStep 0"}},
        {MlmeTimerKind::Idle, mlmeop::Idle, {}},
        {MlmeTimerKind::PowerSave, mlmeop::PowerChangePending, {"power 4 1"}},
    };
    for (const Case& c : cases) {
        s->own.authAlgorithm = 1;
        s->own.flags = NodeFlag::Authenticated | NodeFlag::Associated | NodeFlag::Joined;
        s->own.operation = c.operation | mlmeop::Scanning;
        s->adapter.mlmeTimer.arg2 = static_cast<uint32_t>(c.kind);
        world.calls.clear();
        wlanMlmeTimeout(s->adapter);
        EXPECT_EQ(world.calls, c.calls) << mlmeTimerKindName(c.kind);
        EXPECT_EQ(s->own.operation, mlmeop::Scanning) << mlmeTimerKindName(c.kind);
        EXPECT_EQ(s->adapter.mlmeTimer.arg2, 0u);
        EXPECT_EQ(s->own.flags.empty(), c.kind == MlmeTimerKind::Join) << mlmeTimerKindName(c.kind);
    }

    s->adapter.activeConfig.monitorMode = 1;
    s->adapter.mlmeTimer.arg2 = static_cast<uint32_t>(MlmeTimerKind::ScanStep);
    world.calls.clear();
    wlanMlmeTimeout(s->adapter);
    EXPECT_TRUE(world.calls.empty()) << "a monitoring station does not step the scan";
}

// A sent frame with its completion status.
struct TxFrame : RxFrame {
    TxFrame(std::vector<uint8_t> bytes, uint32_t status, SIB* node) : RxFrame(std::move(bytes))
    {
        desc.rxLength = status;
        desc.destNode = node;
    }
};

TEST_F(Mlme, AnUnacknowledgedRequestIsConfirmedOnceWhileItIsAwaited)
{
    const std::vector<uint8_t> ap = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
    constexpr uint32_t notAcked = 2;
    for (const auto subtype : {ManagementSubtype::AssocRequest, ManagementSubtype::ReassocRequest}) {
        const bool re = subtype == ManagementSubtype::ReassocRequest;
        s->own.operation = (re ? mlmeop::ReassocRequestSent : mlmeop::AssocRequestSent) | mlmeop::Scanning;
        world.calls.clear();
        TxFrame sent{frame(subtype, ap, 28), notAcked, nullptr};
        wlanMgtTxComplete(s->adapter, &sent.desc);
        EXPECT_EQ(world.calls, std::vector<std::string>{re ? "reassocConfirm 1 1" : "assocConfirm 1 1"});
        EXPECT_EQ(s->own.operation, mlmeop::Scanning);

        // The time-out or the answer has confirmed already: a late completion
        // confirms nothing.
        world.calls.clear();
        wlanMgtTxComplete(s->adapter, &sent.desc);
        EXPECT_TRUE(world.calls.empty());
    }

    // An acknowledged request waits for its answer.
    s->own.operation = mlmeop::AssocRequestSent;
    world.calls.clear();
    TxFrame acked{frame(ManagementSubtype::AssocRequest, ap, 28), 0, nullptr};
    wlanMgtTxComplete(s->adapter, &acked.desc);
    EXPECT_TRUE(world.calls.empty());
    EXPECT_EQ(s->own.operation, mlmeop::AssocRequestSent);

    // Authentication: transaction 1 lost.
    s->own.operation = mlmeop::AuthSeq2Awaited;
    s->own.authAlgorithm = 0;
    world.calls.clear();
    TxFrame auth{frame(ManagementSubtype::Authentication, ap, 30, {0, 0, 1, 0, 0, 0}), notAcked, nullptr};
    wlanMgtTxComplete(s->adapter, &auth.desc);
    wlanMgtTxComplete(s->adapter, &auth.desc);
    EXPECT_EQ(world.calls, std::vector<std::string>{"authConfirm 0 1 1"});
}

TEST_F(Mlme, AResponderAnswerTakesEffectOnlyWhenAcknowledged)
{
    smeTable.authIndication = [](WLAN_DEV_INFO&, const uint8_t*, uint16_t algorithm) {
        world.calls.push_back("authInd " + std::to_string(algorithm));
    };
    const std::vector<uint8_t> peerMac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    SIB peer{};
    for (const uint32_t status : {0u, 2u}) {
        peer.operation = mlmeop::AuthSeq2Sent;
        peer.flags = {};
        world.calls.clear();
        TxFrame answer{frame(ManagementSubtype::Authentication, peerMac, 30, {0, 0, 2, 0, 0, 0}), status, &peer};
        wlanMgtTxComplete(s->adapter, &answer.desc);
        EXPECT_EQ(peer.operation, mlmeop::Idle);
        EXPECT_EQ(peer.flags.all(NodeFlag::Authenticated), status == 0);
        EXPECT_EQ(world.calls.size(), status == 0 ? 1u : 0u);
    }
}

TEST_F(Mlme, APowerChangeGivesExactlyOneConfirm)
{
    smeTable.powerMgtConfirm = powerConfirmed;

    // Finished at once: done, and no confirm from the MLME.
    world.powerCompletesAtOnce = true;
    EXPECT_EQ(wlanPowerChangeRequest(s->adapter, 0, 1), Status::Done);
    EXPECT_EQ(world.calls, std::vector<std::string>{"powerSet 0 0 1"});
    EXPECT_EQ(world.timerArms, 0);

    // Pending: the timer waits 50 ms for the completion.
    world.calls.clear();
    world.powerResult = Status::Pending;
    s->own.beaconSeen = 1;
    EXPECT_EQ(wlanPowerChangeRequest(s->adapter, 1, 1), Status::Accepted);
    EXPECT_EQ(world.calls, std::vector<std::string>{"powerSet 5 0 1"});
    EXPECT_EQ(s->own.operation, mlmeop::PowerChangePending);
    EXPECT_EQ(world.timerPeriodMs, mlmePowerSaveTimeoutMs);
    EXPECT_EQ(static_cast<MlmeTimerKind>(s->adapter.mlmeTimer.arg2), MlmeTimerKind::PowerSave);
    EXPECT_EQ(wlanPowerChangeRequest(s->adapter, 0, 1), Status::WrongState);

    // The time-out confirms; the completion that comes after it does not.
    world.calls.clear();
    wlanMlmeTimeout(s->adapter);
    ASSERT_NE(world.pendingCompletion, nullptr);
    world.pendingCompletion(s->adapter, Status::Done, 1);
    EXPECT_EQ(world.calls, std::vector<std::string>{"power 4 1"});

    // A completion in time confirms once and stops the timer.
    world.calls.clear();
    EXPECT_EQ(wlanPowerChangeRequest(s->adapter, 1, 0), Status::Accepted);
    EXPECT_EQ(s->own.beaconSeen, 0);
    const int cancels = world.timerCancels;
    world.pendingCompletion(s->adapter, Status::Done, 0);
    world.pendingCompletion(s->adapter, Status::Done, 0);
    EXPECT_EQ(world.calls, (std::vector<std::string>{"powerSet 5 2 1", "power 0 0"}));
    EXPECT_EQ(world.timerCancels, cancels + 1);
    EXPECT_EQ(s->own.operation, mlmeop::Idle);

    world.powerResult = Status::NotFound;
    EXPECT_EQ(wlanPowerChangeRequest(s->adapter, 0, 0), Status::Refused);
    EXPECT_EQ(wlanPowerChangeRequest(s->adapter, 7, 0), Status::Refused);
}

TEST_F(Mlme, ARefusedFrameLeavesTheNodeIdle)
{
    RxFrame out{frame(ManagementSubtype::Authentication, ownMac(), 30)};
    s->own.operation = mlmeop::Scanning;
    world.transmitResult = Status::SendFailed;
    EXPECT_EQ(wlanMgtFrameSend(s->adapter, &out.desc, nullptr, nullptr, &s->own, mlmeop::AuthSeq2Awaited),
              Status::TransmitRefused);
    EXPECT_EQ(s->own.operation, mlmeop::Scanning);
    EXPECT_EQ(out.desc.bssContext, &s->bss);

    world.transmitResult = Status::Done;
    EXPECT_EQ(wlanMgtFrameSend(s->adapter, &out.desc, nullptr, nullptr, &s->own, mlmeop::AuthSeq2Awaited),
              Status::Done);
    EXPECT_EQ(s->own.operation, mlmeop::AuthSeq2Awaited | mlmeop::Scanning);
}

} // namespace
} // namespace zel::test
