#pragma once
// The HAL state of the qn3300 family: the shared head, then the family's own fields.
// Each later block of fields belongs to the module that reads and writes it; every
// field starts as zero unless the attach names a value.
//
// Fields are read and written by the HAL methods, at PASSIVE_LEVEL.

#include <cstddef>
#include <cstdint>

#include "common/lmac/hal/ani_core.h"
#include "common/lmac/hal/hal.h"
#include "common/lmac/hal/node_stats.h"

namespace zel {

// MAC versions the family serves.
namespace qnmac {
inline constexpr uint32_t V0C = 0x0c;
inline constexpr uint32_t V0D = 0x0d;
inline constexpr uint32_t V14 = 0x14;
inline constexpr uint32_t V40 = 0x40;
inline constexpr uint32_t V80 = 0x80;
inline constexpr uint32_t VC0 = 0xc0;
inline constexpr uint32_t V140 = 0x140;
inline constexpr uint32_t V180 = 0x180;
} // namespace qnmac

// A register initialisation array: rows of `columns` words, the register address
// first. An unbound descriptor is all zero and its user skips it.
struct HalIniArray {
    const uint32_t* rows;
    uint32_t rowCount;
    uint32_t columns;
};
inline constexpr unsigned qn3300IniArrayCount = 24;

// Positions of the arrays among the 24 descriptors.
namespace qnini {
inline constexpr unsigned Modes = 0;
inline constexpr unsigned Common = 1;
inline constexpr unsigned Bank0 = 2;
inline constexpr unsigned RfGain = 3;
inline constexpr unsigned Bank1 = 4;
inline constexpr unsigned Bank2 = 5;
inline constexpr unsigned Bank3 = 6;
inline constexpr unsigned Bank6Registers = 7;
inline constexpr unsigned Bank6Values = 8;
inline constexpr unsigned Bank7 = 9;
inline constexpr unsigned Converter = 10;
inline constexpr unsigned BusSerdes = 11;
inline constexpr unsigned FastClock = 12;
inline constexpr unsigned Revision0 = 13;
inline constexpr unsigned FastChange = 14;
inline constexpr unsigned OtherChannels = 15;
inline constexpr unsigned Channel14 = 16;
inline constexpr unsigned AlternativeFinal = 17;
inline constexpr unsigned Final = 18;
inline constexpr unsigned RxGain180 = 19;
inline constexpr unsigned TxGain180 = 20;
inline constexpr unsigned WowSerdes = 21;
inline constexpr unsigned OtherChannels2GHz = 22;
inline constexpr unsigned Channel14For2GHz = 23;
} // namespace qnini

// The converter array of MAC version 0x40 is patched per channel before the reset
// writes it, so each adapter keeps its own copy.
inline constexpr unsigned qn3300ConverterCopyRows = 32;
inline constexpr unsigned qn3300ConverterCopyColumns = 2;

// One kind of run-time calibration: its type bit, the measurements summed before a
// correction, the log count written with each measurement, and its two routines.
struct HalCalDescriptor {
    uint32_t typeBit;
    uint32_t rounds;
    uint32_t logCount;
    void (*collect)(HalState*);
    void (*correct)(HalState*, uint8_t chainCount);
};
inline constexpr unsigned qn3300CalDescriptorCount = 4;

// One entry of the calibration list: waiting, running or done on the current channel.
enum class HalCalRun : uint32_t { Waiting = 1, Running = 2, Done = 3 };
struct HalCalState {
    const HalCalDescriptor* descriptor;
    HalCalRun state;
    HalCalState* next;
};
inline constexpr unsigned qn3300CalEntries = 4;
inline constexpr unsigned qn3300CalChains = 3;
inline constexpr unsigned qn3300CalAccumulators = 4;

// The radio back end's operations, in the order the back end installs them.
struct Qn3300RadioOps {
    void (*detach)(HalState*);
    bool (*writeGainArray)(HalState*, uint32_t modeColumn, uint32_t bandIndex, uint32_t unused);
    bool (*setChannel)(HalState*, HalChannel* channel);
    bool (*setBanks)(HalState*, HalChannel* channel, uint32_t bandIndex);
    bool (*presetChannelPower)(HalState*, HalChannelSummary* channels, uint32_t count);
    bool (*setAntennaBank)(HalState*, HalChannel* channel);
};

// Which layout the EEPROM image has; chosen by MAC version.
enum HalEepromFormat : uint32_t {
    HalEepromFormat0 = 0,
    HalEepromFormat1 = 1,
    HalEepromFormat2 = 2,
};

inline constexpr size_t qn3300EepromImageSize = 3558;
inline constexpr size_t qn3300MacAddressLength = 6;
inline constexpr unsigned qn3300TimeoutOverrides = 4;
inline constexpr unsigned qn3300AniLevelTables = 4;
inline constexpr unsigned qn3300AniLevels = 5;
// The largest saved power block any format keeps.
inline constexpr unsigned qn3300SavedPowerWords = 34;
// Registers the RIFS receive setting saves while it is on.
inline constexpr unsigned qn3300RifsSavedWords = 11;
// Hardware transmit queues a state starts with.
inline constexpr uint16_t qn3300TxQueueCountDefault = 10;
// Work buffers of the RF bank images: banks 0, 1, 2, 3, the two bank-6 arrays and 7.
inline constexpr unsigned qn3300BankBuffers = 7;
// Key-cache entries whose RIFS accounting the state tracks (the device uses no more).
inline constexpr unsigned qn3300RifsKeyEntries = 128;
// Key type words one register-read command fetches ahead for a run of resets, and
// the most fetched at once when the run goes on past them.
inline constexpr unsigned qn3300KeyTypeAhead = 32;
inline constexpr unsigned qn3300KeyTypeAheadRun = 128;
inline constexpr unsigned qn3300MibCounters = 5;
inline constexpr unsigned qn3300HangPatterns = 3;
inline constexpr unsigned qn3300TxQueueIntrMasks = 4;

// Attach flag bit 0: the EEPROM image starts at word 64 rather than word 0.
inline constexpr uint32_t qn3300AttachImageAt64 = 0x1;

// The noise-immunity settings and error budget of one channel visited.
using Qn3300AniRecord = HalAniRecord;
inline constexpr unsigned qn3300AniRecordCount = 255;

using Qn3300AniStats = HalAniStats;

struct qn3300HalState {
    HalState head;

    // Identity and attach (the attach module).
    uint32_t attachFlags;
    uint32_t pcieFlag;
    uint16_t txTrigLevel;
    uint16_t antennaWords[2];           // copies of the parameter block's two antenna words
    uint32_t timeoutOverrides[qn3300TimeoutOverrides];  // -1: no override
    uint32_t beaconIntervalWord;
    uint32_t keyCacheCapWord;
    uint32_t keyCacheFeatures;          // bit 2: the TKIP MIC layout of the key cache
    uint32_t hwTimerFreeMask;
    uint16_t radioKillWord;
    uint32_t radioKillEnabled;
    uint32_t radioKillGpioPin;
    uint32_t radioKillPolarity;
    uint32_t aniCommandMask;
    uint32_t rifsState;
    int32_t aniLevels[qn3300AniLevelTables][qn3300AniLevels];
    uint8_t antennaBytes[2];            // from the EEPROM's antenna information
    uint8_t macAddress[qn3300MacAddressLength];
    uint8_t bssidMask[qn3300MacAddressLength];
    Qn3300RadioOps radioOps;
    uint32_t calTypeMask;
    const HalCalDescriptor* calDescriptors[qn3300CalDescriptorCount];
    HalIniArray iniArrays[qn3300IniArrayCount];
    uint32_t converterCopy[qn3300ConverterCopyRows * qn3300ConverterCopyColumns];

    // The EEPROM (the EEPROM modules).
    HalEepromFormat eepromFormat;
    uint8_t eepromImage[qn3300EepromImageSize];
    uint32_t savedPowerBlock[qn3300SavedPowerWords];
    bool eepromOverridden;              // the format's parameter override holds bytes of the image
    uint16_t eepromTailWord;            // the EEPROM's last image word while an override holds its place

    // Kept by the reset: the chip-reset flag and the chain mask of the last reset.
    uint32_t chipResetFlag;
    uint8_t resetTxChainMask;
    uint8_t resetRxChainMask;
    uint32_t extSpacing;                // 1: the extension channel lies 25 MHz away
    uint32_t staIdParamFlag;            // sets bit 24 of the station-id register

    // Kept by the coexistence methods and read by the transmit power code: the mode
    // byte of the wiring, the parameter flags and the antenna isolation.
    uint32_t btCoexMode;
    uint32_t btCoexFlags;
    uint8_t btCoexLevel;
    // The rest of the coexistence wiring and the images of the three mode registers.
    uint32_t btCoexModule;
    uint8_t btActivePin;
    uint8_t btPriorityPin;
    uint8_t wlanActivePin;
    uint8_t btPolarity;
    uint32_t btSingleAntenna;
    uint8_t btDutyCycle;
    uint8_t btPeriod;
    uint32_t btModeWord;
    uint32_t btWeightWord;
    uint32_t btModeWord2;
    uint32_t btCoexEnabled;

    // Kept by the power-mode methods; the reset reads them.
    uint32_t powerMode;
    uint32_t fullSleepMark;             // 1 after a full sleep, until the next chip reset
    uint32_t smPowerMode;

    // Kept by the calibration and transmit power code; the reset clears both.
    uint8_t analogCalPhase;
    uint8_t txPowerSet;

    // Kept by the calibration code: the list a full reset builds (entries for IQ,
    // ADC gain, initial ADC DC and ADC DC), the sums of the running measurement per
    // chain, and the analog calibration's last result and back-off.
    HalCalState calEntries[qn3300CalEntries];
    HalCalState* calHead;
    HalCalState* calTail;
    HalCalState* calCurrent;
    uint32_t calSums[qn3300CalAccumulators][qn3300CalChains];
    uint16_t calRounds;
    uint32_t analogCalResult;
    uint32_t analogCalCountdown;
    uint32_t analogCalInterval;
    uint32_t analogCalPolls;            // periodic polls since the last analog step

    // Kept by the wake-on-wireless methods: the loaded patterns and armed conditions.
    uint32_t wowState;

    // Kept by the MAC methods; the reset writes them back.
    uint8_t bssid[qn3300MacAddressLength];
    uint16_t assocId;
    uint16_t retuneMark;                // 0xffff after every synthesizer retune
    uint32_t miscModeBits;
    uint32_t rxControlBits;
    uint32_t rifsSaved[qn3300RifsSavedWords];

    // Kept by the interrupt methods; the reset programs and clears them.
    uint32_t interruptMask;
    uint32_t txIntrQueueMask;
    uint32_t rxIntrMitigation;          // nonzero: receive interrupts are mitigated
    uint16_t txQueueCount;
    uint32_t txQueueIntrMasks[qn3300TxQueueIntrMasks];  // the transmit queue methods set them
    uint32_t txQueueUnderrunMask;       // the fifth queue mask word; no primary mask bit of its own
    uint32_t hwTimerStatus[2];          // generic-timer status of the last interrupt
    uint32_t gpioIntrPinMask;           // the GPIO methods set it

    // Kept by the key-cache methods: keys that switched RIFS receive off.
    uint32_t rifsKeyCount;
    uint8_t rifsKeyCounted[qn3300RifsKeyEntries / 8];
    // Type words a run of entry resets read ahead, valid in the HalCall that read them.
    uint32_t keyTypeAheadCall;          // halCallSerial of that call; 0 none
    uint16_t keyTypeAheadFirst;
    uint16_t keyTypeAheadCount;
    uint32_t keyTypeAhead[qn3300KeyTypeAheadRun];

    // Kept by the MAC, counter and capability methods.
    uint32_t mibCounters[qn3300MibCounters];  // accumulated 0x8090, 0x808c, 0x8094, 0x8088, 0x8098
    uint32_t id16Flag;
    uint32_t htMacModeBlocked;
    uint32_t hangCounts[qn3300HangPatterns];
    uint32_t busyPrevCycles, busyPrevBusy, busyPrevRx, busyPrevTx;
    uint32_t extPrevCycles, extPrevBusy, extPrevExtBusy;

    // Kept by the transmit queue methods; the capability fill sets the count.
    HalTxQueueState txQueues[halTxQueueMax];

    // Kept by the antenna methods; the radio back end reads it.
    uint32_t antennaMode;
    // The chain masks the first antenna-mode change found, restored by mode 0.
    uint8_t savedTxChainMask;
    uint8_t savedRxChainMask;
    uint8_t chainMasksSaved;

    // Kept by the beacon timer methods.
    uint32_t atimWindow;                // TU; 0 counts as 1

    // The radio back end's bank images; only chips with RF banks have them.
    uint32_t* bankWork[qn3300BankBuffers];
    uint32_t* bankScratch;

    // Kept by the noise-immunity code: one record per channel, the record of the
    // current channel (none until a channel reset chose one) and the statistics the
    // device layer passed last.
    uint32_t aniHwCounting;             // 1: the chip counts PHY errors itself
    uint32_t aniFlags;                  // bit 0: noise immunity enabled
    uint32_t aniPeriod;
    Qn3300AniRecord* aniCurrent;
    HalNodeStats aniNodeStats;
    Qn3300AniStats aniStats;
    Qn3300AniRecord aniRecords[qn3300AniRecordCount];
};

inline qn3300HalState* qn3300(HalState* hal) { return reinterpret_cast<qn3300HalState*>(hal); }
inline const qn3300HalState* qn3300(const HalState* hal) { return reinterpret_cast<const qn3300HalState*>(hal); }

} // namespace zel
