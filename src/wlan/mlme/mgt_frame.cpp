// Management frames the station builds: the header, protection for peers that
// require it, and the hand-off every MLME sender shares.

#include <cstring>

#include "base/rules.h"
#include "ndis/adapter.h"
#include "ndis/os/buffer_pool.h"
#include "ndis/os/nbuf.h"
#include "security/ccx/ccx_station.h"
#include "wlan/keys/key_entry.h"
#include "wlan/mlme/mlme.h"
#include "wlan/node/sib.h"
#include "wlan/power/power.h"

namespace zel {
namespace {

// A protected body sits behind the cipher header (the IV and extended IV).
constexpr uint32_t cipherHeaderLength = 8;
// The integrity element a TKIP peer's protected frame carries behind its body;
// the transmit path adds the Michael MIC behind the element.
constexpr uint32_t integrityElementLength = 14;

// Access categories of the class word.
constexpr uint16_t classVoice = 3;

void putLe16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

} // namespace

void wlanMgtHeaderBuild(WLAN_DEV_INFO& adapter, uint8_t* header, dot11::ManagementSubtype subtype,
                        const uint8_t* destination)
{
    std::memset(header, 0, dot11::managementHeaderLength);
    header[dot11::frameControlOffset] = dot11::frameControl0(subtype);
    putLe16(header + dot11::sequenceControlOffset,
            static_cast<uint16_t>(adapter.mgtSequence << dot11::sequenceNumberShift));
    adapter.mgtSequence = static_cast<uint16_t>((adapter.mgtSequence + 1) % dot11::sequenceNumberModulus);
    if (destination)
        std::memcpy(header + dot11::address1Offset, destination, dot11::addressLength);
}

NBUF_DESC* wlanMgtFrameAlloc(WLAN_DEV_INFO& adapter, uint32_t room, dot11::ManagementSubtype subtype,
                             const uint8_t* destination, const uint8_t* address2, const uint8_t* address3)
{
    NBUF_DESC* frame = nullptr;
    if (osNbufAlloc(adapter, room, frame) != 0 || frame == nullptr)
        return nullptr;
    std::memset(frame->data, 0, room);
    wlanMgtHeaderBuild(adapter, frame->data, subtype, destination);
    std::memcpy(frame->data + dot11::address2Offset, address2, dot11::addressLength);
    std::memcpy(frame->data + dot11::address3Offset, address3, dot11::addressLength);
    nbuf::setSingle(*frame, room);
    // Management frames go as voice unless their sender chooses another class.
    frame->classWord = classVoice;
    return frame;
}

void wlanMgtFrameProtect(WLAN_DEV_INFO& adapter, NBUF_DESC* frame, uint16_t bodyLength)
{
    if (!frame || !frame->data)
        return;
    frame->data[dot11::frameControlOffset + 1] |= dot11::fc1Protected;
    const SIB* peer = frame->destNode;
    const KEY_ENTRY* key = peer ? peer->keys.key : nullptr;
    if (!key || key->cipher != CipherId::Tkip)
        return;
    ccxMfpIeAdd(adapter, frame->data, dot11::managementHeaderLength + cipherHeaderLength + bodyLength);
    frame->totalLen += integrityElementLength;
    nbuf::setSegLen(*frame, nbuf::segLen(*frame) + integrityElementLength);
}

Status wlanMgtFrameSend(WLAN_DEV_INFO& adapter, NBUF_DESC* frame, SIB* destination, BSS_CONTEXT* bss,
                        SIB* awaiting, uint32_t operation)
{
    assertPassiveLevel(ZEL_HERE);
    frame->destNode = destination;
    frame->bssContext = bss ? bss : adapter.vportBaseBss;
    const auto setAwaited = [&](uint32_t value) {
        if (!awaiting)
            return;
        if (awaiting == adapter.pOwnSib)
            wlanOwnOperationSet(adapter, value);
        else
            awaiting->operation = value;
    };
    setAwaited(operation);
    // From here on the frame belongs to the transmit path, which frees it itself
    // when it cannot send it.
    if (!succeeded(powerFrameTransmit(adapter, frame))) {
        setAwaited(mlmeop::Idle);
        return Status::TransmitRefused;
    }
    return Status::Done;
}

} // namespace zel
