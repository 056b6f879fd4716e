#pragma once
// The heap of a process that holds tens of thousands of small stored objects
// and walks them all at once (binding a song of many marks) spends much of the
// walk on address translation: each object lies on a page of its own, and
// every page missed costs a walk of the page tables. The C library's
// allocator can back its heap with huge pages, so that one translation covers
// two megabytes; it reads that choice once, from the environment, when the
// process starts.
#include <optional>
#include <string>

namespace pf {

// The allocator's settings to start with: `current` (the environment's, maybe
// empty) with huge pages asked for, or nothing when `current` already makes
// that choice either way (the user's own holds).
[[nodiscard]] std::optional<std::string> tunablesWithHugePages(const std::string &current);

// Starts this process again, with the same arguments and the allocator set to
// use huge pages, when it was started without that choice and the system
// offers them; returns only when it does not (already set, huge pages turned
// off, under a tool that would lose the new process, or the start failed), and
// the process then goes on as it is. Called first thing in main, before any
// thread exists.
void restartWithHugePageHeap(char **argv);

} // namespace pf
