#pragma once
// The crash-reporting glue: the set-up run first thing at launch, breadcrumb
// events, a test report, and the offer of a report a crashed run left. The
// reporter keeps the last log lines and writes them with a backtrace into the
// data directory when the process dies of a fatal signal; nothing is sent
// anywhere.
#include <QString>
#include <QVariantMap>

class QWidget;

class CrashReporter {
public:
    // The newest report the user was offered (its file name).
    static inline const QString kLastOfferedReportKey =
        QStringLiteral("com.corvellasoft.Practyx.LastOfferedCrashReport");

    // Starts the reporter's log ("Starting." first) with the installation's
    // short identifier, and lets an uncaught failure end the process.
    static void setupCrashReporterOrUncaughtExceptionHandler();
    static void allowExceptionsOnMainThreadForMacOS();
    // Breadcrumbs: nothing in a release build.
    static void logEvent(const QString &name);
    static void logEvent(const QString &name, const QVariantMap &customAttributes);
    // Writes a report marked as a test; the run goes on.
    static void forceCrash();

    // "Crashes" in the program's data directory.
    [[nodiscard]] static QString crashFolder();
    // The newest report that was not offered yet (empty: none); it counts as
    // offered from now on.
    [[nodiscard]] static QString takeReportToOffer();
    // Asks whether to show the report (Show Report / Ignore); showing it opens
    // a read-only window with Copy and Show in Folder.
    static void offerReport(const QString &path, QWidget *parent);
    // The report window, not yet shown.
    [[nodiscard]] static QWidget *reportWindow(const QString &path, QWidget *parent);
};
