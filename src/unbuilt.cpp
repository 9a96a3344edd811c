// Routines that built code already calls but that are not written yet. Each returns
// its failure result and does nothing else, so a caller sees a clean refusal.

#include "common/lmac/device/glue/glue.h"
#include "common/lmac/device/glue/htc_client.h"
#include "common/lmac/device/tasklet.h"
#include "ndis/request/oid_request.h"
#include "ndis/station_start.h"
#include "ndis/teardown.h"
#include "security/ccx/ccx.h"
#include "security/ccx/iapp.h"
#include "security/leap/leap.h"
#include "usb/bringup.h"
#include "usb/firmware/firmware.h"
#include "usb/pipes.h"
#include "usb/recovery.h"
#include "wlan/channel/channel_change.h"
#include "wlan/channel/channel_list.h"
#include "wlan/channel/cwm.h"
#include "wlan/cserv/cserv.h"
#include "wlan/data/tx_data.h"
#include "wlan/keys/key_table.h"
#include "wlan/mlme/mlme.h"
#include "wlan/node/own_node.h"
#include "wlan/power/power.h"
#include "wlan/power/power_caps.h"
#include "wlan/rates/rate_tables.h"

namespace zel {

// What the send and send-complete threads hand on to.

} // namespace zel

// Host-target transport: what the buffers, HIF and the device-layer shims reach.
#include "common/lmac/device/core/reset.h"
#include "common/lmac/device/rx/rx_done.h"
#include "common/lmac/device/tx/tx_done.h"
#include "wlan/data/nbuf_queue.h"

namespace zel {


} // namespace zel

#include "ndis/request/dot11_query.h"
#include "ndis/request/dot11_set.h"
#include "ndis/request/private_control.h"
#include "ndis/request/private_stats.h"
#include "ndis/request/profile.h"
#include "ndis/request/wifi_test.h"
#include "wlan/node/sib.h"
#include "wlan/scan/bss_descr.h"
#include "wlan/scan/scan_list.h"

namespace zel {

// What the general and power-management OIDs read and ask of the station and device.
uint8_t targetWatchFlag = 0;

// What the USB layer's recovery asks of the host-target client, the device and the station.

} // namespace zel

// What the device object calls of the device modules still to come.
#include "common/lmac/device/antenna.h"
#include "common/lmac/device/beacon.h"
#include "common/lmac/device/btcoex/btcoex.h"
#include "common/lmac/device/calibrate.h"
#include "common/lmac/device/chan/modes.h"
#include "common/lmac/device/gen_timer.h"
#include "common/lmac/device/led.h"
#include "common/lmac/device/pktlog/pktlog.h"
#include "common/lmac/device/pwrsave.h"
#include "common/lmac/device/force_ppm.h"
#include "common/lmac/device/rate/rate_ctrl.h"
#include "common/lmac/device/rfkill.h"
#include "common/lmac/device/txq.h"
#include "ndis/teardown.h"

namespace zel {

// Hardware transmit queues.

} // namespace zel

// What the host-target road and the transmit entry reach of later modules.
#include "common/lmac/device/antenna.h"
#include "common/lmac/device/chan/modes.h"
#include "common/lmac/device/htc_client/htc_beacon.h"
#include "common/lmac/device/led.h"
#include "common/lmac/device/tx/aggr.h"
#include "wlan/cserv/cserv.h"
#include "wlan/data/tx_data.h"
#include "wlan/keys/key_table.h"
#include "wlan/node/own_node.h"
#include "wlan/node/sib.h"

namespace zel {


} // namespace zel

#include "wlan/data/tx_queue.h"
#include "wlan/keys/key_table.h"
#include "wlan/mlme/mlme.h"

namespace zel {

// What the station's tables call of the device, channel-width management, the
// MLME, the key table and the transmit queues.

} // namespace zel

// Device operations the operations table holds.
#include "common/lmac/device/beacon.h"
#include "common/lmac/device/btcoex/btcoex.h"
#include "common/lmac/device/chan/channel.h"
#include "common/lmac/device/chan/modes.h"
#include "common/lmac/device/country.h"
#include "common/lmac/device/keycache.h"
#include "common/lmac/device/led.h"
#include "common/lmac/device/pktlog/pktlog.h"
#include "common/lmac/device/pwrsave.h"
#include "common/lmac/device/force_ppm.h"
#include "common/lmac/device/rate/rate_ctrl.h"
#include "common/lmac/device/rx/reorder.h"
#include "common/lmac/device/stats.h"
#include "common/lmac/device/tx/aggr.h"
#include "common/lmac/device/tx/tx_path.h"
#include "common/lmac/device/txq.h"
#include "common/lmac/device/vap.h"
#include "common/lmac/device/wow.h"
#include "ndis/os/buffer_pool.h"
#include "wlan/data/rx_data.h"

namespace zel {


// The packet log's publication and settings.

// What the glue reads and asks of the station.

} // namespace zel

// What the qn3300 attach and EEPROM code ask of the reset, baseband, radio, noise
// immunity, calibration, GPIO and transmit power modules.
namespace zel {
} // namespace zel

// What the qn3300 reset asks of the calibration, spur, MAC, GPIO, transmit queue
// modules and of the older family's reset.
namespace zel {
} // namespace zel

// What the key table, the security negotiation and the PMKID candidates call.
#include "ndis/indication.h"
#include "security/cipher/ckip.h"
#include "wlan/data/crypto.h"

namespace zel {


} // namespace zel

// What power management, channel-width management and the Cisco extensions' timer
// hand on to.
#include "ndis/indication.h"
#include "security/ccx/measurement.h"
#include "wlan/data/crypto.h"

namespace zel {


} // namespace zel

// What the channel change, the chip reset and the BSS context attach call of the
// receive hand-off, the transmit queues, the elements, the join and connection
// services; and what the device's interfaces and nodes call of rate control,
// aggregation, reordering, beacons, queues, antenna diversity and coexistence.
#include "common/lmac/device/vap.h"
#include "ndis/receive.h"
#include "wlan/elements/info_element.h"
#include "wlan/rates/bss_context.h"

namespace zel {



} // namespace zel

// What the station start, the stop paths and the SME callback table reach of
// connection services, the MLME and the LEAP client.
#include "security/leap/leap.h"
#include "wlan/cserv/cserv.h"

namespace zel {


} // namespace zel

// What the completion of a sent frame hands on to: the adapter's share and the MLME's.
#include "ndis/indication.h"
#include "wlan/mlme/mlme.h"

namespace zel {


} // namespace zel

// What the MLME core hands on to: the exchanges, the action frames, the
// transmit gate and the Cisco extensions.
#include "ndis/os/buffer_pool.h"
#include "security/ccx/ccx_station.h"
#include "wlan/data/nbuf_queue.h"
#include "wlan/mlme/action.h"
#include "wlan/mlme/assoc.h"
#include "wlan/mlme/auth.h"
#include "wlan/mlme/deauth.h"
#include "wlan/mlme/join.h"
#include "wlan/power/power.h"

namespace zel {





} // namespace zel

// What the scan, the BSS descriptors and the probes reach of the join, the beacon
// path and the Cisco extensions.
#include "security/ie/security_ie.h"
#include "wlan/mlme/join_complete.h"
#include "wlan/mlme/mlme.h"
#include "ndis/os/buffer_pool.h"
#include "ndis/request/dot11_query.h"

namespace zel {


} // namespace zel

// What connection services reach of the RSSI tracking, the LEAP client and the
// vendor indications.
#include "ndis/indication.h"
#include "security/leap/leap.h"
#include "wlan/cserv/rssi_track.h"
#include "wlan/scan/scan.h"

namespace zel {


} // namespace zel
