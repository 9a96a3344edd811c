#pragma once
// The scan state machine's world: the radio, the MLME timer and the probes it
// sends are recorded; the clock is the tables double's.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ndis/adapter.h"
#include "tests/wlan/scan/scan_double.h"
#include "wlan/mlme/sme_callbacks.h"
#include "wlan/node/sib.h"
#include "wlan/scan/scan_table.h"

namespace zel::test {

struct ScanLog {
    std::vector<uint16_t> tuned;         // frequencies, in order
    std::vector<uint32_t> timers;        // periods the MLME timer was armed with
    uint32_t timerCancels = 0;
    std::vector<std::string> probes;     // the SSIDs probed for, "" for any
    uint32_t confirms = 0;
    uint32_t confirmedCount = 0;
    uint32_t confirmedAborted = 0;
    int failChannelChange = 0;
};
extern ScanLog scanLog;

class ScanRig {
public:
    ScanRig();
    ~ScanRig();

    WLAN_DEV_INFO& adapter() { return tables->adapter; }
    SIB& own() { return *ownNode; }
    // An order of the given channels of the rig's list.
    SCAN_CHAN_ORDER* order(std::initializer_list<int> indexes);

    std::unique_ptr<TablesAdapter> tables = std::make_unique<TablesAdapter>();
    std::unique_ptr<SIB> ownNode = std::make_unique<SIB>();
    WLAN_CHANNEL channels[4] = {
        {.frequency = 2412, .flags = chan::Mode11g},
        {.frequency = 2437, .flags = chan::Mode11g},
        {.frequency = 5180, .flags = chan::Mode11a},
        {.frequency = 5260, .flags = chan::Mode11a | ChanFlag::Passive},
    };
    WLAN_CHANNEL_LIST list{.count = 4, .channels = channels, .capacity = 4};
};

} // namespace zel::test
