#pragma once
// The HTC wire format: the 8-byte frame header in front of every message on every
// pipe, the trailer of credit records the target may append to a payload, and the
// control messages of endpoint 0. Pure byte handling, callable at any IRQL; every
// received byte is read through ByteReader and every length is checked against
// what actually arrived.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "base/endian.h"

namespace zel {

inline constexpr size_t htcHeaderLength = 8;
inline constexpr uint32_t htcEndpointCount = 22;  // endpoint ids 0..21
inline constexpr uint8_t htcControlEndpoint = 0;

// Header flag: a trailer of credit records ends the payload; its length is the
// first control byte.
inline constexpr uint8_t htcFlagTrailer = 0x02;

struct HtcFrameHeader {
    uint8_t endpointId;
    uint8_t flags;
    be16 payloadLength;  // trailer included
    uint8_t control[4];  // on receive, control[0] is the trailer length
};
static_assert(sizeof(HtcFrameHeader) == htcHeaderLength);

struct HtcHeaderFields {
    uint8_t endpointId;
    uint8_t flags;
    uint16_t payloadLength;
    uint8_t trailerLength;  // 0 unless the trailer flag is set
};

// The header of a received frame; none when fewer than 8 bytes arrived.
constexpr std::optional<HtcHeaderFields> htcReadHeader(std::span<const uint8_t> frame)
{
    ByteReader r{frame};
    HtcHeaderFields h{};
    h.endpointId = r.u8();
    h.flags = r.u8();
    h.payloadLength = r.be16();
    const uint8_t trailer = r.u8();
    r.skip(3);
    if (!r.ok())
        return std::nullopt;
    h.trailerLength = (h.flags & htcFlagTrailer) ? trailer : 0;
    return h;
}

// Why a received frame was refused.
enum class HtcFrameError : uint8_t { None, ShortHeader, PayloadOverrun, TrailerOverrun, BadTrailer };

// Checks that the payload the header announces arrived and that the trailer fits
// inside it. Extra bytes after the payload are not part of the frame.
constexpr HtcFrameError htcCheckFrame(const HtcHeaderFields& h, size_t received)
{
    if (received < htcHeaderLength)
        return HtcFrameError::ShortHeader;
    if (h.payloadLength > received - htcHeaderLength)
        return HtcFrameError::PayloadOverrun;
    if (h.trailerLength > h.payloadLength)
        return HtcFrameError::TrailerOverrun;
    return HtcFrameError::None;
}

// Trailer record that reports credits: pairs {endpoint id, credits}.
inline constexpr uint8_t htcRecordCreditReport = 1;
inline constexpr size_t htcCreditPairLength = 2;

// Walks the trailer's records {id, length, data}; calls onCredits with the pair
// bytes of each credit report. False when a record header or body runs past the
// trailer; the records before it have been handed out.
template <typename F>
constexpr bool htcWalkTrailer(std::span<const uint8_t> trailer, F&& onCredits)
{
    ByteReader r{trailer};
    while (!r.empty()) {
        if (r.remaining() < 2)
            return false;
        const uint8_t id = r.u8();
        const uint8_t length = r.u8();
        if (r.remaining() < length)
            return false;
        const auto body = r.bytes(length);
        if (id == htcRecordCreditReport)
            onCredits(body.first(body.size() / htcCreditPairLength * htcCreditPairLength));
    }
    return true;
}

// Control messages of endpoint 0; every field is big-endian.
enum class HtcControlId : uint16_t {
    Ready = 1,
    ConnectService = 2,
    ConnectServiceResponse = 3,
    SetupComplete = 4,
    ConfigPipe = 5,
    ConfigPipeResponse = 6,
};

// Whole message lengths, the 16-bit id included.
inline constexpr size_t htcReadyLength = 6;
inline constexpr size_t htcConnectResponseLength = 8;
inline constexpr size_t htcConfigPipeResponseLength = 4;
inline constexpr size_t htcConnectServiceLength = 10;  // without metadata
inline constexpr size_t htcSetupCompleteLength = 2;
inline constexpr size_t htcConfigPipeLength = 4;
inline constexpr size_t htcMaxMetadataLength = 128;
inline constexpr uint8_t htcStatusOk = 0;

struct HtcReady {
    uint16_t creditCount;
    uint16_t creditSize;
};
struct HtcConnectResponse {
    uint16_t serviceId;
    uint8_t status;
    uint8_t endpointId;
    uint16_t maxMessageLength;
};
struct HtcConfigPipeResponse {
    uint8_t pipe;
    uint8_t status;
};

// The message id of a control payload; none when it is shorter than the id.
constexpr std::optional<uint16_t> htcControlMessageId(std::span<const uint8_t> payload)
{
    ByteReader r{payload};
    const uint16_t id = r.be16();
    return r.ok() ? std::optional{id} : std::nullopt;
}

// Each parser takes the whole control payload (id first) and refuses one that is
// shorter than its message; further bytes are not read.
constexpr std::optional<HtcReady> htcParseReady(std::span<const uint8_t> payload)
{
    ByteReader r{payload};
    r.skip(2);
    const HtcReady m{.creditCount = r.be16(), .creditSize = r.be16()};
    return r.ok() ? std::optional{m} : std::nullopt;
}

constexpr std::optional<HtcConnectResponse> htcParseConnectResponse(std::span<const uint8_t> payload)
{
    ByteReader r{payload};
    r.skip(2);
    HtcConnectResponse m{};
    m.serviceId = r.be16();
    m.status = r.u8();
    m.endpointId = r.u8();
    m.maxMessageLength = r.be16();
    return r.ok() ? std::optional{m} : std::nullopt;
}

constexpr std::optional<HtcConfigPipeResponse> htcParseConfigPipeResponse(std::span<const uint8_t> payload)
{
    ByteReader r{payload};
    r.skip(2);
    const HtcConfigPipeResponse m{.pipe = r.u8(), .status = r.u8()};
    return r.ok() ? std::optional{m} : std::nullopt;
}

// Writes the header of an outgoing frame. The control bytes carry nothing on
// send; they go out as zero so that no stale buffer bytes reach the target.
constexpr void htcWriteHeader(std::span<uint8_t, htcHeaderLength> out, uint8_t endpointId, uint8_t flags,
                              uint16_t payloadLength)
{
    ByteWriter w{out};
    w.u8(endpointId).u8(flags).be16(payloadLength).fill(0, 4);
}

struct HtcConnectServiceFields {
    uint16_t serviceId;
    uint16_t connectionFlags;
    uint8_t downlinkPipe;
    uint8_t uplinkPipe;
    uint8_t metadataLength;  // 0 unless the request carries metadata of at most 128 bytes
};

// The CONNECT_SERVICE body; the metadata bytes themselves stay zero. Returns the
// length written, 0 when it does not fit.
constexpr size_t htcWriteConnectService(std::span<uint8_t> out, const HtcConnectServiceFields& f)
{
    ByteWriter w{out};
    w.be16(static_cast<uint16_t>(HtcControlId::ConnectService))
        .be16(f.serviceId)
        .be16(f.connectionFlags)
        .u8(f.downlinkPipe)
        .u8(f.uplinkPipe)
        .u8(f.metadataLength)
        .u8(0)
        .fill(0, f.metadataLength);
    return w.ok() ? w.written() : 0;
}

constexpr size_t htcWriteConfigPipe(std::span<uint8_t> out, uint8_t pipe, uint8_t credits)
{
    ByteWriter w{out};
    w.be16(static_cast<uint16_t>(HtcControlId::ConfigPipe)).u8(pipe).u8(credits);
    return w.ok() ? w.written() : 0;
}

constexpr size_t htcWriteSetupComplete(std::span<uint8_t> out)
{
    ByteWriter w{out};
    w.be16(static_cast<uint16_t>(HtcControlId::SetupComplete));
    return w.ok() ? w.written() : 0;
}

// The first four bytes of the target's fault signals.
inline constexpr uint8_t htcWatchdogReport[4] = {0x00, 0xC6, 0x00, 0x00};
inline constexpr uint8_t htcPanicRecords[2][4] = {{0x99, 0x11, 0x22, 0x33}, {0x99, 0x12, 0x22, 0x33}};

constexpr bool htcStartsWith(std::span<const uint8_t> frame, const uint8_t (&pattern)[4])
{
    ByteReader r{frame};
    const auto head = r.bytes(sizeof(pattern));
    if (!r.ok())
        return false;
    for (size_t i = 0; i < sizeof(pattern); ++i)
        if (head[i] != pattern[i])
            return false;
    return true;
}

constexpr bool htcIsPanicRecord(std::span<const uint8_t> frame)
{
    return htcStartsWith(frame, htcPanicRecords[0]) || htcStartsWith(frame, htcPanicRecords[1]);
}

// The maximum message length in READY credits. A credit size of 0 (no READY yet,
// or one that reports 0) gives 0; the figure is kept, never used for sending.
constexpr uint32_t htcCreditsPerMessage(uint32_t maxMessageLength, uint32_t creditSize)
{
    if (creditSize == 0)
        return 0;
    const uint32_t credits = maxMessageLength / creditSize;
    return credits == 0 ? 1 : credits;
}

} // namespace zel
