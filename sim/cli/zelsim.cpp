// zelsim: runs the driver on the bench. `zelsim run` puts access points on the
// bench's air, loads the driver, lets NDIS register it, brings one adapter up,
// scans through NDIS, prints the BSS list, connects to a network with its
// passphrase or key, pings the wired host behind it, leaves it, and halts, one
// line a phase, and ends with what the verifier found left behind.

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "platform/ndis.h"
#include "sim/adapter/adapter.h"
#include "sim/adapter/eeprom_builder.h"
#include "sim/adapter/register_file.h"
#include "sim/air/air.h"
#include "sim/air/default_air.h"
#include "sim/host/bss_list.h"
#include "sim/host/ping.h"
#include "sim/host/supplicant_ndis.h"
#include "sim/host/wireless_config.h"
#include "sim/host/host.h"
#include "sim/kernel/bench.h"
#include "sim/tap/tap.h"

// Declared by hand with C linkage, so the linker matches it to the driver's unmangled symbol.
// run() hands it to the Host, which calls it as the system's loader would.
extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);

namespace {

// The command line, parsed. main binds each option to a field by reference, so the defaults here
// are also what a bare `zelsim` runs with.
struct RunOptions {
    uint64_t seed = 1;
    std::vector<std::string> settings;
    std::string profile;
    std::string files;
    std::string pcap;
    bool refuseNdis51 = false;
    bool trace = false;
    bool timings = false;
    bool traceRegisters = false;
    std::string ssid = "home";  // the network the main job connects to
    std::string passphrase;     // empty: the access point's own (or, for WEP, its key)
    bool scanOnly = false;
    bool tap = false;
    std::string board = "qn3300";
};

// Splits the two bands by centre frequency in MHz: 2437 is below it and 5180 above. run() uses it
// to excuse the older board from hearing 5 GHz networks.
constexpr uint16_t band2GHzTop = 2500;

// Virtual-clock ticks to milliseconds, for instants and lengths alike. The division is done in
// double, so parts of a millisecond survive into the printed decimals.
double ms(int64_t ticks) { return static_cast<double>(ticks) / zelsim::ticksPerMs; }

// The registers the bench's register file knows by name.
const char* registerName(uint32_t address)
{
    namespace c = zelsim::chip;
    struct Named {
        uint32_t address;
        const char* name;
    };
    // Searched before the two address ranges below, so a single register listed here keeps its own
    // name even if a range were to cover it.
    static constexpr Named names[] = {
        {c::resetControl, "resetControl"}, {c::rtcReset, "rtcReset"},       {c::rtcStatus, "rtcStatus"},
        {c::forceWake, "forceWake"},       {c::rfBusRequest, "rfBusRequest"}, {c::rfBusGrant, "rfBusGrant"},
        {c::agcControl, "agcControl"},     {c::tsfLow, "tsfLow"},           {c::tsfHigh, "tsfHigh"},
        {c::beaconControl, "beaconControl"}, {c::eepromStatus, "eepromStatus"},
    };
    for (const Named& n : names)
        if (n.address == address)
            return n.name;
    // Half-open range in bytes: the base itself matches, and the first address past the last entry
    // does not.
    if (address >= c::keyCacheBase && address < c::keyCacheBase + c::keyCacheEntries * c::keyCacheEntryBytes)
        return "keyCache";
    // The window spans four bytes of address space for one EEPROM word, hence the factor on the
    // word count.
    if (address >= c::eepromWindow && address < c::eepromWindow + 4 * c::eepromMaxWords)
        return "eepromWindow";
    // An unknown address gets an empty name rather than null, because the caller passes the result
    // straight to a %s column.
    return "";
}

// Prints the accesses in the order the register file recorded them, with a heading whenever the
// command number changes. Accesses of one command share a heading because they follow one another
// in the record.
void printRegisterTraffic()
{
    const auto& accesses = zelsim::adapter(0).registers().accesses();
    // Stands for "no command yet", so that the first access, even one of command 0, opens a
    // heading.
    unsigned command = ~0u;
    for (const auto& a : accesses) {
        if (a.command != command) {
            command = a.command;
            std::printf("  register command %u\n", command);
        }
        std::printf("    %s 0x%04x %-14s 0x%08x\n", a.kind == zelsim::Registers::Kind::Write ? "W" : "R",
                    static_cast<unsigned>(a.address), registerName(a.address), static_cast<unsigned>(a.value));
    }
    std::printf("register traffic: %zu accesses\n", accesses.size());
}

// What reached the bench's adapter: the firmware, the HTC services, WMI.
void printAdapterSummary()
{
    zelsim::Adapter& target = zelsim::adapter(0);
    const zelsim::Firmware& fw = target.firmware();
    // The chunk list may be empty and the entry point unset when the firmware download did not get
    // that far. Both then print as 0x0 instead of being dereferenced.
    std::printf("adapter: firmware %zu bytes in %u chunks from 0x%x, started at 0x%x, %u boot(s)\n", fw.image.size(),
                fw.chunks, fw.chunkAddresses.empty() ? 0u : static_cast<unsigned>(fw.chunkAddresses.front()),
                fw.entry ? static_cast<unsigned>(*fw.entry) : 0u, fw.boots);
    std::printf("adapter: services");
    for (const auto& c : target.connections())
        std::printf(" 0x%03x->%u", static_cast<unsigned>(c.service), static_cast<unsigned>(c.endpoint));
    std::printf("%s\n", target.setupComplete() ? ", setup complete" : "");
    std::printf("adapter: %zu WMI commands, %u terminator word(s)\n", target.wmiCommands().size(), target.terminators());
}

// Prints a piece of the kernel's trace with a margin. A last line without a newline is still
// printed, and a final newline adds no blank row: "a\nb" gives rows "a" and "b", while an empty
// trace gives nothing.
void printTrace(const std::string& trace)
{
    size_t start = 0;
    while (start < trace.size()) {
        size_t end = trace.find('\n', start);
        if (end == std::string::npos)
            end = trace.size();
        // The text is not terminated at the end of a line, so the precision bounds what printf
        // reads. It has to be an int, hence the cast.
        std::printf("  | %.*s\n", static_cast<int>(end - start), trace.data() + start);
        start = end + 1;
    }
}

// The start-up by step, as the driver announces them: when each began and how
// long it took on the virtual clock, and what reached the adapter meanwhile.
void printStartupTable(const std::vector<zelsim::Host::StartupStep>& steps)
{
    std::printf("start-up: %-26s %10s %10s %5s %7s %9s\n", "step", "at ms", "took ms", "WMI", "writes",
                "in cmds");
    // Sums of the steps' own figures. Time that passes between the end of one step and the start
    // of the next is therefore not in the total.
    int64_t total = 0;
    size_t wmi = 0;
    size_t writes = 0;
    size_t writeCommands = 0;
    for (const auto& step : steps) {
        std::printf("start-up: %-26s %10.3f %10.3f %5zu %7zu %9zu\n", step.name.c_str(), ms(step.start),
                    ms(step.end - step.start), step.wmiCommands, step.registerWrites, step.registerWriteCommands);
        total += step.end - step.start;
        wmi += step.wmiCommands;
        writes += step.registerWrites;
        writeCommands += step.registerWriteCommands;
    }
    std::printf("start-up: %-26s %10s %10.3f %5zu %7zu %9zu\n", "total", "", ms(total), wmi, writes, writeCommands);
}

// The non-paged memory the driver holds, and the sizes that hold most of it.
void printMemory()
{
    const zelsim::MemoryUse use = zelsim::memoryInUse();
    std::printf("memory: %zu bytes of non-paged memory in %zu allocations\n", use.bytes, use.allocations);
    const auto rows = zelsim::memoryBySize();
    // Stops after eight rows, so these lines need not add up to the totals printed above. The tag
    // is printed from its lowest byte up, which is how a pool tag reads in memory: 0x44434241
    // comes out as ABCD.
    for (size_t i = 0; i < rows.size() && i < 8; ++i)
        std::printf("memory: %6zu x %8zu bytes, tag %c%c%c%c\n", rows[i].count, rows[i].size,
                    static_cast<char>(rows[i].tag), static_cast<char>(rows[i].tag >> 8),
                    static_cast<char>(rows[i].tag >> 16), static_cast<char>(rows[i].tag >> 24));
}

const char* callName(zelsim::WaitRecord::Call call)
{
    switch (call) {
    case zelsim::WaitRecord::Call::WaitForObject:
        return "KeWaitForSingleObject";
    case zelsim::WaitRecord::Call::NdisSleep:
        return "NdisMSleep";
    case zelsim::WaitRecord::Call::DelayExecution:
        return "KeDelayExecutionThread";
    }
    // Reached just for a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new kind of call is added and not named here.
    return "?";
}

// Every wait the start-up made, by whom and for how long; then the timers it
// armed and its busy waits, which the kernel's trace records.
void printStartupWaits(const zelsim::Host::Adapter& adapter)
{
    // Waits alike (the same fiber, call, routine and length asked) share a row,
    // in the order of the first of them.
    struct Row {
        // The fiber, call, routine and limit together are the key of a row. The fields after them
        // describe the first wait or add up over the waits that share it.
        std::string fiber;
        zelsim::WaitRecord::Call call;
        std::string routine;
        // In ticks; a negative value means the wait had no time limit and prints as "none".
        int64_t limit;
        int64_t firstAt;
        unsigned count = 0;
        unsigned timedOut = 0;
        // Ticks spent inside the initialise. With the start-up ending at tick 900, a wait from 800
        // to 1000 adds 100, and so does one begun at 800 that has not ended yet, which is marked
        // by a negative end.
        int64_t waited = 0;
    };
    std::vector<Row> rows;
    const auto& waits = zelsim::waits();
    // The adapter holds indexes into the bench-wide list of waits, marking where its initialise
    // began and ended. The second bound keeps the loop inside the list itself.
    for (size_t i = adapter.startupWaitsBegin; i < adapter.startupWaitsEnd && i < waits.size(); ++i) {
        const zelsim::WaitRecord& w = waits[i];
        std::string routine = zelsim::routineAt(w.caller);
        // With no routine known for the caller's address, the address itself serves as the name,
        // so that waits from different unnamed places do not fall into one row.
        if (routine.empty()) {
            char address[32];
            std::snprintf(address, sizeof address, "0x%zx", static_cast<size_t>(w.caller));
            routine = address;
        }
        auto row = std::find_if(rows.begin(), rows.end(), [&](const Row& r) {
            return r.fiber == w.fiber && r.call == w.call && r.routine == routine && r.limit == w.limit;
        });
        // Inserting may move the vector's storage, so the iterator is taken afresh from insert.
        // The counters start from their defaults and the lines below add this wait, which treats a
        // new row and an old one alike.
        if (row == rows.end())
            row = rows.insert(rows.end(), Row{w.fiber, w.call, routine, w.limit, w.start});
        ++row->count;
        // Adds 0 or 1. The status is consulted for object waits alone, since a sleep that runs its
        // full length has not timed out in this sense.
        row->timedOut += w.call == zelsim::WaitRecord::Call::WaitForObject && w.status == STATUS_TIMEOUT;
        // A driver thread's wait may outlast the initialise: only its share counts.
        row->waited += std::min(w.end < 0 ? adapter.startupEnd : w.end, adapter.startupEnd) - w.start;
    }
    std::printf("waits: %-9s %-22s %-30s %9s %9s %6s %9s %10s\n", "fiber", "call", "routine", "first ms", "asked ms",
                "count", "timed out", "waited ms");
    for (const Row& r : rows) {
        // Room for the formatted limit, holding the text for an unlimited wait until a limit
        // replaces it.
        char asked[32] = "none";
        if (r.limit >= 0)
            std::snprintf(asked, sizeof asked, "%.3f", ms(r.limit));
        std::printf("waits: %-9s %-22s %-30s %9.3f %9s %6u %9u %10.3f\n", r.fiber.c_str(), callName(r.call),
                    r.routine.c_str(), ms(r.firstAt), asked, r.count, r.timedOut, ms(r.waited));
    }

    // "<time> timer#N set X ms" and "<time> stall <ticks>" lines of the initialise.
    const std::string trace = zelsim::trace().substr(adapter.startupTraceBegin,
                                                     adapter.startupTraceEnd - adapter.startupTraceBegin);
    // Busy waits are not listed one by one, since they are counted and their ticks summed for the
    // single line at the end.
    unsigned stalls = 0;
    long long stalled = 0;
    size_t start = 0;
    while (start < trace.size()) {
        size_t end = trace.find('\n', start);
        if (end == std::string::npos)
            end = trace.size();
        const std::string line = trace.substr(start, end - start);
        start = end + 1;
        long long at = 0;
        char timer[32] = {};
        unsigned length = 0;
        long long ticks = 0;
        // Both patterns start with a time, so the count of converted fields tells them apart. "120
        // stall 30" converts two fields here, as "30" does not match "set", and goes on to the
        // second pattern, which reads 120 and 30. The prefix test keeps out other things being
        // set, and the width of 31 leaves room for the terminator.
        if (std::sscanf(line.c_str(), "%lld %31s set %u ms", &at, timer, &length) == 3 &&
            std::string_view{timer}.starts_with("timer#"))
            std::printf("waits: timer %-27s armed at %.3f ms for %u ms\n", timer, ms(at), length);
        else if (std::sscanf(line.c_str(), "%lld stall %lld", &at, &ticks) == 2) {
            ++stalls;
            stalled += ticks;
        }
    }
    std::printf("waits: %u busy waits (KeStallExecutionProcessor), %.3f ms together\n", stalls, ms(stalled));
}

// The last transfer on the command pipe, as the target took it.
void printLastCommandTransfer()
{
    // Called after the halt, when the newest transfer on the pipe is the last thing the driver
    // told the target. A pipe that was not used prints nothing.
    const auto& transfers = zelsim::adapter(0).transfers(zelsim::Pipe::CommandOut);
    if (transfers.empty())
        return;
    std::printf("halt: last command-pipe transfer");
    for (uint8_t b : transfers.back())
        std::printf(" %02x", b);
    std::printf("\n");
}

std::string channelText(const zelsim::air::Channel& channel)
{
    // A 20 MHz channel reads like "6 (2437 MHz)"; a 40 MHz one adds the side its secondary channel
    // lies on, as in "6 (2437 MHz, 40 MHz above)".
    std::string text = std::to_string(channel.number()) + " (" + std::to_string(channel.frequency) + " MHz";
    if (channel.width == zelsim::air::width40)
        text += channel.secondaryAbove ? ", 40 MHz above" : ", 40 MHz below";
    return text + ")";
}

// The BSS list as a user reads a scan.
void printBssTable(const std::vector<zelsim::BssEntry>& entries)
{
    std::printf("  %-17s  %-32s  %4s  %8s  %-8s  %9s  %s\n", "BSSID", "SSID", "CH", "SIGNAL", "SECURITY", "RATE",
                "11N");
    for (const zelsim::BssEntry& e : entries) {
        // Whole rates print without a decimal and others with one, cut and not rounded: 54000
        // gives "54 Mb/s", and 5500 leaves a remainder of 500 and gives "5.5 Mb/s".
        const uint32_t kbps = e.highestRateKbps();
        char rate[24];
        if (kbps % 1000)
            std::snprintf(rate, sizeof rate, "%u.%u Mb/s", kbps / 1000, kbps % 1000 / 100);
        else
            std::snprintf(rate, sizeof rate, "%u Mb/s", kbps / 1000);
        // A hidden network has no name to show, so the word "hidden" takes its place in the SSID
        // column. Its BSSID still identifies it.
        std::printf("  %-17s  %-32s  %4u  %4d dBm  %-8s  %9s  %s\n", zelsim::air::macText(e.bssid).c_str(),
                    e.hidden() ? "hidden" : e.ssid.c_str(), e.channel(), static_cast<int>(e.rssi),
                    zelsim::securityName(e.security()), rate, e.ht() ? "yes" : "no");
    }
}

// The scan by channel visited: when the radio came there, how long it stayed,
// what it heard, and the WMI commands and register writes of the visit.
void printScanVisits(size_t firstTuning)
{
    const zelsim::Adapter& target = zelsim::adapter(0);
    const auto& tunings = target.tunings();
    std::printf("scan: %-28s %10s %9s %5s %7s\n", "channel", "at ms", "stayed ms", "WMI", "writes");
    // A visit lasts until the next tuning, so the last tuning ends the visit before it and gets no
    // row of its own. Writing the bound as i + 1 keeps an empty list from wrapping round, which
    // size() - 1 would do.
    for (size_t i = firstTuning; i + 1 < tunings.size(); ++i) {
        const zelsim::Tuning& t = tunings[i];
        const zelsim::Tuning& next = tunings[i + 1];
        // The WMI and write counts stored with a tuning are running totals, so the work of a visit
        // is the next tuning's total less this one's: 40 and then 46 commands make 6.
        std::printf("scan: %-28s %10.3f %9.3f %5zu %7zu\n", t.channel ? channelText(*t.channel).c_str() : "none",
                    ms(t.at), ms(next.at - t.at), next.wmiCommands - t.wmiCommands,
                    next.registerWrites - t.registerWrites);
    }
    // Printed as the adapter holds them; unlike the rows above, they are not narrowed to what came
    // after firstTuning.
    const auto& counts = target.radioCounts();
    std::printf("scan: radio sent %u frames (%u while untuned), heard %u, kept %u from the host\n", counts.sent,
                counts.unsent, counts.heard, counts.filtered);
}

// NDIS_802_11_NETWORK_TYPE, as the miniport reports the one in use.
const char* networkTypeText(uint32_t type, bool ht)
{
    // The type tells the band and the modulation but not 11n, which the caller has to find out
    // separately. 11b has no 11n form here, so `ht` makes no difference to it.
    switch (type) {
    case 1: return "11b";
    case 2: return ht ? "11na" : "11a";
    case 3: return ht ? "11ng" : "11g";
    default: return "unknown";
    }
}

// The network key as the user typed it for a WEP network: 10 or 26 hex digits.
std::optional<std::vector<uint8_t>> wepKeyFromHex(const std::string& text)
{
    // Ten digits make the 5 key bytes of WEP-40 and 26 make the 13 of WEP-104. Both lengths are
    // even, so the loop can read text[i + 1] without a further check.
    if (text.size() != 10 && text.size() != 26)
        return std::nullopt;
    std::vector<uint8_t> key;
    for (size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        // sscanf alone is too lenient: it would read "5g" as 5 and "+5" as 5. Testing both
        // characters as hex digits turns such pairs down.
        if (std::sscanf(text.substr(i, 2).c_str(), "%2x", &value) != 1 || !std::isxdigit(text[i]) ||
            !std::isxdigit(text[i + 1]))
            return std::nullopt;
        key.push_back(static_cast<uint8_t>(value));
    }
    return key;
}

// The key length matters for WEP alone, where 5 bytes mean WEP-40 and another length is shown as
// WEP-104.
const char* cipherOf(zelsim::air::Security security, size_t wepKeyLength)
{
    switch (security) {
    case zelsim::air::Security::Open: return "no encryption";
    case zelsim::air::Security::Wep: return wepKeyLength == 5 ? "WEP-40" : "WEP-104";
    case zelsim::air::Security::WpaPsk: return "WPA-PSK, TKIP";
    case zelsim::air::Security::Wpa2Psk: return "WPA2-PSK, CCMP";
    }
    return "?";
}

// Polls the supplicant while the bench runs, until `done` or the limit.
bool runPolling(zelsim::NdisSupplicant& supplicant, int64_t limitMs, const std::function<bool()>& done)
{
    constexpr int64_t pollMs = 5;
    // The limit is virtual time, and it is tested before a step is taken, so the wait can overrun
    // by part of one poll: a limit of 12 ms polls at 5, 10 and 15 ms.
    const int64_t end = zelsim::now() + limitMs * zelsim::ticksPerMs;
    while (!done() && zelsim::now() < end) {
        // The bench runs first and the supplicant looks afterwards, so a poll sees what the last 5
        // ms brought. Nothing else moves the clock in this loop, and without the advance it would
        // not end.
        zelsim::advanceMs(pollMs);
        supplicant.poll();
    }
    // Asked once more, so that a condition met by the very last poll still counts as success.
    return done();
}

// Ten echo requests to the wired host behind the access point, through the
// miniport's send handler and its receive indications, printed as ping prints
// them. False when a reply is missing.
bool pingPhase(zelsim::NdisSupplicant& supplicant, const zelsim::air::Mac& own)
{
    constexpr int64_t pollMs = 5;
    // Ping keeps the schedule, matches replies and words the output; this function carries its
    // frames to and from the miniport and moves the clock.
    zelsim::Ping ping(zelsim::PingConfig{.source = own});
    size_t printed = 0;
    bool sent = true;
    while (!ping.finished(zelsim::now())) {
        // The send stands to the left of `&& sent`, so it is still made after an earlier refusal.
        // Swapping the operands would silently stop the requests after the first failure.
        for (const zelsim::air::Bytes& frame : ping.due(zelsim::now()))
            sent = supplicant.send(frame) == NDIS_STATUS_SUCCESS && sent;
        zelsim::advanceMs(pollMs);
        supplicant.poll();
        // Frames are taken out of the supplicant after its poll and given to Ping with the present
        // time, so a round-trip time is only as fine as the 5 ms step.
        for (const zelsim::air::Bytes& frame : supplicant.takeFrames())
            ping.receive(frame, zelsim::now());
        const auto lines = ping.lines();
        // lines() returns the whole output so far; `printed` remembers how much of it is already
        // out, so that a line appears once and as soon as it exists.
        for (; printed < lines.size(); ++printed)
            std::printf("ping: %s\n", lines[printed].c_str());
    }
    const std::string summary = ping.summary(zelsim::now());
    size_t start = 0;
    while (start < summary.size()) {
        // find returns npos when no newline is left, and min turns that into the end of the text.
        const size_t end = std::min(summary.find('\n', start), summary.size());
        std::printf("ping: %s\n", summary.substr(start, end - start).c_str());
        start = end + 1;
    }
    if (!sent)
        std::printf("ping: the send handler refused a frame\n");
    // Requires at least one request sent, since a ping that sent nothing would otherwise match 0
    // replies with 0 requests and pass.
    return sent && ping.received() == ping.transmitted() && ping.transmitted() > 0;
}

// Connects to the network of `options.ssid` as the operating system's wireless
// configuration and supplicant would, prints each step of the connect and of
// the key handshakes with its virtual time, pings the wired host behind the
// access point and leaves. False when it did not connect, did not get its
// replies or did not leave cleanly.
bool connectPhase(zelsim::Host& host, zelsim::Host::Adapter& adapter, const RunOptions& options,
                  const std::vector<zelsim::BssEntry>& listed, zelsim::air::AccessPoint& ap)
{
    namespace air = zelsim::air;
    constexpr NDIS_OID networkTypeInUse = 0x0D010204;
    // The scan result serves this message alone. The BSSID, security and keys used below come from
    // the access point itself, so a network missed by the scan can still be joined.
    const auto entry = std::find_if(listed.begin(), listed.end(),
                                    [&](const zelsim::BssEntry& e) { return e.ssid == options.ssid; });
    if (entry == listed.end())
        std::printf("connect: %s was not in the scan, connecting anyway\n", options.ssid.c_str());
    const air::Security security = ap.config().security;
    const bool wpa = security == air::Security::WpaPsk || security == air::Security::Wpa2Psk;

    std::vector<uint8_t> wepKey;
    // Starts with the access point's own secret, which a passphrase from the command line
    // replaces. Giving a wrong one on purpose is thus a way to see the handshake fail.
    std::string passphrase = ap.config().passphrase;
    if (security == air::Security::Wep) {
        const air::LinkKey* own = ap.wepKey();
        wepKey = own != nullptr ? own->key : std::vector<uint8_t>{};
        if (!options.passphrase.empty()) {
            // For a WEP network the same option carries the key in hex. Text that is not 10 or 26
            // hex digits ends the phase before anything is asked of the miniport.
            const auto typed = wepKeyFromHex(options.passphrase);
            if (!typed) {
                std::printf("connect: a WEP key is 10 or 26 hex digits\n");
                return false;
            }
            wepKey = *typed;
        }
    } else if (wpa && !options.passphrase.empty()) {
        passphrase = options.passphrase;
    }
    // The limits WPA sets for an ASCII passphrase, tested on the one in use, wherever it came
    // from.
    if (wpa && (passphrase.size() < 8 || passphrase.size() > 63)) {
        std::printf("connect: a passphrase has 8 to 63 characters\n");
        return false;
    }

    // The answer becomes the station's own address, which serves as the source of the pings and as
    // the key to find this station at the access point. The copy is bounded by both sizes, so a
    // short answer leaves zeros at the end.
    const auto address = host.query(adapter, 0x01010101, 6);
    air::Mac own{};
    std::copy_n(address.data.begin(), std::min(address.data.size(), own.size()), own.begin());
    if (host.bindProtocol(adapter) != NDIS_STATUS_SUCCESS) {
        std::printf("connect: the protocol could not bind\n");
        return false;
    }
    // Open and WEP networks also get the Wpa2 protocol value here; `wpa` is what says whether a
    // key handshake is expected. The security element is the access point's own, for the
    // supplicant to work with in the handshake.
    zelsim::NdisSupplicant supplicant(
        host, adapter, own,
        zelsim::NdisLink{.protocol = security == air::Security::WpaPsk ? air::KeyProtocol::Wpa : air::KeyProtocol::Wpa2,
                         .wpa = wpa,
                         .ssid = options.ssid,
                         .passphrase = passphrase,
                         .wepKey = wepKey,
                         .bssid = ap.bssid(),
                         .apElement = ap.securityElement()});
    // Has to come before join(): setting the SSID is what makes a miniport associate, and by then
    // it needs the authentication mode, the cipher and any WEP key.
    if (const NDIS_STATUS s = supplicant.configure(); s != NDIS_STATUS_SUCCESS) {
        std::printf("connect: the miniport refused the network's settings, status 0x%08x\n", static_cast<unsigned>(s));
        return false;
    }
    zelsim::ConnectResult r;
    // Taken before join(), together with the tuning count below, so that the steps and the elapsed
    // time are measured from the request and retunings of the scan are left out.
    r.requested = zelsim::now();
    const size_t tuningsBefore = zelsim::adapter(adapter.deviceIndex).tunings().size();
    if (const NDIS_STATUS s = supplicant.join(); s != NDIS_STATUS_SUCCESS) {
        std::printf("connect: the miniport refused the SSID, status 0x%08x\n", static_cast<unsigned>(s));
        return false;
    }
    std::printf("connect: %s (%s) asked for at %.1f ms\n", options.ssid.c_str(), cipherOf(security, wepKey.size()),
                ms(r.requested));
    // An index and not an iterator, because the list grows while the bench runs. Looking from here
    // on leaves out media-connect indications recorded earlier.
    const size_t statusesBefore = adapter.miniport->statuses.size();
    const auto mediaConnected = [&] {
        const auto& statuses = adapter.miniport->statuses;
        return std::any_of(statuses.begin() + static_cast<std::ptrdiff_t>(statusesBefore), statuses.end(),
                           [](const auto& s) { return s.status == NDIS_STATUS_MEDIA_CONNECT; });
    };
    // For open and WEP networks the media-connect indication is enough. With WPA it comes before
    // the keys, so both ends must also have finished: the supplicant here and the authenticator in
    // the access point. Pinging sooner could lose the first frames.
    const bool connected = runPolling(supplicant, zelsim::connectWaitLimitMs, [&] {
        return mediaConnected() && (!wpa || (supplicant.keysDone() &&
                                             ap.authenticator()->state(own) == air::Authenticator::State::Done));
    });
    // Done before the result is looked at, so that a failed connect still prints how far the
    // association got.
    zelsim::connectStepsFromAir(r, own, tuningsBefore, adapter.deviceIndex);
    for (const zelsim::ConnectStep& step : r.steps) {
        std::printf("connect: %-14s at %.1f ms", zelsim::connectStepName(step.kind), ms(step.at));
        // A join step carries no status from the access point, so none is printed for it.
        if (step.kind != zelsim::ConnectStep::Kind::Join)
            std::printf(", status %u", static_cast<unsigned>(step.status));
        std::printf("\n");
    }
    // Null when the network has no key handshake; there are then no events to list.
    if (supplicant.supplicant() != nullptr)
        for (const air::HandshakeEvent& e : supplicant.supplicant()->events())
            std::printf("handshake: %-22s at %.1f ms\n", e.what.c_str(), ms(e.time));
    if (!connected) {
        std::printf("connect: not connected after %.1f ms%s\n", static_cast<double>(zelsim::connectWaitLimitMs),
                    wpa && !supplicant.keysDone() ? ": the key handshake did not finish (is the passphrase right?)"
                                                  : "");
        return false;
    }

    const auto bssid = host.query(adapter, zelsim::oid80211::bssid, 6);
    const auto speed = host.query(adapter, zelsim::oidGenLinkSpeed, 4);
    const auto rssi = host.query(adapter, zelsim::oid80211::rssi, 4);
    const auto type = host.query(adapter, networkTypeInUse, 4);
    // Query answers are bytes in little-endian order: C0 27 09 00 gives 0x000927C0. An answer
    // shorter than four bytes is read as if padded with zeros.
    const auto le32 = [](const std::vector<uint8_t>& d) {
        uint32_t v = 0;
        for (size_t i = 0; i < 4 && i < d.size(); ++i)
            v |= uint32_t{d[i]} << (8 * i);
        return v;
    };
    air::Mac joined{};
    std::copy_n(bssid.data.begin(), std::min(bssid.data.size(), joined.size()), joined.begin());
    const uint32_t linkSpeed = le32(speed.data);
    const auto tuned = zelsim::adapter(adapter.deviceIndex).tunedChannel();
    // 11n only where the station offered it in its own association request:
    // a board without HT joins an HT network in its legacy mode.
    bool ht = false;
    // Looks this station up by its address among the access point's peers. If it is missing, or
    // its elements do not parse, the link is reported as not 11n.
    if (const auto peer = ap.peers().find(own); peer != ap.peers().end())
        if (const auto elements = air::parseElements(peer->second.requestElements))
            ht = std::any_of(elements->begin(), elements->end(),
                             [](const air::Element& e) { return e.id == air::eid::htCapabilities; });
    // NDIS gives link speed in units of 100 bit/s, so 10'000 of them make 1 Mb/s: 55000 prints as
    // 5.5. The signal is a signed number in an unsigned word, and the cast turns 0xFFFFFFCE back
    // into -50.
    std::printf("connect: connected      at %.1f ms (%.1f ms after the request): %s \"%s\", %s, %s %u MHz, "
                "%u.%u Mb/s, %d dBm\n",
                ms(zelsim::now()), ms(zelsim::now() - r.requested), air::macText(joined).c_str(),
                options.ssid.c_str(), tuned ? channelText(*tuned).c_str() : "no channel",
                networkTypeText(type.data.empty() ? 0 : type.data[0], ht), tuned ? tuned->width : 0,
                linkSpeed / 10'000, linkSpeed / 1'000 % 10, static_cast<int>(le32(rssi.data)));

    // A failed ping is remembered and does not end the phase, so the disconnect below is still
    // exercised.
    bool ok = pingPhase(supplicant, own);
    const NDIS_STATUS left = zelsim::disconnectThroughNdis(host, adapter);
    if (left != NDIS_STATUS_SUCCESS) {
        std::printf("disconnect: refused, status 0x%08x\n", static_cast<unsigned>(left));
        return false;
    }
    // Gives the driver and the adapter time on the virtual clock to act on the disconnect before
    // the adapter's problems are read.
    zelsim::advanceMs(100);
    std::printf("disconnect: at %.1f ms\n", ms(zelsim::now()));
    for (const std::string& p : zelsim::adapter(adapter.deviceIndex).problems()) {
        std::printf("adapter: %s\n", p.c_str());
        ok = false;
    }
    return ok;
}

// The main job: an adapter comes up on a dual-band board, scans the bench's
// air through NDIS as a supplicant would, lists what it found, connects to a
// network, pings through it and leaves it, and halts; the verifier has the last
// word.
int run(const RunOptions& options)
{
    // Comes before the rest of the set-up, which configures the bench that this call has just
    // reset. The seed is printed so that a run can be repeated.
    zelsim::reset(options.seed);
    std::printf("zelsim: seed %" PRIu64 "\n", options.seed);

    zelsim::Registry config = zelsim::config();
    if (!options.profile.empty() && !config.loadProfile(options.profile)) {
        std::fprintf(stderr, "zelsim: cannot read profile %s\n", options.profile.c_str());
        return 2;
    }
    // Applied after the profile, in the order given on the command line. A malformed one ends the
    // run with code 2, which stands for a set-up that could not be used, as against 1 for a run
    // that failed.
    for (const std::string& setting : options.settings) {
        if (!config.apply(setting)) {
            std::fprintf(stderr, "zelsim: a setting is name=value, not \"%s\"\n", setting.c_str());
            return 2;
        }
    }
    if (!options.files.empty())
        zelsim::setFilesFolder(options.files);
    // Has to be in place before driverEntry() below, as that is when the driver registers its
    // miniport and meets the refusal.
    zelsim::refuseNdis51(options.refuseNdis51);
    // Opened before the access points are added, so that the file can hold their traffic from the
    // start.
    if (!options.pcap.empty() && !zelsim::air::air().capture(options.pcap)) {
        std::fprintf(stderr, "zelsim: cannot write %s\n", options.pcap.c_str());
        return 2;
    }

    const auto accessPoints = zelsim::air::defaultAccessPoints();
    std::printf("air: %zu access points:", accessPoints.size());
    zelsim::air::AccessPoint* chosen = nullptr;
    for (const auto& ap : accessPoints) {
        zelsim::air::AccessPoint& added = zelsim::air::addAccessPoint(ap);
        // Keeps the access point that is on the air, not the configuration it was made from. If
        // two shared the name, the later one would be taken.
        if (ap.ssid == options.ssid)
            chosen = &added;
        std::printf(" %s on %s%s", ap.ssid.c_str(), channelText(ap.channel).c_str(),
                    &ap == &accessPoints.back() ? "\n" : ",");
    }

    // Past this point `chosen` can be null for a scan-only run alone, and that is the case in
    // which connectPhase is not called, so its dereference there holds.
    if (chosen == nullptr && !options.scanOnly) {
        std::fprintf(stderr, "zelsim: the bench's air has no network \"%s\"\n", options.ssid.c_str());
        return 2;
    }

    bool ok = true;
    // Reports a failed check and lets the run go on, so that later phases still run and the
    // verifier has its say. The values go straight to printf, so strings have to be passed as
    // c_str().
    const auto fail = [&ok](const char* format, auto... values) {
        std::printf(format, values...);
        ok = false;
    };
    {
        // Lives in a block of its own, so that the host is gone before the capture is closed and
        // the leak check runs. References to its adapter must not leave the block.
        zelsim::Host host{DriverEntry};
        const NTSTATUS entry = host.driverEntry();
        const auto& registrations = zelsim::registrations();
        if (entry != STATUS_SUCCESS || registrations.empty())
            fail("driver: entry failed with status 0x%08x\n", static_cast<unsigned>(entry));
        else
            std::printf("driver: loaded, NDIS %u.%u miniport registered\n", registrations.back().major,
                        registrations.back().minor);

        if (entry == STATUS_SUCCESS) {
            // The qn3300 board with both radios, so that the 5 GHz access point can be
            // heard; the older board has the 2.4 GHz radio only.
            const zelsim::Board board = zelsim::boardNamed(options.board).value_or(zelsim::Board::Qn3300);
            zelsim::adapter(0).presentBoard(board);
            if (board == zelsim::Board::Qn3300)
                zelsim::adapter(0).registers().setEeprom(
                    zelsim::EepromBuilder{}.bands(zelsim::eeprom1::bands2GHz | zelsim::eeprom1::bands5GHz).words());
            std::printf("board: %s, USB product 0x%04x\n", zelsim::boardName(board), zelsim::productIdOf(board));
            // The trace is one growing text; its length now marks where this phase begins, and the
            // same variable is set again before the scan and the halt.
            size_t traceStart = zelsim::trace().size();
            const int64_t upStart = zelsim::now();
            zelsim::Host::Adapter& adapter = host.initialize();
            if (options.trace)
                printTrace(zelsim::trace().substr(traceStart));
            if (options.traceRegisters)
                printRegisterTraffic();
            if (adapter.status != NDIS_STATUS_SUCCESS)
                fail("up: adapter 0 failed to start, status 0x%08x\n", static_cast<unsigned>(adapter.status));
            else {
                const auto tuned = zelsim::adapter(0).tunedChannel();
                std::printf("up: adapter 0 at %s, radio on %s, in %.1f ms\n",
                            zelsim::air::macText(zelsim::adapter(0).stationAddress()).c_str(),
                            tuned ? channelText(*tuned).c_str() : "no channel", ms(adapter.startupEnd - upStart));
                if (options.timings)
                    printMemory();
            }
            // Printed whether or not the adapter started, since a failed start is when the
            // driver's log entries matter most.
            for (const auto& entryLog : zelsim::errorLog()) {
                std::printf("error log: code 0x%08x, values", static_cast<unsigned>(entryLog.code));
                for (ULONG v : entryLog.values)
                    std::printf(" %u", static_cast<unsigned>(v));
                std::printf("\n");
            }

            // An adapter that failed to start is neither scanned nor halted, as NDIS does not call
            // the halt handler after a failed initialise.
            if (adapter.status == NDIS_STATUS_SUCCESS) {
                traceStart = zelsim::trace().size();
                // The number of tunings so far is the index of the first one the scan will make,
                // which is where printScanVisits starts.
                const size_t firstTuning = zelsim::adapter(0).tunings().size();
                const zelsim::ScanResult scan = zelsim::scanThroughNdis(host, adapter);
                if (options.timings)
                    printScanVisits(firstTuning);
                if (options.trace)
                    printTrace(zelsim::trace().substr(traceStart));
                if (scan.scanStatus != NDIS_STATUS_SUCCESS)
                    fail("scan: the scan request failed, status 0x%08x\n", static_cast<unsigned>(scan.scanStatus));
                else if (scan.listStatus != NDIS_STATUS_SUCCESS)
                    fail("scan: the BSSID list query failed, status 0x%08x\n",
                         static_cast<unsigned>(scan.listStatus));
                else if (!scan.list.error.empty())
                    fail("scan: the BSSID list is malformed: %s\n", scan.list.error.c_str());
                else
                    std::printf("scan: %zu channel changes in %.1f ms, %zu BSSs listed\n", scan.retunings,
                                ms(scan.scanTicks), scan.list.entries.size());
                // Runs after a failed scan too, with whatever entries there are; the networks
                // missing from them are then reported one by one below.
                printBssTable(scan.list.entries);
                for (const auto& ap : accessPoints) {
                    // The older board has no 5 GHz radio to hear them with.
                    if (board == zelsim::Board::Older && ap.channel.frequency > band2GHzTop)
                        continue;
                    // Compared by BSSID and not by name, since a hidden network is listed without
                    // its SSID.
                    const bool listed = std::any_of(scan.list.entries.begin(), scan.list.entries.end(),
                                                    [&](const zelsim::BssEntry& e) { return e.bssid == ap.bssid; });
                    if (!listed)
                        fail("scan: %s (%s) is not in the list\n", ap.ssid.c_str(),
                             zelsim::air::macText(ap.bssid).c_str());
                }

                // A failed connect still goes on to the halt, so the driver's clean-up is checked
                // from that state as well.
                if (!options.scanOnly && !connectPhase(host, adapter, options, scan.list.entries, *chosen))
                    ok = false;

                traceStart = zelsim::trace().size();
                host.halt(adapter);
                if (options.trace) {
                    printTrace(zelsim::trace().substr(traceStart));
                    printLastCommandTransfer();
                }
                std::printf("halt: adapter 0 halted\n");
            }
            // Printed after the halt so as not to break up the phases, from records made earlier;
            // a failed start gets its tables too.
            if (options.timings) {
                printAdapterSummary();
                printStartupTable(adapter.startup);
                printStartupWaits(adapter);
            }
        }
    }
    if (!options.pcap.empty()) {
        zelsim::air::air().closeCapture();
        std::printf("capture: %zu frames in %s\n", zelsim::air::air().frames().size(), options.pcap.c_str());
    }

    // Lets the work still queued or timed run out first, so that checkLeaks judges what is left
    // for good and not what was about to be released.
    zelsim::runUntilIdle();
    zelsim::checkLeaks();
    const auto& findings = zelsim::findings();
    if (findings.empty()) {
        std::printf("verifier: nothing left behind\n");
    } else {
        for (const auto& f : findings)
            std::printf("verifier: %s: %s\n", f.check.c_str(), f.detail.c_str());
        std::printf("verifier: %zu findings (seed %" PRIu64 ")\n", findings.size(), options.seed);
        // A finding fails the run even when the phases before it succeeded.
        ok = false;
    }
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"zelsim: the Zel driver on a simulated kernel, adapter and air"};
    // Zero subcommands are allowed, so `zelsim` alone does the same as `zelsim run` with the
    // default options.
    app.require_subcommand(0, 1);

    RunOptions options;
    CLI::App* runCommand = app.add_subcommand(
        "run", "bring an adapter up on the bench, scan the bench's air, list the BSSs heard, connect, leave and halt");
    runCommand->add_option("--seed", options.seed, "scheduling seed; the same seed gives the same run");
    runCommand->add_option("--set", options.settings, "registry setting name=value (dword:N, hex:aa,bb or text)");
    runCommand->add_option("--profile", options.profile, "file of settings, one name=value a line");
    runCommand->add_option("--files", options.files, "folder that holds regAdd.txt and PX7730d.ini");
    runCommand->add_option("--pcap", options.pcap, "write every frame on the air to this capture file");
    runCommand->add_flag("--refuse-ndis51", options.refuseNdis51, "NDIS refuses 5.1, as an NDIS 5.0 system does");
    runCommand->add_option("--ssid", options.ssid,
                           "the network to connect to after the scan: home (WPA2-PSK, the default), office "
                           "(WPA-PSK), cafe (open), attic (WEP-40) or garage (WEP-104)");
    runCommand->add_option("--passphrase", options.passphrase,
                           "the WPA passphrase, or for a WEP network its key in hex; by default the access "
                           "point's own");
    runCommand->add_option("--board", options.board, "the board: qn3300 (default) or older, the older family's 2.4 GHz board")
        ->check(CLI::IsMember({"qn3300", "older"}));
    runCommand->add_flag("--scan-only", options.scanOnly, "scan and list, without connecting");
    runCommand->add_flag("--trace", options.trace, "print the kernel's trace of each phase");
    runCommand->add_flag("--timings", options.timings,
                         "print what reached the adapter, the start-up by step and its waits");
    runCommand->add_flag("--trace-registers", options.traceRegisters,
                         "print the register traffic of the start-up, named by the bench's register map");
    runCommand->add_flag("--tap", options.tap,
                         "on the wall clock between TAP devices in two network namespaces of the run's own: "
                         "ping and iperf3 from Linux's IP stacks through the bench's WPA2 link, then iperf3 over "
                         "a bare veth pair for the ratio");

    // The macro returns from main on a parse error and also after printing the help, so nothing
    // below runs in those cases.
    CLI11_PARSE(app, argc, argv);
    // The TAP job replaces the main one and takes the seed alone; the other options have no effect
    // on it.
    if (options.tap)
        return zelsim::tap::run({.seed = options.seed});
    return run(options);
}
