#pragma once
// The adapter's state, shared by its parts: the USB function (adapter.cpp),
// the boot loader (boot_loader.cpp), the target's HTC and WMI (target.cpp)
// and the data streams (stream.cpp). Not for tests: they use adapter.h.

#include <array>
#include <deque>

#include "sim/adapter/adapter.h"
#include "sim/adapter/wire.h"
#include "sim/air/air.h"
#include "sim/kernel/bench.h"
#include "sim/kernel/usb_function.h"

namespace zelsim {

inline constexpr size_t pipeCount = 5;
inline size_t slot(Pipe pipe) { return static_cast<size_t>(pipe); }

struct Adapter::State : UsbFunction {
    unsigned index = 0;
    Board board = Board::Qn3300;
    uint16_t bcd = 0x0108;
    uint8_t configurationValue = 0;

    Firmware firmware;
    bool imageBroken = false;

    // HTC.
    uint16_t creditCount = 32;
    uint16_t creditSize = 320;
    std::vector<ServiceConnection> connections;
    std::map<uint16_t, uint8_t> refusals;
    std::vector<ConfigPipe> configPipes;
    uint8_t configPipeStatus = 0;
    bool setupComplete = false;
    bool creditReports = true;
    uint8_t nextEndpoint = 1;
    uint16_t eventSequence = 0;

    // What the host sent.
    std::array<std::vector<std::vector<uint8_t>>, pipeCount> outTransfers;
    std::array<size_t, pipeCount> outTransferCounts{};
    std::array<std::vector<HtcFrame>, pipeCount> outFrames;
    std::vector<WmiCommand> wmi;
    unsigned terminators = 0;
    std::vector<std::string> problems;

    // What the target sends. Messages leave in order of due time, then of
    // queueing.
    struct Message {
        int64_t due;
        uint64_t order;
        std::vector<uint8_t> bytes;
    };
    std::vector<Message> messages;
    uint64_t messageOrder = 0;
    struct DataItem {
        bool raw; // a whole transfer, not a record
        int64_t due;
        std::vector<uint8_t> bytes;
    };
    std::deque<DataItem> dataIn;
    std::vector<uint8_t> carry; // the rest of a record split across transfers
    DataInPacking packing = DataInPacking::WholeRecords;
    std::vector<std::vector<uint8_t>> dataInSent;
    std::function<void()> dataInObserver;
    std::map<uint16_t, std::vector<uint8_t>> responses;
    std::vector<AnswerFaultPlan> answerFaults;
    int64_t answerDelay = 0;

    Registers registers;

    // The radio on the air (radio.cpp).
    struct Radio : air::Station {
        explicit Radio(State& owner) : adapter(owner) {}
        std::optional<air::Channel> listening() override;
        void hear(const air::AirFrame& frame) override;
        State& adapter;
    };
    Radio radio{*this};
    unsigned airId = 0;
    uint64_t airGeneration = 0;
    std::optional<air::Channel> tuned;
    std::vector<Tuning> tunings;
    RadioCounts radioCounts;

    // UsbFunction.
    std::vector<uint8_t> descriptor(uint8_t type, uint8_t index) override;
    void configured(uint8_t value) override;
    UsbReply control(const UsbSetup& setup, std::vector<uint8_t>& data) override;
    UsbReply out(uint8_t endpoint, std::span<const uint8_t> data) override;
    UsbReply in(uint8_t endpoint, size_t maxLength, std::vector<uint8_t>& data) override;

    void problem(std::string text);

    // boot_loader.cpp
    UsbReply bootRequest(const UsbSetup& setup, std::vector<uint8_t>& data);

    // target.cpp
    void targetStarted();
    void targetStopped();
    void commandTransfer(std::span<const uint8_t> transfer);
    void queueReady();
    // Queues an answer to a request, through the answer faults.
    void answer(std::vector<uint8_t> message, std::optional<uint16_t> wmiCommand, std::optional<uint16_t> htcRequest);
    void creditReport(const std::map<uint8_t, uint8_t>& credits);
    std::optional<uint8_t> wmiEndpoint() const;
    // A WMI event to the host; false when WMI is not connected or the target does not run.
    bool event(uint16_t id, std::span<const uint8_t> payload);
    // The interrupt causes the host enabled with its interrupt commands.
    uint32_t interruptMask = 0;
    // The rate sets the host gave each node, by node index.
    struct NodeRates {
        std::vector<uint8_t> legacy; // 500 kbit/s codes
        std::vector<uint8_t> mcs;
        uint32_t flags = 0;
    };
    std::map<uint8_t, NodeRates> nodeRates;
    void rateUpdate(std::span<const uint8_t> payload);
    // The rate a data frame to `node` leaves at on `channel`, and the channel
    // it fills: an HT frame takes the 40 MHz pair only where the node may.
    struct DataRate {
        air::Rate rate;
        air::Channel channel;
    };
    DataRate dataRate(uint8_t node, const air::Channel& channel) const;

    // beacon_timers.cpp: the beacon timers the host programmed. A write to one of
    // their registers starts them again from the values now held.
    void beaconTimerWrite(uint32_t address);
    void beaconHeard(const air::Header& header, std::span<const uint8_t> frame);
    void beaconTimersRestart();
    void stationBeaconTick(uint64_t epoch);
    void beaconAlertTick(uint64_t epoch);
    uint64_t beaconTimerEpoch = 0;
    ActionTicket beaconTick; // the next tick of the running timer
    bool bssBeaconHeard = false;
    unsigned beaconsMissed = 0;
    BeaconTimerCounts beaconTimerCounts;

    // radio.cpp
    void joinAir();
    void leaveAir();
    // Follows the host's writes to the synthesizer and the baseband mode.
    void radioWrite(uint32_t address, uint32_t value);
    // A frame the host handed to a service's endpoint goes on the air behind the
    // target header of that service.
    void transmitFrame(uint8_t endpoint, std::span<const uint8_t> payload);
    // A frame up the data-in pipe behind its receive header; false when the
    // service is not connected or the target does not run.
    bool receivedFrame(uint16_t service, const ReceiveHeader& header, std::span<const uint8_t> frame);

    // stream.cpp
    void dataOutTransfer(std::span<const uint8_t> transfer);
    // Queues a message for the host: on message-in, or on data-in when it
    // does not fit one message-in transfer.
    void queueMessage(std::vector<uint8_t> message, int64_t due);
    UsbReply messageIn(size_t maxLength, std::vector<uint8_t>& data);
    UsbReply dataInTransfer(size_t maxLength, std::vector<uint8_t>& data);
    void kick(int64_t at = -1);
};

} // namespace zelsim
