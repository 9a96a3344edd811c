// The client reports: the station's identity, the rates and channels it can use
// and uses, its security and its power and retry settings, as type-length-value
// records for the host's CCX supplicant.

#include "security/ccx/client_report.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "base/byte_writer.h"
#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "security/ccx/ccx_info.h"
#include "security/ie/security_ie.h"
#include "wlan/channel/channel.h"
#include "wlan/keys/negotiation.h"
#include "wlan/node/sib.h"
#include "wlan/rates/rate_tables.h"
#include "wlan/scan/bss_descr.h"

namespace zel {

namespace {

constexpr uint32_t tlvHead = 4;
// The version string the identity group reports, written without its NUL.
constexpr char driverVersion[] = "1.0.0.001";
static_assert(sizeof(driverVersion) - 1 == 9);
constexpr uint32_t customerIdentBytes = 16;

// Arguments of the rate and channel records: a modulation in the low 14 bits and
// the list in the top two.
namespace arg {
inline constexpr uint16_t Dsss = 0x04;
inline constexpr uint16_t Cck = 0x20;
inline constexpr uint16_t Ofdm24 = 0x40;
inline constexpr uint16_t Ofdm5 = 0x10;
inline constexpr uint16_t ModulationMask = 0x3FFF;
inline constexpr uint16_t ListMask = 0xC000;
inline constexpr uint16_t Associated = 0x4000;  // the associated lists, the active channel list
inline constexpr uint16_t Supported = 0xC000;
} // namespace arg

// Record types.
namespace tlv {
inline constexpr uint16_t ProviderName = 1;
inline constexpr uint16_t DriverDescription = 2;
inline constexpr uint16_t CustomerIdent = 3;
inline constexpr uint16_t DriverVersion = 4;
inline constexpr uint16_t MacAddress = 5;
inline constexpr uint16_t Constant1 = 6;
inline constexpr uint16_t Constant2 = 7;
inline constexpr uint16_t SupportedRateLimits = 8;
inline constexpr uint16_t ClientName = 9;
inline constexpr uint16_t Byte = 10;
inline constexpr uint16_t Word = 12;
inline constexpr uint16_t Channels = 13;
inline constexpr uint16_t ModulationOn = 14;
inline constexpr uint16_t Rates = 15;
inline constexpr uint16_t Capabilities = 16;
inline constexpr uint16_t Ssid = 32;
inline constexpr uint16_t Security = 33;
inline constexpr uint16_t PowerSave = 35;
inline constexpr uint16_t Retries = 36;
inline constexpr uint16_t ClientName2 = 41;
} // namespace tlv

constexpr int16_t rateLimitLow = -95;
constexpr int16_t rateLimitHigh = -30;
constexpr uint32_t capabilitiesValue = 7;
constexpr uint32_t group3Mask = 0x74;

// Hardware wireless modes the groups test.
constexpr WlanModes modes5GHz = WlanMode::A;
constexpr WlanModes modes24GHz = WlanMode::B | WlanMode::G;
constexpr WlanModes modes11g = WlanMode::G;

// Security record values.
constexpr uint8_t protocolNone = 0;
constexpr uint8_t protocolWpa = 3;
constexpr uint8_t protocolWpaCckm = 4;
constexpr uint8_t protocolRsn = 5;
constexpr uint8_t protocolRsnCckm = 6;
constexpr uint8_t keyMgmtPsk = 1;
constexpr uint8_t keyMgmt8021x = 2;
constexpr uint8_t cipherUnknown = 0xFF;

constexpr uint32_t rateCodeMask = 0x7F;
constexpr uint8_t rateDsss1 = 2;
constexpr uint8_t rateDsss2 = 4;
constexpr uint8_t rateCck55 = 11;
constexpr uint8_t rateCck11 = 22;

CCX_INFO* context(WLAN_DEV_INFO& adapter) { return adapter.pCcxInfo; }

// A text up to its first NUL, at most `max` characters.
std::span<const uint8_t> text(const char* chars, size_t max)
{
    if (chars == nullptr)
        return {};
    const size_t length = static_cast<size_t>(std::find(chars, chars + max, '\0') - chars);
    return {reinterpret_cast<const uint8_t*>(chars), length};
}

std::span<const uint8_t> registryText(const RegistryString& s)
{
    const auto view = s.view();
    return text(view.data(), view.size());
}

// The rate list an argument names: associated with 0x4000 in the top bits, else supported.
const CcxRateList* rateList(const CCX_INFO& ccx, uint16_t argument)
{
    const bool associated = (argument & arg::ListMask) == arg::Associated;
    switch (argument & arg::ModulationMask) {
    case arg::Dsss: return associated ? &ccx.assocDsssRates : &ccx.supportedDsssRates;
    case arg::Cck: return associated ? &ccx.assocCckRates : &ccx.supportedCckRates;
    case arg::Ofdm24:
    case arg::Ofdm5: return associated ? &ccx.assocOfdmRates : &ccx.supportedOfdmRates;
    default: return nullptr;
    }
}

const WLAN_CHANNEL_LIST* channelList(const WLAN_DEV_INFO& adapter, uint16_t argument)
{
    return (argument & arg::ListMask) == arg::Associated ? adapter.activeConfig.pClist : adapter.config.pClist;
}

bool channelChosen(const WLAN_CHANNEL& channel, uint16_t argument)
{
    const ChanFlag band = (argument & arg::ModulationMask) == arg::Ofdm5 ? ChanFlag::Band5GHz : ChanFlag::Band2GHz;
    return channel.flags.any(band) && channel.flags.none(ChanFlag::Kelvo);
}

struct SecurityRecord {
    uint8_t keyManagement;
    uint8_t protocol;
    uint8_t cipher;
};

SecurityRecord securityOf(const WLAN_DEV_INFO& adapter)
{
    const SIB* own = adapter.pOwnSib;
    if (own == nullptr)
        return {};
    const SIB_SECURITY& s = own->security;
    const bool cckm = s.flags.any(NodeSecurity::Cckm);
    if (s.flags.any(NodeSecurity::Rsn)) {
        const uint8_t cipher = s.rsnPairwise.type == 2 ? 3 : s.rsnPairwise.type == 4 ? 5 : cipherUnknown;
        return {.keyManagement = cckm || s.rsnAkm.type == 1 ? keyMgmt8021x : keyMgmtPsk,
                .protocol = cckm ? protocolRsnCckm : protocolRsn,
                .cipher = cipher};
    }
    if (s.flags.any(NodeSecurity::Wpa)) {
        struct Map {
            const uint8_t (*oui)[3];
            uint8_t type;
            uint8_t cipher;
        };
        static constexpr Map ciphers[] = {
            {&ouiWpa, 2, 3}, {&ouiCisco, 0, 4}, {&ouiWpa, 1, 1}, {&ouiWpa, 4, 5}, {&ouiWpa, 5, 2},
        };
        uint8_t cipher = cipherUnknown;
        for (const Map& m : ciphers)
            if (suiteIs(s.wpaPairwise, *m.oui, m.type)) {
                cipher = m.cipher;
                break;
            }
        return {.keyManagement = cckm || suiteIs(s.wpaAkm, ouiWpa, 1) ? keyMgmt8021x : keyMgmtPsk,
                .protocol = cckm ? protocolWpaCckm : protocolWpa,
                .cipher = cipher};
    }
    return {.keyManagement = 0, .protocol = protocolNone, .cipher = 0};
}

uint8_t powerSaveValue(uint32_t sleepMode)
{
    switch (sleepMode) {
    case 1: return 2;
    case 2: return 1;
    default: return 0;
    }
}

void rateListAdd(CcxRateList& list, uint8_t code)
{
    if (list.count < ccxRateListBytes)
        list.rates[list.count++] = code;
}

// Writes the records in order; the first that fails ends the group.
class Group {
public:
    Group(WLAN_DEV_INFO& adapter, uint8_t* buffer, uint32_t size, uint32_t& written)
        : adapter_(adapter), buffer_(buffer), size_(size), written_(written)
    {
        if (buffer_ != nullptr)
            std::memset(buffer_, 0, size_);
        written_ = 0;
    }
    Group& put(uint16_t type, uint16_t argument = 0)
    {
        if (result_ == 0)
            result_ = ccxClrptTlvPut(adapter_, buffer_, size_, written_, type, argument);
        return *this;
    }
    int result() const { return result_; }

private:
    WLAN_DEV_INFO& adapter_;
    uint8_t* buffer_;
    uint32_t size_;
    uint32_t& written_;
    int result_ = 0;
};

constexpr uint16_t groupArguments[] = {arg::Dsss, arg::Cck, arg::Ofdm24, arg::Ofdm5};

} // namespace

int ccxClrptTlvPut(WLAN_DEV_INFO& adapter, uint8_t* buffer, uint32_t size, uint32_t& offset, uint16_t type,
                   uint16_t argument)
{
    CCX_INFO* ccx = context(adapter);
    if (buffer == nullptr || offset > size || size - offset <= tlvHead || ccx == nullptr)
        return clrpt::NoRoom;
    const uint32_t room = size - offset;
    uint8_t* const at = buffer + offset;
    const WLAN_CONFIG& config = adapter.activeConfig;
    ByteWriter value{at + tlvHead, room - tlvHead};

    // Each record's value, and the room a record needs before it is written: its
    // size, but a few records ask for more, and the lists ask for room for every
    // entry, chosen or not.
    uint32_t needed = 0;
    const auto bytes = [&](std::span<const uint8_t> b) {
        needed = b.size() + tlvHead;
        value.bytes(b);
    };
    const auto u8 = [&](uint8_t v) {
        needed = tlvHead + 1;
        value.u8(v);
    };
    const auto u16 = [&](uint16_t v) {
        needed = tlvHead + 2;
        value.le16(v);
    };

    switch (type) {
    case tlv::ProviderName:
        bytes(adapter.pOsDevInfo != nullptr ? registryText(adapter.pOsDevInfo->providerName)
                                            : std::span<const uint8_t>{});
        break;
    case tlv::DriverDescription:
        bytes(adapter.pOsDevInfo != nullptr ? registryText(adapter.pOsDevInfo->driverDesc)
                                            : std::span<const uint8_t>{});
        break;
    case tlv::CustomerIdent: {
        char ident[customerIdentBytes + 1] = {};
        devCustomerIdentGet(adapter.glue, reinterpret_cast<uint8_t*>(ident));
        bytes(text(ident, customerIdentBytes));
        break;
    }
    case tlv::DriverVersion: bytes({reinterpret_cast<const uint8_t*>(driverVersion), sizeof(driverVersion) - 1}); break;
    case tlv::MacAddress: bytes(config.macAddr); break;
    case tlv::Constant1: u8(1); break;
    case tlv::Constant2: u8(2); break;
    case tlv::SupportedRateLimits: {
        const CcxRateList* list = rateList(*ccx, static_cast<uint16_t>(argument & arg::ModulationMask));
        const uint32_t count = list != nullptr ? std::min<uint32_t>(list->count, ccxRateListBytes) : 0;
        needed = tlvHead + 2 + count * 6;
        value.le16(argument);
        for (uint32_t i = 0; i < count; ++i)
            value.le16(list->rates[i]).le16(static_cast<uint16_t>(rateLimitLow)).le16(static_cast<uint16_t>(rateLimitHigh));
        break;
    }
    case tlv::ClientName:
    case tlv::ClientName2: bytes(text(config.clientName, clientNameSize)); break;
    case tlv::Byte: u8(static_cast<uint8_t>(argument)); break;
    case tlv::Word: u16(argument); break;
    case tlv::Channels: {
        const WLAN_CHANNEL_LIST* list = channelList(adapter, argument);
        const uint32_t count = list != nullptr && list->channels != nullptr ? list->count : 0;
        needed = tlvHead + 2 + count;
        value.le16(static_cast<uint16_t>(argument & arg::ModulationMask));
        for (uint32_t i = 0; i < count && value.ok(); ++i) {
            const WLAN_CHANNEL& channel = list->channels[i];
            if (channelChosen(channel, argument))
                value.u8(static_cast<uint8_t>(wlanFreqToChan(channel.frequency, channel.flags)));
        }
        break;
    }
    case tlv::ModulationOn:
        needed = tlvHead + 4;  // one byte more than it writes
        value.le16(argument).u8(1);
        break;
    case tlv::Rates: {
        const CcxRateList* list = rateList(*ccx, argument);
        const uint32_t count = list != nullptr ? std::min<uint32_t>(list->count, ccxRateListBytes) : 0;
        needed = tlvHead + 2 + count * 2;
        value.le16(static_cast<uint16_t>(argument & arg::ModulationMask));
        for (uint32_t i = 0; i < count; ++i)
            value.le16(list->rates[i]);
        break;
    }
    case tlv::Capabilities:
        needed = tlvHead + 4;
        value.le32(capabilitiesValue);
        break;
    case tlv::Ssid: {
        const BSSDESCR* own = adapter.pOwnBss;
        const uint8_t length = own != nullptr ? std::min<uint8_t>(own->ssid.length, ssidMaxLength) : 0;
        bytes({own != nullptr ? own->ssid.ssid : nullptr, length});
        break;
    }
    case tlv::Security: {
        const SecurityRecord s = securityOf(adapter);
        needed = tlvHead + 3;
        value.u8(s.keyManagement).u8(s.protocol).u8(s.cipher);
        break;
    }
    case tlv::PowerSave: u8(powerSaveValue(config.SleepMode)); break;
    case tlv::Retries:
        needed = tlvHead + 9;  // two bytes more than it writes
        value.le16(argument).u8(1).u8(2).u8(static_cast<uint8_t>(config.SwTxRetryScale)).le16(config.ccxReportLimit);
        break;
    default:
        at[2] = 0;
        at[3] = 0;
        return clrpt::UnknownType;
    }
    // What needs more room than is left is not written at all.
    if (needed > room || !value.ok()) {
        std::memset(at, 0, std::min<uint32_t>(needed, room));
        return clrpt::NoRoom;
    }
    const auto length = static_cast<uint16_t>(value.written());
    ByteWriter{at, tlvHead}.le16(type).le16(length);
    offset += tlvHead + length;
    return clrpt::Written;
}

int ccxClrptGroup0(WLAN_DEV_INFO& adapter, uint8_t* buffer, uint32_t size, uint32_t& written)
{
    Group g{adapter, buffer, size, written};
    for (uint16_t type : {tlv::Channels, tlv::ModulationOn, tlv::Rates, tlv::Retries})
        for (uint16_t a : groupArguments)
            g.put(type, a);
    return g.result();
}

int ccxClrptGroup1(WLAN_DEV_INFO& adapter, uint8_t* buffer, uint32_t size, uint32_t& written)
{
    Group g{adapter, buffer, size, written};
    g.put(tlv::DriverVersion).put(tlv::Byte, 0);
    const CCX_INFO* ccx = context(adapter);
    const BSSDESCR* own = adapter.pOwnBss;
    const auto index = own != nullptr ? static_cast<RateTableIndex>(own->rateTableIndex) : RateTableIndex::Na;
    if (index == RateTableIndex::A) {
        g.put(tlv::Word, arg::Ofdm5).put(tlv::Channels, arg::Associated | arg::Ofdm5);
        g.put(tlv::ModulationOn, arg::Ofdm5).put(tlv::Rates, arg::Associated | arg::Ofdm5);
    } else if ((index == RateTableIndex::B || index == RateTableIndex::G) && ccx != nullptr) {
        struct Kind {
            const CcxRateList& list;
            uint16_t modulation;
        };
        const Kind kinds[] = {
            {ccx->assocOfdmRates, arg::Ofdm24}, {ccx->assocDsssRates, arg::Dsss}, {ccx->assocCckRates, arg::Cck}};
        uint16_t present = 0;
        for (const Kind& k : kinds) {
            if (k.list.count == 0)
                continue;
            g.put(tlv::Channels, arg::Associated | k.modulation).put(tlv::ModulationOn, k.modulation);
            g.put(tlv::Rates, arg::Associated | k.modulation);
            present |= k.modulation;
        }
        g.put(tlv::Word, present);
    }
    g.put(tlv::Ssid).put(tlv::Security).put(tlv::PowerSave).put(tlv::ClientName2);
    return g.result();
}

int ccxClrptGroup2(WLAN_DEV_INFO& adapter, uint8_t* buffer, uint32_t size, uint32_t& written)
{
    Group g{adapter, buffer, size, written};
    const WlanModes modes = glueWirelessModesGet(adapter.glue);
    g.put(tlv::ProviderName).put(tlv::DriverDescription).put(tlv::Constant1).put(tlv::Constant2);
    uint16_t mask = 0;
    if (modes.any(modes24GHz)) {
        g.put(tlv::SupportedRateLimits, arg::Dsss).put(tlv::SupportedRateLimits, arg::Cck);
        mask = arg::Dsss | arg::Cck;
    }
    if (modes.any(modes11g)) {
        g.put(tlv::SupportedRateLimits, arg::Ofdm24);
        mask = arg::Dsss | arg::Cck | arg::Ofdm24;
    }
    if (modes.any(modes5GHz)) {
        g.put(tlv::SupportedRateLimits, arg::Ofdm5);
        mask |= arg::Ofdm5;
    }
    g.put(tlv::Word, mask);
    return g.result();
}

int ccxClrptGroup3(WLAN_DEV_INFO& adapter, uint8_t* buffer, uint32_t size, uint32_t& written)
{
    Group g{adapter, buffer, size, written};
    const WlanModes modes = glueWirelessModesGet(adapter.glue);
    g.put(tlv::Word, group3Mask);
    if (modes.any(modes24GHz)) {
        g.put(tlv::Channels, arg::Supported | arg::Dsss).put(tlv::Channels, arg::Supported | arg::Cck);
        g.put(tlv::ModulationOn, arg::Dsss).put(tlv::ModulationOn, arg::Cck);
        g.put(tlv::Rates, arg::Supported | arg::Dsss).put(tlv::Rates, arg::Supported | arg::Cck);
    }
    if (modes.any(modes11g)) {
        g.put(tlv::Channels, arg::Supported | arg::Ofdm24).put(tlv::ModulationOn, arg::Ofdm24);
        g.put(tlv::Rates, arg::Supported | arg::Ofdm24);
    }
    if (modes.any(modes5GHz)) {
        g.put(tlv::Channels, arg::Supported | arg::Ofdm5).put(tlv::ModulationOn, arg::Ofdm5);
        g.put(tlv::Rates, arg::Supported | arg::Ofdm5);
    }
    g.put(tlv::Capabilities);
    return g.result();
}

void ccxRateListsBuild(WLAN_DEV_INFO& adapter)
{
    CCX_INFO* ccx = context(adapter);
    if (ccx == nullptr)
        return;
    ccx->assocDsssRates = ccx->assocCckRates = ccx->assocOfdmRates = {};
    ccx->supportedDsssRates = ccx->supportedCckRates = ccx->supportedOfdmRates = {};
    if (const SIB* own = adapter.pOwnSib) {
        const uint32_t count = std::min<uint32_t>(own->rateSet.count, rateSetCapacity);
        for (uint32_t i = 0; i < count; ++i) {
            const auto code = static_cast<uint8_t>(own->rateSet.rates[i] & rateCodeMask);
            if (code == rateDsss1 || code == rateDsss2)
                rateListAdd(ccx->assocDsssRates, code);
            else if (code == rateCck55 || code == rateCck11)
                rateListAdd(ccx->assocCckRates, code);
            else
                rateListAdd(ccx->assocOfdmRates, code);
        }
    }
    if (const WLAN_RATE_TABLE* table = wlanRateTable(adapter, RateTableIndex::G)) {
        const uint32_t count = std::min<uint32_t>(table->count, rateTableRows);
        for (uint32_t i = 0; i < count; ++i) {
            const RATE_ROW& row = table->rows[i];
            const auto code = static_cast<uint8_t>(row.code & rateCodeMask);
            if (row.phy != RatePhy::Cck)
                rateListAdd(ccx->supportedOfdmRates, code);
            else if (code == rateDsss1 || code == rateDsss2)
                rateListAdd(ccx->supportedDsssRates, code);
            else if (code == rateCck55 || code == rateCck11)
                rateListAdd(ccx->supportedCckRates, code);
        }
    }
}

} // namespace zel
