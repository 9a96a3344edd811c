// The host-target client of the glue.

#include "base/atomic.h"
#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "base/rules.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/device/glue/dev_ops.h"
#include "common/lmac/device/glue/glue.h"
#include "common/lmac/device/glue/htc_client.h"
#include "common/lmac/device/glue/upcall.h"
#include "common/lmac/device/tx/htc_tx.h"
#include "common/lmac/htc/hif/hif.h"
#include "common/lmac/htc/htc/htc.h"
#include "common/lmac/htc/osl/winxp/nbuf/osl_nbuf.h"
#include "common/lmac/htc/wmi/wmi.h"
#include "ndis/adapter.h"
#include "usb/data_out.h"
#include "usb/driver_threads.h"
#include "wlan/cserv/cserv.h"
#include "wlan/node/sib.h"

namespace zel {

namespace {

// The services after WMI, in the order they are connected.
constexpr HtcService connectOrder[] = {
    HtcService::Beacon,         HtcService::Reserved1,      HtcService::Reserved2,
    HtcService::Management,     HtcService::DataBestEffort, HtcService::DataBackground,
    HtcService::DataVideo,      HtcService::DataVoice,
};
static_assert(std::size(connectOrder) == htcClientServices);

constexpr uint8_t frameTypeMask = 0x0C;
constexpr uint8_t frameTypeData = 0x08;

// Results of the EEPROM request as the OID handlers know them.
constexpr uint32_t eepromDone = 0;
constexpr uint32_t eepromNoRequest = 14;
constexpr uint32_t eepromTooShort = 15;
constexpr uint32_t eepromFailed = 22;
constexpr uint32_t eepromOther = 17;
constexpr uint32_t halEepromTooShort = 10;  // HAL_ESIZE
constexpr uint32_t halEepromWriteFailed = 11;
constexpr uint32_t halEepromCaps = 8;

// The EEPROM request record: u16 kind, u16 data length, the u32 direction, then
// the data.
constexpr size_t eepromDirectionOffset = 4;
constexpr uint32_t eepromDirectionRead = 0;
constexpr uint32_t eepromDirectionWrite = 1;

// Beacon-event data: the stuck flag. Target transmit status: a word and two bytes.
constexpr uint32_t beaconEventLength = 1;
constexpr uint32_t txStatusEventLength = 6;

HtcClientState& client(OS_DEV_INFO& os) { return os.htcClient; }

uint16_t serviceOfEndpoint(const OS_DEV_INFO& os, uint8_t endpointId)
{
    for (uint32_t i = 0; i < htcClientServices; ++i)
        if (os.htcClient.endpoints[i] == endpointId)
            return static_cast<uint16_t>(static_cast<uint16_t>(HtcService::Beacon) + i);
    return 0;
}

DevGlueHandle* glueOf(OS_DEV_INFO& os) { return os.pWlanDevInfo != nullptr ? os.pWlanDevInfo->glue : nullptr; }

bool ownNodeAssociated(WLAN_DEV_INFO& adapter)
{
    return adapter.pOwnSib != nullptr &&
           wlanSibFlags(*adapter.pOwnSib).all(NodeFlag::Authenticated | NodeFlag::Associated | NodeFlag::Joined);
}

// A sent frame goes up through the upcall table its device was attached with;
// once the device is gone, through the glue's own, so that it is still freed.
const DevUpcallTable& upcallsOf(const WLAN_DEV_INFO& adapter)
{
    const DevGlueHandle* glue = adapter.glue;
    if (glue != nullptr && glue->device != nullptr && glue->device->upcalls != nullptr)
        return *glue->device->upcalls;
    return devUpcallTable;
}

} // namespace

Status htcClientRegister(OS_DEV_INFO* os)
{
    assertPassiveLevel(ZEL_HERE);
    HTCInit({.targetCreated = htcClientTargetReady, .targetRemoved = htcClientRemoved});
    client(*os).startResult = Status::Failed;
    if (HIFDeviceInserted(*os) == nullptr)
        return Status::Failed;
    // Without a target that answered READY there is nothing for the device to talk
    // to: the attach must not go on as if there were.
    return client(*os).startResult == Status::Done ? Status::Done : Status::Failed;
}

Status htcClientTargetReady(OS_DEV_INFO* os, HtcTarget* target)
{
    assertPassiveLevel(ZEL_HERE);
    os->htcTarget = target;
    return htcClientStart(os);
}

Status htcClientStart(OS_DEV_INFO* os)
{
    assertPassiveLevel(ZEL_HERE);
    constexpr uint32_t clientWord = 0;
    HTCSetOsHandles(os->htcTarget, os->pWlanDevInfo, os, &clientWord);
    os->hifDevice = HTCGetHifHandle(os->htcTarget);
    os->wmiContext = wmi_attach(os->pWlanDevInfo, os, wmiEventHandler);
    client(*os).startResult = htcServicesConnect(os, nullptr);
    return client(*os).startResult;
}

Status htcServicesConnect(OS_DEV_INFO* os, void*)
{
    assertPassiveLevel(ZEL_HERE);
    HtcTarget* target = os->htcTarget;
    HtcClientState& state = client(*os);
    for (uint32_t& endpoint : state.endpoints)
        endpoint = htcEndpointNotConnected;
    const Status ready = HTCWaitTarget(target);
    if (ready != Status::Done)
        return ready;
    if (os->wmiContext != nullptr)
        wmi_connect(target, os->wmiContext, state.wmiEndpoint);

    for (const HtcService service : connectOrder) {
        const HtcServiceConnectReq request{.serviceId = static_cast<uint16_t>(service),
                                           .connectionFlags = 0,
                                           .metadata = nullptr,
                                           .metadataLength = 0,
                                           .context = os,
                                           .txComplete = htcTxComplete,
                                           .rx = htcRxDispatch,
                                           .connectWord = 0};
        int32_t assigned = -1;
        const Status result = HTCConnectService(target, request, assigned);
        // An unanswered connect reports the last answered endpoint: keep the
        // service unconnected instead, so that nothing goes to another's endpoint.
        state.endpoints[htcClientEndpointIndex(static_cast<uint16_t>(service))] =
            result == Status::Done ? static_cast<uint32_t>(assigned) : htcEndpointNotConnected;
    }
    return HTCStart(target);
}

void htcClientStop(DevGlueHandle* glue)
{
    assertPassiveLevel(ZEL_HERE);
    OS_DEV_INFO* os = glue->adapter->pOsDevInfo;
    if (os->wmiContext != nullptr)
        wmi_stop(os->wmiContext);
    if (os->htcTarget != nullptr)
        HTCDrainAll(os->htcTarget);
}

void htcClientWmiStop(WLAN_DEV_INFO* adapter)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    if (adapter->pOsDevInfo->wmiContext != nullptr)
        wmi_stop(adapter->pOsDevInfo->wmiContext);
}

void htcClientRestart(DevGlueHandle* glue)
{
    assertPassiveLevel(ZEL_HERE);
    OS_DEV_INFO* os = glue->adapter->pOsDevInfo;
    if (os->htcTarget == nullptr)
        return;
    client(*os).startResult = htcServicesConnect(os, nullptr);
    if (os->wmiContext != nullptr)
        wmi_start(os->wmiContext);
    devTargetVapCreate(glue);
    devTargetNodeCreate(glue);
    devTargetIcUpdate(glue);
}

void htcClientRemoved(WLAN_DEV_INFO* adapter)
{
    assertPassiveLevel(ZEL_HERE);
    OS_DEV_INFO* os = adapter->pOsDevInfo;
    if (os->wmiContext != nullptr) {
        wmi_detach(os->wmiContext);
        os->wmiContext = nullptr;
    }
    if (os->htcTarget != nullptr) {
        HTCDestroy(os->htcTarget);
        os->htcTarget = nullptr;
    }
}

void htcClientDeviceRemoved(OS_DEV_INFO* os)
{
    assertPassiveLevel(ZEL_HERE);
    HIFDeviceRemoved(*os);
}

void htcRxDispatch(void* context, NBUF_DESC* buffer, uint8_t)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    auto& os = *static_cast<OS_DEV_INFO*>(context);
    DevGlueHandle* glue = glueOf(os);
    if (glue == nullptr || glue->device == nullptr || glue->ops == nullptr) {
        osl_nbuf_free(buffer);
        return;
    }
    glue->ops->zel_htc_wmi_event(glue->device, buffer);
}

void htcTxComplete(void* context, NBUF_DESC* buffer, uint8_t endpointId)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    auto& os = *static_cast<OS_DEV_INFO*>(context);
    const uint16_t service = serviceOfEndpoint(os, endpointId);
    if (service == static_cast<uint16_t>(HtcService::Beacon)) {
        osl_nbuf_free(buffer);
        return;
    }
    if (service == static_cast<uint16_t>(HtcService::Management))
        osl_nbuf_pull_head(buffer, htcMgmtHeaderLength);
    else if (htcIsDataService(service))
        osl_nbuf_pull_head(buffer, htcDataHeaderLength);

    WLAN_DEV_INFO& adapter = *os.pWlanDevInfo;
    if (atomicLoad(os.threads.sendComplete.started) == 0 || usbSendCompleteRingPut(adapter, buffer) != 0) {
        osl_nbuf_free(buffer);
        return;
    }
    KeSetEvent(&os.threads.sendComplete.wake, 0, FALSE);
}

void htcTxStatusLocal(NBUF_DESC* buffer)
{
    assertPassiveLevel(ZEL_HERE);
    WLAN_DEV_INFO& adapter = *buffer->adapter;
    OS_DEV_INFO& os = *adapter.pOsDevInfo;
    if (os.htcTarget != nullptr)
        HTCTxFlush(os.htcTarget);

    DevTxRssiStatus status{.frameCount = 1};
    const bool data = osl_nbuf_len(buffer) > 0 && (buffer->data[0] & frameTypeMask) == frameTypeData;
    if (data)
        status.statusWord = atomicLoad(os.htcClient.targetTxWord);

    const DevUpcallTable& upcalls = upcallsOf(adapter);
    SIB* node = buffer->destNode != nullptr ? buffer->destNode : adapter.pOwnSib;
    if (node != nullptr && upcalls.txStatusRssi != nullptr)
        upcalls.txStatusRssi(node, &status);
    const DevTxCompletion completion{};
    if (upcalls.txComplete != nullptr)
        upcalls.txComplete(buffer, &completion);
    else
        osl_nbuf_free(buffer);
}

void htcTxStatusDrain(OS_DEV_INFO* os)
{
    assertPassiveLevel(ZEL_HERE);
    if (os == nullptr || os->pWlanDevInfo == nullptr)
        return;
    NBUF_DESC* buffer = nullptr;
    while (usbSendCompleteRingGet(*os->pWlanDevInfo, buffer) == 0)
        htcTxStatusLocal(buffer);
}

void wmiEventHandler(WLAN_DEV_INFO* adapter, uint32_t eventId, const uint8_t* data, uint32_t length)
{
    assertPassiveLevel(ZEL_HERE);
    OS_DEV_INFO& os = *adapter->pOsDevInfo;
    ByteReader event{data, data != nullptr ? length : 0};
    switch (eventId) {
    case wmievent::Beacon: {
        DevGlueHandle* glue = adapter->glue;
        if (length < beaconEventLength || glue == nullptr || glue->device == nullptr || glue->ops == nullptr)
            return;
        glue->ops->zel_htc_beacon_event(glue->device, data, length);
        return;
    }
    case wmievent::BeaconMiss:
        if (ownNodeAssociated(*adapter))
            cservBmissNotify(*adapter);
        return;
    case wmievent::CommandDone:
        KeSetEvent(&os.targetReadyEvent, 0, FALSE);
        return;
    case wmievent::TargetTxStatus: {
        if (length < txStatusEventLength)
            return;
        const uint32_t word = event.be32();
        os.htcClient.targetTxBytes[0] = event.u8();
        os.htcClient.targetTxBytes[1] = event.u8();
        atomicStore(os.htcClient.targetTxWord, word);
        return;
    }
    default:
        return;
    }
}

void devCbResume(DevGlueHandle* glue)
{
    usbTxResume(*glue->adapter);
}

uint32_t devEepromRequest(DevGlueHandle* glue, void* request, uint32_t read)
{
    assertPassiveLevel(ZEL_HERE);
    if (request == nullptr)
        return eepromNoRequest;
    const std::span<uint8_t> direction{static_cast<uint8_t*>(request) + eepromDirectionOffset, sizeof(uint32_t)};
    ByteWriter{direction}.le32(read ? eepromDirectionRead : eepromDirectionWrite);
    const uint32_t result = glue->ops->zel_eep_req(glue->device, request, read);
    ByteWriter{direction}.le32(0);
    switch (result) {
    case 0: return eepromDone;
    case halEepromCaps:
    case halEepromWriteFailed: return eepromFailed;
    case halEepromTooShort: return eepromTooShort;
    default: return eepromOther;
    }
}

void devTargetModeSet(DevGlueHandle* glue, uint32_t value)
{
    assertPassiveLevel(ZEL_HERE);
    OS_DEV_INFO& os = *glue->adapter->pOsDevInfo;
    if (os.htcClient.modeValue == value)
        return;
    os.htcClient.modeValue = value;
    glue->ops->zel_set_board_value_mode(glue->device, value);
}

} // namespace zel
