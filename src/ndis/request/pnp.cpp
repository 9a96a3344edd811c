// The power-management OIDs.

#include "ndis/request/pnp.h"

#include <limits>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "common/lmac/device/glue/glue.h"
#include "common/lmac/device/glue/htc_client.h"
#include "ndis/adapter.h"
#include "ndis/os/os_timer.h"
#include "ndis/teardown.h"
#include "usb/bringup.h"
#include "usb/firmware/firmware.h"
#include "usb/recovery.h"
#include "wlan/cserv/cserv.h"
#include "wlan/node/node_stats.h"
#include "wlan/node/sib.h"
#include "wlan/power/power.h"
#include "wlan/scan/scan_list.h"

namespace zel {
namespace {

// The target needs a moment after each step of a firmware download.
constexpr ULONG resumeSettleMicroseconds = 100'000;
// The D3 completion runs from its own timer, after the set has returned PENDING.
constexpr uint32_t d3CompletionDelayMs = 1;

// An SSID no network carries: with a configuration profile in force, a resume
// must not connect to the profile's network before the profile is given again.
constexpr uint8_t unmatchableSsidFirstByte = 0x17;

// An NDIS power-management packet pattern: six words, then the mask; the pattern
// lies wherever PatternOffset says.
constexpr ULONG patternHeaderLength = 24;

// The NDIS PnP capabilities record: Flags, then the lowest device states from
// which a magic packet, a pattern and a link change wake the system.
constexpr size_t pnpCapabilitiesLength = 16;

bool wowCapable(const WLAN_DEV_INFO& adapter) { return adapter.activeConfig.wowCapable != 0; }

uint32_t powerValue(PowerSourceValue value) { return static_cast<uint32_t>(value); }
constexpr uint32_t hibernateSource = static_cast<uint32_t>(PowerSource::Hibernate);

NDIS_STATUS enterD3(WLAN_DEV_INFO& adapter)
{
    OS_DEV_INFO& os = *adapter.pOsDevInfo;
    targetWatchFlag = 0;
    if (usbRecoveryThreadStop(adapter) != 0)
        return NDIS_STATUS_FAILURE;
    powerSet(adapter, hibernateSource, powerValue(PowerSourceValue::ENABLE), 0, nullptr);

    SSID_LIST& profile = adapter.activeConfig.ssidList;
    if (os.oidPrivacyFlag == 0) {
        profile.ssids[0].length = ssidMaxLength;
        profile.ssids[0].ssid[0] = unmatchableSsidFirstByte;
    }
    cservProfileSave(adapter, profile);

    // The timer completes the pended set. When it cannot be armed (the adapter is
    // stopping), complete it now rather than leave NDIS waiting for ever.
    if (osTimerSet(os.d3Timer, d3CompletionDelayMs, &adapter, 0) != 0)
        setPowerD3Complete(adapter);
    return NDIS_STATUS_PENDING;
}

NDIS_STATUS resumeD0(WLAN_DEV_INFO& adapter)
{
    OS_DEV_INFO& os = *adapter.pOsDevInfo;
    os.resumeMarker = resumeInProgressMarker;
    NdisMSleep(resumeSettleMicroseconds);
    usbPreDownloadRequest(adapter);  // the target may already be prepared
    NdisMSleep(resumeSettleMicroseconds);

    const FirmwareImage image = chooseFirmwareImage(adapter.activeConfig.isCobble, usbDeviceRelease(adapter));
    if (usbDownloadFirmware(adapter, firmwareImageBytes(image), firmwareLoadAddress) == 0) {
        NdisMSleep(resumeSettleMicroseconds);
        os.usbReady = 1;
        htcClientRestart(adapter.glue);
        powerSet(adapter, hibernateSource, powerValue(PowerSourceValue::DISABLE), 0, nullptr);
        if (SCAN_LIST* list = cservScanList(adapter)) {
            ULONG now = 0;
            NdisGetSystemUpTime(&now);
            wlanScanListAge(*list, adapter.activeConfig.bssAgingPeriod, nullptr, now);
        }
    }
    // Without firmware the recovery thread's target-lost handling reloads it.
    const int started = usbRecoveryThreadStart(adapter);
    os.resumeMarker = 0;
    if (started != 0)
        return NDIS_STATUS_FAILURE;
    targetWatchFlag = 1;
    return NDIS_STATUS_SUCCESS;
}

struct WakeUpPattern {
    std::span<const uint8_t> pattern;
    std::span<const uint8_t> mask;
};

// A range of the buffer that must hold `end` bytes: BUFFER_TOO_SHORT with what is
// needed, or INVALID_LENGTH when no buffer could hold it.
NDIS_STATUS checkExtent(uint64_t end, size_t length, ULONG& bytesNeeded)
{
    if (end <= length)
        return NDIS_STATUS_SUCCESS;
    if (end > std::numeric_limits<ULONG>::max())
        return NDIS_STATUS_INVALID_LENGTH;
    return oidBufferTooShort(bytesNeeded, static_cast<ULONG>(end));
}

NDIS_STATUS parsePattern(OidSet& request, WakeUpPattern& out)
{
    if (!wowCapable(request.adapter))
        return NDIS_STATUS_NOT_SUPPORTED;
    const std::span<const uint8_t> buffer = request.buffer;
    if (buffer.size() < patternHeaderLength)
        return oidBufferTooShort(request.bytesNeeded, patternHeaderLength);

    ByteReader header{buffer};
    header.skip(2 * sizeof(uint32_t));  // priority, reserved
    const uint32_t maskSize = header.le32();
    const uint32_t patternOffset = header.le32();
    const uint32_t patternSize = header.le32();

    // Offsets and sizes come from the caller: add them where they cannot wrap.
    NDIS_STATUS status = checkExtent(uint64_t{patternOffset} + patternSize, buffer.size(), request.bytesNeeded);
    if (status == NDIS_STATUS_SUCCESS)
        status = checkExtent(uint64_t{patternHeaderLength} + maskSize, buffer.size(), request.bytesNeeded);
    if (status != NDIS_STATUS_SUCCESS)
        return status;
    // Every pattern byte has a bit of the mask.
    if (maskSize < (uint64_t{patternSize} + 7) / 8)
        return NDIS_STATUS_INVALID_DATA;
    out.pattern = buffer.subspan(patternOffset, patternSize);
    out.mask = buffer.subspan(patternHeaderLength, maskSize);
    return NDIS_STATUS_SUCCESS;
}

uint32_t ownWord(WLAN_DEV_INFO& adapter, size_t index)
{
    const NODE_STATS* stats = adapter.pOwnSib ? wlanSibStats(*adapter.pOwnSib) : nullptr;
    return stats ? stats->word(index) : 0;
}

NDIS_STATUS answerWakeCounter(OidQuery& request, size_t index)
{
    if (!wowCapable(request.adapter))
        return NDIS_STATUS_NOT_SUPPORTED;
    devStatsCopy(request.adapter.glue);
    request.answer(ownWord(request.adapter, index));
    return NDIS_STATUS_SUCCESS;
}

} // namespace

NDIS_STATUS setPnpSetPower(OidSet& request)
{
    switch (static_cast<DevicePowerState>(ByteReader{request.buffer}.le32())) {
    case DevicePowerState::D3:
        return enterD3(request.adapter);
    case DevicePowerState::D0:
        return resumeD0(request.adapter);
    default:
        return NDIS_STATUS_SUCCESS;
    }
}

NDIS_STATUS setAddWakeUpPattern(OidSet& request)
{
    WakeUpPattern pattern;
    if (const NDIS_STATUS status = parsePattern(request, pattern); status != NDIS_STATUS_SUCCESS)
        return status;
    constexpr uint32_t enable = 1;
    if (powerAddWakeUpPattern(request.adapter, pattern.pattern, pattern.mask, enable) != 0)
        return NDIS_STATUS_RESOURCES;
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS setRemoveWakeUpPattern(OidSet& request)
{
    WakeUpPattern pattern;
    if (const NDIS_STATUS status = parsePattern(request, pattern); status != NDIS_STATUS_SUCCESS)
        return status;
    if (powerRemoveWakeUpPattern(request.adapter, pattern.pattern, pattern.mask) != 0)
        return NDIS_STATUS_NOT_ACCEPTED;
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS setEnableWakeUp(OidSet& request)
{
    if (!wowCapable(request.adapter))
        return NDIS_STATUS_NOT_SUPPORTED;
    devWowEventsSet(request.adapter.glue, ByteReader{request.buffer}.le32());
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryPnpCapabilities(OidQuery& request)
{
    // Built zeroed, so that Flags goes out as 0.
    const std::span<uint8_t> record = request.answerRecord(pnpCapabilitiesLength);
    if (wowCapable(request.adapter)) {
        constexpr uint32_t d3 = static_cast<uint32_t>(DevicePowerState::D3);
        constexpr uint32_t noWake = 0;
        ByteWriter out{record};
        out.le32(0).le32(d3).le32(d3).le32(noWake);  // flags, magic packet, pattern, link change
    }
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryPnpQueryPower(OidQuery& request)
{
    const auto state = static_cast<DevicePowerState>(ByteReader{request.buffer}.le32());
    if (state != DevicePowerState::D3 || request.adapter.activeConfig.monitorMode == 1)
        return NDIS_STATUS_NOT_SUPPORTED;
    request.answer(uint32_t{0});
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryEnableWakeUp(OidQuery& request)
{
    if (!wowCapable(request.adapter))
        return NDIS_STATUS_NOT_SUPPORTED;
    request.answer(devWowEventsGet(request.adapter.glue));
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS queryWakeUpOk(OidQuery& request) { return answerWakeCounter(request, stat::wakeUpOk); }
NDIS_STATUS queryWakeUpError(OidQuery& request) { return answerWakeCounter(request, stat::wakeUpError); }

NDIS_STATUS queryWakeReason(OidQuery& request)
{
    if (!wowCapable(request.adapter))
        return NDIS_STATUS_NOT_SUPPORTED;
    request.answer(devWowWakeReasonGet(request.adapter.glue));
    return NDIS_STATUS_SUCCESS;
}

} // namespace zel
