// The checked rules' kernel routines for a program without the bench or a test
// framework: one thread at PASSIVE_LEVEL, and a broken rule stops the run.

#include <cstdio>
#include <cstdlib>

#include "platform/hal.h"
#include "platform/kernel.h"

extern "C" {

KIRQL NTAPI KeGetCurrentIrql() { return PASSIVE_LEVEL; }

PKTHREAD NTAPI KeGetCurrentThread()
{
    static char onlyThread;
    return reinterpret_cast<PKTHREAD>(&onlyThread);
}

VOID NTAPI RtlAssert(PVOID failedAssertion, PVOID fileName, ULONG lineNumber, PSTR)
{
    std::fprintf(stderr, "%s:%lu: %s\n", static_cast<const char*>(fileName), static_cast<unsigned long>(lineNumber),
                 static_cast<const char*>(failedAssertion));
    std::abort();
}

} // extern "C"
