#pragma once
// Radio measurements an access point asks of the station: one active request at a
// time, a queue of items, and the CCX timer that drives them. The request and its
// items are allocated zeroed and belong to CCX_INFO::activeRequest once scheduled.

#include <cstdint>

namespace zel {

struct WLAN_DEV_INFO;
struct NBUF_DESC;
struct CCX_MEAS_REQUEST;

struct CCX_MEAS_ITEM {
    CCX_MEAS_ITEM* next;
    void* prev;  // the previous item, or the request for the first one
    uint16_t token;
    uint8_t mode;        // bit 0: may run beside the preceding item on the same channel
    uint8_t reportMode;  // bit 1 incapable, bit 2 refused
    uint8_t type;
    uint8_t channel;
    uint8_t param;
    uint16_t sequence;
    uint32_t startTime;  // up-time ms; 0 until started
    uint32_t durationMs;
    uint16_t actualTu;
    uint8_t passiveOnly;
};

// What the CCX timer does for the active request when it fires.
enum class MeasTimerState : uint32_t {
    None = 0,
    Run = 1,            // start or continue the run
    RetryChannel = 2,   // retry the pending channel change
    Check = 3,          // check the running measurements
};

// The report payload may grow to measReportLimit bytes; the buffer holds one
// element header more, so that a body checked against the limit always fits.
inline constexpr uint32_t measReportLimit = 1464;
inline constexpr uint32_t measElementHeaderLength = 12;
inline constexpr uint32_t measReportBytes = measReportLimit + measElementHeaderLength;

// Measurement types of the request and report elements.
namespace measType {
inline constexpr uint8_t ChannelLoad = 1;
inline constexpr uint8_t NoiseHistogram = 2;
inline constexpr uint8_t Beacon = 3;
inline constexpr uint8_t Frame = 4;
inline constexpr uint8_t Location = 9;
inline constexpr uint8_t Statistics = 10;
} // namespace measType

// Scan modes of a beacon measurement.
namespace measScan {
inline constexpr uint8_t Passive = 0;
inline constexpr uint8_t Active = 1;
inline constexpr uint8_t Table = 2;  // answered from the scan list
} // namespace measScan

// How a request was addressed; a request is refused while the active one was
// addressed more directly.
inline constexpr int32_t measAddressedToAll = 0;
inline constexpr int32_t measAddressedToGroup = 1;
inline constexpr int32_t measAddressedToStation = 2;

struct CCX_MEAS_REQUEST {
    CCX_MEAS_ITEM* firstItem;
    void* lastItem;  // the request itself while the queue is empty
    uint32_t itemCount;
    int32_t addressing;  // 2 own address, 1 group, 0 broadcast
    uint16_t activationDelay;
    uint8_t measurementOffset;
    uint8_t resumed;
    uint16_t dialogToken;
    MeasTimerState timerState;
    uint8_t* reportEnd;
    uint8_t report[measReportBytes];
    uint8_t reportFull;
    uint8_t requester[6];
};

// The engine's counters, indexes of CCX_INFO::measCounters.
enum class MeasCounter : uint32_t {
    RequestsReceived = 0,
    RequestsScheduled = 1,
    RequestsReleased = 2,
    ReportsSent = 3,
    ItemsRequested = 4,
    ItemsRefused = 5,
    ItemsIncapable = 6,
    ItemsRefusedSilently = 7,
    ReportsFull = 8,
};

// Receive tasklet. A radio-measurement request of an IAPP frame: `frame` holds the
// IAPP payload (after the IAPP header), `ethHeader` the 14-byte Ethernet header
// that carried it. Only subtype 1 is served; the frame is left as it was.
void ccxMeasRequestRx(WLAN_DEV_INFO& adapter, const NBUF_DESC& frame, uint8_t subtype, const uint8_t* ethHeader);
// Ends every item of the request without a report, and releases it when active.
void ccxMeasAbort(WLAN_DEV_INFO& adapter, CCX_MEAS_REQUEST* request);
// Returns home, sends the report when `send` is set and it holds an element, and
// releases the request.
void ccxMeasReportSend(WLAN_DEV_INFO& adapter, CCX_MEAS_REQUEST* request, uint32_t send);
// Cancels the CCX timer and frees the request with its items.
void ccxMeasRequestFree(WLAN_DEV_INFO& adapter, CCX_MEAS_REQUEST* request);

// Stops whatever the item's measurement runs.
void ccxMeasItemStop(WLAN_DEV_INFO& adapter, const CCX_MEAS_ITEM& item);

// Common thread, from the CCX timer and the completions the engine waits for.
// Starts or continues the items of the request.
void ccxMeasRun(WLAN_DEV_INFO& adapter, CCX_MEAS_REQUEST* request);
// Reports the items whose time is up; with `abort` ends the started ones.
void ccxMeasCheck(WLAN_DEV_INFO& adapter, CCX_MEAS_REQUEST* request, uint32_t abort);
// Cuts a pending measurement short.
void ccxMeasStep(WLAN_DEV_INFO& adapter);
// Takes the radio to a measurement channel: 0 there, 23 waiting, -1 failure.
int ccxMeasChannelGo(WLAN_DEV_INFO& adapter, uint16_t channel, uint32_t durationMs);
// Arms the CCX timer to do `state` for the request after `ms`: 0, or the timer's
// failure, which leaves the state None.
int ccxMeasTimerSet(WLAN_DEV_INFO& adapter, CCX_MEAS_REQUEST& request, MeasTimerState state, uint32_t ms);

// Location bursts. On each channel a location request element names, the station
// sends a few frames at the requested transmit power and a closing IAPP frame to
// the element's group address, and repeats the burst at the element's interval.
// Between bursts the element is kept in CCX_INFO::locRequest.
//
// Common thread. Appends one burst of items to the request from a type-9 request
// element of `length` bytes (id first): each round walks the element's channels,
// every item carries the burst's sequence number, and the last is marked. A new
// element (not the stored one) replaces the stored copy and sets the count, the
// interval and the power. The items appended; 0 for an element that does not hold.
uint32_t ccxLocationItemsBuild(WLAN_DEV_INFO& adapter, CCX_MEAS_REQUEST& request, const uint8_t* element,
                               uint32_t length);
// Common thread, PASSIVE_LEVEL. Sends the item's burst on the radio's channel: 0,
// or -1 when nothing or not all of it could go out.
int ccxLocationBurstSend(WLAN_DEV_INFO& adapter, const CCX_MEAS_ITEM& item);
// Common thread. The item of a burst has ended; the last one re-expands the stored
// element for the next burst while bursts are left and the burst went out, and
// otherwise forgets the element.
void ccxLocationItemEnded(WLAN_DEV_INFO& adapter, CCX_MEAS_REQUEST& request, const CCX_MEAS_ITEM& item, bool sent);
// Common thread. Forgets the stored element and the next burst.
void ccxLocationRequestFree(WLAN_DEV_INFO& adapter);

} // namespace zel
