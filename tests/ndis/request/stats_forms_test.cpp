// The forms of the private read-outs: rates, the transmit success and link
// quality figures, the private BSS list's layout by buffer length, and the size
// of the status record a buffer holds.

#include <gtest/gtest.h>

#include "ndis/request/stats_forms.h"

namespace zel {
namespace {

TEST(StatsForms, RatesBelowOneMbitKeepTheirKbitWithTheTopBit)
{
    EXPECT_EQ(statsRateForm(54'000), 54u);
    EXPECT_EQ(statsRateForm(1'000), 1u);
    EXPECT_EQ(statsRateForm(500), 0x800001F4u);
    EXPECT_EQ(statsRateForm(0), 0x80000000u);
}

TEST(StatsForms, SuccessAndQualityStayWithinAHundred)
{
    EXPECT_EQ(statsTxSuccessPercent(0), 100u);
    EXPECT_EQ(statsTxSuccessPercent(7), 93u);
    EXPECT_EQ(statsTxSuccessPercent(150), 100u);  // wraps in 32 bits, then held at 100
    EXPECT_EQ(statsLinkQuality(-96, 0), 0u);
    EXPECT_EQ(statsLinkQuality(-96, 46), 90u);
    EXPECT_EQ(statsLinkQuality(-90, 50), 100u);
}

TEST(StatsForms, TheBssListLayoutFollowsTheBufferLength)
{
    const struct {
        size_t length;
        bool format6;
        uint32_t format;
        uint32_t entrySize;
    } cases[] = {
        {5400, false, 1, 72},  // a multiple of 72 before the 50ths
        {5800, false, 6, 116}, {5400 + 1, false, 5, 108}, {5000, false, 4, 100}, {4600, false, 3, 92},
        {4400, false, 2, 88},  {6000, false, 2, 88},      {100, false, 3, 92},   {0, false, 1, 72},
        {5400, true, 6, 116},
    };
    for (const auto& c : cases) {
        const BssListLayout layout = statsBssListLayout(c.length, c.format6);
        EXPECT_EQ(layout.format, c.format) << c.length;
        EXPECT_EQ(layout.entrySize, c.entrySize) << c.length;
    }
}

TEST(StatsForms, TheStatusRecordTakesTheLargestSizeThatFits)
{
    const struct {
        size_t length;
        size_t size;
    } cases[] = {{400, 328}, {328, 328}, {327, 292}, {292, 292}, {291, 280}, {280, 280}, {279, 272}, {272, 272},
                 {271, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(statsStatusRecordSize(c.length), c.size) << c.length;
}

} // namespace
} // namespace zel
