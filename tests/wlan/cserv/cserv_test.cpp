#include <gtest/gtest.h>

#include "wlan/channel/channel.h"
#include "wlan/cserv/cserv.h"

namespace zel {
namespace {

TEST(Cserv, AdhocBandNumbersNameTheirWirelessMode)
{
    struct Case {
        uint32_t band;
        uint32_t bit;
    };
    const Case cases[] = {
        {0, wmode::B}, {1, wmode::A}, {2, wmode::KelvoA}, {3, wmode::G}, {4, wmode::KelvoG}, {5, 0}, {6, wmode::A},
        {0xffffffff, wmode::A},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cservModeToBit(c.band), c.bit) << "band " << c.band;
}

} // namespace
} // namespace zel
