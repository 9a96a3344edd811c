/*
 * SetUp fills in the method table of a FakeHal and points a fresh ZelDevice at it, so HAL calls
 * made by the code under test land in small lambdas. Those that need the recording fields get back
 * to them from the HalState pointer through fakeOf. A test sets the chip's answers through hal(),
 * calls the code with device(), then reads the recorded vectors.
 */
#pragma once
// A HAL that answers the capability queries from a set and records the interrupt
// masks it is given, behind a device object that only the test holds.

#include <memory>
#include <set>
#include <vector>

#include "common/lmac/device/core/device.h"
#include "common/lmac/hal/hal.h"
#include "sim/kernel/bench_fixture.h"

namespace zel {

struct FakeHal {
    // Has to stay the first member: fakeOf casts its address to the whole FakeHal.
    HalState state{};
    std::set<uint32_t> capabilities;       // (id) present with any sub-id
    std::set<std::pair<uint32_t, uint32_t>> subCapabilities;  // (id, sub-id) present
    std::vector<uint32_t> interruptMasks;
    uint32_t countryModes = 0;
    uint32_t pendingInterrupts = 0;          // what the chip reports; 0: not ours
    std::vector<const HalNodeStats*> mibEvents;
};

inline FakeHal* fakeOf(HalState* hal) { return reinterpret_cast<FakeHal*>(hal); }

class FakeHalTest : public zelsim::BenchTest {
protected:
    void SetUp() override
    {
        zelsim::BenchTest::SetUp();
        fake_ = std::make_unique<FakeHal>();
        HalMethodTable& m = fake_->state.methods;
        // Either set is enough: with 50 in capabilities, (50, 3) answers HAL_OK without an entry
        // in subCapabilities. The value pointer is left unwritten.
        m.getCapability = [](HalState* hal, HalCap cap, uint32_t sub, uint32_t*) -> uint32_t {
            const FakeHal* f = fakeOf(hal);
            const auto id = static_cast<uint32_t>(cap);
            return f->capabilities.count(id) != 0 || f->subCapabilities.count({id, sub}) != 0 ? HAL_OK
                                                                                               : HAL_EINVAL;
        };
        m.setInterrupts = [](HalState* hal, uint32_t mask) -> uint32_t {
            fakeOf(hal)->interruptMasks.push_back(mask);
            return 0;
        };
        m.isInterruptPending = [](HalState* hal) -> uint32_t { return fakeOf(hal)->pendingInterrupts != 0; };
        m.getPendingInterrupts = [](HalState* hal, uint32_t* mask) -> uint32_t {
            *mask = fakeOf(hal)->pendingInterrupts;
            return 1;
        };
        m.procMibEvent = [](HalState* hal, HalNodeStats* stats) { fakeOf(hal)->mibEvents.push_back(stats); };
        m.updateTxTrigLevel = [](HalState*, uint32_t) -> uint32_t { return 1; };
        device_ = std::make_unique<ZelDevice>();
        device_->hal = &fake_->state;
    }

    void TearDown() override
    {
        // The device goes first because it holds a raw pointer into the fake.
        device_.reset();
        fake_.reset();
        zelsim::BenchTest::TearDown();
    }

    FakeHal& hal() { return *fake_; }
    ZelDevice& device() { return *device_; }

private:
    std::unique_ptr<FakeHal> fake_;
    std::unique_ptr<ZelDevice> device_;
};

} // namespace zel
