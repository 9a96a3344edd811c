// `zelsim run --tap`: Linux's IP stacks in two namespaces, talking through the
// driver and the bench's air on the wall clock, then through a bare veth pair
// for reference.

#include "sim/tap/tap.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/adapter/adapter.h"
#include "sim/adapter/eeprom_builder.h"
#include "sim/air/access_point.h"
#include "sim/air/default_air.h"
#include "sim/air/wired_host.h"
#include "sim/host/host.h"
#include "sim/host/supplicant_ndis.h"
#include "sim/kernel/bench.h"
#include "sim/tap/netns.h"

// Runs ping and iperf3 between two network namespaces, first through the simulated driver and
// access point, then over a veth pair, and turns the results into an exit status. Two threads
// share the first half: a traffic thread starts the programs and waits for them, while the calling
// thread runs the bench and moves frames between the TAP devices, the miniport and the access
// point. An atomic flag tells the bench that the traffic is over, and the traffic's result is read
// only after the join. A stop signal sets a flag that the loops check, so that the namespaces are
// still cleaned up.
extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);

namespace zelsim::tap {

namespace {

constexpr NDIS_OID oidPermanentAddress = 0x01010101;
// The 0x02 bit of the first octet marks a locally administered address, so it cannot clash with
// one a vendor assigned.
constexpr air::Mac vethStationMac{0x02, 0x5a, 0x00, 0x00, 0x0a, 0x10};
// Interface names are private to a namespace, so both ends can share this one. The veth pair takes
// it again once the TAP devices have closed.
constexpr char deviceName[] = "zel0";
constexpr unsigned prefixLength = 24;
constexpr size_t ethernetHeader = 14;
constexpr size_t largestEthernetFrame = 1514;   // a 1,500-byte MTU, no FCS
// The bound keeps one busy device from starving the other device, the virtual clock and the
// driver's polling.
constexpr unsigned framesPerWake = 256;         // read from one device before the bench runs on
constexpr long wakeNs = 250'000;                // the longest the bench sleeps between runs
constexpr int64_t handshakeLimitMs = 10'000;
constexpr int64_t pollMs = 5;
constexpr unsigned pingIntervalMs = 20;
constexpr unsigned pingSlackSeconds = 20;       // beyond the pings' own time, before they are ended
constexpr unsigned iperfSlackSeconds = 20;
// It has to outlast the ready wait and both clients: with the default 10 s runs that is at most 5
// + 2 * (10 + 20) = 65 s.
constexpr unsigned serverSeconds = 300;         // the iperf3 server's bound, should the run die
constexpr auto serverReadyWait = std::chrono::seconds(5);

// Of a type a signal handler may write. Nothing clears it, so one stop ends every later stage too.
volatile sig_atomic_t stopRequested = 0;

void onStopSignal(int)
{
    // Set before the program is ended, so that whoever waits on it finds the flag up when the wait
    // returns and starts nothing more.
    stopRequested = 1;
    // The test for a positive pid matters: kill() with 0 would signal this process's whole group.
    if (const pid_t pid = runningProgram.load(); pid > 0)
        ::kill(pid, SIGTERM);
}

void catchStopSignals()
{
    // Zeroed flags mean no SA_RESTART, so an interrupted system call can return early and let its
    // loop see the stop.
    struct sigaction action{};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(s, &action, nullptr);
}

std::string withPrefix(const air::Ipv4& ip) { return air::ipText(ip) + "/" + std::to_string(prefixLength); }

// "N packets transmitted, M received" of ping's summary.
struct PingCount {
    unsigned sent = 0;
    unsigned received = 0;
};
// Finds the fixed phrase, backs up to the start of its line and scans both numbers: "100 packets
// transmitted, 98 received, 2% packet loss" gives 100 and 98. Output without such a line, as from
// a ping that was killed, gives none rather than zeros.
std::optional<PingCount> pingSummary(const std::string& output)
{
    const size_t at = output.find(" packets transmitted, ");
    if (at == std::string::npos)
        return std::nullopt;
    // No newline before the phrase means the summary is on the first line, and the scan then
    // starts at offset 0.
    const size_t lineStart = output.rfind('\n', at);
    PingCount count;
    if (std::sscanf(output.c_str() + (lineStart == std::string::npos ? 0 : lineStart + 1),
                    "%u packets transmitted, %u received", &count.sent, &count.received) != 2)
        return std::nullopt;
    return count;
}

// The receiver's rate from iperf3's summary, printed in Mbit/s (-f m).
std::optional<double> iperfReceiverMbps(const std::string& output)
{
    std::istringstream lines(output);
    std::string line;
    // Each matching line overwrites the last, so the final receiver line wins.
    std::optional<double> rate;
    while (std::getline(lines, line)) {
        if (line.find("receiver") == std::string::npos)
            continue;
        const size_t unit = line.find(" Mbits/sec");
        if (unit == std::string::npos)
            continue;
        // Steps back from the unit to the space before the number: in "112 MBytes  94.1 Mbits/sec
        // receiver" that is the one before 94.1.
        const size_t start = line.rfind(' ', unit - 1);
        if (start == std::string::npos)
            continue;
        char* end = nullptr;
        const double value = std::strtod(line.c_str() + start + 1, &end);
        // strtod leaves `end` at the start when it read no number; the rate found so far then
        // stands.
        if (end != line.c_str() + start + 1)
            rate = value;
    }
    return rate;
}

// Strings have to be passed as c_str(), since the values go to printf unchecked. One line takes
// several calls, so two threads must not speak at once; while the bridge runs, only the traffic
// thread does. The flush keeps these lines in order with the echoed output of the programs.
void say(const char* format, auto... values)
{
    std::printf("tap: ");
    std::printf(format, values...);
    std::printf("\n");
    std::fflush(stdout);
}

// An empty field means that the direction was not measured, which is not the same as a measured
// rate of 0.
struct Iperf {
    std::optional<double> up;   // station to wired host, Mbit/s
    std::optional<double> down; // wired host to station
};

// iperf3 over TCP both ways between the namespaces: the server on the wire's
// side, the client at the station's end.
Iperf measure(const Namespaces& ns, const TapOptions& options, const std::filesystem::path& scratch)
{
    Iperf result;
    const std::string server = air::ipText(air::wiredHostIp);
    const std::filesystem::path log = scratch / "iperf3-server.log";
    // The server is ready once its own log says so: an earlier server's log
    // must not answer for it.
    std::error_code gone;
    std::filesystem::remove(log, gone);
    // --forceflush gets the server's lines into the log as they are printed; the wait below reads
    // that file and could otherwise miss a server that is already listening.
    const pid_t serverPid =
        startProgram(inNamespace(ns.wire(), serverSeconds,
                                 {"iperf3", "-s", "-B", server, "--forceflush", "--logfile", log.string()}),
                     (scratch / "iperf3-server.out").string());
    if (serverPid < 0) {
        say("cannot start the iperf3 server");
        return result;
    }
    // During the ready wait the server is the program to end on a stop.
    runningProgram = serverPid;
    bool ready = false;
    // Reads the whole log again every 50 ms until the line shows up, a stop is asked or 5 s have
    // passed.
    for (auto until = std::chrono::steady_clock::now() + serverReadyWait;
         !ready && !stopRequested && std::chrono::steady_clock::now() < until;) {
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        ready = text.str().find("Server listening") != std::string::npos;
        if (!ready)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Cleared well before the server is reaped: a pid kept beyond that could come to name another
    // process, which a stop would then signal.
    runningProgram = 0;
    if (!ready)
        say("the iperf3 server did not start");
    for (bool reverse : {false, true}) {
        // Leaves the loop instead of returning, so that the server is ended and reaped on this
        // path as well.
        if (!ready || stopRequested)
            break;
        std::vector<std::string> argv{"iperf3", "-c", server, "-t", std::to_string(options.iperfSeconds),
                                      "-f", "m", "--connect-timeout", "5000"};
        // The client connects from the station either way; -R only makes the server the sender,
        // which is what fills `down`.
        if (reverse)
            argv.push_back("-R");
        say("[%s] %s", ns.station().c_str(),
            reverse ? "iperf3, the wired host sending to the station" : "iperf3, the station sending to the wired host");
        // The bound is 30 s for a 10 s run. A client that ends with an error counts as unmeasured,
        // even if it printed a rate first.
        const ProgramResult r =
            runProgram(inNamespace(ns.station(), options.iperfSeconds + iperfSlackSeconds, argv), true);
        (reverse ? result.down : result.up) = r.status == 0 ? iperfReceiverMbps(r.output) : std::nullopt;
    }
    endProgram(serverPid);
    return result;
}

// The flag starts out false and is raised by exchange(); overTheDriver() can lower it again for
// faults that ping does not show.
struct Exchange {
    bool pingsClean = false;
    Iperf iperf;
};

// Both pings, then iperf3; on its own thread while the bench carries the frames.
Exchange exchange(const Namespaces& ns, const TapOptions& options, const std::filesystem::path& scratch)
{
    Exchange result;
    result.pingsClean = true;
    // For 100 pings: 100 * 20 / 1000 = 2 s, plus 20 s of slack, so 22 s.
    const unsigned pingSeconds = options.pings * pingIntervalMs / 1000 + pingSlackSeconds;
    char interval[16];
    // 20 becomes "0.020". The format holds only for intervals under 1000 ms: 1000 would print as
    // "0.1000", a tenth of a second.
    std::snprintf(interval, sizeof interval, "0.%03u", pingIntervalMs);
    struct Way {
        const std::string& from;
        air::Ipv4 to;
    };
    for (const Way& way : {Way{ns.station(), air::wiredHostIp}, Way{ns.wire(), air::stationIp}}) {
        // The flag may still say clean on this early return; run() tests for a stop before it
        // looks at it.
        if (stopRequested)
            return result;
        const std::string target = air::ipText(way.to);
        say("[%s] ping -c %u %s", way.from.c_str(), options.pings, target.c_str());
        const ProgramResult r = runProgram(
            inNamespace(way.from, pingSeconds, {"ping", "-c", std::to_string(options.pings), "-i", interval, "-W", "2",
                                                target}),
            true);
        const auto count = pingSummary(r.output);
        // The sent count is compared too: a ping cut short after 60 of 100 may have lost none of
        // its 60 and still fails. A failure does not end the exchange; the other ping and iperf3
        // still run.
        if (!count || count->sent != options.pings || count->received != options.pings) {
            say("ping to %s lost echoes", target.c_str());
            result.pingsClean = false;
        }
    }
    result.iperf = measure(ns, options, scratch);
    return result;
}

// Plain integers do, since the traffic thread has no access to them. The "from" counts include
// refused and unsent frames, and the "to" counts include dropped ones.
struct BridgeCounts {
    unsigned fromStationEnd = 0;
    unsigned fromWireEnd = 0;
    unsigned toStationEnd = 0;
    unsigned toWireEnd = 0;
    unsigned refused = 0;   // not an Ethernet frame of a size the link carries
    unsigned dropped = 0;   // a device that would not take a frame
    unsigned unsent = 0;    // a frame the miniport's send handler did not complete with success
};

// Both ends are inclusive: 14 and 1514 bytes pass, 13 and 1515 are refused.
bool ethernetSized(size_t length) { return length >= ethernetHeader && length <= largestEthernetFrame; }

// The bench on the wall clock between the two devices until `done` holds or a
// stop is asked: frames of the station's end go down the miniport's send
// handler, those of the wire's end onto the access point's wire, what the
// miniport indicates goes to the station's end, and virtual time keeps up with
// real time.
void bridge(TapDevice& stationEnd, TapDevice& wireEnd, NdisSupplicant& driver, air::AccessPoint& ap,
            const std::atomic<bool>& done, BridgeCounts& counts)
{
    // The callback holds references to `counts` and `wireEnd`, so it has to be taken out again
    // before this function returns.
    ap.replaceWiredHost([&](std::vector<uint8_t> frame) {
        ++counts.toWireEnd;
        counts.dropped += !wireEnd.write(frame);
    });

    // Far larger than the link allows, so that an oversized frame arrives with its real length and
    // is refused instead of being cut to fit.
    std::vector<uint8_t> buffer(64 * 1024);
    const auto wallStart = std::chrono::steady_clock::now();
    // The handshake has already moved virtual time without regard to the wall clock, so the two
    // are paired here and only the time since then is compared.
    const int64_t virtualStart = now();
    std::array<pollfd, 2> fds{pollfd{stationEnd.fd(), POLLIN, 0}, pollfd{wireEnd.fd(), POLLIN, 0}};
    const timespec wake{0, wakeNs};
    // The result of the wait is not needed: after a timeout or an interruption the reads below
    // simply find nothing. The short timeout keeps virtual time moving while both devices are
    // quiet.
    while (!done && !stopRequested) {
        ::ppoll(fds.data(), fds.size(), &wake, nullptr);
        // Frames left over after the bound stay queued in the device, and the next wait returns at
        // once for them.
        for (unsigned i = 0; i < framesPerWake; ++i) {
            const size_t n = stationEnd.read(buffer);
            if (n == 0)
                break;
            ++counts.fromStationEnd;
            if (!ethernetSized(n))
                ++counts.refused;
            else if (driver.send({buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(n)}) != NDIS_STATUS_SUCCESS)
                ++counts.unsent;
        }
        for (unsigned i = 0; i < framesPerWake; ++i) {
            const size_t n = wireEnd.read(buffer);
            if (n == 0)
                break;
            ++counts.fromWireEnd;
            if (!ethernetSized(n))
                ++counts.refused;
            else
                ap.fromWire({buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(n)});
        }
        // Measured from the start each time, not summed turn by turn, so rounding does not build
        // up.
        const auto elapsed = std::chrono::steady_clock::now() - wallStart;
        // Virtual time counts in 100 ns ticks: 1 ms of real time is 1,000,000 ns, or 10,000 ticks.
        const int64_t target =
            virtualStart + std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 100;
        // Time is only moved forward. If the bench is already ahead, it waits for the wall clock;
        // if it fell behind, one larger step catches up.
        if (target > now())
            advance(target - now());
        // Comes after the advance, so that frames the miniport indicated during that step leave in
        // the same turn.
        driver.poll();
        for (const air::Bytes& frame : driver.takeFrames()) {
            ++counts.toStationEnd;
            counts.dropped += !stationEnd.write(frame);
        }
    }
    // The bench runs on after this, in halt and runUntilIdle(), when the caller's counters are
    // already gone; a callback left in place would write to them.
    ap.replaceWiredHost(nullptr);
}

std::string figure(const std::optional<double>& mbps)
{
    if (!mbps)
        return "none";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f Mbit/s", *mbps);
    return text;
}

std::string ratio(const std::optional<double>& ours, const std::optional<double>& reference)
{
    // A reference of zero is turned away along with a missing one, which keeps the division below
    // defined.
    if (!ours || !reference || *reference <= 0)
        return "none";
    char text[32];
    // Three significant digits rather than fixed decimals, so a small ratio such as 0.0123 stays
    // readable.
    std::snprintf(text, sizeof text, "%.3g", *ours / *reference);
    return text;
}

// Polls the supplicant while the bench runs, until `done` or the limit.
bool runPolling(NdisSupplicant& supplicant, int64_t limitMs, const std::function<bool()>& done)
{
    // The limit is in virtual time: 10,000 ms in steps of 5 ms is at most about 2,000 rounds,
    // however long they really take.
    const int64_t end = now() + limitMs * ticksPerMs;
    while (!done() && now() < end) {
        advanceMs(pollMs);
        supplicant.poll();
    }
    // Asked once more, so that a condition met in the very last step still counts.
    return done();
}

// The driver's station joined to `ap`, its end configured with the adapter's
// address, and the exchange bridged through the devices.
std::optional<Exchange> overTheDriver(const Namespaces& ns, const TapOptions& options,
                                      const std::filesystem::path& scratch, Host& host, Host::Adapter& station,
                                      air::AccessPoint& ap, TapDevice& stationEnd, TapDevice& wireEnd)
{
    const auto address = host.query(station, oidPermanentAddress, 6);
    air::Mac own{};
    // The smaller of the two sizes bounds the copy; a shorter reply leaves the remaining octets
    // zero.
    std::copy_n(address.data.begin(), std::min(address.data.size(), own.size()), own.begin());
    // Linux's end gets the adapter's own address, so the frames it sends carry the address under
    // which the station associates.
    if (!configure(ns.station(), deviceName, air::macText(own), withPrefix(air::stationIp)) ||
        !configure(ns.wire(), deviceName, air::macText(air::wiredHostMac), withPrefix(air::wiredHostIp))) {
        say("cannot configure the TAP devices");
        return std::nullopt;
    }
    if (host.bindProtocol(station) != NDIS_STATUS_SUCCESS) {
        say("the protocol could not bind to the miniport");
        return std::nullopt;
    }
    // The settings come from the access point itself, so the network name and passphrase agree on
    // both sides.
    NdisSupplicant driver(host, station, own,
                          NdisLink{.protocol = air::KeyProtocol::Wpa2,
                                   .wpa = true,
                                   .ssid = ap.config().ssid,
                                   .passphrase = ap.config().passphrase,
                                   .wepKey = {},
                                   .bssid = ap.bssid(),
                                   .apElement = ap.securityElement()});
    const bool keyed = driver.configure() == NDIS_STATUS_SUCCESS && driver.join() == NDIS_STATUS_SUCCESS &&
                       runPolling(driver, handshakeLimitMs, [&] {
                           // Both sides are asked, because the station can be finished while its
                           // last handshake message is still on its way to the access point.
                           return driver.keysDone() && ap.authenticator()->state(own) == air::Authenticator::State::Done;
                       });
    if (!keyed) {
        say("the driver did not finish the 4-way handshake with %s", ap.config().ssid.c_str());
        return std::nullopt;
    }
    say("the driver's station %s associated with %s (%s, WPA2-PSK, CCMP) on channel %u; %s is its end in %s, %s "
        "the wired host's in %s",
        air::macText(own).c_str(), ap.config().ssid.c_str(), air::macText(ap.bssid()).c_str(),
        ap.config().channel.number(), withPrefix(air::stationIp).c_str(), ns.station().c_str(),
        withPrefix(air::wiredHostIp).c_str(), ns.wire().c_str());

    // Set after `result` is written. The bridge reads only this flag; `result` itself is left
    // alone until the join.
    std::atomic<bool> done{false};
    Exchange result;
    BridgeCounts counts;
    std::thread traffic([&] {
        result = exchange(ns, options, scratch);
        done = true;
    });
    // Stays on the calling thread, which has driven the bench so far. After a stop it returns
    // first, and the join then waits for the current program to end.
    bridge(stationEnd, wireEnd, driver, ap, done, counts);
    traffic.join();

    const air::LinkCounters& link = ap.linkCounters();
    say("bridge: %u frames from the station's end, %u from the wire's, %u to the station's end, %u to the wire's, "
        "%u refused, %u dropped, %u not sent by the miniport",
        counts.fromStationEnd, counts.fromWireEnd, counts.toStationEnd, counts.toWireEnd, counts.refused,
        counts.dropped, counts.unsent);
    say("access point: %u data frames from the station, %u to it, %u bridged, %u refused, %u failed decryption",
        link.fromStations, link.toStations, link.bridged, link.refused, link.decryptFailures);
    const auto& problems = adapter(station.deviceIndex).problems();
    for (const std::string& p : problems)
        say("adapter: %s", p.c_str());
    // Damage on the link or a complaint from the adapter fails the run even if no echo was lost;
    // it goes into this flag because run() decides by it.
    if (link.decryptFailures != 0 || !problems.empty())
        result.pingsClean = false;
    return result;
}

// The bench's part: the access point on its air, the driver on the bench's
// adapter joined to it through the 4-way handshake, then the exchange through
// the devices. None when the link did not come up.
std::optional<Exchange> throughTheBench(const Namespaces& ns, const TapOptions& options,
                                        const std::filesystem::path& scratch, bool& skip)
{
    std::string why;
    auto stationEnd = TapDevice::open(ns.station(), deviceName, why);
    // Opened only if the first one was, so `why` still holds the reason of the first failure.
    auto wireEnd = stationEnd ? TapDevice::open(ns.wire(), deviceName, why) : std::nullopt;
    if (!stationEnd || !wireEnd) {
        say("skipped: %s", why.c_str());
        // Tells run() that the machine is at fault; every other empty result here counts as a
        // failed run.
        skip = true;
        return std::nullopt;
    }

    zelsim::reset(options.seed);
    zelsim::keepHistory(false);
    air::AccessPoint& ap = air::addAccessPoint(air::defaultAccessPoints().front());
    // Declared outside the block so that it outlives the host, which is destroyed before the bench
    // is run until idle.
    std::optional<Exchange> result;
    {
        Host host{DriverEntry};
        if (host.driverEntry() != STATUS_SUCCESS) {
            say("the driver's entry failed");
            return std::nullopt;
        }
        adapter(0).registers().setEeprom(EepromBuilder{}.words());
        Host::Adapter& station = host.initialize();
        if (station.status != NDIS_STATUS_SUCCESS) {
            say("the adapter did not start, status 0x%08x", static_cast<unsigned>(station.status));
            return std::nullopt;
        }
        result = overTheDriver(ns, options, scratch, host, station, ap, *stationEnd, *wireEnd);
        // Reached whether or not the exchange took place, so an adapter that started is halted
        // while its host still exists.
        host.halt(station);
    }
    runUntilIdle();
    return result;
}

// Where a run keeps the iperf3 server's log; a run killed outright leaves it.
std::filesystem::path scratchFolder(long pid)
{
    // The pid in the name keeps runs apart and lets a later run find the folder of a dead one:
    // 4242 gives "zel-tap-4242".
    return std::filesystem::temp_directory_path() / ("zel-tap-" + std::to_string(pid));
}

// No bench takes part here: the kernel carries the frames, so the programs run on the calling
// thread. A setup failure returns empty rates, which fails the run.
Iperf overVeth(const Namespaces& ns, const TapOptions& options, const std::filesystem::path& scratch)
{
    std::string why;
    if (!addVethPair(ns, deviceName, why)) {
        say("%s", why.c_str());
        return {};
    }
    // The IP addresses are those of the bench's half, so measure() works unchanged on either link.
    if (!configure(ns.station(), deviceName, air::macText(vethStationMac), withPrefix(air::stationIp)) ||
        !configure(ns.wire(), deviceName, air::macText(air::wiredHostMac), withPrefix(air::wiredHostIp))) {
        say("cannot configure the veth pair");
        return {};
    }
    say("the same iperf3 over a bare veth pair between the namespaces");
    return measure(ns, options, scratch);
}

} // namespace

int run(const TapOptions& options)
{
    const auto missing = missingPrograms({"ip", "ping", "iperf3", "timeout", "sysctl"});
    if (!missing.empty()) {
        say("skipped: %s is not installed", missing.front().c_str());
        return skipped;
    }
    if (::access("/dev/net/tun", R_OK | W_OK) != 0) {
        say("skipped: no TAP device (/dev/net/tun)");
        return skipped;
    }
    // Installed before any namespace exists: a signal from here on leads through the normal
    // cleanup instead of killing the process and leaving namespaces behind.
    catchStopSignals();
    std::error_code error;
    // Passing an error code keeps a folder that cannot be removed from throwing; the code itself
    // is ignored.
    for (const long gone : sweepStaleNamespaces())
        std::filesystem::remove_all(scratchFolder(gone), error);
    std::string why;
    std::optional<Namespaces> ns = Namespaces::create(why);
    if (!ns) {
        say("skipped: %s", why.c_str());
        return skipped;
    }
    const std::filesystem::path scratch = scratchFolder(::getpid());
    std::filesystem::create_directories(scratch, error);

    bool skip = false;
    const std::optional<Exchange> bench = throughTheBench(*ns, options, scratch, skip);
    Iperf veth;
    // Without a bench result there is nothing to compare, so the reference run is left out.
    if (bench && !stopRequested)
        veth = overVeth(*ns, options, scratch);
    // Dropped here so that the namespaces and the scratch folder are gone before any of the
    // returns below.
    ns.reset();
    std::filesystem::remove_all(scratch, error);
    // Tested before `bench`, because a skipped run has no result either and would otherwise be
    // reported as failed.
    if (skip)
        return skipped;
    if (!bench || stopRequested)
        return 1;

    say("iperf3 through the driver's WPA2-CCMP link: %s station to wired host, %s wired host to station",
        figure(bench->iperf.up).c_str(), figure(bench->iperf.down).c_str());
    say("iperf3 through a bare veth pair: %s station to wired host, %s wired host to station",
        figure(veth.up).c_str(), figure(veth.down).c_str());
    say("throughput ratio, bench to veth: %s station to wired host, %s wired host to station",
        ratio(bench->iperf.up, veth.up).c_str(), ratio(bench->iperf.down, veth.down).c_str());
    // The rates are tested for presence, not size, so a measured 0 passes. The veth pair's rates
    // count too: the run fails without its reference.
    const bool ok = bench->pingsClean && bench->iperf.up && bench->iperf.down && veth.up && veth.down;
    say("%s", ok ? "passed: both pings lost nothing and iperf3 measured both ways"
                 : "failed: a ping lost echoes or an iperf3 run measured nothing");
    return ok ? 0 : 1;
}

} // namespace zelsim::tap
