// The adapter's status indications to NDIS: media state, the 802.11
// authentication event for MIC failures, the PMKID candidate list, the private
// association-status and location indications, and the send-resources notice.

#include "ndis/indication.h"

#include <cstring>

#include "base/atomic.h"
#include "base/byte_writer.h"
#include "base/rules.h"
#include "ndis/adapter.h"
#include "ndis/os/os_memory.h"
#include "security/ccx/ccx_station.h"
#include "security/ie/security_ie.h"
#include "wlan/cserv/cserv.h"
#include "wlan/scan/bss_descr.h"

namespace zel {

namespace {

// Status types of NDIS_STATUS_MEDIA_SPECIFIC_INDICATION.
enum class StatusType : uint32_t { Authentication = 0, PmkidCandidateList = 2, AssocStatus = 10, LocationResponse = 11 };

constexpr uint32_t authRequestLength = 16;      // length, BSSID, padding, flags
constexpr uint32_t candidateListVersion = 1;
constexpr uint32_t candidateEntryLength = 12;   // BSSID, padding, flags
constexpr uint32_t candidateHeaderLength = 12;  // type, version, count
constexpr uint32_t candidatePreauth = 1;
constexpr uint32_t typeLength = 4;

NDIS_HANDLE miniportOf(const WLAN_DEV_INFO& adapter)
{
    return adapter.pOsDevInfo != nullptr ? adapter.pOsDevInfo->miniportAdapterHandle : nullptr;
}

void indicate(WLAN_DEV_INFO& adapter, NDIS_STATUS status, void* buffer, uint32_t length)
{
    const NDIS_HANDLE handle = miniportOf(adapter);
    if (handle == nullptr)
        return;
    NdisMIndicateStatus(handle, status, buffer, length);
    NdisMIndicateStatusComplete(handle);
}

void putLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A media-specific indication of `length` bytes behind its status type, built
// by `fill` in memory of its own; dropped when none can be had.
template <typename F>
void indicateSpecific(WLAN_DEV_INFO& adapter, StatusType type, uint32_t length, F&& fill)
{
    const uint32_t size = typeLength + length;
    const auto buffer = OsBlock<uint8_t>::allocateZeroed(size);
    if (!buffer)
        return;
    putLe32(buffer.get(), static_cast<uint32_t>(type));
    fill(buffer.get() + typeLength);
    indicate(adapter, NDIS_STATUS_MEDIA_SPECIFIC_INDICATION, buffer.get(), size);
}

} // namespace

void osIndicateConnectStatus(WLAN_DEV_INFO& adapter, uint32_t connected)
{
    OS_DEV_INFO* const os = adapter.pOsDevInfo;
    if (os == nullptr || adapter.activeConfig.monitorMode)
        return;
    if (!connected) {
        atomicStore(os->htcClient.targetTxWord, uint32_t{0});
        ccxCckmStateClear(adapter);
    }
    if (connected || os->connected || os->forceLinkIndication) {
        indicate(adapter, connected ? NDIS_STATUS_MEDIA_CONNECT : NDIS_STATUS_MEDIA_DISCONNECT, nullptr, 0);
        osIndicateSendResourcesAvailable(adapter);
        os->forceLinkIndication = 0;
    }
    os->connected = connected ? 1 : 0;
    if (connected && adapter.activeConfig.bssType == static_cast<uint32_t>(BssType::Independent))
        cservPollCountdownReset(adapter, 0);
}

void osIndicateMicFailure(WLAN_DEV_INFO& adapter, uint32_t flags, const uint8_t* bssid)
{
    indicateSpecific(adapter, StatusType::Authentication, authRequestLength, [&](uint8_t* p) {
        putLe32(p, authRequestLength);
        if (bssid != nullptr)
            std::memcpy(p + 4, bssid, 6);
        putLe32(p + 12, flags);
    });
}

void osIndicateWpa2PreauthList(WLAN_DEV_INFO& adapter, uint32_t count)
{
    assertPassiveLevel(ZEL_HERE);
    const PMKID_CANDIDATE* candidate = adapter.pmkidCandidates.head;
    uint32_t listed = 0;
    for (const PMKID_CANDIDATE* c = candidate; c != nullptr && listed < count; c = c->next)
        ++listed;
    indicateSpecific(adapter, StatusType::PmkidCandidateList, candidateHeaderLength - typeLength +
                                                                  candidateEntryLength * listed,
                     [&](uint8_t* p) {
                         putLe32(p, candidateListVersion);
                         putLe32(p + 4, listed);
                         uint8_t* entry = p + 8;
                         for (const PMKID_CANDIDATE* c = candidate; c != nullptr && listed-- > 0; c = c->next) {
                             std::memcpy(entry, c->bss.bssid, 6);
                             putLe32(entry + 8, rsnPreauthCapable(c->bss) ? candidatePreauth : 0);
                             entry += candidateEntryLength;
                         }
                     });
}

void osIndicateAssocStatusCode(WLAN_DEV_INFO& adapter, uint16_t status)
{
    indicateSpecific(adapter, StatusType::AssocStatus, 2, [&](uint8_t* p) {
        p[0] = static_cast<uint8_t>(status);
        p[1] = static_cast<uint8_t>(status >> 8);
    });
}

void osIndicateCcxLocationResponse(WLAN_DEV_INFO& adapter, const uint8_t* data, uint32_t length)
{
    if (data == nullptr && length != 0)
        return;
    indicateSpecific(adapter, StatusType::LocationResponse, length, [&](uint8_t* p) {
        if (length != 0)
            std::memcpy(p, data, length);
    });
}

void osIndicateSendResourcesAvailable(WLAN_DEV_INFO& adapter)
{
    OS_DEV_INFO* const os = adapter.pOsDevInfo;
    if (os == nullptr || os->sendResourcesIndicated || adapter.halting || os->miniportAdapterHandle == nullptr)
        return;
    NdisMSendResourcesAvailable(os->miniportAdapterHandle);
    os->sendResourcesIndicated = 1;
}

} // namespace zel
