// The OEM flags file: its first characters, each one flag or absent.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ndis/config/config_files.h"

using namespace zel;

namespace {

bool within(int32_t flag, int32_t highest) { return flag == -1 || (flag >= 0 && flag <= highest); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ExtendedFlags flags = parseExtendedFlags({data, size});
    if (!within(flags.linkPowerMode, 4) || !within(flags.oemLinkLed, 1) || !within(flags.ledPolarity, 1) ||
        !within(flags.radioProperty, 1))
        std::abort();
    return 0;
}
