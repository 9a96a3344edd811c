#pragma once
// What the action frames share (IEEE 802.11-2012, 8.5): the categories and
// actions, the frame every sender builds, and the checks every receiver makes
// before it reads a field. Common thread; no lock.

#include <cstdint>
#include <optional>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "base/status.h"
#include "wlan/mlme/mgt_view.h"
#include "wlan/node/sib.h"

namespace zel {

struct WLAN_DEV_INFO;
struct NBUF_DESC;
struct BSS_CONTEXT;

namespace action {

enum class Category : uint8_t { SpectrumManagement = 0, BlockAck = 3, Public = 4, Ht = 7, Wmm = 17 };
inline constexpr uint8_t ChannelSwitch = 4;       // spectrum management
inline constexpr uint8_t AddbaRequest = 0;        // block ack
inline constexpr uint8_t AddbaResponse = 1;
inline constexpr uint8_t Delba = 2;
inline constexpr uint8_t NotifyChannelWidth = 0;  // HT
inline constexpr uint8_t SmPowerSave = 1;
inline constexpr uint8_t Coexistence2040 = 0;     // public
inline constexpr uint8_t AddtsRequest = 0;        // WMM
inline constexpr uint8_t AddtsResponse = 1;
inline constexpr uint8_t Delts = 2;

// Category and action in front of every body.
inline constexpr uint32_t categoryLength = 2;
// A protected management frame carries the cipher header in front of its body.
inline constexpr uint32_t cipherHeaderLength = 8;

// A received action frame whose header is whole: its view, and a reader over the
// body behind the category and action (and behind the cipher header of a
// protected frame).
struct Received {
    MgtView view;
    const uint8_t* body;  // the category byte
    ByteReader fields;
};
std::optional<Received> received(const NBUF_DESC& frame);

// The BSSID of the BSS the station is in: the current descriptor's, else the
// base BSS context's; none when there is neither.
const uint8_t* currentBssid(WLAN_DEV_INFO& adapter);
bool independentBss(const WLAN_DEV_INFO& adapter);
// The own node carries every one of the flags.
bool ownHas(const WLAN_DEV_INFO& adapter, Flags<NodeFlag> flags);
inline constexpr Flags<NodeFlag> linkFlags = NodeFlag::Authenticated | NodeFlag::Associated | NodeFlag::Joined;
// The sender of a received frame is the BSS: address 2 in an infrastructure
// BSS, address 3 in an independent one.
bool fromBss(WLAN_DEV_INFO& adapter, const MgtView& view);

// An action frame refused for what it carries (too short, unasked for,
// malformed) is counted on the own node.
void refused(WLAN_DEV_INFO& adapter);

// An action frame being built: the body writer starts at the category. For a
// peer whose management frames travel protected the body lies behind the
// cipher header and the buffer has room for the cipher's trailer.
struct Outgoing {
    NBUF_DESC* frame;
    ByteWriter body;
    uint32_t bodyOffset;
    bool protect;
};
// `protectFor` is the node whose management-frame protection decides the
// layout; none for a frame that never travels protected.
std::optional<Outgoing> frameAlloc(WLAN_DEV_INFO& adapter, uint32_t bodyRoom, const uint8_t* destination,
                                   const uint8_t* address2, const uint8_t* address3, const SIB* protectFor);
// Trims the frame to the written body, protects it when its layout says so,
// and hands it to the transmit path: Done or TransmitRefused.
Status frameSend(WLAN_DEV_INFO& adapter, Outgoing& out, SIB* destination, BSS_CONTEXT* bss);
// The integer results the senders give their callers.
inline int sendResult(Status status) { return toInt(status); }

} // namespace action
} // namespace zel
