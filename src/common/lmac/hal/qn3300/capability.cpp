// The qn3300 capability block, filled once at attach from the EEPROM and the chip
// type.

#include "common/lmac/hal/qn3300/attach.h"

#include <bit>

#include "common/lmac/hal/qn3300/eeprom.h"
#include "common/lmac/hal/qn3300/state.h"
#include "platform/kernel.h"

namespace zel {

namespace {

constexpr uint16_t deviceIdAdapter = 0x23;

// Operating flags of the EEPROM (parameter 8).
constexpr uint32_t op5GHz = 0x1;
constexpr uint32_t op2GHz = 0x2;
constexpr uint32_t opNoHt40For5GHz = 0x4;
constexpr uint32_t opNoHt40For2GHz = 0x8;
constexpr uint32_t opNoHtFor5GHz = 0x10;
constexpr uint32_t opNoHtFor2GHz = 0x20;
constexpr HalModes modesHt20For5GHz = HalMode::NaHt20;
constexpr HalModes modesHtFor5GHz = HalMode::NaHt20 | HalMode::NaHt40Above | HalMode::NaHt40Below;
constexpr HalModes modesHt20For2GHz = HalMode::NgHt20;
constexpr HalModes modesHtFor2GHz = HalMode::NgHt20 | HalMode::NgHt40Above | HalMode::NgHt40Below;
constexpr HalModes modes2GHz = HalMode::B | HalMode::G;

constexpr uint8_t rxMaskPinHigh = 5;
constexpr uint8_t rxMaskPinLow = 7;
constexpr uint32_t keyCacheTkipLayout = 0x4;

// Capability word A: the bits every qn3300 chip has, then those by chip.
constexpr uint32_t wordAAlways = (1u << 0) | (1u << 1) | (1u << 3) | (1u << 5) | (1u << 7) | (1u << 9) |
                                 (1u << 11) | (1u << 12) | (1u << 14) | (1u << 15) | (1u << 17) | (1u << 19) |
                                 (1u << 26) | (1u << 27);
constexpr uint32_t wordAHt = 1u << 22;
constexpr uint32_t wordA140 = 1u << 23;
constexpr uint32_t wordAFeature24 = 1u << 24;
constexpr uint32_t wordAFeature25 = 1u << 25;
constexpr uint32_t wordARadioKill = 1u << 28;
constexpr uint32_t wordANewMac = 1u << 29;
constexpr uint32_t wordAHtMac = (1u << 30) | (1u << 31);

// Capability word B.
constexpr uint32_t wordBHtMac = (1u << 0) | (1u << 2) | (1u << 3);
constexpr uint32_t wordBNot140 = 1u << 1;
constexpr uint32_t wordBAlways = (1u << 4) | (1u << 6) | (1u << 10);
constexpr uint32_t wordBNewer = 1u << 5;
constexpr uint32_t wordBNot80 = 1u << 7;
constexpr uint32_t wordBNewMac = (1u << 8) | (1u << 9) | (1u << 12);
constexpr uint32_t wordB140 = 1u << 11;
constexpr uint32_t wordBParam28 = 1u << 13;
constexpr uint32_t wordBDiversity = 1u << 14;

// Capability word W (parameter 7): the fields of capabilities 7 and 6.
constexpr unsigned w7Shift = 4;
constexpr uint32_t w7Mask = 0x1f;
constexpr uint32_t txQueueLimitDefault = 10;
constexpr unsigned w6Shift = 12;
constexpr uint32_t w6Mask = 0xf;
constexpr uint32_t keyCacheSizeDefault = 128;

constexpr uint32_t highestTrigLevel = 63;
constexpr uint32_t gpioCountNewMac = 16;
constexpr uint32_t gpioCountOldMac = 14;
constexpr uint32_t rtsAggrLimitHtMac = 0xffff;
constexpr uint32_t rtsAggrLimitOldMac = 0x2000;
constexpr uint32_t regCapWithBit1 = 0xbc0;
constexpr uint32_t regCapDefault = 0x8c0;
constexpr uint32_t regDomain2Bit1 = 0x2;
constexpr uint32_t minMpduDensity = 64;  // also the value of capability 65
constexpr uint32_t hwTimersFree = 0x0000ff00;

// Radio kill (parameter 9): bit 0 enabled, bit 1 polarity, bits 2-4 the pin.
constexpr uint32_t killEnabled = 0x1;
constexpr unsigned killPolarityShift = 1;
constexpr unsigned killPinShift = 2;
constexpr uint32_t killPinMask = 0x7;
constexpr uint32_t capRadioKillEnable = 1;

constexpr uint32_t modalDiversity = 3;
constexpr uint32_t diversityControlBits = 0x9;   // bits 0 and 3 of control 1

bool htMac(uint32_t mac) { return mac >= qnmac::V40 || mac == qnmac::V14; }

uint32_t bitIf(bool condition, uint32_t bits) { return condition ? bits : 0; }

} // namespace

bool qn3300FillCapabilityInfo(HalState* hal)
{
    qn3300HalState* s = qn3300(hal);
    HalCapabilities& caps = hal->caps;
    const uint32_t mac = hal->familyIdent.macVersion;
    const bool ht = hal->params.block.constantOne != 0;

    caps.regDomain = static_cast<uint16_t>(qn3300EepromGetParam(hal, qnparam::RegDomain1));
    caps.regDomain2 = static_cast<uint16_t>(qn3300EepromGetParam(hal, qnparam::RegDomain2));
    hal->reg.eepromCode = caps.regDomain;
    const uint32_t w7 = qn3300EepromGetParam(hal, qnparam::Capabilities);

    const uint32_t op = qn3300EepromGetParam(hal, qnparam::OpFlags);
    HalModes modes;
    if ((op & op5GHz) != 0) {
        modes.set(HalMode::A);
        if (ht && (op & opNoHtFor5GHz) == 0)
            modes.set((op & opNoHt40For5GHz) != 0 ? modesHt20For5GHz : modesHtFor5GHz);
    }
    if ((op & op2GHz) != 0) {
        modes.set(modes2GHz);
        if (ht && (op & opNoHtFor2GHz) == 0)
            modes.set((op & opNoHt40For2GHz) != 0 ? modesHt20For2GHz : modesHtFor2GHz);
    }
    caps.wirelessModes = modes;

    caps.txChainMask = static_cast<uint8_t>(qn3300EepromGetParam(hal, qnparam::TxMask));
    caps.rxChainMask = static_cast<uint8_t>(qn3300EepromGetParam(hal, qnparam::RxMask));
    if (hal->familyIdent.deviceId == deviceIdAdapter && (op & op5GHz) == 0 && mac != qnmac::V140 &&
        mac != qnmac::V180)
        caps.rxChainMask = halGpioGet(hal, 0) != 0 ? rxMaskPinHigh : rxMaskPinLow;

    if (!(mac == qnmac::V80 && hal->familyIdent.macRevision == 0))
        s->keyCacheFeatures |= keyCacheTkipLayout;

    uint32_t wordA = wordAAlways | bitIf(ht, wordAHt) | bitIf(mac == qnmac::V140, wordA140);
    wordA |= mac == qnmac::V80 ? wordAFeature24 | wordAFeature25 : bitIf(mac == qnmac::V140, wordAFeature24);
    wordA |= bitIf(mac >= qnmac::V80, wordANewMac) | bitIf(htMac(mac), wordAHtMac);

    qn3300GetChannelEdges(hal, halchan::Band5GHz, &caps.low5GHz, &caps.high5GHz);
    qn3300GetChannelEdges(hal, halchan::Band2GHz, &caps.low2GHz, &caps.high2GHz);

    const uint32_t txQueues = (w7 >> w7Shift) & w7Mask;
    caps.txQueueLimit = txQueues != 0 ? txQueues : txQueueLimitDefault;
    // Capability 7 is the number of transmit queues; the records hold no more than the hardware has.
    s->txQueueCount = static_cast<uint16_t>(caps.txQueueLimit < halTxQueueMax ? caps.txQueueLimit : halTxQueueMax);
    const uint32_t keyCacheSizeLog2 = (w7 >> w6Shift) & w6Mask;
    caps.keyCacheSize = keyCacheSizeLog2 != 0 ? 1u << keyCacheSizeLog2 : keyCacheSizeDefault;
    caps.highestTrigLevel = highestTrigLevel;
    caps.gpioCount = mac == qnmac::V140 || mac >= qnmac::V80 ? gpioCountNewMac : gpioCountOldMac;
    caps.rtsAggrLimit = htMac(mac) ? rtsAggrLimitHtMac : rtsAggrLimitOldMac;

    uint32_t wordB = wordBAlways | bitIf(htMac(mac), wordBHtMac) | bitIf(mac != qnmac::V140, wordBNot140);
    wordB |= bitIf(mac >= qnmac::V80, wordBNewMac) | bitIf(mac != qnmac::V80, wordBNot80);
    wordB |= bitIf(mac == qnmac::VC0 || mac == qnmac::V140 || mac == qnmac::V180, wordBNewer);
    wordB |= bitIf(mac == qnmac::V140, wordB140);

    const uint32_t kill = qn3300EepromGetParam(hal, qnparam::RadioKill);
    s->radioKillWord = static_cast<uint16_t>(kill);
    if ((kill & killEnabled) != 0) {
        s->radioKillGpioPin = (kill >> killPinShift) & killPinMask;
        s->radioKillPolarity = (kill >> killPolarityShift) & 1u;
        s->radioKillEnabled = 1;
        uint32_t ignored = 0;
        halSetCapability(hal, HalCap::RadioKill, capRadioKillEnable, 1, &ignored);
        wordA |= wordARadioKill;
    }
    s->hwTimerFreeMask = mac >= qnmac::V80 ? hwTimersFree : 0;

    caps.regCapBits = (caps.regDomain2 & regDomain2Bit1) != 0 ? regCapWithBit1 : regCapDefault;
    caps.minMpduDensity = minMpduDensity;
    caps.value65 = minMpduDensity;
    s->antennaBytes[0] = qn3300EepromAntennaInfo(hal, 0);
    s->antennaBytes[1] = qn3300EepromAntennaInfo(hal, 1);

    if ((mac == qnmac::VC0 || mac == qnmac::V140) && qn3300EepromGetParam(hal, qnparam::ModalVersion) >= modalDiversity &&
        s->antennaWords[0] == 0 &&
        (qn3300EepromGetParam(hal, qnparam::AntDivControl1) & diversityControlBits) == diversityControlBits) {
        wordB |= wordBDiversity;
        DbgPrint("%s halAntDivSupport true\n", "qn3300FillCapabilityInfo");
    }
    if (mac >= qnmac::V80 && (qn3300EepromGetParam(hal, qnparam::Param28) & 1u) != 0)
        wordB |= wordBParam28;

    caps.wordA = wordA;
    caps.wordB = wordB;
    return true;
}

} // namespace zel
