#include "tests/common/lmac/hal/qn3300/chip_bench.h"

#include <gtest/gtest.h>

#include "src/common/lmac/hal/helpers.h"
#include "src/common/lmac/hal/qn3300/attach.h"
#include "src/common/lmac/hal/qn3300/baseband.h"
#include "src/common/lmac/hal/qn3300/calibration.h"
#include "src/common/lmac/hal/qn3300/eeprom_format0.h"
#include "src/common/lmac/hal/qn3300/eeprom_format2.h"
#include "src/common/lmac/hal/qn3300/ani.h"
#include "src/common/lmac/hal/qn3300/gpio.h"
#include "src/common/lmac/hal/qn3300/method_table.h"
#include "src/common/lmac/hal/qn3300/power.h"
#include "src/common/lmac/hal/qn3300/radio.h"
#include "src/common/lmac/hal/qn3300/reset.h"
#include "src/common/lmac/hal/qn3300/tx_power.h"
#include "src/common/lmac/hal/qn2200/attach.h"
#include "src/common/lmac/htc/wmi/wmi.h"

namespace zel::test {

Doubles doubles;

uint32_t radioReadback(uint8_t revision)
{
    // The attach swaps the nibbles and reverses the bits; both undo themselves.
    const uint32_t reversed = halBitReverse(revision, 8);
    // For revision 0xd1 the reversed bits are 0x8b, the swapped nibbles give 0xb8, and the
    // register value is 0xb8000000, with the revision in the top byte.
    return ((reversed & 0x0f) << 4 | reversed >> 4) << 24;
}

void ChipBench::SetUp()
{
    BenchTest::SetUp();
    doubles = {};
    // wmi_cmd dereferences this pointer without a check, so it has to be set before a test touches
    // a register through the HAL.
    doubles.registers = &regs;
    params.constantOne = 1;   // HT allowed, as the glue fills it
}

void ChipBench::TearDown()
{
    // Freed while doubles still points at the register file. The list holds the states made by
    // allocated(); one returned by attach() is not in it and must be detached by the test itself.
    for (HalState* hal : owned)
        zel_hal_free(hal);
    doubles = {};
    BenchTest::TearDown();
}

void ChipBench::chip(uint32_t revisionRegister, uint8_t radio, const std::vector<uint16_t>& eeprom)
{
    // These presets must be in place before attach(), which identifies the chip from them.
    regs.set(0x4020, revisionRegister);
    regs.set(0x9818, 0x12340009);
    regs.set(0x9c00, radioReadback(radio));
    regs.setEeprom(eeprom);
}

HalState* ChipBench::attach(uint32_t* status, uint32_t deviceId, const HalParams* p)
{
    const uint32_t bus[3] = {0, 0, 0};
    // The address of wmiHandle is passed as the device, so the device context consists of that
    // single null word. A null p selects the fixture's own params.
    return zel_hal_attach_os(deviceId, nullptr, reinterpret_cast<ZelDevice*>(&wmiHandle), bus, p ? p : &params,
                             nullptr, status);
}

HalState* ChipBench::allocated(uint32_t macVersion, uint16_t macRevision)
{
    uint32_t status = 0;
    HalState* hal = qn3300AllocState(0x23, nullptr, nullptr, 0, 0, 0, &params, &status);
    // No revision register is read on this path, so the MAC identity is written straight into the
    // state.
    hal->familyIdent.macVersion = macVersion;
    hal->familyIdent.macRevision = macRevision;
    // TearDown frees the state from here on; a test that also freed it would release it twice.
    owned.push_back(hal);
    return hal;
}

} // namespace zel::test

namespace zel {

using test::doubles;

// The register commands, served by the register file as the target serves them.
Status wmi_cmd(WmiContext*, uint16_t id, const uint8_t* payload, uint16_t length, uint8_t* response,
               uint32_t responseLength, uint32_t)
{
    const std::span<const uint8_t> body{payload, length};
    if (id == static_cast<uint16_t>(WmiCommand::RegRead)) {
        const auto values = doubles.registers->serveRead(body);
        // The copy is capped by the caller's buffer as well as by the number of values served, so
        // a short response buffer is not overrun.
        std::copy_n(values.begin(), std::min<size_t>(values.size(), responseLength), response);
    } else if (id == static_cast<uint16_t>(WmiCommand::RegWrite)) {
        doubles.registers->serveWrite(body);
    }
    // Any other command also reports success, with the response buffer left as it was.
    return Status::Done;
}


// The power-on reset as far as the attach relies on it: the revisions read again.
bool qn3300SetResetReg(HalState* hal, uint32_t)
{
    // The revisions are read even when resetOk is false, so a test of a failing reset still runs
    // with an identified chip.
    qn3300ReadRevisions(hal);
    return doubles.resetOk;
}
uint32_t qn3300SetPowerMode(HalState*, uint32_t mode, uint32_t)
{
    doubles.powerModes.push_back(mode);
    return 1;
}
void radioDetach(HalState*) { ++doubles.radioDetaches; }
bool qn3300RadioAttach(HalState* hal, uint32_t* status)
{
    // The detach hook is installed whatever radioOk says, so radioDetaches can also count a
    // cleanup that follows a failed radio attach.
    qn3300(hal)->radioOps.detach = radioDetach;
    *status = doubles.radioStatus;
    return doubles.radioOk;
}
void qn3300AniAttach(HalState*) { ++doubles.aniAttaches; }
void qn3300AniDetach(HalState*) { ++doubles.aniDetaches; }
void qn3300SetAlternateGpioOps(HalState*, uint32_t) { ++doubles.alternateGpio; }
uint32_t qn3300GpioGet(HalState*, uint32_t) { return doubles.gpio0; }
uint32_t qn3300GpioCfgInput(HalState*, uint32_t) { return 1; }
uint32_t qn3300GpioCfgOutput(HalState*, uint32_t, uint32_t) { return 1; }
uint32_t qn3300GpioSet(HalState*, uint32_t, uint32_t) { return 1; }
uint32_t qn3300GpioSetMasked(HalState*, uint32_t, uint32_t) { return 1; }
uint32_t qn3300GpioSetIntr(HalState*, uint32_t, uint32_t) { return 1; }
uint32_t setCapability(HalState*, HalCap id, uint32_t, uint32_t, uint32_t*)
{
    doubles.capabilitySets.push_back(static_cast<uint32_t>(id));
    return 1;
}
void qn3300RequestResetFixup(HalState*) {}
void qn3300SetBoardValueMode(HalState*, uint32_t) {}
void qn3300SetTxPowerRegs(HalState*, int32_t) {}
void qn3300IqCalCollect(HalState*) {}
void qn3300IqCalCorrect(HalState*, uint8_t) {}
void qn3300AdcCalCollect(HalState*) {}
void qn3300AdcGainCalCorrect(HalState*, uint8_t) {}
void qn3300AdcDcCalCorrect(HalState*, uint8_t) {}
void qn3300AnalogCalPeriodic(HalState*) {}

HalState* qn2200Attach(uint16_t, void*, ZelDevice*, uint32_t, uint32_t, uint32_t, const HalParams*, uint32_t* status)
{
    *status = HAL_ENXIO;
    // The other chip family is refused every time, with a status and no state.
    return nullptr;
}

// The slots the attach and detach reach; the rest stay empty here.
const HalMethodTable qn3300Methods = [] {
    // Value-initialised, so a slot not assigned below stays empty; a test that reaches another
    // method needs its slot filled here first.
    HalMethodTable t{};
    t.detach = qn3300Detach;
    t.gpioGet = qn3300GpioGet;
    t.setCapability = setCapability;
    t.setPowerMode = qn3300SetPowerMode;
    return t;
}();

} // namespace zel
