// Roaming aids: the previous AP, preferred APs, the AP list's marks, lookup and
// qualification, the roam threshold, the keep-alive and the host indications.

#include <gtest/gtest.h>

#include <cstring>

#include "ndis/os/os_memory.h"
#include "security/ccx/ccx.h"
#include "security/ccx/ccx_station.h"
#include "security/ccx/measurement.h"
#include "tests/security/ccx/station_test.h"

namespace zel::test {
namespace {

constexpr uint8_t candidateBssid[6] = {0x00, 0x40, 0x96, 0x00, 0x00, 0x21};

Bytes slice(const Bytes& b, size_t at, size_t n) { return Bytes(b.begin() + at, b.begin() + at + n); }

struct Roam : Station {
    // One AP-list row for a BSSID: minimum signal, hysteresis, beacon limit and
    // the same-subnet flag; no thresholds when minSignal is 0.
    CcxApRow& listRow(const uint8_t* bssid, int8_t minSignal, uint8_t hysteresis, uint8_t beaconLimit,
                      uint8_t sameSubnet = 1, uint8_t band = 0)
    {
        auto* rows = static_cast<CcxApRow*>(osMemAlloc(ccxApRowBytes));
        *rows = CcxApRow{};
        std::memcpy(rows->bssid, bssid, 6);
        rows->band = band;
        if (minSignal != 0) {
            const uint8_t t[8] = {1, 6, static_cast<uint8_t>(minSignal), 0, 0, hysteresis, 0xB0, beaconLimit};
            std::memcpy(rows->thresholds, t, 8);
        }
        rows->subnet[2] = sameSubnet;
        ccx->apList = rows;
        ccx->apListCount = 1;
        ccx->roamThreshold = -80;
        return *rows;
    }
};

TEST_F(Roam, DisassociationRecordsThePreviousApAndEndsTheMeasurement)
{
    ccx->prevApReported = 1;
    ccx->offHome = 1;
    CCX_MEAS_REQUEST request{};
    ccx->activeRequest = &request;
    ownNode->ccxMmh = 1;
    ownNode->ccxKeyPermute = 1;
    ccxDisassocRecord(dev());
    EXPECT_EQ(ownNode->ccxMmh, 0);
    EXPECT_EQ(ownNode->ccxKeyPermute, 0);
    EXPECT_EQ(ccx->prevApChannel, 6);
    EXPECT_EQ(ccx->disassocTime, world.now);
    EXPECT_EQ(ccx->disconnectTime, world.now);
    EXPECT_EQ(Bytes(ccx->prevApBssid, ccx->prevApBssid + 6), Bytes(apBssid, apBssid + 6));
    EXPECT_EQ(slice(Bytes(ccx->prevApSsid, ccx->prevApSsid + 6), 1, 5), (Bytes{4, 'c', 'o', 'r', 'p'}));
    EXPECT_EQ(ccx->prevApReported, 0);
    EXPECT_EQ(ccx->offHome, 0);
    EXPECT_EQ(world.calls, (std::vector<std::string>{"measAbort"}));
    ccx->activeRequest = nullptr;

    world.now += 10;
    ccxPrevApRecord(dev(), 8);
    EXPECT_EQ(ccxPrevApReasonGet(dev()), 8u);
    EXPECT_EQ(ccx->disconnectTime, world.now);
    adapter->pCcxInfo = nullptr;
    EXPECT_EQ(ccxPrevApReasonGet(dev()), 0u);
    ccxPrevApRecord(dev(), 1);
    adapter->pCcxInfo = ccx.get();
}

TEST_F(Roam, PreferredApsRankAndTheApListClearsRanks)
{
    const uint8_t other[6] = {0x00, 0x40, 0x96, 0x00, 0x00, 0x22};
    BSSDESCR& second = addEntry(candidateBssid, 20);
    BSSDESCR& third = addEntry(other, 20);
    std::memcpy(ccx->preferredAps[0], other, 6);
    std::memcpy(ccx->preferredAps[1], candidateBssid, 6);
    ccx->preferredApCount = 2;
    ccxPreferredApRank(dev(), cserv->scanList);
    EXPECT_EQ(third.preference, 20);
    EXPECT_EQ(second.preference, 19);
    EXPECT_EQ(entry(0).preference, 0);

    ccxApListMark(dev(), cserv->scanList, &entry(0));
    EXPECT_EQ(third.preference, 20) << "no AP list, no marks";
    listRow(candidateBssid, -80, 5, 2);
    ccxApListMark(dev(), cserv->scanList, &entry(0));
    EXPECT_EQ(third.preference, 0);
    EXPECT_EQ(second.preference, 0);
    EXPECT_EQ(entry(0).ccxMark, ccxKnownBss);
    EXPECT_EQ(second.ccxMark, 0u);

    second.ccxMark = ccxKnownBss;
    ccxApListFree(dev());
    EXPECT_EQ(ccx->apList, nullptr);
    EXPECT_EQ(ccx->apListCount, 0);
    EXPECT_EQ(ccx->roamThreshold, -95);
    EXPECT_EQ(entry(0).ccxMark, 0u);
    EXPECT_EQ(second.ccxMark, 0u);
}

TEST_F(Roam, LookupMatchesTheBssidOrItsMaskedFormOnTheRowsBand)
{
    BSSDESCR& candidate = addEntry(candidateBssid, 20);
    CcxApRow& row = listRow(candidateBssid, -80, 5, 2);
    EXPECT_EQ(ccxApListLookup(dev(), candidate), &row);
    candidate.rateTableIndex = 0;
    EXPECT_EQ(ccxApListLookup(dev(), candidate), nullptr) << "a 2.4 GHz row, a 5 GHz BSS";
    row.band = 1;
    EXPECT_NE(ccxApListLookup(dev(), candidate), nullptr);

    candidate.bssid[5] = 0x27;
    EXPECT_EQ(ccxApListLookup(dev(), candidate), nullptr);
    world.bssidMaskBits = 3;  // 0x27 masked is 0x20; the row is 0x21
    EXPECT_EQ(ccxApListLookup(dev(), candidate), nullptr);
    row.bssid[5] = 0x20;
    EXPECT_EQ(ccxApListLookup(dev(), candidate), &row);
}

TEST_F(Roam, CandidatesQualifyAgainstTheirRow)
{
    BSSDESCR& candidate = addEntry(candidateBssid, 0);
    BSSDESCR& current = entry(0);  // RSSI 40
    struct Case {
        const char* why;
        int32_t rssi;
        uint16_t beaconInterval;
        uint16_t localSubnetRequired;
        uint8_t sameSubnet;
        bool withCurrent;
        bool qualifies;
    } cases[] = {
        {"4 dB stronger, hysteresis 5", 44, 100, 0, 1, true, false},
        {"5 dB stronger", 45, 100, 0, 1, true, true},
        {"no current AP", 20, 100, 0, 1, false, true},
        {"below the minimum signal", 14, 100, 0, 1, false, false},
        {"beacon interval over the limit", 50, 201, 0, 1, true, false},
        {"another subnet, local subnet required", 50, 100, 1, 0, true, false},
        {"another subnet allowed", 50, 100, 0, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ccxApListFree(dev());
        listRow(candidateBssid, -80, 5, 2, c.sameSubnet);
        candidate.rssi = c.rssi;  // dBm = RSSI - 95
        candidate.beaconInterval = c.beaconInterval;
        candidate.selectionTrace = 0;
        adapter->activeConfig.localSubnetRequired = c.localSubnetRequired;
        EXPECT_EQ(ccxBssQualify(dev(), candidate, c.withCurrent ? &current : nullptr), c.qualifies);
        EXPECT_EQ(candidate.selectionTrace, c.qualifies ? 5u : 0u);
    }
    ccxApListFree(dev());
    listRow(candidateBssid, 0, 0, 0);
    candidate.rssi = 1;
    EXPECT_TRUE(ccxBssQualify(dev(), candidate, &current)) << "a row without thresholds sets no limits";
    ccxApListFree(dev());
    candidate.selectionTrace = 0;
    EXPECT_TRUE(ccxBssQualify(dev(), candidate, &current)) << "no row";
    EXPECT_EQ(candidate.selectionTrace, 0u);
}

TEST_F(Roam, TheListsThresholdRaisesTheRoamCheck)
{
    EXPECT_EQ(ccxRssiThresholdApply(dev(), 10), 10);
    listRow(candidateBssid, -80, 5, 2);  // roam threshold -80 dBm
    EXPECT_EQ(ccxRssiThresholdApply(dev(), 10), 15);
    EXPECT_EQ(ccxRssiThresholdApply(dev(), 20), 20);
    ccxApListFree(dev());
}

TEST_F(Roam, KeepAliveGoesOutOnlyOnAnIdleLinkToACcxAp)
{
    adapter->activeConfig.connRefreshTime = 10;
    cserv->lastActivity = world.now - 10'001;
    ccx->keepAliveTime = world.now - 10'001;
    ccxKeepAliveSend(dev());
    ASSERT_EQ(world.powerFrames.size(), 1u);
    const Bytes& f = world.powerFrames[0];
    EXPECT_EQ(f.size(), 24u);
    EXPECT_EQ(f[0], 0x48) << "null data";
    EXPECT_EQ(slice(f, 4, 6), Bytes(apBssid, apBssid + 6));
    EXPECT_EQ(ccx->keepAliveTime, world.now);

    world.now += 5'000;
    cserv->lastActivity = world.now - 20'000;
    ccxKeepAliveSend(dev());
    EXPECT_EQ(world.powerFrames.size(), 1u) << "one sent within the interval";

    world.now += 6'000;
    adapter->activeConfig.connRefreshTime = 0;
    ccxKeepAliveSend(dev());
    own->ccxCapable = 0;
    adapter->activeConfig.connRefreshTime = 10;
    ccxKeepAliveSend(dev());
    EXPECT_EQ(world.powerFrames.size(), 1u) << "off, or not a CCX AP";
    own->ccxCapable = 1;
    world.frameTransmit = Status::SendFailed;
    ccxKeepAliveSend(dev());
    EXPECT_EQ(world.powerFrames.size(), 2u);
    EXPECT_NE(ccx->keepAliveTime, world.now) << "a failed send is tried again";
}

// The start every host indication shares.
void expectIndicationHead(const Bytes& f)
{
    EXPECT_EQ(slice(f, 0, 6), Bytes(stationMac, stationMac + 6));
    EXPECT_EQ(slice(f, 6, 6), Bytes(stationMac, stationMac + 6));
    const uint16_t following = static_cast<uint16_t>(f.size() - 14);
    EXPECT_EQ(f[12] << 8 | f[13], following);
    EXPECT_EQ(slice(f, 14, 8), (Bytes{0xAA, 0xAA, 0x03, 0x02, 0x5A, 0x4C, 0, 0}));
    EXPECT_EQ(f[22] << 8 | f[23], following);
}

TEST_F(Roam, FrameLogCopiesTheFrameWithDirectionAndTsf)
{
    const Bytes frame{0xB0, 0x00, 1, 2, 3, 4};
    ccxFrameLogIndicate(dev(), frame.data(), 6, 0);
    ccxFrameLogIndicate(dev(), frame.data(), 6, 1);
    ASSERT_EQ(world.hostFrames.size(), 2u);
    const Bytes& rx = world.hostFrames[0];
    expectIndicationHead(rx);
    ASSERT_EQ(rx.size(), 38u + 6 + 4);
    EXPECT_EQ(slice(rx, 24, 6), (Bytes{0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(slice(rx, 30, 8), (Bytes{8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(slice(rx, 38, 10), (Bytes{0xB0, 0x00, 1, 2, 3, 4, 0, 0, 0, 0}));
    const Bytes& tx = world.hostFrames[1];
    ASSERT_EQ(tx.size(), 38u + 6);
    EXPECT_EQ(tx[28], 0);
    world.failAllocations = true;
    ccxFrameLogIndicate(dev(), frame.data(), 6, 0);
    EXPECT_EQ(world.hostFrames.size(), 2u);
}

TEST_F(Roam, RoamReportCarriesTheRoamTimeModulo65536)
{
    const uint8_t previous[6] = {0x00, 0x40, 0x96, 0x00, 0x00, 0x99};
    std::memcpy(ccx->prevApBssid, previous, 6);
    ccx->disconnectTime = world.now - 70'000;
    ccx->prevApReason = 1;
    ccx->assocStatus = 0x0102;
    ccxRoamReportIndicate(dev());
    ASSERT_EQ(world.hostFrames.size(), 1u);
    const Bytes& f = world.hostFrames[0];
    ASSERT_EQ(f.size(), 54u);
    expectIndicationHead(f);
    EXPECT_EQ(slice(f, 24, 5), (Bytes{0, 1, 0, 25, 0}));
    EXPECT_EQ(slice(f, 37, 6), Bytes(previous, previous + 6));
    EXPECT_EQ(slice(f, 43, 6), Bytes(apBssid, apBssid + 6));
    EXPECT_EQ(f[49] | f[50] << 8, 70'000 % 65'536);
    EXPECT_EQ(slice(f, 51, 3), (Bytes{1, 0x02, 0x01}));
}

TEST_F(Roam, SecurityElementFindingsAreIndicatedOneBitEach)
{
    const uint8_t rsn[] = {48, 4, 1, 0, 0xAB, 0xCD};
    std::memcpy(own->rsn, rsn, sizeof(rsn));
    ccxAssocIeIndicateMask(dev(), 2, 0x14 | 0x40);
    ASSERT_EQ(world.hostFrames.size(), 2u);
    const Bytes& f = world.hostFrames[0];
    ASSERT_EQ(f.size(), 6u + 45);
    expectIndicationHead(f);
    EXPECT_EQ(slice(f, 24, 5), (Bytes{0, 1, 1, 22, 0}));
    EXPECT_EQ(slice(f, 37, 6), Bytes(apBssid, apBssid + 6));
    EXPECT_EQ(slice(f, 43, 8), (Bytes{48, 4, 1, 0, 0xAB, 0xCD, 4, 0}));
    EXPECT_EQ(world.hostFrames[1][49], 16);

    own->wpa[1] = 255;  // longer than the descriptor keeps
    ccxAssocIeIndicate(dev(), 1, 1);
    ASSERT_EQ(world.hostFrames.size(), 3u);
    EXPECT_EQ(world.hostFrames[2].size(), sizeof(own->wpa) + 45);
}

} // namespace
} // namespace zel::test
