// Generic hardware timers over a HAL double that hands out the MAC's eight timer
// indices, keeps the TSF where a test puts it and records what is programmed.

#include "common/lmac/device/gen_timer.h"

#include <memory>
#include <string>
#include <vector>

#include "common/lmac/device/core/device.h"
#include "common/lmac/hal/hal.h"
#include "sim/kernel/bench_fixture.h"

namespace zel {
namespace {

// Indices 8 to 15, matching the bits set in freeIndices (0xFF00).
constexpr int32_t firstIndex = 8;
constexpr int32_t indexCount = 8;

struct TimerHal {
    HalState state{};  // first: the methods get this address
    uint32_t freeIndices = 0xFF00;  // bit n: index n may be handed out
    uint32_t tsf = 0;
    uint32_t trigger = 0;
    uint32_t threshold = 0;
    struct Start {
        uint32_t index, next, period;
    };
    std::vector<Start> starts;
    std::vector<uint32_t> stops;
    std::vector<uint32_t> interruptMasks;
};

TimerHal& of(HalState* hal) { return *reinterpret_cast<TimerHal*>(hal); }

// Which callback ran, for which argument.
std::vector<std::string> fired;
// The argument is the address of an int in the test body, so that int has to outlive any call of
// zel_gen_timer_isr that can reach it.
void onTrigger(void* argument) { fired.push_back("trigger " + std::to_string(*static_cast<int*>(argument))); }
void onOverflow(void* argument) { fired.push_back("overflow " + std::to_string(*static_cast<int*>(argument))); }

class GenTimers : public zelsim::BenchTest {
protected:
    void SetUp() override
    {
        BenchTest::SetUp();
        // The list is shared by all tests of this file and would otherwise still hold the
        // callbacks of the previous one.
        fired.clear();
        hal_ = std::make_unique<TimerHal>();
        HalMethodTable& m = hal_->state.methods;
        // Hands out the lowest free index and clears its bit, or answers -1 when none is left. The
        // tests count on this order: 8 first, then 9.
        m.hwTimerAlloc = [](HalState* h) -> int32_t {
            uint32_t& free = of(h).freeIndices;
            for (int32_t i = firstIndex; i < firstIndex + indexCount; ++i)
                if ((free & (1u << i)) != 0) {
                    free &= ~(1u << i);
                    return i;
                }
            return -1;
        };
        m.hwTimerFree = [](HalState* h, uint32_t index) { of(h).freeIndices |= 1u << index; };
        // Just records the call. No time passes in this double; a timer expires when a test sets
        // the trigger or threshold bits and calls zel_gen_timer_isr.
        m.hwTimerStart = [](HalState* h, uint32_t index, uint32_t next, uint32_t period) {
            of(h).starts.push_back({index, next, period});
        };
        m.hwTimerStop = [](HalState* h, uint32_t index) { of(h).stops.push_back(index); };
        // Reading does not clear the status, so the same bits are reported again until the test
        // changes them.
        m.getHwTimerStatus = [](HalState* h, uint32_t* trigger, uint32_t* threshold) {
            *trigger = of(h).trigger;
            *threshold = of(h).threshold;
        };
        m.getTsf32 = [](HalState* h) -> uint32_t { return of(h).tsf; };
        m.setInterrupts = [](HalState* h, uint32_t mask) -> uint32_t {
            of(h).interruptMasks.push_back(mask);
            return 0;
        };
        device_ = std::make_unique<ZelDevice>();
        device_->hal = &hal_->state;
        // Bits that belong to others are set beforehand, so a test can tell that starting and
        // stopping timers leaves them alone.
        device_->radio.interruptMask = otherInterrupts;
        ASSERT_EQ(zel_gen_timer_attach(device_.get()), 0u);
    }

    void TearDown() override
    {
        // Frees what the test left allocated. This comes before the resets because freeing needs
        // the device and gives the index back to the HAL.
        for (zel_gen_timer* timer : device_->genTimers.table)
            if (timer != nullptr)
                zel_gen_timer_free(device_.get(), timer);
        device_.reset();
        hal_.reset();
        BenchTest::TearDown();
    }

    zel_gen_timer* alloc(int& argument)
    {
        return zel_gen_timer_alloc(device_.get(), onTrigger, onOverflow, &argument);
    }

    static constexpr uint32_t otherInterrupts = 0xC0000071;
    TimerHal& hal() { return *hal_; }
    ZelDevice& device() { return *device_; }

private:
    std::unique_ptr<TimerHal> hal_;
    std::unique_ptr<ZelDevice> device_;
};

TEST_F(GenTimers, EachTimerTakesAHalIndexAndGivesItBackWhenFreed)
{
    int a = 1, b = 2;
    zel_gen_timer* first = alloc(a);
    zel_gen_timer* second = alloc(b);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->index, 8);
    EXPECT_EQ(second->index, 9);
    EXPECT_EQ(device().genTimers.table[8], first);
    EXPECT_EQ(first->argument, &a);

    zel_gen_timer_free(&device(), first);
    EXPECT_EQ(device().genTimers.table[8], nullptr);
    EXPECT_EQ(hal().freeIndices & 0xFF00, 0xFD00u);  // 8 back, 9 still out
    zel_gen_timer* again = alloc(a);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->index, 8);
}

TEST_F(GenTimers, NoHalTimerOrNoMemoryGivesNoTimerAndKeepsNothing)
{
    int argument = 0;
    for (int i = 0; i < indexCount; ++i)
        ASSERT_NE(alloc(argument), nullptr);
    // The record taken for a ninth timer is given back (the bench's leak check sees it).
    EXPECT_EQ(alloc(argument), nullptr);

    // Frees index 12 so that the HAL has a timer to give again and the failed allocation is the
    // sole reason for the null result.
    zel_gen_timer_free(&device(), device().genTimers.table[12]);
    zelsim::failNth(zelsim::Fault::Allocation, 1);
    EXPECT_EQ(alloc(argument), nullptr);
    // No HAL index was taken for the record that could not be made.
    EXPECT_NE(hal().freeIndices & (1u << 12), 0u);
}

TEST_F(GenTimers, APeriodicTimerWhoseTimeIsPastStartsAtTheNextPeriodBoundary)
{
    // Worked for the first row: next is 999'900, 100 behind the clock, and one period later is
    // 1'003'650, or now + 3650. A time equal to now counts as past and moves a full period. In the
    // third row next is 7501 behind, so three periods are added and the start lands at now + 3749.
    struct Case {
        uint32_t now;
        uint32_t next;
        uint32_t period;
        uint32_t programmed;
    } cases[] = {
        {1'000'000, 1'000'000 - 100, 3750, 1'000'000 + 3650},
        {1'000'000, 1'000'000, 3750, 1'000'000 + 3750},
        {1'000'000, 1'000'000 - 2 * 3750 - 1, 3750, 1'000'000 + 3749},
        {1'000'000, 1'000'000 - 100, 0, 1'000'000 - 100},  // runs once: as given
        {1'000'000, 1'000'000 + 5, 3750, 1'000'000 + 5},    // still ahead
        // Ahead across the wrap of the TSF word: so far behind that it is ahead again.
        {0xFFFFFFF0, 0, 100, 0},
    };
    int argument = 0;
    zel_gen_timer* timer = alloc(argument);
    ASSERT_NE(timer, nullptr);
    for (const Case& c : cases) {
        hal().tsf = c.now;
        // The same timer is started again for each row, so the record is emptied to leave exactly
        // one entry to look at.
        hal().starts.clear();
        zel_gen_timer_start(&device(), timer, c.next, c.period);
        ASSERT_EQ(hal().starts.size(), 1u);
        EXPECT_EQ(hal().starts[0].next, c.programmed) << std::hex << c.now << " " << c.next << " " << c.period;
        EXPECT_EQ(hal().starts[0].period, c.period);
        EXPECT_EQ(hal().starts[0].index, 8u);
    }
}

TEST_F(GenTimers, TheInterruptBitIsOnExactlyWhileATimerRuns)
{
    int a = 1, b = 2;
    zel_gen_timer* first = alloc(a);
    zel_gen_timer* second = alloc(b);
    zel_gen_timer_start(&device(), first, 100, 0);
    // Interrupts off while the mask changes, then the mask with the bit.
    EXPECT_EQ(hal().interruptMasks, (std::vector<uint32_t>{0, otherInterrupts | genTimerInterrupt}));
    EXPECT_EQ(device().radio.interruptMask, otherInterrupts | genTimerInterrupt);

    // Emptied because the next two calls must not touch the mask: the second start finds the bit
    // already on, and stopping the first leaves the second running.
    hal().interruptMasks.clear();
    zel_gen_timer_start(&device(), second, 200, 1000);
    zel_gen_timer_stop(&device(), first);
    EXPECT_TRUE(hal().interruptMasks.empty());
    // Bit n stands for index n, so bit 9 alone means that just the second timer is active.
    EXPECT_EQ(device().genTimers.activeMask, 1u << 9);

    // The last running timer takes the interrupt bit with it, again with interrupts off while the
    // mask changes.
    zel_gen_timer_stop(&device(), second);
    EXPECT_EQ(hal().stops, (std::vector<uint32_t>{8, 9}));
    EXPECT_EQ(hal().interruptMasks, (std::vector<uint32_t>{0, otherInterrupts}));
    EXPECT_EQ(device().radio.interruptMask, otherInterrupts);
    EXPECT_EQ(device().genTimers.activeMask, 0u);
}

TEST_F(GenTimers, OverflowCallbacksRunBeforeTriggerCallbacksEachLowestTimerFirst)
{
    int args[5] = {0, 1, 2, 3, 4};
    zel_gen_timer* timers[5];
    for (int i = 0; i < 5; ++i)
        timers[i] = alloc(args[i]);  // indices 8..12
    // The timer with argument 3, index 11, is allocated but left stopped, so its trigger bit below
    // must have no effect.
    for (int i : {0, 1, 2, 4})
        zel_gen_timer_start(&device(), timers[i], 100, 0);
    // 8 and 10 reach their time; 9 and 12 found it past, and 12 reached it too;
    // 11 is not running and 13 is nobody's: both are ignored.
    hal().trigger = (1u << 8) | (1u << 10) | (1u << 11) | (1u << 12);
    hal().threshold = (1u << 12) | (1u << 9) | (1u << 13);
    zel_gen_timer_isr(&device());
    // The arguments are the index less 8. Overflows come first, for 9 and 12, then the triggers
    // for 8 and 10. Index 12 is in both words but runs its overflow callback alone.
    EXPECT_EQ(fired, (std::vector<std::string>{"overflow 1", "overflow 4", "trigger 0", "trigger 2"}));

    // Nothing pending: nothing runs.
    fired.clear();
    hal().trigger = hal().threshold = 0;
    zel_gen_timer_isr(&device());
    EXPECT_TRUE(fired.empty());
    for (int i : {0, 1, 2, 4})
        zel_gen_timer_stop(&device(), timers[i]);
}

TEST_F(GenTimers, ATimerWithoutTheCallbackOfItsStatusIsSkipped)
{
    int argument = 7;
    zel_gen_timer* once = zel_gen_timer_alloc(&device(), onTrigger, nullptr, &argument);
    ASSERT_NE(once, nullptr);
    zel_gen_timer_start(&device(), once, 100, 0);
    // With both bits set the overflow takes precedence. This timer has no overflow callback, so
    // nothing runs and the trigger callback does not stand in for it.
    hal().trigger = hal().threshold = 1u << 8;
    zel_gen_timer_isr(&device());
    EXPECT_TRUE(fired.empty());
    // With the threshold bit gone the same trigger bit now reaches the trigger callback.
    hal().threshold = 0;
    zel_gen_timer_isr(&device());
    EXPECT_EQ(fired, (std::vector<std::string>{"trigger 7"}));
    zel_gen_timer_stop(&device(), once);
}

} // namespace
} // namespace zel
