#pragma once
// The bench's air: a medium on the virtual clock. A frame goes on the air on a
// channel (its frequency and width) at a rate and a signal, takes the air time
// its length and rate give, and is heard by every other station whose radio was
// on that channel when it began and still is when it ends. Every frame also
// goes to the capture file when one is open.
//
// Everything runs on the bench's one OS thread: the air acts from fibers of
// the bench's own at DISPATCH_LEVEL (zelsim::atTime), and tests set it up from
// the test fiber. zelsim::reset empties it.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/air/frame.h"

namespace zelsim::air {

// A channel by the frequency of its primary 20 MHz and its width; a 40 MHz
// channel has its secondary half above or below.
struct Channel {
    uint16_t frequency = 0; // MHz
    uint8_t width = 20;     // MHz: 20 or 40
    bool secondaryAbove = true;

    bool is5GHz() const { return frequency > 4000; }
    // The channel number of the band.
    unsigned number() const;
    bool operator==(const Channel&) const = default;
};
inline constexpr uint8_t width20 = 20;
inline constexpr uint8_t width40 = 40;

// A legacy rate in 500 kbit/s units, or an HT MCS.
struct Rate {
    bool ht = false;
    uint8_t value = 2;   // 2 = 1 Mbit/s; an MCS index when ht
    bool shortGuard = false;
    bool operator==(const Rate&) const = default;
};
inline constexpr Rate rate1Mbps{false, 2};
inline constexpr Rate rate6Mbps{false, 12};
// 1, 2, 5.5 and 11 Mbit/s: the DSSS and CCK rates of 2.4 GHz.
bool isDsss(const Rate& rate);
// The lowest rate everyone on the channel's band takes.
inline Rate baseRate(const Channel& channel) { return channel.is5GHz() ? rate6Mbps : rate1Mbps; }
// The fastest of a list of legacy rate codes (500 kbit/s units, the basic-rate
// bit ignored) that `channel`'s band carries; none when no code names one.
std::optional<Rate> fastestLegacy(std::span<const uint8_t> codes, const Channel& channel);

// Whether a receiver tuned to `rx` takes a frame sent on `tx`: the same primary
// channel, and a 40 MHz frame only on the same 40 MHz pair.
bool receives(const Channel& rx, const Channel& tx);

// Air time of a frame of `length` bytes (no FCS counted) at `rate` on `channel`,
// in 100 ns ticks: the preamble and header, then the symbols the bits fill.
int64_t airtime(size_t length, const Rate& rate, const Channel& channel);

// The noise floor the bench's receivers measure signals against.
inline constexpr int noiseFloorDbm = -95;

struct AirFrame {
    uint64_t serial;        // 1, 2, ... since the air was emptied
    std::vector<uint8_t> bytes;
    Channel channel;
    Rate rate;
    int8_t signal;          // dBm, as every receiver hears it
    int64_t start;          // virtual time
    int64_t end;
    unsigned sender;        // station id
};

// Anything with a radio on the air: an access point, an adapter.
class Station {
public:
    virtual ~Station() = default;
    // The channel the radio listens on now; none while it hears nothing.
    virtual std::optional<Channel> listening() = 0;
    // A frame heard whole. The station's own filters are its business.
    virtual void hear(const AirFrame& frame) = 0;
};

class Capture;

class Air {
public:
    Air();
    ~Air();
    Air(const Air&) = delete;
    Air& operator=(const Air&) = delete;

    // A station joins the air and gets its id; it leaves before it goes.
    unsigned join(Station& station);
    void leave(unsigned id);

    // Puts a frame on the air now, from station `sender`.
    void transmit(unsigned sender, std::vector<uint8_t> bytes, const Channel& channel, const Rate& rate,
                  int8_t signal);

    // Runs `action` at virtual time `at` on the air's fiber, unless the air is
    // emptied first.
    void at(int64_t time, std::function<void()> action);

    // Every frame that went on the air, in order.
    const std::vector<AirFrame>& frames() const { return frames_; }
    // Frames whose start lies in [from, to) and whose header passes `match`.
    std::vector<const AirFrame*> framesBetween(int64_t from, int64_t to,
                                               const std::function<bool(const AirFrame&)>& match = {}) const;

    // Writes every frame from now on to a capture file (pcap with a radiotap
    // header); false when the file cannot be opened. A second call closes the
    // first file.
    bool capture(const std::string& path);
    void closeCapture();

    // Keeps a station that the air owns (an access point) until it is emptied.
    template <typename T>
    T& keep(std::unique_ptr<T> station)
    {
        T& kept = *station;
        owned_.push_back(std::move(station));
        return kept;
    }

    // The bench run the air belongs to.
    uint64_t generation() const { return generation_; }

private:
    struct Member {
        unsigned id;
        Station* station;
    };
    Station* find(unsigned id) const;
    void deliver(const AirFrame& frame, const std::vector<unsigned>& listeners);

    std::vector<Member> members_;
    unsigned nextId_ = 1;
    std::map<unsigned, int64_t> busyUntil_; // by sender: when its last frame leaves the air
    std::vector<AirFrame> frames_;
    uint64_t sent_ = 0;
    std::unique_ptr<Capture> capture_;
    std::vector<std::unique_ptr<Station>> owned_;
    uint64_t generation_;
};

// The air of this bench run, emptied at every zelsim::reset.
Air& air();

} // namespace zelsim::air
