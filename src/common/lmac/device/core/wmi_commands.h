#pragma once
// The device layer's WMI commands. Each wrapper lays its payload out in the
// target's byte order and sends it on the device's WMI context; each waits for the
// target's answer (at most 2 seconds), so all run at PASSIVE_LEVEL on a driver
// thread. Results are wmi_cmd's: 0 when the target answered.

#include <cstdint>

namespace zel {

struct ZelDevice;

// Command ids of the device layer.
namespace wmicmd {
inline constexpr uint16_t DisableIntr = 3;
inline constexpr uint16_t EnableIntr = 4;
inline constexpr uint16_t RxLink = 5;
inline constexpr uint16_t ZelInit = 6;
inline constexpr uint16_t AbortTxq = 7;
inline constexpr uint16_t StopDmaRecv = 9;
inline constexpr uint16_t AbortTxDma = 10;
inline constexpr uint16_t DrainTxqAll = 12;
inline constexpr uint16_t StartRecv = 13;
inline constexpr uint16_t StopRecv = 14;
inline constexpr uint16_t FlushRecv = 15;
inline constexpr uint16_t SetMode = 16;
inline constexpr uint16_t NodeCreate = 18;
inline constexpr uint16_t VapRemove = 20;
inline constexpr uint16_t VapCreate = 21;
inline constexpr uint16_t RcRateUpdate = 26;
inline constexpr uint16_t TgtStats = 30;
inline constexpr uint16_t TxAggrEnable = 31;
inline constexpr uint16_t TgtTxqEnable = 33;
inline constexpr uint16_t BtCoex = 34;
inline constexpr uint16_t TargetIcUpdate = 29;
} // namespace wmicmd

// SET_MODE values, already in the target's order: the 5 GHz modes and the others.
inline constexpr uint16_t wmiModeValue5GHz = 0x0700;
inline constexpr uint16_t wmiModeValueOther = 0x0800;

// A counted rate set as the rate update carries it: the count, then the rates.
inline constexpr unsigned wmiRateBlockSize = 31;
inline constexpr unsigned wmiRateUpdateSize = 72;
inline constexpr unsigned wmiTgtStatsWords = 5;

int zel_wmi_disable_intr(ZelDevice* device, uint32_t mask);
int zel_wmi_enable_intr(ZelDevice* device, uint32_t mask);
// Callers pass 0 or 1.
int zel_wmi_abort_txq(ZelDevice* device, uint16_t value);
int zel_wmi_drain_txq_all(ZelDevice* device);
int zel_wmi_start_recv(ZelDevice* device);
int zel_wmi_stop_recv(ZelDevice* device);
int zel_wmi_set_mode(ZelDevice* device, uint16_t value);
// Sends nothing while the device is marked invalid.
void zel_wmi_abort_tx_dma(ZelDevice* device);
// Clears the HAL's receive filter, asks the target to stop receive DMA and, unless
// the target confirmed it stopped, re-links the receive chain. 0 stopped, else 1.
int zel_wmi_stop_dma_recv(ZelDevice* device);
// Five counters, converted to host order only when the target answered; the record
// is left as it was otherwise.
void zel_wmi_tgt_stats(ZelDevice* device, uint32_t (&stats)[wmiTgtStatsWords]);
int zel_wmi_txq_enable(ZelDevice* device);
int zel_wmi_rc_rate_update(ZelDevice* device, uint8_t nodeIndex, uint32_t capabilityFlags,
                           const uint8_t (&legacyRates)[wmiRateBlockSize], const uint8_t (&mcsRates)[wmiRateBlockSize]);
// Sends nothing unless the node index and the traffic identifier are both below 8.
void zel_wmi_tx_aggr_enable(ZelDevice* device, uint8_t nodeIndex, uint8_t tid, uint8_t third, uint8_t fourth);
// A failure is only traced.
int zel_wmi_bt_coex(ZelDevice* device, uint8_t first, uint8_t second, uint8_t third);
// The target records, sent as they lie in memory.
int zel_wmi_vap_create(ZelDevice* device, const uint8_t* record, uint16_t length);
int zel_wmi_vap_remove(ZelDevice* device, const uint8_t* record, uint16_t length);
int zel_wmi_node_create(ZelDevice* device, const uint8_t* record, uint16_t length);
int zel_wmi_ic_update(ZelDevice* device, const uint8_t* record, uint16_t length);

} // namespace zel
