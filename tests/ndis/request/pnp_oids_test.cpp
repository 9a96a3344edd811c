// The power-management OIDs: device power transitions and wake-on-wireless.

#include "ndis/request/pnp.h"
#include "usb/firmware/firmware.h"
#include "usb/recovery.h"
#include "tests/ndis/request/oid_fixture.h"

namespace zel::test {
namespace {

using Pnp = OidTest;

constexpr uint32_t D0 = 1, D2 = 3, D3 = 4;

TEST_F(Pnp, CapabilitiesRecordIsWrittenWhole)
{
    const QueryResult without = query(OID_PNP_CAPABILITIES, 16);
    EXPECT_EQ(without.status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(without.written, 16u);
    EXPECT_EQ(without.bytes, std::vector<uint8_t>(16, 0));  // Flags included

    active().wowCapable = 1;
    const QueryResult with = query(OID_PNP_CAPABILITIES, 20);
    EXPECT_EQ(with.written, 16u);
    EXPECT_EQ(std::vector<uint8_t>(with.bytes.begin(), with.bytes.begin() + 16), le32Bytes({0, D3, D3, 0}));
}

TEST_F(Pnp, QueryPower)
{
    struct Case {
        uint32_t state;
        uint8_t monitorMode;
        NDIS_STATUS status;
    };
    for (const Case c : {Case{D3, 0, NDIS_STATUS_SUCCESS}, Case{D2, 0, NDIS_STATUS_NOT_SUPPORTED},
                         Case{D0, 0, NDIS_STATUS_NOT_SUPPORTED}, Case{D3, 1, NDIS_STATUS_NOT_SUPPORTED}}) {
        active().monitorMode = c.monitorMode;
        const QueryResult r = query(OID_PNP_QUERY_POWER, 4, le32Bytes({c.state}));
        EXPECT_EQ(r.status, c.status) << c.state << " " << int{c.monitorMode};
        if (c.status == NDIS_STATUS_SUCCESS) {
            EXPECT_EQ(r.word(), 0u);
            EXPECT_EQ(r.written, 4u);
        }
    }
    EXPECT_EQ(query(OID_PNP_QUERY_POWER, 3).needed, 4u);
}

TEST_F(Pnp, WakeOnWirelessNeedsTheCapability)
{
    for (const NDIS_OID oid : {OID_PNP_ENABLE_WAKE_UP, OID_PNP_WAKE_UP_OK, OID_PNP_WAKE_UP_ERROR,
                               OID_ZEL_PNP_WAKE_REASON})
        EXPECT_EQ(query(oid, 4).status, NDIS_STATUS_NOT_SUPPORTED) << std::hex << oid;
    for (const NDIS_OID oid : {OID_PNP_ENABLE_WAKE_UP, OID_PNP_ADD_WAKE_UP_PATTERN, OID_PNP_REMOVE_WAKE_UP_PATTERN})
        EXPECT_EQ(set(oid, std::vector<uint8_t>(4)).status, NDIS_STATUS_NOT_SUPPORTED) << std::hex << oid;
    EXPECT_EQ(neighbours.statsCopies, 0);
    EXPECT_EQ(neighbours.patternCalls, 0);
}

TEST_F(Pnp, WakeOnWirelessState)
{
    active().wowCapable = 1;
    EXPECT_EQ(setWord(OID_PNP_ENABLE_WAKE_UP, 0x6).status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(neighbours.wowEvents, 0x6u);
    EXPECT_EQ(query(OID_PNP_ENABLE_WAKE_UP, 4).word(), 0x6u);

    stats().words[stat::wakeUpOk] = 3;
    stats().words[stat::wakeUpError] = 1;
    EXPECT_EQ(query(OID_PNP_WAKE_UP_OK, 4).word(), 3u);
    EXPECT_EQ(query(OID_PNP_WAKE_UP_ERROR, 4).word(), 1u);
    EXPECT_EQ(neighbours.statsCopies, 2);  // refreshed before each read

    neighbours.wakeReason = 9;
    EXPECT_EQ(query(OID_ZEL_PNP_WAKE_REASON, 4).word(), 9u);
}

// An NDIS power-management packet pattern: six words, the mask at 24, the pattern
// at its offset.
std::vector<uint8_t> pattern(uint32_t maskSize, uint32_t offset, uint32_t size, size_t total)
{
    std::vector<uint8_t> bytes = le32Bytes({0, 0, maskSize, offset, size, 0});
    bytes.resize(total);
    for (size_t i = 24; i < total; ++i)
        bytes[i] = static_cast<uint8_t>(i);
    return bytes;
}

TEST_F(Pnp, WakeUpPatternReachesPowerManagement)
{
    active().wowCapable = 1;
    EXPECT_EQ(set(OID_PNP_ADD_WAKE_UP_PATTERN, pattern(2, 26, 4, 30)).status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(neighbours.lastMask, (std::vector<uint8_t>{24, 25}));
    EXPECT_EQ(neighbours.lastPattern, (std::vector<uint8_t>{26, 27, 28, 29}));
    EXPECT_EQ(set(OID_PNP_REMOVE_WAKE_UP_PATTERN, pattern(2, 26, 4, 30)).status, NDIS_STATUS_SUCCESS);

    neighbours.patternResult = -1;
    EXPECT_EQ(set(OID_PNP_ADD_WAKE_UP_PATTERN, pattern(2, 26, 4, 30)).status, NDIS_STATUS_RESOURCES);
    EXPECT_EQ(set(OID_PNP_REMOVE_WAKE_UP_PATTERN, pattern(2, 26, 4, 30)).status, NDIS_STATUS_NOT_ACCEPTED);
}

TEST_F(Pnp, WakeUpPatternOutsideItsBufferOrItsMask)
{
    active().wowCapable = 1;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        NDIS_STATUS status;
        ULONG needed;
    };
    const Case cases[] = {
        {"header", std::vector<uint8_t>(23), NDIS_STATUS_BUFFER_TOO_SHORT, 24},
        {"pattern", pattern(2, 26, 8, 30), NDIS_STATUS_BUFFER_TOO_SHORT, 34},
        {"mask", pattern(10, 26, 4, 30), NDIS_STATUS_BUFFER_TOO_SHORT, 34},
        {"pattern wraps", pattern(2, 0xFFFFFFF0, 0x20, 30), NDIS_STATUS_INVALID_LENGTH, 0},
        {"mask wraps", pattern(0xFFFFFFF0, 26, 4, 30), NDIS_STATUS_INVALID_LENGTH, 0},
        // The mask needs a bit for every pattern byte.
        {"no mask", pattern(0, 0, 24, 24), NDIS_STATUS_INVALID_DATA, 0},
        {"mask a bit short", pattern(2, 26, 17, 43), NDIS_STATUS_INVALID_DATA, 0},
    };
    for (const Case& c : cases) {
        for (const NDIS_OID oid : {OID_PNP_ADD_WAKE_UP_PATTERN, OID_PNP_REMOVE_WAKE_UP_PATTERN}) {
            const SetResult r = set(oid, c.bytes);
            EXPECT_EQ(r.status, c.status) << c.what;
            EXPECT_EQ(r.needed, c.needed) << c.what;
        }
    }
    EXPECT_EQ(neighbours.patternCalls, 0);
}

TEST_F(Pnp, D3StopsTheTransportAndPends)
{
    SSID_LIST& profile = active().ssidList;
    profile.count = 1;
    profile.ssids[0] = {0, 4, {'h', 'o', 'm', 'e'}};
    targetWatchFlag = 1;

    const SetResult r = setWord(OID_PNP_SET_POWER, D3);
    EXPECT_EQ(r.status, NDIS_STATUS_PENDING);
    EXPECT_EQ(targetWatchFlag, 0);
    EXPECT_EQ(neighbours.calls, (std::vector<std::string>{"usbRecoveryThreadStop", "powerSet 1/0",
                                                          "cservProfileSave", "osTimerSet"}));
    EXPECT_EQ(neighbours.timerArmed, &os().d3Timer);
    EXPECT_EQ(neighbours.timerMs, 1u);
    EXPECT_EQ(neighbours.timerArg, &adapter());
    EXPECT_EQ(neighbours.d3Completions, 0);  // the timer completes the request
    ASSERT_TRUE(neighbours.savedProfile);
    EXPECT_EQ(neighbours.savedProfile->ssids[0].length, 4);
}

TEST_F(Pnp, D3UnderAProfileSavesAnSsidNoNetworkHas)
{
    os().oidPrivacyFlag = 0;
    active().ssidList.ssids[0] = {0, 4, {'h', 'o', 'm', 'e'}};
    EXPECT_EQ(setWord(OID_PNP_SET_POWER, D3).status, NDIS_STATUS_PENDING);
    EXPECT_EQ(active().ssidList.ssids[0].length, 32);
    EXPECT_EQ(active().ssidList.ssids[0].ssid[0], 0x17);
    ASSERT_TRUE(neighbours.savedProfile);
    EXPECT_EQ(neighbours.savedProfile->ssids[0].ssid[0], 0x17);
}

TEST_F(Pnp, D3Failures)
{
    neighbours.recoveryStopResult = -1;
    EXPECT_EQ(setWord(OID_PNP_SET_POWER, D3).status, NDIS_STATUS_FAILURE);
    EXPECT_TRUE(neighbours.powerCalls.empty());
    EXPECT_EQ(neighbours.timerArmed, nullptr);

    // A completion timer that cannot be armed must not leave the request pending
    // for ever.
    neighbours = Neighbours{};
    neighbours.timerSetResult = -1;
    EXPECT_EQ(setWord(OID_PNP_SET_POWER, D3).status, NDIS_STATUS_PENDING);
    EXPECT_EQ(neighbours.d3Completions, 1);
}

TEST_F(Pnp, D0DownloadsTheFirmwareAgain)
{
    SCAN_LIST scanList;
    neighbours.scanList = &scanList;
    active().bssAgingPeriod = 120;
    active().isCobble = 0;
    os().usbReady = 0;

    const SetResult r = setWord(OID_PNP_SET_POWER, D0);
    EXPECT_EQ(r.status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(neighbours.calls,
              (std::vector<std::string>{"usbPreDownloadRequest", "usbDownloadFirmware", "htcClientRestart",
                                        "powerSet 1/2", "usbRecoveryThreadStart"}));
    EXPECT_EQ(neighbours.resumeMarkerDuringDownload, resumeInProgressMarker);
    EXPECT_EQ(os().resumeMarker, 0u);
    EXPECT_EQ(neighbours.downloadAddress, 0x501000u);
    EXPECT_EQ(neighbours.downloadLength, static_cast<size_t>(FirmwareImage::Standard));
    EXPECT_EQ(neighbours.sleptMicroseconds, 300'000u);
    EXPECT_EQ(os().usbReady, 1);
    EXPECT_EQ(scanList.agedCount, 1);
    EXPECT_EQ(scanList.maxAgeSec, 120u);
    EXPECT_FALSE(scanList.withBssid);
    EXPECT_EQ(targetWatchFlag, 1);
}

TEST_F(Pnp, D0WithoutFirmwareStillStartsRecovery)
{
    targetWatchFlag = 0;
    neighbours.downloadResult = -1;
    EXPECT_EQ(setWord(OID_PNP_SET_POWER, D0).status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(neighbours.htcRestarts, 0);
    EXPECT_TRUE(neighbours.powerCalls.empty());
    EXPECT_EQ(neighbours.recoveryStarts, 1);
    EXPECT_EQ(os().usbReady, 0);
    EXPECT_EQ(targetWatchFlag, 1);

    targetWatchFlag = 0;
    neighbours.recoveryStartResult = -1;
    EXPECT_EQ(setWord(OID_PNP_SET_POWER, D0).status, NDIS_STATUS_FAILURE);
    EXPECT_EQ(os().resumeMarker, 0u);
    EXPECT_EQ(targetWatchFlag, 0);
}

TEST_F(Pnp, OtherPowerStatesChangeNothing)
{
    EXPECT_EQ(setWord(OID_PNP_SET_POWER, D2).status, NDIS_STATUS_SUCCESS);
    EXPECT_TRUE(neighbours.calls.empty());
}

} // namespace
} // namespace zel::test
