// The driver's own control and state OIDs. They switch the radio, pick the
// country and domain, tune connecting, scanning, QoS and block acks, drive the
// LEDs and the push button, read and write the EEPROM and registers, and reach
// the Bluetooth sharing and the Cisco client. One table of cases, each with the
// length it needs, walked by one routine for each direction.

#include "ndis/request/private_control.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "base/lock.h"
#include "common/lmac/device/glue/glue.h"
#include "common/lmac/device/glue/htc_client.h"
#include "common/lmac/hal/stub.h"
#include "ndis/adapter.h"
#include "ndis/os/os_memory.h"
#include "ndis/radio.h"
#include "ndis/request/awake_vote.h"
#include "ndis/teardown.h"
#include "security/ccx/cckm.h"
#include "security/ccx/ccx.h"
#include "security/ccx/ccx_station.h"
#include "security/ccx/client_report.h"
#include "security/ccx/iapp.h"
#include "usb/driver_threads.h"
#include "wlan/channel/channel.h"
#include "wlan/channel/channel_change.h"
#include "wlan/channel/channel_list.h"
#include "wlan/channel/channel_width.h"
#include "wlan/channel/cwm.h"
#include "wlan/cserv/cserv.h"
#include "wlan/cserv/cserv_info.h"
#include "wlan/cserv/cserv_state.h"
#include "wlan/mlme/action.h"
#include "wlan/node/sib.h"
#include "wlan/power/power.h"
#include "wlan/scan/bss_descr.h"
#include "wlan/scan/ssid_list.h"

namespace zel {
namespace {

constexpr ULONG wordLength = sizeof(uint32_t);
constexpr uint32_t msPerListenUnit = 100;

bool connected(const WLAN_DEV_INFO& adapter) { return adapter.pOsDevInfo->connected != 0; }

bool ownFlagsSet(const WLAN_DEV_INFO& adapter)
{
    return adapter.pOwnSib != nullptr && adapter.pOwnSib->flags.bits() != 0;
}

// The channel a state query speaks of: the current one while connected, else the
// home channel.
const WLAN_CHANNEL* stateChannel(const WLAN_DEV_INFO& adapter)
{
    const WLAN_CONFIG& c = adapter.activeConfig;
    return connected(adapter) && c.pCurChannel ? c.pCurChannel : c.pHomeChannel;
}

SIB* accessPointNode(WLAN_DEV_INFO& adapter)
{
    BSSDESCR* current = wlanCurrentBss(adapter);
    return current ? wlanSibFind(adapter, current->bssid) : nullptr;
}

// The awake vote of the power-saving and U-APSD controls: the first power level,
// withdrawn however the case returns.
AwakeVote levelOneVote(WLAN_DEV_INFO& adapter)
{
    return AwakeVote{adapter, PowerLevel::SET_PWR_TO_1, PowerLevel::REDUCE_PWR_FROM_1};
}

uint8_t byteOf(const OidSet& request) { return ByteReader{request.buffer}.u8(); }
uint32_t wordOf(const OidSet& request) { return ByteReader{request.buffer}.le32(); }

// A record the query fills in the caller's buffer: the case checked its length.
void filledWith(OidQuery& request, ULONG length)
{
    request.filled();
    request.bytesWritten = length;
}

// ---- Radio, country and regulatory domain ----------------------------------

NDIS_STATUS setRadio(OidSet& request)
{
    WLAN_DEV_INFO& adapter = request.adapter;
    const uint8_t on = byteOf(request);
    devSwRadioOffSet(adapter.glue, on);
    const Status s = on ? zelDrvRadioEnable(adapter) : zelDrvRadioDisable(adapter);
    return succeeded(s) ? NDIS_STATUS_SUCCESS : NDIS_STATUS_FAILURE;
}

NDIS_STATUS queryRadio(OidQuery& request)
{
    constexpr uint32_t softwareOff = 1u << 0;
    constexpr uint32_t hardwareOff = 1u << 1;
    DevGlueHandle* glue = request.adapter.glue;
    uint32_t value = 0;
    if (devSwRadioOffGet(glue) == 0)
        value |= softwareOff;
    if (devHwRadioOffGet(glue) == 0)
        value |= hardwareOff;
    request.answer(value);
    return NDIS_STATUS_SUCCESS;
}

// currentCountry: a flag byte, the two letters, and a byte that marks a country
// with more than one regulatory code.
namespace country {
constexpr size_t firstLetter = 1;
constexpr size_t secondLetter = 2;
constexpr size_t variant = 3;
constexpr uint32_t japan = 0x4A50;  // "JP"
} // namespace country

NDIS_STATUS setCountry(OidSet& request)
{
    WLAN_DEV_INFO& adapter = request.adapter;
    uint8_t* current = adapter.activeConfig.currentCountry;
    ByteReader in{request.buffer};
    const uint8_t second = in.u8();
    const uint8_t first = in.u8();
    if (first == current[country::firstLetter] && second == current[country::secondLetter])
        return NDIS_STATUS_SUCCESS;
    const char letters[3] = {static_cast<char>(first), static_cast<char>(second), 0};
    if (devSetCountry(adapter.glue, letters, 0) != 0)
        return NDIS_STATUS_FAILURE;
    DevCountry fresh{};
    devGetCurrentCountry(adapter.glue, fresh);
    if (fresh.bytes[DevCountry::setFlagOffset] != 0) {
        std::memcpy(adapter.config.currentCountry, &fresh.bytes[DevCountry::recordOffset],
                    sizeof(adapter.config.currentCountry));
        std::memcpy(current, adapter.config.currentCountry, sizeof(adapter.activeConfig.currentCountry));
    }
    // The device took the country: the station restarts on its channels whatever
    // the vote says.
    const AwakeVote vote{adapter};
    zelShutdownDriver(adapter, ShutdownEvent::Config);
    return restartDriver(adapter);
}

NDIS_STATUS queryCountry(OidQuery& request)
{
    const uint8_t* c = request.adapter.activeConfig.currentCountry;
    uint32_t letters = c[country::firstLetter] * 256u + c[country::secondLetter];
    if (c[country::firstLetter] == 'J' && c[country::variant] != 0)
        letters = country::japan;
    request.answer(letters);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS setRegdomain(OidSet& request)
{
    WLAN_DEV_INFO& adapter = request.adapter;
    if (!zelDrvRadioIsOn(adapter))
        return NDIS_STATUS_NOT_ACCEPTED;
    const AwakeVote vote{adapter, PowerLevel::SET_PWR_TO_2, PowerLevel::REDUCE_PWR_FROM_2};
    if (!vote.granted())
        return NDIS_STATUS_NOT_ACCEPTED;
    return devSetRegdomain(adapter.glue, static_cast<uint16_t>(wordOf(request))) == 0 ? NDIS_STATUS_SUCCESS
                                                                                       : NDIS_STATUS_FAILURE;
}

NDIS_STATUS queryRegdomain(OidQuery& request)
{
    request.answer(devGetRegdomain(request.adapter.glue));
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS setChipReset(OidSet& request)
{
    constexpr uint16_t resetKinds = 3;
    if (ByteReader{request.buffer}.le16() >= resetKinds)
        return NDIS_STATUS_NOT_ACCEPTED;
    wlanChipReset(request.adapter, 0, 1);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryNoiseFloor(OidQuery& request)
{
    constexpr uint32_t quiet = 96;
    const WLAN_CHANNEL* channel = stateChannel(request.adapter);
    const int16_t floor = channel ? channel->noise[0] : 0;
    request.answer(floor < 0 ? static_cast<uint32_t>(-floor) : quiet);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryChannelMaxPower(OidQuery& request)
{
    const WLAN_CHANNEL* channel = stateChannel(request.adapter);
    request.answer(channel ? static_cast<uint32_t>(wlanChanMaxPower(request.adapter, *channel)) : 0);
    return NDIS_STATUS_SUCCESS;
}

// 1 when the access point's Power Constraint holds the transmit power below the
// band's limit.
NDIS_STATUS queryPowerConstrained(OidQuery& request)
{
    WLAN_DEV_INFO& adapter = request.adapter;
    const BSSDESCR* current = wlanCurrentBss(adapter);
    const WLAN_CHANNEL* channel = adapter.activeConfig.pCurChannel;
    uint32_t constrained = 0;
    if (connected(adapter) && current && current->powerConstraint[0] != 0 && channel) {
        const uint16_t limit =
            wlanChanIs5GHz(channel->flags) ? adapter.activeConfig.txPowerLimit : adapter.activeConfig.txPowerLimit2;
        constrained = adapter.devState.txPower != limit ? 1 : 0;
    }
    request.answer(constrained);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryTxPower(OidQuery& request)
{
    request.answer(uint32_t{request.adapter.devState.txPower});
    return NDIS_STATUS_SUCCESS;
}

// ---- Connection and scanning ------------------------------------------------

// n, then n entries of a u32 SSID length and 32 bytes.
constexpr ULONG ssidEntryLength = 4 + ssidMaxLength;

NDIS_STATUS setConnectList(OidSet& request)
{
    WLAN_DEV_INFO& adapter = request.adapter;
    ByteReader in{request.buffer};
    const uint32_t count = in.le32();
    const uint64_t needed = wordLength + uint64_t{count} * ssidEntryLength;
    if (needed > request.buffer.size())
        return oidBufferTooShort(request.bytesNeeded, needed > ULONG(-1) ? ULONG(-1) : static_cast<ULONG>(needed));
    ByteReader entries = in;
    for (uint32_t i = 0; i < count; ++i) {
        if (entries.le32() > ssidMaxLength)
            return NDIS_STATUS_INVALID_DATA;
        entries.skip(ssidMaxLength);
    }
    SSID_LIST list{};
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t length = in.le32();
        wlanSsidListAdd(list, in.bytes(ssidMaxLength).data(), length);
    }
    list.secondCount = 0;
    cservConnect(adapter, list, 0, 0);
    return NDIS_STATUS_SUCCESS;
}

constexpr ULONG addressLength = 6;

NDIS_STATUS queryBssid(OidQuery& request)
{
    constexpr uint8_t localBit = 0x02;
    constexpr uint8_t groupAndLocal = 0xFD;  // all but the locally-administered bit
    WLAN_DEV_INFO& adapter = request.adapter;
    std::span<uint8_t> out = request.answerRecord(addressLength);
    const BSSDESCR* current = wlanCurrentBss(adapter);
    if (!ownFlagsSet(adapter) || !current) {
        std::fill(out.begin(), out.end(), uint8_t{0xFF});
        return NDIS_STATUS_SUCCESS;
    }
    std::copy_n(current->bssid, addressLength, out.begin());
    if (current->type == BssType::Infrastructure) {
        const uint8_t b = out[0] & groupAndLocal;
        out[0] = b != 0 ? (b | localBit) : 0;
    }
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS querySsid(OidQuery& request)
{
    WLAN_DEV_INFO& adapter = request.adapter;
    std::fill(request.buffer.begin(), request.buffer.begin() + ssidMaxLength, uint8_t{0});
    request.filled();
    request.bytesWritten = 0;
    const BSSDESCR* current = wlanCurrentBss(adapter);
    if (ownFlagsSet(adapter) && current) {
        const uint32_t length = std::min<uint32_t>(current->ssid.length, ssidMaxLength);
        std::copy_n(current->ssid.ssid, length, request.buffer.begin());
        request.bytesWritten = length;
    }
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryBssIsIndependent(OidQuery& request)
{
    const BSSDESCR* current = wlanCurrentBss(request.adapter);
    request.answer(current && current->type == BssType::Infrastructure ? 0u : 1u);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryPowerSaveState(OidQuery& request)
{
    constexpr uint32_t asleep = 2;
    const POWER_INFO& power = request.adapter.power;
    const bool awakeMode = power.powerMode == PowerMode::D0 || power.powerMode == PowerMode::D1;
    request.answer(awakeMode ? static_cast<uint32_t>(power.psState) : asleep);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryNewScanResults(OidQuery& request)
{
    CSERV_INFO& cs = *request.adapter.cserv;
    request.answer(uint32_t{cs.scanConfirmMark});
    cs.scanConfirmMark = 0;
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS setClearListOnScan(OidSet& request)
{
    request.adapter.activeConfig.clearListOnScan = byteOf(request);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryClearListOnScan(OidQuery& request)
{
    request.answer(uint32_t{request.adapter.activeConfig.clearListOnScan});
    return NDIS_STATUS_SUCCESS;
}

// A query that may also set: operation 0 reads whether background scanning is
// off, operation 1 switches it off (bit 0 of the value) or back to the registry's
// choice while no background scan runs.
NDIS_STATUS queryBackgroundScan(OidQuery& request)
{
    constexpr ULONG recordLength = 8;
    constexpr uint32_t opGet = 0;
    constexpr uint32_t opSet = 1;
    constexpr uint32_t backgroundRunning = 1u << 0;
    WLAN_DEV_INFO& adapter = request.adapter;
    if (request.buffer.size() < recordLength) {
        filledWith(request, 0);
        return NDIS_STATUS_SUCCESS;
    }
    ByteReader in{request.buffer};
    const uint32_t operation = in.le32();
    const uint32_t value = in.le32();
    if (operation == opGet)
        ByteWriter{request.buffer.subspan(wordLength)}.le32(adapter.activeConfig.bkScanEnable == 0 ? 1 : 0);
    else if (operation == opSet && (adapter.cserv->bkActive & backgroundRunning) == 0)
        adapter.activeConfig.bkScanEnable = (value & 1) ? 0 : adapter.config.bkScanEnable;
    filledWith(request, recordLength);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS setPowerSaveOverride(OidSet& request)
{
    WLAN_DEV_INFO& adapter = request.adapter;
    WLAN_CONFIG& c = adapter.activeConfig;
    const uint8_t sleep = byteOf(request);
    // The change goes ahead even when the vote is refused: it is a setting, and
    // the frame that announces it waits for the radio.
    const AwakeVote vote = levelOneVote(adapter);
    if (sleep)
        cservScanAbort(adapter);
    {
        const UsbLockGuard held{adapter.usbLock, ZEL_HERE};
        uint32_t listen;
        if (sleep) {
            c.bkScanEnable = 0;
            c.SleepMode = 1;
            listen = c.AwakeTimePwrSave / msPerListenUnit;
            c.overrideACstatus = 1;
        } else {
            c.bkScanEnable = adapter.config.bkScanEnable;
            c.SleepMode = adapter.config.SleepMode;
            c.overrideACstatus = adapter.config.overrideACstatus;
            listen = (c.SleepMode == 1 ? c.AwakeTimePwrSave : c.AwakeTimePerf) / msPerListenUnit;
        }
        adapter.power.inactivityReload = listen;
        adapter.power.inactivityLeft = listen;
        powerSendMgtFrame(adapter, sleep ? 1 : 0);
    }
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryPowerSaveOverride(OidQuery& request)
{
    request.answer(request.adapter.activeConfig.SleepMode == 1 ? 1u : 0u);
    return NDIS_STATUS_SUCCESS;
}

namespace uapsd {
constexpr uint8_t Vo = 1u << 0;
constexpr uint8_t Vi = 1u << 1;
constexpr uint8_t Bk = 1u << 2;
constexpr uint8_t Be = 1u << 3;
} // namespace uapsd

NDIS_STATUS setUapsd(OidSet& request)
{
    WLAN_DEV_INFO& adapter = request.adapter;
    WLAN_CONFIG& c = adapter.activeConfig;
    const uint8_t b = byteOf(request);
    const AwakeVote vote = levelOneVote(adapter);
    if (!vote.granted())
        return NDIS_STATUS_NOT_ACCEPTED;
    c.uapsdEnabledVO = (b & uapsd::Vo) ? 1 : 0;
    c.uapsdEnabledVI = (b & uapsd::Vi) ? 1 : 0;
    c.uapsdEnabledBK = (b & uapsd::Bk) ? 1 : 0;
    c.uapsdEnabledBE = (b & uapsd::Be) ? 1 : 0;
    // The access point learns the new delivery classes only from a new association.
    if (connected(adapter)) {
        cservLinkDown(adapter, 0, 1, 0);
        cservJoinOrScan(adapter, 0);
    }
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryUapsd(OidQuery& request)
{
    const WLAN_CONFIG& c = request.adapter.activeConfig;
    uint32_t bits = 0;
    bits |= c.uapsdEnabledVO ? uapsd::Vo : 0;
    bits |= c.uapsdEnabledVI ? uapsd::Vi : 0;
    bits |= c.uapsdEnabledBK ? uapsd::Bk : 0;
    bits |= c.uapsdEnabledBE ? uapsd::Be : 0;
    request.answer(bits);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS setFixedRate(OidSet& request)
{
    wlanFixedRateSet(request.adapter, ByteReader{request.buffer}.le16());
    return NDIS_STATUS_SUCCESS;
}

// The elements every Probe Request carries: a 16-byte header (total length, two
// words of 1, the elements' length), then the elements.
namespace probeies {
constexpr ULONG headerLength = 16;
constexpr uint32_t elementsMax = 2048;
constexpr uint32_t elementHeader = 2;
} // namespace probeies

bool elementsFillExactly(std::span<const uint8_t> elements)
{
    ByteReader walk{elements};
    while (!walk.empty()) {
        walk.u8();
        const uint8_t length = walk.u8();
        walk.skip(length);
        if (!walk.ok())
            return false;
    }
    return walk.ok();
}

NDIS_STATUS setProbeElements(OidSet& request)
{
    WLAN_DEV_INFO& adapter = request.adapter;
    ByteReader in{request.buffer};
    const uint32_t total = in.le32();
    const uint32_t one = in.le32();
    const uint32_t alsoOne = in.le32();
    const uint32_t length = in.le32();
    if (total > request.buffer.size() || one != 1 || alsoOne != 1 || length > probeies::elementsMax)
        return NDIS_STATUS_INVALID_DATA;
    if (length == 0) {
        probeExtraIesFree(adapter);
        return NDIS_STATUS_SUCCESS;
    }
    // The elements must lie in the buffer, whatever the total length word says.
    const std::span<const uint8_t> elements = in.bytes(length);
    if (!in.ok() || length <= probeies::elementHeader || !elementsFillExactly(elements))
        return NDIS_STATUS_INVALID_DATA;
    auto block = OsBlock<uint8_t>::allocate(wordLength + length);
    if (!block)
        return NDIS_STATUS_RESOURCES;
    ByteWriter{std::span<uint8_t>{block.get(), block.bytes()}}.le32(length).bytes(elements);
    adapter.probeExtraIes = std::move(block);  // frees the elements it replaces
    return NDIS_STATUS_SUCCESS;
}

// ---- QoS and block ack ------------------------------------------------------

// The TSPEC of a traffic-stream request: the byte fields, the two MSDU sizes, the
// eleven 32-bit fields and the surplus bandwidth allowance.
constexpr ULONG tspecRecordLength = 58;

AddtsTspec tspecFrom(ByteReader in)
{
    AddtsTspec t{};
    t.trafficType = in.u8();
    t.direction = in.u8();
    t.tsid = in.u8();
    t.accessPolicy = in.u8();
    t.aggregation = in.u8();
    t.psb = in.u8();
    t.ackPolicy = in.u8();
    in.skip(1);
    t.nominalMsduSize = in.le16();
    t.maxMsduSize = in.le16();
    t.minServiceInterval = in.le32();
    t.maxServiceInterval = in.le32();
    t.inactivityInterval = in.le32();
    t.suspensionInterval = in.le32();
    t.serviceStartTime = in.le32();
    t.minDataRate = in.le32();
    t.meanDataRate = in.le32();
    t.peakDataRate = in.le32();
    t.burstSize = in.le32();
    t.delayBound = in.le32();
    t.minPhyRate = in.le32();
    t.surplusBandwidth = in.le16();
    return t;
}

NDIS_STATUS setAddtsTspec(OidSet& request)
{
    WLAN_DEV_INFO& adapter = request.adapter;
    BSSDESCR* current = wlanCurrentBss(adapter);
    if (!current)
        return NDIS_STATUS_NOT_ACCEPTED;
    SIB* ap = wlanSibFind(adapter, current->bssid);
    wlanSendAddtsRequestTspec(adapter, current->bssid, ap, tspecFrom(ByteReader{request.buffer}));
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS setDelts(OidSet& request)
{
    WLAN_DEV_INFO& adapter = request.adapter;
    BSSDESCR* current = wlanCurrentBss(adapter);
    SIB* ap = current ? wlanSibFind(adapter, current->bssid) : nullptr;
    if (ap && (ap->addtsPending || adapter.tsStreamAdmitted))
        wlanSendDelts(adapter, current->bssid, ap);
    return NDIS_STATUS_SUCCESS;
}

// Bytes at 0, 4 and 8 (direction, PSB, TSID), the nominal MSDU size at 12, the
// mean data rate at 16, the minimum PHY rate at 20 and the surplus bandwidth at 24.
constexpr ULONG addtsRecordLength = 26;

NDIS_STATUS setAddts(OidSet& request)
{
    WLAN_DEV_INFO& adapter = request.adapter;
    BSSDESCR* current = wlanCurrentBss(adapter);
    if (!current)
        return NDIS_STATUS_NOT_ACCEPTED;
    ByteReader in{request.buffer};
    AddtsRequest r{};
    r.direction = in.u8();
    in.skip(3);
    r.psb = in.u8();
    in.skip(3);
    r.tsid = in.u8();
    in.skip(3);
    r.nominalMsduSize = in.le16();
    in.skip(2);
    r.meanDataRate = in.le32();
    r.minPhyRate = in.le32();
    r.surplusBandwidth = in.le16();
    return succeeded(wlanSendAddtsRequest(adapter, current->bssid, r)) ? NDIS_STATUS_SUCCESS
                                                                       : NDIS_STATUS_NOT_ACCEPTED;
}

// Byte 0 names the access category, byte 4 is its acknowledgement policy.
constexpr ULONG ackPolicyRecordLength = 5;

NDIS_STATUS setAckPolicy(OidSet& request)
{
    WLAN_CONFIG& c = request.adapter.activeConfig;
    ByteReader in{request.buffer};
    const uint8_t category = in.u8();
    in.skip(3);
    const uint8_t policy = in.u8();
    switch (category) {
    case 1: c.AckPolicyBK = policy; break;
    case 2: c.AckPolicyVI = policy; break;
    case 3: c.AckPolicyVO = policy; break;
    default: c.AckPolicyBE = policy; break;
    }
    return NDIS_STATUS_SUCCESS;
}

constexpr uint32_t tidCount = 16;

NDIS_STATUS setBlockAck(OidSet& request)
{
    constexpr ULONG recordLength = 10;
    enum : uint8_t { Start = 0, ResponseStatus = 1, Stop = 2 };
    WLAN_DEV_INFO& adapter = request.adapter;
    if (request.buffer.empty() || adapter.activeConfig.aggrAddbaAuto)
        return NDIS_STATUS_NOT_ACCEPTED;
    if (request.buffer.size() < recordLength)
        return oidBufferTooShort(request.bytesNeeded, recordLength);
    SIB* ap = accessPointNode(adapter);
    if (!ap)
        return NDIS_STATUS_FAILURE;
    ByteReader in{request.buffer};
    const uint8_t command = in.u8();
    in.skip(2);
    const uint8_t direction = in.u8();
    in.skip(1);
    const uint8_t tid = in.u8();
    const uint16_t statusOrReason = in.le16();
    const uint16_t bufferSize = in.le16();
    switch (command) {
    case Start:
        if (bufferSize == 0)
            return NDIS_STATUS_NOT_ACCEPTED;
        return devTxAggrMayStart(adapter.glue, ap, tid, bufferSize) == 1 ? NDIS_STATUS_SUCCESS : NDIS_STATUS_FAILURE;
    case ResponseStatus: devAddbaRespStatusSet(adapter.glue, ap, tid, statusOrReason); return NDIS_STATUS_SUCCESS;
    case Stop: devAggrStop(adapter.glue, ap, tid, direction, statusOrReason); return NDIS_STATUS_SUCCESS;
    default: return NDIS_STATUS_NOT_ACCEPTED;
    }
}

NDIS_STATUS queryTidStartSequences(OidQuery& request)
{
    constexpr ULONG recordLength = tidCount * sizeof(uint16_t);
    WLAN_DEV_INFO& adapter = request.adapter;
    if (request.buffer.empty()) {
        filledWith(request, 0);
        return NDIS_STATUS_SUCCESS;
    }
    if (request.buffer.size() < recordLength)
        return oidBufferTooShort(request.bytesNeeded, recordLength);
    SIB* ap = accessPointNode(adapter);
    if (!ap)
        return NDIS_STATUS_NOT_ACCEPTED;
    ByteWriter out{request.buffer};
    for (uint32_t tid = 0; tid < tidCount; ++tid) {
        uint16_t sequence = 0;
        devTxTidStartSeq(adapter.glue, ap, tid, &sequence);
        out.le16(sequence);
    }
    filledWith(request, recordLength);
    return NDIS_STATUS_SUCCESS;
}

// The 12-byte records of the WMM and Qz controls.
constexpr ULONG qosRecordLength = 12;

NDIS_STATUS setWmm(OidSet& request)
{
    if (request.buffer.empty())
        return NDIS_STATUS_NOT_ACCEPTED;
    if (request.buffer.size() < qosRecordLength)
        return oidBufferTooShort(request.bytesNeeded, qosRecordLength);
    request.adapter.activeConfig.WmmEnabled = request.buffer[8];
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryWmm(OidQuery& request)
{
    constexpr uint32_t wmmCapability = 6;
    WLAN_DEV_INFO& adapter = request.adapter;
    if (request.buffer.empty())
        return NDIS_STATUS_NOT_ACCEPTED;
    if (request.buffer.size() < qosRecordLength)
        return oidBufferTooShort(request.bytesNeeded, qosRecordLength);
    ByteWriter out{request.buffer};
    out.le32(1).le32(adapter.pOwnSib ? adapter.pOwnSib->qosNode : 0);
    out.le32(devHasCapability(adapter.glue, wmmCapability) ? 0x100u : 0u);  // byte 9
    filledWith(request, qosRecordLength);
    return NDIS_STATUS_SUCCESS;
}

constexpr uint32_t fenixQz = 0x40;

NDIS_STATUS setQz(OidSet& request)
{
    if (request.buffer.empty())
        return NDIS_STATUS_NOT_ACCEPTED;
    if (request.buffer.size() < qosRecordLength)
        return oidBufferTooShort(request.bytesNeeded, qosRecordLength);
    uint32_t& fenix = request.adapter.activeConfig.fenix;
    fenix = request.buffer[4] ? (fenix | fenixQz) : (fenix & ~fenixQz);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryQz(OidQuery& request)
{
    constexpr uint32_t qzCapability = 5;
    WLAN_DEV_INFO& adapter = request.adapter;
    if (request.buffer.empty())
        return NDIS_STATUS_NOT_ACCEPTED;
    if (request.buffer.size() < qosRecordLength)
        return oidBufferTooShort(request.bytesNeeded, qosRecordLength);
    std::fill_n(request.buffer.begin(), qosRecordLength, uint8_t{0});
    ByteWriter{request.buffer}.le32(1);
    request.buffer[4] = (adapter.activeConfig.fenix & fenixQz) ? 1 : 0;
    request.buffer[5] = devHasCapability(adapter.glue, qzCapability) ? 1 : 0;
    filledWith(request, qosRecordLength);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryDeviceConfig(OidQuery& request)
{
    std::span<uint8_t> out = request.answerRecord(2 * wordLength);
    uint32_t first = 0;
    uint32_t second = 0;
    devGetConfigParam(request.adapter.glue, 1, &first);
    devGetConfigParam(request.adapter.glue, 2, &second);
    ByteWriter{out}.le32(first).le32(second);
    return NDIS_STATUS_SUCCESS;
}

// ---- Device features ----------------------------------------------------------

// Word 0 of the LED record: the mode in bits 12..15, a flag in bit 3. Mode 0
// speaks of one LED (its number at byte 2 and two values from byte 4); mode 1 of
// the three LEDs, three values each, from byte 4.
namespace led {
constexpr uint16_t flagBit = 1u << 3;
constexpr uint32_t modeShift = 12;
constexpr uint16_t one = 0;
constexpr uint16_t all = 1;
constexpr ULONG oneLength = 8;
constexpr ULONG allLength = 24;
constexpr uint32_t count = 3;
} // namespace led

NDIS_STATUS setLed(OidSet& request)
{
    DevGlueHandle* glue = request.adapter.glue;
    ByteReader in{request.buffer};
    const uint16_t word0 = in.le16();
    if (!in.ok())
        return oidBufferTooShort(request.bytesNeeded, led::oneLength);
    const uint16_t mode = word0 >> led::modeShift;
    const uint32_t flag = (word0 & led::flagBit) ? 1 : 0;
    if (mode == led::one) {
        const uint16_t number = in.le16();
        const uint16_t first = in.le16();
        const uint16_t second = in.le16();
        if (!in.ok())
            return oidBufferTooShort(request.bytesNeeded, led::oneLength);
        return devLedConfig(glue, number, flag, first, second, 0) == 0 ? NDIS_STATUS_SUCCESS : NDIS_STATUS_FAILURE;
    }
    if (mode != led::all)
        return NDIS_STATUS_SUCCESS;
    if (request.buffer.size() < led::allLength)
        return oidBufferTooShort(request.bytesNeeded, led::allLength);
    in.skip(2);
    for (uint32_t i = 0; i < led::count; ++i) {
        const uint16_t first = in.le16();
        const uint16_t second = in.le16();
        const uint16_t third = in.le16();
        if (devLedConfig(glue, i, i == led::count - 1 ? flag : 0, first, second, third) != 0)
            return NDIS_STATUS_FAILURE;
    }
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryLed(OidQuery& request)
{
    DevGlueHandle* glue = request.adapter.glue;
    ByteReader in{request.buffer};
    const uint16_t word0 = in.le16();
    if (!in.ok())
        return oidBufferTooShort(request.bytesNeeded, led::oneLength);
    const uint16_t mode = word0 >> led::modeShift;
    uint32_t flag = 0;
    ULONG length;
    if (mode == led::one) {
        if (request.buffer.size() < led::oneLength)
            return oidBufferTooShort(request.bytesNeeded, led::oneLength);
        const uint16_t number = in.le16();
        uint16_t first = 0;
        uint16_t second = 0;
        if (devLedPins(glue, number, &flag, &first, &second) != 0)
            return NDIS_STATUS_FAILURE;
        ByteWriter{request.buffer.subspan(4)}.le16(first).le16(second);
        length = led::oneLength;
    } else if (mode == led::all) {
        if (request.buffer.size() < led::allLength)
            return oidBufferTooShort(request.bytesNeeded, led::allLength);
        ByteWriter out{request.buffer.subspan(4)};
        for (uint32_t i = 0; i < led::count; ++i) {
            uint16_t first = 0;
            uint16_t second = 0;
            if (devLedPins(glue, i, &flag, &first, &second) != 0)
                return NDIS_STATUS_FAILURE;
            out.le16(first).le16(second).le16(0);
        }
        length = led::allLength;
    } else {
        filledWith(request, 0);
        return NDIS_STATUS_SUCCESS;
    }
    const uint16_t word = flag ? (word0 | led::flagBit) : (word0 & ~led::flagBit);
    ByteWriter{request.buffer}.le16(word);
    filledWith(request, length);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryPushButton(OidQuery& request)
{
    WLAN_DEV_INFO& adapter = request.adapter;
    if (request.buffer.size() < wordLength)
        return oidBufferTooShort(request.bytesNeeded, wordLength);
    if (!usbIsReady(adapter)) {
        std::fill_n(request.buffer.begin(), wordLength, uint8_t{0});
        request.bytesNeeded = wordLength;
        filledWith(request, 0);
        return NDIS_STATUS_FAILURE;
    }
    uint32_t state = 0;
    if (devRfkillStateGet(adapter.glue, &state) != 0)
        return NDIS_STATUS_FAILURE;
    ByteWriter{request.buffer}.le32(state);
    filledWith(request, wordLength);
    return NDIS_STATUS_SUCCESS;
}

// The EEPROM request record the device serves: a u16 kind, a u16 data length, a
// u32 direction, then the data. The device reads and writes the data by the
// length word, so the record must hold what it claims.
namespace eeprom {
constexpr ULONG headerLength = 8;
constexpr uint32_t done = 0;
constexpr uint32_t noRequest = 14;
constexpr uint32_t tooShort = 15;
constexpr uint32_t failed = 22;
} // namespace eeprom

NDIS_STATUS eepromRequest(WLAN_DEV_INFO& adapter, std::span<uint8_t> record, ULONG& bytesNeeded, uint32_t read)
{
    ByteReader in{record};
    in.skip(2);
    const uint16_t dataLength = in.le16();
    if (!in.ok())
        return oidBufferTooShort(bytesNeeded, eeprom::headerLength);
    if (record.size() < eeprom::headerLength + dataLength)
        return oidBufferTooShort(bytesNeeded, eeprom::headerLength + dataLength);
    switch (devEepromRequest(adapter.glue, record.data(), read)) {
    case eeprom::done: return NDIS_STATUS_SUCCESS;
    case eeprom::noRequest: return NDIS_STATUS_INVALID_DATA;
    case eeprom::tooShort: return NDIS_STATUS_BUFFER_TOO_SHORT;
    case eeprom::failed: return NDIS_STATUS_FAILURE;
    default: return NDIS_STATUS_NOT_SUPPORTED;
    }
}

NDIS_STATUS setEeprom(OidSet& request)
{
    if (!request.adapter.activeConfig.eepromWriteEnable)
        return NDIS_STATUS_NOT_SUPPORTED;
    return eepromRequest(request.adapter, request.buffer, request.bytesNeeded, 0);
}

NDIS_STATUS queryEeprom(OidQuery& request)
{
    filledWith(request, 0);
    return eepromRequest(request.adapter, request.buffer, request.bytesNeeded, 1);
}

// The register record: size, kind, address, value.
namespace regrecord {
constexpr ULONG length = 16;
constexpr uint32_t macOrPci = 2;
constexpr uint32_t fm = 3;
constexpr size_t valueOffset = 12;
} // namespace regrecord

struct RegisterRecord {
    uint32_t size;
    uint32_t kind;
    uint32_t address;
    uint32_t value;
};

RegisterRecord registerRecordOf(std::span<const uint8_t> buffer)
{
    ByteReader in{buffer};
    return {.size = in.le32(), .kind = in.le32(), .address = in.le32(), .value = in.le32()};
}

// A register kind the OID serves whose size word is below the record's: the word
// is raised to the record's length for the caller's next try.
bool registerSizeShort(std::span<uint8_t> buffer, const RegisterRecord& r, ULONG& bytesNeeded)
{
    if (r.size >= regrecord::length)
        return false;
    ByteWriter{buffer}.le32(regrecord::length);
    bytesNeeded = regrecord::length;
    return true;
}

NDIS_STATUS setRegister(OidSet& request)
{
    if (request.buffer.size() < regrecord::length) {
        request.bytesRead = 0;
        return oidBufferTooShort(request.bytesNeeded, regrecord::length);
    }
    DbgPrint("Set : OID_ZEL_RD\n");
    const RegisterRecord r = registerRecordOf(request.buffer);
    if (r.kind != regrecord::macOrPci && r.kind != regrecord::fm)
        return NDIS_STATUS_SUCCESS;
    if (registerSizeShort(request.buffer, r, request.bytesNeeded)) {
        request.bytesRead = 0;
        return NDIS_STATUS_BUFFER_TOO_SHORT;
    }
    if (r.kind == regrecord::macOrPci) {
        DbgPrint("Write PCI Reg, address = %x\n", r.address);
        DbgPrint("                 value = %x\n", r.value);
    } else {
        DbgPrint("FM_Write Reg, address = %x\n", r.address);
        DbgPrint("                value = %x\n", r.value);
    }
    halNoop3<uint32_t, uint32_t>(nullptr, r.address, r.value);
    request.bytesRead = regrecord::length;
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryRegister(OidQuery& request)
{
    if (request.buffer.size() < regrecord::length)
        return oidBufferTooShort(request.bytesNeeded, regrecord::length);
    DbgPrint("Query: OID_ZEL_RD\n");
    const RegisterRecord r = registerRecordOf(request.buffer);
    if (r.kind != regrecord::macOrPci && r.kind != regrecord::fm) {
        filledWith(request, 0);
        return NDIS_STATUS_SUCCESS;
    }
    if (registerSizeShort(request.buffer, r, request.bytesNeeded))
        return NDIS_STATUS_BUFFER_TOO_SHORT;
    const uint32_t value = halReturnFalse2<uint32_t, uint32_t>(nullptr, r.address);
    if (r.kind == regrecord::macOrPci) {
        DbgPrint("Read MAC Reg, address = %x\n", r.address);
        DbgPrint("                value = %x\n", value);
    } else {
        DbgPrint("FM_Read Reg, address = %x\n", r.address);
        DbgPrint("               value = %x\n", value);
    }
    ByteWriter{request.buffer}.le32(regrecord::length);
    ByteWriter{request.buffer.subspan(regrecord::valueOffset)}.le32(value);
    filledWith(request, regrecord::length);
    return NDIS_STATUS_SUCCESS;
}

// The driver-parameter record: a word the driver does not use, the parameter id
// and its value. The one parameter served lets protocols ask for promiscuous
// reception.
namespace driverparam {
constexpr ULONG length = 12;
constexpr uint32_t promiscuousAllowed = 0x85;
constexpr size_t valueOffset = 8;
} // namespace driverparam

NDIS_STATUS setDriverParameter(OidSet& request)
{
    ByteReader in{request.buffer};
    in.skip(wordLength);
    const uint32_t id = in.le32();
    const uint32_t value = in.le32();
    if (id == driverparam::promiscuousAllowed)
        request.adapter.promiscAllowed = value != 0 ? 1 : 0;
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryDriverParameter(OidQuery& request)
{
    ByteReader in{request.buffer};
    in.skip(wordLength);
    if (in.le32() == driverparam::promiscuousAllowed)
        ByteWriter{request.buffer.subspan(driverparam::valueOffset)}.le32(request.adapter.promiscAllowed);
    // Word 0 goes back as 0 through the common tail.
    request.answer(uint32_t{0});
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS setChannelWidthControl(OidSet& request)
{
    if (request.buffer.empty())
        return NDIS_STATUS_NOT_ACCEPTED;
    ByteReader in{request.buffer};
    const uint32_t words[2] = {in.le32(), in.le32()};
    zel_cwm_ioctl(request.adapter, words);
    return NDIS_STATUS_SUCCESS;
}

// The maker's PCI identifiers the device identity reports.
namespace identity {
constexpr uint16_t vendor = 0x5A45;
constexpr uint16_t device = 0x3300;
constexpr uint16_t cobbleDevice = 0x3301;
constexpr ULONG length = 32;
} // namespace identity

NDIS_STATUS queryDeviceIdentity(OidQuery& request)
{
    WLAN_DEV_INFO& adapter = request.adapter;
    if (request.buffer.size() < identity::length)
        return oidBufferTooShort(request.bytesNeeded, identity::length);
    DevGlueHandle* glue = adapter.glue;
    const auto info = [&](uint32_t id) { return static_cast<uint16_t>(devGetDeviceInfo(glue, id)); };
    DevCountry country{};
    devGetCurrentCountry(glue, country);
    const uint16_t code = ByteReader{country.bytes, sizeof country.bytes}.le16();
    ByteWriter out{request.buffer};
    out.le16(identity::vendor).le16(adapter.activeConfig.isCobble ? identity::cobbleDevice : identity::device);
    out.le16(1).le16(1);
    out.le16(static_cast<uint16_t>(info(0) * 16 | info(1))).le16(info(2)).le16(info(3)).le16(info(4));
    const uint32_t modes = glueWirelessModesGet(glue).bits();
    out.le32(modes).le32(modes).le32(glueWirelessModes2Get(glue).bits()).le32(code);
    filledWith(request, identity::length);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryCustomerIdentity(OidQuery& request)
{
    constexpr ULONG length = 13;
    if (request.buffer.size() < length)
        return oidBufferTooShort(request.bytesNeeded, length);
    devCustomerIdentGet(request.adapter.glue, request.buffer.data());
    filledWith(request, length);
    return NDIS_STATUS_SUCCESS;
}

// ---- Bluetooth coexistence --------------------------------------------------

struct BtCoexQuery {
    NDIS_OID oid;
    ULONG length;
    uint32_t event;
};
constexpr BtCoexQuery btCoexQueries[] = {
    {0xFF700001, 4, 10}, {0xFF700002, 4, 11}, {0xFF700003, 20, 13},
    {0xFF700004, 4, 12}, {0xFF700005, 16, 14}, {0xFF700008, 16, 15},
};

NDIS_STATUS queryBtCoexEvent(OidQuery& request)
{
    for (const BtCoexQuery& q : btCoexQueries) {
        if (q.oid != request.oid)
            continue;
        if (request.buffer.size() < q.length)
            return oidBufferTooShort(request.bytesNeeded, 0);
        devBtCoexEvent(request.adapter.glue, q.event, request.buffer.data());
        filledWith(request, 0);
        return NDIS_STATUS_SUCCESS;
    }
    return NDIS_STATUS_NOT_SUPPORTED;
}

// Where the station's radio sits, for the Bluetooth side's frequency hopping:
// bit 31 while connected, the side band (widened by 10 MHz for a 40 MHz channel)
// from bit 17, and the centre in MHz.
NDIS_STATUS queryBtCoexChannel(OidQuery& request)
{
    constexpr uint32_t connectedBit = 1u << 31;
    constexpr uint32_t sideBandShift = 17;
    constexpr uint32_t htCapability = 7;
    WLAN_DEV_INFO& adapter = request.adapter;
    const WLAN_CONFIG& c = adapter.activeConfig;
    if (c.btCoexEnable == 0) {
        request.answer(uint32_t{0});
        return NDIS_STATUS_SUCCESS;
    }
    const bool peer = adapter.pOwnSib && adapter.pOwnSib->flags.any(NodeFlag::PeerNode);
    if (!connected(adapter) && !peer) {
        const uint32_t home = c.pHomeChannel ? c.pHomeChannel->frequency : 0;
        request.answer(((c.btCoexAFHSideBand + 10u) << sideBandShift) | home);
        return NDIS_STATUS_SUCCESS;
    }
    const uint32_t mhz = c.pCurChannel ? c.pCurChannel->frequency : 0;
    uint32_t value = connectedBit | ((c.btCoexAFHSideBand + 10u) << sideBandShift) | mhz;
    if (devHasCapability(adapter.glue, htCapability)) {
        uint32_t state[4] = {};
        cwm_gethwstate(adapter, state);
        if (state[1] == static_cast<uint32_t>(ChannelWidth::Width2040)) {
            const auto side = static_cast<ExtChannelOffset>(state[2]);
            if (side == ExtChannelOffset::Below)
                value = connectedBit | ((c.btCoexAFHSideBand + 20u) << sideBandShift) | (mhz - 10);
            else if (side == ExtChannelOffset::Above)
                value = connectedBit | ((c.btCoexAFHSideBand + 20u) << sideBandShift) | (mhz + 10);
        }
    }
    request.answer(value);
    return NDIS_STATUS_SUCCESS;
}

// ---- Cisco client extensions ------------------------------------------------

NDIS_STATUS setLocationRequest(OidSet& request)
{
    WLAN_DEV_INFO& adapter = request.adapter;
    ByteReader in{request.buffer};
    in.skip(2);
    const uint16_t payload = in.le16();
    if (!in.ok())
        return oidBufferTooShort(request.bytesNeeded, wordLength);
    if (request.buffer.size() < wordLength + ULONG{payload})
        return oidBufferTooShort(request.bytesNeeded, wordLength + ULONG{payload});
    if (!cservStationAssociated(adapter))
        return NDIS_STATUS_ADAPTER_NOT_READY;
    return ccxLocationRequestSend(adapter, request.buffer.data(), wordLength + payload) == 0 ? NDIS_STATUS_SUCCESS
                                                                                           : NDIS_STATUS_FAILURE;
}

NDIS_STATUS setFrameLog(OidSet& request)
{
    ccxFrameLogEnable(request.adapter, wordOf(request) != 0 ? 1 : 0);
    return NDIS_STATUS_SUCCESS;
}

template <uint32_t (*report)(WLAN_DEV_INFO&, const void*, uint32_t, uint32_t*)>
NDIS_STATUS setAuthFailure(OidSet& request)
{
    constexpr uint32_t tooShort = 15;
    uint32_t needed = 0;
    const uint32_t r = report(request.adapter, request.buffer.data(), static_cast<uint32_t>(request.buffer.size()),
                              &needed);
    if (r != tooShort)
        return NDIS_STATUS_SUCCESS;
    request.bytesNeeded = needed;
    return NDIS_STATUS_BUFFER_TOO_SHORT;
}

NDIS_STATUS setCcxByte(OidSet& request)
{
    request.adapter.ccxOidByte = byteOf(request);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryCcxByte(OidQuery& request)
{
    request.answer(uint32_t{request.adapter.ccxOidByte});
    return NDIS_STATUS_SUCCESS;
}

// u32 length, a word, u32 key length, then the key request key at 32.
constexpr ULONG cckmRecordLength = 48;

NDIS_STATUS setCckmKey(OidSet& request)
{
    constexpr uint32_t krkLength = 16;
    WLAN_DEV_INFO& adapter = request.adapter;
    ByteReader in{request.buffer};
    const uint32_t length = in.le32();
    in.skip(wordLength);
    const uint32_t keyLength = in.le32();
    if (length < cckmRecordLength || keyLength != krkLength)
        return NDIS_STATUS_INVALID_LENGTH;
    if (!adapter.activeConfig.wpaEnabled || !cservStationAssociated(adapter))
        return NDIS_STATUS_NOT_ACCEPTED;
    return ccxCckmKrkSet(adapter, request.buffer.data()) == 0 ? NDIS_STATUS_SUCCESS : NDIS_STATUS_INVALID_DATA;
}

NDIS_STATUS setCckmClear(OidSet& request)
{
    ccxCckmStateClear(request.adapter);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryCcxVersion(OidQuery& request)
{
    constexpr uint32_t versions = 0x007F0300;
    request.answer(versions);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryEmpty(OidQuery& request)
{
    filledWith(request, 0);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS setNothing(OidSet&) { return NDIS_STATUS_SUCCESS; }
NDIS_STATUS queryNotSupported(OidQuery&) { return NDIS_STATUS_NOT_SUPPORTED; }

// The client reports: a 12-byte header (its word 0 the whole length, word 2 the
// report's), then the report.
template <int (*group)(WLAN_DEV_INFO&, uint8_t*, uint32_t, uint32_t&)>
NDIS_STATUS queryClientReport(OidQuery& request)
{
    constexpr ULONG minimum = 500;
    constexpr ULONG headerLength = 12;
    constexpr ULONG retrySlack = 512;
    if (request.buffer.size() < minimum)
        return oidBufferTooShort(request.bytesNeeded, minimum);
    uint32_t written = 0;
    const std::span<uint8_t> report = request.buffer.subspan(headerLength);
    const int r = group(request.adapter, report.data(), static_cast<uint32_t>(report.size()), written);
    ByteWriter{request.buffer.subspan(8)}.le32(written);
    if (r == clrpt::NoRoom)
        return oidBufferTooShort(request.bytesNeeded, written + retrySlack);
    if (r != clrpt::Written)
        return NDIS_STATUS_NOT_ACCEPTED;
    ByteWriter{request.buffer}.le32(written + headerLength);
    filledWith(request, written + headerLength);
    return NDIS_STATUS_SUCCESS;
}

// ---- The table ----------------------------------------------------------------

struct ControlCase {
    NDIS_OID oid;
    OidQueryCase query;
    ULONG queryNeeds;  // a shorter buffer is refused before the case runs
    OidSetCase set;
    ULONG setNeeds;
};

constexpr ControlCase controlCases[] = {
    {0xFF300000, queryRadio, 0, setRadio, 1},
    {0xFF00001C, queryCountry, 0, setCountry, 3},
    {0xFF00001F, queryCountry, 0, setCountry, 3},
    {0xFF000022, queryRegdomain, 0, setRegdomain, wordLength},
    {0xFF000024, nullptr, 0, setChipReset, 2},
    {0xFF000020, queryNoiseFloor, 0, nullptr, 0},
    {0xFF000027, queryChannelMaxPower, 0, nullptr, 0},
    {0xFF000026, queryPowerConstrained, 0, nullptr, 0},
    {0xFF000023, queryTxPower, 0, nullptr, 0},

    {0xFF000029, nullptr, 0, setConnectList, wordLength},
    {0xFF000017, queryBssid, 0, nullptr, 0},
    {0xFF000018, querySsid, ssidMaxLength, nullptr, 0},
    {0xFF00001B, queryBssIsIndependent, 0, nullptr, 0},
    {0xFF000016, queryPowerSaveState, 0, nullptr, 0},
    {0xFF000030, queryNewScanResults, 0, nullptr, 0},
    {0xFF000032, queryClearListOnScan, 0, setClearListOnScan, 2},
    {0xFF000033, queryBackgroundScan, 0, nullptr, 0},
    {0xFF100102, queryPowerSaveOverride, 0, setPowerSaveOverride, 1},
    {0xFF100103, queryUapsd, 0, setUapsd, 1},
    {0xFF000009, nullptr, 0, setFixedRate, 2},
    {0xFF240001, nullptr, 0, setProbeElements, probeies::headerLength},

    {0xFF000034, nullptr, 0, setAddtsTspec, tspecRecordLength},
    {0xFF000035, nullptr, 0, setAddtsTspec, tspecRecordLength},
    {0xFF000036, nullptr, 0, setDelts, 0},
    {0xFF400009, nullptr, 0, setAddts, addtsRecordLength},
    {0xFF40000A, nullptr, 0, setAckPolicy, ackPolicyRecordLength},
    {0xFF000055, nullptr, 0, setBlockAck, 0},
    {0xFF000056, queryTidStartSequences, 0, nullptr, 0},
    {0xFF00002D, queryWmm, 0, setWmm, 0},
    {0xFF00002E, queryQz, 0, setQz, 0},
    {0xFF000057, queryDeviceConfig, 0, nullptr, 0},

    {0xFF000044, queryLed, 0, setLed, 0},
    {0xFF000043, queryPushButton, 0, nullptr, 0},
    {0xFF000049, queryEeprom, 0, setEeprom, 0},
    {0xFF129902, queryRegister, 0, setRegister, 0},
    {0xFF129901, queryDriverParameter, driverparam::length, setDriverParameter, driverparam::length},
    {0xFF100013, nullptr, 0, setChannelWidthControl, 0},
    {0xFF00001D, queryDeviceIdentity, 0, nullptr, 0},
    {0xFF000028, queryCustomerIdentity, 0, nullptr, 0},

    {0xFF700001, queryBtCoexEvent, 0, nullptr, 0},
    {0xFF700002, queryBtCoexEvent, 0, nullptr, 0},
    {0xFF700003, queryBtCoexEvent, 0, nullptr, 0},
    {0xFF700004, queryBtCoexEvent, 0, nullptr, 0},
    {0xFF700005, queryBtCoexEvent, 0, nullptr, 0},
    {0xFF700008, queryBtCoexEvent, 0, nullptr, 0},
    {0xFF700007, queryBtCoexChannel, 0, nullptr, 0},

    {0xFF00003D, nullptr, 0, setLocationRequest, 0},
    {0xFF000041, nullptr, 0, setFrameLog, wordLength},
    {0xFFEDC101, nullptr, 0, setAuthFailure<ccxAuthFailureSet>, 0},
    {0xFF230002, nullptr, 0, setAuthFailure<ccxAuthFailureSet2>, 0},
    {0xFF230003, queryCcxByte, 0, setCcxByte, wordLength},
    {0xFFEDC102, queryCcxByte, 0, setCcxByte, wordLength},
    {0xFF230004, nullptr, 0, setCckmKey, cckmRecordLength},
    {0xFFEDC107, nullptr, 0, setCckmKey, cckmRecordLength},
    {0xFF230005, nullptr, 0, setCckmClear, 0},
    {0xFFEDC108, nullptr, 0, setCckmClear, 0},
    {0xFF230001, queryCcxVersion, 0, nullptr, 0},
    {0xFFEDC100, queryCcxVersion, 0, nullptr, 0},
    {0xFFEDC105, queryEmpty, 0, setNothing, wordLength},
    {0xFFEDC106, queryEmpty, 0, setNothing, wordLength},
    {0xFF000037, queryClientReport<ccxClrptGroup0>, 0, nullptr, 0},
    {0xFF000038, queryClientReport<ccxClrptGroup1>, 0, nullptr, 0},
    {0xFF000039, queryClientReport<ccxClrptGroup2>, 0, nullptr, 0},
    {0xFF00003A, queryClientReport<ccxClrptGroup3>, 0, nullptr, 0},

    {0xFF10000F, nullptr, 0, setNothing, 0},
    {0xFF100010, nullptr, 0, setNothing, 0},
    {0xFF100016, nullptr, 0, setNothing, 0},
    {0xFF100019, nullptr, 0, setNothing, 0},
    {0xFF400005, queryNotSupported, 0, nullptr, 0},
    {0xFF400006, queryNotSupported, 0, nullptr, 0},
};

const ControlCase* findCase(NDIS_OID oid)
{
    for (const ControlCase& c : controlCases)
        if (c.oid == oid)
            return &c;
    return nullptr;
}

} // namespace

NDIS_STATUS privateControlQuery(OidQuery& request)
{
    const ControlCase* c = findCase(request.oid);
    if (!c || !c->query)
        return NDIS_STATUS_NOT_SUPPORTED;
    if (request.buffer.size() < c->queryNeeds)
        return oidBufferTooShort(request.bytesNeeded, c->queryNeeds);
    return c->query(request);
}

NDIS_STATUS privateControlSet(OidSet& request)
{
    const ControlCase* c = findCase(request.oid);
    if (!c || !c->set)
        return NDIS_STATUS_INVALID_OID;
    if (request.buffer.size() < c->setNeeds)
        return oidBufferTooShort(request.bytesNeeded, c->setNeeds);
    return c->set(request);
}

} // namespace zel
