// The transmit descriptor of the older chip family: 8 words, four retry series of
// 5-bit rate codes sharing words 4 and 5, and two status words. Memory only.

#include "common/lmac/hal/qn2200/tx_desc.h"

#include "common/lmac/hal/qn2200/state.h"
#include "common/lmac/hal/tx_desc_layout.h"

namespace zel {

namespace {

using namespace txd;

constexpr unsigned W6 = 6, W7 = 7;

// Shift 25 is used twice for different words: the antenna mode goes into word 2, the compression
// type into word 3.
constexpr uint32_t AntennaModeShift = 25;
constexpr uint32_t AntennaModeMask = 0xf;
constexpr uint32_t CompTypeShift = 25;
constexpr uint32_t CompIvShift = 27;
constexpr uint32_t CompIcvShift = 29;
constexpr uint32_t CompFieldMask = 0x3;

// Word 5 packs series i at bit 5 * i, so the four series fill bits 0-19 and the protection rate
// follows at bit 20.
constexpr uint32_t RateMask = 0x1f;
constexpr uint32_t RateStep = 5;
constexpr uint32_t ProtRateShift = 20;

// Status words 6 and 7.
constexpr uint32_t Sent = 0x1;
constexpr uint32_t StRetryLimit = 1u << 1;
constexpr uint32_t StFifoUnderrun = 1u << 2;
constexpr uint32_t StFiltered = 1u << 3;
constexpr uint32_t ShortRetryShift = 4, LongRetryShift = 8, CollisionShift = 12, CountMask = 0xf;
constexpr uint32_t TimestampShift = 16;
constexpr uint32_t Done = 0x1;
constexpr uint32_t SeqShift = 1;
constexpr uint32_t SeqMask = 0xfff;
constexpr uint32_t AckRssiShift = 13;
constexpr uint32_t AckRssiMask = 0xff;
constexpr uint32_t FinalIndexShift = 21;
constexpr uint32_t FinalIndexMask = 0x3;
constexpr uint32_t Antenna2 = 1u << 24;

int16_t powerOffset(const HalState* hal) { return qn2200(hal)->txPowerOffset; }

// Builds the part of word 2 that both setup methods share. The RTS and CTS enables are left out,
// as each method adds them in its own way.
uint32_t frameWord(const HalState* hal, uint32_t length, uint32_t power, uint32_t flags)
{
    return (length & FrameLengthMask) | txPower(power, powerOffset(hal)) << PowerShift |
           bitIf(flags, haltx::VirtualEndOfList, VirtualEndOfList) |
           bitIf(flags, haltx::ClearDestMask, ClearDestMask) | bitIf(flags, haltx::IntrReq, IntrReq);
}

// The done bit is in word 7, so a cleared descriptor reads as in progress until a new status is
// written.
void clearStatus(HalTxDescWords& w)
{
    w.word[W6] = 0;
    w.word[W7] = 0;
}

} // namespace

// Assigns words 2 and 3 afresh, so it must run before the rate scenario and the segment fill,
// which add bits to them.
void qn2200Set11nTxDesc(HalState* hal, HalDesc* desc, uint32_t length, uint32_t type, uint32_t power,
                        uint32_t keyIndex, uint32_t, uint32_t flags)
{
    HalTxDescWords& w = halTxWords(desc);
    const bool keyed = keyIndex != halTxKeyIndexNone;
    // The key index in word 3 goes together with the valid bit here; a frame without a key gets
    // neither.
    w.word[W2] = frameWord(hal, length, power, flags) | (keyed ? DestIndexValid : 0);
    w.word[W3] = (type & FrameTypeMask) << FrameTypeShift | bitIf(flags, haltx::NoAck, NoAck) |
                 (keyed ? (keyIndex & DestIndexMask) << DestIndexShift : 0);
}

// Writes the rates, tries and protection of a frame whose word 2 is already set up. The series
// count is ignored: the array must hold halTxSeriesCount entries, with unused ones filled in by
// the caller.
void qn2200Set11nRateScenario(HalState*, HalDesc* desc, HalDesc* last, uint32_t durationUpdate, uint32_t rtsCtsRate,
                              uint32_t rtsCtsDuration, const HalRateSeries* series, uint32_t, uint32_t flags)
{
    HalTxDescWords& w = halTxWords(desc);
    setProtection(w.word[W2], flags);
    w.word[W4] = seriesTries(series, durationUpdate != 0);
    uint32_t rates = 0;
    // Codes 0x0b and 0x0f followed by two zero codes pack to 0x0b | 0x0f << 5 = 0x1eb.
    for (unsigned i = 0; i < halTxSeriesCount; ++i)
        rates |= (series[i].rate & RateMask) << (RateStep * i);
    w.word[W5] = rates;
    if ((flags & (haltx::Rts | haltx::Cts)) != 0) {
        // The protection frame needs a rate this family can send it at.
        if (!protectionRateUsable(rtsCtsRate))
            return;
        setBits(w.word[W4], rtsCtsDuration & DurationMask);
        setBits(w.word[W5], (rtsCtsRate & RateMask) << ProtRateShift);
    }
    // The status method takes rate and tries from the same descriptor that holds the status words,
    // so the last descriptor of a frame needs its own copy of words 4 and 5.
    if (last != nullptr && last != desc) {
        HalTxDescWords& l = halTxWords(last);
        l.word[W4] = w.word[W4];
        l.word[W5] = w.word[W5];
    }
}

// Completes one segment of a frame after the setup methods have filled the first descriptor. For a
// later segment firstDesc must be valid, as words are copied from it. The result is always 1.
uint32_t qn2200FillTxDesc(HalState*, HalDesc* desc, uint32_t segmentLength, uint32_t first, uint32_t last,
                          const HalDesc* firstDesc)
{
    HalTxDescWords& w = halTxWords(desc);
    const uint32_t n = segmentLength & SegmentLengthMask;
    if (first != 0) {
        // The length is added to the type and key bits already in word 3, so the length field must
        // still be empty at this point.
        setBits(w.word[W3], n | (last != 0 ? 0 : More));
    } else {
        const HalTxDescWords& f = halTxWords(firstDesc);
        // Later segments take over only the interrupt request; length, power and the other frame
        // settings stay with the first descriptor.
        w.word[W2] = f.word[W2] & IntrReq;
        if (last != 0) {
            w.word[W3] = n;
            // The last segment gets the rates and tries so that its status can be decoded without
            // the first descriptor. Segments in the middle get zeros.
            w.word[W4] = f.word[W4];
            w.word[W5] = f.word[W5];
        } else {
            w.word[W3] = n | More;
            w.word[W4] = 0;
            w.word[W5] = 0;
        }
    }
    clearStatus(w);
    return 1;
}

void qn2200ClearTxDescStatus(HalState*, HalDesc* desc) { clearStatus(halTxWords(desc)); }

// Decodes the status words into the descriptor's status record. Until the done bit is set it
// returns HAL_EINPROGRESS and leaves the record as it was.
uint32_t qn2200ProcTxDesc(HalState*, HalDesc* desc)
{
    const HalTxDescWords& w = halTxWords(desc);
    const uint32_t w6 = w.word[W6];
    const uint32_t w7 = w.word[W7];
    if ((w7 & Done) == 0)
        return HAL_EINPROGRESS;
    HalTxStatus& ts = halTxStatusOf(desc);
    ts = {};
    ts.sequence = static_cast<uint16_t>((w7 >> SeqShift) & SeqMask);
    ts.timestamp = w6 >> TimestampShift;
    // Error bits count only when the frame was not sent, and more than one can be reported. The
    // remaining fields are filled in either way.
    if ((w6 & Sent) == 0) {
        if ((w6 & StRetryLimit) != 0)
            ts.status |= haltx::ErrRetryLimit;
        if ((w6 & StFiltered) != 0)
            ts.status |= haltx::ErrFiltered;
        if ((w6 & StFifoUnderrun) != 0)
            ts.status |= haltx::ErrFifoUnderrun;
    }
    ts.finalIndex = static_cast<uint8_t>((w7 >> FinalIndexShift) & FinalIndexMask);
    // Word 5 still holds the rate codes written at setup. A final index of 2 selects bits 10-14.
    ts.rate = static_cast<uint8_t>((w.word[W5] >> (RateStep * ts.finalIndex)) & RateMask);
    // The cast makes the 8-bit field signed: 0xf0 reads as -16.
    ts.ackRssi = static_cast<int8_t>((w7 >> AckRssiShift) & AckRssiMask);
    ts.shortRetries = static_cast<uint8_t>((w6 >> ShortRetryShift) & CountMask);
    // The long count covers the final series only; the series before it were tried
    // in full.
    uint32_t longRetries = (w6 >> LongRetryShift) & CountMask;
    // With final index 2, four tries in each of the first two series and a hardware count of 1,
    // the total is 1 + 4 + 4 = 9.
    for (unsigned i = 0; i < ts.finalIndex; ++i)
        longRetries += triesOf(w.word[W4], i);
    ts.longRetries = static_cast<uint8_t>(longRetries);
    ts.virtualCollisions = static_cast<uint8_t>((w6 >> CollisionShift) & CountMask);
    ts.antenna = (w7 & Antenna2) != 0 ? 2 : 1;
    return HAL_OK;
}

// Builds a whole single-series frame, replacing words 2 to 5. It returns 0 when RTS or CTS is
// asked for at an unusable rate; the words are then already written, without protection. The
// header length is ignored.
uint32_t qn2200SetupTxDesc(HalState* hal, HalDesc* desc, uint32_t length, uint32_t, uint32_t type, uint32_t power,
                           uint32_t rate0, uint32_t tries0, uint32_t keyIndex, uint32_t antennaMode, uint32_t flags,
                           uint32_t rtsCtsRate, uint32_t rtsCtsDuration, uint32_t compIcvLength, uint32_t compIvLength,
                           uint32_t compType)
{
    HalTxDescWords& w = halTxWords(desc);
    w.word[W2] = frameWord(hal, length, power, flags) | (antennaMode & AntennaModeMask) << AntennaModeShift;
    w.word[W3] = (type & FrameTypeMask) << FrameTypeShift | bitIf(flags, haltx::NoAck, NoAck) |
                 (compType & CompFieldMask) << CompTypeShift | (compIvLength & CompFieldMask) << CompIvShift |
                 (compIcvLength & CompFieldMask) << CompIcvShift;
    // Only series 0 is set and the other three become zero, ready for the retry series method to
    // add to.
    w.word[W4] = (tries0 & TriesMask) << TriesShift;
    w.word[W5] = rate0 & RateMask;
    if (keyIndex != halTxKeyIndexNone) {
        setBits(w.word[W3], (keyIndex & DestIndexMask) << DestIndexShift);
        setBits(w.word[W2], DestIndexValid);
    }
    if ((flags & (haltx::Rts | haltx::Cts)) != 0) {
        if (!protectionRateUsable(rtsCtsRate))
            return 0;
        // The enables are set only after the rate check, so a rejected rate leaves none of them
        // behind.
        setBits(w.word[W2], bitIf(flags, haltx::Rts, RtsEnable) | bitIf(flags, haltx::Cts, CtsEnable));
        w.word[W4] = (rtsCtsDuration & DurationMask) | (tries0 & TriesMask) << TriesShift;
        w.word[W5] = (rtsCtsRate & RateMask) << ProtRateShift | (rate0 & RateMask);
    }
    return 1;
}

// Adds series 1 to 3 through the shared helper with this family's 5-bit rate layout. It must
// follow the frame setup, which overwrites words 4 and 5.
uint32_t qn2200SetupXTxDesc(HalState*, HalDesc* desc, uint32_t rate1, uint32_t tries1, uint32_t rate2, uint32_t tries2,
                            uint32_t rate3, uint32_t tries3)
{
    return addRetrySeries(desc, {rate1, rate2, rate3}, {tries1, tries2, tries3}, RateMask, RateStep);
}

// Hands the shared burst code this family's interrupt mask and the index of the word that holds
// the done bit.
uint32_t qn2200UpdateTxDescForBurst(HalState* hal, HalDesc* desc, HalDesc* previous, HalDesc* protectedPrevious,
                                    HalDesc* gating, uint32_t burstLimit, uint32_t)
{
    return foldIntoBurst(hal, qn2200(hal)->interruptMask, W7, desc, previous, protectedPrevious, gating, burstLimit);
}

} // namespace zel
