// The rate maps of a wireless mode, the channel list the device builds from the
// HAL's regulatory code and hands up, the transmit-power limit, and the country
// operations.

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "common/lmac/device/chan/modes.h"
#include "common/lmac/device/country.h"
#include "common/lmac/device/glue/upcall.h"
#include "common/lmac/hal/rate_table.h"
#include "common/lmac/hal/regdomain/regdomain.h"
#include "tests/common/lmac/device/chan/radio_rig.h"

namespace zel::test {
namespace {

// Checks the tables and limits that depend on the wireless mode and the country. DeviceRegulatory
// replaces the HAL's mode and channel-edge queries, lets the regulatory code build a list from
// them, and reads what reached the channelListSetup upcall out of listUpcall. DeviceRates hands
// the device a small rate table of its own and reads the maps that zel_setcurmode derives from it;
// its power test reads the limits logged in radioLog. Both logs are global because plain function
// pointers fill them, so each SetUp clears them before a test starts.
struct ListUpcall {
    uint32_t calls = 0;
    uint32_t kind = 0;
    uint16_t country = 0;
    std::vector<HalChannelSummary> channels;
};
ListUpcall listUpcall;

// Copies the entries instead of keeping the pointer: the tests read them after zel_getchannels has
// returned, when its allocations are expected to be gone.
int channelListSetup(DevGlueHandle*, uint32_t kind, const HalChannelSummary* channels, uint32_t count,
                     const uint8_t*, uint32_t, uint16_t country)
{
    ++listUpcall.calls;
    listUpcall.kind = kind;
    listUpcall.country = country;
    listUpcall.channels.assign(channels, channels + count);
    return 0;
}

constexpr HalModes dualBand = HalMode::A | HalMode::B | HalMode::G | HalMode::NgHt20 | HalMode::NaHt20;

class DeviceRegulatory : public RadioRig {
protected:
    void SetUp() override
    {
        // The base goes first: it fills the HAL method table and the device that the lines below
        // adjust.
        RadioRig::SetUp();
        listUpcall = {};
        upcalls_.channelListSetup = channelListSetup;
        device().upcalls = &upcalls_;
        HalState& h = hal().state;
        // The HAL's capabilities, its mode query and both masks of the device start out equal, so
        // no mode is lost by default and a test can narrow just the one it is about.
        h.caps.wirelessModes = dualBand;
        h.priv.getWirelessModes = [](HalState*) { return dualBand; };
        // The ranges are wide enough to keep the usual channels: 2412 lies between 2312 and 2732,
        // and 5180 between 4920 and 6100. Returning true says that the band exists at all.
        h.priv.getChannelEdges = [](HalState*, uint32_t flags, uint16_t* low, uint16_t* high) {
            const bool five = (flags & halchan::Band5GHz) != 0;
            *low = five ? 4920 : 2312;
            *high = five ? 6100 : 2732;
            return true;
        };
        h.priv.radioChannelOp = [](HalState*, HalChannelSummary*, uint32_t) { return true; };
        device().attach.wirelessModes = dualBand;
        device().attach.netBandModes = dualBand;
    }

private:
    // The device holds only a pointer to this table, so it has to outlive SetUp.
    DevUpcallTable upcalls_{};
};

TEST_F(DeviceRegulatory, TheChannelListGoesUpOnceAndItsBandsAreCountedByFrequency)
{
    ASSERT_EQ(zel_getchannels(&device(), countryUnitedStates, 0, 0), NDIS_STATUS_SUCCESS);
    ASSERT_EQ(listUpcall.calls, 1u);
    EXPECT_EQ(listUpcall.kind, devChannelListAtAttach);
    // The sets fold repeated frequencies into one. An entry without the 2 GHz flag lands in high,
    // the same split as devBand2GHz and devBandOther.
    std::set<uint16_t> low, high;
    for (const HalChannelSummary& c : listUpcall.channels)
        ((c.channelFlags & halchan::Band2GHz) ? low : high).insert(c.frequency);
    ASSERT_FALSE(low.empty());
    ASSERT_FALSE(high.empty());
    // 11g and 11ng HT20 list each 2.4 GHz frequency twice; it counts once.
    EXPECT_GT(listUpcall.channels.size(), low.size() + high.size());
    EXPECT_EQ(device().radio.channelCounts[devBand2GHz], low.size());
    EXPECT_EQ(device().radio.channelCounts[devBandOther], high.size());
    // The array handed to the upcall was temporary and has been freed by now.
    EXPECT_EQ(zelsim::liveAllocations(), 0u);
}

TEST_F(DeviceRegulatory, NoChannelLeftGivesInvalidDataAndNoList)
{
    // With no range for either band, each candidate channel is dropped. The upcall is then left
    // out altogether, not made with a count of zero.
    hal().state.priv.getChannelEdges = [](HalState*, uint32_t, uint16_t*, uint16_t*) { return false; };
    EXPECT_EQ(zel_getchannels(&device(), countryUnitedStates, 0, 0), zelDevInvalidData);
    EXPECT_EQ(listUpcall.calls, 0u);
}

// A band setting that leaves the board none of its bands lists the board's own.
TEST_F(DeviceRegulatory, NoModeOfTheBoardLeftListsTheBoardsModes)
{
    // Static, so that the lambda can return it without a capture; with a capture it would no
    // longer convert to a plain function pointer.
    static constexpr HalModes board2GHz = HalMode::B | HalMode::G;
    hal().state.caps.wirelessModes = board2GHz;
    hal().state.priv.getWirelessModes = [](HalState*) { return board2GHz; };
    // Two modes the board lacks and an empty mask: each has nothing in common with B and G, and
    // each must fall back to both of them.
    for (const HalModes asked : {HalModes{HalMode::A}, HalModes{HalMode::DoubleRate2}, HalModes{}}) {
        device().attach.netBandModes = asked;
        EXPECT_EQ(zel_mode_mask(device()), board2GHz) << asked.bits();
        // Cleared on each pass, or the list of the previous pass could satisfy the checks below.
        listUpcall = {};
        ASSERT_EQ(zel_getchannels(&device(), countryUnitedStates, 0, 0), NDIS_STATUS_SUCCESS) << asked.bits();
        ASSERT_FALSE(listUpcall.channels.empty()) << asked.bits();
        for (const HalChannelSummary& c : listUpcall.channels)
            EXPECT_NE(c.channelFlags & halchan::Band2GHz, 0u) << c.frequency;
    }
}

TEST_F(DeviceRegulatory, NoMemoryForTheListIsAResourceFailure)
{
    // The first allocation of the call fails. The status differs from that of an empty list, so a
    // caller can tell the two causes apart.
    zelsim::failNth(zelsim::Fault::Allocation, 1);
    EXPECT_EQ(zel_getchannels(&device(), countryUnitedStates, 0, 0), NDIS_STATUS_RESOURCES);
    EXPECT_EQ(listUpcall.calls, 0u);
}

TEST(DeviceModeMask, RelativesOfAMissingBaseModeAreDropped)
{
    HalState hal{};
    // With all bits set here, only the device's two masks can limit the result.
    hal.caps.wirelessModes = HalModes::fromBits(~0u);
    ZelDevice device{};
    device.hal = &hal;
    // A and G are both missing, so the three double-rate modes lose their base and B alone
    // remains.
    device.attach.wirelessModes = HalMode::B | HalMode::DoubleRate2 | HalMode::DoubleRate5 | HalMode::DoubleRate5Static;
    device.attach.netBandModes = HalModes::fromBits(~0u);
    EXPECT_EQ(zel_mode_mask(device), HalMode::B);
    // This adds to the earlier bits, so B and DoubleRate2 are still in the first mask. They drop
    // out of the result because the second mask lacks them.
    device.attach.wirelessModes.set(HalMode::A | HalMode::G);
    device.attach.netBandModes = HalMode::A | HalMode::DoubleRate5 | HalMode::G;  // the second mask decides too
    EXPECT_EQ(zel_mode_mask(device), HalMode::A | HalMode::DoubleRate5 | HalMode::G);
}

TEST_F(DeviceRegulatory, ACountryByNameOrByCodeRebuildsTheListForTheStation)
{
    // The two letters are enough and the trailing space does no harm. The code 0 passed beside
    // them is not used.
    ASSERT_EQ(zel_set_country(&device(), "US ", 0), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(device().config.countryCode, countryUnitedStates);
    EXPECT_EQ(listUpcall.kind, devChannelListCountry);
    EXPECT_EQ(listUpcall.country, countryUnitedStates);
    // A name without its second letter is no name: the code counts.
    ASSERT_EQ(zel_set_country(&device(), "U", countryUnitedStates), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(device().config.countryCode, countryUnitedStates);
    // One list for each call, even though the second call set the country that was already in
    // force.
    EXPECT_EQ(listUpcall.calls, 2u);
    EXPECT_EQ(zel_get_channel_info(&device(), "US"), countryUnitedStates);
}

TEST_F(DeviceRegulatory, TheCurrentCountryRecordNamesTheEnvironment)
{
    struct Case {
        uint16_t country;
        // All three bytes can be letters, as in 'U', 'S', 'O', with no terminator. They are
        // therefore copied and compared as memory, not as strings.
        char iso[3];
        uint8_t fromString;
        char expected[3];
        uint8_t mayChange;
    };
    const Case cases[] = {
        {0, {'U', 'S', 0}, 0, {0, 0, 0}, 1},               // no country: no letters
        {840, {'U', 'S', 0}, 0, {'U', 'S', 'I'}, 0},       // indoor unless said otherwise
        {840, {'U', 'S', 'O'}, 0, {'U', 'S', 'O'}, 0},
    };
    for (const Case& c : cases) {
        hal().state.reg.currentCountry = c.country;
        std::memcpy(hal().state.reg.iso, c.iso, 3);
        device().attach.countryFromString = c.fromString;
        // The record is a flat byte buffer: the country code in the first two bytes, the
        // may-change mark in byte 8 and three letters from byte 9.
        uint8_t record[zelCountryRecordSize] = {};
        EXPECT_EQ(zel_get_current_country(&device(), record), NDIS_STATUS_SUCCESS);
        uint16_t code = 0;
        std::memcpy(&code, record, sizeof(code));
        EXPECT_EQ(code, c.country);
        EXPECT_EQ(std::memcmp(record + 9, c.expected, 3), 0) << c.country;
    }
    // A country given by name may not be changed by the station.
    hal().state.reg.eepromCode = 0;  // world roaming: may change
    device().attach.countryFromString = 1;
    uint8_t record[zelCountryRecordSize] = {};
    zel_get_current_country(&device(), record);
    EXPECT_EQ(record[8], 0);
}

TEST_F(DeviceRegulatory, TheRegulatoryDomainIsTheHalsAnswer)
{
    // The HAL answers 1 or 0, and the device operation has to turn that into an NDIS status.
    hal().state.methods.setRegulatoryDomain = [](HalState*, uint16_t code, uint32_t*) -> uint32_t {
        return code == 0x10 ? 1 : 0;
    };
    EXPECT_EQ(zel_set_regdomain(&device(), 0x10), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(zel_set_regdomain(&device(), 0x11), NDIS_STATUS_FAILURE);
}

class DeviceRates : public RadioRig {};

TEST_F(DeviceRates, TheRateMapsFollowTheModesTable)
{
    HalRateTable table{};
    // Must come before the rows are entered. Left at zero, an unknown code such as 0x42 would
    // point to index 0 and pass for the 6000 kbps rate.
    std::memset(table.rateCodeToIndex, halRateNone, sizeof(table.rateCodeToIndex));
    // The dot11 value counts units of 500 kbps: 54000 / 500 = 108 and 2500 / 500 = 5. The first
    // row is 6000 / 500 = 12 with the top bit added.
    const struct {
        uint8_t code;
        uint32_t kbps;
        uint8_t dot11;
    } rows[] = {{0x0b, 6000, 0x80 | 12}, {0x0c, 54000, 108}, {0x0d, 2500, 5}};
    for (uint8_t i = 0; i < 3; ++i) {
        table.info[i] = {.valid = true, .rateKbps = rows[i].kbps, .rateCode = rows[i].code, .dot11Rate = rows[i].dot11};
        table.rateCodeToIndex[rows[i].code] = i;
    }
    table.rateCount = 3;
    device().radio.rateTables[devModeIndex(DevMode::G)] = &table;

    zel_setcurmode(&device(), DevMode::G);
    // A reference, so the checks after the switch to 11a see the new state.
    const ZelRadio& r = device().radio;
    EXPECT_EQ(r.rateCodeMap[0x0c], 1);
    EXPECT_EQ(r.rateCodeMap[0x42], halRateNone);
    const struct {
        uint8_t code;
        ZelRateMapEntry entry;
    } expected[] = {
        {0x0b, {6000, 12, 160, 40}},   // the basic mark is not part of the rate
        {0x0c, {54000, 108, 40, 10}},
        {0x0d, {2500, 5, 500, 130}},   // a rate the blink table does not list
        {0x42, {0, 0, 500, 130}},      // no rate at all
    };
    for (const auto& e : expected) {
        const ZelRateMapEntry& got = r.rateMap[e.code];
        EXPECT_EQ(got.kbps, e.entry.kbps) << int(e.code);
        EXPECT_EQ(got.hwRate, e.entry.hwRate) << int(e.code);
        EXPECT_EQ(got.ledOnMs, e.entry.ledOnMs) << int(e.code);
        EXPECT_EQ(got.ledOffMs, e.entry.ledOffMs) << int(e.code);
    }
    EXPECT_EQ(r.currentRates, &table);
    EXPECT_EQ(r.is11g, 1);
    zel_setcurmode(&device(), DevMode::A);  // no table for 11a here
    EXPECT_EQ(r.is11g, 0);
    EXPECT_EQ(r.currentRates, nullptr);
    // The old mode's entries are wiped too: code 0x0c had index 1 under 11g.
    EXPECT_EQ(r.rateCodeMap[0x0c], halRateNone);
}

TEST_F(DeviceRates, TheOverrideWinsOverTheLimitAndAnUnchangedLimitIsNotResent)
{
    // The HAL takes every limit it is given.
    hal().state.methods.getCapability = [](HalState*, HalCap id, uint32_t sub, uint32_t* value) -> uint32_t {
        if (id != HalCap::TxPower)
            return HAL_EINVAL;
        *value = sub == 1 && !radioLog.txPowerLimits.empty() ? radioLog.txPowerLimits.back() : 0;
        return HAL_OK;
    };
    device().config.txPowerLimit = 60;
    zel_update_txpow(&device(), 0);
    // The limits wanted by the four calls are 60, 40, 40 and 40. Only the first two differ from
    // the limit in force, so only they reach the HAL.
    device().config.txPowerOverride = 40;
    zel_update_txpow(&device(), 0);
    zel_update_txpow(&device(), 0);
    device().config.txPowerLimit = 30;  // ignored while the override holds
    zel_update_txpow(&device(), 0);
    EXPECT_EQ(radioLog.txPowerLimits, (std::vector<uint32_t>{60, 40}));
    EXPECT_EQ(device().radio.txPowerApplied, 40u);
}

} // namespace
} // namespace zel::test
