// Beacon generation: the content-after-beacon queue is emptied only when a vap's
// own group traffic is due behind its beacon while another vap's frames still wait
// there, with staggered beacons.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "common/lmac/device/chan/modes.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/device/htc_client/htc_beacon.h"
#include "common/lmac/device/txq.h"
#include "common/lmac/device/vap.h"
#include "common/lmac/hal/hal.h"
#include "common/lmac/htc/htc/htc.h"
#include "common/lmac/htc/osl/winxp/nbuf/osl_nbuf.h"
#include "ndis/os/nbuf.h"

namespace zel {

namespace {
std::vector<const zel_txq*> emptied;
} // namespace

// What htc_beacon.cpp reaches outside itself. Only the queue drain is watched;
// the beacon sends are not reached by these cases.
void zel_hwq_empty(ZelDevice*, zel_txq* queue, uint32_t) { emptied.push_back(queue); }
ZelVap* zel_vap_get(ZelDevice* device, uint32_t index) { return index < devVapSlots ? device->vaps[index] : nullptr; }
ZelBeaconBuf* zel_vap_beacon(ZelDevice* device, uint32_t index)
{
    ZelVap* vap = zel_vap_get(device, index);
    return vap != nullptr ? vap->beacon : nullptr;
}
uint16_t osl_nbuf_len(const NBUF_DESC* buffer) { return static_cast<uint16_t>(nbuf::segLen(*buffer)); }
uint32_t osl_nbuf_map(OS_DEV_INFO*, NBUF_DESC*, uint32_t, uint32_t) { return 0; }
uint16_t osl_nbuf_headroom(const NBUF_DESC*) { return 0; }
uint8_t* osl_nbuf_push_head(NBUF_DESC*, uint16_t) { return nullptr; }
void osl_nbuf_free(NBUF_DESC*) {}
// The HAL's method wrappers open a call scope; no register traffic is watched.
HalCall::HalCall(HalState* hal) : hal_(hal) {}
HalCall::~HalCall() {}
NBUF_DESC* osl_nbuf_alloc(OS_DEV_INFO&, uint32_t, uint16_t) { return nullptr; }
Status HTCSend(HtcTarget*, NBUF_DESC*, NBUF_DESC*, uint8_t) { return Status::Done; }
void zel_setslottime(ZelDevice*) {}
void zel_set_defant(ZelDevice*, uint32_t) {}

namespace {

constexpr uint32_t vapIndex = 1;
constexpr int32_t cabNumber = 8;
constexpr size_t timAt = 36;  // where the beacon's TIM element starts
constexpr size_t bitmapControl = 4;
constexpr uint8_t groupTraffic = 0x01;

// Two vaps with staggered beacons; vap 1 has group traffic queued and announces it
// in its TIM, and frames of the other vap's DTIM still sit on the CAB queue.
class HtcBeaconGenerate : public ::testing::Test {
public:
    void SetUp() override
    {
        emptied.clear();
        device = std::make_unique<ZelDevice>();
        frameBytes.fill(0);
        frameBytes[timAt] = 5;  // TIM: id, length, DTIM count, period, bitmap control
        frameBytes[timAt + 1] = 4;
        frameBytes[timAt + bitmapControl] = groupTraffic;
        frame.data = frameBytes.data();
        nbuf::setSegLen(frame, frameBytes.size());
        beacon.frame = &frame;
        beacon.offsets.tim = frameBytes.data() + timAt;
        vap.beacon = &beacon;
        vap.txq.depth = 2;
        device->vaps[0] = &other;
        device->vaps[vapIndex] = &vap;
        device->vapCount = 2;
        device->flags.set(DevFlag::ApAdhocCap20);
        device->queues.cabQueue = cabNumber;
        device->queues.txq[cabNumber].depth = 3;
    }

    ZelBeaconBuf* generate() { return zel_htc_beacon_generate(device.get(), vapIndex); }

    std::unique_ptr<ZelDevice> device;
    std::array<uint8_t, 48> frameBytes{};
    NBUF_DESC frame{};
    ZelBeaconBuf beacon{};
    ZelVap vap{};
    ZelVap other{};
};

TEST_F(HtcBeaconGenerate, StaleCabFramesAreDrainedBeforeTheVapsOwnGroupTraffic)
{
    EXPECT_EQ(generate(), &beacon);
    ASSERT_EQ(emptied.size(), 1u);
    EXPECT_EQ(emptied[0], &device->queues.txq[cabNumber]);
}

TEST_F(HtcBeaconGenerate, AnyMissingConditionLeavesTheCabQueueAlone)
{
    struct Case {
        const char* name;
        void (*change)(HtcBeaconGenerate&);
    } cases[] = {
        {"no group traffic queued on the vap", [](HtcBeaconGenerate& t) { t.vap.txq.depth = 0; }},
        {"TIM announces no group traffic",
         [](HtcBeaconGenerate& t) { t.frameBytes[timAt + bitmapControl] = 0xFE; }},
        {"beacon without a TIM", [](HtcBeaconGenerate& t) { t.beacon.offsets.tim = nullptr; }},
        {"TIM pointer outside the frame",
         [](HtcBeaconGenerate& t) { t.beacon.offsets.tim = t.frameBytes.data() + t.frameBytes.size(); }},
        {"TIM cut off before its bitmap control",
         [](HtcBeaconGenerate& t) { nbuf::setSegLen(t.frame, timAt + bitmapControl); }},
        {"CAB queue empty", [](HtcBeaconGenerate& t) { t.device->queues.txq[cabNumber].depth = 0; }},
        {"no CAB queue", [](HtcBeaconGenerate& t) { t.device->queues.cabQueue = -1; }},
        {"CAB queue number out of range",
         [](HtcBeaconGenerate& t) { t.device->queues.cabQueue = static_cast<int32_t>(devHwQueues); }},
        {"a single vap", [](HtcBeaconGenerate& t) { t.device->vapCount = 1; }},
        {"beacons not staggered", [](HtcBeaconGenerate& t) { t.device->flags.clear(DevFlag::ApAdhocCap20); }},
    };
    for (const Case& c : cases) {
        SetUp();
        c.change(*this);
        EXPECT_EQ(generate(), &beacon) << c.name;
        EXPECT_TRUE(emptied.empty()) << c.name;
    }
}

TEST_F(HtcBeaconGenerate, AVapWithoutABeaconGivesNoneAndDrainsNothing)
{
    vap.beacon = nullptr;
    EXPECT_EQ(generate(), nullptr);
    EXPECT_EQ(zel_htc_beacon_generate(device.get(), 3), nullptr);
    EXPECT_TRUE(emptied.empty());
}

} // namespace
} // namespace zel
