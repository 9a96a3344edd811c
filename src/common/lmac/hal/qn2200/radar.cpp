// The radar detector of the older family: five detector fields in one register, and
// the pulse tables of the three DFS domains that the detector logic above reads.

#include <array>
#include <iterator>

#include "common/lmac/hal/qn2200/mac.h"
#include "common/lmac/hal/qn2200/rf_tables.h"
#include "common/lmac/hal/radar.h"
#include "common/lmac/hal/reg_access.h"

namespace zel {

namespace {

constexpr uint32_t RadarConfig = 0x9954;
constexpr uint32_t radarEnable = 0x1;

struct RadarField {
    unsigned shift;
    uint32_t mask;
};
constexpr RadarField fields[5] = {{24, 0x7f}, {18, 0x3f}, {12, 0x3f}, {6, 0x3f}, {1, 0x1f}};
constexpr int32_t radarDefaults[5] = {-41, 12, 20, 22, 6};

} // namespace

void qn2200EnableRadarDetection(HalState* hal, const HalRadarParams* p)
{
    uint32_t v = zel_reg_read(hal, RadarConfig);
    for (unsigned i = 0; i < 5; ++i) {
        if (p->value[i] == halRadarKeep)
            continue;
        v = (v & ~(fields[i].mask << fields[i].shift)) | (p->value[i] & fields[i].mask) << fields[i].shift;
    }
    zel_reg_write(hal, RadarConfig, v | radarEnable);
}

uint32_t qn2200GetRadarParams(HalState* hal, HalRadarParams* out)
{
    const uint32_t v = zel_reg_read(hal, RadarConfig);
    // The first field is a negative threshold: bits 24-31 with every higher bit set.
    out->value[0] = (v >> 24) | 0xffffff80u;
    for (unsigned i = 1; i < 5; ++i)
        out->value[i] = (v >> fields[i].shift) & fields[i].mask;
    for (unsigned i = 5; i < halRadarParamCount; ++i)
        out->value[i] = 0;
    return 0;
}

const HalRadarPulse* qn2200GetRadarPulseTables(HalState*, uint32_t domain, uint32_t* rowCount,
                                               const HalRadarPulse** second, uint32_t* flag,
                                               HalRadarDefaults* defaults)
{
    const qn2200RadarTable* table = qn2200RadarTableFor(domain);
    if (table == nullptr)
        return nullptr;
    *rowCount = table->rowCount;
    *second = qn2200RadarSecondTable();
    *flag = 1;
    for (unsigned i = 0; i < 5; ++i)
        defaults->value[i] = radarDefaults[i];
    return table->rows;
}

} // namespace zel
