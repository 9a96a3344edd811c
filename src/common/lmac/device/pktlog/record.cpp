// The packet log's writers: one record kind each, filled after the ring gave it
// room. Bytes a record does not name are left as the ring had them.

#include <cstring>
#include <optional>
#include <span>

#include "base/byte_reader.h"
#include "common/lmac/device/core/descdma.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/device/pktlog/pktlog.h"
#include "common/lmac/device/rate/rate_ctrl.h"
#include "common/lmac/hal/hal.h"
#include "common/lmac/hal/rx_desc.h"
#include "common/lmac/hal/tx_desc.h"
#include "ndis/os/nbuf.h"

namespace zel {

namespace {

constexpr uint16_t extraWordsMask = pktlogExtraWordsMax;
constexpr uint32_t macVersionShift = 16;
constexpr uint32_t macRevisionShift = 4;
constexpr uint32_t lowByte = 0xff;

constexpr uint16_t txControlBody = 64;
constexpr uint16_t txStatusBody = 40;
constexpr uint16_t rxBody = 56;
constexpr uint16_t rateFindBody = 13;
constexpr uint16_t rateUpdateBody = pktlogRateUpdateBody;
constexpr uint16_t aniBody = 24;
constexpr size_t textLimit = 0xffff;

// Where the descriptor words go in the transmit records.
constexpr size_t txControlWordsAt = 12;
constexpr size_t txStatusWordsAt = 0;
constexpr size_t descInfoSize = 8;
constexpr size_t descBytes = halTxDescWordCount * sizeof(uint32_t);

// The 802.11 header: frame control, duration, three addresses, sequence control.
constexpr size_t fcAt = 0;
constexpr size_t addr1At = 4;
constexpr size_t addr2At = 10;
constexpr size_t addr3At = 16;
constexpr size_t seqCtlAt = 22;
constexpr size_t addressTailAt = 4;
constexpr uint8_t dsBitsMask = 0x3;
constexpr uint8_t toDs = 0x1;
constexpr uint8_t fromDs = 0x2;
constexpr uint8_t frameTypeShift = 2;
constexpr uint8_t frameTypeMask = 0x3;
constexpr uint8_t frameTypeControl = 1;
constexpr size_t shortFrameMax = 24;
constexpr size_t controlWithAddr2 = 16;
constexpr uint16_t noFrameControl = 0xffff;

// The receive record.
constexpr size_t rxStatusAt = 12;
constexpr size_t rxSelfAt = 48;
constexpr size_t rxSelf2At = 52;

// The receive status's error word.
constexpr uint32_t rxErrorNone = 3;
constexpr uint32_t rxErrorAny = 1;
constexpr uint32_t rxErrorCrc = 5;
constexpr unsigned rxPhyCodeShift = 8;
constexpr uint32_t rxErrorDecrypt = 0x8;
constexpr uint32_t rxErrorMic = 0x20;
constexpr uint32_t rxMoreBit = 0x1000;
struct FlagBit {
    uint8_t flag;
    uint32_t bit;
};
constexpr FlagBit rxFlagBits[] = {{0x10, 0x40}, {0x20, 0x40000}, {0x40, 0x40000000}, {0x80, 0x10000000}};

// The rate-update record's row tables.
constexpr size_t thresholdsAt = 17;
constexpr size_t persAt = thresholdsAt + rcRowMax;

// What the ANI record copies from the caller's block, by offset.
constexpr size_t aniBlockByte5 = 24;
constexpr size_t aniBlockExtras = 28;
constexpr size_t aniSpans[][2] = {{0, 5}, {6, 2}, {8, 2}, {12, 4}, {16, 4}, {20, 4}};

// What a node-less rate request reads as the node.
constexpr RateCtrlNode noNode{};

// A payload the writer fills by offset; it never writes past the record.
class Payload {
public:
    Payload(uint8_t* data, size_t size) : bytes_(data, size) {}
    void u8(size_t at, uint8_t v) { put(at, v, 1); }
    void u16(size_t at, uint16_t v) { put(at, v, 2); }
    void u32(size_t at, uint32_t v) { put(at, v, 4); }
    void copy(size_t at, const void* from, size_t n)
    {
        if (at <= bytes_.size() && n <= bytes_.size() - at)
            std::memcpy(bytes_.data() + at, from, n);
    }
    uint8_t* at(size_t offset) { return bytes_.data() + offset; }

private:
    void put(size_t at, uint32_t v, size_t n)
    {
        for (size_t i = 0; i < n && at + i < bytes_.size(); ++i)
            bytes_[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    std::span<uint8_t> bytes_;
};

// The device's log when it logs this kind of record.
ZelPktlogState* logging(ZelDevice* device, uint32_t kind)
{
    if (device == nullptr || device->pktlog == nullptr)
        return nullptr;
    ZelPktlogState* state = device->pktlog;
    return (state->enable & kind) != 0 && state->ring != nullptr ? state : nullptr;
}

uint32_t flagsWord(const ZelDevice& device, uint16_t flags)
{
    uint32_t word = flags;
    if (const HalState* hal = device.hal) {
        word |= (hal->ident.macVersion & lowByte) << macVersionShift;
        word |= (uint32_t{hal->ident.macRevision} & lowByte) << macRevisionShift;
    }
    return word;
}

size_t extraBytes(uint16_t flags) { return size_t{4} * (flags & extraWordsMask); }

std::optional<Payload> reserve(ZelDevice& device, ZelPktlogState& state, PktlogType type, size_t body, uint16_t flags)
{
    const size_t n = body + extraBytes(flags);
    uint8_t* data = pktlogReserveRecord(state, type, static_cast<uint16_t>(n), flagsWord(device, flags));
    if (data == nullptr)
        return std::nullopt;
    return Payload{data, n};
}

void copyExtras(Payload& payload, size_t at, const void* request, size_t requestSize, uint16_t flags)
{
    payload.copy(at, static_cast<const uint8_t*>(request) + requestSize, extraBytes(flags));
}

// The last two bytes of an address as one number.
uint16_t addressTail(ByteReader header, size_t addressAt)
{
    header.skip(addressAt + addressTailAt);
    const uint8_t high = header.u8();
    const uint8_t low = header.u8();
    return header.ok() ? static_cast<uint16_t>(high << 8 | low) : 0;
}

uint16_t rawU16(ByteReader header, size_t at)
{
    header.skip(at);
    const auto bytes = header.bytes(2);
    if (bytes.empty())
        return 0;
    uint16_t v = 0;
    std::memcpy(&v, bytes.data(), sizeof(v));
    return v;
}

// Bytes 0-9 of a transmit control or receive record: frame control and sequence
// control as they lie in the frame, then the BSSID, source and destination tails.
void headerFields(Payload& payload, ByteReader header)
{
    ByteReader fc = header;
    fc.skip(1);
    const uint8_t ds = fc.u8() & dsBitsMask;
    size_t bssid = addr3At, source = addr2At, destination = addr1At;
    if (ds == toDs) {
        bssid = addr1At;
        source = addr2At;
        destination = addr3At;
    } else if (ds == fromDs) {
        bssid = addr2At;
        source = addr3At;
        destination = addr1At;
    }
    payload.u16(0, rawU16(header, fcAt));
    payload.u16(2, rawU16(header, seqCtlAt));
    payload.u16(4, addressTail(header, bssid));
    payload.u16(6, addressTail(header, source));
    payload.u16(8, addressTail(header, destination));
}

// The HAL's descriptor layout: first control word and count, first status word
// and count.
struct DescInfo {
    uint8_t controlFirst, controlCount, statusFirst, statusCount;
};
DescInfo descInfo(const ZelDevice& device)
{
    uint8_t info[descInfoSize] = {};
    if (HalState* hal = device.hal; hal != nullptr && hal->methods.getDescInfo != nullptr)
        halGetDescInfo(hal, info);
    return {info[0], info[1], info[2], info[3]};
}

// Descriptor words first..first+count, as many as the descriptor and the room hold.
void descWords(Payload& payload, size_t at, size_t room, const HalDesc* desc, uint32_t first, uint32_t count)
{
    ByteReader words{desc, descBytes};
    words.skip(size_t{first} * sizeof(uint32_t));
    for (uint32_t i = 0; i < count && (i + 1) * sizeof(uint32_t) <= room; ++i) {
        const uint32_t word = words.le32();
        if (!words.ok())
            break;
        payload.u32(at + i * sizeof(uint32_t), word);
    }
}

} // namespace

void pktlogCopyRxStatus(const HalRxStatus& s, uint32_t (&w)[pktlogRxStatusWords])
{
    auto byte = [](int8_t v) { return static_cast<uint32_t>(static_cast<uint8_t>(v)); };
    w[0] = byte(s.rssiCtl[0]) | byte(s.rssiCtl[1]) << 8 | byte(s.rssiCtl[2]) << 16 | uint32_t{s.rate} << 24;
    w[1] = s.dataLength | (s.more != 0 ? rxMoreBit : 0);
    w[2] = s.timestamp;
    w[3] = ((s.flags & halrx::FlagShortGi) != 0 ? 0x1u : 0u) | ((s.flags & halrx::Flag40MHz) != 0 ? 0x2u : 0u);
    w[4] = byte(s.rssiExt[0]) | byte(s.rssiExt[1]) << 8 | byte(s.rssiExt[2]) << 16 | byte(s.rssi) << 24;
    // The status record ends with its flags byte: nothing follows it to copy.
    w[5] = w[6] = w[7] = 0;
    uint32_t error = rxErrorNone;
    if (s.status != 0) {
        error = rxErrorAny;
        if ((s.status & halrx::CrcError) != 0)
            error = rxErrorCrc;
        if ((s.status & halrx::PhyError) != 0)
            error |= uint32_t{s.phyError} << rxPhyCodeShift;
        if ((s.status & halrx::DecryptError) != 0)
            error |= rxErrorDecrypt;
        if ((s.status & halrx::MicError) != 0)
            error |= rxErrorMic;
    }
    for (const FlagBit& f : rxFlagBits)
        if ((s.flags & f.flag) != 0)
            error |= f.bit;
    w[8] = error;
}

void pktlogLogTxControl(ZelDevice* device, const void* request, uint16_t flags)
{
    ZelPktlogState* state = logging(device, pktlogkind::Tx);
    const auto* r = static_cast<const PktlogTxRequest*>(request);
    if (state == nullptr || r == nullptr || r->buffer == nullptr)
        return;
    const NBUF_DESC* frame = r->buffer->frame;
    if (frame == nullptr || frame->data == nullptr)
        return;
    const DescInfo info = descInfo(*device);
    auto payload = reserve(*device, *state, PktlogType::TxControl, txControlBody, flags);
    if (!payload)
        return;
    headerFields(*payload, ByteReader{frame->data, nbuf::segLen(*frame)});
    if (r->buffer->desc != nullptr)
        descWords(*payload, txControlWordsAt, txControlBody - txControlWordsAt, r->buffer->desc, info.controlFirst,
                  info.controlCount);
    copyExtras(*payload, txControlBody, request, sizeof(PktlogTxRequest), flags);
}

void pktlogLogTxStatus(ZelDevice* device, const void* request, uint16_t flags)
{
    ZelPktlogState* state = logging(device, pktlogkind::Tx);
    const auto* r = static_cast<const PktlogTxRequest*>(request);
    if (state == nullptr || r == nullptr)
        return;
    const HalDesc* desc = r->statusDesc != nullptr ? r->statusDesc : r->buffer != nullptr ? r->buffer->desc : nullptr;
    if (desc == nullptr)
        return;
    const DescInfo info = descInfo(*device);
    auto payload = reserve(*device, *state, PktlogType::TxStatus, txStatusBody, flags);
    if (!payload)
        return;
    descWords(*payload, txStatusWordsAt, txStatusBody, desc, info.statusFirst, info.statusCount);
    copyExtras(*payload, txStatusBody, request, sizeof(PktlogTxRequest), flags);
}

void pktlogLogRx(ZelDevice* device, const void* request, uint16_t flags)
{
    ZelPktlogState* state = logging(device, pktlogkind::Rx);
    const auto* r = static_cast<const PktlogRxRequest*>(request);
    if (state == nullptr || r == nullptr || r->buffer == nullptr || r->status == nullptr)
        return;
    const uint8_t* data = static_cast<const uint8_t*>(r->buffer->status);
    if (data == nullptr && r->buffer->frame != nullptr)
        data = r->buffer->frame->data;
    const size_t length = data != nullptr ? r->status->dataLength : 0;
    auto payload = reserve(*device, *state, PktlogType::Rx, rxBody, flags);
    if (!payload)
        return;

    const ByteReader header{data, length};
    if (length > shortFrameMax) {
        headerFields(*payload, header);
    } else {
        ByteReader first = header;
        const uint8_t fc0 = first.u8();
        const bool control = first.ok() && ((fc0 >> frameTypeShift) & frameTypeMask) == frameTypeControl;
        payload->u16(0, control ? rawU16(header, fcAt) : noFrameControl);
        payload->u32(2, 0);
        payload->u16(6, control && length >= controlWithAddr2 ? addressTail(header, addr2At) : 0);
        payload->u16(8, control ? addressTail(header, addr1At) : 0);
    }
    uint32_t words[pktlogRxStatusWords];
    pktlogCopyRxStatus(*r->status, words);
    for (unsigned i = 0; i < pktlogRxStatusWords; ++i)
        payload->u32(rxStatusAt + i * sizeof(uint32_t), words[i]);
    // Where what follows the record's body lies, twice, as the reader expects: as an
    // offset in the ring's record area, for a kernel address must not reach the
    // tool that reads the log.
    const uint8_t* recordArea = reinterpret_cast<const uint8_t*>(state->ring + 1);
    const auto self = static_cast<uint32_t>(payload->at(rxBody) - recordArea);
    payload->u32(rxSelfAt, self);
    payload->u32(rxSelf2At, self);
    copyExtras(*payload, rxBody, request, sizeof(PktlogRxRequest), flags);
}

void pktlogLogRateFind(ZelDevice* device, const void* request, uint16_t flags)
{
    ZelPktlogState* state = logging(device, pktlogkind::RateFind);
    const auto* r = static_cast<const RcFindLogRequest*>(request);
    if (state == nullptr || r == nullptr)
        return;
    auto payload = reserve(*device, *state, PktlogType::RateFind, rateFindBody, flags);
    if (!payload)
        return;
    const RateCtrlNode& node = r->node != nullptr ? *r->node : noNode;
    const uint8_t bytes[rateFindBody] = {
        r->row,
        r->rateCode,
        static_cast<uint8_t>(node.ackRssi),
        static_cast<uint8_t>(node.ackRssi2),
        static_cast<uint8_t>(node.ackRssi3),
        r->rssiReduction,
        r->probe != 0 ? node.probeRow : uint8_t{0},
        r->probe,
        r->dynamicDoubleRate,
        r->doubleRateChannel,
        node.rateLimit,
        node.ceiling,
        r->priorityClass,
    };
    payload->copy(0, bytes, sizeof(bytes));
    copyExtras(*payload, rateFindBody, request, sizeof(RcFindLogRequest), flags);
}

void pktlogLogRateUpdate(ZelDevice* device, const void* request, uint16_t flags)
{
    ZelPktlogState* state = logging(device, pktlogkind::RateUpdate);
    const auto* r = static_cast<const RcUpdateLogRequest*>(request);
    if (state == nullptr || r == nullptr)
        return;
    auto payload = reserve(*device, *state, PktlogType::RateUpdate, rateUpdateBody, flags);
    if (!payload)
        return;
    const RateCtrlNode& node = r->node != nullptr ? *r->node : noNode;
    const uint8_t bytes[] = {
        r->row,
        r->rateCode,
        r->ackRssi,
        r->status,
        r->tries,
        static_cast<uint8_t>(node.ackRssi),
        static_cast<uint8_t>(node.effectiveRssi),
        static_cast<uint8_t>(node.ackRssi2),
        static_cast<uint8_t>(node.ackRssi3),
        node.probeRow,
        node.ceiling,
        r->dynamicDoubleRate,
        r->doubleRateChannel,
        node.lastRaisedRow,
        r->priorityClass,
    };
    payload->copy(0, bytes, sizeof(bytes));
    for (unsigned row = 0; row < rcRowMax; ++row) {
        payload->u8(thresholdsAt + row, static_cast<uint8_t>(node.rows[row].rssiThreshold));
        payload->u8(persAt + row, node.rows[row].per);
    }
    copyExtras(*payload, rateUpdateBody, request, sizeof(RcUpdateLogRequest), flags);
}

void pktlogLogAni(ZelDevice* device, const void* request, uint16_t flags)
{
    ZelPktlogState* state = logging(device, pktlogkind::Ani);
    const auto* block = static_cast<const uint8_t*>(request);
    if (state == nullptr || block == nullptr)
        return;
    auto payload = reserve(*device, *state, PktlogType::Ani, aniBody, flags);
    if (!payload)
        return;
    for (const auto& span : aniSpans)
        payload->copy(span[0], block + span[0], span[1]);
    payload->u8(5, block[aniBlockByte5]);
    payload->copy(aniBody, block + aniBlockExtras, extraBytes(flags));
}

uint32_t pktlogLogText(ZelDevice* device, const char* text, uint16_t flags)
{
    ZelPktlogState* state = logging(device, pktlogkind::Text);
    if (state == nullptr || text == nullptr)
        return 0;
    size_t length = 0;
    while (length < textLimit && text[length] != '\0')
        ++length;
    uint8_t* data = pktlogReserveRecord(*state, PktlogType::Text, static_cast<uint16_t>(length), flagsWord(*device, flags));
    if (data == nullptr)
        return 0;
    std::memcpy(data, text, length);
    return 1;
}

} // namespace zel
