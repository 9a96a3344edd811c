// The receive methods of the qn3300 family: frame reception on and off, the receive
// abort around power-save transitions, the receive filter, and the descriptor
// methods.

#include "common/lmac/hal/qn3300/receive.h"

#include "common/lmac/hal/qn3300/ani.h"
#include "common/lmac/hal/qn3300/state.h"
#include "common/lmac/hal/receive.h"
#include "common/lmac/hal/reg_access.h"

namespace zel {

namespace {

namespace r = halrxreg;

// Starting reception and backing out of a failed abort clear both bits; a plain stop sets only the
// disable bit.
constexpr uint32_t rxStopBits = r::DiagRxDisable | r::DiagRxAbort;
// The receive filter register bit the chip always keeps on.
constexpr uint32_t filterAlways = 0x400;

// Status words, counted from word 4 of the descriptor.
constexpr unsigned statusFirst = 4;
constexpr unsigned statusWords = 9;
// This is status 8 in the numbering used below (12 - 4), so the done bit shares its word with the
// error and key bits.
constexpr unsigned doneWord = 12;
constexpr uint32_t doneBit = 0x1;

constexpr uint32_t byteMask = 0xff;
constexpr uint32_t lengthMask = 0xfff;
constexpr uint32_t moreBit = 0x1000;
constexpr unsigned rateShift0 = 24;
constexpr unsigned rateShift3 = 2;
constexpr unsigned antennaShift = 8;
constexpr unsigned combinedShift = 24;
constexpr uint32_t guardAnd40Bits = 0x3;
constexpr unsigned flagShift3 = 2;

// Status 8.
constexpr uint32_t frameOk = 0x2;
constexpr uint32_t crcError = 0x4;
constexpr uint32_t decryptCrcError = 0x8;
constexpr uint32_t phyError = 0x10;
constexpr uint32_t micError = 0x20;
constexpr uint32_t delimCrcBefore = 0x40;
constexpr uint32_t keyIndexValid = 0x100;
constexpr unsigned keyIndexShift = 9;
constexpr uint32_t keyIndexMask = 0x7f;
constexpr unsigned phyErrorShift = 8;
constexpr uint32_t moreAggregate = 0x10000;
constexpr uint32_t aggregate = 0x20000;
constexpr uint32_t delimCrcAfter = 0x40000;
constexpr uint32_t bit28 = 0x10000000;
constexpr uint32_t decryptBusy = 0x40000000;

constexpr uint8_t flagDelimBefore = 0x10;
constexpr uint8_t flagDelimAfter = 0x20;
constexpr uint8_t flagDecryptBusy = 0x40;

// Chips whose status 0 carries the rate (the others give it in status 3).
bool rateInStatus0(const HalState* hal)
{
    const uint32_t mac = hal->familyIdent.macVersion;
    return mac == qnmac::V14 || mac >= qnmac::V40 || hal->familyIdent.macRevision >= 1;
}

// The descriptor's status words need no clearing on chips that clear them as they
// write a new descriptor.
constexpr uint32_t capStatusSelfClear = 0x20;

void rmw(HalState* hal, uint32_t reg, uint32_t clear, uint32_t set)
{
    zel_reg_write(hal, reg, (zel_reg_read(hal, reg) & ~clear) | set);
}

// Byte `chain` of the word, read as signed: for chain 1 a word of 0x0000a500 gives 0xa5, which is
// -91.
int8_t chainRssi(uint32_t word, unsigned chain) { return static_cast<int8_t>((word >> (8 * chain)) & byteMask); }

} // namespace

void qn3300SetRxDP(HalState* hal, uint32_t busAddress) { zel_reg_write(hal, r::RxDescPointer, busAddress); }

void qn3300EnableReceive(HalState* hal) { zel_reg_write(hal, r::Command, r::CommandRxEnable); }

// Clears both stop bits, so it also ends a block left by qn3300SetRxAbort, and only then restarts
// the ANI state.
void qn3300StartPcuReceive(HalState* hal)
{
    rmw(hal, r::DiagControl, rxStopBits, 0);
    qn3300AniRestartCounters(hal);
    qn3300AniChannelReset(hal);
}

// Does not wait for the receive side to go idle; qn3300SetRxAbort is the one that polls for that.
void qn3300StopPcuReceive(HalState* hal)
{
    rmw(hal, r::DiagControl, 0, r::DiagRxDisable);
    qn3300ResetMibCounters(hal);
}

void qn3300SetMulticastFilter(HalState* hal, uint32_t low, uint32_t high)
{
    zel_reg_write(hal, r::MulticastLow, low);
    zel_reg_write(hal, r::MulticastHigh, high);
}

uint32_t qn3300SetMulticastFilterIndex(HalState* hal, uint32_t index)
{
    return halMulticastFilterBit(hal, index, true) ? 1 : 0;
}

uint32_t qn3300GetRxFilter(HalState* hal) { return halRxFilterRead(hal); }

// One filter word drives three registers: the frame class bits go to the filter register, and the
// PHY error requests become a mask plus an enable in the receive configuration. The configuration
// is read first so that its other bits survive, and the three writes are queued to leave in one
// flush.
void qn3300SetRxFilter(HalState* hal, uint32_t filter)
{
    const uint32_t mask = halPhyErrorMaskOf(filter);
    const uint32_t config = zel_reg_read(hal, r::RxConfig);
    zel_reg_write_buffered(hal, r::RxFilter, (filter & halrxfilter::FrameClassBits) | filterAlways);
    zel_reg_write_buffered(hal, r::PhyErrorMask, mask);
    zel_reg_write_buffered(hal, r::RxConfig,
                           mask != 0 ? config | r::RxConfigPhyErrors : config & ~r::RxConfigPhyErrors);
    zel_reg_write_flush(hal);
}

// Returns 1 when the requested state was reached. With `set` zero it lifts the block without
// polling. Otherwise it blocks reception and waits for the busy bits to clear; a timeout undoes
// the block and returns 0, so a caller must check the result before it relies on reception being
// stopped.
uint32_t qn3300SetRxAbort(HalState* hal, uint32_t set)
{
    const uint32_t diag = zel_reg_read(hal, r::DiagControl);
    if (set == 0) {
        zel_reg_write(hal, r::DiagControl, diag & ~rxStopBits);
        return 1;
    }
    zel_reg_write(hal, r::DiagControl, diag | rxStopBits);
    if (halPollRegister(hal, r::MacObservation, r::ObservationRxBusy, 0) != 0)
        return 1;
    // Reception must not stay blocked because the receive side never went idle.
    rmw(hal, r::DiagControl, rxStopBits, 0);
    (void)zel_reg_read(hal, r::MacObservation);
    return 0;
}

uint32_t qn3300SetupRxDesc(HalState* hal, HalDesc* desc, uint32_t size, uint32_t flags)
{
    HalRxDescWords& w = halRxWords(desc);
    w.word[halRxDescControl1] = (size & halRxDescSizeMask) | ((flags & halRxDescIntrRequest) ? halRxDescIntrBit : 0);
    // The done bit is cleared on every chip, even one that clears its own status, because
    // qn3300ProcRxDesc would otherwise take the old status of a reused descriptor for a new frame.
    w.word[doneWord] = w.word[doneWord] & ~doneBit;
    if ((hal->caps.wordB & capStatusSelfClear) == 0)
        for (unsigned i = statusFirst; i < halRxDescWordCount; ++i)
            w.word[i] = 0;
    return 1;
}

// Returns HAL_EINPROGRESS, with the receive status untouched, until the done bit is set. After
// that it returns HAL_OK even for a bad frame; the error is in the status field.
uint32_t qn3300ProcRxDesc(HalState* hal, HalDesc* desc, uint32_t, uint32_t, uint32_t, uint32_t)
{
    const HalRxDescWords& w = halRxWords(desc);
    if ((w.word[doneWord] & doneBit) == 0)
        return HAL_EINPROGRESS;
    // The hardware may still be writing the descriptor: read its words once.
    uint32_t s[statusWords];
    for (unsigned i = 0; i < statusWords; ++i)
        s[i] = w.word[statusFirst + i];

    HalRxStatus& rs = halRxStatusOf(desc);
    // The length is the low 12 bits, so at most 4095, and the `more` bit sits just above: 0x1064
    // is 100 bytes with more to follow.
    rs.dataLength = static_cast<uint16_t>(s[1] & lengthMask);
    rs.timestamp = s[2];
    rs.status = 0;
    rs.flags = 0;
    rs.reserved = 0;
    rs.rssi = static_cast<int8_t>((s[4] >> combinedShift) & byteMask);
    for (unsigned chain = 0; chain < 3; ++chain) {
        rs.rssiCtl[chain] = chainRssi(s[0], chain);
        rs.rssiExt[chain] = chainRssi(s[4], chain);
    }
    // A status 8 of 0xb02 has the valid bit 0x100 set and gives key 5 (0xb02 >> 9). With the valid
    // bit clear the index bits are ignored.
    rs.keyIndex =
        (s[8] & keyIndexValid) ? static_cast<uint8_t>((s[8] >> keyIndexShift) & keyIndexMask) : halrx::KeyIndexNone;
    rs.rate = static_cast<uint8_t>(rateInStatus0(hal) ? (s[0] >> rateShift0) & byteMask : (s[3] >> rateShift3) & byteMask);
    rs.more = (s[1] & moreBit) ? 1 : 0;
    rs.isAggregate = (s[8] & aggregate) ? 1 : 0;
    rs.moreAggregate = (s[8] & moreAggregate) ? 1 : 0;
    rs.antenna = static_cast<uint8_t>((s[3] >> antennaShift) & byteMask);

    uint8_t flags = static_cast<uint8_t>((s[3] & guardAnd40Bits) << flagShift3);
    if (s[8] & delimCrcBefore)
        flags |= flagDelimBefore;
    if (s[8] & delimCrcAfter)
        flags |= flagDelimAfter;
    if (s[8] & decryptBusy)
        flags |= flagDecryptBusy;
    if (s[8] & bit28)
        flags |= halrx::FlagBit28;
    rs.flags = flags;

    // A good frame leaves with status 0. Below, the first matching error wins, in the order CRC,
    // PHY, decrypt, MIC, so a frame with both the CRC and MIC bits set is reported as a CRC error.
    if (s[8] & frameOk)
        return HAL_OK;
    if (s[8] & crcError) {
        rs.status = halrx::CrcError;
    } else if (s[8] & phyError) {
        rs.status = halrx::PhyError;
        // Written only for a PHY error: a status 8 of 0x0510 gives code 5.
        rs.phyError = static_cast<uint8_t>((s[8] >> phyErrorShift) & byteMask);
    } else if (s[8] & decryptCrcError) {
        rs.status = halrx::DecryptError;
    } else if (s[8] & micError) {
        rs.status = halrx::MicError;
    }
    return HAL_OK;
}

} // namespace zel
