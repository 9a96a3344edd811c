// The USB configuration descriptor the device returns, and the interface record
// the bus hands back for it. The first input byte says which is fuzzed; the rest
// is the bytes, exactly as long as the input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/usb.h"
#include "usb/bringup.h"

using namespace zel;

namespace {

constexpr uint32_t pipesNeeded = 4;
constexpr uint8_t interfaceDescriptorType = 4;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::vector<uint8_t> bytes(data + 1, data + size);
    if ((data[0] & 1) == 0) {
        const auto at = usbFindInterface(bytes, pipesNeeded);
        // What it found is an interface descriptor inside the configuration's length.
        if (at && (*at + 9 > bytes.size() || bytes[*at + 1] != interfaceDescriptorType || bytes[*at + 2] != 0))
            std::abort();
        return 0;
    }
    // The record as the bus lays it out, in memory of its own size and alignment.
    std::vector<USBD_INTERFACE_INFORMATION> room(bytes.size() / sizeof(USBD_INTERFACE_INFORMATION) + 1);
    std::memcpy(room.data(), bytes.data(), bytes.size());
    (void)usbPipesUsable(room.front(), static_cast<uint32_t>(bytes.size()));
    return 0;
}
