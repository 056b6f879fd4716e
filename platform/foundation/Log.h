#pragma once
// One line per event: the function name and a message, like "%s %@".
#include <QString>
#include <functional>

namespace pf {

// Writes "<function> <message>" to standard error (the journal picks it up)
// and hands the same line to the installed sink, if any (the crash log).
void log(const char *function, const QString &message);

// A line for the crash log alone: a step worth having before a crash, not
// worth a line on standard error (it reads like a fault there).
void trace(const char *function, const QString &message);

// Installs a second destination for log lines; an empty function removes it.
void setLogSink(std::function<void(const QString &line)> sink);

// Silences standard error (tests that provoke many logged failures).
void setLogToStderr(bool enabled);

} // namespace pf

#define PF_LOG(message) ::pf::log(__func__, (message))
#define PF_TRACE(message) ::pf::trace(__func__, (message))
