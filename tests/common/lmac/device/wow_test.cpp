// Wake-on-wireless: the pattern table, what arming and waking program into the
// HAL and the PCI power-management register, and the conversion of the host's
// Ethernet patterns into the 802.11 form the chip compares.

#include "common/lmac/device/wow.h"

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "common/lmac/device/core/device.h"
#include "common/lmac/device/glue/dev_ops.h"
#include "common/lmac/device/glue/glue.h"
#include "common/lmac/hal/hal.h"
#include "tests/ndis/os/adapter_bench.h"

namespace zel::test {
namespace {

constexpr size_t pmControl = 0x44;
constexpr uint8_t bssid[6] = {0x00, 0x03, 0x7f, 0x01, 0x02, 0x03};

using Bytes = std::array<uint8_t, 256>;

struct Applied {
    Bytes data;
    Bytes mask;
    uint32_t index;
    uint32_t length;
};

struct WowHal {
    HalState state{};  // first: the methods get this address
    bool unshifted = true;
    uint32_t interrupts = 0x80001234;
    uint32_t enableResult = 1;
    uint32_t reason = 0;
    uint32_t wakeUps = 0;
    std::vector<Applied> applied;
    std::vector<uint32_t> enables;
    std::vector<uint32_t> masks;
};
WowHal& of(HalState* hal) { return *reinterpret_cast<WowHal*>(hal); }

Bytes filled(uint8_t first, uint8_t rest = 0)
{
    Bytes b{};
    b.fill(rest);
    b[0] = first;
    return b;
}

class Wow : public AdapterBench {
protected:
    void SetUp() override
    {
        AdapterBench::SetUp();
        hal_ = std::make_unique<WowHal>();
        HalMethodTable& m = hal_->state.methods;
        m.getCapability = [](HalState* h, HalCap id, uint32_t, uint32_t*) -> uint32_t {
            return id == HalCap::Wow || (id == HalCap::WowUnshiftedMask && of(h).unshifted) ? HAL_OK : HAL_ENOTSUPP;
        };
        m.getInterrupts = [](HalState* h) -> uint32_t { return of(h).interrupts; };
        m.setInterrupts = [](HalState* h, uint32_t mask) -> uint32_t {
            of(h).masks.push_back(mask);
            return of(h).interrupts = mask, 0;
        };
        m.setPowerMode = [](HalState*, uint32_t, uint32_t) -> uint32_t { return 1; };
        m.setRxAbort = [](HalState*, uint32_t) -> uint32_t { return 1; };
        m.wowApplyPattern = [](HalState* h, const uint8_t* data, const uint8_t* mask, uint32_t index, uint8_t length) {
            Applied a{};
            std::memcpy(a.data.data(), data, 256);
            std::memcpy(a.mask.data(), mask, 256);
            a.index = index;
            a.length = length;
            of(h).applied.push_back(a);
        };
        m.wowEnable = [](HalState* h, uint32_t flags) -> uint32_t {
            of(h).enables.push_back(flags);
            return of(h).enableResult;
        };
        m.wowWakeUp = [](HalState* h) -> uint32_t {
            ++of(h).wakeUps;
            return of(h).reason;
        };
        device_ = std::make_unique<ZelDevice>();
        device_->os = os;
        device_->hal = &hal_->state;
        device_->power.lock.init();
        device_->power.resetLock.init();
        device_->flags.set(devRadioOn);
        device_->flags2.set(DevFlag2::WowSupported);
        device_->wow = &state_;
        std::memcpy(device_->radio.bssid, bssid, sizeof(bssid));
        zelsim::pciConfigFit();
    }

    void TearDown() override
    {
        AdapterBench::TearDown();
        device_.reset();
        hal_.reset();
    }

    uint16_t pm() const
    {
        const auto& pci = zelsim::pciConfig();
        return static_cast<uint16_t>(pci[pmControl] | pci[pmControl + 1] << 8);
    }

    ZelDevice* dev() { return device_.get(); }
    WowHal& hal() { return *hal_; }

private:
    ZelWowState state_{};
    std::unique_ptr<WowHal> hal_;
    std::unique_ptr<ZelDevice> device_;
};

TEST_F(Wow, PatternTableKeepsSixDistinctPatterns)
{
    const Bytes mask = filled(0);
    EXPECT_EQ(zel_wow_pattern_add(dev(), filled(1).data(), mask.data(), 40), 0u);
    // Same bytes and mask, another length: already there.
    EXPECT_EQ(zel_wow_pattern_add(dev(), filled(1).data(), mask.data(), 50), 0u);
    // Same bytes, another mask: a pattern of its own.
    EXPECT_EQ(zel_wow_pattern_add(dev(), filled(1).data(), filled(0xff).data(), 40), 0u);
    for (uint8_t p = 2; p <= 5; ++p)
        EXPECT_EQ(zel_wow_pattern_add(dev(), filled(p).data(), mask.data(), 40), 0u);
    EXPECT_EQ(zel_wow_pattern_add(dev(), filled(9).data(), mask.data(), 40), 0xffffffffu);

    EXPECT_EQ(zel_wow_pattern_remove(dev(), filled(9).data(), mask.data()), 0xffffffffu);
    EXPECT_EQ(zel_wow_pattern_remove(dev(), filled(2).data(), mask.data()), 0u);
    EXPECT_EQ(zel_wow_pattern_remove(dev(), filled(2).data(), mask.data()), 0xffffffffu);
    EXPECT_EQ(zel_wow_pattern_add(dev(), filled(9).data(), mask.data(), 44), 0u);
    EXPECT_EQ(dev()->wow->patterns[2].bytes[0], 9);  // the freed slot
    EXPECT_EQ(dev()->wow->patterns[0].length, 40u);
}

TEST_F(Wow, EnableProgramsBuiltInsThenStoredPatternsAndArms)
{
    dev()->radio.interruptMask = hal().interrupts;
    zel_wow_pattern_add(dev(), filled(1).data(), filled(0).data(), 40);
    zel_wow_pattern_add(dev(), filled(2).data(), filled(0).data(), 41);
    zel_wow_pattern_remove(dev(), filled(1).data(), filled(0).data());
    zel_wow_pattern_add(dev(), filled(3).data(), filled(0).data(), 256);
    zel_wow_events_set(dev(), 0x5);
    EXPECT_EQ(zel_wow_events_get(dev()), 0x5u);

    ASSERT_EQ(zel_set_wow_enable(dev()), 0u);
    ASSERT_EQ(hal().applied.size(), 4u);
    const Applied& disassoc = hal().applied[0];
    EXPECT_EQ(disassoc.index, 0u);
    EXPECT_EQ(disassoc.length, 22u);
    EXPECT_EQ(disassoc.data[0], 0xa0);
    EXPECT_EQ(0, std::memcmp(&disassoc.data[10], bssid, 6));
    EXPECT_EQ(0, std::memcmp(&disassoc.data[16], bssid, 6));
    EXPECT_EQ((std::vector<uint8_t>(disassoc.mask.begin(), disassoc.mask.begin() + 5)),
              (std::vector<uint8_t>{0xfe, 0x03, 0xc0, 0xff, 0xff}));
    EXPECT_EQ(hal().applied[1].index, 1u);
    EXPECT_EQ(hal().applied[1].data[0], 0xc0);
    // Stored patterns follow in slot order, the empty slot skipped.
    EXPECT_EQ(hal().applied[2].index, 2u);
    EXPECT_EQ(hal().applied[2].data[0], 3);
    EXPECT_EQ(hal().applied[2].length, 255u);  // all the HAL's length byte holds
    EXPECT_EQ(hal().applied[3].index, 3u);
    EXPECT_EQ(hal().applied[3].data[0], 2);

    EXPECT_EQ(hal().enables, (std::vector<uint32_t>{0x5}));
    EXPECT_EQ(hal().interrupts, 0x80040000u);
    EXPECT_EQ(pm(), 0x0103);
    EXPECT_TRUE(dev()->flags2.any(DevFlag2::WowArmed));

    // A beacon miss while armed shows in the reason even when the chip saw none.
    dev()->flags2.set(DevFlag2::WowBeaconMiss);
    EXPECT_EQ(zel_wow_wakeup(dev()), 0u);
    EXPECT_EQ(zel_wow_wake_reason_get(dev()), 0x8u);
    EXPECT_FALSE(dev()->flags2.any(DevFlag2::WowArmed | DevFlag2::WowBeaconMiss));
    EXPECT_EQ(hal().interrupts, 0x80001234u);
    EXPECT_EQ(dev()->radio.interruptMask, 0x80001234u);
    EXPECT_EQ(pm(), 0x8000);
}

TEST_F(Wow, EnableWithoutPatternEventLoadsNoneAndShiftedMaskOtherwise)
{
    zel_wow_events_set(dev(), 0x2);
    ASSERT_EQ(zel_set_wow_enable(dev()), 0u);
    EXPECT_TRUE(hal().applied.empty());
    zel_wow_wakeup(dev());

    hal().unshifted = false;
    zel_wow_events_set(dev(), 0x1);
    ASSERT_EQ(zel_set_wow_enable(dev()), 0u);
    ASSERT_EQ(hal().applied.size(), 2u);
    EXPECT_EQ((std::vector<uint8_t>(hal().applied[0].mask.begin(), hal().applied[0].mask.begin() + 4)),
              (std::vector<uint8_t>{0xef, 0x3f, 0x00, 0xfc}));
}

TEST_F(Wow, RefusedOrInvalidEnableLeavesTheDeviceUnarmed)
{
    // 0: the chip never went to sleep armed; -1: an older HAL's refusal.
    for (const uint32_t refusal : {0u, 0xffffffffu}) {
        SCOPED_TRACE(refusal);
        hal().enableResult = refusal;
        hal().interrupts = 0x80001234;
        dev()->radio.interruptMask = 0x80001234;
        zel_wow_events_set(dev(), 0x2);
        EXPECT_EQ(zel_set_wow_enable(dev()), 0xffffffffu);
        EXPECT_FALSE(dev()->flags2.any(DevFlag2::WowArmed));
        EXPECT_EQ(pm(), 0);
        EXPECT_EQ(dev()->power.wakeCount, 0u);
        EXPECT_EQ(hal().interrupts, 0x80001234u);  // the saved mask is back at once
        EXPECT_EQ(dev()->radio.interruptMask, 0x80001234u);
        EXPECT_EQ(hal().wakeUps, 1u);  // the chip leaves its half-made wake state
        hal().wakeUps = 0;
    }
    // Never armed, a wake-up leaves the chip and the PCI power state alone.
    hal().interrupts = 0x80005678;
    hal().reason = 0x1;
    EXPECT_EQ(zel_wow_wakeup(dev()), 0u);
    EXPECT_EQ(hal().interrupts, 0x80005678u);
    EXPECT_EQ(hal().wakeUps, 0u);
    EXPECT_EQ(pm(), 0);
    EXPECT_EQ(zel_wow_wake_reason_get(dev()), 0u);

    dev()->flags.set(DevFlag::Invalid);
    hal().enables.clear();
    EXPECT_EQ(zel_set_wow_enable(dev()), NDIS_STATUS_FAILURE);
    EXPECT_TRUE(hal().enables.empty());
}

TEST_F(Wow, CapableNeedsTheChipAndTheSetting)
{
    EXPECT_EQ(zel_wow_capable(dev()), 0u);
    dev()->config.wowConfig = 1;
    EXPECT_EQ(zel_wow_capable(dev()), 1u);
    dev()->flags2.clear(DevFlag2::WowSupported);
    EXPECT_EQ(zel_wow_capable(dev()), 0u);
    EXPECT_EQ(zel_wow_hw_supported(dev()), 1u);
    hal().unshifted = false;
    EXPECT_EQ(zel_wow_hw_supported(dev()), 0u);
}

// The conversion, with the device reached through the glue's operations table.
class DixPattern : public Wow {
protected:
    void SetUp() override
    {
        Wow::SetUp();
        ops_.zel_wow_hw_supported = zel_wow_hw_supported;
        glue_.device = dev();
        glue_.ops = &ops_;
        glue_.adapter = adapter;
    }

    // The mask as the host hands it: one bit for each pattern byte, no more.
    int convert(const std::vector<uint8_t>& dix, const std::vector<uint8_t>& maskBits, uint32_t extra)
    {
        std::vector<uint8_t> bits = maskBits;
        bits.resize((dix.size() + 7) / 8);
        return convertWithMask(dix, bits, extra);
    }
    int convertWithMask(const std::vector<uint8_t>& dix, const std::vector<uint8_t>& bits, uint32_t extra)
    {
        return wowPatternFromDix(&glue_, dix.data(), static_cast<uint32_t>(dix.size()), bits.data(),
                                 static_cast<uint32_t>(bits.size()), pattern.data(), mask.data(), extra, &length);
    }
    bool compared(size_t p, unsigned shift = 0) const { return (mask[(p + shift) / 8] >> ((p + shift) % 8) & 1) == 0; }

    Bytes pattern{};
    Bytes mask{};
    uint32_t length = 0;

private:
    ZelDevOps ops_{};
    DevGlueHandle glue_{};
};

TEST_F(DixPattern, LengthsAndTheLimit)
{
    EXPECT_EQ(convert(std::vector<uint8_t>(14, 0x11), {0xff, 0x3f}, 8), 0);
    EXPECT_EQ(length, 40u);
    EXPECT_EQ(convert(std::vector<uint8_t>(238, 0x11), {}, 0), 0);
    EXPECT_EQ(length, 256u);
    length = 7;
    EXPECT_EQ(convert(std::vector<uint8_t>(239, 0x11), {}, 0), -1);
    EXPECT_EQ(length, 7u);
}

TEST_F(DixPattern, AMaskWithoutABitForEveryByteIsRefused)
{
    EXPECT_EQ(convertWithMask(std::vector<uint8_t>(24, 0x11), {}, 0), -1);
    EXPECT_EQ(convertWithMask(std::vector<uint8_t>(17, 0x11), {0xff, 0xff}, 0), -1);
    EXPECT_EQ(convertWithMask(std::vector<uint8_t>(16, 0x11), {0xff, 0xff}, 0), 0);
}

TEST_F(DixPattern, AddressesTypeAndPayloadMoveToTheirPlaces)
{
    adapter->activeConfig.WmmEnabled = 1;
    std::vector<uint8_t> dix = {1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15, 16, 0x08, 0x00, 0x45, 0x77};
    // Compare the destination, the type and the second payload byte.
    EXPECT_EQ(convert(dix, {0x3f, 0xb0}, 8), 0);
    EXPECT_EQ(pattern[0], 0x88);
    EXPECT_TRUE(compared(0));
    EXPECT_FALSE(compared(1));
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(pattern[4 + i], i + 1);
        EXPECT_TRUE(compared(4 + i));
        EXPECT_EQ(pattern[16 + i], 0);  // source not compared, so not copied
        EXPECT_FALSE(compared(16 + i));
    }
    EXPECT_EQ(pattern[38], 0x08);
    EXPECT_TRUE(compared(38));
    EXPECT_TRUE(compared(39));
    EXPECT_FALSE(compared(40));
    EXPECT_EQ(pattern[41], 0x77);
    EXPECT_TRUE(compared(41));
    for (size_t p = 24; p < 38; ++p)
        EXPECT_FALSE(compared(p)) << p;  // sequence, extra and LLC/SNAP
}

TEST_F(DixPattern, ArpIsPlainDataFromTheDistributionSystem)
{
    adapter->activeConfig.WmmEnabled = 1;
    std::vector<uint8_t> dix(14, 0);
    dix[12] = 0x08;
    dix[13] = 0x06;
    ASSERT_EQ(convert(dix, {0x00, 0x30}, 0), 0);
    EXPECT_EQ(pattern[0], 0x08);
    EXPECT_EQ(pattern[1], 0x02);
    for (size_t p = 0; p < 4; ++p)
        EXPECT_TRUE(compared(p));
    adapter->activeConfig.privacyInvoked = 1;
    ASSERT_EQ(convert(dix, {0x00, 0x30}, 0), 0);
    EXPECT_EQ(pattern[1], 0x42);
}

TEST_F(DixPattern, ShiftedMaskOfAnOlderChip)
{
    hal().unshifted = false;
    ASSERT_EQ(convert(std::vector<uint8_t>(14, 0), {0x01}, 0), 0);
    EXPECT_EQ(mask[0] & 0x0f, 0x0f);
    EXPECT_TRUE(compared(0, 4));
    EXPECT_TRUE(compared(4, 4));
    EXPECT_FALSE(compared(5, 4));
    EXPECT_EQ(mask[32] & 0x0f, 0x0f);  // positions 252-255 spill into byte 32
}

} // namespace
} // namespace zel::test
