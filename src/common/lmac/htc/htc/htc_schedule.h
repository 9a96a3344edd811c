#pragma once
// The rules of the transmit scheduler that do not depend on the target object:
// how many frames a data endpoint may send in one pass, how many free request
// slots of the data pipe it needs before it may send at all, and how the four
// data endpoints are ranked from their queue parameters. Pure; any IRQL.

#include <cstdint>

namespace zel {

// Data endpoints of rank 0 send up to this many frames a pass, each rank one fewer,
// and never fewer than one.
inline constexpr uint32_t htcBestRankQuota = 4;
// A rank-0 endpoint needs more than this many free slots.
inline constexpr uint32_t htcBestRankMinFree = 3;

constexpr uint32_t htcDataQuota(uint32_t rank)
{
    return rank < htcBestRankQuota ? htcBestRankQuota - rank : 1;
}

// True when a data endpoint of this rank may send with `freeSlots` of `maxSlots`
// request slots free: the best-ranked endpoint keeps three quarters of the queue
// for itself.
constexpr bool htcDataMaySend(uint32_t rank, uint32_t freeSlots, uint32_t maxSlots)
{
    switch (rank) {
    case 0:
        return freeSlots > htcBestRankMinFree;
    case 1:
        return freeSlots > maxSlots / 4;
    case 2:
        return freeSlots > maxSlots / 2;
    default:
        return freeSlots > 3 * maxSlots / 4;
    }
}

inline constexpr uint32_t htcDataServiceCount = 4;

// Ranks the data endpoints by AIFS + CWmin, smallest first: equal sums share a
// rank, and each larger sum takes the next rank. The order is stable, so an
// endpoint with an equal sum goes after those already placed. `count` is at most 4.
constexpr void htcRankBySum(const uint32_t* sums, uint32_t* ranks, uint32_t count)
{
    uint32_t order[htcDataServiceCount] = {};
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at = i;
        while (at > 0 && sums[order[at - 1]] > sums[i]) {
            order[at] = order[at - 1];
            --at;
        }
        order[at] = i;
    }
    uint32_t rank = 0;
    for (uint32_t k = 0; k < count; ++k) {
        if (k > 0 && sums[order[k]] != sums[order[k - 1]])
            ++rank;
        ranks[order[k]] = rank;
    }
}

} // namespace zel
