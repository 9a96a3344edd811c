// The medium: who listens where, air time, delivery at the end of each frame.

#include "sim/air/air.h"

#include <algorithm>

#include "sim/air/capture.h"
#include "sim/kernel/bench.h"
#include "sim/kernel/usb_function.h"

namespace zelsim::air {

namespace {

constexpr int64_t ticksPerUs = 10;
constexpr size_t fcsBytes = 4;
constexpr size_t bitsPerByte = 8;

// DSSS and CCK, always with the long preamble: 144 us of preamble, 48 us of header.
constexpr int64_t dsssPreambleUs = 192;
constexpr uint8_t dsssRates[] = {2, 4, 11, 22};

// OFDM: 16 us of training, a 4 us SIGNAL symbol, then 4 us data symbols carrying
// SERVICE (16 bits), the data and the tail (6 bits).
constexpr int64_t ofdmPreambleUs = 20;
constexpr int64_t symbolUs = 4;
constexpr int64_t shortGuardSymbolTenthsUs = 36;
constexpr size_t serviceBits = 16;
constexpr size_t tailBits = 6;

// HT mixed format: the legacy preamble and SIGNAL (20 us), HT-SIG (8 us),
// HT-STF (4 us) and one HT-LTF (4 us) per spatial stream.
constexpr int64_t htPreambleUs = 32;
constexpr int64_t htLtfUs = 4;
constexpr unsigned mcsPerStream = 8;
// Data bits per symbol of MCS 0-7 on one stream, at 20 and 40 MHz.
constexpr unsigned htBitsPerSymbol20[mcsPerStream] = {26, 52, 78, 104, 156, 208, 234, 260};
constexpr unsigned htBitsPerSymbol40[mcsPerStream] = {54, 108, 162, 216, 324, 432, 486, 540};

constexpr uint16_t band2GHzBase = 2407;
constexpr uint16_t channel14 = 2484;
constexpr uint16_t band5GHzBase = 5000;
constexpr uint16_t channelSpacing = 5;

int64_t symbols(size_t dataBits, unsigned bitsPerSymbol)
{
    return static_cast<int64_t>((serviceBits + dataBits + tailBits + bitsPerSymbol - 1) / bitsPerSymbol);
}

} // namespace

bool receives(const Channel& rx, const Channel& tx)
{
    if (rx.frequency != tx.frequency)
        return false;
    return tx.width == width20 || (rx.width == width40 && rx.secondaryAbove == tx.secondaryAbove);
}

bool isDsss(const Rate& rate)
{
    return !rate.ht && std::find(std::begin(dsssRates), std::end(dsssRates), rate.value) != std::end(dsssRates);
}

unsigned Channel::number() const
{
    if (is5GHz())
        return (frequency - band5GHzBase) / channelSpacing;
    if (frequency == channel14)
        return 14;
    return (frequency - band2GHzBase) / channelSpacing;
}

std::optional<Rate> fastestLegacy(std::span<const uint8_t> codes, const Channel& channel)
{
    static constexpr uint8_t ofdmRates[] = {12, 18, 24, 36, 48, 72, 96, 108};
    std::optional<Rate> fastest;
    for (uint8_t code : codes) {
        const Rate rate{false, static_cast<uint8_t>(code & 0x7f)};
        const bool ofdm = std::find(std::begin(ofdmRates), std::end(ofdmRates), rate.value) != std::end(ofdmRates);
        if (!ofdm && (channel.is5GHz() || !isDsss(rate)))
            continue;
        if (!fastest || rate.value > fastest->value)
            fastest = rate;
    }
    return fastest;
}

int64_t airtime(size_t length, const Rate& rate, const Channel& channel)
{
    const size_t bits = (length + fcsBytes) * bitsPerByte;
    if (rate.value == 0)
        return 0;
    if (isDsss(rate)) {
        // value is in 500 kbit/s: microseconds = bits / (value / 2).
        return (dsssPreambleUs + static_cast<int64_t>((2 * bits + rate.value - 1) / rate.value)) * ticksPerUs;
    }
    if (!rate.ht)
        return (ofdmPreambleUs + symbolUs * symbols(bits, 2u * rate.value)) * ticksPerUs;
    const unsigned streams = rate.value / mcsPerStream + 1;
    const unsigned perStream = (channel.width == width40 ? htBitsPerSymbol40 : htBitsPerSymbol20)[rate.value % mcsPerStream];
    const int64_t count = symbols(bits, perStream * streams);
    const int64_t preamble = (htPreambleUs + htLtfUs * streams) * ticksPerUs;
    return preamble + (rate.shortGuard ? count * shortGuardSymbolTenthsUs : count * symbolUs * ticksPerUs);
}

Air::Air() : generation_(usbGeneration()) {}
Air::~Air() = default;

unsigned Air::join(Station& station)
{
    members_.push_back({nextId_, &station});
    return nextId_++;
}

void Air::leave(unsigned id)
{
    std::erase_if(members_, [id](const Member& m) { return m.id == id; });
}

Station* Air::find(unsigned id) const
{
    // Members stay in the order they joined, which is the order of their ids.
    const auto it = std::lower_bound(members_.begin(), members_.end(), id,
                                     [](const Member& m, unsigned wanted) { return m.id < wanted; });
    return it != members_.end() && it->id == id ? it->station : nullptr;
}

void Air::transmit(unsigned sender, std::vector<uint8_t> bytes, const Channel& channel, const Rate& rate,
                   int8_t signal)
{
    // Legacy rates fill the primary 20 MHz alone.
    Channel on = channel;
    if (!rate.ht)
        on.width = width20;
    // A radio sends one frame at a time: one handed over while the last is
    // still on the air follows it.
    int64_t& busy = busyUntil_[sender];
    const int64_t start = std::max(now(), busy);
    const int64_t end = start + airtime(bytes.size(), rate, on);
    busy = end;
    AirFrame frame{++sent_, std::move(bytes), on, rate, signal, start, end, sender};
    if (capture_)
        capture_->write(frame);

    std::vector<unsigned> listeners;
    for (const Member& m : members_) {
        if (m.id == sender)
            continue;
        const auto tuned = m.station->listening();
        if (tuned && receives(*tuned, on))
            listeners.push_back(m.id);
    }
    // The delivery carries its own copy: the list of frames may be off, and it
    // grows when a station that hears transmits.
    if (!listeners.empty())
        at(end, [frame, listeners = std::move(listeners)] { air().deliver(frame, listeners); });
    if (keepsHistory())
        frames_.push_back(std::move(frame));
}

void Air::deliver(const AirFrame& frame, const std::vector<unsigned>& listeners)
{
    for (unsigned id : listeners) {
        Station* station = find(id);
        if (station == nullptr)
            continue;
        const auto tuned = station->listening();
        if (tuned && receives(*tuned, frame.channel))
            station->hear(frame);
    }
}

void Air::at(int64_t time, std::function<void()> action)
{
    const uint64_t generation = generation_;
    atTime(time, "air", [generation, action = std::move(action)] {
        if (usbGeneration() == generation)
            action();
    });
}

std::vector<const AirFrame*> Air::framesBetween(int64_t from, int64_t to,
                                                const std::function<bool(const AirFrame&)>& match) const
{
    std::vector<const AirFrame*> found;
    for (const AirFrame& frame : frames_)
        if (frame.start >= from && frame.start < to && (!match || match(frame)))
            found.push_back(&frame);
    return found;
}

bool Air::capture(const std::string& path)
{
    capture_.reset();
    auto file = std::make_unique<Capture>();
    if (!file->open(path))
        return false;
    capture_ = std::move(file);
    return true;
}

void Air::closeCapture() { capture_.reset(); }

Air& air()
{
    // Never destroyed at exit: adapters that outlive main still leave it.
    static Air* current = nullptr;
    if (current == nullptr || current->generation() != usbGeneration()) {
        delete current;
        current = new Air();
    }
    return *current;
}

} // namespace zelsim::air
