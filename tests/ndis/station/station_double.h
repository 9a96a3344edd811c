#pragma once
// Everything around the stop paths and the station start, played by the test:
// the platform, the device, the USB layer and the station modules next to them.
// Each routine records its call in order and answers what the case set. Memory
// is counted, so that a case sees a leak or a free of the wrong length.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ndis/adapter.h"
#include "base/status.h"
#include "wlan/channel/channel.h"
#include "wlan/node/sib.h"
#include "wlan/scan/bss_descr.h"

namespace zel::test {

struct ErrorLogEntry {
    uint32_t code;
    uint32_t location;
    uintptr_t handle;
    uint32_t first;  // the adapter's address, as logged
    bool operator==(const ErrorLogEntry&) const = default;
};

struct KeyAdd {
    uint16_t index;
    CipherId cipher;
    uint16_t bits;
    std::vector<uint8_t> plain;  // the key bytes with the table's mask taken off
};

struct Neighbours {
    std::vector<std::string> calls;

    // Memory.
    std::map<void*, uint32_t> live;
    int badFrees = 0;
    int allocations = 0;
    int failAllocation = 0;  // the nth allocation from now fails; 0 none

    // Time.
    uint64_t sleptUs = 0;
    int sleeps = 0;
    std::function<void(uint32_t)> onSleep;  // each NdisMSleep, with its length
    std::vector<uint32_t> stalls;

    // Device.
    bool present = true;
    uint32_t hwRadio = 1;
    uint32_t swRadio = 1;
    WlanModes hwModes = WlanMode::B | WlanMode::G;
    uint32_t countrySet = 0;
    uint8_t deviceMac[6] = {0x00, 0x03, 0x7F, 0x10, 0x20, 0x30};
    std::vector<uint8_t> macSet;  // what devMacAddrSet was given
    std::map<uint32_t, uint8_t> configParams;
    std::map<uint32_t, uint32_t> capabilities;

    // Station.
    Status powerResult = Status::Done;
    std::function<Status(uint32_t source, uint32_t value)> powerAnswer;  // overrides powerResult
    int deauthResult = 0;
    Status clistResult = Status::NotFound;
    Status chanListResult = Status::Done;
    WlanModes chanListModes;  // the modes the last build asked for
    int bssAttachResult = 0;
    Status sibTableResult = Status::Done;
    Status sibAddResult = Status::Done;
    Status keyTableResult = Status::Done;
    int leapHashResult = 0;
    NDIS_STATUS blowfishResult = NDIS_STATUS_SUCCESS;
    std::vector<KeyAdd> keysAdded;
    std::vector<uint16_t> keySlotsSet;
    int32_t timersArmed = 0;
    int16_t noiseFloor = 0;
    SibLinkAverages averages{};
    bool haveAverages = false;
    BSSDESCR* currentBss = nullptr;

    std::vector<ErrorLogEntry> errors;
    std::vector<NDIS_STATUS> setCompletions;

    bool called(const std::string& name) const;
    int count(const std::string& name) const;
    // Position of the first call with that name, or -1.
    int position(const std::string& name) const;
};

extern Neighbours neighbours;

} // namespace zel::test
