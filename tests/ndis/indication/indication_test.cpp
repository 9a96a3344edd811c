// What NDIS is told outside the receive path: the layout of the 802.11
// authentication event and of the private indications, and which steps of a
// finished frame's bookkeeping run.

#include "ndis/indication.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/ndis/os/adapter_bench.h"

namespace zel::test {
namespace {

constexpr uint8_t bssid[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

class Indications : public AdapterBench {
protected:
    const std::vector<zelsim::StatusIndication>& statuses() const { return miniport->statuses; }
};

// The event a supplicant counts MIC failures by: the status type, then the
// request with its own length (16: length, BSSID, two bytes of padding, flags).
TEST_F(Indications, MicFailureIsAnAuthenticationRequestOfSixteenBytes)
{
    osIndicateMicFailure(*adapter, 0x0E, bssid);
    ASSERT_EQ(statuses().size(), 1u);
    EXPECT_EQ(statuses()[0].status, NDIS_STATUS_MEDIA_SPECIFIC_INDICATION);
    EXPECT_EQ(statuses()[0].buffer, (std::vector<uint8_t>{0, 0, 0, 0, 16, 0, 0, 0, 0x02, 0x11, 0x22, 0x33, 0x44,
                                                          0x55, 0, 0, 0x0E, 0, 0, 0}));
}

TEST_F(Indications, PrivateIndicationsCarryTheirBytesBehindTheirType)
{
    osIndicateAssocStatusCode(*adapter, 0x0011);
    const uint8_t response[3] = {7, 8, 9};
    osIndicateCcxLocationResponse(*adapter, response, sizeof response);
    ASSERT_EQ(statuses().size(), 2u);
    EXPECT_EQ(statuses()[0].buffer, (std::vector<uint8_t>{10, 0, 0, 0, 0x11, 0x00}));
    EXPECT_EQ(statuses()[1].buffer, (std::vector<uint8_t>{11, 0, 0, 0, 7, 8, 9}));

    // Without the OS-side context nothing is indicated.
    os->miniportAdapterHandle = nullptr;
    osIndicateMicFailure(*adapter, 0x06, bssid);
    EXPECT_EQ(statuses().size(), 2u);
    os->miniportAdapterHandle = miniport->block;
}

uint32_t callbackCalls = 0;
uint32_t countingCallback(WLAN_DEV_INFO&, NBUF_DESC*)
{
    ++callbackCalls;
    return 0;
}

// With the no-completion flag only the location service sees the frame; without
// it the frame's own callback runs and the descriptors let go of their packet.
TEST_F(Indications, NoCompletionFlagStopsAfterTheLocationService)
{
    buildBuffers();
    NBUF_DESC* frame = nullptr;
    ASSERT_EQ(osNbufAlloc(*adapter, 64, frame), 0);
    nbuf::setSingle(*frame, 24);
    frame->data[0] = 0x08;
    frame->completion = reinterpret_cast<void*>(&countingCallback);
    frame->ndisPacket = reinterpret_cast<NDIS_PACKET*>(frame);
    callbackCalls = 0;
    osTxComplete(*adapter, frame, NDIS_STATUS_SUCCESS, 1);
    EXPECT_EQ(callbackCalls, 0u);
    EXPECT_NE(frame->ndisPacket, nullptr);
    osTxComplete(*adapter, frame, NDIS_STATUS_SUCCESS, 0);
    EXPECT_EQ(callbackCalls, 1u);
    EXPECT_EQ(frame->ndisPacket, nullptr);
    osNbufChainFree(*adapter, frame);
}

} // namespace
} // namespace zel::test
