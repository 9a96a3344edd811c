#include "tests/wlan/mlme/exchange_double.h"

#include <cstdlib>
#include <cstring>

#include "ndis/os/buffer_pool.h"
#include "ndis/os/os_memory.h"
#include "ndis/os/os_random.h"
#include "wlan/keys/key_table.h"
#include "wlan/mlme/sme_callbacks.h"
#include "wlan/power/power.h"

namespace zel::test {

ExchangeWorld world;

namespace {

void call(std::string what) { world.calls.push_back(std::move(what)); }
std::string num(uint32_t v) { return std::to_string(v); }

const STA_SME_CALLBACKS sme{
    .version = 1,
    .authConfirm = [](WLAN_DEV_INFO&, const uint8_t*, uint16_t algorithm, uint16_t status, uint8_t timedOut) {
        call("authConfirm " + num(algorithm) + " " + num(status) + " " + num(timedOut));
    },
    .deauthConfirm = [](WLAN_DEV_INFO&, const uint8_t*, uint16_t reason) { call("deauthConfirm " + num(reason)); },
    .deauthIndication = [](WLAN_DEV_INFO&, const uint8_t*, uint16_t reason) {
        call("deauthIndication " + num(reason));
    },
    .assocConfirm = [](WLAN_DEV_INFO&, uint16_t status, uint8_t timedOut) {
        call("assocConfirm " + num(status) + " " + num(timedOut));
    },
    .reassocConfirm = [](WLAN_DEV_INFO&, uint16_t status, uint8_t timedOut) {
        call("reassocConfirm " + num(status) + " " + num(timedOut));
    },
    .disassocConfirm = [](WLAN_DEV_INFO&, const uint8_t*, uint16_t reason) {
        call("disassocConfirm " + num(reason));
    },
    .disassocIndication = [](WLAN_DEV_INFO&, const uint8_t*, uint16_t reason) {
        call("disassocIndication " + num(reason));
    },
};

} // namespace

Station::Station()
{
    world = ExchangeWorld{};
    adapter.pOsDevInfo = &os;
    os.pWlanDevInfo = &adapter;
    adapter.pOwnSib = &own;
    adapter.vportBaseBss = &bss;
    const uint8_t mac[6] = {0x00, 0x03, 0x7F, 0x01, 0x02, 0x03};
    const uint8_t bssid[6] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
    std::memcpy(own.mac, mac, 6);
    std::memcpy(adapter.activeConfig.macAddr, mac, 6);
    std::memcpy(bss.bssid, bssid, 6);
    std::memcpy(ap.mac, bssid, 6);
    own.flags.set(NodeFlag::Joined);
    ap.capability = static_cast<uint16_t>(dot11::Capability::Ess);
    ap.peerRole = 1;
    adapter.activeConfig.authOpen = 1;
    adapter.activeConfig.authShared = 1;
    world.nodes = {&own, &ap};
}

Bytes mgtFrame(dot11::ManagementSubtype subtype, const Bytes& to, const Bytes& from, const Bytes& bssid,
               const Bytes& body, bool protectedFrame)
{
    Bytes f(dot11::managementHeaderLength + body.size(), 0);
    f[0] = dot11::frameControl0(subtype);
    f[1] = protectedFrame ? dot11::fc1Protected : 0;
    std::copy(to.begin(), to.end(), f.begin() + dot11::address1Offset);
    std::copy(from.begin(), from.end(), f.begin() + dot11::address2Offset);
    std::copy(bssid.begin(), bssid.end(), f.begin() + dot11::address3Offset);
    std::copy(body.begin(), body.end(), f.begin() + dot11::managementHeaderLength);
    return f;
}

} // namespace zel::test

using zel::test::world;

namespace zel {

const STA_SME_CALLBACKS* wlanSmeCallbacks(const WLAN_DEV_INFO&) { return &test::sme; }

SIB* wlanSibFind(WLAN_DEV_INFO&, const uint8_t* mac)
{
    for (SIB* node : world.nodes)
        if (std::memcmp(node->mac, mac, 6) == 0)
            return node;
    return nullptr;
}

void wlanOwnOperationSet(WLAN_DEV_INFO& adapter, uint32_t operation)
{
    SIB* own = adapter.pOwnSib;
    own->operation = (own->operation & mlmeop::Scanning) | operation;
}
uint32_t wlanOwnOperation(const WLAN_DEV_INFO& adapter)
{
    return adapter.pOwnSib ? adapter.pOwnSib->operation & ~mlmeop::Scanning : 0;
}
int wlanMlmeTimerArm(WLAN_DEV_INFO&, MlmeTimerKind kind, uint32_t periodMs)
{
    world.timerKind = kind;
    world.timerMs = periodMs;
    return 0;
}
void wlanMlmeTimerCancel(WLAN_DEV_INFO&)
{
    world.timerKind = MlmeTimerKind::None;
    ++world.timerCancels;
}

int osNbufAlloc(WLAN_DEV_INFO&, uint32_t length, NBUF_DESC*& out)
{
    if (world.buffersFail)
        return 2;
    auto& [desc, bytes] = world.buffers.emplace_back();
    bytes.assign(length, 0xA5);  // fresh memory is not zero
    desc = NBUF_DESC{};
    desc.data = bytes.data();
    out = &desc;
    return 0;
}
Status powerFrameTransmit(WLAN_DEV_INFO&, NBUF_DESC* frame)
{
    world.sent.push_back(
        {test::Bytes(frame->data, frame->data + frame->totalLen), frame->destNode, frame->classWord, frame->pathFlags});
    return world.transmitResult;
}
void ccxMfpIeAdd(WLAN_DEV_INFO&, uint8_t*, uint32_t length) { world.calls.push_back("mfp " + std::to_string(length)); }

void* osMemAlloc(uint32_t size)
{
    if (world.memoryFails)
        return nullptr;
    ++world.memoryOut;
    return std::malloc(size);
}
void osMemFree(void* pointer, uint32_t)
{
    --world.memoryOut;
    std::free(pointer);
}
void osRandomFill(WLAN_DEV_INFO&, std::span<uint8_t> out)
{
    for (uint8_t& b : out)
        b = world.randomNext++;
}

void wlanKeyEnable(WLAN_DEV_INFO&, SIB&, uint16_t index) { world.calls.push_back("keyEnable " + std::to_string(index)); }

} // namespace zel
