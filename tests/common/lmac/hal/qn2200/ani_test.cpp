// The older family's noise immunity: maximum immunity on a channel reset, software
// PHY error counting from the receive path, and a zero listen time.

#include <gtest/gtest.h>

#include "src/common/lmac/hal/qn2200/ani.h"
#include "src/common/lmac/hal/rx_desc.h"
#include "tests/common/lmac/hal/qn2200/older_board.h"

namespace zel::test {
namespace {

class Ani : public OlderBoard {
protected:
    // Attaches, then sets by hand the current channel and the Station mode the ANI calls run
    // under. The default, MAC 7 revision 2, is a chip that counts PHY errors in software.
    void up(uint32_t mac = 7, uint32_t revision = 2)
    {
        ASSERT_NE(attach(mac, revision), nullptr) << status;
        giveChannels();
        hal->channels.current = &hal->channels.records[0];
        hal->operatingMode = HalOpMode::Station;
    }
};

TEST_F(Ani, AChannelResetWithoutRestoreRaisesEveryImmunity)
{
    up();
    qn2200AniChannelReset(hal, 0);
    const Qn2200AniRecord* r = s->aniCurrent;
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->noiseImmunityLevel, 4);
    EXPECT_EQ(r->spurImmunityLevel, 7);
    EXPECT_EQ(r->ofdmWeakSignalOff, 0);
    EXPECT_EQ(r->cckWeakSignalThreshold, 1);
    EXPECT_EQ(r->firstStepLevel, 2);
    // The raised levels have to reach the chip as well as the record: bits 1 to 7 of 0x9924, bits
    // 12 to 17 of 0x9858 and bits 0 to 5 of 0xa208.
    EXPECT_EQ((regs.peek(0x9924) >> 1) & 0x7f, 16u);
    EXPECT_EQ((regs.peek(0x9858) >> 12) & 0x3f, 8u);
    EXPECT_EQ(regs.peek(0xa208) & 0x3f, 6u);
}

TEST_F(Ani, OnlyMac5Revision9CountsInHardware)
{
    up(7, 2);
    EXPECT_FALSE(qn2200AniHwPhyCounting(hal));
    qn2200AniChannelReset(hal, 1);
    Qn2200AniRecord* r = s->aniCurrent;
    // Starts from the lowest level, since the channel reset may leave another one and the check
    // below expects exactly one step up.
    r->noiseImmunityLevel = 0;
    mark();
    HalRxStatus phyError{};
    phyError.phyError = 17;
    // Runs ofdmTrigHigh + 1 times, so a threshold of 500 would get 501 events and be passed by
    // one.
    for (uint32_t i = 0; i <= r->ofdmTrigHigh; ++i)
        qn2200AniPhyErrEvent(hal, &phyError);
    EXPECT_EQ(r->noiseImmunityLevel, 1) << "the budget was passed once";
    EXPECT_EQ(s->aniStats.ofdmErrorsTotal, r->ofdmTrigHigh + 1);
    // A poll judges the software count; what the hardware counter holds is not read.
    const uint32_t counted = r->ofdmErrors;
    regs.set(0x812c, 0xc00100);
    // A nonzero value gives the poll an earlier reading to measure from; 0 would lead to the case
    // that AZeroListenTimeRestartsTheCounters covers.
    r->prevCycles = 1;
    regs.set(0x80f8, 2);
    HalNodeStats stats{};
    halAniPoll(hal, &stats, nullptr);
    EXPECT_EQ(r->ofdmErrors, counted);

    regs = {};
    zel_hal_detach(hal);
    up(5, 9);
    EXPECT_TRUE(qn2200AniHwPhyCounting(hal));
}

TEST_F(Ani, AZeroListenTimeRestartsTheCounters)
{
    up();
    qn2200AniChannelReset(hal, 1);
    Qn2200AniRecord* r = s->aniCurrent;
    r->listenTime = 500;
    // With 0 there is no earlier cycle reading to measure from, so the poll restarts: the 500
    // above gives way to 0 and both listen-time statistics go up by one.
    r->prevCycles = 0;
    HalNodeStats stats{};
    halAniPoll(hal, &stats, nullptr);
    EXPECT_EQ(r->listenTime, 0u);
    EXPECT_EQ(s->aniStats.listenTimeZero, 1u);
    EXPECT_EQ(s->aniStats.listenTimeNegative, 1u);
}

TEST_F(Ani, EventsBeforeTheFirstChannelResetDoNothing)
{
    up();
    mark();
    HalRxStatus phyError{};
    phyError.phyError = 25;
    // No channel reset has chosen a record yet, so the event and the poll have nothing to count
    // into and must leave the statistics alone.
    qn2200AniPhyErrEvent(hal, &phyError);
    HalNodeStats stats{};
    halAniPoll(hal, &stats, nullptr);
    EXPECT_EQ(s->aniStats.cckErrorsTotal, 0u);
}

} // namespace
} // namespace zel::test
