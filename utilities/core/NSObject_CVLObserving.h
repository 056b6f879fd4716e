#pragma once
// Observing operations available on every object: queue-aware block execution
// and observer registration that takes stored objects on a key path into
// account. Stored objects and store contexts answer them in their own way by
// implementing CVLObservingOverrides; a stored object met along a key path is
// recognised through CVLStoredObject.
#include "Object.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

namespace NSObject_CVLObserving {

using Block = std::function<void()>;

// Implemented by stored objects and store contexts: their own versions of the
// operations below.
class CVLObservingOverrides {
public:
    virtual ~CVLObservingOverrides() = default;
    virtual void cvlPerformBlock(Block block) = 0;
    virtual void cvlPerformBlockAndWait(const Block &block) = 0;
    virtual pf::ObjectRef cvlKeyPathNSMangedObject(const QString &keyPath) = 0;
    virtual pf::Status cvlAddObserver(pf::Object *observer, const QString &keyPath,
                                      pf::KeyValueObservingOptions options, void *context) = 0;
    virtual void cvlRemoveObserver(pf::Object *observer, const QString &keyPath, void *context) = 0;
};

// What observation needs to know of a stored object that owns a key path.
class CVLStoredObject {
public:
    virtual ~CVLStoredObject() = default;
    // The context whose queue the object lives on (an object that implements
    // CVLObservingOverrides), or none.
    virtual pf::ObjectRef cvlStoredObjectContext() const = 0;
    virtual bool cvlIsDeleted() const = 0;
    virtual bool cvlIsFault() const = 0;
};

// Plain objects: queues the block on the main queue, also from the main thread.
void cvlPerformBlock(pf::Object *receiver, Block block);
// Plain objects: runs the block at once on the calling thread.
void cvlPerformBlockAndWait(pf::Object *receiver, const Block &block);

// The first stored object met on the proper prefixes of the key path, or none.
pf::ObjectRef cvlKeyPathNSMangedObject(pf::Object *receiver, const QString &keyPath);

// Sets a value through a key path on the queue of the stored object the key
// path passes through (synchronously or asynchronously), else at once.
// The synchronous form answers the setter's result; the asynchronous one logs
// a refusal, there being nobody left to answer.
pf::Status cvlSetValue(pf::Object *receiver, const QVariant &value, const QString &keyPath);
void cvlAsyncSetValue(pf::Object *receiver, const QVariant &value, const QString &keyPath);

// Registration answers whether the key path could be observed; a list of key
// paths registers every one it can and answers the first refusal.
pf::Status cvlAddObserver(pf::Object *receiver, pf::Object *observer, const QString &keyPath,
                          pf::KeyValueObservingOptions options, void *context,
                          const pf::ObjectRef &keyPathManagedObject);
pf::Status cvlAddObserver(pf::Object *receiver, pf::Object *observer, const QString &keyPath,
                          pf::KeyValueObservingOptions options, void *context);
pf::Status cvlAddObserver(pf::Object *receiver, pf::Object *observer, const QStringList &keyPaths,
                          pf::KeyValueObservingOptions options, void *context);

void cvlRemoveObserver(pf::Object *receiver, pf::Object *observer, const QString &keyPath, void *context);
void cvlRemoveObserver(pf::Object *receiver, pf::Object *observer, const QStringList &keyPaths, void *context);

} // namespace NSObject_CVLObserving
