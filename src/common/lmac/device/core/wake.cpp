#include "base/rules.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/device/pwrsave.h"

namespace zel {

void zel_wake_enter(ZelDevice& device, CallSite site)
{
    assertPassiveLevel(ZEL_HERE);
    ZelDevicePower& power = device.power;
    const UsbLockGuard guard{power.lock, site};
    if (power.wakeCount == 0) {
        power.saved = power.current;
        zel_pwrsave_state_apply(&device, PowerState::Awake);
    }
    ++power.wakeCount;
}

void zel_wake_leave(ZelDevice& device, CallSite site)
{
    assertPassiveLevel(ZEL_HERE);
    ZelDevicePower& power = device.power;
    const UsbLockGuard guard{power.lock, site};
    // An unbalanced leave must not wrap the count and leave the chip awake for good.
    if (power.wakeCount == 0)
        return;
    if (--power.wakeCount == 0)
        zel_pwrsave_state_apply(&device, power.saved);
}

} // namespace zel
