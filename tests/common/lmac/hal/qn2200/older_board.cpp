/*
 * Attaches the HAL to a simulated older chip and answers its register commands from that chip's
 * register file. The HAL's reads and writes arrive in the `wmi_cmd` defined at the end, which has
 * no fixture to call and finds the running test's registers through `served`. SetUp must therefore
 * run before an attach, and the channel and calibration helpers need an attach that succeeded.
 * Tests then call `mark` and judge the HAL by the writes logged after it.
 */
#include "tests/common/lmac/hal/qn2200/older_board.h"

#include <algorithm>

#include "src/common/lmac/htc/wmi/wmi.h"
#include "tests/common/lmac/hal/qn2200/older_channels.h"

namespace zel::test {

namespace {
// Set from SetUp to TearDown and null otherwise; `wmi_cmd` uses it unchecked, so commands must
// fall within that span.
zelsim::Registers* served = nullptr;
} // namespace

void OlderBoard::SetUp()
{
    BenchTest::SetUp();
    served = &regs;
    softc_.wmi = &wmiHandle_;
}

void OlderBoard::TearDown()
{
    // Detach comes before `served` is cleared, so register commands sent on the way out still have
    // a target. A test that detached by itself must have set `hal` to null or attached again.
    if (hal != nullptr)
        zel_hal_detach(hal);
    hal = nullptr;
    served = nullptr;
    BenchTest::TearDown();
}

HalState* OlderBoard::attach(uint32_t macVersion, uint32_t macRevision, uint8_t radio,
                             const zelsim::LegacyEeprom& eeprom, uint32_t deviceId)
{
    // A test may swap in a fresh register file and attach again; an old mark would then point past
    // the new, shorter log.
    mark_ = 0;
    regs.presentOlderChip(macVersion, macRevision, 0x43, radio);
    regs.setEeprom(zelsim::legacyEepromWords(eeprom));
    HalParams params{};
    params.enableAni = 1;
    params.ofdmTrigHigh = 500;
    params.ofdmTrigLow = 200;
    params.cckTrigHigh = 200;
    params.cckTrigLow = 100;
    params.spurImmunityLevel = 7;
    params.rssiThresholdHigh = 40;
    params.rssiThresholdLow = 7;
    const uint32_t bus[3] = {0, 0, 0};
    status = 0;
    hal = zel_hal_attach_os(deviceId, nullptr, reinterpret_cast<ZelDevice*>(&softc_), bus, &params, nullptr, &status);
    s = hal != nullptr ? qn2200(hal) : nullptr;
    return hal;
}

void OlderBoard::giveChannels()
{
    // After sorting by frequency, 5180 is record 3, which a reset test relies on.
    const HalChannelSummary list[] = {olderchan::g2412, olderchan::g2437, olderchan::b2484, olderchan::a5180};
    giveOlderChannels(*hal, list);
}

void OlderBoard::giveCalibration()
{
    for (const unsigned mode : {qn2200ModeB, qn2200ModeG, qn2200ModeA}) {
        qn2200Map2Table& t = s->eeprom.map2[mode];
        t = {};
        const uint16_t channels[2] = {mode == qn2200ModeA ? uint16_t{5180} : uint16_t{2412},
                                      mode == qn2200ModeA ? uint16_t{5800} : uint16_t{2484}};
        t.count = 2;
        for (unsigned p = 0; p < 2; ++p) {
            t.channels[p] = channels[p];
            qn2200Map2Pier& pier = t.piers[p];
            pier.channel = channels[p];
            pier.gainCount = 2;
            for (unsigned g = 0; g < 2; ++g) {
                qn2200Map2Gain& gain = pier.gains[g];
                gain.gain = static_cast<uint16_t>(g);
                gain.points = 4;
                for (unsigned i = 0; i < 4; ++i) {
                    // Gain 0 gets powers 20, 32, 44, 56 and gain 1 gets 60, 72, 84, 96. Both piers
                    // carry the same curves, so a limit does not depend on where a channel lies
                    // between them.
                    gain.power[i] = static_cast<int16_t>(20 + 40 * g + 12 * i);   // quarter dB
                    gain.vpd[i] = static_cast<uint16_t>(10 + 30 * i);
                }
            }
        }
    }
    s->eeprom.targetPowers11g = {2, {{30, 32, 34, 36, 2412}, {30, 32, 34, 36, 2484}}};
    s->eeprom.targetPowers11b = {2, {{30, 32, 34, 36, 2412}, {30, 32, 34, 36, 2484}}};
}

std::vector<uint32_t> OlderBoard::writesTo(uint32_t address) const
{
    std::vector<uint32_t> out;
    const auto& all = regs.writes();
    for (size_t i = std::min(mark_, all.size()); i < all.size(); ++i)
        if (all[i].address == address)
            out.push_back(all[i].value);
    return out;
}

uint32_t OlderBoard::reset(const HalChannelSummary& channel, uint32_t fastChange)
{
    // The reset gets a copy it can write to, because it hands channel flags back through this
    // pointer and tests read them afterwards.
    lastChannel = channel;
    status = 0;
    return halReset(hal, HalOpMode::Station, &lastChannel, 0, 1, 1, 0, fastChange, &status);
}

} // namespace zel::test

namespace zel {

Status wmi_cmd(WmiContext*, uint16_t id, const uint8_t* payload, uint16_t length, uint8_t* response,
               uint32_t responseLength, uint32_t)
{
    const std::span<const uint8_t> body{payload, length};
    if (id == static_cast<uint16_t>(WmiCommand::RegRead)) {
        const auto values = test::served->serveRead(body);
        // Copies no more than the caller's buffer holds; a shorter answer leaves the rest of the
        // buffer as it was.
        std::copy_n(values.begin(), std::min<size_t>(values.size(), responseLength), response);
    } else if (id == static_cast<uint16_t>(WmiCommand::RegWrite)) {
        test::served->serveWrite(body);
    }
    // Other command ids succeed without any effect.
    return Status::Done;
}

} // namespace zel
