// Namespaces, devices and programs of a run against Linux's IP stacks.

#include "sim/tap/netns.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

extern char** environ;

namespace zelsim::tap {

// Holds a pid only while runProgram waits for that program, and 0 otherwise. Programs begun with
// startProgram are not recorded here.
std::atomic<pid_t> runningProgram{0};

namespace {

// Names have the form zel-tap-<pid>-station and zel-tap-<pid>-wire. sweepStaleNamespaces reads the
// pid back from behind this prefix, so a change of form has to be made there and in
// Namespaces::create together.
constexpr char namespacePrefix[] = "zel-tap-";
constexpr char namespaceFolder[] = "/run/netns/";
// A program that outlives its bound gets this long after the polite signal.
constexpr char killAfter[] = "5";
constexpr unsigned configureSeconds = 10;

// The result points into the strings of `argv`, which must stay alive and unchanged while it is
// used. The null at the end is what the exec family takes as the end of the list.
std::vector<char*> argvOf(const std::vector<std::string>& argv)
{
    std::vector<char*> out;
    out.reserve(argv.size() + 1);
    for (const std::string& a : argv)
        out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

// A program killed by a signal gives -1, which no exit code from 0 to 255 can be mistaken for.
int exitStatus(int wstatus) { return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1; }

// The child reads from /dev/null, and its output and errors both go to `outFd`. The copies made by
// dup2 survive the exec, while the callers' own descriptors are close-on-exec and do not. The
// caller keeps ownership of `outFd`.
pid_t spawn(const std::vector<std::string>& argv, int outFd)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outFd, STDERR_FILENO);
    pid_t pid = -1;
    auto args = argvOf(argv);
    // The name is looked up in PATH. The call returns its error instead of setting errno, and the
    // pid is not to be relied on after a failure, so it is reset.
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

bool quiet(const std::vector<std::string>& argv)
{
    const ProgramResult r = runProgram(argv, false);
    if (r.status != 0 && !r.output.empty())
        std::fprintf(stderr, "tap: %s: %s", argv.front().c_str(), r.output.c_str());
    return r.status == 0;
}

bool deleteNamespace(const std::string& name)
{
    return runProgram({"ip", "netns", "delete", name}, false).status == 0;
}

} // namespace

ProgramResult runProgram(const std::vector<std::string>& argv, bool echo)
{
    ProgramResult result;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return result;
    // The parent's write end is closed straight after this, because read() below reports the end
    // only when no process holds that end any more.
    const pid_t pid = spawn(argv, pipeFds[1]);
    ::close(pipeFds[1]);
    if (pid < 0) {
        ::close(pipeFds[0]);
        result.output = "cannot start " + argv.front() + "\n";
        return result;
    }
    runningProgram = pid;
    char buffer[4096];
    // The pipe is drained before waitpid. Waiting first could hang for good: a program that has
    // filled the pipe blocks in its write and never exits.
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        result.output.append(buffer, static_cast<size_t>(n));
        if (echo) {
            std::fwrite(buffer, 1, static_cast<size_t>(n), stdout);
            std::fflush(stdout);
        }
    }
    ::close(pipeFds[0]);
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    // Once the program is reaped, the system may give its number to another process, so it must
    // not stay here.
    runningProgram = 0;
    result.status = exitStatus(wstatus);
    return result;
}

// Returns -1 both when the log cannot be opened and when the program cannot be started. Otherwise
// the program runs on, and the caller owes an endProgram to reap it. An existing log is emptied
// first.
pid_t startProgram(const std::vector<std::string>& argv, const std::string& logPath)
{
    const int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    const pid_t pid = spawn(argv, fd);
    ::close(fd);
    return pid;
}

void endProgram(pid_t pid)
{
    // Lets a failed startProgram be passed in. It also keeps kill() from its special cases: 0
    // would signal our own process group, and -1 every process we may signal.
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
}

// With namespace n, 20 seconds and the program ping, this gives: timeout -k 5 20 ip netns exec n
// ping. As `ip netns exec` replaces itself with the program, the outer timeout bounds the program
// itself.
std::vector<std::string> inNamespace(const std::string& ns, unsigned seconds, std::vector<std::string> argv)
{
    std::vector<std::string> out{"timeout", "-k", killAfter, std::to_string(seconds), "ip", "netns", "exec", ns};
    out.insert(out.end(), std::make_move_iterator(argv.begin()), std::make_move_iterator(argv.end()));
    return out;
}

std::vector<std::string> missingPrograms(const std::vector<std::string>& names)
{
    std::vector<std::string> missing;
    const char* path = std::getenv("PATH");
    const std::string folders = path ? path : "/usr/sbin:/usr/bin:/sbin:/bin";
    for (const std::string& name : names) {
        bool found = false;
        size_t start = 0;
        // With /bin:/sbin, ten characters long, `start` goes 0, 5, 11 and the loop ends. The last
        // folder has no colon after it, so its end is the end of the string.
        while (!found && start <= folders.size()) {
            size_t end = folders.find(':', start);
            if (end == std::string::npos)
                end = folders.size();
            const std::string candidate = folders.substr(start, end - start) + "/" + name;
            found = ::access(candidate.c_str(), X_OK) == 0;
            start = end + 1;
        }
        if (!found)
            missing.push_back(name);
    }
    return missing;
}

std::optional<Namespaces> Namespaces::create(std::string& why)
{
    Namespaces made;
    const std::string base = namespacePrefix + std::to_string(::getpid());
    for (std::string* name : {&made.station_, &made.wire_}) {
        const std::string wanted = base + (name == &made.station_ ? "-station" : "-wire");
        const ProgramResult r = runProgram({"ip", "netns", "add", wanted}, false);
        // The name is stored in `made` only after the add has succeeded. If it fails because the
        // namespace already exists, the destructor therefore leaves that one alone.
        if (r.status != 0) {
            why = "cannot create network namespace " + wanted + ": " + r.output;
            while (!why.empty() && why.back() == '\n')
                why.pop_back();
            return std::nullopt; // the destructor of `made` deletes what was made
        }
        *name = wanted;
        // The sysctl runs inside the namespace, so the host's own settings stay as they are.
        // Setting "default" as well covers devices added later, such as the TAP device or the veth
        // ends.
        if (!quiet({"ip", "-n", wanted, "link", "set", "lo", "up"}) ||
            !quiet(inNamespace(wanted, configureSeconds,
                               {"sysctl", "-q", "-w", "net.ipv6.conf.all.disable_ipv6=1",
                                "net.ipv6.conf.default.disable_ipv6=1"}))) {
            why = "cannot set up network namespace " + wanted;
            return std::nullopt;
        }
    }
    return std::optional<Namespaces>{std::move(made)};
}

Namespaces::Namespaces(Namespaces&& other) noexcept
    : station_(std::move(other.station_)), wire_(std::move(other.wire_))
{
    // A moved-from string may hold anything, so both are cleared explicitly. Otherwise the
    // destructor of `made` in create could delete the namespaces just handed to the caller.
    other.station_.clear();
    other.wire_.clear();
}

Namespaces::~Namespaces()
{
    for (const std::string* name : {&station_, &wire_})
        if (!name->empty() && !deleteNamespace(*name))
            std::fprintf(stderr, "tap: could not delete network namespace %s\n", name->c_str());
}

std::vector<long> sweepStaleNamespaces()
{
    std::vector<long> runs;
    DIR* folder = ::opendir(namespaceFolder);
    if (folder == nullptr)
        return runs;
    // The names are collected first and deleted after the folder is closed, since each deletion
    // removes an entry from the folder being read.
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name.rfind(namespacePrefix, 0) != 0)
            continue;
        // The array's size counts its terminating zero, hence the -1. strtol stops at the next
        // dash, so zel-tap-4242-wire gives 4242.
        const long pid = std::strtol(name.c_str() + sizeof namespacePrefix - 1, nullptr, 10);
        // Signal 0 only asks whether the process exists. Just ESRCH means it is gone; EPERM means
        // it is alive under another user, and its namespaces stay.
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            stale.push_back(name);
            // A run leaves up to two namespaces, but its pid is reported once.
            if (std::find(runs.begin(), runs.end(), pid) == runs.end())
                runs.push_back(pid);
        }
    }
    ::closedir(folder);
    for (const std::string& name : stale) {
        // Only the dead run's own programs live in its namespaces.
        const ProgramResult left = runProgram({"ip", "netns", "pids", name}, false);
        // The output also carries error text, so a failed listing is treated as empty and not
        // searched for numbers.
        std::istringstream pids(left.status == 0 ? left.output : std::string{});
        for (long pid = 0; pids >> pid;)
            if (pid > 0)
                ::kill(static_cast<pid_t>(pid), SIGKILL);
        deleteNamespace(name);
    }
    return runs;
}

std::optional<TapDevice> TapDevice::open(const std::string& ns, const std::string& name, std::string& why)
{
    // IFNAMSIZ includes the terminating zero, so 15 characters fit. The memcpy into the zeroed
    // request below relies on this for its bounds and its terminator.
    if (name.size() >= IFNAMSIZ) {
        why = "device name " + name + " is too long";
        return std::nullopt;
    }
    // setns moves only the calling thread, so the way back is taken from this thread's own entry;
    // /proc/self would give that of the main thread.
    const int self = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int target = ::open((namespaceFolder + ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (self < 0 || target < 0 || ::setns(target, CLONE_NEWNET) != 0) {
        why = "cannot enter network namespace " + ns + ": " + std::strerror(errno);
        if (self >= 0)
            ::close(self);
        if (target >= 0)
            ::close(target);
        return std::nullopt;
    }
    ::close(target);
    // Opened only after setns, because the descriptor belongs to the network namespace it is
    // opened in and the device is created there. It keeps working after the thread has gone back.
    int fd = ::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        why = std::string{"cannot open /dev/net/tun: "} + std::strerror(errno);
    else {
        ifreq request{};
        // TAP carries whole Ethernet frames, and IFF_NO_PI drops the four-byte prefix, so read and
        // write see the bare frame.
        request.ifr_flags = IFF_TAP | IFF_NO_PI;
        std::memcpy(request.ifr_name, name.c_str(), name.size());
        if (::ioctl(fd, TUNSETIFF, &request) != 0) {
            why = "cannot create TAP device " + name + ": " + std::strerror(errno);
            ::close(fd);
            // No early return here: the thread still has to go back to its own namespace below.
            fd = -1;
        }
    }
    // Back to where we were: nothing else of this process may stay inside.
    if (::setns(self, CLONE_NEWNET) != 0) {
        std::fprintf(stderr, "tap: cannot leave network namespace %s\n", ns.c_str());
        std::abort();
    }
    ::close(self);
    if (fd < 0)
        return std::nullopt;
    return std::optional<TapDevice>{TapDevice{fd}};
}

TapDevice::~TapDevice()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// Returns 0 when no frame is waiting, as the descriptor does not block, and also on any error
// other than an interruption.
size_t TapDevice::read(std::span<uint8_t> buffer)
{
    for (;;) {
        const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n >= 0)
            return static_cast<size_t>(n);
        if (errno != EINTR)
            return 0;
    }
}

bool TapDevice::write(std::span<const uint8_t> frame)
{
    for (;;) {
        const ssize_t n = ::write(fd_, frame.data(), frame.size());
        // One write is one frame. A short write is reported as failure and not continued, since
        // the remainder would go out as a frame of its own.
        if (n >= 0)
            return static_cast<size_t>(n) == frame.size();
        if (errno != EINTR)
            return false;
    }
}

// Stops at the first step that fails and leaves the earlier ones in place. `address` goes to ip as
// written, so it should carry its prefix length; without one, ip assumes /32.
bool configure(const std::string& ns, const std::string& device, const std::string& mac, const std::string& address)
{
    return quiet({"ip", "-n", ns, "link", "set", "dev", device, "address", mac}) &&
           quiet({"ip", "-n", ns, "addr", "add", address, "dev", device}) &&
           quiet({"ip", "-n", ns, "link", "set", "dev", device, "up"});
}

bool addVethPair(const Namespaces& namespaces, const std::string& name, std::string& why)
{
    // The peer is created directly in the other namespace. Device names are unique per namespace
    // only, so both ends can bear the same name.
    const ProgramResult r = runProgram({"ip", "-n", namespaces.station(), "link", "add", name, "type", "veth", "peer",
                                        "name", name, "netns", namespaces.wire()},
                                       false);
    if (r.status != 0)
        why = "cannot create a veth pair: " + r.output;
    return r.status == 0;
}

} // namespace zelsim::tap
