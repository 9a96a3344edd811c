// The small qn3300 MAC methods: addresses and association, the regulatory code,
// the LEDs, the TSF, the chip-present check, the default antenna, slot time and
// the two response time-outs, the descriptor layout, the 11n MAC mode, the receive
// clear bits and the DMA debug read-out.

#include "common/lmac/hal/qn3300/mac.h"

#include <algorithm>
#include <iterator>

#include "common/lmac/hal/helpers.h"
#include "common/lmac/hal/qn3300/eeprom.h"
#include "common/lmac/hal/qn3300/state.h"
#include "common/lmac/hal/reg_access.h"

namespace zel {

namespace {

// PCU registers.
constexpr uint32_t bssid0 = 0x8008;
// Carries the last two BSSID bytes in bits 0-15 and the association id in bits 16-29.
constexpr uint32_t bssid1 = 0x800c;
constexpr uint32_t assocIdMask = 0x3fff;
constexpr unsigned assocIdShift = 16;
constexpr uint32_t ackTimeouts = 0x8014;       // bits 0-13 low, bits 16-29 high
constexpr uint32_t timeoutField = 0x3fff;
constexpr unsigned timeoutLoShift = 0;
constexpr unsigned timeoutHiShift = 16;
constexpr uint32_t beaconControl = 0x8020;
constexpr uint32_t tsfResetBit = 0x1000000;
constexpr uint32_t rxFilterControl = 0x8048;
constexpr uint32_t rxClearBit28 = 1u << 28;
constexpr uint32_t rxClearBit29 = 1u << 29;
constexpr uint32_t rxClearBoth = 3;
constexpr uint32_t tsfLow = 0x804c;
constexpr uint32_t tsfHigh = 0x8050;
constexpr uint32_t defaultAntenna = 0x8058;
constexpr uint32_t antennaMask = 7;
constexpr uint32_t bssidMask0 = 0x80e0;
constexpr uint32_t bssidMask1 = 0x80e4;
constexpr uint32_t tsfBusy = 0x8244;
constexpr uint32_t tsfBusyBit = 1u << 21;
// Ten looks with 10 us between them bound the wait to about 100 us.
constexpr uint32_t tsfBusyPolls = 10;
constexpr uint32_t tsfBusyWaitUs = 10;
constexpr uint32_t htMacMode = 0x8318;
constexpr uint32_t slotTime = 0x1070;
constexpr uint32_t slotTimeField = 0xffff;
constexpr uint32_t slotTimeShortest = 9;

// The LED and GPIO control register: bits 7-9 the software LEDs, bits 10-11 the
// LED state.
constexpr uint32_t ledControl = 0x1f04;
constexpr unsigned ledStateShift = 10;
constexpr uint32_t ledStateField = 0x3u << ledStateShift;
constexpr uint32_t swLed1Bits = 0x280;          // bit 7 with bit 9
constexpr uint32_t swLed2Bits = 0x300;          // bit 8 with bit 9
constexpr uint32_t swLedEnable = 0x200;         // bit 9
constexpr uint32_t swLed1Clear = 0x280;
constexpr uint32_t swLed2Clear = 0x300;
// LED state by the device layer's index 0-6.
constexpr uint32_t ledStates[] = {0, 2, 2, 2, 2, 1, 1};

constexpr uint32_t macRevision = 0x4020;
constexpr uint32_t revisionNewEncoding = 0xff;
constexpr unsigned oldVersionShift = 4;
constexpr uint32_t oldRevisionMask = 7;
constexpr unsigned newVersionShift = 12;
// After the shift by 12 this mask drops the low six bits, so versions in the new encoding are
// multiples of 0x40.
constexpr uint32_t newVersionMask = 0xffc0;
constexpr unsigned newRevisionShift = 8;
constexpr uint32_t newRevisionMask = 0xf;

constexpr uint32_t dmaDebugSelect = 0x0058;
constexpr uint32_t dmaDebugSelectValue = 0x8100;
constexpr uint32_t dmaDebugFirst = 0x00e0;
constexpr uint32_t dmaDebugLast = 0x00fc;

constexpr uint32_t paramRegDomain = qnparam::RegDomain1;
// Marks an entry of timeoutOverrides as holding no user setting.
constexpr uint32_t notSet = 0xffffffff;
constexpr unsigned tsfReadAttempts = 3;

// Places of the user settings among the four override words the reset re-applies.
constexpr unsigned storedSlotTime = 0;
constexpr unsigned storedTimeoutLo = 1;
constexpr unsigned storedTimeoutHi = 2;

qn3300HalState* family(HalState* hal) { return qn3300(hal); }
uint32_t macVersion(const HalState* hal) { return hal->familyIdent.macVersion; }

uint32_t le32(const uint8_t* b)
{
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}
uint32_t le16(const uint8_t* b) { return uint32_t{b[0]} | uint32_t{b[1]} << 8; }

// Changes the bits in clear and set and keeps the rest. The read and the write are two separate
// register accesses, so nothing else may change the register between them.
void rmw(HalState* hal, uint32_t reg, uint32_t clear, uint32_t set)
{
    zel_reg_write(hal, reg, (zel_reg_read(hal, reg) & ~clear) | set);
}

// An HT40 channel runs the MAC clock at twice the rate the helpers assume.
bool ht40(const HalState* hal)
{
    const HalChannel* c = hal->channels.current;
    return c != nullptr && (c->channelFlags & halchan::Ht40Any) != 0;
}
// The three conversions must agree on the HT40 factor: where the helper gives 400 clocks, an HT40
// channel gets 800, and fromRegister halves the 800 again before it converts back.
uint32_t toRegister(HalState* hal, uint32_t us) { return halUsecToClocks(hal, us) * (ht40(hal) ? 2 : 1); }
uint32_t fromRegister(HalState* hal, uint32_t clocks) { return halClocksToUsec(hal, ht40(hal) ? clocks / 2 : clocks); }
// The longest time whose clock count still fits a field of the given size. Each microsecond costs
// twice the clocks on HT40, so a helper answer of 300 us becomes a limit of 150 us there.
uint32_t limitUs(HalState* hal, uint32_t clocks) { return halClocksToUsec(hal, clocks) / (ht40(hal) ? 2 : 1); }

// Shared by both response time-outs; shift picks the half of the register and stored the override
// word. A time that is too long leaves the register alone but drops the earlier override.
uint32_t setTimeout(HalState* hal, uint32_t us, unsigned shift, unsigned stored)
{
    if (us > limitUs(hal, timeoutField)) {
        family(hal)->timeoutOverrides[stored] = notSet;
        return 0;
    }
    // Clears just the addressed 14-bit field, so setting one time-out keeps the other.
    rmw(hal, ackTimeouts, timeoutField << shift, (toRegister(hal, us) & timeoutField) << shift);
    family(hal)->timeoutOverrides[stored] = us;
    return 1;
}

uint32_t getTimeout(HalState* hal, unsigned shift)
{
    return fromRegister(hal, (zel_reg_read(hal, ackTimeouts) >> shift) & timeoutField);
}

} // namespace

void qn3300GetMacAddress(HalState* hal, uint8_t* out)
{
    if (out != nullptr)
        std::copy(std::begin(family(hal)->macAddress), std::end(family(hal)->macAddress), out);
}

// Changes the stored address alone and writes no register. A null address keeps the old one and
// still returns 1.
uint32_t qn3300SetMacAddress(HalState* hal, const uint8_t* address)
{
    if (address != nullptr)
        std::copy_n(address, qn3300MacAddressLength, family(hal)->macAddress);
    return 1;
}

void qn3300GetBssIdMask(HalState* hal, uint8_t* out)
{
    if (out != nullptr)
        std::copy(std::begin(family(hal)->bssidMask), std::end(family(hal)->bssidMask), out);
}

// A null mask writes the stored one to the chip again.
uint32_t qn3300SetBssIdMask(HalState* hal, const uint8_t* mask)
{
    uint8_t* stored = family(hal)->bssidMask;
    if (mask != nullptr)
        std::copy_n(mask, qn3300MacAddressLength, stored);
    // The first four bytes fill one register and the last two the next: ff:ff:ff:ff:ff:fe goes out
    // as 0xffffffff and 0xfeff.
    zel_reg_write_buffered(hal, bssidMask0, le32(stored));
    zel_reg_write_buffered(hal, bssidMask1, le16(&stored[4]));
    zel_reg_write_flush(hal);
    return 1;
}

uint32_t qn3300SetRegulatoryDomain(HalState* hal, uint16_t code, uint32_t* status)
{
    // An unchanged code returns early, which spares an EEPROM write and leaves status untouched.
    if (code == hal->caps.regDomain)
        return 1;
    // The EEPROM comes first: if it fails, both cached codes below still match what was in force
    // before.
    if (!qn3300EepromSetParam(hal, paramRegDomain, code)) {
        if (status != nullptr)
            *status = HAL_EIO;
        return 0;
    }
    hal->caps.regDomain = code;
    hal->reg.eepromCode = code;
    return 1;
}

void qn3300SetLedState(HalState* hal, uint32_t state)
{
    if (state >= std::size(ledStates))
        return;
    // Index 5 maps to state 1 and sets 0x400; index 1 maps to state 2 and sets 0x800. The software
    // LED bits below stay as they are.
    rmw(hal, ledControl, ledStateField, (ledStates[state] << ledStateShift) & ledStateField);
}

void qn3300SetSwLed1(HalState* hal, uint8_t on)
{
    // Bit 9 is set for on and off alike, and bit 7 carries the LED's state: on writes 0x280, off
    // 0x200. Bit 8, which belongs to the second LED, is kept.
    rmw(hal, ledControl, swLed1Clear, on != 0 ? swLed1Bits : swLedEnable);
}

void qn3300SetSwLed2(HalState* hal, uint8_t on)
{
    rmw(hal, ledControl, swLed2Clear, on != 0 ? swLed2Bits : swLedEnable);
}

// A null bssid keeps the stored address, so the association id can change alone. BSSID
// 00:11:22:33:44:55 with id 0xc001 gives 0x33221100 and 0x00015544, as the mask drops the id's top
// two bits.
void qn3300WriteAssocId(HalState* hal, const uint8_t* bssid, uint16_t assocId)
{
    qn3300HalState* s = family(hal);
    if (bssid != nullptr)
        std::copy_n(bssid, qn3300MacAddressLength, s->bssid);
    // Stored uncut; the mask to 14 bits applies to the register value alone.
    s->assocId = assocId;
    zel_reg_write(hal, bssid0, le32(s->bssid));
    zel_reg_write(hal, bssid1, le16(&s->bssid[4]) | uint32_t{assocId & assocIdMask} << assocIdShift);
}

uint32_t qn3300GetTsf32(HalState* hal) { return zel_reg_read(hal, tsfLow); }

// The low word may wrap between the reads: the high word read on both sides of
// it must agree.
uint64_t qn3300GetTsf64(HalState* hal)
{
    // Say the high word reads 5, the low word then wraps, and the high word reads 6. The pass is
    // thrown away and 6 becomes the value to match, so the next pass can return 6 with a low word
    // read after the wrap.
    uint32_t high = zel_reg_read(hal, tsfHigh);
    uint32_t low = 0;
    for (unsigned attempt = 0; attempt < tsfReadAttempts; ++attempt) {
        low = zel_reg_read(hal, tsfLow);
        const uint32_t again = zel_reg_read(hal, tsfHigh);
        if (again == high)
            return uint64_t{high} << 32 | low;
        high = again;
    }
    // After three passes that disagree, the newest high word is joined with one more low read,
    // which keeps the method bounded.
    low = zel_reg_read(hal, tsfLow);
    return uint64_t{high} << 32 | low;
}

void qn3300ResetTsf(HalState* hal)
{
    // Waits for an earlier TSF operation to leave the busy state. When the polls run out the reset
    // is written all the same.
    for (uint32_t poll = 0; poll < tsfBusyPolls && (zel_reg_read(hal, tsfBusy) & tsfBusyBit) != 0; ++poll)
        halDelay(hal, tsfBusyWaitUs);
    zel_reg_write(hal, beaconControl, tsfResetBit);
}

uint32_t qn3300DetectCardPresent(HalState* hal)
{
    // This version is reported present without a register read.
    if (macVersion(hal) == qnmac::V14)
        return 1;
    // Reads the identity again and compares it with the one in familyIdent. A removed PCI card
    // usually reads as all ones, which decodes to version 0xffc0 and revision 0xf and so does not
    // match.
    const uint32_t word = zel_reg_read(hal, macRevision);
    const uint32_t low = word & 0xff;
    uint32_t version = 0;
    uint32_t revision = 0;
    // A low byte below 0xff holds both values: 0x53 is version 5, revision 3. A low byte of 0xff
    // selects the wider fields: 0x001402ff is version 0x140, revision 2.
    if (low < revisionNewEncoding) {
        version = low >> oldVersionShift;
        revision = low & oldRevisionMask;
    } else {
        version = (word >> newVersionShift) & newVersionMask;
        revision = (word >> newRevisionShift) & newRevisionMask;
    }
    return version == macVersion(hal) && revision == hal->familyIdent.macRevision ? 1 : 0;
}

uint32_t qn3300GetDefAntenna(HalState* hal) { return zel_reg_read(hal, defaultAntenna) & antennaMask; }

void qn3300SetDefAntenna(HalState* hal, uint32_t antenna) { zel_reg_write(hal, defaultAntenna, antenna & antennaMask); }

uint32_t qn3300SetSlotTime(HalState* hal, uint32_t microseconds)
{
    // Times below 9 us or too long for the 16-bit field are refused: the register keeps its value
    // and the stored override is dropped.
    if (microseconds < slotTimeShortest || microseconds > limitUs(hal, slotTimeField)) {
        family(hal)->timeoutOverrides[storedSlotTime] = notSet;
        return 0;
    }
    zel_reg_write(hal, slotTime, toRegister(hal, microseconds));
    // Kept in microseconds, not clocks, because the clock count for the same time changes with the
    // channel width.
    family(hal)->timeoutOverrides[storedSlotTime] = microseconds;
    return 1;
}

uint32_t qn3300GetSlotTime(HalState* hal) { return fromRegister(hal, zel_reg_read(hal, slotTime) & slotTimeField); }

uint32_t qn3300SetTimeoutLo(HalState* hal, uint32_t microseconds)
{
    return setTimeout(hal, microseconds, timeoutLoShift, storedTimeoutLo);
}
uint32_t qn3300GetTimeoutLo(HalState* hal) { return getTimeout(hal, timeoutLoShift); }
uint32_t qn3300SetTimeoutHi(HalState* hal, uint32_t microseconds)
{
    return setTimeout(hal, microseconds, timeoutHiShift, storedTimeoutHi);
}
uint32_t qn3300GetTimeoutHi(HalState* hal) { return getTimeout(hal, timeoutHiShift); }

// Fills exactly eight bytes, so the caller's buffer must have room for them; null is ignored.
void qn3300GetDescInfo(HalState* hal, uint8_t* out8)
{
    if (out8 == nullptr)
        return;
    const uint32_t mac = macVersion(hal);
    // The wide layout adds four to the second and third values, 12 and 14 in place of 8 and 10. A
    // revision of 1 or more is enough for it on versions below V40 too.
    const bool wide = mac == qnmac::V14 || mac >= qnmac::V40 || hal->familyIdent.macRevision >= 1;
    const uint8_t info[8] = {2, static_cast<uint8_t>(wide ? 12 : 8), static_cast<uint8_t>(wide ? 14 : 10), 10, 3, 1, 4, 9};
    std::copy(std::begin(info), std::end(info), out8);
}

void qn3300Set11nMacMode(HalState* hal, uint32_t mode)
{
    // Mode 1 takes effect only while htMacModeBlocked is 0; with the block set, or for another
    // mode, the register gets 0.
    zel_reg_write(hal, htMacMode, mode == 1 && family(hal)->htMacModeBlocked == 0 ? 1 : 0);
}

uint32_t qn3300GetRxClearState(HalState* hal)
{
    return (zel_reg_read(hal, rxFilterControl) & rxClearBit28) != 0 ? rxClearBoth : 0;
}

void qn3300SetRxClearState(HalState* hal, uint8_t bits)
{
    // Bit 0 of the argument drives register bit 28 and bit 1 drives bit 29, so the value 2 clears
    // the first and sets the second.
    rmw(hal, rxFilterControl, rxClearBit28, (bits & 1) != 0 ? rxClearBit28 : 0);
    rmw(hal, rxFilterControl, rxClearBit29, (bits & 2) != 0 ? rxClearBit29 : 0);
}

uint32_t qn3300ReadDmaDebug(HalState* hal)
{
    // The selection must be written before the reads. The loop then walks eight registers, 0xe0 to
    // 0xfc, and the value of the last one is returned.
    zel_reg_write(hal, dmaDebugSelect, dmaDebugSelectValue);
    uint32_t last = 0;
    for (uint32_t reg = dmaDebugFirst; reg <= dmaDebugLast; reg += 4)
        last = zel_reg_read(hal, reg);
    return last;
}

uint32_t qn3300GetCcaReading(HalState* hal)
{
    constexpr uint32_t ccaRegister = 0x9864;
    constexpr unsigned ccaShift = 12;
    constexpr uint32_t ccaOldMask = 0x7f;
    const uint32_t v = zel_reg_read(hal, ccaRegister) >> ccaShift;
    // Chips before V80 give seven bits, register bits 12-18; from V80 on, everything above bit 11
    // is returned.
    return macVersion(hal) < qnmac::V80 ? v & ccaOldMask : v;
}

uint32_t qn3300GetPhyObservation(HalState* hal)
{
    constexpr uint32_t observationOld = 0x9c1c;
    constexpr uint32_t observationNew = 0x9c3c;
    constexpr uint32_t observationMask = 0xff;
    // The observation register sits at another address from V80 on; the low byte is the reading on
    // both.
    return zel_reg_read(hal, macVersion(hal) < qnmac::V80 ? observationOld : observationNew) & observationMask;
}

HalModes qn3300GetWirelessModes(HalState* hal) { return hal->caps.wirelessModes; }

} // namespace zel
