#include "SecretServiceKeychain.h"

#include "Log.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>

#include <qt6keychain/keychain.h>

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
    const Outcome outcome = outcomeOf(job);
    if (outcome == Outcome::Unavailable)
        availability = Availability::Unavailable;
    else if (outcome == Outcome::Done || outcome == Outcome::NotFound)
        availability = Availability::Available;
    else
        pf::log("SecretServiceKeychain", QStringLiteral("The keyring failed: %1").arg(job.errorString()));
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

void SecretServiceKeychain::read(const QString &service, const QString &account, ReadCompletion done)
{
    auto availability = m_availability;
    enqueue([service, account, done = std::move(done), availability](std::function<void()> next) {
        if (*availability == Availability::Unavailable) {
            answerLater([done, next] {
                if (done)
                    done(Outcome::Unavailable, {});
                next();
            });
            return;
        }
        auto *job = new QKeychain::ReadPasswordJob(service);
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        job->setKey(account);
        QObject::connect(job, &QKeychain::Job::finished, job, [job, done, next, availability] {
            const Outcome outcome = settle(*job, *availability);
            if (done)
                done(outcome, outcome == Outcome::Done ? job->textData() : QString());
            next();
        });
        job->start();
    });
}

void SecretServiceKeychain::write(const QString &service, const QString &account, const QString &secret,
                                  WriteCompletion done)
{
    auto availability = m_availability;
    enqueue([service, account, secret, done = std::move(done), availability](std::function<void()> next) {
        if (*availability == Availability::Unavailable) {
            answerLater([done, next] {
                if (done)
                    done(Outcome::Unavailable);
                next();
            });
            return;
        }
        auto *job = new QKeychain::WritePasswordJob(service);
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        job->setKey(account);
        job->setTextData(secret);
        QObject::connect(job, &QKeychain::Job::finished, job, [job, done, next, availability] {
            const Outcome outcome = settle(*job, *availability);
            if (done)
                done(outcome);
            next();
        });
        job->start();
    });
}

void SecretServiceKeychain::remove(const QString &service, const QString &account, WriteCompletion done)
{
    auto availability = m_availability;
    enqueue([service, account, done = std::move(done), availability](std::function<void()> next) {
        if (*availability == Availability::Unavailable) {
            answerLater([done, next] {
                if (done)
                    done(Outcome::Unavailable);
                next();
            });
            return;
        }
        auto *job = new QKeychain::DeletePasswordJob(service);
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        job->setKey(account);
        QObject::connect(job, &QKeychain::Job::finished, job, [job, done, next, availability] {
            Outcome outcome = settle(*job, *availability);
            // Gone already is what a delete wants.
            if (outcome == Outcome::NotFound)
                outcome = Outcome::Done;
            if (done)
                done(outcome);
            next();
        });
        job->start();
    });
}

} // namespace pf::keychain
