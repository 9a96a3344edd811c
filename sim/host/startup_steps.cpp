// The start-up's stretches as the driver announces them in informational prints
// (which XP's default filter keeps off the debugger): each
// "zel: start-up <step>" line closes the stretch before it and opens the next.
// A stretch counts the virtual time it took and the WMI commands and register
// writes that reached the adapter meanwhile; the initialise's return closes the
// last one.

#include <string_view>

#include "sim/adapter/adapter.h"
#include "sim/host/host.h"

namespace zelsim {
namespace {

constexpr std::string_view announcement = "zel: start-up ";
constexpr uint16_t wmiRegisterWrite = 24;

} // namespace

StartupRecorder::StartupRecorder(std::vector<Host::StartupStep>& steps, unsigned deviceIndex)
    : steps_(steps), deviceIndex_(deviceIndex), linesRead_(filteredDebugLines().size())
{
}

void StartupRecorder::close()
{
    if (!open_)
        return;
    Adapter& target = adapter(deviceIndex_);
    Host::StartupStep& step = steps_.back();
    step.end = now();
    step.wmiCommands = target.wmiCommands().size() - wmiStart_;
    for (size_t i = wmiStart_; i < target.wmiCommands().size(); ++i)
        if (target.wmiCommands()[i].id == wmiRegisterWrite)
            ++step.registerWriteCommands;
    step.registerWrites = target.registers().writes().size() - writesStart_;
    open_ = false;
}

// Reads the filtered lines printed since the last call. The driver prints
// without a switch point, so the first switch point after a line is the
// earliest the bench sees it, and nothing else has run meanwhile.
void StartupRecorder::operator()()
{
    const auto& lines = filteredDebugLines();
    for (; linesRead_ < lines.size(); ++linesRead_) {
        const std::string_view line = lines[linesRead_];
        if (!line.starts_with(announcement))
            continue;
        close();
        Adapter& target = adapter(deviceIndex_);
        steps_.push_back(Host::StartupStep{.name = std::string(line.substr(announcement.size())), .start = now()});
        wmiStart_ = target.wmiCommands().size();
        writesStart_ = target.registers().writes().size();
        open_ = true;
    }
}

void StartupRecorder::finish()
{
    (*this)();
    close();
}

} // namespace zelsim
