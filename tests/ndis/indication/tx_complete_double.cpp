// What the transmit completion calls, recorded: the power code, the Cisco
// extensions, the connection services and the scan list.

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ndis/adapter.h"
#include "ndis/os/nbuf.h"
#include "ndis/os/os_memory.h"
#include "security/ccx/ccx_station.h"
#include "wlan/cserv/cserv.h"
#include "wlan/data/crypto.h"
#include "wlan/data/nbuf_queue.h"
#include "wlan/data/tx_chain.h"
#include "wlan/power/power.h"
#include "wlan/scan/scan_list.h"

namespace zel::test {
std::vector<std::string> txCompleteCalls;
BSSDESCR* txCompleteScanEntry = nullptr;
} // namespace zel::test

namespace zel {

using test::txCompleteCalls;

uint32_t osGetSystemUpTime() { return 5000; }
bool powerTxIndication(WLAN_DEV_INFO&, uint32_t, NBUF_DESC*) { return false; }
void powerCheckPendingSleepSend(WLAN_DEV_INFO&) {}
void ccxLocationTxDone(WLAN_DEV_INFO&, NBUF_DESC*) {}
void ccxTxDelayRecord(WLAN_DEV_INFO&, NBUF_DESC*) {}
void ccxFrameLogIndicate(WLAN_DEV_INFO&, const uint8_t*, uint32_t, uint32_t) {}
void ccxPrevApRecord(WLAN_DEV_INFO&, uint32_t reason)
{
    txCompleteCalls.push_back("ccxPrevApRecord " + std::to_string(reason));
}
void cservLinkDown(WLAN_DEV_INFO&, uint32_t delayed, uint32_t keep, uint32_t leave)
{
    txCompleteCalls.push_back("cservLinkDown " + std::to_string(delayed) + " " + std::to_string(keep) + " " +
                              std::to_string(leave));
}
bool cservJoinBest(WLAN_DEV_INFO&)
{
    txCompleteCalls.push_back("cservJoinBest");
    return false;
}
BSSDESCR* wlanScanListFindBssid(WLAN_DEV_INFO&, const uint8_t*) { return test::txCompleteScanEntry; }
NBUF_DESC* nbufLastSegment(NBUF_DESC* frame) { return frame->lastSeg != nullptr ? frame->lastSeg : frame; }
uint32_t cryptoIvLen(const uint8_t* header, const KEY_ENTRY*) { return (header[1] & 0x40) ? 8 : 0; }
bool isEapolSnap(const uint8_t* bytes)
{
    static constexpr uint8_t snap[8] = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x88, 0x8E};
    return std::memcmp(bytes, snap, sizeof snap) == 0;
}

} // namespace zel

namespace zel {
// The adapter owns some of its blocks, so its take-down links the free; no case
// allocates through it.
void osMemFree(void* pointer, uint32_t) { std::free(pointer); }
} // namespace zel
