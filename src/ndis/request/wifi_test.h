#pragma once
// The Wi-Fi test commands OID: the certification test agent's station commands.

#include <span>

#include "ndis/request/oid_request.h"

namespace zel {

// Common thread, no lock held; a command that restarts the station stops it and
// starts it again before it returns. The record is the opcode (u32) and its
// parameters; a record too short for its opcode sets bytesNeeded and changes
// nothing.
NDIS_STATUS zelSetWfaCli(WLAN_DEV_INFO& adapter, std::span<const uint8_t> record, ULONG& bytesNeeded);

// The commands are sets only; the query is not served.
NDIS_STATUS wifiTestSet(OidSet& request);

} // namespace zel
