#pragma once
// A device object over the bench's adapter, as the station sees it: the USB
// bring-up of the start-up, the driver threads and pools, the glue's host-target
// client with its services connected, and a device object built the way the
// device attach builds it, over a HAL of the rig's own that records what the
// device asks of it. The station's side is an upcall table that records what
// comes up. The target records go to the target as the glue attach sends them.
//
// Everything here runs on the bench's NDIS thread (PASSIVE_LEVEL). No GoogleTest:
// the benchmark uses the rig too.

#include <cstdint>
#include <string>
#include <vector>

#include "common/lmac/device/core/device.h"
#include "common/lmac/device/glue/dev_ops.h"
#include "common/lmac/device/glue/glue.h"
#include "common/lmac/device/glue/upcall.h"
#include "common/lmac/device/rx/rx_status.h"
#include "common/lmac/hal/hal.h"
#include "sim/adapter/adapter.h"
#include "sim/kernel/bench.h"

namespace zel {
struct WLAN_DEV_INFO;
struct OS_DEV_INFO;
struct SIB;
} // namespace zel

namespace zel::test {

// One call the device made of the HAL, with the state of its locks and its wake
// bracket at that moment.
struct HalCall {
    std::string method;
    uint32_t argument;  // the first after the state; a reset's is the channel's flags
    uint32_t wakeCount;
    bool deviceLockFree;
    bool resetLockHeld;
    bool powerStateChange;  // made by the power-state machine, which runs under the device lock
};

struct RigHal {
    HalState state{};  // first: the methods get this address
    ZelDevice* device = nullptr;
    std::vector<HalCall> calls;
    bool resetFails = false;
    uint32_t filter = 0;  // what the HAL's receive filter holds
    uint32_t interrupts = 0;  // what the chip's interrupt mask holds

    std::vector<HalCall> callsOf(const std::string& method) const;
};

struct RxUp {
    std::vector<uint8_t> frame;
    ZelRxStatus status;
    uint32_t keyIndex;
};

struct TxDone {
    std::vector<uint8_t> frame;  // as it came back up, without any header
};

struct TxStatusUp {
    SIB* node;
    uint32_t statusWord;
};

// What came up through the upcall table.
struct StationSide {
    uint32_t rxFilterFlags = 4;  // what slot 0 answers
    int rxResult = 2;            // what slot 13 answers (a data frame the station took)
    std::vector<RxUp> received;
    std::vector<TxDone> completed;
    std::vector<TxStatusUp> statuses;
    unsigned pauses = 0;
    unsigned resumes = 0;
};

class DeviceRig {
public:
    // Brings everything up; false (with a reason) when a step failed.
    bool up(std::string& why);
    // Takes it all down again in the order the driver's halt does.
    void down();

    // The data services and the management service as the glue connected them.
    uint8_t endpointOf(uint16_t service) const;

    zelsim::Miniport* miniport = nullptr;
    zelsim::Adapter* target = nullptr;
    WLAN_DEV_INFO* adapter = nullptr;
    OS_DEV_INFO* os = nullptr;
    DevGlueHandle* glue = nullptr;
    ZelDevice* device = nullptr;
    RigHal hal;
    DevUpcallTable upcalls{};
    SIB* ownNode = nullptr;

    static StationSide station;
};

// A frame the station hands down: a driver buffer holding `bytes`, with the
// headroom the driver's buffers have.
NBUF_DESC* rigFrame(OS_DEV_INFO& os, const std::vector<uint8_t>& bytes);

} // namespace zel::test
