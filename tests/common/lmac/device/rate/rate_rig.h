#pragma once
// A device over a HAL double of either family with rate control attached, one vap
// and one node, on the bench's clock and allocator.

#include <memory>

#include "common/lmac/device/chan/modes.h"
#include "common/lmac/device/rate/rate_ctrl.h"
#include "common/lmac/device/vap.h"
#include "common/lmac/hal/hal.h"
#include "sim/kernel/bench.h"
#include "tests/common/lmac/device/core/fake_hal.h"

namespace zel::test {

inline constexpr uint32_t rigHighestTrigLevel = 63;

class RateRig : public FakeHalTest {
protected:
    void SetUp() override
    {
        FakeHalTest::SetUp();
        hal().state.methods.getCapability = [](HalState*, HalCap id, uint32_t, uint32_t* value) -> uint32_t {
            if (id != HalCap::HighestTrigLevel)
                return HAL_EINVAL;
            *value = rigHighestTrigLevel;
            return HAL_OK;
        };
        hal().state.methods.getTxTrigLevel = [](HalState*) -> uint16_t { return trigLevel; };
        trigLevel = 0;
        vap_.config[0] = vapConfigRateDefault;
        vap_.config[1] = vapConfigTriesDefault;
    }

    void TearDown() override
    {
        if (node_.rate != nullptr)
            zel_rate_node_free(&device(), node_.rate);
        if (vap_.rateCtrl != nullptr)
            zel_rate_free_vap(&device(), vap_.rateCtrl);
        zel_rate_detach(device().rateCtrl);
        FakeHalTest::TearDown();
    }

    // Attaches rate control for a HAL of this magic, with one vap and one node, and
    // sets the vap up in `mode`.
    void attach(uint32_t magic, DevMode mode, uint32_t channelFlags = 0)
    {
        hal().state.magic = magic;
        device().rateCtrl = zel_rate_attach(&device());
        ASSERT_NE(device().rateCtrl, nullptr);
        vap_.rateCtrl = zel_rate_create_vap(&device(), &vap_);
        ASSERT_NE(vap_.rateCtrl, nullptr);
        node_.device = &device();
        node_.rate = zel_rate_node_alloc(&device(), vap_.rateCtrl, &node_);
        ASSERT_NE(node_.rate, nullptr);
        setMode(mode, channelFlags);
    }

    void setMode(DevMode mode, uint32_t channelFlags = 0)
    {
        device().radio.curMode = mode;
        device().radio.curchan.channelFlags = channelFlags;
        zel_rate_setup(&device(), &vap_, 0);
    }

    // A counted rate set.
    template <size_t N>
    static std::array<uint8_t, N + 1> rates(const uint8_t (&list)[N])
    {
        std::array<uint8_t, N + 1> set{};
        set[0] = N;
        for (size_t i = 0; i < N; ++i)
            set[i + 1] = list[i];
        return set;
    }

    void associate(uint32_t capabilities, const uint8_t* legacy, const uint8_t* mcs)
    {
        zel_rate_newassoc(&device(), &node_, 1, capabilities, legacy, mcs);
    }

    RateCtrlNode& state() { return *node_.rate; }
    ZelVap& vap() { return vap_; }
    ZelNode& node() { return node_; }

    static inline uint16_t trigLevel = 0;

private:
    ZelVap vap_{};
    ZelNode node_{};
};

} // namespace zel::test
