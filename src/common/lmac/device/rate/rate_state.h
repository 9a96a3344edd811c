#pragma once
// What both rate-control algorithms do alike to a node's state: the age-reduced
// ACK RSSI, its history, and the per-row RSSI thresholds. Same calling rules as
// rate_ctrl.h.

#include <algorithm>
#include <cstdint>

#include "common/lmac/device/rate/rate_ctrl.h"

namespace zel {

// An ACK RSSI older than this counts for nothing; from the fresh age on it loses a
// step every rcRssiAgeStepMs.
inline constexpr uint32_t rcRssiStaleMs = 185;
inline constexpr uint32_t rcRssiFreshMs = 25;
inline constexpr uint32_t rcRssiAgeStepMs = 16;
inline constexpr uint8_t rcRssiStaleReduction = 10;
inline constexpr uint32_t rcThresholdSamples = 4;
inline constexpr int32_t rcThresholdMargin = 2;
inline constexpr uint8_t rcPerMax = 100;

// The median of the three newest ACK RSSIs less its age reduction (and `extra`),
// never below 0.
inline int8_t rcEffectiveRssi(const RateCtrlNode& node, uint32_t nowMs, uint8_t extra, uint8_t& reduction)
{
    const int8_t a = node.ackRssi, b = node.ackRssi2, c = node.ackRssi3;
    const int32_t median = std::max(std::min(a, b), std::min(std::max(a, b), c));
    const uint32_t age = nowMs - node.ackRssiTimeMs;
    uint32_t r = 0;
    if (age >= rcRssiStaleMs)
        r = rcRssiStaleReduction;
    else if (age >= rcRssiFreshMs)
        r = (age - rcRssiFreshMs) / rcRssiAgeStepMs;
    r += extra;
    reduction = static_cast<uint8_t>(r);
    return median < static_cast<int32_t>(r) ? 0 : static_cast<int8_t>(median - static_cast<int32_t>(r));
}

inline void rcAckRssiPush(RateCtrlNode& node, int8_t ackRssi, uint32_t nowMs)
{
    node.ackRssi3 = node.ackRssi2;
    node.ackRssi2 = node.ackRssi;
    node.ackRssi = ackRssi;
    node.ackRssiTimeMs = nowMs;
}

// Sums the no-retry ACK RSSIs that reach `row`'s table threshold; every fourth sample
// the average may lower the node's threshold by one, not below the table's. True
// when it did.
inline bool rcThresholdLower(RateCtrlNode& node, uint32_t row, int8_t ackRssi, int8_t tableThreshold)
{
    if (ackRssi < tableThreshold)
        return false;
    if (node.rssiSampleRow != row) {
        node.rssiSampleRow = row;
        node.rssiSampleCount = 0;
        node.rssiSampleSum = 0;
    }
    node.rssiSampleSum += ackRssi;
    if (++node.rssiSampleCount < rcThresholdSamples)
        return false;
    const int32_t average = (node.rssiSampleSum + rcThresholdMargin) / static_cast<int32_t>(rcThresholdSamples);
    node.rssiSampleCount = 0;
    node.rssiSampleSum = 0;
    int8_t& threshold = node.rows[row].rssiThreshold;
    if (average < threshold + rcThresholdMargin && threshold > tableThreshold) {
        --threshold;
        return true;
    }
    return false;
}

// Keeps the thresholds of one phy apart by each row's step: the rows above `row`
// rise to at least the row below plus its step; the rows below fall to at most the
// row above less their step, not below the table's threshold.
template <class Table>
void rcThresholdWalk(RateCtrlNode& node, const Table& table, uint32_t row)
{
    const uint32_t count = std::min<uint32_t>(table.rowCount, rcRowMax);
    const auto phy = table.rows[row].phy;
    for (uint32_t r = row; r + 1 < count && table.rows[r + 1].phy == phy; ++r) {
        const int32_t least = node.rows[r].rssiThreshold + table.rows[r].thresholdStep;
        if (node.rows[r + 1].rssiThreshold < least)
            node.rows[r + 1].rssiThreshold = static_cast<int8_t>(std::min<int32_t>(least, INT8_MAX));
    }
    for (uint32_t r = row; r-- > 0 && table.rows[r].phy == phy;) {
        const int32_t step = table.rows[r].thresholdStep;
        const int32_t above = node.rows[r + 1].rssiThreshold;
        if (node.rows[r].rssiThreshold + step > above) {
            const int32_t lowered = step > above ? 0 : above - step;
            node.rows[r].rssiThreshold = static_cast<int8_t>(std::max<int32_t>(lowered, table.rows[r].rssiThreshold));
        }
    }
}

// Ages the thresholds and the PERs below the rate limit.
template <class Table>
void rcAge(RateCtrlNode& node, const Table& table, uint32_t nowMs, uint32_t perDecayIntervalMs)
{
    const uint32_t limit = std::min<uint32_t>({node.rateLimit, table.rowCount, rcRowMax});
    if (nowMs - node.thresholdAgingMs >= table.agingIntervalMs) {
        for (uint32_t r = 0; r < limit; ++r)
            if (node.rows[r].rssiThreshold > table.rows[r].rssiThreshold)
                --node.rows[r].rssiThreshold;
        node.thresholdAgingMs = nowMs;
    }
    if (nowMs - node.perDecayMs >= perDecayIntervalMs) {
        for (uint32_t r = 0; r < limit; ++r)
            node.rows[r].per = static_cast<uint8_t>(node.rows[r].per * 7 / 8);
        node.perDecayMs = nowMs;
    }
}

} // namespace zel
