#pragma once
// The device operations table: the only road from the station side into the device
// layer. One table serves every adapter; the device attach fills it once with the
// host-target versions of open, transmit and receive set-up, and the glue's
// call-down wrappers reach every operation through it by slot.
//
// Every operation takes the device handle first. Each one says in its own module's
// header at which IRQL and under which lock it may be called; most run at
// PASSIVE_LEVEL inside the device's wake bracket, because they talk to the target.

#include <cstdint>

#include "common/lmac/hal/key_val.h"
#include "common/lmac/hal/op_mode.h"
#include "common/lmac/hal/regdomain/channel.h"
#include "platform/ndis.h"

namespace zel {

struct ZelDevice;
enum class IntrResult : int32_t;
struct ZelNode;
struct SIB;
struct NBUF_DESC;
struct HalChannelSummary;
struct HalTxQueueInfo;
struct HalKeyVal;
struct ZelRxStatus;
struct zel_tx_control;
struct ZelModeStats;
struct ZelDevStats;
struct ZelPhyStats;
struct ZelTargetStats;
struct ZelMibCycleCounts;
struct ZelChanPhyInfo;

inline constexpr unsigned devOpsSlots = 156;

struct ZelDevOps {
    uint32_t (*zel_get_device_info)(ZelDevice*, uint32_t);                                          // 0
    uint32_t (*zel_has_capability)(ZelDevice*, uint32_t);                                           // 1
    uint32_t (*zel_has_cipher)(ZelDevice*, HalCipher);                                              // 2
    NDIS_STATUS (*zel_open)(ZelDevice*, HalChannelSummary*);                                        // 3
    NDIS_STATUS (*zel_suspend)(ZelDevice*);                                                         // 4
    NDIS_STATUS (*zel_vap_attach)(ZelDevice*, uint32_t, void*, HalOpMode, HalOpMode, uint32_t);       // 5
    NDIS_STATUS (*zel_vap_detach)(ZelDevice*, uint32_t);                                            // 6
    NDIS_STATUS (*zel_vap_config)(ZelDevice*, uint32_t, const uint32_t*);                           // 7
    NDIS_STATUS (*zel_vap_down)(ZelDevice*, uint32_t, uint32_t);                                    // 8
    NDIS_STATUS (*zel_vap_listen)(ZelDevice*, uint32_t);                                            // 9
    NDIS_STATUS (*zel_vap_join)(ZelDevice*, uint32_t, const uint8_t*, uint32_t);                    // 10
    NDIS_STATUS (*zel_vap_up)(ZelDevice*, uint32_t, const uint8_t*, uint16_t, uint32_t);            // 11
    ZelNode* (*zel_node_attach)(ZelDevice*, uint32_t, SIB*);                                        // 12
    void (*zel_node_free)(ZelDevice*, ZelNode*);                                                    // 13
    void (*zel_node_cleanup)(ZelDevice*, ZelNode*);                                                 // 14
    void (*zel_node_pause)(ZelDevice*, ZelNode*, uint32_t);                                         // 15
    void (*zel_node_tid_cleanup)(ZelDevice*, ZelNode*, uint32_t, uint32_t);                         // 16
    void (*zel_enable_intr)(ZelDevice*);                                                            // 17
    void (*zel_disable_intr)(ZelDevice*);                                                           // 18
    IntrResult (*zel_intr)(ZelDevice*);                                                             // 19
    void (*zel_handle_intr)(ZelDevice*);                                                            // 20
    int (*zel_reset_start)(ZelDevice*, uint32_t);                                                   // 21
    NDIS_STATUS (*zel_reset)(ZelDevice*);                                                           // 22
    int (*zel_reset_end)(ZelDevice*, uint32_t);                                                     // 23
    NDIS_STATUS (*zel_set_channel)(ZelDevice*, HalChannelSummary*);                                 // 24
    void (*zel_scan_start)(ZelDevice*);                                                             // 25
    void (*zel_scan_end)(ZelDevice*);                                                               // 26
    void (*zel_led_scan_start_op)(ZelDevice*);                                                      // 27
    void (*zel_led_scan_end_op)(ZelDevice*);                                                        // 28
    void (*zel_led_state_op)(ZelDevice*, uint32_t);                                                 // 29
    NDIS_STATUS (*zel_led_config_op)(ZelDevice*, uint32_t, uint32_t, uint16_t, uint16_t, uint32_t); // 30
    NDIS_STATUS (*zel_led_pins_op)(ZelDevice*, uint32_t, uint32_t*, uint16_t*, uint16_t*, uint32_t);// 31
    NDIS_STATUS (*zel_rfkill_state_get)(ZelDevice*, uint32_t*);                                     // 32
    void (*zel_force_ppm_notify_op)(ZelDevice*, uint32_t, const uint8_t*);                          // 33
    void (*zel_beacon_sync)(ZelDevice*, uint32_t);                                                  // 34
    void (*zel_set_bcn_rssi)(ZelDevice*, int32_t);                                                  // 35
    void (*zel_periodic_poll)(ZelDevice*);                                                          // 36
    NDIS_STATUS (*zel_tx_dma_setup)(ZelDevice*, uint32_t);                                          // 37
    void (*zel_tx_cleanup)(ZelDevice*);                                                             // 38
    int32_t (*zel_hwq_number)(ZelDevice*, uint32_t, uint32_t);                                      // 39
    NDIS_STATUS (*zel_txq_update)(ZelDevice*, uint32_t, const HalTxQueueInfo*);                     // 40
    uint32_t (*zel_tx_submit)(ZelDevice*, NBUF_DESC*, zel_tx_control*);                             // 41
    void (*zel_tx_done_service)(ZelDevice*);                                                        // 42
    void (*zel_tx_flush)(ZelDevice*);                                                               // 43
    uint32_t (*zel_hwq_depth_get)(ZelDevice*, uint32_t);                                            // 44
    uint32_t (*zel_hwq_aggr_depth_get)(ZelDevice*, uint32_t);                                       // 45
    uint32_t (*zel_rx_init)(ZelDevice*, uint32_t);                                                  // 46
    void (*zel_rx_cleanup)(ZelDevice*);                                                             // 47
    void (*zel_rx_done_service)(ZelDevice*, uint32_t);                                              // 48
    void (*zel_rx_buf_return)(ZelDevice*, NBUF_DESC*);                                              // 49
    int (*zel_ampdu_input_op)(ZelDevice*, ZelNode*, uint32_t, NBUF_DESC*, ZelRxStatus*, uint32_t*); // 50
    uint32_t (*zel_tx_aggr_may_start)(ZelDevice*, ZelNode*, uint32_t);                              // 51
    void (*zel_tx_addba_params_set)(ZelDevice*, ZelNode*, uint16_t, uint32_t);                      // 52
    uint32_t (*zel_tx_aggr_density_get)(ZelDevice*, ZelNode*, uint8_t);                             // 53
    void (*zel_addba_req_build)(ZelDevice*, ZelNode*, uint32_t, uint8_t*, uint8_t*, uint8_t*, uint32_t);// 54
    void (*zel_addba_resp_params_get)(ZelDevice*, ZelNode*, uint32_t, uint8_t*, uint8_t*, uint8_t*, uint8_t*);// 55
    NDIS_STATUS (*zel_addba_requestprocess)(ZelDevice*, ZelNode*, uint8_t, const uint8_t*, uint16_t, uint16_t);// 56
    void (*zel_addba_resp_rx_handle)(ZelDevice*, ZelNode*, uint16_t, const uint8_t*, uint16_t);     // 57
    void (*zel_tx_node_aggr_reset)(ZelDevice*, ZelNode*);                                           // 58
    void (*zel_delba_dispatch)(ZelDevice*, ZelNode*, const uint8_t*, uint16_t);                     // 59
    uint16_t (*zel_tx_tid_start_seq)(ZelDevice*, ZelNode*, uint32_t);                               // 60
    void (*zel_aggr_stop_by_dir)(ZelDevice*, ZelNode*, uint32_t, uint32_t);                         // 61
    void (*zel_addba_resp_status_set)(ZelDevice*, ZelNode*, uint32_t, uint16_t);                    // 62
    void (*zel_addba_resp_status_clear)(ZelDevice*, ZelNode*);                                      // 63
    void (*zel_updateslot)(ZelDevice*, uint32_t);                                                   // 64
    uint32_t (*zel_tx_tunable_set)(ZelDevice*, uint32_t);                                           // 65
    void (*zel_txpowlimit_set)(ZelDevice*, uint32_t);                                               // 66
    void (*zel_bssid_mask_get)(ZelDevice*, uint8_t*);                                               // 67
    void (*zel_bssid_mask_set)(ZelDevice*, const uint8_t*);                                         // 68
    void (*zel_set_mcastlist)(ZelDevice*);                                                          // 69
    void (*zel_mode_init)(ZelDevice*);                                                              // 70
    uint16_t (*zel_key_alloc_2pair)(ZelDevice*);                                                    // 71
    uint16_t (*zel_key_alloc_pair)(ZelDevice*);                                                     // 72
    uint16_t (*zel_key_alloc_single)(ZelDevice*);                                                   // 73
    uint32_t (*zel_key_reset)(ZelDevice*, uint16_t, uint32_t);                                      // 74
    uint32_t (*zel_keyset)(ZelDevice*, uint16_t, const HalKeyVal*, const uint8_t*);                 // 75
    uint32_t (*zel_keycache_size)(ZelDevice*);                                                      // 76
    uint32_t (*zel_sw_radio_off_get)(ZelDevice*);                                                   // 77
    uint32_t (*zel_hw_radio_off_get)(ZelDevice*);                                                   // 78
    void (*zel_sw_radio_off_set)(ZelDevice*, uint32_t);                                             // 79
    NDIS_STATUS (*zel_radio_enable)(ZelDevice*);                                                    // 80
    NDIS_STATUS (*zel_radio_disable)(ZelDevice*);                                                   // 81
    void (*zel_led_suspend)(ZelDevice*);                                                            // 82
    void (*zel_pwrsave_awake)(ZelDevice*);                                                          // 83
    void (*zel_pwrsave_netsleep)(ZelDevice*);                                                       // 84
    void (*zel_pwrsave_fullsleep)(ZelDevice*);                                                      // 85
    NDIS_STATUS (*zel_set_country)(ZelDevice*, const char*, uint16_t);                              // 86
    NDIS_STATUS (*zel_get_current_country)(ZelDevice*, uint8_t*);                                   // 87
    NDIS_STATUS (*zel_set_regdomain)(ZelDevice*, uint16_t);                                         // 88
    uint32_t (*zel_get_regdomain)(ZelDevice*);                                                      // 89
    uint32_t (*zel_set_quiet)(ZelDevice*, uint16_t, uint16_t, uint16_t, uint16_t);                  // 90
    uint16_t (*zel_get_channel_info)(ZelDevice*, const char*);                                      // 91
    NDIS_STATUS (*zel_get_country_ie)(ZelDevice*, uint32_t);                                        // 92
    uint32_t (*zel_get_txant)(ZelDevice*);                                                          // 93
    uint32_t (*zel_get_defant)(ZelDevice*);                                                         // 94
    void (*zel_set_invalid)(ZelDevice*);                                                            // 95
    uint32_t (*zel_card_present)(ZelDevice*);                                                       // 96
    uint32_t (*zel_freq_to_chan)(ZelDevice*, uint16_t, uint32_t);                                   // 97
    const ZelModeStats* (*zel_txq_stats_get)(ZelDevice*, uint32_t);                                 // 98
    const ZelDevStats* (*zel_stats_get)(ZelDevice*);                                                // 99
    const ZelPhyStats* (*zel_phy_stats_get)(ZelDevice*);                                            // 100
    void (*zel_txq_stats_clear)(ZelDevice*);                                                        // 101
    void (*zel_set_macmode)(ZelDevice*, uint32_t);                                                  // 102
    void (*zel_opmode_store)(ZelDevice*, uint32_t);                                                 // 103
    uint32_t (*zel_get_ext_busy)(ZelDevice*);                                                       // 104
    uint32_t (*zel_hwq_room_check)(ZelDevice*, ZelNode*, uint32_t, uint32_t, uint32_t, uint32_t);   // 105
    uint32_t (*zel_wow_capable)(ZelDevice*);                                                        // 106
    uint32_t (*zel_set_wow_enable)(ZelDevice*);                                                     // 107
    uint32_t (*zel_wow_wakeup)(ZelDevice*);                                                         // 108
    void (*zel_wow_events_set)(ZelDevice*, uint32_t);                                               // 109
    uint32_t (*zel_wow_events_get)(ZelDevice*);                                                     // 110
    uint32_t (*zel_wow_pattern_add)(ZelDevice*, const uint8_t*, const uint8_t*, uint32_t);          // 111
    uint32_t (*zel_wow_pattern_remove)(ZelDevice*, const uint8_t*, const uint8_t*);                 // 112
    uint32_t (*zel_wow_wake_reason_get)(ZelDevice*);                                                // 113
    uint32_t (*zel_wow_hw_supported)(ZelDevice*);                                                   // 114
    NDIS_STATUS (*zel_get_config_param)(ZelDevice*, uint32_t, void*);                               // 115
    NDIS_STATUS (*zel_set_config_param)(ZelDevice*, uint32_t, const void*);                         // 116
    int16_t (*zel_get_noisefloor)(ZelDevice*, uint16_t, uint32_t);                                  // 117
    void (*zel_update_sm_pwrsave)(ZelDevice*, ZelNode*, uint32_t, uint32_t);                        // 118
    void (*zel_node_wmi_update)(ZelDevice*, ZelNode*, uint32_t, uint32_t, const uint8_t*, const uint8_t*);// 119
    uint32_t (*zel_txpowlimit_set2)(ZelDevice*, int16_t, uint32_t);                                 // 120
    uint32_t (*zel_band_max_power)(ZelDevice*, uint16_t);                                           // 121
    uint32_t (*zel_update_mib_macstats)(ZelDevice*);                                                // 122
    NDIS_STATUS (*zel_target_stats_get)(ZelDevice*, ZelTargetStats*);                               // 123
    uint8_t (*zel_rate_get_per)(ZelDevice*, ZelNode*, uint32_t);                                    // 124
    NDIS_STATUS (*zel_get_mib_cycle_counts)(ZelDevice*, ZelMibCycleCounts*);                        // 125
    void (*zel_clear_mib_counters)(ZelDevice*);                                                     // 126
    uint32_t (*zel_get_tsf32)(ZelDevice*);                                                          // 127
    uint64_t (*zel_get_tsf64)(ZelDevice*);                                                          // 128
    void (*zel_set_rxfilter)(ZelDevice*);                                                           // 129
    void (*zel_get_customer_ident)(ZelDevice*, uint8_t*);                                           // 130
    NDIS_STATUS (*zel_get_chan_phy_info)(ZelDevice*, HalChannelSummary*, ZelChanPhyInfo*);          // 131
    uint32_t (*zel_get_phy_observation)(ZelDevice*);                                                // 132
    uint32_t (*zel_tx_protect_check)(ZelDevice*, ZelNode*, uint32_t);                               // 133
    void (*zel_pktlog_op6)(ZelDevice*, uint32_t);                                                   // 134
    void (*zel_pktlog_op7)(ZelDevice*, uint32_t, uint32_t, uint32_t, uint32_t);                     // 135
    void (*zel_pktlog_op8)(ZelDevice*, uint32_t, uint32_t, uint32_t, uint32_t);                     // 136
    void (*zel_htc_beacon_event)(ZelDevice*, const uint8_t*, uint32_t);                             // 137
    int (*zel_wmi_vap_create)(ZelDevice*, const uint8_t*, uint16_t);                                // 138
    int (*zel_wmi_node_create)(ZelDevice*, const uint8_t*, uint16_t);                               // 139
    void (*zel_htc_wmi_event)(ZelDevice*, NBUF_DESC*);                                              // 140
    int (*zel_wmi_ic_update)(ZelDevice*, const uint8_t*, uint16_t);                                 // 141
    int (*zel_wmi_vap_remove)(ZelDevice*, const uint8_t*, uint16_t);                                // 142
    void (*zel_set_board_value_mode)(ZelDevice*, uint32_t);                                         // 143
    int (*zel_mark_target_reset)(ZelDevice*);                                                       // 144
    void (*zel_htc_rx_cleanup)(ZelDevice*);                                                         // 145
    void (*zel_htc_txq_enable)(ZelDevice*);                                                         // 146
    int32_t (*zel_get_lna_config)(ZelDevice*, uint32_t);                                            // 147
    void (*zel_set_lna_config)(ZelDevice*, uint32_t, uint32_t);                                     // 148
    uint32_t (*zel_printreg)(ZelDevice*, uint32_t);                                                 // 149
    void (*zel_set_wireless_modes)(ZelDevice*, HalModes);                                           // 150
    HalModes (*zel_get_wireless_modes)(ZelDevice*);                                                 // 151
    uint32_t (*zel_bt_coex_request)(ZelDevice*, uint32_t);                                          // 152
    uint32_t (*zel_bt_coex_state_get)(ZelDevice*, uint32_t);                                        // 153
    uint32_t (*zel_bt_coex_event)(ZelDevice*, uint32_t, void*);                                     // 154
    uint32_t (*zel_eep_req)(ZelDevice*, void*, uint32_t);                                           // 155
};
static_assert(sizeof(ZelDevOps) == devOpsSlots * sizeof(void (*)()));

// The table. Written only by the device attach (the three host-target slots, the
// same values for every adapter) before any wrapper can reach it.
extern const ZelDevOps zelDevOps;

} // namespace zel
