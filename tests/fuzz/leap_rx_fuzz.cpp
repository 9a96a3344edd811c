// The LEAP client's receive side: a run of EAPOL frames from the access point, in
// whatever state the exchange stands, and nothing is read outside a frame.
//
// Input: byte 0 picks the state the exchange starts in (its low three bits);
// then frames, each a big-endian 16-bit length and that many bytes from the
// EAPOL version byte on.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "ndis/adapter.h"
#include "ndis/os/buffer_pool.h"
#include "ndis/os/nbuf.h"
#include "security/leap/leap.h"
#include "tests/base/reused.h"
#include "tests/security/leap/leap_world.h"
#include "wlan/cserv/cserv_info.h"
#include "wlan/node/sib.h"
#include "wlan/rates/bss_context.h"
#include "wlan/scan/bss_descr.h"

using namespace zel;

extern "C" const char* __asan_default_options() { return "detect_leaks=0:malloc_context_size=0"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const uint8_t ap[6] = {0x00, 0x40, 0x96, 0x01, 0x02, 0x03};
    static const uint8_t station[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    auto adapter = std::make_unique<WLAN_DEV_INFO>();
    auto context = std::make_unique<BSS_CONTEXT>();
    auto bss = std::make_unique<BSSDESCR>();
    auto cserv = test::makeReused<CSERV_INFO>();
    auto own = std::make_unique<SIB>();
    auto node = std::make_unique<SIB>();
    test::world = {};
    test::world.apNode = node.get();
    test::world.current = bss.get();
    std::memcpy(node->mac, ap, 6);
    std::memcpy(context->bssid, ap, 6);
    own->flags.set(NodeFlag::Associated);
    adapter->pOwnSib = own.get();
    adapter->vportBaseBss = context.get();
    adapter->cserv = cserv.get();
    std::memcpy(adapter->activeConfig.macAddr, station, 6);
    std::memcpy(adapter->activeConfig.leapUserName, "user", 4);
    adapter->activeConfig.leapUserNameLen = 4;
    node->leap.state = static_cast<LeapState>(data[0] & 7);

    for (size_t at = 1; at + 2 <= size;) {
        const size_t length = std::min<size_t>(size_t{data[at]} << 8 | data[at + 1], size - at - 2);
        at += 2;
        const uint32_t frameLength = static_cast<uint32_t>(14 + length);
        NBUF_DESC* frame = nullptr;
        osNbufAlloc(*adapter, frameLength, frame);
        std::memcpy(frame->data, station, 6);
        std::memcpy(frame->data + 6, ap, 6);
        frame->data[12] = 0x88;
        frame->data[13] = 0x8E;
        std::memcpy(frame->data + 14, data + at, length);
        nbuf::setSingle(*frame, frameLength);
        leapRx(*adapter, frame);
        at += length;
    }
    return 0;
}
