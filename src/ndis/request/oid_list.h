#pragma once
// The two tables the driver hands NDIS as they stand: the supported-OID list and
// the GUID table that maps the driver's WMI classes to private OIDs. Both are
// read-only data built at compile time in the byte order NDIS reads them; any IRQL.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/ndis.h"

namespace zel {

inline constexpr size_t oidSupportedCount = 224;
inline constexpr size_t oidGuidCount = 93;
// One NDIS_GUID record: the GUID, the OID, the element size and the flags.
inline constexpr size_t oidGuidRecordSize = 28;

// The OIDs returned by OID_GEN_SUPPORTED_LIST, in their order. The list is not
// the set of OIDs served: some are answered in one direction only, and a few
// served OIDs are not listed.
std::span<const NDIS_OID, oidSupportedCount> oidSupportedList();
std::span<const uint8_t> oidSupportedListBytes();

struct Guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

// Flags of a GUID record.
enum class GuidFlag : uint32_t {
    Oid = 0x01,              // the GUID maps to an OID
    OidArray = 0x01 | 0x10,  // ... whose value is an array of elements of the given size
};

struct OidGuidRow {
    Guid guid;
    NDIS_OID oid;
    uint32_t elementSize;
    GuidFlag flags;
};

std::span<const OidGuidRow, oidGuidCount> oidGuidTable();
std::span<const uint8_t> oidGuidTableBytes();

} // namespace zel
