#include "tests/fuzz/register_run.h"

#include <cstdlib>
#include <span>

#include "common/lmac/htc/wmi/wmi.h"
#include "common/lmac/htc/wmi/wmi_message.h"
#include "sim/kernel/bench.h"

namespace {

zelsim::Registers* serving = nullptr;

} // namespace

namespace zel {

// The register commands, served by the run's register file as the target serves them.
Status wmi_cmd(WmiContext*, uint16_t id, const uint8_t* payload, uint16_t length, uint8_t* response,
               uint32_t responseLength, uint32_t)
{
    // A command outside a run has no chip to go to: the target is wrong, not the HAL.
    if (serving == nullptr)
        std::abort();
    const std::span<const uint8_t> body{payload, length};
    if (id == static_cast<uint16_t>(WmiCommand::RegRead))
        serving->serveRead(body, {response, responseLength});
    else if (id == static_cast<uint16_t>(WmiCommand::RegWrite))
        serving->serveWrite(body);
    return Status::Done;
}

} // namespace zel

// The bench's leak check at the end of each run judges what the HAL allocates, and
// the bench frees it at the reset after; so the sanitizer's own check is off, which
// also spares libFuzzer re-running new inputs for it. Recording allocation sites
// would cost more than the run.
extern "C" const char* __asan_default_options() { return "detect_leaks=0:malloc_context_size=0"; }

namespace zel::fuzz {

void freshBench()
{
    zelsim::reset(1);
    zelsim::keepHistory(false);
}

RegisterRun::RegisterRun() { serving = &registers_; }

RegisterRun::~RegisterRun()
{
    zelsim::runUntilIdle();
    serving = nullptr;
    zelsim::checkLeaks();
    if (!zelsim::findings().empty())
        std::abort();
    freshBench();
}

} // namespace zel::fuzz
