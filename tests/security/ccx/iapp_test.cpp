// IAPP frames: the sender's two forms, the receive dispatcher and the sender
// checks, the AP list with hostile lengths, the link test, the failed-AP table
// and its OIDs, the previous-AP report and the location response.

#include <gtest/gtest.h>

#include <cstring>

#include "security/ccx/ccx_station.h"
#include "security/ccx/iapp.h"
#include "tests/base/rules_double.h"
#include "tests/security/ccx/station_test.h"

namespace zel::test {
namespace {

constexpr uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

Bytes mac(const uint8_t* m) { return Bytes(m, m + 6); }
Bytes slice(const Bytes& b, size_t at, size_t n) { return Bytes(b.begin() + at, b.begin() + at + n); }
uint16_t be16At(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }

// An AP-list element for a BSSID with the row bytes 8-10 and sub-elements.
Bytes apElement(const uint8_t* bssid, uint8_t band, const Bytes& subElements)
{
    Bytes e{40, 0};
    e.insert(e.end(), bssid, bssid + 6);
    e.insert(e.end(), {0x07, band, 0x09});
    e.insert(e.end(), subElements.begin(), subElements.end());
    e[1] = static_cast<uint8_t>(e.size() - 2);
    return e;
}
// Minimum signal, hysteresis, roam threshold (dBm) and beacon limit.
Bytes thresholds(int8_t minSignal, uint8_t hysteresis, int8_t roamThreshold, uint8_t beaconLimit)
{
    return {1, 6, static_cast<uint8_t>(minSignal), 0, 0, hysteresis, static_cast<uint8_t>(roamThreshold), beaconLimit};
}
Bytes subnet(uint8_t flag) { return {3, 5, flag, 0, 0, 0, 0}; }

using Iapp = Station;

TEST_F(Iapp, SendsThe8023FormToTheDataPathAndTheFourAddressFormToThePowerGate)
{
    const Bytes payload{1, 2, 3};
    ASSERT_EQ(ccxFrameSend(dev(), stationMac, 0x40, payload.data(), 3, 0x8E, apBssid, stationMac, broadcast, 0, false), 0);
    ASSERT_EQ(world.dataFrames.size(), 1u);
    const Bytes& f = world.dataFrames[0];
    ASSERT_EQ(f.size(), 14u + 8 + 16 + 3);
    EXPECT_EQ(slice(f, 0, 6), mac(apBssid));
    EXPECT_EQ(slice(f, 6, 6), mac(stationMac));
    EXPECT_EQ(be16At(f, 12), 27);
    EXPECT_EQ(slice(f, 14, 8), (Bytes{0xAA, 0xAA, 0x03, 0x00, 0x40, 0x96, 0, 0}));
    EXPECT_EQ(be16At(f, 22), 19);
    EXPECT_EQ(f[24], 0x40);
    EXPECT_EQ(f[25], 0x8E);
    EXPECT_EQ(slice(f, 26, 6), mac(broadcast));
    EXPECT_EQ(slice(f, 32, 6), mac(stationMac));
    EXPECT_EQ(slice(f, 38, 3), payload);

    ASSERT_EQ(ccxFrameSend(dev(), stationMac, 0x32, payload.data(), 3, 0x82, broadcast, stationMac, broadcast, 0, true), 0);
    ASSERT_EQ(world.powerFrames.size(), 1u);
    const Bytes& w = world.powerFrames[0];
    ASSERT_EQ(w.size(), 30u + 8 + 16 + 3);
    EXPECT_EQ(w[0], 0x08);
    EXPECT_EQ(w[1], 0x03);
    EXPECT_EQ(slice(w, 4, 6), mac(broadcast));
    EXPECT_EQ(slice(w, 10, 6), mac(stationMac));
    EXPECT_EQ(slice(w, 16, 14), Bytes(14, 0));
    EXPECT_EQ(slice(w, 30, 6), (Bytes{0xAA, 0xAA, 0x03, 0x00, 0x40, 0x96}));
}

TEST_F(Iapp, SenderRefusesWhileTheAdapterCannotSend)
{
    struct Case {
        const char* why;
        uint8_t reset;
        uint32_t channelChange;
        Status send;
        bool noBuffer;
        bool fourAddress;
        int expected;
    } cases[] = {
        {"reset guard", 1, 0, Status::Done, false, true, -1},
        {"channel change", 0, 1, Status::Done, false, false, -1},
        {"channel change, four-address", 0, 1, Status::Done, false, true, 0},
        {"power refuses", 0, 0, Status::QueueFull, false, false, -1},
        {"no buffer", 0, 0, Status::Done, true, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        world.dataFrames.clear();
        world.powerFrames.clear();
        adapter->chipResetInProgress = c.reset;
        adapter->chanChangeInProgress = c.channelChange;
        world.sendRequest = c.send;
        world.failBuffers = c.noBuffer;
        EXPECT_EQ(ccxFrameSend(dev(), stationMac, 0x30, nullptr, 0, 0, apBssid, stationMac, apBssid, 0, c.fourAddress),
                  c.expected);
        EXPECT_EQ(world.dataFrames.size() + world.powerFrames.size(), c.expected == 0 ? 1u : 0u);
    }
}

TEST_F(Iapp, ReceiverRefusesAndCountsWhatItCannotTake)
{
    struct Case {
        const char* why;
        uint16_t protocolId;
        uint8_t type;
        size_t cut;  // bytes taken off the end
        int expected;
        uint32_t refused;
    } cases[] = {
        {"protocol id", 1, 0x30, 0, -1, 1},
        {"short header", 0, 0x30, 1, -1, 1},
        {"unknown type", 0, 0x77, 0, -1, 1},
        {"previous-AP report", 0, 0x30, 0, 0, 0},
        {"failed-AP report", 0, 0x40, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ccx->iappRefused = 0;
        auto rx = iappFrame(apBssid, stationMac, c.type, 0, {}, c.protocolId);
        nbuf::setSegLen(rx->desc, nbuf::segLen(rx->desc) - static_cast<uint32_t>(c.cut));
        const Bytes before = rx->bytes;
        EXPECT_EQ(ccxIappRx(dev(), rx->desc, rx->ethernet()), c.expected);
        EXPECT_EQ(ccx->iappRefused, c.refused);
        EXPECT_EQ(rx->bytes, before);
    }
    world.connected = false;
    auto rx = iappFrame(apBssid, stationMac, 0x77, 0, {});
    EXPECT_EQ(ccxIappRx(dev(), rx->desc, rx->ethernet()), 0) << "left alone while not associated";
}

TEST_F(Iapp, MeasurementRequestsComeOnlyFromTheCurrentApAndItsMaskedSiblings)
{
    adapter->activeConfig.rmEnable = 1;
    const Bytes payload{0, 1, 2, 3};
    uint8_t sibling[6];
    std::memcpy(sibling, apBssid, 6);
    sibling[5] |= 0x07;

    auto fromAp = iappFrame(apBssid, stationMac, 0x32, 1, payload);
    const Bytes before = fromAp->bytes;
    EXPECT_EQ(ccxIappRx(dev(), fromAp->desc, fromAp->ethernet()), 0);
    EXPECT_EQ(world.calls, (std::vector<std::string>{"measurement 1"}));
    EXPECT_EQ(world.measurementSeen, payload) << "handed over behind the IAPP header";
    EXPECT_EQ(fromAp->bytes, before);
    EXPECT_EQ(fromAp->desc.data, fromAp->bytes.data() + 22);

    world.calls.clear();
    auto fromSibling = iappFrame(sibling, stationMac, 0x32, 1, payload);
    EXPECT_EQ(ccxIappRx(dev(), fromSibling->desc, fromSibling->ethernet()), -1) << "no mask: a stranger";
    world.bssidMaskBits = 3;
    EXPECT_EQ(ccxIappRx(dev(), fromSibling->desc, fromSibling->ethernet()), 0);
    EXPECT_EQ(world.calls.size(), 1u);

    world.calls.clear();
    auto fromStranger = iappFrame(stranger, stationMac, 0x32, 1, payload);
    EXPECT_EQ(ccxIappRx(dev(), fromStranger->desc, fromStranger->ethernet()), -1);
    EXPECT_TRUE(world.calls.empty());
    adapter->activeConfig.rmAllowAnyRequester = 1;
    EXPECT_EQ(ccxIappRx(dev(), fromStranger->desc, fromStranger->ethernet()), 0);
    EXPECT_EQ(world.calls.size(), 1u);
    adapter->activeConfig.rmEnable = 0;
    EXPECT_EQ(ccxIappRx(dev(), fromStranger->desc, fromStranger->ethernet()), 0);
    EXPECT_EQ(world.calls.size(), 1u);
}

TEST_F(Iapp, ApListBuildsRowsMarksTheScanListAndRaisesTheRoamThreshold)
{
    const uint8_t second[6] = {0x00, 0x40, 0x96, 0x00, 0x00, 0x20};
    addEntry(second, 30);
    Bytes payload = apElement(apBssid, 0, thresholds(-80, 5, -70, 2));
    const Bytes other = apElement(second, 1, [] {
        Bytes s = subnet(0);
        const Bytes t = thresholds(-85, 3, -75, 1);
        s.insert(s.end(), t.begin(), t.end());
        return s;
    }());
    payload.insert(payload.end(), other.begin(), other.end());

    auto rx = iappFrame(apBssid, stationMac, 0x33, 0x81, payload);
    EXPECT_EQ(ccxIappRx(dev(), rx->desc, rx->ethernet()), 0);
    EXPECT_EQ(ccx->apListReceived, 1);
    ASSERT_EQ(ccx->apListCount, 2);
    const CcxApRow& first = ccx->apList[0];
    EXPECT_EQ(mac(first.bssid), mac(apBssid));
    EXPECT_EQ(first.value8, 0x07);
    EXPECT_EQ(first.band, 0);
    EXPECT_EQ(first.value10, 0x09);
    EXPECT_EQ(first.minSignalDbm(), -80);
    EXPECT_EQ(first.hysteresisDb(), 5);
    EXPECT_EQ(first.sameSubnet(), 1) << "no subnet sub-element";
    EXPECT_EQ(ccx->apList[1].sameSubnet(), 0);
    EXPECT_EQ(ccx->apList[1].band, 1);
    EXPECT_EQ(ccx->roamThreshold, -70);
    EXPECT_EQ(entry(0).ccxMark, ccxKnownBss);
    EXPECT_EQ(entry(1).ccxMark, ccxKnownBss);

    auto empty = iappFrame(apBssid, broadcast, 0x33, 0x81, {});
    EXPECT_EQ(ccxIappRx(dev(), empty->desc, empty->ethernet()), -1) << "broadcast";
    EXPECT_EQ(ccx->apListCount, 0) << "an empty list frees the old one";
    EXPECT_EQ(ccx->roamThreshold, -95);
    EXPECT_EQ(entry(0).ccxMark, 0u);
}

TEST_F(Iapp, ApListLengthsAreCheckedAgainstWhatArrived)
{
    struct Case {
        const char* why;
        Bytes payload;
        int lengthAdjust;
        uint16_t rows;
        int32_t threshold;
        uint8_t sameSubnet;
    } cases[] = {
        {"element runs past the payload", [] { Bytes e = apElement(apBssid, 0, {}); e[1] += 4; return e; }(), 0, 0,
         -95, 0},
        {"element too short for its row", Bytes{40, 3, 1, 2, 3}, 0, 0, -95, 0},
        {"IAPP length claims more than arrived", apElement(apBssid, 0, thresholds(-80, 5, -60, 2)), 200, 1, -60, 1},
        {"thresholds of the wrong length", apElement(apBssid, 0, {1, 7, 0xB0, 0, 0, 5, 0xC4, 2, 0}), 0, 1, -95, 1},
        {"subnet of the wrong length", apElement(apBssid, 0, {3, 4, 0, 0, 0, 0}), 0, 1, -95, 1},
        {"sub-element past the element", apElement(apBssid, 0, {1, 6, 0xB0, 0}), 0, 1, -95, 1},
        {"a second element of another id ends the list",
         [] { Bytes e = apElement(apBssid, 0, subnet(0)); e.insert(e.end(), {41, 0}); return e; }(), 0, 1, -95, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        auto rx = iappFrame(apBssid, stationMac, 0x33, 0x81, c.payload, 0, c.lengthAdjust);
        ccxIappRx(dev(), rx->desc, rx->ethernet());
        ASSERT_EQ(ccx->apListCount, c.rows);
        EXPECT_EQ(ccx->roamThreshold, c.threshold);
        if (c.rows) {
            EXPECT_EQ(ccx->apList[0].sameSubnet(), c.sameSubnet);
        }
    }
}

TEST_F(Iapp, ApListFromAnotherSenderIsRefused)
{
    auto rx = iappFrame(stranger, stationMac, 0x33, 0x82, apElement(stranger, 0, {}));
    EXPECT_EQ(ccxIappRx(dev(), rx->desc, rx->ethernet()), -1);
    EXPECT_EQ(ccx->apListReceived, 0);
    EXPECT_EQ(ccx->apListCount, 0);
    EXPECT_TRUE(world.calls.empty()) << "no directed roam";
    EXPECT_EQ(ccx->iappRefused, 1u);
}

TEST_F(Iapp, DirectedRoamAvoidsTheCurrentApAndJoinsTheBest)
{
    auto rx = iappFrame(apBssid, stationMac, 0x33, 0x82, apElement(apBssid, 0, {}));
    EXPECT_EQ(ccxIappRx(dev(), rx->desc, rx->ethernet()), 0);
    EXPECT_EQ(entry(0).status, apstate::BadAp);
    EXPECT_EQ(ccx->prevApReason, 4);
    EXPECT_EQ(mac(ccx->prevApBssid), mac(apBssid));
    EXPECT_EQ(world.calls, (std::vector<std::string>{"joinBest"}));
}

TEST_F(Iapp, LinkTestIsAnsweredOverTheRequestsOwnPayload)
{
    auto shortRequest = iappFrame(apBssid, stationMac, 0x41, 1, Bytes(11, 0xEE));
    EXPECT_EQ(ccxIappRx(dev(), shortRequest->desc, shortRequest->ethernet()), 0);
    EXPECT_TRUE(world.dataFrames.empty()) << "11 bytes get no reply";

    ccx->linkTestSequence = 0x01FF;
    ccx->linkTestTxAttempts = 6;
    auto request = iappFrame(apBssid, stationMac, 0x41, 1, Bytes(14, 0xEE));
    request->desc.rx.rssi = 40;
    EXPECT_EQ(ccxIappRx(dev(), request->desc, request->ethernet()), 0);
    ASSERT_EQ(world.dataFrames.size(), 1u);
    const Bytes& reply = world.dataFrames[0];
    EXPECT_EQ(slice(reply, 0, 6), mac(apBssid));
    EXPECT_EQ(reply[24], 0x41);
    EXPECT_EQ(reply[25], 0x81);
    EXPECT_EQ(slice(reply, 26, 6), mac(apBssid));
    const Bytes payload = slice(reply, 38, reply.size() - 38);
    EXPECT_EQ(payload, (Bytes{0x02, 0x00, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 6, 55, 0xEE, 0xEE, 0xEE, 0xEE}));

    // The reply's completion keeps its attempts for the next one.
    NBUF_DESC sent{};
    sent.txContext = &ccx->linkTestTxStatus;
    ccx->linkTestTxStatus.status = 0x12;
    EXPECT_EQ(ccxIappTxDoneCb(dev(), &sent), 1u);
    EXPECT_EQ(ccx->linkTestTxAttempts, 2 * (3 + 1));
}

TEST_F(Iapp, FailedApTableKeepsEightAndReportsTheOthersToTheNewAp)
{
    uint8_t bssid[6] = {0x00, 0x40, 0x96, 0x01, 0x00, 0x00};
    for (uint8_t i = 0; i < 8; ++i) {
        bssid[5] = i;
        EXPECT_EQ(ccxFailedApAdd(dev(), bssid, nullptr, static_cast<uint16_t>(i + 1)), 0);
    }
    bssid[5] = 3;
    EXPECT_EQ(ccxFailedApAdd(dev(), bssid, nullptr, 9), 0) << "already there";
    bssid[5] = 8;
    EXPECT_EQ(ccxFailedApAdd(dev(), bssid, nullptr, 9), 2) << "a ninth is not recorded";

    ccxFailedApReport(dev(), stranger);
    EXPECT_TRUE(world.dataFrames.empty()) << "only to the current AP";
    bssid[5] = 0;
    ccxFailedApFind(dev(), bssid);
    ccxFailedApReport(dev(), apBssid);
    EXPECT_EQ(world.calls, (std::vector<std::string>{"scanAbort"}));
    ASSERT_EQ(world.dataFrames.size(), 7u);
    const Bytes& report = world.dataFrames[0];
    EXPECT_EQ(report[24], 0x40);
    EXPECT_EQ(report[25], 0x8E);
    EXPECT_EQ(slice(report, 38, 8), (Bytes{0, 2, 0x00, 0x40, 0x96, 0x01, 0x00, 0x01}));
    EXPECT_EQ(report.size(), 38u + 24);
    for (const auto& row : ccx->failedAps)
        EXPECT_EQ(Bytes(row, row + ccxFailedApRowBytes), Bytes(ccxFailedApRowBytes, 0));
}

TEST_F(Iapp, AuthFailureOidsRecordByTheirOwnCodes)
{
    uint8_t record[18] = {};
    std::memcpy(record + 12, stranger, 6);
    uint32_t needed = 0;
    EXPECT_EQ(ccxAuthFailureSet(dev(), record, 17, &needed), 15u);
    EXPECT_EQ(needed, 18u);

    adapter->activeConfig.leapEnabled = 1;
    struct Case {
        bool second;
        uint8_t code;
        uint16_t reason;  // 0: nothing recorded
        bool linkDown;
    } cases[] = {
        {false, 1, 2, true}, {false, 2, 3, false}, {false, 3, 4, false}, {false, 9, 0, false},
        {true, 2, 2, true},  {true, 3, 3, false},  {true, 4, 4, false},  {true, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.second) + " code " + std::to_string(c.code));
        ccxFailedApListClear(dev());
        world.calls.clear();
        record[8] = c.code;
        EXPECT_EQ((c.second ? ccxAuthFailureSet2 : ccxAuthFailureSet)(dev(), record, sizeof(record), &needed), 0u);
        EXPECT_EQ(ccx->failedAps[0][0] | ccx->failedAps[0][1] << 8, c.reason);
        EXPECT_EQ(!world.calls.empty(), c.linkDown);
    }

    ccxFailedApListClear(dev());
    ccxAuthFailedCb(dev(), stranger, 13);
    EXPECT_EQ(ccx->failedAps[0][0], 1) << "a network-EAP refusal under LEAP";
    adapter->activeConfig.leapEnabled = 0;
    ccxFailedApListClear(dev());
    record[8] = 1;
    ccxAuthFailureSet(dev(), record, sizeof(record), &needed);
    ccxAuthFailedCb(dev(), stranger, 13);
    EXPECT_EQ(ccx->failedAps[0][3], 0) << "nothing without LEAP";
}

TEST_F(Iapp, PreviousApReportGoesOutOncePerDisassociation)
{
    const uint8_t previous[6] = {0x00, 0x40, 0x96, 0x00, 0x00, 0x99};
    std::memcpy(ccx->prevApBssid, previous, 6);
    ccx->prevApChannel = 11;
    const uint8_t ssid[] = {0, 4, 'c', 'o', 'r', 'p'};
    std::memcpy(ccx->prevApSsid, ssid, sizeof(ssid));
    ccx->disassocTime = world.now - 3'500;
    ccx->prevApReason = 2;

    ccxKeyPlumbed(dev());
    ccxKeyPlumbed(dev());
    ASSERT_EQ(world.dataFrames.size(), 1u);
    const Bytes& f = world.dataFrames[0];
    ASSERT_EQ(f.size(), 38u + 61);
    EXPECT_EQ(f[24], 0x30);
    EXPECT_EQ(slice(f, 0, 6), mac(apBssid));
    const Bytes p = slice(f, 38, 61);
    EXPECT_EQ(slice(p, 0, 8), (Bytes{0x00, 0x9B, 0x00, 48, 0x00, 0x40, 0x96, 0x00}));
    EXPECT_EQ(slice(p, 8, 6), mac(previous));
    EXPECT_EQ(be16At(p, 14), 11);
    EXPECT_EQ(be16At(p, 16), 4);
    EXPECT_EQ(slice(p, 18, 5), (Bytes{'c', 'o', 'r', 'p', 0}));
    EXPECT_EQ(be16At(p, 50), 3);
    EXPECT_EQ(slice(p, 52, 9), (Bytes{0x00, 0x9C, 0x00, 5, 0x00, 0x40, 0x96, 0x00, 2}));
    EXPECT_EQ(world.calls, (std::vector<std::string>{"roamCount 1"}));
    EXPECT_EQ(world.hostFrames.size(), 1u) << "the roam report";

    adapter->activeConfig.privacyInvoked = 1;
    ccx->prevApReported = 0;
    ccxKeyPlumbed(dev());
    EXPECT_EQ(world.dataFrames.size(), 1u) << "privacy without a transmit key";
    own->ccxCapable = 0;
    world.txKeyInstalled = true;
    ccxAssocDone(dev(), 1);
    EXPECT_EQ(world.dataFrames.size(), 1u) << "not a CCX AP";
}

TEST_F(Iapp, LocationResponseToTheHostCarriesOnlyWhatArrived)
{
    const Bytes payload{0xA1, 0xA2, 0xA3};
    auto rx = iappFrame(apBssid, stationMac, 0x61, 0x05, payload, 0, 64);
    EXPECT_EQ(ccxIappRx(dev(), rx->desc, rx->ethernet()), 0);
    ASSERT_EQ(world.locationResponses.size(), 1u);
    EXPECT_EQ(world.locationResponses[0], (Bytes{0x05, 0x00, 0x03, 0x00, 0xA1, 0xA2, 0xA3}));

    auto group = iappFrame(apBssid, broadcast, 0x61, 0x05, payload);
    EXPECT_EQ(ccxIappRx(dev(), group->desc, group->ethernet()), -1);
    EXPECT_EQ(world.locationResponses.size(), 1u);

    const uint8_t request[] = {0x07, 0, 2, 0, 0xB1, 0xB2};
    EXPECT_EQ(ccxLocationRequestSend(dev(), request, sizeof(request)), 0);
    ASSERT_EQ(world.dataFrames.size(), 1u);
    EXPECT_EQ(world.dataFrames[0][24], 0x61);
    EXPECT_EQ(world.dataFrames[0][25], 0x07);
    EXPECT_EQ(slice(world.dataFrames[0], 38, 2), (Bytes{0xB1, 0xB2}));
    EXPECT_EQ(ccxLocationRequestSend(dev(), request, sizeof(request) - 1), -1) << "payload past the buffer";
}

} // namespace
} // namespace zel::test
