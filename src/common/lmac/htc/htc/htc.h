#pragma once
// HTC, the host-target protocol that multiplexes services over the HIF pipes.
//
// Set-up runs on the client's thread (initialisation, the common thread or the
// recovery thread) at PASSIVE_LEVEL and waits for the target's answers, which
// arrive on the USB completion path. Sending and receiving may run at any IRQL up
// to DISPATCH_LEVEL. The control lock guards the connect bookkeeping; the transmit
// lock guards the endpoint rings and is never held across HIFSend.

#include <cstdint>

#include "base/lock.h"
#include "base/ring.h"
#include "base/status.h"
#include "common/lmac/htc/htc/htc_frame.h"
#include "platform/kernel.h"

namespace zel {

struct NBUF_DESC;
struct OS_DEV_INFO;
struct WLAN_DEV_INFO;
struct HifDevice;

enum class HtcService : uint16_t {
    Wmi = 0x100,
    Beacon = 0x101,
    Reserved1 = 0x102,  // connected, no host traffic
    Reserved2 = 0x103,  // connected, no host traffic
    Management = 0x104,
    DataVoice = 0x105,
    DataVideo = 0x106,
    DataBestEffort = 0x107,
    DataBackground = 0x108,
};

// Endpoint 0 holds this service id once READY arrived.
inline constexpr uint16_t htcControlServiceId = 1;
inline constexpr uint32_t htcControlMaxMessage = 256;
// The endpoint id under which a fatal target report reaches the WMI receive callback.
inline constexpr uint8_t htcFatalReportEndpoint = 99;

constexpr bool htcIsDataService(uint16_t serviceId)
{
    return serviceId >= static_cast<uint16_t>(HtcService::DataVoice) &&
           serviceId <= static_cast<uint16_t>(HtcService::DataBackground);
}

using HtcTxCompleteFn = void (*)(void* context, NBUF_DESC* buffer, uint8_t endpointId);
using HtcRxFn = void (*)(void* context, NBUF_DESC* buffer, uint8_t endpointId);

inline constexpr uint32_t htcRingSize = 256;

struct HtcTxEntry {
    uint16_t headerLength;
    NBUF_DESC* header;  // optional
    uint16_t dataLength;
    NBUF_DESC* data;
};

struct HtcEndpoint {
    uint16_t serviceId;  // 0 free; a parked connect request also holds its service id
    uint8_t parked;      // holds a connect request until its response arrives
    uint32_t endpointId;
    uint32_t creditSize;
    uint32_t creditsPerMessage;  // kept, not used for sending
    HtcEndpoint* self;
    void* context;
    HtcTxCompleteFn txComplete;
    HtcRxFn rx;
    uint32_t connectWord;
    uint32_t maxMessageLength;
    uint8_t uplinkPipe;
    uint8_t downlinkPipe;

    Ring<HtcTxEntry, htcRingSize> ring;

    // Queue parameters of a data endpoint and its rank among the four.
    uint32_t aifs;
    uint32_t aifsCwmin;
    uint32_t cwmin;
    uint32_t cwmax;
    uint32_t rank;

    uint32_t ringFullDrops;
    uint32_t slotSkips;
    uint32_t sendFailures;
};

struct HtcServiceConnectReq {
    uint16_t serviceId;
    uint16_t connectionFlags;
    const uint8_t* metadata;
    uint8_t metadataLength;
    void* context;
    HtcTxCompleteFn txComplete;
    HtcRxFn rx;
    uint32_t connectWord;
};

struct HtcTarget;

struct HtcClientCallbacks {
    Status (*targetCreated)(OS_DEV_INFO* os, HtcTarget* target);
    void (*targetRemoved)(WLAN_DEV_INFO* adapter);
};

// Received frames dropped for what they held, by reason.
struct HtcRxDrops {
    uint32_t shortHeader;
    uint32_t payloadOverrun;
    uint32_t trailerOverrun;
    uint32_t badTrailer;
    uint32_t shortControl;   // READY, connect or pipe response shorter than its message
    uint32_t strayConnect;   // connect response with no parked request for its service
    uint32_t badEndpoint;    // connect response naming no endpoint 1..21
};

struct HtcTarget {
    HifDevice* hif;
    HtcEndpoint endpoints[htcEndpointCount];
    uint32_t creditCount;
    uint32_t creditSize;
    SpinLock controlLock;
    SpinLock txLock;
    WLAN_DEV_INFO* adapter;
    OS_DEV_INFO* os;
    uint32_t clientWord;
    KEVENT controlResponse;
    KEVENT ready;
    int32_t lastConnectEndpoint;  // -1 after a refusal
    uint32_t configPipeStatus;
    HtcRxDrops drops;
    // Under txLock: a scheduling pass is sending, and another was asked for
    // meanwhile.
    bool txPassRunning;
    bool txPassAgain;
};

// Set-up, PASSIVE_LEVEL.
// The first call keeps the client's callbacks and registers HTC's device hooks with
// HIF; later calls do nothing. Done.
Status HTCInit(const HtcClientCallbacks& callbacks);
// Device-inserted hook: creates the target and tells the client; the target or null.
void* HTCCreate(HifDevice* device, OS_DEV_INFO* os);
// Device-removed hook: tells the client.
void HTCDeviceRemoved(HtcTarget* target);
void HTCSetOsHandles(HtcTarget* target, WLAN_DEV_INFO* adapter, OS_DEV_INFO* os, const uint32_t* clientWord);
HifDevice* HTCGetHifHandle(HtcTarget* target);
// Starts reception and waits at most 5 s for READY; Done or Failed.
Status HTCWaitTarget(HtcTarget* target);
// Done with the endpoint id (-1 when refused), Failed on time-out, NoBuffer
// without a control buffer, NotConnected with no free endpoint record, or the
// send failure.
Status HTCConnectService(HtcTarget* target, const HtcServiceConnectReq& request, int32_t& endpointId);
// Done; Failed on time-out or refusal; NoBuffer without a control buffer; or the
// send failure.
Status HTCConfigPipe(HtcTarget* target, uint8_t pipe, uint8_t credits);
// Configures the data pipe with the READY credits and declares set-up complete.
Status HTCStart(HtcTarget* target);
// Drains every ring, releases any waiter and frees the target.
void HTCDestroy(HtcTarget* target);

// Any IRQL.
uint8_t MapSvc2ULPipe(uint16_t serviceId);
uint8_t MapSvc2DLPipe(uint16_t serviceId);

// Receive path, DISPATCH_LEVEL or below: the control messages of endpoint 0.
// Each takes the control payload, message id first.
Status HTCProcessReady(HtcTarget* target, std::span<const uint8_t> payload);
Status HTCProcessConnectRsp(HtcTarget* target, std::span<const uint8_t> payload);
Status HTCProcessConfigPipeRsp(HtcTarget* target, std::span<const uint8_t> payload);

// Sending, any IRQL up to DISPATCH_LEVEL, no HTC lock held.
// Queues the frame on the endpoint's ring and runs a scheduling pass; NotConnected
// (both buffers freed) for an endpoint id of 22 or more, else Done (a full ring
// frees the frame).
Status HTCSend(HtcTarget* target, NBUF_DESC* header, NBUF_DESC* data, uint8_t endpointId);
Status HTCTxSchedule(HtcTarget* target, HtcEndpoint* endpoint, NBUF_DESC* header, NBUF_DESC* data);
// A scheduling pass without a new frame, e.g. after a transmit completion.
void HTCTxFlush(HtcTarget* target);
// Under the transmit lock. Done, or NothingToDo when 256 entries are queued.
Status HTCTxEnqueue(HtcTarget* target, HtcEndpoint& endpoint, NBUF_DESC* header, NBUF_DESC* data);
// Sends a control message at once, bypassing the rings. -1 when the header does not
// fit; else the HIFSend result. On failure the buffer is freed.
int HTCSendCtrl(HtcTarget* target, NBUF_DESC* header, NBUF_DESC* data, uint8_t flags, uint16_t payloadLength,
                uint8_t endpointId);
bool HTC_busy(HtcTarget* target, uint8_t endpointId, uint32_t threshold);
void HTCSetEpWmmParams(HtcTarget* target, uint8_t endpointId, uint32_t aifs, uint32_t cwmin, uint32_t cwmax);
void HTCDrainAll(HtcTarget* target);

// HIF callbacks, USB completion path.
int HTCRxHandler(void* target, NBUF_DESC* buffer, uint8_t pipe);
void HTCTxCompletionHandler(void* target, NBUF_DESC* buffer);
// Done, or NotConnected when the trailer is malformed; the trailer is trimmed off
// either way.
Status HTCProcessTrailer(HtcTarget* target, NBUF_DESC* buffer, const HtcHeaderFields& header);
void HTCProcessCreditRpt(HtcTarget* target, std::span<const uint8_t> pairs, uint8_t endpointId);

// Prints the kernel debugger's assertion line for a caller error.
void htcAssertFailed(const char* function, const char* file, int line);

} // namespace zel
