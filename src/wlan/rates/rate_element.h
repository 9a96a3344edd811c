#pragma once
// The writers of the rate, HT and power elements the station sends, the parse of
// a peer's HT elements into its node, the PHY class of a node, the TIM test, and
// the slot time and transmit power limit that follow from the BSS. Common thread.

#include <cstdint>
#include <span>

#include "wlan/rates/rate_set.h"
#include "wlan/rates/rate_tables.h"

namespace zel {

struct WLAN_DEV_INFO;
struct SIB;
struct BSSDESCR;
struct INFO_ELEMENT_SET;

// PHY class of a node.
enum class PhyClass : uint16_t { A = 0, G = 1, B = 2, KelvoG = 3, Na = 4, Ng = 5 };

// What the HT Capabilities element is written for; the BSS the station starts
// advertises the own node's MCS set and never 40 MHz in 2.4 GHz.
inline constexpr uint32_t htPurposeStartBss = 4;

inline constexpr size_t htCapBodyLength = 26;
inline constexpr size_t htInfoBodyLength = 22;
inline constexpr size_t supportedChannelsBuffer = 512;

bool wlanModeRateSetMatch(WLAN_DEV_INFO& adapter, RateTableIndex table, const RATE_SET* set, RatePhy phy);
bool wlanModeMcsSetMatch(WLAN_DEV_INFO& adapter, RateTableIndex table, const McsSet& set);
void wlanNodePhyClassify(WLAN_DEV_INFO& adapter, SIB& node);

// Each writer returns the bytes written: 0 when `out` is too small.
size_t wlanSupportedRatesIeWrite(const RATE_SET& set, std::span<uint8_t> out, bool gdraft5);
size_t wlanExtRatesIeWrite(const RATE_SET& set, std::span<uint8_t> out, bool gdraft5);
// Both rate elements, the basic marks cleared first with `stripBasic`.
void wlanRatesIesWrite(const RATE_SET& set, WLAN_DEV_INFO& adapter, bool stripBasic, std::span<uint8_t> supported,
                       std::span<uint8_t> extended);
size_t wlanHtCapIeWrite(std::span<uint8_t> out, SIB* node, WLAN_DEV_INFO& adapter, uint32_t purpose);
size_t wlanHtCapIeSize(WLAN_DEV_INFO& adapter);
size_t wlanHtInfoIeWrite(WLAN_DEV_INFO& adapter, std::span<uint8_t> out, const SIB& node, uint8_t primaryChannel);

// Takes a peer's HT Capabilities body into its node; false (the node unchanged)
// for a body shorter than htCapBodyLength.
bool wlanHtCapParse(WLAN_DEV_INFO& adapter, SIB& node, std::span<const uint8_t> body);
// The HT elements of the BSS's Beacon: parsed into the node and kept in the
// current descriptor. Elements too short for their body are ignored.
void wlanHtIesStore(WLAN_DEV_INFO& adapter, SIB& node, const INFO_ELEMENT_SET& elements);

bool wlanPowerConstraintIeBuild(WLAN_DEV_INFO& adapter, std::span<uint8_t> out);
size_t wlanPowerCapIeWrite(WLAN_DEV_INFO& adapter, std::span<uint8_t> out);
// The Supported Channels element of the channel list; 0 when no channel qualifies.
size_t wlanSupportedChanIeBuild(WLAN_DEV_INFO& adapter, std::span<uint8_t, supportedChannelsBuffer> out);

// Whether the TIM element (whole, id first) marks `aid`; its group bit into
// `multicast` when asked for.
bool wlanTimIsSet(uint32_t aid, std::span<const uint8_t> tim, bool* multicast);

void wlanSlotTimeApply(WLAN_DEV_INFO& adapter);
// Cisco element 150 and Power Constraint element are whole elements or none.
void wlanTxPowerLimitApply(WLAN_DEV_INFO& adapter, BSSDESCR& bss, const uint8_t* cisco150,
                           const uint8_t* powerConstraint, bool force);

} // namespace zel
