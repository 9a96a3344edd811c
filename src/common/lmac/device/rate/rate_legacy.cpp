#include "common/lmac/device/rate/rate_legacy.h"

#include <algorithm>

#include "common/lmac/device/chan/modes.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/device/rate/rate_log.h"
#include "common/lmac/device/rate/rate_state.h"
#include "common/lmac/hal/hal.h"
#include "common/lmac/hal/rate_table.h"
#include "ndis/os/os_memory.h"

namespace zel {

namespace {

// The PER, percent, that a number of tries stands for; more than nine count as nine.
constexpr uint8_t retryPer[] = {0, 12, 50, 75, 80, 83, 85, 87, 88, 90};
constexpr uint32_t retriesCounted = 9;

constexpr uint32_t longFrame = 800;            // longer frames need one more dB
constexpr uint8_t perFailStep = 35;
constexpr int32_t thresholdRaiseNear = 4;      // a failure well below the link's RSSI
constexpr int32_t thresholdRaise = 2;
constexpr int32_t rssiHistoryNumerator = 10;   // after a failure the history restarts at 10/16
constexpr int32_t rssiHistoryDenominator = 16;  //   of the row's threshold
constexpr uint8_t doubleWishMaxPer = 20;
constexpr uint8_t antennaRunSwitch = 3;
constexpr uint32_t antennaSwitchRetries = 2;
constexpr int32_t antennaSwitchMargin = 2;
constexpr uint8_t singleSeriesTries = 13;      // one series, no schedule
constexpr uint8_t scheduleTries = 12;          // the row's schedule fills the series
constexpr uint8_t lowered2GHzWide = 5;         // 2.4 GHz schedule rows -> the HAL's double-rate rows
constexpr uint8_t lowered2GHzNarrow = 4;

// The attach sets this with HAL capability 5; the receive path then keeps the
// default antenna itself.
constexpr DevFlag noAntennaSwitch = DevFlag::Cap5B;
// Bit 6 of the last interface-up flags: the access point may change to a
// double-rate channel when its nodes ask for it.
constexpr DevFlag dynamicDoubleRate = DevFlag::VapUpBit6;

uint32_t rowCount(const RcLegacyTable& t) { return std::min<uint32_t>(t.rowCount, rcLegacyRowMax); }

bool doubleRateChannel(const ZelDevice& device) { return (device.radio.curchan.channelFlags & halchan::DoubleRate) != 0; }

// The channel limits a frame's air time to 4 ms.
bool limited4ms(const ZelDevice& device) { return (device.radio.curchan.privateFlags & halpriv::DomainBit6) != 0; }

uint8_t perAt(uint32_t tries) { return retryPer[std::min(tries, retriesCounted)]; }

// A counted rate set: count, then the rates. Null is empty.
uint32_t setCount(const uint8_t* set) { return set != nullptr ? set[0] : 0; }

bool inSet(const uint8_t* set, uint8_t dot11Rate)
{
    const uint32_t n = setCount(set);
    for (uint32_t i = 0; i < n; ++i)
        if ((set[1 + i] & rcDot11RateMask) == (dot11Rate & rcDot11RateMask))
            return true;
    return false;
}

const RcLegacyTable* tableOf(const RateCtrlNode& node) { return node.vap != nullptr ? node.vap->legacyTable : nullptr; }

void setDefaultAntenna(ZelDevice& device, uint8_t antenna) { zel_set_defant(&device, antenna == 0 ? 1 : 2); }

// The access point's wish for a double-rate channel, from where this node's
// choices lie: high for a while on a normal channel with a good up row, or low for
// a while on a double-rate one.
void doubleRateWish(ZelDevice& device, RateCtrlNode& node, const RcLegacyTable& t, uint8_t choice)
{
    if (doubleRateChannel(device)) {
        node.doubleWish = 1;
        if (choice < t.doubleDownRow) {
            if (++node.doubleRun >= t.doubleHoldCount) {
                node.doubleRun = t.doubleHoldCount;
                node.doubleWish = 0;
            }
        } else {
            node.doubleRun = 0;
        }
    } else {
        node.doubleWish = 0;
        if (choice > t.doubleUpRow) {
            if (++node.doubleRun >= t.doubleHoldCount) {
                node.doubleRun = t.doubleHoldCount;
                int32_t probe = -1;
                for (uint32_t r = t.doubleUpRow; r < rcLegacyRowMax && probe < 0; ++r)
                    if ((node.validMask & (1u << r)) != 0)
                        probe = static_cast<int32_t>(r);
                if (probe >= 0 && node.rows[probe].per <= doubleWishMaxPer)
                    node.doubleWish = 1;
            }
        } else {
            node.doubleRun = 0;
        }
    }
    device.flags.assign(DevFlag::DoubleRateWish, node.doubleWish != 0);
}

// The row an update teaches: on a double-rate channel a normal row stands for the
// double-rate row with its rate code.
uint32_t learntRow(const ZelDevice& device, const RcLegacyTable& t, uint32_t row)
{
    if (!doubleRateChannel(device) || row > t.topNormalRow)
        return row;
    const uint8_t code = t.rows[row].rateCode;
    const uint32_t count = rowCount(t);
    const uint32_t twin = row + t.doubleRowCount;
    if (twin < count && t.rows[twin].rateCode == code)
        return twin;
    for (uint32_t r = row + 1; r < count; ++r)
        if (t.rows[r].rateCode == code)
            return r;
    return row;
}

// The rate code a series went at, as the transmit descriptor carries it: the HAL
// table of the mode names the row; without one, the rate table's own row.
uint8_t codeOfSeries(const ZelDevice& device, const RcLegacyTable& t, uint8_t row)
{
    const HalRateTable* hal = device.radio.currentRates;
    if (hal != nullptr && row < hal->rateCount && row < halRateMax)
        return hal->info[row].rateCode;
    return row < rowCount(t) ? t.rows[row].rateCode : rcCodeNone;
}

uint8_t rowOfCode(const RcLegacyTable& t, uint8_t code) { return code < rcCodeMapSize ? t.codeMap[code] : rcCodeNone; }

// The per-phy order of error rates: a rate is never more reliable than a slower
// one of its phy.
void perRaiseAbove(RateCtrlNode& node, const RcLegacyTable& t, uint32_t row)
{
    const uint8_t per = node.rows[row].per;
    const HalPhy phy = t.rows[row].phy;
    for (uint32_t r = row + 1; r + 1 <= node.rateLimit && r < rowCount(t) && t.rows[r].phy == phy; ++r)
        if (node.rows[r].per < per)
            node.rows[r].per = per;
}

void perLowerBelow(RateCtrlNode& node, const RcLegacyTable& t, uint32_t row)
{
    const HalPhy phy = t.rows[row].phy;
    for (uint32_t r = row; r-- > 0 && t.rows[r].phy == phy;)
        if (node.rows[r].per > node.rows[r + 1].per)
            node.rows[r].per = node.rows[r + 1].per;
}

// A failed row needs more RSSI than the link gave it; the history restarts below
// the new threshold so that the next finds step down.
void thresholdRaiseAfterFailure(RateCtrlNode& node, uint32_t row)
{
    int8_t& threshold = node.rows[row].rssiThreshold;
    if (row > 0) {
        int32_t reached = node.effectiveRssi;
        if (node.ackRssi - thresholdRaise > reached)
            reached = node.ackRssi - thresholdRaise;
        const int32_t t0 = threshold;
        int32_t raised = t0 + thresholdRaise;
        if (t0 + thresholdRaise < reached)
            raised = t0 + thresholdRaiseNear;
        else if (t0 < reached + thresholdRaise)
            raised = reached + thresholdRaise;
        threshold = static_cast<int8_t>(std::clamp<int32_t>(raised, INT8_MIN, INT8_MAX));
        node.lastRaisedRow = static_cast<uint8_t>(row);
    }
    const auto restart = static_cast<int8_t>(threshold * rssiHistoryNumerator / rssiHistoryDenominator);
    node.ackRssi = node.ackRssi2 = node.ackRssi3 = restart;
}

void antennaLearn(ZelDevice& device, RateCtrlNode& node, uint8_t antenna, uint32_t retries, int8_t ackRssi)
{
    const bool mayswitch = device.radio.opMode != HalOpMode::AccessPoint && device.flags.none(noAntennaSwitch);
    if (antenna != node.lastAckAntenna) {
        node.lastAckAntenna = antenna;
        node.antennaRun = 1;
        if (mayswitch && retries == antennaSwitchRetries && ackRssi >= node.ackRssi + antennaSwitchMargin)
            setDefaultAntenna(device, antenna);
    } else if (mayswitch && node.antennaRun < antennaRunSwitch) {
        if (++node.antennaRun == antennaRunSwitch)
            setDefaultAntenna(device, antenna);
    }
}

// One series of a completed frame.
void rcUpdate(ZelDevice& device, RateCtrlNode& node, const RcLegacyTable& t, RcUpdate status, uint32_t sentRow,
              uint32_t tries, int8_t ackRssi, uint8_t ackAntenna)
{
    if (sentRow >= rowCount(t))
        return;
    const uint32_t row = learntRow(device, t, sentRow);
    const uint32_t now = osGetSystemUpTime();
    uint8_t& per = node.rows[row].per;
    const uint8_t oldPer = per;
    bool thresholdsChanged = false;

    if (status != RcUpdate::Success) {
        if (status == RcUpdate::Failure)
            per = static_cast<uint8_t>(std::min<uint32_t>(per + perFailStep, rcPerMax));
        else
            per = static_cast<uint8_t>(per - per / 4 + perAt(tries) / 4);
        perRaiseAbove(node, t, row);
        thresholdRaiseAfterFailure(node, row);
        thresholdsChanged = row > 0;
    } else {
        per = static_cast<uint8_t>(per - per / 8 + perAt(tries) / 8);
        antennaLearn(device, node, ackAntenna, tries, ackRssi);
        rcAckRssiPush(node, ackRssi, now);
        if (tries == 0)
            thresholdsChanged = rcThresholdLower(node, row, ackRssi, t.rows[row].rssiThreshold);
    }

    if (thresholdsChanged)
        rcThresholdWalk(node, t, row);
    if (per < oldPer)
        perLowerBelow(node, t, row);
    rcAge(node, t, now, t.agingIntervalMs / 2);

    const RcUpdateLogRequest request{.node = &node,
                                     .doubleRateChannel = static_cast<uint8_t>(doubleRateChannel(device)),
                                     .dynamicDoubleRate = static_cast<uint8_t>(device.flags.any(dynamicDoubleRate)),
                                     .row = static_cast<uint8_t>(row),
                                     .rateCode = 0,
                                     .status = static_cast<uint8_t>(status),
                                     .tries = static_cast<uint8_t>(tries),
                                     .ackRssi = static_cast<uint8_t>(ackRssi),
                                     .priorityClass = 0};
    rcLogUpdate(device, request);
}

// The row with the best expected throughput among those the recent ACK RSSI
// reaches.
uint8_t rcRateFind(ZelDevice& device, RateCtrlNode& node, uint32_t frameLength, const RcLegacyTable& t, bool lowest)
{
    const bool doubleChannel = doubleRateChannel(device);
    const int32_t count = static_cast<int32_t>(rowCount(t));
    const int32_t highestUsable = doubleChannel ? count - 1 : count - t.doubleRowCount - 1;

    uint8_t reduction = 0;
    const int8_t rssi =
        rcEffectiveRssi(node, osGetSystemUpTime(), frameLength > longFrame ? uint8_t{1} : uint8_t{0}, reduction);

    const int32_t valid = node.validCount;
    int32_t bottom = 0;
    int32_t top = valid - 1;
    if (node.doubleCount > 0) {
        if (!doubleChannel) {
            top = valid - 1 - node.doubleCount;
            if (top == 0)
                return node.validList[0];
        } else if (valid > node.doubleCount) {
            bottom = valid - node.doubleCount;
        }
    }

    uint8_t best = node.validList[bottom];
    uint32_t bestMetric = 0;
    for (int32_t i = top; i >= bottom; --i) {
        const uint8_t row = node.validList[i];
        if (node.rows[row].rssiThreshold > rssi)
            continue;
        const uint32_t metric = (rcPerMax - std::min(node.rows[row].per, rcPerMax)) * t.rows[row].userKbps;
        if (metric >= bestMetric) {
            bestMetric = metric;
            best = row;
        }
    }
    node.effectiveRssi = rssi;

    int32_t choice = lowest ? node.validList[bottom] : best;
    if (choice > highestUsable)
        choice = std::max(highestUsable, 0);
    if (node.rateLimit > 0 && choice > node.rateLimit - 1)
        choice = node.rateLimit - 1;

    if (device.flags.any(dynamicDoubleRate) && device.radio.opMode == HalOpMode::AccessPoint)
        doubleRateWish(device, node, t, static_cast<uint8_t>(choice));

    // A row without a 4 ms length has no limit to keep.
    const uint32_t length = t.rows[choice].length4ms;
    if (limited4ms(device) && length != 0 && length < frameLength) {
        const int32_t last = std::max(top, bottom);
        choice = node.validList[last];
        for (int32_t i = bottom; i <= last; ++i)
            if (t.rows[node.validList[i]].length4ms >= frameLength) {
                choice = node.validList[i];
                break;
            }
    }

    const RcFindLogRequest request{.node = &node,
                                   .row = static_cast<uint8_t>(choice),
                                   .rateCode = 0,
                                   .rssiReduction = reduction,
                                   .probe = 0,
                                   .dynamicDoubleRate = static_cast<uint8_t>(device.flags.any(dynamicDoubleRate)),
                                   .doubleRateChannel = static_cast<uint8_t>(doubleChannel),
                                   .priorityClass = 0};
    rcLogFind(device, request);
    return static_cast<uint8_t>(choice);
}

} // namespace

void rcRateSetInit(RateCtrlDevice& rate, RateCtrlNode& node, const uint8_t* legacyRates, DevMode mode)
{
    const size_t slot = devModeIndex(mode);
    const RcLegacyTable* table = slot < rcModeCount ? rate.legacy[slot] : nullptr;
    if (table == nullptr)
        return;
    const RcLegacyTable& t = *table;
    const uint32_t count = rowCount(t);
    for (uint32_t r = 0; r < rcRowMax; ++r)
        node.rows[r] = {.rssiThreshold = r < count ? t.rows[r].rssiThreshold : int8_t{0}, .per = 0};

    const bool everyRow = setCount(legacyRates) == 0;
    uint32_t n = 0;
    uint32_t doubleRows = 0;
    node.validMask = 0;
    for (uint32_t r = 0; r < count; ++r) {
        const RcLegacyRow& row = t.rows[r];
        if (row.valid != 1 || (!everyRow && !inSet(legacyRates, row.dot11Rate)))
            continue;
        node.validMask |= 1u << r;
        node.validList[n++] = static_cast<uint8_t>(r);
        if (row.phy == HalPhy::DoubleRate)
            ++doubleRows;
    }
    std::fill(std::begin(node.validList) + n, std::end(node.validList), uint8_t{0});
    node.validCount = static_cast<uint8_t>(n);
    node.doubleCount = static_cast<uint8_t>(everyRow ? t.doubleRowCount : doubleRows);
    node.rateLimit = static_cast<uint8_t>(n > 0 ? node.validList[n - 1] + 1 : 1);
}

void rcSeriesFind(ZelDevice& device, RateCtrlNode& node, uint32_t shortPreamble, uint32_t frameLength,
                  zel_rate_series (&series)[rcSeriesMax], bool lowest)
{
    (void)shortPreamble;   // both copies of a schedule name the same rows
    const RcLegacyTable* table = tableOf(node);
    if (table == nullptr || node.device == nullptr)
        return;
    const RcLegacyTable& t = *table;
    const uint32_t count = rowCount(t);

    uint8_t row = 0;
    uint8_t tries = singleSeriesTries;
    if (node.device->fixedRow != rcNoFixedRow) {
        row = static_cast<uint8_t>(node.device->fixedRow);
    } else {
        row = rcRateFind(device, node, frameLength, t, lowest);
        if (device.flags.any(DevFlag::MultiRateRetry))
            tries = scheduleTries;
    }
    series[0].rateIndex = row;
    series[0].tries = tries;

    if (tries == scheduleTries && row < count) {
        const RcLegacySchedule& schedule = t.rows[row].schedule;
        series[0].tries = schedule.tries0;
        for (unsigned i = 1; i < rcSeriesMax; ++i)
            if (schedule.next[i - 1].tries != 0)
                series[i] = {.rateIndex = schedule.next[i - 1].row, .tries = schedule.next[i - 1].tries};
        if (limited4ms(device)) {
            uint8_t reference = series[0].rateIndex;
            for (unsigned i = 1; i < rcSeriesMax && series[i].tries != 0; ++i) {
                const uint8_t r = series[i].rateIndex;
                if (r < count && t.rows[r].length4ms >= frameLength)
                    reference = r;
                else
                    series[i].rateIndex = reference;
            }
        }
    }

    // On a double-rate channel the HAL's table of the mode holds only the
    // double-rate rates.
    if (doubleRateChannel(device)) {
        const uint32_t firstDouble = count - t.doubleRowCount;
        if (series[0].rateIndex >= firstDouble && series[0].rateIndex < count)
            series[0].rateIndex = static_cast<uint8_t>(series[0].rateIndex - firstDouble);
        if ((device.radio.curchan.channelFlags & halchan::Band2GHz) != 0) {
            for (unsigned i = 1; i < rcSeriesMax; ++i) {
                if (series[i].tries == 0)
                    continue;
                const uint8_t r = series[i].rateIndex;
                const uint8_t by = r < lowered2GHzWide ? lowered2GHzNarrow : lowered2GHzWide;
                series[i].rateIndex = r > by ? static_cast<uint8_t>(r - by) : uint8_t{0};
            }
        }
    }
}

void rcTxComplete(ZelDevice& device, RateCtrlNode& node, const RateTxStatus& status,
                  const zel_rate_series (&series)[rcSeriesMax])
{
    const RcLegacyTable* table = tableOf(node);
    if (table == nullptr)
        return;
    const RcLegacyTable& t = *table;
    const uint8_t finalRow = rowOfCode(t, status.rateCode);
    if (finalRow == rcCodeNone)
        return;

    const uint32_t last = std::min<uint32_t>(status.finalIndex, rcSeriesMax - 1);
    uint32_t earlierTries = 0;
    for (uint32_t i = 0; i < last; ++i) {
        const zel_rate_series& s = series[i];
        earlierTries += s.tries;
        const uint8_t row = rowOfCode(t, codeOfSeries(device, t, s.rateIndex));
        if (row != rcCodeNone)
            rcUpdate(device, node, t, RcUpdate::Exhausted, row, s.tries, status.ackRssi, status.antenna);
    }
    const RcUpdate finalStatus =
        (status.status & rctx::ExcessiveRetries) != 0 ? RcUpdate::Failure : RcUpdate::Success;
    const uint32_t retries = status.longRetries > earlierTries ? status.longRetries - earlierTries : 0;
    rcUpdate(device, node, t, finalStatus, finalRow, retries, status.ackRssi, status.antenna);
}

uint8_t rcPerLookup(ZelDevice& device, RateCtrlNode* node, uint32_t kbps)
{
    const RateCtrlDevice* rate = device.rateCtrl;
    const size_t slot = devModeIndex(device.radio.curMode);
    const RcLegacyTable* table = rate != nullptr && slot < rcModeCount ? rate->legacy[slot] : nullptr;
    if (table == nullptr || node == nullptr)
        return rcPerMax;
    const RcLegacyTable& t = *table;
    const bool doubleChannel = doubleRateChannel(device);
    uint32_t found = 0;
    for (uint32_t r = 0; r < rowCount(t); ++r) {
        const RcLegacyRow& row = t.rows[r];
        if (row.valid != 0 && row.kbps == kbps && (row.phy == HalPhy::DoubleRate) == doubleChannel) {
            found = r;
            break;
        }
    }
    return node->rows[found].per;
}

} // namespace zel
