// Releasing what start-up built. Each step undoes only what initialise got as far
// as building, so the same routine serves a failed initialise and a halt.

#include "ndis/teardown.h"

#include "base/rules.h"
#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "ndis/config/config_files.h"
#include "ndis/miniport.h"
#include "ndis/os/os_memory.h"
#include "ndis/os/packets.h"
#include "ndis/request/private_control.h"
#include "security/ccx/ccx.h"
#include "security/leap/leap.h"
#include "usb/bringup.h"
#include "usb/driver_threads.h"
#include "usb/pipes.h"
#include "usb/recovery.h"
#include "wlan/channel/channel_change.h"
#include "wlan/channel/channel_list.h"
#include "wlan/channel/cwm.h"
#include "wlan/cserv/cserv_info.h"
#include "wlan/keys/key_table.h"
#include "wlan/mlme/sme_callbacks.h"
#include "wlan/node/sib.h"
#include "wlan/rates/bss_context.h"
#include "wlan/rates/rate_tables.h"
#include "wlan/scan/scan_table.h"
#include "security/crypto/blowfish.h"
#include "security/pmkid_candidate.h"

namespace zel {
namespace {

// Lets the terminator word reach the target before the pipes are cancelled.
constexpr ULONG terminatorDrainMicroseconds = 100;

struct PipeTeardown {
    Built built;
    int (*cancel)(WLAN_DEV_INFO&);
    int (*free)(WLAN_DEV_INFO&);
};

// The order in which transfers are cancelled: receive first, so that nothing new
// is handed up while the sending pipes drain.
constexpr PipeTeardown pipesByCancel[] = {
    {Built::RxPipe, usbRxCancel, usbRxPipeFree},
    {Built::IntrPipe, usbIntrCancel, usbIntrPipeFree},
    {Built::TxPipe, usbTxCancel, usbTxPipeFree},
    {Built::CmdPipe, usbCmdCancel, usbCmdPipeFree},
};

// The order in which their contexts go: the order bring-up made them in.
constexpr PipeTeardown pipesByFree[] = {
    {Built::TxPipe, usbTxCancel, usbTxPipeFree},
    {Built::RxPipe, usbRxCancel, usbRxPipeFree},
    {Built::IntrPipe, usbIntrCancel, usbIntrPipeFree},
    {Built::CmdPipe, usbCmdCancel, usbCmdPipeFree},
};

// The station state that returns the channel-width manager to its start.

template <typename T>
void freeBlock(T*& block)
{
    if (block) {
        osMemFree(block, sizeof(T));
        block = nullptr;
    }
}

// The MLME's scan lists: the adapter's list, and for a background list the main
// list it links to.
void freeScanLists(WLAN_DEV_INFO& adapter)
{
    SCAN_LIST* list = adapter.scanList;
    adapter.scanList = nullptr;
    while (list) {
        SCAN_LIST* next = list->mainList;
        wlanScanListReleaseBuffers(*list);
        osMemFree(list, sizeof(SCAN_LIST));
        list = next;
    }
}

void freeConnectionServices(WLAN_DEV_INFO& adapter)
{
    CSERV_INFO* cserv = adapter.cserv;
    if (!cserv)
        return;
    wlanScanListReleaseBuffers(cserv->scanList);
    wlanScanChanListFree(cserv->bkChannelOrder);
    freeBlock(adapter.cserv);
}

} // namespace

void freeStationResources(WLAN_DEV_INFO& adapter, bool deleteTimers)
{
    assertPassiveLevel(ZEL_HERE);
    stopNdisTimers(adapter, deleteTimers);
    wlanHalStop(adapter);
    wlanBssTxStateClear(adapter);
    zel_cwm_newstate(adapter, CwmStaState::Init);

    WLAN_CONFIG& active = adapter.activeConfig;
    WLAN_CONFIG& config = adapter.config;
    // The registry copy's channel pointers were set to the same entries.
    if (config.pCurChannel == active.pCurChannel)
        config.pCurChannel = nullptr;
    if (config.pHomeChannel == active.pHomeChannel)
        config.pHomeChannel = nullptr;
    if (active.pClist)
        wlanChanListFree(adapter, active);
    active.pClist = nullptr;
    active.pCurChannel = nullptr;
    active.pHomeChannel = nullptr;

    freeBlock(adapter.pOwnBss);
    freeBlock(adapter.vportBaseBss);
    keyTableFree(adapter);
    pmkidCandidateListFree(adapter);

    freeScanLists(adapter);
    freeConnectionServices(adapter);
    adapter.pBlowfishCtx.reset();
    if (OS_DEV_INFO* os = adapter.pOsDevInfo)
        os->sleepPerfData.reset();

    if (adapter.pSibBlock) {
        wlanSibTableFree(adapter, adapter.pSibBlock);
        freeBlock(adapter.pSibBlock);
        adapter.pOwnSib = nullptr;
    }
    wlanSmeCallbacksFree(adapter);
    if (adapter.pOsDevInfo)
        adapter.pOsDevInfo->ready = 0;
}

void stopDriverThreads(WLAN_DEV_INFO& adapter)
{
    assertPassiveLevel(ZEL_HERE);
    if (!adapter.pOsDevInfo)
        return;
    usbSendThreadStop(adapter);
    usbSendCompleteThreadStop(adapter);
    usbRecoveryThreadStop(adapter);
    zelCommonThreadStop(adapter);
}

void freeResources(WLAN_DEV_INFO* adapter)
{
    assertPassiveLevel(ZEL_HERE);
    if (!adapter)
        return;
    OS_DEV_INFO* os = adapter->pOsDevInfo;
    const Flags<Built> built = adapter->built;

    if (os) {
        if (os->shutdownHandlerRegistered) {
            NdisMDeregisterAdapterShutdownHandler(os->miniportAdapterHandle);
            os->shutdownHandlerRegistered = 0;
        }

        if (built.any(Built::Timers))
            freeStationResources(*adapter, true);
        if (built.any(Built::RateTables))
            wlanRateTablesFree(*adapter);
        if (adapter->config.pClist)
            wlanChanListFree(*adapter, adapter->config);
        if (adapter->glue) {
            devDetach(adapter->glue);
            adapter->glue = nullptr;
        }

        if (built.any(Built::CmdPipe) && os->usbReady) {
            usbCmdSendTerminator(*adapter);
            NdisMSleep(terminatorDrainMicroseconds);
        }
        os->usbReady = 0;
        for (const PipeTeardown& pipe : pipesByCancel)
            if (built.any(pipe.built))
                pipe.cancel(*adapter);
        if (built.any(Built::TxPipe | Built::RxPipe | Built::IntrPipe | Built::CmdPipe))
            usbWaitPipeRecovery(*adapter);

        if (built.any(Built::DescMemory | Built::BufMemory | Built::PacketPools))
            freeNdisPools(*adapter);
        if (built.any(Built::Ccx))
            ccxDetach(*adapter);
        leapHashesClear(*adapter);
        probeExtraIesFree(*adapter);
        if (built.any(Built::Cwm))
            cwm_detach(*adapter);
        adapter->addRegArray.reset();

        for (const PipeTeardown& pipe : pipesByFree)
            if (built.any(pipe.built))
                pipe.free(*adapter);
        if (built.any(Built::DeviceDescriptor))
            usbFreeDescriptors(*adapter);

        osMemFree(os, sizeof(OS_DEV_INFO));
        adapter->pOsDevInfo = nullptr;
    }

    // The entry is released here and only here, where the count goes down with it.
    if (adapter->adapterSlot < adapterTableSize && adapterTable[adapter->adapterSlot] == adapter) {
        adapterTable[adapter->adapterSlot] = nullptr;
        if (adapterCount > 0)
            --adapterCount;
    }
    osMemFree(adapter, sizeof(WLAN_DEV_INFO));
}

} // namespace zel
