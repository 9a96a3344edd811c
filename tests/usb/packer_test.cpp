// The data-out packer against the simulated adapter when packs race with
// completions: whatever the interleaving, every queued frame leaves.

#include <gtest/gtest.h>

#include <vector>

#include "tests/usb/usb_rig.h"

namespace zel {
namespace {

using test::UsbBench;
using zelsim::Pipe;

constexpr uint8_t dataEndpoint = 2;
constexpr int64_t frameWaitTicks = 100 * zelsim::ticksPerMs;

class Packer : public UsbBench {
protected:
    void SetUp() override
    {
        UsbBench::SetUp();
        startPipes();
    }
};

TEST_F(Packer, AFrameQueuedWhileTheOnlyTransferCompletesIsStillSent)
{
    // One transfer context: a pack that finds it busy leaves its frame to the
    // completion, which may itself come while that pack is still running.
    onNdis([&] {
        usbTxPipeFree(*adapter);
        adapter->activeConfig.maxTxUrb = 1;
        ASSERT_EQ(usbTxPipeAlloc(*adapter), 0);
    });
    constexpr size_t rounds = 300;
    std::vector<std::vector<uint8_t>> frames;
    for (size_t i = 0; i < rounds; ++i)
        frames.push_back(htcFrame(dataEndpoint, 40 + i % 200, static_cast<uint8_t>(i)));
    for (size_t i = 0; i < rounds; ++i) {
        // Vary when the next frame comes relative to the transfer in flight.
        zelsim::advance(static_cast<int64_t>(i % 17) * zelsim::ticksPerMs / 20);
        onNdis([&] {
            ASSERT_EQ(usbHifSendData(*os, frames[i].data(), static_cast<uint16_t>(frames[i].size()), nullptr), 0);
        });
        ASSERT_TRUE(zelsim::runUntil([&] { return target->frames(Pipe::DataOut).size() == i + 1; }, frameWaitTicks))
            << "frame " << i << " stayed queued";
    }
    const auto& got = target->frames(Pipe::DataOut);
    for (size_t i = 0; i < rounds; ++i)
        EXPECT_EQ(got[i].payload, std::vector<uint8_t>(frames[i].begin() + 8, frames[i].end())) << i;
}

} // namespace
} // namespace zel
