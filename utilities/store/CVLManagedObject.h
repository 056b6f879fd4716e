#pragma once
// The base of every entity class of the program: a stored object that answers
// the observing operations in its own way (blocks run on its context's queue,
// observers registered there), so that key paths through stored objects are
// safe from any thread.
#include "ManagedObject.h"
#include "NSObject_CVLObserving.h"

class CVLManagedObject : public pf::ManagedObject,
                         public NSObject_CVLObserving::CVLObservingOverrides,
                         public NSObject_CVLObserving::CVLStoredObject {
public:
    void cvlPerformBlock(NSObject_CVLObserving::Block block) override;
    void cvlPerformBlockAndWait(const NSObject_CVLObserving::Block &block) override;
    pf::ObjectRef cvlKeyPathNSMangedObject(const QString &keyPath) override;
    pf::Status cvlAddObserver(pf::Object *observer, const QString &keyPath, pf::KeyValueObservingOptions options,
                              void *context) override;
    void cvlRemoveObserver(pf::Object *observer, const QString &keyPath, void *context) override;

    [[nodiscard]] pf::ObjectRef cvlStoredObjectContext() const override;
    [[nodiscard]] bool cvlIsDeleted() const override { return isDeleted(); }
    [[nodiscard]] bool cvlIsFault() const override { return isFault(); }
};
