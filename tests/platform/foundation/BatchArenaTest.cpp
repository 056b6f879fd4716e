#include "BatchArena.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

std::atomic<int> g_alive{0};

struct Made : std::enable_shared_from_this<Made> {
    explicit Made(int v) : value(v) { ++g_alive; }
    ~Made() { --g_alive; }
    Made(const Made &) = delete;
    Made &operator=(const Made &) = delete;
    int value;
    char payload[40] = {};
};

std::vector<std::shared_ptr<Made>> makeIn(pf::BatchArena &arena, int count)
{
    std::vector<std::shared_ptr<Made>> made;
    for (int i = 0; i < count; ++i)
        made.push_back(std::allocate_shared<Made>(pf::BatchAllocator<Made>(arena), i));
    return made;
}

// Objects outlive the maker's hold and each other, whether the block held
// them or, once it was full, the heap; a weak reference alone keeps the
// block (its shared count lives there). A block let go of too early, or
// never, shows under the sanitizers as a use after free or a leak.
TEST(BatchArena, ObjectsOutliveTheMakerAndEachOtherInTheBlockOrOnTheHeap)
{
    struct Case {
        const char *name;
        std::size_t bytes;
        bool allInBlock;
    };
    for (const Case &c :
         {Case{"room for all", 100 * 128, true}, Case{"room for a few", 4 * 128, false}, Case{"no room", 0, false}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::shared_ptr<Made>> made;
        std::weak_ptr<Made> lastWeak;
        {
            auto arena = pf::BatchArena::create(c.bytes);
            made = makeIn(*arena, 100);
            int inBlock = 0;
            for (const auto &m : made)
                inBlock += arena->holds(m.get()) ? 1 : 0;
            EXPECT_EQ(inBlock == 100, c.allInBlock);
            EXPECT_EQ(made.front()->shared_from_this(), made.front());
        } // the maker lets go
        EXPECT_EQ(g_alive.load(), 100);
        lastWeak = made.back();
        const std::shared_ptr<Made> kept = made[50];
        made.clear();
        EXPECT_EQ(g_alive.load(), 1);
        EXPECT_EQ(kept->value, 50);
        EXPECT_TRUE(lastWeak.expired()); // its count is still readable
        EXPECT_EQ(lastWeak.lock(), nullptr);
    }
    EXPECT_EQ(g_alive.load(), 0);
}

// A large block let go of serves the next need of about its size (its pages
// are in already), and objects made in it behave as in a fresh one.
TEST(BatchArena, ALargeBlockLetGoOfServesTheNextOfItsSize)
{
    constexpr std::size_t kLarge = std::size_t(1) << 20;
    const void *first = nullptr;
    {
        auto arena = pf::BatchArena::create(kLarge);
        const auto made = makeIn(*arena, 10);
        first = made.front().get();
        EXPECT_TRUE(arena->holds(first));
    }
    EXPECT_EQ(g_alive.load(), 0);
    auto again = pf::BatchArena::create(kLarge - 1000);
    const auto made = makeIn(*again, 1000);
    EXPECT_EQ(made.front().get(), first);
    EXPECT_TRUE(again->holds(made.back().get()));
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(made[size_t(i)]->value, i);
}

// Blocks of two sizes made and let go of in turn (a song's engine marks, then
// its rows) each come back for their own size: the smaller need does not take
// the larger block, which would leave the larger need to the heap.
TEST(BatchArena, KeptBlocksGoToTheClosestSize)
{
    constexpr std::size_t kLarger = std::size_t(3) << 20, kSmaller = std::size_t(2) << 20;
    const auto firstOf = [](std::size_t bytes) {
        auto arena = pf::BatchArena::create(bytes);
        const auto made = makeIn(*arena, 1);
        return static_cast<const void *>(made.front().get());
    };
    // Both let go of, the larger first: each is kept.
    const void *larger = nullptr, *smaller = nullptr;
    {
        auto large = pf::BatchArena::create(kLarger);
        auto small = pf::BatchArena::create(kSmaller);
        larger = makeIn(*large, 1).front().get();
        smaller = makeIn(*small, 1).front().get();
    }
    EXPECT_EQ(firstOf(kSmaller), smaller);
    EXPECT_EQ(firstOf(kLarger), larger);
    EXPECT_EQ(g_alive.load(), 0);
}

// Objects given back on several threads at once, the last of them wherever
// it happens to be, free the block exactly once.
TEST(BatchArena, GivenBackFromManyThreadsTheBlockGoesOnce)
{
    for (int round = 0; round < 20; ++round) {
        std::vector<std::shared_ptr<Made>> made;
        {
            auto arena = pf::BatchArena::create(64 * 128);
            made = makeIn(*arena, 400); // some beyond the block
        }
        std::vector<std::thread> threads;
        std::atomic<bool> go{false};
        for (int t = 0; t < 4; ++t) {
            std::vector<std::shared_ptr<Made>> share(made.begin() + t * 100, made.begin() + (t + 1) * 100);
            threads.emplace_back([share = std::move(share), &go]() mutable {
                while (!go.load())
                    std::this_thread::yield();
                share.clear();
            });
        }
        made.clear();
        go = true;
        for (auto &t : threads)
            t.join();
        ASSERT_EQ(g_alive.load(), 0);
    }
}

} // namespace
