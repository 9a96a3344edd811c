#pragma once
// The packet log: a diagnostic trace kept in host memory. It is a ring of
// variable-length records, filled by the transmit, receive, beacon and rate-control
// paths as the adapter runs and emptied one record at a time by a diagnostic tool
// through two vendor queries. When the ring is full the oldest records give way.
//
// The other layers reach the writers only through the published tables; a caller
// skips a call while the table or its slot is empty. Writers run on the send,
// receive, tasklet and rate-control paths at IRQL <= DISPATCH_LEVEL: only the
// reservation of a record is under the log's spin lock, and the record is filled
// after it. The read-out runs on the common thread and pauses logging while it
// lasts.

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/lock.h"
#include "platform/ndis.h"

namespace zel {

struct ZelDevice;
struct OS_DEV_INFO;
struct zel_buf;
struct HalDesc;
struct HalRxStatus;

// Which record kinds are logged.
namespace pktlogkind {
inline constexpr uint32_t Tx = 0x1;          // transmit control and transmit status
inline constexpr uint32_t Rx = 0x2;
inline constexpr uint32_t RateFind = 0x4;
inline constexpr uint32_t RateUpdate = 0x8;
inline constexpr uint32_t Ani = 0x10;
inline constexpr uint32_t Text = 0x20;
} // namespace pktlogkind

enum class PktlogType : uint16_t { TxControl = 0, TxStatus = 1, Rx = 2, RateFind = 3, RateUpdate = 4, Ani = 5, Text = 6 };

// The ring's header, in front of its record area.
inline constexpr uint32_t pktlogMagic = 7735225;
inline constexpr uint32_t pktlogVersion = 10009;
inline constexpr int32_t pktlogRingEmpty = -1;
struct PktlogRingHeader {
    uint32_t magic;
    uint32_t version;
    int32_t readOffset;    // the oldest record, or pktlogRingEmpty
    uint32_t writeOffset;  // where the next record header goes
};
static_assert(sizeof(PktlogRingHeader) == 16);

// A record: this header, then its payload.
inline constexpr uint32_t pktlogRecordHeaderSize = 12;
inline constexpr uint32_t pktlogDefaultSize = 0x100000;
// The largest record a writer makes (a rate update with all fifteen extra words).
// A configured ring holds it and the header of the next.
inline constexpr uint16_t pktlogRateUpdateBody = 145;
inline constexpr uint32_t pktlogExtraWordsMax = 15;
inline constexpr uint32_t pktlogLargestRecord = pktlogRecordHeaderSize + pktlogRateUpdateBody + 4 * pktlogExtraWordsMax;
inline constexpr uint32_t pktlogMinConfiguredSize = pktlogRecordHeaderSize + pktlogLargestRecord;

// One per device; allocated by pktlogCreate.
struct ZelPktlogState {
    PktlogRingHeader* ring;    // null until logging is first enabled
    uint32_t enable;           // pktlogkind bits; 0 logs nothing
    uint32_t savedEnable;      // kept aside while a read-out runs
    uint32_t size;             // bytes of record area the ring is (to be) made with
    uint32_t ringSize;         // bytes of record area of the ring as allocated
    SpinLock lock;             // the ring's offsets during a reservation
};

// The device layer's writers, slots 0-8.
struct PktlogWriterTable {
    uint32_t (*create)(ZelDevice* device);
    void (*destroy)(ZelDevice* device);
    void (*logTxControl)(ZelDevice* device, const void* request, uint16_t flags);
    void (*logTxStatus)(ZelDevice* device, const void* request, uint16_t flags);
    void (*logRx)(ZelDevice* device, const void* request, uint16_t flags);
    uint32_t (*logText)(ZelDevice* device, const char* text, uint16_t flags);
    void (*spare6)(ZelDevice* device, uint32_t argument);
    void (*spare7)(ZelDevice* device, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
    void (*spare8)(ZelDevice* device, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
};

// The rate control's writers, slot 0 a rate find and slot 1 a rate update.
struct PktlogRateWriterTable {
    void (*logRateFind)(ZelDevice* device, const void* request, uint16_t flags);
    void (*logRateUpdate)(ZelDevice* device, const void* request, uint16_t flags);
};

// The HAL's writer: the noise-immunity record.
struct PktlogHalWriterTable {
    void (*logAni)(ZelDevice* device, const void* request, uint16_t flags);
};

// The request of a transmit record: the transmit descriptor's buffer (its
// descriptor words and its frame) and the descriptor that holds the completion
// status (the buffer's own when null).
struct PktlogTxRequest {
    const zel_buf* buffer;
    const HalDesc* statusDesc;
};

// The request of a receive record: the receive descriptor and its status. The
// frame's data is the buffer's status word when set, else its frame's data.
struct PktlogRxRequest {
    const zel_buf* buffer;
    const HalRxStatus* status;
};

// The published tables, or null before the glue published them.
const PktlogWriterTable* pktlogWriters();
const PktlogRateWriterTable* pktlogRateWriters();
const PktlogHalWriterTable* pktlogHalWriters();
// True while the device has a packet log (from its attach to its free).
bool pktlogEnabled(const ZelDevice* device);

// At attach, on the initialising thread. Publishes the three tables; 0.
int pktlogPublishWriters();
// PASSIVE_LEVEL. The device's log: 0, or NDIS_STATUS_RESOURCES.
uint32_t pktlogCreate(ZelDevice* device);
void pktlogDestroy(ZelDevice* device);
// PASSIVE_LEVEL, once at attach. Sizes and enables the log; 0, the ring
// allocation's status, or NDIS_STATUS_INVALID_LENGTH for a size below
// pktlogMinConfiguredSize (0 KB). In both failures the adapter runs without a log.
int pktlogSetSizeAndEnable(OS_DEV_INFO* os, uint32_t sizeKb, uint32_t enable);
// PASSIVE_LEVEL. 0 or NDIS_STATUS_RESOURCES (the flags then stay 0). A ring once
// allocated keeps its size.
NDIS_STATUS pktlogSetEnable(ZelDevice* device, uint32_t enable);

// The writers. Bits 0-3 of the flags count extra 32-bit words that follow the
// request in memory (the text writer takes none); every caller passes 0. A record
// that the ring cannot hold is not logged.
void pktlogLogTxControl(ZelDevice* device, const void* request, uint16_t flags);
void pktlogLogTxStatus(ZelDevice* device, const void* request, uint16_t flags);
void pktlogLogRx(ZelDevice* device, const void* request, uint16_t flags);
void pktlogLogRateFind(ZelDevice* device, const void* request, uint16_t flags);
void pktlogLogRateUpdate(ZelDevice* device, const void* request, uint16_t flags);
void pktlogLogAni(ZelDevice* device, const void* request, uint16_t flags);
// 1 when a record was written; 0 for a null text or while text records are off.
uint32_t pktlogLogText(ZelDevice* device, const char* text, uint16_t flags);

// Pure. The nine words a receive record keeps of the HAL's receive status.
inline constexpr unsigned pktlogRxStatusWords = 9;
void pktlogCopyRxStatus(const HalRxStatus& status, uint32_t (&words)[pktlogRxStatusWords]);

// The ring itself. Takes the state's spin lock. The payload of a new record of n
// bytes, or null when the ring has none or cannot hold it.
uint8_t* pktlogReserveRecord(ZelPktlogState& state, PktlogType type, uint16_t size, uint32_t flags);
// Copies the oldest record (header and payload) to `out` and drops it; its length
// through `length` (0 when the ring is empty). 1 when the ring is caught up. `out`
// must hold the record: pktlogOldestLength tells its length.
uint32_t pktlogReadRecord(ZelPktlogState& state, uint32_t& length, uint8_t* out);
uint32_t pktlogOldestLength(const ZelPktlogState& state);

// The two vendor queries, on the common thread: the ring's header, and one record
// per call behind a 16-byte reply header.
NDIS_STATUS pktlogQueryHeader(OS_DEV_INFO* os, void* buffer, uint32_t length, uint32_t* written, uint32_t* needed);
NDIS_STATUS pktlogReadForQuery(OS_DEV_INFO* os, void* buffer, uint32_t length, uint32_t* written, uint32_t* needed);

} // namespace zel
