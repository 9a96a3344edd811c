// The smallest driver image the image check accepts, and, one switch at a time,
// the faults it must refuse.

#include "platform/hal.h"
#include "platform/kernel.h"

#if defined(WITH_MEMCMP)
int compare(const void* a, const void* b, size_t n) { return memcmp(a, b, n); }
#elif defined(WITH_SELECT)
// At -march=i686 the compiler picks the smaller value with CMOV.
__attribute__((noinline)) ULONG smaller(ULONG a, ULONG b) { return a < b ? a : b; }
#elif defined(WITH_FLOAT)
__attribute__((noinline)) float half(float x) { return x / 2; }
#elif defined(WITH_MMX)
__attribute__((noinline)) void clearMmx() { asm volatile("pxor %%mm0, %%mm0\n\temms" ::: "memory"); }
#elif defined(WITH_EXPORT)
extern "C" __declspec(dllexport) ULONG exported() { return 1; }
#elif defined(WITH_CONSTRUCTOR)
struct Stall {
    Stall() { KeStallExecutionProcessor(1); }
};
Stall atLoad;
#endif

#if defined(WITH_ENTRY_IN_TEXT)
#define ENTRY_SECTION
extern "C" INIT_CODE void loadOnly() {}
#else
#define ENTRY_SECTION INIT_CODE
#endif

extern "C" ENTRY_SECTION NTSTATUS NTAPI DriverEntry(DRIVER_OBJECT* driverObject, UNICODE_STRING* registryPath)
{
    ULONG delay = registryPath ? registryPath->Length : 1;
#if defined(WITH_MEMCMP)
    delay += compare(driverObject, registryPath, 4);
#elif defined(WITH_SELECT)
    delay = smaller(delay, static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(driverObject)));
#elif defined(WITH_FLOAT)
    delay = static_cast<ULONG>(half(static_cast<float>(delay)));
#elif defined(WITH_MMX)
    clearMmx();
#endif
    KeStallExecutionProcessor(delay);
    return STATUS_SUCCESS;
}
