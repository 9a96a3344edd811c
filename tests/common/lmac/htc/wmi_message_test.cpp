// WMI messages, response matching, the event ring and the register-write batch.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/lmac/htc/wmi/wmi_message.h"

namespace zel {
namespace {

using Bytes = std::vector<uint8_t>;

// The parser takes a span and yields an optional message, whose body is a view of what follows the
// header.
TEST(WmiMessage, HeaderAndBody)
{
    // Header fields are big-endian: 0x0017 is id 23, 0x0005 is sequence 5, and the two bytes left
    // are the body.
    const Bytes response{0x00, 0x17, 0x00, 0x05, 0xDE, 0xAD};
    const auto m = wmiParseMessage(response);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->id, 23);
    EXPECT_EQ(m->sequence, 5);
    EXPECT_FALSE(m->isEvent());
    EXPECT_EQ(Bytes(m->body.begin(), m->body.end()), (Bytes{0xDE, 0xAD}));

    // Id 0x1006 counts as an event where 0x0017 did not, and a bare four-byte header is still a
    // valid message with an empty body.
    const auto event = wmiParseMessage(Bytes{0x10, 0x06, 0x00, 0x00});
    ASSERT_TRUE(event);
    EXPECT_TRUE(event->isEvent());
    EXPECT_TRUE(event->body.empty());

    for (size_t length = 0; length < wmiHeaderLength; ++length)
        EXPECT_FALSE(wmiParseMessage(std::span{response}.first(length))) << length;
}

TEST(WmiMessage, OnlyTheWaitingCommandTakesAResponse)
{
    uint8_t out[4] = {0x11, 0x11, 0x11, 0x11};
    const WmiWaiter waiting{.waiting = true, .id = 24, .sequence = 7, .response = out, .responseLength = 4,
                            .answered = false};
    struct Case {
        const char* what;
        WmiWaiter waiter;
        uint16_t id;
        uint16_t sequence;
        bool matches;
    };
    // Differs from the matching waiter only in this flag, so a repeated response cannot be taken
    // twice.
    WmiWaiter answered = waiting;
    answered.answered = true;
    const Case cases[] = {
        {"same id and sequence", waiting, 24, 7, true},
        {"late answer to the previous command", waiting, 24, 6, false},
        {"answer of another command", waiting, 23, 7, false},
        {"nothing waits", WmiWaiter{}, 24, 7, false},
        {"already answered", answered, 24, 7, false},
    };
    for (const auto& c : cases) {
        const WmiMessage message{.id = c.id, .sequence = c.sequence, .body = {}};
        EXPECT_EQ(wmiResponseMatches(c.waiter, message), c.matches) << c.what;
    }
}

TEST(WmiMessage, ResponseCutToWhatTheCallerTakes)
{
    // The fill marks untouched bytes: the waiter takes four of the six, so a copy that ran on
    // would show in the last two.
    uint8_t out[6] = {0x55, 0x55, 0x55, 0x55, 0x55, 0x55};
    const Bytes eight{1, 2, 3, 4, 5, 6, 7, 8};
    WmiWaiter waiter{.waiting = true, .id = 1, .sequence = 1, .response = out, .responseLength = 4, .answered = false};
    EXPECT_EQ(wmiTakeResponse(waiter, eight), 4u);
    EXPECT_EQ(Bytes(out, out + 6), (Bytes{1, 2, 3, 4, 0x55, 0x55}));
    EXPECT_TRUE(waiter.answered);

    // The waiter is rebuilt but out is not refilled, so 3 and 4 from the first call must survive a
    // two-byte response.
    waiter = {.waiting = true, .id = 1, .sequence = 1, .response = out, .responseLength = 6, .answered = false};
    EXPECT_EQ(wmiTakeResponse(waiter, std::span{eight}.first(2)), 2u);  // shorter: the rest stays
    EXPECT_EQ(Bytes(out, out + 6), (Bytes{1, 2, 3, 4, 0x55, 0x55}));
}

TEST(WmiMessage, EventRingHolds255)
{
    auto ring = std::make_unique<WmiEventRing>();
    for (uint32_t i = 0; i < WmiEventRing::capacity; ++i)
        ASSERT_TRUE(ring->put({.id = i, .buffer = nullptr, .data = nullptr, .length = 0})) << i;
    // A full ring refuses the new entry instead of dropping the oldest, so the next take still
    // yields id 0.
    EXPECT_FALSE(ring->put({.id = 999, .buffer = nullptr, .data = nullptr, .length = 0}));
    EXPECT_EQ(ring->take()->id, 0u);
    EXPECT_TRUE(ring->put({.id = 255, .buffer = nullptr, .data = nullptr, .length = 0}));
    EXPECT_EQ(ring->size(), WmiEventRing::capacity);
}

TEST(WmiMessage, RegisterBatchFillsAt62InOrder)
{
    RegWriteBatch batch{};
    RegWritePair out[regWriteBatchPairs];
    // The first 61 appends return false; only the one that fills the batch, the 62nd, returns
    // true.
    for (uint32_t i = 0; i + 1 < regWriteBatchPairs; ++i)
        EXPECT_FALSE(regBatchAppend(batch, 0x8000 + 4 * i, i));
    EXPECT_TRUE(regBatchAppend(batch, 0x9000, 0xCAFEF00D));
    EXPECT_EQ(regBatchTake(batch, out), regWriteBatchPairs);
    EXPECT_EQ(batch.count, 0u);
    const auto* bytes = reinterpret_cast<const uint8_t*>(out);
    // Pairs lie in memory as big-endian address, then value: 0x8000 with 0 comes first, and the
    // last pair starts at byte 61 * 8 = 488.
    EXPECT_EQ(Bytes(bytes, bytes + 8), (Bytes{0, 0, 0x80, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Bytes(bytes + 61 * 8, bytes + 62 * 8), (Bytes{0, 0, 0x90, 0, 0xCA, 0xFE, 0xF0, 0x0D}));
    EXPECT_EQ(regBatchTake(batch, out), 0u);  // an empty flush carries nothing
}

TEST(WmiMessage, CommandTable)
{
    EXPECT_STREQ(wmiCommandName(24)->name, "WMI_REG_WRITE_CMDID");
    EXPECT_EQ(wmiCommandName(3)->trace, 1);
    // An id without a table entry gives null, so the result needs a check before its name is read.
    EXPECT_EQ(wmiCommandName(35), nullptr);
}

} // namespace
} // namespace zel
