// The crash log: a process that dies of a fatal signal leaves a report with
// its last log lines and a backtrace, and still dies of that signal.
#include "CrashLog.h"
#include "ChildRuns.h"
#include "Log.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Carries the report folder from the parent test to the child process.
const char *const kFolderVariable = "PRACTYX_CRASH_TEST_FOLDER";

} // namespace

// The child: keeps more lines than fit, then faults.
TEST(CrashLogChild, DISABLED_DiesOfSignal)
{
    // Installed before the lines are logged. With 200 kept lines the loop logs 0 to 249, so 0 to
    // 49 drop out.
    pf::crash::install(qEnvironmentVariable(kFolderVariable), QStringLiteral("ab12cd34"));
    for (int i = 0; i < pf::crash::kKeptLines + 50; ++i)
        pf::log("child", QStringLiteral("line %1").arg(i));
    std::raise(SIGSEGV);
}

// Starts this same test program again for the child test, since the signal ends the process it is
// raised in, then reads what that process left behind.
TEST(CrashLog, FatalSignalLeavesAReportAndStillEndsTheProcess)
{
    QTemporaryDir folder;
    QProcess child;
    // The set environment replaces the inherited one, so it starts as a copy of it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The test does not create this subfolder; the crash log has to.
    environment.insert(QString::fromLatin1(kFolderVariable), folder.filePath(QStringLiteral("Crashes")));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                pftest::childTestArguments(QStringLiteral("CrashLogChild.DISABLED_DiesOfSignal")));
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << "the signal still ends the process";

    const QStringList reports = pf::crash::reports(folder.filePath(QStringLiteral("Crashes")));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(QFileInfo(reports.first()).fileName().startsWith(QStringLiteral("crash-20")));
    QFile file(reports.first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.permissions() & (QFile::ReadOther | QFile::ReadGroup), 0) << "only the user may read it";
    const QString report = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(report.contains(QStringLiteral("User: ab12cd34")));
    EXPECT_TRUE(report.contains(QStringLiteral("Signal: %1").arg(SIGSEGV)));
    // The last 200 lines, oldest first, the earlier ones gone.
    EXPECT_FALSE(report.contains(QStringLiteral("child line 49\n")));
    const qsizetype first = report.indexOf(QStringLiteral("child line 50\n"));
    const qsizetype last = report.indexOf(QStringLiteral("child line 249\n"));
    EXPECT_GE(first, 0);
    EXPECT_GT(last, first);
    const qsizetype backtrace = report.indexOf(QStringLiteral("Backtrace:"));
    // Also rules out -1, on which the length below would mean nothing.
    ASSERT_GT(backtrace, last);
    // "Backtrace:" takes 10 characters itself, so at least 31 more must follow.
    EXPECT_GT(report.size() - backtrace, 40) << "frames follow";
}

// Runs in the test process itself, as a test report raises no signal.
TEST(CrashLog, TestReportIsMarkedAndTheRunGoesOn)
{
    QTemporaryDir folder;
    pf::crash::install(folder.path(), QStringLiteral("user"));
    pf::crash::addLine(QStringLiteral("before the test report"));
    const QString path = pf::crash::writeTestReport();
    ASSERT_FALSE(path.isEmpty());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray report = file.readAll();
    EXPECT_TRUE(report.startsWith("Practyx crash report (test)"));
    EXPECT_TRUE(report.contains("before the test report"));
    // Writing a report does not use up the kept lines.
    EXPECT_TRUE(pf::crash::recentLines().contains(QStringLiteral("before the test report")));
}
