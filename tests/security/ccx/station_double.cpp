// The station around the CCX client: plain memory and buffers, and recorders for
// what the client sends, indicates and asks of connection services.

#include "tests/security/ccx/station_double.h"

#include <cstdlib>
#include <cstring>

#include "common/lmac/device/glue/glue.h"
#include "ndis/indication.h"
#include "ndis/os/buffer_pool.h"
#include "ndis/os/os_memory.h"
#include "ndis/os/packets.h"
#include "security/ccx/ccx_station.h"
#include "security/ccx/collectors.h"
#include "security/ccx/measurement.h"
#include "security/ie/security_ie.h"
#include "wlan/channel/channel_list.h"
#include "wlan/cserv/cserv.h"
#include "wlan/data/nbuf_queue.h"
#include "wlan/data/tx_data.h"
#include "wlan/keys/key_table.h"
#include "wlan/node/own_node.h"
#include "wlan/node/sib.h"
#include "wlan/power/power.h"
#include "wlan/rates/bss_context.h"
#include "wlan/scan/scan_list.h"

namespace zel {

namespace test {

StationWorld world;

StationRig::StationRig()
{
    world = StationWorld{};
    WLAN_DEV_INFO& a = *adapter;
    std::memcpy(a.activeConfig.macAddr, stationMac, 6);
    home.frequency = 2437;
    home.flags = ChanFlag::Band2GHz;
    home.noise[0] = homeNoiseFloor;
    a.activeConfig.pHomeChannel = &home;
    a.activeConfig.pCurChannel = &home;
    a.activeConfig.HwTxRetries = 3;
    a.pCcxInfo = ccx.get();
    ccx->roamThreshold = -95;
    a.cserv = cserv.get();
    a.pOwnSib = ownNode.get();
    std::memcpy(bssContext->bssid, apBssid, 6);
    a.vportBaseBss = bssContext.get();
    std::memcpy(own->bssid, apBssid, 6);
    own->ssid = {.id = 0, .length = 4, .ssid = {'c', 'o', 'r', 'p'}};
    own->channel = &home;
    own->flags = ChanFlag::Band2GHz;
    own->ccxCapable = 1;
    own->rateTableIndex = 3;
    a.pOwnBss = own.get();
    BSSDESCR& current = addEntry(apBssid, 40);
    current.ssid = own->ssid;
}

StationRig::~StationRig() { releaseApList(); }

void StationRig::releaseApList()
{
    if (ccx->apList != nullptr)
        osMemFree(ccx->apList, ccx->apListCount * ccxApRowBytes);
    ccx->apList = nullptr;
}

BSSDESCR& StationRig::addEntry(const uint8_t* bssid, int32_t rssi)
{
    SCAN_LIST& list = cserv->scanList;
    BSSDESCR& e = list.entries[list.count++];
    e = BSSDESCR{};
    std::memcpy(e.bssid, bssid, 6);
    e.rssi = rssi;
    e.channel = &home;
    e.flags = ChanFlag::Band2GHz;
    e.beaconInterval = 100;
    e.rateTableIndex = 3;
    return e;
}

std::unique_ptr<StationRig::Received> StationRig::iappFrame(const uint8_t* source, const uint8_t* destination,
                                                      uint8_t type, uint8_t subtype, const Bytes& payload,
                                                      uint16_t protocolId, int lengthAdjust)
{
    auto r = std::make_unique<Received>();
    Bytes& b = r->bytes;
    b.insert(b.end(), destination, destination + 6);
    b.insert(b.end(), source, source + 6);
    b.push_back(static_cast<uint8_t>(protocolId >> 8));
    b.push_back(static_cast<uint8_t>(protocolId));
    const uint8_t snap[8] = {0xAA, 0xAA, 0x03, 0x00, 0x40, 0x96, static_cast<uint8_t>(protocolId >> 8),
                             static_cast<uint8_t>(protocolId)};
    b.insert(b.end(), snap, snap + 8);
    const auto length = static_cast<uint16_t>(payload.size() + 16 + lengthAdjust);
    b.push_back(static_cast<uint8_t>(length >> 8));
    b.push_back(static_cast<uint8_t>(length));
    b.push_back(type);
    b.push_back(subtype);
    b.insert(b.end(), destination, destination + 6);
    b.insert(b.end(), source, source + 6);
    b.insert(b.end(), payload.begin(), payload.end());
    r->desc.data = b.data() + 22;
    nbuf::setSingle(r->desc, static_cast<uint32_t>(b.size() - 22));
    return r;
}

namespace {

Bytes frameBytes(const NBUF_DESC* frame) { return Bytes(frame->data, frame->data + frame->totalLen); }

void release(NBUF_DESC* frame)
{
    free(frame->base);
    delete frame;
    --world.liveAllocations;
}

} // namespace

} // namespace test

using test::world;

void* osMemAlloc(uint32_t size)
{
    if (world.failAllocations)
        return nullptr;
    ++world.liveAllocations;
    void* p = std::malloc(size);
    std::memset(p, 0xCD, size);
    return p;
}
void osMemFree(void* p, uint32_t)
{
    --world.liveAllocations;
    std::free(p);
}
uint32_t osGetSystemUpTime() { return world.now; }

int osNbufAlloc(WLAN_DEV_INFO& adapter, uint32_t length, NBUF_DESC*& out)
{
    if (world.failBuffers)
        return 2;
    ++world.liveAllocations;
    auto* d = new NBUF_DESC{};
    d->base = static_cast<uint8_t*>(std::malloc(length + 128));
    std::memset(d->base, 0xCD, length + 128);
    d->data = d->base + 128;
    d->adapter = &adapter;
    nbuf::setSingle(*d, length);
    out = d;
    return 0;
}

// A frame handed on is recorded and then freed, as the transmit path would.
void wlanTxFrameAttach(WLAN_DEV_INFO& adapter, NBUF_DESC& frame) { frame.bssContext = adapter.vportBaseBss; }
int txDataFrame(WLAN_DEV_INFO&, NBUF_DESC* chain)
{
    world.dataFrames.push_back(test::frameBytes(chain));
    test::release(chain);
    return world.txResult;
}
Status powerSendRequest(WLAN_DEV_INFO&) { return world.sendRequest; }
Status powerFrameTransmit(WLAN_DEV_INFO&, NBUF_DESC* frame)
{
    world.powerFrames.push_back(test::frameBytes(frame));
    test::release(frame);
    return world.frameTransmit;
}
void buildDataFrameHeader(WLAN_DEV_INFO& adapter, uint8_t* header, const uint8_t* address, uint8_t subtype)
{
    header[0] = static_cast<uint8_t>(0x08 | subtype << 4);
    header[1] = 0x01;
    std::memcpy(header + 4, address, 6);
    std::memcpy(header + 10, adapter.activeConfig.macAddr, 6);
    std::memcpy(header + 16, address, 6);
}

void osIndicateRxFrame(WLAN_DEV_INFO&, uint8_t* data, uint32_t length)
{
    world.hostFrames.emplace_back(data, data + length);
    osMemFree(data, length);
}
void osIndicateCcxLocationResponse(WLAN_DEV_INFO&, const uint8_t* data, uint32_t length)
{
    world.locationResponses.emplace_back(data, data + length);
}

bool wlanOwnNodeConnected(const WLAN_DEV_INFO&) { return world.connected; }
bool keyTableTxKeyInstalled(const WLAN_DEV_INFO&) { return world.txKeyInstalled; }

void devChanPhyInfoGet(DevGlueHandle*, WLAN_CHANNEL* channel, DevChanPhyInfo* out)
{
    *out = DevChanPhyInfo{.noiseFloor = channel->noise[0]};
}
void devGetTsf64(DevGlueHandle*, uint64_t* out) { *out = world.tsf; }

uint16_t wlanFreqToChan(uint16_t frequency, Flags<ChanFlag> flags)
{
    return flags.any(ChanFlag::Band5GHz) ? static_cast<uint16_t>((frequency - 5000) / 5)
                                    : static_cast<uint16_t>((frequency - 2407) / 5);
}
int32_t wlanChannelNoiseFloor(const WLAN_CHANNEL& channel) { return channel.noise[0]; }

BSSDESCR* wlanScanListFindBss(SCAN_LIST& list, const uint8_t* bssid, const SsidElement* ssid, Flags<ChanFlag>)
{
    for (uint32_t i = 0; i < list.count; ++i)
        if (ssid && std::memcmp(list.entries[i].bssid, bssid, 6) == 0 && list.entries[i].ssid.length == ssid->length &&
            std::memcmp(list.entries[i].ssid.ssid, ssid->ssid, ssid->length) == 0)
            return &list.entries[i];
    return nullptr;
}
BSSDESCR* wlanScanListFindBssid(WLAN_DEV_INFO& adapter, const uint8_t* bssid)
{
    SCAN_LIST& list = adapter.cserv->scanList;
    for (uint32_t i = 0; i < list.count; ++i)
        if (std::memcmp(list.entries[i].bssid, bssid, 6) == 0)
            return &list.entries[i];
    return nullptr;
}

bool cservJoinBest(WLAN_DEV_INFO&)
{
    world.calls.push_back("joinBest");
    return true;
}
void cservLinkDown(WLAN_DEV_INFO&, uint32_t a, uint32_t b, uint32_t c)
{
    world.calls.push_back("linkDown " + std::to_string(a) + std::to_string(b) + std::to_string(c));
}
void cservScanAbort(WLAN_DEV_INFO&) { world.calls.push_back("scanAbort"); }

CcxMaskedAddress ccxBssidMask(const uint8_t* address, const uint8_t*, const uint8_t*)
{
    CcxMaskedAddress out{};
    std::memcpy(out.address, address, 6);
    out.address[5] &= static_cast<uint8_t>(0xFF << world.bssidMaskBits);
    out.masked = world.bssidMaskBits != 0;
    return out;
}
void ccxMeasRequestRx(WLAN_DEV_INFO&, const NBUF_DESC& frame, uint8_t subtype, const uint8_t*)
{
    world.calls.push_back("measurement " + std::to_string(subtype));
    world.measurementSeen.assign(frame.data, frame.data + nbuf::segLen(frame));
}
void ccxMeasAbort(WLAN_DEV_INFO&, CCX_MEAS_REQUEST*) { world.calls.push_back("measAbort"); }
void ccxRoamCountUpdate(WLAN_DEV_INFO&, uint32_t count) { world.calls.push_back("roamCount " + std::to_string(count)); }

} // namespace zel
