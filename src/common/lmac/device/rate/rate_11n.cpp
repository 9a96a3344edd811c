#include "common/lmac/device/rate/rate_11n.h"

#include <algorithm>
#include <utility>

#include "common/lmac/device/core/device.h"
#include "common/lmac/device/rate/rate_log.h"
#include "common/lmac/device/rate/rate_state.h"
#include "common/lmac/device/chan/modes.h"
#include "common/lmac/hal/hal.h"
#include "ndis/os/os_memory.h"

namespace zel {

namespace {

constexpr uint8_t perFloor = 12;            // the choice never trusts a row more than this
constexpr uint8_t perFailStep = 30;
constexpr uint8_t perExhaustedStep = 12;
constexpr uint8_t perLowersCeiling = 55;
constexpr uint8_t perAfterProbe = 20;
constexpr uint8_t perProbeCap = 30;
constexpr int8_t rssi40MHzPenalty = 3;
constexpr uint32_t retriesCounted = 9;
constexpr uint32_t retriesUnderrun = 10;
constexpr uint8_t cleanMax = 255;
constexpr uint8_t stbcCodeLast = rcHtCodeBase + 7;   // single-stream MCS codes 0x80-0x87

uint32_t rowCount(const Rc11nTable& t) { return std::min<uint32_t>(t.rowCount, rcRowMax); }

// Position of a row in the node's valid list, or -1.
int positionOf(const RateCtrlNode& node, uint32_t row)
{
    for (unsigned i = 0; i < node.validCount; ++i)
        if (node.validList[i] == row)
            return static_cast<int>(i);
    return -1;
}

// The row one position below in the valid list; the row itself when it is the
// lowest or not listed.
uint8_t rowBelow(const RateCtrlNode& node, uint8_t row)
{
    const int at = positionOf(node, row);
    return at > 0 ? node.validList[at - 1] : row;
}

// The node kind whose mask applies.
unsigned maskIndex(const RateCtrlNode& node)
{
    if ((node.streamFlags & rcstream::Stbc) != 0)
        return static_cast<unsigned>(RcNodeMask::Stbc);
    if ((node.streamFlags & rcstream::SingleStream) != 0)
        return static_cast<unsigned>(RcNodeMask::SingleStream);
    return static_cast<unsigned>(RcNodeMask::DualStream);
}

bool phySuits(RcPhy phy, uint16_t caps)
{
    if (htphy::isHt(phy) && (caps & rccap::Ht) == 0)
        return false;
    if (htphy::isDual(phy) && (caps & rccap::DualStream) == 0)
        return false;
    if (htphy::isShortGi(phy) && (caps & rccap::ShortGi) == 0)
        return false;
    if (htphy::isHt(phy) && htphy::is40(phy) != ((caps & rccap::Width40) != 0))
        return false;
    return true;
}

// A counted rate set: count, then the rates. Null is empty.
uint32_t setCount(const uint8_t* set) { return set != nullptr ? set[0] : 0; }

// A row named twice by the peer's sets (a repeated rate or MCS) is valid once.
void addValid(RateCtrlNode& node, const Rc11nTable& t, uint32_t row)
{
    const uint32_t phy = htphy::index(t.rows[row].phy);
    if (phy >= rcPhyCount || node.phyCounts[phy] >= rcRowMax)
        return;
    const uint8_t* list = node.phyLists[phy];
    if (std::find(list, list + node.phyCounts[phy], row) != list + node.phyCounts[phy])
        return;
    node.phyLists[phy][node.phyCounts[phy]++] = static_cast<uint8_t>(row);
}

uint8_t sameRateFor(const Rc11nRow& row, uint8_t seriesFlags)
{
    const bool wide = (seriesFlags & rcseries::Width40) != 0;
    const bool sgi = (seriesFlags & rcseries::ShortGi) != 0;
    const RcSameRate which = wide && sgi ? RcSameRate::Ht40Sgi
                             : sgi       ? RcSameRate::Ht20Sgi
                             : wide      ? RcSameRate::Ht40
                                         : RcSameRate::Ht20;
    return row.sameRate[static_cast<unsigned>(which)];
}

zel_rate_series seriesOf(const RateCtrlNode& node, const Rc11nRow& r, uint8_t tries, bool rtsCts)
{
    uint8_t flags = 0;
    if (htphy::isDual(r.phy))
        flags |= rcseries::DualStream;
    if (htphy::is40(r.phy))
        flags |= rcseries::Width40;
    if (htphy::isShortGi(r.phy))
        flags |= rcseries::ShortGi;
    if (rtsCts)
        flags |= rcseries::RtsCts;
    if ((node.streamFlags & rcstream::Stbc) != 0 && r.rateCode >= rcHtCodeBase && r.rateCode <= stbcCodeLast)
        flags |= rcseries::Stbc;
    return {.rateIndex = r.sameRate[static_cast<unsigned>(RcSameRate::Ht20)],
            .tries = tries,
            .flags = flags,
            .spare = 0,
            .maxAggrLength = r.length4ms};
}

bool is2GHzHtMode(DevMode mode)
{
    return mode == DevMode::NgHt20 || mode == DevMode::NgHt40Plus || mode == DevMode::NgHt40Minus;
}

// HT40 single-stream MCS 2 and HT20 single-stream MCS 3 keep their fourth series
// off the lowest rates on 2.4 GHz.
bool keepsThirdSeries(const Rc11nRow& r)
{
    return (r.phy == RcPhy::Ht40 && r.dot11Rate == 2) || (r.phy == RcPhy::Ht20 && r.dot11Rate == 3);
}

} // namespace

void rcRateSetInit11n(RateCtrlNode& node, const Rc11nTable& t, const uint8_t* legacyRates, const uint8_t* mcsRates)
{
    const uint32_t count = rowCount(t);
    for (uint32_t r = 0; r < rcRowMax; ++r)
        node.rows[r] = {.rssiThreshold = r < count ? t.rows[r].rssiThreshold : int8_t{0}, .per = 0};
    std::fill(std::begin(node.phyCounts), std::end(node.phyCounts), uint8_t{0});

    const uint16_t caps = node.capabilities;
    node.streamFlags = static_cast<uint8_t>((node.streamFlags & ~rcstream::SingleStream) |
                                            ((caps & rccap::DualStream) == 0 ? rcstream::SingleStream : 0));
    node.node40 = (caps & rccap::Width40) != 0 ? rcNode40MHz : 0;
    const unsigned mask = maskIndex(node);
    const bool ht = (caps & rccap::Ht) != 0;
    const bool wide = node.node40 == rcNode40MHz;

    const uint32_t legacyCount = std::min<uint32_t>(setCount(legacyRates), rcRowMax);
    const uint32_t mcsCount = std::min<uint32_t>(setCount(mcsRates), rcRowMax);
    if (legacyCount == 0) {
        for (uint32_t r = 0; r < count; ++r)
            if (t.rows[r].validMask[mask] == rcmask::Legacy && phySuits(t.rows[r].phy, caps))
                addValid(node, t, r);
    } else {
        const uint32_t modeBit = !ht ? rcmask::Legacy : (wide ? rcmask::Ht40 : rcmask::Ht20);
        for (uint32_t i = 0; i < legacyCount; ++i) {
            const uint8_t rate = legacyRates[1 + i] & rcDot11RateMask;
            for (uint32_t r = 0; r < count; ++r) {
                const Rc11nRow& row = t.rows[r];
                if (row.dot11Rate == rate && (row.validMask[mask] & modeBit) != 0 && !htphy::isHt(row.phy) &&
                    phySuits(row.phy, caps))
                    addValid(node, t, r);
            }
        }
        for (uint32_t i = 0; ht && i < mcsCount; ++i) {
            const uint8_t mcs = mcsRates[1 + i] & rcHtCodeMask;
            for (uint32_t r = 0; r < count; ++r) {
                const Rc11nRow& row = t.rows[r];
                const uint32_t m = row.validMask[mask];
                const bool widthOk = wide ? (m & rcmask::Ht40) != 0 : (m & rcmask::Ht20) != 0;
                constexpr uint8_t mcs15 = 15;
                const bool noMcs15 = row.dot11Rate == mcs15 && (m & rcmask::Ht20) != 0 &&
                                     (caps & rccap::NoHt20Mcs15) != 0;
                if (row.dot11Rate == mcs && htphy::isHt(row.phy) && widthOk && !noMcs15 && phySuits(row.phy, caps))
                    addValid(node, t, r);
            }
        }
    }

    // The per-phy lists in phy order, then a stable sort by rate.
    uint32_t n = 0;
    uint32_t highest = 0;
    bool any = false;
    for (uint32_t phy = 0; phy < rcPhyCount; ++phy)
        for (uint32_t i = 0; i < node.phyCounts[phy] && n < rcRowMax; ++i) {
            const uint8_t row = node.phyLists[phy][i];
            node.validList[n++] = row;
            highest = std::max<uint32_t>(highest, row);
            any = true;
        }
    std::fill(std::begin(node.validList) + n, std::end(node.validList), uint8_t{0});
    node.validCount = static_cast<uint8_t>(n);
    node.rateLimit = static_cast<uint8_t>(any ? highest + 1 : 1);
    // Neighbours out of order change places, so rows of equal rate keep their phy order.
    for (uint32_t i = 1; i < n; ++i)
        for (uint32_t k = i; k > 0 && t.rows[node.validList[k - 1]].kbps > t.rows[node.validList[k]].kbps; --k)
            std::swap(node.validList[k - 1], node.validList[k]);
    node.ceiling = n >= 4 ? node.validList[n - 4] : node.validList[0];
}

uint32_t rcNewAssoc11n(const ZelDevice& device, RateCtrlNode& node, const Rc11nTable& table, uint32_t newNode,
                       uint32_t capabilities, const uint8_t* legacyRates, const uint8_t* mcsRates)
{
    if (newNode == 0)
        return 0;
    const uint32_t stbc = (capabilities & nodecap::RxStbc) >> nodecap::RxStbcShift;
    node.capabilities = static_cast<uint16_t>((capabilities & nodecap::Kept) | (stbc << nodecap::KeptStbcShift));
    constexpr uint8_t singleChain = 1;
    const bool sendsStbc = device.flags2.any(DevFlag2::Cap59Bit0) && device.radio.txChainMask != singleChain;
    node.streamFlags = sendsStbc ? static_cast<uint8_t>(stbc << rcstream::StbcShift) : 0;
    rcRateSetInit11n(node, table, legacyRates, mcsRates);
    return 0;
}

uint8_t rcRateFind11n(ZelDevice& device, RateCtrlNode& node, const Rc11nTable& t, uint32_t priorityClass,
                      bool probeAllowed, uint32_t& probe, bool lowest)
{
    probe = 0;
    const uint32_t now = osGetSystemUpTime();
    uint8_t reduction = 0;
    node.effectiveRssi = rcEffectiveRssi(node, now, 0, reduction);

    uint8_t best = node.validList[0];
    uint32_t bestMetric = 0;
    for (int i = node.validCount - 1; i >= 0; --i) {
        const uint8_t row = node.validList[i];
        if (row > node.ceiling)
            continue;
        const uint32_t metric = (rcPerMax - std::max(node.rows[row].per, perFloor)) * t.rows[row].userKbps;
        if (metric >= bestMetric) {
            bestMetric = metric;
            best = row;
        }
    }
    uint8_t choice = lowest ? node.validList[0] : best;

    if (choice >= node.ceiling && probeAllowed) {
        const int at = positionOf(node, node.ceiling);
        if (at >= 0 && at + 1 < node.validCount && now - node.probeTimeMs > t.probeIntervalMs &&
            node.cleanSuccesses >= 1) {
            choice = node.validList[at + 1];
            node.probeRow = choice;
            node.probeTimeMs = now;
            node.cleanSuccesses = 0;
            probe = 1;
        }
    }
    if (node.rateLimit > 0 && choice > node.rateLimit - 1)
        choice = static_cast<uint8_t>(node.rateLimit - 1);

    RcFindLogRequest request{.node = &node,
                             .row = choice,
                             .rateCode = t.rows[choice].rateCode,
                             .rssiReduction = reduction,
                             .probe = static_cast<uint8_t>(probe),
                             .dynamicDoubleRate = 0,
                             .doubleRateChannel = 0,
                             .priorityClass = static_cast<uint8_t>(priorityClass)};
    rcLogFind(device, request);
    return choice;
}

void rcRateFindSeries11n(ZelDevice& device, RateCtrlNode& node, const Rc11nTable& t, uint32_t priorityClass,
                         uint32_t totalTries, uint32_t seriesCount, uint32_t findFlags,
                         zel_rate_series (&series)[rcSeriesMax], uint32_t& probe, bool lowest)
{
    const uint32_t n = std::min<uint32_t>(seriesCount, rcSeriesMax);
    if (n == 0)
        return;
    const bool probeAllowed = (findFlags & rcfind::ProbeAllowed) != 0;
    const auto perSeries = static_cast<uint8_t>(totalTries / n);
    const uint8_t choice = rcRateFind11n(device, node, t, priorityClass, probeAllowed, probe, lowest);

    uint8_t previous = choice;
    uint32_t next = 1;
    if (probeAllowed && probe != 0) {
        series[0] = seriesOf(node, t.rows[choice], 1, false);
        if (n > 1) {
            previous = rowBelow(node, choice);
            series[1] = seriesOf(node, t.rows[previous], perSeries, false);
        }
        next = 2;
    } else {
        series[0] = seriesOf(node, t.rows[choice], perSeries, false);
    }
    for (uint32_t i = next; i < n; ++i) {
        uint8_t row = rowBelow(node, previous);
        uint8_t tries = perSeries;
        if (i == n - 1) {
            tries = static_cast<uint8_t>(totalTries - i * perSeries);
            if ((findFlags & rcfind::LastToLowest) != 0)
                row = node.validList[0];
        }
        series[i] = seriesOf(node, t.rows[row], tries, true);
        previous = row;
    }
    if (n == rcSeriesMax && is2GHzHtMode(device.radio.curMode) && keepsThirdSeries(t.rows[choice])) {
        series[3].rateIndex = series[2].rateIndex;
        series[3].flags = series[2].flags;
        series[3].maxAggrLength = series[2].maxAggrLength;
    }
}

void rcUpdate11n(ZelDevice& device, RateCtrlNode& node, const Rc11nTable& t, uint32_t priorityClass, int32_t row,
                 RcUpdate status, uint32_t tries, int8_t ackRssi, uint32_t frameCount, uint32_t unackedCount)
{
    if (row < 0 || static_cast<uint32_t>(row) >= rowCount(t))
        return;
    const auto r = static_cast<uint8_t>(row);
    const uint32_t now = osGetSystemUpTime();
    uint8_t& per = node.rows[r].per;
    const uint8_t oldPer = per;
    const Rc11nRow& rate = t.rows[r];
    if (htphy::is40(rate.phy))
        ackRssi = ackRssi > rssi40MHzPenalty ? static_cast<int8_t>(ackRssi - rssi40MHzPenalty) : int8_t{0};
    bool thresholdsChanged = false;

    if (status != RcUpdate::Success) {
        per = status == RcUpdate::Failure ? static_cast<uint8_t>(std::min<uint32_t>(per + perFailStep, rcPerMax))
                                          : static_cast<uint8_t>(per - per / 8 + perExhaustedStep);
        if (node.probeRow == r)
            node.probeRow = 0;
    } else {
        const uint32_t retries = std::min(tries, retriesCounted);
        const uint32_t f = frameCount;
        const uint32_t u = unackedCount;
        uint32_t target = per;
        if (u != 0 && f != 0) {
            const uint32_t error = ((f * retries + u) * 100) / ((retries + 1) * f);
            target = per - per / 8 + error / 8;
        } else if (u == 0) {
            target = per - per / 8 + rcRetryPerTable11n[retries] / 8;
        }
        // More unacknowledged subframes than subframes cannot be, but must not
        // push the rate past 100 percent.
        per = static_cast<uint8_t>(std::min<uint32_t>(target, rcPerMax));
        rcAckRssiPush(node, ackRssi, now);
        if (node.probeRow != 0 && node.probeRow == r) {
            if (retries == 0 && 2 * u <= f) {
                node.ceiling = node.probeRow;
                if (per > perProbeCap)
                    per = perAfterProbe;
                node.probeTimeMs = now - t.probeIntervalMs / 2;
            }
            node.probeRow = 0;
        }
        if (retries > 0) {
            node.cleanSuccesses = 0;
        } else {
            if (r == node.ceiling && node.cleanSuccesses < cleanMax)
                ++node.cleanSuccesses;
            thresholdsChanged = rcThresholdLower(node, r, ackRssi, rate.rssiThreshold);
        }
    }

    if (per >= perLowersCeiling && r > 0 && rate.kbps <= t.rows[node.ceiling].kbps) {
        const int at = positionOf(node, r);
        if (at >= 1)
            node.ceiling = node.validList[at - 1];
        node.probeTimeMs = now;
    }
    if (thresholdsChanged)
        rcThresholdWalk(node, t, r);
    if (per < oldPer)
        for (uint32_t k = r; k-- > 0 && t.rows[k].phy == rate.phy;)
            if (node.rows[k].per > node.rows[k + 1].per)
                node.rows[k].per = node.rows[k + 1].per;
    for (uint32_t k = r; k + 2 <= node.rateLimit && k + 1 < rcRowMax; ++k)
        if (node.rows[k + 1].per < node.rows[k].per)
            node.rows[k + 1].per = node.rows[k].per;
    rcAge(node, t, now, t.agingIntervalMs);

    RcUpdateLogRequest request{.node = &node,
                               .doubleRateChannel = 0,
                               .dynamicDoubleRate = 0,
                               .row = r,
                               .rateCode = rate.rateCode,
                               .status = static_cast<uint8_t>(status),
                               .tries = static_cast<uint8_t>(tries),
                               .ackRssi = static_cast<uint8_t>(ackRssi),
                               .priorityClass = static_cast<uint8_t>(priorityClass)};
    rcLogUpdate(device, request);
}

void rcTxComplete11n(ZelDevice& device, RateCtrlNode& node, const Rc11nTable& t, const RateTxStatus& status,
                     const zel_rate_series (&series)[rcSeriesMax], uint32_t priorityClass, uint32_t frameCount,
                     uint32_t unackedCount)
{
    if ((status.status & rctx::Filtered) != 0)
        return;
    bool failed = (status.status & (rctx::ExcessiveRetries | rctx::FifoUnderrun)) != 0;
    uint32_t retries = status.longRetries;
    HalState* hal = device.hal;
    const bool underrun = (status.flags & (rctxflag::DataUnderrun | rctxflag::DelimiterUnderrun)) != 0;
    if (underrun && hal != nullptr && hal->methods.getTxTrigLevel != nullptr &&
        halGetTxTrigLevel(hal) >= node.device->highestTrigLevel) {
        failed = true;
        retries = retriesUnderrun;
    }
    const uint32_t last = status.finalIndex;
    if (last >= rcSeriesMax)
        return;
    RcUpdate finalStatus = failed ? RcUpdate::Failure : RcUpdate::Success;
    if (last == 0 && series[0].tries == 1 && failed)
        finalStatus = RcUpdate::Exhausted;

    // The row a series used: its base row at the width and guard interval it went at.
    auto rowUsed = [&t](const zel_rate_series& s) -> int32_t {
        return s.rateIndex < rowCount(t) ? sameRateFor(t.rows[s.rateIndex], s.flags) : -1;
    };
    auto widthGone = [&node](const zel_rate_series& s) {
        return (s.flags & rcseries::Width40) != 0 && node.node40 != rcNode40MHz;
    };
    for (uint32_t i = 0; i < last; ++i) {
        const zel_rate_series& s = series[i];
        if (s.tries == 0)
            continue;
        if (widthGone(s))
            return;
        rcUpdate11n(device, node, t, priorityClass, rowUsed(s), failed ? RcUpdate::Failure : RcUpdate::Exhausted,
                    s.tries, status.ackRssi, frameCount, frameCount);
    }
    const zel_rate_series& s = series[last];
    if (widthGone(s))
        return;
    rcUpdate11n(device, node, t, priorityClass, rowUsed(s), finalStatus, retries, status.ackRssi, frameCount,
                unackedCount);
}

} // namespace zel
