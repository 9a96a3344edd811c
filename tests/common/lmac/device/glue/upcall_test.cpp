// The pure logic of the upcalls: key index of a received frame, link averages,
// PS-Poll pacing, node rate flags and the receive-filter flags.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/lmac/device/glue/adapter_state.h"
#include "common/lmac/device/glue/glue.h"
#include "common/lmac/device/glue/rx_indicate.h"
#include "common/lmac/device/glue/upcall.h"
#include "ndis/adapter.h"

namespace zel {
namespace {

struct Slots {
    std::vector<uint32_t> keyed;
};
bool slotHasKey(const void* context, uint32_t slot)
{
    for (uint32_t s : static_cast<const Slots*>(context)->keyed)
        if (s == slot)
            return true;
    return false;
}

// A protected data frame (no QoS, no fourth address) whose IV names key id `keyId`.
std::vector<uint8_t> protectedData(uint8_t keyId, size_t ivBytes = 4)
{
    std::vector<uint8_t> frame(24 + ivBytes, 0);
    frame[0] = 0x08;
    frame[1] = 0x40;
    if (ivBytes >= 4)
        frame[24 + 3] = static_cast<uint8_t>(keyId << 6);
    return frame;
}

TEST(RxKeyIndex, UpperQuarterFallsBackWhenItsSlotHoldsNoKey)
{
    const Slots slots{{35, 70}};
    const std::vector<uint8_t> none;
    struct Case {
        uint32_t argument, expected;
    };
    const Case cases[] = {{33, 1}, {35, 35}, {70, 70}, {3, 3}, {200, 168}, {129, 97}};
    for (const Case& c : cases)
        EXPECT_EQ(glueRxKeyIndex(c.argument, none, 128, slotHasKey, &slots), c.expected) << c.argument;
}

TEST(RxKeyIndex, KeyIdComesFromTheIvOfProtectedDataOnly)
{
    const Slots slots{};
    EXPECT_EQ(glueRxKeyIndex(devRxKeyIndexFromFrame, protectedData(2), 128, slotHasKey, &slots), 2u);
    std::vector<uint8_t> qos = protectedData(3, 6);
    qos[0] = 0x88;  // QoS data: the IV starts two bytes later
    qos[24 + 2 + 3] = 3u << 6;
    EXPECT_EQ(glueRxKeyIndex(devRxKeyIndexFromFrame, qos, 128, slotHasKey, &slots), 3u);
    std::vector<uint8_t> clear = protectedData(2);
    clear[1] = 0;
    EXPECT_EQ(glueRxKeyIndex(devRxKeyIndexFromFrame, clear, 128, slotHasKey, &slots), 0u);
    // Too short to hold the IV's key byte: no key, and nothing read past the frame.
    EXPECT_EQ(glueRxKeyIndex(devRxKeyIndexFromFrame, protectedData(1, 3), 128, slotHasKey, &slots), 0u);
    EXPECT_EQ(glueRxKeyIndex(devRxKeyIndexFromFrame, std::vector<uint8_t>{0x08}, 128, slotHasKey, &slots), 0u);
}

TEST(LinkAverage, WeakAcksLeaveTheAverageAndTheFirstValueIsTaken)
{
    SibLinkAverages a{.ackRssi = sibNoAckRssi};
    glueLinkAverage(a, DevTxRssiStatus{.ackRssi = -25});
    EXPECT_EQ(a.ackRssi, sibNoAckRssi);
    glueLinkAverage(a, DevTxRssiStatus{.ackRssi = 30});
    EXPECT_EQ(a.ackRssi, 3840);
    glueLinkAverage(a, DevTxRssiStatus{.ackRssi = 20});
    EXPECT_EQ(a.ackRssi, (9 * 3840 + 128 * 20) / 10);
}

TEST(PsPoll, EveryFourthRequestSendsWhileNothingIsPending)
{
    PsPollPacing pacing{};
    EXPECT_FALSE(gluePsPollStep(pacing, 0));
    EXPECT_FALSE(gluePsPollStep(pacing, 5));
    EXPECT_FALSE(gluePsPollStep(pacing, 5));
    EXPECT_FALSE(gluePsPollStep(pacing, 5));
    EXPECT_TRUE(gluePsPollStep(pacing, 5));
    EXPECT_EQ(pacing.counter, 0);
    EXPECT_EQ(pacing.word, 5u);
    pacing.pending = 1;
    EXPECT_TRUE(gluePsPollStep(pacing, 7));
    EXPECT_EQ(pacing.pending, 0);
}

TEST(TxResult, RetriesExhaustedOnlyWhenNotDelivered)
{
    EXPECT_EQ(glueTxResult(0), 0u);
    EXPECT_EQ(glueTxResult(txdone::RetriesExhausted), 0u);
    EXPECT_EQ(glueTxResult(txdone::NotDelivered), 1u);
    EXPECT_EQ(glueTxResult(txdone::NotDelivered | txdone::RetriesExhausted), 2u);
}

TEST(NodeRateFlags, HtFlagsNeedAnHtDeviceOnAnHtChannel)
{
    GlueNodeRateInputs in{.htCapable = true, .htChannel = true,
                          .node = {.ht = true, .twoStreams = true, .htCap = 0x0160, .width40 = true},
                          .txChainMask = 0x5, .channel40 = true, .sgi20Enabled = false, .local40 = true,
                          .stbcEnabled = true};
    EXPECT_EQ(glueNodeRateFlags(in), 0x8u | 0x1u | 0x4u | 0x2u | 0x40u | 0x100u);
    in.txChainMask = 0x1;
    in.channel40 = false;  // short GI at 20 MHz needs the adapter's flag
    EXPECT_EQ(glueNodeRateFlags(in) & (0x1u | 0x4u), 0u);
    in.sgi20Enabled = true;
    EXPECT_EQ(glueNodeRateFlags(in) & 0x4u, 0x4u);
    in.htChannel = false;
    EXPECT_EQ(glueNodeRateFlags(in), 0u);
}

TEST(RxFilterFlags, RequestWordAndHaltDecideTheFlags)
{
    auto adapter = std::make_unique<WLAN_DEV_INFO>();
    DevGlueHandle glue{};
    glue.adapter = adapter.get();
    EXPECT_EQ(devCbRxFilterFlags(&glue), 0x5u);
    adapter->devState.rxFilterRequest = rxrequest::BeaconFilter | rxrequest::Promiscuous;
    EXPECT_EQ(devCbRxFilterFlags(&glue), 0xfu);
    adapter->halting = 1;
    EXPECT_EQ(devCbRxFilterFlags(&glue), 0xeu);
}

} // namespace
} // namespace zel
