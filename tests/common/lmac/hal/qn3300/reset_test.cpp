// The qn3300 reset and channel change, judged by the register traffic the bench's
// register file logs and by what crossed the WMI boundary.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "sim/kernel/bench_fixture.h"
#include "src/common/lmac/hal/qn3300/reset.h"
#include "tests/common/lmac/hal/qn3300/reset_rig.h"

namespace zel::test {
namespace {

using namespace rigchan;

constexpr uint32_t resetControl = 0x7000;
constexpr uint32_t hostReset = 0x4000;
constexpr uint32_t rfBusRequest = 0x997c;

// Holds one rig at a time and replaces it whenever chip() is called, so a reference from an
// earlier call must not be used after the next one.
class QnReset : public zelsim::BenchTest {
protected:
    ResetRig& chip(uint32_t macVersion, uint16_t revision = 1)
    {
        // make_unique finishes the new rig before the assignment destroys the old one. The rig's
        // destructor allows for this order.
        rig_ = std::make_unique<ResetRig>(macVersion, revision);
        return *rig_;
    }
    void TearDown() override
    {
        // The rig goes first, while the bench it was built on is still up.
        rig_.reset();
        BenchTest::TearDown();
    }

    // What every reset must hold to: batches within one command and never held
    // across a stall or a poll.
    static void expectSoundWire()
    {
        EXPECT_LE(wire.largestBatch, 62u);
        EXPECT_EQ(wire.heldAcrossTime, 0u);
    }

    std::unique_ptr<ResetRig> rig_;
};

// A full reset writes the reset control register and a fast change does not. The answer covers the
// time since the last clearLogs, so that call must come before the reset being judged.
bool wasFull(const ResetRig& r) { return !r.writesTo(resetControl).empty(); }

TEST_F(QnReset, ChannelTourResetsFullyThenRetunesFast)
{
    struct Chip {
        uint32_t mac;
        uint16_t revision;
        uint32_t fastChange;   // what the last reset passes; 0x80 retunes only in the same mode
    };
    for (const Chip c : {Chip{0x80, 1, 0}, Chip{0xc0, 0, 1}, Chip{0x140, 1, 1}, Chip{0x180, 3, 1}}) {
        SCOPED_TRACE(c.mac);
        ResetRig& r = chip(c.mac, c.revision);
        // The three channels carry different flags, 0x10080, 0xc0 and 0x20100, so each step
        // changes the mode and forces a full reset.
        for (const HalChannelSummary& channel : {g2412Ht20, g2437, a5180Ht40}) {
            r.clearLogs();
            ASSERT_EQ(r.reset(channel), 1u) << channel.frequency << " status " << r.lastStatus;
            EXPECT_TRUE(wasFull(r)) << channel.frequency;
            // The reset bit is set once and released once; a second pulse would show as extra
            // entries.
            EXPECT_EQ(r.writesTo(resetControl), (std::vector<uint32_t>{1, 0}));
            EXPECT_EQ(r.hal->channels.current->frequency, channel.frequency);
            EXPECT_EQ(std::count(rig.calls.begin(), rig.calls.end(), "initCal"), 1);
            expectSoundWire();
        }
        r.clearLogs();
        // 5200 has the same flags as 5180, 0x20100, so only the frequency changes and the fast
        // path is open.
        ASSERT_EQ(r.reset(a5200Ht40, c.fastChange), 1u);
        EXPECT_FALSE(wasFull(r));
        EXPECT_TRUE(r.writesTo(hostReset).empty());
        // The RF bus is requested and given back. A missing 0 would mean that the fast change kept
        // hold of it.
        EXPECT_EQ(r.writesTo(rfBusRequest), (std::vector<uint32_t>{1, 0}));
        EXPECT_EQ(r.hal->channels.current->frequency, 5200);
        EXPECT_EQ(r.hal->channels.current->firstUse, 1u);
        EXPECT_EQ(std::count(rig.calls.begin(), rig.calls.end(), "initCal"), 0);
        expectSoundWire();
    }
}

TEST_F(QnReset, FastChangeNeedsAnIdleChipOfTheSameMode)
{
    struct Case {
        const char* what;
        uint32_t mac;
        HalChannelSummary next;
        uint32_t fastChange;
        void (*prepare)(ResetRig&);
        bool fast;
    };
    // Each row starts on 2437 with flags 0xc0. 2462 shares them, while g2412Ht20 has 0x10080 and
    // so counts as another mode.
    const Case cases[] = {
        {"retune allowed on 0x40", 0x40, g2462, 1, nullptr, true},
        {"retune not allowed on 0x40", 0x40, g2462, 0, nullptr, false},
        {"same channel and mode on 0x140", 0x140, g2437, 0, nullptr, true},
        {"another mode", 0xc0, g2412Ht20, 1, nullptr, false},
        {"after a full sleep", 0xc0, g2462, 1, [](ResetRig& r) { r.state->fullSleepMark = 1; }, false},
        {"a queue with frames", 0xc0, g2462, 1, [](ResetRig&) { rig.busyQueue = 3; }, false},
        {"no RF bus grant", 0xc0, g2462, 1, [](ResetRig& r) { r.regs.settle({0x997c, 1, false, 0x9c20, 1, 0, 50}); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetRig& r = chip(c.mac);
        ASSERT_EQ(r.reset(g2437), 1u);
        r.clearLogs();
        if (c.prepare != nullptr)
            c.prepare(r);
        // A refused fast change is no failure: the reset falls back to the full path and still
        // returns 1.
        ASSERT_EQ(r.reset(c.next, c.fastChange), 1u) << r.lastStatus;
        EXPECT_EQ(wasFull(r), !c.fast);
        expectSoundWire();
    }
    // A busy queue is seen before anything is written for the fast change.
    ResetRig& r = chip(0xc0);
    ASSERT_EQ(r.reset(g2437), 1u);
    rig.busyQueue = 0;
    r.clearLogs();
    ASSERT_EQ(r.reset(g2462, 1), 1u);
    // The bus request register stays untouched for the whole call, so the queue check comes before
    // the bus is asked for.
    EXPECT_TRUE(r.writesTo(rfBusRequest).empty());
}

TEST_F(QnReset, FailuresReportTheirStatus)
{
    struct Case {
        const char* what;
        HalChannelSummary channel;
        void (*prepare)(ResetRig&);
        uint32_t status;
        bool anyAccess;
    };
    // The rows run from early to late failures. Bad flags, an unlisted channel and a failed
    // wake-up end the reset before any register access. The 5 GHz double-rate channel is in the
    // list, so it gets past the lookup and fails only after some traffic.
    const Case cases[] = {
        {"both bands", {.frequency = 2412, .channelFlags = 0x1c0}, nullptr, 12, false},
        {"CCK and OFDM", {.frequency = 2412, .channelFlags = 0xe0}, nullptr, 12, false},
        {"not in the list", {.frequency = 2417, .channelFlags = 0xc0}, nullptr, 12, false},
        {"5 GHz double rate", a5220Dr, nullptr, 12, true},
        {"wake-up", g2437, [](ResetRig&) { rig.wakeOk = false; }, 3, false},
        {"reset bits stuck", g2437, [](ResetRig& r) { r.regs.settle({0x7000, 0, false, 0x7000, 3, 3, 0}); }, 3, true},
        {"radio", g2437, [](ResetRig&) { rig.radioOk = false; }, 3, true},
        {"power tables", g2437, [](ResetRig&) { rig.txPowerResult = 3; }, 3, true},
        {"board values", g2437, [](ResetRig&) { rig.boardValuesOk = false; }, 3, true},
        {"initial calibration", g2437, [](ResetRig&) { rig.initCalOk = false; }, 14, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetRig& r = chip(0x80);
        // Runs after chip(), because the rig's constructor puts all doubles back to success.
        if (c.prepare != nullptr)
            c.prepare(r);
        r.clearLogs();
        // clearLogs does not shorten the access log, so the counts before and after are compared.
        // Unlike writesTo, this log also shows reads.
        const size_t accessesBefore = r.regs.accesses().size();
        EXPECT_EQ(r.reset(c.channel), 0u);
        EXPECT_EQ(r.lastStatus, c.status);
        EXPECT_EQ(r.regs.accesses().size() != accessesBefore, c.anyAccess);
    }
}

TEST_F(QnReset, ChainMasksFollowTheChip)
{
    struct Case {
        uint32_t mac;
        uint32_t stored;
    };
    // All rows ask for three chains, mask 7. The chip cuts this down to what it has: 7 & 1 = 1 for
    // the first two, 7 & 3 = 3 for the others.
    for (const Case c : {Case{0xc0, 1}, Case{0x140, 1}, Case{0x80, 3}, Case{0x180, 3}}) {
        SCOPED_TRACE(c.mac);
        ResetRig& r = chip(c.mac, 3);
        ASSERT_EQ(r.reset(g2437, 0, HalOpMode::Station, 7, 7), 1u);
        EXPECT_EQ(r.writesTo(0x832c), (std::vector<uint32_t>{c.stored}));
        // Only the first write is compared, which leaves room for later writes to this register.
        EXPECT_EQ(r.writesTo(0x99a4).front(), c.stored);
    }
}

TEST_F(QnReset, KeepsWhatTheChipHeldAcrossTheReset)
{
    ResetRig& r = chip(0x80);
    r.regs.set(0x8058, 0);                   // no default antenna yet
    r.regs.set(0x8004, 0x2000000);           // bit 25 survives
    r.regs.set(0x1f04, 0x5a8);               // LED bits survive
    // The two top bits are there to be cut off: 0xc005 goes out as 0x0005 in the upper half of
    // 0x800c, above the last two BSSID bytes, 0x0605.
    r.state->assocId = 0xc005;
    const uint8_t bssid[6] = {1, 2, 3, 4, 5, 6};
    std::copy(std::begin(bssid), std::end(bssid), r.state->bssid);
    ASSERT_EQ(r.reset(g2437), 1u);
    // An antenna value of 0 read before the reset is replaced by 1; writing the 0 back would fail
    // here.
    EXPECT_EQ(r.writesTo(0x8058), (std::vector<uint32_t>{1}));
    EXPECT_EQ(r.writesTo(0x8000), (std::vector<uint32_t>{0x127f0300}));
    EXPECT_EQ(r.writesTo(0x8004).front(), 0x5634u | 0x800000 | 0x8000000 | 0x2000000);
    EXPECT_EQ(r.writesTo(0x800c), (std::vector<uint32_t>{0x0605 | 0x0005u << 16}));
    // The saved 0x5a8 comes back with the two low bits added: 0x5a8 | 0x3 = 0x5ab.
    EXPECT_EQ(r.writesTo(0x1f04), (std::vector<uint32_t>{0x5ab}));
    EXPECT_EQ(r.hal->channels.current->tunedAtTsf, 0x123456789u);
}

TEST_F(QnReset, ResetFixupOn140IsConsumedOnce)
{
    ResetRig& r = chip(0x140);
    r.hal->resetFixup = 1;
    ASSERT_EQ(r.reset(g2437), 1u);
    EXPECT_EQ(r.writesTo(0x50044), (std::vector<uint32_t>{0x20, 0x4000}));
    EXPECT_EQ(r.hal->resetFixup, 0u);
    r.clearLogs();
    // The other mode makes this a full reset too, so the missing writes come from the cleared
    // fixup and not from a fast change.
    ASSERT_EQ(r.reset(g2412Ht20), 1u);
    EXPECT_TRUE(r.writesTo(0x50044).empty());
}

TEST_F(QnReset, ResetHelpers)
{
    ResetRig& r = chip(0x14);
    EXPECT_TRUE(qn3300SetResetReg(r.hal, qn3300ResetPowerOn));
    EXPECT_EQ(r.writesTo(resetControl), (std::vector<uint32_t>{3, 0}));   // 0x14 cold-resets
    EXPECT_EQ(r.state->chipResetFlag, 1u);
    // A reset type of 3 is refused with false.
    EXPECT_FALSE(qn3300SetResetReg(r.hal, 3));

    // This replaces the rig, so r is no longer valid from here on.
    ResetRig& c0 = chip(0xc0);
    EXPECT_EQ(qn3300PhyDisable(c0.hal), 1u);
    EXPECT_EQ(c0.writesTo(resetControl), (std::vector<uint32_t>{1, 0}));
    c0.clearLogs();
    EXPECT_EQ(qn3300Disable(c0.hal), 1u);
    EXPECT_EQ(c0.writesTo(resetControl), (std::vector<uint32_t>{3, 0}));
    EXPECT_EQ(c0.writesTo(hostReset), (std::vector<uint32_t>{1, 0}));
    c0.clearLogs();
    rig.wakeOk = false;
    EXPECT_EQ(qn3300Disable(c0.hal), 0u);
    // When the wake-up fails, the chip must not be touched, so not a single write is allowed.
    EXPECT_EQ(c0.writeCount(), 0u);
}

} // namespace
} // namespace zel::test
