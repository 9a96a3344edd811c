#include "ndis/request/profile_record.h"

#include <algorithm>

#include "base/byte_reader.h"

namespace zel {

namespace {

// Where each field lies in the record.
namespace at {
constexpr size_t version = 0;
constexpr size_t cardCfgId = 4;
constexpr size_t ssid[profile::ssidCount] = {41, 360, 396};
constexpr size_t ssidLength[profile::ssidCount] = {76, 392, 428};
constexpr size_t bssType = 80;
constexpr size_t sleepMode = 84;
constexpr size_t privacyInvoked = 88;
constexpr size_t defaultKey = 92;
constexpr size_t keys = 96;
constexpr size_t keyLengths = 176;
constexpr size_t leapEnabled = 196;
constexpr size_t leapUserName = 197;
constexpr size_t leapUserNameLength = 264;
constexpr size_t leapUserPasswd = 268;
constexpr size_t leapUserPasswdLength = 332;
constexpr size_t scanType = 336;
constexpr size_t txPower = 340;
constexpr size_t adhocBand = 348;
constexpr size_t adhocChannel = 350;
constexpr size_t netBand = 352;
constexpr size_t shortPreamble = 356;
constexpr size_t wpaField = 440;
constexpr size_t authCode = 444;
constexpr size_t encryptionCode = 448;
constexpr size_t preferredBssids = 452;
constexpr size_t ccxMode = 476;
constexpr size_t clientName = 477;
constexpr size_t txPowerLimit2 = 496;
constexpr size_t savedFenix = 500;
constexpr size_t roamLevel = 508;
constexpr size_t ccxProfileFlags = 516;
constexpr size_t ccxProfileValue = 520;
constexpr size_t smpsEnable = 524;
constexpr size_t wirelessModes = 528;
} // namespace at

// The limits of the registry settings the profile writes.
constexpr uint32_t bssTypeMin = 1;
constexpr uint32_t bssTypeMax = 3;
constexpr uint16_t adhocBandMax = 4;
constexpr uint32_t scanTypeMax = 2;
constexpr uint16_t keyLengthMin = 5;

class RecordReader {
public:
    explicit RecordReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    uint8_t u8(size_t offset) const { return from(offset).u8(); }
    uint16_t le16(size_t offset) const { return from(offset).le16(); }
    uint32_t le32(size_t offset) const { return from(offset).le32(); }
    template <typename T, size_t N>
    void copy(size_t offset, std::array<T, N>& out) const
    {
        static_assert(sizeof(T) == 1);
        const std::span<const uint8_t> field = from(offset).bytes(N);
        std::copy(field.begin(), field.end(), out.begin());
    }

private:
    // The caller has checked the record's length, so a field past it reads as zero.
    ByteReader from(size_t offset) const
    {
        return offset <= bytes_.size() ? ByteReader{bytes_.subspan(offset)} : ByteReader{};
    }

    std::span<const uint8_t> bytes_;
};

void readVersion3(const RecordReader& in, ProfileRecord& r)
{
    in.copy(at::cardCfgId, r.cardCfgId);
    r.cardCfgIdLength = static_cast<uint8_t>(
        std::find(r.cardCfgId.begin(), r.cardCfgId.end(), '\0') - r.cardCfgId.begin());
    for (size_t i = 0; i < profile::ssidCount; ++i) {
        in.copy(at::ssid[i], r.ssids[i].bytes);
        r.ssids[i].length = in.u8(at::ssidLength[i]);
    }
    r.bssType = in.le32(at::bssType);
    r.sleepMode = in.le16(at::sleepMode);
    r.privacyInvoked = in.u8(at::privacyInvoked);
    r.defaultKey = in.le32(at::defaultKey);
    for (size_t i = 0; i < profile::keyCount; ++i) {
        in.copy(at::keys + i * profile::keyField, r.keys[i]);
        r.keyLengths[i] = static_cast<uint16_t>(in.le32(at::keyLengths + i * sizeof(uint32_t)));
    }
    r.leapEnabled = in.u8(at::leapEnabled);
    in.copy(at::leapUserName, r.leapUserName);
    r.leapUserNameLength = in.le32(at::leapUserNameLength);
    in.copy(at::leapUserPasswd, r.leapUserPasswd);
    r.leapUserPasswdLength = in.le32(at::leapUserPasswdLength);
    r.scanType = in.le32(at::scanType);
    r.txPower = in.le16(at::txPower);
    r.adhocBand = in.le16(at::adhocBand);
    r.adhocChannel = in.le16(at::adhocChannel);
    r.netBandRequest = WlanModes::fromBits(in.le32(at::netBand));
    r.shortPreamble = in.u8(at::shortPreamble);
}

void readLaterVersions(const RecordReader& in, ProfileRecord& r)
{
    if (r.has(4)) {
        r.wpaField = in.le32(at::wpaField);
        r.authCode = in.le32(at::authCode);
        r.encryptionCode = in.le32(at::encryptionCode);
    }
    if (r.has(5)) {
        for (size_t i = 0; i < profile::bssidCount; ++i)
            in.copy(at::preferredBssids + i * r.preferredBssids[i].size(), r.preferredBssids[i]);
        r.ccxMode = in.u8(at::ccxMode);
        in.copy(at::clientName, r.clientName);
        r.txPowerLimit2 = in.le16(at::txPowerLimit2);
    }
    if (r.has(6))
        r.savedFenix = in.le32(at::savedFenix);
    if (r.has(8))
        r.roamLevel = in.le32(at::roamLevel);
    if (r.has(9)) {
        r.ccxProfileFlags = in.le32(at::ccxProfileFlags);
        r.ccxProfileValue = in.le32(at::ccxProfileValue);
    }
    if (r.has(10))
        r.smpsEnable = in.u8(at::smpsEnable);
    if (r.has(11))
        r.wirelessModes = WlanModes::fromBits(in.le32(at::wirelessModes));
}

bool keyLengthFits(uint16_t length) { return length == 0 || (length >= keyLengthMin && length <= profile::keyField); }

// Every value the set writes into a field of fixed size or a limited setting.
bool valuesInRange(const ProfileRecord& r)
{
    for (const ProfileSsid& ssid : r.ssids)
        if (ssid.length > profile::ssidField)
            return false;
    if (r.bssType < bssTypeMin || r.bssType > bssTypeMax)
        return false;
    if (r.adhocBand > adhocBandMax || r.scanType > scanTypeMax)
        return false;
    // LEAP replaces the static keys with none.
    if (r.leapEnabled == 0 && !std::all_of(r.keyLengths.begin(), r.keyLengths.end(), keyLengthFits))
        return false;
    if (r.carriesLeapCredentials() &&
        (r.leapUserNameLength > profile::leapField || r.leapUserPasswdLength > profile::leapField))
        return false;
    return true;
}

} // namespace

uint32_t profileVersionFitting(size_t length)
{
    for (uint32_t version = profile::newestVersion; version >= profile::oldestVersion; --version)
        if (length >= profileRecordSize(version))
            return version;
    return 0;
}

ProfileParse parseProfileRecord(std::span<const uint8_t> bytes)
{
    ProfileParse parse{};
    ProfileRecord& r = parse.record;
    if (bytes.size() < profileRecordSize(profile::oldestVersion)) {
        parse.refusal = ProfileRefusal::BufferTooShort;
        return parse;
    }
    const RecordReader in{bytes};
    r.version = in.le32(at::version);
    if (r.version < profile::oldestVersion || bytes.size() < profileRecordSize(r.version)) {
        parse.refusal = ProfileRefusal::Malformed;
        return parse;
    }
    readVersion3(in, r);
    readLaterVersions(in, r);
    if (r.leapEnabled != 0 && r.cardCfgIdLength == 0)
        parse.refusal = ProfileRefusal::LeapWithoutCardId;
    else if (!valuesInRange(r))
        parse.refusal = ProfileRefusal::ValueOutOfRange;
    return parse;
}

NDIS_STATUS profileRefusalStatus(ProfileRefusal refusal)
{
    switch (refusal) {
    case ProfileRefusal::None: return NDIS_STATUS_SUCCESS;
    case ProfileRefusal::BufferTooShort: return NDIS_STATUS_BUFFER_TOO_SHORT;
    case ProfileRefusal::ValueOutOfRange: return NDIS_STATUS_INVALID_DATA;
    case ProfileRefusal::Malformed:
    case ProfileRefusal::LeapWithoutCardId: break;
    }
    return NDIS_STATUS_NOT_ACCEPTED;
}

} // namespace zel
