/*
 * Takes a test from nothing to fetched objects: a TempStore opens its store on construction,
 * context() makes contexts on the current coordinator, and fetch() runs a request on one. Failures
 * to open or fetch are recorded without ending the test.
 */
#pragma once
// What the context tests share: a store in a temporary folder, fetching by
// entity and format, and an observer that keeps what it heard.
#include "ManagedObjectContext.h"
#include "StoreFixture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace storetest {

struct TempStore {
    // Declared first and so destroyed last: the folder is removed only after this struct has let
    // go of its coordinator.
    QTemporaryDir dir;
    std::shared_ptr<pf::ManagedObjectModel> model;
    std::shared_ptr<pf::PersistentStoreCoordinator> coordinator;

    explicit TempStore(std::shared_ptr<pf::ManagedObjectModel> m = makeModel()) : model(std::move(m)) { reopen(); }
    void reopen()
    {
        // Lets go of the old coordinator before the same file is opened again. Contexts made
        // earlier were created with the old one, so ask for a new context after reopening.
        coordinator.reset();
        coordinator = pf::PersistentStoreCoordinator::create(model);
        const pf::Status s = coordinator->addStore(dir.filePath("Store.sqlite"));
        EXPECT_TRUE(s.ok()) << s.error().description().toStdString();
    }
    std::shared_ptr<pf::ManagedObjectContext>
    context(pf::ManagedObjectContext::ConcurrencyType type = pf::ManagedObjectContext::ConcurrencyType::PrivateQueue)
    {
        return pf::ManagedObjectContext::create(type, coordinator);
    }
};

inline QList<pf::ManagedObjectRef> fetch(const std::shared_ptr<pf::ManagedObjectContext> &context,
                                         const QString &entity, const QString &format = {})
{
    pf::FetchRequest request;
    request.entityName = entity;
    if (!format.isEmpty())
        request.predicate = *pf::Predicate::predicateWithFormat(format);
    auto result = context->executeFetchRequest(request);
    // A failed fetch is recorded here and then yields an empty list.
    EXPECT_TRUE(result.ok());
    return result.ok() ? *result : QList<pf::ManagedObjectRef>{};
}

// Both lists grow together, so keys[i] and changes[i] belong to the same notification.
class Recorder : public pf::Object {
public:
    QList<QVariantMap> changes;
    QStringList keys;
    void observeValueForKeyPath(const QString &keyPath, pf::Object *, const QVariantMap &change, void *) override
    {
        keys.append(keyPath);
        changes.append(change);
    }
};

} // namespace storetest
