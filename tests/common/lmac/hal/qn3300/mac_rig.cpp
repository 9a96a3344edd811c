#include "tests/common/lmac/hal/qn3300/mac_rig.h"

#include <algorithm>

#include "src/common/lmac/hal/qn3300/baseband.h"
#include "src/common/lmac/hal/qn3300/eeprom.h"
#include "src/common/lmac/hal/qn3300/radio.h"
#include "src/common/lmac/hal/qn2200/attach.h"
#include "src/common/lmac/hal/qn3300/attach.h"
#include "src/common/lmac/htc/wmi/wmi.h"

namespace zel::test {

MacDoubles macDoubles;

namespace {
// Capability word A as the fill leaves it on every chip of the family.
constexpr uint32_t wordAAlways = (1u << 0) | (1u << 1) | (1u << 3) | (1u << 5) | (1u << 7) | (1u << 9) | (1u << 11) |
                                 (1u << 12) | (1u << 14) | (1u << 15) | (1u << 17) | (1u << 19) | (1u << 26) |
                                 (1u << 27);
} // namespace

void MacBench::SetUp()
{
    BenchTest::SetUp();
    macDoubles = {};
    macDoubles.registers = &regs;
}

void MacBench::TearDown()
{
    for (HalState* hal : owned) {
        qn3300RadioDetach(hal);
        zel_hal_free(hal);
    }
    macDoubles = {};
    BenchTest::TearDown();
}

HalState* MacBench::chip(uint32_t macVersion, uint16_t macRevision)
{
    auto* s = static_cast<qn3300HalState*>(zel_hal_malloc(nullptr, sizeof(qn3300HalState)));
    HalState* hal = &s->head;
    hal->regChannel = reinterpret_cast<WmiContext*>(&wmiHandle);
    hal->familyIdent.macVersion = macVersion;
    hal->familyIdent.macRevision = macRevision;
    hal->ident = hal->familyIdent;
    hal->caps.keyCacheSize = 128;
    hal->caps.txPowerLimit = 63;
    hal->caps.wordA = wordAAlways | (macVersion >= qnmac::V40 || macVersion == qnmac::V14 ? 0xc0000000u : 0u);
    s->keyCacheCapWord = 0x8000000;
    std::fill(std::begin(s->timeoutOverrides), std::end(s->timeoutOverrides), 0xffffffffu);
    if (macVersion == qnmac::V40)
        s->rifsState = 1;
    owned.push_back(hal);
    return hal;
}

HalChannel* MacBench::tune(HalState* hal, uint16_t frequency, uint32_t flags)
{
    HalChannel& record = hal->channels.records[hal->channels.count++];
    record.frequency = frequency;
    record.channelFlags = flags;
    hal->channels.current = &record;
    return &record;
}

} // namespace zel::test

namespace zel {

using test::macDoubles;

Status wmi_cmd(WmiContext*, uint16_t id, const uint8_t* payload, uint16_t length, uint8_t* response,
               uint32_t responseLength, uint32_t)
{
    const std::span<const uint8_t> body{payload, length};
    if (id == static_cast<uint16_t>(WmiCommand::RegRead)) {
        const auto values = macDoubles.registers->serveRead(body);
        std::copy_n(values.begin(), std::min<size_t>(values.size(), responseLength), response);
        if (macDoubles.afterRead && length >= 4)
            macDoubles.afterRead(uint32_t{payload[0]} << 24 | uint32_t{payload[1]} << 16 | uint32_t{payload[2]} << 8 |
                                 payload[3]);
    } else if (id == static_cast<uint16_t>(WmiCommand::RegWrite)) {
        macDoubles.registers->serveWrite(body);
    }
    return Status::Done;
}


uint32_t qn3300EepromGetParam(HalState*, uint32_t id)
{
    const auto it = macDoubles.eepromParams.find(id);
    return it != macDoubles.eepromParams.end() ? it->second : 0;
}
bool qn3300EepromSetParam(HalState*, uint32_t id, uint32_t)
{
    macDoubles.eepromWrites.push_back(id);
    return macDoubles.eepromWriteOk;
}
bool qn3300ApplyTxPowerTables(HalState* hal, HalChannel*)
{
    macDoubles.txPowerLimits.push_back(hal->caps.txPowerLimit);
    return macDoubles.txPowerOk;
}
void qn3300GetChannelCenters(HalState*, const HalChannel* channel, HalChannelCenters* out)
{
    *out = {channel->frequency, channel->frequency, channel->frequency};
}

// The attach by device id is not reached here.
HalState* qn3300Attach(uint16_t, void*, ZelDevice*, uint32_t, uint32_t, uint32_t, const HalParams*, uint32_t* status)
{
    *status = HAL_ENXIO;
    return nullptr;
}
HalState* qn2200Attach(uint16_t, void*, ZelDevice*, uint32_t, uint32_t, uint32_t, const HalParams*, uint32_t* status)
{
    *status = HAL_ENXIO;
    return nullptr;
}

} // namespace zel
