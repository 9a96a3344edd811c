#pragma once
// The record stream of the data-out pipe: frames packed into one bulk transfer,
// each behind a 4-byte header {length, tag} (little-endian). Every record but the
// last starts on a 4-byte boundary; the transfer ends right after the last
// record's frame, or at the padded end of the last record when the transfer was
// cut short. Padding is written as zeros so that a reused transfer buffer never
// sends stale bytes.
//
// Pure routine over a byte span: any IRQL, no lock of its own.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace zel {

inline constexpr size_t txTransferSize = 32768;
inline constexpr uint16_t txStreamTag = 0x697E;
inline constexpr size_t streamHeaderSize = 4;
inline constexpr size_t streamAlignment = 4;
// The longest frame that fits a transfer at all; a longer one is refused at put.
inline constexpr size_t txStreamMaxFrame = txTransferSize - streamHeaderSize;

constexpr size_t streamPadded(size_t size) { return (size + streamAlignment - 1) & ~(streamAlignment - 1); }

class TxStreamWriter {
public:
    explicit TxStreamWriter(std::span<uint8_t> transfer) : out_(transfer) {}

    // Whether a record of this frame still fits behind the records written.
    bool fits(size_t frameLength) const
    {
        if (next_ > out_.size() || out_.size() - next_ < streamHeaderSize)
            return false;
        return frameLength <= out_.size() - next_ - streamHeaderSize;
    }

    // Appends one record; the caller checked fits().
    void append(std::span<const uint8_t> frame)
    {
        uint8_t* at = out_.data() + next_;
        for (size_t i = end_; i < next_; ++i)  // the previous record's padding
            out_[i] = 0;
        const size_t length = frame.size();
        at[0] = static_cast<uint8_t>(length);
        at[1] = static_cast<uint8_t>(length >> 8);
        at[2] = static_cast<uint8_t>(txStreamTag);
        at[3] = static_cast<uint8_t>(txStreamTag >> 8);
        if (length)
            std::memcpy(at + streamHeaderSize, frame.data(), length);
        end_ = next_ + streamHeaderSize + length;
        next_ = streamPadded(end_);
        ++records_;
    }

    uint32_t records() const { return records_; }

    // The bytes to send. `complete`: the chosen number of frames was packed, so
    // the transfer ends right after the last frame; otherwise it ends at the
    // last record's padded end, the padding zeroed.
    size_t finish(bool complete)
    {
        if (complete || records_ == 0)
            return end_;
        const size_t padded = next_ < out_.size() ? next_ : out_.size();
        for (size_t i = end_; i < padded; ++i)
            out_[i] = 0;
        return padded;
    }

private:
    std::span<uint8_t> out_;
    size_t end_ = 0;   // just after the last record's frame
    size_t next_ = 0;  // where the next record starts
    uint32_t records_ = 0;
};

} // namespace zel
