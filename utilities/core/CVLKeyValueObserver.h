#pragma once
// One closure-based observation: an observed object, an observer, key paths,
// observation options and a closure, with the thread the closure runs on.
#include "DispatchQueue.h"
#include "Object.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

// Where the closure of a registration runs.
enum CVLKVOBlockMethod : qint32 {
    CVLKVOBlockMethodInPlace = 0,   // on the thread that posted the change
    CVLKVOBlockMethodMainAsync = 1, // main thread; queued when posted elsewhere
    CVLKVOBlockMethodMainSync = 2,  // main thread; the posting thread waits
    CVLKVOBlockMethodQueue = 3,     // always queued on blockQueue (main queue when none)
};

class CVLKeyValueObserver : public pf::Object {
public:
    // observer (may be gone at delivery), key path, observed object, change record.
    using Block = std::function<void(const pf::ObjectRef &observer, const QString &keyPath, const pf::ObjectRef &object,
                                     const QVariantMap &change)>;
    using Queue = std::shared_ptr<pf::DispatchQueue>;

    // Use the factories; a registration must be owned by a shared_ptr to observe.
    CVLKeyValueObserver(const pf::ObjectRef &object, pf::Object *observer, const QStringList &keyPaths,
                        pf::KeyValueObservingOptions options, qint32 blockMethod, Queue blockQueue, Block block);
    ~CVLKeyValueObserver() override;

    // None unless object, observer, closure and at least one key path are given.
    static std::shared_ptr<CVLKeyValueObserver> initWithObject(const pf::ObjectRef &object, pf::Object *observer,
                                                               const QStringList &keyPaths,
                                                               pf::KeyValueObservingOptions options, qint32 blockMethod,
                                                               Queue blockQueue, Block block);

    static std::shared_ptr<CVLKeyValueObserver> kvoWithObject(const pf::ObjectRef &object, pf::Object *observer,
                                                              const QString &keyPath,
                                                              pf::KeyValueObservingOptions options, Block block);
    static std::shared_ptr<CVLKeyValueObserver> kvoWithObject(const pf::ObjectRef &object, pf::Object *observer,
                                                              const QStringList &keyPaths,
                                                              pf::KeyValueObservingOptions options, Block block);
    static std::shared_ptr<CVLKeyValueObserver> kvoWithObject(const pf::ObjectRef &object, pf::Object *observer,
                                                              const QString &keyPath,
                                                              pf::KeyValueObservingOptions options, qint32 blockMethod,
                                                              Queue blockQueue, Block block);
    static std::shared_ptr<CVLKeyValueObserver> kvoWithObject(const pf::ObjectRef &object, pf::Object *observer,
                                                              const QStringList &keyPaths,
                                                              pf::KeyValueObservingOptions options, qint32 blockMethod,
                                                              Queue blockQueue, Block block);
    // The same, started at once.
    static std::shared_ptr<CVLKeyValueObserver> addKvoWithObject(const pf::ObjectRef &object, pf::Object *observer,
                                                                 const QString &keyPath,
                                                                 pf::KeyValueObservingOptions options, Block block);
    static std::shared_ptr<CVLKeyValueObserver> addKvoWithObject(const pf::ObjectRef &object, pf::Object *observer,
                                                                 const QStringList &keyPaths,
                                                                 pf::KeyValueObservingOptions options, Block block);
    static std::shared_ptr<CVLKeyValueObserver> addKvoWithObject(const pf::ObjectRef &object, pf::Object *observer,
                                                                 const QString &keyPath,
                                                                 pf::KeyValueObservingOptions options,
                                                                 qint32 blockMethod, Queue blockQueue, Block block);
    static std::shared_ptr<CVLKeyValueObserver> addKvoWithObject(const pf::ObjectRef &object, pf::Object *observer,
                                                                 const QStringList &keyPaths,
                                                                 pf::KeyValueObservingOptions options,
                                                                 qint32 blockMethod, Queue blockQueue, Block block);

    // A new, not started registration like this one for other key paths. The
    // observer is taken over as a reference, never touched: it may be gone.
    std::shared_ptr<CVLKeyValueObserver> copyWithKeyPaths(const QStringList &keyPaths) const;

    void addObservation();
    void removeObservation();
    // Stops at once on the calling thread, even where a key path passes
    // through a stored object (whose removal removeObservation queues on the
    // object's context, the queued step keeping the registration and so the
    // observed object alive until it runs). For an owner on the context's
    // thread that lets go of the registration and must let go of the object too.
    void removeObservationNow();
    void doRemoveObservation(pf::Object *object);

    void observeValueForKeyPath(const QString &keyPath, pf::Object *object, const QVariantMap &change,
                                void *context) override;
    void observationForKeyPath(const QString &keyPath, pf::Object *object, const QVariantMap &change);

    QString description() const override;

    // Equal registrations have the same token.
    bool isEqual(const CVLKeyValueObserver &other) const { return context() == other.context(); }
    size_t hash() const { return std::hash<const void *>()(context()); }

    bool addedObserver() const { return m_addedObserver.load(); }
    void setAddedObserver(bool added) { m_addedObserver.store(added); }
    bool disabled() const { return m_disabled.load(); }
    void setDisabled(bool disabled) { m_disabled.store(disabled); }
    qint32 blockMethod() const { return m_blockMethod; }
    void setBlockMethod(qint32 method) { m_blockMethod = method; }
    // The token handed to the platform and compared on every change.
    void *context() const { return const_cast<qint64 *>(&m_contextNumber); }
    const pf::ObjectRef &object() const { return m_object; }
    void setObject(const pf::ObjectRef &object) { m_object = object; }
    pf::Object *observer() const { return m_observer; }
    void setObserver(pf::Object *observer) { m_observer = observer; }
    pf::WeakObjectRef weakObserver() const { return m_weakObserver; }
    void setWeakObserver(const pf::WeakObjectRef &observer) { m_weakObserver = observer; }
    // Each once, in the order first given.
    const QStringList &keyPaths() const { return m_keyPaths; }
    pf::KeyValueObservingOptions options() const { return m_options; }
    void setOptions(pf::KeyValueObservingOptions options) { m_options = options; }
    const Block &block() const { return m_block; }
    void setBlock(Block block) { m_block = std::move(block); }
    Queue blockQueue() const;
    void setBlockQueue(Queue queue);
    qint64 contextNumber() const { return m_contextNumber; }

private:
    void deliverQueued(const Queue &queue, const QString &keyPath, pf::Object *object, const QVariantMap &change);
    pf::ObjectRef refFor(pf::Object *object) const;
    void logCancelled(const QString &keyPath, pf::Object *object) const;

    std::atomic<bool> m_addedObserver{false};
    std::atomic<bool> m_disabled{false};
    qint32 m_blockMethod = CVLKVOBlockMethodInPlace;
    pf::ObjectRef m_object;
    pf::Object *m_observer = nullptr;
    pf::WeakObjectRef m_weakObserver;
    // A list rather than a set: an observation mostly has one key, and a
    // song switch makes and drops dozens of them.
    QStringList m_keyPaths;
    pf::KeyValueObservingOptions m_options = 0;
    Block m_block;
    Queue m_blockQueue;
    qint64 m_contextNumber = 0;
    mutable std::mutex m_queueLock; // the delivery may fill blockQueue from any thread
};
