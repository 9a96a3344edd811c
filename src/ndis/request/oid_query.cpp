// The answer a query case leaves for the request frame's common tail.

#include <algorithm>

#include "base/byte_writer.h"
#include "ndis/request/oid_request.h"

namespace zel {

void OidQuery::answerLittleEndian(uint64_t value, size_t length)
{
    ByteWriter{std::span<uint8_t>(scratch_)}.le64(value);
    answer(std::span<const uint8_t>(scratch_, length));
}

std::span<uint8_t> OidQuery::answerRecord(size_t length)
{
    const std::span<uint8_t> record(scratch_, std::min(length, scratchSize));
    std::fill(record.begin(), record.end(), uint8_t{0});
    answer(record);
    return record;
}

} // namespace zel
