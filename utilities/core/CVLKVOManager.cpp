/*
 * Keeps each registration in two tables guarded by one mutex: m_kvos by token, and m_objects by
 * observed object and then by token. Adding fills both tables and then starts the observation;
 * removing takes the entries out and then stops it. Starting and stopping happen after the mutex
 * is released, so a block that runs meanwhile can call back into the manager.
 */
#include "CVLKVOManager.h"

#include <QSet>

#include <algorithm>
#include <iterator>

CVLKVOManager::CVLKVOManager() = default;

CVLKVOManager::~CVLKVOManager()
{
    // Stops the registrations explicitly, because one that is also held elsewhere would outlive
    // the tables and go on delivering.
    removeAllKvos();
}

std::shared_ptr<CVLKVOManager> CVLKVOManager::kvoManager()
{
    return std::make_shared<CVLKVOManager>();
}

// Both tables use the token as key, so adding the same registration again replaces its own entry
// instead of making a second one.
void CVLKVOManager::doAddKvo(const KVO &kvo, KvoSet &objectKvos)
{
    objectKvos.insert(kvo->context(), kvo);
    m_kvos.insert(kvo->context(), kvo);
}

// Takes the mutex itself, so call it with the mutex released: std::mutex is not recursive. It
// clears only m_kvos; the callers have already dealt with m_objects.
void CVLKVOManager::doRemoveKvo(const KVO &kvo)
{
    KVO member;
    {
        std::lock_guard lock(m_mutex);
        // take gives a null pointer when the token is no longer there, so of two competing
        // removals only the one that got the entry stops the observation.
        member = m_kvos.take(kvo->context());
    }
    if (member)
        member->removeObservation();
}

void CVLKVOManager::addKvo(const KVO &kvo)
{
    if (!kvo)
        return;
    {
        std::lock_guard lock(m_mutex);
        // The index operator creates the set for an object seen for the first time, and doAddKvo
        // fills it under the same lock, so no empty set is left behind.
        doAddKvo(kvo, m_objects[kvo->object().get()]);
    }
    kvo->addObservation();
}

void CVLKVOManager::addKvoWithObject(const pf::ObjectRef &object, pf::Object *observer, const QString &keyPath,
                                     pf::KeyValueObservingOptions options, Block block)
{
    addKvo(CVLKeyValueObserver::kvoWithObject(object, observer, keyPath, options, std::move(block)));
}

void CVLKVOManager::addKvoWithObject(const pf::ObjectRef &object, pf::Object *observer, const QString &keyPath,
                                     pf::KeyValueObservingOptions options, qint32 blockMethod, Queue blockQueue,
                                     Block block)
{
    addKvo(CVLKeyValueObserver::kvoWithObject(object, observer, keyPath, options, blockMethod, std::move(blockQueue),
                                              std::move(block)));
}

void CVLKVOManager::addKvoWithObject(const pf::ObjectRef &object, pf::Object *observer, const QStringList &keyPaths,
                                     pf::KeyValueObservingOptions options, Block block)
{
    addKvo(CVLKeyValueObserver::kvoWithObject(object, observer, keyPaths, options, std::move(block)));
}

void CVLKVOManager::addKvoWithObject(const pf::ObjectRef &object, pf::Object *observer, const QStringList &keyPaths,
                                     pf::KeyValueObservingOptions options, qint32 blockMethod, Queue blockQueue,
                                     Block block)
{
    addKvo(CVLKeyValueObserver::kvoWithObject(object, observer, keyPaths, options, blockMethod, std::move(blockQueue),
                                              std::move(block)));
}

void CVLKVOManager::removeKvo(const KVO &kvo)
{
    if (!kvo)
        return;
    {
        std::lock_guard lock(m_mutex);
        // The set is found through the object the registration holds now, so that object must not
        // be exchanged between addKvo and this call.
        const auto it = m_objects.find(kvo->object().get());
        if (it != m_objects.end()) {
            it->remove(kvo->context());
            if (it->isEmpty())
                m_objects.erase(it);
        }
    }
    doRemoveKvo(kvo);
}

void CVLKVOManager::removeAllKvosForObject(const pf::ObjectRef &object)
{
    if (!object)
        return;
    KvoSet taken;
    {
        std::lock_guard lock(m_mutex);
        // Detaching the whole set in one step lets the loop below run without the lock, which
        // doRemoveKvo needs for itself.
        taken = m_objects.take(object.get());
    }
    for (const KVO &kvo : std::as_const(taken))
        doRemoveKvo(kvo);
}

// A registration cannot drop single key paths, so one that is affected is stopped whole and
// replaced by a copy for the paths that remain. With paths a, b and c and a removal of b, the old
// registration goes and a new one for a and c takes its place.
void CVLKVOManager::removeKvosForObjectAndKeyPaths(const pf::ObjectRef &object, const QStringList &keyPaths)
{
    if (!object || keyPaths.isEmpty())
        return;
    const QStringList &removing = keyPaths;
    std::vector<KVO> marked;
    std::vector<KVO> replacements;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_objects.find(object.get());
        if (it == m_objects.end())
            return;
        for (const KVO &kvo : std::as_const(*it)) {
            const QStringList &paths = kvo->keyPaths();
            const auto removed = [&](const QString &key) { return removing.contains(key); };
            if (std::none_of(paths.cbegin(), paths.cend(), removed))
                continue;
            // Only collected here, since changing the set during the loop would disturb the
            // iteration over it.
            marked.push_back(kvo);
            QStringList remaining;
            std::copy_if(paths.cbegin(), paths.cend(), std::back_inserter(remaining),
                         [&](const QString &key) { return !removed(key); });
            if (remaining.isEmpty())
                continue;
            // The remaining key paths go on under a registration (and token) of their own.
            KVO replacement = kvo->copyWithKeyPaths(remaining);
            if (replacement)
                replacements.push_back(std::move(replacement));
        }
        for (const KVO &kvo : marked)
            it->remove(kvo->context());
        // This inserts into the inner set and m_kvos but not into m_objects, so the iterator stays
        // valid for the check that follows.
        for (const KVO &kvo : replacements)
            doAddKvo(kvo, *it);
        if (it->isEmpty())
            m_objects.erase(it);
    }
    // The old registrations stop before the replacements start, so a remaining key path is not
    // reported by both.
    for (const KVO &kvo : marked)
        doRemoveKvo(kvo);
    for (const KVO &kvo : replacements)
        kvo->addObservation();
}

void CVLKVOManager::removeKvoForObjectAndKeyPath(const pf::ObjectRef &object, const QString &keyPath)
{
    // Only a null string is refused; an empty but non-null one is passed on as a key path.
    if (keyPath.isNull())
        return;
    removeKvosForObjectAndKeyPaths(object, QStringList{keyPath});
}

void CVLKVOManager::removeAllKvos()
{
    KvoSet copy;
    {
        std::lock_guard lock(m_mutex);
        copy = std::move(m_kvos);
        // A moved-from container has no guaranteed content, so clear makes sure that the table
        // starts again empty.
        m_kvos.clear();
        m_objects.clear();
    }
    for (const KVO &kvo : std::as_const(copy))
        kvo->removeObservation();
}

std::vector<CVLKVOManager::KVO> CVLKVOManager::kvos() const
{
    std::lock_guard lock(m_mutex);
    return std::vector<KVO>(m_kvos.cbegin(), m_kvos.cend());
}

std::vector<CVLKVOManager::KVO> CVLKVOManager::kvosForObject(const pf::ObjectRef &object) const
{
    std::lock_guard lock(m_mutex);
    // An object without registrations gives an empty set, and so an empty vector.
    const KvoSet set = m_objects.value(object.get());
    return std::vector<KVO>(set.cbegin(), set.cend());
}

QString CVLKVOManager::description() const
{
    std::lock_guard lock(m_mutex);
    QStringList objects;
    for (auto it = m_objects.cbegin(); it != m_objects.cend(); ++it) {
        QStringList entries;
        for (const KVO &kvo : it.value())
            entries << kvo->description();
        // The arg overload with several strings substitutes them in one pass, so a percent sign
        // inside a key path is not taken for a placeholder.
        objects << QStringLiteral("%1 = {(%2)}")
                       .arg(QString::asprintf("%p", static_cast<const void *>(it.key())),
                            entries.join(QStringLiteral(", ")));
    }
    QStringList all;
    for (const KVO &kvo : m_kvos)
        all << kvo->description();
    return QStringLiteral("kvoManager %1 : objects: {%2}  kvos: {(%3)}")
        .arg(QString::asprintf("%p", static_cast<const void *>(this)), objects.join(QStringLiteral("; ")),
             all.join(QStringLiteral(", ")));
}
