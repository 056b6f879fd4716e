#include "NSManagedObjectContext_Enhancements.h"

#include "CVLCoreDataManager.h"
#include "Log.h"
#include "NSProcessInfo_CVLEnhancements.h"

namespace NSManagedObjectContext_Enhancements {

void cvlPerformBlock(const Context &context, Block block)
{
    // A null context or an empty function is dropped silently, so a caller cannot count on the
    // block having run.
    if (context && block)
        context->perform(std::move(block));
}

void cvlPerformBlockAndWait(const Context &context, const Block &block)
{
    if (context && block)
        context->performAndWait(block);
}

namespace {

// What a save without a store amounts to: the changes cannot reach the file.
pf::Error noStoreError(const QString &text)
{
    return pf::Error::make(pf::kStoreErrorDomain, pf::StoreErrorNoStore, text);
}

void reportSaveFailure(const Context &context, const pf::Error &error)
{
    // Without a shared manager the static reporter takes the error, so a failure met while no
    // manager exists is still reported.
    if (auto manager = CVLCoreDataManager::sharedCoreDataManager())
        manager->managedObjectContext(context, error);
    else
        CVLCoreDataManager::reportSaveError(context, error);
}

} // namespace

void cvlSaveContext(const Context &context)
{
    if (!context)
        return;
    // Nothing to save: no save, and nothing to hold a quit back for.
    if (!context->hasChanges())
        return;
    const QString reason = QStringLiteral("Saving Core Data Context");
    // Held from here until the matching enable at the end, with the same reason text. The branches
    // between must all fall through to it: an early return added here would leave termination
    // disabled.
    NSProcessInfo_CVLEnhancements::disableTerminationWithReason(reason);
    const auto &coordinator = context->persistentStoreCoordinator();
    if (!coordinator) {
        const QString text = QStringLiteral("The persistent store coordinator is nil.");
        PF_LOG(text);
        reportSaveFailure(context, noStoreError(text));
    } else if (!coordinator->hasStore()) {
        const QString text = QStringLiteral("The persistent store coordinator does not have any stores.");
        PF_LOG(text);
        reportSaveFailure(context, noStoreError(text));
    } else if (pf::Status saved = context->save(); !saved) {
        reportSaveFailure(context, saved.error());
    }
    NSProcessInfo_CVLEnhancements::enableTerminationWithReason(reason);
}

void cvlSaveContextAsync(const Context &context)
{
    if (!context)
        return;
    // Only a weak reference is queued, so a waiting save does not keep the context alive. If the
    // context is gone by then, the save is skipped.
    cvlPerformBlock(context, [weak = std::weak_ptr<pf::ManagedObjectContext>(context)] {
        if (auto strong = weak.lock())
            cvlSaveContext(strong);
    });
}

void cvlSaveContextSync(const Context &context)
{
    // Capturing by reference is sound only because this call waits for the block to finish.
    cvlPerformBlockAndWait(context, [&] { cvlSaveContext(context); });
}

std::optional<QList<pf::ManagedObjectRef>> fetchObjectsForEntityName(const Context &context, const QString &entityName,
                                                                     const pf::Predicate &predicate)
{
    if (!context)
        return std::nullopt;
    pf::FetchRequest request;
    request.entityName = entityName;
    request.predicate = predicate;
    auto fetched = context->executeFetchRequest(request);
    if (!fetched)
        return std::nullopt;
    // An empty list means that nothing matched, while nullopt means that the fetch could not be
    // done. Callers must keep the two apart.
    return *fetched;
}

std::optional<QList<pf::ManagedObjectRef>> fetchObjectsForEntityName(const Context &context, const QString &entityName,
                                                                     const QString &predicateFormat,
                                                                     const QVariantList &arguments)
{
    // A format that cannot be parsed ends here, before any fetch, and looks to the caller like a
    // failed fetch.
    auto predicate = pf::Predicate::predicateWithFormat(predicateFormat, arguments);
    if (!predicate)
        return std::nullopt;
    return fetchObjectsForEntityName(context, entityName, *predicate);
}

namespace {

// Stands for a context in the observing operations; holds it weakly so that
// an object's answer never keeps its context alive.
class ObservingContext : public pf::Object, public NSObject_CVLObserving::CVLObservingOverrides {
public:
    explicit ObservingContext(std::weak_ptr<pf::ManagedObjectContext> context) : m_context(std::move(context)) {}

    void cvlPerformBlock(NSObject_CVLObserving::Block block) override
    {
        // Once the context is gone, lock() gives null and the helper drops the block.
        NSManagedObjectContext_Enhancements::cvlPerformBlock(m_context.lock(), std::move(block));
    }
    void cvlPerformBlockAndWait(const NSObject_CVLObserving::Block &block) override
    {
        NSManagedObjectContext_Enhancements::cvlPerformBlockAndWait(m_context.lock(), block);
    }
    pf::ObjectRef cvlKeyPathNSMangedObject(const QString &) override { return nullptr; }
    pf::Status cvlAddObserver(pf::Object *observer, const QString &keyPath, pf::KeyValueObservingOptions options,
                              void *context) override
    {
        return addObserver(observer, keyPath, options, context);
    }
    void cvlRemoveObserver(pf::Object *observer, const QString &keyPath, void *context) override
    {
        removeObserver(observer, keyPath, context);
    }

private:
    std::weak_ptr<pf::ManagedObjectContext> m_context;
};

} // namespace

pf::ObjectRef observingContext(const Context &context)
{
    if (!context)
        return nullptr;
    return std::make_shared<ObservingContext>(context);
}

} // namespace NSManagedObjectContext_Enhancements
