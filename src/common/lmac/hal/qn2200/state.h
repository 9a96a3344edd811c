#pragma once
// The HAL state of the older chip family: the shared head, then the family's own
// fields. Each block of fields belongs to the module that reads and writes it; every
// field starts as zero unless the attach names a value.
//
// Fields are read and written by the HAL methods, at PASSIVE_LEVEL.

#include <cstddef>
#include <cstdint>

#include "common/lmac/hal/ani_core.h"
#include "common/lmac/hal/hal.h"
#include "common/lmac/hal/node_stats.h"
#include "common/lmac/hal/qn2200/eeprom_data.h"

namespace zel {

// MAC versions of the family (register 0x4020 bits 4-7).
namespace qn2mac {
inline constexpr uint32_t V5 = 0x05;
inline constexpr uint32_t V7 = 0x07;
inline constexpr uint32_t V9 = 0x09;
inline constexpr uint32_t V10 = 0x0a;
inline constexpr uint32_t V11 = 0x0b;
inline constexpr uint32_t V14 = 0x0e;
inline constexpr uint32_t V15 = 0x0f;
} // namespace qn2mac

// Per-queue transmit interrupt mask words kept with the queue records: transmit-OK,
// transmit-error, descriptor, end-of-list (the underrun word is kept apart).
inline constexpr unsigned qn2200TxQueueIntrMasks = 4;
inline constexpr size_t qn2200MacAddressLength = 6;
inline constexpr unsigned qn2200IndexedEnables = 128;
inline constexpr unsigned qn2200MibCounters = 5;
inline constexpr unsigned qn2200RateEntries = 16;
inline constexpr unsigned qn2200AniLevelTables = 4;
inline constexpr unsigned qn2200AniLevels = 5;
inline constexpr unsigned qn2200AniRecordCount = 64;
inline constexpr uint32_t qn2200Unset = 0xffffffff;   // slot time and time-outs not set

// Attach flag bit 1: the newer clock register defaults of MAC 0x0e.
inline constexpr uint32_t qn2200AttachFastClock = 0x2;

// The eight operations of the RF back end the attach chose.
struct Qn2200RadioOps {
    void (*detach)(HalState*);
    void (*writeIni)(HalState*, uint32_t modeColumn, uint32_t freqColumn, uint32_t* writes);
    uint32_t* (*bank)(HalState*, uint32_t bank);
    bool (*setChannel)(HalState*, const HalChannel* channel);
    bool (*setBanks)(HalState*, const HalChannel* channel, uint32_t modeColumn, uint32_t unused);
    bool (*setPowerTable)(HalState*, const HalChannel* channel, int16_t minPower, int16_t maxPower,
                          uint16_t* out);
    bool (*channelPowerLimits)(HalState*, HalChannelSummary* channels, uint32_t count);
    int16_t (*noiseAdjust)(HalState*, const HalChannel* channel);
};

// One row of an RF gain ladder: the bank values the back ends program and the gain
// step the row stands for.
struct Qn2200GainRow {
    uint16_t values[8];
    int32_t step;
};
struct Qn2200GainLadder {
    const Qn2200GainRow* rows;
    uint32_t rowCount;
    uint32_t currentRow;
    uint32_t measured;
    uint32_t working;
    uint32_t lowLimit;
    uint32_t highLimit;
    int32_t correction;
    uint32_t enabled;
};

enum class Qn2200RfGain : uint32_t { Idle = 0, Pending = 1, ChangeNeeded = 2 };
enum class Qn2200Iq : uint32_t { None = 0, Running = 1, Done = 2 };

// The noise-immunity settings and error budget of one channel visited.
using Qn2200AniRecord = HalAniRecord;

using Qn2200AniStats = HalAniStats;

struct qn2200HalState {
    HalState head;

    // Set by the RF back end; the descriptor methods add it to each frame's power.
    int16_t txPowerOffset;

    // Kept by the interrupt methods.
    uint32_t interruptMask;
    uint32_t txIntrQueueMask;           // queues with pending transmit interrupts

    // Kept by the transmit queue methods; the queue count is set by the capability fill.
    uint16_t txQueueCount;
    uint16_t txTrigLevel;
    uint32_t txQueueIntrMasks[qn2200TxQueueIntrMasks];
    uint32_t txQueueUnderrunMask;
    HalTxQueueState txQueues[halTxQueueMax];

    // Identity and attach (the attach module).
    uint32_t pcieFlag;
    uint32_t serdesVariant;             // the EEPROM's SerDes word is not the default
    uint32_t attachFlags;
    uint16_t eepromProtect;             // bit 7: the regulatory word is write-protected
    uint32_t timeoutOverrides[3];
    uint16_t antennaWord;
    uint32_t staIdDefaults;             // bit 27: split TKIP MIC entries; bit 31: capability 19
    uint32_t powerLimitWord;            // three 6-bit lanes
    uint32_t beaconInterval;
    uint32_t presetField;               // preset to 2; no method of the family reads it
    uint16_t radioKillWord;
    uint32_t radioKillEnabled;
    uint8_t macAddress[qn2200MacAddressLength];
    uint8_t bssidMask[qn2200MacAddressLength];
    uint8_t bssid[qn2200MacAddressLength];
    uint16_t assocId;

    // The EEPROM (the EEPROM module).
    qn2200EepromData eeprom;

    // The RF back end: its operations and working blocks.
    Qn2200RadioOps radio;
    uint32_t* bankBuffer;
    uint32_t bankBytes;
    uint16_t* powerTable;
    uint32_t powerTableBytes;
    uint8_t* scratch;
    const HalChannel* rfChannel;
    uint32_t gainChangePending;

    // Kept by the reset and calibration.
    Qn2200Iq iqState;
    uint32_t iqValid;
    int8_t iqI, iqQ;
    uint32_t fastChangeFlag;
    uint16_t spurCache[halChannelCapacity];   // per channel record: 0 unknown, 0x8000 none

    // Kept by the MAC, power and capability methods; the reset re-applies them.
    uint32_t powerMode;
    uint32_t fullSleepMark;
    uint32_t slotTime, timeoutLo, timeoutHi;
    uint8_t coverageClass;
    uint32_t antennaMode;
    uint8_t indexedEnables[qn2200IndexedEnables];
    uint32_t rxControlBits;
    uint32_t miscMode;                  // bit 2: full MIC entry layout; bit 3: capability 20
    uint32_t id16Flag;
    uint32_t stateFlag;
    uint32_t mibCounters[qn2200MibCounters];
    uint32_t atimWindow;

    // Kept by the transmit power code.
    uint16_t rateEntries[qn2200RateEntries];
    int32_t largestRatePower;
    int32_t gainProbePower;
    Qn2200RfGain rfGainState;
    Qn2200GainLadder ladder;

    // Kept by the noise-immunity code.
    uint32_t aniHwCounting;
    uint32_t aniFlags;
    uint32_t aniPeriod;
    int32_t aniLevels[qn2200AniLevelTables][qn2200AniLevels];
    Qn2200AniRecord* aniCurrent;
    HalNodeStats aniNodeStats;
    Qn2200AniStats aniStats;
    Qn2200AniRecord aniRecords[qn2200AniRecordCount];
};

inline qn2200HalState* qn2200(HalState* hal) { return reinterpret_cast<qn2200HalState*>(hal); }
inline const qn2200HalState* qn2200(const HalState* hal) { return reinterpret_cast<const qn2200HalState*>(hal); }

inline uint32_t qn2200Mac(const HalState* hal) { return hal->familyIdent.macVersion; }
inline uint16_t qn2200MacRev(const HalState* hal) { return hal->familyIdent.macRevision; }
// The 5 GHz radio's class: 0x30-0x6f is the newer radio.
inline bool qn2200NewerRadio(const HalState* hal)
{
    const uint32_t cls = hal->familyIdent.radioRevision5GHz & 0xf0;
    return cls >= 0x30 && cls <= 0x6f;
}
// MAC 9, 0x0e, or 0x0a up to revision 3: the chips whose bus can be PCI Express.
inline bool qn2200PcieCapable(const HalState* hal)
{
    const uint32_t mac = qn2200Mac(hal);
    return mac == qn2mac::V9 || mac == qn2mac::V14 || (mac == qn2mac::V10 && qn2200MacRev(hal) <= 3);
}

} // namespace zel
