// RIFS reception on the qn3300 family. Chips that support it natively (capability
// 39) need nothing, except MAC 0x40, which turns it off with a longer receive
// delay on HT20 channels while keys of some ciphers are in use. The others get a
// set of baseband changes that are undone from saved register values.

#include <algorithm>
#include <iterator>

#include "common/lmac/hal/helpers.h"
#include "common/lmac/hal/qn3300/mac.h"
#include "common/lmac/hal/qn3300/state.h"
#include "common/lmac/hal/reg_access.h"

namespace zel {

namespace {

constexpr uint32_t rifsOn = 1;

// The registers the settings touch, in the order they are saved and restored.
enum Saved : unsigned { R9844, R9850, R9858, R9860, R9918, R9924, R9944, R99ac, R99bc, Ra228, Ra388 };
constexpr uint32_t savedRegisters[qn3300RifsSavedWords] = {0x9844, 0x9850, 0x9858, 0x9860, 0x9918, 0x9924,
                                                           0x9944, 0x99ac, 0x99bc, 0xa228, 0xa388};

// The receive delay of MAC 0x40, kept in the first two saved words.
constexpr uint32_t rxDelay = 0x9918;
constexpr uint32_t rxDelayExt = 0x99ec;
constexpr unsigned savedDelay = 0;
constexpr unsigned savedDelayExt = 1;
constexpr uint32_t rxDelayExtKeep = 0xfc00ffff;
constexpr uint32_t delayNoRifs2GHz = 308;
constexpr uint32_t delayNoRifs5GHz = 440;

// Receive delays while RIFS settings are in force.
constexpr uint32_t delay2GHzHt40 = 132;
constexpr uint32_t delay2GHz = 66;
constexpr uint32_t delay5GHzHt40 = 120;
constexpr uint32_t delay5GHz = 60;

qn3300HalState* family(HalState* hal) { return qn3300(hal); }

bool nativeRifs(HalState* hal)
{
    uint32_t ignored = 0;
    return halCapabilityGet(hal, HalCap::Rifs, 0, &ignored) == HAL_OK;
}

uint32_t currentFlags(const HalState* hal)
{
    return hal->channels.current != nullptr ? hal->channels.current->channelFlags : 0;
}

void restore(HalState* hal)
{
    qn3300HalState* s = family(hal);
    for (unsigned i = 0; i < qn3300RifsSavedWords; ++i)
        zel_reg_write(hal, savedRegisters[i], s->rifsSaved[i]);
    (void)zel_reg_read(hal, savedRegisters[R99ac]);
    std::fill(std::begin(s->rifsSaved), std::end(s->rifsSaved), 0u);
    s->rifsState = 0;
}

void apply(HalState* hal)
{
    qn3300HalState* s = family(hal);
    const uint32_t* v = s->rifsSaved;
    const uint32_t flags = currentFlags(hal);
    const bool band2GHz = (flags & halchan::Band2GHz) != 0;
    const bool wide = (flags & halchan::Ht40Any) != 0;
    zel_reg_write(hal, savedRegisters[R9850], (v[R9850] & ~0x2100000u) | 0xde00000u);
    zel_reg_write(hal, savedRegisters[R9858], v[R9858] & ~0x3f000u);
    zel_reg_write(hal, savedRegisters[R9860], (v[R9860] & ~0x20u) | 0x18u);
    zel_reg_write(hal, savedRegisters[R9924], (v[R9924] & ~0xe2u) | 0x1du);
    zel_reg_write(hal, savedRegisters[R9944], v[R9944] & ~0x10000000u);
    zel_reg_write(hal, savedRegisters[Ra388], v[Ra388] | 0x4000000u);
    zel_reg_write(hal, savedRegisters[R99ac], v[R99ac] & ~0xffu);
    zel_reg_write(hal, savedRegisters[R99bc], (v[R99bc] & ~0xe200u) | 0x1c00u);
    if (band2GHz) {
        zel_reg_write(hal, savedRegisters[R9844], (v[R9844] & ~0x295fu) | 0x16a0u);
        zel_reg_write(hal, savedRegisters[Ra228], (v[Ra228] & ~0x1dc00u) | 0x2200u);
    } else {
        zel_reg_write(hal, savedRegisters[R9844], (v[R9844] & ~0x29e1u) | 0x161eu);
        zel_reg_write(hal, savedRegisters[Ra228], v[Ra228] & ~0x1fe00u);
    }
    zel_reg_write(hal, savedRegisters[R9918],
                  band2GHz ? (wide ? delay2GHzHt40 : delay2GHz) : (wide ? delay5GHzHt40 : delay5GHz));
    (void)zel_reg_read(hal, savedRegisters[R99ac]);
    s->rifsState = rifsOn;
}

} // namespace

namespace {

// 1 when MAC 0x40 on an HT20 channel took the setting, else 0.
uint32_t rifsDelay(HalState* hal, uint32_t on)
{
    const uint32_t flags = currentFlags(hal);
    if (hal->familyIdent.macVersion != qnmac::V40 || hal->channels.current == nullptr ||
        (flags & halchan::Ht20) == 0)
        return 0;
    qn3300HalState* s = family(hal);
    if (on == 0) {
        if (s->rifsState == rifsOn) {
            s->rifsSaved[savedDelay] = zel_reg_read(hal, rxDelay);
            s->rifsSaved[savedDelayExt] = zel_reg_read(hal, rxDelayExt);
            zel_reg_write_buffered(hal, rxDelayExt, s->rifsSaved[savedDelayExt] & rxDelayExtKeep);
            zel_reg_write_buffered(hal, rxDelay,
                                   (flags & halchan::Band2GHz) != 0 ? delayNoRifs2GHz : delayNoRifs5GHz);
        }
        s->rifsState = 0;
        zel_reg_write_flush(hal);
        return 1;
    }
    if (s->rifsState != rifsOn) {
        zel_reg_write_buffered(hal, rxDelay, s->rifsSaved[savedDelay]);
        zel_reg_write_buffered(hal, rxDelayExt, s->rifsSaved[savedDelayExt]);
        s->rifsState = rifsOn;
        std::fill(std::begin(s->rifsSaved), std::end(s->rifsSaved), 0u);
    }
    zel_reg_write_flush(hal);
    return 1;
}

} // namespace

uint32_t qn3300SetRxRifs(HalState* hal, uint32_t on)
{
    if (nativeRifs(hal))
        return hal->familyIdent.macVersion == qnmac::V40 ? rifsDelay(hal, on) : 0;
    qn3300HalState* s = family(hal);
    if (on == 0) {
        if (s->rifsState == rifsOn)
            restore(hal);
        return 1;
    }
    if (s->rifsState == 0)
        for (unsigned i = 0; i < qn3300RifsSavedWords; ++i)
            s->rifsSaved[i] = zel_reg_read(hal, savedRegisters[i]);
    apply(hal);
    return 1;
}

uint32_t qn3300GetRxRifsState(HalState* hal)
{
    if (!nativeRifs(hal) || hal->familyIdent.macVersion == qnmac::V40)
        return family(hal)->rifsState;
    return 1;
}

void qn3300ApplyRifsDelay(HalState* hal, uint32_t on) { (void)rifsDelay(hal, on); }

} // namespace zel
