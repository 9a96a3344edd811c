// Start-up and halt as NDIS drives them, judged only from outside the driver,
// so that the same cases run on the linked sources and on the loaded zel.sys.

#include "tests/system/system_bench.h"

namespace systest {
namespace {

// Brings adapters up on the simulated host, asks them a few questions, and halts them, once with
// two at a time and once after a power cycle. Each case first requires a successful start, because
// the queries need a running adapter, and ends by checking that the run left nothing behind.
class StartupAndHalt : public SystemTest {};

// Copies the board's address into a vector, the form it is compared in.
std::vector<uint8_t> addressOf(unsigned deviceIndex)
{
    const auto address = boardAddress(deviceIndex);
    return {address.begin(), address.end()};
}

TEST_F(StartupAndHalt, ComesUpAnswersAndHaltsLeavingNothing)
{
    Host::Adapter& adapter = bringUp();
    ASSERT_EQ(adapter.status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(permanentAddress(adapter), addressOf(0));
    EXPECT_EQ(queryU32(adapter, oid::mediaConnectStatus), mediaDisconnected);
    EXPECT_LE(queryU32(adapter, oid::linkSpeed), firstLinkSpeedMax);
    // The list holds 4 bytes per OID, and the buffer is exactly that long.
    EXPECT_EQ(host.query(adapter, oid::supportedList, 4 * supportedOids).bytesDone, 4 * supportedOids);
    host.halt(adapter);
    EXPECT_TRUE(lastCommandTransferIsTerminator(0));
    EXPECT_TRUE(runLeftNothing("halt"));
}

TEST_F(StartupAndHalt, TwoAdaptersComeUpAndHaltInTurn)
{
    Host::Adapter& first = bringUp(0);
    Host::Adapter& second = bringUp(1);
    ASSERT_EQ(first.status, NDIS_STATUS_SUCCESS);
    ASSERT_EQ(second.status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(permanentAddress(second), addressOf(1));
    // Halting one adapter must not disturb the other, which is asked again.
    host.halt(first);
    EXPECT_EQ(permanentAddress(second), addressOf(1));
    host.halt(second);
    EXPECT_TRUE(runLeftNothing("two halts"));
}

TEST_F(StartupAndHalt, SuspendAndResumeThenHalt)
{
    Host::Adapter& adapter = bringUp();
    ASSERT_EQ(adapter.status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(setPower(adapter, deviceD3), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(setPower(adapter, deviceD0), NDIS_STATUS_SUCCESS);
    // Asked after the resume, to show the adapter still answers.
    EXPECT_EQ(permanentAddress(adapter), addressOf(0));
    host.halt(adapter);
    EXPECT_TRUE(runLeftNothing("halt after resume"));
}

} // namespace
} // namespace systest
