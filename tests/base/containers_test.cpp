/*
 * Checks the flag set, the fixed-size ring and the intrusive list by their visible results. The
 * ring is filled and emptied repeatedly so that its positions wrap, and the list cases use items
 * with two links, so membership of one list must not disturb the other.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "base/flags.h"
#include "base/list.h"
#include "base/ring.h"

namespace zel {
namespace {

enum class Node : uint8_t { Authenticated = 1, Associated = 2, Joined = 0x10 };
ZEL_FLAGS(Node)

TEST(Flags, AllAnyAndClear)
{
    Flags<Node> f = Node::Authenticated | Node::Associated;
    EXPECT_TRUE(f.all(Node::Authenticated | Node::Associated));
    EXPECT_FALSE(f.all(Node::Authenticated | Node::Joined));
    EXPECT_TRUE(f.any(Node::Joined | Node::Associated));
    f.clear(Node::Associated);
    EXPECT_EQ(f.bits(), 1);
    EXPECT_TRUE(f.none(Node::Associated));
}

TEST(Ring, WrapsAndRefusesWhenFull)
{
    Ring<int, 4> ring;
    for (int round = 0; round < 3; ++round) {  // several laps over the wrap point
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(ring.put(round * 10 + i));
        EXPECT_TRUE(ring.full());
        // The refused 99 must not displace anything: the takes below still return the four values
        // in the order they were put.
        EXPECT_FALSE(ring.put(99));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(ring.take(), round * 10 + i);
        EXPECT_EQ(ring.take(), round * 10 + 3);
        EXPECT_FALSE(ring.take().has_value());
    }
}

struct Item {
    int value;
    ListLink link;
    ListLink other;
};

TEST(List, KeepsOrderAndUnlinksDuringAWalk)
{
    Item items[4] = {{1, {}, {}}, {2, {}, {}}, {3, {}, {}}, {4, {}, {}}};
    List<Item, &Item::link> list;
    List<Item, &Item::other> second;  // the same items on a second list
    for (auto& i : items) {
        list.pushBack(&i);
        second.pushFront(&i);
    }
    // Unlinking the visited item must not break the walk: after 2 is removed, 3 and 4 are still
    // reached.
    list.forEach([&](Item* i) {
        if (i->value % 2 == 0)
            list.remove(i);
    });
    std::vector<int> seen;
    list.forEach([&](Item* i) { seen.push_back(i->value); });
    EXPECT_EQ(seen, (std::vector<int>{1, 3}));
    EXPECT_EQ(list.size(), 2u);
    EXPECT_FALSE(items[1].link.linked());
    // Pushing to the front reversed the order, and the removals above touched only the first link,
    // so all four items remain here.
    EXPECT_EQ(second.front()->value, 4);
    EXPECT_EQ(second.size(), 4u);
    EXPECT_EQ(list.popFront()->value, 1);
    EXPECT_TRUE(list.contains(&items[2]));
    EXPECT_FALSE(list.contains(&items[0]));
}

} // namespace
} // namespace zel
