// The calibration module as far as the reset reaches it: each call logged, the
// initial calibration's result chosen by the test.

#include "src/common/lmac/hal/qn3300/calibration.h"
#include "tests/common/lmac/hal/qn3300/reset_rig.h"

namespace zel {

using test::rig;

void qn3300StoreNoiseFloor(HalState*, HalChannel*) { test::call("storeNoiseFloor"); }
void qn3300LoadNf(HalState*, HalChannel*) { test::call("loadNf"); }
void qn3300StartNfCal(HalState*) { test::call("startNfCal"); }
bool qn3300InitCal(HalState*, const HalChannelSummary*)
{
    test::call("initCal");
    return rig.initCalOk;
}

} // namespace zel
