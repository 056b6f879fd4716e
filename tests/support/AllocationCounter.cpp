/*
 * Replaces the global operator new and delete of the binary it is linked into, so that allocations
 * on watched threads raise one shared counter. The new forms go through countedAlloc() and the
 * delete forms through free(), which accepts memory from both malloc and posix_memalign.
 */
#include "AllocationCounter.h"
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {
// One flag per thread, so a thread can only mark itself; threads start unwatched.
thread_local bool tWatched = false;
std::atomic<int> gWatchedAllocations{0};

void *countedAlloc(std::size_t size, std::size_t align = 0)
{
    // Counted before the attempt, so a failed allocation counts too. Relaxed order is enough, as
    // only the number matters.
    if (tWatched)
        gWatchedAllocations.fetch_add(1, std::memory_order_relaxed);
    void *p = nullptr;
    // malloc already aligns for max_align_t, so only stricter requests, never the default 0, need
    // the other call.
    if (align > alignof(std::max_align_t)) {
        if (posix_memalign(&p, align, size ? size : 1) != 0)
            p = nullptr;
    } else {
        // A request for 0 bytes becomes 1, since operator new must not return null for it.
        p = std::malloc(size ? size : 1);
    }
    return p;
}
} // namespace

namespace pftest {
void watchAllocationsOnThisThread(bool watched)
{
    tWatched = watched;
}
int watchedAllocations()
{
    return gWatchedAllocations.load();
}
void resetWatchedAllocations()
{
    gWatchedAllocations = 0;
}
} // namespace pftest

void *operator new(std::size_t n)
{
    if (void *p = countedAlloc(n))
        return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t n)
{
    if (void *p = countedAlloc(n))
        return p;
    throw std::bad_alloc();
}
void *operator new(std::size_t n, std::align_val_t a)
{
    if (void *p = countedAlloc(n, std::size_t(a)))
        return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t n, std::align_val_t a)
{
    if (void *p = countedAlloc(n, std::size_t(a)))
        return p;
    throw std::bad_alloc();
}
void *operator new(std::size_t n, const std::nothrow_t &) noexcept
{
    // Reports failure as null instead of throwing.
    return countedAlloc(n);
}
void *operator new[](std::size_t n, const std::nothrow_t &) noexcept
{
    return countedAlloc(n);
}
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete[](void *p) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void *p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void *p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
