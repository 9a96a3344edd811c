// What the join, the beacon path, the start and the leave call out to, played
// by a record of the calls; the radio, the device, the keys and connection
// services answer as the case sets them.

#include "tests/wlan/mlme/join_double.h"

#include <cstdlib>
#include <cstring>

#include "common/lmac/device/glue/channel_list.h"
#include "common/lmac/device/glue/glue.h"
#include "common/lmac/device/glue/htc_client.h"
#include "ndis/os/buffer_pool.h"
#include "ndis/os/os_memory.h"
#include "security/ccx/ccx.h"
#include "wlan/channel/channel_change.h"
#include "wlan/channel/channel_list.h"
#include "wlan/channel/cwm.h"
#include "wlan/channel/join_flags.h"
#include "wlan/cserv/cserv.h"
#include "wlan/data/crypto.h"
#include "wlan/data/tx_queue.h"
#include "wlan/elements/info_element.h"
#include "wlan/elements/wmm_element.h"
#include "wlan/keys/key_table.h"
#include "wlan/keys/negotiation.h"
#include "wlan/mlme/mlme.h"
#include "wlan/mlme/probe.h"
#include "wlan/mlme/sme_callbacks.h"
#include "wlan/power/power.h"
#include "wlan/rates/rate_element.h"
#include "wlan/scan/scan_list.h"

namespace zel::test {

JoinWorld world;

namespace {

void call(std::string what) { world.calls.push_back(std::move(what)); }
std::string num(uint64_t v) { return std::to_string(v); }

const STA_SME_CALLBACKS sme{
    .version = 1,
    .joinConfirm = [](WLAN_DEV_INFO&, uint32_t status) { call("joinConfirm " + num(status)); },
    .startConfirm = [](WLAN_DEV_INFO&, uint32_t status) { call("startConfirm " + num(status)); },
    .leaveConfirm = [](WLAN_DEV_INFO&) { call("leaveConfirm"); },
};

} // namespace

JoinStation::JoinStation()
{
    world = JoinWorld{};
    adapter.pOsDevInfo = &os;
    os.pWlanDevInfo = &adapter;
    adapter.pOwnSib = &own;
    adapter.vportBaseBss = &bss;
    const uint8_t mac[6] = {0x00, 0x03, 0x7F, 0x01, 0x02, 0x03};
    std::memcpy(own.mac, mac, 6);
    std::memcpy(adapter.activeConfig.macAddr, mac, 6);
    const uint8_t rates[] = {0x82, 0x84, 0x8b, 0x96, 0x0c, 0x12, 0x18, 0x24, 0x30, 0x48, 0x60, 0x6c};
    bss.rateSet.count = sizeof rates;
    std::memcpy(bss.rateSet.rates, rates, sizeof rates);
    channels[0] = {.frequency = 2437, .flags = chan::Mode11g | ChanFlag::Cck};
    channels[1] = {.frequency = 5180, .flags = chan::Mode11na | ChanFlag::Ht40Allowed};
    channels[2] = {.frequency = 2412, .flags = chan::Mode11g | ChanFlag::Cck};
    adapter.activeConfig.pCurChannel = &channels[0];
    adapter.activeConfig.NetBand = WlanMode::B | WlanMode::G;
    world.nodes = {&own, &peer};
}

JoinStation::~JoinStation()
{
    if (adapter.pOwnBss)
        osMemFree(adapter.pOwnBss, sizeof(BSSDESCR));
}

BSSDESCR JoinStation::infrastructureBss(WLAN_CHANNEL& channel) const
{
    BSSDESCR d{};
    d.channel = &channel;
    d.type = BssType::Infrastructure;
    d.capability = static_cast<uint16_t>(dot11::Capability::Ess);
    d.beaconInterval = 100;
    std::memcpy(d.bssid, peer.mac, 6);
    d.ssid = {0, 4, {'h', 'o', 'm', 'e'}};
    return d;
}

Bytes beaconFrame(const Bytes& bssid, const Bytes& sender, uint64_t timestamp, uint16_t capability,
                  const Bytes& elements, uint16_t interval)
{
    Bytes f(beaconFixedEnd, 0);
    f[0] = dot11::frameControl0(dot11::ManagementSubtype::Beacon);
    std::fill(f.begin() + dot11::address1Offset, f.begin() + dot11::address1Offset + 6, 0xff);
    std::copy(sender.begin(), sender.end(), f.begin() + dot11::address2Offset);
    std::copy(bssid.begin(), bssid.end(), f.begin() + dot11::address3Offset);
    for (int i = 0; i < 8; ++i)
        f[dot11::managementHeaderLength + i] = static_cast<uint8_t>(timestamp >> (8 * i));
    f[32] = static_cast<uint8_t>(interval);
    f[33] = static_cast<uint8_t>(interval >> 8);
    f[34] = static_cast<uint8_t>(capability);
    f[35] = static_cast<uint8_t>(capability >> 8);
    f.insert(f.end(), elements.begin(), elements.end());
    return f;
}

Received::Received(Bytes frame) : bytes(std::move(frame))
{
    desc.data = bytes.data();
    nbuf::setSingle(desc, static_cast<uint32_t>(bytes.size()));
}

} // namespace zel::test

using zel::test::call;
using zel::test::num;
using zel::test::world;

namespace zel {

// Memory, time and buffers.
void* osMemAlloc(uint32_t size)
{
    if (world.memoryFails)
        return nullptr;
    return std::calloc(1, size);
}
void osMemFree(void* p, uint32_t) { std::free(p); }
uint32_t osGetSystemUpTime() { return world.nowMs; }
NBUF_DESC* wlanMgtFrameAlloc(WLAN_DEV_INFO&, uint32_t room, dot11::ManagementSubtype subtype, const uint8_t* destination,
                             const uint8_t* address2, const uint8_t* address3)
{
    auto& [desc, bytes] = world.buffers.emplace_back();
    bytes.assign(room, 0);
    bytes[0] = dot11::frameControl0(subtype);
    std::memcpy(bytes.data() + dot11::address1Offset, destination, 6);
    std::memcpy(bytes.data() + dot11::address2Offset, address2, 6);
    std::memcpy(bytes.data() + dot11::address3Offset, address3, 6);
    desc.data = bytes.data();
    nbuf::setSingle(desc, room);
    return &desc;
}
void osNbufChainFree(WLAN_DEV_INFO&, NBUF_DESC*) { call("frameFreed"); }

// The device.
int devVapJoin(DevGlueHandle*, uint32_t, const uint8_t* bssid, uint32_t flags)
{
    call("vapJoin " + num(bssid[5]) + " " + num(flags));
    return 0;
}
int devVapDown(DevGlueHandle*, uint32_t, uint32_t) { call("vapDown"); return 0; }
int devVapUp(DevGlueHandle*, uint32_t, const uint8_t* bssid, uint16_t, uint32_t flags)
{
    call("vapUp " + num(bssid[5]) + " " + num(flags));
    return 0;
}
void devForcePpmNotify(DevGlueHandle*, uint32_t, const uint8_t*) {}
void devTargetModeSet(DevGlueHandle*, uint32_t value) { world.targetMode = value; }
void devNodeRateSetUpdate(DevGlueHandle*, SIB*) {}
uint32_t devHasCapability(DevGlueHandle*, uint32_t) { return 0; }
uint32_t devTxTunableSet(DevGlueHandle*, uint8_t, uint32_t) { return 0; }
void devUpdateSlot(DevGlueHandle*, uint32_t shortSlot) { world.slot = shortSlot; }
void devBeaconSync(DevGlueHandle*) { call("beaconSync"); }
void devBeaconRssiUpdate(DevGlueHandle*) {}
void devGetTsf64(DevGlueHandle*, uint64_t* out) { *out = world.deviceTsf; }
WlanModes glueWirelessModesGet(DevGlueHandle*) { return world.deviceModes; }
uint8_t chanListBandFlagGet(DevGlueHandle*, Flags<ChanFlag>) { return 0; }

// Channels, widths and the PHY mode of the join.
void wlanJoinChanFlags(WLAN_DEV_INFO&, BSSDESCR&) {}
void zel_cwm_setlocalchwidth(WLAN_DEV_INFO&, const BSSDESCR&) {}
void zel_cwm_setlocalextoff(WLAN_DEV_INFO&, const BSSDESCR&) {}
void zel_cwm_newstate(WLAN_DEV_INFO&, CwmStaState state) { call("cwmState " + num(static_cast<uint32_t>(state))); }
ChannelWidth zel_cwm_getlocalchwidth(WLAN_DEV_INFO&) { return ChannelWidth::Width2040; }
int wlanSetChannel(WLAN_DEV_INFO& adapter, WLAN_CHANNEL* channel)
{
    call("setChannel " + num(channel ? channel->frequency : 0));
    if (world.channelFails)
        return -1;
    adapter.activeConfig.pCurChannel = channel;
    return 0;
}
int wlanChipReset(WLAN_DEV_INFO&, uint32_t flags, uint32_t reason)
{
    call("chipReset " + num(flags) + " " + num(reason));
    return 0;
}
int wlanBssContextReinit(WLAN_DEV_INFO&, uint32_t, BssType mode)
{
    call("bssReinit " + num(static_cast<uint32_t>(mode)));
    return 0;
}
bool wlanDsChanCheck(WLAN_DEV_INFO&, const uint8_t*, bool) { return world.dsChannelOk; }

// Security.
Status wlanSecurityNegotiate(WLAN_DEV_INFO&) { return world.securityFails ? Status::Failed : Status::Done; }
void wlanKeyEnable(WLAN_DEV_INFO&, SIB&, uint16_t) {}
uint16_t keyCacheEnsureSlot(WLAN_DEV_INFO&, SIB&, uint32_t*) { return 1; }
int keyInstallForBss(WLAN_DEV_INFO&, SIB&, uint32_t) { return 0; }
KEY_ENTRY* keyTableEntry(WLAN_DEV_INFO&, uint32_t) { return nullptr; }
void cryptoSelectSoftware(WLAN_DEV_INFO&) {}

// Rates, HT and power limits.
void wlanTxPowerLimitApply(WLAN_DEV_INFO&, BSSDESCR&, const uint8_t*, const uint8_t*, bool) {}
bool wlanHtCapParse(WLAN_DEV_INFO&, SIB& node, std::span<const uint8_t>)
{
    node.htNode = 1;
    return true;
}
void wlanHtIesStore(WLAN_DEV_INFO&, SIB&, const INFO_ELEMENT_SET&) { call("htIesStore"); }
void wlanNodePhyClassify(WLAN_DEV_INFO&, SIB&) {}
size_t wlanHtCapIeWrite(std::span<uint8_t> out, SIB*, WLAN_DEV_INFO&, uint32_t)
{
    out[0] = 45;
    out[1] = htCapBodyLength;
    return 2 + htCapBodyLength;
}
size_t wlanHtInfoIeWrite(WLAN_DEV_INFO&, std::span<uint8_t> out, const SIB&, uint8_t primaryChannel)
{
    out[0] = 61;
    out[1] = htInfoBodyLength;
    out[2] = primaryChannel;
    return 2 + htInfoBodyLength;
}
size_t wlanSupportedRatesIeWrite(const RATE_SET& set, std::span<uint8_t> out, bool)
{
    const size_t n = set.count < 8 ? set.count : 8;
    out[0] = 1;
    out[1] = static_cast<uint8_t>(n);
    std::memcpy(out.data() + 2, set.rates, n);
    return 2 + n;
}
bool wlanTimIsSet(uint32_t, std::span<const uint8_t>, bool* multicast)
{
    if (multicast)
        *multicast = false;
    return false;
}

// The MLME.
void wlanOwnOperationSet(WLAN_DEV_INFO& adapter, uint32_t operation)
{
    adapter.pOwnSib->operation = (adapter.pOwnSib->operation & mlmeop::Scanning) | operation;
}
Status wlanSendProbeRequest(WLAN_DEV_INFO&, const uint8_t* destination, const uint8_t*)
{
    call("probe " + num(destination[5]));
    return Status::Done;
}
int wlanMlmeTimerArm(WLAN_DEV_INFO&, MlmeTimerKind kind, uint32_t periodMs)
{
    call("timer " + std::string(kind == MlmeTimerKind::Join ? "join " : "other ") + num(periodMs));
    return 0;
}
void wlanMlmeTimerCancel(WLAN_DEV_INFO&) { call("timerCancel"); }
const STA_SME_CALLBACKS* wlanSmeCallbacks(const WLAN_DEV_INFO&) { return &zel::test::sme; }
int wlanSendDeauth(WLAN_DEV_INFO&, BSS_CONTEXT*, const uint8_t* peer, uint16_t reason, uint8_t sendFlag)
{
    call("deauth " + num(peer[5]) + " " + num(reason) + " " + num(sendFlag));
    return 0;
}

// Nodes and the scan list.
SIB* wlanSibFind(WLAN_DEV_INFO&, const uint8_t* mac)
{
    for (SIB* node : world.nodes)
        if (std::memcmp(node->mac, mac, 6) == 0)
            return node;
    return nullptr;
}
SIB* wlanSibAlloc(WLAN_DEV_INFO&, const uint8_t*, BSS_CONTEXT*) { return nullptr; }
Status wlanSibAdd(SIB*) { return Status::Done; }
BSSDESCR* wlanScanListFindBss(SCAN_LIST&, const uint8_t*, const SsidElement*, Flags<ChanFlag>) { return nullptr; }
void wlanBssDescrReleaseIes(BSSDESCR&) {}

// Power, connection services, queues, WMM and the Cisco extensions.
Status powerWakeForBeacon(WLAN_DEV_INFO&) { return Status::Done; }
Status powerSet(WLAN_DEV_INFO&, uint32_t source, uint32_t value, uint32_t, PowerChangeDone)
{
    call("powerSet " + num(source) + " " + num(value));
    return Status::Done;
}
void powerTimIndication(WLAN_DEV_INFO&, uint32_t, uint32_t) {}
void cservLinkDown(WLAN_DEV_INFO&, uint32_t, uint32_t, uint32_t leaveArg) { call("linkDown " + num(leaveArg)); }
void cservLinkUp(WLAN_DEV_INFO&) { call("linkUp"); }
void cservFormerBssLost(WLAN_DEV_INFO&) { call("formerBssLost"); }
void cservStampActivity(WLAN_DEV_INFO&) {}
void ccxTsmIntervalSet(WLAN_DEV_INFO&, const INFO_ELEMENT_SET&) {}
int txqParamsFromWmm(WLAN_DEV_INFO&) { call("txqFromWmm"); return 0; }
int txqParamsSetData(WLAN_DEV_INFO&, BSS_CONTEXT&) { return 0; }
void ieParseWmmParam(WLAN_DEV_INFO&, BSS_CONTEXT&, const uint8_t*) { call("wmmParams"); }
void ieParseWmmAcParams(WLAN_DEV_INFO&, WMM_PARAM_BLOCK&, const uint8_t*) { call("acParams"); }
// The Cisco AP element of 22 bytes, its QoS information byte kept where a WMM
// parameter element holds its parameter-set count.
int ccxApIeStore(WLAN_DEV_INFO&, BSSDESCR& bss, const INFO_ELEMENT_SET& elements)
{
    const uint8_t* element = elements[IeSlot::CiscoType4];
    call("ccxApIe");
    if (element == nullptr || element[1] != 22)
        return -1;
    const uint8_t head[] = {221, 24, 0x00, 0x40, 0x96, 2, 1, 1, element[7]};
    std::memset(bss.acParams, 0, sizeof bss.acParams);
    std::memcpy(bss.acParams, head, sizeof head);
    return 0;
}
void ieBuildWmmInfo(WLAN_DEV_INFO&, ByteWriter&) {}

} // namespace zel
