// The element walk over a received Beacon or Probe Response, and what the scan
// builds of it: the descriptor, its entry in a scan list and the saved elements.
// The first byte picks the settings that change how vendor elements are read.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "ndis/os/nbuf.h"
#include "tests/wlan/scan/scan_double.h"
#include "wlan/channel/channel.h"
#include "wlan/elements/info_element.h"
#include "wlan/elements/wmm_element.h"
#include "wlan/rates/bss_context.h"
#include "wlan/scan/bss_descr.h"
#include "wlan/scan/scan_list.h"
#include "wlan/scan/scan_table.h"

using namespace zel;

namespace {

// Offset of the first element: a 24-byte 802.11 management header, then 12 bytes of timestamp,
// beacon interval and capability.
constexpr size_t fixedFieldsEnd = 36;

// Kept for the whole process, so entries filed in the list by one input are still there when the
// next is handled.
struct World {
    test::TablesAdapter rig;
    std::unique_ptr<SCAN_LIST> list = std::make_unique<SCAN_LIST>();
    WLAN_CHANNEL channel{.frequency = 2437, .flags = chan::Mode11ng};
};

// Traps unless each filed element lies wholly in [begin, end). A slot points at the element's ID
// byte, with the length byte after it: an element at offset 10 with length 5 needs end at 17 or
// later. The two header bytes are checked first, because element[1] may be read only once it is
// known to be inside.
void checkFiled(const INFO_ELEMENT_SET& set, const uint8_t* begin, const uint8_t* end)
{
    for (const uint8_t* element : set.slots) {
        if (element == nullptr)
            continue;
        if (element < begin || element + 2 > end || element + 2 + element[1] > end)
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World* world = new World;
    if (size < 1)
        return 0;
    WLAN_DEV_INFO& adapter = world->rig.adapter;
    WLAN_CONFIG& c = adapter.activeConfig;
    const uint8_t settings = data[0];
    c.htVendorIeEnable = settings & 0x01;
    c.htDupIeEnable = (settings >> 1) & 0x01;
    c.htAdhocEnable = (settings >> 2) & 0x01;
    c.htAdhocPrivateIe = (settings >> 3) & 0x01;
    c.WmmEnabled = (settings >> 4) & 0x01;
    c.fenix = (settings & 0x20) ? 0x60 : 0;
    c.htOui = 0x00904C;
    c.htCapId = 51;
    c.htInfoId = 52;
    c.beaconInterval = 100;
    c.pCurChannel = &world->channel;
    adapter.scanList = world->list.get();

    // A copy of exactly the frame's bytes, so that a read past it is caught.
    std::vector<uint8_t> frame(data + 1, data + size);
    // Each slot starts null, so a frame too short for elements leaves the later lookups empty.
    INFO_ELEMENT_SET set{};
    // Strictly greater, so the length passed on is at least 1 and the unsigned subtraction cannot
    // wrap.
    if (frame.size() > fixedFieldsEnd) {
        ieWalk(adapter, set, frame.data() + fixedFieldsEnd, frame.size() - fixedFieldsEnd);
        checkFiled(set, frame.data() + fixedFieldsEnd, frame.data() + frame.size());
    }
    NBUF_DESC desc{};
    desc.data = frame.data();
    nbuf::setSingle(desc, static_cast<uint32_t>(frame.size()));
    BssDescrPtr d = wlanBssDescrFromFrame(adapter, desc, set, (settings & 0x40) != 0, false);
    if (d) {
        SCAN_LIST& list = *world->list;
        // The list outlives the run, so it is emptied at 64 entries; its buffers are released
        // while count still has its old value.
        if (list.count >= 64) {
            wlanScanListReleaseBuffers(list);
            list.count = 0;
        }
        wlanScanListUpdate(adapter, *d, list, false);
        if (frame.size() > fixedFieldsEnd)
            wlanScanListSaveIes(adapter, *d, list, frame.data() + fixedFieldsEnd,
                                static_cast<uint32_t>(frame.size() - fixedFieldsEnd));
    }
    if (const uint8_t* wps = set[IeSlot::Wps]) {
        uint16_t password = 0;
        wpsFindAttribute(adapter, &password, wps, wps[1]);
    }
    BSS_CONTEXT bss{};
    // An absent element reaches these parsers as a null pointer.
    ieParseWmmParam(adapter, bss, set[IeSlot::Wmm]);
    ieParseWmmAcParams(adapter, bss.maker, set[IeSlot::MakerParams]);
    WMM_TSPEC_RECORD tspec{};
    ieParseWmmTspec(adapter, tspec, set[IeSlot::WmmTspec]);
    return 0;
}
