#pragma once
// The two adapter contexts.
//
// WLAN_DEV_INFO is the adapter as subsystems above the device layer know it: every
// station, security and NDIS routine takes it (or a narrower member) as its handle.
// OS_DEV_INFO is its operating-system side: NDIS handles and pools, the pended
// OID request, and the USB layer's pipes and driver threads.
//
// Both are compositions: each module declares its own state in its own header and
// the context holds one member of it. Both are allocated zeroed by zelInitialize
// and freed by freeResources.

#include <cstdint>

#include "base/flags.h"
#include "base/lock.h"
#include "common/lmac/device/glue/adapter_state.h"
#include "common/lmac/device/glue/htc_client.h"
#include "ndis/config/config_block.h"
#include "ndis/os/buffer_pool.h"
#include "ndis/os/os_memory.h"
#include "ndis/os/os_timer.h"
#include "ndis/strings.h"
#include "platform/ndis.h"
#include "security/ccx/ccx_info.h"
#include "security/leap/leap.h"
#include "security/pmkid_candidate.h"
#include "usb/driver_threads.h"
#include "usb/pipes.h"
#include "wlan/channel/channel.h"
#include "wlan/channel/channel_width.h"
#include "wlan/data/crypto.h"
#include "wlan/data/tx_data.h"
#include "wlan/data/rx_state.h"
#include "wlan/data/tx_queue.h"
#include "wlan/keys/key_table.h"
#include "wlan/node/node_assoc.h"
#include "wlan/power/power_info.h"
#include "wlan/rates/rate_tables.h"

namespace zel {

struct OS_DEV_INFO;
struct DevGlueHandle;
struct CSERV_INFO;
struct SIB_TABLE;
struct SIB;
struct BSSDESCR;
struct CCX_INFO;
struct BSS_CONTEXT;
struct ADD_REG_ARRAY;
struct BLOWFISH_CTX;
struct STA_SME_CALLBACKS;
struct SCAN_LIST;
struct HifDevice;
struct HtcTarget;
struct WmiContext;
struct ZelDevice;
struct CWM_INFO;

// The values of the power sources 1 to 6 (hibernate, radio, AC, forced sleep, fake
// sleep, coexistence fake sleep), in that order: start-up presets them and
// powerSet keeps each source's last request here, under the power lock.
struct PowerPresets {
    uint32_t values[6];
};

// The PMKID list the supplicant set: BSSID and PMKID pairs.
inline constexpr uint32_t pmkidCacheEntries = 8;
struct PmkidCacheEntry {
    uint8_t bssid[6];
    uint8_t pmkid[16];
};
struct PMKID_CACHE {
    uint16_t count;
    PmkidCacheEntry entries[pmkidCacheEntries];
};

// Channel-width settings copied from the configuration once the width manager
// has attached.
struct CwmSettings {
    CwmMode mode;
    ExtChannelOffset extOffset;
    uint32_t extProtMode;
    uint32_t extProtSpacing;
    uint32_t enable;
    uint32_t extBusyThreshold;
};

// What initialise has built so far, so that a failure or halt undoes exactly that.
enum class Built : uint32_t {
    Configuration = 1u << 0,
    DeviceDescriptor = 1u << 1,
    TxPipe = 1u << 2,
    RxPipe = 1u << 3,
    IntrPipe = 1u << 4,
    CmdPipe = 1u << 5,
    DescMemory = 1u << 6,
    BufMemory = 1u << 7,
    RateTables = 1u << 8,
    PacketPools = 1u << 9,
    Cwm = 1u << 10,
    Timers = 1u << 11,
    Ccx = 1u << 12,
};
ZEL_FLAGS(Built)

struct WLAN_DEV_INFO {
    OS_DEV_INFO* pOsDevInfo;  // always the first field

    WLAN_CONFIG config;        // as read from the registry
    WLAN_CONFIG activeConfig;  // the copy in force

    uint16_t devId;
    DevGlueHandle* glue;
    OsBlock<ADD_REG_ARRAY> addRegArray;
    OsBlock<BLOWFISH_CTX> pBlowfishCtx;  // deciphers the stored keys; freed with the station's resources
    BSS_CONTEXT* vportBaseBss;
    CCX_INFO* pCcxInfo;
    SIB_TABLE* pSibBlock;
    PowerPresets powerPresets;

    UsbLock usbLock;    // halt, PnP, the set handler, power-management requests
    UsbLock psUsbLock;  // power-save frame transmission
    UsbLock pnpUsbLock; // PnP events
    UsbLock deferredCallUsbLock;  // the common thread's deferred calls, one at a time

    CSERV_INFO* cserv;
    uint32_t adapterSlot;
    SIB* pOwnSib;
    BSSDESCR* pOwnBss;
    // The channel an independent BSS would take, and what last decided it: 0 none
    // usable, 1 the device's country, 2 the current BSS, 3 the 2.4 GHz preference.
    WLAN_CHANNEL adhocChannelRecord;
    uint32_t adhocChannelSource;
    uint8_t countryApplied;  // the country of the last scan's Country elements is in force
    uint8_t countrySeen5GHz;  // a BSS announcing the adopted country was heard on 5 GHz; only set by a scan
    uint8_t countrySeen2GHz;  // the same on 2.4 GHz
    uint8_t noCountryInScan;  // the last examined scan held no usable Country element
    uint8_t noCountryAtLongestDwell;  // that happened for an IBSS at the longest dwell
    uint8_t countryElement[255];  // the adopted Country element, whole; a length byte of 0 means none
    SSID_LIST auxSsidList;  // further SSIDs of the connect attempt; cleared once connected

    // The station's MAC management.
    OsBlock<STA_SME_CALLBACKS> smeCallbacks;  // the registered copy; none while the station is down
    SCAN_LIST* scanList;  // the MLME's scan list; a background list links to its main list
    uint32_t roamLevel;
    uint16_t mgtSequence;      // the next management frame's sequence number, 12 bits
    uint32_t randomSeed;       // the kernel random generator's seed, moved on by each draw
    uint8_t reassocAddress[6]; // the BSSID a reassociation leaves
    uint8_t bmissCount;        // successive beacon-miss notifications
    uint8_t mediaStreamMode;   // while set the poll timer skips the connection poll
    uint32_t kelvoSwitchTime;  // up-time (ms) of the last double-rate switch
    uint16_t defragSlots;  // reassembly slots of the receive path
    uint8_t txDoneGuard;   // cleared by the station start and by transmit completion
    PMKID_CACHE pmkidCache;

    uint8_t ctsMode;
    uint8_t shortSlotState;
    uint8_t barkerPreamble;  // the BSS's ERP element allows long preambles only
    uint8_t kelvoActive;     // the double-rate mode is switched on
    uint8_t oui005043Seen;   // the last beacon of the BSS carried that vendor element
    uint16_t htCapInfo;
    std::array<uint8_t, 3> htVendorOui;  // written into the pre-standard HT vendor elements
    uint16_t htAmpduParams;
    uint8_t htMaxAmpduExp;
    uint8_t htDensity;
    CwmSettings cwmSettings;
    OsBlock<CWM_INFO> pCwm;  // the channel-width manager, from cwm_attach to cwm_detach

    uint32_t chanChangeInProgress;  // the send thread sends nothing while set
    uint32_t chanSetDepth;          // nesting of channel changes
    uint8_t chipResetInProgress;    // the send thread sends nothing while set
    uint32_t chipResetCount;        // chip resets of the station
    uint8_t targetLost;             // the send and common threads skip their work while set
    uint8_t stopped;                // received frames are dropped while set
    uint8_t halting;
    uint32_t packetsHeld;           // receive packets NDIS has not returned; atomic
    uint8_t rxBlocked;
    uint16_t sleepSampleRate[2];
    uint32_t oidAuthState;
    uint8_t cckmRequested;  // the Cisco key management was asked for with WPA or WPA2
    uint8_t ccxOidByte;  // the Cisco supplicant's byte; every infrastructure-mode set clears it
    uint32_t oidCipherState;
    uint8_t privacyFilter8021x;  // only 802.1X frames pass while the link is not secured
    uint8_t desiredRates[8];     // the rates the supplicant asked for
    uint8_t radioOffByDisassoc;  // a disassociate OID switched the radio off; the next SSID set switches it on
    // SSIDs asked for while not connected: probed and joined with the next SSID;
    // emptied by every list scan.
    SSID_LIST scanSsidList;
    uint8_t promiscAllowed;
    uint8_t bssListFormat6;  // the private BSS list answers in its newest layout; set once asked for

    // What the general and 802.3 OIDs set, and what they last reported.
    uint32_t packetFilter;  // the receive hand-off applies it
    uint8_t mcastList[multicastListCapacity * macAddressLength];  // mcastCount addresses of 6 bytes
    uint32_t mcastCount;
    uint8_t promiscOn;
    uint32_t ipv4Address;  // host byte order (first octet most significant); 0 when none
    uint32_t lastLinkSpeed;
    uint8_t qosAssociated;  // the association uses QoS
    // The association in force, as the MAC management keeps it.
    uint8_t currentApAddress[6];  // the BSSID of the last successful association
    uint8_t kelvoInUse;           // the access point's maker capability byte: bit 0
    uint8_t kelvo2InUse;          // and bit 4
    BSS_PEER_MARKS peerMarks;     // as the access point of a started BSS
    OsBlock<uint8_t> probeExtraIes;  // elements every Probe Request carries: a 32-bit length, then the bytes; none unset
    uint8_t tsmMetricsEnabled;  // a frame's metrics element gave the traffic-stream metrics interval
    uint8_t tsStreamAdmitted;   // the access point admitted a traffic stream; cleared when it is deleted

    // Driver timers whose callbacks run on the common thread.
    OS_TIMER leapTimer;
    LEAP_CLIENT leap;
    OS_TIMER mlmeTimer;
    OS_TIMER pollTimer;

    DRIVER_BUFFERS buffers;  // descriptor arrays, buffers and their lists
    TX_HELD_LISTS txHeld;    // frames the transmit path holds back for pairing
    TX_PATH_STATE txPath;
    MIC_COUNTERMEASURES micCountermeasures;
    RX_STATE rx;             // the receive path's batch and reassembly table

    // The station's tables.
    RATE_TABLES rateTables;
    uint32_t sibPoolCount;     // records in the node pool of pSibBlock
    uint8_t htLegacyCipherOk;  // HT is kept with a WEP or TKIP cipher: MCS 15 is left out

    DevAdapterState devState;  // what the device-side wrappers and upcalls keep

    POWER_INFO power;  // the station's power management
    CcxBusy ccxBusy;   // which CCX measurements run

    KEY_TABLE keyTable;                     // keys, and the key-cache slots that hold them
    PMKID_CANDIDATE_LIST pmkidCandidates;  // pre-authentication candidates of the RSN network

    Flags<Built> built;  // changed on NDIS's thread only
};

// Bits of OS_DEV_INFO::stateFlags.
enum class AdapterState : uint32_t {
    TimersMayRun = 1u << 0,
    TimersInitialised = 1u << 1,
    TimersStopped = 1u << 8,
    Halting = 1u << 16,
    ShuttingDown = 1u << 17,
};
ZEL_FLAGS(AdapterState)

struct OS_DEV_INFO {
    WLAN_DEV_INFO* pWlanDevInfo;  // always the first field

    RegistryString driverDesc;
    RegistryString providerName;
    OsBlock<uint32_t> sleepPerfData;  // RollingAvgPeriod samples as the station started
    NDIS_HANDLE miniportAdapterHandle;
    DEVICE_OBJECT* nextDeviceObject;
    OsBlock<uint8_t> deviceDescriptor;  // deviceDescriptorSize bytes
    uint16_t usbReady;
    RegistryString cardCfgId;
    RegistryString clist;
    RegistryString ccode;
    uint32_t environment;
    uint16_t ndisMajor;
    uint16_t ndisMinor;
    uint32_t mapRegisters;

    uint8_t connected;
    uint8_t sendResourcesIndicated;
    uint32_t sendCompleteCounter;  // lowered by one for every send packet completed; atomic
    uint8_t shutdownHandlerRegistered;
    uint8_t forceLinkIndication;
    uint8_t linkSpeedCapOnce;
    uint8_t ready;  // every handler that needs the hardware tests it
    uint32_t startTimeSec;
    uint8_t oidPrivacyFlag;
    uint32_t infrastructureMode;  // the last NDIS_802_11_NETWORK_INFRASTRUCTURE value set
    // With oidPrivacyFlag at 0, the authentication-mode and encryption-status sets
    // from the supplicant are just stored, to be read back once; 0 when none is stored.
    uint32_t heldAuthMode;
    uint32_t heldEncryptionStatus;
    uint8_t keyRemovedFlag;  // a key was removed since the last configuration profile
    uint32_t resumeMarker;   // resumeInProgressMarker while a D0 transition runs
    Flags<AdapterState> stateFlags;

    OS_TIMER d3Timer;
    OS_TIMER sleepSampleTimer;

    KEVENT targetReadyEvent;  // set by the target's command-done event

    NDIS_HANDLE packetPool;
    NDIS_HANDLE bufferPool;

    DRIVER_THREADS threads;  // threads, rings, pended request, timer and deferred-call lists
    USB_PIPES usb;           // what bring-up learnt of the device, the four pipes, their recovery

    // The host-target transport, created when the device is inserted.
    HifDevice* hifDevice;
    HtcTarget* htcTarget;
    WmiContext* wmiContext;
    uint32_t pciSlot;          // PCI configuration reads and writes
    ZelDevice* device;         // the device handle, written by the glue attach
    uint32_t pktlogReadSequence;  // the packet-log read-out's next record number; 0 between read-outs
    HtcClientState htcClient;  // the endpoints the services got, and the target's last events
};

// PASSIVE_LEVEL. Creates the adapter's USB locks, free, before any thread that
// takes them can start.
inline void adapterLocksInit(WLAN_DEV_INFO& adapter)
{
    adapter.usbLock.init();
    adapter.psUsbLock.init();
    adapter.pnpUsbLock.init();
    adapter.deferredCallUsbLock.init();
}

} // namespace zel
