#pragma once
// The older family's RF back ends: each attach allocates its working blocks and
// fills the state's eight radio operations; the reset, the channel list and the
// transmit power code reach the radio only through them.
//
// PASSIVE_LEVEL, like every HAL method.

#include <cstdint>
#include <span>

#include "common/lmac/hal/hal.h"
#include "common/lmac/hal/qn2200/eeprom_data.h"
#include "common/lmac/hal/qn2200/rf_tables.h"

namespace zel {

// False with *status set (2 when a block cannot be allocated); the blocks allocated
// so far stay for the detach operation to free.
bool radioAAttach(HalState*, uint32_t* status);
bool radioBAttach(HalState*, uint32_t* status);
bool radioCAttach(HalState*, uint32_t* status);
bool radioDAttach(HalState*, uint32_t* status);
bool qn2200RadioAttach(HalState*, uint32_t* status);

// Channel mode of a flags word, as the back ends serve it.
enum class Qn2200RfMode { B, G, A, Other };
Qn2200RfMode qn2200RfModeOf(uint32_t channelFlags);

// The indexes around `target` in an ascending list: (0, 0) below the first value,
// (n - 1, n - 1) at or above the last, (i, i) on a value. False for an empty list.
bool qn2200FindBracketingIndexes(std::span<const uint16_t> list, uint32_t target, uint32_t* lower, uint32_t* upper);

// The last power point of the lowest gain with points, and the first of the
// highest; 0 without points. Quarter dB.
int16_t qn2200GetMaxPdGainPower(const qn2200Map2Pier& pier);
int16_t qn2200GetMinPdGainPower(const qn2200Map2Pier& pier);

// Layout-2 back ends (A, B, E): the PDADC table of a channel into the state's power
// table, the gain boundaries and the number of gains; the table's lowest power, half dB.
struct Qn2200Pdadc {
    uint8_t table[128];
    uint16_t boundaries[4];
    uint32_t gains;
    int16_t minPower;
};
bool qn2200BuildPdadcTable(const qn2200Map2Table& data, uint32_t frequency, Qn2200Pdadc* out);
// Writes the table, boundaries and gain count, and sets the power offset.
void qn2200WritePdadc(HalState*, const Qn2200Pdadc& pdadc);
// The maximum and minimum of a channel from layout-2 data, half dB; false without piers.
bool qn2200Map2Limits(const qn2200Map2Table& data, uint32_t frequency, int8_t* maxPower, int8_t* minPower);

// Shared by the back ends that keep the three common working blocks.
void qn2200RfDetach(HalState*);
// Allocates the bank buffer, power table and scratch block (a size of 0 skips one).
bool qn2200RfAllocate(HalState*, uint32_t bankBytes, uint32_t powerBytes, uint32_t scratchBytes, uint32_t* status);

// Register writes that stall 1 us after each one that brings the count to a
// multiple of 64.
struct Qn2200CountedWrites {
    HalState* hal;
    uint32_t* count;
    void operator()(uint32_t reg, uint32_t value) const;
};
// The modes array's column, the common array and the frequency array's column.

void qn2200RfWriteIniArrays(HalState*, const qn2200RfData& data, uint32_t modeColumn, uint32_t freqColumn,
                            uint32_t* writes);
// The buffer's head words and the bank-6 and bank-7 rows from a mode column.
void qn2200RfFillBanks(const qn2200RfData& data, std::span<uint32_t> buffer, uint32_t modeColumn, uint32_t bank6Words,
                       uint32_t bank7Words);
// The three head words, then the bank rows, counting from 3.
void qn2200RfWriteBanks(HalState*, const qn2200RfData& data, std::span<const uint32_t> buffer, uint32_t bank6Words,
                        uint32_t bank7Words, bool alternateBank6);
// Set channel of back ends A, D and E.
bool qn2200RfSetChannelA(HalState*, const HalChannel* channel);
// The layout-2 power table and power limits of A, B and E, for the table of a mode.
const qn2200Map2Table* qn2200Map2For(HalState*, uint32_t channelFlags, bool with11a);
bool qn2200RfMap2PowerTable(HalState*, const HalChannel* channel, bool with11a);
bool qn2200RfMap2Limits(HalState*, HalChannelSummary* channels, uint32_t count, bool with11a);

} // namespace zel
