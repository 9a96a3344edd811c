#pragma once
// The record stream of the data-in pipe. A transfer of up to 16,384 bytes holds
// records {u16 length L, u16 tag 0x4E00} (little-endian), each followed by its L
// frame bytes and padding to the next multiple of 4. The target splits a record
// only across a full transfer: its rest, padding included, opens the next one.
//
// The parser keeps that carried-over record between transfers and hands every
// complete frame to its sink in stream order. It must see the transfers in the
// order the USB stack filled them. Pure routine over byte spans; the caller
// serialises calls on one parser. Zeroed memory is an empty parser (it lives in
// the zeroed adapter context); one on the stack is value-initialised: `parser{}`.
//
// A Sink provides:
//   using Buffer = <pointer type, null for none>;
//   uint32_t capacity() const;                 // longest frame a buffer holds
//   Buffer take(uint32_t length);              // null when no buffer is left
//   std::span<uint8_t> space(Buffer);          // at least capacity() bytes
//   void deliver(Buffer, uint32_t length);     // a complete frame, in order
//   void drop(Buffer);                         // gives an unfinished buffer back

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "base/byte_reader.h"
#include "usb/tx_stream.h"

namespace zel {

inline constexpr size_t rxTransferSize = 16384;
inline constexpr uint16_t rxStreamTag = 0x4E00;
// Where the tag sits in a record header, and its size.
inline constexpr size_t rxStreamTagOffset = 2;
inline constexpr size_t rxStreamTagSize = 2;

struct RxStreamCounters {
    uint32_t noBuffer;   // records lost because no receive buffer was free
    uint32_t badTag;     // transfers given up at a record that lacks the tag
    uint32_t malformed;  // transfers given up at a record their end cuts short
    uint32_t oversize;   // records longer than a receive buffer
};

template <typename Sink>
class RxStreamParser {
public:
    using Buffer = typename Sink::Buffer;

    const RxStreamCounters& counters() const { return counters_; }
    RxStreamCounters& counters() { return counters_; }  // the hang check reads and clears them
    bool carrying() const { return carry_.active; }

    // Parses one completed transfer.
    void parse(std::span<const uint8_t> transfer, Sink& sink)
    {
        if (transfer.size() > rxTransferSize)
            transfer = transfer.first(rxTransferSize);
        const size_t n = transfer.size();
        size_t offset = 0;
        if (carry_.active && n >= streamHeaderSize)
            offset = finishCarry(transfer, sink);

        while (offset < n) {
            ByteReader header{transfer.subspan(offset)};
            const uint32_t length = header.le16();
            const uint16_t tag = header.le16();
            if (!header.ok()) {  // a header cut by the end of the transfer
                ++counters_.malformed;
                return;
            }
            if (tag != rxStreamTag) {
                ++counters_.badTag;
                return;
            }
            const size_t payload = offset + streamHeaderSize;
            const size_t end = streamPadded(payload + length);
            if (end > n) {
                if (n == rxTransferSize) {  // split: the rest opens the next transfer
                    startCarry(transfer, payload, length, end, sink);
                    return;
                }
                if (payload + length > n) {  // a short transfer is never continued
                    ++counters_.malformed;
                    return;
                }
            }
            deliverWhole(transfer.subspan(payload, length), sink);
            offset = end;
        }
    }

    // Gives up a carried-over record (the pipe stops or restarts).
    void reset(Sink& sink)
    {
        if (carry_.buffer)
            sink.drop(carry_.buffer);
        carry_ = {};
    }

private:
    struct Carry {
        bool active;
        uint32_t toCome;   // bytes of the record in the next transfer, padding included
        uint32_t padding;
        uint32_t length;   // the record's frame length
        uint32_t copied;   // frame bytes already in the buffer
        Buffer buffer;     // null: the record is stepped over
    };

    void deliverWhole(std::span<const uint8_t> frame, Sink& sink)
    {
        const auto length = static_cast<uint32_t>(frame.size());
        if (length > sink.capacity()) {
            ++counters_.oversize;
            return;
        }
        Buffer buffer = sink.take(length);
        if (!buffer) {
            ++counters_.noBuffer;
            return;
        }
        if (length)
            std::memcpy(sink.space(buffer).data(), frame.data(), length);
        sink.deliver(buffer, length);
    }

    void startCarry(std::span<const uint8_t> transfer, size_t payload, uint32_t length, size_t end, Sink& sink)
    {
        reset(sink);  // an earlier split that never lined up
        const size_t here = transfer.size() - payload;
        const auto copied = static_cast<uint32_t>(here < length ? here : length);
        carry_.active = true;
        carry_.toCome = static_cast<uint32_t>(end - transfer.size());
        carry_.padding = static_cast<uint32_t>(end - payload - length);
        carry_.length = length;
        carry_.copied = copied;
        if (length > sink.capacity()) {
            ++counters_.oversize;
            return;
        }
        carry_.buffer = sink.take(length);
        if (!carry_.buffer) {
            ++counters_.noBuffer;
            return;
        }
        if (copied)
            std::memcpy(sink.space(carry_.buffer).data(), transfer.data() + payload, copied);
    }

    // The offset where this transfer's own records start.
    size_t finishCarry(std::span<const uint8_t> transfer, Sink& sink)
    {
        const size_t n = transfer.size();
        const size_t c = carry_.toCome;
        bool linedUp = c == n;
        if (!linedUp && c + streamHeaderSize <= n) {
            ByteReader next{transfer.subspan(c + rxStreamTagOffset, rxStreamTagSize)};
            linedUp = next.le16() == rxStreamTag;
        }
        if (!linedUp)
            return 0;  // kept: it may line up with a later transfer
        if (carry_.buffer) {
            const uint32_t rest = carry_.length - carry_.copied;
            if (rest)
                std::memcpy(sink.space(carry_.buffer).data() + carry_.copied, transfer.data(), rest);
            sink.deliver(carry_.buffer, carry_.length);
        }
        carry_ = {};
        return c;
    }

    Carry carry_;
    RxStreamCounters counters_;
};

} // namespace zel
