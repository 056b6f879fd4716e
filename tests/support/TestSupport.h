#pragma once
// Small helpers shared by the tests.
#include <QString>
#include <chrono>
#include <functional>

namespace pftest {

// Runs the Qt event loop until `done` answers true or the timeout passes.
// Returns whether `done` became true.
bool spinUntil(const std::function<bool()> &done,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Runs a shell command (through /bin/sh) and returns its exit status.
int runCommand(const QString &command);

// Whether an external tool is on PATH.
bool haveTool(const QString &name);

} // namespace pftest
