/*
 * Plays the chip's register space against the bench clock. Stored values live in values_, while
 * the TSF and the two EEPROM windows are computed on access by special(). A write stores its
 * value, then fires the settle rules for that address; a delayed effect waits in pending_ until
 * the next peek() or write() at or after its due time, so nothing runs in the background.
 * serveRead() and serveWrite() take the host's big-endian payloads and number each as one command,
 * which batches() later uses to group the recorded writes.
 */
#include "sim/adapter/register_file.h"

#include <algorithm>

#include "sim/adapter/wire.h"
#include "sim/kernel/bench.h"

namespace zelsim {

namespace {

constexpr int64_t ticksPerUs = 10;
constexpr uint16_t swap16(uint16_t v) { return static_cast<uint16_t>(v << 8 | v >> 8); }

// A word of the EEPROM's register window: one 16-bit word per 32-bit register.
constexpr bool inEepromWindow(uint32_t address)
{
    return address >= chip::eepromWindow && address < chip::eepromWindow + 4 * chip::eepromMaxWords &&
           (address & 3) == 0;
}

} // namespace

// Each rule reads: trigger address, bits to test, whether it fires on them clear rather than set,
// then target address, field, value and delay in clock ticks.
Registers::Registers()
{
    using namespace chip;
    // Power and reset: the RTC answers awake a little after it is released or
    // woken, the reset bits clear themselves.
    settle({rtcReset, 1, false, rtcStatus, rtcStatusMask, rtcAwake, wakeTicks});
    // The opposite of the rule above: writing bit 0 as 0 puts the RTC to sleep within the same
    // write, as the delay is 0.
    settle({rtcReset, 1, true, rtcStatus, rtcStatusMask, rtcAsleep, 0});
    settle({forceWake, 1, false, rtcStatus, rtcStatusMask, rtcAwake, wakeTicks});
    // Trigger and target are the same register, so the host reads its own reset bits back as set
    // until resetTicks have passed.
    settle({resetControl, resetBits, false, resetControl, resetBits, 0, resetTicks});
    // The RF bus is granted shortly after it is requested and dropped at once.
    settle({rfBusRequest, 1, false, rfBusGrant, 1, 1, grantTicks});
    settle({rfBusRequest, 1, true, rfBusGrant, 1, 0, 0});
    // Calibration and noise-floor measurement finish on their own.
    settle({agcControl, agcCalibrate, false, agcControl, agcCalibrate, 0, calibrationTicks});
    settle({agcControl, agcNoiseFloor, false, agcControl, agcNoiseFloor, 0, calibrationTicks});
    settle({calControl, calMeasure, false, calControl, calMeasure, 0, calibrationTicks});
}

// Must run before values_ is read or overwritten; otherwise a poll would miss an effect that has
// fallen due.
void Registers::applyDue()
{
    if (pending_.empty())
        return;
    const int64_t t = now();
    // Kept in order of due time (see schedule), so that a later event wins.
    auto it = pending_.begin();
    // An event due exactly now counts as due, and only the bits in its field change, so the
    // register's other bits keep what was written since.
    for (; it != pending_.end() && it->due <= t; ++it)
        values_[it->address] = (values_[it->address] & ~it->field) | (it->value & it->field);
    pending_.erase(pending_.begin(), it);
}

// Looks without side effects of a host read: no injected failure, no clearing, no history entry.
uint32_t Registers::peek(uint32_t address)
{
    applyDue();
    bool handled = false;
    const uint32_t value = special(address, handled);
    if (handled)
        return value;
    return values_.value(address);
}

// An address outside the flat range that was never written reads as 0 and gets no entry.
uint32_t Registers::Store::value(uint32_t address) const
{
    if (flat(address))
        return words_[address / 4];
    auto it = far_.find(address);
    return it == far_.end() ? 0 : it->second;
}

// Derived from the clock, so there is no counter to advance: 12345 ticks after tsfBase_ it gives
// 1234.
uint64_t Registers::tsf() { return static_cast<uint64_t>((now() - tsfBase_) / ticksPerUs); }
// Moves the base back so that tsf() gives the value at once; 1000 places it 10000 ticks before
// now, which may be negative.
void Registers::adoptTsf(uint64_t value) { tsfBase_ = now() - static_cast<int64_t>(value) * ticksPerUs; }

uint32_t Registers::special(uint32_t address, bool& handled)
{
    using namespace chip;
    handled = true;
    if (address == tsfLow)
        return static_cast<uint32_t>(tsf());
    if (address == tsfHigh)
        return static_cast<uint32_t>(tsf() >> 32);
    if (inEepromWindow(address)) {
        const uint32_t word = (address - eepromWindow) / 4;
        // A closed window reads 0, whereas an open one reads 0xffff past the end of the contents.
        if (!registerWindow_)
            return 0;
        return word < eeprom_.size() ? eeprom_[word] : 0xffff;
    }
    if (address >= eepromMemoryWindow && address < eepromMemoryWindow + 2 * eepromMaxWords) {
        if (!memoryWindow_)
            return 0;
        // Two words share each 32-bit read, the even one in the low half. Offset 6 gives index 3,
        // rounded down to 2, so words 2 and 3 are returned, each with its bytes swapped.
        const uint32_t even = (address - eepromMemoryWindow) / 2 & ~1u;
        auto word = [&](uint32_t i) { return i < eeprom_.size() ? swap16(eeprom_[i]) : uint16_t{0xffff}; };
        return uint32_t{word(even)} | uint32_t{word(even + 1)} << 16;
    }
    handled = false;
    return 0;
}

uint32_t Registers::read(uint32_t address)
{
    uint32_t value = peek(address);
    // A failing read takes precedence over read-to-clear, so the register keeps its contents for
    // the next read that succeeds. A count of 0 fails without end; otherwise the entry goes after
    // that many reads.
    if (auto fail = failing_.find(address); fail != failing_.end()) {
        value = chip::failedReadValue;
        if (fail->second != 0 && --fail->second == 0)
            failing_.erase(fail);
    } else if (readToClear_.count(address) != 0) {
        values_[address] = 0;
    }
    if (keepsHistory())
        accesses_.push_back({Kind::Read, address, value, command_});
    return value;
}

void Registers::schedule(const Pending& event)
{
    // After every event due at the same time or earlier: events due together
    // apply in the order they were made.
    const auto at = std::upper_bound(pending_.begin(), pending_.end(), event.due,
                                     [](int64_t due, const Pending& other) { return due < other.due; });
    pending_.insert(at, event);
}

void Registers::logRead(uint32_t address)
{
    if (keepsHistory())
        reads_.push_back(address);
}

void Registers::write(uint32_t address, uint32_t value)
{
    // Effects already due land first, so they can't overwrite the newer value stored next.
    applyDue();
    values_[address] = value;
    if (keepsHistory()) {
        writes_.push_back({address, value});
        accesses_.push_back({Kind::Write, address, value, command_});
    }
    // Runs after the store because rules may change the register just written; the observer comes
    // last and sees the immediate effects in place.
    afterWrite(address, value);
    if (writeObserver_)
        writeObserver_(address, value);
}

void Registers::afterWrite(uint32_t address, uint32_t value)
{
    using namespace chip;
    for (const SettleRule& rule : rules_)
        if (rule.trigger == address)
            fire(rule, value);
    if (address == beaconControl && (value & tsfResetBit) != 0)
        tsfBase_ = now();
    if (inEepromWindow(address))
        writeEepromWord((address - eepromWindow) / 4, value);
    if (address == legacyEepromCommand)
        runLegacyEepromCommand(value);
}

void Registers::fire(const SettleRule& rule, uint32_t value)
{
    // A zero mask fires on any write. Otherwise, with whenClear false one set bit of the mask is
    // enough, and with it true all of them must be 0.
    const bool fires = rule.when == 0 || ((value & rule.when) != 0) != rule.whenClear;
    if (!fires)
        return;
    if (rule.delay == 0)
        values_[rule.target] = (values_[rule.target] & ~rule.field) | (rule.value & rule.field);
    else
        schedule({now() + rule.delay, rule.target, rule.field, rule.value});
}

void Registers::writeEepromWord(uint32_t word, uint32_t value)
{
    using namespace chip;
    // Writing past the end grows the contents, and the words skipped over read as 0xffff.
    if (word >= eeprom_.size())
        eeprom_.resize(word + 1, 0xffff);
    eeprom_[word] = static_cast<uint16_t>(value);
    values_[eepromStatus] |= eepromBusy;
    // A negative write time schedules nothing, so the busy bit stays set and the host's polling
    // can run into its timeout.
    if (eepromWriteTicks_ >= 0)
        schedule({now() + eepromWriteTicks_, eepromStatus, eepromBusy, 0});
}

void Registers::runLegacyEepromCommand(uint32_t command)
{
    using namespace chip;
    // The address register, and for a write the data register, must be filled before the command,
    // which completes within the same register write. Other command values change nothing here.
    const uint32_t word = values_[legacyEepromAddress];
    if (command == legacyEepromRead) {
        values_[legacyEepromData] = word < eeprom_.size() ? eeprom_[word] : 0xffff;
        values_[legacyEepromStatus] = legacyReadDone;
    } else if (command == legacyEepromWrite) {
        if (word >= eeprom_.size())
            eeprom_.resize(word + 1, 0xffff);
        eeprom_[word] = static_cast<uint16_t>(values_[legacyEepromData]);
        values_[legacyEepromStatus] = legacyWriteDone;
    }
}

// Sets values_ directly, so no rule fires and nothing enters the history.
void Registers::presentOlderChip(uint32_t macVersion, uint32_t macRevision, uint32_t phyRevision, uint8_t radioRevision)
{
    using namespace chip;
    constexpr uint32_t busConfig = 0x4010;
    constexpr uint32_t busSizeNormal = 2u << 3;
    values_[macRevisionRegister] = (macVersion & 0xf) << 4 | (macRevision & 0xf);
    values_[busConfig] = busSizeNormal;
    values_[phyRevisionRegister] = phyRevision;
    // The probe reads the top byte with its bits reversed and its nibbles swapped.
    uint32_t reversed = 0;
    for (unsigned i = 0; i < 8; ++i)
        reversed |= ((radioRevision >> i) & 1u) << (7 - i);
    // For 0x46 the reversed byte is 0x62 and the swapped one 0x26, so the register holds
    // 0x26000000.
    const uint32_t top = ((reversed & 0x0f) << 4) | (reversed >> 4);
    values_[radioReadback] = top << 24;
}

std::vector<std::vector<Registers::Write>> Registers::batches() const
{
    std::vector<std::vector<Write>> out;
    unsigned current = ~0u;
    for (const Access& a : accesses_) {
        if (a.kind != Kind::Write)
            continue;
        // The empty check opens the first batch whatever its command number. Reads between writes
        // of one command don't split its batch, and a command without writes yields none.
        if (out.empty() || a.command != current) {
            out.emplace_back();
            current = a.command;
        }
        out.back().push_back({a.address, a.value});
    }
    return out;
}

std::vector<uint32_t> Registers::writesTo(uint32_t address) const
{
    std::vector<uint32_t> out;
    for (const Write& w : writes_)
        if (w.address == address)
            out.push_back(w.value);
    return out;
}

std::vector<uint8_t> Registers::serveRead(std::span<const uint8_t> payload)
{
    // Rounded down to whole addresses: a payload of 10 bytes gets a response of 8.
    std::vector<uint8_t> response(payload.size() / 4 * 4);
    serveRead(payload, response);
    return response;
}

size_t Registers::serveRead(std::span<const uint8_t> payload, std::span<uint8_t> response)
{
    ++command_;
    size_t answered = 0;
    wire::Reader addresses(payload);
    while (addresses.remaining() >= 4) {
        const uint32_t address = addresses.be32();
        logRead(address);
        const uint32_t value = read(address);
        // Once the response is full, further addresses are still read, with their clearing,
        // failure counts and history, but not answered.
        if (answered + 4 <= response.size())
            for (int shift = 24; shift >= 0; shift -= 8)
                response[answered++] = static_cast<uint8_t>(value >> shift);
    }
    return answered;
}

void Registers::serveWrite(std::span<const uint8_t> payload)
{
    ++command_;
    wire::Reader pairs(payload);
    while (pairs.remaining() >= 8) {
        // Taken in its own statement because the evaluation order of function arguments is
        // unspecified, and the address must leave the reader before the value.
        const uint32_t address = pairs.be32();
        write(address, pairs.be32());
    }
}

// A new call for the same address replaces the count left from the earlier one.
void Registers::failReads(uint32_t address, unsigned count) { failing_[address] = count; }

std::vector<uint32_t> Registers::keyCacheEntry(unsigned entry)
{
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < chip::keyCacheEntryBytes / 4; ++i)
        words.push_back(peek(chip::keyCacheBase + chip::keyCacheEntryBytes * entry + 4 * i));
    return words;
}

void Registers::setEepromWindows(bool registerWindow, bool memoryWindow)
{
    registerWindow_ = registerWindow;
    memoryWindow_ = memoryWindow;
}

} // namespace zelsim
