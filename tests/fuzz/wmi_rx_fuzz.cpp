// WMI receive: the message header, the matching of a response to the waiting
// command with the copy into its buffer, and the event ring.

#include <cstddef>
#include <cstdint>

#include "common/lmac/htc/wmi/wmi_message.h"

using namespace zel;

namespace {

WmiEventRing events;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto message = wmiParseMessage({data, size});
    if (!message)
        return 0;
    uint8_t response[8] = {};
    WmiWaiter waiter{.waiting = true,
                     .id = static_cast<uint16_t>(size > 4 ? data[size - 1] % 35 : 0),
                     .sequence = message->sequence,
                     .response = response,
                     .responseLength = sizeof(response) / 2,
                     .answered = false};
    if (!message->isEvent()) {
        if (wmiResponseMatches(waiter, *message) && wmiTakeResponse(waiter, message->body) > waiter.responseLength)
            __builtin_trap();
        return 0;
    }
    if (events.full())
        while (events.take()) {
        }
    events.put({.id = message->id, .buffer = nullptr, .data = message->body.data(),
                .length = static_cast<uint32_t>(message->body.size())});
    return 0;
}
