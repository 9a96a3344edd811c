#pragma once
// BSS descriptors as the adapter core reads them. Changed on the common thread
// only; no lock.

#include <cstdint>
#include <optional>
#include <span>

namespace zel {

struct BSSDESCR;

enum class BssType : uint32_t { Infrastructure = 1, Independent = 2 };

BssType wlanBssType(const BSSDESCR& bss);
// The 6-byte BSSID; none while the descriptor is not built.
const uint8_t* wlanBssId(const BSSDESCR& bss);
// The capability information of the BSS's HT Capabilities element, if it sent one.
std::optional<uint16_t> wlanBssHtCapInfo(const BSSDESCR& bss);

} // namespace zel
