// The country a connect scan adopts from the Country elements it heard, on an
// adapter of a world-roaming board that came up on the bench, with a scan list
// the case writes. The poll is kept from scanning, so the list stays as written.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"
#include "sim/adapter/eeprom_builder.h"
#include "tests/system/system_bench.h"
#include "wlan/channel/channel.h"
#include "wlan/cserv/country.h"
#include "wlan/cserv/cserv.h"
#include "wlan/cserv/cserv_info.h"
#include "wlan/scan/bss_descr.h"
#include "wlan/scan/scan_list.h"
#include "wlan/scan/scan_table.h"

namespace {

using systest::Host;
using zel::CountryScanResult;

// A world-roaming domain: the device's country may follow what the air says.
constexpr uint16_t worldDomain = 0x64;

class CountryAdoption : public systest::SystemTest {
protected:
    void SetUp() override
    {
        SystemTest::SetUp();
        EXPECT_EQ(host.driverEntry(), STATUS_SUCCESS);
        zelsim::adapter(0).registers().setEeprom(zelsim::EepromBuilder{}
                                                     .macAddress(systest::boardAddress(0))
                                                     .bands(zelsim::eeprom1::bands2GHz | zelsim::eeprom1::bands5GHz)
                                                     .le16(zelsim::eeprom1::regDomain1, worldDomain)
                                                     .words());
        adapter_ = &host.initialize({NdisMedium802_3}, 0);
        ASSERT_EQ(adapter_->status, NDIS_STATUS_SUCCESS);
        run([](zel::WLAN_DEV_INFO& a) {
            ASSERT_NE(zel::devCountryIsSet(a.glue), 0u);
            a.mediaStreamMode = 1;
            zel::cservScanAbort(a);
            a.cserv->scanList.count = 0;
        });
    }

    void TearDown() override
    {
        run([](zel::WLAN_DEV_INFO& a) {
            zel::SCAN_LIST& l = a.cserv->scanList;
            for (uint32_t i = 0; i < l.count; ++i)
                zel::wlanBssDescrReleaseIes(l.entries[i]);
            l.count = 0;
        });
        host.halt(*adapter_);
        SystemTest::TearDown();
    }

    template <typename Body>
    void run(Body body)
    {
        ASSERT_TRUE(zelsim::runOnNdisThread([&] { body(ctx()); }));
    }

    zel::WLAN_DEV_INFO& ctx() { return *static_cast<zel::WLAN_DEV_INFO*>(adapter_->context()); }
    zel::SCAN_LIST& list() { return ctx().cserv->scanList; }

    zel::WLAN_CHANNEL* channel(uint16_t frequency)
    {
        zel::WLAN_CHANNEL_LIST* l = ctx().activeConfig.pClist;
        for (uint16_t i = 0; l && i < l->count; ++i)
            if (l->channels[i].frequency == frequency)
                return &l->channels[i];
        return nullptr;
    }

    // An access point on `frequency` that announces `country` (none when empty),
    // with saved elements, so that a removal must free them.
    zel::BSSDESCR& add(uint8_t id, uint16_t frequency, const char* country)
    {
        zel::BSSDESCR& e = list().entries[list().count++];
        std::memset(static_cast<void*>(&e), 0, sizeof(e));
        const uint8_t bssid[6] = {0x02, 0, 0, 0, 0, id};
        std::memcpy(e.bssid, bssid, 6);
        e.type = zel::BssType::Infrastructure;
        e.channel = channel(frequency);
        EXPECT_NE(e.channel, nullptr) << frequency;
        // Access points without HT, on the station's HT channels.
        e.flags = frequency > 5000 ? zel::chan::Mode11a : zel::chan::Mode11g;
        if (country[0] != 0) {
            const uint8_t element[] = {7, 6, static_cast<uint8_t>(country[0]), static_cast<uint8_t>(country[1]),
                                       ' ', 1, 11, 20};
            std::memcpy(e.country, element, sizeof(element));
        }
        e.savedIesLength = 8;
        e.savedIes = static_cast<uint8_t*>(zel::osMemAlloc(e.savedIesLength));
        std::memset(e.savedIes, 0, e.savedIesLength);
        return e;
    }

    CountryScanResult examine()
    {
        CountryScanResult r = CountryScanResult::NoList;
        run([&](zel::WLAN_DEV_INFO& a) { r = zel::cservCountryFromScan(a, &a.cserv->scanList); });
        return r;
    }

    std::string configured() const
    {
        const uint8_t* c = static_cast<zel::WLAN_DEV_INFO*>(adapter_->context())->activeConfig.currentCountry;
        return std::string(reinterpret_cast<const char*>(c + 1), 2);
    }

    std::vector<uint8_t> listedIds()
    {
        std::vector<uint8_t> ids;
        for (uint32_t i = 0; i < list().count; ++i)
            ids.push_back(list().entries[i].bssid[5]);
        return ids;
    }

    Host::Adapter* adapter_ = nullptr;
};

// The most announced code wins, the earliest of equal counts; each band keeps
// the earliest BSS that announced it, by BSSID.
TEST_F(CountryAdoption, TheMostAnnouncedCodeWinsAndTheEarliestOfATie)
{
    struct Case {
        const char* name;
        std::vector<const char*> countries;  // by entry, on 2412, 5180, 2437, 5200, 2462
        const char* adopted;
        uint8_t carrier2GHz;  // id of the 2.4 GHz carrier, 0 none
        uint8_t carrier5GHz;
    };
    const uint16_t frequencies[] = {2412, 5180, 2437, 5200, 2462};
    const Case cases[] = {
        {"three against two", {"JP", "DE", "DE", "JP", "DE"}, "DE", 3, 2},
        {"two and two", {"JP", "DE", "DE", "JP", ""}, "JP", 1, 4},
        {"a code of one entry", {"", "", "", "", "JP"}, "JP", 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run([](zel::WLAN_DEV_INFO& a) {
            a.countrySeen2GHz = 0;
            a.countrySeen5GHz = 0;
        });
        list().count = 0;
        for (size_t i = 0; i < c.countries.size(); ++i)
            add(static_cast<uint8_t>(i + 1), frequencies[i], c.countries[i]);
        zel::CountryTally tally{};
        zel::CountryTallyResult found = zel::CountryTallyResult::NoList;
        run([&](zel::WLAN_DEV_INFO& a) { found = zel::cservCountryTally(a, &a.cserv->scanList, tally); });
        ASSERT_EQ(found, zel::CountryTallyResult::Found);
        EXPECT_EQ(std::string(tally.country, 2), c.adopted);
        EXPECT_EQ(tally.entries, 5u);
        EXPECT_EQ(tally.entries5GHz, 2u);
        EXPECT_EQ(ctx().cserv->countryBss2[5], c.carrier2GHz);
        EXPECT_EQ(ctx().cserv->countryBss5[5], c.carrier5GHz);
        EXPECT_EQ(ctx().countrySeen2GHz, c.carrier2GHz != 0);
        EXPECT_EQ(ctx().countrySeen5GHz, c.carrier5GHz != 0);
        run([](zel::WLAN_DEV_INFO& a) {
            for (uint32_t i = 0; i < a.cserv->scanList.count; ++i)
                zel::wlanBssDescrReleaseIes(a.cserv->scanList.entries[i]);
        });
    }
}

// A new country goes to the device and the configuration, the channel list is
// rebuilt for it, and the entries on channels it excludes leave the list with
// their saved elements; the scan confirm does this before it selects.
TEST_F(CountryAdoption, ANewCountryRebuildsTheChannelListAndPrunesTheList)
{
    ASSERT_NE(channel(5260), nullptr);
    add(1, 2412, "JP");
    add(2, 5260, "");
    add(3, 2462, "").flags = zel::chan::Mode11ng;
    add(4, 5180, "JP");
    add(5, 5260, "JP").flags = zel::chan::Mode11na;
    add(6, 2437, "JP");
    EXPECT_EQ(examine(), CountryScanResult::Adopted);
    EXPECT_EQ(configured(), "JP");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ctx().config.currentCountry + 1), 2), "JP");
    EXPECT_EQ(ctx().countryApplied, 1);
    EXPECT_TRUE(channel(5260)->flags.any(zel::ChanFlag::Excluded)) << "Japan has no 5.26 GHz";
    EXPECT_FALSE(channel(2462)->flags.any(zel::ChanFlag::Excluded));
    EXPECT_FALSE(channel(5180)->flags.any(zel::ChanFlag::Excluded));

    run([](zel::WLAN_DEV_INFO& a) { zel::cservScanListPrune(a); });
    // The last entry takes each removed one's place.
    EXPECT_EQ(listedIds(), (std::vector<uint8_t>{1, 6, 3, 4}));
    EXPECT_EQ(ctx().cserv->countryBss5[5], 4) << "the carrier of the 5 GHz band is found again by its BSSID";

    // The same air again confirms the country in force and changes nothing.
    EXPECT_EQ(examine(), CountryScanResult::Confirmed);
    EXPECT_EQ(ctx().countryApplied, 1);
    EXPECT_EQ(listedIds(), (std::vector<uint8_t>{1, 6, 3, 4}));
}

// What an examination does without a country to adopt.
TEST_F(CountryAdoption, WithoutACountryToAdoptNothingChanges)
{
    // Country elements ignored: only the applied mark is cleared.
    run([](zel::WLAN_DEV_INFO& a) {
        a.countryApplied = 1;
        a.countrySeen2GHz = 1;
        a.noCountryInScan = 1;
        a.activeConfig.ignore11dBeacon = 1;
    });
    add(1, 2412, "DE");
    EXPECT_EQ(examine(), CountryScanResult::NotApplicable);
    EXPECT_EQ(ctx().countryApplied, 0);
    EXPECT_EQ(ctx().countrySeen2GHz, 1);
    EXPECT_EQ(ctx().noCountryInScan, 1);
    EXPECT_EQ(configured(), std::string(reinterpret_cast<const char*>(ctx().config.currentCountry + 1), 2));
    run([](zel::WLAN_DEV_INFO& a) { a.activeConfig.ignore11dBeacon = 0; });

    // An infrastructure scan without Country elements.
    list().count = 0;
    zel::wlanBssDescrReleaseIes(list().entries[0]);
    add(1, 2412, "");
    EXPECT_EQ(examine(), CountryScanResult::NotApplicable);
    EXPECT_EQ(ctx().noCountryInScan, 1);

    // Without memory for its work table the tally finds nothing.
    list().count = 0;
    zel::wlanBssDescrReleaseIes(list().entries[0]);
    add(1, 2412, "DE");
    zelsim::failNth(zelsim::Fault::Allocation, 1);
    EXPECT_EQ(examine(), CountryScanResult::NotApplicable);
    EXPECT_EQ(ctx().noCountryInScan, 1);

    // A country the device cannot take (its channel list is not built) is
    // refused, and does not become the configured country.
    const std::string before = configured();
    zelsim::failNth(zelsim::Fault::Allocation, 2);
    EXPECT_EQ(examine(), CountryScanResult::Refused);
    EXPECT_EQ(ctx().countryApplied, 0);
    EXPECT_EQ(ctx().noCountryInScan, 0);
    EXPECT_EQ(configured(), before);

    // An independent BSS wanted: independent BSSs were heard, else how long
    // the scan dwelt decides.
    run([](zel::WLAN_DEV_INFO& a) {
        a.activeConfig.bssType = static_cast<uint32_t>(zel::BssType::Independent);
        a.pOwnBss->type = zel::BssType::Independent;
    });
    struct IbssCase {
        bool ibssHeard;
        uint32_t dwellStep;
        CountryScanResult result;
        uint8_t longestDwellMark;
    };
    for (const IbssCase& c : {IbssCase{true, 2, CountryScanResult::NoCountryIbssSeen, 0},
                              IbssCase{false, 0, CountryScanResult::Refused, 0},
                              IbssCase{false, 2, CountryScanResult::NoCountryLongestDwell, 1}}) {
        SCOPED_TRACE(c.dwellStep);
        list().count = 0;
        zel::wlanBssDescrReleaseIes(list().entries[0]);
        add(1, 2412, "").type = c.ibssHeard ? zel::BssType::Independent : zel::BssType::Infrastructure;
        run([&](zel::WLAN_DEV_INFO& a) {
            a.cserv->dwellStep = c.dwellStep;
            a.noCountryAtLongestDwell = 0;
        });
        EXPECT_EQ(examine(), c.result);
        EXPECT_EQ(ctx().noCountryAtLongestDwell, c.longestDwellMark);
    }

    // An empty list.
    list().count = 0;
    zel::wlanBssDescrReleaseIes(list().entries[0]);
    EXPECT_EQ(examine(), CountryScanResult::NoList);
}

} // namespace
