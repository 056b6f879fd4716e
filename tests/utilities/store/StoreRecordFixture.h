#pragma once
// The program's data model in a store file of its own, a main-queue context,
// a second context to see what a fresh fetch makes of saved objects, and an
// observer that counts announcements per key.
#include "CVLDataModel.h"
#include "CVLPersistentIDManager.h"
#include "ManagedObject.h"
#include "ManagedObjectContext.h"
#include "PersistentStoreCoordinator.h"
#include "TestSupport.h"

#include <QHash>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace recordtest {

class Store {
public:
    // Each store stands for a fresh start of the program: no persistent IDs in use yet.
    Store()
    {
        for (const char *domain : {"CVLMediaPlaylist", "CVLMediaItemLocalData"})
            CVLPersistentIDManager::sharedPersistentIDManager()->removeAllPersistentIDsInDomain(
                QString::fromLatin1(domain));
        m_coordinator = pf::PersistentStoreCoordinator::create(CVLDataModel::model());
        EXPECT_TRUE(m_coordinator->addStore(m_dir.filePath(QStringLiteral("Records.sqlite"))).ok());
        context = newContext();
    }
    std::shared_ptr<pf::ManagedObjectContext> newContext() const
    {
        return pf::ManagedObjectContext::create(pf::ManagedObjectContext::ConcurrencyType::MainQueue, m_coordinator);
    }
    template <class T> std::shared_ptr<T> insert()
    {
        return std::dynamic_pointer_cast<T>(context->insertNewObjectForEntityForName(T::kEntityName));
    }
    // Saves, then reads the object back in a new context (as a fault that loads on first use).
    template <class T> std::shared_ptr<T> reloaded(const std::shared_ptr<T> &object)
    {
        EXPECT_TRUE(context->save().ok());
        m_second = newContext();
        auto again = m_second->existingObjectWithID(object->objectID());
        EXPECT_TRUE(again.ok());
        return again.ok() ? std::dynamic_pointer_cast<T>(*again) : nullptr;
    }

    std::shared_ptr<pf::ManagedObjectContext> context;

private:
    QTemporaryDir m_dir;
    std::shared_ptr<pf::PersistentStoreCoordinator> m_coordinator;
    std::shared_ptr<pf::ManagedObjectContext> m_second;
};

// Counts the announcements (after the change) of the keys of one object, and
// keeps their order.
class Announcements : public pf::Object {
public:
    static std::shared_ptr<Announcements> watch(const pf::ObjectRef &object, const QStringList &keys)
    {
        auto a = std::make_shared<Announcements>();
        a->m_object = object;
        a->m_keys = keys;
        for (const QString &key : keys)
            EXPECT_OK(object->addObserver(a.get(), key));
        return a;
    }
    ~Announcements() override
    {
        if (auto o = m_object.lock())
            for (const QString &key : m_keys)
                o->removeObserver(this, key);
    }
    void observeValueForKeyPath(const QString &keyPath, pf::Object *, const QVariantMap &, void *) override
    {
        ++m_counts[keyPath];
        m_seen << keyPath;
    }
    int count(const QString &key) const { return m_counts.value(key); }
    QStringList seen() const { return m_seen; }
    void clear()
    {
        m_counts.clear();
        m_seen.clear();
    }

private:
    std::weak_ptr<pf::Object> m_object;
    QStringList m_keys, m_seen;
    QHash<QString, int> m_counts;
};

} // namespace recordtest
