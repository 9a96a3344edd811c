// Location bursts: the access point's type-9 measurement request turned into
// per-channel items of the measurement engine, the frames each item sends, the
// completion that ends it, and the next burst after the interval.
//
// The engine runs the items on the common thread like any other measurement. The
// one entry from elsewhere is the transmit completion (send-complete thread): it
// only clears the burst's busy byte and fires the CCX timer early, so that the
// engine's own check ends the item.

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>

#include "base/atomic.h"
#include "base/rules.h"
#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "base/dot11.h"
#include "base/status.h"
#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "ndis/os/buffer_pool.h"
#include "ndis/os/nbuf.h"
#include "ndis/os/os_memory.h"
#include "ndis/os/os_timer.h"
#include "security/ccx/ccx_info.h"
#include "security/ccx/ccx_station.h"
#include "security/ccx/iapp.h"
#include "security/ccx/measurement.h"
#include "wlan/power/power.h"

namespace zel {
namespace {

constexpr uint16_t requestElementId = 38;
constexpr size_t elementHeaderLength = 4;  // 16-bit id and length
// Header to the channel count; the channels follow it.
constexpr size_t fixedLength = 23;

constexpr uint16_t burstsUnlimited = 0xFFFF;
// A burst holds at most this many items, whatever its rounds and channels say.
constexpr uint32_t burstItemsMax = 255;
constexpr uint32_t msPerSecond = 1000;

// Each item's burst: a few short broadcast data frames at the requested power,
// then the IAPP frame that tells the location server which burst they were.
constexpr uint32_t burstFrames = 5;
constexpr uint32_t burstFrameLength = 34;
constexpr uint8_t subtypeLocationBurst = 0x82;
constexpr uint16_t snapProtocolIappData = 0;
constexpr uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

struct LocationElement {
    uint32_t bytes;  // the element's size, header included
    uint16_t token;
    uint8_t mode;
    uint16_t count;     // bursts; 0 = unlimited
    uint16_t interval;  // seconds between bursts, and each item's duration in TU
    uint8_t rounds;
    int8_t power;
    uint8_t group[6];
    std::span<const uint8_t> channels;
};

// A type-9 request element from the air, or from the stored copy. The channel
// count is believed only as far as the element's length reaches.
std::optional<LocationElement> elementParse(ByteReader in)
{
    ByteReader head = in;
    const uint16_t id = head.le16();
    const size_t bytes = size_t{head.le16()} + elementHeaderLength;
    if (!head.ok() || id != requestElementId || bytes < fixedLength || bytes > in.remaining())
        return std::nullopt;
    ByteReader element = in.sub(bytes);
    element.skip(elementHeaderLength);
    LocationElement e{};
    e.bytes = static_cast<uint32_t>(bytes);
    e.token = element.le16();
    e.mode = element.u8();
    const uint8_t type = element.u8();
    e.count = element.le16();
    e.interval = element.le16();
    e.rounds = element.u8();
    element.skip(2);
    e.power = static_cast<int8_t>(element.u8());
    const auto group = element.bytes(sizeof(e.group));
    const uint8_t channelCount = element.u8();
    if (!element.ok() || type != measType::Location || group.size() != sizeof(e.group))
        return std::nullopt;
    std::copy(group.begin(), group.end(), e.group);
    e.channels = element.bytes(std::min<size_t>(channelCount, element.remaining()));
    if (e.channels.empty())
        return std::nullopt;
    return e;
}

std::optional<LocationElement> storedElement(const CCX_INFO& ccx)
{
    if (!ccx.locRequest)
        return std::nullopt;
    return elementParse(ByteReader(ccx.locRequest, ccx.locRequestBytes));
}

bool elementStore(CCX_INFO& ccx, const uint8_t* element, const LocationElement& parsed)
{
    auto* copy = static_cast<uint8_t*>(osMemAlloc(parsed.bytes));
    if (!copy)
        return false;
    std::memcpy(copy, element, parsed.bytes);
    if (ccx.locRequest)
        osMemFree(ccx.locRequest, ccx.locRequestBytes);
    ccx.locRequest = copy;
    ccx.locRequestBytes = parsed.bytes;
    ccx.locBurstsLeft = parsed.count == 0 ? burstsUnlimited : static_cast<uint16_t>(parsed.count - 1);
    ccx.locInterval = parsed.interval;
    ccx.locPower = parsed.power;
    return true;
}

void itemAppend(CCX_MEAS_REQUEST& request, CCX_MEAS_ITEM& item)
{
    item.next = nullptr;
    item.prev = request.lastItem;
    if (request.lastItem == &request)
        request.firstItem = &item;
    else
        static_cast<CCX_MEAS_ITEM*>(request.lastItem)->next = &item;
    request.lastItem = &item;
}

// The closing IAPP frame of a burst: the station sends no other four-address
// data frame. Only its header is looked at, which the transmit path leaves in
// the clear whatever it did to the body.
bool isBurstClose(const NBUF_DESC& frame)
{
    if (!frame.data)
        return false;
    ByteReader in(frame.data, nbuf::segLen(frame));
    const uint8_t fc0 = in.u8();
    const uint8_t fc1 = in.u8();
    return in.ok() && (fc0 & dot11::fc0TypeMask) == dot11::fc0TypeData &&
           (fc1 & dot11::fc1DsMask) == dot11::fc1DsMask;
}

} // namespace

uint32_t ccxLocationItemsBuild(WLAN_DEV_INFO& adapter, CCX_MEAS_REQUEST& request, const uint8_t* element,
                               uint32_t length)
{
    CCX_INFO* ccx = adapter.pCcxInfo;
    if (!ccx || !element)
        return 0;
    const auto parsed = elementParse(ByteReader(element, length));
    if (!parsed)
        return 0;
    if (element != ccx->locRequest && !elementStore(*ccx, element, *parsed))
        return 0;
    // The stored copy is what later bursts read; the caller's bytes may go.
    const auto burst = storedElement(*ccx);
    if (!burst)
        return 0;

    ++ccx->locSequence;
    const uint32_t rounds = std::max<uint32_t>(burst->rounds, 1);
    const uint32_t durationMs = uint32_t{burst->interval} * 1024 / 1000;
    CCX_MEAS_ITEM* last = nullptr;
    uint32_t items = 0;
    for (uint32_t round = 0; round < rounds; ++round) {
        for (const uint8_t channel : burst->channels) {
            if (items == burstItemsMax)
                break;
            auto* item = static_cast<CCX_MEAS_ITEM*>(osMemAlloc(sizeof(CCX_MEAS_ITEM)));
            if (!item)
                break;
            std::memset(item, 0, sizeof(*item));
            item->token = burst->token;
            item->mode = burst->mode;
            item->type = measType::Location;
            item->channel = channel;
            item->sequence = ccx->locSequence;
            item->durationMs = durationMs;
            itemAppend(request, *item);
            last = item;
            ++items;
        }
    }
    if (!last) {
        ccxLocationRequestFree(adapter);
        return 0;
    }
    last->param = 1;
    request.itemCount += items;
    return items;
}

int ccxLocationBurstSend(WLAN_DEV_INFO& adapter, const CCX_MEAS_ITEM& item)
{
    assertPassiveLevel(ZEL_HERE);
    CCX_INFO* ccx = adapter.pCcxInfo;
    const auto burst = ccx ? storedElement(*ccx) : std::nullopt;
    if (!burst)
        return -1;
    devTxPowerLimitSet(adapter.glue, static_cast<int16_t>(2 * ccx->locPower), 0);
    // Set before the frames go, so that the completion of the closing frame finds it.
    atomicStore(adapter.ccxBusy.locationBurst, uint8_t{1});

    for (uint32_t i = 0; i < burstFrames; ++i) {
        NBUF_DESC* frame = nullptr;
        if (osNbufAlloc(adapter, burstFrameLength, frame) != 0 || !frame) {
            atomicStore(adapter.ccxBusy.locationBurst, uint8_t{0});
            return -1;
        }
        std::memset(frame->data, 0, burstFrameLength);
        buildDataFrameHeader(adapter, frame->data, broadcast, static_cast<uint8_t>(dot11::DataSubtype::Data));
        nbuf::setSingle(*frame, burstFrameLength);
        // From here the frame is the transmit path's, sent or not.
        if (powerFrameTransmit(adapter, frame) != Status::Done) {
            atomicStore(adapter.ccxBusy.locationBurst, uint8_t{0});
            return -1;
        }
    }

    uint8_t payload[4];
    ByteWriter(payload, sizeof(payload))
        .le16(item.sequence)
        .u8(static_cast<uint8_t>(ccx->locPower))
        .u8(item.channel);
    const uint8_t* own = adapter.activeConfig.macAddr;
    if (ccxFrameSend(adapter, own, iapp::TypeRadioMeasurement, payload, sizeof(payload), subtypeLocationBurst,
                     burst->group, own, burst->group, snapProtocolIappData, 1) != 0) {
        atomicStore(adapter.ccxBusy.locationBurst, uint8_t{0});
        return -1;
    }
    return 0;
}

void ccxLocationItemEnded(WLAN_DEV_INFO& adapter, CCX_MEAS_REQUEST& request, const CCX_MEAS_ITEM& item, bool sent)
{
    CCX_INFO* ccx = adapter.pCcxInfo;
    if (!ccx || item.type != measType::Location || item.param == 0)
        return;
    if (!sent || ccx->locBurstsLeft == 0 || !ccx->locRequest) {
        ccxLocationRequestFree(adapter);
        return;
    }
    if (ccx->locBurstsLeft != burstsUnlimited)
        --ccx->locBurstsLeft;
    if (ccxLocationItemsBuild(adapter, request, ccx->locRequest, ccx->locRequestBytes) == 0)
        return;
    const uint32_t waitMs = uint32_t{ccx->locInterval} * msPerSecond;
    ccx->locNextBurst = std::max<uint32_t>(osGetSystemUpTime() + waitMs, 1);
    ccxMeasTimerSet(adapter, request, MeasTimerState::Run, waitMs);
}

void ccxLocationRequestFree(WLAN_DEV_INFO& adapter)
{
    CCX_INFO* ccx = adapter.pCcxInfo;
    if (!ccx)
        return;
    if (ccx->locRequest)
        osMemFree(ccx->locRequest, ccx->locRequestBytes);
    ccx->locRequest = nullptr;
    ccx->locRequestBytes = 0;
    ccx->locBurstsLeft = 0;
    ccx->locNextBurst = 0;
    atomicStore(adapter.ccxBusy.locationBurst, uint8_t{0});
}

void ccxLocationTxDone(WLAN_DEV_INFO& adapter, NBUF_DESC* frame)
{
    if (!frame || !atomicLoad(adapter.ccxBusy.locationBurst) || !isBurstClose(*frame))
        return;
    if (atomicExchange(adapter.ccxBusy.locationBurst, uint8_t{0}) == 0)
        return;
    // The engine's check, on the common thread, ends the item now rather than at
    // the end of its duration.
    if (CCX_INFO* ccx = adapter.pCcxInfo)
        osTimerSet(ccx->measTimer, 0, &adapter, 0);
}

} // namespace zel
