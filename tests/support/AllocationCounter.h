#pragma once
// Counts heap allocations (every form of operator new) made on threads that
// asked to be watched, such as render threads under test. A test binary gets
// the counter by linking practyx_alloc_counter, which replaces operator new.
namespace pftest {

// Marks (or unmarks) the calling thread as watched.
void watchAllocationsOnThisThread(bool watched = true);
// Allocations counted on watched threads since the last reset.
int watchedAllocations();
void resetWatchedAllocations();

} // namespace pftest
