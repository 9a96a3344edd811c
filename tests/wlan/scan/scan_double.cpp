// What the scan lists, the descriptors and the element walk reach beyond the
// station's tables: connection services' list and the Cisco extensions.

#include "tests/wlan/scan/scan_double.h"

#include "security/ccx/ccx.h"
#include "wlan/cserv/cserv.h"

namespace zel {

namespace test {
ScanWorld scanWorld;
} // namespace test

SCAN_LIST* cservScanList(WLAN_DEV_INFO&) { return test::scanWorld.cservList; }
WlanModes cservModeToBit(uint32_t mode) { return mode == 0 ? WlanMode::B : mode == 3 ? WlanMode::G : WlanMode::A; }
void ccxBssIeStore(WLAN_DEV_INFO&, BSSDESCR&, const INFO_ELEMENT_SET&) {}
const CcxApRow* ccxApListLookup(WLAN_DEV_INFO&, const BSSDESCR&) { return nullptr; }

} // namespace zel
