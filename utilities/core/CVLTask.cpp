/*
 * Tracks one unit of work whose name, progress, state and subtask text can be observed by key.
 * run, cancelling and complete check the current state and pass the change to setState, which
 * announces it and calls the user's closure. The subtask text is kept twice: the latest value, and
 * a displayed copy that a main-thread timer brings up to date, so rapid changes do not flood the
 * observers. m_lock guards the text, data, controller, closure and timer fields and is released
 * before observers or closures run.
 */
#include "CVLTask.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

namespace {

std::atomic<quint64> g_nextTaskNumber{0};

const QString kState = QStringLiteral("state");
const QString kSubtask = QStringLiteral("subtask");

QThread *mainThread()
{
    auto *app = QCoreApplication::instance();
    return app ? app->thread() : nullptr;
}

// The timer lives on the main thread; it must also be deleted there.
std::shared_ptr<QTimer> makeMainThreadTimer()
{
    auto *timer = new QTimer;
    // Legal because the timer was just created on this thread, and an object can only be pushed
    // away from the thread it lives in. Without an application object it stays on the creating
    // thread.
    if (QThread *main = mainThread(); main && timer->thread() != main)
        timer->moveToThread(main);
    // Deleted later: the last reference may go inside the timer's own tick.
    return std::shared_ptr<QTimer>(timer, [](QTimer *t) { t->deleteLater(); });
}

} // namespace

CVLTask::CVLTask() = default;

const pf::KeyTable &CVLTask::classKeyTable()
{
    static const pf::KeyTable table =
        pf::KeyTable::extending(pf::Object::classKeyTable())
            .add("progress", &CVLTask::progress, &CVLTask::setProgress)
            .add("name", &CVLTask::name, &CVLTask::setName)
            .add("subtask", &CVLTask::subtask, &CVLTask::setSubtask)
            .add("subtaskDisplayed", &CVLTask::subtaskDisplayed, &CVLTask::setSubtaskDisplayed)
            .add("state", &CVLTask::state, &CVLTask::setState)
            .add("userData", &CVLTask::userData, &CVLTask::setUserData)
            .add("windowController", &CVLTask::windowController, &CVLTask::setWindowController)
            .add("taskData", &CVLTask::taskData, &CVLTask::setTaskData)
            .add("number", &CVLTask::number, &CVLTask::setNumber);
    return table;
}

bool CVLTask::automaticallyNotifiesObserversForKey(const QString &key) const
{
    if (key == kState || key == kSubtask)
        return false;
    return pf::Object::automaticallyNotifiesObserversForKey(key);
}

CVLTask::~CVLTask()
{
    std::shared_ptr<QTimer> timer;
    {
        std::lock_guard lock(m_lock);
        timer = std::move(m_subtaskUpdateTimer);
    }
    // A QTimer can only be stopped from its own thread. Elsewhere, releasing the reference is
    // enough: deleteLater removes it there, and until then its ticks find the task gone.
    if (timer && timer->thread() == QThread::currentThread())
        timer->stop();
}

std::shared_ptr<CVLTask> CVLTask::taskWithName(const QString &name, const QVariant &data, const QVariant &userData,
                                               StateChangeBlock userStateChangeBlock)
{
    auto task = std::make_shared<CVLTask>();
    task->m_name = name;
    task->m_taskData = data;
    task->m_userData = userData;
    task->m_userStateChangeBlock = std::move(userStateChangeBlock);
    // fetch_add returns the old value, so the first task gets 0 and concurrent callers get
    // different numbers.
    task->m_number = g_nextTaskNumber.fetch_add(1);
    return task;
}

void CVLTask::run()
{
    if (state() == NotStarted)
        setState(Running);
}

void CVLTask::cancelling()
{
    const quint64 s = state();
    if (s == NotStarted || s == Running)
        setState(Cancelling);
}

void CVLTask::setStateCancelled()
{
    if (state() != Cancelled)
        setState(Cancelled);
}

// Finishes the work according to how it was going: Running becomes Completed, but Cancelling
// becomes Cancelled, so a cancel request is not reported as success. A task already in a final
// state is left alone.
void CVLTask::complete()
{
    const quint64 s = state();
    if (s == NotStarted || s == Running)
        setState(Completed);
    else if (s == Cancelling)
        setState(Cancelled);
}

void CVLTask::setState(quint64 state)
{
    if (state == m_state.load())
        return;
    willChangeValueForKey(kState);
    m_state.store(state);
    // Called after the store, so the closure sees the new state, and before observers get the
    // did-change call. The task must be owned by a shared_ptr for shared_from_this().
    if (auto block = userStateChangeBlock())
        block(std::static_pointer_cast<CVLTask>(shared_from_this()));
    didChangeValueForKey(kState);
}

std::optional<QString> CVLTask::subtask() const
{
    std::lock_guard lock(m_lock);
    return m_subtask;
}

std::optional<QString> CVLTask::subtaskDisplayed() const
{
    std::lock_guard lock(m_lock);
    return m_subtaskDisplayed;
}

void CVLTask::setSubtaskDisplayed(const std::optional<QString> &text)
{
    // The lock covers the assignment alone, inside the change callback, so that observers can read
    // the task's properties without meeting a held lock.
    changeValueForKey(u"subtaskDisplayed", [&] {
        {
            std::lock_guard lock(m_lock);
            m_subtaskDisplayed = text;
        }
    });
}

// Stores the text and limits how often it is displayed; an existing timer means an update period
// is open. If A arrives at 0 ms, B at 30 and C at 60, A shows at once, the tick near 100 shows C,
// and B is never displayed. The next tick finds nothing new and ends the period.
void CVLTask::setSubtask(const std::optional<QString> &text)
{
    if (subtask() == text)
        return;
    willChangeValueForKey(kSubtask);
    bool startTimer = false;
    {
        std::lock_guard lock(m_lock);
        m_subtask = text;
        if (!m_subtaskUpdateTimer) {
            m_subtaskUpdateTimer = makeMainThreadTimer();
            startTimer = true;
        }
    }
    if (startTimer) {
        // The first change after a quiet period shows at once.
        setSubtaskDisplayed(text);
        startSubtaskTimer();
    }
    didChangeValueForKey(kSubtask);
}

void CVLTask::startSubtaskTimer()
{
    std::shared_ptr<QTimer> timer = subtaskUpdateTimer();
    if (!timer)
        return;
    // A strong reference in the timer's closure would keep the task alive while the timer runs.
    // The timer is captured as a raw pointer for a similar reason: its own connection would
    // otherwise own it.
    std::weak_ptr<CVLTask> weakTask = std::static_pointer_cast<CVLTask>(shared_from_this());
    QTimer *raw = timer.get();
    const auto start = [raw, weakTask] {
        raw->setInterval(100);
        raw->setSingleShot(false);
        QObject::connect(raw, &QTimer::timeout, raw, [raw, weakTask] {
            if (auto task = weakTask.lock())
                task->subtaskUpdateTimerFired(raw);
        });
        raw->start();
    };
    // A QTimer must be started on its own thread, so other threads queue the call. The timer is
    // the context object, so Qt discards the call if the timer is deleted first.
    if (raw->thread() == QThread::currentThread())
        start();
    else
        QMetaObject::invokeMethod(raw, start, Qt::QueuedConnection);
}

void CVLTask::subtaskUpdateTimerFired(QTimer *timer)
{
    std::optional<QString> text;
    // Declared outside the locked block so that the timer's last reference is released after the
    // lock.
    std::shared_ptr<QTimer> finished;
    {
        std::lock_guard lock(m_lock);
        // Ignores a tick from a timer that has since been replaced or taken out.
        if (!timer || timer != m_subtaskUpdateTimer.get())
            return;
        if (m_subtaskDisplayed == m_subtask) {
            timer->stop();
            // Emptying the member closes the period: the next setSubtask creates a new timer and
            // displays its text immediately.
            finished = std::move(m_subtaskUpdateTimer);
        } else {
            text = m_subtask;
        }
    }
    if (!finished)
        setSubtaskDisplayed(text);
}

void CVLTask::setProgress(float progress)
{
    changeValueForKey(u"progress", [&] { m_progress.store(progress); });
}

QString CVLTask::name() const
{
    std::lock_guard lock(m_lock);
    return m_name;
}

void CVLTask::setName(const QString &name)
{
    changeValueForKey(u"name", [&] {
        {
            std::lock_guard lock(m_lock);
            m_name = name;
        }
    });
}

QVariant CVLTask::userData() const
{
    std::lock_guard lock(m_lock);
    return m_userData;
}

void CVLTask::setUserData(const QVariant &userData)
{
    changeValueForKey(u"userData", [&] {
        {
            std::lock_guard lock(m_lock);
            m_userData = userData;
        }
    });
}

QVariant CVLTask::taskData() const
{
    std::lock_guard lock(m_lock);
    return m_taskData;
}

void CVLTask::setTaskData(const QVariant &taskData)
{
    changeValueForKey(u"taskData", [&] {
        {
            std::lock_guard lock(m_lock);
            m_taskData = taskData;
        }
    });
}

pf::ObjectRef CVLTask::windowController() const
{
    std::lock_guard lock(m_lock);
    // Held weakly, so the task does not keep the controller alive; the result is null once it is
    // gone.
    return m_windowController.lock();
}

void CVLTask::setWindowController(const pf::ObjectRef &controller)
{
    changeValueForKey(u"windowController", [&] {
        {
            std::lock_guard lock(m_lock);
            m_windowController = controller;
        }
    });
}

// Returns a copy, so that setState can call it without the lock and a closure replaced meanwhile
// stays valid until it returns.
CVLTask::StateChangeBlock CVLTask::userStateChangeBlock() const
{
    std::lock_guard lock(m_lock);
    return m_userStateChangeBlock;
}

void CVLTask::setUserStateChangeBlock(StateChangeBlock block)
{
    std::lock_guard lock(m_lock);
    m_userStateChangeBlock = std::move(block);
}

void CVLTask::setNumber(quint64 number)
{
    changeValueForKey(u"number", [&] { m_number = number; });
}

std::shared_ptr<QTimer> CVLTask::subtaskUpdateTimer() const
{
    std::lock_guard lock(m_lock);
    return m_subtaskUpdateTimer;
}

void CVLTask::setSubtaskUpdateTimer(std::shared_ptr<QTimer> timer)
{
    std::lock_guard lock(m_lock);
    m_subtaskUpdateTimer = std::move(timer);
}

QString CVLTask::stringFromState(quint64 state)
{
    switch (state) {
    case NotStarted:
        return QStringLiteral("Not Started");
    case Running:
        return QStringLiteral("Running");
    case Cancelling:
        return QStringLiteral("Cancelling");
    case Cancelled:
        return QStringLiteral("Cancelled");
    default:
        // Any value not listed above also reads as "Completed".
        return QStringLiteral("Completed");
    }
}

bool CVLTask::task(const std::shared_ptr<CVLTask> &a, const std::shared_ptr<CVLTask> &b)
{
    // Compares identity, not contents: two tasks with equal names differ, and two null pointers
    // are equal.
    return a == b;
}

QString CVLTask::description() const
{
    // The three texts are inserted in one pass, so a task name containing "%3" is printed as it
    // is.
    return QStringLiteral("%1: %2: %3").arg(pf::Object::description(), name(), stringFromState(state()));
}
