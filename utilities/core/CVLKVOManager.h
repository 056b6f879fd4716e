#pragma once
// The observations of one owner, grouped by observed object, so that the owner
// can drop them per object, per key path or all at once.
#include "CVLKeyValueObserver.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <vector>

class CVLKVOManager : public pf::Object {
public:
    using KVO = std::shared_ptr<CVLKeyValueObserver>;
    using Block = CVLKeyValueObserver::Block;
    using Queue = CVLKeyValueObserver::Queue;
    // A registry's registrations by token (registrations are equal by token).
    using KvoSet = QHash<void *, KVO>;

    CVLKVOManager();
    ~CVLKVOManager() override;

    static std::shared_ptr<CVLKVOManager> kvoManager();

    void addKvo(const KVO &kvo);
    void addKvoWithObject(const pf::ObjectRef &object, pf::Object *observer, const QString &keyPath,
                          pf::KeyValueObservingOptions options, Block block);
    void addKvoWithObject(const pf::ObjectRef &object, pf::Object *observer, const QString &keyPath,
                          pf::KeyValueObservingOptions options, qint32 blockMethod, Queue blockQueue, Block block);
    void addKvoWithObject(const pf::ObjectRef &object, pf::Object *observer, const QStringList &keyPaths,
                          pf::KeyValueObservingOptions options, Block block);
    void addKvoWithObject(const pf::ObjectRef &object, pf::Object *observer, const QStringList &keyPaths,
                          pf::KeyValueObservingOptions options, qint32 blockMethod, Queue blockQueue, Block block);

    void removeKvo(const KVO &kvo);
    void removeAllKvosForObject(const pf::ObjectRef &object);
    void removeKvosForObjectAndKeyPaths(const pf::ObjectRef &object, const QStringList &keyPaths);
    void removeKvoForObjectAndKeyPath(const pf::ObjectRef &object, const QString &keyPath);
    void removeAllKvos();

    QString description() const override;

    // Snapshots for inspection.
    std::vector<KVO> kvos() const;
    std::vector<KVO> kvosForObject(const pf::ObjectRef &object) const;

protected:
    // The caller holds the mutex.
    void doAddKvo(const KVO &kvo, KvoSet &objectKvos);
    void doRemoveKvo(const KVO &kvo);

private:
    mutable std::mutex m_mutex;
    // Keyed by the observed object's address: equal but distinct objects are
    // different keys. A set never stays empty here.
    QHash<const pf::Object *, KvoSet> m_objects;
    KvoSet m_kvos;
};
