#pragma once
// A lock-free single-producer single-consumer ring of audio blocks.
//
// Each block is contiguous: a header (time stamp, flag bits, current and
// originally written length) followed by one buffer per channel of 32-bit
// samples, non-interleaved. A block that would not fit before the end of the
// memory is preceded by a padding record and placed at the start instead, so
// readers always get plain pointers. Only the fill count is shared between the
// two sides; it is updated with release/acquire ordering.
//
// Producer side: prepareBlock, trimBlock, produceBlock (and reserve/commit,
// their short form). Consumer side: peekHead, framesQueued, dequeue,
// headBuffers, consumeFrames, dropFrames, clear. clear() belongs to the
// consumer side; a producer may call it only while the consumer is kept out
// (both holding the same lock).
#include "AudioTypes.h"
#include <atomic>
#include <memory>

namespace pf {

class BlockRing {
public:
    static constexpr uint32_t kMaxChannels = 2;

    // capacityBytes is rounded up to a multiple of 16 and includes headers.
    explicit BlockRing(uint32_t capacityBytes = 131072, uint32_t channels = 2);
    ~BlockRing();
    BlockRing(const BlockRing &) = delete;
    BlockRing &operator=(const BlockRing &) = delete;

    uint32_t capacityBytes() const { return m_capacity; }
    uint32_t channels() const { return m_channels; }
    // Bytes a block of `frames` frames takes, header included.
    uint32_t blockBytes(uint32_t frames) const;
    uint32_t fillBytes() const { return m_fill.load(std::memory_order_acquire); }

    // ---- producer ----
    // Reserves an empty block of `frames` frames; `out` gets one buffer per
    // channel. Answers false (and reserves nothing) when there is no room.
    bool prepareBlock(uint32_t frames, AudioBufferList *out);
    // Shortens the prepared block to the frames actually filled.
    void trimBlock(uint32_t frames);
    // Publishes the prepared block with its time stamp and flag bits.
    void produceBlock(const AudioTimeStamp &timeStamp, uint32_t flags);
    // Short forms: a block with no time stamp of its own.
    bool reserve(uint32_t frames, AudioBufferList *out) { return prepareBlock(frames, out); }
    void commit(const AudioTimeStamp *timeStamp);

    // ---- consumer ----
    struct HeadInfo {
        uint32_t frames = 0;        // frames still unread
        uint32_t writtenFrames = 0; // frames the block had when produced
        uint32_t flags = 0;
        AudioTimeStamp timeStamp; // sample time of the block's first written frame
    };
    bool peekHead(HeadInfo *info);
    // Frames queued in all blocks; counting stops once `limit` is reached.
    uint32_t framesQueued(uint32_t limit = UINT32_MAX);
    // Copies up to `frames` frames into `dst` (one buffer per channel, at least
    // frames×4 bytes each) across blocks. `timeStamp` gets the sample time of
    // the first frame taken; `flags` the OR of the flag bits of every block
    // touched. Answers the frames taken.
    uint32_t dequeue(AudioBufferList *dst, uint32_t frames, AudioTimeStamp *timeStamp = nullptr,
                     uint32_t *flags = nullptr);
    // Pointers into the head block without copying (up to maxFrames frames);
    // answers the frames available there, 0 when empty. The data stays valid
    // until consumeFrames/dropFrames/clear.
    uint32_t headBuffers(AudioBufferList *out, uint32_t maxFrames, AudioTimeStamp *timeStamp = nullptr);
    // Advances past `frames` frames of the head block (at most the whole block).
    void consumeFrames(uint32_t frames);
    // Drops up to `frames` frames across blocks; answers the frames dropped.
    uint32_t dropFrames(uint32_t frames);
    // Drops everything queued.
    void clear();

private:
    struct Header;
    Header *headerAt(uint32_t offset) const;
    Header *headRecord(); // skips padding; nullptr when empty
    void releaseHead(Header *h);

    uint8_t *m_memory = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_channels = 2;
    std::atomic<uint32_t> m_fill{0};
    // producer-owned
    uint32_t m_tail = 0;
    uint32_t m_pendingPad = 0;
    uint32_t m_pendingOffset = UINT32_MAX;
    // consumer-owned
    uint32_t m_head = 0;
};

} // namespace pf
