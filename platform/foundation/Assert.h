#pragma once
// Checks of the contracts our headers state. A broken contract is a fault in
// the caller: Debug and sanitizer builds stop at it with the message, so it is
// found where it happens; release builds log it once per call site and carry
// on with the recovery the caller wrote, so a user never loses a session to it.
//
//   if (!PF_ASSERT(frames <= m_capacity, "process: %u frames exceed the %u the instance was made for",
//                  frames, m_capacity))
//       return kErrorTooManyFrames;
//
// The macro answers whether the condition held. The message is formatted only
// when it does not.
#include "Format.h"

#include <atomic>

namespace pf {

enum class AssertMode {
    Abort,   // print the message and abort (Debug and sanitizer builds)
    LogOnce, // log the first failure of each site, then continue (release)
};

// The mode every failed check follows. Starts as the build's own mode.
AssertMode assertMode();
// Changes the mode (tests of the release behaviour); answers the previous one.
AssertMode setAssertMode(AssertMode mode);

struct AssertSite {
    const char *file;
    int line;
    std::atomic<unsigned> reportedInRound{0}; // 0: never reported
};

// In LogOnce mode each site logs once per round. The process starts the first
// round; a test that records what is logged starts a fresh one, so a site an
// earlier test in the same process tripped is reported again to it.
void startAssertReportRound();

// Reports a failed check at `site` by the current mode.
void assertFailed(AssertSite &site, const char *function, const char *condition, const QString &message);

} // namespace pf

#define PF_ASSERT(condition, ...)                                                                                      \
    (static_cast<bool>(condition) ? true : [&](const char *pfAssertFunction) -> bool {                                 \
        static ::pf::AssertSite pfAssertSite{__FILE__, __LINE__};                                                      \
        ::pf::assertFailed(pfAssertSite, pfAssertFunction, #condition, ::pf::format(__VA_ARGS__));                     \
        return false;                                                                                                  \
    }(__func__))
