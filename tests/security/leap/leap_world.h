#pragma once
// The world around the LEAP client: sends, the timer, deauthentications, key
// installations and failed-AP records, as the cases and the fuzz target see them.

#include <cstdint>
#include <string>
#include <vector>

namespace zel {
struct SIB;
struct BSSDESCR;
} // namespace zel

namespace zel::test {

using Bytes = std::vector<uint8_t>;

struct LeapWorld {
    std::vector<Bytes> sent;  // Ethernet frames handed to the send thread
    std::vector<uint16_t> deauths;
    std::vector<Bytes> keys;  // key records
    std::vector<uint32_t> failedAps;
    std::vector<std::string> calls;
    int liveFrames = 0;
    bool failSend = false;
    int keyResult = 0;
    bool timerArmed = false;
    uint32_t timerMs = 0;
    int connects = 0;
    SIB* apNode = nullptr;
    BSSDESCR* current = nullptr;
};
extern LeapWorld world;

} // namespace zel::test
