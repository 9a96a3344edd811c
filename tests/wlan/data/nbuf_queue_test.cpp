// Locked buffer queues: frames of one or more segments leave in the order they
// were appended, one can be taken out from anywhere, and the helpers that free
// a frame stop at its last segment while the one that frees a list does not.

#include "wlan/data/nbuf_queue.h"

#include <array>
#include <vector>

#include "tests/ndis/os/adapter_bench.h"

namespace zel::test {
namespace {

// Three frames of 1, 2 and 1 segments, appended in that order.
class Queue : public AdapterBench {
protected:
    void SetUp() override
    {
        AdapterBench::SetUp();
        fill();
    }
    void TearDown() override
    {
        nbufQueueDeinit(queue);
        AdapterBench::TearDown();
    }

    void fill()
    {
        nbufQueueDeinit(queue);
        segments = {};
        nbufQueueInit(queue);
        segments[1].lenFlags = nbuf::moreSegments;
        segments[1].next = &segments[2];
        frames = {&segments[0], &segments[1], &segments[3]};
        const std::array<NBUF_DESC*, 3> lasts = {&segments[0], &segments[2], &segments[3]};
        for (size_t i = 0; i < frames.size(); ++i) {
            nbufQueueAppend(queue, frames[i], lasts[i]);
            ++queue.count;
        }
    }

    // Frame heads in queue order, stepping over each frame's segments.
    std::vector<NBUF_DESC*> heads() const
    {
        std::vector<NBUF_DESC*> out;
        for (NBUF_DESC* f = queue.head; f;) {
            out.push_back(f);
            while (nbuf::hasMore(*f))
                f = f->next;
            f = f->next;
        }
        return out;
    }

    NBUF_QUEUE queue{};
    std::array<NBUF_DESC, 4> segments{};
    std::vector<NBUF_DESC*> frames;
};

TEST_F(Queue, RemoveTakesOneFrameFromAnywhere)
{
    struct Case {
        const char* what;
        int frame;        // index into frames, -1: none
        int lastSegment;  // of that frame
        std::vector<int> left;
        int tail;  // segment index of the tail afterwards
    };
    const Case cases[] = {
        {"first", 0, 0, {1, 2}, 3},
        {"middle, of two segments", 1, 2, {0, 2}, 3},
        {"last: the tail moves to its predecessor", 2, 3, {0, 1}, 2},
        {"none given", -1, 0, {0, 1, 2}, 3},
    };
    for (const Case& c : cases) {
        fill();
        NBUF_DESC* frame = c.frame < 0 ? nullptr : frames[c.frame];
        EXPECT_EQ(nbufQueueRemove(queue, frame), frame) << c.what;
        std::vector<NBUF_DESC*> expected;
        for (const int i : c.left)
            expected.push_back(frames[i]);
        EXPECT_EQ(heads(), expected) << c.what;
        EXPECT_EQ(queue.tail, &segments[c.tail]) << c.what;
        EXPECT_EQ(queue.count, c.left.size()) << c.what;
        if (frame) {
            EXPECT_EQ(segments[c.lastSegment].next, nullptr) << c.what;
            if (c.frame == 1) {
                EXPECT_EQ(segments[1].next, &segments[2]) << "the frame keeps its own segments";
            }
        }
    }
}

TEST_F(Queue, FrameNotOnTheQueueIsLeftAlone)
{
    NBUF_DESC stranger{};
    EXPECT_EQ(nbufQueueRemove(queue, &stranger), nullptr);
    EXPECT_EQ(heads(), frames);
    EXPECT_EQ(queue.count, 3u);
}

TEST_F(Queue, PopEmptiesTheQueueAndAppendOfNothingChangesNothing)
{
    nbufQueueAppend(queue, nullptr, nullptr);
    EXPECT_EQ(heads(), frames);
    std::vector<NBUF_DESC*> popped;
    while (NBUF_DESC* d = nbufQueuePop(queue)) {
        EXPECT_EQ(d->next, nullptr);
        popped.push_back(d);
    }
    // Pop takes single descriptors, as the pools keep them.
    EXPECT_EQ(popped, (std::vector<NBUF_DESC*>{&segments[0], &segments[1], &segments[2], &segments[3]}));
    EXPECT_EQ(queue.head, nullptr);
    EXPECT_EQ(queue.tail, nullptr);
    nbufQueueAppend(queue, &segments[3], &segments[3]);
    EXPECT_EQ(queue.head, &segments[3]);
    EXPECT_EQ(queue.tail, &segments[3]);
}

class Descriptors : public AdapterBench {
protected:
    void SetUp() override
    {
        AdapterBench::SetUp();
        buildBuffers();
    }
};

TEST_F(Descriptors, FreeDescriptorComesResetAndGoesBack)
{
    const uint32_t free = listLength(buffers().freeDescList);
    NBUF_DESC* d = nbufFreeDescGet(*adapter);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->base, nullptr);
    d->lenFlags = 0xFFFFFFFF;
    d->pathFlags = d->pathFlags2 = 0xFFFFFFFF;
    d->clearText = 1;
    d->classWord = 0x33;
    d->keyCacheIndex = 5;
    d->data = reinterpret_cast<uint8_t*>(d);
    nbufFreeDescPut(*adapter, d);
    EXPECT_EQ(d->data, nullptr);
    EXPECT_FALSE(nbuf::hasMore(*d));
    EXPECT_EQ(listLength(buffers().freeDescList), free);

    // Handed out again, nothing of its last use is left.
    std::vector<NBUF_DESC*> taken;
    while (NBUF_DESC* t = nbufFreeDescGet(*adapter)) {
        taken.push_back(t);
        if (t == d)
            break;
    }
    ASSERT_EQ(taken.back(), d);
    EXPECT_EQ(nbuf::segLen(*d), 0u);
    EXPECT_EQ(d->pathFlags, nbuf::pathFlagsKept);
    EXPECT_EQ(d->pathFlags2, nbuf::pathFlags2Kept);
    EXPECT_EQ(d->clearText, 0u);
    EXPECT_EQ(d->classWord, 0u);
    EXPECT_EQ(d->keyCacheIndex, nbuf::noKeyCacheIndex);
    for (NBUF_DESC* t : taken)
        nbufFreeDescPut(*adapter, t);

    while (NBUF_DESC* t = nbufFreeDescGet(*adapter))
        taken.push_back(t);
    EXPECT_EQ(nbufFreeDescGet(*adapter), nullptr);
    for (NBUF_DESC* t : taken)
        nbufFreeDescPut(*adapter, t);
}

// Two frames linked one behind the other: the first of two segments.
TEST_F(Descriptors, ChainFreeStopsAtTheLastSegmentAndSegmentsFreeDoesNot)
{
    const uint32_t small = listLength(buffers().smallList);
    const auto two = [&] {
        std::array<NBUF_DESC*, 3> d{};
        for (NBUF_DESC*& p : d)
            EXPECT_EQ(osNbufAlloc(*adapter, 40, p), 0);
        d[0]->lenFlags |= nbuf::moreSegments;
        d[0]->next = d[1];
        d[1]->next = d[2];  // the next frame
        return d;
    };
    auto d = two();
    osNbufChainFree(*adapter, d[0]);
    EXPECT_EQ(listLength(buffers().smallList), small - 1);
    osNbufFree(*adapter, d[2]);
    EXPECT_EQ(listLength(buffers().smallList), small);

    d = two();
    osNbufSegmentsFree(*adapter, d[0]);
    EXPECT_EQ(listLength(buffers().smallList), small);
}

} // namespace
} // namespace zel::test
