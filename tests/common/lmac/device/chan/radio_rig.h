#pragma once
// A device object over a HAL double that records the chip resets it is asked for,
// with the methods a channel change and a chip reset reach answering as a healthy
// chip would. Nothing below the HAL exists: the WMI commands find no context.

#include <vector>

#include "common/lmac/device/core/device.h"
#include "common/lmac/hal/hal.h"
#include "tests/common/lmac/device/core/fake_hal.h"

namespace zel::test {

struct HalReset {
    HalOpMode opMode;
    uint16_t frequency;
    uint32_t channelFlags;
    uint32_t fastChange;
};

struct RadioLog {
    std::vector<HalReset> resets;
    bool resetFails = false;
    std::vector<uint16_t> assocIds;
    std::vector<uint32_t> txPowerLimits;
};
inline RadioLog radioLog;

class RadioRig : public FakeHalTest {
protected:
    void SetUp() override
    {
        FakeHalTest::SetUp();
        radioLog = {};
        HalMethodTable& m = hal().state.methods;
        m.reset = [](HalState*, HalOpMode opMode, HalChannelSummary* channel, uint32_t, uint8_t, uint8_t, uint32_t,
                     uint32_t fastChange, uint32_t*) -> uint32_t {
            radioLog.resets.push_back({opMode, channel->frequency, channel->channelFlags, fastChange});
            return radioLog.resetFails ? 0 : 1;
        };
        m.setCoverageClass = [](HalState*, uint8_t, uint32_t) {};
        m.setRxFilter = [](HalState*, uint32_t) {};
        m.getRxFilter = [](HalState*) -> uint32_t { return 0; };
        m.enableReceive = [](HalState*) {};
        m.startPcuReceive = [](HalState*) {};
        m.setMulticastFilter = [](HalState*, uint32_t, uint32_t) {};
        m.setMacAddress = [](HalState*, const uint8_t*) -> uint32_t { return 1; };
        m.setBssIdMask = [](HalState*, const uint8_t*) -> uint32_t { return 1; };
        m.applyOperatingMode = [](HalState*) {};
        m.setTxPowerLimit = [](HalState*, uint32_t limit, uint32_t) -> uint32_t {
            radioLog.txPowerLimits.push_back(limit);
            return 1;
        };
        m.writeAssocId = [](HalState*, const uint8_t*, uint16_t assocId) { radioLog.assocIds.push_back(assocId); };
        m.phyDisable = [](HalState*) -> uint32_t { return 1; };
        m.stopTxDma = [](HalState*, uint32_t) -> uint32_t { return 1; };
        m.setSlotTime = [](HalState*, uint32_t) -> uint32_t { return 1; };
        ZelDevice& d = device();
        d.power.lock.init();
        d.power.resetLock.init();
        d.flags.set(devRadioOn);
        d.radio.opMode = HalOpMode::Station;
        d.radio.curchan = {.frequency = 2412, .channelFlags = 0xc0};
    }
};

} // namespace zel::test
