// The adapter as a USB function: its descriptors, the routing of transfers to
// the boot loader, the target and the streams, and the test-facing controls.

#include <algorithm>

#include "sim/adapter/eeprom_builder.h"
#include "sim/adapter/target.h"
#include "sim/kernel/bench.h"

namespace zelsim {
namespace {

// Answers a USB host as a simulated adapter would, and lets tests set it up, inspect it and break
// it. Host transfers enter through control, out and in, which choose a handler by endpoint and
// firmware state: vendor control requests go to the boot loader code, while bulk-out traffic waits
// until the firmware has started. What tests send is queued in the shared State until the host
// reads it, and kick announces it. adapter() makes adapters on demand and discards them all once
// the USB generation changes, so references must be fetched again after a reset.
constexpr uint8_t descriptorDevice = 1;
constexpr uint8_t descriptorConfiguration = 2;
constexpr uint16_t usbVersion = 0x0200;
constexpr uint16_t vendorId = 0x5A45;
constexpr uint8_t controlPacketSize = 64;
constexpr uint8_t ourConfiguration = 1;
// In the configuration attributes bit 7 is reserved and must be one; bit 6, left clear, would mean
// self powered.
constexpr uint8_t selfPoweredNone = 0x80; // bus powered
constexpr uint8_t maxPowerUnits = 250;    // 500 mA in 2 mA units
constexpr uint8_t vendorClass = 0xFF;
constexpr uint16_t bulkPacketSize = 512;
constexpr uint16_t interruptPacketSize = 64;
constexpr uint8_t interruptInterval = 1;

// One row per pipe, used both for the descriptors and for the lookups between pipe and address, so
// the two cannot disagree. The top bit of address gives the direction: 0x82 is endpoint 2, IN.
struct EndpointRow {
    Pipe pipe;
    uint8_t address;
    uint8_t attributes; // transfer type
    uint16_t packetSize;
    uint8_t interval;
};
constexpr uint8_t typeBulk = 2;
constexpr uint8_t typeInterrupt = 3;
// Interface order is the order the driver takes the pipes in.
constexpr EndpointRow endpointRows[] = {
    {Pipe::DataOut, 0x01, typeBulk, bulkPacketSize, 0},
    {Pipe::DataIn, 0x82, typeBulk, bulkPacketSize, 0},
    {Pipe::MessageIn, 0x83, typeInterrupt, interruptPacketSize, interruptInterval},
    {Pipe::CommandOut, 0x04, typeBulk, bulkPacketSize, 0},
};

std::optional<Pipe> pipeAt(uint8_t address)
{
    for (const auto& row : endpointRows)
        if (row.address == address)
            return row.pipe;
    return std::nullopt;
}

std::vector<std::unique_ptr<Adapter>> adapters;
// The USB generation the adapters were made in; adapter() compares it with the current one to
// notice a reset.
uint64_t adaptersGeneration = ~0ull;

} // namespace

// The reverse of pipeAt. A result of 0 means the pipe has no row; it cannot be mistaken for a
// listed endpoint, because address 0 belongs to the control endpoint.
uint8_t endpointAddress(Pipe pipe)
{
    for (const auto& row : endpointRows)
        if (row.pipe == pipe)
            return row.address;
    return 0;
}

// --- USB function ---------------------------------------------------------

std::vector<uint8_t> Adapter::State::descriptor(uint8_t type, uint8_t index)
{
    using namespace wire;
    std::vector<uint8_t> out;
    // Only index 0 exists. Another index or an unknown type gives an empty vector.
    if (index != 0)
        return out;
    if (type == descriptorDevice) {
        // The USB device descriptor, 18 bytes in the order the standard fixes; the first byte is
        // that length, so the puts must stay in step with it. The three zeros after the version
        // leave the class to the interface, the three before the final 1 say there are no strings,
        // and the 1 is the number of configurations.
        putU8(out, 18);
        putU8(out, 1);
        putLe16(out, usbVersion);
        putU8(out, 0);
        putU8(out, 0);
        putU8(out, 0);
        putU8(out, controlPacketSize);
        putLe16(out, vendorId);
        putLe16(out, productIdOf(board));
        putLe16(out, bcd);
        putU8(out, 0);
        putU8(out, 0);
        putU8(out, 0);
        putU8(out, 1);
    } else if (type == descriptorConfiguration) {
        constexpr size_t endpoints = std::size(endpointRows);
        // The total covers the configuration, interface and endpoint descriptors, which follow as
        // one block: 9 + 9 + 7 * 4 = 46. A host uses it to size its read, so it has to grow with
        // whatever is appended below.
        const uint16_t total = static_cast<uint16_t>(9 + 9 + 7 * endpoints);
        putU8(out, 9);
        putU8(out, 2);
        putLe16(out, total);
        putU8(out, 1);
        putU8(out, ourConfiguration);
        putU8(out, 0);
        putU8(out, selfPoweredNone);
        putU8(out, maxPowerUnits);
        putU8(out, 9);
        putU8(out, 4);
        putU8(out, 0); // interface 0
        putU8(out, 0); // alternate setting 0
        putU8(out, static_cast<uint8_t>(endpoints));
        putU8(out, vendorClass);
        putU8(out, 0);
        putU8(out, 0);
        putU8(out, 0);
        for (const auto& row : endpointRows) {
            putU8(out, 7);
            putU8(out, 5);
            putU8(out, row.address);
            putU8(out, row.attributes);
            putLe16(out, row.packetSize);
            putU8(out, row.interval);
        }
    }
    return out;
}

void Adapter::State::configured(uint8_t value) { configurationValue = value; }

UsbReply Adapter::State::control(const UsbSetup& setup, std::vector<uint8_t>& data)
{
    // The direction bit is masked off before comparing, so vendor requests pass both to and from
    // the device. Anything else is noted for the test and stalled.
    if ((setup.requestType & ~usbRequestDeviceToHost) != usbRequestVendor) {
        problem("a control request that is not a vendor device request");
        return UsbReply::Stall;
    }
    return bootRequest(setup, data);
}

UsbReply Adapter::State::out(uint8_t endpoint, std::span<const uint8_t> data)
{
    const auto pipe = pipeAt(endpoint);
    if (!pipe)
        return UsbReply::Stall;
    // The boot loader serves no bulk endpoint: the host's transfers wait.
    if (firmware.state != FirmwareState::Running && firmware.state != FirmwareState::Lost)
        return UsbReply::Nak;
    // Counted even when no history is kept, so transferCount can exceed the size of transfers().
    // Transfers answered with Nak have returned above and are not counted.
    ++outTransferCounts[slot(*pipe)];
    if (keepsHistory())
        outTransfers[slot(*pipe)].emplace_back(data.begin(), data.end());
    // A lost target still accepts the bytes but nothing handles them: the host sees its transfer
    // succeed and gets no answer to it.
    if (firmware.state == FirmwareState::Lost)
        return UsbReply::Ack;
    if (*pipe == Pipe::DataOut)
        dataOutTransfer(data);
    else if (*pipe == Pipe::CommandOut)
        commandTransfer(data);
    return UsbReply::Ack;
}

UsbReply Adapter::State::in(uint8_t endpoint, size_t maxLength, std::vector<uint8_t>& data)
{
    const auto pipe = pipeAt(endpoint);
    if (!pipe)
        return UsbReply::Stall;
    // A lost target still lets out the report it queued before it died.
    if (*pipe == Pipe::MessageIn &&
        (firmware.state == FirmwareState::Running || firmware.state == FirmwareState::Lost))
        return messageIn(maxLength, data);
    // Message reads of a running or lost target have returned above, so from here a lost target
    // looks the same as one not yet started.
    if (firmware.state != FirmwareState::Running)
        return UsbReply::Nak;
    if (*pipe == Pipe::DataIn)
        return dataInTransfer(maxLength, data);
    // Only the two OUT pipes get this far, and they cannot be read.
    return UsbReply::Stall;
}

void Adapter::State::problem(std::string text) { problems.push_back(std::move(text)); }

// Tells the USB side that this adapter may have something to deliver at tick `at`. Callers queue
// their data first, so that it is there when the host is served.
void Adapter::State::kick(int64_t at) { usbReady(index, at); }

// --- Controls -------------------------------------------------------------

namespace {

// The radio revision register as the chip presents it: bits reversed and nibbles
// swapped, in the top byte.
uint32_t radioReadbackOf(uint8_t revision)
{
    // For example 0x51 has bits 0, 4 and 6 set; reversed they are bits 7, 3 and 1, or 0x8A;
    // swapping the nibbles gives 0xA8, and the result is 0xA8000000.
    uint32_t reversed = 0;
    for (unsigned bit = 0; bit < 8; ++bit)
        if (revision & (1u << bit))
            reversed |= 1u << (7 - bit);
    return ((reversed & 0x0f) << 4 | reversed >> 4) << 24;
}

// Ties a board to its name and USB product id; a board without a row would get an empty name and
// product id 0.
struct BoardRow {
    Board board;
    const char* name;
    uint16_t product;
};
constexpr BoardRow boardRows[] = {
    {Board::Qn3300, "qn3300", 0x4C01},
    {Board::Older, "older", 0x4C02},
};

// The older board's chip: MAC version 7 revision 2, the baseband revision its
// reset knows, and a 2.4 GHz radio of class 0x50.
constexpr uint32_t olderMacVersion = 7;
constexpr uint32_t olderMacRevision = 2;
constexpr uint32_t olderPhyRevision = 0x43;
constexpr uint8_t olderRadioRevision = 0x51;

// A board as it leaves the factory: its chip identity and a good EEPROM.
void installBoard(Registers& registers, Board board, std::optional<std::array<uint8_t, 6>> address)
{
    // The older chip takes its identity and EEPROM in formats of its own. The early return
    // matters: falling through would replace both with those of the other board.
    if (board == Board::Older) {
        registers.presentOlderChip(olderMacVersion, olderMacRevision, olderPhyRevision, olderRadioRevision);
        LegacyEeprom eeprom;
        eeprom.calibrated = true;
        if (address)
            eeprom.mac = *address;
        registers.setEeprom(legacyEepromWords(eeprom));
        return;
    }
    registers.set(chip::macRevisionRegister, chip::boardMacRevision);
    registers.set(chip::phyRevisionRegister, chip::boardPhyRevision);
    registers.set(chip::radioReadback, radioReadbackOf(chip::boardRadioRevision));
    EepromBuilder eeprom;
    // Without an address the builder keeps its own default, so tests with several adapters that
    // need distinct addresses must pass them.
    if (address)
        eeprom.macAddress(*address);
    registers.setEeprom(eeprom.words());
}

} // namespace

const char* boardName(Board board)
{
    for (const BoardRow& row : boardRows)
        if (row.board == board)
            return row.name;
    return "";
}

// The match is exact, including case; an unknown name gives nullopt rather than a default board.
std::optional<Board> boardNamed(const std::string& name)
{
    for (const BoardRow& row : boardRows)
        if (name == row.name)
            return row.board;
    return std::nullopt;
}

uint16_t productIdOf(Board board)
{
    for (const BoardRow& row : boardRows)
        if (row.board == board)
            return row.product;
    return 0;
}

// plugUsb comes last, so the registers, the EEPROM and the place on the air are ready before the
// USB side can reach the adapter. It is given the State itself, which keeps its address because it
// lives on the heap.
Adapter::Adapter(unsigned index) : state_(std::make_unique<State>())
{
    state_->index = index;
    installBoard(state_->registers, Board::Qn3300, std::nullopt);
    state_->joinAir();
    plugUsb(index, *state_);
}

// Changes the chip, the EEPROM and the product id in later device descriptors, but does not
// replug. A host that has already read the descriptor keeps the old product id, so choose the
// board before the driver starts.
void Adapter::presentBoard(Board board, std::optional<std::array<uint8_t, 6>> address)
{
    state_->board = board;
    installBoard(state_->registers, board, address);
}

Board Adapter::board() const { return state_->board; }

// Adapters go only when a reset has already unplugged them from the stack.
Adapter::~Adapter() { state_->leaveAir(); }

unsigned Adapter::index() const { return state_->index; }
void Adapter::setBcdDevice(uint16_t bcd) { state_->bcd = bcd; }
uint16_t Adapter::bcdDevice() const { return state_->bcd; }
void Adapter::unplug() { unplugUsb(state_->index); }
uint8_t Adapter::configuration() const { return state_->configurationValue; }

const Firmware& Adapter::firmware() const { return state_->firmware; }
bool Adapter::running() const { return state_->firmware.state == FirmwareState::Running; }

// Stored for later use; a restart report sent afterwards carries these values, while messages
// already queued keep the old ones.
void Adapter::setCredits(uint16_t count, uint16_t size)
{
    state_->creditCount = count;
    state_->creditSize = size;
}
const std::vector<ServiceConnection>& Adapter::connections() const { return state_->connections; }

// Skips connections that were answered with a non-zero status, so nullopt means either refused or
// not yet asked for.
std::optional<uint8_t> Adapter::endpointOf(uint16_t service) const
{
    for (const auto& connection : state_->connections)
        if (connection.service == service && connection.status == 0)
            return connection.endpoint;
    return std::nullopt;
}

void Adapter::refuseService(uint16_t service, uint8_t status) { state_->refusals[service] = status; }
const std::vector<ConfigPipe>& Adapter::configPipes() const { return state_->configPipes; }
void Adapter::setConfigPipeStatus(uint8_t status) { state_->configPipeStatus = status; }
bool Adapter::setupComplete() const { return state_->setupComplete; }
void Adapter::setCreditReports(bool on) { state_->creditReports = on; }

const std::vector<std::vector<uint8_t>>& Adapter::transfers(Pipe pipe) const
{
    return state_->outTransfers[slot(pipe)];
}
size_t Adapter::transferCount(Pipe pipe) const { return state_->outTransferCounts[slot(pipe)]; }
const std::vector<HtcFrame>& Adapter::frames(Pipe pipe) const { return state_->outFrames[slot(pipe)]; }

// Collects data-pipe frames first and command-pipe frames after them, so the result is in arrival
// order within a pipe but not across the two.
std::vector<HtcFrame> Adapter::framesOn(uint8_t endpoint) const
{
    std::vector<HtcFrame> found;
    for (Pipe pipe : {Pipe::DataOut, Pipe::CommandOut})
        for (const auto& frame : state_->outFrames[slot(pipe)])
            if (frame.endpoint == endpoint)
                found.push_back(frame);
    return found;
}

const std::vector<WmiCommand>& Adapter::wmiCommands() const { return state_->wmi; }

std::vector<WmiCommand> Adapter::wmiCommands(uint16_t id) const
{
    std::vector<WmiCommand> found;
    std::copy_if(state_->wmi.begin(), state_->wmi.end(), std::back_inserter(found),
                 [&](const WmiCommand& command) { return command.id == id; });
    return found;
}

unsigned Adapter::terminators() const { return state_->terminators; }
const std::vector<std::string>& Adapter::problems() const { return state_->problems; }
void Adapter::clearProblems() { state_->problems.clear(); }

bool Adapter::sendEvent(uint16_t id, const std::vector<uint8_t>& payload) { return state_->event(id, payload); }

void Adapter::setResponse(uint16_t id, std::vector<uint8_t> payload) { state_->responses[id] = std::move(payload); }
void Adapter::sendMessage(std::vector<uint8_t> message) { state_->queueMessage(std::move(message), now()); }

void Adapter::sendDataFrame(uint8_t endpoint, const std::vector<uint8_t>& payload, uint8_t flags)
{
    sendDataRecord(wire::htcFrame(endpoint, flags, payload));
}

// Adds the stream framing around the frame here, so callers pass only the HTC frame. The entry is
// marked false, as a single record.
void Adapter::sendDataRecord(std::vector<uint8_t> frame)
{
    state_->dataIn.push_back({false, now(), wire::dataInRecord(frame)});
    state_->kick();
}

// The bytes are queued as given, with no framing added, which lets a test supply several records,
// or damaged ones, in one transfer. The entry is marked true, as a whole transfer.
void Adapter::sendDataTransfer(std::vector<uint8_t> transfer)
{
    state_->dataIn.push_back({true, now(), std::move(transfer)});
    state_->kick();
}

void Adapter::setDataInPacking(DataInPacking packing) { state_->packing = packing; }
const std::vector<std::vector<uint8_t>>& Adapter::dataInTransfers() const { return state_->dataInSent; }

// With restarted set, an HTC ready frame follows the report in the same message, with the credit
// count and size high byte first: a count of 33 goes out as 00 21. The firmware state is left
// alone; loseTarget is what changes it.
void Adapter::sendWatchdogReport(bool restarted)
{
    std::vector<uint8_t> message(std::begin(wire::watchdogReport), std::end(wire::watchdogReport));
    if (restarted) {
        std::vector<uint8_t> ready;
        wire::putBe16(ready, wire::htcReady);
        wire::putBe16(ready, state_->creditCount);
        wire::putBe16(ready, state_->creditSize);
        wire::putBytes(message, wire::htcFrame(wire::htcControlEndpoint, 0, ready));
    }
    state_->queueMessage(std::move(message), now());
}

void Adapter::sendPanicRecord(uint8_t kind)
{
    std::vector<uint8_t> message{wire::panicMarker, kind, wire::panicTail[0], wire::panicTail[1]};
    // Zeros pad the four-byte record to the length of an HTC header plus a WMI header.
    message.resize(wire::htcHeaderSize + wire::wmiHeaderSize, 0);
    state_->queueMessage(std::move(message), now());
}

void Adapter::loseTarget(bool report)
{
    if (report)
        sendWatchdogReport(false);
    // The report leaves before the target goes quiet.
    state_->firmware.state = FirmwareState::Lost;
    // Drops everything queued except exact copies of the watchdog report. The comparison includes
    // the length, so a report with a ready frame attached is dropped too, while plain reports
    // queued before this call survive even when report is false.
    std::erase_if(state_->messages, [](const State::Message& m) {
        return !std::equal(std::begin(wire::watchdogReport), std::end(wire::watchdogReport), m.bytes.begin(),
                           m.bytes.end());
    });
    state_->kick();
}

// Plans add up in the order given, whereas setAnswerDelay below replaces the previous delay.
void Adapter::faultAnswers(const AnswerFaultPlan& plan) { state_->answerFaults.push_back(plan); }
void Adapter::setAnswerDelay(int64_t ticks) { state_->answerDelay = ticks; }

// The fault controls turn the pipe into an endpoint address and pass the fault to the USB side,
// which is keyed by adapter index and address.
void Adapter::failTransfers(Pipe pipe, unsigned count, NTSTATUS status)
{
    faultTransfers(state_->index, endpointAddress(pipe), TransferFault::Fail, count, status);
}
void Adapter::holdTransfers(Pipe pipe, unsigned count)
{
    faultTransfers(state_->index, endpointAddress(pipe), TransferFault::Hold, count);
}
void Adapter::stall(Pipe pipe) { faultTransfers(state_->index, endpointAddress(pipe), TransferFault::Stall, 1); }
bool Adapter::halted(Pipe pipe) const { return endpointHalted(state_->index, endpointAddress(pipe)); }

Registers& Adapter::registers() { return state_->registers; }

// Returns the adapter with this index, making it on first use; since the constructor plugs it in,
// that first call is also what makes the device appear. The reference survives later additions,
// because the vector holds pointers.
Adapter& adapter(unsigned index)
{
    if (adaptersGeneration != usbGeneration()) {
        // A reset unplugged every function: start again from fresh adapters.
        adapters.clear();
        adaptersGeneration = usbGeneration();
    }
    // Searched by index rather than position, because adapters may be asked for in any order: if 3
    // comes first, it sits at position 0.
    for (auto& existing : adapters)
        if (existing->index() == index)
            return *existing;
    adapters.push_back(std::make_unique<Adapter>(index));
    return *adapters.back();
}

} // namespace zelsim
