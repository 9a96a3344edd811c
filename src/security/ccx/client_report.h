#pragma once
// The client reports the host's CCX supplicant queries: type-length-value records
// (u16 type, u16 length, both little-endian, then the value) written one after
// another into the caller's buffer. Common thread (query OIDs, association).

#include <cstdint>

namespace zel {

struct WLAN_DEV_INFO;

namespace clrpt {
inline constexpr int Written = 0;
inline constexpr int NoRoom = 31;
inline constexpr int UnknownType = -1;
} // namespace clrpt

// Writes one record at `offset`, which advances past it; NoRoom or UnknownType
// leave the offset where it was.
int ccxClrptTlvPut(WLAN_DEV_INFO& adapter, uint8_t* buffer, uint32_t size, uint32_t& offset, uint16_t type,
                   uint16_t argument);
// The four groups of the query OIDs: each zeroes the buffer, then writes its
// records until one does not fit. 0, or the failing record's result; `written`
// counts the bytes of the records written.
int ccxClrptGroup0(WLAN_DEV_INFO& adapter, uint8_t* buffer, uint32_t size, uint32_t& written);
int ccxClrptGroup1(WLAN_DEV_INFO& adapter, uint8_t* buffer, uint32_t size, uint32_t& written);
int ccxClrptGroup2(WLAN_DEV_INFO& adapter, uint8_t* buffer, uint32_t size, uint32_t& written);
int ccxClrptGroup3(WLAN_DEV_INFO& adapter, uint8_t* buffer, uint32_t size, uint32_t& written);
// Rebuilds the associated and supported rate lists by modulation.
void ccxRateListsBuild(WLAN_DEV_INFO& adapter);

} // namespace zel
