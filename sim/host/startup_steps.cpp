// The start-up's stretches as they show from outside the driver. Each ends at a
// kernel event that only the step it closes makes: the attributes are the last
// thing the configuration does, the send-complete thread the last of the USB
// bring-up, regAdd.txt the first of the register overrides, the buffer pool the
// last of the packet pools, the recovery thread the last thing before the
// station starts. What lies between two such events shows as one stretch.

#include <cstring>
#include <string_view>

#include "sim/adapter/adapter.h"
#include "sim/host/host.h"

namespace zelsim {
namespace {

struct Landmark {
    const char* step;  // the stretch it closes
    const char* event; // the kernel trace line that closes it, by its start
    unsigned nth;      // which line of that event, counted from the start-up's first
};

// The last stretch has no landmark: the initialise's return closes it.
constexpr Landmark landmarks[] = {
    {"contexts, configuration, attributes", "attributes", 1},
    {"USB device, firmware, pipes, threads", "spawn thread", 3},
    {"driver buffers", "open file regAdd.txt", 1},
    {"register overrides, rate tables, packet pools", "buffer pool", 1},
    {"device, country, channel width, timers, HAL, channel list, CCX", "spawn thread", 4},
};
constexpr const char* lastStep = "station start";

// The event part of a trace line: what follows its time stamp.
std::string_view eventOf(std::string_view line)
{
    const size_t space = line.find(' ');
    return space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
}

// Landmarks that share an event share its count: the first of them keeps it.
size_t firstWithEvent(size_t landmark)
{
    for (size_t i = 0; i < landmark; ++i)
        if (std::strcmp(landmarks[i].event, landmarks[landmark].event) == 0)
            return i;
    return landmark;
}

} // namespace

StartupRecorder::StartupRecorder(std::vector<Host::StartupStep>& steps, unsigned deviceIndex)
    : steps_(steps), deviceIndex_(deviceIndex), traceRead_(trace().size()), seen_(std::size(landmarks)),
      start_(now()), wmiStart_(adapter(deviceIndex).wmiCommands().size()),
      writesStart_(adapter(deviceIndex).registers().writes().size())
{
}

void StartupRecorder::close(size_t landmark)
{
    Adapter& target = adapter(deviceIndex_);
    const size_t wmi = target.wmiCommands().size();
    const size_t writes = target.registers().writes().size();
    steps_.push_back(Host::StartupStep{
        .name = landmark < std::size(landmarks) ? landmarks[landmark].step : lastStep,
        .start = start_,
        .end = now(),
        .wmiCommands = wmi - wmiStart_,
        .registerWrites = writes - writesStart_,
    });
    start_ = now();
    wmiStart_ = wmi;
    writesStart_ = writes;
}

// Reads the trace written since the last call; each landmark found closes its
// stretch with what the adapter has taken until now.
void StartupRecorder::operator()()
{
    const std::string& text = trace();
    while (next_ < std::size(landmarks)) {
        const size_t end = text.find('\n', traceRead_);
        if (end == std::string::npos)
            return;
        const std::string_view event = eventOf(std::string_view{text}.substr(traceRead_, end - traceRead_));
        traceRead_ = end + 1;
        for (size_t i = 0; i < std::size(landmarks); ++i)
            if (firstWithEvent(i) == i && event.starts_with(landmarks[i].event))
                ++seen_[i];
        if (seen_[firstWithEvent(next_)] >= landmarks[next_].nth)
            close(next_++);
    }
}

void StartupRecorder::finish()
{
    (*this)();
    close(next_ < std::size(landmarks) ? next_ : std::size(landmarks));
}

} // namespace zelsim
