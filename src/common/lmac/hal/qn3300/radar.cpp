// The qn3300 radar pulse detector: its eight parameters in 0x9954 and 0x9958, and
// the pulse tables of the three DFS domain types, which the HAL only hands out.

#include "common/lmac/hal/radar.h"

#include <initializer_list>

#include "common/lmac/hal/helpers.h"
#include "common/lmac/hal/qn3300/timer.h"
#include "common/lmac/hal/reg_access.h"

namespace zel {

namespace {

constexpr uint32_t radarControl = 0x9954;
constexpr uint32_t radarControlOn = 0x80000001;   // bits 31 and 0
constexpr uint32_t radarControl2 = 0x9958;
constexpr uint32_t radarControl2On = 0xc000;      // bits 14 and 15
constexpr uint32_t phyControl9940 = 0x9940;
constexpr uint32_t radarHt40Bit = 1u << 14;

struct Field {
    uint32_t reg;
    unsigned shift;
    uint32_t mask;   // unshifted
};
// Parameters 0-7 in order.
constexpr Field radarFields[halRadarParamCount] = {
    {radarControl, 24, 0x7f}, {radarControl, 18, 0x3f}, {radarControl, 12, 0x3f}, {radarControl, 6, 0x3f},
    {radarControl, 1, 0x1f},  {radarControl2, 16, 0x3f}, {radarControl2, 8, 0x1f}, {radarControl2, 0, 0xff},
};
constexpr unsigned firstOfControl2 = 5;
constexpr unsigned lastParam = 7;
// What the read-back adds: the sign of parameter 0, and the enable bits of 5 and 6.
constexpr uint32_t param0Sign = 0xffffff80;
constexpr uint32_t param0ReadMask = 0xff;
constexpr uint32_t param5Enable = 1u << 23;
constexpr uint32_t param6Enable = 1u << 13;
constexpr uint32_t readEnableFlag = 0x8000;

constexpr uint32_t setField(uint32_t v, const Field& f, uint32_t value)
{
    return (v & ~(f.mask << f.shift)) | ((value & f.mask) << f.shift);
}
constexpr uint32_t getField(uint32_t v, const Field& f) { return (v >> f.shift) & f.mask; }

constexpr uint32_t neg(uint32_t magnitude) { return ~magnitude + 1; }

// Pulse tables. Domain 3's own three rows sit directly before domain 1's 17, so
// that one block serves both.
constexpr unsigned domain1Rows = 17;
constexpr unsigned domain2Rows = 42;
constexpr unsigned domain3OwnRows = 3;
constexpr unsigned domain3Rows = domain3OwnRows + domain1Rows;

// The rows after each table's first ones stand in for the chip's register
// reference: each repeats its table's first row with its own pulse interval
// (columns 2 and 3) and its own row number (column 12).
constexpr HalRadarPulse pulseRow(HalRadarPulse first, uint32_t interval, uint32_t number)
{
    first.column[2] = interval;
    first.column[3] = interval;
    first.column[12] = number;
    return first;
}
constexpr HalRadarPulse domain1First = {{18, 1, 700, 700, 1, 6, 7, 0, 1, 18, 0, 3, 0}};
constexpr HalRadarPulse domain1Second = {{9, 1, 3003, 3003, 1, 7, 5, 0, 1, 18, 0, 0, 1}};
constexpr HalRadarPulse domain2First = {{15, 2, 750, 750, 0, 24, 7, 0, 2, 21, 0, neg(10), 0}};
constexpr HalRadarPulse domain3First = {{18, 1, 720, 720, 1, 6, 6, 0, 1, 18, 0, 3, 17}};

struct Domain13Block {
    HalRadarPulse row[domain3Rows];
};
constexpr Domain13Block domain13 = [] {
    Domain13Block b{};
    b.row[0] = domain3First;
    for (unsigned k = 1; k < domain3OwnRows; ++k)
        b.row[k] = pulseRow(domain3First, 720 + 280 * k, 17 + k);
    HalRadarPulse* d1 = b.row + domain3OwnRows;
    d1[0] = domain1First;
    d1[1] = domain1Second;
    for (unsigned k = 2; k < domain1Rows; ++k)
        d1[k] = pulseRow(domain1First, 500 + 250 * k, k);
    return b;
}();

struct Domain2Table {
    HalRadarPulse row[domain2Rows];
};
constexpr Domain2Table domain2 = [] {
    Domain2Table t{};
    t.row[0] = domain2First;
    for (unsigned k = 1; k < domain2Rows; ++k)
        t.row[k] = pulseRow(domain2First, 750 + 50 * k, k);
    return t;
}();

// Handed out with every table. Its first eight values are the detector's; the
// remaining words stand in for the chip's register reference.
constexpr HalRadarPulse pulseSecondTable = {{4, 40, 105, 12, 22, 5, 16, 255, 0, 0, 0, 0, 0}};
// Entries of the second table the caller reads.
constexpr uint32_t pulseSecondFlag = 1;
constexpr HalRadarDefaults radarDefaults = {{-33, 20, 10, 15, 15, 8, 12, 255}};

struct Domain {
    uint32_t id;
    const HalRadarPulse* rows;
    uint32_t count;
};
constexpr Domain domains[] = {
    {1, domain13.row + domain3OwnRows, domain1Rows},
    {2, domain2.row, domain2Rows},
    {3, domain13.row, domain3Rows},
};

void writeFields(uint32_t& v, const HalRadarParams& q, unsigned first, unsigned last)
{
    for (unsigned i = first; i <= last; ++i)
        if (q.value[i] != halRadarKeep)
            v = setField(v, radarFields[i], q.value[i]);
}

} // namespace

void qn3300EnableRadarDetection(HalState* hal, const HalRadarParams* q)
{
    uint32_t v = zel_reg_read(hal, radarControl);
    writeFields(v, *q, 0, firstOfControl2 - 1);
    zel_reg_write(hal, radarControl, v | radarControlOn);

    uint32_t w = zel_reg_read(hal, radarControl2) | radarControl2On;
    writeFields(w, *q, lastParam, lastParam);
    zel_reg_write(hal, radarControl2, w);

    uint32_t ignored = 0;
    if (halCapabilityGet(hal, HalCap::RadarHt40, 0, &ignored) == HAL_OK) {
        const HalChannel* c = hal->channels.current;
        const bool ht40 = c != nullptr && (c->channelFlags & halchan::Ht40Any) != 0;
        const uint32_t p = zel_reg_read(hal, phyControl9940);
        zel_reg_write(hal, phyControl9940, ht40 ? p | radarHt40Bit : p & ~radarHt40Bit);
    }
    // Parameters 6 and 5, each its own read-modify-write.
    for (const unsigned i : {6u, 5u}) {
        if (q->value[i] == halRadarKeep)
            continue;
        const uint32_t x = zel_reg_read(hal, radarControl2);
        zel_reg_write(hal, radarControl2, setField(x, radarFields[i], q->value[i]));
    }
}

uint32_t qn3300GetRadarParams(HalState* hal, HalRadarParams* out)
{
    const uint32_t v = zel_reg_read(hal, radarControl);
    const uint32_t w = zel_reg_read(hal, radarControl2);
    out->value[0] = ((v >> radarFields[0].shift) & param0ReadMask) | param0Sign;
    for (unsigned i = 1; i < firstOfControl2; ++i)
        out->value[i] = getField(v, radarFields[i]);
    out->value[5] = getField(w, radarFields[5]) + ((w & param5Enable) != 0 ? readEnableFlag : 0);
    out->value[6] = getField(w, radarFields[6]) + ((w & param6Enable) != 0 ? readEnableFlag : 0);
    out->value[7] = getField(w, radarFields[7]);
    return 0;
}

const HalRadarPulse* qn3300GetRadarPulseTables(HalState*, uint32_t domain, uint32_t* rowCount,
                                               const HalRadarPulse** second, uint32_t* flag,
                                               HalRadarDefaults* defaults)
{
    for (const Domain& d : domains) {
        if (d.id != domain)
            continue;
        *rowCount = d.count;
        *second = &pulseSecondTable;
        *flag = pulseSecondFlag;
        *defaults = radarDefaults;
        return d.rows;
    }
    return nullptr;
}

} // namespace zel
