#pragma once

#include "Assert.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

namespace pf {

// One block of memory for many small objects made together and shared
// through std::shared_ptr (the engine's copy of a song's marks, the song's
// mark rows). Binding a song of thousands of marks made two or three heap
// allocations per mark, scattered over chunks freed at other times: making
// them wrote cold memory here and there, and letting them go handed
// thousands of chunks back, leaving the allocator's bins to sort them on the
// next allocation. From a block the objects lie in the order they were made
// and go back as one free.
//
// The maker's thread takes allocations in order (allocate is not thread
// safe); anyone may give them back. The block goes when the maker has let go
// of it and every allocation is back: with std::allocate_shared that is when
// the object's last weak reference is gone, so a block lives as long as its
// longest-lived object. An allocation that does not fit comes from the heap
// and is given back there.
class BatchArena {
    struct Release {
        void operator()(BatchArena *arena) const noexcept { arena->release(); }
    };

public:
    // The maker's hold: letting it go lets the block go once everything
    // taken from it is back.
    using Hold = std::unique_ptr<BatchArena, Release>;

    // A block for `bytes` of allocations (a guess: more come from the heap).
    [[nodiscard]] static Hold create(std::size_t bytes)
    {
        std::size_t capacity = bytes;
        void *memory = Recycled::take(capacity);
        if (!memory)
            memory = ::operator new(sizeof(BatchArena) + bytes, std::align_val_t(kAlignment));
        return Hold(new (memory) BatchArena(capacity));
    }

    BatchArena(const BatchArena &) = delete;
    BatchArena &operator=(const BatchArena &) = delete;

    // The maker's thread only, while it holds the block.
    [[nodiscard]] void *allocate(std::size_t bytes, std::size_t alignment)
    {
        (void)PF_ASSERT(!m_released, "an arena let go of takes no more allocations"); // debug check
        ++m_taken;
        const auto at = (reinterpret_cast<std::uintptr_t>(m_next) + alignment - 1) & ~(std::uintptr_t(alignment) - 1);
        if (alignment <= kAlignment && at + bytes <= reinterpret_cast<std::uintptr_t>(m_end)) {
            m_next = reinterpret_cast<std::byte *>(at + bytes);
            return reinterpret_cast<void *>(at);
        }
        return ::operator new(bytes, std::align_val_t(alignment));
    }

    // Any thread.
    void deallocate(void *pointer, std::size_t /*bytes*/, std::size_t alignment) noexcept
    {
        // Unsized: not every compiler declares the sized form.
        if (!holds(pointer))
            ::operator delete(pointer, std::align_val_t(alignment));
        giveBack(1);
    }

    [[nodiscard]] bool holds(const void *pointer) const noexcept
    {
        const auto *p = static_cast<const std::byte *>(pointer);
        return p >= begin() && p < m_end;
    }

private:
    static constexpr std::size_t kAlignment = alignof(std::max_align_t);
    // Until the maker lets go, the count of allocations not yet back stays
    // above this bias, so that allocate needs no atomic operation and
    // nothing given back early can free the block; letting go turns the
    // bias into the number of allocations taken.
    static constexpr std::size_t kMakerHold = std::size_t(1) << (sizeof(std::size_t) * 8 - 2);

    explicit BatchArena(std::size_t bytes) : m_next(begin()), m_end(begin() + bytes) {}

    std::byte *begin() noexcept { return reinterpret_cast<std::byte *>(this) + sizeof(BatchArena); }
    const std::byte *begin() const noexcept { return reinterpret_cast<const std::byte *>(this) + sizeof(BatchArena); }

    void release() noexcept
    {
        (void)PF_ASSERT(!m_released, "an arena is let go of once"); // debug check
        m_released = true;
        giveBack(kMakerHold - m_taken);
    }

    void giveBack(std::size_t count) noexcept
    {
        if (m_outstanding.fetch_sub(count, std::memory_order_acq_rel) != count)
            return;
        const auto capacity = std::size_t(m_end - begin());
        this->~BatchArena();
        if (!Recycled::keep(this, capacity))
            ::operator delete(static_cast<void *>(this), std::align_val_t(kAlignment));
    }

    // A few large blocks let go of are kept for the next ones: a block of a
    // song of many marks is megabytes, which the heap hands back to the
    // system, and a fresh one then faults in every page again. Kept are
    // blocks the heap would map on their own, at most two and none over a
    // bound, and a block is reused only for a need of about its size.
    class Recycled {
    public:
        static void *take(std::size_t &capacity) noexcept
        {
            if (capacity < kSmallest)
                return nullptr;
            std::lock_guard lock(mutex());
            // The closest fit: blocks of two kinds made in turn (a song's
            // engine marks, then its rows) would otherwise each take the
            // other's, and the larger kind find none left.
            Slot *best = nullptr;
            for (Slot &slot : keptSlots())
                if (slot.memory && slot.capacity >= capacity && slot.capacity / 2 <= capacity &&
                    (!best || slot.capacity < best->capacity))
                    best = &slot;
            if (!best)
                return nullptr;
            capacity = best->capacity;
            return std::exchange(best->memory, nullptr);
        }
        // False when the block is not kept (the caller frees it); a block
        // let go of on a thread that would have to wait is not kept either.
        static bool keep(void *memory, std::size_t capacity) noexcept
        {
            if (capacity < kSmallest || capacity > kLargest)
                return false;
            std::unique_lock lock(mutex(), std::try_to_lock);
            if (!lock.owns_lock())
                return false;
            for (Slot &slot : keptSlots())
                if (!slot.memory)
                    return slot = {memory, capacity}, true;
            // Full: the smaller block makes room for a larger one.
            Slot &smaller = keptSlots()[0].capacity <= keptSlots()[1].capacity ? keptSlots()[0] : keptSlots()[1];
            if (smaller.capacity >= capacity)
                return false;
            ::operator delete(smaller.memory, std::align_val_t(kAlignment));
            smaller = {memory, capacity};
            return true;
        }

    private:
        static constexpr std::size_t kSmallest = std::size_t(256) << 10;
        static constexpr std::size_t kLargest = std::size_t(32) << 20;
        struct Slot {
            void *memory = nullptr;
            std::size_t capacity = 0;
        };
        static std::mutex &mutex()
        {
            static std::mutex m;
            return m;
        }
        static std::array<Slot, 2> &keptSlots()
        {
            static std::array<Slot, 2> s;
            return s;
        }
    };

    alignas(kAlignment) std::atomic<std::size_t> m_outstanding{kMakerHold};
    std::size_t m_taken = 0; // the maker's count, read when it lets go
    std::byte *m_next;
    std::byte *const m_end;
    bool m_released = false;
};

// An allocator for std::allocate_shared that takes from a BatchArena.
template <class T> class BatchAllocator {
public:
    using value_type = T;

    explicit BatchAllocator(BatchArena &arena) noexcept : m_arena(&arena) {}
    template <class U> BatchAllocator(const BatchAllocator<U> &other) noexcept : m_arena(&other.arena()) {}

    [[nodiscard]] T *allocate(std::size_t n) { return static_cast<T *>(m_arena->allocate(n * sizeof(T), alignof(T))); }
    void deallocate(T *pointer, std::size_t n) noexcept { m_arena->deallocate(pointer, n * sizeof(T), alignof(T)); }

    [[nodiscard]] BatchArena &arena() const noexcept { return *m_arena; }

    template <class U> bool operator==(const BatchAllocator<U> &other) const noexcept
    {
        return m_arena == &other.arena();
    }

private:
    BatchArena *m_arena;
};

} // namespace pf
