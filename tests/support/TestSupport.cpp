/*
 * Waiting, shell and assertion helpers for tests that run on Qt's event loop. The two spin
 * functions pump events on the calling thread in passes of at most 10 ms with a short sleep
 * between, one ending on a condition and the other on the clock alone. Only the default bound is
 * scaled by the machine's load, which is measured once per process. AssertRecorder swaps the
 * process-wide assert mode and log sink in its constructor and puts the mode back in its
 * destructor, so its lifetime marks the stretch under test.
 */
#include "TestSupport.h"

#include "Assert.h"
#include "Log.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <mutex>

#include <sched.h>

namespace pftest {

int patience()
{
    static const int value = [] {
        bool ok = false;
        const int given = qEnvironmentVariableIntValue("PRACTYX_TEST_PATIENCE", &ok);
        if (ok && given > 0)
            return given;
        QFile file(QStringLiteral("/proc/loadavg"));
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        const double load = file.readLine().split(' ').value(0).toDouble();
        // The cores this process may run on, as nproc counts them: a run
        // pinned to two cores of a busy machine shares those two.
        cpu_set_t set;
        const int cores = sched_getaffinity(0, sizeof(set), &set) == 0 ? std::max(1, CPU_COUNT(&set)) : 1;
        // A load of 9.2 on 4 cores gives 2.3, rounded up to 3. The clamp applies only here: a
        // value from the environment is taken as given, even above 8.
        return std::clamp(static_cast<int>(std::ceil(load / cores)), 1, 8);
    }();
    return value;
}

bool spinUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    const qint64 bound = timeout == kUntilHang ? qint64(30'000) * patience() : qint64(timeout.count());
    QElapsedTimer timer;
    timer.start();
    // The condition is asked before the clock, so one that already holds succeeds without running
    // any events.
    while (!done()) {
        if (timer.elapsed() > bound)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::usleep(200);
    }
    return true;
}

void spinFor(std::chrono::milliseconds duration)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() <= duration.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::usleep(200);
    }
}

int runCommand(const QString &command)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    // A command still running after two minutes and one ended by a signal both come back as -1,
    // which no normal exit gives.
    if (!p.waitForFinished(120000))
        return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

bool haveTool(const QString &name)
{
    return !QStandardPaths::findExecutable(name).isEmpty();
}

struct AssertRecorder::State {
    pf::AssertMode previousMode = pf::AssertMode::LogOnce;
    mutable std::mutex mutex;
    QStringList lines;
};

AssertRecorder::AssertRecorder() : m_state(std::make_unique<State>())
{
    m_state->previousMode = pf::setAssertMode(pf::AssertMode::LogOnce);
    pf::startAssertReportRound();
    // The sink keeps a bare pointer to the state, so the destructor must detach it before the
    // state is freed.
    pf::setLogSink([state = m_state.get()](const QString &line) {
        std::lock_guard lock(state->mutex);
        state->lines.append(line);
    });
}

AssertRecorder::~AssertRecorder()
{
    pf::setLogSink({});
    pf::setAssertMode(m_state->previousMode);
}

QStringList AssertRecorder::lines() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->lines;
}

} // namespace pftest
