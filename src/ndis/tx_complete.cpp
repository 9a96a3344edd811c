// The adapter's share of a finished transmit frame: the Cisco location and
// traffic-metrics bookkeeping, the power-save frames, the MIC-failure
// countermeasures that wait for the station's report, and the frame's own
// completion callback. NDIS packets themselves were completed when they were
// copied.

#include "base/dot11.h"
#include "ndis/adapter.h"
#include "ndis/indication.h"
#include "ndis/os/os_memory.h"
#include "security/ccx/ccx_station.h"
#include "wlan/cserv/cserv.h"
#include "wlan/data/crypto.h"
#include "wlan/data/nbuf_queue.h"
#include "wlan/data/tx_chain.h"
#include "wlan/data/tx_frame.h"
#include "wlan/power/power.h"
#include "wlan/scan/bss_descr.h"
#include "wlan/scan/scan_list.h"

namespace zel {

namespace {

constexpr uint32_t ccxReasonMicCountermeasures = 9;
constexpr uint32_t eapolSnapLength = 8;

bool isData(const NBUF_DESC& chain)
{
    return chain.data != nullptr && nbuf::segLen(chain) > 0 &&
           dot11::frameType(chain.data[dot11::frameControlOffset]) == dot11::FrameType::Data;
}

// The station's own EAPOL frame: marked so by the data path that built it, or its
// LLC/SNAP behind the header and the IV. A cipher that ran in software has turned
// those bytes over by now, so the mark decides for such a frame.
bool isEapolFrame(const NBUF_DESC& chain)
{
    if (!isData(chain) || nbuf::segLen(chain) < dot11::threeAddressHeaderLength)
        return false;
    constexpr uint32_t builtEapol = txflag::Built80211 | txflag::Eapol;
    if ((chain.pathFlags & builtEapol) == builtEapol)
        return true;
    const uint8_t* const header = chain.data;
    const uint32_t at = dot11::headerLength(header) + cryptoIvLen(header, chain.key);
    return nbuf::segLen(chain) >= at + eapolSnapLength && isEapolSnap(header + at);
}

// The report of the second MIC failure went out: the BSS is blocked for a minute
// and the station leaves it.
void countermeasuresTakeEffect(WLAN_DEV_INFO& adapter)
{
    if (const BSSDESCR* own = adapter.pOwnBss) {
        if (BSSDESCR* entry = wlanScanListFindBssid(adapter, own->bssid)) {
            entry->status |= apstate::BadAp;
            entry->barredUntil = osGetSystemUpTime() + micCountermeasureMs;
        }
    }
    cservLinkDown(adapter, 0, 1, 0);
    ccxPrevApRecord(adapter, ccxReasonMicCountermeasures);
    cservJoinBest(adapter);
    adapter.micCountermeasures.reportPending = 0;
}

} // namespace

void osTxComplete(WLAN_DEV_INFO& adapter, NBUF_DESC* chain, NDIS_STATUS status, uint32_t noCompletion)
{
    if (chain == nullptr)
        return;
    ccxLocationTxDone(adapter, chain);
    if (noCompletion == 1)
        return;
    if (isData(*chain))
        ccxTxDelayRecord(adapter, chain);
    if ((chain->pathFlags & txflag::HeldForPairing) == 0 &&
        powerTxIndication(adapter, status == NDIS_STATUS_SUCCESS ? 1 : 0, chain))
        return;
    if (adapter.micCountermeasures.reportPending && isEapolFrame(*chain))
        countermeasuresTakeEffect(adapter);
    if (chain->completion != nullptr &&
        reinterpret_cast<NbufTxCompletion>(chain->completion)(adapter, chain) == 1)
        return;
    powerCheckPendingSleepSend(adapter);
    if (status != NDIS_STATUS_SUCCESS && chain->data != nullptr)
        ccxFrameLogIndicate(adapter, chain->data, nbuf::segLen(*chain), 1);
    NBUF_DESC* const last = nbufLastSegment(chain);
    for (NBUF_DESC* d = chain; d != nullptr; d = d == last ? nullptr : d->next) {
        d->ndisPacket = nullptr;
        if (d->base == nullptr)
            d->data = nullptr;
    }
}

} // namespace zel
