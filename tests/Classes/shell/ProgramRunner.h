#pragma once
// Runs the built program under a scratch home (offscreen) until its library
// is ready (or it has said something else), then asks it to quit as a session would (SIGTERM), and hands back
// its exit code and everything it wrote.
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace ProgramRunner {

struct Run {
    int exitCode = -1; // -1: did not start, crashed or did not quit
    QString output;
    // The library saves the run made (each says so once in the log).
    qsizetype saves() const { return output.count(QStringLiteral("Saving Core Data Context")); }
};

inline QProcessEnvironment environmentUnder(const QString &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // A runtime folder of the home's own: tests run side by side share the
    // outer one, and a program there would find another test's program as
    // its running copy (and another test's bus).
    const QString runtime = home + QStringLiteral("/.runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    return environment;
}

// Runs the program until it has written `until` (or ended, or a minute has
// passed), then asks it to quit. `via` runs something else that starts it.
inline Run runUntil(const QString &home, const QStringList &arguments, const QByteArray &until,
                    const QString &via = QStringLiteral(PRACTYX_PROGRAM))
{
    constexpr int kPatienceMs = 60000;
    QProcess program;
    program.setProcessEnvironment(environmentUnder(home));
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(via, arguments);
    Run run;
    if (!program.waitForStarted(kPatienceMs))
        return run;
    QByteArray output;
    QElapsedTimer waited;
    waited.start();
    while (!output.contains(until) && waited.elapsed() < kPatienceMs && program.state() == QProcess::Running) {
        program.waitForReadyRead(200);
        output += program.readAll();
    }
    program.terminate();
    if (!program.waitForFinished(kPatienceMs)) {
        program.kill();
        program.waitForFinished();
        run.output = QString::fromLocal8Bit(output + program.readAll());
        return run;
    }
    run.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    run.output = QString::fromLocal8Bit(output + program.readAll());
    return run;
}

inline Run runUntilLibraryReady(const QString &home, const QStringList &arguments = {})
{
    return runUntil(home, arguments, "Library ready");
}

} // namespace ProgramRunner
