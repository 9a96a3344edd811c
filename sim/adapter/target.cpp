// The target the image starts: READY, the answers to HTC's control requests,
// a response to every WMI command (register reads and writes served from the
// register store), credit reports for the frames it took, and the frames and
// events it sends the device layer.

#include "sim/adapter/target.h"
#include "sim/kernel/bench.h"

namespace zelsim {
namespace {

constexpr uint8_t refusedStatus = 1;
constexpr uint8_t creditsMax = 0xFF;

// A plan that names neither a command nor a request matches every answer; one that names both
// matches on either.
bool matches(const AnswerFaultPlan& plan, std::optional<uint16_t> wmiCommand, std::optional<uint16_t> htcRequest)
{
    if (!plan.wmiCommand && !plan.htcRequest)
        return true;
    // The plan's own field is tested first because two empty optionals compare equal: a plan for
    // an HTC request alone would otherwise match every answer that carries no WMI command.
    return (plan.wmiCommand && wmiCommand == plan.wmiCommand) || (plan.htcRequest && htcRequest == plan.htcRequest);
}

} // namespace

// Refused connections stay in the list, so the status has to be checked. A repeated connect gets
// the same endpoint again, so the first match will do.
std::optional<uint8_t> Adapter::State::wmiEndpoint() const
{
    for (const auto& connection : connections)
        if (connection.service == wire::serviceWmi && connection.status == 0)
            return connection.endpoint;
    return std::nullopt;
}

// Returns false, and uses up no sequence number, until the host has connected WMI and while the
// firmware is not running. Events skip answer(), so neither the answer delay nor the planned
// faults touch them.
bool Adapter::State::event(uint16_t id, std::span<const uint8_t> payload)
{
    const auto endpoint = wmiEndpoint();
    if (!endpoint || firmware.state != FirmwareState::Running)
        return false;
    std::vector<uint8_t> body;
    wire::putBe16(body, id);
    wire::putBe16(body, eventSequence++);
    wire::putBytes(body, payload);
    queueMessage(wire::htcFrame(*endpoint, 0, body), now());
    return true;
}

// Puts the HTC session back to its beginning. The planned answer faults and service refusals are
// not reset here, so those set up before the start still apply to the new session.
void Adapter::State::targetStarted()
{
    connections.clear();
    configPipes.clear();
    setupComplete = false;
    nodeRates.clear();
    nextEndpoint = 1;
    eventSequence = 0;
    messages.clear();
    dataIn.clear();
    carry.clear();
    // Has to follow the clearing of messages, which would take READY with it.
    queueReady();
    // Transfers the boot loader left waiting are taken now.
    kick();
}

// Drops what the host has not fetched. The connections stay until the next start, which is why
// event() and receivedFrame() check the firmware state as well as the connection.
void Adapter::State::targetStopped()
{
    messages.clear();
    dataIn.clear();
    carry.clear();
}

// READY goes straight to the queue with the usual delay, since it answers no request and a planned
// fault must not use it up.
void Adapter::State::queueReady()
{
    std::vector<uint8_t> body;
    wire::putBe16(body, wire::htcReady);
    wire::putBe16(body, creditCount);
    wire::putBe16(body, creditSize);
    queueMessage(wire::htcFrame(wire::htcControlEndpoint, 0, body), now() + answerDelay);
}

// Queues the answer to a command or request after the usual delay, changed by at most one planned
// fault: the first in the list that matches. Callers pass the id of what the host sent, not of the
// response.
void Adapter::State::answer(std::vector<uint8_t> message, std::optional<uint16_t> wmiCommand,
                            std::optional<uint16_t> htcRequest)
{
    int64_t due = now() + answerDelay;
    unsigned copies = 1;
    for (auto it = answerFaults.begin(); it != answerFaults.end(); ++it) {
        if (!matches(*it, wmiCommand, htcRequest))
            continue;
        // A copy, because the erase below destroys the plan once its count runs out. A count of 2
        // spoils two answers, and a dropped answer counts as well.
        const AnswerFaultPlan plan = *it;
        if (--it->count == 0)
            answerFaults.erase(it);
        if (plan.fault == AnswerFault::Drop)
            return;
        if (plan.fault == AnswerFault::Delay)
            due += plan.delayMs * ticksPerMs;
        if (plan.fault == AnswerFault::Duplicate)
            copies = 2;
        break;
    }
    // Queues only the extra copies. Both have the same due time, and the order number keeps them
    // apart.
    for (unsigned i = 1; i < copies; ++i)
        queueMessage(message, due);
    queueMessage(std::move(message), due);
}

// Sends the credits back as a trailer on the control endpoint: a type byte, a length, then
// endpoint and count pairs in rising endpoint order. Three frames on endpoint 2 and one on
// endpoint 4 give length 4 and the bytes 2, 3, 4, 1. The trailer's full size, 6 here, goes into
// the HTC header.
void Adapter::State::creditReport(const std::map<uint8_t, uint8_t>& credits)
{
    if (!creditReports || credits.empty())
        return;
    std::vector<uint8_t> trailer;
    wire::putU8(trailer, wire::trailerCreditReport);
    wire::putU8(trailer, static_cast<uint8_t>(2 * credits.size()));
    for (auto [endpoint, count] : credits) {
        wire::putU8(trailer, endpoint);
        wire::putU8(trailer, count);
    }
    queueMessage(wire::htcFrame(wire::htcControlEndpoint, wire::htcFlagTrailer, trailer,
                                static_cast<uint8_t>(trailer.size())),
                 now());
}

// Takes one HTC frame from the command pipe. Control frames set up the session; any other must be
// for the WMI endpoint and gets one response through answer(). Many oddities are only reported and
// the frame is still served, but one too short to read is reported and gets no answer.
void Adapter::State::commandTransfer(std::span<const uint8_t> transfer)
{
    using namespace wire;
    // The size is compared first, so a longer frame that merely begins with the same bytes is not
    // taken for a terminator. Terminators are counted but not kept in the history.
    if (transfer.size() == sizeof(commandTerminator) && Reader(transfer).be32() == commandTerminator) {
        ++terminators;
        return;
    }
    Reader reader(transfer);
    HtcFrame frame{reader.u8(), reader.u8(), {}};
    const uint16_t length = reader.be16();
    reader.bytes(4); // control bytes: the host's own
    if (!reader.ok()) {
        problem("a command transfer of " + std::to_string(transfer.size()) + " bytes is shorter than an HTC header");
        return;
    }
    const auto rest = reader.rest();
    if (length != rest.size())
        problem("an HTC header gives " + std::to_string(length) + " payload bytes where the transfer carries " +
                std::to_string(rest.size()));
    if (frame.flags & htcFlagTrailer)
        problem("the host set the trailer flag");
    // When the header and the transfer disagree, the shorter length counts, so the copy never runs
    // past the transfer.
    frame.payload.assign(rest.begin(), rest.begin() + std::min<size_t>(length, rest.size()));
    // Copied, not moved: the payload is still read below.
    if (keepsHistory())
        outFrames[slot(Pipe::CommandOut)].push_back(frame);

    Reader body(frame.payload);
    if (frame.endpoint == htcControlEndpoint) {
        const uint16_t id = body.be16();
        if (id == htcConnectService) {
            // Zeroed, so the status starts as 0, granted, and a refused service answers endpoint
            // 0.
            ServiceConnection connection{};
            connection.service = body.be16();
            connection.flags = body.be16();
            connection.downlinkPipe = body.u8();
            connection.uplinkPipe = body.u8();
            // The metadata length comes before one more byte, which is skipped, and then the
            // metadata itself, which is skipped too.
            const uint8_t metadataLength = body.u8();
            body.u8();
            body.bytes(metadataLength);
            if (!body.ok()) {
                problem("a short connect request");
                return;
            }
            if (body.remaining())
                problem("a connect request with bytes after its metadata");
            // A planned refusal works once: it is erased when used, and the host's next try is
            // judged normally.
            auto refusal = refusals.find(connection.service);
            if (refusal != refusals.end()) {
                connection.status = refusal->second;
                refusals.erase(refusal);
            } else if (connection.service < serviceFirst || connection.service > serviceLast) {
                connection.status = refusedStatus;
            }
            if (connection.status == 0) {
                // A service that is already connected gets its old endpoint back, so repeated
                // connects do not use up the numbers. New services count up from 1, and once
                // htcEndpointCount is reached they are refused.
                std::optional<uint8_t> known;
                for (const auto& earlier : connections)
                    if (earlier.service == connection.service && earlier.status == 0)
                        known = earlier.endpoint;
                if (known)
                    connection.endpoint = *known;
                else if (nextEndpoint < htcEndpointCount)
                    connection.endpoint = nextEndpoint++;
                else
                    connection.status = refusedStatus;
            }
            connection.maxMessage = connection.status == 0 ? maxMessageLength : 0;
            // Refused connects are recorded as well, so every search of this list must check the
            // status.
            connections.push_back(connection);
            std::vector<uint8_t> response;
            putBe16(response, htcConnectServiceResponse);
            putBe16(response, connection.service);
            putU8(response, connection.status);
            putU8(response, connection.endpoint);
            putBe16(response, connection.maxMessage);
            answer(htcFrame(htcControlEndpoint, 0, response), std::nullopt, htcConnectService);
        } else if (id == htcSetupComplete) {
            // Setup complete is only noted; the host gets no answer to it.
            setupComplete = true;
        } else if (id == htcConfigPipe) {
            const ConfigPipe config{body.u8(), body.u8()};
            if (!body.ok()) {
                problem("a short pipe configuration request");
                return;
            }
            configPipes.push_back(config);
            std::vector<uint8_t> response;
            putBe16(response, htcConfigPipeResponse);
            putU8(response, config.pipe);
            putU8(response, configPipeStatus);
            answer(htcFrame(htcControlEndpoint, 0, response), std::nullopt, htcConfigPipe);
        } else {
            problem("HTC control message " + std::to_string(id) + " is not one the host sends");
        }
        return;
    }

    // From here on the frame must be a WMI command. Before the host has connected WMI, every such
    // frame is reported and dropped.
    const auto wmi = wmiEndpoint();
    if (!wmi || frame.endpoint != *wmi) {
        problem("a command-pipe frame for endpoint " + std::to_string(frame.endpoint) + ", which is not WMI's");
        return;
    }
    // The braces read the id first, then the sequence number.
    WmiCommand command{body.be16(), body.be16(), {}};
    if (!body.ok()) {
        problem("a WMI message shorter than its header");
        return;
    }
    const auto payload = body.rest();
    command.payload.assign(payload.begin(), payload.end());
    // The local wmi, the endpoint, hides the member of that name, hence this->.
    if (keepsHistory())
        this->wmi.push_back(command);
    if (command.id & wmiEventBit)
        problem("the host sent a WMI message with the event bit");
    // Done before the response is chosen, so the rates are taken even when a fixed response is set
    // for this command.
    if (command.id == wmiRcRateUpdate)
        rateUpdate(payload);

    std::vector<uint8_t> response;
    // A fixed response replaces the command's own work: a register read or write that has one
    // never reaches the register store, and an interrupt command leaves the mask alone.
    auto fixed = responses.find(command.id);
    if (fixed != responses.end()) {
        response = fixed->second;
    } else if (command.id == wmiRegRead) {
        if (payload.size() % 4)
            problem("a register read of " + std::to_string(payload.size()) + " bytes");
        // The response is the values alone, four big-endian bytes for each address asked.
        response = registers.serveRead(payload);
    } else if ((command.id == wmiEnableIntr || command.id == wmiDisableIntr) && payload.size() == 4) {
        const uint32_t mask = Reader(payload).be32();
        // Enabling adds bits and disabling removes them, leaving the others as they are: with a
        // mask of 0x5, disabling 0x4 leaves 0x1. A payload that is not four bytes long falls to
        // the zeroed default response and changes nothing.
        interruptMask = command.id == wmiEnableIntr ? interruptMask | mask : interruptMask & ~mask;
        response.resize(wmiDefaultResponse, 0);
    } else if (command.id == wmiRegWrite) {
        if (payload.size() % 8)
            problem("a register write of " + std::to_string(payload.size()) + " bytes");
        registers.serveWrite(payload);
        response.resize(wmiDefaultResponse, 0);
    } else {
        size_t length = wmiDefaultResponse;
        if (command.id == wmiTargetStats)
            length = wmiStatsResponse;
        else if (command.id == wmiAbortTxDma)
            length = wmiAbortTxDmaResponse;
        response.resize(length, 0);
    }
    // The response repeats the command's id and sequence number, which ties it to the command it
    // answers.
    std::vector<uint8_t> message;
    putBe16(message, command.id);
    putBe16(message, command.sequence);
    putBytes(message, response);
    answer(htcFrame(*wmi, 0, message), command.id, std::nullopt);
}

// Stores the rates of one node, replacing its earlier set whole. After the flags come two blocks
// of equal size, legacy and MCS, each a count byte followed by that many rates. A bad update is
// reported and the old set stays.
void Adapter::State::rateUpdate(std::span<const uint8_t> payload)
{
    using namespace wire;
    Reader r(payload);
    r.u8();
    const uint8_t node = r.u8();
    r.bytes(2);
    NodeRates rates;
    rates.flags = r.be32();
    const auto legacy = r.bytes(wmiRateBlockSize);
    const auto mcs = r.bytes(wmiRateBlockSize);
    // The reader's state is tested first, as a short payload may leave no count byte to look at.
    // The count shares the block with the rates, so it must be below the block size or the copies
    // would run past it.
    if (!r.ok() || legacy[0] >= wmiRateBlockSize || mcs[0] >= wmiRateBlockSize) {
        problem("a rate update of " + std::to_string(payload.size()) + " bytes that holds no two rate sets");
        return;
    }
    rates.legacy.assign(legacy.begin() + 1, legacy.begin() + 1 + legacy[0]);
    rates.mcs.assign(mcs.begin() + 1, mcs.begin() + 1 + mcs[0]);
    nodeRates[node] = std::move(rates);
}

// The target's rate control settles, on the bench's clean air, on the fastest
// rate of the node's set: an MCS of the streams it may use when the node is HT,
// else a legacy rate of the band. A frame that names a node the host gave no
// rates goes under the one node's rates there are (a station's access point),
// else at the base rate.
Adapter::State::DataRate Adapter::State::dataRate(uint8_t node, const air::Channel& channel) const
{
    using namespace wire;
    constexpr uint8_t mcsPerStream = 8;
    const auto rates = nodeRates.find(node);
    // With exactly one node known, an unknown one borrows its rates; with none or several there is
    // no telling which to use.
    if (rates == nodeRates.end() && nodeRates.size() != 1)
        return {air::baseRate(channel), channel};
    const NodeRates& set = rates != nodeRates.end() ? rates->second : nodeRates.begin()->second;
    if (set.flags & rateUpdateHt) {
        // Eight MCS per stream: indices 0 to 7 for one stream, 0 to 15 for two. A node that lists
        // 0 to 15 without the dual-stream flag gets 7.
        const uint8_t limit = set.flags & rateUpdateDualStream ? 2 * mcsPerStream : mcsPerStream;
        std::optional<uint8_t> fastest;
        for (uint8_t index : set.mcs)
            if (index < limit && (!fastest || index > *fastest))
                fastest = index;
        // An HT node with no MCS below the limit falls through to its legacy rates.
        if (fastest) {
            // A copy, narrowed to 20 MHz unless the node allows 40. The flag only keeps the
            // channel's width and never widens it.
            air::Channel on = channel;
            if (!(set.flags & rateUpdateWidth40))
                on.width = air::width20;
            return {{true, *fastest, (set.flags & rateUpdateShortGuard) != 0}, on};
        }
    }
    // With no legacy rate that fits the channel, the base rate is used.
    return {air::fastestLegacy(set.legacy, channel).value_or(air::baseRate(channel)), channel};
}

namespace {

// Where the receive header's later fields lie; the bytes between are the target's.
constexpr size_t rxKeyIndexOffset = 19;
constexpr size_t rxRssiInvalidOffset = 24;
// The fields the host fills at the front of each transmit header; the rest is reserved.
constexpr size_t dataHeaderFields = 10;
// Counts the two zero bytes in the middle as well: 1 + 1 + 2 + 1 + 1.
constexpr size_t mgmtHeaderFields = 6;
constexpr size_t mgmtHeaderZeros = 2;

} // namespace

// Gives nothing for a payload shorter than the whole header. Reading the reserved bytes is what
// enforces this, so the last r.bytes must stay although its result is unused. Bytes after the
// header are not looked at.
std::optional<TargetDataHeader> decodeDataHeader(const std::vector<uint8_t>& payload)
{
    wire::Reader r(payload);
    TargetDataHeader h{};
    h.aggregation = r.u8();
    h.nodeIndex = r.u8();
    h.vapIndex = r.u8();
    h.priority = r.u8();
    h.protection = r.be32();
    h.keyType = r.u8();
    h.keyIndex = r.u8();
    r.bytes(targetDataHeaderSize - dataHeaderFields);
    return r.ok() ? std::optional{h} : std::nullopt;
}

// Works as decodeDataHeader does, with the short payload caught by the last read. The bytes in the
// middle are skipped without a check that they are zero.
std::optional<TargetMgmtHeader> decodeMgmtHeader(const std::vector<uint8_t>& payload)
{
    wire::Reader r(payload);
    TargetMgmtHeader h{};
    h.nodeIndex = r.u8();
    h.vapIndex = r.u8();
    r.bytes(mgmtHeaderZeros);
    h.keyType = r.u8();
    h.keyIndex = r.u8();
    r.bytes(targetMgmtHeaderSize - mgmtHeaderFields);
    return r.ok() ? std::optional{h} : std::nullopt;
}

bool Adapter::sendReceivedFrame(uint16_t service, const ReceiveHeader& header, const std::vector<uint8_t>& frame)
{
    return state_->receivedFrame(service, header, frame);
}

// Builds the receive header in front of the frame and queues both as one data-in record. Returns
// false, with nothing queued, when the service has no granted connection or the firmware is not
// running.
bool Adapter::State::receivedFrame(uint16_t service, const ReceiveHeader& header, std::span<const uint8_t> frame)
{
    std::optional<uint8_t> endpoint;
    for (const auto& connection : connections)
        if (connection.service == service && connection.status == 0)
            endpoint = connection.endpoint;
    if (!endpoint || firmware.state != FirmwareState::Running)
        return false;
    using namespace wire;
    std::vector<uint8_t> record;
    putBe32(record, static_cast<uint32_t>(header.tsf >> 32));
    putBe32(record, static_cast<uint32_t>(header.tsf));
    // A length set in the header goes out as it is, even if it differs from the frame's size;
    // otherwise the size is used.
    putBe16(record, header.length.value_or(static_cast<uint16_t>(frame.size())));
    putU8(record, header.status);
    putU8(record, header.phyError);
    putU8(record, header.rssi);
    // The fields so far take 13 bytes; zeros fill up to offset 19, where the key index belongs.
    // The resize must come after exactly these fields, as it would cut off anything beyond the
    // offset.
    record.resize(rxKeyIndexOffset, 0);
    putU8(record, header.keyIndex);
    putU8(record, header.rateCode);
    record.resize(rxRssiInvalidOffset, 0);
    putU8(record, header.rssiInvalid);
    putU8(record, 0);
    putU8(record, header.flags);
    putU8(record, 0);
    for (uint32_t value : header.trailer)
        putBe32(record, value);
    putBytes(record, frame);
    // Due at once, but behind whatever is already in the data queue; dataInTransfer may put it in
    // one transfer with its neighbours.
    dataIn.push_back({false, now(), dataInRecord(htcFrame(*endpoint, 0, record))});
    kick();
    return true;
}

// The observer replaces any earlier one and runs after each data-in transfer that carried bytes,
// not after a Nak.
void Adapter::onDataIn(std::function<void()> observer) { state_->dataInObserver = std::move(observer); }

// The payload is a single byte, 1 when stuck and 0 when not.
bool Adapter::sendBeaconEvent(bool stuck) { return sendEvent(wire::wmiEventBeacon, {static_cast<uint8_t>(stuck)}); }
bool Adapter::sendBeaconMissEvent() { return sendEvent(wire::wmiEventBeaconMiss); }
bool Adapter::sendCommandDoneEvent() { return sendEvent(wire::wmiEventCommandDone); }

// The payload is six bytes: the word big-endian, then the two single bytes.
bool Adapter::sendTxStatusEvent(uint32_t word, uint8_t first, uint8_t second)
{
    std::vector<uint8_t> payload;
    wire::putBe32(payload, word);
    wire::putU8(payload, first);
    wire::putU8(payload, second);
    return sendEvent(wire::wmiEventTxStatus, payload);
}

} // namespace zelsim
