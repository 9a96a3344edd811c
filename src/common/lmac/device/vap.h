#pragma once
// Virtual interfaces and device nodes. PASSIVE_LEVEL, on the station's threads; the
// operations that touch the chip run inside the wake bracket. The vap table has no
// lock: the station attaches and detaches interfaces from one thread.

#include <cstdint>

#include "common/lmac/device/txq.h"
#include "common/lmac/hal/op_mode.h"
#include "platform/ndis.h"

namespace zel {

struct ZelDevice;
struct ZelNode;
struct SIB;
struct NBUF_DESC;
struct ZelBeaconBuf;
struct RateCtrlVap;

// What a vap starts with until the station configures it.
inline constexpr uint32_t vapConfigRateDefault = 0xffffffff;
inline constexpr uint32_t vapConfigTriesDefault = 0x03030303;
inline constexpr int32_t vapBeaconWordInitial = -1;

// Flags of zel_vap_up.
namespace vapup {
inline constexpr uint32_t ClearSignals = 0x2;      // the link's signal averages start again
inline constexpr uint32_t HtChains = 0x4;          // the BSS uses HT: the 11n chain masks
inline constexpr uint32_t KeyCacheBssid = 0x8;     // the default keys are bound to the BSSID
inline constexpr uint32_t BeaconsReconfigure = 0x10;
inline constexpr uint32_t NoBeaconConfig = 0x20;
inline constexpr uint32_t DeviceBit6 = 0x40;       // goes into device flags 0x400
} // namespace vapup

// Flags of zel_vap_join.
inline constexpr uint32_t vapJoinHt = 0x4;
// Flags of zel_vap_down.
inline constexpr uint32_t vapDownInterrupts = 0x1;

struct ZelVap {
    void* owner;               // the glue handle that created it
    HalOpMode opMode;
    ZelBeaconBuf* beacon;      // none until the beacon code gives it one
    int32_t beaconWord;
    NBUF_DESC* beaconListHead;
    NBUF_DESC* beaconListTail;
    uint32_t beaconListCount;
    zel_txq txq;               // the vap's own queue, drained at detach
    uint8_t beaconByte;        // cleared by listen and join, set by the beacon code
    RateCtrlVap* rateCtrl;
    uint32_t config[2];        // the transmit path reads them
};

NDIS_STATUS zel_vap_attach(ZelDevice* device, uint32_t index, void* owner, HalOpMode opMode, HalOpMode vapOpMode,
                           uint32_t flag);
NDIS_STATUS zel_vap_detach(ZelDevice* device, uint32_t index);
NDIS_STATUS zel_vap_config(ZelDevice* device, uint32_t index, const uint32_t* words);
NDIS_STATUS zel_vap_down(ZelDevice* device, uint32_t index, uint32_t flags);
NDIS_STATUS zel_vap_listen(ZelDevice* device, uint32_t index);
NDIS_STATUS zel_vap_join(ZelDevice* device, uint32_t index, const uint8_t* bssid, uint32_t flags);
NDIS_STATUS zel_vap_up(ZelDevice* device, uint32_t index, const uint8_t* bssid, uint16_t assocId, uint32_t flags);
ZelNode* zel_node_attach(ZelDevice* device, uint32_t vapIndex, SIB* owner);
void zel_node_free(ZelDevice* device, ZelNode* node);
void zel_node_cleanup(ZelDevice* device, ZelNode* node);
void zel_node_pause(ZelDevice* device, ZelNode* node, uint32_t pause);
void zel_node_tid_cleanup(ZelDevice* device, ZelNode* node, uint32_t keep, uint32_t ignored);
void zel_update_sm_pwrsave(ZelDevice* device, ZelNode* node, uint32_t mode, uint32_t updateRateControl);
// Rate blocks are counted sets of 31 bytes; an empty pair sends nothing to the target.
void zel_node_wmi_update(ZelDevice* device, ZelNode* node, uint32_t nodeIndex, uint32_t capabilities,
                         const uint8_t* legacyRates, const uint8_t* htRates);

// The vap in a slot, or none for a free slot or an index out of range.
ZelVap* zel_vap_get(ZelDevice* device, uint32_t index);

} // namespace zel
