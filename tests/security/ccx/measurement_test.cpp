// The radio-measurement engine: requests from the air, when they run, the radio
// leaving the home channel and coming back, and the report the requester gets.

#include <cstring>

#include "tests/security/ccx/meas_world.h"

namespace zel::test {
namespace {

constexpr uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr uint8_t group[6] = {0x01, 0x40, 0x96, 0x00, 0x00, 0x01};
constexpr uint8_t otherStation[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x09};

using Measurement = MeasFixture;

TEST_F(Measurement, ChannelLoadOnTheHomeChannelIsReportedWhenItsTimeIsUp)
{
    receive(requestPayload(0x1234, 0, 0, {measElement(0x0507, 0x01, 1, 1, 0, 100)}));
    EXPECT_TRUE(world.sent.empty());
    ASSERT_TRUE(world.timerArmed);
    // A TU is 1024 microseconds: 100 x 1.024 = 102.4 ms, cut to 102.
    EXPECT_EQ(world.timerMs, 102u);  // 100 TU
    EXPECT_EQ(world.mibClears, 1);

    world.cycles.mediumBusy = 64;
    world.cycles.cycles = 256;
    fireTimer();

    ASSERT_EQ(world.sent.size(), 1u);
    const SentFrame& report = world.sent[0];
    EXPECT_EQ(report.type, 0x32);
    EXPECT_EQ(report.subtype, 0x81);
    EXPECT_EQ(report.destination, std::vector<uint8_t>(ap, ap + 6));
    uint16_t dialog = 0;
    const auto elements = reportElements(report.payload, &dialog);
    EXPECT_EQ(dialog, 0x1234);
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_EQ(elements[0].id, 39);
    EXPECT_EQ(elements[0].length, 9);
    EXPECT_EQ(elements[0].token, 0x0507);
    EXPECT_EQ(elements[0].mode, 0x01);  // the parallel bit of the request
    EXPECT_EQ(elements[0].type, 1);
    EXPECT_EQ(elements[0].channel, 1);
    // Converting back loses a unit: 102 / 1.024 = 99.6, cut to 99.
    EXPECT_EQ(elements[0].actualTu, 99);  // 102 ms
    EXPECT_EQ(elements[0].body, std::vector<uint8_t>{64});

    // The station stayed home: a power-save vote taken and given back.
    EXPECT_TRUE(world.channelsSet.empty());
    EXPECT_EQ(world.powerChanges, (std::vector<std::pair<uint16_t, uint8_t>>{{0, 1}, {0, 0}}));
    EXPECT_EQ(ccx().activeRequest, nullptr);
    EXPECT_EQ(counter(MeasCounter::RequestsReceived), 1u);
    EXPECT_EQ(counter(MeasCounter::RequestsScheduled), 1u);
    EXPECT_EQ(counter(MeasCounter::ItemsRequested), 1u);
    EXPECT_EQ(counter(MeasCounter::ReportsSent), 1u);
    EXPECT_EQ(counter(MeasCounter::RequestsReleased), 1u);
}

// The elements of a request from the air: every length is checked, and what
// does not hold ends the walk with the items parsed before it.
TEST_F(Measurement, RequestElementsAreWalkedWithinTheirLengths)
{
    const auto valid = measElement(1, 0, 1, 1, 0, 50);
    // The length field says 20 and leaves out the four bytes of id and length, hence 24 in all.
    std::vector<uint8_t> location(24, 0);
    location[0] = 38;
    location[2] = 20;
    location[7] = 9;
    std::vector<uint8_t> shortLocation = measElement(1, 0, 9, 1, 0, 50);
    std::vector<uint8_t> otherId = measElement(1, 0, 1, 1, 0, 50);
    // The length stays right, so the walk can step over the element and still find the next one.
    otherId[0] = 40;
    std::vector<uint8_t> overrun = valid;
    // 4 + 9 = 13 bytes are claimed where 12 are present.
    overrun[2] = 9;
    // Complete by its own length, 4 + 3 = 7 bytes, yet it ends before the type byte at offset 7.
    std::vector<uint8_t> tiny = {38, 0, 3, 0, 1, 0, 0};
    // One byte short of the 12 a channel element needs: the high byte of the duration is absent.
    std::vector<uint8_t> shortChannel = {38, 0, 7, 0, 1, 0, 0, 1, 1, 0, 50};
    std::vector<uint8_t> shortStats = {38, 0, 6, 0, 1, 0, 0, 10, 5, 0};
    struct Case {
        const char* what;
        std::vector<std::vector<uint8_t>> elements;
        uint32_t items;
    };
    const Case cases[] = {
        {"one element", {valid}, 1},
        {"trailing bytes shorter than a header", {valid, {1, 2, 3}}, 1},
        {"another element id is skipped", {otherId, valid}, 1},
        {"a location element makes no item", {location, valid}, 1},
        {"a short location element ends the walk", {shortLocation, valid}, 0},
        {"a length past the payload ends the walk", {overrun}, 0},
        {"an element below 8 bytes ends the walk", {tiny, valid}, 0},
        {"a short channel element ends the walk", {shortChannel, valid}, 0},
        {"a statistics element", {statsElement(1, 5, 0)}, 1},
        {"a short statistics element ends the walk", {shortStats, valid}, 0},
        {"two elements", {valid, statsElement(2, 5, 1)}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t before = counter(MeasCounter::ItemsRequested);
        receive(requestPayload(7, 3, 0, c.elements));  // waits for the timer
        EXPECT_EQ(counter(MeasCounter::ItemsRequested) - before, c.items);
        if (c.items) {
            ASSERT_NE(ccx().activeRequest, nullptr);
            EXPECT_EQ(ccx().activeRequest->itemCount, c.items);
            // A request still active would take part in deciding whether the next case's request
            // is accepted.
            ccxMeasAbort(*adapter, ccx().activeRequest);
        }
        EXPECT_EQ(ccx().activeRequest, nullptr);
    }
    EXPECT_TRUE(world.sent.empty());

    // Fewer than four payload bytes are not a request.
    const uint32_t received = counter(MeasCounter::RequestsReceived);
    receive({1, 2, 3});
    EXPECT_EQ(counter(MeasCounter::RequestsReceived), received);
}

TEST_F(Measurement, AnItemThatCannotBeAllocatedEndsTheWalkWithTheItemsBeforeIt)
{
    // Attempts are counted from zero, so the next two succeed and the third, for the second item,
    // fails.
    world.failAllocationsFrom = world.allocations + 2;  // the request and its first item
    receive(requestPayload(7, 3, 0, {measElement(1, 0, 1, 1, 0, 50), measElement(2, 0, 1, 1, 0, 50)}));
    ASSERT_NE(ccx().activeRequest, nullptr);
    EXPECT_EQ(ccx().activeRequest->itemCount, 1u);
    world.failAllocationsFrom = UINT32_MAX;
}

TEST_F(Measurement, RequestsPreemptByAddressing)
{
    // The delay of 5 beacon intervals keeps each request waiting, so that addressing alone decides
    // which one stays.
    const auto request = requestPayload(9, 5, 0, {measElement(1, 0, 1, 1, 0, 50)});

    receive(request);  // to the station
    CCX_MEAS_REQUEST* unicast = ccx().activeRequest;
    ASSERT_NE(unicast, nullptr);
    receive(request, broadcast);
    EXPECT_EQ(ccx().activeRequest, unicast) << "a broadcast request does not displace a unicast one";
    EXPECT_EQ(counter(MeasCounter::RequestsScheduled), 1u);
    receive(request, otherStation);
    EXPECT_EQ(ccx().activeRequest, unicast) << "another station's request is not ours";

    ccxMeasAbort(*adapter, unicast);
    receive(request, broadcast);
    ASSERT_NE(ccx().activeRequest, nullptr);
    EXPECT_EQ(ccx().activeRequest->addressing, measAddressedToAll);
    // From here each request is addressed more narrowly than the active one and replaces it
    // without an explicit abort.
    receive(request, group);
    EXPECT_EQ(ccx().activeRequest->addressing, measAddressedToGroup);
    receive(request);
    EXPECT_EQ(ccx().activeRequest->addressing, measAddressedToStation);
    EXPECT_EQ(counter(MeasCounter::RequestsScheduled), 4u);
    EXPECT_TRUE(world.sent.empty()) << "a request aborted by a newer one sends no report";
}

TEST_F(Measurement, TheRequestStartsAtItsActivationTime)
{
    struct Case {
        const char* what;
        uint8_t delay;
        uint8_t offset;
        uint32_t tsfTu;
        uint16_t beaconInterval;
        const uint8_t* destination;
        uint32_t timerMs;  // 0: runs at once
    };
    // The wait runs to a beacon boundary: 1030 mod 100 = 30, so two intervals end 200 - 30 = 170
    // TU from now, and the offset makes 175, which is 179 ms. The group case adds 1030 mod 40 = 30
    // for 205 TU. At 1099 the next boundary is 100 - 99 = 1 TU away, too short to arm a timer for.
    const Case cases[] = {
        {"no activation delay", 0, 50, 1030, 100, own, 0},
        {"two intervals from now, plus the offset", 2, 5, 1030, 100, own, 179},  // 175 TU
        {"a group request spreads by TSF mod 40", 2, 5, 1030, 100, group, 209},  // 205 TU
        {"a wait of 10 ms or less", 1, 0, 1099, 100, own, 0},  // 1 TU
        {"a beacon interval of 0 is read as 100 TU", 2, 5, 1030, 0, own, 179},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world.tsf = uint64_t{c.tsfTu} << 10;
        ownBss->beaconInterval = c.beaconInterval;
        // Cleared by hand, or a timer left from an earlier case could satisfy the check below.
        world.timerArmed = false;
        receive(requestPayload(1, c.delay, c.offset, {measElement(1, 0, 1, 1, 0, 100)}), c.destination);
        ASSERT_NE(ccx().activeRequest, nullptr);
        // startTime stays 0 while the item waits, which tells a request that has begun from one
        // that is only scheduled.
        if (c.timerMs == 0) {
            EXPECT_NE(ccx().activeRequest->firstItem->startTime, 0u) << "started at once";
        } else {
            EXPECT_EQ(ccx().activeRequest->firstItem->startTime, 0u);
            EXPECT_TRUE(world.timerArmed);
            EXPECT_EQ(world.timerMs, c.timerMs);
            EXPECT_EQ(ccx().activeRequest->timerState, MeasTimerState::Run);
        }
        ccxMeasAbort(*adapter, ccx().activeRequest);
    }
}

TEST_F(Measurement, AFailedTimerRefusesTheRequest)
{
    world.timerSetResult = -1;
    // The delay of 3 makes the request depend on the timer; with nothing to wake it, it must not
    // stay active.
    receive(requestPayload(1, 3, 0, {measElement(1, 0, 1, 1, 0, 100)}));
    EXPECT_EQ(ccx().activeRequest, nullptr);
    EXPECT_EQ(counter(MeasCounter::RequestsScheduled), 0u);
}

TEST_F(Measurement, AnotherChannelIsMeasuredInPowerSaveAndTheRadioComesBack)
{
    // Channel 6 is not the home channel, so fake sleep is entered and the channel changed before
    // the timer starts.
    receive(requestPayload(3, 0, 0, {measElement(1, 0, 1, 6, 0, 50)}));
    EXPECT_EQ(world.channelsSet, std::vector<uint16_t>{6});
    EXPECT_EQ(adapter->activeConfig.pCurChannel, channel(6));
    ASSERT_TRUE(world.timerArmed);
    EXPECT_EQ(world.timerMs, 51u);

    fireTimer();
    ASSERT_EQ(world.sent.size(), 1u);
    EXPECT_EQ(reportElements(world.sent[0].payload).at(0).channel, 6);
    EXPECT_EQ(world.channelsSet, (std::vector<uint16_t>{6, 1}));
    EXPECT_EQ(adapter->activeConfig.pCurChannel, channel(1));
    EXPECT_EQ(world.powerChanges, (std::vector<std::pair<uint16_t, uint8_t>>{{1, 1}, {1, 0}}));
    EXPECT_EQ(ccx().offHome, 0);
}

TEST_F(Measurement, PendingPowerChangesCarryTheRunAndTheReport)
{
    // Fake sleep confirmed later: the completion performs the channel change and
    // runs.
    world.powerResults = {Status::Accepted};
    // Accepted means the confirmation comes later, so neither the channel nor the timer may be
    // touched yet.
    receive(requestPayload(3, 0, 0, {measElement(1, 0, 1, 6, 0, 50)}));
    EXPECT_TRUE(world.channelsSet.empty());
    EXPECT_FALSE(world.timerArmed);
    ccxMeasPowerDone(*adapter, 0, 0, 0);
    EXPECT_EQ(world.channelsSet, std::vector<uint16_t>{6});
    ASSERT_TRUE(world.timerArmed);

    // Leaving fake sleep confirmed later too: the report waits for it.
    world.powerResults = {Status::Accepted};
    // The measurement is over but leaving fake sleep is pending; reportAfterHome remembers that a
    // report is owed when the completion arrives.
    fireTimer();
    EXPECT_TRUE(world.sent.empty());
    EXPECT_EQ(ccx().reportAfterHome, 1);
    ccxMeasPowerDone(*adapter, 0, 0, 0);
    ASSERT_EQ(world.sent.size(), 1u);
    EXPECT_EQ(ccx().activeRequest, nullptr);
}

TEST_F(Measurement, AChannelChangeThatFailsAbortsTheRequest)
{
    // Only the first change fails, the one to channel 6. The return to channel 1 succeeds, and
    // both appear below because attempts are recorded.
    world.setChannelFailures = 1;
    receive(requestPayload(3, 0, 0, {measElement(1, 0, 1, 6, 0, 50)}));
    EXPECT_EQ(ccx().activeRequest, nullptr);
    EXPECT_TRUE(world.sent.empty());
    // The radio never left, but fake sleep was entered: it is left again.
    EXPECT_EQ(world.channelsSet, (std::vector<uint16_t>{6, 1}));
    ASSERT_FALSE(world.powerChanges.empty());
    EXPECT_EQ(world.powerChanges.back(), (std::pair<uint16_t, uint8_t>{1, 0}));
}

TEST_F(Measurement, ItemsTheStationCannotServeAreRefused)
{
    channels[2].flags.set(ChanFlag::Excluded);  // channel 11
    struct Case {
        const char* what;
        std::vector<uint8_t> element;
        bool busy;
        MeasCounter counted;
    };
    // Each row breaks one rule. 260 TU is over the rig's limit of 250 even without traffic; 210 TU
    // lies between 200 and 250, so it is refused just because recent traffic is set. Channel 13 is
    // not among the rig's four channels, and its row is the one counted as incapable rather than
    // refused.
    const Case cases[] = {
        {"longer off the home channel than rmMaxOffChanTime", measElement(1, 0, 1, 6, 0, 260), false,
         MeasCounter::ItemsRefusedSilently},
        {"longer than rmOffChanTimeWhenBusy with recent traffic", measElement(1, 0, 1, 6, 0, 210), true,
         MeasCounter::ItemsRefusedSilently},
        {"a channel the station does not know", measElement(1, 0, 1, 13, 0, 50), false, MeasCounter::ItemsIncapable},
        {"an excluded channel", measElement(1, 0, 1, 11, 0, 50), false, MeasCounter::ItemsRefusedSilently},
        {"no duration", measElement(1, 0, 1, 6, 0, 0), false, MeasCounter::ItemsRefusedSilently},
        {"an unknown beacon scan mode", measElement(1, 0, 3, 1, 3, 50), false, MeasCounter::ItemsRefusedSilently},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world.recentTraffic = c.busy;
        const uint32_t before = counter(c.counted);
        receive(requestPayload(3, 0, 0, {c.element}));
        EXPECT_EQ(counter(c.counted) - before, 1u);
        EXPECT_EQ(ccx().activeRequest, nullptr);
    }
    EXPECT_TRUE(world.sent.empty()) << "a report without elements is not sent";
    EXPECT_TRUE(world.channelsSet.empty());
}

TEST_F(Measurement, ABeaconTableRequestIsAnsweredFromTheScanList)
{
    scanList->count = 3;
    for (uint8_t i = 0; i < 3; ++i) {
        BSSDESCR& b = scanList->entries[i];
        b = BSSDESCR{};
        b.bssid[5] = static_cast<uint8_t>(0x10 + i);
        b.channel = &channels[i];
        b.rssi = 40;
        b.beaconInterval = 100;
        b.rxTsf = 0x1122334455667788ull;
        b.ssid.length = 2;
        b.ssid.ssid[0] = 'a';
        b.ssid.ssid[1] = 'p';
    }
    // A marked entry is left out of the table, which is why two elements are expected for three
    // entries.
    scanList->entries[1].qzMark = 1;
    world.phy.noiseFloor = -95;

    // Scan mode 2 reads the stored list: channel 6 in the request does not restrict the answer,
    // and a duration of 0 is accepted here, unlike for a channel load.
    receive(requestPayload(3, 0, 0, {measElement(4, 0, 3, 6, 2, 0)}));
    EXPECT_TRUE(world.channelsSet.empty());
    EXPECT_TRUE(world.powerChanges.empty());
    ASSERT_EQ(world.sent.size(), 1u);
    const auto elements = reportElements(world.sent[0].payload);
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[0].channel, 1);
    EXPECT_EQ(elements[1].channel, 11);
    EXPECT_EQ(elements[0].param, 2);
    EXPECT_EQ(elements[0].actualTu, 0);
    // 24 fixed bytes, then the SSID as an element: id 0, length 2 and the two letters.
    ASSERT_EQ(elements[0].body.size(), 24u + 4);
    // The entry's rssi is relative to the noise floor: 40 - 95 = -55.
    EXPECT_EQ(static_cast<int8_t>(elements[0].body[1]), 40 - 95);
    EXPECT_EQ(elements[0].body[7], 0x10);
    EXPECT_EQ(elements[0].body[8], 0x88) << "the parent TSF's low word";
    EXPECT_EQ(std::vector<uint8_t>(elements[0].body.begin() + 24, elements[0].body.end()),
              (std::vector<uint8_t>{0, 2, 'a', 'p'}));
    EXPECT_EQ(elements[1].body[7], 0x12);
}

TEST_F(Measurement, AReportAtItsLimitEndsTheRequestAndIsSent)
{
    // Every scan entry's element copy takes an SSID and a country element: 325
    // bytes an element, four of them fit.
    scanList->count = 10;
    for (uint8_t i = 0; i < 10; ++i) {
        BSSDESCR& b = scanList->entries[i];
        b = BSSDESCR{};
        b.bssid[5] = i;
        b.channel = &channels[0];
        b.type = BssType::Infrastructure;
        b.ssid.length = 32;
        // SSID 2 + 32 = 34 bytes, country 2 + 253 = 255; with the 24 fixed bytes and the 12-byte
        // head that is 325. Four elements and the dialog token make 2 + 4 x 325 = 1302 bytes, and
        // a fifth would need 1627.
        b.country[0] = 7;
        b.country[1] = 253;
    }
    // The second item is a channel load on the home channel that must not run once the report is
    // full; otherwise an element of type 1 would follow.
    receive(requestPayload(3, 0, 0, {measElement(4, 0, 3, 1, 2, 0), measElement(5, 0, 1, 1, 0, 50)}));
    ASSERT_EQ(world.sent.size(), 1u);
    EXPECT_LE(world.sent[0].payload.size(), measReportLimit);
    const auto elements = reportElements(world.sent[0].payload);
    EXPECT_EQ(elements.size(), 4u);
    for (const ReportElement& e : elements)
        EXPECT_EQ(e.type, 3) << "nothing after the element that did not fit";
    EXPECT_GT(counter(MeasCounter::ReportsFull), 0u);
    EXPECT_EQ(ccx().activeRequest, nullptr);
}

TEST_F(Measurement, StatisticsReportTheChangeOfTheStationsCounters)
{
    NODE_STATS& s = world.ownStats;
    s.words[stat::txFragments] = 0xFFFFFFF0;  // 64-bit: the change carries into the high word
    s.words[stat::txFailed] = 5;
    s.words[stat::txUnicast] = 10;
    s.words[stat::txGroup1] = 20;
    s.words[stat::txGroup2] = 30;
    // The counters are read now as the base; the 20 TU give the test room to change them before
    // the timer.
    receive(requestPayload(3, 0, 0, {statsElement(8, 20, 0)}));
    ASSERT_TRUE(world.timerArmed);

    // The counter becomes 0x100000010, and less 0xFFFFFFF0 that is 0x20.
    s.words[stat::txFragments] = 0x00000010;
    s.words[stat::txFragments + 1] = 1;
    s.words[stat::txFailed] = 9;
    // Unicast and the first group counter stay, so the sum goes from 60 to 61 and both multicast
    // and transmitted frames report 1.
    s.words[stat::txGroup2] = 31;
    fireTimer();
    ASSERT_EQ(world.sent.size(), 1u);
    const auto elements = reportElements(world.sent[0].payload);
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_EQ(elements[0].type, 10);
    ASSERT_EQ(elements[0].body.size(), 52u);
    uint32_t values[13];
    std::memcpy(values, elements[0].body.data(), sizeof(values));
    EXPECT_EQ(values[0], 0x20u);
    EXPECT_EQ(values[1], 1u);  // multicast transmitted
    EXPECT_EQ(values[2], 4u);
    EXPECT_EQ(values[12], 1u);  // transmitted frames: the sum of three counters
}

TEST_F(Measurement, StatisticsWithoutADurationReportTheCountersAtOnce)
{
    NODE_STATS& s = world.ownStats;
    s.words[252] = 0x01020304;
    s.words[stat::rxMicFailures] = 6;
    // A duration of 0 needs no base to subtract from: the absolute counters are reported inside
    // receive, without a timer. Group 7 checks that an unknown group still gets an element of full
    // size.
    receive(requestPayload(3, 0, 0, {statsElement(8, 0, 1), statsElement(9, 0, 7)}));
    ASSERT_EQ(world.sent.size(), 1u);
    const auto elements = reportElements(world.sent[0].payload);
    ASSERT_EQ(elements.size(), 2u);
    ASSERT_EQ(elements[0].body.size(), 60u);
    EXPECT_EQ(elements[0].body[0], 0x01) << "the cipher word in network order";
    EXPECT_EQ(elements[0].body[8], 6);
    EXPECT_EQ(elements[0].body[56], 1) << "the last value is the constant 1";
    EXPECT_EQ(elements[1].body, std::vector<uint8_t>(60, 0)) << "an unknown group reports zeros";
}

TEST_F(Measurement, RemainingTimeFollowsTheLongestRunningMeasurement)
{
    // The delay of 2 holds the request back; the 1 in the second element's mode is the parallel
    // bit, which lets both items run together.
    receive(requestPayload(3, 2, 0, {measElement(1, 0, 1, 1, 0, 100), measElement(2, 1, 1, 1, 0, 200)}));
    EXPECT_EQ(ccxMeasRemainingTime(*adapter), 0u) << "not yet continued by the timer";
    fireTimer();  // starts both, in parallel
    ASSERT_TRUE(ccx().activeRequest->resumed);
    // 200 TU are 204.8 ms, cut to 204, and the engine adds a margin of 20; the 100 TU item is the
    // shorter and does not count.
    EXPECT_EQ(ccxMeasRemainingTime(*adapter), 204u + 20);
    world.now += 50;
    EXPECT_EQ(ccxMeasRemainingTime(*adapter), 154u + 20);
    // 1050 ms have now passed of 224; a plain unsigned subtraction would give a huge number, so
    // the result stops at 1.
    world.now += 1000;
    EXPECT_EQ(ccxMeasRemainingTime(*adapter), 1u) << "an overdue measurement does not wrap";
}

TEST_F(Measurement, AStepCutsTheRunningMeasurementShortAndResumesLater)
{
    receive(requestPayload(3, 0, 0, {measElement(1, 0, 1, 6, 0, 100), measElement(2, 0, 1, 11, 0, 50)}));
    ASSERT_EQ(world.channelsSet, std::vector<uint16_t>{6});
    // Called in the middle of the first item: its measurement is dropped and the radio returns
    // home for 200 ms before the next trip.
    ccxMeasStep(*adapter);
    EXPECT_EQ(world.channelsSet, (std::vector<uint16_t>{6, 1})) << "home again";
    ASSERT_TRUE(world.timerArmed);
    EXPECT_EQ(world.timerMs, 200u);  // minHomeChannelTime
    EXPECT_EQ(ccx().activeRequest->timerState, MeasTimerState::Run);

    fireTimer();  // the second item on channel 11
    EXPECT_EQ(world.channelsSet, (std::vector<uint16_t>{6, 1, 11}));
    fireTimer();
    ASSERT_EQ(world.sent.size(), 1u);
    const auto elements = reportElements(world.sent[0].payload);
    ASSERT_EQ(elements.size(), 1u) << "the aborted item has no element";
    EXPECT_EQ(elements[0].token, 2);
}

TEST_F(Measurement, AWaitForAScanOrPowerChangeIsPickedUpByTheTimer)
{
    // Without an association the request for another channel is kept rather than refused, with
    // waitingForScanOrPower set and no timer running.
    world.associated = false;
    receive(requestPayload(3, 0, 0, {measElement(1, 0, 1, 6, 0, 50)}));
    EXPECT_EQ(ccx().waitingForScanOrPower, 1);
    EXPECT_FALSE(world.timerArmed);
    world.associated = true;
    // Nothing retries on its own here: arming puts the timer in RetryChannel, and firing it goes
    // on to channel 6.
    ccxMeasTimerArm(*adapter);
    ASSERT_TRUE(world.timerArmed);
    EXPECT_EQ(ccx().activeRequest->timerState, MeasTimerState::RetryChannel);
    fireTimer();
    EXPECT_EQ(world.channelsSet, std::vector<uint16_t>{6});
    EXPECT_NE(ccx().activeRequest->firstItem->startTime, 0u);
}

} // namespace
} // namespace zel::test
