#pragma once
// A capture file of the air: pcap, link type radiotap, one record per frame with
// its start time on the virtual clock and a radiotap header giving its flags,
// rate (or MCS), channel and signal, then the frame without its FCS.

#include <cstdio>
#include <string>

namespace zelsim::air {

struct AirFrame;

class Capture {
public:
    Capture() = default;
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    bool open(const std::string& path);
    void write(const AirFrame& frame);

private:
    std::FILE* file_ = nullptr;
};

} // namespace zelsim::air
