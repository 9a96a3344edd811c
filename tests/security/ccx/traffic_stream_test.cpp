// The CCX traffic stream: its records and budget, the TSPEC built from them,
// and the metrics report with its delays, bins and roams.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ndis/adapter.h"
#include "ndis/os/nbuf.h"
#include "ndis/os/os_memory.h"
#include "security/ccx/ccx.h"
#include "security/ccx/ccx_info.h"
#include "security/ccx/ccx_station.h"
#include "security/ccx/iapp.h"
#include "wlan/elements/info_element.h"
#include "wlan/node/sib.h"
#include "wlan/scan/bss_descr.h"

namespace zel {
namespace {

using Bytes = std::vector<uint8_t>;

struct StreamWorld {
    uint32_t nowMs = 1000;
    std::vector<SIB*> nodes;
    BSSDESCR* current = nullptr;
    std::vector<Bytes> reports;
    std::vector<std::string> destinations;
};
StreamWorld world;

} // namespace

uint32_t osGetSystemUpTime() { return world.nowMs; }
BSSDESCR* wlanCurrentBss(WLAN_DEV_INFO&) { return world.current; }
SIB* wlanSibFind(WLAN_DEV_INFO&, const uint8_t* mac)
{
    for (SIB* node : world.nodes)
        if (std::memcmp(node->mac, mac, 6) == 0)
            return node;
    return nullptr;
}
int ccxFrameSend(WLAN_DEV_INFO&, const uint8_t*, uint8_t type, const uint8_t* payload, uint32_t length,
                 uint8_t subtype, const uint8_t* destination, const uint8_t*, const uint8_t* iappDestination,
                 uint16_t, uint32_t fourAddress)
{
    EXPECT_EQ(type, 0x32);
    EXPECT_EQ(subtype, 0x81);
    EXPECT_EQ(fourAddress, 0u);
    EXPECT_EQ(Bytes(iappDestination, iappDestination + 6), Bytes(6, 0));
    world.reports.emplace_back(payload, payload + length);
    world.destinations.push_back(std::to_string(destination[5]));
    return 0;
}

namespace {

uint16_t le16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
uint32_t le32(const Bytes& b, size_t at) { return le16(b, at) | static_cast<uint32_t>(le16(b, at + 2)) << 16; }

Bytes tspecElement(uint8_t tsid, uint8_t up, uint32_t minDataRate, uint32_t minPhyRate)
{
    Bytes e{221, 61, 0x00, 0x50, 0xF2, 2, 2, 1};
    e.resize(63, 0);
    e[8] = static_cast<uint8_t>(0x01 | tsid << 1 | 0x60);
    e[9] = static_cast<uint8_t>(up << 3 | 0x04);
    e[10] = 0x55;
    for (int i = 0; i < 4; ++i) {
        e[8 + 27 + i] = static_cast<uint8_t>(minDataRate >> 8 * i);
        e[8 + 47 + i] = static_cast<uint8_t>(minPhyRate >> 8 * i);
    }
    e[8 + 3] = 0xD0;                    // nominal MSDU size
    e[8 + 53] = 0x12, e[8 + 54] = 0x34;  // medium time
    return e;
}

class TrafficStream : public ::testing::Test {
protected:
    std::unique_ptr<WLAN_DEV_INFO> adapter = std::make_unique<WLAN_DEV_INFO>();
    CCX_INFO ccx{};
    SIB own{};
    SIB ap{};
    SIB otherAp{};
    BSSDESCR current{};

    void SetUp() override
    {
        world = StreamWorld{};
        adapter->pCcxInfo = &ccx;
        adapter->pOwnSib = &own;
        own.flags.set(NodeFlag::Authenticated | NodeFlag::Associated | NodeFlag::Joined);
        const uint8_t bssid[6] = {2, 0, 0, 0, 0, 0xA1};
        std::memcpy(ap.mac, bssid, 6);
        std::memcpy(current.bssid, bssid, 6);
        otherAp.mac[5] = 0xB2;
        world.nodes = {&ap, &otherAp};
        world.current = &current;
    }
    void admit(uint8_t up = 6)
    {
        const Bytes e = tspecElement(up, up, 80'000, 6'000'000);
        ASSERT_EQ(ccxTspecRecord(*adapter, up, e.data(), ccxTspecAdmitted), 0);
        adapter->tsmMetricsEnabled = 1;
    }
    // A data frame queued `queuedAgoMs` before it completes now.
    void complete(uint32_t queuedAgoMs)
    {
        NBUF_DESC frame{};
        frame.timeStampMs = world.nowMs - queuedAgoMs;
        ccxTxDelayRecord(*adapter, &frame);
    }
    Bytes report() const { return Bytes(ccx.tsmReport, ccx.tsmReport + ccxTsmReportBytes); }
};

TEST_F(TrafficStream, OnlyAUsableVoiceOrVideoStreamIsRecorded)
{
    struct Case {
        const char* name;
        uint32_t up;
        uint32_t minDataRate;
        uint32_t minPhyRate;
    };
    const Case refused[] = {
        {"PHY rate 999", 6, 80'000, 999},
        {"data rate 999", 7, 999, 6'000'000},
        {"best effort", 5, 80'000, 6'000'000},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        const auto up = static_cast<uint8_t>(c.up);
        const Bytes e = tspecElement(up, up, c.minDataRate, c.minPhyRate);
        EXPECT_EQ(ccxTspecRecord(*adapter, c.up, e.data(), ccxTspecAdmitted), -1);
        EXPECT_EQ(ccxTsPriorityGet(*adapter), 0u);
        EXPECT_EQ(adapter->tsStreamAdmitted, 0);
    }
    EXPECT_EQ(ccxTspecRecord(*adapter, 6, nullptr, ccxTspecAdmitted), -1);

    // Asked for: the priority is known, nothing is admitted yet.
    const Bytes video = tspecElement(6, 6, 80'000, 6'000'000);
    ASSERT_EQ(ccxTspecRecord(*adapter, 6, video.data(), ccxTspecRequested), 0);
    EXPECT_EQ(ccxTsPriorityGet(*adapter), 6u);
    EXPECT_EQ(adapter->tsStreamAdmitted, 0);
    EXPECT_EQ(ccx.admittedBudget, 80'000u / 6'000u * 31u);
    // A voice stream takes precedence once admitted.
    const Bytes voice = tspecElement(7, 7, 64'000, 2'000'000);
    ASSERT_EQ(ccxTspecRecord(*adapter, 7, voice.data(), ccxTspecAdmitted), 0);
    EXPECT_EQ(ccxTsPriorityGet(*adapter), 7u);
    EXPECT_EQ(adapter->tsStreamAdmitted, 1);
    EXPECT_EQ(ccx.tsmReport[33], 7);
    ccxTspecFlagsClear(*adapter);
    EXPECT_EQ(ccxTsPriorityGet(*adapter), 0u);
}

TEST_F(TrafficStream, TspecIsRebuiltWithThePriorityAsItsTsid)
{
    const Bytes e = tspecElement(3, 6, 80'000, 6'000'000);
    ASSERT_EQ(ccxTspecRecord(*adapter, 6, e.data(), ccxTspecRequested), 0);
    uint8_t out[80] = {};
    EXPECT_EQ(wmmTspecIeBuild(*adapter, out, 0, 1), out + 63);
    Bytes expected = e;
    expected[8] = 0x01 | 6 << 1 | 0x60;  // traffic type and direction kept, TSID = user priority
    expected[10] = 0;
    expected[8 + 53] = 0, expected[8 + 54] = 0;  // no medium time asked for
    EXPECT_EQ(Bytes(out, out + 63), expected);
}

TEST_F(TrafficStream, CandidateMustCarryTheAdmittedBudget)
{
    EXPECT_TRUE(ccxBssAdmitCheck(*adapter, current));  // nothing admitted
    admit();
    EXPECT_TRUE(ccxBssAdmitCheck(*adapter, current));  // no load element
    const uint16_t budget = static_cast<uint16_t>(ccx.admittedBudget);
    const auto below = static_cast<uint16_t>(budget - 1);
    const uint8_t load[7] = {11, 5, 3, 0, 40, static_cast<uint8_t>(below), static_cast<uint8_t>(below >> 8)};
    std::memcpy(current.qbssLoad, load, sizeof load);
    EXPECT_FALSE(ccxBssAdmitCheck(*adapter, current));
    current.qbssLoad[5] = static_cast<uint8_t>(budget), current.qbssLoad[6] = static_cast<uint8_t>(budget >> 8);
    EXPECT_TRUE(ccxBssAdmitCheck(*adapter, current));
}

TEST_F(TrafficStream, QueueDelaysFallIntoTheirBins)
{
    admit();
    for (const uint32_t delay : {0u, 10u, 11u, 20u, 21u, 40u, 41u, 500u})
        complete(delay);
    const Bytes r = report();
    EXPECT_EQ(le16(r, 12), 2);  // 0 and 10 ms
    EXPECT_EQ(le16(r, 14), 2);  // 11 and 20
    EXPECT_EQ(le16(r, 16), 2);  // 21 and 40
    EXPECT_EQ(le16(r, 18), 2);  // 41 and 500
    EXPECT_EQ(le16(r, 26), 8);
    EXPECT_EQ(le16(r, 10), 0 + 10 + 11 + 20 + 21 + 40 + 41 + 500);

    // Without metrics nothing is counted.
    adapter->tsmMetricsEnabled = 0;
    complete(5);
    EXPECT_EQ(report(), r);
}

TEST_F(TrafficStream, ReportGoesAtTheIntervalWithAveragesAndStartsAfresh)
{
    admit();
    INFO_ELEMENT_SET elements{};
    const uint8_t metrics[10] = {221, 8, 0x00, 0x40, 0x96, 7, 0, 1, 0x2C, 0x01};  // 300 TU
    elements[IeSlot::CiscoType7] = metrics;
    ccxTsmIntervalSet(*adapter, elements);
    EXPECT_EQ(ccx.tsmInterval, 3);

    // Two frames: queue delays 4 and 8 ms; media delays 4 (queued into an
    // empty queue 4 ms ago) and 2 (head since the first completed).
    complete(4);
    world.nowMs += 2;
    complete(8);
    for (int tick = 0; tick < 2; ++tick)
        ccxTsmPollTick(*adapter);
    EXPECT_TRUE(world.reports.empty());
    ccxTsmPollTick(*adapter);
    ASSERT_EQ(world.reports.size(), 1u);
    EXPECT_EQ(world.destinations[0], std::to_string(0xA1));
    const Bytes& r = world.reports[0];
    ASSERT_EQ(r.size(), 34u);
    EXPECT_EQ(Bytes(r.begin(), r.begin() + 10), (Bytes{0, 0, 39, 0, 28, 0, 0, 0, 0, 8}));
    EXPECT_EQ(le16(r, 10), 6);         // (4 + 8) / 2 ms
    EXPECT_EQ(le32(r, 20), 3000u);     // (4 + 2) x 1000 / 2 us
    EXPECT_EQ(le16(r, 26), 2);
    EXPECT_EQ(le16(r, 31), 2);         // the last frame's media delay
    EXPECT_EQ(r[33], 6);

    // The next interval starts from zero, still naming the stream; without a
    // frame the averages go as they are.
    EXPECT_EQ(ccx.tsmTicks, 0);
    for (int tick = 0; tick < 3; ++tick)
        ccxTsmPollTick(*adapter);
    ASSERT_EQ(world.reports.size(), 2u);
    Bytes quiet(34, 0);
    quiet[2] = 39, quiet[4] = 28, quiet[9] = 8, quiet[33] = 6;
    EXPECT_EQ(world.reports[1], quiet);

    // Not associated: no report, the count goes on.
    own.flags.clear(NodeFlag::Associated);
    for (int tick = 0; tick < 3; ++tick)
        ccxTsmPollTick(*adapter);
    EXPECT_EQ(world.reports.size(), 2u);
}

TEST_F(TrafficStream, RoamToAnotherApIsCountedWithItsDelay)
{
    admit();
    ccxRoamCountUpdate(*adapter, 1);  // the first AP: remembered, no roam
    EXPECT_EQ(ccx.tsmReport[28], 0);
    complete(1);  // the last frame before the roam, at 1000 ms

    // Reassociated to another AP after a roam for a better AP.
    std::memcpy(current.bssid, otherAp.mac, 6);
    ccx.prevApReason = 8;
    world.nowMs = 1250;
    ccxRoamCountUpdate(*adapter, 1);
    EXPECT_EQ(ccx.tsmReport[28], 1);
    EXPECT_EQ(ccx.roamInProgress, 1);
    complete(1);
    EXPECT_EQ(le16(report(), 29), 250);
    EXPECT_EQ(ccx.roamInProgress, 0);

    // A disconnection for another reason is no roam.
    std::memcpy(current.bssid, ap.mac, 6);
    ccx.prevApReason = 3;
    ccxRoamCountUpdate(*adapter, 1);
    EXPECT_EQ(ccx.tsmReport[28], 1);
}

} // namespace
} // namespace zel

namespace zel {
// The adapter owns some of its blocks, so its take-down links the free; no case
// allocates through it.
void osMemFree(void* pointer, uint32_t) { std::free(pointer); }
} // namespace zel
