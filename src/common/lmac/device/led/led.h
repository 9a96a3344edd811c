#pragma once
// LED control. PASSIVE_LEVEL.

#include <cstdint>

namespace zel {

struct ZelDevice;
struct WLAN_DEV_INFO;
struct HalState;
struct ZelDevAttachParams;

// The LED block of the device; the LED module fills it.
struct ZelLedBlock {
    uint32_t scheme;
};

void zel_led_init(ZelDevice* device, WLAN_DEV_INFO* adapter, HalState* hal, ZelLedBlock* block,
                  const ZelDevAttachParams* params);
void zel_start_led_control(ZelLedBlock* block, uint32_t enable);
void zel_halt_led_control(ZelLedBlock* block);
void zel_led_disable(ZelLedBlock* block);
// Any thread. Tells the LED logic of a data frame of that length.
void zel_led_report_data_flow(ZelDevice* device, uint32_t length);

// Device operations of the operations table.
void zel_led_suspend(ZelDevice* device);

// The LED operations of the device operations table.
void zel_led_scan_start(ZelLedBlock* block);
void zel_led_scan_end(ZelLedBlock* block);
void zel_led_state_entry(ZelLedBlock* block, uint32_t on);
void zel_led_wps_control(ZelLedBlock* block, uint32_t led, uint32_t wpsActive, uint16_t first, uint16_t second,
                         uint16_t third);
void zel_led_wps_query(ZelLedBlock* block, uint32_t led, uint32_t* wpsActive, uint16_t* first, uint16_t* second,
                       uint16_t* third);

} // namespace zel
