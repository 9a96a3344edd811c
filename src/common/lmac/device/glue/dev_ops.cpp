// The device operations table, slot by slot. The device attach puts the
// host-target open, transmit and receive set-up in slots 3, 41 and 46.

#include "common/lmac/device/glue/dev_ops.h"

#include "common/lmac/device/beacon.h"
#include "common/lmac/device/btcoex/btcoex.h"
#include "common/lmac/device/chan/channel.h"
#include "common/lmac/device/chan/modes.h"
#include "common/lmac/device/core/attach.h"
#include "common/lmac/device/core/open.h"
#include "common/lmac/device/core/reset.h"
#include "common/lmac/device/core/wmi_commands.h"
#include "common/lmac/device/country.h"
#include "common/lmac/device/htc_client/htc_beacon.h"
#include "common/lmac/device/htc_client/htc_open.h"
#include "common/lmac/device/keycache.h"
#include "common/lmac/device/led.h"
#include "common/lmac/device/pwrsave.h"
#include "common/lmac/device/force_ppm.h"
#include "common/lmac/device/rate/rate_ctrl.h"
#include "common/lmac/device/rx/htc_rx.h"
#include "common/lmac/device/rx/reorder.h"
#include "common/lmac/device/rx/rx_done.h"
#include "common/lmac/device/rx/rx_filter.h"
#include "common/lmac/device/rx/rx_ring.h"
#include "common/lmac/device/stats.h"
#include "common/lmac/device/tx/aggr.h"
#include "common/lmac/device/tx/htc_tx.h"
#include "common/lmac/device/tx/tx_done.h"
#include "common/lmac/device/tx/tx_path.h"
#include "common/lmac/device/txq.h"
#include "common/lmac/device/vap.h"
#include "common/lmac/device/wow.h"

namespace zel {

constinit const ZelDevOps zelDevOps = {
    .zel_get_device_info = zel_get_device_info,
    .zel_has_capability = zel_has_capability,
    .zel_has_cipher = zel_has_cipher,
    .zel_open = zel_htc_open,
    .zel_suspend = zel_suspend,
    .zel_vap_attach = zel_vap_attach,
    .zel_vap_detach = zel_vap_detach,
    .zel_vap_config = zel_vap_config,
    .zel_vap_down = zel_vap_down,
    .zel_vap_listen = zel_vap_listen,
    .zel_vap_join = zel_vap_join,
    .zel_vap_up = zel_vap_up,
    .zel_node_attach = zel_node_attach,
    .zel_node_free = zel_node_free,
    .zel_node_cleanup = zel_node_cleanup,
    .zel_node_pause = zel_node_pause,
    .zel_node_tid_cleanup = zel_node_tid_cleanup,
    .zel_enable_intr = zel_enable_intr,
    .zel_disable_intr = zel_disable_intr,
    .zel_intr = zel_intr,
    .zel_handle_intr = zel_handle_intr,
    .zel_reset_start = zel_reset_start,
    .zel_reset = zel_reset,
    .zel_reset_end = zel_reset_end,
    .zel_set_channel = zel_set_channel,
    .zel_scan_start = zel_scan_start,
    .zel_scan_end = zel_scan_end,
    .zel_led_scan_start_op = zel_led_scan_start_op,
    .zel_led_scan_end_op = zel_led_scan_end_op,
    .zel_led_state_op = zel_led_state_op,
    .zel_led_config_op = zel_led_config_op,
    .zel_led_pins_op = zel_led_pins_op,
    .zel_rfkill_state_get = zel_rfkill_state_get,
    .zel_force_ppm_notify_op = zel_force_ppm_notify_op,
    .zel_beacon_sync = zel_beacon_sync,
    .zel_set_bcn_rssi = zel_set_bcn_rssi,
    .zel_periodic_poll = zel_periodic_poll,
    .zel_tx_dma_setup = zel_tx_dma_setup,
    .zel_tx_cleanup = zel_tx_cleanup,
    .zel_hwq_number = zel_hwq_number,
    .zel_txq_update = zel_txq_update,
    .zel_tx_submit = zel_htc_tx_start,
    .zel_tx_done_service = zel_tx_done_service,
    .zel_tx_flush = zel_tx_flush,
    .zel_hwq_depth_get = zel_hwq_depth_get,
    .zel_hwq_aggr_depth_get = zel_hwq_aggr_depth_get,
    .zel_rx_init = zel_htc_rx_init,
    .zel_rx_cleanup = zel_rx_cleanup,
    .zel_rx_done_service = zel_rx_done_service,
    .zel_rx_buf_return = zel_rx_buf_return,
    .zel_ampdu_input_op = zel_ampdu_input_op,
    .zel_tx_aggr_may_start = zel_tx_aggr_may_start,
    .zel_tx_addba_params_set = zel_tx_addba_params_set,
    .zel_tx_aggr_density_get = zel_tx_aggr_density_get,
    .zel_addba_req_build = zel_addba_req_build,
    .zel_addba_resp_params_get = zel_addba_resp_params_get,
    .zel_addba_requestprocess = zel_addba_requestprocess,
    .zel_addba_resp_rx_handle = zel_addba_resp_rx_handle,
    .zel_tx_node_aggr_reset = zel_tx_node_aggr_reset,
    .zel_delba_dispatch = zel_delba_dispatch,
    .zel_tx_tid_start_seq = zel_tx_tid_start_seq,
    .zel_aggr_stop_by_dir = zel_aggr_stop_by_dir,
    .zel_addba_resp_status_set = zel_addba_resp_status_set,
    .zel_addba_resp_status_clear = zel_addba_resp_status_clear,
    .zel_updateslot = zel_updateslot,
    .zel_tx_tunable_set = zel_tx_tunable_set,
    .zel_txpowlimit_set = zel_txpowlimit_set,
    .zel_bssid_mask_get = zel_bssid_mask_get,
    .zel_bssid_mask_set = zel_bssid_mask_set,
    .zel_set_mcastlist = zel_set_mcastlist,
    .zel_mode_init = zel_mode_init,
    .zel_key_alloc_2pair = zel_key_alloc_2pair,
    .zel_key_alloc_pair = zel_key_alloc_pair,
    .zel_key_alloc_single = zel_key_alloc_single,
    .zel_key_reset = zel_key_reset,
    .zel_keyset = zel_keyset,
    .zel_keycache_size = zel_keycache_size,
    .zel_sw_radio_off_get = zel_sw_radio_off_get,
    .zel_hw_radio_off_get = zel_hw_radio_off_get,
    .zel_sw_radio_off_set = zel_sw_radio_off_set,
    .zel_radio_enable = zel_radio_enable,
    .zel_radio_disable = zel_radio_disable,
    .zel_led_suspend = zel_led_suspend,
    .zel_pwrsave_awake = zel_pwrsave_awake,
    .zel_pwrsave_netsleep = zel_pwrsave_netsleep,
    .zel_pwrsave_fullsleep = zel_pwrsave_fullsleep,
    .zel_set_country = zel_set_country,
    .zel_get_current_country = zel_get_current_country,
    .zel_set_regdomain = zel_set_regdomain,
    .zel_get_regdomain = zel_get_regdomain,
    .zel_set_quiet = zel_set_quiet,
    .zel_get_channel_info = zel_get_channel_info,
    .zel_get_country_ie = zel_get_country_ie,
    .zel_get_txant = zel_get_txant,
    .zel_get_defant = zel_get_defant,
    .zel_set_invalid = zel_set_invalid,
    .zel_card_present = zel_card_present,
    .zel_freq_to_chan = zel_freq_to_chan,
    .zel_txq_stats_get = zel_txq_stats_get,
    .zel_stats_get = zel_stats_get,
    .zel_phy_stats_get = zel_phy_stats_get,
    .zel_txq_stats_clear = zel_txq_stats_clear,
    .zel_set_macmode = zel_set_macmode,
    .zel_opmode_store = zel_opmode_store,
    .zel_get_ext_busy = zel_get_ext_busy,
    .zel_hwq_room_check = zel_hwq_room_check,
    .zel_wow_capable = zel_wow_capable,
    .zel_set_wow_enable = zel_set_wow_enable,
    .zel_wow_wakeup = zel_wow_wakeup,
    .zel_wow_events_set = zel_wow_events_set,
    .zel_wow_events_get = zel_wow_events_get,
    .zel_wow_pattern_add = zel_wow_pattern_add,
    .zel_wow_pattern_remove = zel_wow_pattern_remove,
    .zel_wow_wake_reason_get = zel_wow_wake_reason_get,
    .zel_wow_hw_supported = zel_wow_hw_supported,
    .zel_get_config_param = zel_get_config_param,
    .zel_set_config_param = zel_set_config_param,
    .zel_get_noisefloor = zel_get_noisefloor,
    .zel_update_sm_pwrsave = zel_update_sm_pwrsave,
    .zel_node_wmi_update = zel_node_wmi_update,
    .zel_txpowlimit_set2 = zel_txpowlimit_set2,
    .zel_band_max_power = zel_band_max_power,
    .zel_update_mib_macstats = zel_update_mib_macstats,
    .zel_target_stats_get = zel_target_stats_get,
    .zel_rate_get_per = zel_rate_get_per,
    .zel_get_mib_cycle_counts = zel_get_mib_cycle_counts,
    .zel_clear_mib_counters = zel_clear_mib_counters,
    .zel_get_tsf32 = zel_get_tsf32,
    .zel_get_tsf64 = zel_get_tsf64,
    .zel_set_rxfilter = zel_set_rxfilter,
    .zel_get_customer_ident = zel_get_customer_ident,
    .zel_get_chan_phy_info = zel_get_chan_phy_info,
    .zel_get_phy_observation = zel_get_phy_observation,
    .zel_tx_protect_check = zel_tx_protect_check,
    .zel_pktlog_op6 = zel_pktlog_op6,
    .zel_pktlog_op7 = zel_pktlog_op7,
    .zel_pktlog_op8 = zel_pktlog_op8,
    .zel_htc_beacon_event = zel_htc_beacon_event,
    .zel_wmi_vap_create = zel_wmi_vap_create,
    .zel_wmi_node_create = zel_wmi_node_create,
    .zel_htc_wmi_event = zel_htc_wmi_event,
    .zel_wmi_ic_update = zel_wmi_ic_update,
    .zel_wmi_vap_remove = zel_wmi_vap_remove,
    .zel_set_board_value_mode = zel_set_board_value_mode,
    .zel_mark_target_reset = zel_mark_target_reset,
    .zel_htc_rx_cleanup = zel_htc_rx_cleanup,
    .zel_htc_txq_enable = zel_htc_txq_enable,
    .zel_get_lna_config = zel_get_lna_config,
    .zel_set_lna_config = zel_set_lna_config,
    .zel_printreg = zel_printreg,
    .zel_set_wireless_modes = zel_set_wireless_modes,
    .zel_get_wireless_modes = zel_get_wireless_modes,
    .zel_bt_coex_request = zel_bt_coex_request,
    .zel_bt_coex_state_get = zel_bt_coex_state_get,
    .zel_bt_coex_event = zel_bt_coex_event,
    .zel_eep_req = zel_eep_req,
};

} // namespace zel
