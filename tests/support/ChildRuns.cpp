/*
 * Runs one disabled test of the current binary as a child in its own user namespace, by way of
 * unshare and a short shell script. The two runners build the script and arguments, and run()
 * starts the process and sorts its outcome.
 */
#include "ChildRuns.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

namespace pftest {

namespace {

constexpr int kNotPossible = 77; // the child's shell could not set up its world

ChildRun run(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    ChildRun result;
    if (QStandardPaths::findExecutable(program).isEmpty())
        return result;
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(program, arguments);
    // Returns the untouched result, not started, on failure or after 10 seconds to start or 120 to
    // finish; destroying QProcess kills a child still running.
    if (!child.waitForStarted(10000) || !child.waitForFinished(120000))
        return result;
    result.output = child.readAll();
    // A crash gives -1 but still counts as started, so it shows as a failed test and not as an
    // unsuitable environment.
    result.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    result.started = result.exitCode != kNotPossible;
    return result;
}

} // namespace

int killCount()
{
    bool ok = false;
    const int kills = qEnvironmentVariableIntValue("PRACTYX_KILLS", &ok);
    // Unset, unreadable, zero and negative values all give 50.
    return ok && kills > 0 ? kills : 50;
}

QStringList childTestArguments(const QString &name)
{
    return {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + name};
}

const char *const kSmallFileSystemVariable = "PRACTYX_SMALL_FS";

ChildRun runTestWithSmallFileSystem(const QString &name, const QString &folder, int kilobytes)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kSmallFileSystemVariable), folder);
    // $1 is the folder; shift drops it, leaving the binary and its arguments. exec replaces the
    // shell, so the exit code is the test's own.
    const QString script =
        QStringLiteral("mount -t tmpfs -o size=%1k practyx-test \"$1\" || exit %2; shift; exec \"$@\"")
            .arg(kilobytes)
            .arg(kNotPossible);
    // -r maps the caller to root inside the namespace, which mounting needs, and -m keeps the
    // mount from the caller. The second "sh" fills $0, so the folder becomes $1.
    QStringList arguments{QStringLiteral("-r"),
                          QStringLiteral("-m"),
                          QStringLiteral("sh"),
                          QStringLiteral("-c"),
                          script,
                          QStringLiteral("sh"),
                          folder,
                          QCoreApplication::applicationFilePath()};
    arguments << childTestArguments(name);
    ChildRun result = run(QStringLiteral("unshare"), arguments, environment);
    // unshare itself fails (1) where user namespaces are not allowed.
    if (result.exitCode == 1 && result.output.startsWith("unshare:"))
        result.started = false;
    return result;
}

QString smallFileSystemFolder()
{
    return qEnvironmentVariable(kSmallFileSystemVariable);
}

ChildRun runTestWithoutRights(const QString &name, const QProcessEnvironment &environment)
{
    // Gives up when the child still sees itself as root, as the test would prove nothing then.
    const QString script = QStringLiteral("[ \"$(id -u)\" != 0 ] || exit %1; exec \"$@\"").arg(kNotPossible);
    QStringList arguments{QStringLiteral("-U"), QStringLiteral("sh"),
                          QStringLiteral("-c"), script,
                          QStringLiteral("sh"), QCoreApplication::applicationFilePath()};
    arguments << childTestArguments(name);
    ChildRun result = run(QStringLiteral("unshare"), arguments, environment);
    if (result.exitCode == 1 && result.output.startsWith("unshare:"))
        result.started = false;
    return result;
}

} // namespace pftest
