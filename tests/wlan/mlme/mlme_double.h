#pragma once
// The world around the MLME core as its cases see it: the exchanges' handlers
// and confirms, the power gate, power management and the MLME timer record what
// they were given; the SME table is the case's.

#include <cstdint>
#include <string>
#include <vector>

#include "base/status.h"
#include "ndis/adapter.h"
#include "ndis/os/nbuf.h"
#include "wlan/mlme/sme_callbacks.h"
#include "wlan/node/sib.h"
#include "wlan/rates/bss_context.h"

namespace zel::test {

struct MlmeWorld {
    std::vector<std::string> calls;   // handlers, confirms and SME callbacks, in order
    int framesFreed = 0;
    int timerArms = 0;
    int timerCancels = 0;
    uint32_t timerPeriodMs = 0;
    Status powerResult = Status::Done;
    bool powerCompletesAtOnce = false;  // powerSet calls the completion before it returns
    PowerChangeDone pendingCompletion = nullptr;
    Status transmitResult = Status::Done;
    uint32_t ccxFrameLog = 0;
};

extern MlmeWorld world;
extern STA_SME_CALLBACKS smeTable;

// A station in an infrastructure BSS: the own node, the base BSS context, the
// SME table above, and a timer the double arms.
struct MlmeStation {
    WLAN_DEV_INFO adapter{};
    OS_DEV_INFO os{};
    SIB own{};
    BSS_CONTEXT bss{};

    MlmeStation();
    ~MlmeStation();
};

// A received frame over `bytes`.
struct RxFrame {
    std::vector<uint8_t> bytes;
    NBUF_DESC desc{};

    explicit RxFrame(std::vector<uint8_t> frame, BSS_CONTEXT* bss = nullptr);
};

} // namespace zel::test
