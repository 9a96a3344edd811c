#pragma once
// What the action frames reach beyond the MAC management, as their cases and the
// fuzz target see it: the device's block-ack hooks, channel-width management,
// connection services, the channel and scan list, the clock and the IAPP sender,
// each recorded as text or answering what the case set.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/wlan/mlme/exchange_double.h"
#include "wlan/channel/channel.h"
#include "wlan/scan/bss_descr.h"
#include "wlan/scan/scan_table.h"

namespace zel::test {

struct ActionWorld {
    bool aggrAllowed = true;
    int requestProcessResult = 0;
    uint32_t localWidth40 = 0;
    uint32_t nowMs = 200'000;
    WLAN_CHANNEL channel{.frequency = 2437, .flags = ChanFlag::Band2GHz};
    BSSDESCR* current = nullptr;
    SCAN_LIST* scanList = nullptr;
    Bytes iappPayload;  // the last IAPP payload sent
};
extern ActionWorld actionWorld;

// A station associated to an HT access point, with its CCX context.
struct ActionStation : Station {
    CCX_INFO ccx{};
    ActionStation();
    void setAssociated();
};

} // namespace zel::test
