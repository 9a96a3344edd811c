// The data-in stream parser over a run of transfers. The input is cut into
// transfers: a first byte with bit 7 set makes a full 16,384-byte transfer
// (zero-filled past the input), otherwise the next two bytes give a short
// transfer's length. Every buffer taken must come back, delivered or dropped,
// and no delivered frame may exceed a receive buffer.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "usb/rx_stream.h"

using namespace zel;

namespace {

constexpr uint32_t receiveCapacity = 4095;

struct CountingSink {
    struct Block {
        uint8_t bytes[receiveCapacity];
    };
    using Buffer = Block*;

    uint32_t capacity() const { return receiveCapacity; }
    Buffer take(uint32_t length)
    {
        if (length > receiveCapacity)
            std::abort();
        ++out;
        return new Block;
    }
    std::span<uint8_t> space(Buffer b) { return b->bytes; }
    void deliver(Buffer b, uint32_t length)
    {
        if (length > receiveCapacity)
            std::abort();
        --out;
        delete b;
    }
    void drop(Buffer b)
    {
        --out;
        delete b;
    }
    long out = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CountingSink sink;
    RxStreamParser<CountingSink> parser{};
    std::vector<uint8_t> transfer;
    size_t at = 0;
    while (at < size) {
        const uint8_t kind = data[at++];
        size_t length = rxTransferSize;
        if (!(kind & 0x80)) {
            if (size - at < 2)
                break;
            length = (data[at] | data[at + 1] << 8) % (rxTransferSize + 1);
            at += 2;
        }
        transfer.assign(length, 0);
        const size_t take = size - at < length ? size - at : length;
        std::memcpy(transfer.data(), data + at, take);
        at += take;
        parser.parse(transfer, sink);
    }
    parser.reset(sink);
    if (sink.out != 0)
        std::abort();
    return 0;
}
