// Radio-measurement requests and the frames the measurements sample, as the air
// delivers them. The first byte picks the way in: a request (whose run the
// timer then drives to its report), or a frame for the frame or beacon
// measurement (which then report). Every report must hold its elements within
// its buffer.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/security/ccx/meas_rig.h"

using namespace zel;
using namespace zel::test;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// Walks a sent report: a dialog token, then elements that end where it ends.
// An element starts only below the limit with room for its header, and only its
// body is held against the space left, so the last may reach past the limit by
// up to a header, into the buffer's slack.
void reportCheck(const std::vector<uint8_t>& payload)
{
    check(payload.size() >= 2 && payload.size() <= measReportBytes);
    size_t at = 2;
    while (at < payload.size()) {
        check(payload.size() - at >= measElementHeaderLength);
        const size_t length = payload[at + 2] | payload[at + 3] << 8;
        check(payload[at] == 39 && at + 4 + length <= payload.size());
        at += 4 + length;
    }
}

void run(MeasRig& rig)
{
    for (int i = 0; i < 8 && rig.fireTimer(); ++i) {
    }
    for (const SentFrame& f : world.sent)
        reportCheck(f.payload);
}

void frameIn(MeasRig& rig, const uint8_t* data, size_t size, uint8_t type, bool beacon)
{
    rig.receive(requestPayload(1, 0, 0, {measElement(1, 0, type, 1, 0, 100)}));
    std::vector<uint8_t> bytes(data, data + size);
    NBUF_DESC frame{};
    frame.data = bytes.data();
    nbuf::setSingle(frame, static_cast<uint32_t>(bytes.size()));
    frame.rx.rssi = size ? data[0] : 0;
    // Twice, so that a row is both added and refreshed.
    for (int i = 0; i < 2; ++i) {
        if (beacon)
            ccxBeaconReportCollect(*rig.adapter, frame);
        else
            ccxFrameReportCollect(*rig.adapter, frame);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    world = {};
    MeasRig rig;
    if (!rig.setUp())
        return 0;
    const uint8_t way = data[0] % 3;
    ++data;
    --size;
    switch (way) {
    case 0: rig.receive(std::vector<uint8_t>(data, data + size)); break;
    case 1: frameIn(rig, data, size, 4, false); break;
    case 2: frameIn(rig, data, size, 3, true); break;
    }
    run(rig);
    rig.tearDown();
    check(world.liveAllocations == 0);
    return 0;
}
