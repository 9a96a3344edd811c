#pragma once
// The upcall table: the only road from the device layer up into the station. The
// device keeps it beside its upcall context, the glue handle; slots 9, 12 and 14
// take the station node instead and slot 11 the completed frame. Empty slots are
// null, and a caller that may meet one tests it first.
//
// An upcall runs on the thread of the device code that makes it: the receive and
// transmit-status tasklets of the common thread, the send thread, or the threads
// that open, reset or change channels. None takes a lock of the device.

#include <cstdint>

namespace zel {

struct DevGlueHandle;
struct SIB;
struct NBUF_DESC;
struct HalChannelSummary;
struct ZelRxStatus;
struct zel_tx_control;

// What the beacon set-up reads of the joined BSS.
struct DevBeaconConfig {
    uint16_t beaconInterval;   // TU
    uint16_t listenInterval;   // beacons
    uint16_t dtimPeriod;
    uint16_t bmissTimeout;     // ms
    uint8_t one;
    uint32_t tsfLow;
    uint32_t tsfHigh;
};

// The completion of one sent frame. The device hands a zeroed record when it knows
// nothing of the frame's fate.
namespace txdone {
inline constexpr uint8_t NotDelivered = 1u << 0;
inline constexpr uint8_t RetriesExhausted = 1u << 1;
} // namespace txdone
struct DevTxCompletion {
    uint8_t status;
    uint8_t flags;  // txdone
};

// What a transmit status tells of the link to a node.
struct DevTxRssiStatus {
    int32_t ackRssi;
    int8_t ackRssiChain[6];  // control chains 0-2, then extension chains 0-2
    uint8_t chainsValid;     // 1 when ackRssiChain holds the chip's values
    uint32_t rateKbps;  // 0 none
    uint8_t rateCode;   // bit 7: an MCS
    uint8_t rateIndex;  // the 802.11 rate of the code, from the device's rate map
    uint32_t airTime;   // microseconds
    uint32_t statusWord;  // the target's last transmit word (a data frame), else 0
    uint32_t frameCount;  // frames the status completes: the subframes of an aggregate, else 1
};

inline constexpr unsigned devUpcallSlots = 31;

struct DevUpcallTable {
    uint32_t (*rxFilterFlags)(DevGlueHandle*);                                                   // 0
    void (*mcastListChanged)(DevGlueHandle*, uint32_t);                                          // 1
    int (*channelListSetup)(DevGlueHandle*, uint32_t kind, const HalChannelSummary* channels, uint32_t count,
                            const uint8_t* classes, uint32_t classCount, uint16_t countryCode);  // 2
    void (*txPowerUpdate)(DevGlueHandle*, uint32_t, uint16_t power);                             // 3
    void (*beaconConfigGet)(DevGlueHandle*, uint32_t vapIndex, DevBeaconConfig* out);            // 4
    NBUF_DESC* (*beaconGet)(DevGlueHandle*, uint32_t, uint32_t* outFlag, zel_tx_control* control); // 5
    int (*beaconUpdate)(DevGlueHandle*);                                                         // 6
    void (*beaconMiss)(DevGlueHandle*);                                                          // 7
    void (*timNotify)(DevGlueHandle*);                                                           // 8
    int (*sendBar)(SIB* node, uint32_t tid, uint16_t startSeq);                                  // 9
    void (*txDoneNotify)(DevGlueHandle*, uint32_t);                                              // 10
    void (*txComplete)(NBUF_DESC* frame, const DevTxCompletion* completion);                     // 11
    void (*txStatusRssi)(SIB* node, const DevTxRssiStatus* status);                              // 12
    int (*rxIndicate)(DevGlueHandle*, NBUF_DESC* frame, ZelRxStatus* status, uint32_t keyIndex); // 13
    int (*rxSubframe)(SIB* node, NBUF_DESC* frame, uint32_t);                                    // 14
    uint32_t (*chWidthQuery)(DevGlueHandle*);                                                    // 15
    void (*empty16)();                                                                           // 16
    void (*empty17)();                                                                           // 17
    void (*empty18)();                                                                           // 18
    void (*empty19)();                                                                           // 19
    void (*empty20)();                                                                           // 20
    void (*empty21)();                                                                           // 21
    void (*rateTablesChanged)(DevGlueHandle*, uint32_t index, uint32_t kind, const void* table); // 22
    void (*rateChanged)(DevGlueHandle*, uint32_t);                                               // 23
    void (*bssNodeUpdate)(DevGlueHandle*, uint32_t);                                             // 24
    void (*nodeRateInfo)(DevGlueHandle*, SIB* node, uint32_t newNode);                           // 25
    void (*queueDrained)(DevGlueHandle*);                                                        // 26
    void (*resume)(DevGlueHandle*);                                                              // 27
    void (*pause)(DevGlueHandle*);                                                               // 28
    void (*powerState)(DevGlueHandle*, uint32_t event);                                          // 29
    void (*psPoll)(DevGlueHandle*, uint32_t value);                                              // 30
};
static_assert(sizeof(DevUpcallTable) == devUpcallSlots * sizeof(void (*)()));

extern const DevUpcallTable devUpcallTable;

// The upcalls, for the table and for the tests that drive them directly.
uint32_t devCbRxFilterFlags(DevGlueHandle* glue);
int devCbChannelListSetup(DevGlueHandle* glue, uint32_t kind, const HalChannelSummary* channels, uint32_t count,
                          const uint8_t* classes, uint32_t classCount, uint16_t countryCode);
void devCbTxPowerUpdate(DevGlueHandle* glue, uint32_t ignored, uint16_t power);
void devCbBeaconConfigGet(DevGlueHandle* glue, uint32_t vapIndex, DevBeaconConfig* out);
NBUF_DESC* devCbBeaconGet(DevGlueHandle* glue, uint32_t ignored, uint32_t* outFlag, zel_tx_control* control);
int devCbBeaconUpdate(DevGlueHandle* glue);
void devCbBeaconMiss(DevGlueHandle* glue);
void devCbTimNotify(DevGlueHandle* glue);
int devCbSendBar(SIB* node, uint32_t tid, uint16_t startSeq);
void devCbTxComplete(NBUF_DESC* frame, const DevTxCompletion* completion);
void devCbTxStatusRssi(SIB* node, const DevTxRssiStatus* status);
int devCbRxIndicate(DevGlueHandle* glue, NBUF_DESC* frame, ZelRxStatus* status, uint32_t keyIndex);
int devCbRxSubframe(SIB* node, NBUF_DESC* frame, uint32_t ignored);
uint32_t devCbChWidthQuery(DevGlueHandle* glue);
void devCbBssNodeUpdate(DevGlueHandle* glue, uint32_t ignored);
void devCbNodeRateInfo(DevGlueHandle* glue, SIB* node, uint32_t newNode);
void devCbResume(DevGlueHandle* glue);
void devCbPause(DevGlueHandle* glue);
void devCbPowerState(DevGlueHandle* glue, uint32_t event);
void devCbPsPoll(DevGlueHandle* glue, uint32_t value);

// Key index the device passes when it left the choice to the glue.
inline constexpr uint32_t devRxKeyIndexFromFrame = 0xff;

} // namespace zel
