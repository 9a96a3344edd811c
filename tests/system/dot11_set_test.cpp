// The 802.11 set OIDs through NDIS on a started adapter, as a supplicant sets
// them: every one from a table, with a buffer too short for it and with values it
// must refuse, and the values it takes read back. The adapter halts clean after
// the whole walk.

#include <string>

#include "system_bench.h"

namespace {

using namespace systest;

namespace dot11 {
constexpr NDIS_OID bssid = 0x0D010101;
constexpr NDIS_OID ssid = 0x0D010102;
constexpr NDIS_OID networkTypesSupported = 0x0D010203;
constexpr NDIS_OID networkTypeInUse = 0x0D010204;
constexpr NDIS_OID txPowerLevel = 0x0D010205;
constexpr NDIS_OID rssi = 0x0D010206;
constexpr NDIS_OID rssiTrigger = 0x0D010207;
constexpr NDIS_OID infrastructureMode = 0x0D010108;
constexpr NDIS_OID fragmentationThreshold = 0x0D010209;
constexpr NDIS_OID rtsThreshold = 0x0D01020A;
constexpr NDIS_OID numberOfAntennas = 0x0D01020B;
constexpr NDIS_OID rxAntennaSelected = 0x0D01020C;
constexpr NDIS_OID txAntennaSelected = 0x0D01020D;
constexpr NDIS_OID supportedRates = 0x0D01020E;
constexpr NDIS_OID desiredRates = 0x0D010210;
constexpr NDIS_OID configuration = 0x0D010211;
constexpr NDIS_OID statistics = 0x0D020212;
constexpr NDIS_OID addWep = 0x0D010113;
constexpr NDIS_OID removeWep = 0x0D010114;
constexpr NDIS_OID disassociate = 0x0D010115;
constexpr NDIS_OID powerMode = 0x0D010216;
constexpr NDIS_OID bssidList = 0x0D010217;
constexpr NDIS_OID authenticationMode = 0x0D010118;
constexpr NDIS_OID privacyFilter = 0x0D010119;
constexpr NDIS_OID bssidListScan = 0x0D01011A;
constexpr NDIS_OID encryptionStatus = 0x0D01011B;
constexpr NDIS_OID reloadDefaults = 0x0D01011C;
constexpr NDIS_OID addKey = 0x0D01011D;
constexpr NDIS_OID removeKey = 0x0D01011E;
constexpr NDIS_OID associationInformation = 0x0D01011F;
constexpr NDIS_OID test = 0x0D010120;
constexpr NDIS_OID mediaStreamMode = 0x0D010121;
constexpr NDIS_OID capability = 0x0D010122;
constexpr NDIS_OID pmkid = 0x0D010123;
constexpr NDIS_OID privateAuthenticationMode = 0xFF21000C;
} // namespace dot11

constexpr NDIS_STATUS ok = NDIS_STATUS_SUCCESS;
constexpr NDIS_STATUS tooShort = NDIS_STATUS_BUFFER_TOO_SHORT;
constexpr NDIS_STATUS notAccepted = NDIS_STATUS_NOT_ACCEPTED;
constexpr NDIS_STATUS invalidData = NDIS_STATUS_INVALID_DATA;
constexpr NDIS_STATUS invalidOid = NDIS_STATUS_INVALID_OID;
constexpr NDIS_STATUS notSupported = NDIS_STATUS_NOT_SUPPORTED;
constexpr NDIS_STATUS notReady = NDIS_STATUS_ADAPTER_NOT_READY;

using Bytes = std::vector<uint8_t>;

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes zeros(size_t n) { return Bytes(n, 0); }

// NDIS_802_11_SSID: the length, then 32 bytes.
Bytes ssidRecord(const std::string& name, uint32_t length)
{
    Bytes r = le32(length);
    Bytes bytes(32, 0);
    std::copy(name.begin(), name.end(), bytes.begin());
    return cat({r, bytes});
}

// NDIS_802_11_WEP: Length, KeyIndex, KeyLength, the key; `room` pads the record.
Bytes wepRecord(uint32_t keyIndex, uint32_t keyLength, size_t keyBytes)
{
    return cat({le32(static_cast<uint32_t>(12 + keyBytes)), le32(keyIndex), le32(keyLength), Bytes(keyBytes, 0x5A)});
}

// NDIS_802_11_KEY: Length, KeyIndex, KeyLength, BSSID, 6 bytes of padding, the
// KeyRSC, then the key.
Bytes keyRecord(uint32_t keyIndex, uint32_t keyLength, size_t keyBytes)
{
    return cat({le32(static_cast<uint32_t>(32 + keyBytes)), le32(keyIndex), le32(keyLength),
                Bytes{0x02, 0, 0, 0, 0, 1}, zeros(6), zeros(8), Bytes(keyBytes, 0x3C)});
}

Bytes pmkidRecord(uint32_t count, size_t entries)
{
    return cat({le32(static_cast<uint32_t>(8 + 22 * entries)), le32(count), Bytes(22 * entries, 0x11)});
}

// NDIS_802_11_CONFIGURATION: Length, BeaconPeriod, ATIMWindow, DSConfig (kHz) and
// the frequency-hopping part.
Bytes configurationRecord(uint32_t beaconPeriod, uint32_t kHz)
{
    return cat({le32(32), le32(beaconPeriod), le32(0), le32(kHz), le32(16), zeros(12)});
}

struct SetStep {
    const char* what;
    NDIS_OID oid;
    Bytes buffer;
    NDIS_STATUS status;
    ULONG needed = 0;  // BytesNeeded of a buffer too short
};

// In order: each step sees what the steps before it set. The station is never
// associated here (the bench's air is empty).
const std::vector<SetStep> steps = {
    {"BSSID short", dot11::bssid, zeros(5), tooShort, 6},
    {"SSID short", dot11::ssid, zeros(35), tooShort, 36},
    {"SSID longer than 32", dot11::ssid, ssidRecord("x", 33), notAccepted},
    {"infrastructure mode short", dot11::infrastructureMode, zeros(3), tooShort, 4},
    {"infrastructure mode unknown", dot11::infrastructureMode, le32(7), invalidData},
    {"infrastructure mode ad hoc", dot11::infrastructureMode, le32(0), ok},
    {"configuration short", dot11::configuration, zeros(31), tooShort, 32},
    {"configuration beacon period", dot11::configuration, configurationRecord(19, 2412000), invalidData},
    {"configuration channel 14 in 11b", dot11::configuration, configurationRecord(100, 2484000), invalidData},
    {"configuration channel 11", dot11::configuration, configurationRecord(100, 2462000), ok},
    {"infrastructure mode infrastructure", dot11::infrastructureMode, le32(1), ok},
    {"configuration ignored in infrastructure", dot11::configuration, configurationRecord(5, 0), ok},
    {"authentication mode past the private values", dot11::authenticationMode, le32(106), invalidData},
    {"authentication mode between", dot11::authenticationMode, le32(50), invalidData},
    {"authentication mode WPA-None", dot11::authenticationMode, le32(5), notSupported},
    {"authentication mode private value by the standard OID", dot11::authenticationMode, le32(104), ok},
    {"authentication mode shared", dot11::authenticationMode, le32(1), ok},
    {"encryption TKIP without WPA", dot11::encryptionStatus, le32(4), invalidData},
    {"encryption unknown", dot11::encryptionStatus, le32(9), invalidData},
    {"encryption WEP", dot11::encryptionStatus, le32(0), ok},
    {"add WEP short", dot11::addWep, zeros(16), tooShort, 17},
    {"add WEP index 5", dot11::addWep, wepRecord(5, 5, 5), notAccepted},
    {"add WEP key past the buffer", dot11::addWep, wepRecord(0, 13, 5), notAccepted},
    {"add WEP key of 4 bytes", dot11::addWep, wepRecord(0, 4, 5), notAccepted},
    {"add WEP key of 17 bytes", dot11::addWep, wepRecord(0, 17, 17), notAccepted},
    {"add WEP transmit key 0", dot11::addWep, wepRecord(0x80000000, 13, 13), ok},
    {"add key short", dot11::addKey, zeros(36), tooShort, 37},
    {"add key static index 5", dot11::addKey, keyRecord(5, 5, 5), invalidData},
    {"add key past the buffer", dot11::addKey, keyRecord(1, 200, 5), invalidData},
    {"add key static index 1", dot11::addKey, keyRecord(1, 5, 5), ok},
    {"remove WEP short", dot11::removeWep, zeros(3), tooShort, 4},
    {"remove WEP index 5", dot11::removeWep, le32(5), notAccepted},
    {"remove WEP index 1", dot11::removeWep, le32(1), ok},
    {"remove key short", dot11::removeKey, zeros(15), tooShort, 16},
    {"remove key index 5", dot11::removeKey, cat({le32(16), le32(0x40000005), zeros(8)}), invalidData},
    {"remove key stray bits", dot11::removeKey, cat({le32(16), le32(0x00010000), zeros(8)}), invalidData},
    {"remove key 0", dot11::removeKey, cat({le32(16), le32(0), zeros(8)}), ok},
    {"reload defaults short", dot11::reloadDefaults, zeros(3), tooShort, 4},
    {"reload defaults other than 0", dot11::reloadDefaults, le32(1), invalidData},
    {"reload defaults", dot11::reloadDefaults, le32(0), ok},
    {"authentication mode WPA-PSK", dot11::authenticationMode, le32(4), ok},
    {"encryption TKIP with WPA", dot11::encryptionStatus, le32(4), ok},
    {"add key WPA pairwise with index 1", dot11::addKey, keyRecord(0xC0000001, 32, 32), invalidData},
    {"add key WPA pairwise without transmit", dot11::addKey, keyRecord(0x40000000, 32, 32), invalidData},
    {"add key WPA reserved bit", dot11::addKey, keyRecord(0x10000001, 32, 32), invalidData},
    {"add key WPA longer than 32", dot11::addKey, keyRecord(0x00000001, 33, 33), invalidData},
    {"add key WPA group index 4", dot11::addKey, keyRecord(0x00000004, 32, 32), invalidData},
    {"add key WPA not associated", dot11::addKey, keyRecord(0xC0000000, 32, 32), ok},
    {"add WEP while WPA", dot11::addWep, wepRecord(0, 5, 5), notAccepted},
    {"authentication mode deferred WPA2-PSK", dot11::privateAuthenticationMode, le32(105), ok},
    {"authentication mode open", dot11::authenticationMode, le32(0), ok},
    {"encryption disabled", dot11::encryptionStatus, le32(1), ok},
    {"power mode short", dot11::powerMode, zeros(3), tooShort, 4},
    {"power mode unknown", dot11::powerMode, le32(3), invalidData},
    {"power mode MAX_PSP", dot11::powerMode, le32(1), ok},
    {"power mode CAM", dot11::powerMode, le32(0), ok},
    {"desired rates short", dot11::desiredRates, zeros(7), tooShort, 8},
    {"desired rates", dot11::desiredRates, Bytes{0x82, 0x84, 0x8B, 0x96, 0x0C, 0x12, 0x18, 0x24}, ok},
    {"transmit power without the setting", dot11::txPowerLevel, le32(50), notSupported},
    {"receive antenna without the setting", dot11::rxAntennaSelected, le32(1), notSupported},
    {"transmit antenna without the setting", dot11::txAntennaSelected, le32(1), notSupported},
    {"RSSI trigger short", dot11::rssiTrigger, zeros(3), tooShort, 4},
    {"RSSI trigger", dot11::rssiTrigger, le32(static_cast<uint32_t>(-70)), ok},
    {"fragmentation threshold short", dot11::fragmentationThreshold, zeros(2), tooShort, 4},
    {"fragmentation threshold 255", dot11::fragmentationThreshold, le32(255), invalidData},
    {"fragmentation threshold 2348", dot11::fragmentationThreshold, le32(2348), invalidData},
    {"fragmentation threshold 256", dot11::fragmentationThreshold, le32(256), ok},
    {"RTS threshold 2348", dot11::rtsThreshold, le32(2348), invalidData},
    {"RTS threshold 0", dot11::rtsThreshold, le32(0), ok},
    {"privacy filter short", dot11::privacyFilter, zeros(3), tooShort, 4},
    {"privacy filter 802.1X", dot11::privacyFilter, le32(1), ok},
    {"media stream mode 2", dot11::mediaStreamMode, le32(2), invalidData},
    {"media stream mode while not associated", dot11::mediaStreamMode, le32(1), notReady},
    {"PMKID short", dot11::pmkid, zeros(7), tooShort, 8},
    {"PMKID more than 8", dot11::pmkid, pmkidRecord(9, 9), notAccepted},
    {"PMKID count past the buffer", dot11::pmkid, pmkidRecord(2, 1), tooShort, 52},
    {"PMKID one", dot11::pmkid, pmkidRecord(1, 1), ok},
    {"test short", dot11::test, zeros(27), tooShort, 28},
    {"test unknown type", dot11::test, cat({le32(28), le32(3), zeros(20)}), invalidData},
    {"test RSSI", dot11::test, cat({le32(28), le32(2), le32(static_cast<uint32_t>(-60)), zeros(16)}), ok},
    {"association information short", dot11::associationInformation, zeros(39), tooShort, 40},
    {"association information", dot11::associationInformation, zeros(40), ok},
    {"capability", dot11::capability, zeros(4), notAccepted},
    {"network types supported", dot11::networkTypesSupported, zeros(8), invalidOid},
    {"RSSI", dot11::rssi, zeros(4), invalidOid},
    {"number of antennas", dot11::numberOfAntennas, zeros(4), invalidOid},
    {"supported rates", dot11::supportedRates, zeros(8), invalidOid},
    {"statistics", dot11::statistics, zeros(200), invalidOid},
    {"BSSID list", dot11::bssidList, zeros(4), invalidOid},
    {"network type short", dot11::networkTypeInUse, zeros(3), tooShort, 4},
    {"BSSID list scan", dot11::bssidListScan, {}, ok},
    {"disassociate", dot11::disassociate, {}, ok},
    {"disassociate again", dot11::disassociate, {}, ok},
    {"BSSID with the radio off", dot11::bssid, Bytes{0x02, 0, 0, 0, 0, 1}, notAccepted},
    {"SSID switches the radio on again", dot11::ssid, ssidRecord("cafe", 4), ok},
    {"BSSID", dot11::bssid, Bytes{0x02, 0, 0, 0, 0, 1}, ok},
};

class Dot11Set : public SystemTest {};

TEST_F(Dot11Set, EverySetOidRefusesShortAndMalformedBuffersAndTakesWhatItMay)
{
    Host::Adapter& adapter = bringUp();
    ASSERT_EQ(adapter.status, NDIS_STATUS_SUCCESS);
    for (const SetStep& s : steps) {
        SCOPED_TRACE(s.what);
        const auto r = host.set(adapter, s.oid, s.buffer);
        EXPECT_EQ(r.status, s.status) << std::hex << r.status;
        if (s.status == tooShort) {
            EXPECT_EQ(r.bytesNeeded, s.needed);
        }
        zelsim::advanceMs(10);
    }

    // What the steps left, read back.
    EXPECT_EQ(queryU32(adapter, dot11::infrastructureMode), 1u);
    EXPECT_EQ(queryU32(adapter, dot11::powerMode), 0u);
    const auto rates = host.query(adapter, dot11::desiredRates, 8);
    EXPECT_EQ(rates.data, (Bytes{0x82, 0x84, 0x8B, 0x96, 0x0C, 0x12, 0x18, 0x24}));
    const auto pmkids = host.query(adapter, dot11::pmkid, 64);
    ASSERT_EQ(pmkids.status, ok);
    EXPECT_EQ(pmkids.bytesDone, 30u);
    EXPECT_EQ(le32At(pmkids.data, 4), 1u);
    // The test OID's RSSI event went up as a media-specific indication.
    const auto& statuses = adapter.miniport->statuses;
    EXPECT_TRUE(std::any_of(statuses.begin(), statuses.end(), [](const zelsim::StatusIndication& i) {
        return i.status == NDIS_STATUS_MEDIA_SPECIFIC_INDICATION && le32At(i.buffer) == static_cast<uint32_t>(-60);
    }));
    host.halt(adapter);
}

// With the antenna and power control setting on, the percentage becomes a limit
// in half-dB steps of the band the radio is on, and the antennas are chosen.
TEST_F(Dot11Set, TransmitPowerAndAntennasFollowTheSettingWhenItAllowsThem)
{
    zelsim::config().setDword("ant_pow_ctrl_enable", 1);
    Host::Adapter& adapter = bringUp();
    ASSERT_EQ(adapter.status, NDIS_STATUS_SUCCESS);
    struct PowerCase {
        uint32_t percent;
        NDIS_STATUS status;
        uint32_t readBack;
    };
    // 50 % is 34 half-dB steps below full power; the query gives back the
    // percentage of its step.
    for (const PowerCase& c : {PowerCase{50, ok, 50}, PowerCase{1, ok, 1}, PowerCase{100, ok, 100},
                               PowerCase{0, invalidData, 0}, PowerCase{101, invalidData, 0}}) {
        SCOPED_TRACE(c.percent);
        EXPECT_EQ(host.set(adapter, dot11::txPowerLevel, le32(c.percent)).status, c.status);
        if (c.status == ok) {
            EXPECT_EQ(queryU32(adapter, dot11::txPowerLevel), c.readBack);
        }
    }
    EXPECT_EQ(host.set(adapter, dot11::rxAntennaSelected, le32(2)).status, invalidData);
    EXPECT_EQ(host.set(adapter, dot11::rxAntennaSelected, le32(0xFFFFFFFF)).status, ok);
    EXPECT_EQ(host.set(adapter, dot11::txAntennaSelected, le32(1)).status, ok);
    host.halt(adapter);
}

// A band change restarts the station; the set reports how the restart went.
TEST_F(Dot11Set, ABandChangeRestartsTheStationAndReportsTheRestart)
{
    Host::Adapter& adapter = bringUp();
    ASSERT_EQ(adapter.status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(host.set(adapter, dot11::networkTypeInUse, le32(1)).status, ok);
    zelsim::advanceMs(100);
    EXPECT_EQ(queryU32(adapter, dot11::networkTypeInUse), 1u);

    // A restart that cannot get its memory is reported, not taken for success.
    zelsim::failNth(zelsim::Fault::Allocation, 1);
    EXPECT_NE(host.set(adapter, dot11::networkTypeInUse, le32(3)).status, ok);
    host.halt(adapter);
}

} // namespace
