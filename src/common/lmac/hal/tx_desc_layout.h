#pragma once
// The control words both descriptor formats share (words 2 to 5 keep the same
// places in both, the qn3300 family adds to them), and the steps both families take
// alike on them. Memory only, except the burst fold, which masks the chip's
// interrupts: PASSIVE_LEVEL, like every HAL method.

#include <algorithm>
#include <cstdint>

#include "common/lmac/hal/hal.h"
#include "common/lmac/hal/tx_desc.h"

namespace zel::txd {

inline constexpr unsigned W2 = 2, W3 = 3, W4 = 4, W5 = 5;

// Word 2: frame control.
inline constexpr uint32_t FrameLengthMask = 0xfff;
inline constexpr uint32_t PowerShift = 16;
inline constexpr uint32_t PowerMax = 63;
inline constexpr uint32_t RtsEnable = 1u << 22;
inline constexpr uint32_t VirtualEndOfList = 1u << 23;
inline constexpr uint32_t ClearDestMask = 1u << 24;
inline constexpr uint32_t IntrReq = 1u << 29;
inline constexpr uint32_t DestIndexValid = 1u << 30;
inline constexpr uint32_t CtsEnable = 1u << 31;
inline constexpr uint32_t Protection = RtsEnable | CtsEnable;

// Word 3: segment control.
inline constexpr uint32_t SegmentLengthMask = 0xfff;
inline constexpr uint32_t More = 1u << 12;
inline constexpr uint32_t DestIndexShift = 13;
inline constexpr uint32_t DestIndexMask = 0x7f;
inline constexpr uint32_t FrameTypeShift = 20;
inline constexpr uint32_t FrameTypeMask = 0xf;
inline constexpr uint32_t NoAck = 1u << 24;

// Word 4: duration and tries.
inline constexpr uint32_t DurationMask = 0x7fff;
inline constexpr uint32_t DurationUpdate = 0x8000;
inline constexpr uint32_t TriesShift = 16;
inline constexpr uint32_t TriesStep = 4;
inline constexpr uint32_t TriesMask = 0xf;

inline uint32_t bitIf(uint32_t flags, uint32_t flag, uint32_t bit) { return (flags & flag) != 0 ? bit : 0; }
inline void setBits(le32& word, uint32_t bits) { word = word | bits; }
inline void clearBits(le32& word, uint32_t bits) { word = word & ~bits; }

// The power with the family's signed offset added, held within 0-63.
inline uint32_t txPower(uint32_t power, int16_t offset)
{
    const int64_t sum = int64_t{power} + offset;
    return static_cast<uint32_t>(std::clamp<int64_t>(sum, 0, PowerMax));
}

inline uint32_t triesOf(uint32_t word4, unsigned series)
{
    return (word4 >> (TriesShift + TriesStep * series)) & TriesMask;
}

// The rate codes the older family's protection frames can go at: the low five bits
// 8 to 15 or 24 to 30.
inline bool protectionRateUsable(uint32_t rate)
{
    const uint32_t code = rate & 0x1f;
    return (code >= 0x08 && code <= 0x0f) || (code >= 0x18 && code <= 0x1e);
}

// Word 2's RTS and CTS enables from the rate scenario's flags: RTS wins over CTS.
inline void setProtection(le32& word2, uint32_t flags)
{
    uint32_t w = word2 & ~Protection;
    if ((flags & haltx::Rts) != 0)
        w |= RtsEnable;
    else if ((flags & haltx::Cts) != 0)
        w |= CtsEnable;
    word2 = w;
}

inline uint32_t seriesTries(const HalRateSeries* series, bool durationUpdate)
{
    uint32_t w = durationUpdate ? DurationUpdate : 0;
    for (unsigned i = 0; i < halTxSeriesCount; ++i)
        w |= (series[i].tries & TriesMask) << (TriesShift + TriesStep * i);
    return w;
}

// Adds retry series 1 to 3 to words 4 and 5; a series with no tries is left out.
// The families differ in the width of a rate code. No descriptor is the device
// layer's probe for multi-rate retry, which both families support.
inline uint32_t addRetrySeries(HalDesc* desc, const uint32_t (&rates)[3], const uint32_t (&tries)[3],
                               uint32_t rateMask, uint32_t rateStep)
{
    if (desc == nullptr)
        return 1;
    HalTxDescWords& w = halTxWords(desc);
    for (unsigned i = 0; i < 3; ++i) {
        if (tries[i] == 0)
            continue;
        const unsigned series = i + 1;
        setBits(w.word[W4], (tries[i] & TriesMask) << (TriesShift + TriesStep * series) |
                                (series == 1 ? DurationUpdate : 0));
        setBits(w.word[W5], (rates[i] & rateMask) << (rateStep * series));
    }
    return 1;
}

// Folds a protected frame into the protection of the burst before it when the
// burst's gating frame is still queued and the sum stays within the limit. `doneWord`
// is the status word whose bit 0 says the hardware finished a descriptor.
inline uint32_t foldIntoBurst(HalState* hal, uint32_t storedIntrMask, unsigned doneWord, HalDesc* desc,
                              HalDesc* previous, HalDesc* protectedPrevious, HalDesc* gating, uint32_t limit)
{
    constexpr uint32_t intrGlobal = 0x80000000;
    constexpr uint32_t done = 0x1;
    if (limit == 0 || desc == nullptr)
        return 0;
    const bool masked = hal->methods.setInterrupts != nullptr;
    const uint32_t saved = masked ? halSetInterrupts(hal, storedIntrMask & ~intrGlobal) : 0;
    const auto notDone = [&] { return (halTxWords(gating).word[doneWord] & done) == 0; };
    HalTxDescWords& d = halTxWords(desc);
    bool folded = false;
    if (gating != nullptr && notDone() && (d.word[W2] & Protection) != 0 && protectedPrevious != nullptr) {
        HalTxDescWords& c = halTxWords(protectedPrevious);
        const uint32_t sum = (d.word[W4] & DurationMask) + (c.word[W4] & DurationMask);
        if (sum <= limit) {
            c.word[W4] = (c.word[W4] & ~DurationMask) | (sum & DurationMask);
            if (notDone()) {
                clearBits(d.word[W2], Protection);
                clearBits(d.word[W4], DurationMask);
                folded = true;
            }
        }
    }
    setBits(d.word[W2], IntrReq | VirtualEndOfList);
    if (folded && previous != nullptr)
        clearBits(halTxWords(previous).word[W2], IntrReq | VirtualEndOfList);
    if (masked)
        halSetInterrupts(hal, saved);
    return folded ? 1 : 0;
}

} // namespace zel::txd
