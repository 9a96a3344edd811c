#pragma once
// Statistics, configuration parameters and the small HAL queries of the device.
// Each operation runs at PASSIVE_LEVEL inside the device's wake bracket; the
// statistics blocks belong to the device and are read in place.

#include <cstdint>

#include "common/lmac/hal/regdomain/channel.h"
#include "platform/ndis.h"

namespace zel {

struct ZelDevice;
struct HalChannelSummary;

// The numbered device parameters of zel_get_config_param and zel_set_config_param.
namespace devparam {
inline constexpr uint32_t TxChainMask = 1;
inline constexpr uint32_t RxChainMask = 2;
inline constexpr uint32_t TxChainMaskLegacy = 3;
inline constexpr uint32_t RxChainMaskLegacy = 4;
inline constexpr uint32_t FifthChainByte = 5;
inline constexpr uint32_t Aggregation = 6;
inline constexpr uint32_t AggrWordFirst = 7;
inline constexpr uint32_t AggrWordSecond = 8;
inline constexpr uint32_t JoinWordFirst = 9;    // 9 to 11
inline constexpr uint32_t JoinWordLast = 11;
inline constexpr uint32_t TxPowerLimit = 12;
inline constexpr uint32_t TxPowerOverride = 13;
inline constexpr uint32_t LinkPowerOff = 14;
inline constexpr uint32_t LinkPowerBits = 15;
inline constexpr uint32_t StuckBeaconCheck = 16;
inline constexpr uint32_t CabReadyTime = 17;
inline constexpr uint32_t DebugMask = 18;
inline constexpr uint32_t TxPowerScale = 19;
inline constexpr uint32_t AckTimeout = 20;
inline constexpr uint32_t TxPathByte = 21;
inline constexpr uint32_t HalCap64 = 25;
inline constexpr uint32_t HalCap65 = 26;
inline constexpr uint32_t RxAggregation = 27;
} // namespace devparam

// One per-mode transmit statistics block of the device.
struct ZelModeStats {
    uint32_t frames;
    uint32_t counters[2];
    uint64_t bytes[2];
    // The transmit completion's share.
    uint64_t rtsFrames;
    uint64_t shortRetries;
    uint64_t longRetries;
};

// What the transmit path and its completion count.
inline constexpr unsigned zelTxAntennas = 4;
inline constexpr unsigned zelTxQueues = 10;
struct ZelTxStats {
    uint32_t noBuffer;          // frames dropped for want of a transmit buffer
    uint32_t retryLimit;
    uint32_t fifoUnderrun;
    uint32_t filtered;
    uint32_t noAck;             // sent without acknowledgement
    uint32_t shortPreamble;
    uint32_t rateFallback;      // finished on a series other than the first
    uint32_t protectedByMode;   // protected through the protection mode
    int8_t ackRssi;             // of the last acknowledged frame
    int8_t ackRssiChain[6];
    uint32_t perAntenna[zelTxAntennas];  // acknowledged frames by antenna number
    uint64_t bytes;             // of acknowledged frames
    uint32_t noBufferPerQueue[zelTxQueues];
    uint32_t txopExceeded;
    uint32_t timerExpired;
    uint32_t blockAckFlags[3];  // completion flags 0x04, 0x08 and 0x10
};

// The device statistics block as the station copies it.
struct ZelDevStats {
    uint32_t nodeWords[3];  // the station's words 87, 90 and 100
    int8_t signal[7];       // combined, then chains 1 to 6
    uint32_t wowWords[3];   // the station's words 261 to 263
    ZelTxStats tx;
};

inline constexpr unsigned devModeStatsRecords = 12;

// The device's PHY statistics block, by word: what operation 100 hands out and
// the station's statistics report reads by word index. The aggregation and
// reordering counters (ZelAggrStats, ZelRxReorderStats) are the device's own and
// are not part of it, so the report's word indexes keep their meaning.
inline constexpr unsigned zelPhyStatsWords = 96;
struct ZelPhyStats {
    uint32_t words[zelPhyStatsWords];
};

// The target's counters as its statistics reply gives them.
inline constexpr unsigned zelTargetStatsWords = 16;
struct ZelTargetStats {
    uint32_t words[zelTargetStatsWords];
};

struct ZelMibCycleCounts {
    uint32_t txBusy;
    uint32_t rxBusy;
    uint32_t mediumBusy;
    uint32_t cycles;
    uint8_t status[2];  // both 0 when the counts are valid
};

struct ZelChanPhyInfo {
    uint8_t clockRate;
    int32_t noiseFloor;  // dBm
    uint8_t cca;
};

// Device operations of the operations table.
void zel_led_scan_start_op(ZelDevice* device);
void zel_led_scan_end_op(ZelDevice* device);
void zel_led_state_op(ZelDevice* device, uint32_t state);
NDIS_STATUS zel_led_config_op(ZelDevice* device, uint32_t led, uint32_t flag, uint16_t first, uint16_t second, uint32_t spare);
NDIS_STATUS zel_led_pins_op(ZelDevice* device, uint32_t led, uint32_t* flag, uint16_t* first, uint16_t* second, uint32_t spare);
void zel_set_bcn_rssi(ZelDevice* device, int32_t scaledRssi);
uint32_t zel_sw_radio_off_get(ZelDevice* device);
uint32_t zel_hw_radio_off_get(ZelDevice* device);
void zel_sw_radio_off_set(ZelDevice* device, uint32_t on);
// Despite its name the slot sets the antenna mode; 0 or NDIS_STATUS_FAILURE.
NDIS_STATUS zel_get_country_ie(ZelDevice* device, uint32_t mode);
void zel_set_invalid(ZelDevice* device);
uint32_t zel_card_present(ZelDevice* device);
const ZelModeStats* zel_txq_stats_get(ZelDevice* device, uint32_t modeIndex);
const ZelDevStats* zel_stats_get(ZelDevice* device);
const ZelPhyStats* zel_phy_stats_get(ZelDevice* device);
void zel_txq_stats_clear(ZelDevice* device);
void zel_set_macmode(ZelDevice* device, uint32_t mode);
void zel_opmode_store(ZelDevice* device, uint32_t word);
uint32_t zel_get_ext_busy(ZelDevice* device);
NDIS_STATUS zel_get_config_param(ZelDevice* device, uint32_t id, void* out);
NDIS_STATUS zel_set_config_param(ZelDevice* device, uint32_t id, const void* value);
uint32_t zel_update_mib_macstats(ZelDevice* device);
NDIS_STATUS zel_target_stats_get(ZelDevice* device, ZelTargetStats* record);
NDIS_STATUS zel_get_mib_cycle_counts(ZelDevice* device, ZelMibCycleCounts* record);
void zel_clear_mib_counters(ZelDevice* device);
uint32_t zel_get_tsf32(ZelDevice* device);
uint64_t zel_get_tsf64(ZelDevice* device);
void zel_set_rxfilter(ZelDevice* device);
void zel_get_customer_ident(ZelDevice* device, uint8_t* buffer);
NDIS_STATUS zel_get_chan_phy_info(ZelDevice* device, HalChannelSummary* channel, ZelChanPhyInfo* out);
uint32_t zel_get_phy_observation(ZelDevice* device);
void zel_pktlog_op6(ZelDevice* device, uint32_t argument);
void zel_pktlog_op7(ZelDevice* device, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
void zel_pktlog_op8(ZelDevice* device, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
void zel_htc_txq_enable(ZelDevice* device);
int32_t zel_get_lna_config(ZelDevice* device, uint32_t which);
void zel_set_lna_config(ZelDevice* device, uint32_t which, uint32_t mode);
uint32_t zel_printreg(ZelDevice* device, uint32_t what);
void zel_set_wireless_modes(ZelDevice* device, HalModes modes);
HalModes zel_get_wireless_modes(ZelDevice* device);

} // namespace zel
