// Names the driver routine behind a return address, from the debugging
// information of the running program.

#include <cxxabi.h>

#include <cstdlib>
#include <string>

#include "sim/host/host.h"

#if ZELSIM_HAVE_BACKTRACE
#include <backtrace.h>
#endif

namespace zelsim {
namespace {

// "zel::(anonymous namespace)::f(int)" reads "zel::f".
std::string shortName(std::string name)
{
    if (const size_t open = name.find('('); open != std::string::npos && open > 0) {
        // An anonymous namespace is also written with a parenthesis.
        const std::string anonymous = "(anonymous namespace)::";
        for (size_t at = name.find(anonymous); at != std::string::npos; at = name.find(anonymous))
            name.erase(at, anonymous.size());
        if (const size_t args = name.find('('); args != std::string::npos)
            name.erase(args);
    }
    return name;
}

std::string demangled(const char* symbol)
{
    int status = 0;
    char* text = abi::__cxa_demangle(symbol, nullptr, nullptr, &status);
    std::string name = status == 0 && text ? text : symbol;
    std::free(text);
    return shortName(name);
}

#if ZELSIM_HAVE_BACKTRACE
void ignoreError(void*, const char*, int) {}

int takeFunction(void* data, uintptr_t, const char*, int, const char* function)
{
    if (function)
        *static_cast<std::string*>(data) = demangled(function);
    return function ? 1 : 0;
}

void takeSymbol(void* data, uintptr_t, const char* symbol, uintptr_t, uintptr_t)
{
    if (symbol)
        *static_cast<std::string*>(data) = demangled(symbol);
}
#endif

} // namespace

std::string routineAt(uintptr_t address)
{
    std::string name;
#if ZELSIM_HAVE_BACKTRACE
    static backtrace_state* state = backtrace_create_state(nullptr, 0, ignoreError, nullptr);
    if (!state || address == 0)
        return name;
    // A return address lies just behind the call; the call is what counts.
    backtrace_pcinfo(state, address - 1, takeFunction, ignoreError, &name);
    if (name.empty())
        backtrace_syminfo(state, address - 1, takeSymbol, ignoreError, &name);
#else
    (void)address;
#endif
    return name;
}

} // namespace zelsim
