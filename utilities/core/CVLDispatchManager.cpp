/*
 * Keeps a registry of dispatch queues by text key, with the main queue in it from the start, and
 * hands blocks to them. Queues and their suspend flags share one dictionary, a queue under its key
 * and its flag under the key plus "_suspend"; a second dictionary leads from queue to key. The
 * mutex guards both. A separate setup function puts a marker on the main queue.
 */
#include "CVLDispatchManager.h"

#include "Log.h"

#include <cstdlib>

namespace {

const QString kSuspendSuffix = QStringLiteral("_suspend");

QString flagKey(const QString &key)
{
    return key + kSuspendSuffix;
}

bool isAscii(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() > 0x7f)
            return false;
    return true;
}

} // namespace

const void *CVLMainQueueSpecificKey()
{
    return reinterpret_cast<const void *>(&::abort);
}

extern "C" void CVLPrefixSetup()
{
    const void *key = CVLMainQueueSpecificKey();
    const auto &main = pf::DispatchQueue::main();
    // The marker's value is the key itself, which is not null, so a second call finds it and stops
    // here.
    if (main->getSpecific(key))
        return;
    main->setSpecific(key, const_cast<void *>(key));
}

const QString &CVLDispatchManager::mainQueueKey()
{
    static const QString key = QStringLiteral("com.corvellasoft.dispatchManager.main");
    return key;
}

CVLDispatchManager::CVLDispatchManager()
{
    doSetQueue(pf::DispatchQueue::main(), mainQueueKey());
}

CVLDispatchManager::~CVLDispatchManager()
{
    // queueKeys returns a copy, so removing entries does not upset the loop. Flag keys are among
    // them, but removeQueueForKey finds no queue there and returns.
    for (const QString &key : queueKeys())
        removeQueueForKey(key);
}

CVLDispatchManager &CVLDispatchManager::sharedCVLDispatchManager()
{
    static CVLDispatchManager *shared = new CVLDispatchManager; // never destroyed
    return *shared;
}

// Null for an unknown key and for one that holds a flag. Like doSetQueue and the two flag helpers,
// it takes no lock and relies on the caller holding m_mutex; only the constructor goes without.
CVLDispatchManager::Queue CVLDispatchManager::doQueueForKey(const QString &key) const
{
    const auto it = m_dispatchQueueDictionary.constFind(key);
    if (it == m_dispatchQueueDictionary.cend())
        return nullptr;
    const Queue *queue = std::get_if<Queue>(&it.value());
    return queue ? *queue : nullptr;
}

void CVLDispatchManager::doSetQueue(const Queue &queue, const QString &key)
{
    m_dispatchQueueDictionary.insert(key, queue);
    m_reverseDispatchQueueDictionary.insert(queueAsValue(queue), key);
}

bool CVLDispatchManager::isSuspendedQueueWithKey(const QString &key) const
{
    const auto it = m_dispatchQueueDictionary.constFind(flagKey(key));
    if (it == m_dispatchQueueDictionary.cend())
        return false;
    const bool *flag = std::get_if<bool>(&it.value());
    return flag && *flag;
}

void CVLDispatchManager::setQueueWithKey(const QString &key, bool suspended)
{
    m_dispatchQueueDictionary.insert(flagKey(key), suspended);
}

// Search and insertion share one lock, so two threads asking for the same key get the same queue.
// A key with non-ASCII characters is still registered in full, but create gets an empty text for
// it.
CVLDispatchManager::Queue CVLDispatchManager::newQueueForKey(const QString &key)
{
    std::lock_guard lock(m_mutex);
    if (Queue queue = doQueueForKey(key))
        return queue;
    Queue queue = pf::DispatchQueue::create(isAscii(key) ? key : QString());
    doSetQueue(queue, key);
    return queue;
}

CVLDispatchManager::Queue CVLDispatchManager::queueForKey(const QString &key)
{
    std::lock_guard lock(m_mutex);
    return doQueueForKey(key);
}

void CVLDispatchManager::removeQueueForKey(const QString &key)
{
    Queue removed;
    {
        std::lock_guard lock(m_mutex);
        Queue queue = doQueueForKey(key);
        if (!queue || queue == pf::DispatchQueue::main())
            return;
        // A queue suspended through the registry could never be resumed once
        // it is gone, and its waiting work would be lost: let it run on.
        if (isSuspendedQueueWithKey(key)) {
            queue->resume();
            setQueueWithKey(key, false);
        }
        m_dispatchQueueDictionary.remove(key);
        m_reverseDispatchQueueDictionary.remove(queueAsValue(queue));
        // The local queue would be released before the lock is, so its reference moves to the
        // outer variable.
        removed = std::move(queue);
    }
    // The queue's last reference may run its teardown; not under the mutex.
    removed.reset();
}

QStringList CVLDispatchManager::queueKeys()
{
    std::lock_guard lock(m_mutex);
    return m_dispatchQueueDictionary.keys();
}

// The flag keeps this to one suspension however often it is called, so a single resumeQueueForKey
// undoes it.
void CVLDispatchManager::suspendQueueForKey(const QString &key)
{
    std::lock_guard lock(m_mutex);
    Queue queue = doQueueForKey(key);
    if (!queue || isSuspendedQueueWithKey(key))
        return;
    queue->suspend();
    setQueueWithKey(key, true);
}

void CVLDispatchManager::resumeQueueForKey(const QString &key)
{
    std::lock_guard lock(m_mutex);
    Queue queue = doQueueForKey(key);
    if (!queue || !isSuspendedQueueWithKey(key))
        return;
    queue->resume();
    setQueueWithKey(key, false);
}

void CVLDispatchManager::dispatchAsyncOnQueueForKey(const QString &key, Block block)
{
    if (Queue queue = queueForKey(key))
        queue->async(std::move(block));
    else
        PF_LOG(QStringLiteral("no dispatch queue for key '%1'").arg(key));
}

// queueForKey has released the mutex before sync starts, so the block may itself use the manager.
// For an unknown key the block is not run, only a line logged.
void CVLDispatchManager::dispatchSyncOnQueueForKey(const QString &key, const Block &block)
{
    if (Queue queue = queueForKey(key))
        queue->sync(block);
    else
        PF_LOG(QStringLiteral("no dispatch queue for key '%1'").arg(key));
}

void CVLDispatchManager::dispatchAsyncOnMainQueue(Block block)
{
    pf::DispatchQueue::main()->async(std::move(block));
}

void CVLDispatchManager::dispatchSyncOnMainQueue(const Block &block)
{
    pf::DispatchQueue::main()->sync(block);
}
