// pcap records with a radiotap header.

#include "sim/air/capture.h"

#include <vector>

#include "sim/adapter/wire.h"
#include "sim/air/air.h"

namespace zelsim::air {

namespace {

// Writes frames as records of a little-endian pcap file. `open` creates the file and puts the
// global header in it, and `write` then appends one record per frame: a 16-byte record header, the
// radiotap header built by `radiotap`, and the frame bytes. The file handle is the only state they
// share, so a successful `open` has to come before any `write` that is to leave a record. The
// destructor closes the file.
constexpr uint32_t pcapMagic = 0xa1b2c3d4;
constexpr uint16_t pcapMajor = 2;
constexpr uint16_t pcapMinor = 4;
constexpr uint32_t snapLength = 65535;
constexpr uint32_t linkRadiotap = 127;

constexpr int64_t ticksPerUs = 10;
constexpr int64_t usPerSecond = 1'000'000;

// Radiotap fields present, in the order their bits give.
constexpr uint32_t presentFlags = 1u << 1;
constexpr uint32_t presentRate = 1u << 2;
constexpr uint32_t presentChannel = 1u << 3;
constexpr uint32_t presentSignal = 1u << 5;
constexpr uint32_t presentMcs = 1u << 19;

constexpr uint16_t channelCck = 0x0020;
constexpr uint16_t channelOfdm = 0x0040;
constexpr uint16_t channel2GHz = 0x0080;
constexpr uint16_t channel5GHz = 0x0100;

// MCS field: what is known, then the flags.
constexpr uint8_t mcsKnownBandwidth = 0x01;
constexpr uint8_t mcsKnownIndex = 0x02;
constexpr uint8_t mcsKnownGuard = 0x04;
// The bench's HT frames are mixed-format, BCC-coded, without STBC or extension
// streams: all flags left clear, and said to be known.
constexpr uint8_t mcsKnownFormat = 0x08;
constexpr uint8_t mcsKnownFec = 0x10;
constexpr uint8_t mcsKnownStbc = 0x20;
constexpr uint8_t mcsKnownExtensionStreams = 0x40;
constexpr uint8_t mcsBandwidth40 = 0x01;
constexpr uint8_t mcsShortGuard = 0x04;

// Fields must follow in the order of their present bits, each on its natural alignment, since
// readers find them by walking the bits. A legacy frame gets 8 + 1 + 1 + 2 + 2 + 1 = 15 bytes; an
// HT frame gets a pad byte for the rate and three MCS bytes, 18 in all.
std::vector<uint8_t> radiotap(const AirFrame& frame)
{
    using namespace wire;
    const bool mcs = frame.rate.ht;
    std::vector<uint8_t> out;
    putU8(out, 0); // version
    putU8(out, 0); // pad
    putLe16(out, 0); // length, below
    // Rate and MCS exclude each other: `value` is a legacy rate in one case and an MCS index in
    // the other.
    putLe32(out, presentFlags | (mcs ? presentMcs : presentRate) | presentChannel | presentSignal);
    putU8(out, 0); // flags: no FCS at the end, long preamble
    if (!mcs)
        putU8(out, frame.rate.value);
    else
        putU8(out, 0); // the channel field is 2-aligned
    putLe16(out, frame.channel.frequency);
    putLe16(out, static_cast<uint16_t>((frame.channel.is5GHz() ? channel5GHz : channel2GHz) |
                                       (isDsss(frame.rate) ? channelCck : channelOfdm)));
    // Signed dBm in one byte: -48 is stored as 0xd0.
    putU8(out, static_cast<uint8_t>(frame.signal));
    if (mcs) {
        putU8(out, mcsKnownBandwidth | mcsKnownIndex | mcsKnownGuard | mcsKnownFormat | mcsKnownFec | mcsKnownStbc |
                       mcsKnownExtensionStreams);
        putU8(out, static_cast<uint8_t>((frame.channel.width == width40 ? mcsBandwidth40 : 0) |
                                        (frame.rate.shortGuard ? mcsShortGuard : 0)));
        putU8(out, frame.rate.value);
    }
    // The length is only known now, so it is patched over the placeholder at offset 2, low byte
    // first.
    out[2] = static_cast<uint8_t>(out.size());
    out[3] = static_cast<uint8_t>(out.size() >> 8);
    return out;
}

} // namespace

Capture::~Capture()
{
    if (file_ != nullptr)
        std::fclose(file_);
}

bool Capture::open(const std::string& path)
{
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr)
        return false;
    std::vector<uint8_t> header;
    wire::putLe32(header, pcapMagic);
    wire::putLe16(header, pcapMajor);
    wire::putLe16(header, pcapMinor);
    wire::putLe32(header, 0); // time zone
    wire::putLe32(header, 0); // accuracy
    wire::putLe32(header, snapLength);
    wire::putLe32(header, linkRadiotap);
    std::fwrite(header.data(), 1, header.size(), file_);
    std::fflush(file_);
    return true;
}

void Capture::write(const AirFrame& frame)
{
    if (file_ == nullptr)
        return;
    std::vector<uint8_t> record = radiotap(frame);
    record.insert(record.end(), frame.bytes.begin(), frame.bytes.end());
    // The clock ticks in units of 100 ns: a start of 25,000,015 becomes 2,500,001 us, written as 2
    // s and 500,001 us.
    const int64_t us = frame.start / ticksPerUs;
    std::vector<uint8_t> header;
    wire::putLe32(header, static_cast<uint32_t>(us / usPerSecond));
    wire::putLe32(header, static_cast<uint32_t>(us % usPerSecond));
    // Captured length and original length are equal because the record is never cut; both count
    // the radiotap header.
    wire::putLe32(header, static_cast<uint32_t>(record.size()));
    wire::putLe32(header, static_cast<uint32_t>(record.size()));
    std::fwrite(header.data(), 1, header.size(), file_);
    std::fwrite(record.data(), 1, record.size(), file_);
    // Flushing after each record keeps the file readable up to the last frame if the process ends
    // abruptly.
    std::fflush(file_);
}

} // namespace zelsim::air
