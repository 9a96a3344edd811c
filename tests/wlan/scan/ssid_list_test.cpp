#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/wlan/scan/ssid_list.h"

namespace zel {
namespace {

std::string ssidAt(const SSID_LIST& list, uint32_t index)
{
    const SsidElement& e = list.ssids[index];
    return {reinterpret_cast<const char*>(e.ssid), e.length};
}

void add(SSID_LIST& list, const std::string& ssid)
{
    wlanSsidListAdd(list, reinterpret_cast<const uint8_t*>(ssid.data()), static_cast<uint32_t>(ssid.size()));
}

TEST(SsidList, AddsOnceCutsAndNamesAny)
{
    SSID_LIST list{};
    add(list, "home");
    add(list, "home");                  // already there
    add(list, std::string(40, 'w'));    // cut to 32
    add(list, "AnY");                   // the empty SSID, but the list is not empty
    add(list, "");
    ASSERT_EQ(list.count, 2u);
    EXPECT_EQ(list.secondCount, 2u);
    EXPECT_EQ(ssidAt(list, 0), "home");
    EXPECT_EQ(ssidAt(list, 1), std::string(32, 'w'));
    EXPECT_EQ(list.ssids[1].id, ssidElementId);

    wlanSsidListClear(list);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.secondCount, 0u);
    add(list, "ANY");
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.ssids[0].length, 0u);
}

TEST(SsidList, FullListTakesNoMore)
{
    SSID_LIST list{};
    for (uint32_t i = 0; i < ssidListCapacity + 3; ++i)
        add(list, "net" + std::to_string(i));
    EXPECT_EQ(list.count, ssidListCapacity);
    EXPECT_EQ(ssidAt(list, ssidListCapacity - 1), "net31");
}

} // namespace
} // namespace zel
