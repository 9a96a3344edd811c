// Faults on demand, walked over the start-up's and the halt's USB transfers and
// the halt's allocations in turn: a start-up that fails says where with its
// error-log entry (or none) and leaves nothing behind; a halt always completes
// and leaves nothing behind.

#include <algorithm>
#include <functional>

#include "ndis/miniport.h"
#include "system_bench.h"

namespace {

using namespace systest;
using zelsim::Pipe;

// Where a fault strikes: the nth control request, the nth transfer on the
// command pipe, or the message-in transfer that would carry the answer to the
// nth command.
enum class Target { Control, Command, Answer };

const char* nameOf(Target t)
{
    switch (t) {
    case Target::Control: return "control request";
    case Target::Command: return "command transfer";
    case Target::Answer: return "answer to command";
    }
    return "";
}

// Counts what the adapter took so far, at the kernel's switch points: control
// requests from the trace's URBs (every URB but bulk transfers and aborts goes to
// endpoint 0), command transfers from the adapter.
class TransferCounter {
public:
    unsigned control()
    {
        const std::string& text = zelsim::trace();
        for (size_t at = text.find(urbEvent, read_); at != std::string::npos; at = text.find(urbEvent, at + 1)) {
            const std::string function = text.substr(at + urbEvent.size(), 4);
            if (function != bulkFunction && function != abortFunction)
                ++control_;
            read_ = at + 1;
        }
        return control_;
    }
    static unsigned commands(unsigned device)
    {
        return static_cast<unsigned>(zelsim::adapter(device).transfers(Pipe::CommandOut).size());
    }

private:
    static inline const std::string urbEvent = " usb urb ";
    static inline const std::string bulkFunction = "0009";
    static inline const std::string abortFunction = "0002";
    size_t read_ = 0;
    unsigned control_ = 0;
};

// Arms one fault of `target` once n - 1 of its kind (n of the commands, for an
// answer) have gone by, counted from when it is called.
void armTransferFault(Host& host, Target target, unsigned n, unsigned device = 0)
{
    auto counter = std::make_shared<TransferCounter>();
    const unsigned controlBase = counter->control();
    const unsigned commandBase = TransferCounter::commands(device);
    auto armed = std::make_shared<bool>(false);
    std::function<void()> check;
    check = [counter, controlBase, commandBase, armed, target, n, device] {
        if (*armed)
            return;
        const unsigned seen = target == Target::Control ? counter->control() - controlBase
                                                        : TransferCounter::commands(device) - commandBase;
        const unsigned due = target == Target::Answer ? n : n - 1;
        if (seen >= due) {
            const uint8_t endpoint = target == Target::Control   ? 0
                                     : target == Target::Command ? zelsim::endpointAddress(Pipe::CommandOut)
                                                                 : zelsim::endpointAddress(Pipe::MessageIn);
            zelsim::faultTransfers(device, endpoint, zelsim::TransferFault::Fail);
            *armed = true;
            return;
        }
    };
    // Looked at again at every switch point until it fires.
    struct Repeat {
        static void at(Host& h, std::shared_ptr<bool> done, std::function<void()> f)
        {
            h.atSwitchPoint(1, [&h, done, f] {
                f();
                if (!*done)
                    at(h, done, f);
            });
        }
    };
    Repeat::at(host, armed, check);
}

bool isStartupLocation(ULONG location)
{
    return std::find(std::begin(startupLocations), std::end(startupLocations), location) != std::end(startupLocations);
}

class FaultWalk : public SystemTest {
protected:
    // One start-up: counts of each target in a run without faults.
    struct Counts {
        unsigned control = 0;
        unsigned commands = 0;
        bool started = false;
    };

    Counts cleanStartup()
    {
        zelsim::reset(zelsim::seed());
        Host run{DriverEntry};
        EXPECT_EQ(run.driverEntry(), STATUS_SUCCESS);
        installBoard(0);
        TransferCounter counter;
        Host::Adapter& adapter = run.initialize();
        Counts counts{counter.control(), TransferCounter::commands(0), adapter.status == NDIS_STATUS_SUCCESS};
        if (counts.started)
            run.halt(adapter);
        runLeftNothing("clean start-up");
        return counts;
    }

    // A failed start-up names a start-up step in its entry, or writes none.
    static void expectStartupFailure(const Host::Adapter& adapter)
    {
        if (zelsim::errorLog().empty())
            return;
        const auto& entry = zelsim::errorLog().back();
        ASSERT_GE(entry.values.size(), 2u);
        EXPECT_TRUE(isStartupLocation(entry.values[1])) << "location " << entry.values[1];
        EXPECT_EQ(entry.values[0], static_cast<ULONG>(reinterpret_cast<uintptr_t>(adapter.miniport->block)));
    }
};

TEST_F(FaultWalk, EachFailedTransferOfTheStartupUnwindsCleanly)
{
    const Counts counts = cleanStartup();
    ASSERT_GT(counts.control, 0u);
    ASSERT_GT(counts.commands, 0u);

    for (const Target target : {Target::Control, Target::Command, Target::Answer}) {
        const unsigned total = target == Target::Control ? counts.control : counts.commands;
        for (unsigned n = 1; n <= total; ++n) {
            SCOPED_TRACE(std::string(nameOf(target)) + " " + std::to_string(n) + " of " + std::to_string(total));
            zelsim::reset(zelsim::seed());
            Host run{DriverEntry};
            ASSERT_EQ(run.driverEntry(), STATUS_SUCCESS);
            installBoard(0);
            armTransferFault(run, target, n);
            Host::Adapter& adapter = run.initialize();
            // The pipes recover from a lost transfer, so a start-up may also get
            // through; then it must halt as any other.
            if (adapter.status == NDIS_STATUS_SUCCESS) {
                run.halt(adapter);
                EXPECT_TRUE(lastCommandTransferIsTerminator(0));
            } else {
                expectStartupFailure(adapter);
            }
            runLeftNothing(nameOf(target));
            EXPECT_EQ(zel::adapterCount, 0u);
        }
    }
}

// The halt gives up nothing for a failed allocation or transfer: it completes,
// and frees everything the start-up built.
TEST_F(FaultWalk, HaltCompletesWhateverFailsOnTheWay)
{
    // What the halt asks for, counted in a run without faults.
    unsigned allocations = 0;
    unsigned control = 0;
    unsigned commands = 0;
    {
        zelsim::reset(zelsim::seed());
        Host run{DriverEntry};
        ASSERT_EQ(run.driverEntry(), STATUS_SUCCESS);
        installBoard(0);
        Host::Adapter& adapter = run.initialize();
        ASSERT_EQ(adapter.status, NDIS_STATUS_SUCCESS) << "the walk over the halt needs a whole start-up";
        const unsigned allocationsBefore = zelsim::requestCount(zelsim::Fault::Allocation);
        TransferCounter counter;
        const unsigned controlBefore = counter.control();
        const unsigned commandsBefore = TransferCounter::commands(0);
        run.halt(adapter);
        allocations = zelsim::requestCount(zelsim::Fault::Allocation) - allocationsBefore;
        control = counter.control() - controlBefore;
        commands = TransferCounter::commands(0) - commandsBefore;
        runLeftNothing("clean halt");
    }
    ASSERT_GT(commands, 0u) << "the halt sends at least its terminator";

    struct Walk {
        const char* what;
        unsigned total;
        std::function<void(Host&, unsigned)> arm;
    };
    const Walk walks[] = {
        {"allocation", allocations, [](Host&, unsigned n) { zelsim::failNth(zelsim::Fault::Allocation, n); }},
        {"control request", control, [](Host& h, unsigned n) { armTransferFault(h, Target::Control, n); }},
        {"command transfer", commands, [](Host& h, unsigned n) { armTransferFault(h, Target::Command, n); }},
        {"answer to command", commands, [](Host& h, unsigned n) { armTransferFault(h, Target::Answer, n); }},
    };
    for (const Walk& walk : walks) {
        for (unsigned n = 1; n <= walk.total; ++n) {
            SCOPED_TRACE(std::string(walk.what) + " " + std::to_string(n) + " of the halt's " +
                         std::to_string(walk.total));
            zelsim::reset(zelsim::seed());
            Host run{DriverEntry};
            ASSERT_EQ(run.driverEntry(), STATUS_SUCCESS);
            installBoard(0);
            Host::Adapter& adapter = run.initialize();
            ASSERT_EQ(adapter.status, NDIS_STATUS_SUCCESS);
            walk.arm(run, n);
            run.halt(adapter);
            EXPECT_TRUE(adapter.halted);
            runLeftNothing(walk.what);
            EXPECT_EQ(zel::adapterCount, 0u);
        }
    }
}

} // namespace
