/*
 * Tests a ring that hands blocks of stereo float frames from a writer to a reader. The writer
 * prepares a block, fills it, may trim it and then produces it with a time stamp and flags; the
 * reader dequeues frames, or looks at the head block and consumes from it. Samples carry their own
 * frame number, negated on the right, so a lost, repeated, reordered or channel-swapped frame
 * shows up as a wrong value. One test runs writer and reader on two threads, the others drive both
 * sides in turn from one.
 */
#include "BlockRing.h"
#include "StereoBuffer.h"
#include <atomic>
#include <gtest/gtest.h>
#include <random>
#include <thread>
#include <vector>

using pf::AudioBufferList;
using pf::AudioTimeStamp;
using pf::BlockRing;

namespace {

using pftest::Stereo;

// Writes frames numbered from `first`: left = n, right = −n.
bool produceCounted(BlockRing &ring, uint32_t frames, uint32_t first, uint32_t flags = 0)
{
    AudioBufferList b;
    if (!ring.prepareBlock(frames, &b))
        return false;
    for (uint32_t i = 0; i < frames; ++i) {
        static_cast<float *>(b.buffers[0].data)[i] = float(first + i);
        static_cast<float *>(b.buffers[1].data)[i] = -float(first + i);
    }
    AudioTimeStamp ts;
    ts.sampleTime = first;
    ring.produceBlock(ts, flags);
    return true;
}

} // namespace

TEST(BlockRing, PassesACountedStreamBetweenThreadsWithoutLossOrReordering)
{
    // Frames are counted modulo 2^22 so that every value is exact in a float.
    constexpr uint32_t kTotal = 3'000'000;
    constexpr uint32_t kMod = 1u << 22;
    // Stereo float takes 8 bytes a frame, so 131072 bytes hold at most 16384 frames. The 3,000,000
    // frames therefore reuse the same memory many times over while both threads are running.
    BlockRing ring(131072, 2);
    // Both loops watch this flag. Without it a reader that stopped on an error would leave the
    // producer retrying on a full ring, and the join below would never return.
    std::atomic<bool> failed{false};

    std::thread producer([&] {
        std::mt19937 rng(1);
        uint32_t written = 0;
        while (written < kTotal && !failed) {
            const uint32_t want =
                std::min<uint32_t>(kTotal - written, std::uniform_int_distribution<uint32_t>(1, 1500)(rng));
            AudioBufferList b;
            if (!ring.prepareBlock(want, &b)) {
                std::this_thread::yield();
                continue;
            }
            // Sometimes fewer frames are filled than were prepared.
            const uint32_t filled = (rng() % 4 == 0) ? std::max<uint32_t>(1, want / 2) : want;
            for (uint32_t i = 0; i < filled; ++i) {
                static_cast<float *>(b.buffers[0].data)[i] = float((written + i) % kMod);
                static_cast<float *>(b.buffers[1].data)[i] = -float((written + i) % kMod);
            }
            ring.trimBlock(filled);
            AudioTimeStamp ts;
            ts.sampleTime = written;
            ring.produceBlock(ts, 0);
            // Advances by what was filled, not by what was prepared, so the numbering has no gap
            // after a trim: with 1000 prepared and 500 filled, the next block starts 500 further
            // on.
            written += filled;
        }
    });

    std::mt19937 rng(2);
    Stereo out(2048);
    uint32_t read = 0;
    while (read < kTotal && !failed) {
        const uint32_t want = std::uniform_int_distribution<uint32_t>(1, 2048)(rng);
        AudioTimeStamp ts;
        const uint32_t got = ring.dequeue(&out.list, want, &ts);
        if (got == 0) {
            std::this_thread::yield();
            continue;
        }
        // One read may begin inside a block, so the stamp must be that of the first frame
        // returned, not that of the block's start.
        if (ts.sampleTime != double(read))
            failed = true;
        for (uint32_t i = 0; i < got; ++i) {
            if (out.l[i] != float((read + i) % kMod) || out.r[i] != -float((read + i) % kMod)) {
                failed = true;
                ADD_FAILURE() << "frame " << read + i << " read as " << out.l[i];
                break;
            }
        }
        read += got;
    }
    producer.join();
    EXPECT_FALSE(failed);
    EXPECT_EQ(read, kTotal);
    EXPECT_EQ(ring.framesQueued(), 0u);
}

TEST(BlockRing, PartialReadsCrossBlockBoundariesWithTheirTimeStamps)
{
    BlockRing ring(16384, 2);
    ASSERT_TRUE(produceCounted(ring, 100, 0, 0));
    ASSERT_TRUE(produceCounted(ring, 100, 100, 1));
    ASSERT_TRUE(produceCounted(ring, 100, 200, 2));
    EXPECT_EQ(ring.framesQueued(), 300u);
    EXPECT_EQ(ring.framesQueued(150), 200u); // counting stops at the first block reaching the limit

    Stereo out(512);
    AudioTimeStamp ts;
    // Starts at a value no block carries, so reading 0 afterwards proves that dequeue wrote it.
    uint32_t flags = 99;
    EXPECT_EQ(ring.dequeue(&out.list, 60, &ts, &flags), 60u);
    EXPECT_EQ(ts.sampleTime, 0);
    EXPECT_EQ(flags, 0u);

    BlockRing::HeadInfo head;
    ASSERT_TRUE(ring.peekHead(&head));
    // 60 of the 100 frames are gone: frames counts what is left to read, while writtenFrames keeps
    // the size the block was produced with.
    EXPECT_EQ(head.frames, 40u);
    EXPECT_EQ(head.writtenFrames, 100u);

    // 60..179: the rest of block 0 and most of block 1.
    EXPECT_EQ(ring.dequeue(&out.list, 120, &ts, &flags), 120u);
    EXPECT_EQ(ts.sampleTime, 60);
    // The read took 40 frames from block 0 with flags 0 and 80 from block 1 with flags 1, so the
    // later block's flag must not be lost.
    EXPECT_EQ(flags, 1u);
    for (uint32_t i = 0; i < 120; ++i)
        ASSERT_EQ(out.l[i], float(60 + i));

    // Zero-copy access to the head block.
    AudioBufferList head2;
    AudioTimeStamp hts;
    EXPECT_EQ(ring.headBuffers(&head2, 1000, &hts), 20u);
    EXPECT_EQ(hts.sampleTime, 180);
    EXPECT_EQ(static_cast<float *>(head2.buffers[1].data)[0], -180.f);
    // headBuffers does not advance the reader. Without this call the next dequeue would return
    // frames 180 to 199 again and give 120 frames instead of 100.
    ring.consumeFrames(20);

    // Asking for more than is queued takes what is there.
    EXPECT_EQ(ring.dequeue(&out.list, 500, &ts, &flags), 100u);
    EXPECT_EQ(flags, 2u);
    EXPECT_EQ(out.r[99], -299.f);
    EXPECT_FALSE(ring.peekHead(nullptr));
    EXPECT_EQ(ring.fillBytes(), 0u);
}

TEST(BlockRing, WrapsBlocksThatDoNotFitAtTheEndAndRefusesWhenFull)
{
    BlockRing ring(4096, 2); // room for a few small blocks
    uint32_t next = 0;
    // Fill until refused, then drain and refill many times so that blocks land
    // at every offset, including across the end of the memory.
    Stereo out(1000);
    uint32_t read = 0;
    for (int round = 0; round < 200; ++round) {
        int made = 0;
        while (produceCounted(ring, 100 + round % 7, next)) {
            next += 100 + round % 7;
            ++made;
        }
        EXPECT_GE(made, 1);
        EXPECT_LE(ring.fillBytes(), ring.capacityBytes());
        // A refusal is right only when the ring is nearly full. A block has to lie in one piece,
        // so space at the end may be skipped; the check allows for that by demanding less than two
        // blocks of free space.
        EXPECT_GT(ring.fillBytes() + 2 * ring.blockBytes(100 + round % 7), ring.capacityBytes());
        // 4096 bytes hold at most 512 stereo frames, so asking for 1000 empties the ring each
        // round.
        const uint32_t got = ring.dequeue(&out.list, 1000);
        for (uint32_t i = 0; i < got; ++i)
            ASSERT_EQ(out.l[i], float(read + i));
        read += got;
    }
    EXPECT_FALSE(ring.prepareBlock(100000, nullptr)); // larger than the whole ring
}

TEST(BlockRing, ClearWhileEmptyOrFullAndDropFrames)
{
    BlockRing ring(8192, 2);
    ring.clear();
    EXPECT_EQ(ring.framesQueued(), 0u);
    uint32_t n = 0;
    while (produceCounted(ring, 64, n))
        n += 64;
    EXPECT_GT(n, 0u);
    ring.clear();
    EXPECT_EQ(ring.framesQueued(), 0u);
    EXPECT_EQ(ring.fillBytes(), 0u);
    // Still usable after clearing a full ring.
    ASSERT_TRUE(produceCounted(ring, 64, 1000));
    ASSERT_TRUE(produceCounted(ring, 64, 1064));
    // Drops the whole first block of 64 and 6 frames of the second, so the next frame is 1064 + 6
    // = 1070.
    EXPECT_EQ(ring.dropFrames(70), 70u);
    Stereo out(64);
    AudioTimeStamp ts;
    EXPECT_EQ(ring.dequeue(&out.list, 10, &ts), 10u);
    EXPECT_EQ(ts.sampleTime, 1070);
    EXPECT_EQ(out.l[0], 1070.f);
}

TEST(BlockRing, ReserveAndCommitCarryTheMarkerFlags)
{
    BlockRing ring(8192, 2);
    AudioBufferList b;
    ASSERT_TRUE(ring.reserve(32, &b));
    EXPECT_EQ(b.count, 2u);
    EXPECT_EQ(b.buffers[0].byteSize, 128u);
    AudioTimeStamp ts;
    ts.sampleTime = 5;
    ts.markerFlags = 2;
    ring.commit(&ts);
    BlockRing::HeadInfo head;
    ASSERT_TRUE(ring.peekHead(&head));
    EXPECT_EQ(head.flags, 2u);
    EXPECT_EQ(head.timeStamp.sampleTime, 5);
    // A block trimmed to nothing is never seen by the reader.
    ASSERT_TRUE(ring.prepareBlock(32, &b));
    ring.trimBlock(0);
    ring.produceBlock(AudioTimeStamp{}, 0);
    EXPECT_EQ(ring.framesQueued(), 32u);
}
