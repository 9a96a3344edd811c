/*
 * Builds and parses the byte strings the adapter exchanges with the host, and names the sizes,
 * tags and message numbers in them. Reader walks a borrowed span from front to back and latches
 * its first failure, so a parser can take several fields and test ok() once at the end. The put
 * functions append to the caller's vector in the byte order of their name; the builders use
 * big-endian for the HTC length and little-endian for the stream record header. The two builders
 * nest: htcFrame wraps a payload, and dataInRecord can wrap the resulting frame for the data-in
 * stream.
 */
#pragma once
// The adapter's own view of the bytes on the wire: a bounded reader, writers
// and the constants of its USB streams, HTC and WMI.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zelsim::wire {

// USB stream records.
inline constexpr uint16_t dataOutTag = 0x697E;
inline constexpr uint16_t dataInTag = 0x4E00;
inline constexpr size_t recordHeaderSize = 4;
inline constexpr size_t recordAlignment = 4;
inline constexpr size_t dataOutTransferMax = 32'768;
inline constexpr size_t dataInTransferMax = 16'384;
inline constexpr size_t messageInTransferMax = 64;
inline constexpr uint32_t commandTerminator = 0xFFFFFFFF;

// HTC.
inline constexpr size_t htcHeaderSize = 8;
inline constexpr uint8_t htcControlEndpoint = 0;
inline constexpr uint8_t htcEndpointCount = 22;
inline constexpr uint8_t htcFlagTrailer = 0x02;
inline constexpr size_t htcTrailerLengthByte = 4; // header byte that holds the trailer length
inline constexpr uint8_t trailerCreditReport = 1;
inline constexpr uint16_t htcReady = 1;
inline constexpr uint16_t htcConnectService = 2;
inline constexpr uint16_t htcConnectServiceResponse = 3;
inline constexpr uint16_t htcSetupComplete = 4;
inline constexpr uint16_t htcConfigPipe = 5;
inline constexpr uint16_t htcConfigPipeResponse = 6;
inline constexpr uint16_t serviceWmi = 0x100;
inline constexpr uint16_t serviceFirst = 0x100;
inline constexpr uint16_t serviceLast = 0x108;
inline constexpr uint16_t maxMessageLength = 1600;

// Fault reports of the target.
inline constexpr uint8_t watchdogReport[4] = {0x00, 0xC6, 0x00, 0x00};
inline constexpr uint8_t panicMarker = 0x99;
inline constexpr uint8_t panicTail[2] = {0x22, 0x33};

// WMI.
inline constexpr size_t wmiHeaderSize = 4;
inline constexpr uint16_t wmiEventBit = 0x1000;
inline constexpr uint16_t wmiRegRead = 23;
inline constexpr uint16_t wmiRegWrite = 24;
inline constexpr uint16_t wmiTargetStats = 30;
inline constexpr uint16_t wmiRcRateUpdate = 26;
inline constexpr size_t wmiRateBlockSize = 31; // a count, then up to 30 rates
// Capability flags of a node's rate update.
inline constexpr uint32_t rateUpdateDualStream = 0x1;
inline constexpr uint32_t rateUpdateWidth40 = 0x2;
inline constexpr uint32_t rateUpdateShortGuard = 0x4;
inline constexpr uint32_t rateUpdateHt = 0x8;
inline constexpr uint16_t wmiDisableIntr = 3;
inline constexpr uint16_t wmiEnableIntr = 4;
inline constexpr uint16_t wmiAbortTxDma = 10;
inline constexpr size_t wmiAbortTxDmaResponse = 1;
// The event ids already contain wmiEventBit: 0x1002 is 0x1000 | 2.
inline constexpr uint16_t wmiEventBeacon = 0x1002;
inline constexpr uint16_t wmiEventBeaconMiss = 0x1005;
inline constexpr uint16_t wmiEventCommandDone = 0x1006;
inline constexpr uint16_t wmiEventTxStatus = 0x1008;
inline constexpr size_t wmiDefaultResponse = 4;
inline constexpr size_t wmiStatsResponse = 20;

// Boot loader vendor requests.
inline constexpr uint8_t requestWriteChunk = 0x30;
inline constexpr uint8_t requestStart = 0x31;
inline constexpr uint8_t requestPrepare = 0x33;
inline constexpr size_t chunkMax = 4096;
inline constexpr unsigned addressShift = 8;
inline constexpr size_t startStatusSize = 4;
inline constexpr uint32_t startOk = 0;
inline constexpr uint32_t startRefused = 1;

// Adding alignment - 1 before the division rounds up: for 4, 13 gives 16 / 4 * 4 = 16, while 12
// gives 15 / 4 * 4 = 12. The alignment must not be 0.
constexpr size_t alignUp(size_t value, size_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// Reads fields in order; a read past the end yields 0 and clears ok().
class Reader {
public:
    // Keeps a view, not a copy: the bytes must outlive the reader and the spans it hands out.
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    // take() has already moved at_, so the field just read lies behind it. A 0 may be data or a
    // failed read; ok() tells which.
    uint8_t u8() { return take(1) ? bytes_[at_ - 1] : 0; }
    uint16_t be16() { return take(2) ? static_cast<uint16_t>(bytes_[at_ - 2] << 8 | bytes_[at_ - 1]) : 0; }
    uint16_t le16() { return take(2) ? static_cast<uint16_t>(bytes_[at_ - 1] << 8 | bytes_[at_ - 2]) : 0; }
    uint32_t be32()
    {
        if (!take(4))
            return 0;
        const uint8_t* p = &bytes_[at_ - 4];
        // Each byte is widened before its shift, since a byte promoted to int and shifted by 24
        // could reach the sign bit.
        return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
               static_cast<uint32_t>(p[2]) << 8 | p[3];
    }
    uint32_t le32()
    {
        // The low half needs its own statement, because the operands of | have no fixed order of
        // evaluation. Unlike be32(), a short input can be half read: with 3 bytes left the low
        // half is taken, the high half is 0 and ok() turns false.
        const uint32_t low = le16();
        return static_cast<uint32_t>(le16()) << 16 | low;
    }
    uint64_t le64()
    {
        const uint64_t low = le32();
        return static_cast<uint64_t>(le32()) << 32 | low;
    }
    std::span<const uint8_t> bytes(size_t count)
    {
        // An empty span is also the right answer for a count of 0, so only ok() shows a failure.
        return take(count) ? bytes_.subspan(at_ - count, count) : std::span<const uint8_t>{};
    }
    std::span<const uint8_t> rest() const { return bytes_.subspan(std::min(at_, bytes_.size())); }
    size_t remaining() const { return at_ <= bytes_.size() ? bytes_.size() - at_ : 0; }
    bool ok() const { return ok_; }

private:
    bool take(size_t count)
    {
        // Comparing with what is left avoids at_ + count, which could wrap for a huge count. The
        // subtraction cannot wrap, as at_ grows only after this check. Once a read has failed,
        // later ones fail too, even if they would fit.
        if (!ok_ || bytes_.size() - at_ < count) {
            ok_ = false;
            return false;
        }
        at_ += count;
        return true;
    }
    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
    bool ok_ = true;
};

inline void putU8(std::vector<uint8_t>& out, uint8_t value) { out.push_back(value); }
inline void putBe16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}
inline void putLe16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}
inline void putBe32(std::vector<uint8_t>& out, uint32_t value)
{
    putBe16(out, static_cast<uint16_t>(value >> 16));
    putBe16(out, static_cast<uint16_t>(value));
}
inline void putLe32(std::vector<uint8_t>& out, uint32_t value)
{
    putLe16(out, static_cast<uint16_t>(value));
    putLe16(out, static_cast<uint16_t>(value >> 16));
}
inline void putBytes(std::vector<uint8_t>& out, std::span<const uint8_t> bytes)
{
    // The old size marks where the copy starts; the iterator is made after the resize, which may
    // move the storage.
    const size_t at = out.size();
    out.resize(at + bytes.size());
    std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

// An HTC frame: header {endpoint, flags, payload length, control bytes} and
// payload. With a trailer, its length goes into the first control byte.
inline std::vector<uint8_t> htcFrame(uint8_t endpoint, uint8_t flags, std::span<const uint8_t> payload,
                                     uint8_t trailerLength = 0)
{
    std::vector<uint8_t> frame;
    putU8(frame, endpoint);
    putU8(frame, flags);
    // The length covers the whole payload, any trailer at its end included, and must fit 16 bits.
    // The caller sets the trailer flag itself.
    putBe16(frame, static_cast<uint16_t>(payload.size()));
    putU8(frame, trailerLength);
    putU8(frame, 0);
    putBe16(frame, 0);
    putBytes(frame, payload);
    return frame;
}

// A data-in stream record: header {length, tag}, the frame, padding to 4.
inline std::vector<uint8_t> dataInRecord(std::span<const uint8_t> frame)
{
    std::vector<uint8_t> record;
    // The length leaves out header and padding: a 13-byte frame is announced as 13, yet its record
    // takes 4 + 13 = 17 bytes, padded to 20.
    putLe16(record, static_cast<uint16_t>(frame.size()));
    putLe16(record, dataInTag);
    putBytes(record, frame);
    record.resize(alignUp(record.size(), recordAlignment), 0);
    return record;
}

} // namespace zelsim::wire
