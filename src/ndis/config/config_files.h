#pragma once
// Configuration taken from outside the registry table: the register-override file
// "regAdd.txt", the OEM flags file "PX7730d.ini", and the advanced-property entries
// under "Ndi\params\RadioEnable" that offer the radio switch in the adapter's
// property pages.
//
// All PASSIVE_LEVEL, in zelInitialize before any driver thread exists. Both files
// are optional; their bytes are read only through ByteReader.

#include <cstdint>
#include <span>
#include <string_view>

#include "ndis/config/config_block.h"
#include "platform/kernel.h"
#include "platform/ndis.h"

namespace zel {

struct WLAN_DEV_INFO;

// Error-log location of a failed register-array allocation.
inline constexpr uint32_t addRegArrayLocation = 10;
// A register-override line is taken in pieces of at most this many characters.
inline constexpr uint32_t regOverridePieceLength = 79;

// Reads "regAdd.txt" into a new adapter.addRegArray. NDIS_STATUS_SUCCESS also when
// the file is missing or cannot be mapped; NDIS_STATUS_RESOURCES (after an
// error-log entry) when the array cannot be allocated.
NDIS_STATUS readAdditiveRegArray(WLAN_DEV_INFO& adapter, NDIS_HANDLE miniportHandle);

// Any IRQL. Stores the pairs of the text until a NUL or the end, at most
// addRegPairCapacity of them; true when at least one pair was stored.
bool parseAdditiveRegArray(std::span<const uint8_t> text, ADD_REG_ARRAY& array);

// The four flag characters of "PX7730d.ini"; each -1 when absent or not one of
// its values.
struct ExtendedFlags {
    int32_t linkPowerMode;  // 0 .. 4
    int32_t oemLinkLed;     // 0, 1: read and kept, nothing uses it
    int32_t ledPolarity;    // 0, 1: read and kept, nothing uses it
    int32_t radioProperty;  // 0 remove the radio advanced property, 1 create it
};

// Reads "PX7730d.ini" and applies it; nothing when it cannot be read. Failing
// registry operations are ignored: the registry table reads what was written.
void applyExtendedFlags(NDIS_HANDLE miniportHandle, NDIS_HANDLE configuration);

// The status of opening and mapping the file; `flags` is filled either way.
NDIS_STATUS readExtendedFlags(ExtendedFlags& flags);

// Any IRQL. The flags of the file's first characters, for readExtendedFlags.
ExtendedFlags parseExtendedFlags(std::span<const uint8_t> text);

// Writes the link power mode as the registry table will read it: modes 0..3 into
// "pcieaspm", mode 4 as "0" into "pciePowerSaveEnable", any other mode as "3" into
// "pcieaspm". Returns 0.
NDIS_STATUS WritePcieaspm(NDIS_HANDLE configuration, int32_t mode);

// Returned by createRadioEnableKeys when "Ndi\params\RadioEnable" cannot be created.
inline constexpr NDIS_STATUS radioEnableKeyNotCreated = -1;

// 0, radioEnableKeyNotCreated, or NDIS_STATUS_FAILURE when the driver key cannot
// be opened or the "enum" key below it cannot be created.
NDIS_STATUS createRadioEnableKeys(PDEVICE_OBJECT physicalDevice);
// 0, or NDIS_STATUS_FAILURE when the driver key cannot be opened.
NDIS_STATUS deleteRadioEnableKeys(PDEVICE_OBJECT physicalDevice);
// Writes the values of the radio advanced property; 0 or the failing status.
NDIS_STATUS writeRadioEnableParams(NDIS_HANDLE configuration);

// A key relative to `parent`, case-insensitive; created or opened.
NTSTATUS createRegKey(HANDLE parent, ACCESS_MASK access, std::u16string_view name, HANDLE& key);
// Every key along a backslash-separated path, then the path itself, whose handle
// is returned. The first failure ends it.
NTSTATUS createRegKeyPath(HANDLE parent, ACCESS_MASK access, std::u16string_view path, HANDLE& key);

} // namespace zel
