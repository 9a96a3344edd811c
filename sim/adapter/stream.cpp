// The data streams: data-out transfers split into their records, and the
// message-in and data-in queues that the host's IN transfers empty.

#include <algorithm>

#include "sim/adapter/target.h"
#include "sim/kernel/bench.h"

namespace zelsim {

// Walks the transfer record by record: a four-byte little-endian length and tag, then an HTC
// frame, then padding. A broken record header ends the walk, since the next record's place can't
// be known, while a frame that is wrong inside its record is reported and the walk goes on.
void Adapter::State::dataOutTransfer(std::span<const uint8_t> transfer)
{
    using namespace wire;
    if (transfer.size() > dataOutTransferMax)
        problem("a data-out transfer of " + std::to_string(transfer.size()) + " bytes");
    std::map<uint8_t, uint8_t> credits;
    size_t offset = 0;
    while (transfer.size() - offset >= recordHeaderSize) {
        Reader header(transfer.subspan(offset, recordHeaderSize));
        const uint16_t length = header.le16();
        const uint16_t tag = header.le16();
        if (tag != dataOutTag) {
            problem("a data-out record at offset " + std::to_string(offset) + " has tag " + std::to_string(tag));
            break;
        }
        if (transfer.size() - offset - recordHeaderSize < length) {
            problem("a data-out record at offset " + std::to_string(offset) + " runs past its transfer");
            break;
        }
        Reader frameReader(transfer.subspan(offset + recordHeaderSize, length));
        // The braces fix the order of the two reads, left to right: the endpoint byte, then the
        // flags.
        HtcFrame frame{frameReader.u8(), frameReader.u8(), {}};
        const uint16_t payloadLength = frameReader.be16();
        frameReader.bytes(4);
        const auto payload = frameReader.rest();
        if (!frameReader.ok())
            problem("a data-out record of " + std::to_string(length) + " bytes is shorter than an HTC header");
        else if (payloadLength != payload.size())
            problem("a data-out frame gives " + std::to_string(payloadLength) + " payload bytes in a record of " +
                    std::to_string(payload.size()));
        frame.payload.assign(payload.begin(), payload.end());
        bool connected = false;
        for (const auto& connection : connections)
            connected = connected || (connection.status == 0 && connection.endpoint == frame.endpoint &&
                                      connection.service != serviceWmi);
        // Three cases: no granted data service on the endpoint is reported here, a malformed frame
        // was reported above, and the rest go to transmitFrame.
        if (!connected)
            problem("a data-out frame for endpoint " + std::to_string(frame.endpoint) +
                    ", which no data service holds");
        else if (frameReader.ok() && payloadLength == payload.size())
            transmitFrame(frame.endpoint, payload);
        // One credit per frame, counted for the reported ones too. The sum is an int, so 255 + 1
        // is held at 255 instead of wrapping to 0 in the byte.
        credits[frame.endpoint] = static_cast<uint8_t>(std::min(credits[frame.endpoint] + 1, 0xFF));
        // The frame is moved away here, so its endpoint has to be used before this.
        if (keepsHistory())
            outFrames[slot(Pipe::DataOut)].push_back(std::move(frame));
        offset = alignUp(offset + recordHeaderSize + length, recordAlignment);
        // Rounding up can carry offset past the end when the last record has no padding. The
        // loop's unsigned subtraction would then wrap to a huge size.
        if (offset >= transfer.size())
            break;
    }
    // Reached after a break too, so the frames taken before a broken record still get their
    // credits back.
    creditReport(credits);
}

// Messages too long for the message pipe travel as a record on the data pipe. There they wait in
// queue order, and a front item that is not due yet holds back the ones behind it.
void Adapter::State::queueMessage(std::vector<uint8_t> message, int64_t due)
{
    if (message.size() > wire::messageInTransferMax)
        dataIn.push_back({false, due, wire::dataInRecord(message)});
    else
        messages.push_back({due, messageOrder++, std::move(message)});
    kick(due > now() ? due : -1);
}

UsbReply Adapter::State::messageIn(size_t maxLength, std::vector<uint8_t>& data)
{
    // The queue is not sorted by time: of the messages already due, the earliest wins, and the
    // order number breaks ties. Queued as A due at 500 and B due at 300, B leaves first.
    auto next = messages.end();
    for (auto it = messages.begin(); it != messages.end(); ++it)
        if (it->due <= now() &&
            (next == messages.end() || it->due < next->due || (it->due == next->due && it->order < next->order)))
            next = it;
    if (next == messages.end())
        return UsbReply::Nak;
    data = std::move(next->bytes);
    messages.erase(next);
    // What does not fit is lost, as the message has already left the queue.
    if (data.size() > maxLength)
        data.resize(maxLength);
    return UsbReply::Ack;
}

UsbReply Adapter::State::dataInTransfer(size_t maxLength, std::vector<uint8_t>& data)
{
    data.clear();
    // The rest of a split record must go out before anything else, or the host could not join its
    // halves. While some of it remains, the loop below takes no new item.
    if (!carry.empty()) {
        const size_t take = std::min(carry.size(), maxLength);
        data.assign(carry.begin(), carry.begin() + take);
        carry.erase(carry.begin(), carry.begin() + take);
    }
    while (carry.empty() && !dataIn.empty() && dataIn.front().due <= now()) {
        DataItem& item = dataIn.front();
        // A raw item fills a transfer by itself: it waits if bytes are already gathered, and
        // nothing is added after it.
        if (item.raw) {
            if (data.empty()) {
                data = std::move(item.bytes);
                dataIn.pop_front();
            }
            break;
        }
        const size_t room = maxLength - data.size();
        if (item.bytes.size() <= room) {
            data.insert(data.end(), item.bytes.begin(), item.bytes.end());
            dataIn.pop_front();
            continue;
        }
        // Split only a transfer filled to the brim: the rest of the record
        // opens the next one.
        if (packing == DataInPacking::Stream || (data.empty() && item.bytes.size() > maxLength)) {
            data.insert(data.end(), item.bytes.begin(), item.bytes.begin() + room);
            carry.assign(item.bytes.begin() + room, item.bytes.end());
            dataIn.pop_front();
        }
        break;
    }
    if (data.empty())
        return UsbReply::Nak;
    if (keepsHistory())
        dataInSent.push_back(data);
    if (dataInObserver)
        dataInObserver();
    // More may wait for the next transfer the host posts.
    if (!carry.empty() || !dataIn.empty())
        kick();
    return UsbReply::Ack;
}

} // namespace zelsim
