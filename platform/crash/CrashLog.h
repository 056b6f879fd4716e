#pragma once

// The crash log: the last log lines of the run, kept in memory, and a handler
// of the fatal signals that writes them with a backtrace to
// "crash-<UTC time>.log" in the crash folder, then lets the signal end the
// process as it would have. The handler uses only calls that are safe inside
// a signal handler: it formats into fixed buffers and writes with write(2).
// Nothing is sent anywhere.

#include <QString>
#include <QStringList>

namespace pf::crash {

inline constexpr int kKeptLines = 200;

// Starts keeping the log lines (the log's sink) and installs the handler for
// SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT. The user identifier heads
// every report. Once per process; later calls change the identifier only.
void install(const QString &crashFolder, const QString &userIdentifier);
[[nodiscard]] bool isInstalled();

// Adds a line as the log's sink does (tests and breadcrumbs).
void addLine(const QString &line);
// The kept lines, oldest first.
[[nodiscard]] QStringList recentLines();

// Writes a report like the handler's, marked as a test, from normal code;
// the run goes on. Answers the file's path (empty when it could not be written).
[[nodiscard]] QString writeTestReport();

// The reports in the folder, newest last.
[[nodiscard]] QStringList reports(const QString &crashFolder);

} // namespace pf::crash
