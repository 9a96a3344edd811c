// Which HIF pipes carry each HTC service.

#include "common/lmac/htc/hif/hif.h"
#include "common/lmac/htc/htc/htc.h"

namespace zel {

namespace {

struct ServicePipes {
    HtcService service;
    HifPipe uplink;
    HifPipe downlink;
};

constexpr ServicePipes servicePipes[] = {
    {HtcService::Wmi, HifPipe::CommandOut, HifPipe::MessageIn},
    {HtcService::Beacon, HifPipe::DataOut, HifPipe::DataIn},
    {HtcService::Reserved1, HifPipe::DataOut, HifPipe::DataIn},
    {HtcService::Reserved2, HifPipe::DataOut, HifPipe::DataIn},
    {HtcService::Management, HifPipe::DataOut, HifPipe::DataIn},
    {HtcService::DataVoice, HifPipe::DataOut, HifPipe::DataIn},
    {HtcService::DataVideo, HifPipe::DataOut, HifPipe::DataIn},
    {HtcService::DataBestEffort, HifPipe::DataOut, HifPipe::DataIn},
    {HtcService::DataBackground, HifPipe::DataOut, HifPipe::DataIn},
};

constexpr const char* mappingSource = "common/lmac/htc/htc/htc_svc_pipe_mapping.cpp";
// Where the debugger line says an unknown service was asked for.
constexpr int uplinkAssertLine = 44;
constexpr int downlinkAssertLine = 139;

const ServicePipes* find(uint16_t serviceId)
{
    for (const ServicePipes& row : servicePipes)
        if (static_cast<uint16_t>(row.service) == serviceId)
            return &row;
    return nullptr;
}

} // namespace

uint8_t MapSvc2ULPipe(uint16_t serviceId)
{
    const ServicePipes* row = find(serviceId);
    if (row == nullptr) {
        htcAssertFailed("MapSvc2ULPipe", mappingSource, uplinkAssertLine);
        return static_cast<uint8_t>(HifPipe::None);
    }
    return static_cast<uint8_t>(row->uplink);
}

uint8_t MapSvc2DLPipe(uint16_t serviceId)
{
    const ServicePipes* row = find(serviceId);
    if (row == nullptr) {
        htcAssertFailed("MapSvc2DLPipe", mappingSource, downlinkAssertLine);
        return static_cast<uint8_t>(HifPipe::None);
    }
    return static_cast<uint8_t>(row->downlink);
}

void htcAssertFailed(const char* function, const char* file, int line)
{
    DbgPrint("Assertion failed! %s:%s %s:%d\n", "0", function, file, line);
}

} // namespace zel
