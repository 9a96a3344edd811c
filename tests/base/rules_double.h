#pragma once
// The kernel routines behind the checked rules, for unit tests that run the
// driver's code on one thread without the bench: the caller is always the same
// thread at PASSIVE_LEVEL, and a broken rule fails the test. Include in one file
// of a test program.

#include <gtest/gtest.h>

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
    ADD_FAILURE() << static_cast<const char*>(fileName) << ":" << lineNumber << ": "
                  << static_cast<const char*>(failedAssertion);
}

} // extern "C"
