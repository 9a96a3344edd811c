#pragma once
// The bench's register file behind the HAL's register commands, for the targets
// that run a chip's code over it without an adapter. Each run has a register file
// of its own and leaves a bench as fresh as a test's, so that no run sees what the
// last one left and every run frees what it allocated.

#include "sim/adapter/register_file.h"

namespace zel::fuzz {

// Clock at 0, no fibers, objects or records, and none kept from here on.
void freshBench();

// One run's register file; it serves the register commands while it lives. Its
// end lets the bench settle, aborts on a leak or any other finding of the run, and
// leaves a fresh bench for the next.
class RegisterRun {
public:
    RegisterRun();
    ~RegisterRun();
    RegisterRun(const RegisterRun&) = delete;
    RegisterRun& operator=(const RegisterRun&) = delete;

    zelsim::Registers& registers() { return registers_; }

private:
    zelsim::Registers registers_;
};

} // namespace zel::fuzz
