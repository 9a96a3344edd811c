// The device object: an attach that fails at the HAL leaves nothing behind, the
// capability queries, and the wake bracket's lock naming the operation that waited.

#include <gtest/gtest.h>

#include <memory>

#include "common/lmac/device/core/attach.h"
#include "common/lmac/device/core/attach_params.h"
#include "common/lmac/device/core/open.h"
#include "common/lmac/device/glue/dev_ops.h"
#include "common/lmac/device/glue/upcall.h"
#include "common/lmac/device/htc_client/htc_open.h"
#include "common/lmac/hal/params.h"
#include "ndis/adapter.h"
#include "tests/common/lmac/device/core/fake_hal.h"

namespace zel {
namespace {

// Exercises the device object from a failed attach through its queries to stop and suspend. The
// attach tests call zel_dev_attach directly and check the status, the two output pointers and,
// after a HAL failure, the allocation count. The later fixtures build on FakeHalTest, whose HAL
// double answers from sets the test fills and records the interrupt masks written. The stop tests
// run zel_stop_locked on a separate NDIS thread, so that a lock held by the test's own thread can
// make it wait.
class DeviceAttach : public zelsim::BenchTest {};

TEST_F(DeviceAttach, AFailedHalAttachUnwindsToNothing)
{
    auto os = std::make_unique<OS_DEV_INFO>();
    const ZelDevAttachParams params{};
    const HalParams halParams{};
    const uint32_t bus[3] = {};
    // Deliberately not null and never dereferenced: finding null afterwards proves that the failed
    // attach cleared both outputs.
    ZelDevice* device = reinterpret_cast<ZelDevice*>(1);
    const ZelDevOps* ops = reinterpret_cast<const ZelDevOps*>(1);
    // Counted after the test's own allocations, so a difference can only come from the attach.
    const size_t before = zelsim::liveAllocations();

    EXPECT_EQ(zel_dev_attach(0x23, bus, nullptr, &devUpcallTable, os.get(), &device, &ops, &params, &halParams),
              NDIS_STATUS_FAILURE);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(ops, nullptr);
    EXPECT_EQ(zelsim::liveAllocations(), before);
    // The one read-only table carries the host-target open for every adapter.
    EXPECT_EQ(zelDevOps.zel_open, &zel_htc_open);
}

TEST_F(DeviceAttach, NoMemoryForTheDeviceIsAResourceFailure)
{
    auto os = std::make_unique<OS_DEV_INFO>();
    const ZelDevAttachParams params{};
    const HalParams halParams{};
    const uint32_t bus[3] = {};
    ZelDevice* device = nullptr;
    const ZelDevOps* ops = nullptr;
    // Here the device's own allocation fails, before the HAL is reached, which is why the status
    // is not the plain failure of the test above.
    zelsim::failNth(zelsim::Fault::Allocation, 1);
    EXPECT_EQ(zel_dev_attach(0x23, bus, nullptr, &devUpcallTable, os.get(), &device, &ops, &params, &halParams),
              NDIS_STATUS_RESOURCES);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(ops, nullptr);
}

class DeviceCapability : public FakeHalTest {};

TEST_F(DeviceCapability, EachIdAsksItsOwnSource)
{
    // These are the HAL's numbers, not the ids asked below: id 5, for one, is answered by HAL
    // capability 15, which is left out at first.
    hal().capabilities = {14, 21, 43, 63};
    hal().subCapabilities = {{19, 1}};
    device().flags.set(DevFlag::Cap5B | DevFlag::Wmm);
    device().flags2.set(DevFlag2::Cap96 | DevFlag2::Cap58High);
    struct Case {
        uint32_t id;
        uint32_t answer;
    };
    // The answers are not all yes or no: id 14 gives 2.
    const Case cases[] = {
        {0, 1}, {1, 0}, {2, 0}, {4, 1},  {5, 0},  {6, 1},  {7, 0},  {9, 1},  {11, 1},
        {12, 0}, {13, 1}, {14, 2}, {15, 0}, {16, 1}, {21, 1}, {22, 0}, {40, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zel_has_capability(&device(), c.id), c.answer) << "id " << c.id;
    // Id 5: the device flag wins, else the HAL's capability 15.
    hal().capabilities.insert(15);
    EXPECT_EQ(zel_has_capability(&device(), 5), 1u);
}

TEST_F(DeviceCapability, DeviceInfoBeyondTheRadioRevisionsIsZero)
{
    hal().state.ident = {.macVersion = 0x14, .macRevision = 2, .phyRevision = 3, .radioRevision5GHz = 4,
                         .radioRevision2GHz = 5};
    // Ids 0 to 4 follow the order of the fields set above. Ids 5 and 6 lie past the last one and
    // must give 0.
    const uint32_t expected[] = {0x14, 2, 3, 4, 5, 0, 0};
    for (uint32_t id = 0; id < std::size(expected); ++id)
        EXPECT_EQ(zel_get_device_info(&device(), id), expected[id]) << "id " << id;
    // The only pair present is the one that the Clear query looks up, so Tkip finds nothing and
    // gives 0.
    hal().subCapabilities = {{1, 5}};
    EXPECT_EQ(zel_has_cipher(&device(), HalCipher::Clear), 1u);
    EXPECT_EQ(zel_has_cipher(&device(), HalCipher::Tkip), 0u);
}

class WakeBracketLock : public FakeHalTest {};

TEST_F(WakeBracketLock, AWaitThatTimesOutNamesTheOperationAndGoesOn)
{
    device().power.lock.init();
    device().power.resetLock.init();
    device().flags.set(DevFlag::Invalid);
    // Taken on this thread and kept, so the stop on the other thread cannot get it.
    ASSERT_TRUE(device().power.lock.acquire(ZEL_HERE));
    zelsim::expectLockTimeouts(2);  // both halves of the bracket wait
    // Starts at a value the stop does not return here, so the 0 below shows that the lambda ran.
    int result = -1;
    ASSERT_TRUE(zelsim::runOnNdisThread([&] { result = zel_stop_locked(&device()); }));
    EXPECT_EQ(result, 0);
    ASSERT_GE(zelsim::debugLines().size(), 1u);
    // rfind with position 0 matches only at the start of the line, which makes this a prefix test.
    EXPECT_EQ(zelsim::debugLines().front().rfind("zel_stop_locked_", 0), 0u) << zelsim::debugLines().front();
    // The count is balanced although neither wait got the lock.
    EXPECT_EQ(device().power.wakeCount, 0u);
}

TEST_F(WakeBracketLock, StoppingAnInvalidDeviceLeavesTheChipAloneAndForgetsTheReceiveLink)
{
    device().power.lock.init();
    device().flags.set(DevFlag::Invalid);
    uint32_t lastLink = 0;
    // Any address that is not null will do; the stop has to clear it even though it skips the
    // hardware.
    device().rxRing.link = &lastLink;
    int result = -1;
    ASSERT_TRUE(zelsim::runOnNdisThread([&] { result = zel_stop_locked(&device()); }));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(device().rxRing.link, nullptr);
    // No interrupt mask was written, so the stop did not touch the chip's interrupts.
    EXPECT_TRUE(hal().interruptMasks.empty());
}

TEST_F(WakeBracketLock, SuspendOfAnInvalidDeviceChangesNothing)
{
    device().flags.set(DevFlag::Invalid | DevFlag::SwRadioOn);
    EXPECT_EQ(zel_suspend(&device()), NDIS_STATUS_FAILURE);
    EXPECT_TRUE(hal().interruptMasks.empty());
    // Comparing the whole set shows that the refused suspend neither cleared the radio flag nor
    // added another.
    EXPECT_EQ(device().flags, DevFlag::Invalid | DevFlag::SwRadioOn);
}

} // namespace
} // namespace zel
