#pragma once
// The registry parameter table: every setting the adapter reads from its registry
// key, with how to read it, where it goes, its default and its limits. One routine
// walks the table, either against the registry or against the defaults alone.

#include <cstddef>
#include <cstdint>
#include <span>

#include "ndis/config/config_block.h"
#include "platform/ndis.h"

namespace zel {

struct WLAN_DEV_INFO;

enum class ParamKind : uint32_t {
    Integer = 0,        // kept when within the limits, else the default
    HexInteger = 1,     // as Integer, read as a hexadecimal value
    Ssid = 2,           // added to the block's SSID list
    WepKey = 3,         // an enciphered key in hexadecimal, into a key slot
    PlainString = 4,    // characters into a field, their count into a u32
    CountedString = 5,  // a counted string with its inline buffer
    MacAddress = 6,     // exactly twelve hexadecimal digits, else all zero
    LeapPassword = 7,   // the enciphered password in hexadecimal; bad digits fail the table
};

enum class ParamTarget : uint32_t {
    OsDevInfo = 0,  // a field of OS_DEV_INFO
    Config = 1,     // a field of the configuration block
    Absolute = 2,   // an absolute address; no row uses it
};

struct REGISTRY_PARAM {
    NDIS_STRING keyName;   // handed to NdisReadConfiguration
    const char* keyName8;  // the same name, for diagnostics
    ParamKind kind;
    ParamTarget target;
    uint32_t offset;  // the field within the target
    uint32_t size;    // integer width in bytes; else the field's capacity
    uint32_t offset2; // the length field (PlainString) or inline buffer (CountedString)
    uint32_t defaultValue;
    uint32_t minValue;  // limits compare unsigned, unless minValue > maxValue:
    uint32_t maxValue;  // such a pair only makes sense as a signed range
    const char* defaultString;
};

inline constexpr size_t registryParamCount = 337;
extern const REGISTRY_PARAM registryParamTable[registryParamCount];

// Default of the keyStorageMask setting: the value the configuration tool combines
// stored WEP keys with.
inline constexpr uint32_t keyStorageMaskDefault = 0x5A17C3E9;

// Returned when the stored LEAP password is not hexadecimal.
inline constexpr NDIS_STATUS leapPasswordMalformed = static_cast<NDIS_STATUS>(0xC0001391);

// PASSIVE_LEVEL, in zelInitialize before any driver thread exists. Reads every row
// into `block` and the OS-side context, then the "NetworkAddress" override.
// NDIS_STATUS_SUCCESS, or leapPasswordMalformed.
NDIS_STATUS ParseRegistryParameters(WLAN_DEV_INFO& adapter, NDIS_HANDLE configuration, WLAN_CONFIG& block);

// PASSIVE_LEVEL, common thread, with the station stopped. The same walk with every
// row at its default; no registry value and no network address is read.
NDIS_STATUS ReadDriverDefaultRegistryParameters(WLAN_DEV_INFO& adapter, WLAN_CONFIG& block);

// Any IRQL. Exactly `byteCount` bytes (two digits each) into the slot's key bytes;
// the slot's keyLength becomes `keyLength`, or 0 when the text is short or holds a
// non-digit within those digits. Digits past them are ignored.
bool hexStringToKey(std::string_view text, KEY_ENTRY& slot, uint16_t keyLength, uint32_t byteCount);

} // namespace zel
