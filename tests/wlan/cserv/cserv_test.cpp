/*
 * Checks the mode cservModeToBit gives for an ad hoc band number: 0 to 4 have their own entries, 5
 * gives an empty set, and 6 and 0xffffffff give A.
 */
#include <gtest/gtest.h>

#include "wlan/channel/channel.h"
#include "wlan/cserv/cserv.h"

namespace zel {
namespace {

TEST(Cserv, AdhocBandNumbersNameTheirWirelessMode)
{
    struct Case {
        uint32_t band;
        WlanModes bit;
    };
    const Case cases[] = {
        {0, WlanMode::B}, {1, WlanMode::A}, {2, WlanMode::KelvoA}, {3, WlanMode::G}, {4, WlanMode::KelvoG}, {5, {}}, {6, WlanMode::A},
        {0xffffffff, WlanMode::A},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cservModeToBit(c.band), c.bit) << "band " << c.band;
}

} // namespace
} // namespace zel
