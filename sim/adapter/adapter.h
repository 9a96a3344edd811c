#pragma once
// The simulated adapter: a USB function with one interface of four
// endpoints, the boot loader that takes the firmware image over vendor
// requests, and the target that the image starts, which speaks HTC and WMI
// to the host. It keeps its own frame layouts and constants, so that a
// mistake of the driver is not mirrored here.
//
// Tests call these from the test fiber; everything the adapter sends reaches
// the driver when the bench's fibers next run.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/nt.h"
#include "sim/adapter/register_file.h"
#include "sim/air/air.h"

namespace zelsim {

// The endpoints of the interface, in the order the driver uses them.
enum class Pipe : uint8_t { Control, DataOut, DataIn, MessageIn, CommandOut };
uint8_t endpointAddress(Pipe pipe);

// Lengths of the three images the boot loader knows, and where they load and start.
inline constexpr size_t imageLengthLarge = 70'624;  // started at entryVariant
inline constexpr size_t imageLength0202 = 73'780;   // the same, for bcdDevice 0x0202 only
inline constexpr size_t imageLengthSmall = 52'112;  // started at entryStandard
inline constexpr uint32_t loadAddress = 0x501000;
inline constexpr uint32_t entryStandard = 0x903000;
inline constexpr uint32_t entryVariant = 0x906000;
inline constexpr uint16_t bcdDevice0202 = 0x0202;

// The boards the adapter can be. Qn3300: the newer family's dual-band board it
// starts as (USB product 0x4C01). Older: a 2.4 GHz board of the older family
// (product 0x4C02): a MAC of version 7, revision 2, its baseband and radio
// revisions, the older EEPROM layout, and the synthesizer of its radio.
enum class Board : uint8_t { Qn3300, Older };
const char* boardName(Board board);
std::optional<Board> boardNamed(const std::string& name);
uint16_t productIdOf(Board board);

enum class FirmwareState {
    BootLoader, // waiting for an image
    Loading,    // chunks arriving
    Rejected,   // the start request was refused (see rejection)
    Running,    // the target runs and speaks HTC
    Lost,       // the target stopped answering
};

struct Firmware {
    FirmwareState state = FirmwareState::BootLoader;
    unsigned prepares = 0;
    unsigned chunks = 0;           // write requests since the last prepare
    unsigned starts = 0;           // start requests, ever
    unsigned boots = 0;            // starts that succeeded, ever
    std::vector<uint32_t> chunkAddresses;
    std::vector<uint8_t> image;    // what the chunks carried, in order
    std::optional<uint32_t> entry; // of the last start request
    std::string rejection;         // why the last start was refused
};

// One HTC frame as the target took it: header fields and the payload after
// the 8-byte header.
struct HtcFrame {
    uint8_t endpoint;
    uint8_t flags;
    std::vector<uint8_t> payload;
};

struct WmiCommand {
    uint16_t id;
    uint16_t sequence;
    std::vector<uint8_t> payload;
};

struct ServiceConnection {
    uint16_t service;
    uint16_t flags;
    uint8_t downlinkPipe; // as the host asked
    uint8_t uplinkPipe;
    uint8_t status;       // what the target answered (0 connected)
    uint8_t endpoint;
    uint16_t maxMessage;
};

struct ConfigPipe {
    uint8_t pipe;
    uint8_t credits;
};

// How the target fills data-in transfers.
enum class DataInPacking {
    WholeRecords, // a transfer carries only whole records (a record too large for one is still split)
    Stream,       // transfers are filled to the brim; a record that does not fit continues in the next
};

enum class AnswerFault { Drop, Delay, Duplicate };

// Which answers a fault hits: a WMI command id, an HTC control request id
// (2 connect, 5 pipe configuration), or, with neither, every answer.
struct AnswerFaultPlan {
    AnswerFault fault;
    unsigned count = 1;
    int64_t delayMs = 0;
    std::optional<uint16_t> wmiCommand;
    std::optional<uint16_t> htcRequest;
};

// The host-target headers as the target reads them: in front of each frame the
// host sends on a data service (36 bytes) or on the management service (8 bytes).
struct TargetDataHeader {
    uint8_t aggregation; // 1 aggregation on for the frame's traffic identifier, 2 off
    uint8_t nodeIndex;
    uint8_t vapIndex;
    uint8_t priority;    // the frame's class nibble
    uint32_t protection;
    uint8_t keyType;
    uint8_t keyIndex;
};
struct TargetMgmtHeader {
    uint8_t nodeIndex;
    uint8_t vapIndex;
    uint8_t keyType;
    uint8_t keyIndex;
};
inline constexpr size_t targetDataHeaderSize = 36;
inline constexpr size_t targetMgmtHeaderSize = 8;
// None when the payload is shorter than the header.
std::optional<TargetDataHeader> decodeDataHeader(const std::vector<uint8_t>& payload);
std::optional<TargetMgmtHeader> decodeMgmtHeader(const std::vector<uint8_t>& payload);

// What the target puts in the 40-byte header in front of a frame it delivers.
struct ReceiveHeader {
    uint64_t tsf = 0;
    uint8_t status = 0;     // 0x01 CRC, 0x02 PHY, 0x04 decryption, 0x08 MIC, 0x10 key miss
    uint8_t phyError = 0;
    uint8_t rssi = 0;
    uint8_t keyIndex = 0;
    uint8_t rateCode = 0;   // bit 7: an MCS
    uint8_t rssiInvalid = 0;
    uint8_t flags = 0;      // 0x04 short guard interval, 0x08 40 MHz
    uint32_t trailer[3] = {};
    std::optional<uint16_t> length; // the length field; the frame's own length when unset
};
inline constexpr size_t receiveHeaderSize = 40;

// A change of the channel the radio is tuned to.
struct Tuning {
    int64_t at; // virtual time
    std::optional<air::Channel> channel;
    // The WMI commands and register writes the target had taken by then.
    size_t wmiCommands = 0;
    size_t registerWrites = 0;
};

// What the target's beacon timers did.
struct BeaconTimerCounts {
    unsigned missEvents = 0;  // beacon-miss events raised
    unsigned alerts = 0;      // beacon alerts: the host was asked for a beacon
    unsigned beaconsSent = 0; // beacons of the host that went on the air
};

// What the radio did with the frames of the air.
struct RadioCounts {
    unsigned sent = 0;      // frames the host handed over that went on the air
    unsigned unsent = 0;    // frames handed over while the radio was not tuned
    unsigned heard = 0;     // frames heard on the tuned channel
    unsigned filtered = 0;  // of those, frames the receive filter kept from the host
};

class Adapter {
public:
    explicit Adapter(unsigned index);
    ~Adapter();
    Adapter(const Adapter&) = delete;
    Adapter& operator=(const Adapter&) = delete;

    unsigned index() const;

    // --- USB identity and presence -------------------------------------------
    // Makes the adapter a board as it leaves the factory: the board's chip
    // identity and EEPROM in the register file (with `address` as its station
    // address, when given), and the board's product id. Before the host starts it.
    void presentBoard(Board board, std::optional<std::array<uint8_t, 6>> address = std::nullopt);
    Board board() const;
    void setBcdDevice(uint16_t bcd);
    uint16_t bcdDevice() const;
    // Surprise removal: every transfer in flight ends, later ones fail.
    void unplug();
    // The configuration the host selected (0 none).
    uint8_t configuration() const;

    // --- Firmware ------------------------------------------------------------
    const Firmware& firmware() const;
    bool running() const;

    // --- HTC -----------------------------------------------------------------
    // The credits READY offers (defaults 32 of 320 bytes).
    void setCredits(uint16_t count, uint16_t size);
    // Connections answered since the target last started, in order.
    const std::vector<ServiceConnection>& connections() const;
    std::optional<uint8_t> endpointOf(uint16_t service) const;
    // The next connect of `service` is refused with `status`.
    void refuseService(uint16_t service, uint8_t status = 1);
    const std::vector<ConfigPipe>& configPipes() const;
    void setConfigPipeStatus(uint8_t status);
    bool setupComplete() const;
    // Credit reports on the control endpoint after each data-out transfer
    // (on by default).
    void setCreditReports(bool on);

    // --- What the host sent ----------------------------------------------------
    // Whole bulk-out transfers of a pipe, as they arrived; none are kept in a
    // run that keeps no history, but they are counted all the same.
    const std::vector<std::vector<uint8_t>>& transfers(Pipe pipe) const;
    size_t transferCount(Pipe pipe) const;
    // Frames of the data-out records, and the HTC frames of the command pipe.
    const std::vector<HtcFrame>& frames(Pipe pipe) const;
    std::vector<HtcFrame> framesOn(uint8_t endpoint) const;
    const std::vector<WmiCommand>& wmiCommands() const;
    std::vector<WmiCommand> wmiCommands(uint16_t id) const;
    // Four-byte 0xFFFFFFFF words seen on the command pipe.
    unsigned terminators() const;
    // What the target found wrong in the host's traffic; empty when all was
    // well formed.
    const std::vector<std::string>& problems() const;
    void clearProblems();

    // --- What the target sends -------------------------------------------------
    // A WMI event on the WMI endpoint; false when WMI is not connected.
    bool sendEvent(uint16_t id, const std::vector<uint8_t>& payload = {});
    // The response to command `id` from now on (default: four zero bytes, the
    // values for register reads, twenty zero bytes for statistics).
    void setResponse(uint16_t id, std::vector<uint8_t> payload);
    // A raw message on the message-in pipe (or on data-in when it is longer
    // than one message-in transfer).
    void sendMessage(std::vector<uint8_t> message);
    // An HTC frame in a data-in record.
    void sendDataFrame(uint8_t endpoint, const std::vector<uint8_t>& payload, uint8_t flags = 0);
    void sendDataRecord(std::vector<uint8_t> frame);
    // A data-in transfer of exactly these bytes, after what is queued.
    void sendDataTransfer(std::vector<uint8_t> transfer);
    void setDataInPacking(DataInPacking packing);
    // Data-in transfers handed to the host so far.
    const std::vector<std::vector<uint8_t>>& dataInTransfers() const;

    // --- The device layer's traffic --------------------------------------------
    // A received frame behind its receive header, on the endpoint of `service`;
    // false when that service is not connected.
    bool sendReceivedFrame(uint16_t service, const ReceiveHeader& header, const std::vector<uint8_t>& frame);
    // The four WMI events the device layer understands; false when WMI is not
    // connected.
    bool sendBeaconEvent(bool stuck);
    bool sendBeaconMissEvent();
    bool sendCommandDoneEvent();
    bool sendTxStatusEvent(uint32_t word, uint8_t first, uint8_t second);
    // Called each time a data-in transfer is handed to the host, just before the
    // host's transfer completes; empty to stop.
    void onDataIn(std::function<void()> observer);

    // --- Target faults ---------------------------------------------------------
    // The watchdog report; with `restarted` a READY follows it in the same
    // message (the target restarted itself and keeps running).
    void sendWatchdogReport(bool restarted = false);
    // A panic record (0x11 or 0x12 in its second byte) on the message pipe.
    void sendPanicRecord(uint8_t kind = 0x11);
    // The target dies: it stops answering until the firmware is loaded again;
    // with `report` it sends the watchdog report first.
    void loseTarget(bool report = true);
    void faultAnswers(const AnswerFaultPlan& plan);
    // Time between a request and its answer (default 0).
    void setAnswerDelay(int64_t ticks);

    // --- Transfer faults (the bus and controller) ------------------------------
    void failTransfers(Pipe pipe, unsigned count = 1, NTSTATUS status = STATUS_UNSUCCESSFUL);
    void holdTransfers(Pipe pipe, unsigned count = 1);
    void stall(Pipe pipe);
    bool halted(Pipe pipe) const;

    Registers& registers();

    // --- The radio ---------------------------------------------------------------
    // The channel the radio is tuned to, from the synthesizer and baseband mode
    // registers the host wrote; none before the first tuning or for a word that
    // names no channel. The radio hears nothing while the target is not running.
    std::optional<air::Channel> tunedChannel() const;
    const std::vector<Tuning>& tunings() const;
    const RadioCounts& radioCounts() const;
    const BeaconTimerCounts& beaconTimerCounts() const;
    // The station address the host programmed.
    air::Mac stationAddress();

    struct State;

private:
    std::unique_ptr<State> state_;
};

// The adapter below adapter `index`'s miniport, made and plugged in on first
// use after each zelsim::reset.
Adapter& adapter(unsigned index = 0);

} // namespace zelsim
