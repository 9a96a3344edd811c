#pragma once
// The pieces of a run against Linux's own IP stacks: network namespaces of
// the run's own, TAP devices and a veth pair inside them, and programs run in
// them without a shell, each bounded in time.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zelsim::tap {

// What a program printed and how it ended: its exit code, or -1 when it could
// not start or was killed.
struct ProgramResult {
    int status = -1;
    std::string output;
};

// The program the caller's thread waits on now, so that a stop can end it.
extern std::atomic<pid_t> runningProgram;

// Runs `argv` (the program's name first, looked up on the PATH) and waits for
// it, printing its output as it comes when `echo` is set.
ProgramResult runProgram(const std::vector<std::string>& argv, bool echo);
// Starts `argv` with its output in `logPath` and returns at once; -1 when it
// could not start.
pid_t startProgram(const std::vector<std::string>& argv, const std::string& logPath);
// Ends a program started so and reaps it.
void endProgram(pid_t pid);

// `argv` run inside namespace `ns`, ended after `seconds`.
std::vector<std::string> inNamespace(const std::string& ns, unsigned seconds, std::vector<std::string> argv);

// The names of the programs of `names` that are not on the PATH.
std::vector<std::string> missingPrograms(const std::vector<std::string>& names);

// Two network namespaces named after this process, each with its loopback up
// and IPv6 off, so that nothing but the run's own traffic moves; both go (with
// every device in them) when the object does.
class Namespaces {
public:
    // None, with the reason, when the machine does not let us make them.
    static std::optional<Namespaces> create(std::string& why);
    Namespaces(Namespaces&& other) noexcept;
    Namespaces& operator=(Namespaces&&) = delete;
    ~Namespaces();

    const std::string& station() const { return station_; }
    const std::string& wire() const { return wire_; }

private:
    Namespaces() = default;
    std::string station_;
    std::string wire_;
};

// Deletes namespaces of earlier runs whose process is gone, after ending what
// such a run left running inside them (a run killed outright leaves its
// programs behind); returns the process ids of those runs.
std::vector<long> sweepStaleNamespaces();

// A TAP device made inside a namespace: Ethernet frames without a packet
// header. It goes when the object does.
class TapDevice {
public:
    static std::optional<TapDevice> open(const std::string& ns, const std::string& name, std::string& why);
    TapDevice(TapDevice&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    TapDevice& operator=(TapDevice&&) = delete;
    ~TapDevice();

    int fd() const { return fd_; }
    // One frame into `buffer`; 0 when none is waiting.
    size_t read(std::span<uint8_t> buffer);
    // False when the device would not take the frame.
    bool write(std::span<const uint8_t> frame);

private:
    explicit TapDevice(int fd) : fd_(fd) {}
    int fd_;
};

// Gives `device` in `ns` an Ethernet address and an IPv4 address with its
// prefix ("192.0.2.1/24") and brings it up.
bool configure(const std::string& ns, const std::string& device, const std::string& mac, const std::string& address);

// A veth pair with one end, `name`, in each namespace.
bool addVethPair(const Namespaces& namespaces, const std::string& name, std::string& why);

} // namespace zelsim::tap
