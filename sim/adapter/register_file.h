#pragma once
// The adapter's register file behind the register read and write commands: every
// access logged in order with the command it came in, status registers that clear
// when read, bits that settle on the virtual clock after a write, a 64-bit TSF, the
// key cache, the EEPROM behind its two windows, and reads that fail on demand.
// The addresses and bit values are the bench's own account of the chip.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <vector>

namespace zelsim {

namespace chip {
// What a read of a failing register answers.
inline constexpr uint32_t failedReadValue = 0x3fffffff;

inline constexpr uint32_t resetControl = 0x7000;      // bits 0-1 self-clear
inline constexpr uint32_t resetBits = 0x3;
inline constexpr uint32_t pllControl = 0x7014;        // the clock synthesiser of the band
inline constexpr uint32_t rtcReset = 0x7040;          // bit 0 releases the RTC
inline constexpr uint32_t rtcStatus = 0x7044;         // low nibble 2: awake
inline constexpr uint32_t rtcStatusMask = 0xf;
inline constexpr uint32_t rtcAwake = 2;
inline constexpr uint32_t rtcAsleep = 1;
inline constexpr uint32_t forceWake = 0x704c;
inline constexpr uint32_t rfBusRequest = 0x997c;
inline constexpr uint32_t rxChainMask = 0x99a4;       // the receive chains in use, one bit each
inline constexpr uint32_t rfBusGrant = 0x9c20;
inline constexpr uint32_t agcControl = 0x9860;        // bit 0 calibrate, bit 1 noise floor
inline constexpr uint32_t agcCalibrate = 0x1;
inline constexpr uint32_t agcNoiseFloor = 0x2;
inline constexpr uint32_t calControl = 0x9920;       // bit 16 measures
inline constexpr uint32_t calMeasure = 0x10000;
inline constexpr uint32_t tsfLow = 0x804c;
inline constexpr uint32_t tsfHigh = 0x8050;
inline constexpr uint32_t beaconControl = 0x8020;
inline constexpr uint32_t tsfResetBit = 0x1000000;
inline constexpr uint32_t keyCacheBase = 0x8800;
inline constexpr uint32_t keyCacheEntryBytes = 32;
inline constexpr uint32_t keyCacheEntries = 128;
inline constexpr uint32_t eepromWindow = 0x2000;
inline constexpr uint32_t eepromMemoryWindow = 0x0ffff000;
inline constexpr uint32_t eepromStatus = 0x407c;
inline constexpr uint32_t eepromBusy = 0xf0000;
inline constexpr uint32_t eepromMaxWords = 0x800;   // the window ends where the MAC block begins
// The older chips' EEPROM port: an address, a data word, a command (1 read, 2
// write) and a status (bit 1 read done, bit 3 write done).
inline constexpr uint32_t legacyEepromAddress = 0x6000;
inline constexpr uint32_t legacyEepromData = 0x6004;
inline constexpr uint32_t legacyEepromCommand = 0x6008;
inline constexpr uint32_t legacyEepromStatus = 0x600c;
inline constexpr uint32_t legacyEepromRead = 1;
inline constexpr uint32_t legacyEepromWrite = 2;
inline constexpr uint32_t legacyReadDone = 0x2;
inline constexpr uint32_t legacyWriteDone = 0x8;

// The radio's side: the address the receiver answers to, the BSS it belongs to,
// the frame classes it takes, and the synthesizer and the baseband's width.
inline constexpr uint32_t stationIdLow = 0x8000;      // address bytes 0-3, byte 0 lowest
inline constexpr uint32_t stationIdHigh = 0x8004;     // bytes 4-5 in the low half
inline constexpr uint32_t bssidLow = 0x8008;
inline constexpr uint32_t bssidHigh = 0x800c;
inline constexpr uint32_t addressHighMask = 0xffff;
inline constexpr uint32_t receiveFilter = 0x803c;
inline constexpr uint32_t synthesizer = 0x9874;
inline constexpr uint32_t basebandMode = 0x9804;

// The identity the board answers with: a 0xC0 MAC, revision 1, on USB (bit 13 set:
// no PCI Express), its baseband and 2.4 GHz radio revisions.
inline constexpr uint32_t macRevisionRegister = 0x4020;
inline constexpr uint32_t boardMacRevision = 0xc0 << 12 | 1 << 8 | 0x2000 | 0xff;
inline constexpr uint32_t phyRevisionRegister = 0x9818;
inline constexpr uint32_t boardPhyRevision = 0x12340009;
inline constexpr uint32_t radioReadback = 0x9c00;
inline constexpr uint8_t boardRadioRevision = 0xd1;

// Settling times, in 100 ns ticks.
inline constexpr int64_t wakeTicks = 200;             // 20 us
inline constexpr int64_t resetTicks = 100;
inline constexpr int64_t grantTicks = 50;
inline constexpr int64_t calibrationTicks = 2000;
inline constexpr int64_t eepromWriteTicks = 20'000;   // 2 ms
} // namespace chip

class Registers {
public:
    struct Write {
        uint32_t address;
        uint32_t value;
    };
    enum class Kind : uint8_t { Read, Write };
    struct Access {
        Kind kind;
        uint32_t address;
        uint32_t value;      // written, or what the read answered
        unsigned command;    // the register command it came in; 0 before the first
    };
    // After a write of `trigger` whose value has any bit of `when` (or, with `when`
    // 0, any value), `field` of `target` becomes `value` once `delay` ticks pass.
    struct SettleRule {
        uint32_t trigger;
        uint32_t when;
        bool whenClear;      // the rule fires when those bits are clear instead
        uint32_t target;
        uint32_t field;
        uint32_t value;
        int64_t delay;
    };

    // The chip's own settling rules are in place from the start.
    Registers();

    uint32_t read(uint32_t address);
    void write(uint32_t address, uint32_t value);
    // Presets a value without logging it as a write of the host.
    void set(uint32_t address, uint32_t value) { values_[address] = value; }
    // The value held now, without a read's effects.
    uint32_t peek(uint32_t address);

    // Called after every write of the host with its address and value; empty to stop.
    void onWrite(std::function<void(uint32_t address, uint32_t value)> observer) { writeObserver_ = std::move(observer); }

    const std::vector<Write>& writes() const { return writes_; }
    const std::vector<uint32_t>& reads() const { return reads_; }
    void logRead(uint32_t address);
    const std::vector<Access>& accesses() const { return accesses_; }
    // The writes of each write command, in order: a batch the host flushed.
    std::vector<std::vector<Write>> batches() const;
    // Writes to `address`, in order.
    std::vector<uint32_t> writesTo(uint32_t address) const;

    // The register commands, as the target serves them: a read answers the values
    // big-endian, a write takes big-endian (address, value) pairs. The second form
    // of the read answers into the caller's buffer, as far as it holds, and returns
    // the bytes it answered; every address is read either way.
    std::vector<uint8_t> serveRead(std::span<const uint8_t> payload);
    size_t serveRead(std::span<const uint8_t> payload, std::span<uint8_t> response);
    void serveWrite(std::span<const uint8_t> payload);

    void readToClear(uint32_t address) { readToClear_.insert(address); }
    void settle(const SettleRule& rule) { rules_.push_back(rule); }
    // The next `count` reads of `address` fail (count 0: every read).
    void failReads(uint32_t address, unsigned count = 0);

    uint64_t tsf();
    // The TSF takes this value now and counts on from it, as when the chip adopts
    // the time of its BSS.
    void adoptTsf(uint64_t value);

    std::vector<uint32_t> keyCacheEntry(unsigned entry);

    // EEPROM words behind the register window (+4 per word) and the memory window
    // (two byte-swapped words per 32-bit read).
    void setEeprom(std::vector<uint16_t> words) { eeprom_ = std::move(words); }
    const std::vector<uint16_t>& eeprom() const { return eeprom_; }
    void setEepromWindows(bool registerWindow, bool memoryWindow);
    // A write keeps the busy bits set this long; negative: for ever.
    void setEepromWriteTicks(int64_t ticks) { eepromWriteTicks_ = ticks; }

    // An older-family chip: its MAC version and revision in the revision register,
    // the bus configuration of a board off PCI Express, its baseband revision and
    // its radio's answer to the revision probe (as the chip shifts it out).
    void presentOlderChip(uint32_t macVersion, uint32_t macRevision, uint32_t phyRevision, uint8_t radioRevision);

private:
    // What the host has written and the chip holds, 0 where nothing was. The block
    // every register of the chips lives in is one flat array, so that an access
    // costs an index; the few addresses beyond it, or off a word, go to a map.
    class Store {
    public:
        uint32_t& operator[](uint32_t address) { return flat(address) ? words_[address / 4] : far_[address]; }
        uint32_t value(uint32_t address) const;

    private:
        static constexpr uint32_t flatBytes = 0x10000;
        static bool flat(uint32_t address) { return address < flatBytes && (address & 3) == 0; }
        std::vector<uint32_t> words_ = std::vector<uint32_t>(flatBytes / 4);
        std::map<uint32_t, uint32_t> far_;
    };
    struct Pending {
        int64_t due;
        uint32_t address;
        uint32_t field;
        uint32_t value;
    };
    void applyDue();
    void schedule(const Pending& event);
    uint32_t special(uint32_t address, bool& handled);
    void afterWrite(uint32_t address, uint32_t value);
    void fire(const SettleRule& rule, uint32_t value);
    void writeEepromWord(uint32_t word, uint32_t value);
    void runLegacyEepromCommand(uint32_t command);

    std::function<void(uint32_t, uint32_t)> writeObserver_;
    Store values_;
    std::vector<Write> writes_;
    std::vector<uint32_t> reads_;
    std::vector<Access> accesses_;
    unsigned command_ = 0;
    std::set<uint32_t> readToClear_;
    std::vector<SettleRule> rules_;
    std::vector<Pending> pending_;
    std::map<uint32_t, unsigned> failing_;   // address -> reads left (0: all)
    std::vector<uint16_t> eeprom_;
    bool registerWindow_ = true;
    bool memoryWindow_ = true;
    int64_t eepromWriteTicks_ = chip::eepromWriteTicks;
    int64_t tsfBase_ = 0;
};

} // namespace zelsim
