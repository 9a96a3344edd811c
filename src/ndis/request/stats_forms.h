#pragma once
// The forms the private read-outs give their figures in: rates, the link quality,
// the shape of the private BSS list and the size of the status record a buffer
// holds. Pure.

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace zel {

// A rate in kbit/s as Mbit/s, or, below 1 Mbit/s, as kbit/s with bit 31 set.
constexpr uint32_t statsRateForm(uint32_t kbps)
{
    constexpr uint32_t kbpsPerMbps = 1000;
    constexpr uint32_t belowOneMbps = 0x80000000;
    return kbps >= kbpsPerMbps ? kbps / kbpsPerMbps : kbps | belowOneMbps;
}

// 100 less the packet error rate, worked in unsigned 32 bits and kept at most 100.
constexpr uint32_t statsTxSuccessPercent(uint32_t errorPercent)
{
    constexpr uint32_t all = 100;
    return std::min(all - errorPercent, all);
}

// The link quality (0..100) from the noise and the signal, both in dBm.
constexpr uint32_t statsLinkQuality(int32_t noise, int32_t signal)
{
    const int32_t q = 2 * (noise + signal) + 190;
    return static_cast<uint32_t>(std::clamp(q, 0, 100));
}

// The entry layout of the private BSS list.
struct BssListLayout {
    uint32_t format;
    uint32_t entrySize;
};

// Format 6 once the caller asked for it; else the length says which layout the
// caller reads: a multiple of the 72-byte entry is format 1, otherwise a 50th of
// the length names the entry size.
constexpr BssListLayout statsBssListLayout(size_t length, bool format6)
{
    constexpr BssListLayout f1{1, 72}, f2{2, 88}, f3{3, 92}, f4{4, 100}, f5{5, 108}, f6{6, 116};
    if (format6)
        return f6;
    if (length % f1.entrySize == 0)
        return f1;
    const size_t d = length / 50;
    for (const BssListLayout& layout : {f6, f5, f4, f3})
        if (d == layout.entrySize)
            return layout;
    return d >= f2.entrySize ? f2 : f3;
}

// The status record's size for a buffer: the largest of its four sizes that fits;
// 0 below the smallest.
inline constexpr size_t statusRecordSizes[] = {328, 292, 280, 272};
constexpr size_t statsStatusRecordSize(size_t length)
{
    for (const size_t size : statusRecordSizes)
        if (length >= size)
            return size;
    return 0;
}

} // namespace zel
