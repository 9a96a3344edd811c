// The certification test agent's station commands: one command a set, each a
// 32-bit opcode and its parameters. Most of them change the active configuration
// between a stop and a restart of the station, so that the setting takes effect
// from a clean start; the rest act on the running station.

#include "ndis/request/wifi_test.h"

#include <bit>
#include <optional>

#include "base/byte_reader.h"
#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "ndis/config/registry_table.h"
#include "ndis/teardown.h"
#include "wlan/mlme/action.h"
#include "wlan/node/sib.h"
#include "wlan/power/power.h"
#include "wlan/rates/rate_tables.h"
#include "wlan/scan/bss_descr.h"

namespace zel {
namespace {

enum class WfaCommand : uint32_t {
    ResetDefault = 1,
    Set11nChannelWidth = 2,
    Intolerant40 = 3,
    AddbaReject = 4,
    SetAmpdu = 5,
    SetAmsdu = 6,
    SetBand = 7,
    SetGreenfield = 8,
    SetMcs = 9,
    SetRifsTest = 10,
    SetSgi20 = 11,
    SetStbcRx = 12,
    SetSmps = 13,
    SendAddba = 14,
    SendCoexistMgmt = 15,
    SetPowerSave = 16,
    SetWmm = 17,
    SetChain = 18,
};

constexpr ULONG opcodeLength = 4;

// The bytes each command reads: the opcode and its parameters. A command that
// reads one byte after the opcode needs 5; the coexistence command reads the
// element id and one more byte before it knows the rest.
struct CommandLength {
    WfaCommand command;
    ULONG needs;
};
constexpr CommandLength commandLengths[] = {
    {WfaCommand::ResetDefault, 8},    {WfaCommand::Set11nChannelWidth, 8}, {WfaCommand::Intolerant40, 5},
    {WfaCommand::AddbaReject, 8},     {WfaCommand::SetAmpdu, 8},           {WfaCommand::SetBand, 8},
    {WfaCommand::SetMcs, 8},          {WfaCommand::SetStbcRx, 8},          {WfaCommand::SetSmps, 8},
    {WfaCommand::SendAddba, 8},       {WfaCommand::SendCoexistMgmt, 6},    {WfaCommand::SetPowerSave, 5},
    {WfaCommand::SetWmm, 5},          {WfaCommand::SetChain, 8},
};

ULONG lengthNeeded(WfaCommand command)
{
    for (const CommandLength& row : commandLengths)
        if (row.command == command)
            return row.needs;
    return opcodeLength;
}

// Device configuration parameters the commands set or read.
namespace devparam {
constexpr uint32_t ChainMask = 1;  // bits 0..2: the chains the device has
constexpr uint32_t Aggregation = 6;
constexpr uint32_t RxStbc = 22;
constexpr uint32_t AddbaReject = 27;
} // namespace devparam

constexpr uint16_t htCapWidth40 = 0x2;
constexpr uint16_t addbaStatusDeclined = 37;  // request declined
constexpr uint32_t tidCount = 16;
constexpr uint32_t addbaBufferSize = 64;
constexpr uint32_t msPerListenUnit = 100;

// The station is stopped around the change; the command's status is the restart's.
template <typename Change>
NDIS_STATUS restartWith(WLAN_DEV_INFO& adapter, Change change)
{
    zelShutdownDriver(adapter, ShutdownEvent::Config);
    change(adapter.activeConfig);
    return restartDriver(adapter);
}

// The access point's node of the current BSS, or none.
SIB* accessPointNode(WLAN_DEV_INFO& adapter)
{
    BSSDESCR* current = wlanCurrentBss(adapter);
    return current ? wlanSibFind(adapter, current->bssid) : nullptr;
}

void setConfigParam(WLAN_DEV_INFO& adapter, uint32_t id, uint32_t value)
{
    devSetConfigParam(adapter.glue, id, &value);
}

NDIS_STATUS addbaReject(WLAN_DEV_INFO& adapter, uint8_t reject)
{
    if (adapter.pOwnSib && adapter.pOwnSib->flags.any(NodeFlag::Associated)) {
        SIB* ap = accessPointNode(adapter);
        if (!ap)
            return NDIS_STATUS_FAILURE;
        for (uint32_t tid = 0; tid < tidCount; ++tid)
            devAddbaRespStatusSet(adapter.glue, ap, tid, reject ? addbaStatusDeclined : 0);
        adapter.activeConfig.addbaReject = reject;
        return NDIS_STATUS_SUCCESS;
    }
    return restartWith(adapter, [&](WLAN_CONFIG& c) {
        c.addbaReject = reject;
        setConfigParam(adapter, devparam::AddbaReject, ~uint32_t{reject});
    });
}

// The wireless-mode bits each band bit of the command selects.
struct BandModes {
    uint8_t band;
    WlanModes modes;
};
constexpr BandModes bandModes[] = {
    {0x01, WlanMode::B},
    {0x02, WlanMode::B | WlanMode::G},
    {0x04, wmode::Ht2GHz | WlanMode::B | WlanMode::G},
    {0x08, WlanMode::A},
    {0x10, wmode::Ht5GHz | WlanMode::A},
};

NDIS_STATUS setBand(WLAN_DEV_INFO& adapter, uint8_t bands)
{
    WlanModes modes;
    for (const BandModes& row : bandModes)
        if (bands & row.band)
            modes.set(row.modes);
    return restartWith(adapter, [&](WLAN_CONFIG& c) {
        c.NetBand = modes;
        c.wirelessModes = modes;
    });
}

// The highest MCS each number of transmit chains can send.
constexpr uint32_t maxMcsForChains(uint32_t chains)
{
    return chains >= 3 ? 23 : chains == 2 ? 15 : 7;
}

NDIS_STATUS setMcs(WLAN_DEV_INFO& adapter, uint16_t mode, uint16_t mcs)
{
    constexpr uint16_t legacy = 0;
    constexpr uint16_t ht = 1;
    if (mode == legacy)
        return mcs == 0 ? NDIS_STATUS_SUCCESS : NDIS_STATUS_NOT_SUPPORTED;
    if (mode != ht)
        return NDIS_STATUS_SUCCESS;
    const WLAN_CHANNEL* channel = adapter.activeConfig.pCurChannel;
    if (!channel)
        return NDIS_STATUS_NOT_SUPPORTED;
    const RateTableIndex table = wlanRateTableIndex(adapter, channel->flags);
    if (table != RateTableIndex::Na && table != RateTableIndex::Ng)
        return NDIS_STATUS_NOT_SUPPORTED;
    uint32_t chainMask = 0;
    devGetConfigParam(adapter.glue, devparam::ChainMask, &chainMask);
    const uint32_t chains = static_cast<uint32_t>(std::popcount(chainMask & 0x7u));
    if (mcs > maxMcsForChains(chains))
        return NDIS_STATUS_NOT_SUPPORTED;
    // Every rate step of both HT tables is the one MCS.
    const uint32_t fixed = mcs * 0x01010101u | 0x80808080u;
    return restartWith(adapter, [&](WLAN_CONFIG& c) {
        c.rateCtrlEnable = 0;
        c.TransmitRate11na = fixed;
        c.TransmitRate11ng = fixed;
    });
}

NDIS_STATUS setSmps(WLAN_DEV_INFO& adapter, uint32_t mode)
{
    constexpr uint32_t dynamic = 1;
    constexpr uint32_t staticMode = 2;
    constexpr uint32_t noLimit = 3;
    return restartWith(adapter, [&](WLAN_CONFIG& c) {
        switch (mode) {
        case noLimit: c.smpsEnable = 0; break;
        case dynamic: c.smpsEnable = 1; c.smpsDynamic = 1; break;
        case staticMode: c.smpsEnable = 1; c.smpsDynamic = 0; break;
        default: break;
        }
    });
}

NDIS_STATUS sendAddba(WLAN_DEV_INFO& adapter, uint8_t tid)
{
    SIB* ap = accessPointNode(adapter);
    if (!ap)
        return NDIS_STATUS_FAILURE;
    return devTxAggrMayStart(adapter.glue, ap, tid, addbaBufferSize) == 1 ? NDIS_STATUS_SUCCESS
                                                                         : NDIS_STATUS_FAILURE;
}

NDIS_STATUS sendCoexistMgmt(WLAN_DEV_INFO& adapter, std::span<const uint8_t> record, ULONG& bytesNeeded)
{
    constexpr uint8_t coexistence = 72;      // 20/40 BSS Coexistence
    constexpr uint8_t intolerantReport = 73; // 20/40 BSS Intolerant Channel Report
    ByteReader in{record};
    in.skip(opcodeLength);
    const uint8_t element = in.u8();
    const uint8_t value = in.u8();
    if (element == coexistence) {
        if (value != 1 && value != 2 && value != 4)
            return NDIS_STATUS_INVALID_DATA;
        wlanSendCoexMgmt(adapter, value, 0, 0, nullptr);
        return NDIS_STATUS_SUCCESS;
    }
    if (element != intolerantReport)
        return NDIS_STATUS_INVALID_DATA;
    const std::span<const uint8_t> channels = in.bytes(value);
    if (!in.ok())
        return oidBufferTooShort(bytesNeeded, 6u + value);
    wlanSendCoexMgmt(adapter, 0, 0, value, channels.data());
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS setPowerSave(WLAN_DEV_INFO& adapter, uint8_t on)
{
    WLAN_CONFIG& c = adapter.activeConfig;
    const uint32_t listen = c.AwakeTimePerf / msPerListenUnit;
    adapter.power.inactivityReload = listen;
    adapter.power.inactivityLeft = listen;
    c.SleepMode = on ? 2 : 0;
    if (adapter.pOwnSib && adapter.pOwnSib->flags.any(NodeFlag::Joined))
        powerWakeForBeacon(adapter);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS setChain(WLAN_DEV_INFO& adapter, uint16_t direction, uint16_t count)
{
    constexpr uint16_t transmit = 0;
    constexpr uint16_t receive = 1;
    constexpr uint16_t chainsMax = 3;
    if (count > chainsMax)
        return NDIS_STATUS_INVALID_DATA;
    uint8_t mask = static_cast<uint8_t>((1u << count) - 1);
    // Two-chain parts of this family wire their second chain to the third port.
    const uint32_t part = devGetDeviceInfo(adapter.glue, 0) & 0xFF;
    if (direction == transmit && count == 2 && (part == 0x0C || part == 0x0D))
        mask = 0x5;
    return restartWith(adapter, [&](WLAN_CONFIG& c) {
        if (direction == receive)
            c.rxChainSelect = mask;
        else if (direction == transmit)
            c.txChainSelect = mask;
    });
}

} // namespace

NDIS_STATUS zelSetWfaCli(WLAN_DEV_INFO& adapter, std::span<const uint8_t> record, ULONG& bytesNeeded)
{
    ByteReader in{record};
    const auto command = static_cast<WfaCommand>(in.le32());
    if (!in.ok())
        return oidBufferTooShort(bytesNeeded, opcodeLength);
    const ULONG needs = lengthNeeded(command);
    if (record.size() < needs)
        return oidBufferTooShort(bytesNeeded, needs);

    ByteReader params{record.subspan(opcodeLength)};
    WLAN_CONFIG& c = adapter.activeConfig;
    switch (command) {
    case WfaCommand::ResetDefault:
        return restartWith(adapter, [&](WLAN_CONFIG& active) { ReadDriverDefaultRegistryParameters(adapter, active); });
    case WfaCommand::Set11nChannelWidth:
        if (params.le16() == 1)
            adapter.htCapInfo &= static_cast<uint16_t>(~htCapWidth40);
        else
            adapter.htCapInfo |= htCapWidth40;
        return NDIS_STATUS_SUCCESS;
    case WfaCommand::Intolerant40: {
        const uint8_t value = params.u8();
        return restartWith(adapter, [&](WLAN_CONFIG& active) { active.intolerant40 = value; });
    }
    case WfaCommand::AddbaReject: return addbaReject(adapter, params.u8());
    case WfaCommand::SetAmpdu: {
        const uint8_t enable = params.u8();
        return restartWith(adapter, [&](WLAN_CONFIG& active) {
            active.aggrEnable = enable;
            setConfigParam(adapter, devparam::Aggregation, enable);
        });
    }
    case WfaCommand::SetBand: return setBand(adapter, params.u8());
    case WfaCommand::SetMcs: {
        const uint16_t mode = params.le16();
        return setMcs(adapter, mode, params.le16());
    }
    case WfaCommand::SetStbcRx: {
        const uint32_t on = params.le16() != 0 ? 1 : 0;
        return restartWith(adapter, [&](WLAN_CONFIG&) { setConfigParam(adapter, devparam::RxStbc, on); });
    }
    case WfaCommand::SetSmps: return setSmps(adapter, params.le32());
    case WfaCommand::SendAddba: return sendAddba(adapter, params.u8());
    case WfaCommand::SendCoexistMgmt: return sendCoexistMgmt(adapter, record, bytesNeeded);
    case WfaCommand::SetPowerSave: return setPowerSave(adapter, params.u8());
    case WfaCommand::SetWmm: {
        const uint8_t enable = params.u8();
        if (enable == c.WmmEnabled)
            return NDIS_STATUS_SUCCESS;
        return restartWith(adapter, [&](WLAN_CONFIG& active) { active.WmmEnabled = enable; });
    }
    case WfaCommand::SetChain: {
        const uint16_t direction = params.le16();
        return setChain(adapter, direction, params.le16());
    }
    case WfaCommand::SetAmsdu:
    case WfaCommand::SetGreenfield:
    case WfaCommand::SetRifsTest:
    case WfaCommand::SetSgi20: return NDIS_STATUS_NOT_SUPPORTED;
    }
    return NDIS_STATUS_NOT_RECOGNIZED;
}

NDIS_STATUS wifiTestSet(OidSet& request)
{
    if (request.adapter.activeConfig.privOidEnable != 1)
        return NDIS_STATUS_INVALID_OID;
    return zelSetWfaCli(request.adapter, request.buffer, request.bytesNeeded);
}

} // namespace zel
