#pragma once
// Small helpers shared by the tests.
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "Error.h"

namespace pftest {

// How many times a bound for a hang is stretched in this process: the load
// per core when it was first asked (at least 1, at most 8), or
// PRACTYX_TEST_PATIENCE when set. A quiet machine waits no longer for a
// condition that never comes; a busy one lets a slow step pass.
[[nodiscard]] int patience();

// The bound spinUntil takes unless told: a hang's, 30 s stretched by
// patience(). Long because a passing test never waits it out, while a loaded
// machine may need it.
inline constexpr std::chrono::milliseconds kUntilHang{-1};

// Runs the Qt event loop until `done` answers true or the timeout passes.
// Returns whether `done` became true. A bound given is kept as it is: a short
// one may be a window that must end before something else is due.
bool spinUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout = kUntilHang);

// Runs the Qt event loop for `duration`, for checks that nothing more happens
// (or that late work has run) where no condition marks the end.
void spinFor(std::chrono::milliseconds duration);

// Runs a shell command (through /bin/sh) and returns its exit status.
int runCommand(const QString &command);

// Whether an external tool is on PATH.
bool haveTool(const QString &name);

} // namespace pftest

namespace pftest {

// Makes failed contract checks log and continue, as in release builds, and
// keeps the lines they log, for tests of a contract's recovery. Restores the
// previous mode and log destination when it goes.
class AssertRecorder {
public:
    AssertRecorder();
    ~AssertRecorder();
    AssertRecorder(const AssertRecorder &) = delete;
    AssertRecorder &operator=(const AssertRecorder &) = delete;

    // The lines logged so far.
    QStringList lines() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace pftest

namespace pftest {

// For EXPECT_OK / ASSERT_OK: passes when the status or result is ok, and
// prints the error it carries otherwise.
inline ::testing::AssertionResult isOk(const char *text, const pf::Status &status)
{
    if (status.ok())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << text << " failed: " << status.error().description().toStdString();
}
template <typename T>::testing::AssertionResult isOk(const char *text, const pf::Result<T> &result)
{
    if (result.ok())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << text << " failed: " << result.error().description().toStdString();
}

} // namespace pftest

#define EXPECT_OK(expression) EXPECT_PRED_FORMAT1(::pftest::isOk, expression)
#define ASSERT_OK(expression) ASSERT_PRED_FORMAT1(::pftest::isOk, expression)
