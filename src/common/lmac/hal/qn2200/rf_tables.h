#pragma once
// Data tables of the older family that describe the chip's analog side and the
// radar pulse classes: register initialisation arrays, RF bank tables and the
// radar pulse tables. Read-only.

#include <cstdint>
#include <span>

#include "common/lmac/hal/radar.h"

namespace zel {

struct qn2200RadarTable {
    const HalRadarPulse* rows;
    uint32_t rowCount;
};
// Domains 1, 2 and 3; null for any other.
const qn2200RadarTable* qn2200RadarTableFor(uint32_t domain);
const HalRadarPulse* qn2200RadarSecondTable();

// A register array: rows of {register, value per column}.
struct qn2200IniArray {
    const uint32_t* rows;
    uint32_t rowCount;
    uint32_t columns;   // values per row
    uint32_t reg(uint32_t row) const { return rows[row * (columns + 1)]; }
    uint32_t value(uint32_t row, uint32_t column) const { return rows[row * (columns + 1) + 1 + column]; }
};

// What one RF back end programs: its three register arrays, its bank-6 and bank-7
// rows (five mode columns each) and the per-mode values of its bank registers.
struct qn2200RfData {
    qn2200IniArray modes;
    qn2200IniArray common;
    qn2200IniArray frequency;
    qn2200IniArray bank6;      // register, then the five mode columns
    qn2200IniArray bank7;
    qn2200IniArray extra;      // back end C's last bank; empty for the others
    uint32_t bankWords[3][5];  // words 1 and 2 of the buffer, the third control word, by mode
};
enum class qn2200RfDesign : uint32_t { A, B, C, D, E };
const qn2200RfData& qn2200RfDataFor(qn2200RfDesign design);
// The legacy reset's own arrays: modes (25 rows, five columns) and common (194 rows).
const qn2200IniArray& qn2200ResetModesArray();
const qn2200IniArray& qn2200ResetCommonArray();

// Back end C's 2.4 GHz synthesizer rows {value, register value, channel}.
struct qn2200SynthRow {
    uint16_t value;
    uint16_t regValue;
    uint16_t channel;
};
std::span<const qn2200SynthRow> qn2200SynthRows2GHz();

} // namespace zel
