#pragma once
// Receive hand-off to NDIS: the packet filter, and the batch of Ethernet frames
// one received 802.11 frame produced, indicated in one call. Receive tasklet, one
// frame at a time; the batch needs no lock.

#include <cstdint>

namespace zel {

struct WLAN_DEV_INFO;
struct NBUF_DESC;

// Any thread. While receive is blocked every received frame is dropped: the radio
// is off, the adapter halts, or the chip is being reset.
void rxEnable(WLAN_DEV_INFO& adapter);
void rxDisable(WLAN_DEV_INFO& adapter);

// Takes an Ethernet frame from the data path: applies the packet filter, counts
// it, and wraps it (no copy) into the batch. Consumes the chain.
void rxQueueNdisPacket(WLAN_DEV_INFO& adapter, NBUF_DESC* chain);
// Indicates the batch to NDIS in one call and empties it; without an NDIS handle
// (tear-down) the packets are freed instead.
void rxIndicateBatch(WLAN_DEV_INFO& adapter);
// True when the filter takes all multicast or the address is on the list.
bool osMulticastMatch(const WLAN_DEV_INFO& adapter, const uint8_t* address);

} // namespace zel
