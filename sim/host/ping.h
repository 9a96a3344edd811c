#pragma once
// The host's ping: it finds the target's Ethernet address by ARP, sends ten
// ICMP echo requests one second apart and reports each reply and the summary
// that ping prints. It is driven from outside: whoever carries its frames asks
// it what is due now and hands it what arrives, so that it runs the same over
// the driver's NDIS interface and over a bench station of its own.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/air/wired_host.h"

namespace zelsim {

struct PingConfig {
    air::Mac source{};
    air::Ipv4 sourceIp = air::stationIp;
    air::Ipv4 target = air::wiredHostIp;
    unsigned count = 10;
    int64_t interval = 10'000'000;  // 1 s in 100 ns ticks
    int64_t timeout = 10'000'000;   // for the ARP answer and for each reply after the last request
    size_t dataSize = 56;
    uint16_t id = 0x7a31;
};

class Ping {
public:
    explicit Ping(PingConfig config) : config_(config) {}

    // Ethernet frames to send at `now`.
    std::vector<air::Bytes> due(int64_t now);
    // An Ethernet frame that arrived at `now`; anything not for this ping is ignored.
    void receive(std::span<const uint8_t> ethernet, int64_t now);
    // The virtual time at which `due` has something next (or the ping ends).
    int64_t nextEvent() const;
    bool finished(int64_t now) const;

    unsigned transmitted() const { return transmitted_; }
    unsigned received() const { return static_cast<unsigned>(replies_.size()); }
    // What ping prints: a line per reply, then the statistics.
    std::vector<std::string> lines() const { return lines_; }
    std::string summary(int64_t now) const;

private:
    std::optional<air::Mac> targetMac_;
    PingConfig config_;
    int64_t started_ = -1;
    int64_t arpSent_ = -1;
    int64_t nextSend_ = 0;
    unsigned transmitted_ = 0;
    std::vector<int64_t> sentAt_;
    std::vector<int64_t> replies_; // round trip of each reply, in ticks
    std::vector<bool> answered_;
    std::vector<std::string> lines_;
    unsigned duplicates_ = 0;
};

} // namespace zelsim
