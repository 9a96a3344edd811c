#include "tests/common/lmac/hal/qn3300/reset_rig.h"

#include <algorithm>
#include <cstdlib>
#include <span>

#include "sim/kernel/bench.h"
#include "src/common/lmac/hal/qn2200/reset.h"
#include "src/common/lmac/hal/qn3300/attach.h"
#include "src/common/lmac/hal/qn3300/calibration.h"
#include "src/common/lmac/hal/qn3300/eeprom.h"
#include "src/common/lmac/hal/qn3300/gpio.h"
#include "src/common/lmac/hal/qn3300/ini_arrays.h"
#include "src/common/lmac/hal/qn3300/mac.h"
#include "src/common/lmac/hal/qn3300/reset.h"
#include "src/common/lmac/hal/qn3300/spur.h"
#include "src/common/lmac/hal/qn3300/tx_queue.h"
#include "src/common/lmac/htc/wmi/wmi.h"

namespace zel::test {

WireStats wire;
RigDoubles rig;

namespace {

// Points into the newest rig. The command double dereferences it unchecked, so register traffic
// needs a live rig.
zelsim::Registers* served = nullptr;
RegWriteBatch batch{};
int64_t batchSince = -1;   // when the held batch got its first pair
unsigned runCommands = 0;  // of the run since the last flush
unsigned runPairs = 0;


uint32_t setPowerMode(HalState*, uint32_t, uint32_t) { return rig.wakeOk ? 1 : 0; }
uint32_t getCapability(HalState*, HalCap id, uint32_t, uint32_t*)
{
    // The radio-kill switch is configured; the other optional features are not.
    return id == HalCap::RadioKill ? HAL_OK : HAL_ENOTSUPP;
}
// The default busyQueue, 0xffffffff, matches no real queue number, so all queues look idle until a
// test names one.
uint32_t numTxPending(HalState*, uint32_t q) { return q == rig.busyQueue ? 1 : 0; }
uint32_t resetTxQueue(HalState*, uint32_t) { return 1; }
void set11nMacMode(HalState*, uint32_t) { call("set11nMacMode"); }
// A fixed clock value, so that a test can compare the time stamp stored with the channel.
uint64_t getTsf64(HalState*) { return 0x123456789; }
uint32_t gpio(HalState*, uint32_t, uint32_t) { return 1; }

bool setChannel(HalState* hal, HalChannel* record)
{
    call("setChannel");
    // The current channel moves only when tuning succeeds. The reset tests read it afterwards to
    // see where the chip ended up.
    if (rig.radioOk)
        hal->channels.current = record;
    return rig.radioOk;
}
bool setBanks(HalState*, HalChannel*, uint32_t) { return rig.radioOk; }
bool writeGainArray(HalState*, uint32_t, uint32_t, uint32_t) { return true; }

HalChannel record(const HalChannelSummary& c)
{
    // Fields not set below stay zero, so a record starts out as a channel that was never used.
    HalChannel r{};
    r.frequency = c.frequency;
    r.channelFlags = c.channelFlags;
    r.maxRegPower = 20;
    r.antennaMax = 6;
    r.ctlIndex = 0x10;
    return r;
}

} // namespace

ResetRig::ResetRig(uint32_t macVersion, uint16_t macRevision)
{
    served = &regs;
    // The globals outlive a rig, so settings, logs and a half-filled batch of the previous one are
    // dropped before the new state is built.
    wire = {};
    rig = {};
    batch = {};
    batchSince = -1;
    runCommands = 0;
    runPairs = 0;
    // calloc gives the zeroed start the rest of the constructor counts on, such as a channel count
    // of 0. The destructor releases it with free.
    state = static_cast<qn3300HalState*>(std::calloc(1, sizeof(qn3300HalState)));
    hal = &state->head;
    hal->familyIdent.macVersion = macVersion;
    hal->familyIdent.macRevision = macRevision;
    hal->familyIdent.deviceId = 0x23;
    hal->caps.txPowerLimit = 63;
    hal->caps.wirelessModes = HalMode::A | HalMode::G;
    hal->methods.setPowerMode = setPowerMode;
    hal->methods.getCapability = getCapability;
    hal->methods.numTxPending = numTxPending;
    hal->methods.resetTxQueue = resetTxQueue;
    hal->methods.set11nMacMode = set11nMacMode;
    hal->methods.getTsf64 = getTsf64;
    hal->methods.gpioSet = gpio;
    hal->methods.gpioCfgOutput = gpio;
    state->radioOps.setChannel = setChannel;
    state->radioOps.setBanks = setBanks;
    state->radioOps.writeGainArray = writeGainArray;
    state->keyCacheCapWord = 0x8000000;
    std::fill(std::begin(state->timeoutOverrides), std::end(state->timeoutOverrides), 0xffffffffu);
    std::fill(std::begin(state->bssidMask), std::end(state->bssidMask), uint8_t{0xff});
    // The address shows up in register writes with the lowest byte first: 00 03 7f 12 becomes
    // 0x127f0300, and 34 56 becomes 0x5634.
    const uint8_t mac[6] = {0x00, 0x03, 0x7f, 0x12, 0x34, 0x56};
    std::copy(std::begin(mac), std::end(mac), state->macAddress);
    state->txQueueCount = qn3300TxQueueCountDefault;
    state->txTrigLevel = 8;
    // The binding depends on the chip, so the MAC version and revision must already be set.
    qn3300BindIniArrays(hal);
    for (unsigned extra : {qnini::RxGain180, qnini::TxGain180, qnini::OtherChannels2GHz, qnini::Channel14For2GHz})
        qn3300BindIniArray(hal, extra);

    using namespace rigchan;
    const HalChannelSummary list[] = {g2412Ht20, g2437, g2462, g2484, a5180Ht40, a5200Ht40, a5220Dr};
    for (const HalChannelSummary& c : list)
        hal->channels.records[hal->channels.count++] = record(c);
}

ResetRig::~ResetRig()
{
    std::free(state);
    // A test may build the next rig before the old one goes. The old one then must not clear the
    // pointer, which already belongs to its successor.
    if (served == &regs)
        served = nullptr;
}

uint32_t ResetRig::reset(HalChannelSummary channel, uint32_t fastChange, HalOpMode opMode, uint8_t txMask,
                         uint8_t rxMask)
{
    // Cleared first, so that a status left by an earlier failed reset cannot pass for this one's.
    lastStatus = 0;
    const HalCall call{hal};
    const uint32_t result = qn3300Reset(hal, opMode, &channel, 0, txMask, rxMask, 0, fastChange, &lastStatus);
    // The reset works on the by-value copy through a pointer. The copy is kept here with whatever
    // the reset wrote into it.
    lastChannel = channel;
    return result;
}

void call(const char* name) { rig.calls.emplace_back(name); }

// Only the logs are forgotten. The answers set in `rig` stay, so a test may prepare a failure
// before or after this call. The register file keeps its full log, and just the starting point for
// writesTo and writeCount moves.
void ResetRig::clearLogs()
{
    wire = {};
    rig.calls.clear();
    writesBefore_ = regs.writes().size();
}

std::vector<uint32_t> ResetRig::writesTo(uint32_t address) const
{
    std::vector<uint32_t> values;
    for (size_t i = writesBefore_; i < regs.writes().size(); ++i)
        if (regs.writes()[i].address == address)
            values.push_back(regs.writes()[i].value);
    return values;
}

size_t ResetRig::writeCount() const { return regs.writes().size() - writesBefore_; }

} // namespace zel::test

namespace zel {

using test::rig;
using test::wire;

// The register commands, served by the register file as the target serves them.
Status wmi_cmd(WmiContext*, uint16_t id, const uint8_t* payload, uint16_t length, uint8_t* response,
               uint32_t responseLength, uint32_t)
{
    const std::span<const uint8_t> body{payload, length};
    if (id == static_cast<uint16_t>(WmiCommand::RegRead)) {
        ++wire.readCommands;
        const auto values = test::served->serveRead(body);
        // The copy is bounded by both lengths, so a short answer or a small response buffer limits
        // it.
        std::copy_n(values.begin(), std::min<size_t>(values.size(), responseLength), response);
    } else if (id == static_cast<uint16_t>(WmiCommand::RegWrite)) {
        ++wire.writeCommands;
        test::served->serveWrite(body);
    }
    // Commands other than the two register ones are accepted without any effect.
    return Status::Done;
}

namespace {
// Both a full batch and a flush end up here. endsRun is true for the flush alone, which closes the
// run of buffered writes and settles its counts.
void sendBatch(WmiContext* context, bool endsRun)
{
    RegWritePair held[regWriteBatchPairs];
    const uint32_t n = regBatchTake(test::batch, held);
    if (n != 0) {
        ++test::runCommands;
        test::runPairs += n;
    }
    if (endsRun) {
        // A run that fits in one command is not counted as long. Exactly regWriteBatchPairs pairs
        // still fit; one more makes the run count, with two commands.
        if (test::runPairs > regWriteBatchPairs) {
            ++wire.longRuns;
            wire.longRunCommands += test::runCommands;
            wire.longRunPairs += test::runPairs;
        }
        test::runCommands = 0;
        test::runPairs = 0;
    }
    // This return must come after the run is closed: when a batch has just gone out full, the
    // flush finds nothing to send but still ends the run.
    if (n == 0)
        return;
    // batchSince holds the time of the first pair. A different time now means the pairs waited
    // while the clock moved, so the check has to come before the mark is reset.
    if (zelsim::now() != test::batchSince)
        ++wire.heldAcrossTime;
    test::batchSince = -1;
    ++wire.bufferedCommands;
    wire.bufferedPairs += n;
    wire.largestBatch = std::max(wire.largestBatch, n);
    uint8_t response[4];
    // Goes through the command double like any other write, so a batch is counted in writeCommands
    // as well as in bufferedCommands.
    wmi_cmd(context, static_cast<uint16_t>(WmiCommand::RegWrite), reinterpret_cast<const uint8_t*>(held),
            static_cast<uint16_t>(n * sizeof(RegWritePair)), response, 4, 0);
}
} // namespace

void wmi_reg_write_buffered(WmiContext* context, uint32_t address, uint32_t value)
{
    // Only the first pair of a batch sets the time; later pairs must not make the batch look
    // younger.
    if (test::batchSince < 0)
        test::batchSince = zelsim::now();
    if (regBatchAppend(test::batch, address, value))
        sendBatch(context, false);
}
void wmi_reg_write_flush(WmiContext* context) { sendBatch(context, true); }

// The later modules, as far as the reset reaches them.
void qn3300ReadRevisions(HalState*) {}
void qn3300SpurMitigate(HalState*, const HalChannelSummary*) { test::call("spurMitigate"); }
void qn3300SpurMitigate2(HalState*, const HalChannelSummary*, const HalChannel*) { test::call("spurMitigate2"); }
void qn3300ApplyRifsDelay(HalState*, uint32_t) { test::call("applyRifsDelay"); }
void qn3300ResetAux(HalState*) { test::call("resetAux"); }
void qn3300InitBtCoex(HalState*) { test::call("initBtCoex"); }
bool qn3300SetGlobalTxTimeout(HalState*, uint32_t) { return true; }
void qn2200SetOperatingModeBits(HalState*, HalOpMode) { test::call("operatingModeBits"); }

uint32_t qn3300EepromGetParam(HalState*, uint32_t id)
{
    // Looked up with find, so asking for an unset parameter yields 0 without adding an entry to
    // the map.
    const auto it = rig.eepromParams.find(id);
    return it == rig.eepromParams.end() ? 0 : it->second;
}
bool qn3300EepromSetBoardValues(HalState*, HalChannel*) { return rig.boardValuesOk; }
// Hands each value back unchanged, so the EEPROM does not alter the words from the arrays.
uint32_t qn3300EepromIniValueHook(HalState*, const uint8_t*, uint32_t, uint32_t value) { return value; }
uint32_t qn3300EepromSetTxPower(HalState*, const uint8_t*, HalChannel*, uint16_t, uint16_t antennaReduction,
                                uint16_t regulatoryMax, uint8_t limit)
{
    // The arguments are kept even when the call is set to fail. A nonzero txPowerResult is the
    // failure, and the reset reports it as its status.
    rig.lastPowerLimit = limit;
    rig.lastAntennaReduction = antennaReduction;
    rig.lastRegulatoryMax = regulatoryMax;
    return rig.txPowerResult;
}
void qn3300EepromPatchIniArrays(HalState*, HalChannel*) { test::call("patchIniArrays"); }

} // namespace zel
