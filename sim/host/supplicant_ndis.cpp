// The supplicant over the miniport's NDIS interface.

#include "sim/host/supplicant_ndis.h"

#include <utility>

#include "sim/adapter/wire.h"
#include "sim/air/eapol_key.h"

namespace zelsim {

using namespace air;

namespace {

// Connects the supplicant to a miniport through OID sets, sent packets and polled indications.
// configure sets the modes and a WEP key, join sets the SSID, and poll then feeds arriving EAPOL
// frames and MIC failures to the supplicant. Its answers and keys come back through the callbacks
// given in the constructor. Other frames collect in frames_ until takeFrames is called.
constexpr size_t ssidRecordSize = 36; // length word and 32 bytes
constexpr uint32_t wepTransmitKey = 0x80000000u;
constexpr size_t wepHeaderSize = 12;
// The request flags start at offset 16, so an indication must hold at least 20 bytes.
constexpr size_t authRequestFlagsAt = 4 + 4 + 6 + 2; // status type, request length, BSSID, alignment

std::vector<uint8_t> word(uint32_t value)
{
    std::vector<uint8_t> out;
    wire::putLe32(out, value);
    return out;
}

} // namespace

NdisSupplicant::NdisSupplicant(Host& host, Host::Adapter& adapter, Mac ownAddress, NdisLink link)
    : host_(host), adapter_(adapter), own_(ownAddress), link_(std::move(link))
{
    // Open and WEP links have no key handshake; supplicant_ stays null for them, which poll checks
    // before each use.
    if (!link_.wpa)
        return;
    SupplicantConfig config{
        .protocol = link_.protocol,
        .ssid = link_.ssid,
        .passphrase = link_.passphrase,
        .address = own_,
        .bssid = link_.bssid,
        .ownElement = link_.apElement,
        .apElement = link_.apElement,
        .seed = seed() ^ 0x5eed,
    };
    // The callbacks capture this, so the object must stay at its address for as long as
    // supplicant_ may call them.
    supplicant_ = std::make_unique<Supplicant>(
        std::move(config),
        [this](Bytes eapol) { send(ethernetFrame(link_.bssid, own_, etherTypeEapol, eapol)); },
        [this](const SupplicantKey& key) {
            // The install callback returns nothing, so a refused key shows only in this counter.
            if (set(wpaoid::addKey, addKeyRecord(key, link_.bssid)) != NDIS_STATUS_SUCCESS)
                ++keyFailures_;
        },
        [] { return now(); });
}

NDIS_STATUS NdisSupplicant::set(NDIS_OID oid, std::vector<uint8_t> data)
{
    return host_.set(adapter_, oid, std::move(data)).status;
}

// Sets infrastructure mode, authentication and encryption in that order and returns the first
// failure, leaving the later ones unset. A WEP key follows only once all three have succeeded.
NDIS_STATUS NdisSupplicant::configure()
{
    AuthMode mode = AuthMode::Open;
    Encryption encryption = Encryption::Disabled;
    if (link_.wpa) {
        mode = link_.protocol == KeyProtocol::Wpa ? AuthMode::WpaPsk : AuthMode::Wpa2Psk;
        encryption = link_.protocol == KeyProtocol::Wpa ? Encryption::Tkip : Encryption::Aes;
    } else if (!link_.wepKey.empty()) {
        encryption = Encryption::Wep;
    }
    for (const auto& [oid, value] : {std::pair{wpaoid::infrastructureMode, infrastructure},
                                     std::pair{wpaoid::authenticationMode, static_cast<uint32_t>(mode)},
                                     std::pair{wpaoid::encryptionStatus, static_cast<uint32_t>(encryption)}}) {
        if (const NDIS_STATUS status = set(oid, word(value)); status != NDIS_STATUS_SUCCESS)
            return status;
    }
    if (!link_.wpa && !link_.wepKey.empty()) {
        std::vector<uint8_t> wep;
        // A 5-byte key gives a record length of 17, index word 0x80000000 (key 0, used for
        // transmitting) and key length 5.
        wire::putLe32(wep, static_cast<uint32_t>(wepHeaderSize + link_.wepKey.size()));
        wire::putLe32(wep, wepTransmitKey);
        wire::putLe32(wep, static_cast<uint32_t>(link_.wepKey.size()));
        wire::putBytes(wep, link_.wepKey);
        return set(wpaoid::addWep, std::move(wep));
    }
    return NDIS_STATUS_SUCCESS;
}

// Setting the SSID makes the miniport associate with its current settings, so configure belongs
// before it. The name may have up to 32 bytes: one of 5 gives the length word, 5 bytes and 27
// zeros.
NDIS_STATUS NdisSupplicant::join()
{
    std::vector<uint8_t> record;
    wire::putLe32(record, static_cast<uint32_t>(link_.ssid.size()));
    record.insert(record.end(), link_.ssid.begin(), link_.ssid.end());
    record.resize(ssidRecordSize, 0);
    return set(wpaoid::ssid, std::move(record));
}

// Sends one frame and collects completions straight away. No status at all counts as a failure.
NDIS_STATUS NdisSupplicant::send(const Bytes& ethernet)
{
    const auto statuses = host_.send(adapter_, {ethernet});
    host_.collectSendCompletions(adapter_);
    return statuses.empty() ? NDIS_STATUS_FAILURE : statuses.front();
}

void NdisSupplicant::poll()
{
    auto& miniport = *adapter_.miniport;
    // statuses_ and received_ keep their positions between calls, so an indication or packet is
    // handled once.
    for (; statuses_ < miniport.statuses.size(); ++statuses_) {
        const StatusIndication& status = miniport.statuses[statuses_];
        if (status.status != mediaSpecificIndication || status.buffer.size() < authRequestFlagsAt + 4)
            continue;
        wire::Reader r{status.buffer};
        if (r.le32() != statusTypeAuthentication)
            continue;
        wire::Reader flags{std::span{status.buffer}.subspan(authRequestFlagsAt)};
        const uint32_t request = flags.le32();
        // Only the two MIC failure requests matter here; which one it is selects the pairwise or
        // group report.
        if (request != authRequestPairwiseError && request != authRequestGroupError)
            continue;
        ++micFailureIndications_;
        if (supplicant_)
            supplicant_->reportMicFailure(request == authRequestPairwiseError);
    }
    // Copies first: answering may indicate more packets, which grows the list.
    std::vector<Bytes> fresh;
    for (; received_ < miniport.received.size(); ++received_)
        fresh.push_back(miniport.received[received_].data);
    // The packets go back once their data is copied and before a frame is handled, so answers sent
    // below do not run while the host still holds them.
    host_.returnAllPackets(adapter_);
    for (Bytes& frame : fresh) {
        const auto ethernet = readEthernet(frame);
        // EAPOL frames to this station are consumed even without a supplicant, so takeFrames does
        // not hand them out.
        if (ethernet && ethernet->etherType == etherTypeEapol && ethernet->destination == own_) {
            if (supplicant_)
                supplicant_->receive(ethernet->payload);
            continue;
        }
        frames_.push_back(std::move(frame));
    }
}

// Hands over the collected frames and leaves the list empty, so no frame is returned twice.
std::vector<Bytes> NdisSupplicant::takeFrames() { return std::exchange(frames_, {}); }

} // namespace zelsim
