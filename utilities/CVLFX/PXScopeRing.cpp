#include "PXScopeRing.h"

#include "Assert.h"

#include <algorithm>

PXScopeRing::PXScopeRing(uint32_t cells) : m_cells(cells), m_slots(std::make_unique<float[]>(size_t(cells) * kSlots)) {}

bool PXScopeRing::publish(const float *frame)
{
    if (!PF_ASSERT(frame, "a frame to publish"))
        return false;
    const uint32_t write = m_write.load(std::memory_order_relaxed);
    // Acquire: the reader's copy out of a slot is over before the slot is reused.
    const uint32_t read = m_read.load(std::memory_order_acquire);
    if (write - read >= kSlots)
        return false;
    std::copy_n(frame, m_cells, m_slots.get() + size_t(write % kSlots) * m_cells);
    m_write.store(write + 1, std::memory_order_release);
    return true;
}

bool PXScopeRing::drainNewest(float *destination)
{
    if (!PF_ASSERT(destination, "room for the frame"))
        return false;
    const uint32_t read = m_read.load(std::memory_order_relaxed);
    const uint32_t write = m_write.load(std::memory_order_acquire);
    if (write == read)
        return false;
    // The writer reuses this slot only once the read count has passed it,
    // which the store below does after the copy.
    std::copy_n(m_slots.get() + size_t((write - 1) % kSlots) * m_cells, m_cells, destination);
    m_read.store(write, std::memory_order_release);
    return true;
}
