// The channel centres as the reset computes them, for the rigs that run the EEPROM
// code without the reset: 10 MHz off the control channel towards the extension
// channel for the synthesiser, 20 MHz for the extension centre.

#include "src/common/lmac/hal/hal.h"
#include "src/common/lmac/hal/qn3300/baseband.h"

namespace zel {

void qn3300GetChannelCenters(HalState*, const HalChannel* channel, HalChannelCenters* out)
{
    const uint32_t flags = channel->channelFlags;
    if ((flags & halchan::Ht40Any) == 0) {
        *out = {channel->frequency, channel->frequency, channel->frequency};
        return;
    }
    const int direction = (flags & halchan::Ht40Above) != 0 ? 1 : -1;
    const auto synth = static_cast<uint16_t>(channel->frequency + 10 * direction);
    *out = {synth, channel->frequency, static_cast<uint16_t>(synth + 10 * direction)};
}

} // namespace zel
