#pragma once
// The adapter's rate tables, one per PHY mode, copied from read-only templates at
// start-up; a BSS context takes its rates, MCS sets and WMM parameters from one.
// PASSIVE_LEVEL, common thread (or initialise and halt); no lock.

#include <cstddef>
#include <cstdint>

#include "base/status.h"
#include "ndis/os/os_memory.h"
#include "platform/ndis.h"
#include "wlan/channel/channel.h"
#include "wlan/rates/rate_set.h"

namespace zel {

struct WLAN_DEV_INFO;
struct BSS_CONTEXT;
struct WLAN_CHANNEL;

inline constexpr size_t rateTableRows = 65;
inline constexpr size_t rateTableCount = 8;
inline constexpr size_t acCount = 4;

// The tables, in the PHY mode order used throughout the station.
enum class RateTableIndex : uint32_t { A = 0, KelvoA = 1, B = 2, G = 3, KelvoG = 4, Qz = 5, Na = 6, Ng = 7 };

enum class RatePhy : uint32_t { Ofdm = 0, KelvoOfdm = 1, Cck = 2, Qz = 3, Ht = 4 };

namespace rateflag {
inline constexpr uint32_t Basic = 0x1;
inline constexpr uint32_t ShortPreamble = 0x2;
inline constexpr uint32_t LastMcs = 0x4;  // the MCS 15 row
} // namespace rateflag

struct RATE_ROW {
    uint32_t valid;  // 0 for rows the rate control leaves out
    RatePhy phy;
    uint32_t kbps;
    uint32_t code;   // rate in 500 kbit/s units, or the MCS index; bit 7 a run-time basic mark
    uint32_t flags;  // rateflag::
};

struct WLAN_RATE_TABLE {
    uint32_t count;
    RATE_ROW rows[rateTableRows];
};

// One access category's WMM defaults: AIFSN in the low nibble and ACM in bit 4,
// ECWmin and ECWmax in the nibbles of the second byte, TXOP in 32 us units.
struct WMM_AC_DEFAULT {
    uint8_t aifsnAcm;
    uint8_t ecw;
    uint16_t txop;
};

// What the adapter keeps of the rate tables. AC slots in hardware order BK, BE, VI, VO.
struct RATE_TABLES {
    OsBlock<WLAN_RATE_TABLE> tables[rateTableCount];
    uint8_t fixedRow[rateTableCount];  // the fixed-rate row of each table
    WMM_AC_DEFAULT wmmDefaults[rateTableCount][acCount];
    WMM_AC_DEFAULT wmmDefaults2[rateTableCount][acCount];  // no code writes these yet
};

// Makes and fills whichever tables are still missing, and rebuilds the 11a table
// from its full-rate template. If an allocation fails, every table is freed and
// the result is Status::NoMemory.
Status wlanRateTablesCreate(WLAN_DEV_INFO& adapter);
void wlanRateTablesFree(WLAN_DEV_INFO& adapter);

// The table of a channel's flags.
RateTableIndex wlanRateTableIndex(WLAN_DEV_INFO& adapter, Flags<ChanFlag> channelFlags);
// The 11a template for the channel's width: full, half or quarter rate; a width
// field of 3 leaves `out` unchanged.
void wlanRateTemplateSelect(uint32_t unused, const WLAN_RATE_TABLE*& out, Flags<ChanFlag> channelFlags);
// With 0 the 11b table keeps only its 1 and 2 Mbit/s rows; with 1 the basic
// marks of its rows from the third on are cleared.
void wlanRateTableBasicReset(WLAN_DEV_INFO& adapter, uint32_t how);
// Marks as basic, in the 11g table, exactly the codes of basic-rate list 0..3.
void wlanRateTableBasicMark(WLAN_DEV_INFO& adapter, uint32_t list);
// Makes the last row of that rate each table's fixed row (and the main BSS
// context's current row when it uses that table).
void wlanRateIndexByCode(WLAN_DEV_INFO& adapter, uint32_t kbps);

// The legacy rates of the table from the context's first row on.
void wlanRateSetFromTable(const BSS_CONTEXT& bss, const WLAN_RATE_TABLE& table, RATE_SET& out);
// Cuts the set to 32 and puts the rates found in `filter` first, each group in set order.
void wlanRateSetNegotiate(RATE_SET& set, const RATE_SET& filter);
void wlanMcsSetsFromTable(WLAN_DEV_INFO& adapter, const BSS_CONTEXT& bss, const WLAN_RATE_TABLE& table,
                          McsSet& supported, McsSet& basic);
// Done; Status::Failed when a table cannot be built or holds no such rate, in
// which case the context is left partly set.
Status wlanBssRatesSelect(WLAN_DEV_INFO& adapter, BSS_CONTEXT& bss, RateTableIndex wmmMode, RateTableIndex table,
                       uint32_t currentKbps, uint32_t firstKbps);
void wlanBssRatesSetup(BSS_CONTEXT& bss, const WLAN_CHANNEL& channel, bool force);

void wlanWmmDefaultsLoad(WLAN_DEV_INFO& adapter);
void wlanBssWmmSetup(WLAN_DEV_INFO& adapter, BSS_CONTEXT& bss, RateTableIndex mode, bool reset);
// Re-applies the main context's WMM blocks, counts a new maker parameter set and
// reprograms the data queue; the queue's result.
int wlanRateTableRefresh(WLAN_DEV_INFO& adapter);

// The air time in microseconds of an HT frame of `length` bytes.
uint32_t wlanHtTxTime(uint32_t length, uint32_t mcs, uint32_t width40, bool shortGi);

// The table for an index; none before the tables exist.
const WLAN_RATE_TABLE* wlanRateTable(const WLAN_DEV_INFO& adapter, RateTableIndex index);

} // namespace zel
