// The host's ping.

#include "sim/host/ping.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "sim/air/eapol_key.h"

namespace zelsim {

using namespace air;

namespace {

// Runs a ping as a state machine on virtual time in 100 ns ticks. A caller loops over nextEvent,
// due and receive until finished says so, then asks for summary. The first due call starts the
// clock; ARP requests go out until receive learns the target's address, and echo requests follow.
// A request with sequence s keeps its send time and answered flag at index s - 1, which is how
// receive matches a reply to it.
constexpr size_t ipHeaderSize = 20;
constexpr size_t icmpHeaderSize = 8;
constexpr int64_t ticksPerMs = 10'000;
constexpr int64_t ticksPerUs = 10;

// Milliseconds with three decimals, as ping prints round trips.
std::string ms(int64_t ticks)
{
    // Both divisions truncate: 12,345 ticks give 1 whole millisecond and 2,345 left over, which
    // prints as 1.234.
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(ticks / ticksPerMs),
                  static_cast<long long>(ticks % ticksPerMs / ticksPerUs));
    return text;
}

} // namespace

std::vector<Bytes> Ping::due(int64_t now)
{
    std::vector<Bytes> frames;
    // Negative means not started, because 0 is a valid virtual time.
    if (started_ < 0) {
        started_ = now;
        char line[128];
        // The number in parentheses adds the IP and ICMP headers: 56 data bytes print as 56(84).
        std::snprintf(line, sizeof line, "PING %s (%s) %zu(%zu) bytes of data.", ipText(config_.target).c_str(),
                      ipText(config_.target).c_str(), config_.dataSize,
                      config_.dataSize + ipHeaderSize + icmpHeaderSize);
        lines_.push_back(line);
    }
    if (!targetMac_) {
        // Until the target answers, the ARP request is repeated once per interval, and no echo
        // request is built.
        if (arpSent_ < 0 || now - arpSent_ >= config_.interval) {
            arpSent_ = now;
            frames.push_back(arpFrame(false, config_.source, config_.sourceIp, broadcastAddress, config_.target));
        }
        return frames;
    }
    if (transmitted_ < config_.count && now >= nextSend_) {
        Echo echo;
        echo.source = config_.source;
        echo.destination = *targetMac_;
        echo.sourceIp = config_.sourceIp;
        echo.destinationIp = config_.target;
        echo.id = config_.id;
        // Sequence numbers start at 1, so the pushes to sentAt_ and answered_ below land at index
        // sequence - 1.
        echo.sequence = static_cast<uint16_t>(++transmitted_);
        echo.data.resize(config_.dataSize);
        for (size_t i = 0; i < echo.data.size(); ++i)
            echo.data[i] = static_cast<uint8_t>(i);
        sentAt_.push_back(now);
        answered_.push_back(false);
        // Counted from the actual send time, so a late call shifts the later requests instead of
        // bunching them.
        nextSend_ = now + config_.interval;
        frames.push_back(echoFrame(echo));
    }
    return frames;
}

void Ping::receive(std::span<const uint8_t> frame, int64_t now)
{
    const auto ethernet = readEthernet(frame);
    if (!ethernet || (ethernet->destination != config_.source && ethernet->destination != broadcastAddress))
        return;
    if (ethernet->etherType == etherTypeArp) {
        const auto arp = readArp(ethernet->payload);
        // The first matching ARP reply wins; later ones leave the address alone. Setting nextSend_
        // to now makes the first echo request due at once.
        if (arp && arp->reply && arp->senderIp == config_.target && arp->targetIp == config_.sourceIp && !targetMac_) {
            targetMac_ = arp->sender;
            nextSend_ = now;
        }
        return;
    }
    if (ethernet->etherType != etherTypeIpv4)
        return;
    const auto echo = readEcho(ethernet->source, ethernet->destination, ethernet->payload);
    // Sequence 0 would underflow the index below, and one above transmitted_ would read past the
    // vectors' ends.
    if (!echo || !echo->reply || echo->id != config_.id || echo->sourceIp != config_.target || echo->sequence == 0 ||
        echo->sequence > transmitted_)
        return;
    const size_t index = echo->sequence - 1u;
    // A repeated reply is only counted, so received() cannot exceed transmitted_.
    if (answered_[index]) {
        ++duplicates_;
        return;
    }
    answered_[index] = true;
    const int64_t rtt = now - sentAt_[index];
    replies_.push_back(rtt);
    char line[160];
    std::snprintf(line, sizeof line, "%zu bytes from %s: icmp_seq=%u ttl=%u time=%s ms",
                  echo->data.size() + icmpHeaderSize, ipText(echo->sourceIp).c_str(), echo->sequence, echo->ttl,
                  ms(rtt).c_str());
    lines_.push_back(line);
}

int64_t Ping::nextEvent() const
{
    if (started_ < 0)
        return 0;
    if (!targetMac_)
        return arpSent_ + config_.interval;
    if (transmitted_ < config_.count)
        return nextSend_;
    // After the last request the only event left is the end of the wait for its reply.
    return sentAt_.empty() ? nextSend_ : sentAt_.back() + config_.timeout;
}

bool Ping::finished(int64_t now) const
{
    if (started_ < 0)
        return false;
    if (!targetMac_)
        return now - started_ >= config_.timeout * 3; // ARP given up
    if (transmitted_ < config_.count)
        return false;
    // With a count of 0 the first test already holds, so back() is not called on an empty vector.
    return received() == transmitted_ || now >= sentAt_.back() + config_.timeout;
}

std::string Ping::summary(int64_t now) const
{
    const unsigned sent = transmitted_;
    const unsigned got = received();
    const unsigned loss = sent == 0 ? 100 : (sent - got) * 100 / sent;
    // Spans the first to the last request, not the last reply: ten requests sent exactly one
    // second apart give 9000 ms.
    const int64_t elapsed = sentAt_.empty() ? 0 : sentAt_.back() - sentAt_.front();
    char text[512];
    int n = std::snprintf(text, sizeof text,
                          "--- %s ping statistics ---\n%u packets transmitted, %u received, %u%% packet loss, time %lldms",
                          ipText(config_.target).c_str(), sent, got, loss,
                          static_cast<long long>(elapsed / ticksPerMs));
    if (!replies_.empty()) {
        const auto [low, high] = std::minmax_element(replies_.begin(), replies_.end());
        int64_t sum = 0;
        for (int64_t r : replies_)
            sum += r;
        const int64_t mean = sum / static_cast<int64_t>(replies_.size());
        double squares = 0;
        for (int64_t r : replies_)
            squares += static_cast<double>(r - mean) * static_cast<double>(r - mean);
        // Standard deviation over the replies: round trips of 10,000 and 30,000 ticks have a mean
        // of 20,000 and a deviation of 10,000, printed as 1.000.
        const auto deviation = static_cast<int64_t>(std::sqrt(squares / static_cast<double>(replies_.size())));
        std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "\nrtt min/avg/max/mdev = %s/%s/%s/%s ms",
                      ms(*low).c_str(), ms(mean).c_str(), ms(*high).c_str(), ms(deviation).c_str());
    }
    return text;
}

} // namespace zelsim
