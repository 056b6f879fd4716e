/*
 * Keeps audio blocks as variable-length records in one fixed array of bytes, passed from a writing
 * thread to a reading thread. The writer reserves space at m_tail, fills it through the pointers
 * it got, and publishes it by adding the record's bytes to m_fill; the reader starts at m_head,
 * steps from record to record by recordBytes, and hands space back by subtracting from m_fill.
 * Until that addition the reader cannot see a record, so reserving must come before trimming and
 * trimming before publishing. Offsets wrap by modulo and stay multiples of 16.
 */
#include "BlockRing.h"
#include <algorithm>
#include <cstdlib>
#include <new>

namespace pf {

namespace {
constexpr uint32_t kAlign = 16;
constexpr uint32_t kPadRecord = 0x50414444; // marks a padding record
constexpr uint32_t kBlockRecord = 0x424c4f4b;
uint32_t alignUp(uint32_t v)
{
    // Works because kAlign is a power of two: 100 becomes 115, and clearing the low four bits
    // gives 112, while 112 stays 112.
    return (v + kAlign - 1) & ~(kAlign - 1);
}
} // namespace

struct BlockRing::Header {
    uint32_t kind;
    uint32_t recordBytes;   // whole record, header included
    uint32_t strideFrames;  // frames each channel buffer has room for
    uint32_t writtenFrames; // frames when produced
    uint32_t frames;        // frames still unread (the tail of the written ones)
    uint32_t flags;
    uint32_t reserved[4];
    AudioTimeStamp timeStamp;

    float *channel(uint32_t c) { return reinterpret_cast<float *>(this + 1) + size_t(c) * strideFrames; }
    // First unread frame of channel c.
    float *unread(uint32_t c) { return channel(c) + (writtenFrames - frames); }
};

BlockRing::BlockRing(uint32_t capacityBytes, uint32_t channels)
    : m_capacity(alignUp(std::max<uint32_t>(capacityBytes, 256))),
      m_channels(std::clamp<uint32_t>(channels, 1, kMaxChannels))
{
    static_assert(sizeof(Header) % kAlign == 0, "the header keeps sample data aligned");
    m_memory = static_cast<uint8_t *>(std::aligned_alloc(kAlign, m_capacity));
    if (!m_memory)
        throw std::bad_alloc();
}

BlockRing::~BlockRing()
{
    std::free(m_memory);
}

uint32_t BlockRing::blockBytes(uint32_t frames) const
{
    return alignUp(uint32_t(sizeof(Header)) + frames * 4u * m_channels);
}

BlockRing::Header *BlockRing::headerAt(uint32_t offset) const
{
    return reinterpret_cast<Header *>(m_memory + offset);
}

bool BlockRing::prepareBlock(uint32_t frames, AudioBufferList *out)
{
    // Computed in 64 bits so that a huge frame count is refused by the comparison below instead of
    // wrapping to a small size.
    const uint64_t need64 = uint64_t(sizeof(Header)) + uint64_t(frames) * 4u * m_channels;
    if (frames == 0 || need64 > m_capacity)
        return false;
    const uint32_t need = alignUp(uint32_t(need64));
    // The acquire pairs with the release in releaseHead(), so the reader has finished with any
    // bytes counted as free here.
    const uint32_t free = m_capacity - m_fill.load(std::memory_order_acquire);
    const uint32_t toEnd = m_capacity - m_tail;
    uint32_t pad = 0;
    uint32_t at = m_tail;
    // With a capacity of 1024, m_tail at 896 and a need of 256, only 128 bytes remain before the
    // end: pad becomes 128, the block goes to offset 0, and 384 bytes must be free in all.
    if (need > toEnd) {
        pad = toEnd;
        at = 0;
    }
    if (pad + need > free)
        return false;
    if (pad) {
        // The rest of the memory is at least 16 bytes, enough for the two fields a padding record
        // uses.
        Header *p = headerAt(m_tail);
        p->kind = kPadRecord;
        p->recordBytes = pad;
    }
    Header *h = headerAt(at);
    h->kind = kBlockRecord;
    h->recordBytes = need;
    h->strideFrames = frames;
    h->writtenFrames = frames;
    h->frames = frames;
    h->flags = 0;
    h->timeStamp = AudioTimeStamp{};
    m_pendingPad = pad;
    m_pendingOffset = at;
    if (out) {
        out->count = m_channels;
        for (uint32_t c = 0; c < m_channels; ++c)
            out->buffers[c] = AudioBuffer{1, frames * 4u, h->channel(c)};
    }
    return true;
}

void BlockRing::trimBlock(uint32_t frames)
{
    if (m_pendingOffset == UINT32_MAX)
        return;
    Header *h = headerAt(m_pendingOffset);
    // recordBytes and strideFrames keep the reserved size, so the channel pointers already handed
    // out stay right and the unused end of the record is released with it.
    h->writtenFrames = h->frames = std::min(frames, h->strideFrames);
}

void BlockRing::produceBlock(const AudioTimeStamp &timeStamp, uint32_t flags)
{
    if (m_pendingOffset == UINT32_MAX)
        return;
    Header *h = headerAt(m_pendingOffset);
    h->timeStamp = timeStamp;
    h->flags = flags;
    const uint32_t total = m_pendingPad + h->recordBytes;
    m_tail = (m_pendingOffset + h->recordBytes) % m_capacity;
    m_pendingOffset = UINT32_MAX;
    m_pendingPad = 0;
    if (h->writtenFrames == 0) {
        // An empty block is not worth a record: give the space back at once by
        // publishing it and letting the reader skip it like padding.
        h->kind = kPadRecord;
    }
    // Padding and block are published in one step; the release makes the header and samples
    // written before it visible to the reader's acquire.
    m_fill.fetch_add(total, std::memory_order_release);
}

void BlockRing::commit(const AudioTimeStamp *timeStamp)
{
    produceBlock(timeStamp ? *timeStamp : AudioTimeStamp{}, timeStamp ? timeStamp->markerFlags : 0);
}

BlockRing::Header *BlockRing::headRecord()
{
    for (;;) {
        const uint32_t fill = m_fill.load(std::memory_order_acquire);
        if (fill == 0)
            return nullptr;
        Header *h = headerAt(m_head);
        if (h->kind == kBlockRecord && h->frames > 0)
            return h;
        releaseHead(h); // padding or a fully read block
    }
}

void BlockRing::releaseHead(Header *h)
{
    // Read before the subtraction, since the writer may overwrite the header as soon as its bytes
    // count as free.
    const uint32_t bytes = h->recordBytes;
    m_head = (m_head + bytes) % m_capacity;
    m_fill.fetch_sub(bytes, std::memory_order_release);
}

bool BlockRing::peekHead(HeadInfo *info)
{
    Header *h = headRecord();
    if (!h)
        return false;
    if (info) {
        info->frames = h->frames;
        info->writtenFrames = h->writtenFrames;
        info->flags = h->flags;
        info->timeStamp = h->timeStamp;
    }
    return true;
}

uint32_t BlockRing::framesQueued(uint32_t limit)
{
    uint32_t fill = m_fill.load(std::memory_order_acquire);
    uint32_t offset = m_head;
    uint32_t frames = 0;
    // Walks the records without releasing any, and adds whole blocks: with a limit of 100 and
    // blocks of 64 frames it answers 128.
    while (fill > 0 && frames < limit) {
        Header *h = headerAt(offset);
        if (h->kind == kBlockRecord)
            frames += h->frames;
        fill -= h->recordBytes;
        offset = (offset + h->recordBytes) % m_capacity;
    }
    return frames;
}

uint32_t BlockRing::dequeue(AudioBufferList *dst, uint32_t frames, AudioTimeStamp *timeStamp, uint32_t *flags)
{
    uint32_t taken = 0;
    uint32_t flagBits = 0;
    bool first = true;
    while (taken < frames) {
        Header *h = headRecord();
        if (!h)
            break;
        if (first) {
            if (timeStamp) {
                *timeStamp = h->timeStamp;
                // A block of 512 frames with 200 left has had 312 read, so its time moves on by
                // 312.
                timeStamp->sampleTime += double(h->writtenFrames - h->frames);
            }
            first = false;
        }
        flagBits |= h->flags;
        const uint32_t n = std::min(frames - taken, h->frames);
        if (dst) {
            for (uint32_t c = 0; c < dst->count && c < AudioBufferList::kCapacity; ++c) {
                float *out = static_cast<float *>(dst->buffers[c].data);
                if (!out)
                    continue;
                // A destination with more channels than the ring gets the last channel repeated.
                const uint32_t src = std::min(c, m_channels - 1);
                std::memcpy(out + taken, h->unread(src), size_t(n) * 4);
            }
        }
        h->frames -= n;
        taken += n;
        if (h->frames == 0)
            releaseHead(h);
    }
    if (flags)
        *flags = flagBits;
    return taken;
}

uint32_t BlockRing::headBuffers(AudioBufferList *out, uint32_t maxFrames, AudioTimeStamp *timeStamp)
{
    Header *h = headRecord();
    if (!h) {
        if (out) {
            out->count = m_channels;
            for (uint32_t c = 0; c < m_channels; ++c)
                out->buffers[c] = AudioBuffer{1, 0, nullptr};
        }
        return 0;
    }
    const uint32_t n = std::min(maxFrames, h->frames);
    if (out) {
        out->count = m_channels;
        for (uint32_t c = 0; c < m_channels; ++c)
            out->buffers[c] = AudioBuffer{1, n * 4u, h->unread(c)};
    }
    if (timeStamp) {
        *timeStamp = h->timeStamp;
        timeStamp->sampleTime += double(h->writtenFrames - h->frames);
    }
    return n;
}

void BlockRing::consumeFrames(uint32_t frames)
{
    Header *h = headRecord();
    if (!h)
        return;
    h->frames -= std::min(frames, h->frames);
    if (h->frames == 0)
        releaseHead(h);
}

uint32_t BlockRing::dropFrames(uint32_t frames)
{
    return dequeue(nullptr, frames);
}

void BlockRing::clear()
{
    // Drops just what was published at this load; a block produced meanwhile stays queued.
    const uint32_t fill = m_fill.load(std::memory_order_acquire);
    m_head = (m_head + fill) % m_capacity;
    m_fill.fetch_sub(fill, std::memory_order_release);
}

} // namespace pf
