// HTC receive: the frame header, the trailer walk and the control messages, as the
// receive handler applies them to whatever the target sends.

#include <cstddef>
#include <cstdint>

#include "common/lmac/htc/htc/htc_frame.h"

using namespace zel;

namespace {

void controlMessage(std::span<const uint8_t> payload)
{
    const auto id = htcControlMessageId(payload);
    if (!id)
        return;
    switch (static_cast<HtcControlId>(*id)) {
    case HtcControlId::Ready:
        (void)htcParseReady(payload);
        break;
    case HtcControlId::ConnectServiceResponse:
        if (const auto r = htcParseConnectResponse(payload))
            (void)htcCreditsPerMessage(r->maxMessageLength, r->endpointId);
        break;
    case HtcControlId::ConfigPipeResponse:
        (void)htcParseConfigPipeResponse(payload);
        break;
    default:
        break;
    }
}

void frame(std::span<const uint8_t> bytes, int depth)
{
    const auto header = htcReadHeader(bytes);
    if (!header)
        return;
    if (header->endpointId == htcControlEndpoint && (header->flags & htcFlagTrailer) &&
        htcStartsWith(bytes, htcWatchdogReport) && depth == 0) {
        frame(bytes.subspan(sizeof(htcWatchdogReport)), depth + 1);
        return;
    }
    if (htcCheckFrame(*header, bytes.size()) != HtcFrameError::None)
        return;
    const auto payload = bytes.subspan(htcHeaderLength, header->payloadLength);
    const auto trailer = payload.subspan(payload.size() - header->trailerLength);
    size_t pairs = 0;
    htcWalkTrailer(trailer, [&](std::span<const uint8_t> credits) {
        if (credits.size() % htcCreditPairLength != 0)
            __builtin_trap();
        pairs += credits.size() / htcCreditPairLength;
    });
    if (header->endpointId == htcControlEndpoint && header->flags == 0)
        controlMessage(payload);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    frame({data, size}, 0);
    return 0;
}
