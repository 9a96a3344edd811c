// Virtual interfaces and device nodes: what an interface is created with, what
// each state change programs, and what a node's life asks of the modules around it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "common/lmac/device/calibrate.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/device/vap.h"
#include "common/lmac/hal/hal.h"
#include "tests/common/lmac/device/vap_world.h"

namespace zel::test {
namespace {

struct HalSeen {
    std::vector<uint32_t> interrupts;
    std::vector<uint16_t> assocIds;
    std::vector<uint16_t> keyMacs;  // key-cache entries given an address
    std::vector<uint32_t> smModes;
    uint32_t tsfResets = 0;
};
HalSeen seen;

class Interfaces : public ::testing::Test {
protected:
    void SetUp() override
    {
        vapWorld = {};
        seen = {};
        HalMethodTable& m = hal_.methods;
        m.setRxFilter = [](HalState*, uint32_t) {};
        m.writeAssocId = [](HalState*, const uint8_t*, uint16_t id) { seen.assocIds.push_back(id); };
        m.setInterrupts = [](HalState*, uint32_t mask) -> uint32_t {
            seen.interrupts.push_back(mask);
            return 0;
        };
        m.resetTsf = [](HalState*) { ++seen.tsfResets; };
        m.stopTxDma = [](HalState*, uint32_t) -> uint32_t { return 1; };
        m.isKeyCacheEntryValid = [](HalState*, uint16_t entry) -> uint32_t { return entry != 2; };
        m.setKeyCacheEntryMac = [](HalState*, uint16_t entry, const uint8_t*) -> uint32_t {
            seen.keyMacs.push_back(entry);
            return 1;
        };
        m.setSmPowerMode = [](HalState*, uint32_t mode) { seen.smModes.push_back(mode); };
        m.getCapability = [](HalState*, HalCap, uint32_t, uint32_t*) -> uint32_t { return HAL_ENOTSUPP; };
        m.setCapability = [](HalState*, HalCap, uint32_t, uint32_t, uint32_t*) -> uint32_t { return 1; };
        device_ = std::make_unique<ZelDevice>();
        device_->hal = &hal_;
        std::fill(std::begin(device_->radio.beaconSlots), std::end(device_->radio.beaconSlots), devBeaconSlotEmpty);
        device_->radio.interruptMask = 0x800500f1;
    }

    void TearDown() override
    {
        for (uint32_t i = 0; i < devVapSlots; ++i)
            if (device_->vaps[i] != nullptr)
                zel_vap_detach(device_.get(), i);
        EXPECT_EQ(vapWorld.live, 0);
        EXPECT_EQ(vapWorld.wakeDepth, 0u);
    }

    ZelDevice* device() { return device_.get(); }
    NDIS_STATUS attach(uint32_t index, HalOpMode mode) { return zel_vap_attach(device(), index, this, mode, mode, 0); }

    HalState hal_{};
    std::unique_ptr<ZelDevice> device_;
};

constexpr uint8_t bssid[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

TEST_F(Interfaces, AnAttachRefusesWhatItCannotHoldAndLeavesNothingBehind)
{
    EXPECT_EQ(attach(0, static_cast<HalOpMode>(2)), zelDevInvalidData);           // no such operating mode
    EXPECT_EQ(attach(devVapSlots, HalOpMode::Station), zelDevInvalidData);
    vapWorld.rateVapFails = true;
    EXPECT_EQ(attach(0, HalOpMode::Station), NDIS_STATUS_RESOURCES);
    vapWorld.rateVapFails = false;
    vapWorld.allocationFails = true;
    EXPECT_EQ(attach(0, HalOpMode::Station), NDIS_STATUS_RESOURCES);
    vapWorld.allocationFails = false;
    std::fill(std::begin(device()->radio.beaconSlots), std::end(device()->radio.beaconSlots), 0);
    EXPECT_EQ(attach(0, HalOpMode::AccessPoint), NDIS_STATUS_RESOURCES);  // no beacon buffer left
    EXPECT_EQ(device()->vapCount, 0u);
    EXPECT_EQ(vapWorld.live, 0);

    ASSERT_EQ(attach(0, HalOpMode::Station), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(attach(0, HalOpMode::Station), zelDevInvalidData);  // the slot is taken
}

TEST_F(Interfaces, AnInterfaceLivesFromAttachToDetach)
{
    ASSERT_EQ(attach(1, HalOpMode::Adhoc), NDIS_STATUS_SUCCESS);
    ZelVap* vap = zel_vap_get(device(), 1);
    ASSERT_NE(vap, nullptr);
    EXPECT_EQ(vap->owner, this);
    EXPECT_EQ(vap->beaconWord, -1);
    EXPECT_EQ(vap->config[0], vapConfigRateDefault);
    EXPECT_EQ(vap->config[1], vapConfigTriesDefault);
    EXPECT_EQ(device()->radio.opMode, HalOpMode::Adhoc);
    EXPECT_EQ(device()->vapCount, 1u);

    const uint32_t words[2] = {7, 9};
    EXPECT_EQ(zel_vap_config(device(), 1, words), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(vap->config[1], 9u);
    EXPECT_EQ(zel_vap_config(device(), 2, words), NDIS_STATUS_SUCCESS);  // a free slot is ignored
    EXPECT_EQ(zel_vap_config(device(), 4, words), zelDevInvalidData);

    EXPECT_EQ(zel_vap_detach(device(), 1), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(zel_vap_get(device(), 1), nullptr);
    EXPECT_EQ(device()->vapCount, 0u);
    EXPECT_TRUE(called("queue empty"));
    EXPECT_TRUE(called("rate vap free"));
    EXPECT_EQ(vapWorld.live, 0);

    const uint32_t entries = vapWorld.wakeEntries;
    EXPECT_EQ(zel_vap_detach(device(), 1), zelDevInvalidData);
    EXPECT_EQ(vapWorld.wakeDepth, 0u);
    EXPECT_EQ(vapWorld.wakeEntries, entries + 1);
}

TEST_F(Interfaces, StateChangesOfAFreeSlotDoNothing)
{
    EXPECT_EQ(zel_vap_down(device(), 0, 1), zelDevInvalidData);
    EXPECT_EQ(zel_vap_listen(device(), 0), zelDevInvalidData);
    EXPECT_EQ(zel_vap_join(device(), 0, bssid, 0), zelDevInvalidData);
    EXPECT_EQ(zel_vap_up(device(), 9, bssid, 1, 0), zelDevInvalidData);
    EXPECT_TRUE(vapWorld.calls.empty());
    EXPECT_EQ(vapWorld.timerCancels, 0u);
}

TEST_F(Interfaces, AStationUpProgramsItsAssociationAndStartsCalibrating)
{
    ASSERT_EQ(attach(0, HalOpMode::Station), NDIS_STATUS_SUCCESS);
    device()->calibration.nodeStats.words[0] = 1234;
    ASSERT_EQ(zel_vap_up(device(), 0, bssid, 300, vapup::ClearSignals), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(seen.assocIds.back(), 300);
    EXPECT_EQ(std::memcmp(device()->radio.bssid, bssid, 6), 0);
    EXPECT_EQ(device()->calibration.nodeStats.words[0], halSignalNone);
    EXPECT_EQ(device()->calibration.nodeStats.words[3], 0u);
    EXPECT_TRUE(device()->flags.any(DevFlag::BeaconsConfigured));
    EXPECT_EQ(vapWorld.timerCancels, 1u);
    // Not calibrated yet: the short calibration's period.
    EXPECT_EQ(vapWorld.timerPeriods, (std::vector<uint32_t>{calShortIntervalMs}));
    EXPECT_EQ(device()->calibration.stamps[static_cast<uint32_t>(CalStamp::Long)], vapWorld.nowMs);
    EXPECT_TRUE(seen.keyMacs.empty());  // a station's keys are bound by the key code
}

TEST_F(Interfaces, AnAccessPointWithoutABeaconDoesNotComeUp)
{
    ASSERT_EQ(attach(0, HalOpMode::AccessPoint), NDIS_STATUS_SUCCESS);
    vapWorld.beaconStatus = NDIS_STATUS_RESOURCES;
    EXPECT_EQ(zel_vap_up(device(), 0, bssid, 0, vapup::KeyCacheBssid), NDIS_STATUS_RESOURCES);
    EXPECT_TRUE(vapWorld.timerPeriods.empty());
    EXPECT_FALSE(called("beacon config"));
    // The valid default keys were bound to the BSSID before the beacon was asked for.
    EXPECT_EQ(seen.keyMacs, (std::vector<uint16_t>{0, 1, 3}));
}

TEST_F(Interfaces, AJoinTunesAgainAndKeepsTheBeaconInterruptsOff)
{
    ASSERT_EQ(attach(0, HalOpMode::Station), NDIS_STATUS_SUCCESS);
    device()->config.txChainMask = 7;
    device()->config.txChainMaskLegacy = 1;
    device()->radio.interruptMask |= 0x50000;
    device()->flags.set(DevFlag::BeaconsConfigured);
    ASSERT_EQ(zel_vap_join(device(), 0, bssid, vapJoinHt), NDIS_STATUS_SUCCESS);
    EXPECT_TRUE(device()->flags2.any(DevFlag2::ForceChannelChange));
    EXPECT_EQ(device()->radio.txChainMask, 7);
    EXPECT_EQ(seen.assocIds.back(), 0);
    EXPECT_EQ(seen.tsfResets, 1u);
    EXPECT_EQ(vapWorld.configParams, (std::vector<uint32_t>{9, 10, 11}));
    EXPECT_EQ(device()->radio.interruptMask & 0x50000, 0u);
    EXPECT_EQ(seen.interrupts.back(), device()->radio.interruptMask);
    EXPECT_TRUE(device()->flags.none(DevFlag::BeaconsConfigured));
    EXPECT_EQ(vapWorld.calls.front(), "awake");  // power save is left first
    ASSERT_EQ(zel_vap_join(device(), 0, bssid, 0), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(device()->radio.txChainMask, 1);
}

TEST_F(Interfaces, ADownKeepsOnlyTheRadioKillInterruptWhenItIsAttached)
{
    ASSERT_EQ(attach(0, HalOpMode::Station), NDIS_STATUS_SUCCESS);
    ASSERT_EQ(zel_vap_down(device(), 0, vapDownInterrupts), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(seen.interrupts.back(), 0x000500f1u & ~0x50000u);
    device()->flags.set(DevFlag::RfkillAttached);
    ASSERT_EQ(zel_vap_down(device(), 0, vapDownInterrupts), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(seen.interrupts.back(), 0x81000000u);
    EXPECT_FALSE(called("beacon return"));  // a station has no beacon
}

class Nodes : public Interfaces {
protected:
    void SetUp() override
    {
        Interfaces::SetUp();
        ASSERT_EQ(attach(0, HalOpMode::Station), NDIS_STATUS_SUCCESS);
        vapWorld.calls.clear();
    }
};

TEST_F(Nodes, ANodeLivesFromAttachToFree)
{
    SIB* station = reinterpret_cast<SIB*>(0x1000);
    ZelNode* node = zel_node_attach(device(), 0, station);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->station, station);
    EXPECT_EQ(node->device, device());
    EXPECT_EQ(node->targetIndex, devNodeNoTargetIndex);
    EXPECT_EQ(vapWorld.calls, (std::vector<std::string>{"tx prepare", "rx prepare"}));

    zel_node_pause(device(), node, 1);
    EXPECT_TRUE(node->flags.any(DevNodeFlag::Paused));
    zel_node_pause(device(), node, 0);
    EXPECT_TRUE(node->flags.none(DevNodeFlag::Paused));
    zel_node_cleanup(device(), node);
    EXPECT_TRUE(node->flags.any(DevNodeFlag::CleanedUp));
    vapWorld.calls.clear();
    zel_node_free(device(), node);
    EXPECT_EQ(vapWorld.calls, (std::vector<std::string>{"tx timers stop", "rx release", "rate node free"}));
}

TEST_F(Nodes, ANodeWithoutRateControlIsNotMade)
{
    vapWorld.rateNodeFails = true;
    EXPECT_EQ(zel_node_attach(device(), 0, nullptr), nullptr);
    EXPECT_EQ(zel_node_attach(device(), 3, nullptr), nullptr);  // no interface there
    EXPECT_EQ(vapWorld.live, 1);  // the interface only
}

TEST_F(Nodes, TidCleanupTearsDownOnlyWhenNotKeepingAndAlwaysClearsTheMark)
{
    ZelNode* node = zel_node_attach(device(), 0, nullptr);
    ASSERT_NE(node, nullptr);
    device()->flags.set(DevFlag::TxAggregation | DevFlag::RxAggregation);
    node->flags.set(DevNodeFlag::TxPathMark);
    vapWorld.calls.clear();
    zel_node_tid_cleanup(device(), node, 1, 0);
    EXPECT_TRUE(vapWorld.calls.empty());
    EXPECT_TRUE(node->flags.none(DevNodeFlag::TxPathMark));
    zel_node_tid_cleanup(device(), node, 0, 0);
    EXPECT_EQ(std::count(vapWorld.calls.begin(), vapWorld.calls.end(), "tx aggr stop"), 16);
    EXPECT_EQ(std::count(vapWorld.calls.begin(), vapWorld.calls.end(), "rx aggr teardown"), 16);
    zel_node_free(device(), node);
}

TEST_F(Nodes, RatesGoToTheTargetOnlyWhenThereAreAny)
{
    ZelNode* node = zel_node_attach(device(), 0, nullptr);
    ASSERT_NE(node, nullptr);
    uint8_t legacy[31] = {};
    uint8_t ht[31] = {};
    zel_node_wmi_update(device(), node, 3, 0, legacy, ht);
    EXPECT_TRUE(vapWorld.rateUpdates.empty());
    EXPECT_TRUE(called("newassoc"));
    ht[0] = 1;
    zel_node_wmi_update(device(), node, 3, 0, legacy, ht);
    EXPECT_EQ(vapWorld.rateUpdates, (std::vector<uint16_t>{3}));
    zel_node_free(device(), node);
}

TEST_F(Nodes, SpatialMultiplexingPowerSaveByOperatingMode)
{
    ZelNode* node = zel_node_attach(device(), 0, nullptr);
    ASSERT_NE(node, nullptr);
    device()->config.rxChainMask = 3;
    zel_update_sm_pwrsave(device(), node, 0, 0);
    zel_update_sm_pwrsave(device(), node, 2, 0);
    zel_update_sm_pwrsave(device(), node, 1, 0);
    EXPECT_EQ(seen.smModes, (std::vector<uint32_t>{0, 3}));
    EXPECT_EQ(device()->radio.rxChainMask, 3);
    device()->radio.opMode = HalOpMode::AccessPoint;
    zel_update_sm_pwrsave(device(), node, 2, 1);
    EXPECT_EQ(node->smPowerSave, 2);
    EXPECT_TRUE(called("rate smps"));
    zel_node_free(device(), node);
}

} // namespace
} // namespace zel::test
