// The bench's USB stack: IRPs down and back up, pipes, faults of the bus and
// the verifier's checks on IRPs.

#include "tests/sim/usb/usb_client.h"

namespace zelsim::test {
namespace {

using UsbStack = UsbClient;

TEST_F(UsbStack, DescriptorsReadBackAndSelectionGivesFourPipesInOrder)
{
    // Set before the read, so the value checked below must have come from the device.
    target->setBcdDevice(0x0202);
    Request& device = descriptorRequest(USB_DEVICE_DESCRIPTOR_TYPE, 18);
    ASSERT_EQ(sendAndWait(device), STATUS_SUCCESS);
    // The stack answers pending even for a request that succeeds; the result arrives through the
    // completion routine.
    EXPECT_EQ(device.callResult, STATUS_PENDING);
    EXPECT_EQ(device.urb.UrbControlDescriptorRequest.TransferBufferLength, 18u);
    const auto* descriptor = reinterpret_cast<const USB_DEVICE_DESCRIPTOR*>(device.buffer.data());
    EXPECT_EQ(descriptor->bDescriptorType, USB_DEVICE_DESCRIPTOR_TYPE);
    EXPECT_EQ(descriptor->bcdDevice, 0x0202);

    ASSERT_EQ(selectConfiguration(), STATUS_SUCCESS);
    const auto* config = reinterpret_cast<const USB_CONFIGURATION_DESCRIPTOR*>(configuration.data());
    EXPECT_EQ(config->bNumInterfaces, 1);
    EXPECT_NE(config->bConfigurationValue, 0) << "0 would mean not configured";
    EXPECT_EQ(target->configuration(), config->bConfigurationValue);
    ASSERT_EQ(pipeInfo.size(), 4u);
    struct Expected {
        Pipe pipe;
        USBD_PIPE_TYPE type;
        bool in;
    };
    // The order matters beyond this test: the fixture's builders index the handles by Pipe value,
    // so a changed order would send transfers to the wrong pipe.
    const Expected expected[] = {{Pipe::DataOut, UsbdPipeTypeBulk, false},
                                 {Pipe::DataIn, UsbdPipeTypeBulk, true},
                                 {Pipe::MessageIn, UsbdPipeTypeInterrupt, true},
                                 {Pipe::CommandOut, UsbdPipeTypeBulk, false}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pipeInfo[i].EndpointAddress, endpointAddress(expected[i].pipe));
        EXPECT_EQ(pipeInfo[i].PipeType, expected[i].type);
        EXPECT_EQ((pipeInfo[i].EndpointAddress & USB_ENDPOINT_DIRECTION_MASK) != 0, expected[i].in);
        EXPECT_NE(pipeInfo[i].PipeHandle, nullptr);
    }
    // The same 64 bytes that the message-in reads of these tests offer as their buffer.
    EXPECT_EQ(pipeInfo[2].MaximumPacketSize, 64);
}

TEST_F(UsbStack, TransferLongerThanThePipesMaximumFails)
{
    // Spelled out instead of bringUp(), which selects with the unbounded default. Here 8,192 bytes
    // meet a limit of 4,096.
    ASSERT_EQ(selectConfiguration(4096), STATUS_SUCCESS);
    ASSERT_EQ(download(imageLengthSmall, entryStandard), 0);
    Request& big = transferRequest(Pipe::DataOut, std::vector<uint8_t>(8192), false);
    EXPECT_EQ(sendAndWait(big), STATUS_INVALID_PARAMETER);
}

TEST_F(UsbStack, InTransferWaitsUntilTheDeviceHasData)
{
    bringUp();
    // The start-up message has to be taken first, or the transfer posted next would end with it at
    // once.
    ASSERT_TRUE(readMessage()); // READY
    Request& posted = transferRequest(Pipe::MessageIn, std::vector<uint8_t>(64), true);
    EXPECT_EQ(send(posted), STATUS_PENDING);
    // Time alone must not end the transfer; it stays counted as pending on its endpoint.
    advanceMs(100);
    EXPECT_FALSE(posted.done);
    EXPECT_EQ(usbPending(0, endpointAddress(Pipe::MessageIn)), 1u);
    // Three bytes end a 64-byte read, and the URB's length drops to 3, which is what received()
    // cuts to.
    target->sendMessage({1, 2, 3});
    runUntilIdle();
    ASSERT_TRUE(posted.done);
    EXPECT_EQ(posted.status, STATUS_SUCCESS);
    EXPECT_EQ(posted.received(), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(UsbStack, StalledPipeFailsUntilReset)
{
    bringUp();
    target->stall(Pipe::DataOut);
    Request& first = transferRequest(Pipe::DataOut, std::vector<uint8_t>(8), false);
    EXPECT_EQ(sendAndWait(first), STATUS_UNSUCCESSFUL);
    EXPECT_TRUE(target->halted(Pipe::DataOut));
    // The stall outlasts the transfer that met it: a new one fails as well until the pipe is
    // reset.
    Request& second = transferRequest(Pipe::DataOut, std::vector<uint8_t>(8), false);
    EXPECT_EQ(sendAndWait(second), STATUS_UNSUCCESSFUL);
    // The failure shows in the URB's own status besides that of the IRP.
    EXPECT_NE(second.urb.UrbHeader.Status, 0);

    EXPECT_EQ(sendAndWait(pipeRequest(Pipe::DataOut, URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL)), STATUS_SUCCESS);
    EXPECT_FALSE(target->halted(Pipe::DataOut));
    target->setCreditReports(false);
    target->clearProblems();
    // A transfer of no bytes is enough to show that the pipe accepts work again.
    Request& third = transferRequest(Pipe::DataOut, {}, false);
    EXPECT_EQ(sendAndWait(third), STATUS_SUCCESS);
}

TEST_F(UsbStack, CancelAndAbortEndTransfersInFlight)
{
    bringUp();
    ASSERT_TRUE(readMessage()); // READY
    Request& cancelled = transferRequest(Pipe::MessageIn, std::vector<uint8_t>(64), true);
    send(cancelled);
    runUntilIdle();
    EXPECT_TRUE(IoCancelIrp(cancelled.irp));
    runUntilIdle();
    EXPECT_TRUE(cancelled.done);
    EXPECT_EQ(cancelled.status, STATUS_CANCELLED);
    // The IRP can still be touched here because the completion routine kept it for the Request,
    // which frees it at teardown.
    EXPECT_FALSE(IoCancelIrp(cancelled.irp)) << "an ended IRP has nothing to cancel";

    // Two reads are queued so that the abort has to end the whole queue and not just its head.
    Request& a = transferRequest(Pipe::DataIn, std::vector<uint8_t>(16384), true);
    Request& b = transferRequest(Pipe::DataIn, std::vector<uint8_t>(16384), true);
    send(a);
    send(b);
    runUntilIdle();
    EXPECT_EQ(sendAndWait(pipeRequest(Pipe::DataIn, URB_FUNCTION_ABORT_PIPE)), STATUS_SUCCESS);
    EXPECT_EQ(a.status, STATUS_CANCELLED);
    EXPECT_EQ(b.status, STATUS_CANCELLED);
    // Counted per abort request, not per transfer ended: two reads, one abort.
    EXPECT_EQ(usbCounts(0).aborts, 1u);
}

TEST_F(UsbStack, HeldControlRequestEndsOnlyByCancel)
{
    bringUp();
    // Held only after bringUp(), whose download itself needs the control pipe.
    target->holdTransfers(Pipe::Control);
    Request& held = vendorRequest(0x33, 0, {}, false);
    send(held);
    // Five simulated seconds pass without the stack ending the request by a timeout of its own.
    advanceMs(5000);
    EXPECT_FALSE(held.done);
    IoCancelIrp(held.irp);
    runUntilIdle();
    EXPECT_EQ(held.status, STATUS_CANCELLED);
}

TEST_F(UsbStack, FailedTransferCarriesTheStatusAsked)
{
    bringUp();
    // The next two transfers end with the given status although nobody cancels them; the third
    // goes through.
    target->failTransfers(Pipe::CommandOut, 2, STATUS_CANCELLED);
    EXPECT_EQ(sendCommand(htc(0, {0, 4})), STATUS_CANCELLED);
    EXPECT_EQ(sendCommand(htc(0, {0, 4})), STATUS_CANCELLED);
    EXPECT_EQ(sendCommand(htc(0, {0, 4})), STATUS_SUCCESS);
    // The two failed copies of the frame do not count against the device's setup: one delivered
    // copy completes it.
    EXPECT_TRUE(target->setupComplete());
    // Sent raw, without the header htc() would add; the target counts these four bytes as a
    // terminator, not as a bad frame.
    EXPECT_EQ(sendCommand({0xFF, 0xFF, 0xFF, 0xFF}), STATUS_SUCCESS);
    EXPECT_EQ(target->terminators(), 1u);
    EXPECT_TRUE(target->problems().empty());
}

TEST_F(UsbStack, UnplugEndsWhatIsPostedAndFailsTheRestAtOnce)
{
    bringUp();
    ASSERT_TRUE(readMessage()); // READY
    Request& posted = transferRequest(Pipe::DataIn, std::vector<uint8_t>(16384), true);
    send(posted);
    runUntilIdle();
    // The posted read ends without a cancel from the client, with the status of a missing device.
    target->unplug();
    runUntilIdle();
    EXPECT_EQ(posted.status, STATUS_DEVICE_NOT_CONNECTED);

    Request& late = transferRequest(Pipe::DataOut, std::vector<uint8_t>(8), false);
    // No run of the bench follows: the call itself returns the failure, and the routine has
    // already run by then.
    EXPECT_EQ(send(late), STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_TRUE(late.done) << "the completion routine runs even when the call fails";
}

// The verifier's checks on IRPs, each made to fire on purpose.
TEST_F(UsbStack, VerifierCatchesIrpMisuse)
{
    bringUp();
    ASSERT_TRUE(readMessage()); // READY

    Request& twice = transferRequest(Pipe::MessageIn, std::vector<uint8_t>(64), true);
    send(twice);
    // The first send is still waiting for a message, so the IRP belongs to the stack when it is
    // passed down again.
    IofCallDriver(lower, twice.irp);
    expectFinding("irp-sent-twice");
    // The finding is reported while the IRP stays usable: the lines below still reuse and cancel
    // it.
    IoFreeIrp(twice.irp);
    expectFinding("irp-freed-in-flight");
    IoReuseIrp(twice.irp, STATUS_SUCCESS);
    expectFinding("irp-reused-in-flight");
    // Ends the original transfer, so that the Request owns its IRP again before teardown frees it.
    IoCancelIrp(twice.irp);
    runUntilIdle();

    Request& dropped = vendorRequest(0x33, 0, {}, false);
    // Lets completion processing go on past our routine for an IRP the client still owns, where
    // the default result would have stopped it.
    dropped.routineResult = STATUS_SUCCESS;
    sendAndWait(dropped);
    expectFinding("irp-completion");

    // Allocated outside a Request, whose destructor would free it once more.
    PIRP freed = IoAllocateIrp(2, FALSE);
    IoFreeIrp(freed);
    IoFreeIrp(freed);
    expectFinding("irp-double-free");
}

TEST_F(UsbStack, VerifierReportsIrpsLeftAtTheEnd)
{
    bringUp();
    ASSERT_TRUE(readMessage()); // READY
    Request& left = transferRequest(Pipe::MessageIn, std::vector<uint8_t>(64), true);
    send(left);
    // Never sent, so it is reported as a leak, while `left` is reported as not completed, both as
    // an IRP and as a URB.
    PIRP leaked = IoAllocateIrp(3, FALSE);
    runUntilIdle();
    // Called by hand while both IRPs are still outstanding, which is the state the findings
    // describe.
    checkLeaks();
    expectFinding("irp-never-completed");
    expectFinding("urb-never-completed");
    expectFinding("leak-irp");
    // Ends both after the check: the cancel completes the posted read, and `leaked` belongs to no
    // Request, so the test frees it itself.
    IoCancelIrp(left.irp);
    runUntilIdle();
    IoFreeIrp(leaked);
}

TEST_F(UsbStack, IrpAllocationFailsOnDemand)
{
    // Only the first allocation from here fails; the second shows that the fault does not persist.
    failNth(Fault::Irp, 1);
    EXPECT_EQ(IoAllocateIrp(2, FALSE), nullptr);
    PIRP irp = IoAllocateIrp(2, FALSE);
    ASSERT_NE(irp, nullptr);
    IoFreeIrp(irp);
}

} // namespace
} // namespace zelsim::test
