#pragma once
// The rig of device_rig.h as a bench test: brought up before each test and taken
// down after it, so that the bench's leak checks judge the teardown too.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sim/kernel/bench_fixture.h"
#include "tests/common/lmac/device/bench/device_rig.h"

namespace zel::test {

inline constexpr int64_t benchSecond = 1000 * zelsim::ticksPerMs;

class DeviceBench : public zelsim::BenchTest {
protected:
    void SetUp() override
    {
        BenchTest::SetUp();
        std::string why;
        ASSERT_TRUE(rig.up(why)) << why;
    }

    void TearDown() override
    {
        rig.down();
        BenchTest::TearDown();
    }

    void onNdis(const std::function<void()>& body) { ASSERT_TRUE(zelsim::runOnNdisThread(body)); }
    bool waitFor(const std::function<bool()>& done) { return zelsim::runUntil(done, 5 * benchSecond); }

    // Ids of the WMI commands the target took from the `from`th on.
    std::vector<uint16_t> commandsFrom(size_t from) const
    {
        std::vector<uint16_t> ids;
        const auto& all = rig.target->wmiCommands();
        for (size_t i = from; i < all.size(); ++i)
            ids.push_back(all[i].id);
        return ids;
    }
    size_t commandCount() const { return rig.target->wmiCommands().size(); }

    StationSide& station() { return DeviceRig::station; }

    DeviceRig rig;
};

} // namespace zel::test
