// Registration of the SME callbacks.

#include "wlan/mlme/sme_callbacks.h"

#include "ndis/adapter.h"
#include "ndis/os/os_memory.h"
#include "wlan/cserv/cserv.h"
#include "wlan/rates/bss_context.h"

namespace zel {
namespace {

constexpr uint32_t smeVersionMax = 1;

// Connection services learn nothing from a deauthentication they asked for.
void deauthConfirmIgnored(WLAN_DEV_INFO&, const uint8_t*, uint16_t) {}

// The station's table. The responder-side indications and the leave confirm have
// no listener.
constexpr STA_SME_CALLBACKS stationCallbacks{
    .version = 0,
    .authConfirm = staSmeAuthCallback,
    .authIndication = nullptr,
    .deauthConfirm = deauthConfirmIgnored,
    .deauthIndication = staSmeDeauthIndCallback,
    .assocConfirm = staSmeAssocCallback,
    .assocIndication = nullptr,
    .reassocConfirm = staSmeReassocCallback,
    .reassocIndication = nullptr,
    .disassocConfirm = staSmeDisassocCallback,
    .disassocIndication = staSmeDisassocIndCallback,
    .powerMgtConfirm = staSmePowerMgtCallback,
    .scanConfirm = staSmeScanCallback,
    .joinConfirm = staSmeJoinCallback,
    .startConfirm = staSmeStartCallback,
    .leaveConfirm = nullptr,
    .beaconRssi = staSmeRssiCallback,
};

void markBssContext(WLAN_DEV_INFO& adapter, uint32_t registered)
{
    if (adapter.vportBaseBss)
        adapter.vportBaseBss->smeRegistered = registered;
}

} // namespace

Status wlanSmeCallbacksRegister(WLAN_DEV_INFO& adapter, const STA_SME_CALLBACKS* table)
{
    if (!table || table->version > smeVersionMax)
        return Status::BadArgument;
    if (!adapter.smeCallbacks) {
        adapter.smeCallbacks = OsBlock<STA_SME_CALLBACKS>::allocate();
        if (!adapter.smeCallbacks)
            return Status::NoMemoryForCopy;
    }
    *adapter.smeCallbacks = *table;
    markBssContext(adapter, 1);
    return Status::Done;
}

Status wlanSmeCallbacksInit(WLAN_DEV_INFO& adapter, uint16_t version)
{
    STA_SME_CALLBACKS table = stationCallbacks;
    table.version = version;
    return wlanSmeCallbacksRegister(adapter, &table);
}

const STA_SME_CALLBACKS* wlanSmeCallbacks(const WLAN_DEV_INFO& adapter)
{
    return adapter.smeCallbacks.get();
}

void wlanSmeCallbacksFree(WLAN_DEV_INFO& adapter)
{
    adapter.smeCallbacks.reset();
    markBssContext(adapter, 0);
}

} // namespace zel
