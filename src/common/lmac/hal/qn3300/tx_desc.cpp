// The qn3300 transmit descriptor, 24 words: 8-bit rate codes, a packet duration
// for each series, the chain masks, the 802.11n flags, the aggregate marks and the
// completion's block-ack bitmap. Memory only, except that a completion that
// reports an underrun raises the FIFO trigger level.

#include "common/lmac/hal/qn3300/tx_desc.h"

#include "common/lmac/hal/qn3300/state.h"
#include "common/lmac/hal/qn3300/tx_queue.h"
#include "common/lmac/hal/tx_desc_layout.h"

namespace zel {

namespace {

using namespace txd;

constexpr unsigned W6 = 6, W7 = 7, W8 = 8, W9 = 9, W14 = 14, W15 = 15, W16 = 16, W17 = 17, W18 = 18, W19 = 19,
                   W20 = 20, W21 = 21, W23 = 23;
constexpr unsigned zeroedFirst = 10, zeroedLast = 13;   // cleared on MAC versions 0xc0 and 0x140
constexpr unsigned statusFirst = 14, statusLast = 23;

// Word 2 and 3 bits of this family only.
constexpr uint32_t VirtualMoreFragment = 1u << 12;
constexpr uint32_t Word2Bit14 = 1u << 14;
constexpr uint32_t ExtensionOnly = 1u << 27;
constexpr uint32_t ExtensionAndControl = 1u << 28;
constexpr uint32_t MoreAggregate = 1u << 29;
constexpr uint32_t Aggregate = 1u << 30;
constexpr uint32_t Word3Bit31 = 1u << 31;

constexpr uint32_t RateMask = 0xff;
constexpr uint32_t RateStep = 8;
constexpr uint32_t SeriesRtsCts = 0x8000;          // of each duration half of words 6 and 7
constexpr uint32_t DurationHalfShift = 16;

// Word 8: aggregate length, pad delimiters, key type.
constexpr uint32_t AggrLengthMask = 0xffff;
constexpr uint32_t PadShift = 18;
constexpr uint32_t PadMask = 0xff;
constexpr uint32_t KeyTypeShift = 26;
constexpr uint32_t KeyTypeMask = 0x3;

// Word 9: per series 40 MHz, short guard interval and chain mask, five bits apart;
// the protection rate; space-time block coding per series from bit 28.
constexpr uint32_t SeriesBitsStep = 5;
constexpr uint32_t Series40 = 0x1;
constexpr uint32_t SeriesShortGi = 0x2;
constexpr uint32_t ChainShift = 2;
constexpr uint32_t ChainMask = 0x7;
constexpr uint32_t ProtRateShift = 20;
constexpr uint32_t StbcShift = 28;
constexpr uint32_t chainOneAllSeries = 0x21084;   // chain mask 1 in all four series

// Status words.
constexpr uint32_t Done = 0x1;
constexpr uint32_t SeqShift = 1;
constexpr uint32_t SeqMask = 0xfff;
constexpr uint32_t TxopExceeded = 1u << 17;
constexpr uint32_t FinalIndexShift = 21;
constexpr uint32_t FinalIndexMask = 0x3;
constexpr uint32_t BlockAckValid = 1u << 30;
constexpr uint32_t StRetryLimit = 1u << 1;
constexpr uint32_t StFifoUnderrun = 1u << 2;
constexpr uint32_t StFiltered = 1u << 3;
constexpr uint32_t StDelimUnderrun = 1u << 16;
constexpr uint32_t StDataUnderrun = 1u << 17;
constexpr uint32_t StDescConfigError = 1u << 18;
constexpr uint32_t StTimerExpired = 1u << 19;
constexpr uint32_t ShortRetryShift = 4, LongRetryShift = 8, CollisionShift = 12, CountMask = 0xf;

// This family keeps no transmit power offset.
constexpr int16_t powerOffset = 0;

uint32_t macVersion(const HalState* hal) { return hal->familyIdent.macVersion; }

uint32_t byteOf(uint32_t word, unsigned i) { return (word >> (8 * i)) & 0xff; }

// Packet duration of series i (words 6 and 7, two to a word).
uint32_t durationOf(const HalTxDescWords& w, unsigned i)
{
    return (w.word[W6 + i / 2] >> (DurationHalfShift * (i % 2))) & DurationMask;
}

void clearStatus(HalTxDescWords& w)
{
    for (unsigned i = statusFirst; i <= statusLast; ++i)
        w.word[i] = 0;
}

} // namespace

void qn3300Set11nTxDesc(HalState* hal, HalDesc* desc, uint32_t length, uint32_t type, uint32_t power,
                        uint32_t keyIndex, uint32_t keyType, uint32_t flags)
{
    HalTxDescWords& w = halTxWords(desc);
    const bool keyed = keyIndex != halTxKeyIndexNone;
    w.word[W2] = (length & FrameLengthMask) | txPower(power, powerOffset) << PowerShift |
                 bitIf(flags, haltx::VirtualEndOfList, VirtualEndOfList) |
                 bitIf(flags, haltx::ClearDestMask, ClearDestMask) | bitIf(flags, haltx::IntrReq, IntrReq) |
                 (keyed ? DestIndexValid : 0) | bitIf(flags, haltx::VirtualMoreFragment, VirtualMoreFragment) |
                 bitIf(flags, haltx::Word2Bit14, Word2Bit14);
    w.word[W3] = (type & FrameTypeMask) << FrameTypeShift | bitIf(flags, haltx::NoAck, NoAck) |
                 (keyed ? (keyIndex & DestIndexMask) << DestIndexShift : 0) |
                 bitIf(flags, haltx::ExtensionOnly, ExtensionOnly) |
                 bitIf(flags, haltx::ExtensionAndControl, ExtensionAndControl);
    w.word[W8] = (keyType & KeyTypeMask) << KeyTypeShift;
    if (macVersion(hal) == qnmac::VC0 || macVersion(hal) == qnmac::V140)
        for (unsigned i = zeroedFirst; i <= zeroedLast; ++i)
            w.word[i] = 0;
}

void qn3300Set11nRateScenario(HalState*, HalDesc* desc, HalDesc* last, uint32_t durationUpdate, uint32_t rtsCtsRate,
                              uint32_t, const HalRateSeries* series, uint32_t, uint32_t flags)
{
    HalTxDescWords& w = halTxWords(desc);
    setProtection(w.word[W2], flags);
    w.word[W4] = seriesTries(series, durationUpdate != 0);
    uint32_t rates = 0;
    uint32_t durations[2] = {};
    uint32_t phy = (rtsCtsRate & RateMask) << ProtRateShift;
    for (unsigned i = 0; i < halTxSeriesCount; ++i) {
        const HalRateSeries& s = series[i];
        rates |= (s.rate & RateMask) << (RateStep * i);
        const uint32_t half = (s.packetDuration & DurationMask) | bitIf(s.flags, haltx::SeriesRtsCts, SeriesRtsCts);
        durations[i / 2] |= half << (DurationHalfShift * (i % 2));
        const uint32_t bits = bitIf(s.flags, haltx::Series40MHz, Series40) |
                              bitIf(s.flags, haltx::SeriesShortGi, SeriesShortGi) |
                              (s.chainMask & ChainMask) << ChainShift;
        phy |= bits << (SeriesBitsStep * i) | bitIf(s.flags, haltx::SeriesStbc, 1u << (StbcShift + i));
    }
    w.word[W5] = rates;
    w.word[W6] = durations[0];
    w.word[W7] = durations[1];
    w.word[W9] = phy;
    // The completion reads the rates, tries and durations from the frame's last
    // descriptor.
    if (last != nullptr && last != desc) {
        HalTxDescWords& l = halTxWords(last);
        for (const unsigned i : {W4, W5, W6, W7})
            l.word[i] = w.word[i];
    }
}

uint32_t qn3300FillTxDesc(HalState*, HalDesc* desc, uint32_t segmentLength, uint32_t first, uint32_t last,
                          const HalDesc* firstDesc)
{
    HalTxDescWords& w = halTxWords(desc);
    const uint32_t n = segmentLength & SegmentLengthMask;
    if (first != 0) {
        setBits(w.word[W3], n | (last != 0 ? 0 : More));
    } else {
        w.word[W2] = 0;
        if (last != 0) {
            const HalTxDescWords& f = halTxWords(firstDesc);
            w.word[W3] = n;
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

void qn3300ClearTxDescStatus(HalState*, HalDesc* desc) { clearStatus(halTxWords(desc)); }

uint32_t qn3300ProcTxDesc(HalState* hal, HalDesc* desc)
{
    const HalTxDescWords& w = halTxWords(desc);
    const uint32_t w23 = w.word[W23];
    if ((w23 & Done) == 0)
        return HAL_EINPROGRESS;
    const uint32_t w14 = w.word[W14];
    const uint32_t w15 = w.word[W15];
    const uint32_t w19 = w.word[W19];
    HalTxStatus& ts = halTxStatusOf(desc);
    ts = {};
    ts.sequence = static_cast<uint16_t>((w23 >> SeqShift) & SeqMask);
    ts.timestamp = w.word[W16];
    // Every underrun the chip reports raises the FIFO trigger level one step.
    unsigned underruns = 0;
    if ((w15 & StRetryLimit) != 0)
        ts.status |= haltx::ErrRetryLimit;
    if ((w15 & StFiltered) != 0)
        ts.status |= haltx::ErrFiltered;
    if ((w15 & StFifoUnderrun) != 0) {
        ts.status |= haltx::ErrFifoUnderrun;
        ++underruns;
    }
    if ((w23 & TxopExceeded) != 0)
        ts.status |= haltx::ErrTxopExceeded;
    if ((w15 & StTimerExpired) != 0)
        ts.status |= haltx::ErrTimerExpired;
    if ((w15 & StDescConfigError) != 0)
        ts.flags |= haltx::DescConfigError;
    if ((w15 & StDataUnderrun) != 0) {
        ts.flags |= haltx::DataUnderrun;
        ++underruns;
    }
    if ((w15 & StDelimUnderrun) != 0) {
        ts.flags |= haltx::DelimiterUnderrun;
        ++underruns;
    }
    for (unsigned i = 0; i < underruns; ++i)
        qn3300UpdateTxTrigLevel(hal, 1);
    if ((w14 & BlockAckValid) != 0) {
        ts.flags |= haltx::BlockAckValid;
        ts.blockAckLow = w.word[W17];
        ts.blockAckHigh = w.word[W18];
    }
    ts.finalIndex = static_cast<uint8_t>((w23 >> FinalIndexShift) & FinalIndexMask);
    ts.rate = static_cast<uint8_t>(byteOf(w.word[W5], ts.finalIndex));
    ts.ackRssi = static_cast<int8_t>(byteOf(w19, 3));
    for (unsigned chain = 0; chain < 3; ++chain) {
        ts.ackRssiCtl[chain] = static_cast<int8_t>(byteOf(w14, chain));
        ts.ackRssiExt[chain] = static_cast<int8_t>(byteOf(w19, chain));
    }
    ts.extra[0] = w19;
    ts.extra[1] = w.word[W20];
    ts.extra[2] = w.word[W21];
    ts.shortRetries = static_cast<uint8_t>((w15 >> ShortRetryShift) & CountMask);
    ts.longRetries = static_cast<uint8_t>((w15 >> LongRetryShift) & CountMask);
    ts.virtualCollisions = static_cast<uint8_t>((w15 >> CollisionShift) & CountMask);
    ts.antenna = 1;
    return HAL_OK;
}

void qn3300IntrReqTxDesc(HalState*, HalDesc* desc) { setBits(halTxWords(desc).word[W2], IntrReq); }

uint32_t qn3300GetTxDescAirtime(HalState*, HalDesc* desc)
{
    const HalTxDescWords& w = halTxWords(desc);
    const unsigned k = (w.word[W23] >> FinalIndexShift) & FinalIndexMask;
    uint32_t airtime = durationOf(w, k);
    for (unsigned i = 0; i < k; ++i)
        airtime += triesOf(w.word[W4], i) * durationOf(w, i);
    return airtime;
}

void qn3300Set11nAggrFirst(HalState*, HalDesc* desc, uint16_t aggrLength)
{
    HalTxDescWords& w = halTxWords(desc);
    setBits(w.word[W3], Aggregate | MoreAggregate);
    w.word[W8] = (w.word[W8] & ~AggrLengthMask) | (aggrLength & AggrLengthMask);
}

void qn3300Set11nAggrMiddle(HalState*, HalDesc* desc, uint32_t padDelimiters)
{
    HalTxDescWords& w = halTxWords(desc);
    setBits(w.word[W3], Aggregate | MoreAggregate);
    w.word[W8] = (w.word[W8] & ~(PadMask << PadShift)) | (padDelimiters & PadMask) << PadShift;
}

void qn3300Set11nAggrLast(HalState*, HalDesc* desc)
{
    HalTxDescWords& w = halTxWords(desc);
    clearBits(w.word[W8], PadMask << PadShift);
    w.word[W3] = (w.word[W3] & ~MoreAggregate) | Aggregate;
}

void qn3300Clr11nAggr(HalState*, HalDesc* desc) { clearBits(halTxWords(desc).word[W3], Aggregate | MoreAggregate); }

void qn3300TxDescFlagsA(HalState*, HalDesc* desc)
{
    HalTxDescWords& w = halTxWords(desc);
    setBits(w.word[W3], Word3Bit31 | NoAck);
    clearBits(w.word[W2], IntrReq);
}

void qn3300TxDescFlagsB(HalState*, HalDesc* desc) { clearBits(halTxWords(desc).word[W3], MoreAggregate | Word3Bit31); }

void qn3300TxDescFlagsC(HalState*, HalDesc* desc)
{
    HalTxDescWords& w = halTxWords(desc);
    clearBits(w.word[W3], NoAck | Word3Bit31);
    setBits(w.word[W2], IntrReq);
}

void qn3300TxDescFlagsD(HalState*, HalDesc* desc)
{
    HalTxDescWords& w = halTxWords(desc);
    w.word[W3] = (w.word[W3] & ~Word3Bit31) | NoAck;
    clearBits(w.word[W2], IntrReq);
}

void qn3300Set11nBurstDuration(HalState*, HalDesc* desc, uint32_t duration)
{
    HalTxDescWords& w = halTxWords(desc);
    w.word[W4] = (w.word[W4] & ~DurationMask) | (duration & DurationMask);
}

void qn3300SetTxDescFlag12(HalState*, HalDesc* desc, uint32_t on)
{
    HalTxDescWords& w = halTxWords(desc);
    w.word[W2] = on != 0 ? (w.word[W2] | VirtualMoreFragment) : (w.word[W2] & ~VirtualMoreFragment);
}

uint32_t qn3300SetupTxDesc(HalState*, HalDesc* desc, uint32_t length, uint32_t, uint32_t type, uint32_t power,
                           uint32_t rate0, uint32_t tries0, uint32_t keyIndex, uint32_t, uint32_t flags,
                           uint32_t rtsCtsRate, uint32_t rtsCtsDuration, uint32_t, uint32_t, uint32_t)
{
    HalTxDescWords& w = halTxWords(desc);
    clearBits(w.word[W23], Done);
    w.word[W2] = (length & FrameLengthMask) | txPower(power, powerOffset) << PowerShift |
                 bitIf(flags, haltx::VirtualEndOfList, VirtualEndOfList) |
                 bitIf(flags, haltx::ClearDestMask, ClearDestMask) | bitIf(flags, haltx::IntrReq, IntrReq);
    w.word[W3] = (type & FrameTypeMask) << FrameTypeShift | bitIf(flags, haltx::NoAck, NoAck);
    w.word[W4] = (tries0 & TriesMask) << TriesShift;
    w.word[W5] = rate0 & RateMask;
    w.word[W9] = chainOneAllSeries;
    if (keyIndex != halTxKeyIndexNone) {
        setBits(w.word[W3], (keyIndex & DestIndexMask) << DestIndexShift);
        setBits(w.word[W2], DestIndexValid);
    }
    if ((flags & (haltx::Rts | haltx::Cts)) != 0) {
        if (!protectionRateUsable(rtsCtsRate))
            return 0;
        setBits(w.word[W2], bitIf(flags, haltx::Rts, RtsEnable) | bitIf(flags, haltx::Cts, CtsEnable));
        w.word[W4] = (rtsCtsDuration & DurationMask) | (tries0 & TriesMask) << TriesShift;
        setBits(w.word[W9], (rtsCtsRate & RateMask) << ProtRateShift);
    }
    return 1;
}

uint32_t qn3300SetupXTxDesc(HalState*, HalDesc* desc, uint32_t rate1, uint32_t tries1, uint32_t rate2, uint32_t tries2,
                            uint32_t rate3, uint32_t tries3)
{
    return addRetrySeries(desc, {rate1, rate2, rate3}, {tries1, tries2, tries3}, RateMask, RateStep);
}

uint32_t qn3300UpdateTxDescForBurst(HalState* hal, HalDesc* desc, HalDesc* previous, HalDesc* protectedPrevious,
                                    HalDesc* gating, uint32_t burstLimit, uint32_t)
{
    return foldIntoBurst(hal, qn3300(hal)->interruptMask, W23, desc, previous, protectedPrevious, gating, burstLimit);
}

} // namespace zel
