/*
 * Drives the senders and receivers of action frames for block ack, WMM admission, channel width,
 * power save, channel switch and coexistence against recording doubles. A case builds a frame with
 * action(), passes it to a receiver, then checks the returned status, the texts in world.calls,
 * the frames in world.sent and the fields left on the nodes. action() empties both records, so
 * whatever an earlier step left there has to be checked before the next frame is built. The
 * station starts out associated to its access point, and cases about refusal take away the one
 * condition they are about.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "ndis/os/nbuf.h"
#include "security/ccx/ccx_info.h"
#include "security/ccx/ccx_station.h"
#include "tests/wlan/mlme/action_double.h"
#include "wlan/mlme/action.h"
#include "wlan/mlme/mlme.h"

namespace zel::test {
namespace {

using dot11::ManagementSubtype;

// Low byte first, as 802.11 fields go on the air: 0x150 becomes 50 01.
Bytes le16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A WMM TSPEC element for user priority `up` (TSID = up) with the given minimum
// data and PHY rates.
Bytes tspecElement(uint8_t up, uint32_t minDataRate = 80'000, uint32_t minPhyRate = 6'000'000)
{
    // The eight leading bytes are the vendor element ID, the length, the OUI with type and
    // subtype, and the version. The length of 61 counts the six bytes after it plus the 55 of the
    // body, so the whole element takes 63 bytes.
    Bytes e{221, 61, 0x00, 0x50, 0xF2, 2, 2, 1};
    Bytes body(55, 0);
    // The TSID sits from bit 1 and 0x80 selects EDCA access; the next byte holds the user priority
    // from bit 3. Priority 6 gives 0x8C and 0x30.
    body[0] = static_cast<uint8_t>(up << 1 | 0x80);
    body[1] = static_cast<uint8_t>(up << 3);
    // Offsets count from the body, not the element: the minimum data rate at 27 is byte 35 of the
    // element.
    const auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            body[at + i] = static_cast<uint8_t>(v >> 8 * i);
    };
    body[3] = 208;  // nominal MSDU size
    put32(27, minDataRate);
    put32(31, minDataRate);
    put32(47, minPhyRate);
    // Little endian 0x2000, which is 1.0 with 13 fraction bits, so no surplus is asked for.
    body[51] = 0x00, body[52] = 0x20;  // surplus bandwidth
    return cat({e, body});
}

// The Cisco metrics element: enabled, with an interval of `tu`.
Bytes metricsElement(uint16_t tu) { return cat({{221, 8, 0x00, 0x40, 0x96, 7, 0, 1}, le16(tu)}); }

// Holds the station, its current BSS and the one received frame a case works on. The descriptor
// points into the frame's bytes, so both are members, and the reference action() returns describes
// a frame only until the next call of action().
class Action : public ::testing::Test {
protected:
    std::unique_ptr<ActionStation> s = std::make_unique<ActionStation>();
    Bytes stranger = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    BSSDESCR current{};
    Bytes frame;
    NBUF_DESC desc{};

    void SetUp() override
    {
        s->setAssociated();
        std::memcpy(current.bssid, s->bss.bssid, 6);
        current.type = BssType::Infrastructure;
        // This has to come after the ActionStation is constructed, since its constructor resets
        // actionWorld and would null the pointer again.
        actionWorld.current = &current;
    }
    // An action frame to the station from `from` (the access point unless given).
    const NBUF_DESC& action(const Bytes& body, const Bytes* from = nullptr, bool protectedFrame = false)
    {
        const Bytes sender = from ? *from : s->bssid();
        // Another sender changes only the transmitter address. The BSSID stays that of the access
        // point, so a refusal of such a frame rests on who sent it.
        frame = mgtFrame(ManagementSubtype::Action, s->ownMac(), sender, s->bssid(), body, protectedFrame);
        desc = NBUF_DESC{};
        desc.data = frame.data();
        nbuf::setSingle(desc, static_cast<uint32_t>(frame.size()));
        // Clearing here ties the records to the one receive call that follows, so an empty list
        // afterwards proves that this frame caused nothing.
        world.calls.clear();
        world.sent.clear();
        return desc;
    }
    Bytes sentBody(size_t i = 0) const
    {
        // Skips the 24-byte management header. In a protected frame the result would begin with
        // the eight bytes of cipher header instead of the category. at() throws when nothing was
        // sent.
        return Bytes(world.sent.at(i).bytes.begin() + 24, world.sent.at(i).bytes.end());
    }
    bool called(const std::string& what) const
    {
        return std::find(world.calls.begin(), world.calls.end(), what) != world.calls.end();
    }
};

// ---- block ack -------------------------------------------------------------

TEST_F(Action, AddbaRequestIsHandedToTheDeviceAndAnsweredWithItsParameters)
{
    // TID 5, buffer 16, timeout 0x33, starting sequence 0x150.
    const uint16_t params = 2 | 5 << 2 | 16 << 6;
    EXPECT_EQ(wlanRecvAddbaRequest(s->adapter, action(cat({{3, 0, 9}, le16(params), le16(0x33), le16(0x150)}))),
              Status::Done);
    // The fields arrive decoded and in decimal: the parameter set is 2 + 20 + 1024 = 1046, the
    // timeout 0x33 is 51 and the starting sequence 0x150 is 336.
    EXPECT_TRUE(called("addbaRequest 9 " + std::to_string(params) + " 51 336"));
    EXPECT_TRUE(called("addbaRespParams 5"));
    ASSERT_EQ(world.sent.size(), 1u);
    EXPECT_EQ(world.sent[0].destination, &s->ap);
    // Token 0x42 and window 32 come from the device double, not from the request's 9 and 16, so an
    // answer that merely echoed the request would fail here.
    EXPECT_EQ(sentBody(), cat({{3, 1, 0x42}, le16(0), le16(2 | 5 << 2 | 32 << 6), le16(0)}));

    // The device refusing the agreement ends it without an answer.
    actionWorld.requestProcessResult = -1;
    EXPECT_EQ(wlanRecvAddbaRequest(s->adapter, action(cat({{3, 0, 9}, le16(params), le16(0x33), le16(0x150)}))),
              Status::Done);
    EXPECT_TRUE(world.sent.empty());
    EXPECT_TRUE(called("nbufFree"));
}

TEST_F(Action, AddbaRequestFromANodeWithoutAggregationIsDeclinedWithItsOwnFields)
{
    // This alone makes wlanHtAggrAllowed answer 0, because the double asks for an HT node as well
    // as for aggrAllowed.
    s->ap.htNode = 0;
    const uint16_t params = 2 | 3 << 2 | 64 << 6;
    wlanRecvAddbaRequest(s->adapter, action(cat({{3, 0, 4}, le16(params), le16(0x77), le16(0x10)})));
    EXPECT_FALSE(called("addbaRequest 4 " + std::to_string(params) + " 119 16"));
    ASSERT_EQ(world.sent.size(), 1u);
    // Status 37 declines the request. Token, parameter set and timeout are the requester's own;
    // the starting sequence has no place in a response and is left out.
    EXPECT_EQ(sentBody(), cat({{3, 1, 4}, le16(37), le16(params), le16(0x77)}));
}

TEST_F(Action, AddbaResponseCountsOnlyForThePendingRequestAndAUsableWindow)
{
    // handedOn holds the start of the expected text, up to the status. The loop appends the
    // parameter set and the timeout, so the accepted case looks for "addbaResponse 0 2070 9".
    struct Case {
        const char* name;
        bool requested;
        uint8_t token;
        uint16_t status;
        uint16_t bufferSize;
        const char* handedOn;  // what the device is given; none when ignored
    };
    const uint16_t tid = 5;
    const auto paramsOf = [&](uint16_t size) { return static_cast<uint16_t>(2 | tid << 2 | size << 6); };
    const Case cases[] = {
        {"accepted", true, tid + 1, 0, 32, "addbaResponse 0 "},
        {"refused", true, tid + 1, 37, 32, "addbaResponse 37 "},
        {"no request", false, tid + 1, 0, 32, nullptr},
        {"wrong token", true, tid + 2, 0, 32, nullptr},
        {"no buffer", true, tid + 1, 0, 0, "addbaResponse 37 "},
        {"buffer too large", true, tid + 1, 0, 65, "addbaResponse 37 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears any request an earlier case left pending, such as the one with the wrong token;
        // otherwise "no request" would find one to match.
        s->ap.addbaAsked = 0;
        s->own.actionRefused = 0;
        if (c.requested) {
            ASSERT_EQ(wlanSendAddbaRequest(s->adapter, &s->ap, tid, 32), 0);
            // Has to be read before action() runs, since that empties world.sent. The token is the
            // TID plus one, here 6, and it is what the response must repeat.
            ASSERT_EQ(sentBody().at(2), tid + 1);  // the request's dialog token
        }
        const uint16_t params = paramsOf(c.bufferSize);
        wlanRecvAddbaResponse(s->adapter, action(cat({{3, 1, c.token}, le16(c.status), le16(params), le16(9)})));
        const bool handed = std::any_of(world.calls.begin(), world.calls.end(),
                                        [](const std::string& call) { return call.starts_with("addbaResponse"); });
        if (c.handedOn) {
            EXPECT_TRUE(called(c.handedOn + std::to_string(params) + " 9"));
        } else {
            EXPECT_FALSE(handed);
        }
        // The counter covers ignored responses and windows outside 1 to 64. A plain refusal by the
        // peer, status 37 with a window of 32, is a valid answer and leaves it at 0.
        const bool counted = !c.handedOn || c.bufferSize == 0 || c.bufferSize > 64;
        EXPECT_EQ(s->own.actionRefused, counted ? 1u : 0u);
    }
    // Only the accepted one left an agreement on the node, and no request is
    // left pending: a second copy of the response is ignored.
    EXPECT_EQ(s->ap.baBufferSize, 32u);
    wlanRecvAddbaResponse(s->adapter, action(cat({{3, 1, tid + 1}, le16(0), le16(paramsOf(32)), le16(9)})));
    EXPECT_TRUE(world.calls.empty());
}

TEST_F(Action, DelbaFromTheAccessPointTearsTheAgreementDown)
{
    // Bit 11 marks the initiator and the TID starts at bit 12: 2048 + 24576 = 26624 is the number
    // in the recorded text.
    const uint16_t params = 1u << 11 | 6u << 12;
    EXPECT_EQ(wlanRecvDelba(s->adapter, action(cat({{3, 2}, le16(params), le16(39)}))), Status::Done);
    EXPECT_EQ(world.calls, std::vector<std::string>{"delba " + std::to_string(params) + " 39"});

    EXPECT_EQ(wlanRecvDelba(s->adapter, action(cat({{3, 2}, le16(params), le16(39)}), &stranger)), Status::WrongState);
    EXPECT_TRUE(world.calls.empty());
}

TEST_F(Action, SendersNeedANodeAndALink)
{
    EXPECT_EQ(wlanSendDelba(s->adapter, nullptr, 2, 1, 37), toInt(Status::NoNode));
    // Clears only Associated. Joined stays set from setAssociated(), and that is what lets the
    // sender succeed once bssType is 2.
    s->own.flags.clear(NodeFlag::Associated);
    EXPECT_EQ(wlanSendDelba(s->adapter, &s->ap, 2, 1, 37), toInt(Status::WrongState));
    EXPECT_EQ(wlanSendAddbaRequest(s->adapter, &s->ap, 2, 32), toInt(Status::WrongState));
    // In an independent BSS being joined is enough.
    s->adapter.activeConfig.bssType = 2;
    world.sent.clear();
    ASSERT_EQ(wlanSendDelba(s->adapter, &s->ap, 2, 1, 37), 0);
    EXPECT_EQ(sentBody(), cat({{3, 2}, le16(1u << 11 | 2u << 12), le16(37)}));
    world.buffersFail = true;
    EXPECT_EQ(wlanSendDelba(s->adapter, &s->ap, 2, 0, 37), toInt(Status::TransmitRefused));
}

TEST_F(Action, BlockAckRequestGoesOnTheQueueOfItsTid)
{
    // The queue follows the WMM access category of the TID: 1 and 2 go to queue 0, 0 and 3 to
    // queue 1, 4 and 5 to queue 2, 6 and 7 to queue 3.
    const uint8_t expectedQueue[8] = {1, 0, 0, 1, 2, 2, 3, 3};
    // The queue follows the TID while rifsMode is 1. With rifsMode 0, TID 1 ends up on queue 3
    // instead of 0, as checked below the loop.
    s->adapter.activeConfig.rifsMode = 1;
    for (uint32_t tid = 0; tid < 8; ++tid) {
        world.sent.clear();
        ASSERT_EQ(wlanSendBar(s->adapter, &s->ap, tid, 0x123), 0);
        ASSERT_EQ(world.sent.size(), 1u);
        // A block ack request is a control frame of 20 bytes without a sequence control field. The
        // TID fills the top four bits of its control word beside the compressed flag 4, and the
        // starting sequence 0x123 is shifted past the four fragment bits to 0x1230.
        EXPECT_EQ(world.sent[0].bytes, cat({{0x84, 0, 0, 0}, s->bssid(), s->ownMac(),
                                            le16(static_cast<uint16_t>(tid << 12 | 4)), le16(0x1230)}));
        // The TID stands above the low four bits and the queue within them: TID 5 on queue 2 gives
        // 0x52.
        EXPECT_EQ(world.sent[0].classWord, tid << 4 | expectedQueue[tid]) << tid;
    }
    s->adapter.activeConfig.rifsMode = 0;
    NBUF_DESC* bar = nullptr;
    ASSERT_EQ(wlanBarBuild(s->adapter, &s->ap, 1, 0, &bar), Status::Done);
    EXPECT_EQ(bar->classWord, 1 << 4 | 3);
    world.buffersFail = true;
    EXPECT_NE(wlanSendBar(s->adapter, &s->ap, 1, 0), 0);
}

// ---- every receiver refuses a frame too short for its fields ----------------

TEST_F(Action, ShortActionFramesAreDroppedAndCounted)
{
    struct Case {
        const char* name;
        Bytes body;
        Status (*receive)(WLAN_DEV_INFO&, const NBUF_DESC&);
    };
    // The request receiver takes the BSSID as a third argument; this captureless lambda gives it
    // the signature the table's function pointer needs.
    const auto addtsRequest = [](WLAN_DEV_INFO& a, const NBUF_DESC& f) {
        return wlanRecvAddtsRequest(a, f, a.vportBaseBss->bssid);
    };
    const Case cases[] = {
        {"ADDBA request", {3, 0, 1, 0, 0, 0, 0, 0}, wlanRecvAddbaRequest},
        {"ADDBA response", {3, 1, 6, 0, 0, 0, 0}, wlanRecvAddbaResponse},
        {"DELBA", {3, 2, 0, 0, 1}, wlanRecvDelba},
        {"notify channel width", {7, 0}, wlanRecvNotifyChanWidth},
        {"channel switch", {0, 4, 37, 3, 1}, wlanRecvChanSwitch},
        {"ADDTS response", {17, 1, 1}, wlanRecvAddtsResponse},
        {"ADDTS request", {17, 0, 1}, addtsRequest},
    };
    // These three settings satisfy the receivers' other conditions, so a missing peer role or
    // request cannot be what refuses the frame; its length has to be.
    s->own.flags.set(NodeFlag::PeerNode);
    s->ap.addtsPending = 1;
    s->ap.addbaAsked = 0xFF;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The eight extra bytes would hide a shortage from a check that ignores them: the ADDBA
        // request needs nine bytes and has eight, but sixteen once protected.
        for (const bool protectedFrame : {false, true}) {
            // A protected frame's fields start behind the cipher header: the
            // same fields are short there too.
            const Bytes body = protectedFrame ? cat({Bytes(8, 0), c.body}) : c.body;
            s->own.actionRefused = 0;
            EXPECT_NE(c.receive(s->adapter, action(body, nullptr, protectedFrame)), Status::Done);
            EXPECT_EQ(s->own.actionRefused, 1u);
            EXPECT_TRUE(world.calls.empty());
            EXPECT_TRUE(world.sent.empty());
        }
    }
}

// ---- WMM admission ---------------------------------------------------------

TEST_F(Action, AddtsResponseWithoutARequestIsRefusedAndKeepsTheLink)
{
    // Refused, or with a wrong token: either would otherwise deauthenticate.
    for (const uint8_t token : {1, 2}) {
        // Token 1 runs with nothing pending. Token 2 runs with a request pending, but does not
        // match the token 1 that requests carry.
        s->ap.addtsPending = token == 2;
        s->own.actionRefused = 0;
        EXPECT_EQ(wlanRecvAddtsResponse(s->adapter, action(cat({{17, 1, token, 1}}))), Status::WrongState);
        EXPECT_TRUE(world.sent.empty());
        EXPECT_TRUE(world.calls.empty());
        EXPECT_EQ(s->own.actionRefused, 1u);
    }
    EXPECT_TRUE(s->own.flags.all(NodeFlag::Associated));
}

TEST_F(Action, AdmittedStreamIsRecordedWithItsMetricsInterval)
{
    AddtsTspec request{.tsid = 6, .accessPolicy = 1, .psb = 1, .nominalMsduSize = 208, .minDataRate = 80'000,
                       .meanDataRate = 80'000, .minPhyRate = 6'000'000};
    ASSERT_EQ(wlanSendAddtsRequestTspec(s->adapter, s->bssid().data(), &s->ap, request), Status::Done);
    ASSERT_EQ(world.sent.size(), 1u);
    const Bytes sent = sentBody();
    ASSERT_EQ(sent.size(), 4u + 63u);
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 4), (Bytes{17, 0, 1, 0}));
    // The element starts behind four fixed bytes and its body eight bytes later, hence index 12.
    // TSID 6 gives 0x8C here, and the next byte is 0x34.
    EXPECT_EQ(sent[12], 6 << 1 | 0x80);          // TSID, EDCA
    EXPECT_EQ(sent[13], 0x04 | 6 << 3);          // PSB, user priority
    EXPECT_EQ(s->ccx.up6Requested, 1);
    // The priority is already readable before any response has arrived; admission is tracked
    // separately in up6Admitted.
    EXPECT_EQ(ccxTsPriorityGet(s->adapter), 6u);

    const Bytes response = cat({{17, 1, 1, 0}, tspecElement(6), metricsElement(500)});
    EXPECT_EQ(wlanRecvAddtsResponse(s->adapter, action(response)), Status::Done);
    EXPECT_EQ(s->ccx.up6Admitted, 1);
    EXPECT_EQ(s->adapter.tsStreamAdmitted, 1);
    EXPECT_EQ(s->adapter.tsmMetricsEnabled, 1);
    // The interval of 500 TU from the metrics element is kept as 5.
    EXPECT_EQ(s->ccx.tsmInterval, 5);
    EXPECT_TRUE(world.sent.empty());
    EXPECT_EQ(s->ap.addtsPending, 0);
}

TEST_F(Action, RefusedStreamTakesTheStationOffTheAccessPoint)
{
    struct Case {
        const char* name;
        Bytes response;
    };
    const Case cases[] = {
        {"refused", cat({{17, 1, 1, 1}, tspecElement(6)})},
        {"admitted without a TSPEC", {17, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the BadAp bit set by the first case would let the second pass unearned.
        current.status = 0;
        s->ap.addtsPending = 1;
        EXPECT_EQ(wlanRecvAddtsResponse(s->adapter, action(c.response)), Status::WrongState);
        // The access point's address ends in 238, the reason is 1 and the frame is to be sent. The
        // deauthentication comes before the previous access point is recorded.
        EXPECT_EQ(world.calls, (std::vector<std::string>{"deauth 238 1 1", "prevAp 3"}));
        EXPECT_EQ(current.status & apstate::BadAp, apstate::BadAp);
    }
}

TEST_F(Action, DeltsEndsTheStreamWithItsOwnTspec)
{
    EXPECT_EQ(wlanSendDelts(s->adapter, s->bssid().data(), &s->ap), Status::TransmitRefused);  // none admitted
    Bytes element = tspecElement(7);
    // Byte 8 is the first of the body. TSID 3 with priority 7 makes the two differ, so the sent
    // frame shows which of them is used: 0x86 is recorded, 0x8E is expected.
    element[8] = 3 << 1 | 0x80;  // TSID 3 for user priority 7
    ASSERT_EQ(ccxTspecRecord(s->adapter, 7, element.data(), ccxTspecAdmitted), 0);
    s->adapter.tsmMetricsEnabled = 1;
    world.sent.clear();
    ASSERT_EQ(wlanSendDelts(s->adapter, s->bssid().data(), &s->ap), Status::Done);
    const Bytes body = sentBody();
    ASSERT_EQ(body.size(), 4u + 63u);
    Bytes expected = element;
    expected[8] = 7 << 1 | 0x80;  // the user priority is the TSID
    EXPECT_EQ(body, cat({{17, 2, 0, 0}, expected}));
    EXPECT_EQ(ccxTsPriorityGet(s->adapter), 0u);
    EXPECT_EQ(s->adapter.tsStreamAdmitted, 0);
    EXPECT_EQ(s->adapter.tsmMetricsEnabled, 0);
}

TEST_F(Action, ProtectedPeerGetsItsAddtsRequestBehindTheCipherHeader)
{
    KEY_ENTRY key{};
    key.cipher = CipherId::AesCcmp;
    s->ap.keys.key = &key;
    s->ap.mgtProtection = 1;
    ASSERT_EQ(wlanSendAddtsRequest(s->adapter, s->bssid().data(), {.tsid = 6, .minPhyRate = 6'000'000}),
              Status::Done);
    const Bytes& f = world.sent.at(0).bytes;
    // 24 bytes of header, 8 of cipher header and 67 of body, made up of 4 fixed bytes and the
    // 63-byte TSPEC. No room for a MIC is part of the length.
    EXPECT_EQ(f.size(), 24u + 8u + 67u);
    EXPECT_EQ(f[1], dot11::fc1Protected);
    EXPECT_EQ(Bytes(f.begin() + 32, f.begin() + 36), (Bytes{17, 0, 1, 0}));
}

TEST_F(Action, AddtsRequestToTheStationsOwnBss)
{
    s->own.flags.set(NodeFlag::PeerNode);
    const Bytes request = cat({{17, 0, 5, 0}, tspecElement(6)});
    // A sender the BSS does not know is told so.
    EXPECT_EQ(wlanRecvAddtsRequest(s->adapter, action(request, &stranger), s->bss.bssid), Status::NoNode);
    // 85 is 0x55, the last byte of the stranger's address, and 6 is the reason for a frame from a
    // station that is not authenticated.
    EXPECT_EQ(world.calls, std::vector<std::string>{"deauth 85 6 1"});
    EXPECT_EQ(s->own.addtsUnknownSenders, 1u);

    // A member gets its stream back, refused, with the fields it asked for.
    SIB member{};
    std::memcpy(member.mac, stranger.data(), 6);
    // Registering a node with the stranger's address is all that turns the same request into one
    // from a member.
    world.nodes.push_back(&member);
    EXPECT_EQ(wlanRecvAddtsRequest(s->adapter, action(request, &stranger), s->bss.bssid), Status::Done);
    ASSERT_EQ(world.sent.size(), 1u);
    const Bytes& f = world.sent[0].bytes;
    EXPECT_EQ(Bytes(f.begin() + 10, f.begin() + 16), s->bssid());
    EXPECT_EQ(Bytes(f.begin() + 16, f.begin() + 22), s->bssid());
    const Bytes body = sentBody();
    // Starts from the element that was asked with, since the answer echoes it except for the two
    // fields changed below. The medium time is the last two bytes, 61 and 62 of the element.
    Bytes expected = tspecElement(6);
    std::fill(expected.begin() + 8 + 27, expected.begin() + 8 + 31, 0);  // minimum data rate not echoed
    expected[8 + 53] = 0xFF, expected[8 + 54] = 0xFF;                  // medium time unset
    EXPECT_EQ(body, cat({{17, 1, 5, 3}, expected}));
}

// ---- HT, coexistence and channel switch -------------------------------------

TEST_F(Action, NotifyChannelWidthFollowsTheAccessPoint)
{
    wlanRecvNotifyChanWidth(s->adapter, action({7, 0, 1}));
    // The double prints the node's chanWidth40 at the moment of the call, so the 1 shows that the
    // node was updated first. Repeating the same width is no change and triggers nothing.
    EXPECT_EQ(world.calls, std::vector<std::string>{"newWidth 1"});
    wlanRecvNotifyChanWidth(s->adapter, action({7, 0, 1}));
    EXPECT_TRUE(world.calls.empty());
    EXPECT_EQ(wlanRecvNotifyChanWidth(s->adapter, action({7, 0, 0}, &stranger)), Status::WrongState);
    EXPECT_EQ(s->ap.chanWidth40, 1);

    actionWorld.localWidth40 = 1;
    ASSERT_EQ(wlanSendNotifyChanWidth(s->adapter, s->bss.bssid), 0);
    EXPECT_EQ(sentBody(), (Bytes{7, 0, 1}));
}

TEST_F(Action, SmPowerSaveAnnouncesTheMode)
{
    struct Case {
        uint32_t enable;
        uint8_t dynamic;
        uint8_t control;
    };
    // Bit 0 of the control byte turns power save on and bit 1 makes it dynamic. The dynamic
    // setting alone must not leak out: enable 0 with dynamic 1 still gives 0.
    for (const Case c : {Case{0, 1, 0}, Case{1, 0, 1}, Case{1, 1, 3}}) {
        s->adapter.activeConfig.smpsDynamic = c.dynamic;
        world.sent.clear();
        ASSERT_EQ(wlanSendSmPowerSave(s->adapter, c.enable), Status::Done);
        EXPECT_EQ(sentBody(), (Bytes{7, 1, c.control}));
    }
    world.nodes = {&s->own};  // no node for the BSS
    EXPECT_EQ(wlanSendSmPowerSave(s->adapter, 1), Status::WrongState);
}

TEST_F(Action, ChannelSwitchToAnotherChannelDropsTheLink)
{
    // The current channel is 6.
    EXPECT_EQ(wlanRecvChanSwitch(s->adapter, action({0, 4, 37, 3, 1, 6, 5})), Status::Done);
    // 2437 MHz is channel 6, so an announcement naming 6 changes nothing: the link stays up and
    // the channel is not made quiet.
    EXPECT_TRUE(world.calls.empty());
    EXPECT_EQ(actionWorld.channel.quiet, 0);

    // With management protection on, the same kind of announcement in a plain frame is refused,
    // although it now names another channel. Only the protected copy below takes the link down.
    s->ap.mgtProtection = 1;
    EXPECT_EQ(wlanRecvChanSwitch(s->adapter, action({0, 4, 37, 3, 1, 11, 5})), Status::WrongState);
    EXPECT_TRUE(world.calls.empty());

    EXPECT_EQ(wlanRecvChanSwitch(s->adapter, action(cat({Bytes(8, 0), {0, 4, 37, 3, 1, 11, 5}}), nullptr, true)),
              Status::Done);
    EXPECT_EQ(world.calls, std::vector<std::string>{"linkDown 0 1 0"});
    EXPECT_EQ(actionWorld.channel.quiet, 1);
}

TEST_F(Action, CoexistenceReportListsRecentLegacyChannelsAndIntolerantBsss)
{
    auto list = std::make_unique<SCAN_LIST>();
    // Scan entries keep pointers into this vector, so it is sized up front and never grows. add()
    // indexes it by the list's count, so the second list reuses it from the start after the first
    // one is gone.
    std::vector<WLAN_CHANNEL> channels(20);
    const auto add = [&](uint16_t frequency, uint32_t heardMs, bool ht, uint16_t htCap = 0) {
        BSSDESCR& e = list->entries[list->count];
        WLAN_CHANNEL& c = channels[list->count++];
        c.frequency = frequency;
        c.flags = frequency < 3000 ? ChanFlag::Band2GHz : ChanFlag::Band5GHz;
        e.channel = &c;
        e.lastHeardMs = heardMs;
        e.hasVendorHtCap = ht;
        // ID 45, length 26, then the capability word low byte first; 1 << 14 therefore puts 0x40
        // into htCap[3].
        e.htCap[0] = 45, e.htCap[1] = 26, e.htCap[2] = static_cast<uint8_t>(htCap), e.htCap[3] = htCap >> 8;
    };
    actionWorld.scanList = list.get();
    const uint32_t now = actionWorld.nowMs;
    add(2412, now - 1000, false);
    add(2412, now - 2000, false);        // the same channel once
    add(2437, now - 95'000, false);      // heard too long ago
    add(5180, now, false);               // not 2.4 GHz
    add(2462, now, true);                // HT and tolerant: no channel
    wlanCoexReport(s->adapter);
    ASSERT_EQ(world.sent.size(), 1u);
    // Element 72 carries no coexistence flag. Element 73 has length 2, for the class byte and the
    // single channel left, 2412 MHz or channel 1.
    EXPECT_EQ(sentBody(), (Bytes{4, 0, 72, 1, 0, 73, 2, 0, 1}));

    add(2442, now, true, 1u << 14);
    world.sent.clear();
    wlanCoexReport(s->adapter);
    // Bit 14 says the BSS tolerates no 40 MHz, which turns the coexistence byte into 4, the
    // request for 20 MHz width. Its own channel 7 is not listed, as it is an HT BSS.
    EXPECT_EQ(sentBody(), (Bytes{4, 0, 72, 1, 4, 73, 2, 0, 1}));

    // More legacy channels than a report holds: the first 14 found.
    list = std::make_unique<SCAN_LIST>();
    actionWorld.scanList = list.get();
    for (uint16_t i = 0; i < 16; ++i)
        add(static_cast<uint16_t>(2412 + 5 * i), now, false);
    world.sent.clear();
    wlanCoexReport(s->adapter);
    const Bytes body = sentBody();
    // Eight bytes come before the channels. The length byte at index 6 counts the class byte too,
    // so 14 channels make it 15.
    ASSERT_EQ(body.size(), 8u + 14u);
    EXPECT_EQ(body[6], 15);
    EXPECT_EQ(body.back(), 14);
}

} // namespace
} // namespace zel::test
