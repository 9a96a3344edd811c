// Location bursts: the request element expanded into per-channel items, the frames
// each item sends, the completion that ends it, and the bursts that follow.

#include <cstring>

#include "ndis/os/os_memory.h"
#include "tests/security/ccx/meas_world.h"

namespace zel::test {
namespace {

constexpr uint8_t group[6] = {0x01, 0x40, 0x96, 0x00, 0x00, 0x07};
constexpr uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

struct Burst {
    uint16_t count = 1;
    uint16_t interval = 100;  // s, and TU per item
    uint8_t rounds = 1;
    int8_t power = 7;
    std::vector<uint8_t> channels = {1};
    int channelCount = -1;  // as many as listed unless set
};

// A type-9 request element, id first.
std::vector<uint8_t> locationElement(const Burst& b)
{
    std::vector<uint8_t> e(23, 0);
    e[0] = 38;
    e[4] = 0x21;  // token
    e[5] = 0x43;
    e[7] = 9;
    e[8] = static_cast<uint8_t>(b.count);
    e[9] = static_cast<uint8_t>(b.count >> 8);
    e[10] = static_cast<uint8_t>(b.interval);
    e[11] = static_cast<uint8_t>(b.interval >> 8);
    e[12] = b.rounds;
    e[15] = static_cast<uint8_t>(b.power);
    std::memcpy(&e[16], group, 6);
    e[22] = static_cast<uint8_t>(b.channelCount < 0 ? b.channels.size() : b.channelCount);
    for (const uint8_t channel : b.channels)
        e.push_back(channel);
    const auto length = static_cast<uint16_t>(e.size() - 4);
    e[2] = static_cast<uint8_t>(length);
    e[3] = static_cast<uint8_t>(length >> 8);
    return e;
}

// The burst's closing frame as the transmit completion sees it: four-address data
// header, protected by the link's key, SNAP and the IAPP header behind.
std::vector<uint8_t> closingFrame()
{
    std::vector<uint8_t> f(30 + 8 + 8 + 16 + 4, 0);
    f[0] = 0x08;
    f[1] = 0x43;
    return f;
}

class LocationBurst : public MeasFixture {
protected:
    CCX_MEAS_REQUEST* newRequest()
    {
        auto* r = static_cast<CCX_MEAS_REQUEST*>(osMemAlloc(sizeof(CCX_MEAS_REQUEST)));
        std::memset(r, 0, sizeof(*r));
        r->lastItem = r;
        r->addressing = measAddressedToStation;
        std::memcpy(r->requester, ap, 6);
        return r;
    }
    // A request holding one burst of `b`, active and run as the timer would.
    CCX_MEAS_REQUEST* start(const Burst& b)
    {
        CCX_MEAS_REQUEST* r = newRequest();
        const auto e = locationElement(b);
        EXPECT_NE(ccxLocationItemsBuild(*adapter, *r, e.data(), static_cast<uint32_t>(e.size())), 0u);
        ccx().activeRequest = r;
        ccxMeasRun(*adapter, r);
        return r;
    }
    void complete(std::vector<uint8_t> bytes)
    {
        NBUF_DESC frame{};
        frame.data = bytes.data();
        nbuf::setSingle(frame, static_cast<uint32_t>(bytes.size()));
        ccxLocationTxDone(*adapter, &frame);
    }
    std::vector<const CCX_MEAS_ITEM*> items(const CCX_MEAS_REQUEST& r)
    {
        std::vector<const CCX_MEAS_ITEM*> v;
        for (const CCX_MEAS_ITEM* i = r.firstItem; i; i = i->next)
            v.push_back(i);
        return v;
    }
    size_t bursts() const
    {
        size_t n = 0;
        for (const auto& s : world.sent)
            n += s.subtype == 0x82;
        return n;
    }
};

// Element shapes from the air: the channel count is believed only as far as the
// element reaches, and what does not hold makes no item and stores nothing.
TEST_F(LocationBurst, ElementsExpandIntoOneItemPerChannelAndRound)
{
    Burst twoRounds;
    twoRounds.rounds = 2;
    twoRounds.channels = {1, 6, 11};
    Burst overstated;
    overstated.channels = {1, 6};
    overstated.channelCount = 200;
    Burst noChannel;
    noChannel.channels = {};
    Burst manyRounds;
    manyRounds.rounds = 255;
    manyRounds.channels = {1, 6, 11};
    struct Case {
        const char* what;
        std::vector<uint8_t> element;
        uint32_t length;  // what the buffer holds; 0 = the element's size
        std::vector<uint8_t> channels;
    };
    std::vector<uint8_t> wrongType = locationElement(Burst{});
    wrongType[7] = 3;
    std::vector<uint8_t> wrongId = locationElement(Burst{});
    wrongId[0] = 39;
    std::vector<uint8_t> shortHeader = locationElement(Burst{});
    shortHeader[2] = 18;  // ends inside the group address
    const Case cases[] = {
        {"channels and rounds", locationElement(twoRounds), 0, {1, 6, 11, 1, 6, 11}},
        {"rounds 0 walks once", locationElement(Burst{.rounds = 0, .channels = {6}}), 0, {6}},
        {"count beyond the element", locationElement(overstated), 0, {1, 6}},
        {"no channel", locationElement(noChannel), 0, {}},
        {"length beyond the buffer", locationElement(twoRounds), 25, {}},
        {"element ends early", shortHeader, 0, {}},
        {"not a location request", wrongType, 0, {}},
        {"not a request element", wrongId, 0, {}},
        {"rounds capped", locationElement(manyRounds), 0, std::vector<uint8_t>(255, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CCX_MEAS_REQUEST* r = newRequest();
        const uint32_t length = c.length ? c.length : static_cast<uint32_t>(c.element.size());
        const uint32_t made = ccxLocationItemsBuild(*adapter, *r, c.element.data(), length);
        const auto list = items(*r);
        ASSERT_EQ(made, c.channels.size());
        ASSERT_EQ(list.size(), c.channels.size());
        EXPECT_EQ(r->itemCount, made);
        EXPECT_EQ(ccx().locRequest != nullptr, made != 0);
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i]->type, 9);
            EXPECT_EQ(list[i]->token, 0x4321);
            EXPECT_EQ(list[i]->sequence, ccx().locSequence);
            EXPECT_EQ(list[i]->durationMs, 102u);  // 100 TU
            EXPECT_EQ(list[i]->param, i + 1 == list.size() ? 1 : 0) << i;
            if (c.channels[i] != 0) {
                EXPECT_EQ(list[i]->channel, c.channels[i]) << i;
            }
        }
        ccxMeasRequestFree(*adapter, r);
        ccxLocationRequestFree(*adapter);
    }
}

TEST_F(LocationBurst, ANewElementSetsTheBurstsLeftAndThePower)
{
    struct Case {
        uint16_t count;
        uint16_t left;
    };
    for (const Case c : {Case{0, 0xFFFF}, Case{1, 0}, Case{3, 2}}) {
        SCOPED_TRACE(c.count);
        CCX_MEAS_REQUEST* r = newRequest();
        const auto e = locationElement(Burst{.count = c.count, .interval = 30, .power = -3});
        ASSERT_EQ(ccxLocationItemsBuild(*adapter, *r, e.data(), static_cast<uint32_t>(e.size())), 1u);
        EXPECT_EQ(ccx().locBurstsLeft, c.left);
        EXPECT_EQ(ccx().locInterval, 30);
        EXPECT_EQ(ccx().locPower, -3);
        ccxMeasRequestFree(*adapter, r);
    }
}

// One item's burst on the fake transmit path: the power limit, five short
// broadcast frames, then the IAPP frame to the group address.
TEST_F(LocationBurst, AnItemSendsItsBurstAtTheRequestedPower)
{
    CCX_MEAS_REQUEST* r = start(Burst{.power = 9});
    EXPECT_EQ(world.powerLimits, std::vector<int16_t>{18});
    ASSERT_EQ(world.frames.size(), 5u);
    for (const auto& f : world.frames) {
        ASSERT_EQ(f.size(), 34u);
        EXPECT_EQ(f[0], 0x08);
        EXPECT_EQ(std::vector<uint8_t>(f.begin() + 16, f.begin() + 22), std::vector<uint8_t>(broadcast, broadcast + 6));
    }
    ASSERT_EQ(world.sent.size(), 1u);
    const SentFrame& close = world.sent[0];
    EXPECT_EQ(close.type, 0x32);
    EXPECT_EQ(close.subtype, 0x82);
    EXPECT_EQ(close.destination, std::vector<uint8_t>(group, group + 6));
    const uint16_t seq = ccx().locSequence;
    EXPECT_EQ(close.payload, (std::vector<uint8_t>{static_cast<uint8_t>(seq), static_cast<uint8_t>(seq >> 8), 9, 1}));
    EXPECT_EQ(adapter->ccxBusy.locationBurst, 1);
    EXPECT_NE(r->firstItem->startTime, 0u);
    ASSERT_TRUE(world.timerArmed);
    EXPECT_EQ(world.timerMs, 102u);  // the item's duration
}

TEST_F(LocationBurst, ABurstThatCannotGoOutAbortsItsItemAndEndsTheSeries)
{
    for (const bool gateRefuses : {true, false}) {
        SCOPED_TRACE(gateRefuses);
        world.sent.clear();
        world.frameTransmit = gateRefuses ? Status::SendFailed : Status::Done;
        world.sendResult = gateRefuses ? 0 : -1;
        start(Burst{.count = 0});
        EXPECT_EQ(adapter->ccxBusy.locationBurst, 0);
        EXPECT_EQ(ccx().activeRequest, nullptr);
        EXPECT_EQ(ccx().locRequest, nullptr);
        EXPECT_TRUE(world.sent.empty() || !gateRefuses);
    }
}

// The completion of the closing frame ends the item at once; the frames before it
// do not.
TEST_F(LocationBurst, TheClosingFramesCompletionEndsTheItem)
{
    CCX_MEAS_REQUEST* r = start(Burst{.count = 2, .channels = {1, 1}});
    ASSERT_EQ(items(*r).size(), 2u);

    for (auto other : world.frames)  // the burst's own broadcast frames
        complete(other);
    std::vector<uint8_t> management(30, 0);
    management[1] = 0x03;
    complete(management);
    complete({0x08});
    EXPECT_EQ(adapter->ccxBusy.locationBurst, 1);
    EXPECT_EQ(world.timerMs, 102u);

    complete(closingFrame());
    EXPECT_EQ(adapter->ccxBusy.locationBurst, 0);
    ASSERT_TRUE(world.timerArmed);
    EXPECT_EQ(world.timerMs, 0u);
    const uint32_t before = world.now;
    fireTimer();
    EXPECT_EQ(world.now, before);
    // The first channel's item ended without an element; the second waits at home.
    ASSERT_EQ(items(*r).size(), 1u);
    EXPECT_EQ(r->firstItem->param, 1);
    EXPECT_EQ(r->firstItem->startTime, 0u);
    EXPECT_EQ(r->reportEnd, nullptr);
    EXPECT_EQ(world.timerMs, 200u);  // minHomeChannelTime
    fireTimer();
    EXPECT_EQ(bursts(), 2u);
}

// The last item of a burst brings the next one after the interval, until the
// count is spent; then the element is freed and the request ends without a
// report.
TEST_F(LocationBurst, BurstsRepeatAtTheirIntervalUntilTheCountIsSpent)
{
    CCX_MEAS_REQUEST* r = start(Burst{.count = 3, .interval = 100});
    const uint16_t first = ccx().locSequence;
    for (size_t burst = 1; burst < 3; ++burst) {
        SCOPED_TRACE(burst);
        ASSERT_EQ(bursts(), burst);
        complete(closingFrame());
        fireTimer();
        ASSERT_EQ(ccx().activeRequest, r);
        ASSERT_EQ(items(*r).size(), 1u);
        EXPECT_EQ(r->firstItem->sequence, static_cast<uint16_t>(first + burst));
        EXPECT_EQ(world.timerMs, 100'000u);
        // Fired early (a completion's kick, a stray expiry), the burst still waits.
        world.now += 40'000;
        ccxTimerCb(world.timerArg);
        EXPECT_EQ(bursts(), burst);
        EXPECT_EQ(world.timerMs, 60'000u);
        fireTimer();
    }
    EXPECT_EQ(bursts(), 3u);
    EXPECT_EQ(ccx().locBurstsLeft, 0);
    complete(closingFrame());
    fireTimer();
    EXPECT_EQ(ccx().activeRequest, nullptr);
    EXPECT_EQ(ccx().locRequest, nullptr);
    EXPECT_EQ(bursts(), 3u);
    EXPECT_EQ(counter(MeasCounter::ReportsSent), 0u);
}

TEST_F(LocationBurst, AnUnlimitedCountKeepsBurstingUntilTheRequestGoes)
{
    CCX_MEAS_REQUEST* r = start(Burst{.count = 0, .interval = 5});
    for (size_t burst = 1; burst <= 4; ++burst) {
        ASSERT_EQ(bursts(), burst);
        fireTimer();  // the item's duration ends it without a completion
        EXPECT_EQ(ccx().locBurstsLeft, 0xFFFF);
        fireTimer();
    }
    ccxMeasAbort(*adapter, r);
    EXPECT_EQ(ccx().activeRequest, nullptr);
    EXPECT_EQ(ccx().locRequest, nullptr);
    EXPECT_EQ(adapter->ccxBusy.locationBurst, 0);
}

} // namespace
} // namespace zel::test
