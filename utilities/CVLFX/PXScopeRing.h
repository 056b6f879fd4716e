#pragma once
// Whole scope frames from the render thread to one reader: a single-producer
// single-consumer ring of four slots, allocated with it. The writer copies a
// frame into the next free slot and publishes it; when the reader has not
// drained, the frame is skipped. The reader takes the newest published frame
// and frees every slot. Neither side waits, locks or allocates, and a frame
// read is always one frame written, never cells of two.
#include <atomic>
#include <cstdint>
#include <memory>

class PXScopeRing {
public:
    static constexpr uint32_t kSlots = 4;

    explicit PXScopeRing(uint32_t cells);
    PXScopeRing(const PXScopeRing &) = delete;
    PXScopeRing &operator=(const PXScopeRing &) = delete;

    [[nodiscard]] uint32_t cells() const { return m_cells; }

    // Writer only: `frame` holds cells() floats. False when every slot still
    // waits for the reader (the frame is dropped).
    [[nodiscard]] bool publish(const float *frame);
    // Reader only: copies the newest published frame into `destination`
    // (cells() floats). False, and `destination` untouched, when nothing was
    // published since the last drain.
    [[nodiscard]] bool drainNewest(float *destination);

private:
    const uint32_t m_cells;
    std::unique_ptr<float[]> m_slots;
    // Counts of frames published and of frames given back; they only grow
    // (wrapping), a slot is a count modulo kSlots, and write − read is how
    // many slots the reader has not yet freed.
    alignas(64) std::atomic<uint32_t> m_write{0};
    alignas(64) std::atomic<uint32_t> m_read{0};
};
