// What the 802.11 queries read of the device, the keys and the width manager,
// as their cases set it.

#include "tests/ndis/request/dot11_query_double.h"

#include "common/lmac/device/glue/calldown.h"
#include "common/lmac/device/glue/glue.h"
#include "ndis/request/dot11_query.h"
#include "security/ie/security_ie.h"
#include "wlan/channel/cwm.h"
#include "wlan/keys/key_table.h"

#include <cstring>

namespace zel {

namespace test {
// Shared by the doubles below and the cases, which write it through the header's extern.
QueryWorld queryWorld;
} // namespace test

using test::queryWorld;

// Returns 1 for radioOn, so nonzero here means the radio is on despite the name.
uint32_t devSwRadioOffGet(DevGlueHandle*) { return queryWorld.radioOn ? 1 : 0; }
uint32_t devHwRadioOffGet(DevGlueHandle*) { return 1; }
// Gives each selector its own value, 0 giving 1 and 1 giving 2, so mixed-up selectors show.
int32_t devGetLnaConfig(DevGlueHandle*, uint32_t which) { return static_cast<int32_t>(which + 1); }
void macStatsGather(DevGlueHandle*) {}
// Scaled RSSI counts 1/128 steps: 5120 over a floor of -95 gives -55.
int32_t glueBeaconDbm(int32_t scaledRssi, int32_t noiseFloor) { return scaledRssi / 128 + noiseFloor; }
// Slot, entry and installed state all follow the one txKey pointer, so they cannot disagree.
uint16_t keyTxSlot(const WLAN_DEV_INFO&) { return queryWorld.txKey ? 0 : keyTxSlotNone; }
KEY_ENTRY* keyTableTxEntry(WLAN_DEV_INFO&) { return queryWorld.txKey; }
bool keyTableTxKeyInstalled(const WLAN_DEV_INFO&) { return queryWorld.txKey != nullptr; }
bool cwm_is40capable(WLAN_DEV_INFO&, const BSSDESCR&) { return true; }
// The array reference keeps sizeof at 3; a pointer parameter would compare pointer-size bytes.
bool suiteOuiIs(const Suite& s, const uint8_t (&oui)[3]) { return std::memcmp(s.oui, oui, sizeof oui) == 0; }
AssocFrames wlanNodeAssocFrames(const SIB&) { return {}; }

} // namespace zel
