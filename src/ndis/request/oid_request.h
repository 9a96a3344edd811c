#pragma once
// The OID request frame: the query and set handlers that the common thread runs
// for a pended request, and the request records their cases receive.
//
// The frame holds no lock: each case takes usbLock, the key lock or the power lock
// through the routines it calls. Holding usbLock around a case would make every
// power vote wait on itself.

#include <cstdint>
#include <span>

#include "platform/ndis.h"

namespace zel {

struct WLAN_DEV_INFO;

// Common thread, PASSIVE_LEVEL; no lock held. The tunnel OID calls them again on
// the same thread.
NDIS_STATUS zelQueryInformation(WLAN_DEV_INFO& adapter, NDIS_OID oid, PVOID informationBuffer,
                                ULONG informationBufferLength, PULONG bytesWritten, PULONG bytesNeeded);
NDIS_STATUS zelSetInformation(WLAN_DEV_INFO& adapter, NDIS_OID oid, PVOID informationBuffer,
                              ULONG informationBufferLength, PULONG bytesRead, PULONG bytesNeeded);

// A query as a case sees it. A case either leaves an answer for the common tail,
// which checks it against the buffer and copies it (4 bytes of zero unless the case
// gives another), or fills the buffer itself and calls filled().
class OidQuery {
public:
    static constexpr size_t scratchSize = 16;

    OidQuery(WLAN_DEV_INFO& adapter, NDIS_OID oid, NDIS_OID requestedOid, std::span<uint8_t> buffer,
             ULONG& bytesWritten, ULONG& bytesNeeded)
        : adapter(adapter), oid(oid), requestedOid(requestedOid), buffer(buffer), bytesWritten(bytesWritten),
          bytesNeeded(bytesNeeded)
    {
        answer(uint32_t{0});
    }
    OidQuery(const OidQuery&) = delete;
    OidQuery& operator=(const OidQuery&) = delete;

    WLAN_DEV_INFO& adapter;
    const NDIS_OID oid;           // the documented OID when asked through a private value
    const NDIS_OID requestedOid;  // as the caller gave it
    const std::span<uint8_t> buffer;
    ULONG& bytesWritten;
    ULONG& bytesNeeded;

    bool throughPrivateValue() const { return oid != requestedOid; }

    void answer(uint32_t value) { answerLittleEndian(value, sizeof(uint32_t)); }
    void answer16(uint16_t value) { answerLittleEndian(value, sizeof(uint16_t)); }
    void answer64(uint64_t value) { answerLittleEndian(value, sizeof(uint64_t)); }
    // The bytes must outlive the case: adapter fields or read-only tables.
    void answer(std::span<const uint8_t> bytes)
    {
        result_ = bytes;
        tail_ = true;
    }
    // Room for a record of up to scratchSize bytes that the case builds, zeroed.
    std::span<uint8_t> answerRecord(size_t length);

    // The case wrote the buffer and bytesWritten itself.
    void filled() { tail_ = false; }

    bool usesTail() const { return tail_; }
    std::span<const uint8_t> result() const { return result_; }

private:
    void answerLittleEndian(uint64_t value, size_t length);

    uint8_t scratch_[scratchSize] = {};
    std::span<const uint8_t> result_;
    bool tail_ = true;
};

// A set as a case sees it. bytesRead starts as the buffer's length.
struct OidSet {
    WLAN_DEV_INFO& adapter;
    const NDIS_OID oid;           // the documented OID when set through a private value
    const NDIS_OID requestedOid;  // as the caller gave it
    const std::span<uint8_t> buffer;
    ULONG& bytesRead;
    ULONG& bytesNeeded;

    bool throughPrivateValue() const { return oid != requestedOid; }
};

// A case of either kind returns the request's NDIS status. Common thread.
using OidQueryCase = NDIS_STATUS (*)(OidQuery& request);
using OidSetCase = NDIS_STATUS (*)(OidSet& request);

// A case that needs n bytes and got fewer: BytesNeeded n, BUFFER_TOO_SHORT.
inline NDIS_STATUS oidBufferTooShort(ULONG& bytesNeeded, ULONG needed)
{
    bytesNeeded = needed;
    return NDIS_STATUS_BUFFER_TOO_SHORT;
}

} // namespace zel
