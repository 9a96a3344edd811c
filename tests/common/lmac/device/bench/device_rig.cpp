/*
 * Builds a working device object over the simulated USB adapter and takes it apart again. `up`
 * allocates the structures, starts the USB side and the host-target client, fills the recording
 * HAL and upcall tables, and only then lets `deviceBuild` tie them together. From there, calls the
 * device makes downwards land in `RigHal::calls`, and what it passes upwards lands in the static
 * `station`. `down` reverses this on the same NDIS thread: traffic stops first, then the device is
 * cleaned up, then memory is released.
 */
#include "tests/common/lmac/device/bench/device_rig.h"

#include <cstring>

#include "common/lmac/device/core/attach.h"
#include "common/lmac/device/glue/htc_client.h"
#include "common/lmac/device/htc_client/htc_open.h"
#include "common/lmac/device/rx/htc_rx.h"
#include "common/lmac/device/os_shim.h"
#include "common/lmac/device/tasklet.h"
#include "common/lmac/device/tx/htc_tx.h"
#include "common/lmac/htc/htc/htc.h"
#include "common/lmac/htc/osl/winxp/nbuf/osl_nbuf.h"
#include "ndis/adapter.h"
#include "ndis/config/registry_table.h"
#include "ndis/os/buffer_pool.h"
#include "ndis/os/nbuf.h"
#include "ndis/os/os_memory.h"
#include "ndis/startup.h"
#include "ndis/teardown.h"
#include "platform/kernel.h"
#include "usb/data_in.h"
#include "usb/data_out.h"
#include "usb/driver_threads.h"
#include "usb/pipes.h"
#include "usb/recovery.h"
#include "wlan/node/sib.h"

namespace zel::test {

// Static because the upcalls are plain function pointers without captures, and `txComplete` does
// not even get a handle. All rigs therefore share one record, which `up` clears and `down` leaves
// readable.
StationSide DeviceRig::station;

namespace {

// What the glue attach asks the receive set-up for.
constexpr uint32_t rxDescriptors = 256;
// The hardware queues of the four access categories, in the HAL's order.
constexpr int32_t acQueues[devAccessCategories] = {1, 0, 2, 3};

// Valid only while `state` is the first member of `RigHal` and the device's `hal` points at that
// member, as `deviceBuild` sets it.
RigHal& rigOf(HalState* hal) { return *reinterpret_cast<RigHal*>(hal); }

// The locks rest on events that are signalled while nobody holds them. Reading the state does not
// wait, so this works even when the caller holds the lock.
bool eventFree(KEVENT& event) { return KeReadStateEvent(&event) != 0; }

// Takes the snapshot at the moment of the call, so a test can check afterwards that the device was
// awake and held the right locks. Needs `hal.device` to be set before the first recorded HAL call.
void note(HalState* state, const char* method, uint32_t argument = 0)
{
    RigHal& hal = rigOf(state);
    ZelDevicePower& power = hal.device->power;
    hal.calls.push_back({method, argument, power.wakeCount, eventFree(power.lock.event()),
                         !eventFree(power.resetLock.event()), power.requested != power.current});
}

void halMethodsFill(HalMethodTable& m)
{
    // Each capability query is refused and the result pointer is left unwritten.
    m.getCapability = [](HalState*, HalCap, uint32_t, uint32_t*) -> uint32_t { return HAL_EINVAL; };
    m.setCapability = [](HalState*, HalCap, uint32_t, uint32_t, uint32_t*) -> uint32_t { return 0; };
    // The call is recorded before `resetFails` is looked at, so a refused reset appears in `calls`
    // too. Without a channel the recorded argument is 0.
    m.reset = [](HalState* h, HalOpMode opMode, HalChannelSummary* channel, uint32_t, uint8_t, uint8_t, uint32_t,
                 uint32_t, uint32_t* status) -> uint32_t {
        note(h, "reset", channel != nullptr ? channel->channelFlags : 0);
        *status = 0;
        return rigOf(h).resetFails ? 0 : 1;
    };
    // The comma records the call first and then yields 1 as the result; the methods below use the
    // same form.
    m.phyDisable = [](HalState* h) -> uint32_t { return note(h, "phyDisable"), 1; };
    m.disable = [](HalState* h) -> uint32_t { return note(h, "disable"), 1; };
    m.configPcieSerdes = [](HalState* h, uint32_t restore) { note(h, "configPcieSerdes", restore); };
    m.applyOperatingMode = [](HalState* h) { note(h, "applyOperatingMode"); };
    m.enableReceive = [](HalState* h) { note(h, "enableReceive"); };
    m.startPcuReceive = [](HalState* h) { note(h, "startPcuReceive"); };
    m.setMulticastFilter = [](HalState* h, uint32_t low, uint32_t) { note(h, "setMulticastFilter", low); };
    m.getRxFilter = [](HalState* h) -> uint32_t { return rigOf(h).filter; };
    // Stored as well as recorded, so that `getRxFilter` gives back the last value written. The
    // read itself leaves no entry in `calls`.
    m.setRxFilter = [](HalState* h, uint32_t filter) {
        rigOf(h).filter = filter;
        note(h, "setRxFilter", filter);
    };
    m.setMacAddress = [](HalState* h, const uint8_t*) -> uint32_t { return note(h, "setMacAddress"), 1; };
    m.setBssIdMask = [](HalState* h, const uint8_t*) -> uint32_t { return note(h, "setBssIdMask"), 1; };
    m.setInterrupts = [](HalState* h, uint32_t mask) -> uint32_t {
        rigOf(h).interrupts = mask;
        return note(h, "setInterrupts", mask), 0;
    };
    m.setPowerMode = [](HalState* h, uint32_t mode, uint32_t) -> uint32_t { return note(h, "setPowerMode", mode), 1; };
    m.setRxAbort = [](HalState* h, uint32_t on) -> uint32_t { return note(h, "setRxAbort", on), 1; };
    m.getInterrupts = [](HalState* h) -> uint32_t { return rigOf(h).interrupts; };
    // This method and those after it answer 1 without a note, so a test cannot look for them in
    // `calls`.
    m.detectCardPresent = [](HalState*) -> uint32_t { return 1; };
    m.gpioCfgInput = [](HalState*, uint32_t) -> uint32_t { return 1; };
    m.gpioCfgOutput = [](HalState*, uint32_t, uint32_t) -> uint32_t { return 1; };
    m.gpioSet = [](HalState*, uint32_t, uint32_t) -> uint32_t { return 1; };
    m.gpioSetMasked = [](HalState*, uint32_t, uint32_t) -> uint32_t { return 1; };
    m.stopTxDma = [](HalState*, uint32_t) -> uint32_t { return 1; };
}

// The station's side of the upcall table.
void upcallsFill(DevUpcallTable& u)
{
    u.rxFilterFlags = [](DevGlueHandle*) { return DeviceRig::station.rxFilterFlags; };
    // The upcall owns the frame. Its bytes and status are copied before the free, so a test can
    // look at them long after the buffer went back to its pool.
    u.rxIndicate = [](DevGlueHandle*, NBUF_DESC* frame, ZelRxStatus* status, uint32_t key) -> int {
        DeviceRig::station.received.push_back({{frame->data, frame->data + osl_nbuf_len(frame)}, *status, key});
        osl_nbuf_free(frame);
        return DeviceRig::station.rxResult;
    };
    u.txComplete = [](NBUF_DESC* frame, const DevTxCompletion*) {
        DeviceRig::station.completed.push_back({{frame->data, frame->data + osl_nbuf_len(frame)}});
        osl_nbuf_free(frame);
    };
    // Keeps the node's address only, for comparison; the node may be gone by the time a test reads
    // the entry.
    u.txStatusRssi = [](SIB* node, const DevTxRssiStatus* status) {
        DeviceRig::station.statuses.push_back({node, status->statusWord});
    };
    u.pause = [](DevGlueHandle*) { ++DeviceRig::station.pauses; };
    u.resume = [](DevGlueHandle*) { ++DeviceRig::station.resumes; };
}

// The device object as the device attach leaves it once the HAL is attached:
// invalid until the first open, with the next open a full one, its links into
// HTC copied, both radio bits on and the station's operating mode.
void deviceBuild(DeviceRig& rig)
{
    // Needs the host-target client to be registered already, since the WMI context, the target and
    // the endpoint numbers are copied from `os` once and not refreshed.
    ZelDevice& d = *rig.device;
    d.upcalls = &rig.upcalls;
    d.os = rig.os;
    d.glue = rig.glue;
    d.hal = &rig.hal.state;
    d.flags.set(DevFlag::Invalid);
    d.targetResetMark = 1;
    d.power.lock.init();
    d.power.resetLock.init();
    d.led.lock.init();  // a board without LEDs: the block holds its lock and the HAL
    d.led.hal = d.hal;
    d.wmi = rig.os->wmiContext;
    d.htc.target = rig.os->htcTarget;
    // The order counts: entry i becomes `d.htc.endpoints[i]`, so moving a service here moves its
    // endpoint in the device.
    constexpr HtcService links[] = {HtcService::Beacon,    HtcService::Management,     HtcService::DataVoice,
                                    HtcService::DataVideo, HtcService::DataBestEffort, HtcService::DataBackground};
    for (size_t i = 0; i < std::size(links); ++i)
        d.htc.endpoints[i] = rig.os->htcClient.endpoints[htcClientEndpointIndex(static_cast<uint16_t>(links[i]))];
    zel_htc_endpoint_map_init(&d);
    // Category 0 goes to hardware queue 1 and category 1 to queue 0; the other two keep their own
    // number.
    for (uint32_t ac = 0; ac < devAccessCategories; ++ac)
        d.queues.acMap[ac] = acQueues[ac];
    d.radio.opMode = HalOpMode::Station;
    // Written out because zero is a taken slot, not an empty one.
    for (uint8_t& slot : d.radio.beaconSlots)
        slot = devBeaconSlotEmpty;
    d.flags.set(devRadioOn);
    zel_tasklet_init(*rig.os, d.rx.tasklet, zel_htc_rx_tasklet, &d);

    // From here on the device can be reached from the glue and the OS side. `up` makes its next
    // call through `ops`, and `down` takes a non-null `glue->device` as the sign that there is a
    // device to clean up.
    rig.glue->device = &d;
    rig.glue->ops = &zelDevOps;
    rig.os->device = &d;
}

} // namespace

// Returns copies in the order the calls were made, and an empty list when the method was not
// called.
std::vector<HalCall> RigHal::callsOf(const std::string& method) const
{
    std::vector<HalCall> found;
    for (const HalCall& call : calls)
        if (call.method == method)
            found.push_back(call);
    return found;
}

// WMI has a field of its own in the client; the other services are looked up by index. Reads `os`,
// so it is for use between `up` and `down`.
uint8_t DeviceRig::endpointOf(uint16_t service) const
{
    if (service == static_cast<uint16_t>(HtcService::Wmi))
        return static_cast<uint8_t>(os->htcClient.wmiEndpoint);
    return static_cast<uint8_t>(os->htcClient.endpoints[htcClientEndpointIndex(service)]);
}

// Each step that fails writes its reason and leaves the lambda with `ok` still false. What was
// built up to then stays in place; nothing is released here.
bool DeviceRig::up(std::string& why)
{
    station = StationSide{};
    target = &zelsim::adapter(0);
    bool ok = false;
    const bool ran = zelsim::runOnNdisThread([&] {
        adapter = static_cast<WLAN_DEV_INFO*>(osMemAlloc(sizeof(WLAN_DEV_INFO)));
        os = static_cast<OS_DEV_INFO*>(osMemAlloc(sizeof(OS_DEV_INFO)));
        glue = static_cast<DevGlueHandle*>(osMemAlloc(sizeof(DevGlueHandle)));
        device = static_cast<ZelDevice*>(zel_zalloc(sizeof(ZelDevice)));
        ownNode = static_cast<SIB*>(osMemAlloc(sizeof(SIB)));
        if (!adapter || !os || !glue || !device || !ownNode) {
            why = "no memory";
            return;
        }
        // The later steps and `down` read flags and pointers that must start out as zero. The
        // casts to `void*` keep the compiler from warning about clearing a class type.
        std::memset(static_cast<void*>(adapter), 0, sizeof(WLAN_DEV_INFO));
        std::memset(static_cast<void*>(os), 0, sizeof(OS_DEV_INFO));
        std::memset(static_cast<void*>(glue), 0, sizeof(DevGlueHandle));
        std::memset(static_cast<void*>(ownNode), 0, sizeof(SIB));
        adapter->pOsDevInfo = os;
        adapterLocksInit(*adapter);
        os->pWlanDevInfo = adapter;
        miniport = &zelsim::createMiniport(zelsim::device());
        miniport->adapterContext = adapter;
        os->miniportAdapterHandle = miniport->block;
        if (ReadDriverDefaultRegistryParameters(*adapter, adapter->activeConfig) != NDIS_STATUS_SUCCESS) {
            why = "registry defaults";
            return;
        }
        if (hwAttachTarget(*adapter, nullptr) != NDIS_STATUS_SUCCESS ||
            hwAllocateSharedMemory(*adapter) != NDIS_STATUS_SUCCESS) {
            why = "USB bring-up";
            return;
        }
        // Set before the allocation, so the mark is there even when only part of the pools came
        // up.
        adapter->built.set(Built::PacketPools);
        if (osAllocPacketPools(*adapter) != NDIS_STATUS_SUCCESS) {
            why = "packet pools";
            return;
        }
        glue->adapter = adapter;
        adapter->glue = glue;
        if (!succeeded(htcClientRegister(os))) {
            why = "the host-target client did not start";
            return;
        }
        // Comes before anything can call the HAL, because `note` follows this pointer.
        hal.device = device;
        halMethodsFill(hal.state.methods);
        upcallsFill(upcalls);
        deviceBuild(*this);
        // Zero means success here, unlike the HAL's methods, where 1 does.
        if (glue->ops->zel_rx_init(device, rxDescriptors) != 0) {
            why = "receive set-up";
            return;
        }
        devTargetVapCreate(glue);
        devTargetNodeCreate(glue);
        devTargetIcUpdate(glue);
        ok = true;
    });
    // Replaces whatever reason a step may have written, since a run that did not finish has no
    // usable result.
    if (!ran)
        why = "the NDIS thread did not finish";
    return ran && ok;
}

void DeviceRig::down()
{
    // Makes a second call, or one without an `up` before it, do nothing.
    if (adapter == nullptr)
        return;
    zelsim::runOnNdisThread([&] {
        // The threads go first, so that none of them works on the pipes while the lines below
        // cancel and drain them.
        stopDriverThreads(*adapter);
        os->usbReady = 0;
        // Skipped when the bring-up stopped before the command pipe existed. Transfers are
        // cancelled and pipe recovery has ended before the queues are drained, so that nothing is
        // still in flight for them.
        if (adapter->built.any(Built::CmdPipe)) {
            usbRxCancel(*adapter);
            usbIntrCancel(*adapter);
            usbTxCancel(*adapter);
            usbCmdCancel(*adapter);
            usbWaitPipeRecovery(*adapter);
            usbTxQueueDrain(*adapter);
            usbCmdQueueDrain(*adapter);
        }
        // Frames HTC has finished still go up to the station first.
        htcTxStatusDrain(os);
        // What the glue detach does with the device, short of the HAL detach.
        if (glue != nullptr && glue->device != nullptr) {
            // The tasklet was set up with the device as its argument, so it has to be stopped
            // before the receive side it works on is cleaned up.
            zel_tasklet_kill(*os, device->rx.tasklet);
            glue->ops->zel_rx_cleanup(device);
            glue->ops->zel_tx_cleanup(device);
            // The links are cut only after the two cleanups, which are called through `ops`, and
            // before the device is freed, so no pointer to freed memory stays behind in the glue
            // or `os`.
            glue->device = nullptr;
            glue->ops = nullptr;
            os->device = nullptr;
        }
        adapter->glue = nullptr;
        htcClientDeviceRemoved(os);
        // Freed by the partner of the call that allocated it: `zel_free` for the device,
        // `osMemFree` with the size for the glue and the node.
        if (device != nullptr)
            zel_free(device);
        if (glue != nullptr)
            osMemFree(glue, sizeof(DevGlueHandle));
        if (ownNode != nullptr)
            osMemFree(ownNode, sizeof(SIB));
        // Last, because the steps above still use both `adapter` and `os`, which the rig does not
        // free itself.
        freeResources(adapter);
    });
    zelsim::destroyMiniport(*miniport);
    // Marks the rig as down for the check at the top.
    adapter = nullptr;
    device = nullptr;
    glue = nullptr;
}

// The caller owns the returned frame until it hands it down. Null means that the pool gave no
// buffer.
NBUF_DESC* rigFrame(OS_DEV_INFO& os, const std::vector<uint8_t>& bytes)
{
    NBUF_DESC* frame = osl_nbuf_alloc(os, OslNbufPool::General, static_cast<uint16_t>(bytes.size()));
    if (frame == nullptr)
        return nullptr;
    std::memcpy(frame->data, bytes.data(), bytes.size());
    // The length is kept twice, in the segment and in the frame's total. The frame has one
    // segment, so both are equal: 60 bytes give 60 and 60.
    nbuf::setSegLen(*frame, static_cast<uint32_t>(bytes.size()));
    frame->totalLen = static_cast<uint32_t>(bytes.size());
    return frame;
}

} // namespace zel::test
