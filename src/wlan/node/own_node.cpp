// The station's own node as the send path sees it.

#include "wlan/node/own_node.h"

#include "base/atomic.h"
#include "base/rules.h"
#include "ndis/adapter.h"
#include "wlan/node/sib.h"
#include "wlan/scan/bss_descr.h"

namespace zel {

bool wlanOwnNodeConnected(const WLAN_DEV_INFO& adapter)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    const SIB* own = adapter.pOwnSib;
    const BSSDESCR* bss = adapter.pOwnBss;
    if (own == nullptr || bss == nullptr)
        return false;
    switch (bss->type) {
    case BssType::Infrastructure:
        return own->flags.all(NodeFlag::Authenticated | NodeFlag::Associated | NodeFlag::Joined);
    case BssType::Independent: return own->flags.all(NodeFlag::Joined);
    }
    return false;
}

bool wlanOwnNodeCountSent(WLAN_DEV_INFO& adapter, uint32_t& sentCount)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    SIB* own = adapter.pOwnSib;
    if (own == nullptr)
        return false;
    sentCount = atomicIncrement(own->ndisSent);
    return true;
}

} // namespace zel
