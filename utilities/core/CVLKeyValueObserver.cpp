/*
 * Carries a change from an observed object to a closure on the chosen thread. The factories check
 * their input and build a registration, and addObservation registers it for each key path with its
 * token. A change enters at observeValueForKeyPath, which compares the token, and goes on to
 * observationForKeyPath, which either calls the closure directly or hands it to a queue. Stopping
 * sets m_disabled first, then takes the registration back and clears m_addedObserver last. The
 * observed object is held strongly and the observer weakly, so the observer may vanish while the
 * registration lives.
 */
#include "CVLKeyValueObserver.h"

#include "Log.h"
#include "NSObject_CVLObserving.h"

using namespace NSObject_CVLObserving;

namespace {

QString pointerText(const void *p)
{
    return QString::asprintf("%p", p);
}

// The keys without repeats, in their first order; one key shares the list.
QStringList distinct(QStringList keys)
{
    if (keys.size() > 1)
        keys.removeDuplicates();
    return keys;
}

} // namespace

// The observer is dereferenced here to get its weak reference, so it must be alive. It must also
// be owned by a shared_ptr: otherwise the weak reference is empty and deliveries are cancelled.
// The context number is the registration's own address, while the token is the address of the
// field that holds it, so two living registrations never share a token.
CVLKeyValueObserver::CVLKeyValueObserver(const pf::ObjectRef &object, pf::Object *observer, const QStringList &keyPaths,
                                         pf::KeyValueObservingOptions options, qint32 blockMethod, Queue blockQueue,
                                         Block block)
    : m_blockMethod(blockMethod), m_object(object), m_observer(observer),
      m_weakObserver(observer ? observer->weak_from_this() : pf::WeakObjectRef()), m_keyPaths(distinct(keyPaths)),
      m_options(options), m_block(std::move(block)), m_blockQueue(std::move(blockQueue)),
      m_contextNumber(qint64(quintptr(this)))
{
}

CVLKeyValueObserver::~CVLKeyValueObserver()
{
    // Taken back on the spot: the platform must not keep a dead observer.
    if (m_addedObserver.load())
        doRemoveObservation(m_object.get());
}

std::shared_ptr<CVLKeyValueObserver>
CVLKeyValueObserver::initWithObject(const pf::ObjectRef &object, pf::Object *observer, const QStringList &keyPaths,
                                    pf::KeyValueObservingOptions options, qint32 blockMethod, Queue blockQueue,
                                    Block block)
{
    if (!object || !observer || keyPaths.isEmpty() || !block)
        return nullptr;
    // Shared ownership is required: queued and waiting deliveries call shared_from_this, which
    // throws for an object that no shared_ptr owns.
    return std::make_shared<CVLKeyValueObserver>(object, observer, keyPaths, options, blockMethod,
                                                 std::move(blockQueue), std::move(block));
}

std::shared_ptr<CVLKeyValueObserver> CVLKeyValueObserver::kvoWithObject(const pf::ObjectRef &object,
                                                                        pf::Object *observer, const QString &keyPath,
                                                                        pf::KeyValueObservingOptions options,
                                                                        Block block)
{
    return kvoWithObject(object, observer, keyPath, options, CVLKVOBlockMethodInPlace, nullptr, std::move(block));
}

std::shared_ptr<CVLKeyValueObserver>
CVLKeyValueObserver::kvoWithObject(const pf::ObjectRef &object, pf::Object *observer, const QStringList &keyPaths,
                                   pf::KeyValueObservingOptions options, Block block)
{
    return kvoWithObject(object, observer, keyPaths, options, CVLKVOBlockMethodInPlace, nullptr, std::move(block));
}

std::shared_ptr<CVLKeyValueObserver> CVLKeyValueObserver::kvoWithObject(const pf::ObjectRef &object,
                                                                        pf::Object *observer, const QString &keyPath,
                                                                        pf::KeyValueObservingOptions options,
                                                                        qint32 blockMethod, Queue blockQueue,
                                                                        Block block)
{
    // Checked before wrapping, since a list holding one null string is not empty and would pass
    // the check in initWithObject.
    if (keyPath.isNull())
        return nullptr;
    return initWithObject(object, observer, QStringList{keyPath}, options, blockMethod, std::move(blockQueue),
                          std::move(block));
}

std::shared_ptr<CVLKeyValueObserver>
CVLKeyValueObserver::kvoWithObject(const pf::ObjectRef &object, pf::Object *observer, const QStringList &keyPaths,
                                   pf::KeyValueObservingOptions options, qint32 blockMethod, Queue blockQueue,
                                   Block block)
{
    return initWithObject(object, observer, keyPaths, options, blockMethod, std::move(blockQueue), std::move(block));
}

namespace {
std::shared_ptr<CVLKeyValueObserver> started(std::shared_ptr<CVLKeyValueObserver> kvo)
{
    // A factory that refused its input gives null, which is passed on to the caller unstarted.
    if (kvo)
        kvo->addObservation();
    return kvo;
}
} // namespace

std::shared_ptr<CVLKeyValueObserver> CVLKeyValueObserver::addKvoWithObject(const pf::ObjectRef &object,
                                                                           pf::Object *observer, const QString &keyPath,
                                                                           pf::KeyValueObservingOptions options,
                                                                           Block block)
{
    return started(kvoWithObject(object, observer, keyPath, options, std::move(block)));
}

std::shared_ptr<CVLKeyValueObserver>
CVLKeyValueObserver::addKvoWithObject(const pf::ObjectRef &object, pf::Object *observer, const QStringList &keyPaths,
                                      pf::KeyValueObservingOptions options, Block block)
{
    return started(kvoWithObject(object, observer, keyPaths, options, std::move(block)));
}

std::shared_ptr<CVLKeyValueObserver> CVLKeyValueObserver::addKvoWithObject(const pf::ObjectRef &object,
                                                                           pf::Object *observer, const QString &keyPath,
                                                                           pf::KeyValueObservingOptions options,
                                                                           qint32 blockMethod, Queue blockQueue,
                                                                           Block block)
{
    return started(
        kvoWithObject(object, observer, keyPath, options, blockMethod, std::move(blockQueue), std::move(block)));
}

std::shared_ptr<CVLKeyValueObserver>
CVLKeyValueObserver::addKvoWithObject(const pf::ObjectRef &object, pf::Object *observer, const QStringList &keyPaths,
                                      pf::KeyValueObservingOptions options, qint32 blockMethod, Queue blockQueue,
                                      Block block)
{
    return started(
        kvoWithObject(object, observer, keyPaths, options, blockMethod, std::move(blockQueue), std::move(block)));
}

std::shared_ptr<CVLKeyValueObserver> CVLKeyValueObserver::copyWithKeyPaths(const QStringList &keyPaths) const
{
    // The observer pointer is only compared with null here, which is allowed even when the
    // observer is gone.
    if (!m_object || !m_observer || keyPaths.isEmpty() || !m_block)
        return nullptr;
    // The constructor would call weak_from_this on the observer, so it gets null, and both
    // observer fields are copied over afterwards. The copy has an address of its own and therefore
    // a new token, so it can be added and removed independently of this one.
    auto copy = std::make_shared<CVLKeyValueObserver>(m_object, nullptr, keyPaths, m_options, m_blockMethod,
                                                      blockQueue(), m_block);
    copy->m_observer = m_observer;
    copy->m_weakObserver = m_weakObserver;
    return copy;
}

CVLKeyValueObserver::Queue CVLKeyValueObserver::blockQueue() const
{
    std::lock_guard lock(m_queueLock);
    return m_blockQueue;
}

// Affects later changes only: observationForKeyPath takes its own reference to the queue, so a
// delivery already queued stays where it is.
void CVLKeyValueObserver::setBlockQueue(Queue queue)
{
    std::lock_guard lock(m_queueLock);
    m_blockQueue = std::move(queue);
}

void CVLKeyValueObserver::addObservation()
{
    // Repeated calls do nothing while the observation is on, which keeps each key path from being
    // registered twice.
    if (m_addedObserver.load())
        return;
    m_addedObserver.store(true);
    // Cleared before the first key path is registered, because a change delivered during the loop
    // would otherwise be dropped as disabled. This also lets a stopped registration be started
    // again.
    m_disabled.store(false);
    // A key path that cannot be observed is logged and the others are still tried.
    for (const QString &keyPath : m_keyPaths)
        if (const pf::Status s = cvlAddObserver(m_object.get(), this, keyPath, m_options, context()); !s)
            PF_LOG(QStringLiteral("Cannot observe %1: %2").arg(keyPath, s.error().description()));
}

void CVLKeyValueObserver::removeObservationNow()
{
    // Does nothing when the observation was never started or when a removal is already under way.
    if (!m_addedObserver.load() || m_disabled.load())
        return;
    // Set before the removal so that deliveries already waiting in a queue find the flag and skip
    // the closure.
    m_disabled.store(true);
    doRemoveObservation(m_object.get());
    m_addedObserver.store(false);
}

void CVLKeyValueObserver::removeObservation()
{
    // The disabled flag also covers a removal that is still queued on a context, so a second call
    // does not queue another one.
    if (!m_addedObserver.load() || m_disabled.load())
        return;
    m_disabled.store(true);

    pf::ObjectRef managedObject;
    // The first key path that leads to a managed object decides where the removal runs, and that
    // one step then removes all the key paths.
    for (const QString &keyPath : m_keyPaths) {
        managedObject = cvlKeyPathNSMangedObject(m_object.get(), keyPath);
        if (managedObject)
            break;
    }
    // The cast gives null for a null reference or another kind of object, and the removal then
    // runs directly on the calling thread at the end.
    auto *stored = dynamic_cast<CVLStoredObject *>(managedObject.get());
    const pf::ObjectRef storeContext = stored ? stored->cvlStoredObjectContext() : nullptr;
    if (storeContext) {
        // Removed on the context's queue; the step keeps the registration alive.
        auto self = std::static_pointer_cast<CVLKeyValueObserver>(shared_from_this());
        // Until this step runs, m_addedObserver stays true, so addObservation returns without
        // effect. Changes arriving in the meantime are dropped because m_disabled is already set.
        cvlPerformBlock(storeContext.get(), [self] {
            self->doRemoveObservation(self->m_object.get());
            self->m_addedObserver.store(false);
        });
        return;
    }
    doRemoveObservation(m_object.get());
    m_addedObserver.store(false);
}

void CVLKeyValueObserver::doRemoveObservation(pf::Object *object)
{
    // Uses the same token as addObservation, so that the removal names this registration and not
    // another one for the same key path.
    for (const QString &keyPath : m_keyPaths)
        cvlRemoveObserver(object, this, keyPath, context());
}

void CVLKeyValueObserver::observeValueForKeyPath(const QString &keyPath, pf::Object *object, const QVariantMap &change,
                                                 void *context)
{
    // A change carrying a different token belongs to another registration and is ignored.
    if (context != this->context())
        return;
    observationForKeyPath(keyPath, object, change);
}

void CVLKeyValueObserver::logCancelled(const QString &keyPath, pf::Object *object) const
{
    const pf::ObjectRef observer = m_weakObserver.lock();
    PF_LOG(QStringLiteral("observation of %1 (%2).%3 cancelled: block: %4, observer: %5, disabled: %6")
               .arg(pointerText(object), object ? object->className() : QStringLiteral("(null)"), keyPath,
                    pointerText(m_block ? &m_block : nullptr), pointerText(observer.get()),
                    m_disabled.load() ? QStringLiteral("YES") : QStringLiteral("NO")));
}

void CVLKeyValueObserver::observationForKeyPath(const QString &keyPath, pf::Object *object, const QVariantMap &change)
{
    // The strong reference is kept to the end of the method, so the observer cannot be destroyed
    // while the closure runs on this thread or while this thread waits for the main one.
    const pf::ObjectRef observer = m_weakObserver.lock();
    if (!m_block || !observer || m_disabled.load()) {
        // A change that arrives after a stop is expected and dropped silently; only a missing
        // closure or a vanished observer is logged.
        if (!m_disabled.load())
            logCancelled(keyPath, object);
        return;
    }
    // The thread is asked only where the method depends on it.
    switch (m_blockMethod) {
    case CVLKVOBlockMethodInPlace:
        break;
    case CVLKVOBlockMethodMainAsync:
        // On the main thread the closure runs directly below, before the posting code continues.
        // From another thread it is queued, and the posting code goes on without waiting.
        if (!pf::DispatchQueue::isMainThread()) {
            deliverQueued(pf::DispatchQueue::main(), keyPath, object, change);
            return;
        }
        break;
    case CVLKVOBlockMethodMainSync:
        // The check also keeps the main thread from waiting on its own queue.
        if (!pf::DispatchQueue::isMainThread()) {
            const QVariantMap copy = change;
            // Holds the registration for the whole wait, even if its owner drops it on the main
            // thread in the meantime.
            auto self = std::static_pointer_cast<CVLKeyValueObserver>(shared_from_this());
            const pf::ObjectRef objectRef = refFor(object);
            pf::DispatchQueue::main()->sync([self, keyPath, objectRef, copy] {
                self->m_block(self->m_weakObserver.lock(), keyPath, objectRef, copy);
            });
            return;
        }
        break;
    case CVLKVOBlockMethodQueue: {
        Queue queue;
        {
            // Guards both the fill and the read, since changes may arrive on several threads while
            // setBlockQueue runs. The main queue chosen here is stored, so blockQueue returns it
            // from then on. The local copy lets the delivery be queued after the lock is released.
            std::lock_guard lock(m_queueLock);
            if (!m_blockQueue)
                m_blockQueue = pf::DispatchQueue::main();
            queue = m_blockQueue;
        }
        // Queued even when the change was posted on that same queue, so the closure does not run
        // inside the code that made the change.
        deliverQueued(queue, keyPath, object, change);
        return;
    }
    // A method outside the four known values, such as 7, drops the change without a log entry.
    default:
        return;
    }
    // The observed object itself is passed as held, without a reference of its own.
    if (object == m_object.get())
        m_block(observer, keyPath, m_object, change);
    else
        m_block(observer, keyPath, refFor(object), change);
}

// Turns the raw pointer of a notification into a reference that can be kept. The result is null
// for a null pointer and also for an object that no shared_ptr owns any more.
pf::ObjectRef CVLKeyValueObserver::refFor(pf::Object *object) const
{
    if (!object)
        return nullptr;
    if (object == m_object.get())
        return m_object;
    return object->weak_from_this().lock();
}

// Queues the closure with a copy of the change record. The changed object is held strongly until
// the step has run, but the registration only weakly, so a waiting delivery does not prolong its
// life.
void CVLKeyValueObserver::deliverQueued(const Queue &queue, const QString &keyPath, pf::Object *object,
                                        const QVariantMap &change)
{
    const QVariantMap copy = change;
    std::weak_ptr<CVLKeyValueObserver> weakSelf = std::static_pointer_cast<CVLKeyValueObserver>(shared_from_this());
    const pf::ObjectRef objectRef = refFor(object);
    queue->async([weakSelf, keyPath, objectRef, copy] {
        const auto self = weakSelf.lock();
        // Things may have changed between queuing and running. If a change is queued and
        // removeObservation is called before its turn comes, the step finds m_disabled set and
        // returns without calling the closure.
        if (!self || self->m_disabled.load() || !self->m_block || !self->m_object)
            return;
        // Locked anew because the reference held while queuing ended with that call; the new one
        // keeps the observer alive while the closure runs.
        const pf::ObjectRef observer = self->m_weakObserver.lock();
        if (!observer)
            return;
        self->m_block(observer, keyPath, objectRef, copy);
    });
}

// A single key path is printed bare, while several are put in braces.
QString CVLKeyValueObserver::description() const
{
    QString paths;
    if (m_keyPaths.size() == 1) {
        paths = m_keyPaths.front();
    } else {
        QStringList sorted = m_keyPaths;
        // Sorting a copy makes the text independent of the order in which the keys were given: b
        // and a print as {(a, b)}, and m_keyPaths keeps its order.
        sorted.sort();
        paths = QStringLiteral("{(%1)}").arg(sorted.join(QStringLiteral(", ")));
    }
    return QStringLiteral("%1: object: %2 keyPaths: %3").arg(pointerText(this), pointerText(m_object.get()), paths);
}
