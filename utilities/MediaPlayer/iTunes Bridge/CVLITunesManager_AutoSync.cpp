// Auto-sync: the switch and the time-out kept in the defaults, the timer that
// switches auto-sync on again at the stored time, and the short timer each
// activation of the program starts. All of it lives on the main thread.
#include "CVLITunesManager.h"

#include "NotificationCenter.h"
#include "UserDefaults.h"

#include <QTimer>

#include <cmath>

namespace {

constexpr auto kForegroundingDelay = std::chrono::milliseconds(qint64(CVLITunesManager::foregroundingDelay * 1000.0));
// Stored times beyond this many seconds from 1970 are no date the defaults
// could have been given by us; they read as none rather than as a time-out
// that never ends.
constexpr double kLargestStoredSeconds = 1.0e12;

// The timer of the running program: a QTimer on the calling thread's loop.
class QtTimer : public CVLITunesManager::Timer {
public:
    QtTimer(std::chrono::milliseconds delay, std::function<void()> fire) : m_timer(new QTimer)
    {
        m_timer->setSingleShot(true);
        QObject::connect(m_timer, &QTimer::timeout, m_timer, [fire = std::move(fire)] { fire(); });
        m_timer->start(int(std::clamp<qint64>(delay.count(), 0, CVLITunesManager::maximumTimerStep.count())));
    }
    // The timer may be let go from inside its own callback.
    ~QtTimer() override
    {
        m_timer->stop();
        m_timer->deleteLater();
    }
    void invalidate() override { m_timer->stop(); }

private:
    QTimer *m_timer;
};

// The re-engage timer: one object for the whole time-out (its identity is
// what "AutoSyncChanged" follows), waiting in steps of at most a day.
class ReengageTimer : public CVLITunesManager::Timer {
public:
    void invalidate() override
    {
        if (step)
            step->invalidate();
        step.reset();
    }
    std::shared_ptr<CVLITunesManager::Timer> step;
};

std::shared_ptr<pf::UserDefaults> autoSyncDefaults()
{
    return pf::UserDefaults::standardUserDefaults();
}

// The stored seconds when they are a finite number in range.
std::optional<double> storedSeconds(const QVariant &stored)
{
    switch (stored.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
        break;
    default:
        return std::nullopt;
    }
    const double seconds = stored.toDouble();
    if (!std::isfinite(seconds) || std::fabs(seconds) > kLargestStoredSeconds)
        return std::nullopt;
    return seconds;
}

QDateTime dateFromSeconds(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), Qt::UTC);
}

} // namespace

// ---- timers and clock ----

void CVLITunesManager::setTimerScheduler(TimerScheduler scheduler)
{
    m_timerScheduler = std::move(scheduler);
}

std::shared_ptr<CVLITunesManager::Timer> CVLITunesManager::scheduleTimer(std::chrono::milliseconds delay, Block fire)
{
    if (m_timerScheduler)
        return m_timerScheduler(delay, std::move(fire));
    return std::make_shared<QtTimer>(delay, std::move(fire));
}

QDateTime CVLITunesManager::currentDate() const
{
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(since.count(), Qt::UTC);
}

QString CVLITunesManager::dateDescription(const QDateTime &date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

void CVLITunesManager::postAutoSyncChanged()
{
    pf::NotificationCenter::defaultCenter().post(
        pf::Notification{NotificationName::AutoSyncChanged(), this, weak_from_this().lock(), {}});
}

void CVLITunesManager::setReenabledSyncTimer(std::shared_ptr<Timer> timer)
{
    if (timer == m_reenabledSyncTimer)
        return;
    m_reenabledSyncTimer = std::move(timer);
    postAutoSyncChanged();
}

// ---- the switch and the stored time ----

bool CVLITunesManager::isAutoSyncEnabled() const
{
    return autoSyncDefaults()->boolForKey(UserDefaultsITunesAutoSyncKey());
}

void CVLITunesManager::setIsAutoSyncEnabled(bool enabled)
{
    autoSyncDefaults()->setBool(enabled, UserDefaultsITunesAutoSyncKey());
    clearAutoSyncTimeout();
    postAutoSyncChanged();
    if (enabled)
        triggerAutoSync();
}

QDateTime CVLITunesManager::autoSyncReengageTime() const
{
    const std::optional<double> seconds =
        storedSeconds(autoSyncDefaults()->objectForKey(UserDefaultsITunesTimeoutSyncKey()));
    const QDateTime date = dateFromSeconds(seconds.value_or(0.0));
    return date >= currentDate() ? date : QDateTime();
}

void CVLITunesManager::setAutoSyncReengageTime(const QDateTime &time)
{
    if (time.isValid())
        autoSyncDefaults()->setDouble(double(time.toMSecsSinceEpoch()) / 1000.0, UserDefaultsITunesTimeoutSyncKey());
    else
        autoSyncDefaults()->removeObjectForKey(UserDefaultsITunesTimeoutSyncKey());
}

QDateTime CVLITunesManager::autoSyncReengageTimeWithInterval(double seconds) const
{
    if (!isAutoSyncEnabled() || !std::isfinite(seconds) || std::fabs(seconds) > kLargestStoredSeconds)
        return {};
    return currentDate().addMSecs(qint64(std::llround(seconds * 1000.0)));
}

// ---- operations ----

void CVLITunesManager::initializeAutoSync()
{
    log(QStringLiteral("Initializing Auto-sync"));
    if (isDisconnected()) {
        log(QStringLiteral("iTunes disconnected, clearing any extranous timeouts"));
        clearAutoSyncTimeout();
        return;
    }
    m_isDirty = true;
    if (isAutoSyncEnabled()) {
        log(QStringLiteral("Auto-sync is enabled"));
        triggerAutoSync();
    }
    const QDateTime until = autoSyncReengageTime();
    if (!until.isValid() || !(until > currentDate()))
        return;
    log(QStringLiteral("Auto-sync is delayed until ") + dateDescription(until));
    setAutoSyncTimeoutUntil(until);
}

void CVLITunesManager::triggerAutoSync()
{
    if (isAutoSyncEnabled()) {
        if (m_isDirty)
            syncWithBlock({});
        else
            log(QStringLiteral(
                "Attempting Auto-sync, but the isDirty flag hasn't been reset since the last auto-sync"));
        return;
    }
    const QDateTime until = autoSyncReengageTime();
    if (until.isValid())
        log(QStringLiteral("Attempting Auto-sync, but it is currently disabled until Optional(%1)")
                .arg(dateDescription(until)));
    else
        log(QStringLiteral("Attempting Auto-sync, but it is disabled"));
}

void CVLITunesManager::clearAutoSyncTimeout()
{
    if (!m_reenabledSyncTimer)
        return; // a stored time without a timer stays stored
    log(QStringLiteral("clearing auto sync timeout"));
    m_reenabledSyncTimer->invalidate();
    setReenabledSyncTimer(nullptr);
    setAutoSyncReengageTime(QDateTime());
}

void CVLITunesManager::tripAutoSyncTimeout()
{
    log(QStringLiteral("trip auto sync timeout"));
    clearAutoSyncTimeout();
    setIsAutoSyncEnabled(true);
}

void CVLITunesManager::setAutoSyncTimeoutUntil(const QDateTime &date)
{
    log(QStringLiteral("setting auto sync timeout ") + dateDescription(date));
    setIsAutoSyncEnabled(false);
    setAutoSyncReengageTime(date);
    const auto timer = std::make_shared<ReengageTimer>();
    armReengageStep(timer, date);
    setReenabledSyncTimer(timer);
}

void CVLITunesManager::armReengageStep(const std::weak_ptr<Timer> &owner, const QDateTime &date)
{
    const auto timer = std::static_pointer_cast<ReengageTimer>(owner.lock());
    if (!timer)
        return;
    const qint64 left = std::max<qint64>(0, currentDate().msecsTo(date));
    const auto delay = std::min(std::chrono::milliseconds(left), maximumTimerStep);
    const std::weak_ptr<CVLITunesManager> weakSelf = std::static_pointer_cast<CVLITunesManager>(shared_from_this());
    // A wall-clock date: the wait may have been suspended or the clock set
    // meanwhile, so each step looks at the clock again.
    timer->step = scheduleTimer(delay, [weakSelf, owner, date] {
        const auto self = weakSelf.lock();
        const auto current = owner.lock();
        if (!self || !current || self->m_reenabledSyncTimer != current)
            return;
        if (self->currentDate() >= date)
            self->tripAutoSyncTimeout();
        else
            self->armReengageStep(owner, date);
    });
}

void CVLITunesManager::beginAutoSyncTimeoutWithInterval(double seconds)
{
    clearAutoSyncTimeout();
    const QDateTime until = autoSyncReengageTimeWithInterval(seconds);
    if (!until.isValid())
        return;
    setAutoSyncTimeoutUntil(until);
}

// ---- activations ----

void CVLITunesManager::pokeAutoSync()
{
    if (!m_hasAttemptedFirstSync) {
        initializeAutoSync();
        m_hasAttemptedFirstSync = true;
    } else if (!m_isSyncing) {
        startPractyxForegroundingTimer();
    }
}

void CVLITunesManager::startPractyxForegroundingTimer()
{
    clearPractyxForegroundingTimer();
    const std::weak_ptr<CVLITunesManager> weakSelf = std::static_pointer_cast<CVLITunesManager>(shared_from_this());
    m_practyxForegroundingTimer = scheduleTimer(kForegroundingDelay, [weakSelf] {
        if (const auto self = weakSelf.lock()) {
            self->m_isDirty = true;
            self->triggerAutoSync();
        }
    });
}

void CVLITunesManager::clearPractyxForegroundingTimer()
{
    if (!m_practyxForegroundingTimer)
        return;
    m_practyxForegroundingTimer->invalidate();
    m_practyxForegroundingTimer.reset();
}
