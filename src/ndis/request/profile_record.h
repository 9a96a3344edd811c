#pragma once
// The configuration profile record: a whole station configuration in one
// little-endian block, versioned from 3 to 11. Each version appends fields to the
// one before; a version above the newest is read as the newest.
//
// Pure: the reader checks the record and its values before anything is applied,
// so a refused profile changes nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/ndis.h"
#include "wlan/channel/channel.h"

namespace zel {

namespace profile {
inline constexpr uint32_t oldestVersion = 3;
inline constexpr uint32_t newestVersion = 11;
inline constexpr size_t cardCfgIdField = 37;
inline constexpr size_t ssidField = 32;
inline constexpr size_t ssidCount = 3;
inline constexpr size_t keyField = 16;
inline constexpr size_t keyCount = 5;  // key0 .. key3, then the unique key
inline constexpr size_t leapField = 64;
inline constexpr size_t bssidCount = 4;
inline constexpr size_t clientNameField = 16;
} // namespace profile

// Bytes of a record of that version; 0 for a version below the oldest.
constexpr size_t profileRecordSize(uint32_t version)
{
    constexpr size_t sizes[] = {440, 452, 500, 504, 508, 516, 524, 528, 532};
    if (version < profile::oldestVersion)
        return 0;
    if (version > profile::newestVersion)
        version = profile::newestVersion;
    return sizes[version - profile::oldestVersion];
}

// The newest version whose record fits `length` bytes; 0 when none does.
uint32_t profileVersionFitting(size_t length);

struct ProfileSsid {
    std::array<uint8_t, profile::ssidField> bytes;
    uint8_t length;
};

// The record's fields, each as the record gives it. Fields of versions above the
// record's are zero.
struct ProfileRecord {
    uint32_t version;  // as given; layout() is what was read
    std::array<char, profile::cardCfgIdField> cardCfgId;
    uint8_t cardCfgIdLength;  // up to the first NUL, at most the whole field
    std::array<ProfileSsid, profile::ssidCount> ssids;
    uint32_t bssType;
    uint16_t sleepMode;
    uint8_t privacyInvoked;
    uint32_t defaultKey;
    std::array<std::array<uint8_t, profile::keyField>, profile::keyCount> keys;
    std::array<uint16_t, profile::keyCount> keyLengths;
    uint8_t leapEnabled;
    std::array<uint8_t, profile::leapField> leapUserName;
    uint32_t leapUserNameLength;
    std::array<uint8_t, profile::leapField> leapUserPasswd;
    uint32_t leapUserPasswdLength;
    uint32_t scanType;
    uint16_t txPower;
    uint16_t adhocBand;
    uint16_t adhocChannel;
    WlanModes netBandRequest;
    uint8_t shortPreamble;
    // Version 4.
    uint32_t wpaField;
    uint32_t authCode;
    uint32_t encryptionCode;
    // Version 5.
    std::array<std::array<uint8_t, 6>, profile::bssidCount> preferredBssids;
    uint8_t ccxMode;
    std::array<char, profile::clientNameField> clientName;
    uint16_t txPowerLimit2;
    // Versions 6 to 11.
    uint32_t savedFenix;
    uint32_t roamLevel;
    uint32_t ccxProfileFlags;
    uint32_t ccxProfileValue;
    uint8_t smpsEnable;
    WlanModes wirelessModes;

    uint32_t layout() const { return version > profile::newestVersion ? profile::newestVersion : version; }
    bool has(uint32_t sinceVersion) const { return layout() >= sinceVersion; }
    // The LEAP credentials come from the record only in versions 3 and 4.
    bool carriesLeapCredentials() const { return layout() < 5 && leapEnabled == 1; }
};

// Why a record is refused. A short buffer needs the oldest record's size.
enum class ProfileRefusal : uint8_t {
    None,
    BufferTooShort,     // below the oldest record
    Malformed,          // no known version, or shorter than its version's record
    LeapWithoutCardId,  // LEAP asks for the identifier that keys its stored password
    ValueOutOfRange,    // a length beyond its field, or a value the configuration does not take
};

struct ProfileParse {
    ProfileRefusal refusal;
    ProfileRecord record;
};

// Reads and checks a record. SSID lengths are at most 32; the BSS type, the ad hoc
// band and the scan type keep to the limits of their registry settings; key
// lengths are 0 (no key) or 5 to 16 bytes unless LEAP replaces the keys; LEAP
// lengths fit their 64-byte fields when the record carries the credentials.
ProfileParse parseProfileRecord(std::span<const uint8_t> bytes);

// The NDIS status of a refusal.
NDIS_STATUS profileRefusalStatus(ProfileRefusal refusal);

} // namespace zel
