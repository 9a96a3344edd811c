/*
 * Picks receive antenna settings from measured signal strength, by two independent state machines.
 * Slow diversity takes beacons of one BSS, stores the RSSI of the chains under the configuration
 * in use, and when the weakest falls under the threshold tries the other configuration before
 * choosing between them. Combining sums per-frame statistics and, at each evaluation, reads the
 * main and alternate LNA pair from the HAL, lets nextPair propose another, and writes it back with
 * a bias from a table. All progress lives in the caller's state structs, so init must come before
 * the first frame; slow diversity also ignores frames until it is started.
 */
#include "base/dot11.h"
#include "base/rules.h"
#include "common/lmac/device/antenna.h"

#include <algorithm>
#include <cstring>

#include "base/byte_reader.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/device/pktlog/pktlog.h"
#include "common/lmac/device/rx/htc_rx.h"
#include "common/lmac/device/os_shim.h"
#include "common/lmac/hal/ant_comb.h"
#include "common/lmac/hal/hal.h"
#include "common/lmac/hal/rx_desc.h"
#include "platform/ndis.h"

namespace zel {

namespace {

constexpr uint32_t usPerMs = 1000;
constexpr size_t traceLength = 128;
constexpr int8_t rssiNone = -128;   // a chain that heard nothing

// Frame control byte 0 of a beacon: management type, subtype 8.

// Antenna combining.
constexpr uint16_t evaluationsFirst = 95;         // the first scan decision comes after five evaluations
constexpr uint16_t evaluationsPerDecision = 100;
constexpr uint16_t framesPerEvaluation = 512;
constexpr uint16_t framesEarlyCheck = 256;
constexpr uint32_t earlyEvaluationMs = 50;
constexpr int32_t altShareGood = 30;              // percent
constexpr int32_t altShareProbe = 20;
constexpr uint16_t framesForJudgement = 50;
constexpr int32_t percent = 100;
// Outside a scan, an alternate further behind than this leaves the pair alone: with main 30, an
// alternate of 26 stays as it is and one of 27 starts a full scan.
constexpr int32_t altBehindMain = 3;
// How far an alternate may trail the main configuration in a quick-scan probe and
// still be good, by the quick scan's main; or how far it must lead without the share.
constexpr int32_t probeBehindOn2 = 4;
constexpr int32_t probeBehindOn1 = 2;
constexpr int32_t probeBehindOther = 4;
constexpr int32_t probeAhead = 2;
constexpr unsigned lnaMainShift = 2;              // chain-2 byte: the main configuration
constexpr unsigned lnaRxShift = 4;                //   and the one that received the frame

constexpr uint8_t lna0 = 0;
constexpr uint8_t lna1 = 1;
constexpr uint8_t lna2 = 2;
constexpr uint8_t lna3 = 3;

struct LnaPair {
    uint8_t main;
    uint8_t alt;
};

// The quick scan's main, first and second alternate, by the pair in use when it
// was decided.
struct QuickPlan {
    LnaPair from;
    uint8_t configs[antCombQuickSteps];
};
// The quick main is the alternate of the pair in use, and the two probes are the configurations
// outside that pair. Rows exist for mains 1 and 2. The old main is not probed again, because
// scanDecision has just stored its average.
constexpr QuickPlan quickPlans[] = {
    {{lna1, lna0}, {lna0, lna3, lna2}}, {{lna1, lna2}, {lna2, lna0, lna3}}, {{lna1, lna3}, {lna3, lna0, lna2}},
    {{lna2, lna0}, {lna0, lna3, lna1}}, {{lna2, lna1}, {lna1, lna0, lna3}}, {{lna2, lna3}, {lna3, lna0, lna1}},
};

// The fast-diversity bias that suits each pair.
struct BiasRow {
    LnaPair pair;
    uint8_t bias;
};
// Order within a pair matters: (0,1) and (1,0) have different biases. A pair with both halves
// equal has no row, and zel_ant_comb_rx then keeps the bias it read from the HAL.
constexpr BiasRow biasTable[] = {
    {{lna0, lna1}, 0x3b}, {{lna0, lna2}, 0x3d}, {{lna0, lna3}, 0x01}, {{lna1, lna0}, 0x07},
    {{lna1, lna2}, 0x02}, {{lna1, lna3}, 0x07}, {{lna2, lna0}, 0x06}, {{lna2, lna1}, 0x00},
    {{lna2, lna3}, 0x06}, {{lna3, lna0}, 0x01}, {{lna3, lna1}, 0x3b}, {{lna3, lna2}, 0x3d},
};

bool isLna12(uint8_t config) { return config == lna1 || config == lna2; }
// Expects 1 or 2; any other value gives 1 as well.
uint8_t otherOf12(uint8_t config) { return config == lna1 ? lna2 : lna1; }

template <class... Args>
void trace(ZelDevice* device, const char* format, Args... args)
{
    const PktlogWriterTable* writers = pktlogWriters();
    if (writers == nullptr || writers->logText == nullptr)
        return;
    char text[traceLength];
    zel_snprintf(text, sizeof(text), format, args...);
    writers->logText(device, text, 0);
}

// Multiplies in 64 bits and saturates: 4294967 ms still fits, while 4294968 ms would pass 32 bits
// and becomes UINT32_MAX instead of wrapping to a very short time.
uint32_t msToUs(uint32_t ms) { return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{ms} * usPerMs, UINT32_MAX)); }

uint64_t tsfNow(ZelDevice* device)
{
    HalState* hal = device != nullptr ? device->hal : nullptr;
    return hal != nullptr && hal->methods.getTsf64 != nullptr ? halGetTsf64(hal) : 0;
}

// False also when there is no HAL or no such method. The callers change their state only on true,
// so `current` keeps naming the configuration that was really programmed.
bool selectConfig(ZelDevice* device, uint8_t config)
{
    HalState* hal = device != nullptr ? device->hal : nullptr;
    return hal != nullptr && hal->methods.selectAntennaConfig != nullptr &&
           halSelectAntennaConfig(hal, config) == HAL_OK;
}

// Goes round the configurations: with a count of 2, 0 leads to 1 and 1 back to 0.
uint8_t nextConfig(const ZelSlowAntDiv& s) { return s.current + 1u >= s.count ? 0 : static_cast<uint8_t>(s.current + 1); }

bool beaconOfOurBss(const ZelSlowAntDiv& s, std::span<const uint8_t> frame)
{
    ByteReader r{frame};
    const uint8_t fc0 = r.u8();
    // One byte has been read already, hence the minus one. The reader is asked once at the end
    // whether all reads fitted, before address 3 is compared, so a short frame is turned down.
    r.skip(dot11::address3Offset - 1);
    const std::span<const uint8_t> address3 = r.bytes(dot11::addressLength);
    return r.ok() && dot11::isManagement(fc0 & dot11::fc0TypeAndSubtype, dot11::ManagementSubtype::Beacon) &&
           std::equal(address3.begin(), address3.end(), s.bssid);
}

// Each chain's samples speak for a configuration; the chain whose samples lie
// furthest apart decides.
void chooseBest(ZelSlowAntDiv& s, uint64_t tsf)
{
    // With samples of -60 and -70 chain 0 favours configuration 0 by 10; with -75 and -55 chain 1
    // favours configuration 1 by 20, so configuration 1 wins. Equal spreads keep the lower chain.
    uint8_t decidingBest = 0;
    uint16_t decidingSpread = 0;
    for (unsigned k = 0; k < antDivChains; ++k) {
        uint8_t best = 0;
        uint16_t spread = 0;
        zel_slow_ant_div_best(s.samples[k], s.count, &best, &spread);
        trace(s.device, "SlowAntDiv: best cfg (chain%d) = %d (cfg0:%d, cfg1:%d, sdev:%d)\n", static_cast<int>(k),
              static_cast<int>(best), static_cast<int>(s.samples[k][0]), static_cast<int>(s.samples[k][1]),
              static_cast<int>(spread));
        if (k == 0 || spread > decidingSpread) {
            decidingBest = best;
            decidingSpread = spread;
        }
    }
    if (decidingBest != s.current && selectConfig(s.device, decidingBest)) {
        s.origin = s.current = decidingBest;
        trace(s.device, "SlowAntDiv: select best cfg = %d\n", static_cast<int>(decidingBest));
    }
    // Dwell begins again whether or not the configuration changed, so the next probe waits the
    // full dwell time.
    s.phaseStart = tsf;
    s.phase = AntDivPhase::Dwell;
}

struct Averages {
    int32_t ratio;   // percent of frames on the alternate configuration
    int32_t main;
    int32_t alt;
};

// With quick main 2, a main average of 40 and an alternate of 37, a share of 25 percent is good
// because 37 exceeds 36. At a share of 10 percent the alternate would have to exceed 42.
bool probeGood(const ZelAntComb& c, const Averages& a)
{
    const int32_t m = a.main;
    const int32_t alt = a.alt;
    const bool share = a.ratio >= altShareProbe;
    bool good = false;
    switch (c.quickConfigs[0]) {
    case lna2:
        good = (share && alt > m - probeBehindOn2) || alt > m + probeAhead;
        break;
    case lna1:
        good = (share && alt > m - probeBehindOn1) || alt > m + probeAhead;
        break;
    default:
        good = (share && alt > m - probeBehindOther) || alt > m;
        break;
    }
    // An early evaluation can come after very few frames, so averages over 50 or fewer do not
    // count as good.
    return good && c.frames > framesForJudgement;
}

// The full scan: each alternate in turn, then the best of the recorded four.
LnaPair scanStep(ZelAntComb& c, LnaPair cur, const Averages& a)
{
    // Takes three evaluations, with the alternate telling which step is due. From (1,2) it records
    // both and tries (1,3), then (1,0), then decides. Averages of 30, 25, 28 and 20 for
    // configurations 1, 2, 3 and 0 end in (1,3).
    int8_t* r = c.configRssi;
    const auto mainAvg = static_cast<int8_t>(a.main);
    const auto altAvg = static_cast<int8_t>(a.alt);
    switch (cur.alt) {
    case lna1:
        r[lna2] = mainAvg;
        r[lna1] = altAvg;
        c.scanning = 1;
        return {lna2, lna3};
    case lna2:
        r[lna1] = mainAvg;
        r[lna2] = altAvg;
        c.scanning = 1;
        return {lna1, lna3};
    case lna3:
        r[lna3] = altAvg;
        c.scanning = 1;
        return {cur.main, lna0};
    default:
        r[lna0] = altAvg;
        c.scanning = 0;
        if (r[lna1] >= r[lna2])
            return {lna1, r[lna3] > r[lna2] && r[lna3] > r[lna0] ? lna3 : r[lna0] > r[lna2] ? lna0 : lna2};
        // The alternate 0 is weighed against configuration 2 here too.
        return {lna2, r[lna3] > r[lna1] && r[lna3] > r[lna0] ? lna3 : r[lna0] > r[lna2] ? lna0 : lna1};
    }
}

// Each call judges the pair that the previous call chose. A scan from (1,2) uses the plan 2, 0, 3:
// step 0 sets (2,0), step 1 judges it and sets (2,3), and step 2 judges that and settles the
// result.
LnaPair quickStep(ZelAntComb& c, LnaPair cur, const Averages& a)
{
    const uint8_t quickMain = c.quickConfigs[0];
    const uint8_t firstAlt = c.quickConfigs[1];
    const uint8_t secondAlt = c.quickConfigs[2];
    LnaPair next = cur;
    switch (c.quickStep) {
    case 0:
        next = {quickMain, firstAlt};
        break;
    case 1:
        c.quickMainAverage = static_cast<int8_t>(a.main);
        c.firstProbeAltAverage = static_cast<int8_t>(a.alt);
        next = {quickMain, secondAlt};
        c.firstProbeGood = probeGood(c, a);
        break;
    case 2: {
        c.altGood = c.quickScan = c.scanning = 0;
        c.quickMainAverage = static_cast<int8_t>(a.main);
        c.secondProbeAltAverage = static_cast<int8_t>(a.alt);
        // In the plans the second alternate is 3 exactly when the quick main is 1 or 2. Either
        // branch therefore refreshes whichever of configurations 1 and 2 was not the old main; the
        // old main's average came from scanDecision. The comparison below needs both.
        if (secondAlt == lna3) {
            if (isLna12(quickMain))
                c.configRssi[quickMain] = static_cast<int8_t>(a.main);
        } else if (isLna12(secondAlt)) {
            c.configRssi[secondAlt] = static_cast<int8_t>(a.alt);
        }
        next.main = c.configRssi[lna1] < c.configRssi[lna2] ? lna2 : lna1;
        c.secondProbeGood = probeGood(c, a);
        // Of two good probes the stronger wins, and a tie goes to the second. When neither was
        // good, the quick main itself becomes the alternate.
        if (c.firstProbeGood)
            next.alt = c.secondProbeGood && c.firstProbeAltAverage <= a.alt ? secondAlt : firstAlt;
        else
            next.alt = c.secondProbeGood ? secondAlt : quickMain;
        // The final main is 1 or 2, so an alternate out of the same two could equal it. Taking the
        // other one keeps the halves different: main 2 with alternate 2 becomes (2,1).
        if (isLna12(next.alt))
            next.alt = otherOf12(next.main);
        break;
    }
    default:
        break;
    }
    ++c.quickStep;
    return next;
}

// Every hundredth evaluation decides whether the next scan is the quick one.
void scanDecision(ZelAntComb& c, LnaPair cur, const Averages& a)
{
    // Both branches flag a quick scan, but nextPair runs it only while altGood is 1. Otherwise
    // nextPair drops the flag and a full scan follows.
    if (a.ratio > altShareGood) {
        c.altGood = 1;
        c.quickStep = 0;
        if (isLna12(cur.main))
            c.configRssi[cur.main] = static_cast<int8_t>(a.main);
        for (const QuickPlan& plan : quickPlans)
            if (plan.from.main == cur.main && plan.from.alt == cur.alt)
                std::copy(std::begin(plan.configs), std::end(plan.configs), c.quickConfigs);
    } else {
        c.altGood = 0;
    }
    c.evaluations = 0;
    c.scanning = 1;
    c.quickScan = 1;
}

LnaPair nextPair(ZelAntComb& c, LnaPair cur, const Averages& a)
{
    const bool scanning = c.scanning != 0;
    // The alternate has earned its share, so it becomes the main, with the other of configurations
    // 1 and 2 as its alternate: (2,1) turns into (1,2).
    if (a.ratio > altShareGood && !scanning) {
        if (cur.alt == lna1)
            return {lna1, lna2};
        if (cur.alt == lna2)
            return {lna2, lna1};
        return cur;
    }
    // An alternate of 0 or 3 that did not earn its share gives way to the other of configurations
    // 1 and 2.
    if (!isLna12(cur.alt) && !scanning) {
        if (cur.main == lna1)
            return {lna1, lna2};
        if (cur.main == lna2)
            return {lna2, lna1};
        return cur;
    }
    if (a.alt < a.main - altBehindMain && !scanning)
        return cur;
    if (c.quickScan == 0)
        return scanStep(c, cur, a);
    // Sets up a pair from which the full scan can start. `scanning` stays 1, so the next
    // evaluation goes to scanStep.
    if (c.altGood != 1) {
        c.quickScan = 0;
        if (cur.main == lna1)
            return {lna1, lna2};
        if (cur.main == lna2)
            return {lna2, lna1};
        return cur;
    }
    return quickStep(c, cur, a);
}

} // namespace

// The threshold byte is taken as a signed number: 0xC4 means -60. The state is cleared first, so
// `running` is 0 until start.
void zel_slow_ant_div_init(ZelSlowAntDiv* state, ZelDevice* device, uint8_t threshold, uint32_t minDwellMs,
                           uint32_t settleMs)
{
    assertPassiveLevel(ZEL_HERE);
    *state = {};
    state->device = device;
    state->threshold = static_cast<int8_t>(threshold);
    state->minDwellUs = msToUs(minDwellMs);
    state->settleUs = msToUs(settleMs);
}

void zel_slow_ant_div_start(ZelSlowAntDiv* state, uint32_t count, const uint8_t* bssid)
{
    assertPassiveLevel(ZEL_HERE);
    // The sample array has room for antDivConfigsMax configurations, so a larger count must not
    // get through.
    state->count = static_cast<uint8_t>(std::min<uint32_t>(count, antDivConfigsMax));
    state->phase = AntDivPhase::Dwell;
    state->current = 0;
    state->origin = 0;
    state->phaseStart = 0;
    if (bssid != nullptr)
        std::memcpy(state->bssid, bssid, dot11::addressLength);
    state->running = 1;
}

void zel_slow_ant_div_stop(ZelSlowAntDiv* state) { state->running = 0; }

void zel_slow_ant_div_best(const int8_t* values, uint32_t count, uint8_t* index, uint16_t* spread)
{
    // Leaves both outputs untouched, so a caller has to preset them, as chooseBest does.
    if (values == nullptr || count == 0)
        return;
    uint32_t best = 0;
    for (uint32_t i = 1; i < count; ++i)
        if (values[i] > values[best])
            best = i;
    uint16_t sum = 0;
    for (uint32_t i = 0; i < count; ++i)
        sum = static_cast<uint16_t>(sum + (values[best] - values[i]));
    *index = static_cast<uint8_t>(best);
    *spread = sum;
}

void zel_slow_ant_div(ZelSlowAntDiv* state, std::span<const uint8_t> frame, const HalRxStatus* status)
{
    assertPassiveLevel(ZEL_HERE);
    ZelSlowAntDiv& s = *state;
    if (s.running == 0 || status == nullptr || s.count == 0 || !beaconOfOurBss(s, frame))
        return;
    const uint64_t tsf = tsfNow(s.device);
    // Stored in both phases and also before the settle time is over. What chooseBest compares is
    // thus the last beacon heard under each configuration.
    for (unsigned k = 0; k < antDivChains; ++k)
        s.samples[k][s.current] = status->rssiCtl[k];
    s.sampleTsf[s.current] = tsf;

    if (s.phase == AntDivPhase::Dwell) {
        // The difference is unsigned: if the TSF has gone back since the phase began, it becomes
        // huge and the wait counts as over.
        if (tsf - s.phaseStart <= s.minDwellUs)
            return;
        // The weakest chain that heard the beacon; chain 0 always counts.
        int8_t weakest = s.samples[0][s.current];
        for (unsigned k = 1; k < antDivChains; ++k) {
            const int8_t sample = s.samples[k][s.current];
            if (sample != rssiNone && sample < weakest)
                weakest = sample;
        }
        if (weakest >= s.threshold)
            return;
        const uint8_t next = nextConfig(s);
        if (!selectConfig(s.device, next))
            return;
        // Must be saved before `current` changes, because the probe ends when the next
        // configuration would be this one again.
        s.origin = s.current;
        s.current = next;
        s.phaseStart = tsf;
        s.phase = AntDivPhase::Probe;
        trace(s.device, "SlowAntDiv: select_antcfg = %d\n", static_cast<int>(next));
        return;
    }

    if (tsf - s.phaseStart < s.settleUs)
        return;
    const uint8_t next = nextConfig(s);
    // With two configurations, 0 is tried against 1 and the next would be 0, the origin, so the
    // choice follows at once.
    if (next != s.origin) {
        if (!selectConfig(s.device, next))
            return;
        s.current = next;
        s.phaseStart = tsf;
        trace(s.device, "SlowAntDiv: select ant cfg = %d\n", static_cast<int>(next));
        return;
    }
    chooseBest(s, tsf);
}

void zel_ant_comb_init(ZelAntComb* state, ZelDevice* device)
{
    assertPassiveLevel(ZEL_HERE);
    *state = {};
    state->device = device;
    state->evaluations = evaluationsFirst;
}

void zel_ant_comb_rx(ZelAntComb* state, const HtcRxHeader* header)
{
    assertPassiveLevel(ZEL_HERE);
    ZelAntComb& c = *state;
    HalState* hal = c.device != nullptr ? c.device->hal : nullptr;
    if (header == nullptr || hal == nullptr)
        return;
    const int8_t mainRssi = header->rssiChain[0];
    const int8_t altRssi = header->rssiChain[1];
    const auto lnas = static_cast<uint8_t>(header->rssiChain[2]);
    // Frames without a positive alternate RSSI stay out of the sums, yet they still reach the time
    // check below and can trigger an evaluation.
    if (altRssi > 0) {
        ++c.frames;
        c.mainSum += mainRssi;
        c.altSum += altRssi;
        const uint8_t mainLna = (lnas >> lnaMainShift) & halLnaConfigMask;
        const uint8_t rxLna = (lnas >> lnaRxShift) & halLnaConfigMask;
        if (mainLna == rxLna)
            ++c.mainCount;
        else
            ++c.altCount;
    }

    ULONG now = 0;
    NdisGetSystemUpTime(&now);
    // Shortens the probes of a quick scan. At exactly 256 frames, 76 on the alternate make 29
    // percent and end the probe, while 77 make 30 and let it go on. The unsigned time difference
    // stays right when the up-time wraps.
    const bool early = c.scanning != 0 && c.altGood != 0 &&
                       (now - c.lastEvaluationMs > earlyEvaluationMs ||
                        (c.frames == framesEarlyCheck && c.altCount * percent / framesEarlyCheck < altShareGood));
    // The target gives the RSSI only with the frame that ends an aggregate; the
    // header marks the others as without a valid RSSI.
    const bool endsAggregate = header->rssiInvalid == 0;
    if (!((c.frames >= framesPerEvaluation && endsAggregate) || early))
        return;

    // An early evaluation by time can find no frames, hence the guards. Division cuts down: of 512
    // frames, 158 on the alternate give 30 percent, which is not above altShareGood, and 159 give
    // 31.
    const int32_t n = c.frames;
    const Averages a{.ratio = n != 0 ? c.altCount * percent / n : 0,
                     .main = n != 0 ? c.mainSum / n : 0,
                     .alt = n != 0 ? c.altSum / n : 0};
    HalAntComb config{};
    if (hal->methods.getAntDivConfig != nullptr)
        halGetAntDivConfig(hal, &config);
    const LnaPair cur{static_cast<uint8_t>(config.mainConfig & halLnaConfigMask),
                      static_cast<uint8_t>(config.altConfig & halLnaConfigMask)};
    // Comes before nextPair, so that a scan it asks for begins within this same evaluation.
    if (++c.evaluations == evaluationsPerDecision)
        scanDecision(c, cur, a);

    const LnaPair next = nextPair(c, cur, a);
    uint8_t bias = config.fastDivBias;
    for (const BiasRow& row : biasTable)
        if (row.pair.main == next.main && row.pair.alt == next.alt)
            bias = row.bias;
    const HalAntComb applied{.mainConfig = next.main, .altConfig = next.alt, .fastDivBias = bias};
    if (hal->methods.setAntDivConfig != nullptr)
        halSetAntDivConfig(hal, &applied);

    // Cleared only after nextPair has run, since probeGood reads the frame count of the pair being
    // judged.
    c.lastEvaluationMs = now;
    c.frames = 0;
    c.mainSum = c.altSum = 0;
    c.mainCount = c.altCount = 0;
}

} // namespace zel
