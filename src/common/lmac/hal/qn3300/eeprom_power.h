#pragma once
// What every EEPROM format does alike to turn calibration data into transmit
// power: target power interpolation over frequency, the band-edge limit of a CTL,
// the pier search, the VPD table fill, the PDADC curve and the rate power registers.
// Powers are in half-dB steps.
//
// Pure, except qn3300ProgramRatePowers, which writes registers (PASSIVE_LEVEL).

#include <cstdint>
#include <span>

#include "common/lmac/hal/hal.h"

namespace zel {

inline constexpr uint8_t qn3300BinUnused = 0xff;
inline constexpr uint8_t qn3300MaxPower = 63;

// A frequency bin in MHz; the unused bin reads 255.
uint16_t qn3300BinToFreq(uint8_t bin, bool is2GHz);
// MHz to a bin, limited to 0-254.
uint8_t qn3300FreqToBin(uint16_t frequency, bool is2GHz);

// Records {bin, powers[n]} of a target power table, at most `count`, ended early by
// an unused bin. Interpolated powers for `frequency` into out[0..n); false, with the
// powers zero, when the table holds no record.
bool qn3300TargetPowers(std::span<const uint8_t> table, unsigned count, unsigned powers, uint16_t frequency,
                        bool is2GHz, std::span<uint8_t> out);

// The band-edge power of a CTL's `count` edges {bin, value} at `frequency`; 63 when
// no edge applies.
uint8_t qn3300CtlEdgePower(std::span<const uint8_t> edges, unsigned count, uint16_t frequency, bool is2GHz);

struct Qn3300PierPair {
    unsigned left;
    unsigned right;
    bool exact;
};
// The pair of entries of an ascending list around `target`; the list is not empty.
Qn3300PierPair qn3300PierSearch(uint8_t target, std::span<const uint8_t> list);

// The VPD value at each power min, min + 2, ... max, interpolated over the pier's
// power intercepts; at most out.size() entries. The number of entries filled.
unsigned qn3300VpdFill(uint8_t minPower, uint8_t maxPower, std::span<const uint8_t> intercepts,
                       std::span<const uint8_t> vpd, std::span<uint8_t> out);

inline constexpr unsigned qn3300PdadcEntries = 128;
inline constexpr unsigned qn3300PdGainsMax = 4;
inline constexpr unsigned qn3300VpdEntries = 64;

// What the PDADC curve of one transmit chain needs. A pier record holds the power
// intercepts of each gain, then the VPD values of each gain, `intercepts` bytes per
// gain.
struct Qn3300PdadcInput {
    uint16_t synthCenter;
    bool is2GHz;
    std::span<const uint8_t> pierBins;
    std::span<const uint8_t> pierData;
    unsigned pierRecordSize;
    unsigned recordGains;       // gain slots in a record
    unsigned intercepts;        // intercepts per gain
    unsigned gainsInUse;        // at most recordGains and 4
    uint8_t overlap;
    uint8_t boundaryCap;        // 63, or lower for a format that caps it
    bool fillUnusedWithCap;     // unused boundaries take the cap, else the last boundary
    uint32_t macVersion;
    uint16_t macRevision;
};
struct Qn3300PdadcCurve {
    uint8_t values[qn3300PdadcEntries];
    uint8_t boundaries[qn3300PdGainsMax];
    int16_t minCalPower;
};
// False, with the curve zero, when there is no usable pier.
bool qn3300PdadcBuild(const Qn3300PdadcInput& input, Qn3300PdadcCurve& curve);

// The rate power array: OFDM 6-54, CCK, the extended-range rate, HT20, HT40 and the
// duplicate and extension-channel entries.
inline constexpr unsigned qn3300RatePowers = 36;
namespace qnrate {
inline constexpr unsigned Ofdm6 = 0;
inline constexpr unsigned Ofdm36 = 5;
inline constexpr unsigned Ofdm48 = 6;
inline constexpr unsigned Ofdm54 = 7;
inline constexpr unsigned Cck1L = 8;
inline constexpr unsigned Cck2L = 9;
inline constexpr unsigned Cck2S = 10;
inline constexpr unsigned Cck5L = 11;
inline constexpr unsigned Cck5S = 12;
inline constexpr unsigned Cck11L = 13;
inline constexpr unsigned Cck11S = 14;
inline constexpr unsigned Xr = 15;
inline constexpr unsigned Ht20 = 16;
inline constexpr unsigned Ht40 = 24;
inline constexpr unsigned DupCck = 32;
inline constexpr unsigned DupOfdm = 33;
inline constexpr unsigned ExtCck = 34;
inline constexpr unsigned ExtOfdm = 35;
} // namespace qnrate

// Adds the offset, limits to 63, adds 10 from MAC version 0x80, and writes the rate
// power registers (the HT40 ones only on a 40 MHz channel, with `ht40Increment`).
// Buffered writes and one flush, or plain writes.
void qn3300ProgramRatePowers(HalState* hal, std::span<uint8_t, qn3300RatePowers> powers, int32_t offset, bool ht40,
                             uint8_t ht40Increment, bool buffered);

// The target powers of one channel as the rate power array takes them; the
// extension-channel tables are read at the extension centre.
struct Qn3300Targets {
    uint8_t cck[4];
    uint8_t ofdm[4];
    uint8_t ht20[8];
    uint8_t ht40[8];
    uint8_t cckExt[4];
    uint8_t ofdmExt[4];
};
// The rate power array from the targets: the HT40, duplicate and extension entries
// only on a 40 MHz channel, the CCK entries only when `cck`.
void qn3300FillRatePowers(const Qn3300Targets& targets, bool ht40, bool cck,
                          std::span<uint8_t, qn3300RatePowers> array);

// A format's CTLs: `count` identifiers (ended early by 0), and per identifier
// `ctlStride` bytes of edge lists, one list of `edgesPerList` {bin, value} per chain
// count, `chainStride` bytes apart.
struct Qn3300CtlTable {
    std::span<const uint8_t> ids;
    std::span<const uint8_t> edges;
    unsigned ctlStride;
    unsigned chainStride;
    unsigned edgesPerList;
    unsigned chains;            // the format's most transmit chains
};
// The band-edge limit of CTL mode `mode` under the regulatory `ctl`: the first
// matching CTL's edge power, or for a group CTL the smallest over all matching ones
// and `limit`. `chains` is limited to 1 .. table.chains.
uint8_t qn3300CtlScan(const Qn3300CtlTable& table, unsigned chains, uint16_t ctl, uint16_t mode, uint16_t frequency,
                      bool is2GHz, uint8_t limit);

// One CTL mode of a channel: its target powers and the frequency its edges are
// read at.
struct Qn3300CtlMode {
    uint16_t ctl;
    std::span<uint8_t> powers;
    uint16_t frequency;
};
// Lowers each mode's powers to its band-edge limit and to `ceiling`, in order. With
// `resetPerMode` each mode's scan starts again at the maximum; otherwise a mode's
// limit carries into the next.
void qn3300CtlModesLimit(const Qn3300CtlTable& table, unsigned chains, uint16_t ctl,
                         std::span<const Qn3300CtlMode> modes, bool is2GHz, bool resetPerMode, uint8_t ceiling);

// A power table offset in dB moves the PDADC table toward index 0 by twice
// (offset + 5) entries, repeating the last moved entry to the end. -5 means no
// offset; an offset below it cannot move the table the other way and leaves it.
inline constexpr int8_t qn3300NoPowerTableOffset = -5;
void qn3300PdadcShift(std::span<uint8_t, qn3300PdadcEntries> values, int8_t offset);

// Programs the power detector gains of a record's gain mask, highest first, into the
// gain configuration register; their number (at most qn3300PdGainsMax).
unsigned qn3300PdGainsProgram(HalState* hal, uint8_t mask);

// The regulatory maximum lowered by the transmit power scale (0-4).
int32_t qn3300ScaledRegulatoryMax(int32_t regulatoryMax, uint32_t scale);

} // namespace zel
