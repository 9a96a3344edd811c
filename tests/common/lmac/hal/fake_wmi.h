#pragma once
// What the HAL's common code sits on in these tests: a WMI that keeps a register
// store and records every command, and chip-family attaches that record their call.

#include <cstdint>
#include <map>
#include <vector>

#include "base/status.h"
#include "src/common/lmac/hal/hal.h"
#include "src/common/lmac/htc/wmi/wmi_message.h"

namespace zel::test {

struct WmiCall {
    uint16_t id;
    std::vector<uint8_t> payload;
};

struct FakeWmi {
    std::map<uint32_t, uint32_t> registers;
    std::vector<WmiCall> calls;
    Status result = Status::Done;    // what wmi_cmd answers; Done = the target answered
    std::vector<uint32_t> readOrder;  // addresses as the target read them
    RegWriteBatch batch{};            // as WMI keeps it
    static FakeWmi* current;
};

struct FamilyCall {
    char family;   // '3' for qn3300, '2' for the older family, 0 for none
    uint16_t id;
};
extern FamilyCall lastFamilyCall;
extern uint32_t familyStatus;  // what a fake family attach fails with (0: it succeeds)

// Big-endian words of a payload.
std::vector<uint32_t> beWords(const std::vector<uint8_t>& bytes);

} // namespace zel::test
