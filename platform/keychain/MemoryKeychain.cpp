/*
 * Imitates an asynchronous keyring with a map. A call reads or changes the map at once and fixes
 * its outcome there; only the completion is queued, with its values copied in. The queued work
 * does not touch this object, which may therefore be gone when the answers arrive.
 */
#include "MemoryKeychain.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace pf::keychain {

namespace memorykeychain {

// Later, on the event loop, like the system keyring's answers.
void later(std::function<void()> work)
{
    // Queued even on the application's own thread, so a completion does not run inside the call
    // that caused it.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

} // namespace memorykeychain

using namespace memorykeychain;

void MemoryKeychain::read(const QString &service, const QString &account, ReadCompletion done)
{
    ++m_calls;
    Outcome outcome = Outcome::Unavailable;
    QString secret;
    if (!m_unavailable) {
        const auto found = m_items.constFind({service, account});
        outcome = found == m_items.constEnd() ? Outcome::NotFound : Outcome::Done;
        if (found != m_items.constEnd())
            secret = *found;
        // A miss is an answer too: reading an absent item moves availability() from Unknown to
        // Available.
        m_answered = true;
    }
    later([done = std::move(done), outcome, secret] {
        if (done)
            done(outcome, secret);
    });
}

void MemoryKeychain::write(const QString &service, const QString &account, const QString &secret, WriteCompletion done)
{
    ++m_calls;
    Outcome outcome = Outcome::Unavailable;
    if (!m_unavailable) {
        m_items.insert({service, account}, secret);
        outcome = Outcome::Done;
        m_answered = true;
    }
    later([done = std::move(done), outcome] {
        if (done)
            done(outcome);
    });
}

void MemoryKeychain::remove(const QString &service, const QString &account, WriteCompletion done)
{
    ++m_calls;
    Outcome outcome = Outcome::Unavailable;
    if (!m_unavailable) {
        m_items.remove({service, account});
        outcome = Outcome::Done;
        m_answered = true;
    }
    later([done = std::move(done), outcome] {
        if (done)
            done(outcome);
    });
}

Availability MemoryKeychain::availability() const
{
    // Tested first, so it hides earlier answers; switching it off again brings back Available if
    // some call was answered before.
    if (m_unavailable)
        return Availability::Unavailable;
    return m_answered ? Availability::Available : Availability::Unknown;
}

MemoryKeychain::Items MemoryKeychain::itemsOfService(const QString &service) const
{
    Items found;
    for (auto it = m_items.constBegin(); it != m_items.constEnd(); ++it)
        if (it.key().first == service)
            found.insert(it.key(), it.value());
    return found;
}

} // namespace pf::keychain
