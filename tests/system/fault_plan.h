#pragma once
// Faults on demand, planned from one run without faults: the bench records
// every allocation with the code that asked for it and every USB transfer with
// its bytes, and the plan picks the instances worth failing — the first and
// the last of each site that asks for memory or another resource, each control request (the firmware chunks
// by their first and last), the first transfer of each WMI command and HTC
// request and the transfer that carries its answer, each pipe's first transfer
// and the terminator word — apart for the start-up, a scan through NDIS or a
// connect and the disconnect after it when the walk has them, the frames that
// flow both ways on a WPA2 link with CCMP when the walk has them, and the
// halt. The same seed
// then gives the same run up to the planned fault, which strikes exactly that
// instance.
//
// A plan is cut into shards that run as separate tests, side by side.
// ZELSIM_FAULT_WALK=every plans every instance instead.

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "sim/adapter/wire.h"
#include "sim/air/access_point.h"
#include "sim/host/bss_list.h"
#include "sim/host/wireless_config.h"
#include "secure_link.h"
#include "system_bench.h"

namespace systest {

enum class Phase { Startup, Scan, Connect, Traffic, Disconnect, Halt };
inline constexpr Phase phases[] = {Phase::Startup, Phase::Scan,       Phase::Connect,
                                   Phase::Traffic, Phase::Disconnect, Phase::Halt};

inline const char* nameOf(Phase phase)
{
    switch (phase) {
    case Phase::Startup: return "start-up";
    case Phase::Scan: return "scan";
    case Phase::Connect: return "connect";
    case Phase::Traffic: return "CCMP traffic";
    case Phase::Disconnect: return "disconnect";
    case Phase::Halt: break;
    }
    return "halt";
}

struct PlannedFault {
    enum class Kind { Request, Transfer } kind;
    Phase phase;
    unsigned number;     // of the request of its kind, or of the transfer on its endpoint, since reset
    zelsim::Fault request = zelsim::Fault::Allocation;
    uint8_t endpoint = 0;
    std::string what;    // for the failure message
    zelsim::RequestSite site{};        // of a request
    std::vector<uint8_t> transferData; // of a transfer, as the run without faults had it
};

// What one run without faults asked for, split at the end of each phase (a
// phase the run does not have ends where the one before it ended).
struct CleanRun {
    std::vector<zelsim::RequestRecord> requests;
    std::vector<zelsim::TransferRecord> transfers;
    // Records by the end of the start-up, the scan, the connect, the traffic
    // and the disconnect.
    std::array<size_t, 5> requestsBy{};
    std::array<size_t, 5> transfersBy{};
    bool started = false;
    bool scanned = false;   // the scan found the access point
    bool connected = false; // the connect reached media-connect
    bool carried = false;   // every frame of the traffic arrived, each way
};

// Where a phase's records lie: [first, second).
inline std::pair<size_t, size_t> phaseRange(Phase phase, const std::array<size_t, 5>& by, size_t total)
{
    const auto index = static_cast<size_t>(phase);
    return {index == 0 ? 0 : by[index - 1], index < by.size() ? by[index] : total};
}

// The air of a walk with a scan: one access point from the start, and one that
// comes on the air after the scan, which only a scan that ran after it hears.
inline const zelsim::air::AccessPointConfig scanWalkFirst{.bssid = {0x02, 0x5a, 0, 0, 0, 0x31},
                                                          .ssid = "walk",
                                                          .channel = {2437}};
inline const zelsim::air::AccessPointConfig scanWalkLater{.bssid = {0x02, 0x5a, 0, 0, 0, 0x32},
                                                          .ssid = "later",
                                                          .channel = {2412}};

inline bool listsBss(const zelsim::ScanResult& scan, const zelsim::air::Mac& bssid)
{
    return std::any_of(scan.list.entries.begin(), scan.list.entries.end(),
                       [&](const zelsim::BssEntry& e) { return e.bssid == bssid; });
}

// After a scan through NDIS connection services go on scanning for their
// profile, each scan ending in a confirm that merges what it heard into the
// list the supplicant reads. True when the list named `bssid` within the limit.
inline constexpr int64_t scanHeardLimitMs = 60'000;
inline bool listedWithin(Host& host, Host::Adapter& adapter, const zelsim::air::Mac& bssid)
{
    for (int64_t waited = 0; waited <= scanHeardLimitMs; waited += zelsim::scanQuietMs) {
        if (listsBss(zelsim::readBssidList(host, adapter), bssid))
            return true;
        zelsim::advanceMs(zelsim::scanQuietMs);
    }
    return false;
}

// The traffic walk's air: a WPA2 network with CCMP, joined through the
// supplicant above the miniport, and what flows on it each way.
inline const zelsim::air::AccessPointConfig trafficWalkAp{.bssid = {0x02, 0x5a, 0, 0, 0, 0x33},
                                                          .ssid = "walk",
                                                          .channel = {2437},
                                                          .wmm = true,
                                                          .security = zelsim::air::Security::Wpa2Psk};
inline constexpr unsigned trafficWalkFrames = 20;
// Longer than the wait for a WMI command's answer.
inline constexpr int64_t commandWaitMs = 3'000;

inline std::unique_ptr<SecureLink> trafficWalkLink(Host& host, Host::Adapter& adapter, zelsim::air::AccessPoint& ap)
{
    EXPECT_EQ(host.bindProtocol(adapter), NDIS_STATUS_SUCCESS);
    const auto address = boardAddress(0);
    zelsim::air::Mac own{};
    std::copy(address.begin(), address.end(), own.begin());
    return std::make_unique<SecureLink>(host, adapter, ap, own);
}

// How long a disconnect is given to go out on the air.
inline constexpr int64_t disconnectSettleMs = 200;

// The connect of a walk with one: to the first access point, and the time it has.
inline const zelsim::NetworkProfile connectWalkProfile{.ssid = "walk"};
inline constexpr int64_t connectWalkLimitMs = 5'000;

// The seed every shard plans and runs with, so that all of them cut the same plan.
inline uint64_t walkSeed() { return zelsim::seedFor("FaultWalk"); }

inline bool walkEveryInstance()
{
    const char* mode = std::getenv("ZELSIM_FAULT_WALK");
    return mode && std::string(mode) == "every";
}

// With `scan`, the adapter scans through NDIS between its start-up and its
// halt, on the walk's air; with `connect` it connects and disconnects instead;
// with `traffic` it joins the WPA2 network, carries frames both ways and
// disconnects.
inline CleanRun recordCleanRun(uint64_t seed, bool scan = false, bool connect = false, bool traffic = false)
{
    CleanRun run;
    zelsim::reset(seed);
    if (scan || connect)
        zelsim::air::addAccessPoint(scanWalkFirst);
    zelsim::air::AccessPoint* secured = traffic ? &zelsim::air::addAccessPoint(trafficWalkAp) : nullptr;
    zelsim::recordRequests();
    zelsim::recordTransfers();
    {
        Host host{DriverEntry};
        EXPECT_EQ(host.driverEntry(), STATUS_SUCCESS);
        installBoard(0);
        Host::Adapter& adapter = host.initialize();
        const auto phaseEnds = [&run](Phase phase) {
            run.requestsBy[static_cast<size_t>(phase)] = zelsim::requestRecords().size();
            run.transfersBy[static_cast<size_t>(phase)] = zelsim::transferRecords().size();
        };
        phaseEnds(Phase::Startup);
        run.started = adapter.status == NDIS_STATUS_SUCCESS;
        if (run.started && scan)
            run.scanned = listsBss(zelsim::scanThroughNdis(host, adapter), scanWalkFirst.bssid);
        phaseEnds(Phase::Scan);
        if (run.started && connect)
            run.connected = zelsim::connectThroughNdis(host, adapter, connectWalkProfile, connectWalkLimitMs).connected;
        std::unique_ptr<SecureLink> link;
        if (run.started && traffic) {
            link = trafficWalkLink(host, adapter, *secured);
            run.connected = link->joinAndWait();
        }
        phaseEnds(Phase::Connect);
        if (link && run.connected) {
            link->traffic(trafficWalkFrames);
            run.carried = link->takeWire().size() == trafficWalkFrames &&
                          link->takeReceived().size() == trafficWalkFrames;
        }
        phaseEnds(Phase::Traffic);
        if (run.connected) {
            EXPECT_EQ(zelsim::disconnectThroughNdis(host, adapter), NDIS_STATUS_SUCCESS);
            zelsim::advanceMs(disconnectSettleMs);
        }
        phaseEnds(Phase::Disconnect);
        if (run.started)
            host.halt(adapter);
        runLeftNothing("the run without faults");
    }
    run.requests = zelsim::requestRecords();
    run.transfers = zelsim::transferRecords();
    return run;
}

inline std::string tagText(ULONG tag)
{
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>(tag >> (8 * i));
        text += c >= ' ' && c <= '~' ? c : '?';
    }
    return text;
}

// The routines of a site, nearest first.
inline std::string siteText(const zelsim::RequestSite& site)
{
    std::string text;
    for (const uintptr_t frame : site.frames) {
        if (!frame)
            break;
        const std::string name = zelsim::routineAt(frame);
        text += (text.empty() ? "" : " < ") + (name.empty() ? std::string("?") : name);
    }
    return text;
}

// What a request of each kind asks for; MapBuffer stays out, because the
// bench's own USB stack maps buffers too.
inline const char* nameOf(zelsim::Fault kind)
{
    using zelsim::Fault;
    switch (kind) {
    case Fault::Allocation: return "allocation";
    case Fault::PacketPool: return "packet pool";
    case Fault::BufferPool: return "buffer pool";
    case Fault::Packet: return "packet";
    case Fault::Buffer: return "buffer";
    case Fault::OpenConfiguration: return "configuration opening";
    case Fault::OpenFile: return "file opening";
    case Fault::MapFile: return "file mapping";
    case Fault::CreateThread: return "thread";
    case Fault::CreateKey: return "key creation";
    case Fault::OpenDeviceKey: return "device key opening";
    case Fault::Irp: return "IRP";
    case Fault::UsbPool: return "configuration request";
    default: return nullptr;
    }
}

// The first and the last request of each site (or every request), per phase:
// memory, packets and buffers and their pools, threads, IRPs, and the
// configuration, registry keys and files the driver opens.
inline std::vector<PlannedFault> planRequests(const CleanRun& run, bool every)
{
    std::vector<PlannedFault> plan;
    for (const Phase phase : phases) {
        const auto [from, to] = phaseRange(phase, run.requestsBy, run.requests.size());
        // Sites in the order they first asked.
        using Key = std::pair<zelsim::Fault, zelsim::RequestSite>;
        std::vector<Key> order;
        std::map<Key, std::vector<const zelsim::RequestRecord*>> bySite;
        for (size_t i = from; i < to; ++i) {
            const auto& record = run.requests[i];
            if (!nameOf(record.kind))
                continue;
            auto& instances = bySite[Key{record.kind, record.site}];
            if (instances.empty())
                order.push_back(Key{record.kind, record.site});
            instances.push_back(&record);
        }
        for (size_t s = 0; s < order.size(); ++s) {
            const auto& instances = bySite[order[s]];
            std::vector<size_t> picked;
            if (every) {
                for (size_t i = 0; i < instances.size(); ++i)
                    picked.push_back(i);
            } else {
                picked.push_back(0);
                if (instances.size() > 1)
                    picked.push_back(instances.size() - 1);
            }
            for (const size_t i : picked) {
                const auto& record = *instances[i];
                const std::string detail = record.kind == zelsim::Fault::Allocation
                                               ? std::to_string(record.size) + " bytes, tag " + tagText(record.tag) + ", "
                                               : std::string();
                plan.push_back(PlannedFault{
                    .kind = PlannedFault::Kind::Request,
                    .phase = phase,
                    .number = record.number,
                    .request = record.kind,
                    .what = std::string(nameOf(record.kind)) + " #" + std::to_string(record.number) + " (" + detail +
                            "from " + siteText(record.site) + "; site " + std::to_string(s + 1) + " of the " +
                            nameOf(phase) + ", instance " + std::to_string(i + 1) + " of " +
                            std::to_string(instances.size()) + ")",
                    .site = record.site,
                });
            }
        }
    }
    return plan;
}

// The bytes of the bench adapter's HTC and WMI messages, read as the adapter
// writes them (sim/adapter/wire.h).
struct Message {
    uint8_t htcEndpoint;
    uint16_t id;       // WMI command id, or HTC control message id on endpoint 0
    uint16_t sequence; // of a WMI message
    uint16_t service;  // of an HTC connect request or its response
};

inline std::optional<Message> parseMessage(std::span<const uint8_t> frame)
{
    using namespace zelsim::wire;
    Reader reader(frame);
    Message message{reader.u8(), 0, 0, 0};
    reader.bytes(htcHeaderSize - 1);
    message.id = reader.be16();
    if (message.htcEndpoint != htcControlEndpoint)
        message.sequence = reader.be16();
    else if (message.id == htcConnectService || message.id == htcConnectServiceResponse)
        message.service = reader.be16();
    return reader.ok() ? std::optional{message} : std::nullopt;
}

// HTC frames of a message-in transfer (one) or of a data-in transfer (records).
inline std::vector<Message> messagesOf(const zelsim::TransferRecord& record)
{
    std::vector<Message> found;
    if (record.endpoint == zelsim::endpointAddress(zelsim::Pipe::MessageIn)) {
        if (auto m = parseMessage(record.data))
            found.push_back(*m);
        return found;
    }
    std::span<const uint8_t> rest(record.data);
    while (rest.size() >= zelsim::wire::recordHeaderSize) {
        zelsim::wire::Reader reader(rest);
        const uint16_t length = reader.le16();
        if (reader.le16() != zelsim::wire::dataInTag || length > reader.remaining())
            break;
        if (auto m = parseMessage(reader.bytes(length)))
            found.push_back(*m);
        rest = rest.subspan(std::min(rest.size(),
                                     zelsim::wire::alignUp(zelsim::wire::recordHeaderSize + length,
                                                           zelsim::wire::recordAlignment)));
    }
    return found;
}

// The answers the adapter gives: to a WMI command with its id and sequence, to
// an HTC connect or pipe configuration with the matching response id.
inline bool answers(const Message& answer, const Message& request)
{
    using namespace zelsim::wire;
    if (request.htcEndpoint == htcControlEndpoint)
        return answer.htcEndpoint == htcControlEndpoint &&
               ((request.id == htcConnectService && answer.id == htcConnectServiceResponse &&
                 answer.service == request.service) ||
                (request.id == htcConfigPipe && answer.id == htcConfigPipeResponse));
    return answer.htcEndpoint == request.htcEndpoint && answer.id == request.id &&
           answer.sequence == request.sequence;
}

inline std::string hexByte(unsigned value)
{
    static constexpr char digits[] = "0123456789abcdef";
    return std::string{digits[(value >> 4) & 0xF], digits[value & 0xF]};
}

// The transfers worth failing (or every one), per phase.
inline std::vector<PlannedFault> planTransfers(const CleanRun& run, bool every)
{
    using namespace zelsim;
    const uint8_t commandOut = endpointAddress(Pipe::CommandOut);
    std::vector<PlannedFault> plan;
    std::set<std::pair<uint8_t, unsigned>> taken;
    for (const Phase phase : phases) {
        const auto [from, to] = phaseRange(phase, run.transfersBy, run.transfers.size());
        auto add = [&](const TransferRecord& record, std::string what) {
            if (!taken.insert({record.endpoint, record.number}).second)
                return;
            plan.push_back(PlannedFault{
                .kind = PlannedFault::Kind::Transfer,
                .phase = phase,
                .number = record.number,
                .endpoint = record.endpoint,
                .what = what + " (transfer #" + std::to_string(record.number) + " on endpoint " +
                        hexByte(record.endpoint) + ", " + nameOf(phase) + ")",
                .transferData = record.data,
            });
        };
        std::set<uint8_t> pipesSeen;
        std::set<std::tuple<uint8_t, uint16_t, uint16_t>> requestsSeen;
        const TransferRecord* firstChunk = nullptr;
        const TransferRecord* lastChunk = nullptr;
        for (size_t i = from; i < to; ++i) {
            const TransferRecord& record = run.transfers[i];
            if (every) {
                add(record, "transfer");
                continue;
            }
            if (record.endpoint == 0) {
                const bool chunk = record.setup.requestType == usbRequestVendor &&
                                   record.setup.request == wire::requestWriteChunk;
                if (!chunk) {
                    add(record, "control request " + hexByte(record.setup.requestType) + "/" +
                                    hexByte(record.setup.request) + " (URB function " +
                                    std::to_string(record.urbFunction) + ")");
                } else {
                    if (!firstChunk)
                        firstChunk = &record;
                    lastChunk = &record;
                }
                continue;
            }
            if (pipesSeen.insert(record.endpoint).second)
                add(record, "first transfer of its pipe");
            if (record.endpoint != commandOut)
                continue;
            if (record.data.size() == sizeof(wire::commandTerminator)) {
                add(record, "terminator word");
                continue;
            }
            const auto request = parseMessage(record.data);
            if (!request)
                continue;
            // An HTC connect per service; a WMI command per id.
            if (!requestsSeen.insert({request->htcEndpoint, request->id, request->service}).second)
                continue;
            const std::string name =
                request->htcEndpoint == wire::htcControlEndpoint
                    ? "HTC request " + std::to_string(request->id) +
                          (request->service ? " for service " + std::to_string(request->service) : "")
                    : "WMI command " + std::to_string(request->id);
            add(record, "first " + name);
            // Its answer, in the first IN transfer after it that carries it.
            for (size_t j = i + 1; j < to; ++j) {
                const TransferRecord& in = run.transfers[j];
                if ((in.endpoint & USB_ENDPOINT_DIRECTION_MASK) == 0)
                    continue;
                const auto messages = messagesOf(in);
                if (std::any_of(messages.begin(), messages.end(),
                                [&](const Message& m) { return answers(m, *request); })) {
                    add(in, "answer to the first " + name);
                    break;
                }
            }
        }
        if (firstChunk) {
            add(*firstChunk, "first firmware chunk");
            add(*lastChunk, "last firmware chunk");
        }
    }
    return plan;
}

// Where the start-up writes its error-log entry, by the step it announced
// last (Host::StartupStep); a step that may also fail without an entry says so.
// A step missing here never fails the start-up.
struct StepEntries {
    const char* step;
    std::vector<ULONG> locations;
    bool mayWriteNone;
};

inline const std::vector<StepEntries>& startupEntries()
{
    static const std::vector<StepEntries> table = {
        {"contexts", {5, 10}, false},
        {"configuration", {15, 20}, false},
        {"USB device and firmware", {25}, false},
        {"driver buffers", {35}, false},
        {"register overrides", {36}, false},
        {"rate tables", {54}, false},
        {"packet pools", {55}, false},
        {"device attach", {10}, false},
        {"channel width", {40}, false},
        {"timers", {30}, false},
        {"HAL view", {45}, false},
        {"channel list", {45}, false},
        {"CCX", {}, true},
        {"recovery thread", {}, true},
        {"station start", {10, 22, 56, 57, 59, 61, 63, 64}, false},
        {"wake capabilities", {}, true},
    };
    return table;
}

// A start-up that failed wrote at most one entry, of the step that failed, for
// this adapter.
inline void expectStartupEntry(const Host::Adapter& adapter, const std::string& what)
{
    ASSERT_FALSE(adapter.startup.empty()) << what;
    const std::string& step = adapter.startup.back().name;
    const auto& table = startupEntries();
    const auto row = std::find_if(table.begin(), table.end(), [&](const StepEntries& r) { return step == r.step; });
    ASSERT_NE(row, table.end()) << what << ": the start-up failed in \"" << step << "\", which never fails";
    const auto& log = zelsim::errorLog();
    if (log.empty()) {
        EXPECT_TRUE(row->mayWriteNone) << what << ": failed in \"" << step << "\" without an error-log entry";
        return;
    }
    EXPECT_EQ(log.size(), 1u) << what;
    const auto& entry = log.back();
    ASSERT_EQ(entry.values.size(), 4u) << what;
    EXPECT_EQ(entry.values[0], static_cast<ULONG>(reinterpret_cast<uintptr_t>(adapter.miniport->block))) << what;
    EXPECT_NE(std::find(row->locations.begin(), row->locations.end(), entry.values[1]), row->locations.end())
        << what << ": location " << entry.values[1] << " in \"" << step << "\"";
}

// A connect and the disconnect after it, one of them under the planned fault.
// A connect that fails comes to an end and the next one connects; a disconnect
// that fails still leaves the station free to connect again.
inline std::string connectWithFault(Host& host, Host::Adapter& adapter, Phase phase)
{
    const zelsim::ConnectResult first =
        zelsim::connectThroughNdis(host, adapter, connectWalkProfile, connectWalkLimitMs);
    std::string outcome = first.connected ? "connected" : "did not connect";
    if (first.refusedOid != 0)
        outcome += " (OID " + hexByte(first.refusedOid >> 24) + hexByte(first.refusedOid >> 16) +
                   hexByte(first.refusedOid >> 8) + hexByte(first.refusedOid) + " refused)";
    if (phase == Phase::Disconnect) {
        EXPECT_TRUE(first.connected) << "a fault meant for the disconnect struck the connect";
    }
    bool connected = first.connected;
    if (!connected) {
        connected = zelsim::connectThroughNdis(host, adapter, connectWalkProfile, connectWalkLimitMs).connected;
        EXPECT_TRUE(connected) << "no connect after the faulted one";
        outcome += connected ? ", connected again" : ", never connected";
    }
    if (connected) {
        const NDIS_STATUS left = zelsim::disconnectThroughNdis(host, adapter);
        zelsim::advanceMs(disconnectSettleMs);
        outcome += left == NDIS_STATUS_SUCCESS ? ", disconnected" : ", disconnect refused";
        if (phase == Phase::Disconnect) {
            EXPECT_TRUE(zelsim::connectThroughNdis(host, adapter, connectWalkProfile, connectWalkLimitMs).connected)
                << "no connect after the faulted disconnect";
            outcome += ", connected again";
        }
    }
    return outcome + ", ";
}

// Frames both ways on the WPA2 link, one of them under the planned fault. The
// fault may cost frames; the link then still carries them, or, where the
// station left the network, nothing is left behind of it.
inline std::string trafficWithFault(Host& host, Host::Adapter& adapter, zelsim::air::AccessPoint& ap)
{
    const auto link = trafficWalkLink(host, adapter, ap);
    if (!link->joinAndWait()) {
        ADD_FAILURE() << "a fault meant for the traffic struck the connect";
        return "did not connect, ";
    }
    link->traffic(trafficWalkFrames);
    const size_t up = link->takeReceived().size();
    const size_t down = link->takeWire().size();
    std::string outcome = "carried " + std::to_string(down) + " and " + std::to_string(up) + " of " +
                          std::to_string(trafficWalkFrames) + " frames";
    // A command the target never answered holds the thread that runs the
    // receive path for the whole wait.
    link->run(commandWaitMs);
    link->takeWire();
    link->takeReceived();
    link->traffic(trafficWalkFrames);
    const size_t afterDown = link->takeWire().size();
    const size_t afterUp = link->takeReceived().size();
    const size_t after = afterDown + afterUp;
    outcome += after == 2 * trafficWalkFrames
                   ? ", then all"
                   : ", then " + std::to_string(afterDown) + " and " + std::to_string(afterUp);
    if (link->up()) {
        EXPECT_GT(afterDown, 0u) << "the link stayed up and sent nothing after the fault";
        EXPECT_GT(afterUp, 0u) << "the link stayed up and received nothing after the fault";
    }
    const NDIS_STATUS left = zelsim::disconnectThroughNdis(host, adapter);
    zelsim::advanceMs(disconnectSettleMs);
    return outcome + (left == NDIS_STATUS_SUCCESS ? ", disconnected, " : ", disconnect refused, ");
}

// Runs the start-up (and halt) with one planned fault and checks the outcome:
// a failed start-up says where with its entry, a whole one halts cleanly, a
// halt always completes, and nothing is left behind. A fault of a scan strikes
// a scan through NDIS between the two: the scan ends whatever failed, so that
// the scans after it run and hear an access point that came on the air later.
// Prints how it went.
inline void runWithFault(const PlannedFault& fault, uint64_t seed)
{
    std::string outcome;
    SCOPED_TRACE(fault.what);
    zelsim::reset(seed);
    const bool scan = fault.phase == Phase::Scan;
    const bool connect = fault.phase == Phase::Connect || fault.phase == Phase::Disconnect;
    const bool traffic = fault.phase == Phase::Traffic;
    if (scan || connect)
        zelsim::air::addAccessPoint(scanWalkFirst);
    zelsim::air::AccessPoint* secured = traffic ? &zelsim::air::addAccessPoint(trafficWalkAp) : nullptr;
    if (fault.kind == PlannedFault::Kind::Request) {
        zelsim::recordRequests();
        zelsim::failNth(fault.request, fault.number);
    } else {
        zelsim::recordTransfers();
        zelsim::failTransfer(0, fault.endpoint, fault.number);
    }
    {
        Host host{DriverEntry};
        EXPECT_EQ(host.driverEntry(), STATUS_SUCCESS);
        installBoard(0);
        Host::Adapter& adapter = host.initialize();
        if (fault.phase != Phase::Startup) {
            EXPECT_EQ(adapter.status, NDIS_STATUS_SUCCESS)
                << "a fault meant for the " << nameOf(fault.phase) << " struck the start-up";
        }
        if (adapter.status == NDIS_STATUS_SUCCESS) {
            if (scan) {
                const auto faulted = zelsim::scanThroughNdis(host, adapter);
                EXPECT_TRUE(faulted.list.error.empty()) << faulted.list.error;
                zelsim::air::addAccessPoint(scanWalkLater);
                EXPECT_TRUE(listedWithin(host, adapter, scanWalkLater.bssid))
                    << "no scan after the faulted one came to its confirm";
                outcome = std::string(listsBss(faulted, scanWalkFirst.bssid) ? "scanned whole" : "scanned short") +
                          ", scanned again, ";
            }
            if (connect)
                outcome = connectWithFault(host, adapter, fault.phase);
            if (traffic)
                outcome = trafficWithFault(host, adapter, *secured);
            host.halt(adapter);
            EXPECT_TRUE(adapter.halted);
            if (fault.phase == Phase::Startup) {
                EXPECT_TRUE(lastCommandTransferIsTerminator(0));
            }
            outcome += fault.phase == Phase::Startup ? "started and halted" : "halted";
        } else {
            expectStartupEntry(adapter, fault.what);
            const auto& log = zelsim::errorLog();
            outcome = "start-up failed in \"" + (adapter.startup.empty() ? std::string() : adapter.startup.back().name) +
                      "\", " + (log.empty() || log.back().values.size() < 2
                                    ? std::string("no entry")
                                    : "entry at location " + std::to_string(log.back().values[1]));
        }
    }
    // The same seed led to the same instance.
    if (fault.kind == PlannedFault::Kind::Request) {
        const auto& records = zelsim::requestRecords();
        const auto struck = std::find_if(records.begin(), records.end(), [](const zelsim::RequestRecord& r) { return r.failed; });
        if (struck == records.end())
            ADD_FAILURE() << "the planned request was never made";
        else
            EXPECT_TRUE(struck->site == fault.site) << "the planned fault struck another site";
    } else {
        const auto& records = zelsim::transferRecords();
        const auto struck = std::find_if(records.begin(), records.end(), [](const zelsim::TransferRecord& r) { return r.failed; });
        if (struck == records.end())
            ADD_FAILURE() << "the planned transfer never happened";
        else
            EXPECT_EQ(struck->data, fault.transferData) << "the planned fault struck another transfer";
    }
    runLeftNothing(fault.what);
    expectNoAdapterCounted(fault.what);
    std::printf("%s: %s\n", fault.what.c_str(), outcome.c_str());
}

// The share of a plan that shard `shard` of `shards` runs (see sliceFor): every
// shards-th fault, so that the costly halts spread over all of them.
inline std::vector<PlannedFault> shareOf(const std::vector<PlannedFault>& plan, unsigned shard, unsigned shards)
{
    const Slice slice = sliceFor(shard, shards);
    std::vector<PlannedFault> share;
    for (size_t i = slice.index; !slice.empty && i < plan.size(); i += slice.count)
        share.push_back(plan[i]);
    return share;
}

} // namespace systest
