#include "SecretServiceKeychain.h"

#include "Log.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <utility>

namespace pf::keychain {

namespace secretservicekeychain {

Outcome outcomeOf(const QKeychain::Job &job)
{
    switch (job.error()) {
    case QKeychain::NoError:
        return Outcome::Done;
    case QKeychain::EntryNotFound:
        return Outcome::NotFound;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return Outcome::Unavailable;
    default:
        return Outcome::Failed;
    }
}

// The job's answer noted in the keyring's availability; failures are logged
// without the secret or the item's name.
Outcome settle(const QKeychain::Job &job, Availability &availability)
{
    Outcome outcome = outcomeOf(job);
    if (outcome == Outcome::Failed) {
        pf::log("SecretServiceKeychain", QStringLiteral("The keyring failed: %1").arg(job.errorString()));
        // A keyring that has never answered and fails (no such service on
        // the bus, a refused unlock) is none for this run.
        if (availability != Availability::Available)
            outcome = Outcome::Unavailable;
    }
    if (outcome == Outcome::Unavailable)
        availability = Availability::Unavailable;
    else if (outcome == Outcome::Done || outcome == Outcome::NotFound)
        availability = Availability::Available;
    return outcome;
}

void answerLater(std::function<void()> work)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

} // namespace secretservicekeychain

using namespace secretservicekeychain;

SecretServiceKeychain::SecretServiceKeychain()
{
    // Without a session bus no keyring can answer; asking would only wait.
    // The bus is found where the bus library looks for it, without
    // connecting: the keyring library makes its own connection when asked.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const bool bus = !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") ||
                     (!runtime.isEmpty() && QFileInfo(runtime + QStringLiteral("/bus")).exists());
    if (!bus)
        *m_availability = Availability::Unavailable;
}

SecretServiceKeychain::~SecretServiceKeychain()
{
    *m_alive = false;
}

void SecretServiceKeychain::enqueue(Step step)
{
    m_steps.push_back(std::move(step));
    if (!m_running)
        runNext();
}

void SecretServiceKeychain::runNext()
{
    if (m_steps.empty()) {
        m_running = false;
        return;
    }
    m_running = true;
    Step step = std::move(m_steps.front());
    m_steps.pop_front();
    std::weak_ptr<bool> alive = m_alive;
    step([this, alive] {
        if (alive.lock())
            runNext();
    });
}

namespace secretservicekeychain {

// One job's way to its single answer: from the job, or from the time limit
// while the keyring has never answered.
struct Pending {
    bool answered = false;
};

using Answer = std::function<void(Outcome outcome, const QString &secret)>;

void runJob(QKeychain::Job *job, const std::shared_ptr<Availability> &availability, std::chrono::milliseconds limit,
            Answer answer, std::function<void()> next)
{
    auto pending = std::make_shared<Pending>();
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    QObject::connect(job, &QKeychain::Job::finished, job, [job, pending, availability, answer, next] {
        const Outcome outcome = settle(*job, *availability);
        if (std::exchange(pending->answered, true))
            return; // answered by the time limit; the availability above is what it was for
        const auto *read = qobject_cast<const QKeychain::ReadPasswordJob *>(job);
        answer(outcome, outcome == Outcome::Done && read ? read->textData() : QString());
        next();
    });
    if (*availability != Availability::Available) {
        QTimer::singleShot(limit, job, [pending, availability, answer, next] {
            if (std::exchange(pending->answered, true))
                return;
            pf::log("SecretServiceKeychain", QStringLiteral("The keyring did not answer: taken as absent"));
            *availability = Availability::Unavailable;
            answer(Outcome::Unavailable, {});
            next();
        });
    }
    job->start();
}

// The answer of a call made while the keyring is known to be absent.
void answerAbsent(Answer answer, std::function<void()> next)
{
    answerLater([answer, next] {
        answer(Outcome::Unavailable, {});
        next();
    });
}

} // namespace secretservicekeychain

void SecretServiceKeychain::read(const QString &service, const QString &account, ReadCompletion done)
{
    auto availability = m_availability;
    const auto limit = m_timeLimit;
    enqueue([service, account, done = std::move(done), availability, limit](std::function<void()> next) {
        const Answer answer = [done](Outcome outcome, const QString &secret) {
            if (done)
                done(outcome, secret);
        };
        if (*availability == Availability::Unavailable) {
            answerAbsent(answer, next);
            return;
        }
        auto *job = new QKeychain::ReadPasswordJob(service);
        job->setKey(account);
        runJob(job, availability, limit, answer, next);
    });
}

void SecretServiceKeychain::write(const QString &service, const QString &account, const QString &secret,
                                  WriteCompletion done)
{
    auto availability = m_availability;
    const auto limit = m_timeLimit;
    enqueue([service, account, secret, done = std::move(done), availability, limit](std::function<void()> next) {
        const Answer answer = [done](Outcome outcome, const QString &) {
            if (done)
                done(outcome);
        };
        if (*availability == Availability::Unavailable) {
            answerAbsent(answer, next);
            return;
        }
        auto *job = new QKeychain::WritePasswordJob(service);
        job->setKey(account);
        job->setTextData(secret);
        runJob(job, availability, limit, answer, next);
    });
}

void SecretServiceKeychain::remove(const QString &service, const QString &account, WriteCompletion done)
{
    auto availability = m_availability;
    const auto limit = m_timeLimit;
    enqueue([service, account, done = std::move(done), availability, limit](std::function<void()> next) {
        const Answer answer = [done](Outcome outcome, const QString &) {
            // Gone already is what a delete wants.
            if (done)
                done(outcome == Outcome::NotFound ? Outcome::Done : outcome);
        };
        if (*availability == Availability::Unavailable) {
            answerAbsent(answer, next);
            return;
        }
        auto *job = new QKeychain::DeletePasswordJob(service);
        job->setKey(account);
        runJob(job, availability, limit, answer, next);
    });
}

} // namespace pf::keychain
