/*
 * Checks the HAL helpers area by area: bit reversal, airtime and rate tables, clock and channel
 * conversions, transmit-queue properties, capabilities, diagnostic requests and the noise floor.
 * The tests write straight into the zeroed HalState from the fixture, so each one first sets the
 * fields and function pointers its helper depends on, and register requests end in the fake WMI's
 * map. Airtime and clock results follow the current channel, so onChannel has to run before them
 * in every case that names channel flags.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "src/common/lmac/hal/helpers.h"
#include "src/common/lmac/hal/regdomain/regdomain.h"
#include "tests/common/lmac/hal/hal_fixture.h"

namespace zel::test {
namespace {

class Helpers : public HalBench {
protected:
    // A small table: 1 Mbit/s CCK, 11 Mbit/s CCK with short preamble, 6 and 54 Mbit/s OFDM.
    void SetUp() override
    {
        HalBench::SetUp();
        table = static_cast<HalRateTable*>(std::calloc(1, sizeof(HalRateTable)));
        table->rateCount = 4;
        table->info[0] = {.valid = true, .phy = HalPhy::Cck, .rateKbps = 1000, .rateCode = 0x1b, .controlRate = 0};
        // Together rateCode and shortPreamble give 0x18 | 0x04 = 0x1c, the second code that
        // RateTableCompletesOnce looks up for this row.
        table->info[1] = {.valid = true, .phy = HalPhy::Cck, .rateKbps = 11000, .rateCode = 0x18,
                          .shortPreamble = 0x04, .controlRate = 1};
        table->info[2] = {.valid = true, .phy = HalPhy::Ofdm, .rateKbps = 6000, .rateCode = 0x0b, .controlRate = 2};
        table->info[3] = {.valid = true, .phy = HalPhy::Ofdm, .rateKbps = 54000, .rateCode = 0x0c, .controlRate = 2};
    }
    void TearDown() override
    {
        std::free(table);
        HalBench::TearDown();
    }
    // The frequency stays 5180 whatever the flags are, so the results of the helpers tested
    // through this rest on channelFlags.
    void onChannel(uint32_t flags)
    {
        hal->channels.records[0] = HalChannel{.frequency = 5180, .channelFlags = flags};
        hal->channels.count = 1;
        hal->channels.current = &hal->channels.records[0];
    }
    HalRateTable* table = nullptr;
};

TEST_F(Helpers, BitReverse)
{
    // 0b1011 read backwards over four bits is 0b1101. A width of 0 takes no bits and gives 0, and
    // over eight bits, bit 0 moves to bit 7.
    EXPECT_EQ(halBitReverse(0b1011, 4), 0b1101u);
    EXPECT_EQ(halBitReverse(0b1011, 0), 0u);
    EXPECT_EQ(halBitReverse(0x01, 8), 0x80u);
}

TEST_F(Helpers, FrameAirtime)
{
    struct Case {
        uint32_t channelFlags;
        uint32_t length;
        uint32_t rate;
        bool shortPreamble;
        uint16_t us;
    };
    // Worked for the first case: at 54 Mbit/s a 4 us symbol carries 216 bits, and 1500 bytes with
    // 22 service and tail bits are 12022 bits, so 56 symbols or 224 us. The 20 us preamble and 16
    // us SIFS bring it to 260.
    const Case cases[] = {
        {0x140, 1500, 3, false, 260},             // 54 Mbit/s: 56 symbols
        {0x140, 14, 0, false, 314},               // ACK at 1 Mbit/s, long preamble
        {0x140, 14, 0, true, 314},                // no short preamble at 1 Mbit/s
        {0x140, 14, 1, true, 8000 * 14 / 11000 + 96 + 10},
        {0x140 | 0x4000, 1500, 3, false, 8 * ((432 + 12000 + 21) / 432) + 72},  // half rate
        {0x140 | 0x8000, 1500, 3, false, 16 * ((864 + 12000 + 21) / 864 + 9)},  // quarter rate
    };
    // The divisions in the expected values truncate. At half rate 12453 / 432 is 28 symbols of 8
    // us, 296 us with the 72 added. At quarter rate 12885 / 864 is 14 symbols of 16 us, and nine
    // more symbol times make 368. The 11 Mbit/s case drops the fraction of 10.18 us and comes to
    // 116.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.us);
        onChannel(c.channelFlags);
        EXPECT_EQ(halFrameAirtime(hal, table, c.length, c.rate, c.shortPreamble), c.us);
    }
    // The rate is a divisor in the airtime, so a row with rate 0 has to be answered with 0 rather
    // than computed.
    table->info[0].rateKbps = 0;
    EXPECT_EQ(halFrameAirtime(hal, table, 14, 0, false), 0);
}

TEST_F(Helpers, RateTableCompletesOnce)
{
    halRateTableInit(hal, table);
    EXPECT_EQ(table->rateCodeToIndex[0x18], 1);
    EXPECT_EQ(table->rateCodeToIndex[0x1c], 1);  // with the short-preamble code
    EXPECT_EQ(table->rateCodeToIndex[0x0c], 3);
    // A code without a row must not map to 0, because 0 is the index of a real row.
    EXPECT_EQ(table->rateCodeToIndex[0x00], halRateNone);
    // The same figure as a 14-byte frame at row 0 in FrameAirtime: 192 us long preamble, 14 * 8 us
    // of data and 10 us SIFS.
    EXPECT_EQ(table->info[0].ackDurationLong, 314);
    // A marker the calculation would not give: if the second init filled the table again, 314
    // would be back.
    table->info[0].ackDurationLong = 1;
    halRateTableInit(hal, table);  // complete: left alone
    EXPECT_EQ(table->info[0].ackDurationLong, 1);
}

TEST_F(Helpers, ModeIndexAndClocks)
{
    struct Case {
        uint32_t flags;
        uint32_t index;
        uint32_t clockMhz;
    };
    const Case cases[] = {
        {0xa0, 2, 22}, {0xc0, 3, 44}, {0x10080, 3, 44}, {0xd0, 4, 88}, {0x150, 1, 80}, {0x140, 0, 40}, {0x10100, 0, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const HalChannelSummary channel{.frequency = 2412, .channelFlags = c.flags};
        EXPECT_EQ(halChannelModeIndex(hal, &channel), c.index);
        onChannel(c.flags);
        // At 22 clocks per microsecond, 10 us are 220 clocks. On the way back 221 clocks still
        // give 10 us, since the remainder is dropped.
        EXPECT_EQ(halUsecToClocks(hal, 10), 10 * c.clockMhz);
        EXPECT_EQ(halClocksToUsec(hal, 10 * c.clockMhz + 1), 10u);
    }
    // Without a current channel the conversion falls back to 22 clocks per microsecond, the same
    // as for flags 0xa0, instead of reading through the null pointer.
    hal->channels.current = nullptr;
    EXPECT_EQ(halUsecToClocks(hal, 1), 22u);
}

TEST_F(Helpers, FrequencyToChannel)
{
    struct Case {
        uint32_t frequency;
        uint32_t flags;
        uint32_t channel;
    };
    // Channels mostly count 5 MHz steps from a base: (2412 - 2407) / 5 = 1, (5180 - 5000) / 5 = 36
    // and (4920 - 4000) / 5 = 184. That rule does not hold for 2484 and 2512, which are 14 and 15.
    // With flags 0 the frequency alone decides the band.
    const Case cases[] = {
        {2484, 0x80, 14}, {2412, 0x80, 1},  {2472, 0x80, 13}, {5180, 0x100, 36}, {4920, 0x100, 184},
        {5825, 0, 165},   {2437, 0, 6},     {4920, 0, 184},   {2512, 0x80, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frequency);
        EXPECT_EQ(halFreqToChannelNumber(hal, c.frequency, c.flags), c.channel);
    }
    hal->reg.eepromCode = 0x12;  // the public-safety pair
    // Counted in tenths of a MHz, 4942 MHz is 49420, and 25 / 5 gives channel 5.
    EXPECT_EQ(halFreqToChannelNumber(hal, 4942, 0x100), (49'420 + 5 - 49'400) / 5u);
}

TEST_F(Helpers, QueuePropertiesAreNormalised)
{
    struct Case {
        uint32_t cwMin, cwMax;
        uint32_t wantMin, wantMax;
    };
    // A contention window is raised to the next value of the form 2^n - 1: 100 becomes 127, 0
    // becomes 1 and 2000 becomes 2047. The default marker is replaced by 1023 for cwMax but kept
    // as it is for cwMin.
    const Case cases[] = {
        {100, 1023, 127, 1023}, {0, 2000, 1, 2047}, {1024, halTxqDefault, 2047, 1023}, {halTxqDefault, 15, halTxqDefault, 15},
    };
    for (const Case& c : cases) {
        HalTxQueueState queue{.type = HalTxQueueType::Data};
        const HalTxQueueInfo props{.subtype = 4, .aifs = halTxqDefault, .cwMin = c.cwMin, .cwMax = c.cwMax,
                                   .shortRetry = 0, .longRetry = 20, .extra = {1, 2, 3, 4, 5}};
        ASSERT_TRUE(halTxQueuePropsApply(hal, &queue, &props));
        EXPECT_EQ(queue.props.cwMin, c.wantMin);
        EXPECT_EQ(queue.props.cwMax, c.wantMax);
        // The AIFS default marker turns into 2. Below, a short retry of 0 turns into 10 and a long
        // retry of 20 is held to 15.
        EXPECT_EQ(queue.props.aifs, 2u);
        EXPECT_EQ(queue.props.shortRetry, 10);
        EXPECT_EQ(queue.props.longRetry, 15);
        EXPECT_EQ(queue.props.extra[4], 5u);  // all five words after the retry limits
        EXPECT_TRUE(queue.uapsd);
        // Reading back gives the normalised window, 127 where 100 was asked for, not the caller's
        // own number.
        HalTxQueueInfo back{};
        EXPECT_TRUE(halTxQueuePropsRead(hal, &back, &queue));
        EXPECT_EQ(back.cwMin, c.wantMin);
    }
    // A queue whose type was not set counts as inactive, and both apply and read refuse it.
    HalTxQueueState inactive{};
    const HalTxQueueInfo props{};
    EXPECT_FALSE(halTxQueuePropsApply(hal, &inactive, &props));
    HalTxQueueInfo back{};
    EXPECT_FALSE(halTxQueuePropsRead(hal, &back, &inactive));
}

TEST_F(Helpers, CapabilityQuery)
{
    HalCapabilities& caps = hal->caps;
    caps.wordA = 1u << 2 | 1u << 28;
    caps.wordB = 1u << 14;
    caps.txQueueLimit = 128;
    caps.regCapBits = 0x8c0;
    caps.txPowerLimit = 63;
    // Bit 1 holds the polarity and bits 2 to 4 the pin. Id 25 with sub id 2 reports them as
    // 0x10005, polarity in the high half and pin in the low.
    caps.radioKillByte = 0b10110;  // pin 5, polarity 1
    struct Case {
        uint32_t id, subId, status, value;
    };
    // HAL_ENOTSUPP answers a known id whose feature is absent or whose sub id is not served, while
    // HAL_EINVAL answers ids 4 and 97, which the query does not serve. The value stays 0 where the
    // answer carries no number.
    const Case cases[] = {
        {12, 0, HAL_OK, 0},       {13, 0, HAL_ENOTSUPP, 0}, {10, 0, HAL_OK, 0},     {67, 0, HAL_OK, 0},
        {66, 0, HAL_ENOTSUPP, 0}, {7, 0, HAL_OK, 128},      {51, 0, HAL_OK, 0x8c0}, {42, 0, HAL_ENOTSUPP, 0},
        {56, 0, HAL_OK, 1},       {1, 0, HAL_ENOTSUPP, 0},  {15, 1, HAL_OK, 63},    {15, 4, HAL_ENOTSUPP, 0},
        {25, 0, HAL_OK, 0},       {25, 2, HAL_OK, 0x10005}, {25, 3, HAL_ENOTSUPP, 0}, {4, 0, HAL_EINVAL, 0},
        {97, 0, HAL_EINVAL, 0},
    };
    for (const Case& c : cases) {
        // Packs both ids into one trace number, so id 25 with sub id 2 shows as 2502.
        SCOPED_TRACE(c.id * 100 + c.subId);
        uint32_t value = 0;
        EXPECT_EQ(halCapabilityGet(hal, HalCap{c.id}, c.subId, &value), c.status);
        EXPECT_EQ(value, c.value);
    }
    uint32_t status = 0;
    EXPECT_TRUE(halCapabilitySet(hal, HalCap::TxPower, 3, 9, &status));
    // The 9 asked for is brought down to 4 and the call still succeeds, so an oversized scale is
    // clamped rather than refused.
    EXPECT_EQ(caps.txPowerScale, 4u);
    EXPECT_TRUE(halCapabilitySet(hal, HalCap::RadioKill, 1, 1, &status));
    // Only the status matters here, so the query has to accept a null value pointer.
    EXPECT_EQ(halCapabilityGet(hal, HalCap::RadioKill, 1, nullptr), HAL_OK);
    EXPECT_FALSE(halCapabilitySet(hal, HalCap::RadioKill, 2, 1, &status));
    // Sub id 2 is refused through the return value alone, with status still 0, whereas the
    // capability tried next puts HAL_EINVAL there.
    EXPECT_EQ(status, 0u);
    EXPECT_FALSE(halCapabilitySet(hal, HalCap::TxQueueLimit, 0, 1, &status));
    EXPECT_EQ(status, HAL_EINVAL);
}

TEST_F(Helpers, DiagnosticRequestsCheckTheirInput)
{
    hal->ident.macVersion = 0x80;
    void* out = nullptr;
    uint32_t size = 0;
    // This request needs no input and points out at its result itself, unlike the register dump,
    // which fills a buffer the caller supplies through out.
    ASSERT_TRUE(halDiagRequest(hal, 0, nullptr, 0, &out, &size));
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(static_cast<HalRevisionBlock*>(out)->macVersion, 0x80u);

    wmi.registers[0x4020] = 0xff;
    const uint32_t reg = 0x4020;
    EXPECT_FALSE(halDiagRequest(hal, 24, &reg, 2, &out, &size));  // short input
    ASSERT_TRUE(halDiagRequest(hal, 24, &reg, 4, &out, &size));
    EXPECT_EQ(*static_cast<uint32_t*>(out), 0xffu);
    // Request 25 takes an address and a value, 8 bytes in all, so 4 bytes are refused below
    // although they would do for the read, request 24.
    const uint32_t write[2] = {0x8004, 5};
    EXPECT_FALSE(halDiagRequest(hal, 25, write, 4, &out, &size));
    EXPECT_TRUE(halDiagRequest(hal, 25, write, 8, &out, &size));
    EXPECT_EQ(wmi.registers[0x8004], 5u);

    // No EEPROM reader installed: refused, whatever the offset.
    const uint16_t offset = 3;
    EXPECT_FALSE(halDiagRequest(hal, 17, &offset, 2, &out, &size));
    EXPECT_FALSE(halDiagRequest(hal, 2, nullptr, 0, &out, &size));
    EXPECT_FALSE(halDiagRequest(hal, 27, nullptr, 0, &out, &size));
}

TEST_F(Helpers, EepromOffsetIsBoundedByTheImage)
{
    hal->priv.eepromGetImage = [](HalState*, const void** image, uint32_t* size) {
        // Static because its address is handed to the caller and has to outlive the lambda.
        static const uint16_t words[4] = {};
        *image = words;
        *size = sizeof(words);
        return true;
    };
    // This reader takes every offset, so the refusal of offset 4 has to come from the request's
    // own check against the image size.
    hal->priv.eepromRead = [](HalState*, uint32_t offset, uint16_t* value) {
        *value = static_cast<uint16_t>(0xa500 + offset);
        return true;
    };
    void* out = nullptr;
    uint32_t size = 0;
    const uint16_t inside = 3;
    ASSERT_TRUE(halDiagRequest(hal, 17, &inside, 2, &out, &size));
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(*static_cast<uint16_t*>(out), 0xa503);
    // Offsets count 16-bit words: 4 is less than the image's 8 bytes but already past its last
    // word, number 3.
    const uint16_t outside = 4;
    EXPECT_FALSE(halDiagRequest(hal, 17, &outside, 2, &out, &size));
}

TEST_F(Helpers, RegisterDump)
{
    wmi.registers[0x10] = 0x11;
    wmi.registers[0x14] = 0x22;
    // Pairs of first and last register address, both included: 0x10 to 0x14 is two registers and
    // 0x20 to 0x20 is one.
    const uint16_t ranges[4] = {0x10, 0x14, 0x20, 0x20};
    uint8_t output[32] = {};
    void* out = output;
    // On entry size is the room in output, on return the bytes used. Too little room shortens the
    // dump and does not fail it.
    uint32_t size = 8;
    ASSERT_TRUE(halDiagRequest(hal, 13, ranges, sizeof(ranges), &out, &size));
    EXPECT_EQ(size, 8u);  // the header and one register
    uint32_t words[8];
    std::memcpy(words, output, sizeof(words));
    // A range header holds the first address in the high half and the last in the low half: 0x10
    // << 16 | 0x14.
    EXPECT_EQ(words[0], 0x00100014u);
    EXPECT_EQ(words[1], 0x11u);

    size = sizeof(output);
    ASSERT_TRUE(halDiagRequest(hal, 13, ranges, sizeof(ranges), &out, &size));
    std::memcpy(words, output, sizeof(words));
    // The first range takes 4 + 2 * 4 = 12 bytes and the second 4 + 4 = 8.
    EXPECT_EQ(size, 20u);  // both ranges, then the list ends with the input
    EXPECT_EQ(words[2], 0x22u);
    EXPECT_EQ(words[3], 0x00200020u);
}

TEST_F(Helpers, NoiseFloorOfAChannel)
{
    hal->channels.records[0] = HalChannel{.frequency = 2412, .channelFlags = 0xa0};
    hal->channels.records[1] = HalChannel{.frequency = 5180, .channelFlags = 0x140, .calibratedNoiseFloor = -101};
    hal->channels.count = 2;
    hal->priv.getNfAdjust = [](HalState*, const HalChannel*) -> int16_t { return 2; };
    const HalChannelSummary cck{.frequency = 2412, .channelFlags = 0xa0};
    const HalChannelSummary ofdm{.frequency = 5180, .channelFlags = 0x140};
    const HalChannelSummary missing{.frequency = 5200, .channelFlags = 0x140};
    // Record 0 has no calibrated floor, so it gets a default of -98 plus the 2 from getNfAdjust.
    // Record 1 returns its own -101 without that adjustment.
    EXPECT_EQ(halChannelNoiseFloor(hal, &cck), -98 + 2);
    EXPECT_EQ(halChannelNoiseFloor(hal, &ofdm), -101);
    // 5200 MHz matches no record, which is answered with 0.
    EXPECT_EQ(halChannelNoiseFloor(hal, &missing), 0);
}

} // namespace
} // namespace zel::test
