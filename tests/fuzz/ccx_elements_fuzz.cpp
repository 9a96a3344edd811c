// The Cisco elements of a received Beacon, Probe Response or association
// response as the element walk files them: what the descriptor keeps, what the
// association response sets up, and the check of a protection element at any
// place of the frame. Nothing is read outside the frame or written outside the
// descriptor's areas.
//
// Input: the elements of one frame.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "security/ccx/ccx.h"
#include "security/ccx/ccx_station.h"
#include "security/ccx/client_report.h"
#include "wlan/elements/info_element.h"
#include "wlan/node/sib.h"
#include "wlan/rates/bss_context.h"
#include "wlan/scan/bss_descr.h"

namespace zel {
namespace {
BSSDESCR* current = nullptr;
} // namespace
BSSDESCR* wlanCurrentBss(WLAN_DEV_INFO&) { return current; }
void devGetTsf64(DevGlueHandle*, uint64_t* out) { *out = 0; }
void ccxRateListsBuild(WLAN_DEV_INFO&) {}
bool wlanRsnElementValid(const uint8_t* element) { return element && element[0] == 48; }
} // namespace zel

using namespace zel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static WLAN_DEV_INFO* adapter = new WLAN_DEV_INFO{};
    static BSS_CONTEXT* context = new BSS_CONTEXT{};
    static SIB* own = new SIB{};
    adapter->vportBaseBss = context;
    adapter->pOwnSib = own;
    auto bss = std::make_unique<BSSDESCR>();
    current = bss.get();

    // Their own allocation, so that a read past the elements is caught.
    const std::vector<uint8_t> frame(data, data + size);
    INFO_ELEMENT_SET set{};
    ieWalk(*adapter, set, frame.data(), frame.size());
    ccxBssIeStore(*adapter, *bss, set);
    ccxAssocRespIeApply(*adapter, set);
    constexpr size_t protectionElement = 14;
    for (size_t at = 0; at + protectionElement <= frame.size(); ++at)
        ccxMfpIeCheck(*adapter, frame.data() + at);
    return 0;
}
